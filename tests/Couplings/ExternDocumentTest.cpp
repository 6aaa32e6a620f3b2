// The outside document record: its kinds, and AddToDb on SQLite and on
// PostgreSQL against the shared seed (subject 10 in area 1 with process 30
// and its running case 40, external key "ZK-2024-0040").
#include <gtest/gtest.h>

#include <filesystem>

#include "Data/DataTestTools.h"
#include "Data/SessionTestDb.h"
#include "qvdblib.h"
#include "uExternDocument.h"
#include "uPadvertaling.h"

namespace fs = std::filesystem;

namespace {

// Spot checks on the kind texts, including ones with spaces, punctuation and an accent. The two
// enum values are pinned, so any reordering of the kinds fails here.
TEST(ExternDocument, KindsAndDefaults) {
    EXPECT_STREQ(DocumentTypeStrings[dtAanbieding], "aanbieding");
    EXPECT_STREQ(DocumentTypeStrings[dtActualiteitenverzoek], "actualiteitenverzoek");
    EXPECT_STREQ(DocumentTypeStrings[dtBwAgendapost], "b&w agendapost");
    EXPECT_STREQ(DocumentTypeStrings[dtGecomprimeerdeMap], "gecomprimeerde map");
    EXPECT_STREQ(DocumentTypeStrings[dtPrive], "privé");
    EXPECT_STREQ(DocumentTypeStrings[dtRegelingVanWerkzaamheden], "reg.v.werkzaam-heden");
    EXPECT_STREQ(DocumentTypeStrings[dtSchriftelijkeVraag], "schriftelijke vraag");
    EXPECT_STREQ(DocumentTypeStrings[dtZienswijze], "zienswijze");
    EXPECT_STREQ(DocumentTypeStrings[dtTweeMinutendebat], "2 minutendebat");
    EXPECT_EQ(static_cast<int>(dtBesluit), 18);
    EXPECT_EQ(static_cast<int>(dtTweeMinutendebat), 66);

    // A fresh record: not saved locally, the first kind, date 0 and no file name.
    TExternDocument doc;
    EXPECT_FALSE(doc.LokaalOpslaan());
    EXPECT_EQ(doc.TypeIdentificatie(), dtAanbieding);
    EXPECT_EQ(doc.RegistratieDatum(), 0);
    EXPECT_EQ(doc.Bestandsnaam(), "");
}

// Runs once per backend. SetUp stops early when the backend is skipped, so the tests below depend
// on a completed SetUp.
class ExternDocumentTest : public SessionDbTest {
protected:
    void SetUp() override {
        SessionDbTest::SetUp();
        if (IsSkipped()) return;
        Centrum = FDir.Str() + "/centrum";
        Noord = FDir.Str() + "/noord";
        // Area 1 keeps its Windows root, mapped here; area 2 has eDocs.
        modKormIniFile->AddIni("padvertaling", "K:\\korm\\documenten=" + Centrum);
        // Setting 60 is the area's document root, as the error texts below show. This gives area 2
        // the Noord folder.
        SetInstelling(2, 60, Noord);
        // Subject 1001 in area 2, with process 1001 and case 1001 under key ZK-N-1. The case-key
        // tests look subject and area up through that key.
        FDb.Exec("INSERT INTO SUBJECT (SUBJECTID, GEBIEDNR, NAAM) VALUES (1001, 2, 'Noord')");
        FDb.Exec("INSERT INTO PROCES (PROCESID, SUBJECTNR, PRODUKTTYPENR, GROEPNR) VALUES (1001, 1001, 1, 0)");
        FDb.Exec("INSERT INTO ZAAK (ZAAKID, SUBJECTNR, PROCESNR, PRODUKTTYPENR, EXTERNEZAAKSLEUTEL) "
                 "VALUES (1001, 1001, 1001, 1, 'ZK-N-1')");
        // Committed so that the rollbacks in the tests leave these rows in place.
        FDb.Db().CommitRetaining();
        Doc.SetContentType("application/pdf");
        Doc.SetIdentificatie("DOC-1");
        // The apostrophe checks that the description is stored as given.
        Doc.SetOmschrijving("Brief van d'n aanvrager");
        Doc.SetRegistratieDatum(EncodeDateTime(2024, 3, 15, 10, 30, 0, 0));
        Doc.SetZaakIdentificatie("ZK-2024-0040");
        Doc.SetBestandsnaam("brief.pdf");
    }

    void SetInstelling(int gebied, int instelling, const std::string& waarde) {
        ::SetInstelling(FDb.Db(), gebied, instelling, waarde);
    }
    // The columns of the newest DOCUMENT row, "|"-separated (NULL as "-").
    std::string Row() {
        // The newest row comes first because the rows are ordered by descending documentid. Only
        // that row is read.
        auto q = FDb.Db().OpenQuery(
            "select stapnr, procesnr, subjectnr, produkttypenr, documentnummer, beschrijving, pad, naam, "
            "md5checksum, externid from document order by documentid desc");
        if (q->Eof()) return "no row";
        std::string row;
        for (int i = 0; i < q->FieldCount(); ++i)
            row += (q->Fields(i).IsNull() ? std::string("-") : q->Fields(i).AsString()) + "|";
        return row;
    }
    int Counter(int proces) {
        // Passing 0 as the default makes a process without a counter value read as 0.
        return FDb.Db().GetIntegerFmt("select documentvlgnr from proces where procesid = %d", {proces}, 0);
    }
    std::string TempFile(const std::string& inhoud) {
        // The counter gives each temporary file a name of its own within a test.
        const std::string p = FDir.Str() + "/download-" + std::to_string(++FTemp) + ".tmp";
        testsupport::WriteFile(p, inhoud);
        return p;
    }

    testsupport::TempDir FDir;
    std::string Centrum, Noord;
    TExternDocument Doc;
    int FTemp = 0;
};

TEST_P(ExternDocumentTest, OtherAreaNumbersByTheProcessCounter) {
    Doc.AddToDb(10, 1, 1);
    // The number is built from the product type and the process counter before it is raised, so
    // the first row is "DH-0" and the counter becomes 1. The path is the mapped area-1 root plus
    // the subject number.
    EXPECT_EQ(Row(), "1|30|10|1|DH-0|Brief van d'n aanvrager|" + Centrum + "/10/brief.pdf|brief.pdf|-|DOC-1|");
    EXPECT_EQ(Counter(30), 1);
    EXPECT_EQ(FDb.Count("select count(*) from document where datum = " +
                        DateTimeToSQL(dtOracle, Doc.RegistratieDatum())),
              1);
    Doc.SetIdentificatie("DOC-2");
    // Product type 17 shares process 30's counter, so this row gets sequence 1 and the counter
    // becomes 2.
    Doc.AddToDb(10, 1, 17);
    EXPECT_EQ(Row(), "1|30|10|17|BB-1|Brief van d'n aanvrager|" + Centrum + "/10/brief.pdf|brief.pdf|-|DOC-2|");
    EXPECT_EQ(Counter(30), 2);
    EXPECT_FALSE(fs::exists(Centrum));  // a reference: no file written
    // Row and counter belong to the caller's transaction.
    FDb.Db().RollbackRetaining();
    EXPECT_EQ(Row(), "no row");
    EXPECT_EQ(Counter(30), 0);
}

TEST_P(ExternDocumentTest, EDocsAreaHasNoNumber) {
    Doc.SetZaakIdentificatie("ZK-N-1");
    Doc.AddToDb(1001, 2, 1);
    // In the eDocs area the row keeps no product type and no number, and process 1001's counter
    // stays at 0.
    EXPECT_EQ(Row(), "1|1001|1001|-|-|Brief van d'n aanvrager|" + Noord + "/1001/brief.pdf|brief.pdf|99|DOC-1|");
    EXPECT_EQ(Counter(1001), 0);
}

TEST_P(ExternDocumentTest, SubjectAreaAndTypeFromTheCaseKey) {
    Doc.SetZaakIdentificatie("ZK-N-1");
    // Subject -1 makes the record take subject, area and process from the case key, so the area
    // and type passed in are overridden.
    Doc.AddToDb(-1, 99, 99);
    EXPECT_EQ(Row(), "1|1001|1001|-|-|Brief van d'n aanvrager|" + Noord + "/1001/brief.pdf|brief.pdf|99|DOC-1|");

    Doc.SetZaakIdentificatie("ZK-onbekend");
    try {
        // An unknown case key leaves no product type and raises EAssertionFailed.
        Doc.AddToDb(-1, 1, 1);
        FAIL() << "no assertion";
    } catch (const EAssertionFailed& e) {
        EXPECT_EQ(e.Message(), "TExternDocument.AddToDb: Produkttypenr niet bekend. (uExternDocument, line 108)");
    }
}

TEST_P(ExternDocumentTest, ContentTypeNeededOnlyWithEDocsSomewhere) {
    // An empty content type is refused while area 2 still has eDocs switched on through setting
    // 61. It is accepted once that setting is "nee".
    Doc.SetContentType("");
    try {
        Doc.AddToDb(10, 1, 1);
        FAIL() << "no assertion";
    } catch (const EAssertionFailed& e) {
        EXPECT_EQ(e.Message(), "ContentType extern document onbekend. Eerst ophalen? (uExternDocument, line 93)");
    }
    EXPECT_EQ(Row(), "no row");
    SetInstelling(2, 61, "nee");
    Doc.AddToDb(10, 1, 1);
    EXPECT_EQ(FDb.Count("select count(*) from document"), 1);
}

TEST_P(ExternDocumentTest, LocalSaveTakesTheNextFreeName) {
    fs::create_directories(Centrum + "/10");
    testsupport::WriteFile(Centrum + "/10/brief.pdf", "eerder");
    const std::string temp = TempFile("%PDF nieuw");
    Doc.SetLokaalOpslaan(true);
    Doc.SetTempFilePath(temp);
    Doc.AddToDb(10, 1, 1);
    // brief.pdf is taken, so the copy is named "brief (1).pdf". NAAM keeps the outside name, and a
    // locally saved row gets no EXTERNID.
    EXPECT_EQ(Row(), "1|30|10|1|DH-0|Brief van d'n aanvrager|" + Centrum + "/10/brief (1).pdf|brief.pdf|-|-|");
    EXPECT_EQ(testsupport::ReadFile(Centrum + "/10/brief (1).pdf"), "%PDF nieuw");
    EXPECT_EQ(testsupport::ReadFile(Centrum + "/10/brief.pdf"), "eerder");
    // The temporary file is moved into place, so it is gone afterwards.
    EXPECT_FALSE(fs::exists(temp));
}

// The caller passes the service's area (1); subject 1001 lives in area 2, whose
// root alone decides whether its folder may be written.
TEST_P(ExternDocumentTest, LocalSaveChecksTheRootOfTheSubjectsOwnArea) {
    Doc.SetLokaalOpslaan(true);
    Doc.SetZaakIdentificatie("ZK-N-1");
    const std::string temp = TempFile("%PDF noord");
    Doc.SetTempFilePath(temp);
    Doc.AddToDb(1001, 1, 1);
    EXPECT_EQ(testsupport::ReadFile(Noord + "/1001/brief.pdf"), "%PDF noord");
    EXPECT_EQ(FDb.Db().GetText("select pad from document where subjectnr = 1001"), Noord + "/1001/brief.pdf");
    EXPECT_FALSE(fs::exists(temp));

    // An unusable root of area 2 refuses, named as area 2's, although area 1's is fine.
    SetInstelling(2, 60, "M:\\elders");
    Doc.SetTempFilePath(TempFile("x"));
    try {
        Doc.AddToDb(1001, 1, 1);
        ADD_FAILURE() << "accepted";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Instelling doelbestanden van gebied 2 is geen bruikbare map: 'M:\\elders'.");
    }
    // The first add's row is still the only one for subject 1001, so the refused add wrote no row.
    EXPECT_EQ(FDb.Count("select count(*) from document where subjectnr = 1001"), 1);
}

TEST_P(ExternDocumentTest, OutsideNamesLandInTheSubjectFolder) {
    Doc.SetLokaalOpslaan(true);
    for (const char* naam : {"..\\..\\x.pdf", "../../y.pdf"}) {
        Doc.SetBestandsnaam(naam);
        Doc.SetTempFilePath(TempFile(naam));
        Doc.AddToDb(10, 1, 1);
        // Both Windows and POSIX parent steps are dropped, so only the base name is used for the
        // file, NAAM and PAD.
        const std::string base = BaseFileName(naam);
        EXPECT_EQ(testsupport::ReadFile(Centrum + "/10/" + base), naam);
        EXPECT_EQ(FDb.Db().GetText("select naam from document order by documentid desc"), base);
        EXPECT_EQ(FDb.Db().GetText("select pad from document order by documentid desc"), Centrum + "/10/" + base);
    }
    // The temporary files were moved away, and nothing was written beside or above the subject
    // folder, so the area folder is the only entry left.
    EXPECT_EQ(std::distance(fs::directory_iterator(FDir.Path()), fs::directory_iterator()), 1)
        << "only the area folder";
}

TEST_P(ExternDocumentTest, RefusedBeforeAnythingIsWritten) {
    struct Case {
        const char* naam;
        const char* doelbestanden;  // area 1; nullptr keeps the mapped root
        bool tempFile;
        const char* error;
    } cases[] = {
        {"", nullptr, true, "TExternDocument.AddToDb: ongeldige bestandsnaam ''."},
        {"..", nullptr, true, "TExternDocument.AddToDb: ongeldige bestandsnaam '..'."},
        {"map\\.", nullptr, true, "TExternDocument.AddToDb: ongeldige bestandsnaam 'map\\.'."},
        {"brief.pdf", "", true, "Instelling doelbestanden van gebied 1 is geen bruikbare map: ''."},
        {"brief.pdf", "M:\\elders", true, "Instelling doelbestanden van gebied 1 is geen bruikbare map: 'M:\\elders'."},
        {"brief.pdf", nullptr, false, nullptr},  // the copy fails: its own error text
    };
    Doc.SetLokaalOpslaan(true);
    for (const Case& c : cases) {
        // A nullptr root keeps the mapped root, so only the name or the copy can fail.
        if (c.doelbestanden) SetInstelling(1, 60, c.doelbestanden);
        Doc.SetBestandsnaam(c.naam);
        const std::string temp = TempFile("x");
        // Removing the temporary file makes the copy step fail, which reports its own error text.
        if (!c.tempFile) fs::remove(temp);
        Doc.SetTempFilePath(temp);
        try {
            Doc.AddToDb(10, 1, 1);
            ADD_FAILURE() << "accepted " << c.naam;
        } catch (const Exception& e) {
            if (c.error) {
                EXPECT_EQ(e.Message(), c.error);
            }
        }
        // Whatever the reason for the refusal, no row, no counter step and no file in the subject
        // folder may remain.
        EXPECT_EQ(Row(), "no row") << c.naam;
        EXPECT_EQ(Counter(30), 0) << c.naam;
        EXPECT_EQ(fs::exists(temp), c.tempFile) << c.naam;
        EXPECT_TRUE(!fs::exists(Centrum + "/10") || fs::is_empty(Centrum + "/10")) << c.naam;
        // The mapped root is restored before the next case.
        SetInstelling(1, 60, "K:\\korm\\documenten");
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, ExternDocumentTest,
                         ::testing::Values(TestBackend::Sqlite, TestBackend::PostgreSQL), TestBackendName);

}  // namespace
