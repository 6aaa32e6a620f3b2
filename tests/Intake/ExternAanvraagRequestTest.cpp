// The request base class: persons from registry records, gaming machines,
// the export node, and the finish step through the real core with a test
// request registered as the front-office request maker.
#include <gtest/gtest.h>

#include "Data/SessionTestDb.h"
#include "TestSupport.h"
#include "dmMain.h"
#include "dmStUFbgKoppeling.h"
#include "uExternAanvraagRequest.h"
#include "uTavroService.h"

namespace {

// Opens the protected steps to the tests; processes a front-office message
// the way the real request classes do.
class TTestRequest : public TExternAanvraagRequest, public TVoskFoRequestEntry {
public:
    using TExternAanvraagRequest::FAantalKans;
    using TExternAanvraagRequest::FBedrijfID;
    using TExternAanvraagRequest::FBetrokkenen;
    using TExternAanvraagRequest::FExploitantID;
    using TExternAanvraagRequest::FSubjectID;
    using TExternAanvraagRequest::InsertKansspelautomaten;
    using TExternAanvraagRequest::MaakExportNode;
    using TExternAanvraagRequest::PersoonXmlToDb;

    // Klaar lets the work finish without a reason; MetReden adds a content reason after the work,
    // so the core parks the message and undoes the work. The value is static, so TearDown of the
    // core tests sets it back to Klaar.
    enum TScenario { Klaar, MetReden };
    static inline TScenario Scenario = Klaar;

    // Forwards to the request base, so the core's call reaches the same field that the request's
    // own steps use.
    void SetFoBerichtID(int v) override { TExternAanvraagRequest::SetFoBerichtID(v); }
    // Runs the work inside VerwerkEnRondAf, as the real requests do. If subject 1000 cannot be
    // locked, the lock exception's message is kept as a parking reason of kind cPrkException, and
    // the step returns before the subject is touched. ARefusedLockUnlocksNothing relies on this.
    bool VerwerkHorecaAanvraag(TXmlDocument& Request, const std::string& SoapMsg, TDateTime Datum) override {
        return VerwerkEnRondAf([&] {
            MainDatabase->CommitRetaining();
            VerwerkAanvraagAlgemeen(Request, SoapMsg, false, Datum);
            // The subject that RequestBaseTest::SetUp inserts, with notice 'oud'.
            FSubjectID = 1000;
            std::string andere;
            if (!LockSubject(FSubjectID, andere)) {
                try {
                    RaiseSubjectLockedException(andere);
                } catch (const Exception& e) {
                    FParkeerRedenen.push_back(std::make_unique<TParkeerReden>(e.Message(), cPrkException));
                }
                return;
            }
            // The marker the tests look for: it is committed when the work finishes and gone when
            // a reason parks the message.
            MainDatabase->ExecuteSQLStatement("UPDATE SUBJECT SET NAAM = 'Bewerkt' WHERE SUBJECTID = 1000");
            // The reason is added after the update, so any later absence of 'Bewerkt' shows that
            // the core rolled the work back.
            if (Scenario == MetReden)
                FParkeerRedenen.push_back(std::make_unique<TParkeerReden>("onvolledig", cPrkInhoudelijk));
        });
    }
    // The core tests only post horecaAanvraagRequest messages, so these two kinds just report
    // false.
    bool VerwerkWijzigingLeidinggevenden(TXmlDocument&, const std::string&, TDateTime) override { return false; }
    bool VerwerkEvenementAanvraag(TXmlDocument&, const std::string&, TDateTime) override { return false; }

protected:
    // Left empty, so no outside registration takes place during these tests.
    void RegistreerSoapMsg(const std::string&) override {}
};

class RequestBaseTest : public ::testing::Test {
protected:
    // The test is skipped when the SQLite session database cannot be opened.
    void SetUp() override {
        if (!FDb.Open(TestBackend::Sqlite, "request")) GTEST_SKIP();
        FDb.Exec("INSERT INTO SUBJECT (SUBJECTID, GEBIEDNR, NAAM, MELDING) VALUES (1000, 1, 'Café', 'oud')");
        FDb.Db().CommitRetaining();
    }
    int Count(const std::string& sql) { return FDb.Db().CountRecord(sql); }
    SessionTestDb FDb;
};

// Wraps record fields the way the registry records are kept in FBetrokkenen, keyed by bsn.
std::string Record(const std::string& velden) { return "<person>" + velden + "</person>"; }

TEST_F(RequestBaseTest, PersonsFromRegistryRecords) {
    // PersoonXmlToDb needs the StUF-BG module; it is reset at the end of the test.
    modStUFbgKoppeling = std::make_unique<TmodStUFbgKoppeling>();
    const std::string natuurlijk =
        "<sofinummer>123456782</sofinummer><geslachtsnaam>Jansen</geslachtsnaam><voornamen>Anna</voornamen>"
        "<geboortedatum>1980-02-03</geboortedatum><postcode> 3011ab </postcode><huisnummer>12</huisnummer>"
        "<straatnaam>'s-Gravendijkwal</straatnaam><geslacht>V'</geslacht><woonplaatsnaam>Rotterdam</woonplaatsnaam>";
    // check is a where clause that must match exactly one row for the returned id in tabel;
    // abonnement says whether one stufbgpersoon row is expected.
    struct Case {
        const char* naam;
        std::string record;
        bool subpersoon, rechtspersoon, gba;
        std::string tabel, check;  // a query that must count one row
        bool abonnement;
    } cases[] = {
        {"person", Record(natuurlijk), false, false, false, "persoon",
         "postcode = '3011AB' and straatnaam = '''s-Gravendijkwal' and straat like '''s-Gravendijkwal 12%' and "
         "geslacht = 'V''' and sofinummer = '123456782' and datumvertrekuitnederland is not null",
         false},
        {"sub-person", Record(natuurlijk), true, false, false, "subpersoon",
         "postcode = '3011AB' and postcodecijfer = '3011' and postcodeletter = 'AB' and subjectnr = 1000 and "
         "bsnummer = '123456782' and geslacht = 'V'''",
         false},
        {"legal person", Record("<statutaireNaam>O'Neill B.V.</statutaireNaam><sleutelVerzendend></sleutelVerzendend>"),
         false, true, true, "persoon", "naam = 'O''Neill B.V.' and isrechtspersoon = 1 and rechtspersoonnr = -1",
         false},
        {"subscribed", Record(natuurlijk + "<sleutelVerzendend>77</sleutelVerzendend>"), false, false, true,
         "persoon", "sofinummer = '123456782'", true},
    };
    // Each case is rolled back at its end, so every case starts with no stufbgpersoon rows and no
    // persons.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.naam);
        FDb.SetInstelling("gba_service_aan", c.gba ? "ja" : "nee");
        TTestRequest r;
        r.FSubjectID = 1000;
        r.FBetrokkenen["123456782"] = c.record;
        // The returned id is the persoon or subpersoon key, depending on the sub-person flag.
        const int id = r.PersoonXmlToDb("123456782", "a@b.example", "010", c.subpersoon, false, c.rechtspersoon);
        const std::string sleutel = c.tabel == "persoon" ? "persoonid" : "subpersoonid";
        // For example, ' 3011ab ' is stored as '3011AB' (split as 3011 and AB for a sub-person).
        // The quotes in the street and sex are stored as given; they are doubled here only to
        // write them in SQL.
        EXPECT_EQ(Count(Format("select count(*) from %s where %s = %d and %s", c.tabel, sleutel, id, c.check)), 1);
        if (c.tabel == "persoon" && !c.rechtspersoon) {
            // The empty date is stored as its literal, 1899-12-30.
            auto q = FDb.Db().OpenQueryFmt("select datumvertrekuitnederland from persoon where persoonid = %d", {id});
            EXPECT_EQ(FormatDateTime("yyyy-mm-dd", q->Fields(0).AsDateTime()), "1899-12-30");
        }
        EXPECT_EQ(Count("select count(*) from stufbgpersoon"), c.abonnement ? 1 : 0);
        FDb.Db().RollbackRetaining();
    }
    // Key 2 is absent from FBetrokkenen, which gives the first message. Key 1 is present, but its
    // record has only a surname, which gives the GBA message.
    TTestRequest r;
    r.FBetrokkenen["1"] = Record("<geslachtsnaam>Zonder</geslachtsnaam>");
    // The rethrow lets EXPECT_THROW check the type while the catch checks the text.
    EXPECT_THROW(
        {
            try {
                r.PersoonXmlToDb("2", "", "", false, false, false);
            } catch (const Exception& e) {
                EXPECT_EQ(e.Message(), "Persoon met bsn 2 zit niet in FBetrokkenen.");
                throw;
            }
        },
        Exception);
    // Reaching ADD_FAILURE means no exception was thrown.
    try {
        r.PersoonXmlToDb("1", "", "", false, false, false);
        ADD_FAILURE();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Persoon met bsn 1 zit niet in GBA.");
    }
    modStUFbgKoppeling.reset();
}

TEST_F(RequestBaseTest, GamingMachines) {
    // Zero and -1 both yield no machines, because the count is clamped at zero; 3 yields three
    // rows.
    for (int aantal : {0, -1, 3}) {
        TTestRequest r;
        r.FAantalKans = aantal;
        r.FBedrijfID = 1000;
        r.FExploitantID = 7;
        r.InsertKansspelautomaten();
        EXPECT_EQ(Count("select count(*) from speelauto where bedrijfnr = 1000 and exploitantnr = 7 and "
                        "speelautotypenr = 1"),
                  std::max(aantal, 0));
        FDb.Db().RollbackRetaining();
    }
}

// A single day gives one date in datum. For a range, datum reads 'van t/m tot'. A non-empty build
// text adds bouw, XML-escaped (& becomes &amp;), and an empty beschrijving.
TEST_F(RequestBaseTest, ExportNode) {
    TTestRequest r;
    const TDateTime dag = EncodeDate(2024, 3, 5);
    EXPECT_EQ(r.MaakExportNode("09:00", "17:00", dag, dag, ""),
              "<node name=\"export\"><data name=\"datum\">05-03-2024</data><data name=\"opening\">09:00</data>"
              "<data name=\"sluiting\">17:00</data><data name=\"tm\">05-03-2024</data>"
              "<data name=\"van\">05-03-2024</data></node>");
    EXPECT_EQ(r.MaakExportNode("09:00", "17:00", dag, dag + 1, "Tent & podium"),
              "<node name=\"export\"><data name=\"datum\">05-03-2024 t/m 06-03-2024</data>"
              "<data name=\"opening\">09:00</data><data name=\"sluiting\">17:00</data>"
              "<data name=\"tm\">06-03-2024</data><data name=\"van\">05-03-2024</data>"
              "<data name=\"bouw\">Tent &amp; podium</data><data name=\"beschrijving\"></data></node>");
}

// ------------------------------------------------------------------ through the core

class RequestThroughCoreTest : public RequestBaseTest {
protected:
    // Process 1000 starts unlocked (-1) on subject 1000. The ini points the core's own connections
    // at the same SQLite file, the factory makes the core build TTestRequest, and the fixed clock
    // lets the retry test move time itself.
    void SetUp() override {
        RequestBaseTest::SetUp();
        if (IsSkipped()) return;
        FDb.Exec("INSERT INTO PROCES (PROCESID, SUBJECTNR, PRODUKTTYPENR, GROEPNR, LOCKED_BY) VALUES (1000, 1000, 1, 0, -1)");
        FDb.Db().CommitRetaining();
        // The core's own connections reach the test's database through the settings.
        const std::string ini = FDir.Str() + "/korm.ini";
        testsupport::WriteFile(ini, "[KORM]\ndatabasetype=sqlite\nfilename=" + MainDatabase->Backend.FileName + "\n");
        modKormIniFile->LoadIni(ini);
        SetVoskFoRequestFactory([] { return std::make_unique<TTestRequest>(); });
        FCore = std::make_unique<TmodMain>();
        FCore->Clock = [this] { return FNow; };
        auto qlog = std::make_unique<TLog>(false, false);
        qlog->SetPath(FDir.Folder());
        qlog->SetLogName("A_QH.log");
        qlog->SetLogToFile(true);
        qlog->SetLogTypes(TLogTypes::All());
        FCore->SetUpForTest(stVoskFOService, "A", 1, false, modKormIniFile->CreateDb("FMainServiceDb", nullptr),
                            std::move(qlog));
        // A separate connection, so the tests see only what the core has committed.
        FAnder = modKormIniFile->CreateDb("ander", nullptr);
    }
    // The core is destroyed before the factory is cleared, and the static scenario is reset for
    // the next test. Loading a file that was never written leaves the ini with no database
    // settings.
    void TearDown() override {
        FCore.reset();
        SetVoskFoRequestFactory({});
        TTestRequest::Scenario = TTestRequest::Klaar;
        if (FAnder) FAnder->DisConnect();
        if (modKormIniFile) modKormIniFile->LoadIni(FDir.Str() + "/none.ini");
    }

    // Inserts an unprocessed message dated one minute before FNow and commits it, so the core's
    // connection picks it up on its next timer run.
    int Bericht() {
        const int id = FAnder->GetAnyID("gen_foberichtid");
        FAnder->ExecuteSQLStatementFmt("insert into fobericht (foberichtid, externezaaksleutel, verwerkt, serviceid, "
                                       "toegevoegddd) values (%d, 'Z-1', 0, 'A', %s)",
                                       {id, TimestampToSQL(dtOracle, FNow - 1.0 / 1440)});
        FAnder->UpdateBlob(Format("update fobericht set bericht = :b where foberichtid = %d", id), "b",
                           "<horecaAanvraagRequest><zaakid>Z-1</zaakid></horecaAanvraagRequest>");
        FAnder->CommitRetaining();
        return id;
    }
    // Refreshes first, so the core's commits are visible. CountRecord is also used to read single
    // integer values such as verwerkt and locked_by.
    int Lees(const std::string& sql) {
        FAnder->Refresh();
        return FAnder->CountRecord(sql);
    }
    int Verwerkt(int id) { return Lees(Format("select verwerkt from fobericht where foberichtid = %d", id)); }
    int LockedBy() { return Lees("select locked_by from proces where procesid = 1000"); }
    std::string Melding() {
        FAnder->Refresh();
        return FAnder->GetText("select melding from subject where subjectid = 1000");
    }

    testsupport::TempDir FDir;
    TDateTime FNow = Now();
    std::unique_ptr<TmodMain> FCore;
    std::unique_ptr<TKormDatabase> FAnder;
};

// The done mark, the subject change and the cleared notice arrive together, and the process lock
// is released back to -1.
TEST_F(RequestThroughCoreTest, CompletedWorkIsCommittedWithTheDoneMark) {
    const int id = Bericht();
    FCore->tmrProcessRequestTimer();
    EXPECT_EQ(Verwerkt(id), 1);
    EXPECT_EQ(Lees("select count(*) from subject where naam = 'Bewerkt'"), 1);
    EXPECT_EQ(Melding(), "");  // the notice brought up to date
    EXPECT_EQ(LockedBy(), -1);
    EXPECT_EQ(Lees("select count(*) from fofoutbericht"), 0);
}

TEST_F(RequestThroughCoreTest, AReasonParksAndUndoesTheWork) {
    TTestRequest::Scenario = TTestRequest::MetReden;
    const int id = Bericht();
    FCore->tmrProcessRequestTimer();
    EXPECT_EQ(Verwerkt(id), 1);
    EXPECT_EQ(Lees("select count(*) from fofoutreden where melding = 'onvolledig'"), 1);
    EXPECT_EQ(Lees("select count(*) from subject where naam = 'Bewerkt'"), 0);
    EXPECT_EQ(Melding(), "oud");
    EXPECT_EQ(LockedBy(), -1);
}

// Process 1000 is locked by 77004 at the current time. The reason names the subject and the
// holder, and the foreign lock is left as it was.
TEST_F(RequestThroughCoreTest, ARefusedLockUnlocksNothing) {
    FAnder->ExecuteSQLStatementFmt("UPDATE PROCES SET LOCKED_BY = 77004, LOCKED_TIME = %s WHERE PROCESID = 1000",
                                   {DateTimeToSQL(dtOracle, Now())});
    FAnder->CommitRetaining();
    const int id = Bericht();
    FCore->tmrProcessRequestTimer();
    EXPECT_EQ(Verwerkt(id), 1);
    EXPECT_EQ(Lees("select count(*) from fofoutreden where melding like 'Het subject Caf% is in gebruik door %'"), 1);
    EXPECT_EQ(LockedBy(), 77004);
}

// With FOFOUTREDEN renamed, storing the reason fails. The message gets a negative verwerkt,
// nothing is parked, and the lock is still released.
TEST_F(RequestThroughCoreTest, AFailedParkingIsNotDoneAndTriedAgain) {
    TTestRequest::Scenario = TTestRequest::MetReden;
    FAnder->ExecuteNativeSQL("ALTER TABLE FOFOUTREDEN RENAME TO FOFOUTREDEN_WEG");
    const int id = Bericht();
    FCore->tmrProcessRequestTimer();
    EXPECT_LT(Verwerkt(id), 0);
    EXPECT_EQ(Lees("select count(*) from fofoutbericht"), 0);
    EXPECT_EQ(LockedBy(), -1);

    FAnder->ExecuteNativeSQL("ALTER TABLE FOFOUTREDEN_WEG RENAME TO FOFOUTREDEN");
    // TDateTime counts days, so 21/1440 is 21 minutes, just past the wait; the second run then
    // parks the message normally.
    FNow += 21.0 / 1440;  // own failed messages are retried after 20 minutes
    FCore->tmrProcessRequestTimer();
    EXPECT_EQ(Verwerkt(id), 1);
    EXPECT_EQ(Lees("select count(*) from fofoutreden where melding = 'onvolledig'"), 1);
}

}  // namespace
