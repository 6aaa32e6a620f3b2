// Single-row insert + commit through TKormDatabase (translation, literal
// rebinding, logging calls) against the same inserts through the raw client
// library, on SQLite and PostgreSQL, with 1 and 8 connections. Then the
// time of a lone store through the group commit (the intake's stores) next
// to the same store made directly, on one thread.
// PostgreSQL: KORM_BENCH_PG=<conninfo> of an empty database, or a throwaway
// cluster of its own (fsync on) when unset.
#include <libpq-fe.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

#define KORM_PG_CLUSTER_NO_GTEST
#include "../tests/PgTestCluster.cpp"
#include "uDbTranslate.h"
#include "uKormDatabase.h"

namespace {

constexpr int PerConnection = 400;

std::string Insert(int id, bool oracle) {
    return Format("INSERT INTO B (ID, NAAM, D) VALUES (%d, 'naam %d', %s)", id, id,
                  oracle ? "to_date('2024/05/07:13:45', 'yyyy/mm/dd:hh24:mi')"
                         : std::string(dbtranslate::Translate("to_date('2024/05/07:13:45', 'yyyy/mm/dd:hh24:mi')",
                                                              ddSqlite).SQL));
}

// Runs body(connection index) on n threads; statements per second.
double Rate(int n, const std::function<void(int)>& body) {
    auto t0 = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    for (int c = 0; c < n; ++c) threads.emplace_back(body, c);
    for (auto& t : threads) t.join();
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return n * PerConnection / s;
}

double Layer(const TDbBackendParams& params, int n, int round) {
    return Rate(n, [&](int c) {
        TKormDatabase db;
        db.DatabaseName = "BENCH";
        db.Backend = params;
        db.Connect();
        int base = (round * 100 + c) * 100000;
        for (int i = 0; i < PerConnection; ++i) {
            db.ExecuteSQLStatement(Insert(base + i, true));
            db.CommitRetaining();
        }
        db.DisConnect();
    });
}

void Check(int rc, sqlite3* db) {
    if (rc != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(db));
}

double RawSqlite(const std::string& file, int n, int round) {
    return Rate(n, [&](int c) {
        sqlite3* db;
        Check(sqlite3_open(file.c_str(), &db), nullptr);
        sqlite3_busy_timeout(db, 60000);
        Check(sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL", nullptr, nullptr, nullptr), db);
        int base = (round * 100 + c) * 100000;
        for (int i = 0; i < PerConnection; ++i) {
            Check(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), db);
            Check(sqlite3_exec(db, Insert(base + i, false).c_str(), nullptr, nullptr, nullptr), db);
            Check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
        }
        sqlite3_close(db);
    });
}

double RawPg(const std::string& conninfo, int n, int round) {
    return Rate(n, [&](int c) {
        PGconn* conn = PQconnectdb(conninfo.c_str());
        int base = (round * 100 + c) * 100000;
        for (int i = 0; i < PerConnection; ++i) {
            std::string sql = Format("INSERT INTO B (ID, NAAM, D) VALUES (%d, 'naam %d', TIMESTAMP '2024-05-07 13:45:00')",
                                     base + i, base + i);
            PGresult* r = PQexec(conn, sql.c_str());  // autocommit: insert + commit
            if (PQresultStatus(r) != PGRES_COMMAND_OK) throw std::runtime_error(PQresultErrorMessage(r));
            PQclear(r);
        }
        PQfinish(conn);
    });
}

// Milliseconds of one store: a new session, one insert, the commit, the
// session freed; alone or as a unit of the group commit, in turn.
void LoneStore(const char* backend, const TDbBackendParams& params) {
    TGroupCommit commits([&](const std::string& name) -> std::unique_ptr<TOraBaseDatabase> {
        auto db = std::make_unique<TKormDatabase>();
        db->DatabaseName = name;
        db->Backend = params;
        db->Connect();
        return db;
    });
    std::vector<double> direct, grouped;
    const int base = 2000000000;  // above the ids of the rate runs
    for (int i = 0; i < 2 * PerConnection; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        if (i % 2 == 0) {
            TKormDatabase db;
            db.DatabaseName = "LONE";
            db.Backend = params;
            db.Connect();
            db.ExecuteSQLStatement(Insert(base + i, true));
            db.CommitRetaining();
        } else {
            commits.Run("LONE", [&](TOraBaseDatabase& db) { db.ExecuteSQLStatement(Insert(base + i, true)); });
        }
        (i % 2 == 0 ? direct : grouped)
            .push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    std::sort(direct.begin(), direct.end());
    std::sort(grouped.begin(), grouped.end());
    const auto at = [](const std::vector<double>& v, double q) { return v[static_cast<size_t>(q * (v.size() - 1))]; };
    std::printf("%-10s lone store: direct p50 %.2f ms p99 %.2f ms; group commit p50 %.2f ms p99 %.2f ms\n", backend,
                at(direct, 0.5), at(direct, 0.99), at(grouped, 0.5), at(grouped, 0.99));
}

// The disk's flushes make single runs swing widely: the two are run in turn
// and the medians of the rates and of the pairwise ratios are reported.
constexpr int Pairs = 5;

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void Compare(const char* backend, int n, int& round, const std::function<double(int)>& raw,
             const std::function<double(int)>& layer) {
    std::vector<double> raws, layers, ratios;
    for (int i = 0; i < Pairs; ++i) {
        raws.push_back(raw(round++));
        layers.push_back(layer(round++));
        ratios.push_back(layers.back() / raws.back());
    }
    std::printf("%-10s %d conn: layer %8.0f stmt/s, raw %8.0f stmt/s, ratio %5.1f %% (medians of %d pairs)\n",
                backend, n, Median(layers), Median(raws), 100.0 * Median(ratios), Pairs);
}

}  // namespace

int main() {
    GlobalLog->SetLogToFile(false);
    GlobalLog->SetLogTypes(TLogTypes{ltError});
    char tmpl[] = "/tmp/korm-bench-XXXXXX";
    std::string dir = mkdtemp(tmpl);
    {
        std::string file = dir + "/bench.db";
        TKormDatabase db;
        db.Backend = TDbBackendParams::Sqlite(file);
        db.Backend.Create = true;
        db.Connect();
        db.ExecuteNativeSQL("CREATE TABLE B (ID INTEGER PRIMARY KEY, NAAM VARCHAR(40), D DATE)");
        db.DisConnect();
        int round = 0;
        for (int n : {1, 8})
            Compare("SQLite", n, round, [&](int r) { return RawSqlite(file, n, r); },
                    [&](int r) { return Layer(db.Backend, n, r); });
        LoneStore("SQLite", db.Backend);
    }
    std::filesystem::remove_all(dir);

    std::string pg;
    if (const char* env = std::getenv("KORM_BENCH_PG")) pg = env;
    else {
        setenv("KORM_PG_FSYNC", "on", 1);
        if (PgTestCluster* c = PgTestCluster::Instance()) pg = c->CreateDatabase();
        else std::printf("PostgreSQL: not available (%s)\n", PgTestCluster::Reason().c_str());
    }
    if (!pg.empty()) {
        TKormDatabase db;
        db.Backend = TDbBackendParams::PostgreSQL(pg);
        db.Connect();
        db.ExecuteNativeSQL("CREATE TABLE B (ID INTEGER PRIMARY KEY, NAAM VARCHAR(40), D TIMESTAMP)");
        db.DisConnect();
        int round = 0;
        for (int n : {1, 8})
            Compare("PostgreSQL", n, round, [&](int r) { return RawPg(pg, n, r); },
                    [&](int r) { return Layer(db.Backend, n, r); });
        LoneStore("PostgreSQL", db.Backend);
    }
    gCluster.reset();
    return 0;
}
