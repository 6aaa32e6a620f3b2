// The service shell of TavroService_ora on Linux: a foreground process that
// systemd (or a terminal) runs. It names the service after the configuration
// file, starts and stops the intake core, reports its failures to syslog and
// the program log, and writes or removes its systemd unit.
#pragma once

#include <exception>
#include <memory>
#include <string>

// Value of Key in [Section] of an ini-style file (names without letter
// case, blanks around names and values ignored); Default when absent.
std::string ReadIniSectionValue(const std::string& FileName, const std::string& Section,
                                const std::string& Key, const std::string& Default);

class TKormTavro {
public:
    TKormTavro();

    // Display name and the service (unit) name derived from it.
    const std::string& DisplayName() const { return FDisplayName; }
    const std::string& Name() const { return FName; }

    // Names the service from [SERVICE] WinServiceName of the configuration
    // file; a failure (also a name that leaves no unit name) is reported
    // (id 2) and the design names stay.
    void ServiceCreate(const std::string& IniFileName);
    // Silences dialogs, initialises the core and starts the listener. False
    // when any of it failed (reported as id 3).
    bool ServiceStart();
    // Stops the listener and finalises the core. False when that raised
    // (reported as id 4); the service counts as stopped either way.
    bool ServiceStop();

    // Writes the systemd unit <Name>.service into UnitFolder for the program
    // ExePath with configuration IniFileName; returns the unit's path, or ''
    // after a failure (reported as id 5).
    std::string InstallUnit(const std::string& UnitFolder, const std::string& ExePath,
                            const std::string& IniFileName);
    // Removes the unit; true when it existed and is gone.
    bool UninstallUnit(const std::string& UnitFolder, std::string& UnitPath);

    void ReportServiceError(std::exception_ptr E, const std::string& Location, int EventID,
                            const std::string& Text);

private:
    std::string FDisplayName;
    std::string FName;
};

// The text of the unit file.
std::string ServiceUnitText(const std::string& DisplayName, const std::string& ExePath,
                            const std::string& IniFileName);

// Where --install writes by default.
inline constexpr const char* cSystemUnitFolder = "/etc/systemd/system";

extern std::unique_ptr<TKormTavro> KormTavro;
