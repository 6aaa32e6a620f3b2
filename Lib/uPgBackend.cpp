// PostgreSQL under TOraBaseDatabase: the shared server for several instances.
//
// Oracle behaviour and how it is had here:
// - one transaction always open: BEGIN is sent with the first statement
//   after a commit or rollback;
// - a failed statement undoes only itself: PostgreSQL aborts the whole
//   transaction on an error, so once the transaction holds work every
//   statement runs under its own savepoint (KORM_STMT);
// - read committed, PostgreSQL's default, sees other commits per statement;
// - DDL runs outside the transaction, after a commit, as Oracle commits
//   around DDL.
#include <libpq-fe.h>
#include <poll.h>

#include <cstdio>
#include <cstring>

#include "qvdblib.h"
#include "uDbBackend.h"
#include "uOraBaseDatabase.h"

namespace {

// Type OIDs of the catalog.
constexpr Oid BOOLOID = 16, BYTEAOID = 17, INT8OID = 20, INT2OID = 21, INT4OID = 23, OIDOID = 26,
              FLOAT4OID = 700, FLOAT8OID = 701, DATEOID = 1082, TIMESTAMPOID = 1114,
              TIMESTAMPTZOID = 1184, NUMERICOID = 1700;

struct TPgResult {
    PGresult* R;
    explicit TPgResult(PGresult* r) : R(r) {}
    ~TPgResult() { PQclear(R); }
    TPgResult(const TPgResult&) = delete;
    TPgResult& operator=(const TPgResult&) = delete;
};

// Parameter values of one statement, in the text format except BLOB values.
// A BLOB value goes in the binary format with its type left to the server:
// a bytea column then takes its bytes as they are and a text column takes
// them as text, with no round trip to ask which the column is.
// A text or blob is not copied: Own points at the caller's value, which
// outlives the statement.
struct TBound {
    std::vector<std::string> Texts;
    std::vector<const char*> Own;
    std::vector<bool> Null;
    std::vector<int> Lengths, Formats;
    std::vector<Oid> Types;

    int Count() const { return static_cast<int>(Texts.size()); }
    std::vector<const char*> Values() const {
        std::vector<const char*> v(Texts.size(), nullptr);
        for (size_t i = 0; i < Texts.size(); ++i)
            if (!Null[i]) v[i] = Own[i] ? Own[i] : Texts[i].data();
        return v;
    }
};

// Several protocol steps in one round trip (libpq's pipeline mode). The
// server runs them in order; after a failure it skips the rest up to the
// sync. Sync() sends the sync, reads every result and leaves pipeline mode,
// so plain PQexec works again; later steps enter it anew.
class TPipeline {
public:
    explicit TPipeline(PGconn* conn) : FConn(conn) {}
    ~TPipeline() {
        if (PQpipelineStatus(FConn) != PQ_PIPELINE_OFF) {  // left by an exception
            try {
                Sync();
            } catch (...) {
            }
        }
        for (PGresult* r : FResults) PQclear(r);
    }
    TPipeline(const TPipeline&) = delete;
    TPipeline& operator=(const TPipeline&) = delete;

    size_t Sent() const { return FSent; }
    size_t Query(const std::string& sql) {
        Enter();
        return Check(PQsendQueryParams(FConn, sql.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0));
    }
    size_t QueryParams(const std::string& sql, const TBound& b) {
        Enter();
        std::vector<const char*> values = b.Values();
        return Check(PQsendQueryParams(FConn, sql.c_str(), b.Count(), b.Types.data(), values.data(),
                                       b.Lengths.data(), b.Formats.data(), 0));
    }

    void Sync() {
        if (PQpipelineSync(FConn) != 1) Lost();
        // One result (then NULL) per step; a lost connection gives none.
        while (FResults.size() < FSent) {
            PGresult* r = PQgetResult(FConn);
            FResults.push_back(r);
            if (!r) continue;
            while (PGresult* extra = PQgetResult(FConn)) PQclear(extra);
        }
        for (PGresult* r; (r = PQgetResult(FConn)) != nullptr;) {
            const bool sync = PQresultStatus(r) == PGRES_PIPELINE_SYNC;
            PQclear(r);
            if (sync) break;
        }
        if (!PQexitPipelineMode(FConn)) {
            while (PGresult* r = PQgetResult(FConn)) PQclear(r);
            PQexitPipelineMode(FConn);
        }
    }
    bool Failed() const { return FailedAt() < FResults.size(); }
    size_t FailedAt() const {
        for (size_t i = 0; i < FResults.size(); ++i) {
            ExecStatusType st = PQresultStatus(FResults[i]);
            if (!FResults[i] || (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK)) return i;
        }
        return FResults.size();
    }
    PGresult* Result(size_t i) const { return FResults[i]; }

private:
    void Enter() {
        if (PQpipelineStatus(FConn) == PQ_PIPELINE_OFF && PQenterPipelineMode(FConn) != 1) Lost();
    }
    size_t Check(int sent) {
        if (sent != 1) Lost();
        return FSent++;
    }
    [[noreturn]] void Lost() { throw Exception("PostgreSQL: " + Trim(PQerrorMessage(FConn))); }

    PGconn* FConn;
    size_t FSent = 0;
    std::vector<PGresult*> FResults;
};

class TPgBackend : public TDbBackend {
public:
    ~TPgBackend() override { Disconnect(); }
    TDbDialect Dialect() const override { return ddPostgreSQL; }
    bool Connected() const override { return FConn != nullptr; }

    void Connect(const TDbBackendParams& params, const std::string& user, const std::string& password) override {
        Disconnect();
        std::vector<const char*> keys, values;
        std::string port = params.Port > 0 ? std::to_string(params.Port) : "";
        auto add = [&](const char* k, const std::string& v) {  // v outlives the connect call
            if (!v.empty()) keys.push_back(k), values.push_back(v.c_str());
        };
        const std::string utf8 = "UTF8", app = "korm";
        add("dbname", params.ConnInfo);  // expanded: a conninfo or URI may stand here
        add("host", params.Host);
        add("port", port);
        add("dbname", params.Database);
        add("user", user);
        add("password", password);
        add("client_encoding", utf8);
        // Without it a server that does not answer holds the caller for minutes.
        const std::string timeout = params.ConnectTimeout > 0 ? std::to_string(params.ConnectTimeout) : "";
        add("connect_timeout", timeout);
        add("application_name", app);
        keys.push_back(nullptr), values.push_back(nullptr);
        PGconn* conn = PQconnectdbParams(keys.data(), values.data(), 1);
        if (!conn || PQstatus(conn) != CONNECTION_OK) {
            std::string msg = conn ? PQerrorMessage(conn) : "out of memory";
            PQfinish(conn);
            throw Exception("PostgreSQL: " + Trim(msg));
        }
        FConn = conn;
        FInTransaction = FHasWork = FGttUsed = false;
        try {
            Exec("SET datestyle = 'ISO, YMD'");
            // A quoted literal is its value whatever the database or role
            // sets: with this off a backslash would end it.
            Exec("SET standard_conforming_strings = on");
            Exec("SET client_min_messages = warning");
            if (params.ReadOnly) {
                Exec("SET default_transaction_read_only = on");
            } else {
                // Rows private to this connection, as Oracle's temporary tables.
                for (int i = 1; i <= 3; ++i) Exec(Format("CREATE TEMP TABLE gtt_nr%d (nr integer)", i));
                Exec("CREATE TEMP VIEW all_tab_columns AS SELECT upper(table_name::text) AS table_name, "
                     "upper(column_name::text) AS column_name, upper(data_type::text) AS data_type, "
                     "ordinal_position AS column_id, CASE WHEN is_nullable = 'YES' THEN 'Y' ELSE 'N' END AS nullable "
                     "FROM information_schema.columns WHERE table_schema = current_schema()");
            }
            TPgResult icu(PQexec(FConn, "SELECT 1 FROM pg_collation WHERE collname = 'und-x-icu'"));
            FOptions.PgUnicodeCollation =
                PQresultStatus(icu.R) == PGRES_TUPLES_OK && PQntuples(icu.R) > 0 ? "und-x-icu" : "";
        } catch (...) {
            Disconnect();
            throw;
        }
    }

    void Disconnect() override {
        if (!FConn) return;
        PQfinish(FConn);
        FConn = nullptr;
        FInTransaction = FHasWork = FGttUsed = false;
    }

    int Execute(const std::string& oracleSql, const TDbParams& params, TDbResult* result) override {
        CheckConnected();
        dbtranslate::TTranslated tr = dbtranslate::Translate(oracleSql, ddPostgreSQL, FOptions);
        FGttUsed = FGttUsed || MentionsPrivateTables(tr.SQL);
        if (tr.IsDDL) {
            Commit();
            TPgResult r(Run(tr, params));
            Check(r.R);
            return 0;
        }
        const bool begin = !FInTransaction;
        const bool guard = FHasWork;  // never together with begin
        if (begin && tr.ParamNames.empty()) {
            // Without parameters BEGIN travels with the statement: one round trip.
            FInTransaction = true;
            TPgResult r(PQexec(FConn, ("BEGIN;" + tr.SQL).c_str()));
            if (!Ok(r.R)) FailStatement(ErrorOf(r.R), false);
            return Done(r.R, result);
        }
        // BEGIN or the statement's savepoint, the statement and the release
        // travel together (pipeline mode): one round trip.
        TBound bound = Bind(tr, params);
        FInTransaction = true;
        TPipeline pipe(FConn);
        if (begin) pipe.Query("BEGIN");
        if (guard) pipe.Query("SAVEPOINT KORM_STMT");
        const size_t first = pipe.Sent();
        const size_t stmt = pipe.QueryParams(tr.SQL, bound);
        if (guard) pipe.Query("RELEASE SAVEPOINT KORM_STMT");
        pipe.Sync();
        if (pipe.Failed()) Fail(pipe, begin, first, stmt, guard);
        return Done(pipe.Result(stmt), result);
    }

    void ExecuteNative(const std::string& sql) override {
        CheckConnected();
        FGttUsed = FGttUsed || MentionsPrivateTables(sql);
        Commit();
        Exec(sql);
    }

    void ExecuteNativeInTransaction(const std::string& sql) override {
        CheckConnected();
        FGttUsed = FGttUsed || MentionsPrivateTables(sql);
        Begin();
        Exec(sql);
        FHasWork = true;
    }

    bool ResetForReuse() override {
        if (!FConn || PQstatus(FConn) != CONNECTION_OK) return false;
        try {
            Rollback();
            if (FGttUsed) Exec("DELETE FROM gtt_nr1; DELETE FROM gtt_nr2; DELETE FROM gtt_nr3");
            FGttUsed = false;
        } catch (const std::exception&) {
            return false;
        }
        return PQstatus(FConn) == CONNECTION_OK && PQtransactionStatus(FConn) == PQTRANS_IDLE;
    }

    bool StillUsable(const TDbBackendParams&) override {
        return !Ended() && PQtransactionStatus(FConn) == PQTRANS_IDLE;
    }

    // Between calls a connection has nothing to read: anything there (the
    // server ending the session, a closed socket) means it is not fit for use.
    bool Ended() override {
        if (!FConn || PQstatus(FConn) != CONNECTION_OK) return true;
        pollfd p{PQsocket(FConn), POLLIN, 0};
        if (p.fd < 0) return true;
        int rc;
        while ((rc = poll(&p, 1, 0)) < 0 && errno == EINTR) {}
        return rc != 0;
    }

    // Opens the transaction unless one is open.
    void Begin() {
        if (FInTransaction) return;
        Exec("BEGIN");
        FInTransaction = true;
    }
    void Commit() override {
        if (!FConn || !FInTransaction) return;
        FInTransaction = FHasWork = false;
        Exec("COMMIT");
    }
    void Rollback() override {
        if (!FConn || !FInTransaction) return;
        FInTransaction = FHasWork = false;
        Exec("ROLLBACK");
    }
    void SavePoint(const std::string& name) override {
        CheckConnected();
        Begin();
        Exec("SAVEPOINT " + CheckSQLIdentifier(name));
        FHasWork = true;
    }
    void RollbackToSavePoint(const std::string& name) override {
        CheckConnected();
        Exec("ROLLBACK TO SAVEPOINT " + CheckSQLIdentifier(name));
    }
    // PostgreSQL keeps an unreleased savepoint as a subtransaction until the commit.
    void ReleaseSavePoint(const std::string& name) override {
        CheckConnected();
        Exec("RELEASE SAVEPOINT " + CheckSQLIdentifier(name));
    }
    // Inside the open transaction (the native path would commit it); the lock
    // then belongs to the transaction, so a later failed statement must undo
    // only itself, never the whole transaction with the lock.
    bool TryTransactionLock(int64_t key) override {
        TDbResult r;
        Execute("SELECT pg_try_advisory_xact_lock(" + std::to_string(key) + ")", {}, &r);
        FHasWork = true;
        return !r.Rows.empty() && !r.Rows[0].empty() && r.Rows[0][0].AsInt64() != 0;
    }
    bool TrySessionLock(int64_t key) override { return SessionLockCall("pg_try_advisory_lock", key); }
    void SessionUnlock(int64_t key) override { SessionLockCall("pg_advisory_unlock", key); }

private:
    // A session lock outlives any transaction: outside one it is called
    // alone, so that none is left open for it.
    bool SessionLockCall(const char* function, int64_t key) {
        CheckConnected();
        const std::string sql = Format("SELECT %s(%s)", function, std::to_string(key));
        if (FInTransaction) {
            TDbResult r;
            Execute(sql, {}, &r);
            return !r.Rows.empty() && !r.Rows[0].empty() && r.Rows[0][0].AsInt64() != 0;
        }
        TPgResult r(PQexec(FConn, sql.c_str()));
        Check(r.R);
        return PQntuples(r.R) == 1 && PQgetvalue(r.R, 0, 0)[0] == 't';
    }

    void CheckConnected() const {
        if (!FConn) throw Exception("PostgreSQL: not connected");
    }
    void Check(PGresult* r) {
        ExecStatusType st = PQresultStatus(r);
        if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK)
            throw Exception("PostgreSQL: " + Trim(r ? PQresultErrorMessage(r) : PQerrorMessage(FConn)));
    }
    void Exec(const std::string& sql) {
        TPgResult r(PQexec(FConn, sql.c_str()));
        Check(r.R);
    }

    static bool Ok(PGresult* r) {
        ExecStatusType st = PQresultStatus(r);
        return st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK;
    }
    std::string ErrorOf(PGresult* r) const {
        return "PostgreSQL: " + Trim(r ? PQresultErrorMessage(r) : PQerrorMessage(FConn));
    }

    // The statement failed: it undoes only itself.
    [[noreturn]] void FailStatement(const std::string& msg, bool guard) {
        // The server has ended the session: nothing is left to undo.
        if (PQstatus(FConn) != CONNECTION_OK) throw Exception(msg);
        if (guard) {
            Exec("ROLLBACK TO SAVEPOINT KORM_STMT");
            Exec("RELEASE SAVEPOINT KORM_STMT");
        } else {
            // Nothing was done before this statement: start afresh.
            FInTransaction = true;
            Rollback();
        }
        throw Exception(msg);
    }

    // A step of the pipeline failed; steps first..last are the statement's.
    [[noreturn]] void Fail(const TPipeline& pipe, bool begin, size_t first, size_t last, bool guard) {
        const size_t at = pipe.FailedAt();
        const std::string msg = ErrorOf(pipe.Result(at));
        if (at >= first && at <= last) FailStatement(msg, guard);
        if (begin && at == 0) FInTransaction = false;
        throw Exception(msg);
    }

    // The rows an insert, update or delete changed.
    int Done(PGresult* r, TDbResult* result) {
        const bool select = std::strncmp(PQcmdStatus(r), "SELECT", 6) == 0;
        if (!select) FHasWork = true;
        if (result) ReadResult(r, *result);
        return select ? 0 : std::atoi(PQcmdTuples(r));
    }

    PGresult* Run(const dbtranslate::TTranslated& tr, const TDbParams& params) {
        TBound b = Bind(tr, params);
        std::vector<const char*> values = b.Values();
        return PQexecParams(FConn, tr.SQL.c_str(), b.Count(), b.Types.data(), values.data(), b.Lengths.data(),
                            b.Formats.data(), 0);
    }

    static TBound Bind(const dbtranslate::TTranslated& tr, const TDbParams& params) {
        const size_t n = tr.ParamNames.size();
        TBound b;
        b.Texts.resize(n);
        b.Own.assign(n, nullptr);
        b.Null.assign(n, false);
        b.Lengths.assign(n, 0);
        b.Formats.assign(n, 0);
        b.Types.assign(n, 0);
        for (size_t i = 0; i < n; ++i) {
            const TDbValue* v = nullptr;
            for (auto& p : params)
                if (SameText(p.first, tr.ParamNames[i])) v = &p.second;
            if (!v) throw Exception(Format("PostgreSQL: no value for parameter :%s", tr.ParamNames[i]));
            switch (v->Kind()) {
                case TDbValue::vkNull: b.Null[i] = true; break;
                case TDbValue::vkInteger: b.Texts[i] = std::to_string(v->AsInt64()); break;
                case TDbValue::vkFloat: {
                    char buf[40];
                    std::snprintf(buf, sizeof buf, "%.17g", v->AsFloat());
                    b.Texts[i] = buf;
                    break;
                }
                case TDbValue::vkDateTime:
                    b.Texts[i] = dbtranslate::IsoDateTime(v->AsDateTime());
                    b.Types[i] = TIMESTAMPOID;
                    break;
                case TDbValue::vkText:
                case TDbValue::vkBlob:
                    b.Own[i] = v->Bytes().c_str();
                    b.Null[i] = v->Bytes().empty();  // Oracle stores '' as NULL
                    if (v->Kind() == TDbValue::vkBlob) {
                        b.Formats[i] = 1;
                        b.Lengths[i] = static_cast<int>(v->Bytes().size());
                    }
                    break;
            }
        }
        return b;
    }

    static void ReadResult(PGresult* r, TDbResult& out) {
        int nf = PQnfields(r), nt = PQntuples(r);
        out.Names.clear();
        out.Types.assign(nf, ftString);
        out.Rows.assign(nt, std::vector<TDbValue>(nf));
        std::vector<Oid> oids(nf);
        for (int f = 0; f < nf; ++f) {
            out.Names.push_back(PQfname(r, f));
            oids[f] = PQftype(r, f);
            switch (oids[f]) {
                case BOOLOID: case INT8OID: case INT2OID: case INT4OID: case OIDOID: out.Types[f] = ftInteger; break;
                case FLOAT4OID: case FLOAT8OID: case NUMERICOID: out.Types[f] = ftFloat; break;
                case DATEOID: case TIMESTAMPOID: case TIMESTAMPTZOID: out.Types[f] = ftDateTime; break;
                case BYTEAOID: out.Types[f] = ftBlob; break;
                default: out.Types[f] = ftString;
            }
        }
        for (int t = 0; t < nt; ++t)
            for (int f = 0; f < nf; ++f) {
                if (PQgetisnull(r, t, f)) continue;
                const char* s = PQgetvalue(r, t, f);
                size_t len = static_cast<size_t>(PQgetlength(r, t, f));
                TDbValue& v = out.Rows[t][f];
                switch (oids[f]) {
                    case BOOLOID: v = TDbValue::Integer(s[0] == 't' ? 1 : 0); break;
                    case INT8OID: case INT2OID: case INT4OID: case OIDOID: v = TDbValue::Integer(std::strtoll(s, nullptr, 10)); break;
                    case NUMERICOID: {
                        int64_t i = 0;
                        if (std::strpbrk(s, ".eE") == nullptr && TryStrToInt64(s, i)) v = TDbValue::Integer(i);
                        else v = TDbValue::Float(std::strtod(s, nullptr));
                        break;
                    }
                    case FLOAT4OID: case FLOAT8OID: v = TDbValue::Float(std::strtod(s, nullptr)); break;
                    case DATEOID: case TIMESTAMPOID: case TIMESTAMPTZOID: {
                        TDateTime dt;
                        v = dbtranslate::TryParseIsoDateTime(s, dt) ? TDbValue::DateTime(dt) : TDbValue::Text(s);
                        break;
                    }
                    case BYTEAOID: {
                        size_t blen = 0;
                        unsigned char* b = PQunescapeBytea(reinterpret_cast<const unsigned char*>(s), &blen);
                        v = TDbValue::Blob(std::string(reinterpret_cast<char*>(b), blen));
                        PQfreemem(b);
                        break;
                    }
                    default: v = TDbValue::Text(std::string(s, len));
                }
            }
    }

    PGconn* FConn = nullptr;
    bool FInTransaction = false;
    bool FHasWork = false;
    bool FGttUsed = false;
    dbtranslate::TTranslateOptions FOptions;
};

}  // namespace

std::unique_ptr<TDbBackend> CreatePgBackend() { return std::make_unique<TPgBackend>(); }
