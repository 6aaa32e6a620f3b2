/*
 * Fills the About window's texts from the program's version information and builds the log lines
 * of the program file's three times, all in cAboutDateFormat.
 */
#include "uAboutLogic.h"

// Marks the texts filled before reading Info; SpecialText, CompanyName and UserName keep their
// values.
void TAboutTexts::Initialize(const TQVVersionInfo& Info) {
    FInitialized = true;
    Caption = "About  " + Info.ProductName();
    Application = Info.ProductName();
    Version = Info.FileVersion();
    VersionDate = FormatDateTime(cAboutDateFormat, Info.LastModificationTime());
}

std::vector<std::string> TAboutTexts::FileTimeLines(const TQVVersionInfo& Info) {
    return {"create : " + FormatDateTime(cAboutDateFormat, Info.CreationTime()),
            "last access : " + FormatDateTime(cAboutDateFormat, Info.LastAccessTime()),
            "last modification : " + FormatDateTime(cAboutDateFormat, Info.LastModificationTime())};
}
