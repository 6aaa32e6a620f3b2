// Deleting companies, sub-persons and persons, and forgetting persons, on
// SQLite and PostgreSQL: rows in the caller's transaction, folders only after
// the commit, the registry's subscription cancelled through the hook.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>

#include "CompanyFixture.h"
#include "RecordingNotifier.h"
#include "SessionTestDb.h"
#include "TestSupport.h"
#include "qvdblib.h"

namespace {

namespace fs = std::filesystem;
using companyfixture::AddCompany;
using companyfixture::AddPersonSubject;

// Returns the moment the given number of years before now, at 365.25 days a year, as a dtOracle
// SQL literal. The helpers below put it into the SQL unquoted, so it must be a complete literal;
// for example, 2 gives Now() minus 730.5 days.
std::string JarenGeleden(double jaren) { return DateTimeToSQL(dtOracle, Now() - jaren * 365.25); }

// Each test starts with its own root folder per area under a temporary directory, persons not
// remembered, company 1000 and a second subject 1001. A cancel hook records every BSN and can be
// told to fail on a chosen call.
class DeletesTest : public SessionDbTest {
protected:
    void SetUp() override {
        SessionDbTest::SetUp();
        // When the base fixture skipped this backend there is no database, so nothing below may
        // run.
        if (IsSkipped()) return;
        // Area 1 and area 2 get distinct roots, for example FDir.Folder() + "gebied1/", so a
        // person's two folders are separate paths.
        for (int gebied : {1, 2}) FDb.SetInstelling("doelbestanden", Root(gebied), gebied);
        // With "nee", removing a person's last role deletes the person; cases that need the other
        // answer set it themselves.
        FDb.SetInstelling("onthoud_personen", "nee");
        // Company 1000 is the subject most tests delete. Subject 1001 gives persons a role
        // elsewhere and must survive every delete.
        AddCompany(FDb, 1000, 1000);
        FDb.Exec("INSERT INTO SUBJECT (SUBJECTID, GEBIEDNR, NAAM) VALUES (1001, 1, 'Elders')");
        // The hook records the BSN before it may throw, so the failing call is counted too. With
        // FFaalBij 3 the third call throws and Opgezegd holds 3. With 0 it never throws, because
        // the size is at least 1 after the push.
        SetPersoonAbonnementOpzeggen([this](const std::string& bsn) {
            Opgezegd.push_back(bsn);
            if (FFaalBij == static_cast<int>(Opgezegd.size())) throw Exception("registry down");
        });
        // Errors that the data layer reports instead of throwing, as in ForgetPersonen, end up in
        // FMeldingen.Texts.
        SetDataNotifier(FMeldingen);
    }
    // The hook captures this and the notifier is a member, so both are unregistered before the
    // fixture goes away.
    void TearDown() override {
        SetPersoonAbonnementOpzeggen(nullptr);
        SetDataNotifier(nullptr);
    }

    std::string Root(int gebied) { return FDir.Folder() + "gebied" + IntToStr(gebied) + "/"; }
    // A folder with a file in it.
    std::string MaakMap(const std::string& map) {
        // The file makes the folder non-empty, so a delete has to remove it with its contents, not
        // as an empty directory.
        fs::create_directories(map);
        std::ofstream(map + "brief.txt") << "x";
        return map;
    }
    // A person with a role in the subject and a folder in both areas.
    void Persoon(int id, int subject, const std::string& bsn = "") {
        FDb.Exec(Format("INSERT INTO PERSOON (PERSOONID, SOFINUMMER, ACHTERNAAM) VALUES (%d, '%s', 'Jansen')", id, bsn));
        if (subject > 0) Rol(id, subject);
        // The folders come from GetPersoonMap itself, so MappenBestaan checks exactly the paths
        // the delete computes.
        for (int gebied : {1, 2}) MaakMap(modData->GetPersoonMap(gebied, id));
    }
    // A current role at the subject (role 1, product type 1) that started a year ago.
    void Rol(int persoon, int subject) {
        FDb.Exec(Format("INSERT INTO ROLPERSOON (PERSOONNR, SUBJECTNR, ROLNR, PRODUKTTYPENR, STARTDD) VALUES (%d, %d, "
                        "1, 1, %s)",
                        persoon, subject, JarenGeleden(1)));
    }
    // A history role at company 999. startdd and einddd are raw SQL, so "NULL" or a JarenGeleden
    // literal. gesBedrijf links the row to a GES_BEDRIJF snapshot and is NULL by default.
    void GesRol(int persoon, const std::string& startdd, const std::string& einddd, const std::string& gesBedrijf = "NULL") {
        FDb.Exec(Format("INSERT INTO GES_ROLPERSOON (PERSOONNR, ROLNR, PRODUKTTYPENR, BEDRIJFNR, GES_BEDRIJFNR, "
                        "SUBPERSOONNR, STARTDD, EINDDD) VALUES (%d, 1, 1, 999, %s, NULL, %s, %s)",
                        persoon, gesBedrijf, startdd, einddd));
    }
    int Count(const std::string& sql) { return FDb.Db().CountRecord(sql); }
    // True only for exactly one PERSOON row with that id.
    bool Bestaat(int persoon) { return Count(Format("select count(*) from persoon where persoonid = %d", persoon)) == 1; }
    // False as soon as either area's folder is gone.
    bool MappenBestaan(int persoon) {
        return fs::exists(modData->GetPersoonMap(1, persoon)) && fs::exists(modData->GetPersoonMap(2, persoon));
    }

    testsupport::TempDir FDir;
    std::shared_ptr<RecordingNotifier> FMeldingen = std::make_shared<RecordingNotifier>();
    std::vector<std::string> Opgezegd;
    int FFaalBij = 0;  // the hook raises on this call
};

TEST_P(DeletesTest, RemovingAPersonFromASubject) {
    TmodData& m = *modData;
    FDb.SetInstelling("gba_service_aan", "ja", 2);  // any area counts
    // AlleenHier has only the role at 1000, Historie also has an ended history role, and
    // AnderSubject also has a current role at 1001.
    enum Kind { AlleenHier, Historie, AnderSubject };
    struct Case {
        const char* onthoud;
        Kind kind;
        bool verwijderd;
    } cases[] = {
        {"ja", AlleenHier, false},  {"ja", Historie, false},  {"ja", AnderSubject, false},
        {"nee", AlleenHier, true},  {"nee", Historie, false}, {"nee", AnderSubject, false},
    };
    // The id is raised before use, so the cases use persons 1101 to 1106, each with its own id as
    // BSN.
    int id = 1100;
    for (const Case& c : cases) {
        SCOPED_TRACE(Format("%s %d", c.onthoud, static_cast<int>(c.kind)));
        ++id;
        // Cleared per case, so the check below sees only this case's cancellations.
        Opgezegd.clear();
        FDb.SetInstelling("onthoud_personen", c.onthoud);
        Persoon(id, 1000, IntToStr(id));
        if (c.kind == Historie) GesRol(id, JarenGeleden(3), JarenGeleden(2));
        if (c.kind == AnderSubject) Rol(id, 1001);
        // The setup is committed first, so the delete's own work is the only thing pending.
        // Folders go only at the next commit, which is why there is a second commit before the
        // folder checks.
        FDb.Db().CommitRetaining();

        m.DeletePersoonFromSubject(id, 1000);
        FDb.Db().CommitRetaining();
        EXPECT_EQ(Count(Format("select count(*) from rolpersoon where persoonnr = %d and subjectnr = 1000", id)), 0);
        EXPECT_EQ(Bestaat(id), !c.verwijderd);
        EXPECT_EQ(MappenBestaan(id), !c.verwijderd);
        // Only a deleted person's subscription is cancelled, and with that person's BSN.
        EXPECT_EQ(Opgezegd, c.verwijderd ? std::vector<std::string>{IntToStr(id)} : std::vector<std::string>{});
        if (!c.verwijderd) {  // unlinked: the role is kept as ended history
            // GesRol writes company 999, so a row for company 1000 with an end date can only come
            // from the unlink itself.
            EXPECT_EQ(Count(Format("select count(*) from ges_rolpersoon where persoonnr = %d and bedrijfnr = 1000 "
                                   "and einddd is not null",
                                   id)),
                      1);
        }
    }
}

TEST_P(DeletesTest, DeletingABareCompany) {
    const std::string map = MaakMap(modData->GetSubjectPath(1000));
    modData->DeleteBedrijf(1000, 1000);
    EXPECT_EQ(Count("select count(*) from subject where subjectid = 1000"), 0);
    EXPECT_EQ(Count("select count(*) from bedrijf where bedrijfid = 1000"), 0);
    // No commit is needed here, because DeleteBedrijf commits its own work. The subject's folder
    // goes but the area root stays.
    EXPECT_FALSE(fs::exists(map));
    EXPECT_TRUE(fs::exists(Root(1)));
    EXPECT_EQ(Count("select count(*) from subject where subjectid = 1001"), 1);
}

TEST_P(DeletesTest, DeletingACompanyWithItsRows) {
    FDb.Exec("INSERT INTO TERRAS (TERRASID, BEDRIJFNR) VALUES (1000, 1000)");
    FDb.Exec("INSERT INTO TERRASOPTIJDEN (TERRASOPTIJDENID, TERRASNR) VALUES (1000, 1000)");
    FDb.Exec("INSERT INTO CONTROLE (CONTROLEID, SUBJECTNR) VALUES (1000, 1000)");
    FDb.Exec("INSERT INTO OVERTREDING (OVERTREDINGID, CONTROLENR) VALUES (1000, 1000)");
    // An advice row without a case still belongs to the subject and must go.
    FDb.Exec("INSERT INTO ADVIES (ZAAKNR, SUBJECTNR) VALUES (NULL, 1000)");
    FDb.Exec("INSERT INTO GES_TERMIJN (SUBJECTNR) VALUES (1000)");
    FDb.Exec("INSERT INTO PROCES (PROCESID, SUBJECTNR, PRODUKTTYPENR, GROEPNR) VALUES (1000, 1000, 1, 0)");
    FDb.Exec("INSERT INTO ZAAK (ZAAKID, SUBJECTNR, PROCESNR) VALUES (1000, 1000, 1000)");
    FDb.Exec("INSERT INTO GES_BEDRIJF (GES_BEDRIJFID, BEDRIJFNR, HUIDIG) VALUES (1000, 1000, 0)");
    // 1100 has its only role at 1000 and is deleted with its folders; 1101 also has a role at 1001
    // and stays.
    Persoon(1100, 1000);
    Persoon(1101, 1000);
    Rol(1101, 1001);
    FDb.Db().CommitRetaining();

    modData->DeleteBedrijf(1000, 1000);
    // Each fragment names the table and the key that ties it to company 1000; the message names
    // the one that failed.
    for (const char* rijen : {"terras where bedrijfnr = 1000", "terrasoptijden where terrasnr = 1000",
                              "controle where subjectnr = 1000", "overtreding where controlenr = 1000",
                              "advies where subjectnr = 1000", "ges_termijn where subjectnr = 1000",
                              "proces where subjectnr = 1000", "zaak where zaakid = 1000",
                              "ges_bedrijf where bedrijfnr = 1000", "bedrijf where bedrijfid = 1000",
                              "subject where subjectid = 1000"})
        EXPECT_EQ(Count(std::string("select count(*) from ") + rijen), 0) << rijen;
    EXPECT_FALSE(Bestaat(1100));
    EXPECT_FALSE(MappenBestaan(1100));
    EXPECT_TRUE(Bestaat(1101));  // also plays a role elsewhere
    EXPECT_TRUE(MappenBestaan(1101));
}

// The states, signals, flag history and terms of the subject's processes go
// with the subject; those of another subject's process stay.
TEST_P(DeletesTest, DeletingASubjectTakesTheRowsOfItsProcesses) {
    // Subject 1002 is a sub-person subject for the second case.
    AddPersonSubject(FDb, 1002, 1002);
    const struct Case {
        const char* Naam;
        int Subject;
        std::function<void()> Delete;
    } cases[] = {
        {"company", 1000, [] { modData->DeleteBedrijf(1000, 1000); }},
        {"sub-person", 1002, [] { modData->DeleteSubPersoon(1002, 1002); }},
    };
    const char* const tabellen[] = {"state", "signal", "vlaghistorie", "termijn"};
    // Process ids equal subject ids, so the check on procesnr = c.Subject finds the deleted
    // subject's process. The cases run one after the other on the same rows.
    for (int proces : {1000, 1001, 1002}) {
        const int subject = proces;  // process 1001 belongs to subject 1001, which stays
        FDb.Exec(Format("INSERT INTO PROCES (PROCESID, SUBJECTNR, PRODUKTTYPENR, GROEPNR) VALUES (%d, %d, 1, 0)",
                        proces, subject));
        FDb.Exec(Format("INSERT INTO STATE (STATEID, PROCESNR, EDGENR, ENTITY) VALUES (%d, %d, 2, %d)", proces,
                        proces, subject));
        FDb.Exec(Format("INSERT INTO SIGNAL (SIGNALID, PROCESNR, CODE) VALUES (%d, %d, 'dr')", proces, proces));
        FDb.Exec(Format("INSERT INTO VLAGHISTORIE (VLAGHISTORIEID, PROCESNR, CODE) VALUES (%d, %d, 'unlock')", proces,
                        proces));
        FDb.Exec(Format("INSERT INTO TERMIJN (PROCESNR) VALUES (%d)", proces));
    }
    FDb.Db().CommitRetaining();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Naam);
        c.Delete();
        // The rollback throws away anything left uncommitted, so the counts below see only what
        // the delete committed.
        FDb.Db().RollbackRetaining();  // the delete committed its work itself
        for (const char* tabel : tabellen) {
            EXPECT_EQ(Count(Format("select count(*) from %s where procesnr = %d", tabel, c.Subject)), 0) << tabel;
            // The rows of process 1001 must survive both deletes.
            EXPECT_EQ(Count(Format("select count(*) from %s where procesnr = 1001", tabel)), 1) << tabel;
        }
        EXPECT_EQ(Count(Format("select count(*) from proces where subjectnr = %d", c.Subject)), 0);
    }
}

// The registry refuses the second person's cancel: everything the delete did
// goes back with the caller's rollback, every folder stays.
TEST_P(DeletesTest, AFailureHalfwayLeavesEveryRowAndFolder) {
    FDb.SetInstelling("gba_service_aan", "ja");
    AddPersonSubject(FDb, 1002, 1002);
    // With a BSN on the sub-person, its own cancel is the first call to the hook.
    FDb.Exec("UPDATE SUBPERSOON SET BSNUMMER = '123456782' WHERE SUBPERSOONID = 1002");
    FDb.Exec("INSERT INTO SUBPERSOONOPADRES (SUBPERSOONNR) VALUES (1002)");
    // Both persons have their only role at 1002, so the delete would remove them and cancel each
    // one.
    Persoon(1200, 1002, "111222333");
    Persoon(1201, 1002, "444555666");
    const std::string map = MaakMap(modData->GetSubjectPath(1002));
    FDb.Db().CommitRetaining();

    FFaalBij = 3;  // the sub-person's, then one person's, then the failure
    // The hook's exception comes out of DeleteSubPersoon unchanged and leaves its work
    // uncommitted.
    EXPECT_THROW(modData->DeleteSubPersoon(1002, 1002), Exception);
    FDb.Db().RollbackRetaining();
    // Two cancels succeeded and the third was recorded before it threw.
    EXPECT_EQ(Opgezegd.size(), 3u);
    EXPECT_EQ(Count("select count(*) from subject where subjectid = 1002"), 1);
    EXPECT_EQ(Count("select count(*) from subpersoon where subpersoonid = 1002"), 1);
    EXPECT_EQ(Count("select count(*) from subpersoonopadres where subpersoonnr = 1002"), 1);
    EXPECT_EQ(Count("select count(*) from rolpersoon where subjectnr = 1002"), 2);
    EXPECT_TRUE(Bestaat(1200) && Bestaat(1201));
    EXPECT_TRUE(MappenBestaan(1200) && MappenBestaan(1201));
    EXPECT_TRUE(fs::exists(map));

    // A commit after the rollback deletes nothing the rollback brought back.
    FDb.Db().CommitRetaining();
    // Folder removals that were pending in the rolled-back transaction must not run at this later
    // commit.
    EXPECT_TRUE(MappenBestaan(1200) && MappenBestaan(1201) && fs::exists(map));

    FFaalBij = 0;
    Opgezegd.clear();
    // This run succeeds and commits by itself, so the folders are gone without a commit from the
    // test.
    modData->DeleteSubPersoon(1002, 1002);
    // The sub-person's own subscription is cancelled first.
    EXPECT_EQ(Opgezegd[0], "123456782");
    EXPECT_EQ(Count("select count(*) from subject where subjectid = 1002"), 0);
    EXPECT_EQ(Count("select count(*) from subpersoon where subpersoonid = 1002"), 0);
    EXPECT_EQ(Count("select count(*) from subpersoonopadres where subpersoonnr = 1002"), 0);
    EXPECT_FALSE(Bestaat(1200) || Bestaat(1201));
    EXPECT_FALSE(MappenBestaan(1200) || MappenBestaan(1201) || fs::exists(map));
}

TEST_P(DeletesTest, APersonRemovedInARolledBackTransactionKeepsItsFolder) {
    Persoon(1100, 1000);
    FDb.Db().CommitRetaining();
    // 1100 has only this role and persons are not remembered, so the person and its folders are
    // scheduled for removal.
    modData->DeletePersoonFromSubject(1100, 1000);
    FDb.Db().RollbackRetaining();
    EXPECT_TRUE(Bestaat(1100));
    FDb.Db().CommitRetaining();
    // The commit after the rollback must not remove the folders of the person the rollback brought
    // back.
    EXPECT_TRUE(MappenBestaan(1100));
}

// A root that is no usable folder (here a relative one) deletes nothing.
TEST_P(DeletesTest, FoldersUnderAnUnusableRootStay) {
    // The working directory is restored at the end, because the relative root is resolved against
    // it.
    const fs::path oud = fs::current_path();
    fs::current_path(FDir.Path());
    // This setting names no area, and its relative root lands inside FDir because of the change of
    // directory above.
    FDb.SetInstelling("doelbestanden", "relatief/");
    Persoon(1100, 1000);
    FDb.Db().CommitRetaining();
    modData->ReallyDeletePersoon(1100);
    FDb.Db().CommitRetaining();
    EXPECT_FALSE(Bestaat(1100));
    // The row is gone but the folder under the relative root stays, while area 2's folder under
    // its usable root is deleted.
    EXPECT_TRUE(fs::exists(FDir.Path() / "relatief/pp2/p1100/brief.txt"));
    EXPECT_FALSE(fs::exists(modData->GetPersoonMap(2, 1100)));
    fs::current_path(oud);
}

TEST_P(DeletesTest, ForgettingPersons) {
    TmodData& m = *modData;
    // Snapshot 1000 is in progress (HUIDIG 1) and snapshot 1001 is finished.
    FDb.Exec("INSERT INTO GES_BEDRIJF (GES_BEDRIJFID, BEDRIJFNR, HUIDIG) VALUES (1000, 1000, 1)");  // in progress
    FDb.Exec("INSERT INTO GES_BEDRIJF (GES_BEDRIJFID, BEDRIJFNR, HUIDIG) VALUES (1001, 1000, 0)");  // finished
    Persoon(1101, 0);  // started six years ago, never ended (twice)
    GesRol(1101, JarenGeleden(6), "NULL");
    GesRol(1101, JarenGeleden(6), "NULL");
    Persoon(1102, 0);  // ended four years ago
    GesRol(1102, JarenGeleden(8), JarenGeleden(4));
    Persoon(1103, 0);  // no dates at all
    GesRol(1103, "NULL", "NULL");
    Persoon(1104, 1001);  // ended long ago, still a current role
    GesRol(1104, JarenGeleden(9), JarenGeleden(7));
    Persoon(1105, 0);  // the application in progress
    GesRol(1105, JarenGeleden(6), "NULL", "1000");
    GesRol(1105, "NULL", "NULL", "1000");
    Persoon(1106, 0);  // a finished snapshot
    GesRol(1106, JarenGeleden(6), "NULL", "1001");
    FDb.Db().CommitRetaining();

    // Nothing old enough: the dateless roles stay too.
    m.ForgetPersonen(50);
    FDb.Db().CommitRetaining();
    // 2 + 1 + 1 + 1 + 2 + 1 history rows: with 50 years nothing is old enough, and rows without
    // dates are kept too.
    EXPECT_EQ(Count("select count(*) from ges_rolpersoon"), 8);

    // With 5 years, 1101 (open for six years), 1103 (no dates), 1104 (ended seven years ago) and
    // 1106 (finished snapshot) lose their history. 1102 ended only four years ago and 1105 belongs
    // to the snapshot in progress, so both keep theirs.
    m.ForgetPersonen(5);
    FDb.Db().CommitRetaining();
    // No message means the run raised no error.
    EXPECT_TRUE(FMeldingen->Texts.empty());
    for (int p : {1101, 1103, 1104, 1106})
        EXPECT_EQ(Count(Format("select count(*) from ges_rolpersoon where persoonnr = %d", p)), 0) << p;
    EXPECT_EQ(Count("select count(*) from ges_rolpersoon where persoonnr = 1102"), 1);
    EXPECT_EQ(Count("select count(*) from ges_rolpersoon where persoonnr = 1105"), 2);
    for (int p : {1101, 1103, 1106}) {
        EXPECT_FALSE(Bestaat(p)) << p;
        EXPECT_FALSE(MappenBestaan(p)) << p;
    }
    // 1104 loses its history but stays as a person, because of its current role at 1001.
    for (int p : {1102, 1104, 1105}) EXPECT_TRUE(Bestaat(p)) << p;
}

TEST_P(DeletesTest, AFailedForgetRunReportsAndRollsBack) {
    FDb.SetInstelling("gba_service_aan", "ja");
    Persoon(1101, 0, "111222333");
    GesRol(1101, JarenGeleden(6), "NULL");
    FDb.Db().CommitRetaining();
    // The first cancel throws. ForgetPersonen catches it, reports it as an error message and rolls
    // back, so the call below does not throw.
    FFaalBij = 1;
    modData->ForgetPersonen(5);
    // Committing after the failed run shows that nothing from it was left pending.
    FDb.Db().CommitRetaining();
    ASSERT_EQ(FMeldingen->Texts.size(), 1u);
    EXPECT_EQ(FMeldingen->Types[0], mtError);
    EXPECT_TRUE(FMeldingen->Texts[0].starts_with("Exception in TmodDataParent.ForgetPersonen. Details:"));
    EXPECT_NE(FMeldingen->Texts[0].find("registry down"), std::string::npos);
    EXPECT_EQ(Count("select count(*) from ges_rolpersoon"), 1);
    EXPECT_TRUE(Bestaat(1101));
    EXPECT_TRUE(MappenBestaan(1101));
}

// Every test runs once on SQLite and once on PostgreSQL.
INSTANTIATE_TEST_SUITE_P(Backends, DeletesTest, ::testing::Values(TestBackend::Sqlite, TestBackend::PostgreSQL),
                         TestBackendName);

}  // namespace
