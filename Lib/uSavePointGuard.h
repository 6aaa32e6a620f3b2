// All-or-nothing work inside the caller's open transaction: a savepoint with a
// unique name (so guards nest), rolled back to when the guard ends without
// Release(), for instance while an exception passes.
#pragma once

#include <string>

class TOraBaseDatabase;

class TSavePointGuard {
public:
    explicit TSavePointGuard(TOraBaseDatabase& Db);
    ~TSavePointGuard();
    TSavePointGuard(const TSavePointGuard&) = delete;
    TSavePointGuard& operator=(const TSavePointGuard&) = delete;

    // Keeps the work (releases the savepoint); the caller still commits.
    void Release();
    // Undoes the work since the guard began, now, and ends the guard.
    void Rollback();

    const std::string& Name() const { return FName; }

private:
    TOraBaseDatabase& FDb;
    std::string FName;
    bool FActive = true;
};
