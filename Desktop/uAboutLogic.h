// The texts of the About window, without the window.
#pragma once

#include <string>
#include <vector>

#include "qvversion.h"

// Times of the program file in the About window and its log lines.
inline constexpr const char* cAboutDateFormat = "d m yyyy hh:nn";

class TAboutTexts {
public:
    bool Initialized() const { return FInitialized; }
    // Fills the texts from the program's version block and file times.
    void Initialize(const TQVVersionInfo& Info);

    std::string Caption;          // "About  " + product name
    std::string Application;      // txtApplication
    std::string Version;          // txtVersion
    std::string VersionDate;      // txtVersionDate
    std::string SpecialText;      // txtSpecialRemark
    std::string CompanyName;      // txtCompany
    std::string UserName;         // txtUsername

    // The lines every showing writes to the log (ltDebug).
    static std::vector<std::string> FileTimeLines(const TQVVersionInfo& Info);

private:
    bool FInitialized = false;
};
