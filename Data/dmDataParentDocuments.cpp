// Subject folders, document files and document numbers.
#include <openssl/evp.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

#include "dmDataParent.h"
#include "dmDataParentInternal.h"
#include "dmKORMIniFile.h"
#include "qvdblib.h"
#include "qvlib.h"
#include "qvlibWindows.h"
#include "uDataNotifier.h"
#include "uKormDatabase.h"
#include "uPadvertaling.h"

using namespace dmdata;

namespace {

// The area's document root as a local folder ending in "/"; an empty
// setting gives "/" (the root check refuses it before anything is written).
std::string DoelbestandenMap(int GebiedID) {
    std::string root = VertaalPad(modKormIniFile->InstellingByName("doelbestanden", GebiedID));
    if (root.empty() || root.back() != '/') root += '/';
    return root;
}

bool IsExistingFile(const std::string& FileName) {
    std::error_code ec;
    return std::filesystem::exists(FileName, ec) && !std::filesystem::is_directory(FileName, ec);
}

std::string LowerExtension(const std::string& FileName) {
    return AnsiLowerCase(std::filesystem::path(BaseFileName(FileName)).extension().string());
}

struct TFileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};
using TFilePtr = std::unique_ptr<FILE, TFileCloser>;

// The checksum of a document's text. Stored checksums were made so, and new
// ones must agree with them:
// - the bytes are decoded by their byte-order mark: UTF-8 (EF BB BF), UTF-16
//   LE (FF FE) or BE (FE FF); without one as a single-byte code page;
// - the text is split into lines at CR LF, LF or CR, and every line is
//   followed by CR LF (also the last; an empty file stays empty);
// - the text is encoded as 7-bit ASCII: each UTF-16 unit above 0x7F becomes
//   "?" (a character above U+FFFF gives "??", an invalid UTF-8 sequence one
//   "?", a lone last byte of UTF-16 is dropped; without a byte-order mark
//   each byte from 0x80 gives "?");
// - MD5 of those bytes, in upper-case hexadecimal.
// One streaming pass; no lines are kept.
class TTextMD5 {
public:
    enum TEncoding { enAnsi, enUtf8, enUtf16LE, enUtf16BE };

    TTextMD5() : FCtx(EVP_MD_CTX_new()) {
        if (!FCtx || EVP_DigestInit_ex(FCtx.get(), EVP_md5(), nullptr) != 1) throw Exception("MD5 niet beschikbaar.");
    }

    void Add(const unsigned char* p, size_t n, TEncoding encoding) {
        FOut.resize(2 * n + 8);  // at most CR LF for each byte, and a pending "??"
        FO = FOut.data();
        const unsigned char* const end = p + n;
        switch (encoding) {
            case enAnsi:
                while (p < end) {
                    p = Run<false>(p, end);
                    if (p < end) LineEnd(*p++);
                }
                break;
            case enUtf8:
                while (p < end) {
                    if (FNeed == 0) p = Run<true>(p, end);
                    if (p == end) break;
                    const unsigned char b = *p++;
                    if (FNeed == 0 && (b == '\r' || b == '\n'))
                        LineEnd(b);
                    else
                        Utf8Byte(b);
                }
                break;
            case enUtf16LE:
            case enUtf16BE:
                for (; p < end; ++p) {
                    if (!FHaveByte) {
                        FByte = *p;
                        FHaveByte = true;
                        continue;
                    }
                    FHaveByte = false;
                    const unsigned unit = encoding == enUtf16LE ? (FByte | (*p << 8)) : ((FByte << 8) | *p);
                    if (unit == '\r' || unit == '\n')
                        LineEnd(static_cast<unsigned char>(unit));
                    else
                        Char(unit < 0x80 ? static_cast<char>(unit) : '?');
                }
                break;
        }
        Flush();
    }

    std::string Finish() {
        FOut.resize(8);
        FO = FOut.data();
        if (FNeed > 0) Char('?');  // an unfinished UTF-8 sequence
        if (!FAtLineStart) {
            *FO++ = '\r';
            *FO++ = '\n';
        }
        Flush();
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        EVP_DigestFinal_ex(FCtx.get(), digest, &length);
        static const char hex[] = "0123456789ABCDEF";
        std::string result;
        for (unsigned i = 0; i < length; ++i) {
            result += hex[digest[i] >> 4];
            result += hex[digest[i] & 0xF];
        }
        return result;
    }

private:
    // Copies the bytes up to the next CR or LF (in UTF-8 also up to the
    // next byte from 0x80), each from 0x80 as "?"; returns where it stopped.
    template <bool Utf8>
    const unsigned char* Run(const unsigned char* p, const unsigned char* end) {
        const unsigned char* const start = p;
        char* o = FO;
        for (; p < end; ++p) {
            const unsigned char b = *p;
            if (b == '\r' || b == '\n' || (Utf8 && b >= 0x80)) break;
            *o++ = b < 0x80 ? static_cast<char>(b) : '?';
        }
        FO = o;
        if (p != start) {
            FSkipLF = false;
            FAtLineStart = false;
        }
        return p;
    }

    void Char(char c) {
        *FO++ = c;
        FSkipLF = false;
        FAtLineStart = false;
    }

    // CR, LF and CR LF each end a line.
    void LineEnd(unsigned char c) {
        if (c == '\n' && FSkipLF) {
            FSkipLF = false;
            return;
        }
        *FO++ = '\r';
        *FO++ = '\n';
        FSkipLF = c == '\r';
        FAtLineStart = true;
    }

    // Well-formed sequences give one "?" per UTF-16 unit; an ill-formed
    // one gives a single "?" for the bytes read so far, and the byte that
    // did not fit starts anew.
    void Utf8Byte(unsigned char b) {
        if (FNeed > 0) {
            if (b >= FLower && b <= FUpper) {
                FLower = 0x80;
                FUpper = 0xBF;
                if (--FNeed == 0) {
                    Char('?');
                    if (FUnits == 2) Char('?');
                }
                return;
            }
            FNeed = 0;
            Char('?');
            if (b == '\r' || b == '\n') {
                LineEnd(b);
                return;
            }
        }
        FLower = 0x80;
        FUpper = 0xBF;
        FUnits = 1;
        if (b < 0x80) {
            Char(static_cast<char>(b));
        } else if (b >= 0xC2 && b <= 0xDF) {
            FNeed = 1;
        } else if (b >= 0xE0 && b <= 0xEF) {
            FNeed = 2;
            if (b == 0xE0) FLower = 0xA0;
            if (b == 0xED) FUpper = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            FNeed = 3;
            FUnits = 2;
            if (b == 0xF0) FLower = 0x90;
            if (b == 0xF4) FUpper = 0x8F;
        } else {
            Char('?');
        }
    }

    void Flush() {
        const size_t n = static_cast<size_t>(FO - FOut.data());
        if (n > 0) EVP_DigestUpdate(FCtx.get(), FOut.data(), n);
    }

    struct TCtxFree {
        void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
    };
    std::unique_ptr<EVP_MD_CTX, TCtxFree> FCtx;
    std::vector<char> FOut;
    char* FO = nullptr;
    bool FAtLineStart = true;
    bool FSkipLF = false;
    int FNeed = 0;
    int FUnits = 1;
    unsigned char FLower = 0x80;
    unsigned char FUpper = 0xBF;
    bool FHaveByte = false;
    unsigned FByte = 0;
};

// Reads the whole file; false when it cannot be opened or read.
bool CanReadFile(const std::string& FileName) {
    TFilePtr f(std::fopen(FileName.c_str(), "rb"));
    if (!f) return false;
    std::vector<char> buffer(1 << 16);
    while (std::fread(buffer.data(), 1, buffer.size(), f.get()) == buffer.size()) {
    }
    return std::ferror(f.get()) == 0;
}

}  // namespace

// ------------------------------------------------------------------ folders

std::string TmodDataParent::GetSubjectPath(int SubjectID) {
    return DoelbestandenMap(GetGebiedID(SubjectID)) + IntToStr(SubjectID) + "/";
}

std::string TmodDataParent::GetSubjectFileName(int SubjectID, const std::string& AFileName) {
    return GetSubjectPath(SubjectID) + BaseFileName(AFileName);
}

std::string TmodDataParent::GetPersoonMap(int GebiedID, int PersoonID) {
    return DoelbestandenMap(GebiedID) + "pp" + IntToStr(PersoonID / 1000 + 1) + "/p" + IntToStr(PersoonID) + "/";
}

// ------------------------------------------------------------------ document files

std::string TmodDataParent::GetMD5(const std::string& FileName) {
    if (!IsExistingFile(FileName)) return {};
    TFilePtr f(std::fopen(FileName.c_str(), "rb"));
    if (!f) throw EInOutError(Format("Kan bestand %s niet openen.", FileName));
    std::vector<unsigned char> buffer(1 << 20);
    size_t n = std::fread(buffer.data(), 1, buffer.size(), f.get());
    TTextMD5 md5;
    TTextMD5::TEncoding encoding = TTextMD5::enAnsi;
    size_t skip = 0;
    if (n >= 3 && buffer[0] == 0xEF && buffer[1] == 0xBB && buffer[2] == 0xBF) {
        encoding = TTextMD5::enUtf8;
        skip = 3;
    } else if (n >= 2 && buffer[0] == 0xFF && buffer[1] == 0xFE) {
        encoding = TTextMD5::enUtf16LE;
        skip = 2;
    } else if (n >= 2 && buffer[0] == 0xFE && buffer[1] == 0xFF) {
        encoding = TTextMD5::enUtf16BE;
        skip = 2;
    }
    md5.Add(buffer.data() + skip, n - skip, encoding);
    while ((n = std::fread(buffer.data(), 1, buffer.size(), f.get())) > 0) md5.Add(buffer.data(), n, encoding);
    if (std::ferror(f.get())) throw EInOutError(Format("Kan bestand %s niet lezen.", FileName));
    return md5.Finish();
}

std::string TmodDataParent::GetOnderwerp(const std::string& FileName) {
    auto q = Db().OpenQueryFmt("select ONDERWERP from documentbeschrijving where lower(naam) = '%s'",
                               {SQLQuote(AnsiLowerCase(FileName))});
    std::string result;
    int count = 0;
    for (; !q->Eof(); q->Next()) {
        ++count;
        result = q->Fields(0).AsString();
    }
    return count == 1 ? result : std::string();
}

bool TmodDataParent::DocIsAccessible(const std::string& FileName) {
    LogDebugFmt("TmodDataParent.DocIsAccessible(FileName: %s)", {FileName});
    const std::string ext = LowerExtension(FileName);
    const std::string programma = ext == ".rtf"   ? "Word"
                                  : ext == ".pdf" ? "Acrobat Reader"
                                                  : "het programma waarin het geopend is";
    const std::string melding = Format(
        "Het document %s is in gebruik. Sluit %s af en probeer het nogmaals. Vraag I&A om hulp als u het "
        "document niet in gebruik heeft.",
        FileName, programma);
    bool result = false;
    if (IsExistingFile(FileName)) {
        // The service's notifier answers Cancel at once: it never waits.
        while (!(result = CanReadFile(FileName))) {
            LogDebugFmt("Can't access %s, will ask user to fix it.)", {FileName});
            if (DataMessage(mtError, melding, mbRetryCancel, mrCancel) != mrRetry) break;
        }
    }
    LogDebugFmt("TmodDataParent.DocIsAccessible(FileName: %s): %s", {FileName, BoolToTrueFalse(result)});
    return result;
}

void TmodDataParent::OpenDocument(int GebiedID, const std::string& Filename) {
    const std::string ext = LowerExtension(Filename);
    const auto viewer = [&](const char* forceer, const char* viewerInstelling) {
        if (!modKormIniFile->InstellingIsJa(forceer, GebiedID)) return false;
        // The file name is one argument of its own: no shell, no quotes.
        ShellExecuteWait(modKormIniFile->InstellingByName(viewerInstelling, GebiedID), {Filename}, false);
        return true;
    };
    if (ext == ".pdf" && viewer("forceer_openen_pdf", "pdf_viewer")) return;
    if ((ext == ".tif" || ext == ".tiff") && viewer("forceer_openen_tif", "tif_viewer")) return;
    if (ext == ".msg" && viewer("forceer_openen_msg", "msg_viewer")) return;
    ShellOpen(Filename);
}

// ------------------------------------------------------------------ document numbers

std::string TmodDataParent::GetDocumentvolgnummer(int ProdukttypeNr, int Volgnummer, int GebiedID) {
    const char* instelling = nullptr;
    const char* vast = "";
    switch (ProdukttypeNr) {
        case 1:
        case 9: instelling = "documentnummer"; break;
        case 3: instelling = "documentnummer_ex"; break;
        case 4: instelling = "documentnummer_vt"; break;
        case 5: instelling = "documentnummer_aw"; break;
        case 17: vast = "BB-"; break;
        case 19: instelling = "documentnummer_hh"; break;
        case 20: vast = "APV-"; break;
        case 22: instelling = "documentnummer_evn"; break;
        case 23:
        case 31: vast = "VV-"; break;
        case 24: instelling = "documentnummer_si"; break;
        case 25: vast = "ES-"; break;
        case 26: instelling = "documentnummer_esh"; break;
        case 27: instelling = "documentnummer_os"; break;
        case 28: vast = "BY-"; break;
        case 29: vast = "OV-"; break;
        case 30: instelling = "documentnummer_gs"; break;
        case 32: vast = "CS-"; break;
        case 33: instelling = "documentnummer_bzb"; break;
        default: break;
    }
    const std::string prefix = instelling ? modKormIniFile->InstellingByName(instelling, GebiedID) : vast;
    return prefix + IntToStr(Volgnummer);
}

int TmodDataParent::GetDocumentvolgnummer(int ProcesID) {
    return Db().GetIntegerFmt("SELECT DOCUMENTVLGNR FROM PROCES WHERE PROCESID = %d", {GetBaseProcesID(ProcesID)}, 0);
}

void TmodDataParent::UpdateDocumentVolgnummer(int ProcesID, bool DoCommit) {
    const int basis = GetBaseProcesID(ProcesID);
    const int volgnummer = Db().GetIntegerFmt("SELECT DOCUMENTVLGNR FROM PROCES WHERE PROCESID=%d", {basis}, 0) + 1;
    Db().ExecuteSQLStatementFmt("UPDATE PROCES SET DOCUMENTVLGNR=%d WHERE PROCESID=%d", {volgnummer, basis});
    if (DoCommit) Db().CommitRetaining();
}
