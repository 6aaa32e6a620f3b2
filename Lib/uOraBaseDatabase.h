// The system's way to its database: one object is one session with one
// statement query and a pool of six read queries, serialised by one lock.
// The statements are Oracle dialect; under this class a backend (SQLite or
// PostgreSQL) runs them after translation (uDbTranslate).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "SysUtils.h"
#include "qvdblib.h"
#include "uDbDataSet.h"
#include "uLog.h"

class TIntegerList;
class TDbBackend;

// Which backend runs the session, from the configuration key `databasetype`.
enum TDbBackendType { dbtSqlite, dbtPostgreSQL };

struct TDbBackendParams {
    TDbBackendType BackendType = dbtSqlite;
    // SQLite: the database file (`filename`).
    std::string FileName;
    // PostgreSQL: host (`ipadres`, or a socket folder), port (`ippoort`, 0 =
    // default), database (`SID`). User and password are the object's
    // UserName/Password. ConnInfo (a conninfo string, URI or "service=x")
    // may stand in; the fields above, when set, override what it gives.
    std::string Host;
    int Port = 0;
    std::string Database;
    std::string ConnInfo;
    // For looking only: connecting writes nothing either. SQLite opens the
    // file read-only, without the journal-mode switch, the sequence table or
    // the private tables; PostgreSQL runs a read-only session without
    // temporary objects. Statements that write fail.
    bool ReadOnly = false;
    // SQLite: makes the file when it is not there (kormdb create only).
    // Without it a file that is not there is refused and nothing is made.
    bool Create = false;
    // PostgreSQL: seconds to wait for a new connection (0: for ever).
    int ConnectTimeout = 5;

    static TDbBackendParams Sqlite(std::string fileName);
    static TDbBackendParams PostgreSQL(std::string connInfo);
    // "sqlite" or "postgresql" (any case); EArgumentException otherwise.
    static TDbBackendType ParseBackendType(std::string_view text);
};

class TOraBaseDatabase;

// One pool slot.
class TQVOraQuery {
public:
    explicit TQVOraQuery(TDataSet* query) : FQuery(query) {}
    bool InUse() const { return FInUse; }
    void SetInUse(bool v) { FInUse = v; }
    TLogType LogType() const { return FLogType; }
    void SetLogType(TLogType v) { FLogType = v; }
    TDataSet* Query() const { return FQuery; }

private:
    std::atomic<bool> FInUse{false};
    std::atomic<TLogType> FLogType{ltDebug};
    TDataSet* FQuery;  // owned by the database object
};

// An open pooled query. Closing it (Close(), or destroying the handle)
// frees its pool slot.
class TOpenQuery {
public:
    TOpenQuery() = default;
    explicit TOpenQuery(TDataSet* q) : FQuery(q) {}
    TOpenQuery(TOpenQuery&& o) noexcept : FQuery(o.FQuery) { o.FQuery = nullptr; }
    TOpenQuery& operator=(TOpenQuery&& o) noexcept;
    TOpenQuery(const TOpenQuery&) = delete;
    TOpenQuery& operator=(const TOpenQuery&) = delete;
    ~TOpenQuery() { Close(); }

    TDataSet* operator->() const { return FQuery; }
    TDataSet& operator*() const { return *FQuery; }
    TDataSet* get() const { return FQuery; }
    void Close();

private:
    TDataSet* FQuery = nullptr;
};

class TOraBaseDatabase {
public:
    TOraBaseDatabase();
    virtual ~TOraBaseDatabase();
    TOraBaseDatabase(const TOraBaseDatabase&) = delete;
    TOraBaseDatabase& operator=(const TOraBaseDatabase&) = delete;

    // Connection properties (Oracle ones kept; only the backend decides).
    std::string CharSet;
    std::string ClientType;
    std::string DatabaseName;
    std::string DatabaseString;
    bool UseInterbase6 = false;  // stored, never used
    bool GUIMode = false;
    TLog* LogTo = nullptr;       // GlobalLog after construction
    std::string Password;
    bool UseDirect = false;
    bool UseUnicode = false;
    std::string UserName;
    TDbBackendParams Backend;

    bool Connected() const;
    void SetConnected(bool value);
    TDatabaseType DatabaseType() const { return dtOracle; }
    TDbBackendType BackendType() const { return Backend.BackendType; }

    void Connect();
    void DisConnect();
    // Before a unit of work. A session the server has ended (a restart, a
    // failover, an ended session), found now or by a call that failed, is
    // made anew here and nowhere else: every call on it fails until then,
    // so no unit carries on over two sessions as if the first one's
    // transaction had happened. About one try a second at most. False
    // only while such a session cannot be made anew.
    bool CheckConnection();
    // How many calls of the calling thread failed because the server had
    // ended their session: a unit compares it before and after to tell
    // that failure from its others.
    static uint64_t LostSessionFailures();
    // Whether a unit of work may start now: connected, and the server has
    // not ended the session. Only looks.
    bool Usable() const;

    // Both answer the number of rows an insert, update or delete changed.
    int ExecuteSQLStatement(const std::string& SQLStatement);
    int ExecuteSQLStatementFmt(const std::string& SQLStatement, const std::vector<TVarRec>& Args);

    TOpenQuery OpenQuery(const std::string& AQuery, TLogType ALogType = ltDebug);
    TOpenQuery OpenQueryFmt(const std::string& AQuery, const std::vector<TVarRec>& Args,
                            TLogType ALogType = ltDebug);
    TOpenQuery OpenTable(const std::string& TableName);

    int CountRecord(const std::string& SQLStatement, TLogType ALogType = ltDebug);
    int CountRecordFmt(const std::string& SQLStatement, const std::vector<TVarRec>& Args);
    int GetInteger(const std::string& AQuery, int ADefault = -1, TLogType ALogType = ltDebug);
    int GetIntegerFmt(const std::string& AQuery, const std::vector<TVarRec>& Args, int ADefault = -1);
    std::string GetText(const std::string& AQuery);
    std::string GetTextFmt(const std::string& AQuery, const std::vector<TVarRec>& Args);
    void GetIntegerList(const std::string& AQuery, TIntegerList& AIntList, bool DoAdd = false,
                        bool OmitNull = true, int Default = -1);
    void GetIntegerListFmt(const std::string& AQuery, const std::vector<TVarRec>& Args,
                           TIntegerList& AIntList, bool DoAdd = false, bool OmitNull = true,
                           int Default = -1);
    int GetAnyID(const std::string& GeneratorName);
    void UpdateBlob(const std::string& SQLStatement, const std::string& BlobParamName,
                    const std::string& BlobValue);

    void CommitRetaining();
    void RollbackRetaining();
    void Rollback();
    void Refresh();
    void SavePoint(const std::string& ASavePoint);
    // Back to a savepoint set by SavePoint (the transaction stays open).
    void RollbackToSavePoint(const std::string& ASavePoint);
    // Forgets a savepoint; its work stays in the open transaction.
    void ReleaseSavePoint(const std::string& ASavePoint);
    // Claims Key for the open transaction without waiting: true when this
    // session now holds it (also again), until its commit or rollback; false
    // while another open transaction holds it. PostgreSQL: an advisory
    // transaction lock on a stable 64-bit hash of the key; SQLite: always
    // true (one instance per file, writers serialised).
    bool TryTransactionLock(const std::string& Key);
    // The 64-bit number that stands for Key: the first eight bytes of its MD5
    // (the same in every build and process, unlike std::hash).
    static int64_t TransactionLockKey(const std::string& Key);
    // Claims every key for this session, held across commits and rollbacks
    // until ReleaseKeys (or the session's end), so that a unit of work
    // claims them once for all its transactions. Keys are claimed in one
    // fixed order, so sessions claiming overlapping sets never wait on each
    // other in a circle; a key another session holds is waited for, at most
    // WaitMs for all of them. False when one could not be had in time.
    // PostgreSQL: session advisory locks on TransactionLockKey; SQLite:
    // always true (one instance per file, writers serialised).
    bool ClaimKeys(const std::vector<std::string>& Keys, int WaitMs);
    // Gives every claimed key back; a failure is logged, never raised.
    void ReleaseKeys();

    // Work that may happen only once the open transaction is durable (files
    // that its deleted rows named): run, in order, after the next successful
    // commit (CommitRetaining, or the commit of Refresh). A rollback drops
    // it; a rollback to a savepoint drops what was added after it. An action
    // that raises is logged and the others still run.
    void AfterCommit(std::function<void()> Action);

    void VoegVeldAanTabelToe(const std::string& Veld, const std::string& Datatype,
                             const std::string& Tabel);
    std::string ToString() const;

    // Runs backend-native SQL unchanged (DDL of the schema tool); no
    // translation, no rebinding. Commits like Oracle DDL does.
    void ExecuteNativeSQL(const std::string& SQLStatement);
    // The same in the open transaction: it lands with the next commit or
    // not at all (DDL is transactional on both backends).
    void ExecuteNativeSQLInTransaction(const std::string& SQLStatement);

    // Literal rebinding: the text with :paramnaam1..n in place of quoted
    // literals that hold a character above "}" or are longer than
    // cBoundLiteral, and the values (quotes undoubled) in order.
    static constexpr size_t cBoundLiteral = 4096;
    static std::string RebindLiterals(const std::string& SQL, std::vector<std::string>& Values);

private:
    // Lines: a text of several lines of the program's own (TLog::AddLogText).
    void Log(TLogType t, const std::string& text, bool Lines = false) const;
    // Before, the statement cut as a quoted message is (BoundedText), After.
    void LogStatement(TLogType t, std::string_view Before, std::string_view SQL, std::string_view After = "") const;
    void ReleaseSlot(int key);
    int RunRows(const std::string& sql, const std::vector<std::pair<std::string, TDbValue>>& params,
                TDataSet* into);
    void StartTransaction();
    void ReleaseBackend();
    // The backend of a session that can be used; raises when there is none.
    TDbBackend& Session();
    // After a failed call: notes the loss when the server has ended the session.
    void CheckLost(const std::exception& Failure);
    void NoteLost(const std::string& Reason);
    // Work on the session's backend, under the lock; a failure that ended
    // the session is noted.
    template <class F>
    void Guarded(F&& Work);

    std::unique_ptr<TDbBackend> FBackend;
    std::string FPoolKey;  // which idle connections FBackend may go back among
    std::unique_ptr<TDataSet> qryExecute;
    std::unique_ptr<TDataSet> FQueries[6];  // qry1..qry6
    std::map<int, std::unique_ptr<TQVOraQuery>> FQVQueries;
    mutable std::recursive_mutex FCriticalSection;
    bool FInTransaction = false;
    // The server ended the session; the reason, also of the last failed try
    // to make it anew, and when the next try may be.
    bool FLost = false;
    std::string FLostReason;
    std::chrono::steady_clock::time_point FNextTry{};
    std::vector<int64_t> FClaimedKeys;  // by ClaimKeys, in the order claimed

    // After-commit actions of the open transaction, and how many there were
    // when each savepoint was set.
    void RunAfterCommit();
    void DropAfterCommit();
    std::vector<std::function<void()>> FAfterCommit;
    std::map<std::string, size_t> FAfterCommitMarks;
};

// ---------------------------------------------------------------- group commit
//
// Every session of the set is busy and none came free within the wait: the
// unit did not run. Not the database's refusal: the caller may try again.
KORM_DECLARE_EXCEPTION(EStoresBusy, Exception)

// Short units of work of many threads (the intake's stores), each committed
// before its caller goes on, through a bounded set of database sessions made
// once and kept: a burst of units costs their work, not a session each (a
// SQLite connection reads the whole schema, a PostgreSQL server has only so
// many session slots). A session that the server has ended, or that could
// not be made, is made anew before the next unit, never in the middle of
// one.
//
// On SQLite every commit is a flush of its own and one writer at a time
// holds the lock, so units share transactions there: a unit that arrives
// while an earlier batch runs waits, holding no session, and joins the next
// batch. One thread of this object's own runs the batches on the one session
// of the set, each unit under a savepoint of its own, commits once and wakes
// the units' threads. It starts the next batch as soon as one is committed:
// handing the turn on to a waiting thread instead meant waiting for that
// thread to wake, with the writer lock idle. Nobody waits on purpose: a
// batch is whatever queued while the previous one ran, so a lone unit runs
// at once. A PostgreSQL server groups the flushes of concurrent commits
// itself, and one session running a batch would put the units' round trips
// in a row: there each unit runs alone on a session of the set and commits,
// at most MaxSessions at once. A unit waits for a free one rather than
// opening another, as long as a connection attempt may take; past that it
// raises the reason the sessions cannot be made (the server is away) or,
// when they are only busy, EStoresBusy.
//
// A unit must not commit or roll back, and its thread must not hold a write
// transaction of its own on the same SQLite file (the batch needs its lock).
class TGroupCommit {
public:
    // A database object for the set, connected when it can be; it names
    // the database that the units are to use.
    using TMakeDatabase = std::function<std::unique_ptr<TOraBaseDatabase>(const std::string& DatabaseName)>;
    using TWork = std::function<void(TOraBaseDatabase& Db)>;
    // Which configuration the maker follows now: a session made under
    // another (a settings file loaded anew) is not used again.
    using TGeneration = std::function<uint64_t()>;

    static constexpr size_t cDefaultMaxSessions = 16;

    explicit TGroupCommit(TMakeDatabase MakeDatabase, size_t MaxBatch = 64, TGeneration Generation = {});
    // Runs what still waits, ends the batch thread and closes the sessions.
    ~TGroupCommit();
    TGroupCommit(const TGroupCommit&) = delete;
    TGroupCommit& operator=(const TGroupCommit&) = delete;

    // Runs Work on a session logged as DatabaseName and returns once its
    // work is committed. When Work raises, its statements are undone and
    // the exception reaches this caller only. When a shared batch cannot go
    // on (a savepoint or the commit fails), nothing of it is kept and each
    // of its callers gets the error. Without a connection Work runs alone
    // and raises as it would.
    void Run(const std::string& DatabaseName, const TWork& Work);
    // Starts the batch thread now rather than at the first SQLite unit, so
    // that a lack of threads later never fails a store.
    void Start();
    // PostgreSQL sessions at once (at least one); SQLite uses one.
    void SetMaxSessions(size_t Count);
    // Closes the sessions that no unit holds; later units make them anew.
    void Close();
    // Units waiting for their batch to begin (for tests).
    size_t Waiting();

private:
    struct TUnit;
    struct TSession {
        std::unique_ptr<TOraBaseDatabase> Db;
        uint64_t Generation = 0;
        bool Fresh = false;  // just made: the maker has tried to connect it
    };
    // The backend of the sessions, learnt from the first one made.
    TDbBackendType Kind(const std::string& DatabaseName);
    // A session of the set, made when none is free and the set may grow;
    // else one that comes free, waited for at most as long as a connection
    // attempt may take (or for ever).
    TSession Take(const std::string& DatabaseName, bool WaitForEver);
    void GiveBack(TSession Session);
    // Under FLock: drops what the configuration no longer names.
    void FollowGeneration(std::vector<TSession>& Dropped);
    // Before a unit: a session that the server has ended, or that could not
    // be made, is made anew now. False when it cannot be (the reason is
    // kept for the units that wait meanwhile).
    bool Prepare(TSession& Session);
    // One unit and its commit; a unit that raises is undone.
    static void RunAlone(TOraBaseDatabase& Db, const TWork& Work);
    void RunOnSession(const std::vector<TUnit*>& Batch);
    static void RunBatch(TOraBaseDatabase& Db, const std::vector<TUnit*>& Batch);
    void RunBatches();

    TMakeDatabase FMakeDatabase;
    TGeneration FGeneration;
    size_t FMaxBatch;
    std::mutex FLock;
    std::deque<TUnit*> FWaiting;
    std::condition_variable FQueued;  // wakes the batch thread
    bool FStopping = false;
    std::thread FBatches;  // started by Start or the first SQLite unit

    // The set: the sessions free to be taken, and how many units (or the
    // batch thread) hold one or are making one.
    std::vector<TSession> FFree;
    size_t FTaken = 0;
    size_t FMaxSessions = cDefaultMaxSessions;
    std::condition_variable FSessionFree;
    uint64_t FSessionsGeneration = 0;
    std::optional<TDbBackendType> FKind;
    bool FLearningKind = false;
    std::condition_variable FKindKnown;
    // Seconds a connection attempt may take, of the sessions made (0: for ever).
    int FConnectTimeout = 5;
    // Why the last session could not be made; empty once one is.
    std::string FAway;
};
