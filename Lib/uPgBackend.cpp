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
            Exec("SET client_min_messages = warning");
            // Rows private to this connection, as Oracle's temporary tables.
            for (int i = 1; i <= 3; ++i) Exec(Format("CREATE TEMP TABLE gtt_nr%d (nr integer)", i));
            Exec("CREATE TEMP VIEW all_tab_columns AS SELECT upper(table_name::text) AS table_name, "
                 "upper(column_name::text) AS column_name, upper(data_type::text) AS data_type, "
                 "ordinal_position AS column_id, CASE WHEN is_nullable = 'YES' THEN 'Y' ELSE 'N' END AS nullable "
                 "FROM information_schema.columns WHERE table_schema = current_schema()");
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

    void Execute(const std::string& oracleSql, const TDbParams& params, TDbResult* result) override {
        CheckConnected();
        dbtranslate::TTranslated tr = dbtranslate::Translate(oracleSql, ddPostgreSQL, FOptions);
        FGttUsed = FGttUsed || MentionsPrivateTables(tr.SQL);
        if (tr.IsDDL) {
            Commit();
            TPgResult r(Run(tr, params));
            Check(r.R);
            return;
        }
        bool begin = !FInTransaction;
        if (begin && !tr.ParamNames.empty()) {
            Exec("BEGIN");
            begin = false;
        }
        FInTransaction = true;
        bool guard = FHasWork;
        if (guard) Exec("SAVEPOINT KORM_STMT");
        // Without parameters BEGIN travels with the statement: one round trip.
        TPgResult r(begin ? PQexec(FConn, ("BEGIN;" + tr.SQL).c_str()) : Run(tr, params));
        ExecStatusType st = PQresultStatus(r.R);
        if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) {
            std::string msg = "PostgreSQL: " + Trim(PQresultErrorMessage(r.R));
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
        if (guard) Exec("RELEASE SAVEPOINT KORM_STMT");
        if (std::strncmp(PQcmdStatus(r.R), "SELECT", 6) != 0) FHasWork = true;
        if (result) ReadResult(r.R, *result);
    }

    void ExecuteNative(const std::string& sql) override {
        CheckConnected();
        FGttUsed = FGttUsed || MentionsPrivateTables(sql);
        Commit();
        Exec(sql);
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

    // An idle connection has nothing to read: anything there (the server
    // ending the session, a closed socket) means it is not fit for use.
    bool StillUsable(const TDbBackendParams&) override {
        if (!FConn || PQstatus(FConn) != CONNECTION_OK || PQtransactionStatus(FConn) != PQTRANS_IDLE) return false;
        pollfd p{PQsocket(FConn), POLLIN, 0};
        if (p.fd < 0) return false;
        int rc;
        while ((rc = poll(&p, 1, 0)) < 0 && errno == EINTR) {}
        return rc == 0;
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
        if (!FInTransaction) {
            Exec("BEGIN");
            FInTransaction = true;
        }
        Exec("SAVEPOINT " + CheckSQLIdentifier(name));
        FHasWork = true;
    }
    void RollbackToSavePoint(const std::string& name) override {
        CheckConnected();
        Exec("ROLLBACK TO SAVEPOINT " + CheckSQLIdentifier(name));
    }

private:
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

    PGresult* Run(const dbtranslate::TTranslated& tr, const TDbParams& params) {
        size_t n = tr.ParamNames.size();
        if (n == 0) return PQexecParams(FConn, tr.SQL.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0);
        std::vector<const TDbValue*> vals(n);
        bool hasBlob = false;
        for (size_t i = 0; i < n; ++i) {
            for (auto& p : params)
                if (SameText(p.first, tr.ParamNames[i])) vals[i] = &p.second;
            if (!vals[i]) throw Exception(Format("PostgreSQL: no value for parameter :%s", tr.ParamNames[i]));
            hasBlob = hasBlob || vals[i]->Kind() == TDbValue::vkBlob;
        }
        std::vector<Oid> types(n, 0);
        if (hasBlob) {
            // A BLOB value goes to a bytea column as bytes, to a text column as text.
            PGresult* prep = PQprepare(FConn, "", tr.SQL.c_str(), static_cast<int>(n), nullptr);
            if (PQresultStatus(prep) != PGRES_COMMAND_OK) return prep;  // the caller reports it
            PQclear(prep);
            TPgResult desc(PQdescribePrepared(FConn, ""));
            if (PQresultStatus(desc.R) == PGRES_COMMAND_OK)
                for (size_t i = 0; i < n && static_cast<int>(i) < PQnparams(desc.R); ++i) types[i] = PQparamtype(desc.R, static_cast<int>(i));
        }
        std::vector<std::string> texts(n);
        std::vector<const char*> ptrs(n, nullptr);
        std::vector<int> lengths(n, 0), formats(n, 0);
        std::vector<Oid> sendTypes(n, 0);
        for (size_t i = 0; i < n; ++i) {
            const TDbValue& v = *vals[i];
            switch (v.Kind()) {
                case TDbValue::vkNull: break;
                case TDbValue::vkInteger: texts[i] = std::to_string(v.AsInt64()); ptrs[i] = texts[i].c_str(); break;
                case TDbValue::vkFloat: {
                    char buf[40];
                    std::snprintf(buf, sizeof buf, "%.17g", v.AsFloat());
                    texts[i] = buf;
                    ptrs[i] = texts[i].c_str();
                    break;
                }
                case TDbValue::vkDateTime:
                    texts[i] = dbtranslate::IsoDateTime(v.AsDateTime());
                    ptrs[i] = texts[i].c_str();
                    sendTypes[i] = TIMESTAMPOID;
                    break;
                case TDbValue::vkText:
                case TDbValue::vkBlob:
                    texts[i] = v.AsString();
                    if (texts[i].empty()) break;  // Oracle stores '' as NULL
                    ptrs[i] = texts[i].data();
                    if (v.Kind() == TDbValue::vkBlob && types[i] == BYTEAOID) {
                        formats[i] = 1;
                        lengths[i] = static_cast<int>(texts[i].size());
                        sendTypes[i] = BYTEAOID;
                    }
                    break;
            }
        }
        if (hasBlob)
            return PQexecPrepared(FConn, "", static_cast<int>(n), ptrs.data(), lengths.data(), formats.data(), 0);
        return PQexecParams(FConn, tr.SQL.c_str(), static_cast<int>(n), sendTypes.data(), ptrs.data(),
                            lengths.data(), formats.data(), 0);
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
