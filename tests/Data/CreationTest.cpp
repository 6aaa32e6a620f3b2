// Process and case creation and the registration-number proposal, on SQLite
// and on PostgreSQL.
#include <gtest/gtest.h>

#include "CompanyFixture.h"
#include "QVIntlist.h"
#include "RecordingNotifier.h"
#include "SessionTestDb.h"
#include "dmHistory.h"
#include "dmProcesControl.h"
#include "qvdblib.h"

using namespace companyfixture;

namespace {

// Runs each creation test once per backend and installs a RecordingNotifier, so the test can check
// the exact text and type of every message the data layer raises.
class CreationTest : public SessionDbTest {
protected:
    void SetUp() override {
        SessionDbTest::SetUp();
        // A fresh notifier for every test means Texts and Types only ever hold messages from the
        // current test.
        FNotifier = std::make_shared<RecordingNotifier>();
        SetDataNotifier(FNotifier);
    }
    // Detaches the recording notifier so that later code no longer writes into this test's
    // instance.
    void TearDown() override { SetDataNotifier(nullptr); }

    // Returns the edge numbers of all STATE rows of process P in ascending order, so comparing
    // against a fixed vector does not depend on insertion order.
    std::vector<int> Edges(int P) {
        TIntegerList l;
        FDb.Db().GetIntegerListFmt("SELECT EDGENR FROM STATE WHERE PROCESNR = %d ORDER BY EDGENR", {P}, l);
        return {l.begin(), l.end()};
    }
    std::shared_ptr<RecordingNotifier> FNotifier;
};

// The first argument of InsertProces chooses between creating and deleting. Create gives back the
// new or existing process id. Delete removes the process with its states and gives back the
// removed id, or -1 when there was nothing to delete.
TEST_P(CreationTest, InsertProcesBranches) {
    AddCompany(FDb, 1000, 1000);
    TmodData& d = *modData;
    // Nothing exists and nothing is wanted, so -1 comes back and no PROCES row is written (checked
    // on the next line).
    EXPECT_EQ(d.InsertProces(false, 1000, 3, 1, false, 0, false), -1);  // none there, none wanted
    EXPECT_EQ(FDb.Count("SELECT COUNT(*) FROM PROCES WHERE SUBJECTNR = 1000"), 0);

    const int p = d.InsertProces(true, 1000, 3, 1, false, 0, false);
    EXPECT_GT(p, 0);
    // Checks the stored row: subject 1000, product type 1, user 3, group 0, zero checks and not a
    // copy.
    EXPECT_EQ(FDb.Db().GetText(Format("SELECT SUBJECTNR || '/' || PRODUKTTYPENR || '/' || GEBRUIKERNR || '/' || "
                                      "GROEPNR || '/' || NUMBEROFCHECKS || '/' || ISCOPY FROM PROCES WHERE PROCESID = %d",
                                      p)),
              "1000/1/3/0/0/0");
    EXPECT_EQ(Edges(p), (std::vector<int>{1, 60}));  // a state per start edge of type 1
    int found = 0;
    // ExistsProces returns the found id through its out parameter. With last argument 1 the same
    // subject and type give false and found is set to -1, so a caller cannot reuse a stale id.
    EXPECT_TRUE(d.ExistsProces(1000, 1, found, 0));
    EXPECT_EQ(found, p);
    EXPECT_FALSE(d.ExistsProces(1000, 1, found, 1));
    EXPECT_EQ(found, -1);

    EXPECT_EQ(d.InsertProces(true, 1000, 3, 1, false, 0, false), p);  // there already: unchanged
    // The copy flag makes a second process even though one already exists, and that row gets
    // ISCOPY 1.
    const int copy = d.InsertProces(true, 1000, 3, 1, true, 0, false);
    EXPECT_NE(copy, p);
    EXPECT_EQ(FDb.Count(Format("SELECT ISCOPY FROM PROCES WHERE PROCESID = %d", copy)), 1);

    EXPECT_EQ(d.InsertProces(false, 1000, 3, 1, false, 0, false), p);  // deleted, its id returned
    // The delete also removes the STATE rows, so no state is left pointing at the removed id.
    EXPECT_EQ(FDb.Count(Format("SELECT COUNT(*) FROM PROCES WHERE PROCESID = %d", p)), 0);
    EXPECT_EQ(FDb.Count(Format("SELECT COUNT(*) FROM STATE WHERE PROCESNR = %d", p)), 0);
}

// GetF2Code maps a product type plus the beheer and overslaan flags to an intake edge code. The
// table's rows expect an empty string for switched-off or unmapped types.
TEST_P(CreationTest, IntakeCodes) {
    TmodData& d = *modData;
    const struct {
        int Type;
        bool Beheer, Overslaan;
        const char* Code;
    } cases[] = {
        {1, false, false, "iadr1_0-1a"}, {1, false, true, "iadr1_1a-1b"}, {1, true, false, "iadr2_0-1a"},
        {1, true, true, "iadr2_1a-1b"},  {3, false, false, ""},  // switched off
        {3, true, false, "iaex2_0-1a"},  {5, true, false, "iaau1_0-1a"},  {17, false, true, "bb1_0a-1a"},
        {32, true, false, "iacv2_0-1a"}, {20, false, false, ""},           {33, false, false, ""},
    };
    // The streamed values name the failing row, because the gtest message shows only the two
    // strings.
    for (const auto& c : cases)
        EXPECT_EQ(d.GetF2Code(c.Type, c.Beheer, c.Overslaan), c.Code) << c.Type << c.Beheer << c.Overslaan;
    // With STARTSTEPNR 0 the edge_iadr1_0 edge counts as switched off. After that even the
    // overslaan variant iadr1_1a-1b comes back empty, so that code depends on the base edge being
    // active.
    FDb.Exec("UPDATE EDGE SET STARTSTEPNR = 0 WHERE CODE = 'edge_iadr1_0'");
    EXPECT_EQ(d.GetF2Code(1, false, true), "");
    // With the connection closed, type 19 must still answer empty, which shows it is resolved
    // before any query is made.
    FDb.Db().DisConnect();
    EXPECT_EQ(d.GetF2Code(19, false, false), "");  // without any query

    // GetF2CodeBmBzb derives a code from an edge name. The rows show that surrounding spaces are
    // trimmed, that a prefix other than edge_ also works, and that an edge of another family or
    // the bare word iabm gives an empty string.
    const struct {
        const char* Edge;
        const char* Code;
    } bmbzb[] = {{"edge_iabm2_0", "iabm2_0-1a"}, {" edge_iabb3_0 ", "iabb3_0-1"}, {"x_iabb7", "iabb7_0-1"},
                 {"edge_iadr1_0", ""},           {"iabm", ""}};
    for (const auto& c : bmbzb) EXPECT_EQ(d.GetF2CodeBmBzb(c.Edge), c.Code) << c.Edge;
}

TEST_P(CreationTest, EdgeCodesOfOutsideCaseTypes) {
    TmodData& d = *modData;
    TDataList list;
    list.Add("oud");
    // The list overload drops the list's earlier content ("oud") and adds one entry per model
    // found. ZT-EXP has three models, all on edge_ex1_1.
    d.GetEdgeCodeByZaaktype("ZT-EXP", list);
    EXPECT_EQ(list.Texts(), (std::vector<std::string>{"edge_ex1_1", "edge_ex1_1", "edge_ex1_1"}));
    // With no part code a single model gives its intake code. The last flag selects the overslaan
    // variant, as GetF2Code does.
    EXPECT_EQ(d.GetEdgeCodeByZaaktype("ZT-HOR", "", false), "iadr1_0-1a");
    EXPECT_EQ(d.GetEdgeCodeByZaaktype("ZT-HOR", "", true), "iadr1_1a-1b");
    // With part code EX1 exactly one model matches. EX2 matches two models and no part code
    // matches three, so those inputs raise the count errors below.
    EXPECT_EQ(d.GetEdgeCodeByZaaktype("ZT-EXP", "EX1", true), "edge_ex1_1");
    const struct {
        const char* Zaaktype;
        const char* Onderdeel;
        std::string Message;
    } errors[] = {
        {"ZT-EXP", "EX2",
         "Meerdere (2) modellen gevonden bij extern zaaktype ZT-EXP i.c.m. onderdeelcode EX2. Controleer de inrichting "
         "van zaaksysteem en KORM."},
        {"ZT-EXP", "", "Meerdere (3) modellen gevonden bij extern zaaktype ZT-EXP. Controleer de inrichting van "
                       "zaaksysteem en KORM."},
        {"O'NBEKEND", "", "Geen model gevonden bij extern zaaktype O'NBEKEND. Controleer de inrichting van zaaksysteem "
                          "en KORM."},
    };
    // Each row must throw Exception with exactly this text. If the call returns instead, FAIL
    // reports the message that was expected. The quote in O'NBEKEND checks that the value reaches
    // the query and the message unchanged.
    for (const auto& e : errors) {
        try {
            d.GetEdgeCodeByZaaktype(e.Zaaktype, e.Onderdeel, false);
            FAIL() << e.Message;
        } catch (const Exception& ex) {
            EXPECT_EQ(ex.Message(), e.Message);
        }
    }
    // The list overload raises the same "no model" message for an unknown case type.
    try {
        d.GetEdgeCodeByZaaktype("O'NBEKEND", list);
        FAIL();
    } catch (const Exception& ex) {
        EXPECT_EQ(ex.Message(), errors[2].Message);
    }
    // After the failure the list is empty, so the old "oud" entry was removed before the lookup
    // failed.
    EXPECT_TRUE(list.Empty());
}

TEST_P(CreationTest, StatusStepsAndUsers) {
    AddCompany(FDb, 1000, 1000);
    TmodData& d = *modData;
    // A subject without processes has no running process.
    EXPECT_FALSE(d.SubjectHeeftLopendProces(1000, 1));
    FDb.Exec("INSERT INTO PROCES (PROCESID, SUBJECTNR, PRODUKTTYPENR, GROEPNR) VALUES (1000, 1000, 1, 0)");
    FDb.Exec("INSERT INTO PROCES (PROCESID, SUBJECTNR, PRODUKTTYPENR, GROEPNR) VALUES (1001, 1000, 3, 0)");
    FDb.Exec("INSERT INTO STATE (STATEID, PROCESNR, EDGENR, ENTITY) VALUES (1000, 1000, 60, 1000)");
    EXPECT_FALSE(d.SubjectHeeftLopendProces(1000, 1));  // on a start edge
    // A process standing only on a start edge gives no status and is not counted as running.
    EXPECT_EQ(d.GetStatus(1000, 1), "");
    EXPECT_EQ(d.CountRunningProces(1000), 0);

    // Edges 62 and 61 belong to the type 1 process 1000, and edge 67 to the type 3 process 1001.
    FDb.Exec("INSERT INTO STATE (STATEID, PROCESNR, EDGENR, ENTITY) VALUES (1001, 1000, 62, 1000)");
    FDb.Exec("INSERT INTO STATE (STATEID, PROCESNR, EDGENR, ENTITY) VALUES (1002, 1000, 61, 1000)");
    FDb.Exec("INSERT INTO STATE (STATEID, PROCESNR, EDGENR, ENTITY) VALUES (1003, 1001, 67, 1000)");
    EXPECT_TRUE(d.SubjectHeeftLopendProces(1000, 1));
    // The status joins the names of the type 1 process's state lists with ", ". The state of the
    // type 3 process is left out.
    EXPECT_EQ(d.GetStatus(1000, 1), "Intake, In behandeling");
    // Two edges of one state list give it once (the statement lists each list once).
    FDb.Exec("DELETE FROM STATE WHERE STATEID = 1002");
    FDb.Exec("INSERT INTO STATE (STATEID, PROCESNR, EDGENR, ENTITY) VALUES (1004, 1000, 2, 1000)");
    EXPECT_EQ(d.GetStatus(1000, 1), "In behandeling");
    // CountRunningProces counts over all product types of the subject and still skips the start
    // edge 60.
    EXPECT_EQ(d.CountRunningProces(1000), 3);  // edges 2, 62 and 67

    // The step code and description are looked up by step id. An unknown id gives an empty string.
    EXPECT_EQ(d.GetStepCode(61), "iadr_1a");
    EXPECT_EQ(d.GetStepBeschrijving(61), "Gegevens invoeren");
    EXPECT_EQ(d.GetStepCode(9999), "");

    // The case must be linked through PROCES.ZAAKNR, or UpdateGebruikerOnProces has no ZAAK row to
    // update.
    FDb.Exec("INSERT INTO ZAAK (ZAAKID, SUBJECTNR, PROCESNR, PRODUKTTYPENR) VALUES (1000, 1000, 1000, 1)");
    FDb.Exec("UPDATE PROCES SET ZAAKNR = 1000 WHERE PROCESID = 1000");
    // Setting user 3 writes it on the linked case and puts that user's name in SUBJECT.EIGENAAR.
    d.UpdateGebruikerOnProces(1000, 3, false);
    EXPECT_EQ(FDb.Db().GetText("SELECT GEBRUIKERNR FROM ZAAK WHERE ZAAKID = 1000"), "3");
    EXPECT_EQ(FDb.Db().GetText("SELECT EIGENAAR FROM SUBJECT WHERE SUBJECTID = 1000"), "Piet Behandelaar");
    d.UpdateGebruikerOnSubject(4, 1000);
    // The changes survive the rollback, which proves UpdateGebruikerOnSubject committed them
    // itself.
    FDb.Db().RollbackRetaining();  // committed per process
    // Both processes of subject 1000 (1000 and 1001) now carry user 4.
    EXPECT_EQ(FDb.Count("SELECT COUNT(*) FROM PROCES WHERE SUBJECTNR = 1000 AND GEBRUIKERNR = 4"), 2);
    EXPECT_EQ(FDb.Db().GetText("SELECT EIGENAAR FROM SUBJECT WHERE SUBJECTID = 1000"), "Agent Jansen");
}

TEST_P(CreationTest, InsertZaak) {
    AddCompany(FDb, 1000, 1000);
    FDb.Exec("INSERT INTO PROCES (PROCESID, SUBJECTNR, PRODUKTTYPENR, GROEPNR) VALUES (1000, 1000, 1, 0)");
    // The current user number is what InsertZaak stores as GEBRUIKERNR (3 in the check below).
    modData->SetGebruikernummer(3);
    std::string nr;
    // An empty nr asks for a proposal, which is written back into nr. 010001 reads as subject 1000
    // padded to five digits followed by counter 1, the same shape as the proposals tested further
    // down.
    const int z = modData->InsertZaak(1000, 1000, nr, 0, EncodeDate(2024, 2, 1), "");
    EXPECT_EQ(nr, "010001");
    EXPECT_EQ(FDb.Db().GetText(Format("SELECT REGISTRATIENUMMER || '/' || PRODUKTTYPENR || '/' || GEBRUIKERNR || '/' || "
                                      "PROCESNR FROM ZAAK WHERE ZAAKID = %d",
                                      z)),
              "010001/1/3/1000");
    // A zero start date leaves AANVRAAGDD and STARTTERMIJN null, while the given end date fills
    // EINDTERMIJN.
    EXPECT_EQ(FDb.Count("SELECT COUNT(*) FROM ZAAK WHERE SUBJECTNR = 1000 AND AANVRAAGDD IS NULL AND STARTTERMIJN IS "
                        "NULL AND EINDTERMIJN IS NOT NULL"),
              1);
    // The process now points back to the new case through ZAAKNR.
    EXPECT_EQ(FDb.Count("SELECT ZAAKNR FROM PROCES WHERE PROCESID = 1000"), z);
    // A number the caller supplies is stored as given. The quote checks that it is quoted in the
    // insert, and the case type is stored next to it.
    nr = "eigen'nr";
    modData->InsertZaak(1000, 1000, nr, Now(), 0, "ZT-EXP");
    EXPECT_EQ(FDb.Count("SELECT COUNT(*) FROM ZAAK WHERE REGISTRATIENUMMER = 'eigen''nr' AND ZAAKTYPE = 'ZT-EXP'"), 1);

    // With the SXO coupling setting on, a case without a case type is refused. nr stays empty and
    // the case count stays 2, so nothing was proposed or written before the check.
    FDb.SetInstelling("squit_koppeling_aan", "ja");
    nr.clear();
    try {
        modData->InsertZaak(1000, 1000, nr, Now(), 0, "");
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(),
                  "Er wordt een zaak zonder zaaktype aangemaakt, terwijl de SXO-koppeling aan staat. Dat mag niet.");
    }
    EXPECT_EQ(nr, "");
    EXPECT_EQ(FDb.Count("SELECT COUNT(*) FROM ZAAK WHERE SUBJECTNR = 1000"), 2);
}

// A case with a real start date: the application date and the start of the
// term both get it, to the minute; the end of the term gets the end date.
TEST_P(CreationTest, InsertZaakWithAStartDate) {
    AddCompany(FDb, 1000, 1000);
    FDb.Exec("INSERT INTO PROCES (PROCESID, SUBJECTNR, PRODUKTTYPENR, GROEPNR) VALUES (1000, 1000, 1, 0)");
    std::string nr = "Z-1";
    const int z = modData->InsertZaak(1000, 1000, nr, EncodeDateTime(2024, 1, 15, 10, 42, 37, 0),
                                      EncodeDate(2024, 3, 11), "ZT-EXP");
    auto q = FDb.Db().OpenQueryFmt("SELECT AANVRAAGDD, STARTTERMIJN, EINDTERMIJN FROM ZAAK WHERE ZAAKID = %d", {z});
    ASSERT_EQ(q->RecordCount(), 1);
    // Example: a start of 10:42:37 is stored as 10:42:00, with the seconds dropped.
    EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn:ss", q->Fields(0).AsDateTime()), "2024-01-15 10:42:00");
    EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn:ss", q->Fields(1).AsDateTime()), "2024-01-15 10:42:00");
    EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn:ss", q->Fields(2).AsDateTime()), "2024-03-11 00:00:00");
}

TEST_P(CreationTest, RegistrationNumberProposals) {
    // Company 123's name holds a <yyyy> tag. The last row of the table uses it to show that
    // inserted values are not expanded again.
    AddCompany(FDb, 123, 1123, "Bar <yyyy>");
    FDb.Exec("UPDATE BEDRIJF SET KVKNUMMER = '30123456' WHERE BEDRIJFID = 1123");
    AddCompany(FDb, 7, 1007);
    AddPersonSubject(FDb, 1100, 1100);
    // The year comes from the clock, so rows with <yyyy> or <YY> expect the current year.
    const std::string year = FormatDateTime("yyyy", Now());
    const std::string notFound = "Found '<' without '>' in formatstring.";
    const struct {
        std::string Format;
        int Width;
        int Subject;
        std::vector<std::string> Existing;
        std::string Proposal;
        std::string Message;
        int Stadsdeel = -1;
        bool VoorWb = false;
    } cases[] = {
        {"??", 5, 123, {}, "001231", ""},
        {"??", 5, 123, {"001231", "001232"}, "001233", ""},
        {"<yyyy>-??", 0, 7, {}, year + "-71", ""},
        {"<Volgnummer>/<YY>", 3, 7, {}, "0071/" + year.substr(2), ""},
        {"??", -5, 123, {}, "123001", ""},
        {"ABCDEFGHIJKLMNOPQRSTUVW??", 5, 123, {}, "ABCDEFGHIJKLMNOPQRSTU", ""},  // the cut loses the counter
        {"ÉÉNTWEEDRIEVIERVIJFZES??", 5, 123, {}, "ÉÉNTWEEDRIEVIERVIJFZE", ""},   // cut in characters
        {"", 5, 123, {}, "wb", "", -1, true},
        {"<abc-??", 5, 123, {}, "", notFound},
        {"a>b<c>??", 5, 123, {}, "", notFound},
        {"<stadsdeel>-??", 5, 123, {}, "C-001231", ""},
        {"<STADSDEEL>-??", 5, 123, {}, "Z-001231", "", 3},
        {"<'nr 'yyyy>", 5, 7, {}, "nr " + year, ""},
        {"<q>??", 5, 7, {}, "000071", "De tag <q> wordt niet herkend."},
        {"<>??", 5, 7, {}, "000071", "De tag <> wordt niet herkend."},
        {"<bedrijf.KVKNUMMER>/??", 5, 123, {}, "30123456/001231", ""},
        {"<xxxxxxx.kvknummer>", 5, 123, {}, "30123456", ""},  // eight characters go, whatever they are
        {"<persoon.ACHTERNAAM>??", 5, 123, {}, "001231", ""},  // a company has no sub-person
        {"<bedrijf.NAAM>??", 5, 1100, {}, "011001", ""},       // a person subject has no company
        {"<persoon.ACHTERNAAM>??", 5, 1100, {}, "Puk011001", ""},
        {"<bedrijf.GEENKOLOM>??", 5, 123, {}, "001231", "De tag <bedrijf.GEENKOLOM> bestaat niet."},
        // A value holding a tag is inserted as it stands, never expanded again.
        {"<bedrijf.NAAM>-??", 5, 123, {}, "Bar <yyyy>-001231", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Format);
        // SQLQuote doubles the quotes in formats such as <'nr 'yyyy>, so the setting holds the
        // literal text.
        FDb.Exec("UPDATE GEBIEDINST SET WAARDE = '" + SQLQuote(c.Format) + "' WHERE INSTELLINGNR = 98");
        FDb.Exec(Format("UPDATE GEBIEDINST SET WAARDE = '%d' WHERE INSTELLINGNR = 99", c.Width));
        // Clearing ZAAK makes the seeded numbers the only ones the proposal has to skip.
        FDb.Exec("DELETE FROM ZAAK");
        int id = 2000;
        for (const auto& nr : c.Existing)
            FDb.Exec(Format("INSERT INTO ZAAK (ZAAKID, REGISTRATIENUMMER) VALUES (%d, '%s')", id++, nr));
        FNotifier->Texts.clear();
        // Product type 1 is used throughout. Stadsdeel -1 takes the subject's own district (C),
        // and an explicit 3 gives Z.
        EXPECT_EQ(modData->GetVoorstelRegNummer(c.Subject, 1, c.Stadsdeel, c.VoorWb), c.Proposal);
        EXPECT_EQ(FNotifier->Texts, c.Message.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.Message});
        // Every notified message must be an error, whichever tag caused it.
        for (TMsgDlgType t : FNotifier->Types) EXPECT_EQ(t, mtError);
    }
}

TEST_P(CreationTest, RegistrationNumberSettingPerProductType) {
    AddCompany(FDb, 123, 1123);
    FDb.Exec("UPDATE GEBIEDINST SET WAARDE = '" + std::string("dh??") + "' WHERE INSTELLINGNR = 98");
    FDb.SetInstelling("regnummervoorstel_apv", "apv??");
    FDb.SetInstelling("regnummervoorstel_ex", "ex??");
    FDb.SetInstelling("Regnummervoorstel_hh", "hh??");  // the name is compared exactly
    TmodData& d = *modData;
    EXPECT_EQ(d.GetVoorstelRegNummer(123, 1, -1, false), "dh001231");
    EXPECT_EQ(d.GetVoorstelRegNummer(123, 2, -1, false), "dh001231");
    EXPECT_EQ(d.GetVoorstelRegNummer(123, 20, -1, false), "apv001231");
    EXPECT_EQ(d.GetVoorstelRegNummer(123, 29, -1, false), "apv001231");
    EXPECT_EQ(d.GetVoorstelRegNummer(123, 3, -1, false), "ex001231");
    EXPECT_EQ(d.GetVoorstelRegNummer(123, 19, -1, false), "");
    EXPECT_EQ(d.GetVoorstelRegNummer(123, 22, -1, false), "");
    // MaakRegistratienummerUniek puts "wb" in front of the type 1 proposal and stays empty for
    // type 19.
    EXPECT_EQ(d.MaakRegistratienummerUniek(1, 123), "wbdh001231");
    EXPECT_EQ(d.MaakRegistratienummerUniek(19, 123), "");
}

// A request class's road: a company applies, its process and case are made
// and put on the intake edge; a reset then brings the company back.
TEST_P(CreationTest, TheRoadOfARequest) {
    AddFullCompany(FDb);
    const TDateTime inspectie = EncodeDate(2030, 6, 1);
    // The company's recheck date becomes the DEADLINE of both start states (checked below). The
    // commit makes the seeded company the state that the later reset returns to.
    FDb.Exec("UPDATE BEDRIJF SET HERCONTROLEDD = " + DateTimeToSQL(dtOracle, inspectie) + " WHERE BEDRIJFID = 1000");
    FDb.Db().CommitRetaining();
    modDataParent->SetGebruikernummer(1);

    bool isInAanvraag = false;
    // MakeTempHistory records the company as it is now and reports through isInAanvraag that a
    // request is open.
    modHistory->MakeTempHistory(1000, 1, isInAanvraag, false);
    EXPECT_TRUE(isInAanvraag);
    const int p = modData->InsertProces(true, 1000, 1, 1, false, 0, false);
    EXPECT_EQ(Edges(p), (std::vector<int>{1, 60}));
    EXPECT_EQ(FDb.Count(Format("SELECT COUNT(*) FROM STATE WHERE PROCESNR = %d AND DEADLINE = %s", p,
                               DateTimeToSQL(dtOracle, inspectie))),
              2);
    // Both states are still on start edges, so the process does not count as running yet.
    EXPECT_FALSE(modData->SubjectHeeftLopendProces(1000, 1));
    std::string nr;
    // The case gets an end term 56 days after now.
    const int z = modData->InsertZaak(1000, p, nr, Now(), Now() + 56, "");
    EXPECT_EQ(nr, "010001");
    EXPECT_EQ(FDb.Count(Format("SELECT ZAAKNR FROM PROCES WHERE PROCESID = %d", p)), z);
    const std::string code = modData->GetF2Code(1, false, false);
    // Restarting with the intake code leaves a single state on edge 61 with LASTRESULT "ok" and
    // one flag history row.
    modProcesControl->RestartProces(1000, p, Now(), code, false);
    EXPECT_EQ(Edges(p), std::vector<int>{61});
    EXPECT_EQ(FDb.Db().GetText(Format("SELECT LASTRESULT FROM STATE WHERE PROCESNR = %d", p)), "ok");
    EXPECT_EQ(FDb.Count(Format("SELECT COUNT(*) FROM VLAGHISTORIE WHERE PROCESNR = %d", p)), 1);
    // After the signal the process counts as running, with status "Intake".
    modProcesControl->AddSignal(p, "aanvraag_via_fo");
    EXPECT_TRUE(modData->SubjectHeeftLopendProces(1000, 1));
    EXPECT_EQ(modData->GetStatus(1000, 1), "Intake");
    FDb.Db().CommitRetaining();

    // The terraces and the name are changed after the commit. The reset must then restore them
    // from the history and remove the GES_BEDRIJF rows, the request flag, the signals and the
    // case.
    FDb.Exec("DELETE FROM TERRAS WHERE BEDRIJFNR = 1000");
    FDb.Exec("UPDATE BEDRIJF SET NAAM = 'Anders' WHERE BEDRIJFID = 1000");
    modProcesControl->ResetProces(1000, p, false, true, false, false, true);
    EXPECT_EQ(FDb.Count("SELECT COUNT(*) FROM TERRAS WHERE BEDRIJFNR = 1000"), 2);
    EXPECT_EQ(FDb.Db().GetText("SELECT NAAM FROM BEDRIJF WHERE BEDRIJFID = 1000"), "Cafe de Hoek");
    EXPECT_EQ(FDb.Count("SELECT COUNT(*) FROM GES_BEDRIJF WHERE BEDRIJFNR = 1000"), 0);
    EXPECT_EQ(FDb.Count("SELECT ISINAANVRAAG FROM SUBJECT WHERE SUBJECTID = 1000"), 0);
    EXPECT_EQ(FDb.Count(Format("SELECT COUNT(*) FROM SIGNAL WHERE PROCESNR = %d", p)), 0);
    EXPECT_EQ(FDb.Count("SELECT COUNT(*) FROM ZAAK WHERE SUBJECTNR = 1000"), 0);
}

// Two instances on one PostgreSQL database never propose one number: the
// first claims it for its transaction, the second skips it at once. (One
// instance writes a SQLite file.)
class CreationPgTest : public CreationTest {};

TEST_P(CreationPgTest, TwoConnectionsNeverGetTheSameNumber) {
    AddCompany(FDb, 123, 1123);
    FDb.Db().CommitRetaining();
    // A second connection on the same backend stands in for the other instance, and its
    // transaction is separate from the main one.
    TKormDatabase other;
    other.DatabaseName = "other";
    other.Backend = FDb.Db().Backend;
    other.Connect();

    std::string first;
    const int zaak = modData->InsertZaak(123, -1, first, Now(), 0, "");
    EXPECT_EQ(first, "001231");
    TKormDatabase* main = MainDatabase;
    // Switching MainDatabase makes modData run its queries through the other connection.
    MainDatabase = &other;  // the other instance, before the first has committed
    const std::string second = modData->GetVoorstelRegNummer(123, 1, -1, false);
    MainDatabase = main;
    // The other connection skips 001231 while the first transaction still holds it.
    EXPECT_EQ(second, "001232");
    main->CommitRetaining();
    other.RollbackRetaining();
    MainDatabase = &other;  // later: the committed case is seen
    // Once the case is committed, 001231 is taken outright, so the proposal is still 001232.
    EXPECT_EQ(modData->GetVoorstelRegNummer(123, 1, -1, false), "001232");
    MainDatabase = main;
    other.RollbackRetaining();
    EXPECT_GT(zaak, 0);
}

INSTANTIATE_TEST_SUITE_P(Backends, CreationTest, ::testing::Values(TestBackend::Sqlite, TestBackend::PostgreSQL),
                         TestBackendName);
// CreationPgTest runs only on PostgreSQL, where two connections can share one database.
INSTANTIATE_TEST_SUITE_P(Backends, CreationPgTest, ::testing::Values(TestBackend::PostgreSQL), TestBackendName);

}  // namespace
