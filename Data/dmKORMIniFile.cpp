/*
 * Keeps the configuration file in memory as a list of name=value lines, guarded by a shared lock
 * and counted by a process-wide generation number, and builds database connection properties from
 * it. LoadIni reads and splits the file, unscrambling the password lines when asked. SaveIniFile
 * writes the same lines back with the original password text, line ending and byte-order mark.
 * Per-area settings and per-user flag strings are read through the global database object, which
 * must exist before any of those calls. Values of secret-named settings are masked before they
 * reach the log.
 */
#include "dmKORMIniFile.h"

#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "qvdblib.h"
#include "qvlib.h"
#include "qvlibFiles.h"

// The program's settings object; null until one is assigned.
TmodKormIniFile* modKormIniFile = nullptr;

namespace {

// Flag string used for a user whose GEBRUIKER row yields an empty INSTELLING.
const char* const DefaultUserSetting = "636307FN0OI0591201000951051020900902000010000000000000";
// Replaces the value of any secret-named setting in log lines.
const char* const Masked = "********";

// Guards gConfigFile, which the command line sets and ConfigFileName reads.
std::mutex gConfigLock;
std::string gConfigFile;

// The name part of a line: everything before the first "=" (no blanks
// trimmed); false for a line without one.
bool LineName(const std::string& line, std::string& name) {
    // Only the first '=' splits, so 'a=b=c' has name 'a'. A line such as ' password=x' keeps its
    // leading blank and so never matches 'password'.
    const auto eq = line.find('=');
    if (eq == std::string::npos) return false;
    name = line.substr(0, eq);
    return true;
}

std::string LineValue(const std::string& line) {
    // A line without '=' gives an empty value, the same result as a missing name.
    const auto eq = line.find('=');
    return eq == std::string::npos ? std::string() : line.substr(eq + 1);
}

void SetLineValue(std::string& line, const std::string& value) {
    // Keeps the name and '=' exactly as they were, so the name's case and blanks survive; a line
    // without '=' is left alone.
    const auto eq = line.find('=');
    if (eq != std::string::npos) line = line.substr(0, eq + 1) + value;
}

int FindIn(const std::vector<std::string>& lines, const std::string& name) {
    // The name match ignores case and the first matching line wins, so a later duplicate is never
    // seen; -1 when nothing matches.
    std::string n;
    for (size_t i = 0; i < lines.size(); ++i)
        if (LineName(lines[i], n) && SameText(n, name)) return static_cast<int>(i);
    return -1;
}

std::string ValueIn(const std::vector<std::string>& lines, const std::string& name) {
    const int i = FindIn(lines, name);
    return i < 0 ? std::string() : LineValue(lines[i]);
}

std::string Shown(const std::string& name, const std::string& value) {
    // A secret name returns the mask whatever the value, empty included.
    return IsSecretSettingName(name) ? Masked : value;
}

// One printable-ASCII Caesar step per character, shifted by the key's
// characters in turn; everything else passes unchanged.
std::string Shift(const std::string& text, const std::string& key, int direction) {
    std::string out = text;
    // The text keeps its length; only characters 32 to 126 move, and each stays within that range.
    // The key must not be empty, because i % key.size() divides by it, which is why both public
    // wrappers assert first.
    for (size_t i = 0; i < out.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(out[i]);
        if (c < 32 || c > 126) continue;
        // The key is reused cyclically. Worked: 'A' (65) with key character 'B' (66) gives k = 66;
        // forward 32 + (33 + 66 + 95) % 95 = 36, '$'; backward from 36, 32 + (4 - 66 + 95) % 95 =
        // 65, 'A' again. Adding 95 keeps the sum non-negative, since k is at most 94.
        const int k = static_cast<unsigned char>(key[i % key.size()]) % 95;
        out[i] = static_cast<char>(32 + ((c - 32) + direction * k + 95) % 95);
    }
    return out;
}

bool IsOptionalMinusDigits(const std::string& s) {
    // One optional leading minus, then at least one digit: '-12' passes; '', '-', '+5' and ' 5'
    // fail.
    size_t i = (!s.empty() && s[0] == '-') ? 1 : 0;
    if (i >= s.size()) return false;
    for (; i < s.size(); ++i)
        if (s[i] < '0' || s[i] > '9') return false;
    return true;
}

}  // namespace

// ---------------------------------------------------------------- free routines

void SetConfigFileFromArguments(int argc, const char* const* argv) {
    // Every argument is scanned, so when --config appears twice the last one wins; a bare --config
    // as the final argument is ignored because no path follows it.
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i] ? argv[i] : "";
        if (a == "--config" && i + 1 < argc) {
            SetConfigFile(argv[++i]);
        } else if (a.rfind("--config=", 0) == 0) {
            // 9 is the length of '--config='. An empty value after it stores an empty name, which
            // ConfigFileName treats as not given.
            SetConfigFile(a.substr(9));
        }
    }
}

void SetConfigFile(const std::string& fileName) {
    std::lock_guard lock(gConfigLock);
    gConfigFile = fileName;
}

std::string ConfigFileName(const std::string& DefaultName) {
    {
        // The lock is released before ProgramPath and the logging, so it is held only while the
        // stored name is read.
        std::lock_guard lock(gConfigLock);
        if (!gConfigFile.empty()) return gConfigFile;
    }
    const std::string program = ProgramPath();
    // Without the program's own place the name would be looked up in the
    // working folder; say so, since a missing file is otherwise silent.
    if (program.empty() && GlobalLog)
        GlobalLog->AddLogFmt(ltError, "Program folder unknown; configuration file %s taken from the working folder.",
                             {DefaultName});
    // With an empty program path the parent is empty too, and the result is just DefaultName,
    // relative to the working folder.
    return (std::filesystem::path(program).parent_path() / DefaultName).string();
}

std::string ScramblePassword(const std::string& plain, const std::string& key) {
    // An empty key would make Shift divide by zero, hence the check before the shift.
    KormAssert(!key.empty(), "Geen sleutel voor het versleutelen van wachtwoorden.");
    return Shift(plain, key, 1);
}

std::string UnscramblePassword(const std::string& scrambled, const std::string& key) {
    KormAssert(!key.empty(), "Geen sleutel voor het ontsleutelen van wachtwoorden.");
    return Shift(scrambled, key, -1);
}

// A name counts as secret when any of the three words occurs anywhere in it, so 'beh_password'
// counts.
bool IsSecretSettingName(const std::string& name) {
    return ContainsText(name, "wachtwoord") || ContainsText(name, "password") ||
           ContainsText(name, "paswoord");
}

// ---------------------------------------------------------------- configuration file

TmodKormIniFile::TmodKormIniFile() : FUserSetting(std::make_unique<TUserSetting>()) {}

TmodKormIniFile::~TmodKormIniFile() = default;

// Reads FInilist without locking; the caller must hold FLock.
int TmodKormIniFile::FindLine(const std::string& name) const { return FindIn(FInilist, name); }

namespace {
// One counter for the whole process, shared by every settings object and bumped under the writer
// lock on each load and each AddIni.
std::atomic<uint64_t> gIniGeneration{0};
}

uint64_t TmodKormIniFile::Generation() { return gIniGeneration.load(); }

void TmodKormIniFile::LoadIni(const std::string& AFileName) {
    // The writer lock covers the whole load, so readers never see a half-filled list or new lines
    // next to old passwords.
    std::unique_lock lock(FLock);
    ++gIniGeneration;
    // Clearing first means that a missing file, or the exception for a missing key, leaves no
    // settings from an earlier load; FIniFileName already names the new file.
    FInilist.clear();
    // These programs always run on the Oracle-type database object, hence the _ora file.
    FIniFileName = AFileName.empty() ? ConfigFileName("pelk_ora.ini") : AFileName;
    FOriPassword.clear();
    FOriBehPassword.clear();
    FCrLf = false;
    FBom = false;

    // Binary mode keeps the '\r' characters, so the line ending can be detected below.
    std::ifstream in(FIniFileName, std::ios::binary);
    if (!in) return;  // a missing file: every key reads empty
    std::ostringstream ss;
    ss << in.rdbuf();
    std::string text = ss.str();
    // A UTF-8 byte-order mark is remembered and stripped so that it never becomes part of the
    // first name.
    if (text.rfind("\xEF\xBB\xBF", 0) == 0) {
        FBom = true;
        text.erase(0, 3);
    }
    std::vector<std::string> lines;
    size_t start = 0;
    // Splits on '\n'. A final newline adds no empty line, because the loop stops once start
    // reaches the end: 'a=1\r\nb=2\r\n' gives 'a=1' and 'b=2' with FCrLf set.
    while (start < text.size()) {
        size_t nl = text.find('\n', start);
        if (nl == std::string::npos) nl = text.size();
        std::string line = text.substr(start, nl - start);
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
            // Only the first line decides the line ending used on save; every line loses its
            // trailing CR either way.
            if (lines.empty()) FCrLf = true;
        }
        lines.push_back(std::move(line));
        start = nl + 1;
    }

    // The raw values from the file are taken before any unscrambling; they become FOriPassword and
    // FOriBehPassword for the save.
    const std::string password = ValueIn(lines, "password");
    const std::string behPassword = ValueIn(lines, "beh_password");
    // Only the exact text 'ja' after trimming turns unscrambling on; 'Ja' leaves the values as
    // read.
    if (Trim(ValueIn(lines, "encryptedpw")) == "ja") {
        const std::string key = ValueIn(lines, KeyEncryptedPwKey);
        if (key.empty())
            throw Exception(Format(
                "Configuratiebestand %s: encryptedpw staat op \"ja\", maar de sleutel \"%s\" "
                "ontbreekt; de wachtwoorden kunnen niet worden ontsleuteld.",
                FIniFileName, KeyEncryptedPwKey));
        // Unscrambles inside the lines kept in memory; only the first line of each name changes.
        if (const int i = FindIn(lines, "password"); i >= 0)
            SetLineValue(lines[i], UnscramblePassword(password, key));
        if (const int i = FindIn(lines, "beh_password"); i >= 0)
            SetLineValue(lines[i], UnscramblePassword(behPassword, key));
    }
    FOriPassword = password;
    FOriBehPassword = behPassword;
    // The list is replaced in one step while the lock is still held.
    FInilist = std::move(lines);
}

void TmodKormIniFile::SaveIniFile() {
    std::string data;
    std::string fileName;
    {
        // The shared lock is held only while copying; the file is written after it is released, so
        // readers never wait on disk work.
        std::shared_lock lock(FLock);
        fileName = FIniFileName;
        // The password values go back as they stood in the file (scrambled or
        // not); the unscrambled ones stay in memory only.
        std::vector<std::string> lines = FInilist;
        if (const int i = FindIn(lines, "password"); i >= 0) SetLineValue(lines[i], FOriPassword);
        if (const int i = FindIn(lines, "beh_password"); i >= 0)
            SetLineValue(lines[i], FOriBehPassword);
        if (FBom) data = "\xEF\xBB\xBF";
        const char* eol = FCrLf ? "\r\n" : "\n";
        // Every line gets the line ending, the last one included, so a file whose last line had
        // none gains one on save.
        for (const auto& l : lines) data += l + eol;
    }
    // FIniFileName is empty only before the first LoadIni, since LoadIni always stores a name.
    if (fileName.empty()) throw EInOutError("SaveIniFile: no configuration file was loaded.");
    ReplaceFileAtomically(fileName, data);
}

std::string TmodKormIniFile::IniByName(const std::string& Instelling) const {
    std::shared_lock lock(FLock);
    return ValueIn(FInilist, Instelling);
}

void TmodKormIniFile::AddIni(const std::string& AName, const std::string& AValue) {
    std::unique_lock lock(FLock);
    ++gIniGeneration;
    // Always appends. When the name already exists, IniByName keeps returning the earlier line's
    // value, and SaveIniFile writes both lines.
    FInilist.push_back(AName + "=" + AValue);
}

std::string TmodKormIniFile::IniFileName() const {
    std::shared_lock lock(FLock);
    return FIniFileName;
}

// ---------------------------------------------------------------- database objects

TOraBaseDatabase& TmodKormIniFile::MainDb() {
    KormAssert(MainDatabase != nullptr, "Er is geen globaal databaseobject.");
    return *MainDatabase;
}

void TmodKormIniFile::SetDatabaseProperties(TOraBaseDatabase* ADatabase, TLog* ALog) {
    // Without ALog, messages go to the program log.
    TLog* log = ALog ? ALog : GlobalLog;
    if (!ADatabase) {
        log->AddLog(ltDebug, "TmodKormIniFile.SetDatabaseProperties: defaulting to kormDatabase");
        ADatabase = &MainDb();
    }
    // The Oracle properties are kept as the programs set them; the backend
    // below decides where the session really goes.
    log->AddLog(ltDebug, "ADatabase.DatabaseType: Oracle");
    // Matches 'netdirect' without regard to case; DatabaseString then becomes ipadres:ippoort:SID.
    if (SameText(IniByName("connectiontype"), "netdirect")) {
        ADatabase->UseDirect = true;
        ADatabase->DatabaseString =
            IniByName("ipadres") + ":" + IniByName("ippoort") + ":" + IniByName("SID");
    } else {
        ADatabase->UseDirect = false;
        ADatabase->ClientType = IniByName("clienttype");
        ADatabase->DatabaseString = IniByName("SID");
    }
    ADatabase->UserName = IniByName("username");
    ADatabase->Password = IniByName("password");
    ADatabase->CharSet = IniByName("charset");
    // Only the exact text 'ja' switches Unicode on.
    ADatabase->UseUnicode = IniByName("useunicode") == "ja";
    ADatabase->DatabaseName = "kormDatabase";

    // An empty databasetype means SQLite; any other text is handed to ParseBackendType.
    const std::string type = Trim(IniByName("databasetype"));
    TDbBackendParams params;
    params.BackendType =
        type.empty() ? dbtSqlite : TDbBackendParams::ParseBackendType(type);
    if (params.BackendType == dbtSqlite) {
        // A relative database file lies beside the configuration file, wherever
        // the program was started from.
        std::filesystem::path file(IniByName("filename"));
        // An absolute or empty name is used as it stands; 'data.db' with the configuration in
        // folder X becomes X/data.db.
        if (!file.empty() && file.is_relative())
            file = std::filesystem::path(IniFileName()).parent_path() / file;
        params.FileName = file.string();
        log->AddLogFmt(ltDebug, "ADatabase.Backend: sqlite (%s)", {params.FileName});
    } else {
        params.Host = IniByName("ipadres");
        params.Port = StrToIntOrZero(IniByName("ippoort"));
        params.Database = IniByName("SID");
        // Only a positive timeout replaces the default in params.
        if (const int timeout = StrToIntOrMinusOne(IniByName("db_connect_timeout")); timeout > 0)
            params.ConnectTimeout = timeout;
        log->AddLogFmt(ltDebug, "ADatabase.Backend: postgresql (host %s, port %d, database %s)",
                       {params.Host, params.Port, params.Database});
    }
    log->AddLogFmt(ltDebug,
                   "Oracle settings kept, not used by the backend: connectiontype=%s; "
                   "clienttype=%s; charset=%s; useunicode=%s",
                   {IniByName("connectiontype"), IniByName("clienttype"), IniByName("charset"),
                    IniByName("useunicode")});
    // The backend parameters are stored last, after every property above.
    ADatabase->Backend = params;
}

std::unique_ptr<TKormDatabase> TmodKormIniFile::CreateDb(const std::string& DbName, TLog* ALog) {
    auto db = std::make_unique<TKormDatabase>();
    SetDatabaseProperties(db.get(), ALog);
    // A given name replaces the 'kormDatabase' set above.
    if (!DbName.empty()) db->DatabaseName = DbName;
    // Without ALog the object keeps the log target it already has.
    if (ALog) db->LogTo = ALog;
    // Only std::exception is caught; the caller has to check whether the returned object is
    // connected.
    try {
        db->Connect();
    } catch (const std::exception& e) {
        (ALog ? ALog : GlobalLog)->AddLog(ltError, ExceptionMessage(e));
    }
    return db;
}

// ---------------------------------------------------------------- per-area settings

std::string TmodKormIniFile::InstellingByName(TOraBaseDatabase& ADatabase,
                                              const std::string& Instelling, int GebiedID) {
    GlobalLog->AddLogFmt(ltDebug, "TmodKormIniFile.InstellingByName(%s, %s, %d)",
                         {ADatabase.DatabaseName, Instelling, GebiedID});
    // -1 stands for area 1; any other id, 0 included, is used as given.
    const int gebied = GebiedID == -1 ? 1 : GebiedID;
    std::string value;
    {
        // Both sides are lowercased, so the name matches whatever case INSTELLING holds. With
        // several matching rows, only the first returned row is read.
        auto q = ADatabase.OpenQueryFmt(
            "SELECT WAARDE FROM GEBIEDINST WHERE GEBIEDNR = %d AND INSTELLINGNR IN (SELECT "
            "INSTELLINGID FROM INSTELLING WHERE LOWER(NAAM)='%s')",
            {gebied, SQLQuote(AnsiLowerCase(Instelling))});
        // No matching row gives an empty value.
        if (!q->Eof()) value = q->Fields(0).AsString();
    }
    GlobalLog->AddLog(ltDebug, "Found: " + Shown(Instelling, value));
    return value;
}

std::string TmodKormIniFile::InstellingByName(const std::string& Instelling, int GebiedID) {
    return InstellingByName(MainDb(), Instelling, GebiedID);
}

bool TmodKormIniFile::InstellingIsJa(TOraBaseDatabase& ADatabase, const std::string& Instelling,
                                     int GebiedID) {
    // Exact, case-sensitive 'ja'; an empty or missing setting is false.
    return InstellingByName(ADatabase, Instelling, GebiedID) == "ja";
}

bool TmodKormIniFile::InstellingIsJa(const std::string& Instelling, int GebiedID) {
    return InstellingIsJa(MainDb(), Instelling, GebiedID);
}

bool TmodKormIniFile::InstellingIsErgensJa(const std::string& Instelling) {
    // One query per area, stopping at the first 'ja'; with no areas the result is false.
    TIntegerList gebieden;
    GetGebieden(gebieden);
    for (int id : gebieden)
        if (InstellingIsJa(Instelling, id)) return true;
    return false;
}

int TmodKormIniFile::IntInstellingByName(TOraBaseDatabase& ADatabase,
                                         const std::string& Instelling, int GebiedID) {
    const std::string value = InstellingByName(ADatabase, Instelling, GebiedID);
    int result = 0;
    // The digit check rejects blanks, '+' and an empty value before TryStrToInt, which also
    // rejects values too large for int. '-7' gives -7; '' or ' 7' fail the assertion.
    KormAssertAt(IsOptionalMinusDigits(value) && TryStrToInt(value, result),
                 Format("De waarde van instelling %s, gebied %d is geen integer (%s).", Instelling, GebiedID,
                        Shown(Instelling, value)),
                 "dmKORMIniFile", 383);
    return result;
}

int TmodKormIniFile::IntInstellingByName(const std::string& Instelling, int GebiedID) {
    return IntInstellingByName(MainDb(), Instelling, GebiedID);
}

void TmodKormIniFile::GetGebieden(TIntegerList& AList) {
    MainDb().GetIntegerList("select gebiedid from gebied", AList);
}

// ---------------------------------------------------------------- per-user flags

std::string TmodKormIniFile::GetInstellingByUserID(int UserID) {
    std::string s =
        MainDb().GetTextFmt("SELECT INSTELLING FROM GEBRUIKER WHERE GEBRUIKERID=%d", {UserID});
    // An empty stored string falls back to the default flags.
    if (s.empty()) s = DefaultUserSetting;
    // An older string of 44 flags gets the ten flags that came later.
    if (s.size() == 44) s.insert(42, "0000000000");
    GlobalLog->AddLogFmt(ltDebug, "GetInstellingByUserID(UserID: %d): %s", {UserID, s});
    return s;
}

bool TmodKormIniFile::HasUserSetting(int UserID, int Setting) {
    const std::string s = GetInstellingByUserID(UserID);
    // Setting is 1-based, so Setting 3 reads s[2]. A value of 0, a negative one or one beyond the
    // string's length gives false, as does any character other than '1'.
    const bool result = Setting >= 1 && static_cast<size_t>(Setting) <= s.size() &&
                        s[static_cast<size_t>(Setting) - 1] == '1';
    GlobalLog->AddLogFmt(ltDebug, "HasUserSetting(UserID: %d; Setting: %d): %s",
                         {UserID, Setting, std::string(result ? "true" : "false")});
    return result;
}

void TmodKormIniFile::SetInstellingByUserID(int UserID, const std::string& Value) {
    MainDb().ExecuteSQLStatementFmt("UPDATE GEBRUIKER SET INSTELLING='%s' WHERE GEBRUIKERID=%d",
                                    {SQLQuote(Value), UserID});
    // CommitRetaining commits everything pending on the global database, not only this update.
    MainDb().CommitRetaining();
}

// ---------------------------------------------------------------- overview

void TmodKormIniFile::ResetOntvangtExterneAanvragen() {
    // Only area 1 is asked, one query per setting; the second query is skipped when the first
    // gives 'ja'.
    FOntvangtExterneAanvragen =
        InstellingIsJa("front_office_koppeling", 1) || InstellingIsJa("zsdms_service_aan", 1);
}

void TmodKormIniFile::LogInstellingen() {
    TOraBaseDatabase& db = MainDb();
    GlobalLog->AddLog(ltDebug, "*** Gebieden:");
    {
        auto q = db.OpenQuery("select * from gebied order by gebiedid");
        while (!q->Eof()) {
            GlobalLog->AddLogFmt(ltDebug, "%d: %s",
                                 {q->FieldByName("GEBIEDID").AsInteger(),
                                  q->FieldByName("BESCHRIJVING").AsString()});
            q->Next();
        }
    }
    GlobalLog->AddLog(ltDebug, "*** Instellingen:");
    auto q = db.OpenQuery(
        std::string("select instellingid, instelling.naam, gebiednr, gebiedinst.waarde from "
                    "gebiedinst, instelling where ") +
        "instellingnr = instellingid order by instellingid, gebiedinst.waarde, gebiednr");
    // Rows come sorted by id, then value, then area, so the rows of one setting that share a value
    // are adjacent and merge into one log line. The rows (5, x, 1, ja), (5, x, 2, ja), (5, x, 3,
    // nee) log '5 x (1, 2) = ja' and '5 x (3) = nee'.
    bool open = false;
    int id = 0;
    std::string naam, waarde, gebieden;
    // Writes the open group; the '(' is added here and the ')' sits in the format string.
    auto flush = [&] {
        if (open)
            GlobalLog->AddLogFmt(ltDebug, "%d %s %s) = %s",
                                 {id, naam, "(" + gebieden, Shown(naam, waarde)});
    };
    while (!q->Eof()) {
        const int rowId = q->Fields(0).AsInteger();
        const std::string rowWaarde = q->Fields(3).AsString();
        // A new group starts whenever the id or the value differs from the open one.
        if (open && rowId == id && rowWaarde == waarde) {
            gebieden += ", " + q->Fields(2).AsString();
        } else {
            flush();
            open = true;
            id = rowId;
            naam = q->Fields(1).AsString();
            waarde = rowWaarde;
            gebieden = q->Fields(2).AsString();
        }
        q->Next();
    }
    // The last group has no following row to close it. With no rows, open stays false and nothing
    // is written.
    flush();
}
