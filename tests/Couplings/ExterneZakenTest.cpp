// Outside cases and documents of a subject through the registered couplings:
// closing cases in the case store or the ZS-DMS, the queued ZS-DMS document
// messages, a local file registered as a document, and sealing the stored
// files. Against the fake case store, ZS-DMS and eDocs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>

#include "CouplingsTest.h"
#include "OutsideDocumentsTest.h"
#include "Data/DataTestTools.h"
#include "Data/RecordingNotifier.h"
#include "FakeEDocs.h"
#include "FakeZakenmagazijn.h"
#include "FakeZsDms.h"
#include "dmData.h"
#include "qvlibFiles.h"
#include "uDataCouplings.h"
#include "uKormDataCouplings.h"
#include "uZakenmagazijnClient.h"

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

namespace {

namespace fs = std::filesystem;

// The database, the couplings registered, the fakes and the folders of one
// test; on both backends.
class ExterneZakenTest : public SessionDbTest {
protected:
    // Only the outside services each test switches on are used. The ZS-DMS fake is configured but
    // stays off until a test turns it on.
    void SetUp() override {
        SessionDbTest::SetUp();
        if (IsSkipped()) return;
        FDataHome = std::make_unique<TDataHomeGuard>(FDir.Str() + "/data");
        FDb.SetInstelling("doelbestanden", FDir.Folder() + "docs");
        FDb.SetInstelling("zakenmagazijn_server_adres_base", FPeer.Url(""));
        FDb.SetInstelling("edocs_server_adres", FEDocs.Url());
        ZsDmsInstellingen(FDb, FZsDms);
        ZakenmagazijnClient = std::make_unique<TZakenmagazijnClient>(1);
        SetDataNotifier(FNotifier);
        SetDataCouplings(std::make_shared<TKormDataCouplings>());
        // The outside cases of subject 10 (40 and 42 share key ZK-2024-0040) open.
        FDb.Exec("update zaak set externezaakgesloten = 0 where subjectnr = 10");
        // Committed so that the open state and the settings hold before the couplings run.
        FDb.Db().CommitRetaining();
    }
    void TearDown() override {
        SetDataCouplings(nullptr);
        SetDataNotifier(nullptr);
        ZakenmagazijnClient.reset();
        FDataHome.reset();
    }
    void Aan(const char* Naam, bool Waarde) { FDb.SetInstelling(Naam, Waarde ? "ja" : "nee"); }
    // Ids of subject 10's closed cases, sorted so the tests can compare them with a fixed vector.
    std::vector<int> Gesloten() {
        std::vector<int> r;
        auto q = FDb.Db().OpenQuery("select zaakid from zaak where subjectnr = 10 and externezaakgesloten = 1 "
                                    "order by zaakid");
        for (; !q->Eof(); q->Next()) r.push_back(q->Fields(0).AsInteger());
        return r;
    }
    std::string Tekst(const std::string& Sql) { return FDb.Db().GetText(Sql); }

    LogCapture FLog;
    testsupport::TempDir FDir;
    TFakeHttpPeer FPeer;
    TFakeEDocs FEDocs{FPeer};
    TFakeZsDms FZsDms{FPeer};
    TFakeZakenmagazijn FZaken{FPeer};
    std::shared_ptr<RecordingNotifier> FNotifier = std::make_shared<RecordingNotifier>();
    std::unique_ptr<TDataHomeGuard> FDataHome;
};

// ------------------------------------------------------------------ closing cases

TEST_P(ExterneZakenTest, ClosingCasesCallsOnlyTheCouplingThatIsOn) {
    // The case store knows ZK-2024-0040, the key shared by cases 40 and 42.
    FZaken.Zaken.insert("ZK-2024-0040");
    FDb.Exec("update zaak set besluit = 'Verleen vergunning', besluitdd = to_date('2024-03-01', 'yyyy-mm-dd') "
             "where zaakid = 40");
    struct Case {
        const char* Naam;
        bool Zakenmagazijn, ZsDms, Weiger;
        std::vector<int> Gesloten;
        size_t Statussen, ZsDmsCalls, Meldingen;
    };
    // Cases 40 and 42 share one key, so the case store gets two AF statuses. With both switched
    // on, the case store is used and the ZS-DMS is not called. When the store refuses, only its
    // two cases stay open, with one message each.
    const Case cases[] = {
        {"both off", false, false, false, {40, 41, 42, 43}, 0, 0, 0},
        {"case store", true, false, false, {40, 41, 42, 43}, 2, 0, 0},
        {"both on", true, true, false, {40, 41, 42, 43}, 2, 0, 0},
        // Case 41's decision "Verleend" has no outside result: that case fails.
        {"ZS-DMS", false, true, false, {40, 42, 43}, 0, 2, 1},
        // The case store does not confirm the cases it knows.
        {"case store says no", true, false, true, {41, 43}, 2, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Naam);
        // Every row starts from open cases and case 41's decision, so the rows do not depend on
        // each other.
        FDb.Exec("update zaak set externezaakgesloten = 0 where subjectnr = 10");
        FDb.Exec("update zaak set besluit = 'Verleend' where zaakid = 41");
        Aan("zakenmagazijn_koppeling", c.Zakenmagazijn);
        Aan("zsdms_externe_service_aan", c.ZsDms);
        FZaken.WeigerStatus = c.Weiger;
        FZaken.Statussen.clear();
        FNotifier->Texts.clear();
        // The fake's call list only grows, so each row checks the number of calls it added.
        const size_t calls = FZsDms.Calls().size();
        modData->SluitExterneZaken(10);
        EXPECT_EQ(Gesloten(), c.Gesloten);
        EXPECT_EQ(FZaken.Statussen.size(), c.Statussen);
        for (const auto& [zaak, code] : FZaken.Statussen) EXPECT_EQ(zaak + " " + code, "ZK-2024-0040 AF");
        EXPECT_EQ(FZsDms.Calls().size() - calls, c.ZsDmsCalls);
        EXPECT_EQ(FNotifier->Texts.size(), c.Meldingen);
        for (const std::string& t : FNotifier->Texts) EXPECT_THAT(t, HasSubstr("TmodData.SluitExterneZaken: "));
    }
    // The ZS-DMS run: status AF, then the decision and its date, for the one
    // case with an outside type and key.
    std::vector<std::string> operaties;
    // All ZS-DMS calls come from the "ZS-DMS" row, because it is the only row that calls the
    // service.
    for (const auto& call : FZsDms.Calls()) operaties.push_back(call.Operatie);
    EXPECT_THAT(operaties, ElementsAre("actualiseerZaakstatus_Lk01", "updateZaak_Lk01"));
    EXPECT_THAT(FZsDms.Calls()[1].Body, HasSubstr("Verleend"));
    // The decision date 2024-03-01 is sent as "20240301".
    EXPECT_THAT(FZsDms.Calls()[1].Body, HasSubstr("20240301"));
    EXPECT_THAT(FZsDms.Fouten(), IsEmpty());
}

TEST_P(ExterneZakenTest, WithoutCouplingsNothingIsClosedWhileDocumentsAreLocal) {
    // Without registered couplings, the local end fails as a whole. One message is expected,
    // nothing is closed and no request reaches the peer.
    SetDataCouplings(nullptr);
    Aan("edocs_koppeling", true);
    Aan("zakenmagazijn_koppeling", true);
    modData->BeeindigExterneZaak(10);
    EXPECT_THAT(Gesloten(), IsEmpty());
    ASSERT_EQ(FNotifier->Texts.size(), 1u);
    EXPECT_THAT(FNotifier->Texts[0], HasSubstr("Fout bij afsluiten zaak. Originele foutmelding: "));
    EXPECT_TRUE(FPeer.Requests().empty());
}

TEST_P(ExterneZakenTest, EndingASubjectMovesItsFilesAndClosesItsCases) {
    Aan("edocs_koppeling", true);
    Aan("zakenmagazijn_koppeling", true);
    FZaken.Zaken.insert("ZK-2024-0040");
    const std::string bestand = modDataParent->GetSubjectFileName(10, "besluit.pdf");
    fs::create_directories(fs::path(bestand).parent_path());
    testsupport::WriteFile(bestand, "besluit");
    FDb.Exec("INSERT INTO VERGUNNING (VERGUNNINGID, SUBJECTNR, ZAAKNR, PRODUKTTYPENR, PAD) "
             "VALUES (1000, 10, 40, 1, 'besluit.pdf')");
    // The permit is uploaded to eDocs and all four cases are closed. Two statuses go to the case
    // store for the shared key.
    modData->BeeindigExterneZaak(10);
    EXPECT_THAT(FNotifier->Texts, IsEmpty());
    EXPECT_EQ(Tekst("select externid from vergunning where vergunningid = 1000"), "DOC-1");
    EXPECT_EQ(Gesloten(), (std::vector<int>{40, 41, 42, 43}));
    EXPECT_EQ(FZaken.Statussen.size(), 2u);
    FDb.Db().CommitRetaining();
    // The uploaded file is gone only after the commit.
    EXPECT_FALSE(fs::exists(bestand));
}

// ------------------------------------------------------------------ queued documents

std::string Bericht(const std::string& DocSleutel, const std::string& ZaakSleutel, const std::string& Naam) {
    // The fixture message with its document key, case key and file name replaced, so each test can
    // queue its own variant.
    std::string s = testsupport::Fixture("edcLk01.xml");
    s = StringReplace(s, "0014-DOC-2024-004567", DocSleutel);
    s = StringReplace(s, "0014-2024-000123", ZaakSleutel);
    return StringReplace(s, "StUF:bestandsnaam=\"aanvraag.pdf\"", "StUF:bestandsnaam=\"" + Naam + "\"");
}

class ZsDmsQueueTest : public ExterneZakenTest {
protected:
    void Queue(const std::string& DocSleutel, const std::string& ZaakSleutel, const std::string& Tekst) {
        // The message goes in as a blob bound to :bericht. The commit lets the processing run see
        // the row.
        FDb.Db().UpdateBlob(Format("insert into zsdmszaakhasdoc (externezaaksleutel, externedocsleutel, toegevoegddd, "
                                   "bericht) values ('%s', '%s', to_date('2024-05-13 10:30', 'yyyy-mm-dd hh24:mi'), "
                                   ":bericht)",
                                   ZaakSleutel, DocSleutel),
                            "bericht", Tekst);
        FDb.Db().CommitRetaining();
    }
    int Wachtend(const std::string& DocSleutel) {
        return FDb.Count(Format("select count(*) from zsdmszaakhasdoc where externedocsleutel = '%s'", DocSleutel));
    }
    bool TempBestanden() {
        // Leftover temporary files carry the ".tmpf" extension in the kormedocs folder.
        for (const auto& e : fs::directory_iterator(GetAppDataFolder("kormedocs")))
            if (e.path().extension() == ".tmpf") return true;
        return false;
    }
};

TEST_P(ZsDmsQueueTest, AMessageIsStoredOnceItsCaseExists) {
    Queue("DOC-1", "ZK-NIEUW", Bericht("DOC-1", "ZK-NIEUW", "../../x.pdf"));
    Queue("DOC-2", "ZK-ONBEKEND", Bericht("DOC-2", "ZK-ONBEKEND", "y.pdf"));
    // An unfinished message that cannot be parsed, for a case that does exist.
    Queue("DOC-3", "ZK-2024-0040", "<niet af");
    modData->ProcessTabelZsDmsZaakHasDoc(1);
    EXPECT_EQ(Wachtend("DOC-1"), 1);  // no case yet

    // Giving case 43 the waiting key lets the next pass store DOC-1 under subject 10.
    FDb.Exec("update zaak set externezaaksleutel = 'ZK-NIEUW' where zaakid = 43");
    modData->ProcessTabelZsDmsZaakHasDoc(1);
    FDb.Db().CommitRetaining();
    EXPECT_EQ(Wachtend("DOC-1"), 0);
    const std::string bestand = modDataParent->GetSubjectFileName(10, "x.pdf");
    // "../../x.pdf" is stored by its base name in the subject folder.
    EXPECT_TRUE(fs::exists(bestand));
    EXPECT_EQ(FDb.Count("select count(*) from document where subjectnr = 10 and naam = 'x.pdf'"), 1);
    // The unknown case and the unparsable message both stay queued. The parse failure is only
    // logged.
    EXPECT_EQ(Wachtend("DOC-2"), 1);
    EXPECT_EQ(Wachtend("DOC-3"), 1);
    EXPECT_TRUE(FLog.Has("Failed to add external document DOC-3 to KORM. Error: Error parsing XML. Line: 1"));
    EXPECT_FALSE(TempBestanden());
}

TEST_P(ZsDmsQueueTest, AFailingQueueDeleteLeavesNoDocumentRowAndNoTemporaryFile) {
    Queue("DOC-1", "ZK-2024-0040", Bericht("DOC-1", "ZK-2024-0040", "brief.pdf"));
    // With the queue delete refused, the document row added before it must not survive and no
    // temporary file may stay.
    RefuseRows(FDb.Db(), "weiger_wachtrij", "delete", "zsdmszaakhasdoc", "1 = 1");
    modData->ProcessTabelZsDmsZaakHasDoc(1);
    FDb.Db().CommitRetaining();
    EXPECT_EQ(FDb.Count("select count(*) from document where subjectnr = 10"), 0);
    EXPECT_TRUE(FLog.Has("Failed to add external document DOC-1 to KORM."));
    EXPECT_FALSE(TempBestanden());
}

INSTANTIATE_TEST_SUITE_P(Backends, ExterneZakenTest, ::testing::Values(TestBackend::Sqlite, TestBackend::PostgreSQL),
                         TestBackendName);
INSTANTIATE_TEST_SUITE_P(Backends, ZsDmsQueueTest, ::testing::Values(TestBackend::Sqlite, TestBackend::PostgreSQL),
                         TestBackendName);

// ------------------------------------------------------------------ local files

class DocumentQueryTest : public SessionDbTest {
protected:
    void SetUp() override {
        SessionDbTest::SetUp();
        if (IsSkipped()) return;
        FDb.SetInstelling("doelbestanden", FDir.Folder() + "docs");
        SetDataNotifier(FNotifier);
        // The source file lies outside the subject folder, so every add copies it.
        FBron = FDir.Str() + "/bron/brief.pdf";
        fs::create_directories(FDir.Path() / "bron");
        testsupport::WriteFile(FBron, "brief");
    }
    void TearDown() override { SetDataNotifier(nullptr); }

    testsupport::TempDir FDir;
    std::string FBron;
    std::shared_ptr<RecordingNotifier> FNotifier = std::make_shared<RecordingNotifier>();
};

TEST_P(DocumentQueryTest, RegistersACopyForTheProcess) {
    struct Case {
        const char* Naam;
        int ProduktType, Proces;
        std::string Naam2, ProduktTypeKolom, ZaakNr, DocumentNummer;
        int Teller;  // process 30's counter afterwards
    };
    // Process 30: type 1, case 40. Process 999 does not exist: sequence 0 of
    // the type passed in, and no counter raised.
    const Case cases[] = {
        {"process", 1, 30, "brief.pdf", "1", "40", "DH-0", 1},
        {"no process", 22, 999, "brief (1).pdf", "22", "-1", "EVN-0", 1},
        {"product type 0", 0, 30, "brief (2).pdf", "", "40", "DH-1", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Naam);
        FDb.Exec("delete from document");
        modData->AddDocumentQuery(10, c.ProduktType, c.Proces, FBron, "Brief 'x'");
        auto q = FDb.Db().OpenQuery("select naam, pad, produkttypenr, zaaknr, beschrijving, documentnummer from "
                                    "document where subjectnr = 10");
        ASSERT_EQ(q->RecordCount(), 1);
        EXPECT_EQ(q->Fields(0).AsString(), c.Naam2);
        EXPECT_EQ(q->Fields(1).AsString(), c.Naam2);
        EXPECT_EQ(q->Fields(2).AsString(), c.ProduktTypeKolom);
        EXPECT_EQ(q->Fields(3).AsString(), c.ZaakNr);
        EXPECT_EQ(q->Fields(4).AsString(), "Brief 'x'");
        EXPECT_EQ(q->Fields(5).AsString(), c.DocumentNummer);
        EXPECT_EQ(FDb.Db().GetInteger("select documentvlgnr from proces where procesid = 30"), c.Teller);
        EXPECT_TRUE(fs::exists(modDataParent->GetSubjectFileName(10, c.Naam2)));
    }
    // A missing process is not created by the add.
    EXPECT_EQ(FDb.Count("select count(*) from proces where procesid = 999"), 0);
    EXPECT_TRUE(fs::exists(FBron));  // not cut
    EXPECT_THAT(FNotifier->Texts, IsEmpty());
}

// The document is dated by the file's own modification time, which the copy
// keeps, not by the moment of copying.
TEST_P(DocumentQueryTest, DatedByTheSourcesModificationTime) {
    const TDateTime gewijzigd = EncodeDateTime(2021, 6, 7, 8, 9, 0, 0);
    // The modification time goes from TDateTime through Unix seconds to the file clock, rounded to
    // a whole second.
    const auto tijd = std::chrono::file_clock::from_sys(std::chrono::sys_seconds(
        std::chrono::seconds(std::llround(DateTimeToUnix(gewijzigd)))));
    fs::last_write_time(FBron, tijd);
    modData->AddDocumentQuery(10, 1, 30, FBron, "Brief");
    EXPECT_EQ(FDb.Count("select count(*) from document where subjectnr = 10 and datum = " +
                        DateTimeToSQL(dtOracle, gewijzigd)),
              1);
    // The copy keeps the source's modification time.
    EXPECT_EQ(fs::last_write_time(modDataParent->GetSubjectFileName(10, "brief.pdf")), tijd);
}

TEST_P(DocumentQueryTest, CutRemovesTheSourceOnlyAfterTheCommit) {
    FDb.SetInstelling("knip_externe_documenten", "ja");
    // With cutting on, the source is removed only when the row that uses it commits.
    modData->AddDocumentQuery(10, 1, FBron, "Brief");
    EXPECT_TRUE(fs::exists(FBron));
    FDb.Db().Rollback();
    FDb.Db().CommitRetaining();
    // The second add below still finds the source, so the document is registered once.
    EXPECT_TRUE(fs::exists(FBron));  // the rollback kept the user's file
    modData->AddDocumentQuery(10, 1, FBron, "Brief");
    FDb.Db().CommitRetaining();
    EXPECT_FALSE(fs::exists(FBron));
    EXPECT_EQ(FDb.Count("select count(*) from document where subjectnr = 10"), 1);
}

TEST_P(DocumentQueryTest, AFailedCopyRegistersNothing) {
    modData->AddDocumentQuery(10, 1, FDir.Str() + "/bron/weg.pdf", "Weg");
    ASSERT_EQ(FNotifier->Texts.size(), 1u);
    EXPECT_THAT(FNotifier->Texts[0], HasSubstr("Bronbestand niet gevonden"));
    // No row and no file are left when the source is missing.
    EXPECT_EQ(FDb.Count("select count(*) from document"), 0);
    EXPECT_FALSE(fs::exists(modDataParent->GetSubjectFileName(10, "weg.pdf")));
}

TEST_P(DocumentQueryTest, SealingMakesOnlyFilesInTheSubjectFolderReadOnly) {
    // A root without trailing separator; PAD as full path, bare name, with "../".
    FDb.SetInstelling("doelbestanden", FDir.Str() + "/docs");
    const std::string map = modDataParent->GetSubjectPath(10);
    fs::create_directories(map);
    for (const char* naam : {"a.pdf", "b.pdf", "c.pdf"}) testsupport::WriteFile(map + naam, naam);
    testsupport::WriteFile(FDir.Str() + "/docs/c.pdf", "buiten");
    FDb.Exec(Format("INSERT INTO DOCUMENT (DOCUMENTID, SUBJECTNR, PAD) VALUES (1000, 10, '%s')", map + "a.pdf"));
    FDb.Exec("INSERT INTO DOCUMENT (DOCUMENTID, SUBJECTNR, PAD) VALUES (1001, 10, 'b.pdf')");
    // "../c.pdf" is resolved to the c.pdf inside the subject folder. The file of the same name one
    // level up stays writable.
    FDb.Exec("INSERT INTO DOCUMENT (DOCUMENTID, SUBJECTNR, PAD) VALUES (1002, 10, '../c.pdf')");
    // The missing file is skipped: no checksum and no error, but it still counts in the total.
    FDb.Exec("INSERT INTO DOCUMENT (DOCUMENTID, SUBJECTNR, PAD) VALUES (1003, 10, 'weg.pdf')");
    modData->VergrendelAlleDocumenten();
    const auto schrijfbaar = [](const std::string& f) {
        return (fs::status(f).permissions() & fs::perms::owner_write) != fs::perms::none;
    };
    for (const char* naam : {"a.pdf", "b.pdf", "c.pdf"}) EXPECT_FALSE(schrijfbaar(map + naam)) << naam;
    EXPECT_TRUE(schrijfbaar(FDir.Str() + "/docs/c.pdf"));
    for (int id : {1000, 1001, 1002})
        EXPECT_EQ(FDb.Db().GetTextFmt("select md5checksum from document where documentid = %d", {id}),
                  TmodDataParent::GetMD5(map + std::string(1, static_cast<char>('a' + id - 1000)) + ".pdf"));
    EXPECT_EQ(FDb.Db().GetText("select md5checksum from document where documentid = 1003"), "");
    // All four rows count, including the one whose file is missing.
    EXPECT_EQ(modData->GetTotalDocumenten(10), 4);
}

INSTANTIATE_TEST_SUITE_P(Backends, DocumentQueryTest, ::testing::Values(TestBackend::Sqlite, TestBackend::PostgreSQL),
                         TestBackendName);

}  // namespace
