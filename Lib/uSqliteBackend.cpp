// SQLite under TOraBaseDatabase: the embedded default for one instance.
//
// Oracle behaviour and how it is had here:
// - reads see what other connections committed, statement by statement: the
//   database runs in WAL mode and a connection stays in autocommit until its
//   first write; that write begins the transaction with BEGIN IMMEDIATE (it
//   waits, up to the busy timeout, for the single writer's lock and reads the
//   newest data). While it holds the lock nobody else can commit, so reads
//   inside it see the latest commits as well.
// - a failed statement undoes only itself (SQLite's statement journal).
// - sequences: table KORM_SEQUENCE, incremented by korm_nextval(), and as on
//   Oracle a number is never given back. Drawn with no write transaction
//   open (SELECT <seq>.NEXTVAL FROM dual) it is a write transaction of its
//   own, committed at once (flushed to the disk with the next commit): the
//   single writer's lock is held only for that moment, never while the
//   caller goes on to ask a peer. Drawn inside an
//   open write transaction it cannot be committed apart (the lock is this
//   connection's), so the connection remembers the highest number it drew
//   of each sequence until that transaction ends: no later draw gives one
//   at or below it, a commit leaves the table at least there, and after a
//   rollback a step of its own puts the table back up to it. A process that
//   ends before its commit takes that memory and the transaction with it,
//   not the numbers it handed out: so each such number is first noted in a
//   file beside the database (TSequenceNotes), and every draw, by any
//   program on the file, starts above what is noted there.
// What SQLite cannot give: one writer at a time (a connection with an open
// write transaction holds off every other writer until it commits) and
// several machines on one database file. Shared set-ups use PostgreSQL.
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <mutex>
#include <thread>
#include <tuple>

#include "Utf8.h"
#include "qvdblib.h"
#include "uDbBackend.h"
#include "uOraBaseDatabase.h"

namespace {

constexpr int BusyTimeoutMs = 60000;

// Waiting for the single writer's lock: SQLite's own busy timeout sleeps in
// steps growing to 100 ms, so under load a waiter oversleeps many commits.
// Short steps (50 µs growing to 1 ms) hand the lock on quickly; the limit
// stays BusyTimeoutMs.
int BusyWait(void* start, int count) {
    using Clock = std::chrono::steady_clock;
    auto& first = *static_cast<Clock::time_point*>(start);
    const Clock::time_point now = Clock::now();
    if (count == 0) first = now;
    else if (now - first >= std::chrono::milliseconds(BusyTimeoutMs)) return 0;
    std::this_thread::sleep_for(std::chrono::microseconds(count < 20 ? 50 * (count + 1) : 1000));
    return 1;
}

// The writers of this process queue for a database file's single write lock
// here, and the one leaving hands it on at once, instead of all of them
// polling SQLite (each poll a sleep that mostly oversleeps the commit). It
// is taken before BEGIN IMMEDIATE and given back when the write transaction
// ends. Other processes are still waited for by the busy handler.
// No deadlock: a thread that already holds the gate through another
// connection does not wait for it (it goes straight to the busy handler, as
// without the gate), and every wait is limited; after GateWait the writer
// goes on to the busy handler without the gate.
constexpr std::chrono::milliseconds GateWait{1000};

// What the connections of this process share about one database file (by
// device and inode), made when asked to.
using TFileKey = std::pair<dev_t, ino_t>;
template <class T>
std::shared_ptr<T> PerFile(TFileKey key, bool make) {
    static std::mutex lock;
    static std::map<TFileKey, std::weak_ptr<T>> made;
    static pid_t pid = getpid();
    std::lock_guard guard(lock);
    if (pid != getpid()) {  // a forked child starts afresh
        made.clear();
        pid = getpid();
    }
    std::erase_if(made, [](const auto& entry) { return entry.second.expired(); });
    std::shared_ptr<T> one;
    if (auto it = made.find(key); it != made.end()) one = it->second.lock();
    if (!one && make) made[key] = one = std::make_shared<T>();
    return one;
}

class TWriterGate {
public:
    using TKey = TFileKey;

    // The gate of a database file, one per file in this process; made when
    // asked to.
    static std::shared_ptr<TWriterGate> For(TKey key, bool make = true) { return PerFile<TWriterGate>(key, make); }

    bool Usable() const { return FPid == getpid(); }
    bool HeldByThisThread() {
        std::lock_guard guard(FLock);
        return FHeld && FHolder == std::this_thread::get_id();
    }
    bool Enter() {
        std::unique_lock guard(FLock);
        if (!FWake.wait_for(guard, GateWait, [this] { return !FHeld; })) return false;
        FHeld = true;
        FHolder = std::this_thread::get_id();
        return true;
    }
    void Leave() {
        {
            std::lock_guard guard(FLock);
            FHeld = false;
        }
        FWake.notify_one();
    }
    bool Held() {
        std::lock_guard guard(FLock);
        return FHeld;
    }

private:
    std::mutex FLock;
    std::condition_variable FWake;
    bool FHeld = false;
    std::thread::id FHolder;
    const pid_t FPid = getpid();
};

// Taken once, before SQLite initialises (harmless when it already has):
// - no global statistics mutex on every allocation of every connection;
// - statement and savepoint journals in memory, in small pieces: by default
//   each one takes a 64 KiB block, and giving that back at every savepoint's
//   end made the C library hand memory back to the system and take it again
//   (a quarter of the intake's CPU, much of it inside the write lock).
void ConfigureOnce() {
    static const bool done = [] {
        sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
        sqlite3_config(SQLITE_CONFIG_STMTJRNL_SPILL, -1);
        return true;
    }();
    (void)done;
}

void CaseFunction(sqlite3_context* ctx, int, sqlite3_value** argv, bool upper) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    const char* text = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    std::string_view s(text ? text : "", static_cast<size_t>(sqlite3_value_bytes(argv[0])));
    std::string r = upper ? utf8::ToUpper(s) : utf8::ToLower(s);
    sqlite3_result_text(ctx, r.data(), static_cast<int>(r.size()), SQLITE_TRANSIENT);
}

// Opens the file for reading with nothing made beside it: immutable, unless
// a write-ahead log lies beside it (an instance has the file open, or ended
// without closing it); its newest commits are then in that log, which only a
// reader that takes the locks sees.
std::string ReadOnlyUri(const std::string& file) {
    std::string uri = "file:";
    for (unsigned char c : file) {
        if (std::isalnum(c) || c == '/' || c == '.' || c == '-' || c == '_' || c == '~') uri += static_cast<char>(c);
        else uri += "%" + IntToHex(c, 2);
    }
    struct stat st {};
    return uri + (stat((file + "-wal").c_str(), &st) == 0 ? "?mode=ro" : "?immutable=1");
}

// A file's permission bits and owner as ls shows them: "rw-r--r--, owner
// korm, group korm" (numbers where a name is not known).
std::string Permissions(const struct stat& st) {
    std::string bits;
    for (int shift = 6; shift >= 0; shift -= 3)
        for (const auto& [bit, letter] : {std::pair{4, 'r'}, std::pair{2, 'w'}, std::pair{1, 'x'}})
            bits += (st.st_mode >> shift) & bit ? letter : '-';
    std::string owner = std::to_string(st.st_uid), group = std::to_string(st.st_gid);
    char buffer[4096];
    passwd pw{};
    passwd* user = nullptr;
    if (getpwuid_r(st.st_uid, &pw, buffer, sizeof buffer, &user) == 0 && user) owner = user->pw_name;
    struct group gr {};
    struct group* found = nullptr;
    if (getgrgid_r(st.st_gid, &gr, buffer, sizeof buffer, &found) == 0 && found) group = found->gr_name;
    return bits + ", owner " + owner + ", group " + group;
}

// Numbers drawn inside an open write transaction, noted in the file
// "<database>-sequences" before they are handed out: one slot of SlotSize
// bytes for each sequence, its name and the highest number so drawn, as
// text. A write reaches the kernel before the number leaves the process, so
// any end of the process keeps it (as a commit that is not yet flushed
// does). Only the holder of the file's write lock writes it; the
// connections of a process share one descriptor, opened at the first use.
// The database file alone (a copy) still opens and draws: an opening folds
// the notes into the table.
class TSequenceNotes {
public:
    using TNotes = std::map<std::string, sqlite3_int64>;

    ~TSequenceNotes() {
        if (FFd >= 0) close(FFd);
    }
    static std::string PathOf(const std::string& database) { return database + "-sequences"; }
    static void Remove(const std::string& database) { unlink(PathOf(database).c_str()); }

    void SetDatabase(const std::string& database) {
        std::lock_guard guard(FLock);
        if (FPath.empty()) {
            FDatabase = database;
            FPath = PathOf(database);
        }
    }

    // Every note; empty when no number was ever noted.
    TNotes ReadAll() {
        std::lock_guard guard(FLock);
        TNotes notes;
        Scan(false, [&](std::string_view name, sqlite3_int64 value, off_t) {
            auto& noted = notes[std::string(name)];
            noted = std::max(noted, value);
        });
        return notes;
    }

    // The note of name (0 when none), and its slot (-1 when none).
    std::pair<sqlite3_int64, off_t> Find(std::string_view name) {
        std::lock_guard guard(FLock);
        std::pair<sqlite3_int64, off_t> found{0, -1};
        FEnd = Scan(false, [&](std::string_view slotName, sqlite3_int64 value, off_t at) {
            if (slotName == name) found = {value, at};
        });
        return found;
    }

    // Sets the note of name, in its slot as Find answered it (-1: a new one).
    void Write(std::string_view name, sqlite3_int64 value, off_t at) {
        if (name.empty() || name.size() > NameWidth || name.find_first_of(" \n") != std::string::npos)
            throw Exception(Format("SQLite: sequence name %s cannot be noted in %s", std::string(name), FPath));
        char slot[SlotSize + 1];
        std::snprintf(slot, sizeof slot, "%-*.*s %*lld\n", static_cast<int>(NameWidth), static_cast<int>(name.size()),
                      name.data(), static_cast<int>(SlotSize - NameWidth - 2), static_cast<long long>(value));
        std::lock_guard guard(FLock);
        const int fd = Fd(true);
        errno = 0;
        if (pwrite(fd, slot, SlotSize, at >= 0 ? at : FEnd) != static_cast<ssize_t>(SlotSize))
            throw Exception(Format("SQLite: cannot write %s: %s", FPath, std::strerror(errno ? errno : ENOSPC)));
    }

private:
    static constexpr size_t SlotSize = 64;
    static constexpr size_t NameWidth = 42;

    // -1 when there is no file and create is false. FLock is held.
    //
    // Whoever may write the database may draw: the file is made with the
    // database file's permissions whatever the umask, and when root opens
    // it, it goes to the database file's owner, as SQLite does with its
    // -wal and -shm.
    int Fd(bool create) {
        if (FFd >= 0) return FFd;
        FFd = open(FPath.c_str(), O_RDWR | O_CLOEXEC);
        int error = FFd < 0 ? errno : 0;
        if (error == ENOENT && !create) return -1;
        struct stat database {};
        const bool known = stat(FDatabase.c_str(), &database) == 0;
        const mode_t mode = known ? (database.st_mode & 0777) : 0644;
        bool made = false;
        if (error == ENOENT) {
            FFd = open(FPath.c_str(), O_RDWR | O_CLOEXEC | O_CREAT | O_EXCL, mode);
            made = FFd >= 0;
            if (FFd < 0 && errno == EEXIST) FFd = open(FPath.c_str(), O_RDWR | O_CLOEXEC);
            error = FFd < 0 ? errno : 0;
        }
        if (FFd < 0) throw Exception(CannotOpen(error, known ? &database : nullptr));
        if (known && geteuid() == 0) {
            struct stat notes {};
            if (fstat(FFd, &notes) == 0 && (notes.st_uid != database.st_uid || notes.st_gid != database.st_gid)) {
                [[maybe_unused]] const int rc = fchown(FFd, database.st_uid, database.st_gid);
            }
        }
        if (made) fchmod(FFd, mode);
        return FFd;
    }

    // Names the file, and where it cannot be opened for lack of rights, what
    // its permissions and owner are beside the database file's.
    std::string CannotOpen(int error, const struct stat* database) const {
        std::string text = Format("SQLite: cannot open %s: %s", FPath, std::strerror(error));
        struct stat notes {};
        if ((error == EACCES || error == EPERM) && stat(FPath.c_str(), &notes) == 0) {
            text += " (it is " + Permissions(notes);
            if (database) text += "; the database file is " + Permissions(*database);
            text += ")";
        }
        return text;
    }

    // Calls slot(name, value, offset) for each whole slot that reads as one
    // (one torn by a crash of the machine is skipped, and written anew);
    // answers where the next slot goes. FLock is held.
    template <class F>
    off_t Scan(bool create, F&& slot) {
        const int fd = Fd(create);
        if (fd < 0) return 0;
        FText.clear();
        char buffer[4096];
        for (;;) {
            const ssize_t n = pread(fd, buffer, sizeof buffer, static_cast<off_t>(FText.size()));
            if (n < 0) throw Exception(Format("SQLite: cannot read %s: %s", FPath, std::strerror(errno)));
            if (n == 0) break;
            FText.append(buffer, static_cast<size_t>(n));
        }
        const size_t whole = FText.size() / SlotSize;
        for (size_t i = 0; i < whole; ++i) {
            const std::string_view s(FText.data() + i * SlotSize, SlotSize);
            const size_t nameEnd = s.find(' ');
            if (nameEnd == 0 || nameEnd > NameWidth || s.back() != '\n') continue;
            std::string_view digits = s.substr(NameWidth, SlotSize - NameWidth - 1);
            digits.remove_prefix(std::min(digits.find_first_not_of(' '), digits.size()));
            sqlite3_int64 value = 0;
            if (std::from_chars(digits.data(), digits.data() + digits.size(), value).ptr !=
                digits.data() + digits.size())
                continue;
            slot(s.substr(0, nameEnd), value, static_cast<off_t>(i * SlotSize));
        }
        return static_cast<off_t>(whole * SlotSize);
    }

    // Writes are made by the holder of the file's write lock; an opening
    // reads without it.
    std::mutex FLock;
    std::string FDatabase, FPath;
    int FFd = -1;
    std::string FText;  // the last read, kept for its buffer
    off_t FEnd = 0;     // where the slot of a name that Find did not find goes
};

class TSqliteBackend : public TDbBackend {
public:
    ~TSqliteBackend() override { Disconnect(); }
    TDbDialect Dialect() const override { return ddSqlite; }
    bool Connected() const override { return FDb != nullptr; }

    void Connect(const TDbBackendParams& params, const std::string&, const std::string&) override {
        Disconnect();
        if (params.FileName.empty()) throw Exception("SQLite: no database file name (filename)");
        sqlite3* db = nullptr;
        struct stat before {};
        const bool made = params.Create && !params.ReadOnly && stat(params.FileName.c_str(), &before) != 0;
        int rc = params.ReadOnly
                     ? sqlite3_open_v2(ReadOnlyUri(params.FileName).c_str(), &db,
                                       SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr)
                     : sqlite3_open_v2(params.FileName.c_str(), &db,
                                       SQLITE_OPEN_READWRITE | (params.Create ? SQLITE_OPEN_CREATE : 0) |
                                           SQLITE_OPEN_NOMUTEX,
                                       nullptr);
        if (rc != SQLITE_OK) {
            std::string msg = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
            sqlite3_close(db);
            struct stat st {};
            if (!params.Create && stat(params.FileName.c_str(), &st) != 0 && errno == ENOENT)
                throw Exception(Format("SQLite: database file %s does not exist (kormdb create makes one)",
                                       params.FileName));
            throw Exception(Format("SQLite: cannot open %s: %s", params.FileName, msg));
        }
        FDb = db;
        try {
            sqlite3_busy_handler(FDb, &BusyWait, &FBusyStart);
            sqlite3_extended_result_codes(FDb, 1);
            sqlite3_create_function(FDb, "lower", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                                    [](sqlite3_context* c, int n, sqlite3_value** v) { CaseFunction(c, n, v, false); },
                                    nullptr, nullptr);
            sqlite3_create_function(FDb, "upper", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                                    [](sqlite3_context* c, int n, sqlite3_value** v) { CaseFunction(c, n, v, true); },
                                    nullptr, nullptr);
            sqlite3_create_function(FDb, "korm_nextval", 1, SQLITE_UTF8, this, &TSqliteBackend::NextVal, nullptr,
                                    nullptr);
            Exec("PRAGMA foreign_keys=ON");
            // LIKE tells letter case apart, as on Oracle and PostgreSQL.
            Exec("PRAGMA case_sensitive_like=ON");
            FReadOnly = params.ReadOnly;
            if (!FReadOnly) {
                Exec("PRAGMA journal_mode=WAL");
                Exec("PRAGMA synchronous=FULL");
                Exec("CREATE TABLE IF NOT EXISTS KORM_SEQUENCE (NAME TEXT PRIMARY KEY, VAL INTEGER NOT NULL)");
                // Rows private to this connection, as Oracle's temporary tables.
                for (int i = 1; i <= 3; ++i)
                    Exec(Format("CREATE TEMP TABLE IF NOT EXISTS GTT_NR%d (NR INTEGER)", i));
                Exec("CREATE TEMP VIEW IF NOT EXISTS all_tab_columns AS SELECT upper(m.name) AS table_name, "
                     "upper(p.name) AS column_name, upper(p.type) AS data_type, p.cid + 1 AS column_id, "
                     "CASE WHEN p.\"notnull\" THEN 'N' ELSE 'Y' END AS nullable "
                     "FROM sqlite_schema m JOIN pragma_table_info(m.name) p WHERE m.type IN ('table', 'view')");
            }
            FFileName = params.FileName;
            FIdentity = FileIdentity(FFileName);
            if (FIdentity.first != 0) FGate = TWriterGate::For(FIdentity);
            FGttUsed = false;
            if (!FReadOnly) {
                // Beside the file itself, wherever a program names it from.
                std::error_code error;
                std::string real = std::filesystem::weakly_canonical(FFileName, error).string();
                if (error) real = FFileName;
                // Notes left beside a file of that name once removed belong
                // to another database.
                if (made) TSequenceNotes::Remove(real);
                FNotes = FIdentity.first != 0 ? PerFile<TSequenceNotes>(FIdentity, true)
                                              : std::make_shared<TSequenceNotes>();
                FNotes->SetDatabase(real);
                FoldNotes();
            }
        } catch (...) {
            Disconnect();
            throw;
        }
    }

    void Disconnect() override {
        if (!FDb) return;
        RollbackQuietly();  // the numbers it drew stay given
        sqlite3_finalize(FNextValStmt);
        FNextValStmt = nullptr;
        ForgetDrawn();
        sqlite3_close_v2(FDb);
        FDb = nullptr;
        LeaveGate();
        FGate.reset();
        FNotes.reset();
    }

    int Execute(const std::string& oracleSql, const TDbParams& params, TDbResult* result) override {
        CheckConnected();
        TGateCheck check{this};  // a failed statement may end the transaction
        dbtranslate::TTranslated tr = dbtranslate::Translate(oracleSql, ddSqlite);
        FGttUsed = FGttUsed || MentionsPrivateTables(tr.SQL);
        if (tr.IsDDL) Commit();  // Oracle commits before and after DDL
        sqlite3_stmt* stmt = nullptr;
        const char* tail = nullptr;
        if (sqlite3_prepare_v2(FDb, tr.SQL.c_str(), static_cast<int>(tr.SQL.size()), &stmt, &tail) != SQLITE_OK)
            throw Exception(Error());
        struct TFinalize {
            sqlite3_stmt* s;
            ~TFinalize() { sqlite3_finalize(s); }
        } fin{stmt};
        if (!stmt) return 0;  // only blanks or comments
        const bool readOnly = sqlite3_stmt_readonly(stmt) != 0;
        if (readOnly && tr.UsesSequence && sqlite3_get_autocommit(FDb)) {
            // A number drawn with no write transaction open: committed at
            // once, without a flush of its own (see DrawAlone).
            DrawAlone([&] { Run(stmt, params, result); });
            return 0;
        }
        if (!readOnly || tr.UsesSequence) BeginWrite();
        try {
            Run(stmt, params, result);
            // Restarted on purpose: no longer held above what it was set to.
            if (!tr.RestartedSequence.empty() && FNotes) {
                const auto [noted, at] = FNotes->Find(tr.RestartedSequence);
                if (noted != 0) FNotes->Write(tr.RestartedSequence, 0, at);
            }
        } catch (...) {
            NoteUndone();  // the failed statement is undone, its draws included
            throw;
        }
        if (tr.IsDDL) {
            Commit();
            return 0;
        }
        return readOnly ? 0 : sqlite3_changes(FDb);
    }

    void ExecuteNative(const std::string& sql) override {
        CheckConnected();
        FGttUsed = FGttUsed || MentionsPrivateTables(sql);
        Commit();
        Exec(sql);
    }

    void ExecuteNativeInTransaction(const std::string& sql) override {
        CheckConnected();
        TGateCheck check{this};
        FGttUsed = FGttUsed || MentionsPrivateTables(sql);
        BeginWrite();
        try {
            Exec(sql);
        } catch (...) {
            NoteUndone();
            throw;
        }
    }

    bool ResetForReuse() override {
        // An immutable connection would not notice later writes to the file.
        if (!FDb || FReadOnly) return false;
        TGateCheck check{this};
        try {
            Rollback();
            if (FGttUsed) Exec("DELETE FROM temp.GTT_NR1; DELETE FROM temp.GTT_NR2; DELETE FROM temp.GTT_NR3");
            FGttUsed = false;
        } catch (const std::exception&) {
            return false;
        }
        return sqlite3_get_autocommit(FDb) != 0;
    }

    // No server that could end it.
    bool Ended() override { return false; }

    // The same file (a database removed and made anew at the path is another).
    bool StillUsable(const TDbBackendParams& params) override {
        return FDb && params.FileName == FFileName && FIdentity.first != 0 &&
               FileIdentity(FFileName) == FIdentity;
    }

    void Commit() override {
        TGateCheck check{this};
        if (!FDb || sqlite3_get_autocommit(FDb)) return;
        if (FDrawnUndone) KeepDrawnNumbers();
        Exec("COMMIT");
        ForgetDrawn();
    }
    void Rollback() override {
        TGateCheck check{this};
        if (!FDb || sqlite3_get_autocommit(FDb)) return;
        Exec("ROLLBACK");
        NoteUndone();
        if (FDrawn.empty()) return;
        // The numbers drawn in it stay given: the table goes back up to
        // them at once (this thread still holds the writers' queue).
        try {
            BeginWrite();
            KeepDrawnNumbers();
            Exec("COMMIT");
            ForgetDrawn();
        } catch (const std::exception&) {
            // Kept for the next commit or rollback; meanwhile no draw of
            // this connection gives them again.
            if (!sqlite3_get_autocommit(FDb)) sqlite3_exec(FDb, "ROLLBACK", nullptr, nullptr, nullptr);
        }
    }
    void SavePoint(const std::string& name) override {
        CheckConnected();
        TGateCheck check{this};
        BeginWrite();
        Exec("SAVEPOINT " + CheckSQLIdentifier(name));
    }
    void RollbackToSavePoint(const std::string& name) override {
        CheckConnected();
        Exec("ROLLBACK TO SAVEPOINT " + CheckSQLIdentifier(name));
        NoteUndone();
    }
    // Inside the transaction BeginWrite opened, so a release never commits.
    void ReleaseSavePoint(const std::string& name) override {
        CheckConnected();
        Exec("RELEASE SAVEPOINT " + CheckSQLIdentifier(name));
    }
    // One instance writes a file and its writers take turns: nothing to claim.
    bool TryTransactionLock(int64_t) override { return true; }
    bool TrySessionLock(int64_t) override { return true; }
    void SessionUnlock(int64_t) override {}

private:
    void CheckConnected() const {
        if (!FDb) throw Exception("SQLite: not connected");
    }
    std::string Error() const { return Format("SQLite: %s", sqlite3_errmsg(FDb)); }
    void Exec(const std::string& sql) {
        char* err = nullptr;
        if (sqlite3_exec(FDb, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
            std::string msg = err ? err : sqlite3_errmsg(FDb);
            sqlite3_free(err);
            throw Exception("SQLite: " + msg);
        }
    }
    // Draws in a write transaction of its own and commits it. The commit is in
    // the write-ahead log at once, so no end of this process gives the
    // number again; it is flushed to the disk with the next commit of any
    // connection on the file (the attempt's own, the intake's), which
    // saves a flush for every number drawn this way.
    template <class F>
    void DrawAlone(F&& Draw) {
        Exec("PRAGMA synchronous=NORMAL");
        struct TFull {
            TSqliteBackend* B;
            ~TFull() { sqlite3_exec(B->FDb, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr); }
        } full{this};
        BeginWrite();
        FDrawingAlone = true;
        try {
            Draw();
            FDrawingAlone = false;
            Commit();
        } catch (...) {
            FDrawingAlone = false;
            RollbackQuietly();
            throw;
        }
    }

    void RollbackQuietly() {
        try {
            Rollback();
        } catch (const std::exception&) {
            if (FDb && !sqlite3_get_autocommit(FDb)) sqlite3_exec(FDb, "ROLLBACK", nullptr, nullptr, nullptr);
        }
    }

    // A savepoint rolled back, or a failed statement, may have taken the
    // table below numbers drawn in the open transaction.
    void NoteUndone() { FDrawnUndone = FDrawnUndone || !FDrawn.empty(); }
    void ForgetDrawn() {
        FDrawn.clear();
        FDrawnUndone = false;
    }

    // In the open write transaction: the table at least at every number
    // this connection drew since its last commit.
    void KeepDrawnNumbers() { KeepNumbers(FDrawn); }
    void KeepNumbers(const std::map<std::string, sqlite3_int64>& numbers) {
        if (numbers.empty()) return;
        sqlite3_stmt* keep = nullptr;
        if (sqlite3_prepare_v2(FDb, "UPDATE KORM_SEQUENCE SET VAL = ?2 WHERE NAME = ?1 AND VAL < ?2", -1, &keep,
                               nullptr) != SQLITE_OK)
            throw Exception(Error());
        struct TFinalize {
            sqlite3_stmt* s;
            ~TFinalize() { sqlite3_finalize(s); }
        } fin{keep};
        for (const auto& [name, highest] : numbers) {
            sqlite3_bind_text(keep, 1, name.data(), static_cast<int>(name.size()), SQLITE_STATIC);
            sqlite3_bind_int64(keep, 2, highest);
            const int rc = sqlite3_step(keep);
            sqlite3_reset(keep);
            if (rc != SQLITE_DONE) throw Exception(Error());
        }
    }

    // The table raised to what is noted beside it, so that a copy of the file
    // alone draws above every number handed out. Only when the notes are above
    // the table (a program ended before its commit, or one's transaction is
    // open now) and only if the write lock is free at once: the draws start
    // above the notes anyway, and an opening must not wait behind a writer
    // (its own thread's, say).
    void FoldNotes() {
        TSequenceNotes::TNotes notes;
        try {
            notes = FNotes->ReadAll();
            if (notes.empty()) return;
            TDbResult table;
            sqlite3_stmt* stmt = nullptr;
            if (sqlite3_prepare_v2(FDb, "SELECT NAME, VAL FROM KORM_SEQUENCE", -1, &stmt, nullptr) != SQLITE_OK) return;
            struct TFinalize {
                sqlite3_stmt* s;
                ~TFinalize() { sqlite3_finalize(s); }
            } fin{stmt};
            Run(stmt, {}, &table);
            for (const auto& row : table.Rows)
                if (auto it = notes.find(row[0].AsString()); it != notes.end() && it->second <= row[1].AsInt64())
                    notes.erase(it);
        } catch (const std::exception&) {
            return;
        }
        if (notes.empty()) return;
        sqlite3_busy_handler(FDb, nullptr, nullptr);
        const int rc = sqlite3_exec(FDb, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        sqlite3_busy_handler(FDb, &BusyWait, &FBusyStart);
        if (rc != SQLITE_OK) return;
        try {
            KeepNumbers(notes);
            Exec("COMMIT");
        } catch (const std::exception&) {
            sqlite3_exec(FDb, "ROLLBACK", nullptr, nullptr, nullptr);
        }
    }

    // The transaction begins at the first write, waiting for the writer lock
    // (first in this process's queue, see TWriterGate).
    void BeginWrite() {
        if (!sqlite3_get_autocommit(FDb)) return;
        if (FGate && !FGateHeld && FGate->Usable() && !FGate->HeldByThisThread()) FGateHeld = FGate->Enter();
        Exec("BEGIN IMMEDIATE");  // on failure TGateCheck gives the gate back
    }
    void LeaveGate() {
        if (!FGateHeld) return;
        FGateHeld = false;
        FGate->Leave();
    }
    // Gives the gate back once the write transaction has ended, however it ended.
    struct TGateCheck {
        TSqliteBackend* B;
        ~TGateCheck() {
            if (B->FGateHeld && (!B->FDb || sqlite3_get_autocommit(B->FDb))) B->LeaveGate();
        }
    };

    // Binds and steps the statement, reading its rows into result when given.
    void Run(sqlite3_stmt* stmt, const TDbParams& params, TDbResult* result) {
        Bind(stmt, params);
        if (result) {
            int n = sqlite3_column_count(stmt);
            result->Names.clear();
            result->Types.assign(n, ftUnknown);
            result->Rows.clear();
            std::vector<bool> isDate(n);
            for (int i = 0; i < n; ++i) {
                result->Names.push_back(sqlite3_column_name(stmt, i));
                const char* decl = sqlite3_column_decltype(stmt, i);
                std::string d = decl ? UpperCase(decl) : "";
                isDate[i] = d.find("DATE") != std::string::npos || d.find("TIME") != std::string::npos;
                if (isDate[i]) result->Types[i] = ftDateTime;
                else if (d.find("INT") != std::string::npos) result->Types[i] = ftInteger;
                else if (d.find("CHAR") != std::string::npos || d.find("CLOB") != std::string::npos ||
                         d.find("TEXT") != std::string::npos)
                    result->Types[i] = ftString;
                else if (d.find("BLOB") != std::string::npos) result->Types[i] = ftBlob;
                else if (d.find("REAL") != std::string::npos || d.find("FLOA") != std::string::npos ||
                         d.find("DOUB") != std::string::npos)
                    result->Types[i] = ftFloat;
            }
            int rc;
            while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
                std::vector<TDbValue> row(n);
                for (int i = 0; i < n; ++i) row[i] = ReadValue(stmt, i, isDate[i]);
                result->Rows.push_back(std::move(row));
            }
            if (rc != SQLITE_DONE) throw Exception(Error());
            for (int i = 0; i < n; ++i)
                if (result->Types[i] == ftUnknown)
                    for (auto& row : result->Rows)
                        if (!row[i].IsNull()) {
                            static const TFieldType map[] = {ftUnknown, ftInteger, ftFloat, ftString, ftBlob, ftDateTime};
                            result->Types[i] = map[row[i].Kind()];
                            break;
                        }
        } else {
            int rc;
            while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {}
            if (rc != SQLITE_DONE) throw Exception(Error());
        }
    }

    void Bind(sqlite3_stmt* stmt, const TDbParams& params) {
        int count = sqlite3_bind_parameter_count(stmt);
        for (int i = 1; i <= count; ++i) {
            const char* pname = sqlite3_bind_parameter_name(stmt, i);
            std::string_view name = pname ? pname + 1 : "";
            const TDbValue* v = nullptr;
            for (auto& p : params)
                if (SameText(p.first, name)) v = &p.second;
            if (!v) throw Exception(Format("SQLite: no value for parameter %s", std::string(pname ? pname : "?")));
            int rc = SQLITE_OK;
            switch (v->Kind()) {
                case TDbValue::vkNull: rc = sqlite3_bind_null(stmt, i); break;
                case TDbValue::vkInteger: rc = sqlite3_bind_int64(stmt, i, v->AsInt64()); break;
                case TDbValue::vkFloat: rc = sqlite3_bind_double(stmt, i, v->AsFloat()); break;
                case TDbValue::vkDateTime: {
                    std::string s = dbtranslate::IsoDateTime(v->AsDateTime());
                    rc = sqlite3_bind_text(stmt, i, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
                    break;
                }
                case TDbValue::vkText:
                case TDbValue::vkBlob: {
                    // The caller's value outlives the statement (finalized
                    // before Execute returns): bound without a copy.
                    const std::string& s = v->Bytes();
                    if (s.empty()) rc = sqlite3_bind_null(stmt, i);  // Oracle stores '' as NULL
                    else if (v->Kind() == TDbValue::vkBlob && !utf8::IsValid(s))
                        rc = sqlite3_bind_blob(stmt, i, s.data(), static_cast<int>(s.size()), SQLITE_STATIC);
                    else rc = sqlite3_bind_text(stmt, i, s.data(), static_cast<int>(s.size()), SQLITE_STATIC);
                    break;
                }
            }
            if (rc != SQLITE_OK) throw Exception(Error());
        }
    }

    static TDbValue ReadValue(sqlite3_stmt* stmt, int i, bool isDate) {
        switch (sqlite3_column_type(stmt, i)) {
            case SQLITE_INTEGER: return TDbValue::Integer(sqlite3_column_int64(stmt, i));
            case SQLITE_FLOAT: return TDbValue::Float(sqlite3_column_double(stmt, i));
            case SQLITE_BLOB: {
                const char* p = static_cast<const char*>(sqlite3_column_blob(stmt, i));
                return TDbValue::Blob(std::string(p ? p : "", static_cast<size_t>(sqlite3_column_bytes(stmt, i))));
            }
            case SQLITE_TEXT: {
                const char* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
                std::string s(p ? p : "", static_cast<size_t>(sqlite3_column_bytes(stmt, i)));
                TDateTime dt;
                if (isDate && dbtranslate::TryParseIsoDateTime(s, dt)) return TDbValue::DateTime(dt);
                return TDbValue::Text(std::move(s));
            }
            default: return {};
        }
    }

    static void NextVal(sqlite3_context* ctx, int, sqlite3_value** argv) {
        auto* self = static_cast<TSqliteBackend*>(sqlite3_user_data(ctx));
        sqlite3* db = self->FDb;
        if (!self->FNextValStmt &&
            sqlite3_prepare_v2(db, "UPDATE KORM_SEQUENCE SET VAL = max(VAL, ?2) + 1 WHERE NAME = ?1 RETURNING VAL",
                               -1, &self->FNextValStmt, nullptr) != SQLITE_OK) {
            sqlite3_result_error(ctx, sqlite3_errmsg(db), -1);
            return;
        }
        const char* text = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
        const std::string name = text ? text : "";
        // Past every number this connection drew of it and has not committed,
        // and every one noted beside the file.
        sqlite3_int64 floor = std::numeric_limits<sqlite3_int64>::min();
        off_t slot = -1;
        try {
            if (!self->FNotes) throw Exception("SQLite: no sequence on a connection that only reads");
            sqlite3_int64 noted = 0;
            std::tie(noted, slot) = self->FNotes->Find(name);
            if (slot >= 0) floor = noted;
        } catch (const std::exception& e) {
            sqlite3_result_error(ctx, e.what(), -1);
            return;
        }
        if (const auto drawn = self->FDrawn.find(name); drawn != self->FDrawn.end()) floor = std::max(floor, drawn->second);
        sqlite3_stmt* s = self->FNextValStmt;
        sqlite3_bind_value(s, 1, argv[0]);
        sqlite3_bind_int64(s, 2, floor);
        int rc = sqlite3_step(s);
        if (rc == SQLITE_ROW) {
            bool null = sqlite3_column_type(s, 0) == SQLITE_NULL;
            sqlite3_int64 v = sqlite3_column_int64(s, 0);
            while (sqlite3_step(s) == SQLITE_ROW) {}
            sqlite3_reset(s);
            if (null) {
                sqlite3_result_null(ctx);
                return;
            }
            // Drawn where no commit of its own follows: noted before it leaves.
            if (!self->FDrawingAlone) try {
                    self->FNotes->Write(name, v, slot);
                } catch (const std::exception& e) {
                    sqlite3_result_error(ctx, e.what(), -1);
                    return;
                }
            self->FDrawn[name] = v;
            sqlite3_result_int64(ctx, v);
            return;
        }
        std::string msg = rc == SQLITE_DONE ? Format("sequence %s does not exist", name)
                                            : std::string(sqlite3_errmsg(db));
        sqlite3_reset(s);
        sqlite3_result_error(ctx, msg.c_str(), -1);
    }

    static std::pair<dev_t, ino_t> FileIdentity(const std::string& file) {
        struct stat st {};
        if (stat(file.c_str(), &st) != 0) return {0, 0};
        return {st.st_dev, st.st_ino};
    }

    sqlite3* FDb = nullptr;
    sqlite3_stmt* FNextValStmt = nullptr;
    // Sequence -> the highest number drawn in the open write transaction (or
    // in one rolled back whose numbers are not yet back in the table).
    std::map<std::string, sqlite3_int64> FDrawn;
    bool FDrawnUndone = false;  // see NoteUndone; a commit then keeps FDrawn
    bool FDrawingAlone = false;  // see DrawAlone: a commit follows the draw at once
    std::shared_ptr<TSequenceNotes> FNotes;  // not on a connection that only reads
    std::chrono::steady_clock::time_point FBusyStart;
    std::string FFileName;
    std::pair<dev_t, ino_t> FIdentity{0, 0};
    std::shared_ptr<TWriterGate> FGate;
    bool FGateHeld = false;
    bool FGttUsed = false;
    bool FReadOnly = false;
};

}  // namespace

bool SqliteWriterGateTaken(const std::string& fileName) {
    struct stat st {};
    if (stat(fileName.c_str(), &st) != 0) return false;
    std::shared_ptr<TWriterGate> gate = TWriterGate::For({st.st_dev, st.st_ino}, false);
    return gate && gate->Held();
}

std::unique_ptr<TDbBackend> CreateSqliteBackend() {
    ConfigureOnce();
    return std::make_unique<TSqliteBackend>();
}
