// The set-up of the tests that make letters for the seed's company (subject
// 10, process 30 whose next letter number is 4): templates and a document
// root in a folder of the test's own, the older production method, numbers
// "DH/<n>", and a notifier that records what the data layer reports.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "Data/SessionTestDb.h"
#include "LetterTestProduction.h"
#include "TestSupport.h"
#include "uDataNotifier.h"

namespace lettertest {

class LetterDbTest : public SessionDbTest {
protected:
    void SetUp() override {
        SessionDbTest::SetUp();
        if (IsSkipped()) return;
        SetDataNotifier(Notifier);
        std::filesystem::create_directories(Templates());
        std::filesystem::create_directories(Root());
        Setting("bronbestanden", Templates());
        Setting("doelbestanden", Root());
        Setting("gebruik_nieuwe_produktiemethode", "nee");
        Setting("documentnummer", "DH/");
        FDb.Exec("UPDATE PROCES SET DOCUMENTVLGNR = 4 WHERE PROCESID = 30");
    }
    void TearDown() override { SetDataNotifier(nullptr); }

    // The value of a setting of area 1 (the setting is made when missing).
    void Setting(const std::string& Naam, const std::string& Waarde) {
        int id = FDb.Db().GetIntegerFmt("SELECT INSTELLINGID FROM INSTELLING WHERE LOWER(NAAM) = '%s'",
                                        {SQLQuote(Naam)}, -1);
        if (id < 0) {
            id = 2000 + FDb.Count("SELECT COUNT(*) FROM INSTELLING WHERE INSTELLINGID >= 2000");
            FDb.Exec(Format("INSERT INTO INSTELLING (INSTELLINGID, NAAM, PAPAID, TYPEWAARDE) VALUES (%d, '%s', 1, "
                            "'tekst')",
                            id, SQLQuote(Naam)));
        }
        FDb.Exec(Format("DELETE FROM GEBIEDINST WHERE GEBIEDNR = 1 AND INSTELLINGNR = %d", id));
        FDb.Exec(Format("INSERT INTO GEBIEDINST (GEBIEDNR, INSTELLINGNR, WAARDE) VALUES (1, %d, '%s')", id,
                        SQLQuote(Waarde)));
    }
    std::string Templates() const { return FDir.Folder() + "sjablonen/"; }
    std::string Root() const { return FDir.Folder() + "documenten"; }
    std::string SubjectFolder() const { return Root() + "/10/"; }
    int Documents() { return FDb.Count("SELECT COUNT(*) FROM DOCUMENT"); }

    testsupport::TempDir FDir;
    std::shared_ptr<TRecordingNotifier> Notifier = std::make_shared<TRecordingNotifier>();
};

}  // namespace lettertest
