/*
 * Checks the version-information reader: the name each version value kind maps to, what a
 * TQVVersionInfo reports with and without a program version block registered through
 * SetProgramVersionBlock, and that its file times match the running executable's statx times
 * converted with UnixToDateTimeUTC. Each info object is built while a block is registered, and
 * ClearProgramVersionBlock is then called before its values are checked, so an object keeps what
 * it read when it was constructed.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <regex>

#include "qvversion.h"

TEST(Version, ValueNamesFollowTheTypes) {
    const char* names[] = {"CompanyName",    "FileDescription", "FileVersion",
                           "InternalName",   "LegalCopyright",  "LegalTradeMark",
                           "OriginalFileName", "ProductName",   "ProductVersion",
                           "Comments"};
    // Indexing names by the enum value assumes the enum runs from vtCompanyName at zero to
    // vtComments in the array's order.
    for (int t = vtCompanyName; t <= vtComments; ++t)
        EXPECT_EQ(VersionValueName(static_cast<TVersionType>(t)), names[t]);
}

TEST(Version, ProgramWithoutBlockHasEmptyStringsButFileTimes) {
    ClearProgramVersionBlock();
    TQVVersionInfo info;
    for (int t = vtCompanyName; t <= vtComments; ++t)
        EXPECT_EQ(info.GetVersionValue(static_cast<TVersionType>(t)), "");
    EXPECT_EQ(info.FileVersion(), "");
    // The file times come from the executable itself, so they are set even when no block is
    // registered.
    EXPECT_GT(info.LastModificationTime(), 0.0);
    EXPECT_GT(info.LastAccessTime(), 0.0);
}

TEST(Version, RegisteredBlockIsReadAsStored) {
    SetProgramVersionBlock(KormVersionBlock("KORM TavroService", "Korm intake service",
                                            "TavroService_ora", "TavroService_ora"));
    TQVVersionInfo info;
    ClearProgramVersionBlock();
    EXPECT_EQ(info.ProductName(), "KORM TavroService");
    EXPECT_EQ(info.FileDescription(), "Korm intake service");
    EXPECT_EQ(info.InternalName(), "TavroService_ora");
    EXPECT_EQ(info.OriginalFileName(), "TavroService_ora");
    EXPECT_FALSE(info.CompanyName().empty());
    EXPECT_FALSE(info.LegalCopyright().empty());
    EXPECT_TRUE(std::regex_match(info.FileVersion(), std::regex(R"(\d+\.\d+\.\d+\.\d+)")))
        << info.FileVersion();
    // For this block the product version is the same dotted four-part number as the file version.
    EXPECT_EQ(info.ProductVersion(), info.FileVersion());
    EXPECT_EQ(info.Comments(), "");

    // ServiceVersionBlock gives the same product name and file version as the block registered
    // above.
    SetProgramVersionBlock(ServiceVersionBlock());
    TQVVersionInfo service;
    ClearProgramVersionBlock();
    EXPECT_EQ(service.ProductName(), "KORM TavroService");
    EXPECT_EQ(service.FileVersion(), info.FileVersion());
}

TEST(Version, FileTimesAreThoseOfTheExecutableInUtc) {
    TQVVersionInfo info;
    struct statx st {};
    // Birth time is asked for but need not be supported by the file system, hence the check of
    // stx_mask below.
    ASSERT_EQ(::statx(AT_FDCWD, "/proc/self/exe", 0, STATX_BTIME | STATX_MTIME, &st), 0);
    // Whole seconds plus nanoseconds as a fraction; for example tv_sec 100 and tv_nsec 500000000
    // give 100.5.
    const double mtime = static_cast<double>(st.stx_mtime.tv_sec) + st.stx_mtime.tv_nsec / 1e9;
    EXPECT_NEAR(info.LastModificationTime(), UnixToDateTimeUTC(mtime), 1e-8);
    if (st.stx_mask & STATX_BTIME) {
        const double btime = static_cast<double>(st.stx_btime.tv_sec) + st.stx_btime.tv_nsec / 1e9;
        EXPECT_NEAR(info.CreationTime(), UnixToDateTimeUTC(btime), 1e-8);
    } else {
        // With no birth time reported, the creation time stays zero.
        EXPECT_EQ(info.CreationTime(), 0.0);
    }
    // SetCreationTime overrides the time read from the file.
    info.SetCreationTime(12.5);
    EXPECT_EQ(info.CreationTime(), 12.5);
}
