// The small interface under TOraBaseDatabase: one backend object is one
// connection of SQLite or PostgreSQL. It runs translated statements, fetches
// whole results as typed values and keeps Oracle's transaction behaviour:
// one transaction that is always open (begun lazily), a failed statement
// undoes only itself, commits of other connections are seen per statement.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "SysUtils.h"

#include "uDbDataSet.h"
#include "uDbTranslate.h"

struct TDbBackendParams;

using TDbParams = std::vector<std::pair<std::string, TDbValue>>;  // name without colon

struct TDbResult {
    std::vector<std::string> Names;
    std::vector<TFieldType> Types;
    std::vector<std::vector<TDbValue>> Rows;
};

class TDbBackend {
public:
    virtual ~TDbBackend() = default;
    virtual TDbDialect Dialect() const = 0;
    virtual void Connect(const TDbBackendParams& params, const std::string& user,
                         const std::string& password) = 0;
    virtual void Disconnect() = 0;
    virtual bool Connected() const = 0;
    // Runs one Oracle-dialect statement (translated here); fills result
    // when given. Named parameters are bound by name, ignoring case; an
    // empty text binds NULL as Oracle does. Returns the number of rows an
    // insert, update or delete changed (0 for other statements).
    virtual int Execute(const std::string& oracleSql, const TDbParams& params, TDbResult* result) = 0;
    // Runs native SQL unchanged, outside any open transaction's statement
    // savepoints (schema DDL).
    virtual void ExecuteNative(const std::string& sql) = 0;
    // Runs native SQL unchanged in the open transaction (begun here when
    // none is): it lands with the next commit or not at all, DDL too.
    virtual void ExecuteNativeInTransaction(const std::string& sql) = 0;
    virtual void Commit() = 0;
    virtual void Rollback() = 0;
    virtual void SavePoint(const std::string& name) = 0;
    virtual void RollbackToSavePoint(const std::string& name) = 0;
    // Forgets a savepoint, keeping its work in the open transaction.
    virtual void ReleaseSavePoint(const std::string& name) = 0;
    // Claims key for the open transaction (begun here when none is) without
    // waiting; false when another open transaction holds it.
    virtual bool TryTransactionLock(int64_t key) = 0;
    // Claims key for this session without waiting, held across commits and
    // rollbacks until SessionUnlock or the session's end; false while another
    // session holds it.
    virtual bool TrySessionLock(int64_t key) = 0;
    virtual void SessionUnlock(int64_t key) = 0;

    // Reuse of a connection by a later session (the pool under
    // TOraBaseDatabase). ResetForReuse rolls back what is open and empties
    // the private temporary tables; false when the connection is not fit to
    // be handed out again. StillUsable is asked when it is taken from the
    // pool: the same database is still there and the link is alive.
    virtual bool ResetForReuse() = 0;
    virtual bool StillUsable(const TDbBackendParams& params) = 0;
    // Whether the server has ended this connection (a restart, a failover,
    // an ended session): asked after a call failed, and between calls,
    // when what the server sent unasked (its last words before it closed)
    // shows it. Such a connection is never used again.
    virtual bool Ended() = 0;
};

// Whether a statement may touch the per-connection tables GTT_NR1..3 (the
// reset before reuse empties them only then).
inline bool MentionsPrivateTables(std::string_view sql) { return ContainsText(sql, "gtt_nr"); }

std::unique_ptr<TDbBackend> CreateSqliteBackend();
// Whether a writer of this process holds the queue for the write lock of
// this SQLite file (for tests).
bool SqliteWriterGateTaken(const std::string& fileName);
std::unique_ptr<TDbBackend> CreatePgBackend();
