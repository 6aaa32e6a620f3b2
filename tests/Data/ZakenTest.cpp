// Process and case lookups over the seed's processes 30-32 and cases 40-43
// of subject 10, on SQLite and on PostgreSQL.
#include <gtest/gtest.h>

#include <vector>

#include "QVIntlist.h"
#include "SessionTestDb.h"
#include "uKormSchema.h"

namespace {

// Copies the list into a vector so EXPECT_EQ can compare and print whole lists at once.
std::vector<int> Ints(const TIntegerList& l) { return {l.begin(), l.end()}; }

// Pairs each entry's text with its id in list order, so a test checks texts, ids and order
// together.
std::vector<std::pair<std::string, int>> Lines(const TDataList& l) {
    std::vector<std::pair<std::string, int>> r;
    for (int i = 0; i < l.Count(); ++i) r.emplace_back(l.Strings(i), l.IDs(i));
    return r;
}

// Runs f and returns the Message of an Exception it throws; if nothing is thrown it returns
// "(nothing raised)", which no expected message equals, so a missing throw fails the comparison.
// Exceptions of other types pass through.
template <typename F>
std::string RaisedMessage(F&& f) {
    try {
        f();
    } catch (const Exception& e) {
        return e.Message();
    }
    return "(nothing raised)";
}

class ZakenTest : public SessionDbTest {
protected:
    // Shorthand for the parent data module that every test here calls.
    TmodDataParent& M() { return *modDataParent; }
    // Inserts a bare PROCES row, with no case and no state.
    void AddProces(int id, int subject, int type, int groep) {
        FDb.Exec(Format("INSERT INTO PROCES (PROCESID, SUBJECTNR, PRODUKTTYPENR, GROEPNR) VALUES (%d, %d, %d, %d)",
                        id, subject, type, groep));
    }
    // The state key is the process id, so each process can have only one state added this way.
    void AddState(int proces, int edge) {
        FDb.Exec(Format("INSERT INTO STATE (STATEID, PROCESNR, EDGENR, ENTITY) VALUES (%d, %d, %d, 1000)", proces,
                        proces, edge));
    }
};

TEST_P(ZakenTest, ProcesIDPerGroupAndItsFallbacks) {
    // Subject 1000 has processes of product type 7 only, made with the higher key first.
    AddProces(1001, 1000, 7, 3);
    // Key 1001 goes in before 1000, so a result of 1000 comes from ordering by key and not from
    // insertion order.
    AddProces(1000, 1000, 7, 3);
    // Fail is the fourth argument of GetProcesID. With true there is no fallback: a missing group
    // gives -1. With false it first takes the subject's processes of the type, then any of the
    // subject's processes. Subject 1000 has no type 1, so it falls back to the lowest key, 1000;
    // unknown subject 99 gives -1.
    struct Case {
        int Subject, Type, Groep;
        bool Fail;
        int Expected;
    } cases[] = {
        {10, 1, 0, true, 30},      {10, 1, 1, true, 31},     {10, 22, 0, false, 32},
        {10, 1, 2, true, -1},      // no such group, no fallback
        {10, 1, 2, false, 30},     // first fallback: the subject's processes of the type
        {10, 5, 0, false, 30},     // second fallback: any process of the subject
        {1000, 1, 0, false, 1000}, // the lowest key, alike on both backends
        {1000, 7, 3, true, 1000},  {99, 1, 0, false, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(M().GetProcesID(c.Subject, c.Type, c.Groep, c.Fail), c.Expected)
            << c.Subject << "/" << c.Type << "/" << c.Groep;

    // Copy process 31 gives base process 30; 32 is its own base; an unknown id raises with the id
    // in the message.
    EXPECT_EQ(M().GetBaseProcesID(31), 30);
    EXPECT_EQ(M().GetBaseProcesID(32), 32);
    EXPECT_EQ(RaisedMessage([&] { M().GetBaseProcesID(9999); }), "Proces 9999 niet gevonden.");
    // An unknown subject gives an empty name, not an exception.
    EXPECT_EQ(M().GetBehandelendAmbtenaar(10, 1), "Piet Behandelaar");
    EXPECT_EQ(M().GetBehandelendAmbtenaar(10, 22), "Front Office");
    EXPECT_EQ(M().GetBehandelendAmbtenaar(99, 1), "");
}

TEST_P(ZakenTest, SeveralProcessesInOneGroupOnlyWhereTheWorkflowCopies) {
    // The doubled quote stores Café 't Hoekje; the expected message shows it unescaped.
    FDb.Exec("INSERT INTO SUBJECT (SUBJECTID, GEBIEDNR, NAAM) VALUES (1000, 1, 'Café ''t Hoekje')");
    // Horeca: its start edge 1 has copyproc 0.
    AddProces(1000, 1000, 1, 0);
    // Two type-1 processes in group 0, only 1001 with a state; horeca's start edge has copyproc 0,
    // so GetProcesID raises even with fail false, and GetBaseProcesID raises too.
    AddProces(1001, 1000, 1, 0);
    AddState(1001, 2);
    EXPECT_EQ(RaisedMessage([&] { M().GetProcesID(1000, 1, 0, false); }),
              "Meerdere processen gevonden voor Drank en Horeca bij subject Café 't Hoekje, terwijl copyproc <> 1.");
    EXPECT_THROW(M().GetBaseProcesID(1000), Exception);
    // Events: start edge 10 has copyproc 1.
    AddProces(1002, 1000, 22, 0);
    // For events the start edge has copyproc 1, so two processes in one group are allowed and the
    // lower key 1002 is returned.
    AddProces(1003, 1000, 22, 0);
    AddState(1003, 11);
    EXPECT_EQ(M().GetProcesID(1000, 22, 0, true), 1002);
    // A second process without a state has no workflow to check.
    AddProces(1004, 1000, 3, 0);
    // Neither process of type 3 has a state, so there is no workflow to check and the lower key
    // 1004 is returned.
    AddProces(1005, 1000, 3, 0);
    EXPECT_EQ(M().GetProcesID(1000, 3, 0, true), 1004);
}

// Per the asserts, the lowest product type is picked first (2 before 5), then the lowest key
// within it (1001 before 1003), whatever the group.
TEST_P(ZakenTest, AnyProcesTakesTheLowestKeyOfTheFirstProductType) {
    EXPECT_EQ(M().GetAnyProcesID(10), 30);
    AddProces(1005, 1000, 5, 0);
    AddProces(1003, 1000, 2, 0);
    AddProces(1001, 1000, 2, 1);
    EXPECT_EQ(M().GetAnyProcesID(1000), 1001);
    EXPECT_EQ(M().GetAnyProcesID(99), -1);
}

TEST_P(ZakenTest, ProcessListsAndDescriptions) {
    // Keys go in descending order, so the ascending result comes from the lookup.
    AddProces(1001, 10, 3, 0);
    AddProces(1000, 10, 3, 0);
    TIntegerList ids;
    ids.Add(7);
    // The 7 already in the list is gone, so this overload clears first; the overload with a type
    // at 337 keeps the 7.
    M().GetProcesses(10, ids);  // cleared, ascending
    EXPECT_EQ(Ints(ids), (std::vector<int>{30, 31, 32, 1000, 1001}));
    ids.Clear();
    ids.Add(7);
    M().GetProcesses(10, 1, ids);  // added to what is there
    EXPECT_EQ(Ints(ids), (std::vector<int>{7, 30, 31}));

    // 30: no case description, no step text: the registration number; 31: its step text.
    EXPECT_EQ(M().GetProcesBeschrijving(30, false), "");
    // With the second argument true, process 30 falls back to its case's registration number.
    EXPECT_EQ(M().GetProcesBeschrijving(30, true), "DH-2024-0001");
    EXPECT_EQ(M().GetProcesBeschrijving(31, true), "Uitbreiding terras");
    // Without a request date, 31's step text no longer counts, so the description is empty.
    FDb.Exec("UPDATE PROCES SET AANVRAAGDATUM = NULL WHERE PROCESID = 31");
    EXPECT_EQ(M().GetProcesBeschrijving(31, false), "");  // a step text counts only with a request date
    // Case 42 is the one read for process 31; its user description is returned from then on.
    FDb.Exec("UPDATE ZAAK SET USERDESCRIPTION = 'Terras aan het water' WHERE ZAAKID = 42");
    EXPECT_EQ(M().GetProcesBeschrijving(31, true), "Terras aan het water");

    TDataList list;
    // "oud" disappears from the result, so GetProcessesWithDescriptions clears the list; with the
    // last argument true only process 31 remains.
    list.Add("oud");
    M().GetProcessesWithDescriptions(10, 1, list, false);
    EXPECT_EQ(Lines(list), (std::vector<std::pair<std::string, int>>{{"DH-2024-0001", 30}, {"Terras aan het water", 31}}));
    M().GetProcessesWithDescriptions(10, 1, list, true);
    EXPECT_EQ(Lines(list), (std::vector<std::pair<std::string, int>>{{"Terras aan het water", 31}}));
}

TEST_P(ZakenTest, ProcesListForSubjectCarriesProcessAndProductType) {
    TDataList list;
    list.Add("oud");
    // Per entry, Key is the process id and Value the product type; the text is the type name plus
    // the step text in parentheses when there is one. An unknown subject empties the list.
    M().GetProcesListForSubject(list, 10);
    // Type 1 has a base process and a copy: only the copy is listed.
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.Strings(0), "Drank en Horeca (Uitbreiding terras)");
    EXPECT_EQ(list.KeyValues(0)->Key(), 31);
    EXPECT_EQ(list.KeyValues(0)->Value(), 1);
    EXPECT_EQ(list.Strings(1), "Evenementen");
    EXPECT_EQ(list.KeyValues(1)->Key(), 32);
    EXPECT_EQ(list.KeyValues(1)->Value(), 22);
    M().GetProcesListForSubject(list, 99);
    EXPECT_TRUE(list.Empty());
}

TEST_P(ZakenTest, SubjectHeeftProcesEnVergunning) {
    int proces = 0;
    // The out-parameter gets the process id, or -1 when the subject has no process of that type.
    EXPECT_TRUE(M().SubjectHeeftProces(10, 1, proces));
    EXPECT_EQ(proces, 30);
    EXPECT_FALSE(M().SubjectHeeftProces(10, 5, proces));
    EXPECT_EQ(proces, -1);

    // Dates are relative to Now, so the expired and valid cases never change over time.
    const std::string past = DateTimeToSQL(dtOracle, Now() - 1);
    const std::string future = DateTimeToSQL(dtOracle, Now() + 30);
    FDb.Exec("INSERT INTO VERGUNNING (VERGUNNINGID, SUBJECTNR, PRODUKTTYPENR, GELDIGHEIDSDATUM) VALUES (1000, 10, 3, NULL)");
    FDb.Exec("INSERT INTO VERGUNNING (VERGUNNINGID, SUBJECTNR, PRODUKTTYPENR, GELDIGHEIDSDATUM) VALUES (1001, 10, 4, " + past + ")");
    FDb.Exec("INSERT INTO VERGUNNING (VERGUNNINGID, SUBJECTNR, PRODUKTTYPENR, GELDIGHEIDSDATUM) VALUES (1002, 10, 5, " + future + ")");
    // Product type 0 is left without a validity date, like 1000, yet is still reported false.
    FDb.Exec("INSERT INTO VERGUNNING (VERGUNNINGID, SUBJECTNR, PRODUKTTYPENR) VALUES (1003, 10, 0)");
    EXPECT_TRUE(M().SubjectHeeftVergunning(10, 3));   // no validity date: valid
    EXPECT_FALSE(M().SubjectHeeftVergunning(10, 4));  // expired
    EXPECT_TRUE(M().SubjectHeeftVergunning(10, 5));
    EXPECT_FALSE(M().SubjectHeeftVergunning(10, 0));  // product type 0 is never asked
    EXPECT_FALSE(M().SubjectHeeftVergunning(11, 3));

    EXPECT_EQ(M().GetProduktTypeNrFromProcesID(32), 22);
    // An unknown process raises a fixed message without the id.
    EXPECT_EQ(RaisedMessage([&] { M().GetProduktTypeNrFromProcesID(9999); }), "Cannot find (one single) proces...");
    // Process 30 gives user 3; an unknown process gives -1.
    EXPECT_EQ(M().GetGebruikerID(30), 3);
    EXPECT_EQ(M().GetGebruikerID(9999), -1);
}

TEST_P(ZakenTest, CaseIDsByProcessNumberAndKey) {
    EXPECT_EQ(M().GetZaakID(30), 40);
    EXPECT_EQ(M().GetZaakID(9999), -1);
    // A process with no case gives -1, the same as an unknown process.
    AddProces(1000, 10, 3, 0);  // no case yet
    EXPECT_EQ(M().GetZaakID(1000), -1);

    // The std::string wrap picks the overload taking a registration number; here case matters,
    // unlike the lookup for the SXO number at 528.
    EXPECT_EQ(M().GetZaakID(std::string("DH-2024-0001")), 40);
    EXPECT_EQ(M().GetZaakID(std::string("dh-2024-0001")), -1);
    // With a product type added, a number whose case has another type gives -1.
    EXPECT_EQ(M().GetZaakID("DH-2024-0001", 1), 40);
    EXPECT_EQ(M().GetZaakID("DH-2024-0001", 22), -1);
    EXPECT_EQ(M().GetZaakIDByExterneZaaksleutel("ZK-2024-0040"), 40);
    EXPECT_EQ(M().GetZaakIDByExterneZaaksleutel("ZK-onbekend"), -1);

    // Outside texts with a quote; a number or key on two cases gives the lowest case.
    FDb.Exec("INSERT INTO ZAAK (ZAAKID, SUBJECTNR, PRODUKTTYPENR, REGISTRATIENUMMER, EXTERNEZAAKSLEUTEL) VALUES "
             "(1002, 10, 3, 'R''1', 'ZK''1')");
    // Case 1002 goes in before 1001, both with the same number and key; 1001 is expected, so the
    // lowest case id wins. The quotes in the searched text must survive the lookup's own quoting.
    FDb.Exec("INSERT INTO ZAAK (ZAAKID, SUBJECTNR, PRODUKTTYPENR, REGISTRATIENUMMER, EXTERNEZAAKSLEUTEL) VALUES "
             "(1001, 10, 3, 'R''1', 'ZK''1')");
    EXPECT_EQ(M().GetZaakID(std::string("R'1")), 1001);
    EXPECT_EQ(M().GetZaakID("R'1", 3), 1001);
    EXPECT_EQ(M().GetZaakIDByExterneZaaksleutel("ZK'1"), 1001);

    // Key 7001 is on one case, 7002 on two; the lookup demands exactly one and reports the count
    // found, 2 or 0.
    FDb.Exec("UPDATE ZAAK SET SXOZAAKSLEUTEL = 7001 WHERE ZAAKID = 40");
    FDb.Exec("UPDATE ZAAK SET SXOZAAKSLEUTEL = 7002 WHERE ZAAKID IN (41, 42)");
    EXPECT_EQ(M().GetZaakIDBySxoZaaksleutel(7001), 40);
    EXPECT_EQ(RaisedMessage([&] { M().GetZaakIDBySxoZaaksleutel(7002); }),
              "Aantal zaken bij SXO zaaksleutel 7002 niet gelijk aan 1: 2 zaken gevonden.");
    EXPECT_EQ(RaisedMessage([&] { M().GetZaakIDBySxoZaaksleutel(7003); }),
              "Aantal zaken bij SXO zaaksleutel 7003 niet gelijk aan 1: 0 zaken gevonden.");
}

TEST_P(ZakenTest, PartCaseUsesItsMainCase) {
    // The -5 start shows the out-parameter is overwritten: with the main case id, or with 0 when
    // there is none or the case is missing.
    int hoofdzaak = -5;
    EXPECT_TRUE(M().ZaakHeeftHoofdzaak(42, hoofdzaak));
    EXPECT_EQ(hoofdzaak, 40);
    EXPECT_FALSE(M().ZaakHeeftHoofdzaak(40, hoofdzaak));  // NULL
    EXPECT_EQ(hoofdzaak, 0);
    EXPECT_FALSE(M().ZaakHeeftHoofdzaak(9999, hoofdzaak));
    EXPECT_EQ(hoofdzaak, 0);

    // Part case 42 gives the outside key of its main case 40; 41 has none, so it gives an empty
    // string.
    EXPECT_EQ(M().GetExternZaakIDByZaakID(42), "ZK-2024-0040");
    EXPECT_EQ(M().GetExternZaakIDByZaakID(40), "ZK-2024-0040");
    EXPECT_EQ(M().GetExternZaakIDByZaakID(41), "");
    EXPECT_EQ(M().GetExternZaakIDByZaakID(9999), "");

    // Marking part case 42 sets the flag to 0 on main case 40 and leaves 42 NULL; case 41 has no
    // main case, so its own row is marked.
    M().MarkeerExterneZaak(42);
    EXPECT_EQ(FDb.Count("select count(*) from zaak where zaakid = 40 and externezaakgesloten = 0"), 1);
    EXPECT_EQ(FDb.Count("select count(*) from zaak where zaakid = 42 and externezaakgesloten is null"), 1);
    M().MarkeerExterneZaak(41);
    EXPECT_EQ(FDb.Count("select count(*) from zaak where zaakid = 41 and externezaakgesloten = 0"), 1);
}

TEST_P(ZakenTest, LopendZaakFallsBackToAnotherRunningCase) {
    // Process 31's running case is 42, read through the process and not through the number.
    EXPECT_EQ(M().GetLopendZaakID(30), 40);
    EXPECT_EQ(M().GetLopendZaakID(31), 42);
    EXPECT_EQ(M().GetLopendZaakID(9999), -1);
    // The process's own case is decided; decided case 41 also points to it.
    FDb.Exec("UPDATE ZAAK SET BESLUITDD = " + DateTimeToSQL(dtOracle, EncodeDate(2024, 4, 1)) + " WHERE ZAAKID = 40");
    // Once case 40 is decided, process 30 has no running case left.
    EXPECT_EQ(M().GetLopendZaakID(30), -1);
    // Two undecided cases for process 30, 1001 inserted first; 1000 is expected, so the lowest key
    // is chosen.
    FDb.Exec("INSERT INTO ZAAK (ZAAKID, SUBJECTNR, PROCESNR, PRODUKTTYPENR) VALUES (1001, 10, 30, 1)");
    FDb.Exec("INSERT INTO ZAAK (ZAAKID, SUBJECTNR, PROCESNR, PRODUKTTYPENR) VALUES (1000, 10, 30, 1)");
    EXPECT_EQ(M().GetLopendZaakID(30), 1000);
}

TEST_P(ZakenTest, LopendeZakenOfProcessesPastTheirStart) {
    // Process 32 stands on a start edge: its case 43 is not listed.
    TIntegerList ids;
    // The 7 is gone after the call, so the list is cleared; each text is registration number plus
    // product type name in parentheses.
    ids.Add(7);
    M().GetLopendeZaken(10, ids);
    EXPECT_EQ(Ints(ids), (std::vector<int>{40, 42}));
    TDataList lines;
    lines.Add("oud");
    M().GetLopendeZaken(10, lines);
    EXPECT_EQ(Lines(lines), (std::vector<std::pair<std::string, int>>{{"DH-2024-0001 (Drank en Horeca)", 40},
                                                                     {"DH-2024-0002 (Drank en Horeca)", 42}}));
    // An unknown subject leaves the list empty, with nothing kept from the previous call.
    M().GetLopendeZaken(99, ids);
    EXPECT_EQ(ids.Count(), 0);
}

TEST_P(ZakenTest, ZakenLines) {
    using L = std::vector<std::pair<std::string, int>>;
    // Type 0 lists all cases without the type name, -1 adds it, a real type filters, and an
    // unknown type gives nothing. Lines are ordered by registration number; dates print as
    // d-m-yyyy, and an undecided case reads "lopende zaak".
    struct Case {
        int Type;
        L Expected;
    } cases[] = {
        {0,
         {{"DH-2022-0007 - aanvraagdatum 1-3-2022; besluitdatum 2-5-2022", 41},
          {"DH-2024-0001 - aanvraagdatum 10-1-2024; lopende zaak", 40},
          {"DH-2024-0002 - aanvraagdatum 1-2-2024; lopende zaak", 42},
          {"EV-2024-0003 - aanvraagdatum 1-3-2024; lopende zaak", 43}}},
        {-1,
         {{"DH-2022-0007 (Drank en Horeca) - aanvraagdatum 1-3-2022; besluitdatum 2-5-2022", 41},
          {"DH-2024-0001 (Drank en Horeca) - aanvraagdatum 10-1-2024; lopende zaak", 40},
          {"DH-2024-0002 (Drank en Horeca) - aanvraagdatum 1-2-2024; lopende zaak", 42},
          {"EV-2024-0003 (Evenementen) - aanvraagdatum 1-3-2024; lopende zaak", 43}}},
        {22, {{"EV-2024-0003 - aanvraagdatum 1-3-2024; lopende zaak", 43}}},
        {5, {}},
    };
    TDataList list;
    for (const auto& c : cases) {
        // "oud" is added each round and never expected, so GetZaken must clear the list every
        // time.
        list.Add("oud");
        M().GetZaken(10, list, c.Type);
        EXPECT_EQ(Lines(list), c.Expected) << c.Type;
    }
}

TEST_P(ZakenTest, CaseDescriptionsAndRegistrationNumbers) {
    // Case 43 has no HOOFDEVENT row, so its reason text is used; after the insert the event name
    // replaces it.
    EXPECT_EQ(M().GetZaakBeschrijving(43, false), "Buurtfeest");  // no event row: the reason
    FDb.Exec("INSERT INTO HOOFDEVENT (HOOFDEVENTID, SUBJECTNR, ZAAKNR, NAAM) VALUES (1000, 10, 43, 'Zomerfeest')");
    EXPECT_EQ(M().GetZaakBeschrijving(43, false), "Zomerfeest");
    // Case 40 has no description: empty, unless the second argument asks for the registration
    // number.
    EXPECT_EQ(M().GetZaakBeschrijving(40, false), "");
    EXPECT_EQ(M().GetZaakBeschrijving(40, true), "DH-2024-0001");
    FDb.Exec("UPDATE ZAAK SET USERDESCRIPTION = 'Eigen omschrijving' WHERE ZAAKID = 43");
    // The user description replaces the event name for case 43.
    EXPECT_EQ(M().GetZaakBeschrijving(43, true), "Eigen omschrijving");
    EXPECT_EQ(M().GetZaakBeschrijving(9999, true), "");

    EXPECT_EQ(M().GetRegistratieNummer(40), "DH-2024-0001");
    EXPECT_EQ(M().GetRegistratieNummer(9999), "");
    // The subject has three type-1 cases; the smallest number, DH-2022-0007, is returned.
    EXPECT_EQ(M().GetRegistratieNummer(10, 1), "DH-2022-0007");  // the smallest of three
    EXPECT_EQ(M().GetRegistratieNummer(10, 5), "");
    EXPECT_EQ(M().GetRegistratieNummerFromProces(31), "DH-2024-0002");
    EXPECT_EQ(M().GetSubjectIDByZaakID(43), 10);
    EXPECT_EQ(M().GetSubjectIDByZaakID(9999), -1);
}

TEST_P(ZakenTest, OutsideCaseKeysAndCaseTypes) {
    FDb.Exec("UPDATE ZAAK SET SXOZAAKSLEUTEL = 7001, VERSEONZAAKSLEUTEL = 'V-12' WHERE ZAAKID = 40");
    // The numeric SXO key comes back as text; a case without one gives an empty string.
    EXPECT_EQ(M().GetSXOZaakNummerFromZaak(40), "7001");
    EXPECT_EQ(M().GetSXOZaakNummerFromZaak(41), "");
    EXPECT_EQ(M().GetSXOZaakNummerFromProces(30), "7001");
    // The lower-case number still finds the case, so this lookup ignores case.
    EXPECT_EQ(M().GetSXOZaakNummerFromRegistratienummer("dh-2024-0001"), "7001");
    // An unknown number and a case without an SXO key raise different messages.
    EXPECT_EQ(RaisedMessage([&] { M().GetSXOZaakNummerFromRegistratienummer("X'1"); }),
              "Registratienummer (X'1) heeft geen bijbehorende zaak.");
    EXPECT_EQ(RaisedMessage([&] { M().GetSXOZaakNummerFromRegistratienummer("DH-2024-0002"); }),
              "Zaak met registratienummer DH-2024-0002 heeft geen bijbehorende SquitXO-zaak.");
    EXPECT_EQ(M().GetVerseonZaakNummerFromZaak(40), "V-12");
    EXPECT_EQ(M().GetVerseonZaakNummerFromZaak(41), "");

    std::string code = "x";
    // The out code is set on success and cleared to an empty string on failure.
    EXPECT_TRUE(M().ZaaktypeIsGekoppeld(40, code));
    EXPECT_EQ(code, "DH-OD");
    EXPECT_FALSE(M().ZaaktypeIsGekoppeld(41, code));
    EXPECT_EQ(code, "");
    EXPECT_EQ(M().GetZaakTypeCode(43), "EV-ME");

    std::string zaaktype, beschrijving;
    // Returns the case type id for the edge code, or -1 with both outputs cleared when none is
    // found.
    EXPECT_EQ(M().GetZaakType("edge_dh1_1", zaaktype, beschrijving), 1);  // the second edge
    EXPECT_EQ(zaaktype, "DH-OD");
    EXPECT_EQ(beschrijving, "Drank- en Horecavergunning");
    EXPECT_EQ(M().GetZaakType("edge_ev1_0", zaaktype, beschrijving), 2);
    EXPECT_EQ(M().GetZaakType("edge_zz1_0", zaaktype, beschrijving), -1);
    EXPECT_EQ(zaaktype, "");
    EXPECT_EQ(beschrijving, "");
    // Two case types on one edge: none is chosen.
    FDb.Exec("INSERT INTO ZAAKTYPE (ZAAKTYPEID, ZAAKTYPE, BESCHRIJVING, EDGECODE) VALUES (1000, 'EV-X', 'Tweede', 'edge_ev1_0')");
    // With a second case type on the same edge, the lookup gives -1 instead of picking one.
    EXPECT_EQ(M().GetZaakType("edge_ev1_0", zaaktype, beschrijving), -1);
    EXPECT_EQ(M().GetZaakTypeBeschrijving("EV-ME"), "Melding evenement");
    EXPECT_EQ(M().GetZaakTypeBeschrijving("ZZ"), "");
}

TEST_P(ZakenTest, ExternZaaksysteemFromTheAreaSettings) {
    // Four yes/no settings under parent 1, inserted as ids 1000 to 1003 in this order.
    const char* names[] = {"squit_koppeling_aan", "verseon_koppeling", "zakenmagazijn_koppeling",
                           "zsdms_externe_service_aan"};
    for (int i = 0; i < 4; ++i)
        FDb.Exec(Format("INSERT INTO INSTELLING (INSTELLINGID, NAAM, PAPAID, TYPEWAARDE) VALUES (%d, '%s', 1, 'janee')",
                        1000 + i, names[i]));
    // s starts as "x"; the check that the return value matches a non-empty s means an empty result
    // proves s was cleared.
    const auto systeem = [&](int gebied) {
        std::string s = "x";
        const bool heeft = M().HeeftExternZaaksysteem(gebied, s);
        EXPECT_EQ(heeft, !s.empty());
        return s;
    };
    EXPECT_EQ(systeem(1), "");
    // Stores a value for setting 1000 + i in the given area.
    const auto set = [&](int i, int gebied, const char* waarde) {
        FDb.Exec(Format("INSERT INTO GEBIEDINST (GEBIEDNR, INSTELLINGNR, WAARDE) VALUES (%d, %d, '%s')", gebied,
                        1000 + i, waarde));
    };
    set(3, 1, "ja");
    // Only the zsdms setting is on, so ZsDms is reported.
    EXPECT_EQ(systeem(1), "ZsDms");
    set(2, 1, "ja");
    // Turning on zakenmagazijn changes the answer to Vosk, so Vosk outranks ZsDms.
    EXPECT_EQ(systeem(1), "Vosk");
    set(1, 1, "Ja");  // only "ja" counts
    // The verseon setting with value "Ja" does not count, so the answer stays Vosk.
    EXPECT_EQ(systeem(1), "Vosk");
    set(0, 1, "ja");
    // Turning on squit gives SXO, which outranks Vosk.
    EXPECT_EQ(systeem(1), "SXO");
    set(1, 2, "ja");
    // In area 2 only verseon is on, so Verseon is reported there.
    EXPECT_EQ(systeem(2), "Verseon");
}

TEST_P(ZakenTest, SequencesStartPastTheSeedKeys) {
    const TKormSchema schema = LoadKormSchemaFile(std::string(KORM_SOURCE_DIR) + "/Schema/korm_schema.sql");
    // Every sequence in the schema file must hand out 100 next, so generated keys start past the
    // seed's keys.
    for (const auto& s : schema.Sequences) EXPECT_EQ(FDb.Db().GetAnyID(s), 100) << s;
}

// Runs each test on both backends; TestBackendName names the instances.
INSTANTIATE_TEST_SUITE_P(Backends, ZakenTest, ::testing::Values(TestBackend::Sqlite, TestBackend::PostgreSQL),
                         TestBackendName);

}  // namespace
