// Process control: puts processes on their start edges or on one named edge,
// sets a company's next inspection date, keeps the signals of processes and
// builds the state-list counts of the desktop product. Main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "SysUtils.h"

class TKormDatabase;

class TmodProcesControl {
public:
    TmodProcesControl();
    ~TmodProcesControl();
    TmodProcesControl(const TmodProcesControl&) = delete;
    TmodProcesControl& operator=(const TmodProcesControl&) = delete;

    // ---- restart, reset and inspection date (dmProcesControl.cpp)

    // Puts the process back on its start edges (ClearData: also clears its
    // application data and, with no process of the subject running any more,
    // restores the company's snapshot); a copy or group process is deleted
    // instead when ClearData is set. Commits once, at its end, with DoCommit.
    void ResetProces(int SubjectNR, int ProcesNR, bool IgnoreLocking, bool ClearData, bool IsRestart,
                     bool ProcesDone, bool DoCommit);
    // Without a code a reset that keeps the data (committing with DoCommit).
    // With a code the process is put on that edge with StartDate as deadline;
    // that path never commits, whatever DoCommit says.
    void RestartProces(int SubjectID, int ProcesID, TDateTime StartDate, const std::string& Code, bool DoCommit);
    void ZetNieuweControleDatum(int SubjectID, int GebiedID, int ProduktTypeNr);

    // ---- signals and state lists (dmProcesControlSignals.cpp)

    // Process -1: the in-memory list (signals of a process not made yet).
    void AddSignal(int Proces, const std::string& ASignal);
    // "ALL_FLAGS" (any case) removes every signal of the process.
    void RemoveSignal(int Proces, const std::string& ASignal);
    bool IsValidSignal(int Proces, const std::string& ASignal);
    // For conditions "instelling.<name>": whether that setting is "ja".
    bool IsValidSetting(const std::string& ASetting, int GebiedNR);
    // The process stands on an edge that is not a start edge.
    bool HeeftLopendeAanvraag(int ProcesID);
    // The in-memory signals, lower case, duplicates kept (spelled so).
    const std::vector<std::string>& InteralSignals() const { return FSignalList; }
    std::string GetSQLStateList(int GebruikerID);
    std::string GetSQLStateListDeadline(int GebruikerID);

private:
    static TKormDatabase& Db();
    std::string StateListSQL(const std::string& UserPart, int GebruikerID);

    std::vector<std::string> FSignalList;
};

extern std::unique_ptr<TmodProcesControl> modProcesControl;
