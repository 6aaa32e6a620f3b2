/*
 * Gives the service its database sessions and runs their units of work. TOraBaseDatabase keeps one
 * backend connection (SQLite or PostgreSQL), taken from and given back to a process-wide pool of
 * idle connections, and offers query slots, statements, transactions, savepoints, after-commit
 * actions and advisory locks over it. Every public call takes FCriticalSection and goes through
 * Session or Guarded, so a session the server ended is noticed once, marked lost and reconnected
 * later by CheckConnection. TGroupCommit hands out sessions to units of work: on PostgreSQL each
 * unit runs alone on its own session, while on SQLite units queue for one batch thread that runs
 * each unit under a savepoint and commits the whole batch once.
 */
#include "uOraBaseDatabase.h"

#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <deque>

#include "QVIntlist.h"
#include "qvlib.h"
#include "uDbBackend.h"
#include "uDbTranslate.h"
#include "uHeapGuard.h"
#include "uSavePointGuard.h"

// ---------------------------------------------------------------- TDbBackendParams

TDbBackendParams TDbBackendParams::Sqlite(std::string fileName) {
    // The factories fill only the backend type and its connection field; every other parameter
    // keeps its default.
    TDbBackendParams p;
    p.BackendType = dbtSqlite;
    p.FileName = std::move(fileName);
    return p;
}

TDbBackendParams TDbBackendParams::PostgreSQL(std::string connInfo) {
    TDbBackendParams p;
    p.BackendType = dbtPostgreSQL;
    p.ConnInfo = std::move(connInfo);
    return p;
}

// Surrounding blanks and letter case are ignored, so " SQLite " gives dbtSqlite; any other word
// throws an argument error that names the two accepted values.
TDbBackendType TDbBackendParams::ParseBackendType(std::string_view text) {
    std::string t = Trim(text);
    if (SameText(t, "sqlite")) return dbtSqlite;
    if (SameText(t, "postgresql")) return dbtPostgreSQL;
    throw EArgumentException(Format("Unknown databasetype '%s' (sqlite or postgresql)", t));
}

// ---------------------------------------------------------------- connection pool

namespace {

// Idle backend connections, kept for the next session with the same backend
// parameters and user: every request of the service opens its own sessions,
// and a new connection costs far more than its statements (SQLite reads the
// whole schema and sets up its per-connection objects; PostgreSQL starts a
// server process). A connection goes back only after ResetForReuse (no open
// transaction, empty private tables) and is handed out only when
// StillUsable, so a session cannot tell it from a new one.
class TBackendPool {
public:
    // Created on first use; later calls return the same pool.
    static TBackendPool& Instance() {
        // Never destroyed: sessions may end during static destruction; the
        // guard below closes the idle connections first.
        static TBackendPool* pool = new TBackendPool();
        static TShutdownGuard guard{pool};
        return *pool;
    }

    // Searches from the newest idle connection backwards, so the most recently used connection for
    // the key is reused first. One found stale by StillUsable is disconnected outside the lock and
    // the search repeats; nullptr means the caller must make a new connection.
    std::unique_ptr<TDbBackend> Take(const std::string& key, const TDbBackendParams& params) {
        for (;;) {
            std::unique_ptr<TDbBackend> b;
            {
                std::lock_guard lock(FLock);
                ForgetAfterFork();
                for (auto it = FIdle.rbegin(); it != FIdle.rend(); ++it)
                    if (it->first == key) {
                        b = std::move(it->second);
                        FIdle.erase(std::next(it).base());
                        break;
                    }
            }
            // No idle connection matches the key: the caller connects anew.
            if (!b) return nullptr;
            if (b->StillUsable(params)) return b;
            b->Disconnect();
        }
    }

    // A connection that cannot be reset is closed rather than pooled. Past MaxIdle, the oldest
    // idle one (the front) is evicted to make room; after shutdown every returned connection is
    // closed. Disconnects happen after the lock is released, so a slow close never blocks other
    // sessions.
    void Give(const std::string& key, std::unique_ptr<TDbBackend> b) {
        if (!b->ResetForReuse()) {
            b->Disconnect();
            return;
        }
        std::unique_ptr<TDbBackend> evicted;
        {
            std::lock_guard lock(FLock);
            ForgetAfterFork();
            if (FClosed) {
                evicted = std::move(b);
            } else {
                if (FIdle.size() >= MaxIdle) {
                    evicted = std::move(FIdle.front().second);
                    FIdle.pop_front();
                }
                FIdle.emplace_back(key, std::move(b));
            }
        }
        if (evicted) evicted->Disconnect();
    }

private:
    static constexpr size_t MaxIdle = 16;

    // Destroyed with the other statics at exit: it marks the pool closed, so later Give calls
    // disconnect instead of pooling, and closes the idle connections outside the lock.
    struct TShutdownGuard {
        TBackendPool* Pool;
        ~TShutdownGuard() {
            std::deque<std::pair<std::string, std::unique_ptr<TDbBackend>>> idle;
            {
                std::lock_guard lock(Pool->FLock);
                Pool->ForgetAfterFork();
                Pool->FClosed = true;
                idle.swap(Pool->FIdle);
            }
            for (auto& [key, b] : idle) b->Disconnect();
        }
    };

    // A forked child must not use, nor close, the parent's connections
    // (closing would end the parent's server sessions): they are let go.
    void ForgetAfterFork() {
        // FPid records the process that owns the pooled connections; a mismatch means this code
        // runs in a forked child.
        if (FPid == getpid()) return;
        // Released without Disconnect: the child drops its copies and starts with an empty pool,
        // leaving the parent's sessions untouched.
        for (auto& [key, b] : FIdle) (void)b.release();
        FIdle.clear();
        FPid = getpid();
    }

    std::mutex FLock;
    std::deque<std::pair<std::string, std::unique_ptr<TDbBackend>>> FIdle;
    pid_t FPid = getpid();
    bool FClosed = false;
};

// Every parameter that changes the connection goes into the key, password and read-only flag
// included, so a connection is reused only for identical settings and user. Fields are joined with
// a separator so one field's end cannot be read as the next field's start.
std::string PoolKey(const TDbBackendParams& b, const std::string& user, const std::string& password) {
    const char sep = '\x1f';
    return std::to_string(b.BackendType) + sep + b.FileName + sep + b.Host + sep + std::to_string(b.Port) + sep +
           b.Database + sep + b.ConnInfo + sep + user + sep + password + sep + (b.ReadOnly ? "ro" : "rw");
}

}  // namespace

// ---------------------------------------------------------------- TOpenQuery

TOpenQuery& TOpenQuery::operator=(TOpenQuery&& o) noexcept {
    // The query this object held is closed first, then ownership moves and o is left empty, so
    // exactly one TOpenQuery closes the dataset.
    if (this != &o) {
        Close();
        FQuery = o.FQuery;
        o.FQuery = nullptr;
    }
    return *this;
}

void TOpenQuery::Close() {
    if (FQuery) {
        TDataSet* q = FQuery;
        // Cleared before Close, whose AfterClose hook releases the query slot, so nothing reached
        // from that hook sees this object as still open.
        FQuery = nullptr;
        q->Close();
    }
}

// ---------------------------------------------------------------- TOraBaseDatabase

TOraBaseDatabase::TOraBaseDatabase() {
    LogTo = GlobalLog;
    qryExecute = std::make_unique<TDataSet>("qryExecute");
    // Six fixed query slots keyed 1 to 6; closing a slot's dataset, by any route, marks the slot
    // free through ReleaseSlot.
    for (int i = 0; i < 6; ++i) {
        FQueries[i] = std::make_unique<TDataSet>("qry" + std::to_string(i + 1));
        int key = i + 1;
        FQueries[i]->AfterClose = [this, key](TDataSet&) { ReleaseSlot(key); };
        FQVQueries[key] = std::make_unique<TQVOraQuery>(FQueries[i].get());
    }
}

// A slot still in use here means a TOpenQuery outlived its database; it is logged with its
// statement, if open.
TOraBaseDatabase::~TOraBaseDatabase() {
    for (auto& [key, slot] : FQVQueries) {
        if (!slot->InUse()) continue;
        TDataSet* q = slot->Query();
        Log(ltError, Format("Query %s still in use: %s", q->Name(), q->Active() ? q->SQL() : std::string()));
    }
    // The hooks are cut before the slots go, so datasets closed while the object is torn down do
    // not call ReleaseSlot, whose at() would throw on the emptied map.
    for (auto& q : FQueries) q->AfterClose = nullptr;
    FQVQueries.clear();
    ReleaseBackend();
}

// Rolls back what is open and hands the connection to the pool (which
// closes it when it cannot be reused).
void TOraBaseDatabase::ReleaseBackend() {
    // Advisory locks are released while the session still exists; if some could not be, the
    // connection is disconnected so the locks held on the server end with it.
    if (!FBackend) return;
    // Claims are never handed on with the connection.
    ReleaseKeys();
    if (FBackend && !FClaimedKeys.empty()) FBackend->Disconnect();
    FClaimedKeys.clear();
    // ReleaseKeys may find the session lost and drop FBackend itself, so it is checked again.
    if (!FBackend) return;
    // Failures while pooling are swallowed: this runs from the destructor and from Connect, where
    // only dropping the connection matters.
    try {
        TBackendPool::Instance().Give(FPoolKey, std::move(FBackend));
    } catch (...) {
    }
    FBackend.reset();
}

// With Lines set, the text goes through AddLogText (one entry per line, as the slot report needs);
// otherwise it is a single entry. Nothing is written when neither LogTo nor GlobalLog is set.
void TOraBaseDatabase::Log(TLogType t, const std::string& text, bool Lines) const {
    TLog* log = LogTo ? LogTo : GlobalLog;
    if (!log) return;
    if (Lines)
        log->AddLogText(t, text);
    else
        log->AddLog(t, text);
}

void TOraBaseDatabase::LogStatement(TLogType t, std::string_view Before, std::string_view SQL,
                                    std::string_view After) const {
    // Cut as a quoted message is, and built only when it is written: a
    // statement that holds a long value is never copied here whole.
    const TLog* log = LogTo ? LogTo : GlobalLog;
    // Returns before any string is built when the log does not take this type, so an unlogged
    // statement costs nothing.
    if (!log || !log->LogTypes().Contains(t)) return;
    std::string line(Before);
    line += BoundedText(SQL);
    line += After;
    Log(t, line);
}

// Connected only while a backend exists and reports itself connected; a lost session counts as not
// connected.
bool TOraBaseDatabase::Connected() const {
    std::lock_guard lock(FCriticalSection);
    return FBackend && FBackend->Connected();
}

void TOraBaseDatabase::SetConnected(bool value) {
    // Connecting twice or disconnecting twice does nothing.
    if (value == Connected()) return;
    if (value) Connect();
    else DisConnect();
}

void TOraBaseDatabase::Connect() {
    // The Oracle settings are logged as always; the backend decides the route.
    if (UseDirect)
        Log(ltDebug, DatabaseName + Format(" Oracle Connect: netdirect on %s as %s", DatabaseString, UserName));
    else
        Log(ltDebug, DatabaseName +
                         Format(" Oracle Connect: client %s on %s as %s", ClientType, DatabaseString, UserName));
    // The pool key holds the user and password, so a pooled connection is used only for the same
    // credentials.
    std::lock_guard lock(FCriticalSection);
    std::string key = PoolKey(Backend, UserName, Password);
    // A pooled connection is tried first; only when none matches is a new one made and connected,
    // and a failed connect throws before the current backend is touched.
    std::unique_ptr<TDbBackend> backend = TBackendPool::Instance().Take(key, Backend);
    if (!backend) {
        backend = Backend.BackendType == dbtPostgreSQL ? CreatePgBackend() : CreateSqliteBackend();
        backend->Connect(Backend, UserName, Password);
    }
    // The old connection goes back to the pool only once the new one is ready, so a failed Connect
    // leaves the session as it was.
    ReleaseBackend();
    FBackend = std::move(backend);
    FPoolKey = std::move(key);
    FLost = false;
    // Every fresh or reused connection starts with a transaction marked open.
    StartTransaction();
}

void TOraBaseDatabase::DisConnect() {
    // Open datasets are closed first, each logged as an error, so no slot stays marked in use
    // across the disconnect.
    TDataSet* all[] = {qryExecute.get(), FQueries[0].get(), FQueries[1].get(), FQueries[2].get(),
                       FQueries[3].get(), FQueries[4].get(), FQueries[5].get()};
    for (TDataSet* q : all) {
        if (!q->Active()) continue;
        // GUIMode's message box belongs to the desktop program; the log has it.
        Log(ltError, Format("Query %s is still open: ", q->Name()) + "\"" + q->SQL() + "\"");
        q->Close();
    }
    std::lock_guard lock(FCriticalSection);
    ReleaseBackend();
    FLost = false;
    FInTransaction = false;
    DropAfterCommit();
}

namespace {
// Counted per thread: each call that meets a lost session, and each loss detected, adds one, so a
// caller can read its own thread's count.
thread_local uint64_t tLostSessionFailures = 0;
}

uint64_t TOraBaseDatabase::LostSessionFailures() { return tLostSessionFailures; }

// Every statement reaches the backend through here: a lost session throws with the saved reason
// instead of running anything.
TDbBackend& TOraBaseDatabase::Session() {
    if (FLost) {
        ++tLostSessionFailures;
        throw Exception(Format("%s: connection to the database lost: %s", DatabaseName, FLostReason));
    }
    if (!FBackend) throw Exception(DatabaseName + ": not connected");
    return *FBackend;
}

// Only a failure after which the backend reports Ended counts as a lost session; ordinary
// statement errors leave the session alone.
void TOraBaseDatabase::CheckLost(const std::exception& Failure) {
    if (!FBackend || !FBackend->Ended()) return;
    ++tLostSessionFailures;
    NoteLost(ExceptionMessage(Failure));
}

// What the session held is gone with it: the server undid its transaction.
void TOraBaseDatabase::NoteLost(const std::string& Reason) {
    // Locks, after-commit actions and the open transaction are all dropped, since the server
    // discarded them with the session.
    FLost = true;
    FLostReason = Reason;
    // A zero time point lets the next CheckConnection try to reconnect at once.
    FNextTry = {};
    Log(ltError, Format("%s: connection to the database lost: %s", DatabaseName, Reason));
    FBackend->Disconnect();
    FBackend.reset();
    FInTransaction = false;
    FClaimedKeys.clear();
    DropAfterCommit();
}

// Usable needs a backend that is connected, not ended and not marked lost.
bool TOraBaseDatabase::Usable() const {
    std::lock_guard lock(FCriticalSection);
    return FBackend && !FLost && FBackend->Connected() && !FBackend->Ended();
}

// Wraps one backend call: Session throws first when lost, and any failure is checked for a lost
// session before it is rethrown unchanged.
template <class F>
void TOraBaseDatabase::Guarded(F&& Work) {
    TDbBackend& backend = Session();
    try {
        Work(backend);
    } catch (const std::exception& e) {
        CheckLost(e);
        throw;
    }
}

// First notices a session the server ended, then reconnects at most once per 950 ms while lost.
// True when the session is usable; a failed try keeps the session lost and stores the new reason.
bool TOraBaseDatabase::CheckConnection() {
    std::lock_guard lock(FCriticalSection);
    if (FBackend && FBackend->Ended()) NoteLost("the server has closed the session");
    if (!FLost) return true;
    const auto now = std::chrono::steady_clock::now();
    if (now < FNextTry) return false;
    // A second, less what a once-a-second timer may fire early: such a
    // timer never skips a try.
    FNextTry = now + std::chrono::milliseconds(950);
    try {
        Connect();
    } catch (const std::exception& e) {
        FLostReason = ExceptionMessage(e);
        return false;
    }
    Log(ltImportant, DatabaseName + ": connection to the database made anew");
    return true;
}

void TOraBaseDatabase::StartTransaction() {
    // The backends begin lazily with the next statement.
    FInTransaction = true;
}

// Returns SQL in which string literals that are longer than cBoundLiteral, or that hold any byte
// above '}' (every non-ASCII byte among them), become :paramnaam1, :paramnaam2, and so on, with
// their unquoted values in Values in the same order. For example, in SELECT 'abc', 'é' only the
// second literal is replaced, by :paramnaam1.
std::string TOraBaseDatabase::RebindLiterals(const std::string& SQL, std::vector<std::string>& Values) {
    Values.clear();
    std::string out;
    // Reserved only for a short statement, whose output cannot be much larger; a long one mostly
    // shrinks as its literals are taken out.
    if (SQL.size() <= cBoundLiteral) out.reserve(SQL.size());
    dbtranslate::ScanTokens(SQL, [&](dbtranslate::TToken::TKind Kind, std::string_view Text) {
        // A long literal goes as a parameter too: the backend then neither
        // translates nor parses a copy of the value.
        bool rebind = Kind == dbtranslate::TToken::tkString && Text.size() >= 2 && Text.back() == '\'' &&
                      (Text.size() > cBoundLiteral || std::any_of(Text.begin(), Text.end(), [](char c) {
                           return static_cast<unsigned char>(c) > '}';
                       }));
        if (!rebind) {
            out += Text;
            return;
        }
        Values.push_back(dbtranslate::StringTokenValue(Text));
        // Numbered from 1 by the count so far, matching the names ParamsOf gives the values.
        out += ":paramnaam" + std::to_string(Values.size());
    });
    return out;
}

namespace {
// The values moved into the parameters: a long one is not copied again.
TDbParams ParamsOf(std::vector<std::string>& values) {
    // Names each value paramnaamN by its 1-based position, as RebindLiterals numbered them; the
    // strings in values are left empty.
    TDbParams params;
    params.reserve(values.size());
    for (size_t i = 0; i < values.size(); ++i)
        params.emplace_back("paramnaam" + std::to_string(i + 1), TDbValue::Text(std::move(values[i])));
    return params;
}
}  // namespace

// Rows are collected only when into is given and then loaded into that dataset; the return value
// is the backend's count of changed rows.
int TOraBaseDatabase::RunRows(const std::string& sql, const TDbParams& params, TDataSet* into) {
    TDbResult r;
    int changed = 0;
    // Run under Guarded, so a failure that ended the session marks it lost.
    Guarded([&](TDbBackend& b) { changed = b.Execute(sql, params, into ? &r : nullptr); });
    if (into) into->SetData(std::move(r.Names), std::move(r.Types), std::move(r.Rows));
    return changed;
}

int TOraBaseDatabase::ExecuteSQLStatement(const std::string& SQLStatement) {
    LogStatement(ltDebug, DatabaseName + ".ExecuteSQLStatement('", SQLStatement, "');");
    // Its long value is copied once more to be bound, and once by the backend.
    THeapGuard::Check(2 * SQLStatement.size());
    int changed = 0;
    {
        std::lock_guard lock(FCriticalSection);
        try {
            std::vector<std::string> values;
            qryExecute->SetSQL(RebindLiterals(SQLStatement, values));
            changed = RunRows(qryExecute->SQL(), ParamsOf(values), nullptr);
            Log(ltDebug, DatabaseName + ".qryExecute executed.");
        } catch (const std::exception& e) {
            std::string msg = Format("%s.ExecuteSQLStatement error: %s", DatabaseName, ExceptionMessage(e));
            Log(ltDebug, msg);
            // The original error is kept as the nested exception under the message that was
            // logged.
            throw Exception(msg, std::current_exception());
        }
    }
    LogStatement(ltDebug, "Executed: ", SQLStatement);
    return changed;
}

int TOraBaseDatabase::ExecuteSQLStatementFmt(const std::string& SQLStatement, const std::vector<TVarRec>& Args) {
    return ExecuteSQLStatement(FormatV(SQLStatement, Args));
}

// Called from a slot dataset's AfterClose: logs the close at the slot's own log type and resets
// that type to debug for the next user.
void TOraBaseDatabase::ReleaseSlot(int key) {
    TQVOraQuery& slot = *FQVQueries.at(key);
    Log(slot.LogType(), Format("%s.%s closed", DatabaseName, slot.Query()->Name()));
    slot.SetInUse(false);
    slot.SetLogType(ltDebug);
}

// Takes the first free slot the map yields and runs the statement into its dataset. When all six
// are in use, every open statement is logged and the error lists them. The returned TOpenQuery
// owns the slot until it is closed.
TOpenQuery TOraBaseDatabase::OpenQuery(const std::string& AQuery, TLogType ALogType) {
    THeapGuard::Check(2 * AQuery.size());
    std::lock_guard lock(FCriticalSection);
    TQVOraQuery* slot = nullptr;
    int slotKey = 0;
    for (auto& [key, s] : FQVQueries)
        if (!s->InUse()) {
            slot = s.get();
            slotKey = key;
            break;
        }
    if (!slot) {
        std::string report;
        for (auto& [key, s] : FQVQueries) {
            TDataSet* q = s->Query();
            if (q->Active()) report += "\n" + q->Name() + ": " + BoundedText(q->SQL());
            else if (s->InUse()) report += "\n" + q->Name() + " still marked as in use";
        }
        Log(ltError, DatabaseName + ": alle queries in gebruik: ");
        Log(ltError, report, true);
        throw Exception(DatabaseName + ": maximum open queries bereikt" + "\n" + report);
    }
    // Marked before running, so a nested OpenQuery made while this one runs cannot pick the same
    // slot.
    slot->SetInUse(true);
    slot->SetLogType(ALogType);
    TDataSet* q = slot->Query();
    try {
        std::vector<std::string> values;
        q->SetSQL(RebindLiterals(AQuery, values));
        LogStatement(ALogType, DatabaseName + "." + q->Name() + ": ", q->SQL());
        RunRows(q->SQL(), ParamsOf(values), q);
        Log(ALogType, Format("%s.%s opened", DatabaseName, q->Name()));
    } catch (const std::exception& e) {
        // Either way the slot is freed: an active dataset frees it through its AfterClose hook, an
        // inactive one needs the direct call.
        if (q->Active()) q->Close();  // releases the slot
        else ReleaseSlot(slotKey);
        std::string msg = Format("%s.OpenQuery error: %s", DatabaseName, ExceptionMessage(e));
        Log(ltError, msg);
        throw Exception(msg, std::current_exception());
    }
    return TOpenQuery(q);
}

TOpenQuery TOraBaseDatabase::OpenQueryFmt(const std::string& AQuery, const std::vector<TVarRec>& Args,
                                          TLogType ALogType) {
    return OpenQuery(FormatV(AQuery, Args), ALogType);
}

TOpenQuery TOraBaseDatabase::OpenTable(const std::string& TableName) {
    CheckSQLIdentifier(TableName);
    Log(ltDebug, DatabaseName + ".OpenTable: " + TableName);
    return OpenQueryFmt("SELECT * FROM %s", {TableName});
}

// Reads the first column of the current row; a result with no columns or a NULL value gives 0.
int TOraBaseDatabase::CountRecord(const std::string& SQLStatement, TLogType ALogType) {
    TOpenQuery q = OpenQuery(SQLStatement, ALogType);
    int result = 0;
    if (q->FieldCount() > 0 && !q->Fields(0).IsNull()) {
        result = q->Fields(0).AsInteger();
        Log(ALogType, Format("Count: %d", result));
    }
    return result;
}

int TOraBaseDatabase::CountRecordFmt(const std::string& SQLStatement, const std::vector<TVarRec>& Args) {
    return CountRecord(FormatV(SQLStatement, Args), ltDebug);
}

// Returns ADefault when there is no row, no column, or the value is NULL.
int TOraBaseDatabase::GetInteger(const std::string& AQuery, int ADefault, TLogType ALogType) {
    TOpenQuery q = OpenQuery(AQuery, ALogType);
    if (!q->Eof() && q->FieldCount() > 0 && !q->Fields(0).IsNull()) return q->Fields(0).AsInteger();
    return ADefault;
}

int TOraBaseDatabase::GetIntegerFmt(const std::string& AQuery, const std::vector<TVarRec>& Args, int ADefault) {
    return GetInteger(FormatV(AQuery, Args), ADefault, ltDebug);
}

// An empty string when there is no row or no column.
std::string TOraBaseDatabase::GetText(const std::string& AQuery) {
    TOpenQuery q = OpenQuery(AQuery, ltDebug);
    if (!q->Eof() && q->FieldCount() > 0) return q->Fields(0).AsString();
    return {};
}

std::string TOraBaseDatabase::GetTextFmt(const std::string& AQuery, const std::vector<TVarRec>& Args) {
    return GetText(FormatV(AQuery, Args));
}

// Collects the first column of every row. NULL becomes Default unless OmitNull skips it; values
// already in the list, including those from earlier calls when DoAdd is set, are not added again.
void TOraBaseDatabase::GetIntegerList(const std::string& AQuery, TIntegerList& AIntList, bool DoAdd,
                                      bool OmitNull, int Default) {
    if (!DoAdd) AIntList.Clear();
    TOpenQuery q = OpenQuery(AQuery, ltDebug);
    for (; !q->Eof(); q->Next()) {
        if (q->FieldCount() == 0) break;
        TField& f = q->Fields(0);
        if (f.IsNull() && OmitNull) continue;
        int v = f.IsNull() ? Default : f.AsInteger();
        if (AIntList.IndexOf(v) < 0) AIntList.Add(v);
    }
}

void TOraBaseDatabase::GetIntegerListFmt(const std::string& AQuery, const std::vector<TVarRec>& Args,
                                         TIntegerList& AIntList, bool DoAdd, bool OmitNull, int Default) {
    GetIntegerList(FormatV(AQuery, Args), AIntList, DoAdd, OmitNull, Default);
}

// The name is checked as an identifier before it is put into the statement text; -1 marks that no
// value came back, and then the call throws.
int TOraBaseDatabase::GetAnyID(const std::string& GeneratorName) {
    Log(ltDebug, Format("%s.GetAnyID('%s');", DatabaseName, GeneratorName));
    CheckSQLIdentifier(GeneratorName);
    int result = -1;
    {
        TOpenQuery q = OpenQuery(Format("SELECT %s.NextVal from Dual", UpperCase(GeneratorName)), ltDebug);
        if (q->FieldCount() > 0 && !q->Fields(0).IsNull()) result = q->Fields(0).AsInteger();
    }
    if (result == -1) throw Exception("autoinc query werkt niet...");
    Log(ltDebug, Format("%s.GetAnyID('%s'): %d;", DatabaseName, GeneratorName, result));
    return result;
}

// Runs without literal rebinding; only the value's size is logged.
void TOraBaseDatabase::UpdateBlob(const std::string& SQLStatement, const std::string& BlobParamName,
                                  const std::string& BlobValue) {
    std::lock_guard lock(FCriticalSection);
    LogStatement(ltDebug, DatabaseName + ".UpdateBlob: Executing : ", SQLStatement);
    Log(ltDebug, "BlobParamName : " + BlobParamName);
    // The length only: message bodies hold personal data.
    Log(ltDebug, Format("BlobValue : %d bytes", static_cast<int64_t>(BlobValue.size())));
    qryExecute->SetSQL(SQLStatement);
    // A leading ':' is dropped so ":data" and "data" bind the same parameter.
    std::string name = !BlobParamName.empty() && BlobParamName[0] == ':' ? BlobParamName.substr(1) : BlobParamName;
    // Built in place: a list initialiser would copy the value once more.
    TDbParams params;
    params.emplace_back(std::move(name), TDbValue::Blob(BlobValue));
    RunRows(SQLStatement, params, nullptr);
    LogStatement(ltDebug, "UpdateBlob: Executed : ", SQLStatement);
}

// On success the session gets a new transaction and the queued after-commit actions run; a failed
// commit throws before either happens.
void TOraBaseDatabase::CommitRetaining() {
    std::lock_guard lock(FCriticalSection);
    Guarded([](TDbBackend& b) { b.Commit(); });
    StartTransaction();
    Log(ltDebug, DatabaseName + ".CommitRetaining;");
    RunAfterCommit();
}

// Queued after-commit actions are discarded first, since what they followed is undone.
void TOraBaseDatabase::RollbackRetaining() {
    Log(ltDebug, DatabaseName + ".RollbackRetaining;");
    std::lock_guard lock(FCriticalSection);
    DropAfterCommit();
    if (FInTransaction && FBackend) {
        try {
            FBackend->Rollback();
        } catch (const std::exception& e) {
            // A session the server ended has nothing left to undo.
            CheckLost(e);
            // A rollback that failed because the session was lost is not raised; any other failure
            // is.
            if (!FLost) throw;
            return;
        }
        StartTransaction();
    }
}

void TOraBaseDatabase::Rollback() {
    Log(ltDebug, DatabaseName + ".Rollback;");
    RollbackRetaining();
}

// Ends the current transaction: commits it when one is marked open, otherwise rolls back. A failed
// commit drops the after-commit actions, rolls back if the session still lives, and throws a
// wrapped error.
void TOraBaseDatabase::Refresh() {
    Log(ltDebug, DatabaseName + ".Refresh;");
    std::lock_guard lock(FCriticalSection);
    TDbBackend& backend = Session();
    if (FInTransaction) {
        Log(ltDebug, DatabaseName + ".Commit;");
        try {
            backend.Commit();
        } catch (const std::exception& e) {
            auto inner = std::current_exception();
            CheckLost(e);
            DropAfterCommit();
            if (!FLost) {
                try {
                    backend.Rollback();
                } catch (...) {
                }
                StartTransaction();
            }
            throw Exception(Format("%s: Error refreshing database connection.", DatabaseName), inner);
        }
    } else {
        Log(ltDebug, DatabaseName + ".Rollback;");
        DropAfterCommit();
        Guarded([](TDbBackend& b) { b.Rollback(); });
    }
    StartTransaction();
    RunAfterCommit();
}

// Records how many after-commit actions were queued when the savepoint was set, so a rollback to
// it can drop those added since.
void TOraBaseDatabase::SavePoint(const std::string& ASavePoint) {
    std::lock_guard lock(FCriticalSection);
    Guarded([&](TDbBackend& b) { b.SavePoint(ASavePoint); });
    FAfterCommitMarks[ASavePoint] = FAfterCommit.size();
}

void TOraBaseDatabase::RollbackToSavePoint(const std::string& ASavePoint) {
    std::lock_guard lock(FCriticalSection);
    Guarded([&](TDbBackend& b) { b.RollbackToSavePoint(ASavePoint); });
    const auto mark = FAfterCommitMarks.find(ASavePoint);
    // Example: two actions queued at savepoint A, three more added, then rollback to A: the queue
    // is cut back to the first two.
    if (mark != FAfterCommitMarks.end() && mark->second < FAfterCommit.size()) FAfterCommit.resize(mark->second);
}

// The marks are kept; they are cleared at the next commit or rollback.
void TOraBaseDatabase::ReleaseSavePoint(const std::string& ASavePoint) {
    std::lock_guard lock(FCriticalSection);
    Guarded([&](TDbBackend& b) { b.ReleaseSavePoint(ASavePoint); });
}

// The action runs only after a successful commit; a rollback, a rollback to an earlier savepoint
// or a lost session discards it.
void TOraBaseDatabase::AfterCommit(std::function<void()> Action) {
    std::lock_guard lock(FCriticalSection);
    FAfterCommit.push_back(std::move(Action));
}

void TOraBaseDatabase::DropAfterCommit() {
    FAfterCommit.clear();
    FAfterCommitMarks.clear();
}

// Under the session's lock (it is recursive: an action may use the session).
void TOraBaseDatabase::RunAfterCommit() {
    std::vector<std::function<void()>> actions;
    // Swapped out first, so actions an action queues wait for the next commit instead of running
    // in this loop.
    actions.swap(FAfterCommit);
    FAfterCommitMarks.clear();
    for (const auto& action : actions) {
        try {
            action();
        } catch (const std::exception& e) {
            // A failing action is logged and the rest still run; the commit has already happened.
            Log(ltError, DatabaseName + ": after-commit action failed: " + ExceptionMessage(e));
        }
    }
}

// The key text is hashed to the 64-bit number the backend locks on; the lock belongs to the
// transaction.
bool TOraBaseDatabase::TryTransactionLock(const std::string& Key) {
    const int64_t lockKey = TransactionLockKey(Key);
    std::lock_guard lock(FCriticalSection);
    bool result = false;
    Guarded([&](TDbBackend& b) { result = b.TryTransactionLock(lockKey); });
    Log(ltDebug, Format("%s.TryTransactionLock('%s'): %s", DatabaseName, Key, result ? "true" : "false"));
    return result;
}

// The first eight bytes of the MD5 digest of Key, read big-endian: digest bytes 01 02 03 04 05 06
// 07 08 give 0x0102030405060708. Equal keys always give equal numbers; different keys may collide.
int64_t TOraBaseDatabase::TransactionLockKey(const std::string& Key) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_Digest(Key.data(), Key.size(), digest, &size, EVP_md5(), nullptr) != 1 || size < 8)
        throw Exception("TryTransactionLock: MD5 not available");
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v = (v << 8) | digest[i];
    return static_cast<int64_t>(v);
}

// Takes a session lock on every key, waiting up to WaitMs in all. Hashes are sorted and
// deduplicated so overlapping requests from different sessions ask in the same order. On timeout
// it returns false, and the keys already claimed stay claimed until ReleaseKeys.
bool TOraBaseDatabase::ClaimKeys(const std::vector<std::string>& Keys, int WaitMs) {
    std::vector<int64_t> keys;
    for (const std::string& key : Keys) keys.push_back(TransactionLockKey(key));
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    const auto claim = [this](int64_t key) {
        std::lock_guard lock(FCriticalSection);
        // A key this session already holds counts as claimed without asking the server again.
        if (std::find(FClaimedKeys.begin(), FClaimedKeys.end(), key) != FClaimedKeys.end()) return true;
        bool claimed = false;
        Guarded([&](TDbBackend& b) { claimed = b.TrySessionLock(key); });
        if (claimed) FClaimedKeys.push_back(key);
        return claimed;
    };
    // One deadline for all keys; it is checked only after a failed try, so WaitMs 0 still tries
    // each key once.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(WaitMs);
    for (const int64_t key : keys) {
        // Asked again and again without holding the session in between, so
        // other threads' calls on it go on while this one waits.
        for (auto pause = std::chrono::milliseconds(2); !claim(key);
             pause = std::min(2 * pause, std::chrono::milliseconds(50))) {
            // The pause doubles from 2 ms up to 50 ms: 2, 4, 8, 16, 32, 50, 50 and so on.
            if (std::chrono::steady_clock::now() >= deadline) {
                Log(ltDebug, Format("%s.ClaimKeys: %d held by another session", DatabaseName, key));
                return false;
            }
            std::this_thread::sleep_for(pause);
        }
    }
    return true;
}

// Unlocks the claimed keys in reverse order; a key is removed from the list only after its unlock
// succeeds, so a failure leaves it and those before it for the next call.
void TOraBaseDatabase::ReleaseKeys() {
    std::lock_guard lock(FCriticalSection);
    if (!FBackend || FLost) FClaimedKeys.clear();  // gone with the session
    try {
        while (!FClaimedKeys.empty()) {
            FBackend->SessionUnlock(FClaimedKeys.back());
            FClaimedKeys.pop_back();
        }
    } catch (const std::exception& e) {
        // What is left is tried again at the next release.
        Log(ltError, Format("%s.ReleaseKeys: %s", DatabaseName, ExceptionMessage(e)));
        CheckLost(e);
        if (FLost) FClaimedKeys.clear();
    }
}

// Adds the column to the table only when the column catalogue does not list it yet, so repeated
// calls are harmless. Names must pass CheckSQLIdentifier and the type may hold only letters,
// digits, '_', '(', ')', ',' and spaces, since all three go into the statement text.
void TOraBaseDatabase::VoegVeldAanTabelToe(const std::string& Veld, const std::string& Datatype,
                                           const std::string& Tabel) {
    CheckSQLIdentifier(Veld);
    CheckSQLIdentifier(Tabel);
    for (char c : Datatype)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '(' || c == ')' || c == ',' ||
              c == ' '))
            throw EArgumentException(Format("Invalid SQL data type: '%s'", Datatype));
    int count = CountRecordFmt(
        "Select Count(*) From all_tab_columns Where lower(table_name) = '%s' And lower(column_name) = '%s'",
        {LowerCase(Tabel), LowerCase(Veld)});
    if (count == 0) ExecuteSQLStatementFmt("ALTER TABLE %s ADD %s %s", {Tabel, Veld, Datatype});
}

// Describes the connection settings for a log; the password is always masked.
std::string TOraBaseDatabase::ToString() const {
    auto b = [](bool v) { return std::string(v ? "true" : "false"); };
    std::string r;
    r += Format("%s:", DatabaseName) + "\n";
    r += Format("DatabaseType:   %s", "Oracle") + "\n";
    r += Format("UserName:       %s", UserName) + "\n";
    r += Format("Password:       %s", "********") + "\n";
    r += Format("DatabaseString: %s", DatabaseString) + "\n";
    r += Format("ClientType:     %s", ClientType) + "\n";
    r += Format("UseDirect:      %s", b(UseDirect)) + "\n";
    r += Format("CharSet:        %s", CharSet) + "\n";
    r += Format("UseUnicode:     %s", b(UseUnicode)) + "\n";
    r += Format("Connected:      %s", b(Connected()));
    return r;
}

// Commits right after the statement, whatever the session's transaction held before it.
void TOraBaseDatabase::ExecuteNativeSQL(const std::string& SQLStatement) {
    LogStatement(ltDebug, DatabaseName + ".ExecuteNativeSQL('", SQLStatement, "');");
    std::lock_guard lock(FCriticalSection);
    Guarded([&](TDbBackend& b) {
        b.ExecuteNative(SQLStatement);
        b.Commit();
    });
}

// Runs within the open transaction without committing.
void TOraBaseDatabase::ExecuteNativeSQLInTransaction(const std::string& SQLStatement) {
    LogStatement(ltDebug, DatabaseName + ".ExecuteNativeSQLInTransaction('", SQLStatement, "');");
    std::lock_guard lock(FCriticalSection);
    Guarded([&](TDbBackend& b) { b.ExecuteNativeInTransaction(SQLStatement); });
}

// ---------------------------------------------------------------- TGroupCommit

struct TGroupCommit::TUnit {
    // Points to the caller's name and work, which stay alive because Run waits until Done; Error
    // and Done are set by the batch thread under FLock.
    TUnit(const std::string& name, const TWork& work) : DatabaseName(&name), Work(&work) {}
    const std::string* DatabaseName;
    const TWork* Work;
    std::exception_ptr Error;
    bool Done = false;
    std::condition_variable Wake;
};

// A MaxBatch of 0 is raised to 1, so a batch always holds at least one unit.
TGroupCommit::TGroupCommit(TMakeDatabase MakeDatabase, size_t MaxBatch, TGeneration Generation)
    : FMakeDatabase(std::move(MakeDatabase)), FGeneration(std::move(Generation)),
      FMaxBatch(std::max<size_t>(1, MaxBatch)) {}

// The batch thread returns only once the queue is empty, so units already queued still run before
// the free sessions are closed.
TGroupCommit::~TGroupCommit() {
    {
        std::lock_guard lock(FLock);
        FStopping = true;
    }
    FQueued.notify_one();
    if (FBatches.joinable()) FBatches.join();
    Close();
}

// The backend kind decides the route: on PostgreSQL the unit runs on a session of its own and
// commits alone; on SQLite it is queued for the batch thread and this thread waits. Errors reach
// the caller either way, the session always being given back.
void TGroupCommit::Run(const std::string& DatabaseName, const TWork& Work) {
    if (Kind(DatabaseName) != dbtSqlite) {
        TSession session = Take(DatabaseName, false);
        try {
            session.Db->DatabaseName = DatabaseName;
            Prepare(session);
            RunAlone(*session.Db, Work);
        } catch (...) {
            GiveBack(std::move(session));
            throw;
        }
        GiveBack(std::move(session));
        return;
    }
    TUnit unit(DatabaseName, Work);
    Start();
    std::unique_lock lock(FLock);
    FWaiting.push_back(&unit);
    FQueued.notify_one();
    // Done is set under FLock by the batch thread, so this wait cannot miss the wakeup.
    unit.Wake.wait(lock, [&] { return unit.Done; });
    lock.unlock();
    if (unit.Error) std::rethrow_exception(unit.Error);
}

// The batch thread starts with the first SQLite unit.
void TGroupCommit::Start() {
    std::lock_guard lock(FLock);
    if (!FBatches.joinable()) FBatches = std::thread([this] { RunBatches(); });
}

// Values below 1 count as 1; waiting takers are woken so a raised limit is used at once.
void TGroupCommit::SetMaxSessions(size_t Count) {
    {
        std::lock_guard lock(FLock);
        FMaxSessions = std::max<size_t>(1, Count);
    }
    FSessionFree.notify_all();
}

// The lock_guard is declared after closed, so it is released first and the sessions are
// disconnected outside the lock.
void TGroupCommit::Close() {
    std::vector<TSession> closed;  // disconnected once the lock is let go
    std::lock_guard lock(FLock);
    closed.swap(FFree);
}

size_t TGroupCommit::Waiting() {
    std::lock_guard lock(FLock);
    return FWaiting.size();
}

// When the generation source reports a new value, free sessions are dropped and the learnt kind
// and away reason forgotten; sessions still taken are dropped later in GiveBack. Must be called
// under FLock.
void TGroupCommit::FollowGeneration(std::vector<TSession>& Dropped) {
    if (!FGeneration) return;
    const uint64_t now = FGeneration();
    if (now == FSessionsGeneration) return;
    FSessionsGeneration = now;
    for (TSession& s : FFree) Dropped.push_back(std::move(s));
    FFree.clear();
    FKind.reset();
    FAway.clear();
}

// Learns the backend kind once per generation by making a session and asking it; others wait on
// FKindKnown.
TDbBackendType TGroupCommit::Kind(const std::string& DatabaseName) {
    std::vector<TSession> dropped;  // disconnected once the lock is let go
    {
        std::unique_lock lock(FLock);
        FollowGeneration(dropped);
        // One unit learns it: a burst of first units must not make a session each.
        FKindKnown.wait(lock, [&] { return FKind || !FLearningKind; });
        if (FKind) return *FKind;
        FLearningKind = true;
    }
    // Clears the flag and wakes the waiters whether the learning succeeded or threw.
    const auto learnt = [this] {
        {
            std::lock_guard lock(FLock);
            FLearningKind = false;
        }
        FKindKnown.notify_all();
    };
    TSession session;
    try {
        session = Take(DatabaseName, true);
    } catch (...) {
        learnt();
        throw;
    }
    const TDbBackendType kind = session.Db->BackendType();
    GiveBack(std::move(session));
    learnt();
    return kind;
}

// Returns a free session, or makes one while fewer than the limit are taken. FTaken counts
// sessions out, made ones included. Without WaitForEver the wait is bounded by the connect timeout
// last learnt; a timeout of 0 or less waits forever.
TGroupCommit::TSession TGroupCommit::Take(const std::string& DatabaseName, bool WaitForEver) {
    std::vector<TSession> dropped;  // disconnected once the lock is let go
    TSession made;
    {
        std::unique_lock lock(FLock);
        const int seconds = WaitForEver ? 0 : FConnectTimeout;
        const auto deadline = seconds <= 0 ? std::chrono::steady_clock::time_point::max()
                                           : std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        // The first pass does not wait; each later pass waits for a freed session and notes
        // whether the deadline has passed.
        for (bool late = false;; late = FSessionFree.wait_until(lock, deadline) == std::cv_status::timeout) {
            FollowGeneration(dropped);
            if (!FFree.empty()) {
                TSession s = std::move(FFree.back());
                FFree.pop_back();
                ++FTaken;
                return s;
            }
            // On SQLite the set is the batch thread's one session.
            const size_t most = FKind == dbtSqlite ? 1 : FMaxSessions;
            if (FTaken < most) break;
            // Below the deadline a full set just waits again.
            if (!late) continue;
            // The server is away: the unit fails as it would without a session.
            if (!FAway.empty()) throw Exception(Format("%s: not connected: %s", DatabaseName, FAway));
            throw EStoresBusy(Format("%s: every one of the %d database sessions of the intake stayed busy for %d s",
                                     DatabaseName, static_cast<int>(most), seconds));
        }
        // Counted before the lock is released, so concurrent takers see the room as used while the
        // connection is made.
        ++FTaken;
        made.Generation = FSessionsGeneration;
    }
    try {
        // On failure the slot is given back and one waiter woken, so a failed connect does not
        // shrink the set.
        made.Db = FMakeDatabase(DatabaseName);
    } catch (...) {
        {
            std::lock_guard lock(FLock);
            --FTaken;
        }
        FSessionFree.notify_one();
        throw;
    }
    made.Fresh = true;
    std::lock_guard lock(FLock);
    // Kind and timeout are taken from this session only when no generation change happened while
    // it was being made.
    if (made.Generation == FSessionsGeneration) {
        if (!FKind) FKind = made.Db->BackendType();
        FConnectTimeout = made.Db->Backend.ConnectTimeout;
    }
    return made;
}

// A session from an older generation is disconnected instead of kept; the disconnect happens after
// the lock is released.
void TGroupCommit::GiveBack(TSession Session) {
    std::vector<TSession> dropped;  // disconnected once the lock is let go
    {
        std::lock_guard lock(FLock);
        --FTaken;
        FollowGeneration(dropped);
        if (Session.Generation == FSessionsGeneration)
            FFree.push_back(std::move(Session));
        else
            dropped.push_back(std::move(Session));
    }
    FSessionFree.notify_one();
}

// Makes sure a session can run units: a fresh one already tried to connect, an older one
// reconnects once. True when usable; otherwise it is disconnected so its units fail as not
// connected, and the reason is kept in FAway for takers that time out.
bool TGroupCommit::Prepare(TSession& Session) {
    TOraBaseDatabase& db = *Session.Db;
    std::string reason;
    if (!db.Usable()) {
        if (Session.Fresh) {
            reason = "the connection could not be made";  // just tried by the maker, which logged why
        } else {
            try {
                db.Connect();
            } catch (const std::exception& e) {
                reason = ExceptionMessage(e);
                if (GlobalLog) GlobalLog->AddLog(ltError, reason);
            }
        }
        // Its units then raise that they are not connected, as without a session.
        if (!reason.empty()) db.DisConnect();
    }
    Session.Fresh = false;
    std::lock_guard lock(FLock);
    // An empty reason clears FAway once a session works again.
    if (Session.Generation == FSessionsGeneration) FAway = reason;
    return reason.empty();
}

// On failure the rollback's own error is swallowed so the unit's error is the one rethrown.
void TGroupCommit::RunAlone(TOraBaseDatabase& Db, const TWork& Work) {
    try {
        Work(Db);
        Db.CommitRetaining();
    } catch (...) {
        // The session is kept: nothing of a failed unit may ride along with the next.
        try {
            Db.RollbackRetaining();
        } catch (...) {
        }
        throw;
    }
}

// Takes up to FMaxBatch units in arrival order and runs them without the lock, so new units can
// queue meanwhile. Returns only when stopping and the queue is empty.
void TGroupCommit::RunBatches() {
    std::unique_lock lock(FLock);
    for (;;) {
        FQueued.wait(lock, [this] { return FStopping || !FWaiting.empty(); });
        if (FWaiting.empty()) return;
        std::vector<TUnit*> batch;
        while (!FWaiting.empty() && batch.size() < FMaxBatch) {
            batch.push_back(FWaiting.front());
            FWaiting.pop_front();
        }
        lock.unlock();
        RunOnSession(batch);
        lock.lock();
        // Woken under the lock: a unit's thread frees it as soon as it may go.
        for (TUnit* u : batch) {
            u->Done = true;
            u->Wake.notify_one();
        }
    }
}

// Failing to get a session gives every unit in the batch that error. When Prepare fails, each unit
// runs alone so each raises its own not-connected error.
void TGroupCommit::RunOnSession(const std::vector<TUnit*>& Batch) {
    TSession session;
    try {
        session = Take(*Batch.front()->DatabaseName, true);
    } catch (...) {
        for (TUnit* u : Batch) u->Error = std::current_exception();
        return;
    }
    if (Prepare(session)) {
        RunBatch(*session.Db, Batch);
    } else {
        // Without a connection each unit runs alone and raises as it would.
        for (TUnit* u : Batch) {
            session.Db->DatabaseName = *u->DatabaseName;
            try {
                RunAlone(*session.Db, *u->Work);
            } catch (...) {
                u->Error = std::current_exception();
            }
        }
    }
    GiveBack(std::move(session));
}

// Runs the units each under a savepoint and commits once; every outcome
// lands in the units (nothing escapes).
void TGroupCommit::RunBatch(TOraBaseDatabase& Db, const std::vector<TUnit*>& Batch) {
    // Example with three units where unit 2 throws: its savepoint is rolled back, units 1 and 3
    // are committed, and only unit 2 gets an error. If the commit then fails, units 1 and 3 get
    // the commit error and unit 2 keeps its own.
    std::exception_ptr broken;  // the batch cannot go on: nothing of it is kept
    for (TUnit* u : Batch) {
        Db.DatabaseName = *u->DatabaseName;  // each unit's statements logged under its own name
        try {
            TSavePointGuard unitWork(Db);
            try {
                (*u->Work)(Db);
            } catch (...) {
                u->Error = std::current_exception();
            }
            if (u->Error) unitWork.Rollback();
            else unitWork.Release();
        } catch (...) {
            broken = std::current_exception();
            break;
        }
    }
    // A failure of the savepoint itself, or of its rollback or release, breaks the batch instead
    // of being charged to the unit.
    if (!broken) {
        try {
            Db.CommitRetaining();
        } catch (...) {
            broken = std::current_exception();
        }
    }
    if (broken) {
        try {
            Db.RollbackRetaining();
        } catch (...) {
        }
        // Units that had succeeded get the batch's error too, since the rollback undid their work.
        for (TUnit* u : Batch)
            if (!u->Error) u->Error = broken;
    }
}
