/*
 * Keeps one process-wide version block behind a mutex and copies it into each TQVVersionInfo,
 * which then adds the program file's times. The program entry calls SetProgramVersionBlock before
 * any TQVVersionInfo is built, because the constructor copies the block once and later
 * registrations do not reach existing objects. The file times come from statx on /proc/self/exe.
 */
#include "qvversion.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <mutex>
#include <optional>

namespace {

std::mutex gBlockLock;
// Empty until SetProgramVersionBlock runs; ReadVersionInfo then leaves every string empty.
std::optional<TVersionBlock> gBlock;

TDateTime FromStatx(const statx_timestamp& t) {
    // Nanoseconds become the fraction of a second: tv_sec 10 with tv_nsec 500000000 gives 10.5
    // seconds.
    return UnixToDateTimeUTC(static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9);
}

}  // namespace

std::string VersionValueName(TVersionType AType) {
    static const char* const kNames[] = {"CompanyName",    "FileDescription",  "FileVersion",
                                         "InternalName",   "LegalCopyright",   "LegalTradeMark",
                                         "OriginalFileName", "ProductName",    "ProductVersion",
                                         "Comments"};
    // The array follows the enum's order, so vtComments (9) gives "Comments".
    return kNames[static_cast<int>(AType)];
}

TVersionBlock KormVersionBlock(const std::string& AProductName, const std::string& AFileDescription,
                               const std::string& AInternalName,
                               const std::string& AOriginalFileName) {
    TVersionBlock b;
    // vtLegalTradeMark and vtComments are not set and stay empty.
    b[vtCompanyName] = KORM_COMPANY_NAME;
    b[vtFileDescription] = AFileDescription;
    b[vtFileVersion] = KORM_FILE_VERSION;
    b[vtInternalName] = AInternalName;
    b[vtLegalCopyright] = KORM_LEGAL_COPYRIGHT;
    b[vtOriginalFileName] = AOriginalFileName;
    b[vtProductName] = AProductName;
    b[vtProductVersion] = KORM_PRODUCT_VERSION;
    return b;
}

TVersionBlock ServiceVersionBlock() {
    return KormVersionBlock(KORM_SERVICE_PRODUCT_NAME, "KORM Tavro Service", "TavroService_ora",
                            "TavroService_ora");
}

void SetProgramVersionBlock(const TVersionBlock& ABlock) {
    std::lock_guard lock(gBlockLock);
    gBlock = ABlock;
}

void ClearProgramVersionBlock() {
    std::lock_guard lock(gBlockLock);
    gBlock.reset();
}

TQVVersionInfo::TQVVersionInfo() {
    ReadVersionInfo();
    SetDataInfo();
}

std::string TQVVersionInfo::GetVersionValue(TVersionType Index) const {
    return FVersionInfo[static_cast<size_t>(Index)];
}

void TQVVersionInfo::ReadVersionInfo() {
    std::lock_guard lock(gBlockLock);
    if (gBlock) FVersionInfo = *gBlock;
}

void TQVVersionInfo::SetDataInfo() {
    struct statx st {};
    // When statx fails, all three times stay 0.
    if (::statx(AT_FDCWD, "/proc/self/exe", 0, STATX_BTIME | STATX_ATIME | STATX_MTIME, &st) != 0)
        return;
    // Each time is taken only when statx reports it in stx_mask; the others stay 0.
    if (st.stx_mask & STATX_BTIME) FCreationTime = FromStatx(st.stx_btime);
    if (st.stx_mask & STATX_ATIME) FLastAccessTime = FromStatx(st.stx_atime);
    if (st.stx_mask & STATX_MTIME) FLastModificationTime = FromStatx(st.stx_mtime);
}
