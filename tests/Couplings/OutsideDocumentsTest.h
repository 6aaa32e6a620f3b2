// Set-up shared by the tests of a subject's outside documents and cases:
// the user's data folder moved into the test's folder, and the settings
// that point the area's ZS-DMS at a fake.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include "Data/SessionTestDb.h"
#include "FakeZsDms.h"

// XDG_DATA_HOME (the application-data folder) under Folder while it lives.
class TDataHomeGuard {
public:
    explicit TDataHomeGuard(const std::string& Folder) {
        if (const char* oud = std::getenv("XDG_DATA_HOME")) FOud = oud;
        std::filesystem::create_directories(Folder);
        setenv("XDG_DATA_HOME", Folder.c_str(), 1);
    }
    ~TDataHomeGuard() {
        if (FOud.empty())
            unsetenv("XDG_DATA_HOME");
        else
            setenv("XDG_DATA_HOME", FOud.c_str(), 1);
    }

private:
    std::string FOud;
};

// Area 1's ZS-DMS is the fake, which knows case ZK-2024-0040 (the seed's case 40).
inline void ZsDmsInstellingen(SessionTestDb& Db, TFakeZsDms& ZsDms) {
    for (const auto& [naam, waarde] : ZsDms.Instellingen()) Db.SetInstelling(naam, waarde);
    const std::pair<const char*, std::string> settings[] = {
        {"zsdms_externe_zaakstatus_afgehandeld", "Afgehandeld"},
        {"zsdms_externe_zaakstatus_afgehandeld_vnr", "9"},
    };
    for (const auto& [naam, waarde] : settings) Db.SetInstelling(naam, waarde);
    ZsDms.AddZaak({"ZK-2024-0040", "", ""});
}
