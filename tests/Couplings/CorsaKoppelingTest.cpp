// The Corsa coupling against the fake Corsa service, on SQLite and on
// PostgreSQL with the shared seed (subject 10 in area 1 with process 30;
// case 1017 of the test has no folder yet). The settings are those of area
// 0: a module whose area was not set reads those.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "Data/SessionTestDb.h"
#include "FakeCorsaPeer.h"
#include "LogCapture.h"
#include "dmCorsaKoppeling.h"
#include "dmDataParent.h"
#include "qvdblib.h"

namespace fs = std::filesystem;
using testing::ElementsAre;
using testing::HasSubstr;

namespace {

// The password holds XML-special characters so the tests can check it is escaped on the wire and
// masked in the log.
constexpr const char* cPassword = "Ge<heim>&7";

// Runs on each backend that SetUp does not skip. The fixture maps the stored document path to a
// temporary folder, writes the coupling settings, and adds case 1017 without a folder key.
class CorsaTest : public SessionDbTest {
protected:
    void SetUp() override {
        SessionDbTest::SetUp();
        if (IsSkipped()) return;
        Root = FDir.Str() + "/documenten";
        // The padvertaling line translates the stored documents path to Root, so fetched files
        // land inside the temporary folder.
        modKormIniFile->AddIni("padvertaling", "K:\\korm\\documenten=" + Root);
        const std::vector<std::pair<const char*, std::string>> settings = {
            {"corsa_url", Corsa.Url()},           {"corsa_connection", "KORM"},
            {"corsa_user", "korm"},               {"corsa_password", cPassword},
            {"corsa_foldertype", "DOSSIER"},      {"corsa_docobjecttype", "POSTSTUK"},
            {"corsa_folderobjecttype", "MAP"},    {"corsa_doctype", "BRIEF"},
            {"corsa_folderrubricid", "MAP_ID"},   {"corsa_folderdocrelation", "IN_MAP"}};
        // Every setting goes to area 0.
        for (const auto& [name, value] : settings) FDb.SetInstelling(name, value, 0);
        // Area 1 points elsewhere: only area 0 may be read.
        FDb.SetInstelling("corsa_url", "http://127.0.0.1:1/nergens", 1);
        // Committed here, so the RollbackRetaining calls in the tests cannot remove the case row.
        FDb.Exec("INSERT INTO ZAAK (ZAAKID, SUBJECTNR, PROCESNR, PRODUKTTYPENR) VALUES (1017, 10, 30, 1)");
        FDb.Db().CommitRetaining();
        // Cleared so that log lines from setup do not satisfy the Has checks.
        FLog.Clear();
    }

    std::string Key(const std::string& sql) { return FDb.Db().GetText(sql); }
    std::string ZaakKey(int zaak) { return Key("SELECT SXOZAAKSLEUTEL FROM ZAAK WHERE ZAAKID = " + IntToStr(zaak)); }
    int Documents() { return FDb.Count("select count(*) from document"); }
    // Fetched documents of subject 10 are expected under Root/10/.
    std::string SubjectFolder() { return Root + "/10/"; }
    std::string File(const std::string& name, const std::string& bytes) {
        const std::string path = FDir.Str() + "/" + name;
        fs::create_directories(fs::path(path).parent_path());
        testsupport::WriteFile(path, bytes);
        return path;
    }
    // Uses ADD_FAILURE, so a missing exception is reported and the test keeps going.
    void ExpectThrow(const std::function<void()>& call, const std::string& message) {
        try {
            call();
            ADD_FAILURE() << "no exception, expected " << message;
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), message);
        }
    }

    LogCapture FLog;
    TFakeCorsaPeer Corsa{cCorsaNamespace};
    testsupport::TempDir FDir;
    std::string Root;
};

// The folder is created with ObjectID KORMZAAK plus the case number and kind DOSSIER. Its id is
// logged and stored in SXOZAAKSLEUTEL.
TEST_P(CorsaTest, ACaseWithoutFolderGetsOneStoredAndCommitted) {
    std::vector<std::string> ids;
    TmodCorsaKoppeling mod;
    mod.GetFileList(10, 1017, ids);
    const std::string folder = Corsa.FolderID("KORMZAAK1017");
    EXPECT_EQ(Corsa.LastCall("CreateMetaFolder").Params.at("ObjectID"), "KORMZAAK1017");
    EXPECT_EQ(Corsa.LastCall("CreateMetaFolder").Params.at("ObjectKind"), "DOSSIER");
    EXPECT_TRUE(FLog.Has("Nieuwe nummer wordt uitgedeeld '' naar '" + folder + "'"));
    // The rollback discards anything uncommitted, so finding the key afterwards shows it was
    // committed by the call itself.
    FDb.Db().RollbackRetaining();
    EXPECT_EQ(ZaakKey(1017), folder) << "committed at once";
    EXPECT_EQ(mod.CorsaKoppeling(), nullptr) << "the coupling object lives for one operation";

    // A new module finds the stored id, which Corsa confirms: no update.
    FLog.Clear();
    // A second module reads the stored id and passes it as ObjectID to CreateMetaFolder. Nothing
    // new is logged or created, so FolderCount stays 1.
    TmodCorsaKoppeling second;
    second.GetFileList(10, 1017, ids);
    EXPECT_EQ(Corsa.LastCall("CreateMetaFolder").Params.at("ObjectID"), folder);
    EXPECT_TRUE(FLog.Has("Dossiername uit db: " + folder));
    EXPECT_FALSE(FLog.Has("Nieuwe nummer wordt uitgedeeld"));
    EXPECT_EQ(Corsa.FolderCount(), 1);
}

TEST_P(CorsaTest, AModuleUsedAgainTakesTheFolderOfTheIdsItIsGiven) {
    const std::string file = File("brief.rtf", "{\\rtf1}");
    TDocumentMetadata meta;
    std::vector<std::string> ids;
    // Returns the folder id that QueryExecute searched in, which is whatever follows a fixed
    // prefix in QueryItems.
    const auto lijst = [&] {
        const std::string items = Corsa.LastCall("QueryExecute").Params.at("QueryItems");
        const std::string prefix = "qrtRelatedDbFieldMAP_IDqcAndqoEqual";
        EXPECT_EQ(items.substr(0, prefix.size()), prefix);
        return items.substr(prefix.size());
    };
    // Returns the folder that the fake peer filed a document into.
    const auto document = [&](const std::string& id) { return Corsa.Document(id)->FolderID; };
    // Each operation runs on a module that served subject 10 or case 1017
    // before; it answers the folder it used.
    const struct {
        const char* naam;
        bool zaak;
        std::function<std::string(TmodCorsaKoppeling&, int Subject, int Zaak)> doe;
    } cases[] = {
        {"the documents of a case", true,
         [&](TmodCorsaKoppeling& m, int s, int z) {
             m.GetFileList(s, z, ids);
             return lijst();
         }},
        {"the documents of a subject", false,
         [&](TmodCorsaKoppeling& m, int s, int) {
             m.GetFileList(s, ids);
             return lijst();
         }},
        {"a document into a case", true,
         [&](TmodCorsaKoppeling& m, int s, int z) { return document(m.AddToCorsa(s, z, file, "", meta)); }},
        {"a document into a subject", false,
         [&](TmodCorsaKoppeling& m, int s, int) { return document(m.AddToCorsa(s, file, "", meta)); }},
    };
    // A subject's folder id is kept in SUBJECT.EXTERNID.
    const auto subjectKey = [&](int subject) {
        return Key("SELECT EXTERNID FROM SUBJECT WHERE SUBJECTID = " + IntToStr(subject));
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.naam);
        TmodCorsaKoppeling mod;
        // Each operation is expected to use the case's folder when it takes a case, and the
        // subject's folder when it does not.
        const std::string eerste = c.doe(mod, 10, 1017);
        EXPECT_EQ(eerste, c.zaak ? ZaakKey(1017) : subjectKey(10));
        // Another subject or case, its ids passed as arguments.
        const std::string tweede = c.doe(mod, c.zaak ? 10 : 11, 41);
        EXPECT_NE(tweede, eerste);
        EXPECT_EQ(tweede, c.zaak ? ZaakKey(41) : subjectKey(11));
        EXPECT_EQ(tweede, Corsa.FolderID(c.zaak ? "KORMZAAK41" : "KORMSUBJECT11"));
        // And back: the first one's folder again.
        EXPECT_EQ(c.doe(mod, 10, 1017), eerste);
    }
    // Four folders exist across all the runs: cases 1017 and 41, and subjects 10 and 11. Each was
    // created once, and the later runs reused them.
    EXPECT_EQ(Corsa.FolderCount(), 4);
}

TEST_P(CorsaTest, TheSubjectsFolderGoesIntoItsExternId) {
    std::vector<std::string> ids;
    TmodCorsaKoppeling mod;
    // An id that is no number is fine for the subject's text column.
    Corsa.SetFolderID("MAP-10");
    mod.GetFileList(10, ids);
    EXPECT_EQ(Corsa.LastCall("CreateMetaFolder").Params.at("ObjectID"), "KORMSUBJECT10");
    FDb.Db().RollbackRetaining();
    EXPECT_EQ(Key("SELECT EXTERNID FROM SUBJECT WHERE SUBJECTID = 10"), "MAP-10");
    // Writing the id through the property forgets the folder.
    mod.SetSubjectID(10);
    mod.GetFileList(10, ids);
    EXPECT_EQ(Corsa.LastCall("CreateMetaFolder").Params.at("ObjectID"), "MAP-10");
}

TEST_P(CorsaTest, TheDossierCheckRefuses) {
    std::vector<std::string> ids;
    TmodCorsaKoppeling mod;
    // Case 999 and subject 999 do not each give exactly one row, and the module refuses with the
    // query named in the message.
    ExpectThrow([&] { mod.GetFileList(10, 999, ids); }, "CheckDossierName: internal : query zaak 999 is niet 1");
    ExpectThrow([&] { mod.GetFileList(999, ids); }, "CheckDossierName: internal : query subject 999 is niet 1");
    // The coupling object is freed even when the call raises.
    EXPECT_EQ(mod.CorsaKoppeling(), nullptr) << "freed on the way out";

    // A case's key is an integer column.
    Corsa.SetFolderID("MAP-17");
    // A non-numeric folder id for a case raises, and SXOZAAKSLEUTEL stays empty.
    ExpectThrow([&] { mod.GetFileList(10, 1017, ids); },
                "CheckDossierName: folderid 'MAP-17' uit corsa is geen geheel getal voor zaak 1017");
    EXPECT_EQ(ZaakKey(1017), "");

    // With SetFolderID(nullopt) the fake peer hands out its own ids again. Here its Connect fails,
    // and the error names the missing connection rather than the peer's last error text.
    Corsa.SetFolderID(std::nullopt);
    Corsa.SetConnectResult(false);
    Corsa.SetLastError("Login mislukt");
    ExpectThrow([&] { mod.GetFileList(10, 1017, ids); }, "no folderid from corsa! corsawebservice not connected");
    EXPECT_EQ(ZaakKey(1017), "");
    EXPECT_THAT(Corsa.Operations(), testing::Contains("Connect"));
    // After a failed Connect only LastErrorMessage is called: no folder request and no Disconnect.
    EXPECT_EQ(Corsa.Operations().back(), "LastErrorMessage") << "nothing further after a failed connect";
}

TEST_P(CorsaTest, AddToCorsaStoresTheFileInTheFolder) {
    // The explicit length of 18 keeps the embedded NUL byte, so the file holds bytes that are not
    // text.
    const std::string bytes = std::string("{\\rtf1 Brief \x00\xff\r\n}", 18);
    const std::string file = File("map/brief.doc", bytes);
    TDocumentMetadata meta;
    meta.SetKormOnderwerp("a=b=c");
    meta.SetKormUser("jansen");
    TmodCorsaKoppeling mod;
    const std::string id = mod.AddToCorsa(10, 1017, file, "VOORSTEL-1", meta);
    const std::string folder = ZaakKey(1017);

    const auto doc = Corsa.Document(id);
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->Bytes, bytes);
    // DocumentName is the file name without its directory. FileExtension is rtf although the file
    // ends in .doc, so it does not come from the name.
    EXPECT_EQ(doc->DocumentName, "brief.doc");
    EXPECT_EQ(doc->FileExtension, "rtf");
    EXPECT_EQ(doc->ObjectKind, "BRIEF");
    EXPECT_EQ(doc->FolderID, folder);
    // RelationType joins the document object type, the folder object type and the relation with
    // '|'.
    EXPECT_EQ(doc->RelationType, "POSTSTUK|MAP|IN_MAP");
    using P = std::pair<std::string, std::string>;
    // The nine field values go in this fixed order. The onderwerp containing '=' is sent whole,
    // and the user goes into pers_id.
    EXPECT_THAT(doc->FieldValues,
                ElementsAre(P{"Poststuk.Soort_ext", "H"}, P{"relatie", ""}, P{"poststuk.onderwerp", "a=b=c"},
                            P{"poststuk.inhoud1", ""}, P{"poststuk.srt_plts_id", "P"},
                            P{"poststuk.v_plaats_id", ".ARCHIEF"}, P{"poststuk.dat_poststuk", ""},
                            P{"poststuk.kenmerk", ""}, P{"poststuk.pers_id", "jansen"}));

    const TFakeCorsaCall version = Corsa.LastCall("CreateFileVersion");
    EXPECT_THAT(version.Actions, ElementsAre("acPDF", "acOCR", "acFTI"));
    EXPECT_EQ(version.Params.at("FileType"), "ftNative");
    EXPECT_EQ(version.Params.at("FileVersion"), "0");
    // SoapAction is the namespace and the operation joined by '/', wrapped in double quotes.
    EXPECT_EQ(version.SoapAction, "\"" + std::string(cCorsaNamespace) + "/CreateFileVersion\"");
    EXPECT_EQ(version.Request.Header("Content-Type"), "text/xml; charset=UTF-8");
    EXPECT_EQ(Corsa.LastCall("CreateMetaDocument").Params.at("ObjectID"), "VOORSTEL-1");
    EXPECT_EQ(Corsa.LastCall("ModObjectRelation").Params.at("Action"), "MORA_Create");
    // One session from connect to disconnect.
    EXPECT_FALSE(version.Cookie.empty());
    EXPECT_EQ(Corsa.LastCall("ModObjectRelation").Cookie, version.Cookie);
    // Two sessions run: one creates the folder and one stores the document, and each ends with
    // Disconnect. Within a session the same cookie is used.
    EXPECT_THAT(Corsa.Operations(),
                ElementsAre("Connect", "LastErrorMessage", "CreateMetaFolder", "LastErrorMessage", "Disconnect",
                            "Connect", "LastErrorMessage", "CreateMetaDocument", "CreateFileVersion",
                            "ModObjectRelation", "LastErrorMessage", "Disconnect"));

    // The password reaches the peer, escaped, and no log line.
    const TFakeCorsaCall connect = Corsa.LastCall("Connect");
    EXPECT_EQ(connect.Params.at("Password"), cPassword);
    EXPECT_EQ(connect.Params.at("EncodedPass"), "false");
    EXPECT_EQ(connect.Params.at("ConnectionID"), "KORM");
    EXPECT_THAT(connect.Request.Body, HasSubstr("Ge&lt;heim&gt;&amp;7"));
    // Debug lines show the Password element masked. The loop checks that no log line holds the
    // password, whether raw or escaped.
    EXPECT_GT(FLog.Count("<Password>********</Password>"), 0) << "debug lines are on";
    for (const std::string& line : FLog.Lines) {
        EXPECT_THAT(line, testing::Not(HasSubstr("Ge<heim>&7")));
        EXPECT_THAT(line, testing::Not(HasSubstr("Ge&lt;heim&gt;&amp;7")));
    }

    // Metadata on which no setter ran sends no field values.
    TDocumentMetadata leeg;
    // The folder is reused here, so FolderCount stays 1.
    const std::string id2 = mod.AddToCorsa(10, 1017, file, "", leeg);
    EXPECT_TRUE(Corsa.Document(id2)->FieldValues.empty());
    EXPECT_EQ(Corsa.FolderCount(), 1);

    // An empty new object id raises "Gebruiker niet gevonden!", and the coupling object is still
    // freed.
    Corsa.SetEmptyNewObjectID(true);
    ExpectThrow([&] { mod.AddToCorsa(10, 1017, file, "", meta); }, "Gebruiker niet gevonden!");
    EXPECT_EQ(mod.CorsaKoppeling(), nullptr);
}

TEST_P(CorsaTest, FetchedDocumentsStayInTheSubjectsFolder) {
    struct Case {
        const char* name;    // DocumentName in Corsa
        const char* stored;  // nullptr: the fetch fails
    };
    // Names are cut to their last component after either / or \, so "../../x.rtf" becomes x.rtf.
    // An empty name or ".." fails, adds no DOCUMENT row, and writes nothing.
    const std::vector<Case> cases = {{"brief.rtf", "brief.rtf"}, {"../../x.rtf", "x.rtf"}, {"/abs/x.rtf", "x.rtf"},
                                     {"a\\b.rtf", "b.rtf"},      {"", nullptr},           {"..", nullptr}};
    const std::string folder = Corsa.FolderID("KORMSUBJECT10");
    TmodCorsaKoppeling mod;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bytes = std::string("inhoud van ") + c.name + "\r\n";
        const std::string id = Corsa.AddDocument(folder, c.name, bytes);
        const int before = Documents();
        const bool ok = mod.GetNewFile(10, id);
        EXPECT_EQ(ok, c.stored != nullptr);
        if (!c.stored) {
            EXPECT_EQ(Documents(), before);
            continue;
        }
        const std::string path = SubjectFolder() + c.stored;
        EXPECT_EQ(testsupport::ReadFile(path), bytes);
        EXPECT_EQ(Documents(), before + 1);
        // The newest row must carry step 1, process 30 of case 1017, the subject, a fixed
        // description, the full path, the stripped name, the file's MD5 and the document id as
        // EXTERNID.
        auto q = FDb.Db().OpenQuery(
            "select stapnr, procesnr, subjectnr, beschrijving, pad, naam, md5checksum, externid from document "
            "order by documentid desc");
        EXPECT_EQ(q->Fields(0).AsInteger(), 1);
        EXPECT_EQ(q->Fields(1).AsInteger(), 30);
        EXPECT_EQ(q->Fields(2).AsInteger(), 10);
        EXPECT_EQ(q->Fields(3).AsString(), "ingevoerd in Corsa");
        EXPECT_EQ(q->Fields(4).AsString(), path);
        EXPECT_EQ(q->Fields(5).AsString(), c.stored);
        EXPECT_EQ(q->Fields(6).AsString(), TmodDataParent::GetMD5(path));
        EXPECT_FALSE(q->Fields(6).AsString().empty());
        EXPECT_EQ(q->Fields(7).AsString(), id);
        // An existing read-only file is overwritten by the next fetch.
        fs::permissions(path, fs::perms::owner_read | fs::perms::group_read);
    }
    std::vector<std::string> files;
    // Listing everything under the temporary folder shows that no fetch wrote outside Root/10.
    for (const auto& e : fs::recursive_directory_iterator(FDir.Path())) files.push_back(e.path().string());
    std::sort(files.begin(), files.end());
    EXPECT_THAT(files, ElementsAre(Root, Root + "/10", SubjectFolder() + "b.rtf", SubjectFolder() + "brief.rtf",
                                   SubjectFolder() + "x.rtf"));
    EXPECT_EQ(testsupport::ReadFile(SubjectFolder() + "x.rtf"), "inhoud van /abs/x.rtf\r\n");
}

TEST_P(CorsaTest, AFailedFetchWritesAndRecordsNothing) {
    const std::string folder = Corsa.FolderID("KORMSUBJECT10");
    const std::string id = Corsa.AddDocument(folder, "brief.rtf", "nieuw");
    TmodCorsaKoppeling mod;

    // When the fetch returns no bytes, GetNewFile returns false, writes no file and adds no row.
    Corsa.SetZeroBytes(true);
    EXPECT_FALSE(mod.GetNewFile(10, id));
    EXPECT_FALSE(fs::exists(SubjectFolder() + "brief.rtf"));
    EXPECT_EQ(Documents(), 0);
    // GetFile keeps the checksum of a row whose fetch failed.
    const std::string own = File("eigen/mijnbrief.rtf", "oud");
    FDb.Exec("INSERT INTO DOCUMENT (DOCUMENTID, SUBJECTNR, MD5CHECKSUM) VALUES (1001, 10, 'OUD')");
    // A failed GetFile leaves both the existing row's MD5CHECKSUM and the caller's file unchanged.
    EXPECT_FALSE(mod.GetFile(1001, id, own));
    EXPECT_EQ(Key("select md5checksum from document where documentid = 1001"), "OUD");
    EXPECT_EQ(testsupport::ReadFile(own), "oud");

    // Fetched: the caller's own name is kept, and the row gets the file's checksum.
    Corsa.SetZeroBytes(false);
    // A successful GetFile writes to the path the caller gave and stores that file's MD5 in the
    // row.
    EXPECT_TRUE(mod.GetFile(1001, id, own));
    EXPECT_EQ(testsupport::ReadFile(own), "nieuw");
    EXPECT_EQ(Key("select md5checksum from document where documentid = 1001"), TmodDataParent::GetMD5(own));

    // A link in the document's place is not followed out of the folder.
    const std::string outside = File("buiten.txt", "buiten");
    fs::create_directories(SubjectFolder());
    // With a symlink at the target name, the fetch fails and logs that it cannot write. The linked
    // file keeps its content, and the row count stays at the one inserted above.
    fs::create_symlink(outside, SubjectFolder() + "brief.rtf");
    EXPECT_FALSE(mod.GetNewFile(10, id));
    EXPECT_EQ(testsupport::ReadFile(outside), "buiten");
    EXPECT_TRUE(FLog.Has("kan bestand '" + SubjectFolder() + "brief.rtf' niet schrijven"));
    EXPECT_EQ(Documents(), 1);

    // A folder that cannot be made.
    fs::remove_all(Root);
    // A plain file at Root/10 keeps the subject folder from being created, so the fetch fails and
    // adds no row.
    File("documenten/10", "een bestand waar de map hoort");
    EXPECT_FALSE(mod.GetNewFile(10, id));
    EXPECT_EQ(Documents(), 1);
}

TEST_P(CorsaTest, FillFileListAppendsTheFolderDocumentsInOrder) {
    const std::string folder = Corsa.FolderID("KORMZAAK1017");
    std::vector<std::string> ids = {"al in de lijst"};
    TmodCorsaKoppeling mod;
    // An empty folder leaves the list as the caller gave it and logs both the empty result and the
    // folder queried.
    mod.GetFileList(10, 1017, ids);
    EXPECT_THAT(ids, ElementsAre("al in de lijst"));
    EXPECT_TRUE(FLog.Has("filelist is emtpy"));
    EXPECT_TRUE(FLog.Has("getting filelist : '" + folder + "'"));

    const std::string a = Corsa.AddDocument(folder, "a.rtf", "a");
    const std::string b = Corsa.AddDocument(folder, "b.rtf", "b");
    // A document in another folder is not returned.
    Corsa.AddDocument(Corsa.FolderID("ANDERE"), "c.rtf", "c");
    const std::string d = Corsa.AddDocument(folder, "d.rtf", "d");
    mod.GetFileList(10, 1017, ids);
    // The folder's documents are appended after the existing entry, in the order they were added.
    EXPECT_THAT(ids, ElementsAre("al in de lijst", a, b, d));
    const TFakeCorsaCall query = Corsa.LastCall("QueryExecute");
    EXPECT_EQ(query.Params.at("ObjectType"), "POSTSTUK");
    EXPECT_EQ(query.Params.at("ReturnIDsOnly"), "true");
    EXPECT_EQ(query.Params.at("SearchSubFolders"), "false");
    EXPECT_EQ(query.Params.at("MaxResult"), "0");
}

// Each CorsaTest runs once on SQLite and once on PostgreSQL.
INSTANTIATE_TEST_SUITE_P(Backends, CorsaTest, testing::Values(TestBackend::Sqlite, TestBackend::PostgreSQL),
                         TestBackendName);

// The coupling object alone: no settings, no database.
class CorsaKoppelingTest : public testing::Test {
protected:
    // Sets only the URL, the password and the document type; everything else keeps the coupling's
    // defaults.
    void Configure(TcorsaKoppeling& k) {
        k.SetURL(Corsa.Url());
        k.SetPassword(cPassword);
        k.SetDocType("BRIEF");
    }
    LogCapture FLog;
    TFakeCorsaPeer Corsa{cCorsaNamespace};
    testsupport::TempDir FDir;
};

TEST_F(CorsaKoppelingTest, ThePasswordStaysOutOfErrorTexts) {
    TcorsaKoppeling k;
    Configure(k);
    Corsa.SetLastError(std::string("Wachtwoord ") + cPassword + " verlopen");
    // The peer's last error text does not stop GetNewDocID from returning the new id. ErrorMessage
    // still holds that text, with the password masked.
    EXPECT_EQ(k.GetNewDocID(""), "7001");
    EXPECT_EQ(Corsa.LastCall("CreateMetaDocument").Params.at("ObjectKind"), "BRIEF");
    EXPECT_EQ(k.ErrorMessage(), "Wachtwoord ******** verlopen");
    // A service fault reaches the caller as it is, without the password.
    Corsa.SetFault("CreateMetaDocument", std::string("Geen rechten met ") + cPassword);
    try {
        k.GetNewDocID("");
        ADD_FAILURE() << "no fault";
    } catch (const ECorsaFault& e) {
        EXPECT_EQ(e.Message(), "Geen rechten met ********");
    }
    // Disconnect is the last call even after CreateMetaDocument raised a fault.
    EXPECT_EQ(Corsa.Operations().back(), "Disconnect") << "disconnected also when a call raises";
}

TEST_F(CorsaKoppelingTest, TheServiceMustSpeakTheNamespace) {
    // The service's namespace is the installation's (setting corsa_namespace).
    TFakeCorsaPeer other("urn:corsa:gemeente");
    TcorsaKoppeling k;
    Configure(k);
    // The peer speaks another namespace, while k still uses the default cCorsaNamespace, as the
    // Connect SoapAction check shows.
    k.SetURL(other.Url());
    // Connect raises (a fault): no connection, and no error here.
    EXPECT_EQ(k.GetNewDocID(""), "");
    EXPECT_EQ(k.ErrorMessage(), "corsawebservice not connected");
    std::string name;
    EXPECT_FALSE(k.GetDoc("1", FDir.Str(), name));
    EXPECT_EQ(other.LastCall("Connect").SoapAction, "\"" + std::string(cCorsaNamespace) + "/Connect\"");

    // Once the namespace matches, the same peer hands out the id, and SoapAction uses the new
    // namespace.
    k.SetNamespace("urn:corsa:gemeente");
    EXPECT_EQ(k.GetNewDocID(""), "7001");
    EXPECT_EQ(other.LastCall("CreateMetaDocument").SoapAction, "\"urn:corsa:gemeente/CreateMetaDocument\"");
}

}  // namespace
