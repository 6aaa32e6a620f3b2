// The upload of a subject's document files against a fake eDocs, a fake
// ZS-DMS and a fake case store: outside ids in EXTERNID, checksums, the
// rows that share a file, and local files deleted only once every row that
// uses them has its id and the database object has committed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "CouplingsTest.h"
#include "OutsideDocumentsTest.h"
#include "Data/RecordingNotifier.h"
#include "FakeEDocs.h"
#include "FakeZakenmagazijn.h"
#include "FakeZsDms.h"
#include "dmDataParent.h"
#include "qvlibFiles.h"
#include "uEdocsScreenLogic.h"
#include "uExternDocument.h"
#include "uZakenmagazijnClient.h"

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

namespace {

namespace fs = std::filesystem;

// Fixed time returned by the logic's clock. A case date after it goes to the ZS-DMS as this date,
// so the 2099 permit below is expected as "20240315".
const TDateTime cNu = EncodeDateTime(2024, 3, 15, 10, 30, 0, 0);

// Each test gets a SQLite database with the shared seed, a temporary folder tree, and one fake
// HTTP peer. The eDocs, ZS-DMS and case-store fakes all answer through that peer. The logic's
// clock and its text callbacks are redirected into the fixture.
class EdocsScreenTest : public CouplingDbTest {
protected:
    // The configuration is written into the database before the subject folder of subject 10 is
    // asked for, so GetSubjectPath sees this test's document root.
    void SetUp() override {
        CouplingDbTest::SetUp();
        FDataHome = std::make_unique<TDataHomeGuard>(FDir.Str() + "/data");
        FDb.SetInstelling("doelbestanden", FDir.Folder() + "docs");
        FDb.SetInstelling("edocs_koppeling", "ja");
        FDb.SetInstelling("edocs_server_adres", FEDocs.Url());
        FDb.SetInstelling("zakenmagazijn_server_adres_base", FPeer.Url(""));
        // The global case-store client is created only after its base address points at the fake
        // peer. It is torn down again in TearDown.
        ZakenmagazijnClient = std::make_unique<TZakenmagazijnClient>(1);
        // Error and information messages then land in FNotifier->Texts and Types, where the tests
        // count and compare them.
        SetDataNotifier(FNotifier);
        FMap = modDataParent->GetSubjectPath(10);
        fs::create_directories(FMap);
        FLogic.Clock = [] { return cNu; };
        // Captions get a "caption " prefix so that they and panel texts can share one ordered list
        // and still be told apart.
        FLogic.OnCaption = [this](const std::string& t) { FTeksten.push_back("caption " + t); };
        FLogic.OnPanelText = [this](const std::string& t) { FTeksten.push_back(t); };
    }
    // Undoes SetUp in reverse order, so that no global client or notifier outlives the fakes it
    // refers to.
    void TearDown() override {
        SetDataNotifier(nullptr);
        ZakenmagazijnClient.reset();
        FDataHome.reset();
        CouplingDbTest::TearDown();
    }
    // Switches the outside service to ZS-DMS and points its settings at the fake. Tests that do
    // not call this run against eDocs, which SetUp switches on.
    void ZsDmsAan() {
        FDb.SetInstelling("zsdms_externe_service_aan", "ja");
        ZsDmsInstellingen(FDb, FZsDms);
    }
    // A file in the subject's folder.
    std::string Bestand(const std::string& Naam, const std::string& Inhoud = "inhoud") {
        // Rows store only the bare name, which the logic resolves against the subject folder. The
        // test keeps the full path it gets back to check whether the file still exists.
        testsupport::WriteFile(FMap + Naam, Inhoud);
        return FMap + Naam;
    }
    void Vergunning(int ID, int Zaak, const std::string& Pad, const std::string& Datum) {
        // Every permit belongs to subject 10 with product type 1. The date becomes VERLENINGDATUM,
        // which the ZS-DMS test expects as the document's creation date.
        FDb.Exec(Format("INSERT INTO VERGUNNING (VERGUNNINGID, SUBJECTNR, ZAAKNR, PRODUKTTYPENR, PAD, VERLENINGDATUM) "
                        "VALUES (%d, 10, %d, 1, '%s', to_date('%s', 'yyyy-mm-dd'))",
                        ID, Zaak, Pad, Datum));
    }
    void Document(int ID, int Zaak, const std::string& Pad, const std::string& Beschrijving = "") {
        // NAAM becomes "Naam <ID>", which the ZS-DMS expects as the title. An empty description
        // reaches eDocs as "Onbekend".
        FDb.Exec(Format("INSERT INTO DOCUMENT (DOCUMENTID, SUBJECTNR, ZAAKNR, PRODUKTTYPENR, PAD, NAAM, BESCHRIJVING, "
                        "DATUM) VALUES (%d, 10, %d, 1, '%s', 'Naam %d', '%s', to_date('2024-02-01', 'yyyy-mm-dd'))",
                        ID, Zaak, Pad, ID, Beschrijving));
    }
    std::string Kolom(const std::string& Tabel, int ID, const std::string& Kolom) {
        // The key column is derived from the table name. For example, Kolom("vergunning", 1000,
        // "externid") runs "select externid from vergunning where vergunningid = 1000".
        return FDb.Db().GetTextFmt("select %s from %s where %sid = %d", {Kolom, Tabel, Tabel, ID});
    }
    // Local files are only removed at this commit. The tests check for them just before and just
    // after it.
    void Commit() { FDb.Db().CommitRetaining(); }

    // The fakes take FPeer in their initialisers, so FPeer has to be declared before them: members
    // are built in declaration order.
    testsupport::TempDir FDir;
    TFakeHttpPeer FPeer;
    TFakeEDocs FEDocs{FPeer};
    TFakeZsDms FZsDms{FPeer};
    TFakeZakenmagazijn FZaken{FPeer};
    std::shared_ptr<RecordingNotifier> FNotifier = std::make_shared<RecordingNotifier>();
    std::unique_ptr<TDataHomeGuard> FDataHome;
    std::string FMap;
    TEdocsScreenLogic FLogic;
    std::vector<std::string> FTeksten;
};

TEST_F(EdocsScreenTest, APermitFileSharedWithADocumentIsAddedForBothAndDeletedOnceAfterTheCommit) {
    const std::string pad = Bestand("besluit.pdf");
    Vergunning(1000, 40, "besluit.pdf", "2024-01-20");
    // Both rows point at one file, the second one through a stored Windows folder. The test
    // expects one upload per row but only one local delete.
    Document(1000, 40, "oude map\\besluit.pdf");  // the same file under a stored Windows path
    FLogic.Run(10);

    const auto regs = FEDocs.Registraties();
    // Registrations arrive in group order: the permit first, then the document.
    ASSERT_EQ(regs.size(), 2u);
    EXPECT_EQ(regs[0].Omschrijving, "Vergunning");
    EXPECT_EQ(regs[0].Type, DocumentTypeStrings[dtBesluit]);
    EXPECT_EQ(regs[1].Omschrijving, "Onbekend");  // the document's empty description
    EXPECT_EQ(regs[1].Type, DocumentTypeStrings[dtBijlage]);
    // Both rows belong to case 40, whose external key in the seed is ZK-2024-0040.
    for (const auto& r : regs) EXPECT_EQ(r.Zaak, "ZK-2024-0040");
    // Outside ids follow the fake's registration order, so the permit gets DOC-1 and the document
    // gets DOC-2.
    EXPECT_EQ(Kolom("vergunning", 1000, "externid"), "DOC-1");
    EXPECT_EQ(Kolom("document", 1000, "externid"), "DOC-2");
    EXPECT_EQ(Kolom("vergunning", 1000, "md5checksum"), TmodDataParent::GetMD5(pad));
    // The document group gets no checksum, even though its file is the same one as the permit's.
    EXPECT_EQ(Kolom("document", 1000, "md5checksum"), "");
    EXPECT_THAT(FNotifier->Texts, IsEmpty());
    // One panel text per group in processing order. The persons group is announced although
    // subject 10 has no person documents here.
    EXPECT_THAT(FTeksten, ElementsAre("caption eDocs", "Communiceren met eDocs (Vergunning)",
                                      "Communiceren met eDocs (Personen)", "Communiceren met eDocs (Documenten)"));

    EXPECT_TRUE(fs::exists(pad));  // not before the commit
    Commit();
    EXPECT_FALSE(fs::exists(pad));
    // The file is counted once in the log although two rows used it.
    EXPECT_EQ(FLog.Count("deleted locally: " + pad), 1);
}

TEST_F(EdocsScreenTest, ARollbackKeepsTheFileForTheNextRun) {
    const std::string pad = Bestand("besluit.pdf");
    Vergunning(1000, 40, "besluit.pdf", "2024-01-20");
    // The seed rows are committed first, so the rollback below undoes only what the run wrote.
    Commit();
    FLogic.Run(10);
    EXPECT_EQ(Kolom("vergunning", 1000, "externid"), "DOC-1");
    // Undoes the outside id. The commit that follows must not delete the file, because the rows
    // that would justify the delete are gone.
    FDb.Db().Rollback();
    Commit();
    EXPECT_TRUE(fs::exists(pad));
    // With EXTERNID empty again, the next run uploads the row anew and still finds the file.
    EXPECT_EQ(Kolom("vergunning", 1000, "externid"), "");
}

TEST_F(EdocsScreenTest, AFailedAddOfARowSharingTheFileKeepsTheFile) {
    const std::string pad = Bestand("besluit.pdf");
    Vergunning(1000, 40, "besluit.pdf", "2024-01-20");
    Document(1000, 40, "besluit.pdf", "Besluit");
    FEDocs.SetRegistratieFoutVanaf(2);  // the permit gets in, the document never
    FLogic.Run(10);

    // The permit keeps the id it got. That is not enough to free the file while the document row
    // that shares it has none.
    EXPECT_EQ(Kolom("vergunning", 1000, "externid"), "DOC-1");
    EXPECT_EQ(Kolom("document", 1000, "externid"), "");
    // Reported in the same-file pass and again in the documents group.
    ASSERT_EQ(FNotifier->Texts.size(), 2u);
    // The first message names the full local path of the shared file.
    EXPECT_THAT(FNotifier->Texts[0], HasSubstr("Fout bij uploaden van document " + pad + " naar eDocs."));
    Commit();
    EXPECT_TRUE(fs::exists(pad));
}

TEST_F(EdocsScreenTest, EveryGroupGetsItsIdAndAllButDocumentsTheirChecksum) {
    const std::string vergunning = Bestand("vergunning.pdf", "v");
    const std::string aanhangsel = Bestand("aanhangsel.pdf", "a");
    const std::string ontheffing = Bestand("ontheffing.pdf", "o");
    const std::string document = Bestand("document.pdf", "d");
    // The person document lies outside the subject folder and is stored with its full path.
    const std::string persoon = FDir.Str() + "/paspoort.pdf";
    testsupport::WriteFile(persoon, "p");
    Vergunning(1000, 40, "vergunning.pdf", "2024-01-20");
    // An appendix has no subject of its own and hangs on case 43, which has no external key in the
    // seed.
    FDb.Exec("INSERT INTO AANHANGSEL (AANHANGSELID, ZAAKNR, PAD) VALUES (1000, 43, 'aanhangsel.pdf')");
    FDb.Exec("INSERT INTO ONTHEFFING (ONTHEFFINGID, SUBJECTNR, ZAAKNR, PAD, BESCHRIJVING) "
             "VALUES (1000, 10, 40, 'ontheffing.pdf', 'Ontheffing terras')");
    FDb.Exec(Format("INSERT INTO DOCUMENTP (DOCUMENTPID, PERSOONNR, NAAM, PAD) VALUES (1000, 20, 'Paspoort', '%s')",
                    persoon));
    Document(1000, 40, "document.pdf", "Brief");
    // A document of a negative product type stays.
    FDb.Exec("INSERT INTO DOCUMENT (DOCUMENTID, SUBJECTNR, ZAAKNR, PRODUKTTYPENR, PAD) "
             "VALUES (1001, 10, 40, -1, 'document.pdf')");
    FLogic.Run(10);

    EXPECT_THAT(FNotifier->Texts, IsEmpty());
    // These four groups are expected to get both an outside id and the MD5 of their own file.
    for (const auto& [tabel, bestand] : std::vector<std::pair<std::string, std::string>>{
             {"vergunning", vergunning}, {"aanhangsel", aanhangsel}, {"ontheffing", ontheffing}, {"documentp", persoon}}) {
        EXPECT_THAT(Kolom(tabel, 1000, "externid"), testing::StartsWith("DOC-")) << tabel;
        EXPECT_EQ(Kolom(tabel, 1000, "md5checksum"), TmodDataParent::GetMD5(bestand)) << tabel;
    }
    EXPECT_THAT(Kolom("document", 1000, "externid"), testing::StartsWith("DOC-"));
    EXPECT_EQ(Kolom("document", 1000, "md5checksum"), "");
    // The row with product type -1 is left alone, so it keeps an empty EXTERNID.
    EXPECT_EQ(Kolom("document", 1001, "externid"), "");
    // Case 43 had no key: it got a new number, registered in eDocs; the
    // person document went into one new case of its own.
    const std::string zaak43 = Kolom("zaak", 43, "externezaaksleutel");
    EXPECT_EQ(zaak43, "KOR.2024.0007");
    const auto zaken = FEDocs.Zaken();
    // Exactly two new cases reach eDocs: case 43's new number first, then the person document's
    // case.
    ASSERT_EQ(zaken.size(), 2u);
    EXPECT_EQ(zaken[0].first, zaak43);
    EXPECT_EQ(zaken[1].first, "KOR.2024.0008");
    Commit();
    // The person file is deleted too, although it lies outside the subject folder.
    EXPECT_FALSE(fs::exists(vergunning));
    EXPECT_FALSE(fs::exists(persoon));
    EXPECT_FALSE(fs::exists(document));
}

TEST_F(EdocsScreenTest, AMissingDocumentWithAnUnsentMailIsSkipped) {
    // A mail file is present next to the missing text file the document row names.
    const std::string mail = Bestand("bericht.qvmail");
    Document(1000, 40, "bericht.txt");
    FLogic.Run(10);
    EXPECT_TRUE(FEDocs.Registraties().empty());
    // Both log lines are expected: one written when the missing file is detected, one when the row
    // is skipped.
    EXPECT_TRUE(FLog.Has("File does not exist: " + FMap + "bericht.txt"));
    EXPECT_TRUE(FLog.Has("Unsent email. Don't send to eDocs."));
    EXPECT_TRUE(FLog.Has("file does not exist: " + FMap + "bericht.txt"));
    EXPECT_EQ(Kolom("document", 1000, "externid"), "");
    Commit();
    // Nothing was uploaded, so the mail file stays after the commit.
    EXPECT_TRUE(fs::exists(mail));
}

TEST_F(EdocsScreenTest, ZsDmsCaseWithoutKeyIsReportedOnceAndItsFilesStay) {
    ZsDmsAan();
    const std::string toekomst = Bestand("toekomst.pdf");
    const std::string verleden = Bestand("verleden.pdf");
    const std::string zonder1 = Bestand("zonder1.pdf");
    const std::string zonder2 = Bestand("zonder2.pdf");
    Vergunning(1000, 40, "toekomst.pdf", "2099-01-01");  // a future date goes as now
    Vergunning(1001, 40, "verleden.pdf", "2023-05-01");
    Vergunning(1002, 41, "zonder1.pdf", "2023-05-01");  // case 41 has no external key
    Document(1002, 41, "zonder2.pdf", "Brief");
    FLogic.Run(10);

    // Case 41 has two rows without a key, yet only one information message is expected for it.
    ASSERT_EQ(FNotifier->Texts.size(), 1u);
    EXPECT_EQ(FNotifier->Types[0], mtInformation);
    // The message names the case's product type through GetProduktType.
    EXPECT_EQ(FNotifier->Texts[0],
              "De zaak betreffende \"" + modDataParent->GetProduktType(1) +
                  "\" heeft geen externe zaaksleutel. De bijbehorende documenten worden niet geüpload.");
    const auto docs = FZsDms.Documenten();
    ASSERT_EQ(docs.size(), 2u);
    // The permit dated 2099 goes as cNu's date. The 2023 permit keeps its own date.
    EXPECT_EQ(docs[0].Creatiedatum, "20240315");
    EXPECT_EQ(docs[1].Creatiedatum, "20230501");
    EXPECT_EQ(docs[0].ZaakIdentificatie, "ZK-2024-0040");
    // The author is the user of the row's case, not the user of the session.
    EXPECT_EQ(docs[0].Auteur, "Piet Behandelaar");
    // EXTERNID takes the identification the ZS-DMS returned.
    EXPECT_EQ(Kolom("vergunning", 1000, "externid"), docs[0].Identificatie);
    EXPECT_EQ(Kolom("vergunning", 1002, "externid"), "");
    EXPECT_EQ(Kolom("document", 1002, "externid"), "");
    EXPECT_THAT(FZsDms.Fouten(), IsEmpty());
    Commit();
    EXPECT_FALSE(fs::exists(toekomst));
    EXPECT_TRUE(fs::exists(zonder1));
    // The files of case 41 stay, because their rows got no id.
    EXPECT_TRUE(fs::exists(zonder2));
}

// A row that eDocs holds already gets a new version only when its file
// changed; either way the row counts as done, so its file is deleted.
TEST_F(EdocsScreenTest, ARowWithAnOutsideIdGetsANewVersionOnlyWhenItsFileChanged) {
    // eDocs already holds DOC-7 with content "oud" and DOC-8 with content "brief". The local files
    // decide whether each one gets a new version.
    for (const auto& [id, inhoud] : {std::pair{"DOC-7", "oud"}, {"DOC-8", "brief"}}) {
        TFakeEDocs::TDocument d;
        d.Id = id;
        d.ContentType = ".pdf";
        d.Versies = {inhoud};
        FEDocs.AddDocument(d);
    }
    // "nieuw" differs from DOC-7's stored "oud", so only this file is expected to be sent as a new
    // version. brief.pdf matches DOC-8 and is not sent.
    const std::string besluit = Bestand("besluit.pdf", "nieuw");
    const std::string brief = Bestand("brief.pdf", "brief");
    Vergunning(1000, 40, "besluit.pdf", "2024-01-20");
    Document(1000, 40, "brief.pdf", "Brief");
    FDb.Exec("UPDATE VERGUNNING SET EXTERNID = 'DOC-7' WHERE VERGUNNINGID = 1000");
    FDb.Exec("UPDATE DOCUMENT SET EXTERNID = 'DOC-8' WHERE DOCUMENTID = 1000");
    FLogic.Run(10);

    EXPECT_THAT(FNotifier->Texts, IsEmpty());
    // Rows that already have an id are never registered again.
    EXPECT_TRUE(FEDocs.Registraties().empty());
    const auto versies = FEDocs.NieuweVersies();
    ASSERT_EQ(versies.size(), 1u);
    EXPECT_EQ(versies[0].Id, "DOC-7");
    EXPECT_EQ(versies[0].Inhoud, "nieuw");
    EXPECT_EQ(versies[0].Bestandnaam, "besluit.pdf");
    EXPECT_TRUE(FLog.Has("update in eDocs: " + besluit));
    // The unchanged brief is still logged as an update and treated as done, so its file goes at
    // the commit.
    EXPECT_TRUE(FLog.Has("update in eDocs: " + brief));
    EXPECT_EQ(Kolom("vergunning", 1000, "externid"), "DOC-7");
    // Only the changed row's checksum is rewritten, to the MD5 of the new content.
    EXPECT_EQ(Kolom("vergunning", 1000, "md5checksum"), TmodDataParent::GetMD5(besluit));
    EXPECT_EQ(Kolom("document", 1000, "externid"), "DOC-8");
    EXPECT_TRUE(fs::exists(besluit));
    Commit();
    EXPECT_FALSE(fs::exists(besluit));
    EXPECT_FALSE(fs::exists(brief));
}

// The ZS-DMS cannot take a new version: the row is reported, its file stays,
// and the run goes on with the next row.
TEST_F(EdocsScreenTest, ZsDmsRowWithAnOutsideIdIsReportedAndItsFileStays) {
    ZsDmsAan();
    const std::string besluit = Bestand("besluit.pdf");
    const std::string brief = Bestand("brief.pdf");
    Vergunning(1000, 40, "besluit.pdf", "2024-01-20");
    // With an outside id in place, the ZS-DMS is asked to update the document instead of adding
    // it.
    FDb.Exec("UPDATE VERGUNNING SET EXTERNID = 'ZS-7' WHERE VERGUNNINGID = 1000");
    Document(1000, 40, "brief.pdf", "Brief");
    FLogic.Run(10);

    ASSERT_EQ(FNotifier->Texts.size(), 1u);
    // The update is reported as an error, not as information.
    EXPECT_EQ(FNotifier->Types[0], mtError);
    EXPECT_EQ(FNotifier->Texts[0], "Fout bij uploaden van document " + besluit +
                                       " naar DMS. Originele foutmelding: Not implemented: TZsDmsClient.UpdateDocument.");
    EXPECT_TRUE(FLog.Has("update in DMS: " + besluit));
    EXPECT_EQ(Kolom("vergunning", 1000, "externid"), "ZS-7");
    // The row keeps its id and gets no checksum, because the update did not go through.
    EXPECT_EQ(Kolom("vergunning", 1000, "md5checksum"), "");
    const auto docs = FZsDms.Documenten();
    ASSERT_EQ(docs.size(), 1u);
    // The brief without an id is still added as a new ZS-DMS document after the failure, so the
    // run went on.
    EXPECT_EQ(Kolom("document", 1000, "externid"), docs[0].Identificatie);
    Commit();
    EXPECT_TRUE(fs::exists(besluit));
    EXPECT_FALSE(fs::exists(brief));
}

// What each group hands on: eDocs takes the description, the kind, the file
// name and, as author, the user of the session; the ZS-DMS takes the title
// of the group and the user of the row's case.
class EdocsScreenGroupsTest : public EdocsScreenTest {
protected:
    void SetUp() override {
        EdocsScreenTest::SetUp();
        // The session user differs from the user of the cases, so the two kinds of author can be
        // told apart in the expectations.
        modDataParent->SetGebruikernummer(4);  // "Agent Jansen"; the cases are Piet's
        Vergunning(1000, 40, "vergunning.pdf", "2024-01-20");
        FDb.Exec("INSERT INTO AANHANGSEL (AANHANGSELID, ZAAKNR, PAD) VALUES (1000, 40, 'aanhangsel.pdf')");
        FDb.Exec("INSERT INTO ONTHEFFING (ONTHEFFINGID, SUBJECTNR, ZAAKNR, PAD, BESCHRIJVING) "
                 "VALUES (1000, 10, 40, 'ontheffing.pdf', 'Ontheffing terras')");
        Document(1000, 40, "document.pdf", "Brief");
        // Each file's content is its own name, so the four files have different content.
        for (const char* naam : {"vergunning.pdf", "aanhangsel.pdf", "ontheffing.pdf", "document.pdf"})
            Bestand(naam, naam);
    }
};

TEST_F(EdocsScreenGroupsTest, EDocsGetsTheDescriptionKindFileNameAndTheSessionsUser) {
    const std::string persoon = FDir.Str() + "/paspoort.pdf";
    testsupport::WriteFile(persoon, "p");
    FDb.Exec(Format("INSERT INTO DOCUMENTP (DOCUMENTPID, PERSOONNR, NAAM, PAD) VALUES (1000, 20, 'Paspoort', '%s')",
                    persoon));
    FLogic.Run(10);

    EXPECT_THAT(FNotifier->Texts, IsEmpty());
    std::vector<std::string> gezien;
    for (const auto& r : FEDocs.Registraties())
        gezien.push_back(r.Bestandnaam + "|" + r.Omschrijving + "|" + r.Type + "|" + r.Auteur);
    const std::string besluit = DocumentTypeStrings[dtBesluit];
    const std::string bijlage = DocumentTypeStrings[dtBijlage];
    // Permit, appendix and exemption are all described as "Vergunning" of the besluit kind. The
    // person document comes before the documents group, in the same order as the panel texts.
    EXPECT_THAT(gezien, ElementsAre("vergunning.pdf|Vergunning|" + besluit + "|Agent Jansen",
                                    "aanhangsel.pdf|Vergunning|" + besluit + "|Agent Jansen",
                                    "ontheffing.pdf|Vergunning|" + besluit + "|Agent Jansen",
                                    "paspoort.pdf|Persoondocument|" + bijlage + "|Agent Jansen",
                                    "document.pdf|Brief|" + bijlage + "|Agent Jansen"));
}

TEST_F(EdocsScreenGroupsTest, ZsDmsGetsTheTitleOfEachGroupAndTheUserOfTheCase) {
    ZsDmsAan();
    FLogic.Run(10);

    EXPECT_THAT(FNotifier->Texts, IsEmpty());
    std::vector<std::string> gezien;
    for (const auto& d : FZsDms.Documenten())
        gezien.push_back(d.Titel + "|" + d.Beschrijving + "|" + d.Auteur + "|" + d.ZaakIdentificatie);
    // The ZS-DMS title differs per group. The permit uses the product name, the appendix uses that
    // name with a prefix, the exemption uses its BESCHRIJVING and the document uses its NAAM.
    EXPECT_THAT(gezien, ElementsAre("Drank en Horeca|Vergunning|Piet Behandelaar|ZK-2024-0040",
                                    "Aanhangsel Drank en Horeca|Vergunning|Piet Behandelaar|ZK-2024-0040",
                                    "Ontheffing terras|Vergunning|Piet Behandelaar|ZK-2024-0040",
                                    "Naam 1000|Brief|Piet Behandelaar|ZK-2024-0040"));
}

TEST_F(EdocsScreenTest, GetFileKeepsTheBaseNameInsideTheAppDataFolder) {
    TFakeEDocs::TDocument d;
    d.Id = "DOC-9";
    d.ContentType = ".pdf";
    d.Versies = {"versie 1"};
    FEDocs.AddDocument(d);
    // Of "..\\x/y.pdf" only the part after the last separator of either kind is kept. That part is
    // prefixed with the subject number and an underscore, giving "10_y.pdf" in the kormedocs
    // app-data folder.
    const std::string pad = TEdocsScreenLogic::GetFile(10, "DOC-9", "..\\x/y.pdf");
    EXPECT_EQ(pad, GetAppDataFolder("kormedocs") + "10_y.pdf");
    EXPECT_EQ(testsupport::ReadFile(pad), "versie 1");
    // Names that leave no usable base name are refused with EArgumentException instead of being
    // written.
    for (const char* naam : {"map/..", ".", ""})
        EXPECT_THROW(TEdocsScreenLogic::GetFile(10, "DOC-9", naam), EArgumentException) << naam;
}

}  // namespace
