/*
 * Opens a savepoint when constructed and, unless Release or Rollback ended it first, rolls back to
 * it and releases it on destruction, logging any failure instead of letting it leave the
 * destructor.
 */
#include "uSavePointGuard.h"

#include <atomic>

#include "SysUtils.h"
#include "uLog.h"
#include "uOraBaseDatabase.h"

namespace {
// Counts across all threads, so nested or concurrent guards get distinct names, e.g. the third
// guard made is korm_sp_3.
std::atomic<unsigned> GuardCounter{0};
}

TSavePointGuard::TSavePointGuard(TOraBaseDatabase& Db)
    : FDb(Db), FName("korm_sp_" + std::to_string(++GuardCounter)) {
    FDb.SavePoint(FName);
}

TSavePointGuard::~TSavePointGuard() {
    // Release and Rollback clear FActive, so the savepoint is never ended twice.
    if (!FActive) return;
    try {
        FDb.RollbackToSavePoint(FName);
        FDb.ReleaseSavePoint(FName);
    } catch (const std::exception& e) {
        // A commit inside the guard ended the savepoint; nothing left to undo.
        if (GlobalLog) GlobalLog->AddLog(ltError, "Savepoint " + FName + " niet teruggedraaid: " + e.what());
    } catch (...) {
    }
}

void TSavePointGuard::Release() {
    if (!FActive) return;
    FActive = false;
    FDb.ReleaseSavePoint(FName);
}

void TSavePointGuard::Rollback() {
    if (!FActive) return;
    FActive = false;
    FDb.RollbackToSavePoint(FName);
    FDb.ReleaseSavePoint(FName);
}
