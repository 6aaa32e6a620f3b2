// Subject lists: the select texts and the ids they give over a small world of
// subjects, processes and workflow edges of their own, on SQLite and on
// PostgreSQL.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include "SessionTestDb.h"

namespace {

using Ids = std::set<int>;

class SubjectListsTest : public SessionDbTest {
protected:
    void SetUp() override {
        SessionDbTest::SetUp();
        if (IsSkipped()) return;
        ZetWerkgebied(false, false);
        // Department 1000 with workflow role 1000, which handles the start
        // edge 1000 and the edges 1001 and 1002; edge 1003 is someone else's.
        FDb.Exec("INSERT INTO INSTANTIE (INSTANTIEID, REGIO, TYPEINST) VALUES (1000, 'Evenementen', 0)");
        FDb.Exec("INSERT INTO GEBRUIKER (GEBRUIKERID, INSTANTIENR, NAAM, INLOGNAAM, GEBRUIKERTYPE) "
                 "VALUES (1000, 1000, 'Els Evenement', 'els', 1)");
        FDb.Exec("INSERT INTO WFROLEINSTANTIE (INSTANTIENR, WFROLENR) VALUES (1000, 1000)");
        FDb.Exec("INSERT INTO INSTANTIESD (INSTANTIENR, STADSDEELNR) VALUES (1000, 2)");
        FDb.Exec("INSERT INTO EDGE (EDGEID, STARTSTEPNR, ENDSTEPNR, PROCESTYPENR, CODE) VALUES (1000, NULL, 1000, 1, 'x0')");
        for (int edge : {1001, 1002, 1003})
            FDb.Exec(Format("INSERT INTO EDGE (EDGEID, STARTSTEPNR, ENDSTEPNR, PROCESTYPENR, CODE) "
                            "VALUES (%d, 1000, %d, 1, 'x%d')", edge, edge, edge));
        for (int edge : {1000, 1001, 1002})
            FDb.Exec(Format("INSERT INTO EDGEWFROLE (EDGENR, WFROLENR) VALUES (%d, 1000)", edge));
        FDb.Exec("INSERT INTO EDGESTATELIST (EDGENR, STATELISTNR) VALUES (1001, 1000)");

        // subject (district, deleted), its one process (type, user) and the edge it stands on
        struct Row {
            int Subject;
            const char* Stadsdeel;
            int Deleted, Type, Gebruiker, Edge;
        } rows[] = {
            {1001, "1", 0, 1, 1, 1001},     {1002, "2", 0, 22, 1, 1002},  {1003, "NULL", 0, 9, 1, 1001},
            {1004, "3", 0, 29, 1, 1001},    {1005, "1", 0, 1, 1, 1000},   {1006, "1", 0, 1, 1, 1003},
            {1007, "0", 0, 1, 3, 1001},     {1008, "1", 1, 1, 1, 1001},
        };
        for (const auto& r : rows) {
            FDb.Exec(Format("INSERT INTO SUBJECT (SUBJECTID, GEBIEDNR, STADSDEELNR, NAAM, DELETED) "
                            "VALUES (%d, 1, %s, 'Subject %d', %d)", r.Subject, r.Stadsdeel, r.Subject, r.Deleted));
            FDb.Exec(Format("INSERT INTO PROCES (PROCESID, SUBJECTNR, PRODUKTTYPENR, GEBRUIKERNR, GROEPNR) "
                            "VALUES (%d, %d, %d, %d, 0)", r.Subject, r.Subject, r.Type, r.Gebruiker));
            FDb.Exec(Format("INSERT INTO STATE (STATEID, PROCESNR, EDGENR, ENTITY) VALUES (%d, %d, %d, %d)",
                            r.Subject, r.Subject, r.Edge, r.Subject));
        }
    }
    void TearDown() override { ZetWerkgebied(false, false); }

    static void ZetWerkgebied(bool DrankEnHoreca, bool Evenementen) {
        if (!modKormIniFile) return;
        modKormIniFile->UserSetting().DrankEnHoreca = DrankEnHoreca;
        modKormIniFile->UserSetting().Evenementen = Evenementen;
    }
    // The subject ids that a list's select gives (in this transaction: the
    // temporary tables empty at commit).
    Ids Run(const std::string& sql) {
        Ids ids;
        auto q = FDb.Db().OpenQuery(sql);
        for (; !q->Eof(); q->Next()) ids.insert(q->FieldByName("SUBJECTID").AsInteger());
        return ids;
    }
    // Only the subjects of this test's world.
    static Ids Own(const Ids& ids) {
        Ids r;
        for (int id : ids)
            if (id >= 1000) r.insert(id);
        return r;
    }
    int GttCount() {
        return FDb.Count("select count(*) from gtt_nr1") + FDb.Count("select count(*) from gtt_nr2") +
               FDb.Count("select count(*) from gtt_nr3");
    }
    TmodData& M() { return *modData; }
};

TEST_P(SubjectListsTest, BedrijfStatusListPerUserSetting) {
    const std::string zonderGebruiker =
        "SELECT DISTINCT SUBJECT.* FROM SUBJECT,PROCES WHERE SUBJECT.SUBJECTID=PROCES.SUBJECTNR AND "
        "SUBJECT.DELETED<>1 AND (PROCES.PROCESID IN (select procesnr from state where edgenr in (select edgenr "
        "from edgestatelist where statelistnr = 1000)))";
    M().SetGebruikernummer(0);
    EXPECT_EQ(M().ActivateBedrijfStatusList(1000), zonderGebruiker);
    EXPECT_EQ(Own(Run(M().ActivateBedrijfStatusList(1000))), (Ids{1001, 1003, 1004, 1007}));

    M().SetGebruikernummer(3);
    EXPECT_EQ(M().ActivateBedrijfStatusList(1000),
              "SELECT DISTINCT SUBJECT.* FROM SUBJECT,PROCES WHERE SUBJECT.SUBJECTID=PROCES.SUBJECTNR AND "
              "SUBJECT.DELETED<>1 AND PROCES.GEBRUIKERNR=3 AND (PROCES.PROCESID IN (select procesnr from state "
              "where edgenr in (select edgenr from edgestatelist where statelistnr = 1000)))");
    EXPECT_EQ(Run(M().ActivateBedrijfStatusList(1000)), (Ids{1007}));

    M().SetShowAllBedrijven(true);
    EXPECT_EQ(M().ActivateBedrijfStatusList(1000), zonderGebruiker);

    // The product types in view narrow the list when the status tray filters.
    modDataParent->SetCurrentProduktType({cpDrankHoreca});
    M().SetFilterInStatusBak(true);
    EXPECT_EQ(M().ActivateBedrijfStatusList(1000),
              "SELECT DISTINCT SUBJECT.* FROM SUBJECT,PROCES WHERE SUBJECT.SUBJECTID=PROCES.SUBJECTNR AND  "
              "produkttypenr in (1) AND SUBJECT.DELETED<>1 AND (PROCES.PROCESID IN (select procesnr from state "
              "where edgenr in (select edgenr from edgestatelist where statelistnr = 1000)))");
    EXPECT_EQ(Own(Run(M().ActivateBedrijfStatusList(1000))), (Ids{1001, 1007}));
    EXPECT_EQ(GttCount(), 0);  // this list needs no temporary table
}

TEST_P(SubjectListsTest, ExterneBronPerWorkArea) {
    M().SetGebruikernummer(1000);
    M().SetAfdelingNR(1000);
    struct Case {
        bool DrankEnHoreca, Evenementen;
        Ids Expected;
    } cases[] = {
        // external-source processes on the department's non-start edges, not deleted
        {false, false, {1001, 1002, 1003, 1004}},
        {true, true, {1001, 1002, 1003, 1004}},
        // events only: product types 9, 22, 29 in the department's districts or in none
        {false, true, {1002, 1003}},
        {true, false, {1001}},
    };
    for (const auto& c : cases) {
        ZetWerkgebied(c.DrankEnHoreca, c.Evenementen);
        const std::string sql = M().ActivateExterneBron();
        EXPECT_EQ(Run(sql), c.Expected) << c.DrankEnHoreca << c.Evenementen;
        EXPECT_EQ(sql.find("stadsdeelnr") != std::string::npos, c.Evenementen && !c.DrankEnHoreca);
        M().ClearGTTs();
    }
    ZetWerkgebied(false, true);
    EXPECT_EQ(M().ActivateExterneBron(),
              "select SUBJECTID, NAAM, STRAAT, TELEFOONNUMMER, CONTACTPERSOON, MELDING, EIGENAAR, PLAATS, DELETED, "
              "EIGENAAR, DDDEADLINESTEP, DDDEADLINEEND, GEBIEDNR, STADSDEELNR, MISCDD, ORG_NAAM, ORG_TELEFOON, "
              "ORG_CONTACTPERSOON, ORG_SUBJECTSOORT, SUBJECTSOORT, SUBJECTTYPENR, ISINAANVRAAG from subject where "
              "deleted <> 1 and ((stadsdeelnr in (select nr from gtt_nr3)) or (stadsdeelnr is null) or "
              "(stadsdeelnr = 0)) and subjectid in (select nr from gtt_nr2)");
    // The department's processes are left in GTT_NR1 for the caller to clear.
    EXPECT_GT(FDb.Count("select count(*) from gtt_nr1"), 0);
}

TEST_P(SubjectListsTest, LopendeZakenOfTheUser) {
    modDataParent->SetCurrentProduktType({cpDrankHoreca});
    FDb.Exec("INSERT INTO INTERNEBETROKKENE (SUBJECTNR, GEBRUIKERNR) VALUES (1004, 3)");
    M().SetGebruikernummer(3);
    M().SetAfdelingNR(1000);
    // Involved in 1004; works on the type-1 process of 1007.
    EXPECT_EQ(Run(M().ActivateLopendeZakenLijst()), (Ids{1004, 1007}));
    M().ClearGTTs();
    M().SetShowAllBedrijven(true);
    EXPECT_EQ(Run(M().ActivateLopendeZakenLijst()), (Ids{1001, 1004, 1007}));
}

TEST_P(SubjectListsTest, SubjectLijstWithAndWithoutPermitAreDisjoint) {
    modDataParent->SetCurrentProduktType({cpDrankHoreca, cpTapOntheffing});
    // Valid permits: without end, ending in the future; 1006's has ended.
    FDb.Exec("INSERT INTO VERGUNNING (VERGUNNINGID, SUBJECTNR, PRODUKTTYPENR) VALUES (1001, 1001, 1)");
    FDb.Exec(Format("INSERT INTO VERGUNNING (VERGUNNINGID, SUBJECTNR, PRODUKTTYPENR, GELDIGHEIDSDATUM) "
                    "VALUES (1005, 1005, 1, %s)", DateTimeToSQL(dtOracle, Now() + 30)));
    FDb.Exec(Format("INSERT INTO VERGUNNING (VERGUNNINGID, SUBJECTNR, PRODUKTTYPENR, GELDIGHEIDSDATUM) "
                    "VALUES (1006, 1006, 1, %s)", DateTimeToSQL(dtOracle, Now() - 1)));
    // Product type 9 in view: a valid "artikel 35" exemption counts as a permit.
    FDb.Exec("INSERT INTO TYPEONTHEFFING (TYPEONTHEFFINGID, BESCHRIJVING, PRODUKTTYPENR) VALUES (1000, 'Artikel 35', 9)");
    FDb.Exec("INSERT INTO ONTHEFFING (ONTHEFFINGID, SUBJECTNR, TYPEONTHEFFINGNR) VALUES (1003, 1003, 1000)");

    const Ids met = Run(M().ActivateSubjectLijst(true));
    M().ClearGTTs();
    const Ids zonder = Run(M().ActivateSubjectLijst(false));
    EXPECT_EQ(Own(met), (Ids{1001, 1003, 1005}));
    EXPECT_EQ(Own(zonder), (Ids{1006, 1007}));
    Ids beide;
    std::set_intersection(met.begin(), met.end(), zonder.begin(), zonder.end(), std::inserter(beide, beide.end()));
    EXPECT_TRUE(beide.empty());
    // Together: every subject with a process of the types in view.
    Ids alle = met;
    alle.insert(zonder.begin(), zonder.end());
    EXPECT_EQ(alle, Run("select subjectid from subject where deleted <> 1 and subjectid in "
                        "(select subjectnr from proces where produkttypenr in (1, 9))"));

    // Without ClearGTTs the second list still holds the ids of the first.
    const Ids opnieuw = Run(M().ActivateSubjectLijst(true));
    EXPECT_TRUE(std::includes(opnieuw.begin(), opnieuw.end(), zonder.begin(), zonder.end()));
    M().ClearGTTs();

    // The user condition; and the exemption only with product type 9 in view.
    modDataParent->SetCurrentProduktType({cpDrankHoreca});
    M().SetGebruikernummer(3);
    EXPECT_EQ(Own(Run(M().ActivateSubjectLijst(false))), (Ids{1007}));
    M().ClearGTTs();
    modDataParent->SetCurrentProduktType({cpTapOntheffing});
    M().SetGebruikernummer(0);
    EXPECT_EQ(Own(Run(M().ActivateSubjectLijst(true))), (Ids{1003}));
    M().ClearGTTs();
    modDataParent->SetFastFilter(cpDrankHoreca);
    EXPECT_EQ(Own(Run(M().ActivateSubjectLijst(true))), (Ids{1001, 1005}));
}

// A permit (or exemption) row without a subject puts a NULL among the ids
// with a permit; the list without one still holds every other subject.
TEST_P(SubjectListsTest, SubjectLijstWithoutPermitDespiteARowWithoutSubject) {
    modDataParent->SetCurrentProduktType({cpDrankHoreca, cpTapOntheffing});
    FDb.Exec("INSERT INTO VERGUNNING (VERGUNNINGID, SUBJECTNR, PRODUKTTYPENR) VALUES (1001, 1001, 1)");
    const char* const zonderSubject[] = {
        "INSERT INTO VERGUNNING (VERGUNNINGID, SUBJECTNR, PRODUKTTYPENR) VALUES (1000, NULL, 1)",
        "INSERT INTO ONTHEFFING (ONTHEFFINGID, SUBJECTNR, TYPEONTHEFFINGNR) VALUES (1000, NULL, "
        "(SELECT TYPEONTHEFFINGID FROM TYPEONTHEFFING WHERE LOWER(BESCHRIJVING) = 'artikel 35'))",
    };
    M().GetOntheffingFromBeschrijving("artikel 35");
    for (const char* rij : zonderSubject) {
        SCOPED_TRACE(rij);
        FDb.Exec("DELETE FROM VERGUNNING WHERE SUBJECTNR IS NULL");
        FDb.Exec("DELETE FROM ONTHEFFING WHERE SUBJECTNR IS NULL");
        FDb.Exec(rij);
        EXPECT_EQ(Own(Run(M().ActivateSubjectLijst(false))), (Ids{1003, 1005, 1006, 1007}));
        M().ClearGTTs();
    }
}

TEST_P(SubjectListsTest, HandHavingDefPerKnownPart) {
    struct Def {
        int Gebied, Const, Volg;
    } defs[] = {{1, 2, 1}, {1, 1, 2}, {1, 1, 1}, {2, 1, 1}};
    for (const auto& d : defs)
        FDb.Exec(Format("INSERT INTO HANDHDEF (GEBIEDNR, CONSTNUM, VOLGNUMMER) VALUES (%d, %d, %d)", d.Gebied,
                        d.Const, d.Volg));
    using Pairs = std::vector<std::pair<int, int>>;
    struct Case {
        int Soort, Volg;
        Pairs Expected;  // (CONSTNUM, VOLGNUMMER) in the query's order
        bool Sorted;     // the query has no ORDER BY: compared as a set
    } cases[] = {
        {-1, 1, {{1, 1}, {2, 1}}, false},
        {-1, -1, {{1, 1}, {1, 2}, {2, 1}}, true},
        {1, 2, {{1, 2}}, false},
        {1, -1, {{1, 1}, {1, 2}}, false},
        {3, -1, {}, false},
    };
    for (const auto& c : cases) {
        Pairs got;
        {
            TOpenQuery q = M().ActivateHandHavingDef(c.Soort, c.Volg, 1);
            for (; !q->Eof(); q->Next())
                got.emplace_back(q->FieldByName("CONSTNUM").AsInteger(), q->FieldByName("VOLGNUMMER").AsInteger());
        }
        if (c.Sorted) std::sort(got.begin(), got.end());
        EXPECT_EQ(got, c.Expected) << c.Soort << "/" << c.Volg;
    }
}

TEST_P(SubjectListsTest, EvenementenExtraInfoSqlOnlyForTheEventArea) {
    for (bool dh : {false, true})
        for (bool ev : {false, true}) {
            ZetWerkgebied(dh, ev);
            EXPECT_EQ(M().EvenementenExtraInfoSql(),
                      ev && !dh ? "(lower(chapter) like 'evenementen - %%' or lower(chapter) = 'overige "
                                  "vergunningen'or lower(chapter) = 'artikel 35') and"
                                : "");
        }
}

INSTANTIATE_TEST_SUITE_P(Backends, SubjectListsTest, ::testing::Values(TestBackend::Sqlite, TestBackend::PostgreSQL),
                         TestBackendName);

}  // namespace
