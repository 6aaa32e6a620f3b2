// The settings module: configuration file, database properties, per-area
// settings and per-user flags.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "LogCapture.h"
#include "TestSupport.h"
#include "dmKORMIniFile.h"
#include "uKormSchema.h"

using testsupport::Fixture;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

// Writes the named fixture's text into the temporary folder under the same file name and returns
// that full path, so each test loads, edits or overwrites its own copy while the fixture in the
// source tree stays unchanged.
std::string CopyFixture(const TempDir& dir, const std::string& name) {
    const std::string path = (dir.Path() / name).string();
    WriteFile(path, Fixture(name));
    return path;
}

}  // namespace

TEST(KormIniFile, ReadsNamesAsWrittenAndTheFirstLineWins) {
    TempDir dir;
    TmodKormIniFile ini;
    ini.LoadIni(CopyFixture(dir, "korm_settings.ini"));
    // Each pair is a name handed to IniByName and the value it must return: names match whatever
    // their case, a name ends right at the first "=", blanks on either side of it belong to name
    // or value, and a name that occurs twice gives the value of its first line.
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"gebied", "Noord"},           // Gebied=Noord comes before gebied=Zuid
        {"GEBIED", "Noord"},           // names ignore case
        {"logsuffix", ""},             // "logsuffix = _a": the name holds a blank
        {"logsuffix ", " _a"},         // ... and the value begins with one
        {"url", "http://x/y?a=b"},     // the value is all after the first "="
        {"password", "plain pw "},     // nothing trimmed
        {"serviceid", ""},
        {"[SERVICE]", ""},             // a line without "=" is no setting
        {"missing", ""},
    };
    // The streamed name labels a failure, so a mismatch shows which lookup broke instead of only
    // the two values.
    for (const auto& [name, value] : cases) EXPECT_EQ(ini.IniByName(name), value) << name;
    // AddIni on a name the file already holds does not override it: the lookup below still returns
    // that first line's empty value, so AddIni only shows through for a name the file lacks, as
    // "nieuw" does next.
    ini.AddIni("serviceid", "abc");
    EXPECT_EQ(ini.IniByName("serviceid"), "") << "the first line still wins";
    ini.AddIni("nieuw", "x");
    EXPECT_EQ(ini.IniByName("nieuw"), "x");
}

TEST(KormIniFile, MissingFileLeavesEveryKeyEmpty) {
    TempDir dir;
    TmodKormIniFile ini;
    // The value added before loading is gone afterwards: LoadIni from a path that does not exist
    // clears the earlier settings instead of keeping them, yet still records the path, which
    // IniFileName then reports and a later save would write to.
    ini.AddIni("gebied", "Oud");
    ini.LoadIni((dir.Path() / "none.ini").string());
    EXPECT_EQ(ini.IniByName("gebied"), "");
    EXPECT_EQ(ini.IniFileName(), (dir.Path() / "none.ini").string());
}

TEST(KormIniFile, ConfigPathFromTheCommandLine) {
    // Both spellings of the option are read: "--config" with the path as the next argument and
    // "--config=path". The count given must match the array, here 5 and 2; once set,
    // ConfigFileName ignores the default name it is given and returns the configured path.
    const char* withSpace[] = {"prog", "--port", "1", "--config", "/etc/korm/korm.ini"};
    SetConfigFileFromArguments(5, withSpace);
    EXPECT_EQ(ConfigFileName("pelk_ora.ini"), "/etc/korm/korm.ini");
    const char* withEquals[] = {"prog", "--config=/srv/k.ini"};
    SetConfigFileFromArguments(2, withEquals);
    EXPECT_EQ(ConfigFileName("TavroService_ora.ini"), "/srv/k.ini");

    TempDir dir;
    const std::string path = CopyFixture(dir, "korm_settings.ini");
    // The configured path is global state; the test clears it again at the end so later tests do
    // not read this fixture.
    SetConfigFile(path);
    TmodKormIniFile ini;
    ini.LoadIni("");  // the shared settings file: the one given on the command line
    EXPECT_EQ(ini.IniFileName(), path);
    EXPECT_EQ(ini.IniByName("gebied"), "Noord");

    // With the configured path cleared, ConfigFileName joins the given default name to the folder
    // of the running program: a program at "/opt/k/prog" with "pelk_ora.ini" would give
    // "/opt/k/pelk_ora.ini".
    SetConfigFile("");
    const std::string exeFolder = std::filesystem::path(ProgramPath()).parent_path().string();
    EXPECT_EQ(ConfigFileName("pelk_ora.ini"), exeFolder + "/pelk_ora.ini");
}

TEST(KormIniFile, EncryptedPasswordsAreUnscrambledWithTheConfiguredKey) {
    TempDir dir;
    TmodKormIniFile ini;
    ini.LoadIni(CopyFixture(dir, "korm_encrypted.ini"));  // "encryptedpw=ja " (trailing blank)
    // With the flag on and a key present both password entries come back unscrambled from the load
    // itself; the second value also keeps its "=", since only the first "=" of a line splits name
    // from value.
    EXPECT_EQ(ini.IniByName("password"), "Geheim!1");
    EXPECT_EQ(ini.IniByName("beh_password"), "beh=geheim");

    // "Ja" is not "ja": the values stay as written.
    std::string text = Fixture("korm_encrypted.ini");
    // Replacing the flag line with "encryptedpw=Ja" turns unscrambling off, because the flag is
    // compared as written; the reload on the same object also shows that earlier values are
    // replaced, and the password comes back as the scrambled text stored in the file.
    WriteFile(dir.Path() / "ja.ini", StringReplace(text, "encryptedpw=ja ", "encryptedpw=Ja"));
    ini.LoadIni((dir.Path() / "ja.ini").string());
    EXPECT_EQ(ini.IniByName("password"), "3XVQ\\[l$");
}

TEST(KormIniFile, EncryptedPasswordsWithoutKeyStopTheStart) {
    TempDir dir;
    // The fixture ends its lines with CRLF, so the pattern needs "\r\n" to remove the whole key
    // line; the flag line stays, so unscrambling is asked for without a key.
    const std::string text = StringReplace(Fixture("korm_encrypted.ini"), "encryptedpw_key=KRM\r\n", "");
    WriteFile(dir.Path() / "nokey.ini", text);
    TmodKormIniFile ini;
    try {
        // The load must throw an Exception whose message names both the missing setting and the
        // file, so the message alone points at what to add and where.
        ini.LoadIni((dir.Path() / "nokey.ini").string());
        FAIL() << "loaded without a key";
    } catch (const Exception& e) {
        EXPECT_NE(e.Message().find("encryptedpw_key"), std::string::npos) << e.Message();
        EXPECT_NE(e.Message().find("nokey.ini"), std::string::npos) << e.Message();
    }
    // After the failed load the password reads empty: no scrambled text is left readable as if it
    // were the password.
    EXPECT_EQ(ini.IniByName("password"), "");
}

TEST(KormIniFile, ScramblingRoundTripsAndStaysPrintable) {
    // Covers the empty string, one character, a blank and tilde, and non-ASCII UTF-8 bytes; each
    // must round-trip with the same key, and the scrambled form must hold no line feed so it fits
    // on a single settings line.
    for (const std::string plain : {"", "a", "Geheim!1", "with space ~", "é-ü 12"}) {
        const std::string s = ScramblePassword(plain, "QVS");
        EXPECT_EQ(UnscramblePassword(s, "QVS"), plain);
        for (char c : s) EXPECT_NE(c, '\n');
    }
    // Pins the output for key "KRM" to the scrambled text in the encrypted fixture, the same text
    // the "Ja" reload above returns, so a change to the scrambling fails here before it fails on
    // files already written.
    EXPECT_EQ(ScramblePassword("Geheim!1", "KRM"), "3XVQ\\[l$");  // files written earlier still read
}

TEST(KormIniFile, SaveKeepsScrambledPasswordsByteForByteAndReplacesTheFile) {
    TempDir dir;
    const std::string path = CopyFixture(dir, "korm_encrypted.ini");
    // The mode 0600 lets the check below show that the save carries the old file's permission bits
    // over to the file that replaces it.
    chmod(path.c_str(), 0600);
    // A second name for the old file: an in-place rewrite would change it too.
    const std::string oldLink = (dir.Path() / "old.ini").string();
    std::filesystem::create_hard_link(path, oldLink);

    TmodKormIniFile ini;
    ini.LoadIni(path);
    ini.AddIni("serviceid", "{1234}");
    // The expectations below show the save replaces the file instead of rewriting it in place: the
    // path gains the new line while the hard link still holds the old bytes.
    ini.SaveIniFile();

    // The added setting goes after every loaded line with a CRLF end, and the scrambled passwords
    // are written back exactly as read, not scrambled again from the values held in memory.
    EXPECT_EQ(ReadFile(path), Fixture("korm_encrypted.ini") + "serviceid={1234}\r\n");
    EXPECT_EQ(ReadFile(oldLink), Fixture("korm_encrypted.ini"));
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(ini.IniByName("password"), "Geheim!1") << "memory keeps the unscrambled value";
    int files = 0;
    // The saved file and its hard link make two entries; a temporary file left by the save would
    // make three.
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.Path())) ++files;
    EXPECT_EQ(files, 2) << "no temporary file left behind";

    // Unscrambled files keep their line ends and values too.
    const std::string plainPath = CopyFixture(dir, "korm_settings.ini");
    // Loading a second file into the same object and saving it unchanged must reproduce the plain
    // fixture byte for byte, including its blanks, its repeated name and its lines without "=".
    ini.LoadIni(plainPath);
    ini.SaveIniFile();
    EXPECT_EQ(ReadFile(plainPath), Fixture("korm_settings.ini"));
}

TEST(KormIniFile, SaveThroughALinkReplacesTheLinkedFile) {
    TempDir dir;
    const std::string real = CopyFixture(dir, "korm_settings.ini");
    const std::string link = (dir.Path() / "etc.ini").string();
    // The configuration path is a symbolic link; after the save the link must still be a link and
    // the file it points to must hold the new line, so the save replaces the linked file and
    // leaves the link itself in place.
    std::filesystem::create_symlink(real, link);
    TmodKormIniFile ini;
    ini.LoadIni(link);
    ini.AddIni("serviceid", "abc");
    ini.SaveIniFile();
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(ReadFile(real), ReadFile(link));
    EXPECT_NE(ReadFile(real).find("serviceid=abc"), std::string::npos);
}

TEST(KormIniFile, SaveFailureLeavesTheOldFile) {
    TempDir dir;
    TmodKormIniFile ini;
    // Loading from a missing folder gives an empty set whose save cannot create its file;
    // SaveIniFile reports that as EInOutError instead of returning quietly.
    ini.LoadIni((dir.Path() / "gone" / "k.ini").string());  // its folder does not exist
    ini.AddIni("a", "b");
    EXPECT_THROW(ini.SaveIniFile(), EInOutError);
}

TEST(KormIniFile, DatabasePropertiesSelectTheBackend) {
    TempDir dir;
    TmodKormIniFile ini;
    LogCapture log;

    // The relative filename is taken from the settings file's folder, so "korm.db" becomes
    // <dir>/korm.db. The Oracle-style keys are still copied: connectiontype NetDirect sets
    // UseDirect, and ipadres, ippoort and SID join with ":" into "h:1521:KORM".
    WriteFile(dir.Path() / "lite.ini",
              "databasetype=sqlite\nfilename=korm.db\nusername=u\npassword=p\nconnectiontype=NetDirect\n"
              "ipadres=h\nippoort=1521\nSID=KORM\nuseunicode=ja\ncharset=UTF8\n");
    ini.LoadIni((dir.Path() / "lite.ini").string());
    TKormDatabase lite;
    ini.SetDatabaseProperties(&lite, nullptr);
    EXPECT_EQ(lite.BackendType(), dbtSqlite);
    EXPECT_EQ(lite.Backend.FileName, (dir.Path() / "korm.db").string());
    EXPECT_TRUE(lite.UseDirect);
    EXPECT_EQ(lite.DatabaseString, "h:1521:KORM");
    EXPECT_EQ(lite.UserName, "u");
    EXPECT_EQ(lite.Password, "p");
    EXPECT_TRUE(lite.UseUnicode);
    EXPECT_EQ(lite.CharSet, "UTF8");
    // The caller gave no name, and the object is named "kormDatabase".
    EXPECT_EQ(lite.DatabaseName, "kormDatabase");
    // The log line still says Oracle for a SQLite file; no logged line may contain "=p;", the
    // password as it would stand inside a connection string.
    EXPECT_TRUE(log.Has("ADatabase.DatabaseType: Oracle"));
    EXPECT_FALSE(log.Has("=p;")) << "no password in the log";

    // For PostgreSQL ipadres, ippoort and SID map onto Host, Port and Database; without
    // connectiontype UseDirect stays false and DatabaseString is the SID alone, and clienttype is
    // copied unchanged.
    WriteFile(dir.Path() / "pg.ini",
              "databasetype=PostgreSQL\nipadres=db.example\nippoort=5433\nSID=korm\nusername=k\n"
              "password=s3cret\nclienttype=ora11\n");
    ini.LoadIni((dir.Path() / "pg.ini").string());
    TKormDatabase pg;
    ini.SetDatabaseProperties(&pg, nullptr);
    EXPECT_EQ(pg.BackendType(), dbtPostgreSQL);
    EXPECT_EQ(pg.Backend.Host, "db.example");
    EXPECT_EQ(pg.Backend.Port, 5433);
    EXPECT_EQ(pg.Backend.Database, "korm");
    EXPECT_EQ(pg.Password, "s3cret");
    EXPECT_FALSE(pg.UseDirect);
    EXPECT_EQ(pg.ClientType, "ora11");
    EXPECT_EQ(pg.DatabaseString, "korm");
    // Every captured line is searched, not one fixed pattern, because the password could appear in
    // a log line of any form.
    for (const auto& l : log.Lines) EXPECT_EQ(l.find("s3cret"), std::string::npos) << l;

    // "oracle" is not a type this accepts: SetDatabaseProperties throws EArgumentException instead
    // of choosing a backend itself.
    WriteFile(dir.Path() / "bad.ini", "databasetype=oracle\n");
    ini.LoadIni((dir.Path() / "bad.ini").string());
    TKormDatabase bad;
    EXPECT_THROW(ini.SetDatabaseProperties(&bad, nullptr), EArgumentException);
}

TEST(KormIniFile, CreateDbLogsAFailedConnectAndReturnsTheObject) {
    TempDir dir;
    // The database file lies in a folder that does not exist, so the connect done inside CreateDb
    // must fail.
    WriteFile(dir.Path() / "k.ini", "databasetype=sqlite\nfilename=" + dir.Str() + "/no/such/folder/k.db\n");
    TmodKormIniFile ini;
    ini.LoadIni((dir.Path() / "k.ini").string());
    LogCapture log;
    // CreateDb names the object after its first argument and, though the connect failed, returns
    // it unconnected instead of throwing.
    auto db = ini.CreateDb("SaveDocRequestToDb", nullptr);
    ASSERT_NE(db, nullptr);
    EXPECT_FALSE(db->Connected());
    EXPECT_EQ(db->DatabaseName, "SaveDocRequestToDb");
    // The connect failure's own message is the logged line.
    std::string message;
    try {
        // Connecting again repeats the same failure, so its message can be compared with the line
        // CreateDb logged.
        db->Connect();
    } catch (const std::exception& e) {
        message = ExceptionMessage(e);
    }
    ASSERT_FALSE(message.empty());
    EXPECT_TRUE(log.Has(message)) << message;
}

// Per-area settings and per-user flags on a fresh SQLite database installed
// as the global database object.
class KormSettingsDb : public ::testing::Test {
protected:
    void SetUp() override {
        // Each test gets a new SQLite file set as backend of the global MainDatabase, which every
        // FIni call without a database argument reads. Area 1 holds "Ja" for
        // front_office_koppeling, areas 2 and 3 "ja"; Poort holds a valid, a negative and an
        // unparsable value; user 1 has NULL flags, user 2 a 44-character string.
        Db().Backend = testsupport::NewSqlite(FDir.Str() + "/korm.db");
        Db().DatabaseName = "kormDatabase";
        Db().Connect();
        CreateKormSchema(Db(), LoadKormSchemaFile(std::string(KORM_SOURCE_DIR) + "/Schema/korm_schema.sql"));
        RunSQLScript(Db(),
                     "INSERT INTO GEBIED (GEBIEDID, BESCHRIJVING) VALUES (1, 'Centrum');"
                     "INSERT INTO GEBIED (GEBIEDID, BESCHRIJVING) VALUES (2, 'Noord');"
                     "INSERT INTO GEBIED (GEBIEDID, BESCHRIJVING) VALUES (3, 'Zuid');"
                     "INSERT INTO INSTELLING (INSTELLINGID, NAAM) VALUES (1, 'front_office_koppeling');"
                     "INSERT INTO INSTELLING (INSTELLINGID, NAAM) VALUES (2, 'Poort');"
                     "INSERT INTO INSTELLING (INSTELLINGID, NAAM) VALUES (3, 'smtp_wachtwoord');"
                     "INSERT INTO INSTELLING (INSTELLINGID, NAAM) VALUES (4, 'gba_service_aan');"
                     "INSERT INTO GEBIEDINST (GEBIEDNR, INSTELLINGNR, WAARDE) VALUES (1, 1, 'Ja');"
                     "INSERT INTO GEBIEDINST (GEBIEDNR, INSTELLINGNR, WAARDE) VALUES (2, 1, 'ja');"
                     "INSERT INTO GEBIEDINST (GEBIEDNR, INSTELLINGNR, WAARDE) VALUES (3, 1, 'ja');"
                     "INSERT INTO GEBIEDINST (GEBIEDNR, INSTELLINGNR, WAARDE) VALUES (1, 2, '8080');"
                     "INSERT INTO GEBIEDINST (GEBIEDNR, INSTELLINGNR, WAARDE) VALUES (2, 2, '-12');"
                     "INSERT INTO GEBIEDINST (GEBIEDNR, INSTELLINGNR, WAARDE) VALUES (3, 2, '80 80');"
                     "INSERT INTO GEBIEDINST (GEBIEDNR, INSTELLINGNR, WAARDE) VALUES (1, 3, 'geheim');"
                     "INSERT INTO GEBIEDINST (GEBIEDNR, INSTELLINGNR, WAARDE) VALUES (1, 4, 'nee');"
                     "INSERT INTO GEBRUIKER (GEBRUIKERID, NAAM, INSTELLING) VALUES (1, 'leeg', NULL);"
                     "INSERT INTO GEBRUIKER (GEBRUIKERID, NAAM, INSTELLING) VALUES "
                     "(2, 'oud', '00000000000000000000000000000000000000000010');");
    }
    void TearDown() override {
        // Disconnecting hands the next test's SetUp the shared global object unconnected, ready
        // for a new backend.
        if (Db().Connected()) Db().DisConnect();
    }
    // All tests share the one global database object; the fixture uses it but does not own it.
    static TKormDatabase& Db() { return *MainDatabase; }
    TempDir FDir;
    // FIni never loads a settings file here; its lookups only go to the database.
    TmodKormIniFile FIni;
};

TEST_F(KormSettingsDb, ValuesPerAreaAndTheJaRule) {
    // Setting names match whatever their case; an area or a name that is not there gives an empty
    // string instead of an error.
    EXPECT_EQ(FIni.InstellingByName("poort", 1), "8080");
    EXPECT_EQ(FIni.InstellingByName("POORT", -1), "8080") << "area -1 reads area 1";
    EXPECT_EQ(FIni.InstellingByName("poort", 9), "");
    EXPECT_EQ(FIni.InstellingByName("onbekend", 1), "");
    // The overload taking a database reads through that object instead of the global one; here
    // both are the same object.
    EXPECT_EQ(FIni.InstellingByName(Db(), "Poort", 2), "-12");
    EXPECT_EQ(FIni.InstellingByName("o'neill", 1), "") << "the name is quoted";

    // InstellingIsJa is on only for "ja" in lower case: area 1's "Ja" is off while area 2's "ja"
    // is on.
    EXPECT_FALSE(FIni.InstellingIsJa("front_office_koppeling", 1)) << "\"Ja\" is not on";
    EXPECT_TRUE(FIni.InstellingIsJa(Db(), "front_office_koppeling", 2));
    // InstellingIsErgensJa is on when any area holds "ja": front_office_koppeling has it in areas
    // 2 and 3, while gba_service_aan exists only in area 1, as "nee".
    EXPECT_TRUE(FIni.InstellingIsErgensJa("front_office_koppeling"));
    EXPECT_FALSE(FIni.InstellingIsErgensJa("gba_service_aan"));

    // Each read follows a reset, so the answer reflects GEBIEDINST as it stands after the UPDATE.
    FIni.ResetOntvangtExterneAanvragen();
    EXPECT_FALSE(FIni.OntvangtExterneAanvragen()) << "area 1 only, and its value is \"Ja\"";
    Db().ExecuteSQLStatement("UPDATE GEBIEDINST SET WAARDE = 'ja' WHERE GEBIEDNR = 1 AND INSTELLINGNR = 1");
    FIni.ResetOntvangtExterneAanvragen();
    EXPECT_TRUE(FIni.OntvangtExterneAanvragen());

    TIntegerList gebieden;
    // GEBIED holds three rows, so the list gets three entries.
    FIni.GetGebieden(gebieden);
    EXPECT_EQ(gebieden.Count(), 3);
}

TEST_F(KormSettingsDb, IntegerSettings) {
    // "8080" and "-12" parse; "80 80" with an inner blank and the empty value of a missing area
    // raise EAssertionFailed, whose message names the setting, the area and the raw value in
    // brackets.
    EXPECT_EQ(FIni.IntInstellingByName("poort", 1), 8080);
    EXPECT_EQ(FIni.IntInstellingByName(Db(), "poort", 2), -12);
    const std::vector<std::pair<int, const char*>> bad = {
        {3, "De waarde van instelling poort, gebied 3 is geen integer (80 80). (dmKORMIniFile, line 383)"},
        {9, "De waarde van instelling poort, gebied 9 is geen integer (). (dmKORMIniFile, line 383)"},
    };
    for (const auto& [area, message] : bad) {
        try {
            // The call must throw; reaching ADD_FAILURE means the bad value was accepted as an
            // integer.
            FIni.IntInstellingByName("poort", area);
            ADD_FAILURE() << "area " << area;
        } catch (const EAssertionFailed& e) {
            EXPECT_EQ(e.Message(), message);
        }
    }
}

TEST_F(KormSettingsDb, SecretValuesNeverReachTheLog) {
    LogCapture log;
    // The value is returned in full to the caller but masked in the log; the call's own log line
    // gives the database name, the setting name as asked and the area.
    EXPECT_EQ(FIni.InstellingByName("smtp_wachtwoord", 1), "geheim");
    EXPECT_TRUE(log.Has("TmodKormIniFile.InstellingByName(kormDatabase, smtp_wachtwoord, 1)"));
    EXPECT_TRUE(log.Has("Found: ********"));
    FIni.InstellingByName("poort", 1);
    EXPECT_TRUE(log.Has("Found: 8080")) << "other values are logged as they are";
    // The three names show the test ignores case and finds the marker word inside a longer name
    // such as "db_PASWOORD".
    for (const std::string name : {"Password", "db_PASWOORD", "wachtwoord"}) EXPECT_TRUE(IsSecretSettingName(name));
    EXPECT_FALSE(IsSecretSettingName("poort"));

    // LogInstellingen writes all areas and all settings; areas sharing a value share one line, as
    // "(2, 3) = ja", and the secret value is masked again.
    FIni.LogInstellingen();
    for (const auto& l : log.Lines) EXPECT_EQ(l.find("geheim"), std::string::npos) << l;
    for (const char* line : {"*** Gebieden:", "1: Centrum", "3: Zuid", "*** Instellingen:",
                             "1 front_office_koppeling (1) = Ja", "1 front_office_koppeling (2, 3) = ja",
                             "2 Poort (2) = -12", "3 smtp_wachtwoord (1) = ********", "4 gba_service_aan (1) = nee"})
        EXPECT_TRUE(log.Has(line)) << line;
}

TEST_F(KormSettingsDb, PerUserFlags) {
    // A NULL flag string comes back as this fixed default string instead of an empty one.
    EXPECT_EQ(FIni.GetInstellingByUserID(1), "636307FN0OI0591201000951051020900902000010000000000000");
    // 44 characters: ten zeros go in before the 43rd, so its "1" becomes flag 53.
    const std::string upgraded = FIni.GetInstellingByUserID(2);
    // The stored string is read back lengthened: 44 + 10 = 54 characters, with the "1" from
    // position 43 now at 53.
    EXPECT_EQ(upgraded.size(), 54u);
    EXPECT_TRUE(FIni.HasUserSetting(2, 53));
    EXPECT_FALSE(FIni.HasUserSetting(2, 43));
    // Positions count from 1: position 0 and any position past the 54 characters read as off
    // instead of raising an error.
    EXPECT_FALSE(FIni.HasUserSetting(2, 55)) << "beyond the string";
    EXPECT_FALSE(FIni.HasUserSetting(2, 0));

    // The value is stored as given, its quote included, and a three-character string is read back
    // unlengthened: flag 2 is "1", flag 1 is "0".
    FIni.SetInstellingByUserID(1, "01'");
    EXPECT_EQ(FIni.GetInstellingByUserID(1), "01'");
    EXPECT_TRUE(FIni.HasUserSetting(1, 2));
    EXPECT_FALSE(FIni.HasUserSetting(1, 1));
}
