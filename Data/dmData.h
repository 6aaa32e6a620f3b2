// The data module of process and case creation; descends from TmodDataParent
// so every data operation is also available on modData.
#pragma once

#include <memory>
#include <string>

#include "dmDataParent.h"

class TmodData : public TmodDataParent {
public:
    TmodData();
    ~TmodData() override;

    // ---- subject locks: every process of the subject locked (dmData.cpp)

    // True when every process of the subject is now locked by this object;
    // False, with the holder's name, when one was locked already (the new
    // locks are released again). Commits.
    bool LockSubject(int SubjectNR, std::string& AndereGebruiker);
    // Releases the subject's locks, but only when this object holds a lock
    // on it that is still current: a request that lost the race never frees
    // the winner's locks. True when it released; commits then.
    bool UnLockSubject(int SubjectNR, bool LogToHistory);
};

extern std::unique_ptr<TmodData> modData;
