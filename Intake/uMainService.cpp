/*
 * Runs the program as a systemd service. TKormTavro takes its names from the SERVICE section of
 * the INI file, starts and stops the main data module and the SOAP server in turn, and writes or
 * removes its unit file. Until ServiceCreate succeeds, the design names stay, and the unit file is
 * named after them. Each step catches its own failure and hands it to ReportServiceError, which
 * writes it to both the event log and the global log.
 */
#include "uMainService.h"

#include <filesystem>
#include <fstream>

#include "SysUtils.h"
#include "dmMain.h"
#include "dmSoapServer.h"
#include "qvlibFiles.h"
#include "qvlibWindows.h"
#include "uLog.h"

std::unique_ptr<TKormTavro> KormTavro;

namespace {

const char* const cDesignDisplayName = "KORM Tavro Server";
const char* const cDesignName = "KormTavro";
const char* const cDefaultServiceName = "KORM Tavro Service";
const char* const cDescription = "Ontvangt zaken en documenten voor KORM.";

// systemd reads "%" as a specifier and a quoted word with "\" escapes.
std::string UnitQuote(const std::string& S) {
    // Wraps S in double quotes, escapes quotes and backslashes with a backslash, and doubles each
    // percent sign. For example, a"b%c becomes "a\"b%%c".
    std::string Out = "\"";
    for (char c : S) {
        if (c == '"' || c == '\\') Out += '\\';
        if (c == '%') Out += '%';
        Out += c;
    }
    return Out + "\"";
}

}  // namespace

// Returns the trimmed value of the first Key line inside any Section block. Section and key names
// are compared with SameText. Default is returned when the file cannot be opened or no such line
// exists.
std::string ReadIniSectionValue(const std::string& FileName, const std::string& Section,
                                const std::string& Key, const std::string& Default) {
    std::ifstream In(FileName, std::ios::binary);
    if (!In) return Default;
    std::string Line;
    bool InSection = false;
    bool First = true;
    while (std::getline(In, Line)) {
        if (First) {  // a byte-order mark before the first line
            // Only the first line can carry the mark, so the check runs once.
            if (Line.rfind("\xEF\xBB\xBF", 0) == 0) Line.erase(0, 3);
            First = false;
        }
        const std::string T = Trim(Line);
        if (T.empty() || T[0] == ';') continue;
        if (T.front() == '[') {
            const size_t Close = T.find(']');
            // A header without a closing bracket clears InSection, so keys below it are skipped
            // until the next proper header.
            InSection = Close != std::string::npos && SameText(Trim(T.substr(1, Close - 1)), Section);
            continue;
        }
        if (!InSection) continue;
        const size_t Eq = T.find('=');
        // The value is everything after the first '=', so "Key = a=b" gives "a=b".
        if (Eq != std::string::npos && SameText(Trim(T.substr(0, Eq)), Key)) return Trim(T.substr(Eq + 1));
    }
    return Default;
}

std::string ServiceUnitText(const std::string& DisplayName, const std::string& ExePath,
                            const std::string& IniFileName) {
    const std::string Dir = std::filesystem::path(ExePath).parent_path().string();
    std::string T;
    T += "# " + DisplayName + "\n";
    T += "[Unit]\n";
    T += std::string("Description=") + cDescription + "\n";
    T += "After=network-online.target postgresql.service\n";
    T += "Wants=network-online.target\n\n";
    T += "[Service]\n";
    T += "Type=simple\n";
    T += "ExecStart=" + UnitQuote(ExePath) + " --config " + UnitQuote(IniFileName) + "\n";
    // Taken as it stands (no quotes), with only its specifiers to escape.
    T += "WorkingDirectory=" + StringReplace(Dir, "%", "%%") + "\n";
    T += "KillSignal=SIGTERM\n";
    // A stop waits for the message in processing.
    T += "TimeoutStopSec=300\n";
    T += "Restart=on-failure\n\n";
    T += "[Install]\n";
    T += "WantedBy=multi-user.target\n";
    return T;
}

TKormTavro::TKormTavro() : FDisplayName(cDesignDisplayName), FName(cDesignName) {}

void TKormTavro::ServiceCreate(const std::string& IniFileName) {
    try {
        // A missing file throws here, and the catch below turns it into an event-log report.
        KormAssertAt(std::filesystem::exists(IniFileName), "INI-file not found.", "uMainService", 80);
        const std::string Display =
            ReadIniSectionValue(IniFileName, "SERVICE", "WinServiceName", cDefaultServiceName);
        const std::string Name = MakeIdentifier(Display);
        // A unit needs a name: without one the design names stay.
        KormAssert(!Name.empty(), "WinServiceName \"" + Display + "\" gives no usable service name.");
        FDisplayName = Display;
        FName = Name;
        WriteEventLog(etInformation, FDisplayName, "KORM Tavro Service created", 1);
    } catch (...) {
        ReportServiceError(std::current_exception(), "TKormTavro.ServiceCreate", 2,
                           "KORM Tavro Service creation failed.");
    }
}

bool TKormTavro::ServiceStart() {
    try {
        GlobalLog->SetShutUp(true);
        // The main module is initialized before the server starts, so the server never runs
        // without it.
        modMain->Initialize();
        modSOAPServer->StartServer();
        return true;
    } catch (...) {
        ReportServiceError(std::current_exception(), "TKormTavro.StartServer", 3,
                           "KORM Tavro Service failed to start.");
        return false;
    }
}

bool TKormTavro::ServiceStop() {
    try {
        // Stops in the reverse order of ServiceStart: the server first, then the main module.
        modSOAPServer->StopServer();
        modMain->Finalize();
        return true;
    } catch (...) {
        ReportServiceError(std::current_exception(), "TKormTavro.StopServer", 4,
                           "KORM Tavro Service went into exception while stopping.");
        return false;
    }
}

std::string TKormTavro::InstallUnit(const std::string& UnitFolder, const std::string& ExePath,
                                    const std::string& IniFileName) {
    const std::string UnitPath = IncludeTrailingPathDelimiter(UnitFolder) + FName + ".service";
    try {
        // The unit is written to a temporary file and then renamed over the target. A failed write
        // throws before the rename, so any earlier unit file stays intact.
        const std::string Tmp = UnitPath + ".tmp";
        {
            std::ofstream Out(Tmp, std::ios::binary | std::ios::trunc);
            if (!Out) throw EInOutError(Format("Cannot write %s", Tmp));
            Out << ServiceUnitText(FDisplayName, ExePath, IniFileName);
            Out.close();
            // Checked again after close, because buffered bytes are only flushed, and can only
            // fail, at that point.
            if (!Out) throw EInOutError(Format("Cannot write %s", Tmp));
        }
        std::filesystem::rename(Tmp, UnitPath);
        return UnitPath;
    } catch (...) {
        ReportServiceError(std::current_exception(), "TKormTavro.ServiceAfterInstall", 5,
                           "KORM Tavro Service after install actions failed.");
        // An empty path tells the caller that no unit was written.
        return {};
    }
}

bool TKormTavro::UninstallUnit(const std::string& UnitFolder, std::string& UnitPath) {
    UnitPath = IncludeTrailingPathDelimiter(UnitFolder) + FName + ".service";
    std::error_code Ec;
    // The error_code overload does not throw. It returns false when there was no file or it could
    // not be removed.
    return std::filesystem::remove(UnitPath, Ec);
}

void TKormTavro::ReportServiceError(std::exception_ptr E, const std::string& Location, int EventID,
                                    const std::string& Text) {
    const std::string Report = Text + " " + FormatExceptionText(Location, E, false);
    WriteEventLog(etError, FDisplayName, Report, EventID);
    GlobalLog->AddLogText(ltError, Report);
}
