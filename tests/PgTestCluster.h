// A throwaway PostgreSQL cluster for tests and benchmarks: initdb in a
// temporary folder (locale C, UTF8), postgres listening only on a Unix
// socket in that folder, started once per program and stopped at exit.
#pragma once

#include <string>
#include <vector>

class PgTestCluster {
public:
    // The shared cluster (started on first use); nullptr when PostgreSQL
    // cannot be started (Reason() tells why).
    static PgTestCluster* Instance();
    static const std::string& Reason();

    // For tests: a fresh, empty database; its conninfo in connInfo. When
    // the cluster is unavailable returns false; with CI=true it also records
    // a test failure, so the caller's GTEST_SKIP does not hide it.
    static bool Require(std::string& connInfo);

    // A new database (C collation), empty or a copy of database Template
    // (which must have no open sessions); returns its conninfo.
    std::string CreateDatabase(const std::string& Template = "template0");
    // Runs one statement on the "postgres" database.
    void AdminExec(const std::string& sql);
    // The conninfo of the cluster's "postgres" database.
    std::string AdminConnInfo() const;
    const std::string& SocketDir() const { return FDir; }
    // The server as an operator handles it (pg_ctl, waiting until done):
    // a fast restart, a fast stop, a start; true when it succeeded.
    bool Restart();
    bool StopServer();
    bool StartServer();

    ~PgTestCluster();

    // The PostgreSQL keys of the programs' configuration file for a conninfo
    // (databasetype, ipadres, ippoort, SID, username, password lines).
    static std::string ConfigKeys(const std::string& conninfo);

private:
    PgTestCluster() = default;
    bool Start(std::string& reason);
    void Stop();

    bool Ctl(const std::vector<std::string>& Args);

    std::string FDir;
    std::string FBin;
    std::string FOptions;  // of the server, for a start after a stop
    int FOwnerPid = 0;
    bool FStarted = false;
};
