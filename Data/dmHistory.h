// Company history: snapshots of a company's data in the GES_ tables, taken
// when an application begins and written back when it is reset.
//
// Every public operation is all or nothing inside the caller's transaction:
// it runs under a savepoint and, on any exception, rolls back to it before
// the exception goes on, so no half snapshot or half restore stays behind,
// also for a caller that catches and carries on. Operations with DoCommit
// commit only after their work is complete.
#pragma once

#include <memory>
#include <string>

#include "SysUtils.h"

class TKormDatabase;
class TDbValue;

// How a copied column's value is written into the statement.
enum class THistKind {
    n,   // number; NULL when empty (a text that is no number: NULL)
    n0,  // number; 0 when empty or no number
    f,   // decimal with "."; 0 when empty
    t,   // text between single quotes, quotes doubled
    d,   // date-time literal to the minute; NULL when empty or 0
    tm,  // time literal; NULL when empty or 0
};

// The SQL text of one value of the given kind.
std::string HistoryValueSQL(const TDbValue& Value, THistKind Kind);

class TmodHistory {
public:
    TmodHistory();
    ~TmodHistory();
    TmodHistory(const TmodHistory&) = delete;
    TmodHistory& operator=(const TmodHistory&) = delete;

    // ---- snapshots

    // The new snapshot's GES_BEDRIJFID; -1 for a subject that is no company.
    int SaveToHistory(int SubjectID, int ProduktTypeNr);
    void SaveToHistoryForAanvraag(int SubjectID, int ProduktTypeNr, bool DoCommit);
    void SaveDocumentsToHistoryForAanvraag(int SubjectID, int ProduktTypeNr, bool DoCommit);
    void MakeTempHistory(int SubjectID, int ProduktTypeNr, bool& IsInAanvraag, bool DoCommit);
    void SaveToHistoryForReal(int SubjectID, bool DoCommit);
    // Ges_BedrijfID -1: the roles are recorded as ended (role history).
    void SaveToHistoryPersoon(int SubjectID, int Ges_BedrijfID, int PersoonID);
    int GetTotalWerknemers(int Ges_BedrijfID);

    // ---- restoring and deleting

    void RestoreHistory(int SubjectID, bool DoCommit);
    // Never commits: the caller decides.
    void RestoreAndRememberHistory(int SubjectID, int ProduktTypeNr);
    void DeleteGesBedrijf(int Ges_BedrijfID);
    void DeleteFromHistory(int BedrijfID, bool DoCommit);
    // Removes persons that belong to nothing; commits.
    void CleanPersonenTabel();

private:
    static TKormDatabase& Db();

    int DoSaveToHistory(int SubjectID, int ProduktTypeNr);
    void DoSaveToHistoryForAanvraag(int SubjectID, int ProduktTypeNr);
    void DoSaveDocumentsToHistoryForAanvraag(int SubjectID, int ProduktTypeNr);
    void DoSaveToHistoryForReal(int SubjectID);
    void DoSaveToHistoryPersoon(int SubjectID, int Ges_BedrijfID, int PersoonID);
    void SaveDocuments(int SubjectID, int ProduktTypeNr, int Ges_BedrijfID);
    void SaveExtraInfo(int SubjectID, int Ges_BedrijfID);
    void DoRestoreHistory(int SubjectID);
    void DoDeleteGesBedrijf(int Ges_BedrijfID);
    void RestoreSnapshot(int Ges_BedrijfID, int SubjectID, int BedrijfID);
    void RestoreExtraInfo(int Ges_BedrijfID, int SubjectID);
};

extern std::unique_ptr<TmodHistory> modHistory;
