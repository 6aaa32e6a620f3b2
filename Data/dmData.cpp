#include "dmData.h"

#include <vector>

#include "QVIntlist.h"
#include "dmDataParentInternal.h"
#include "qvlib.h"
#include "uKormDatabase.h"

using namespace dmdata;

std::unique_ptr<TmodData> modData;

TmodData::TmodData() {
    SetLastSelectedDirectory("");
    FDefaultBedrijfUitgeklapt = true;
}

TmodData::~TmodData() = default;

// ------------------------------------------------------------------ subject locks

bool TmodData::LockSubject(int SubjectNR, std::string& AndereGebruiker) {
    GlobalLog->AddLogFmt(ltStandard, "TmodData.LockSubject(SubjectNR: %d; AndereGebruiker: ...): Boolean", {SubjectNR});
    // Ascending ids: two sessions locking one subject meet at its first process.
    TIntegerList processen;
    GetProcesses(SubjectNR, processen);
    bool result = true;
    std::vector<int> gelockt;
    for (int proces : processen) {
        if (!result) break;
        result = LockProces(proces, AndereGebruiker);
        if (result) gelockt.push_back(proces);
    }
    if (!result)
        for (int proces : gelockt) UnLockProces(proces);
    Db().CommitRetaining();
    GlobalLog->AddLogFmt(ltStandard, "TmodData.LockSubject(SubjectNR: %d; AndereGebruiker: %s): %s",
                         {SubjectNR, AndereGebruiker, BoolToTrueFalse(result)});
    return result;
}

bool TmodData::UnLockSubject(int SubjectNR, bool LogToHistory) {
    LogDebug("UnLocking subject " + IntToStr(SubjectNR));
    TIntegerList processen;
    GetProcesses(SubjectNR, processen);
    // The first process that still carries a current lock of this object's
    // own; whoever else holds a lock is none of our business.
    int eigen = -1, lockedBy = -1;
    TDateTime lockedTime = 0;
    for (int proces : processen) {
        const int token = GetLockToken(proces);
        if (token < 0) continue;
        auto q = Db().OpenQueryFmt("Select locked_time, locked_by from proces where procesid = %d", {proces});
        if (q->Eof() || q->Fields(0).IsNull() || q->Fields(1).IsNull()) continue;
        lockedBy = q->Fields(1).AsInteger();
        lockedTime = q->Fields(0).AsDateTime();
        if (lockedBy == token && lockedTime - Now() >= -1) {
            eigen = proces;
            break;
        }
    }
    const bool result = eigen >= 0;
    if (result) {
        if (LogToHistory)
            SaveActionIntoHistory(eigen, Now(),
                                  Format("Vrijgegeven door %s. Gelocked door %s op %s",
                                         StrTruncated(GetCurrentGebruikerNaam(), 45),
                                         StrTruncated(GetGebruikerNaam(lockedBy % 1000), 45),
                                         FormatDateTime("yyyy-mm-dd hh.nn.ss", lockedTime)),
                                  "unlock");
        for (int proces : processen) UnLockProces(proces);
        Db().CommitRetaining();
    }
    LogDebug("UnLock subject done");
    return result;
}
