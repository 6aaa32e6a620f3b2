// The service shell: its names from the configuration file and the systemd
// unit that --install writes and --uninstall removes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "TestSupport.h"
#include "uLog.h"
#include "uMainService.h"

namespace {

using testsupport::TempDir;
using testsupport::WriteFile;

// One case: the configuration file's text, and the display name and unit name expected from it.
struct TNameCase {
    const char* Ini;
    const char* Display;
    const char* Name;
};

TEST(ShellNames, FromServiceSectionOfTheConfigurationFile) {
    // Per the cases, the section and key match in any case and the value is trimmed. The earlier
    // section's value wins over a later one. Spaces become underscores and parentheses and hyphens
    // are dropped, so "Korm Intake (2)" gives "Korm_Intake_2". With no key the display name is
    // "KORM Tavro Service". When the value leaves nothing for a unit name, both names fall back to
    // "KORM Tavro Server" and "KormTavro".
    const TNameCase cases[] = {
        {"gebied=Noord\n[SERVICE]\nWinServiceName=Korm Intake (2)\n", "Korm Intake (2)", "Korm_Intake_2"},
        {"gebied=Noord\n", "KORM Tavro Service", "KORM_Tavro_Service"},
        {"[SERVICE]\nWinServiceName=Other\n[service]\nwinservicename=x\n", "Other", "Other"},
        {"[OTHER]\nWinServiceName=Wrong\n[Service]\n  WinServiceName = Vergunning-Intake Noord \n",
         "Vergunning-Intake Noord", "VergunningIntake_Noord"},
        {"[OTHER]\nWinServiceName=Wrong\n", "KORM Tavro Service", "KORM_Tavro_Service"},
        // Nothing left for a unit name: the design names.
        {"[SERVICE]\nWinServiceName=()\n", "KORM Tavro Server", "KormTavro"},
        {"[SERVICE]\nWinServiceName=\xC3\xA9\xC3\xA9\n", "KORM Tavro Server", "KormTavro"},
    };
    for (const TNameCase& c : cases) {
        // A fresh folder and a fresh service for each case, so no name carries over from the case
        // before.
        TempDir dir;
        const std::string ini = dir.Str() + "/TavroService_ora.ini";
        WriteFile(ini, c.Ini);
        TKormTavro service;
        service.ServiceCreate(ini);
        EXPECT_EQ(service.DisplayName(), c.Display) << c.Ini;
        EXPECT_EQ(service.Name(), c.Name) << c.Ini;
    }
}

TEST(ShellNames, MissingFileKeepsTheDesignNames) {
    TempDir dir;
    TKormTavro service;
    // The global log's settings are saved, file logging is turned off and only errors are kept, so
    // LastLogLine holds the report of the missing file. The settings are put back before any
    // expectation can fail.
    const TLogTypes types = GlobalLog->LogTypes();
    const bool toFile = GlobalLog->LogToFile();
    GlobalLog->SetLogToFile(false);
    GlobalLog->SetLogTypes({ltError});
    service.ServiceCreate(dir.Str() + "/missing.ini");
    const std::string reported = GlobalLog->LastLogLine();
    GlobalLog->SetLogTypes(types);
    GlobalLog->SetLogToFile(toFile);
    EXPECT_EQ(service.DisplayName(), "KORM Tavro Server");
    EXPECT_EQ(service.Name(), "KormTavro");
    EXPECT_NE(reported.find("INI-file not found. (uMainService, line 80)"), std::string::npos) << reported;
}

TEST(ShellUnit, InstallWritesDescriptionAndUninstallRemovesIt) {
    TempDir dir;
    // The space in the path checks that ExecStart quotes the configuration path.
    const std::string ini = dir.Str() + "/my config.ini";
    WriteFile(ini, "[SERVICE]\nWinServiceName=Korm Intake (2)\n");
    TKormTavro service;
    service.ServiceCreate(ini);

    // InstallUnit returns the path of the unit it wrote: the folder plus Name() plus ".service".
    const std::string unit = service.InstallUnit(dir.Str(), "/opt/korm/TavroService_ora", ini);
    ASSERT_EQ(unit, dir.Str() + "/Korm_Intake_2.service");
    const std::string text = testsupport::ReadFile(unit);
    EXPECT_NE(text.find("\nDescription=Ontvangt zaken en documenten voor KORM.\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nExecStart=\"/opt/korm/TavroService_ora\" --config \"" + ini + "\"\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find("\nKillSignal=SIGTERM\n"), std::string::npos);
    EXPECT_NE(text.find("\nWantedBy=multi-user.target\n"), std::string::npos);

    std::string removed;
    // UninstallUnit reports the path it removed through its second argument. A second call finds
    // no file and returns false.
    EXPECT_TRUE(service.UninstallUnit(dir.Str(), removed));
    EXPECT_EQ(removed, unit);
    EXPECT_FALSE(std::filesystem::exists(unit));
    EXPECT_FALSE(service.UninstallUnit(dir.Str(), removed));
}

TEST(ShellUnit, PercentAndQuotesAreEscapedForSystemd) {
    // In the unit text each percent sign is doubled and each double quote in the binary path is
    // escaped with a backslash. WorkingDirectory is the binary's folder, escaped the same way.
    const std::string text = ServiceUnitText("x", "/opt/a%b/Tavro\"Service", "/etc/k.ini");
    EXPECT_NE(text.find("\nWorkingDirectory=/opt/a%%b\n"), std::string::npos) << text;
    EXPECT_NE(text.find("ExecStart=\"/opt/a%%b/Tavro\\\"Service\" --config \"/etc/k.ini\""), std::string::npos)
        << text;
}

// A renamed copy of the program reads the configuration named after it (as
// the core does), so its service name comes from that file. --uninstall of
// a unit that does not exist shows the name and changes nothing.
TEST(ShellNames, ConfigurationIsNamedAfterTheProgram) {
    TempDir dir;
    // The built program is copied under another name, and a configuration named after that copy is
    // written next to it. The process id makes the unit name one that no real unit uses.
    const std::string bin = dir.Str() + "/KormIntakeProbe";
    std::filesystem::copy_file(std::string(KORM_BINARY_DIR) + "/Programs/TavroService_ora", bin);
    const std::string unitName = "Korm_Probe_" + std::to_string(getpid());
    WriteFile(dir.Str() + "/KormIntakeProbe.ini", "[SERVICE]\nWinServiceName=Korm Probe " + std::to_string(getpid()) + "\n");
    const std::string out = dir.Str() + "/out.txt";
    const std::string cmd = "'" + bin + "' --uninstall >'" + out + "' 2>&1";
    // Asserts that the system unit folder holds no such unit, so --uninstall must fail with a
    // non-zero exit code while still printing the unit's path.
    ASSERT_EQ(std::filesystem::exists(std::string(cSystemUnitFolder) + "/" + unitName + ".service"), false);
    const int rc = std::system(cmd.c_str());
    EXPECT_NE(rc, 0);  // no such unit
    const std::string text = testsupport::ReadFile(out);
    EXPECT_NE(text.find("/" + unitName + ".service"), std::string::npos) << text;
}

TEST(ShellUnit, UnwritableFolderGivesNoUnit) {
    TempDir dir;
    TKormTavro service;
    // A folder that does not exist gives an empty string instead of a unit path.
    EXPECT_EQ(service.InstallUnit(dir.Str() + "/no/such/folder", "/x/TavroService_ora", "/x/t.ini"), "");
}

}  // namespace
