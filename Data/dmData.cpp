/*
 * Locks and unlocks a subject by locking each of its processes, deletes companies, sub-persons,
 * subjects and persons with their dependent rows, and runs the retention pass over role history.
 * Lock and unlock go through GetProcesses, LockProces, UnLockProces and GetLockToken. Deletes run
 * in the open transaction of Db(), and folders are queued through DeleteMapNaCommit so they only
 * go after a commit. DeletePersoon picks between hiding and ReallyDeletePersoon, which cancels the
 * registry subscription through the hook that SetPersoonAbonnementOpzeggen installs.
 * ForgetPersonen removes old GES_ROLPERSOON rows and then really deletes persons left without any
 * role.
 */
#include "dmData.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <vector>

#include "QVIntlist.h"
#include "dmDataParentInternal.h"
#include "dmHistory.h"
#include "dmKORMIniFile.h"
#include "qvdblib.h"
#include "qvlib.h"
#include "qvlibFiles.h"
#include "qvlibWindows.h"
#include "uDataNotifier.h"
#include "uKormDatabase.h"
#include "uPadvertaling.h"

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
    // Stops at the first lock that fails. Only locks taken in this call go into gelockt, so the
    // failing process and locks held by others are never released here. A subject without
    // processes yields True.
    for (int proces : processen) {
        if (!result) break;
        result = LockProces(proces, AndereGebruiker);
        if (result) gelockt.push_back(proces);
    }
    if (!result)
        for (int proces : gelockt) UnLockProces(proces);
    // Commits on success and on failure alike, so other sessions see the new locks, or see their
    // release.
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
    // Only processes for which this object has a token (GetLockToken >= 0) are checked. The lock
    // counts as current when lockedTime - Now() >= -1, measured in days: a lock taken 12 hours ago
    // gives -0.5 and is accepted, while one taken 30 hours ago gives -1.25 and is skipped.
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
        // Once a current own lock is found, every process of the subject is unlocked, not only the
        // one that matched.
        for (int proces : processen) UnLockProces(proces);
        Db().CommitRetaining();
    }
    LogDebug("UnLock subject done");
    return result;
}

// ------------------------------------------------------------------ deletes

namespace {

// A function-local static, so the hook exists on first use whatever the order of static
// initialisation.
TPersoonAbonnementOpzeggen& AbonnementOpzeggenHook() {
    static TPersoonAbonnementOpzeggen hook;
    return hook;
}

void AbonnementOpzeggen(const std::string& BSN) {
    // An empty std::function is skipped, so without a registered hook a deleted person cancels
    // nothing.
    if (AbonnementOpzeggenHook()) AbonnementOpzeggenHook()(BSN);
}

bool IsMap(const std::string& Folder) {
    // The error_code overload returns false for a missing or unreadable path instead of throwing.
    std::error_code ec;
    return std::filesystem::is_directory(Folder, ec);
}

// Counts months from year 0 and clamps the day to the target month, keeping the time of day.
// Example: 31 March 2024 minus 1 gives m = 24288 + 2 - 1 = 24289, so year 2024, month 24289 % 12 +
// 1 = 2, and day min(31, 29) = 29.
TDateTime MaandenTerug(TDateTime Value, int Maanden) {
    int jaar, maand, dag;
    DecodeDate(Value, jaar, maand, dag);
    int m = jaar * 12 + (maand - 1) - Maanden;
    jaar = m / 12;
    maand = m % 12 + 1;
    dag = std::min(dag, DaysInMonth(jaar, maand));
    return EncodeDate(jaar, maand, dag) + (Value - std::floor(Value));
}

// One row of GES_ROLPERSOON, as the forget statement compares it.
struct TGesRol {
    // -1 marks a NULL integer column (IntOrMin1); IntConditie turns it back into "is null".
    int RolNr, PersoonNr, ProduktTypeNr, SubPersoonNr, BedrijfNr, GesBedrijfNr;
    TDateTime StartDD, EindDD;
};

int IntOrMin1(TDataSet& q, const char* Veld) {
    TField& f = q.FieldByName(Veld);
    return f.IsNull() ? -1 : f.AsInteger();
}

std::vector<TGesRol> LeesGesRollen(TDataSet& q) {
    std::vector<TGesRol> rollen;
    for (q.First(); !q.Eof(); q.Next())
        rollen.push_back({IntOrMin1(q, "ROLNR"), IntOrMin1(q, "PERSOONNR"), IntOrMin1(q, "PRODUKTTYPENR"),
                          IntOrMin1(q, "SUBPERSOONNR"), IntOrMin1(q, "BEDRIJFNR"), IntOrMin1(q, "GES_BEDRIJFNR"),
                          q.FieldByName("STARTDD").AsDateTime(), q.FieldByName("EINDDD").AsDateTime()});
    return rollen;
}

// A plain "= NULL" never matches in SQL, so NULLs become "is null". Example: 5 gives "= 5" and -1
// gives "is null"; DatumConditie treats the date 0 the same way.
std::string IntConditie(int Waarde) { return Waarde < 0 ? std::string("is null") : "= " + IntToStr(Waarde); }
std::string DatumConditie(TDateTime Waarde) {
    return Waarde == 0 ? std::string("is null") : "= " + DateTimeToSQL(dtOracle, Waarde);
}

}  // namespace

// Replaces any hook set earlier; passing an empty function switches cancelling off.
void SetPersoonAbonnementOpzeggen(TPersoonAbonnementOpzeggen Hook) { AbonnementOpzeggenHook() = std::move(Hook); }

void TmodData::DeleteMapNaCommit(int GebiedID, const std::string& Folder) {
    // Captures by value because the lambda runs after this method has returned. A folder that is
    // already gone at commit time is left alone.
    Db().AfterCommit([GebiedID, Folder] {
        if (!IsMap(Folder)) return;
        CheckDoelbestandenMap(GebiedID, Folder);
        DeleteDirectory(Folder);
    });
}

void TmodData::DeleteBedrijf(int SubjectID, int BedrijfID) {
    // The company's history has to go too, so modHistory must exist before anything is deleted.
    KormAssert(modHistory != nullptr, "modHistory bestaat niet.");
    modHistory->DeleteFromHistory(BedrijfID, false);
    Db().ExecuteSQLStatementFmt("DELETE FROM %s WHERE BEDRIJFNR=%d", {"DAGENREGELING", BedrijfID});
    // Child rows found through a subquery (SHV_LOKALITEIT via LOKALITEIT, TERRASOPTIJDEN via
    // TERRAS) are deleted before their parent table, or the subquery would find nothing.
    Db().ExecuteSQLStatementFmt(
        "DELETE FROM SHV_LOKALITEIT WHERE LOKALITEITNR IN (SELECT LOKALITEITID FROM LOKALITEIT WHERE BEDRIJFNR=%d)",
        {BedrijfID});
    for (const char* tabel : {"LOKALITEIT", "SPEELAUTO", "HANDHAVING", "BEDRIJFOPTIJDEN"})
        Db().ExecuteSQLStatementFmt("DELETE FROM %s WHERE BEDRIJFNR=%d", {tabel, BedrijfID});
    Db().ExecuteSQLStatementFmt(
        "DELETE FROM TERRASOPTIJDEN WHERE TERRASNR IN (SELECT TERRASID FROM TERRAS WHERE BEDRIJFNR = %d)", {BedrijfID});
    for (const char* tabel :
         {"TERRAS", "BEDRIJF_INST", "BIBOB", "GES_ROLPERSOON", "SCHENKTIJDEN", "BEDRIJFZNPANDEIGENAAR"})
        Db().ExecuteSQLStatementFmt("DELETE FROM %s WHERE BEDRIJFNR=%d", {tabel, BedrijfID});
    // The company row goes after every table that points at it, then the subject with its own
    // rows.
    Db().ExecuteSQLStatementFmt("DELETE FROM BEDRIJF WHERE BEDRIJFID=%d", {BedrijfID});
    DeleteSubject(SubjectID);
    Db().CommitRetaining();
}

void TmodData::DeleteSubPersoon(int SubjectID, int SubPersoonID) {
    // The area is fixed at 1 here, as the desktop product has it.
    if (modKormIniFile->InstellingIsJa("gba_service_aan", 1)) {
        const std::string bsn =
            Trim(Db().GetTextFmt("SELECT BSNUMMER FROM SUBPERSOON WHERE SUBPERSOONID=%d", {SubPersoonID}));
        // An empty or blank BSN cancels nothing.
        if (!bsn.empty()) AbonnementOpzeggen(bsn);
    }
    Db().ExecuteSQLStatementFmt("DELETE FROM SUBPERSOONOPADRES WHERE SUBPERSOONNR=%d", {SubPersoonID});
    Db().ExecuteSQLStatementFmt("DELETE FROM SUBPERSOON WHERE SUBPERSOONID=%d", {SubPersoonID});
    DeleteSubject(SubjectID);
    Db().CommitRetaining();
}

void TmodData::DeleteSubject(int SubjectID) {
    // Read before the subject row goes: the folder hangs on its area.
    const int gebied = GetGebiedID(SubjectID);
    const std::string map = GetSubjectPath(SubjectID);
    // These go through CONTROLE, so they must run before CONTROLE itself, which is the last table
    // of the later loop.
    for (const char* sql : {"DELETE FROM OVERTREDING WHERE CONTROLENR IN (SELECT CONTROLEID FROM CONTROLE WHERE "
                            "SUBJECTNR=%d)",
                            "DELETE FROM BESTMAATREGELVOSK WHERE CONTROLENR IN (SELECT CONTROLEID FROM CONTROLE WHERE "
                            "SUBJECTNR=%d)",
                            "DELETE FROM BESTMAATREGELVOSK WHERE CONTROLENROPHEFFING IN (SELECT CONTROLEID FROM CONTROLE "
                            "WHERE SUBJECTNR=%d)"})
        Db().ExecuteSQLStatementFmt(sql, {SubjectID});
    // The rows that hang on the processes go with them: states left behind
    // would still count in the state lists.
    for (const char* tabel : {"SIGNAL", "VLAGHISTORIE", "STATE", "TERMIJN"})
        Db().ExecuteSQLStatementFmt("DELETE FROM %s WHERE PROCESNR IN (SELECT PROCESID FROM PROCES WHERE SUBJECTNR=%d)",
                                    {tabel, SubjectID});
    // PROCES comes after the loop above, whose subquery still needs the process rows.
    for (const char* tabel : {"ADVIES", "PROCES", "LOBESTUURSDWANG", "HOOFDEVENT", "INTERNEBETROKKENE", "VERGUNNING",
                              "LODWANGSOM", "LEGES", "ONTHEFFING", "BESCHDN", "DOCUMENT", "AANTEKENING", "SUBJECTINFO",
                              "GES_TERMIJN", "SHV_SUBJECT", "CONTROLE"})
        Db().ExecuteSQLStatementFmt("DELETE FROM %s WHERE SUBJECTNR=%d", {tabel, SubjectID});
    // Runs while the SUBJECT row still exists, since DeletePersonen finds persons through
    // ROLPERSOON and reads the subject's area.
    DeletePersonen(SubjectID);
    TIntegerList zaken;
    Db().GetIntegerListFmt("select zaakid from zaak where subjectnr = %d", {SubjectID}, zaken);
    // No commit per case: the caller commits the whole delete once.
    for (int zaak : zaken) DeleteZaak(zaak, false);
    Db().ExecuteSQLStatementFmt("DELETE FROM SUBJECT WHERE SUBJECTID=%d", {SubjectID});
    // Queued last, with the area and path read at the start.
    DeleteMapNaCommit(gebied, map);
}

void TmodData::DeletePersonen(int SubjectID) {
    TIntegerList personen;
    Db().GetIntegerListFmt(
        "SELECT PERSOONID FROM PERSOON WHERE PERSOONID IN (SELECT PERSOONNR FROM ROLPERSOON WHERE SUBJECTNR = %d)",
        {SubjectID}, personen);
    // The area is read once for all persons of the subject.
    const int gebied = GetGebiedID(SubjectID);
    for (int persoon : personen) DeletePersoon(gebied, persoon, SubjectID);
}

void TmodData::DeletePersoonFromSubject(int PersoonID, int SubjectID) {
    LogDebugFmt("DeletePersoonFromSubject(PersoonID: %d; SubjectID: %d)", {PersoonID, SubjectID});
    DeletePersoon(GetGebiedID(SubjectID), PersoonID, SubjectID);
}

void TmodData::DeletePersoon(int GebiedID, int PersoonID, int SubjectID) {
    // The setting is tested first; with short-circuiting, the two count queries only run when the
    // area does not remember persons.
    if (modKormIniFile->InstellingIsJa("onthoud_personen", GebiedID) || PersoonIsReferencedByHistory(PersoonID) ||
        PersoonIsUsedBySubjectOtherThan(PersoonID, SubjectID))
        HidePersoon(PersoonID, SubjectID, true);
    else
        ReallyDeletePersoon(PersoonID);
}

void TmodData::ReallyDeletePersoon(int PersoonID) {
    TIntegerList gebieden;
    GetGebieden(gebieden);
    bool gbaAan = false;
    // The subscription is cancelled when any area has the person-registry service on, because a
    // person row is not bound to one area.
    for (int gebied : gebieden) gbaAan = gbaAan || modKormIniFile->InstellingIsJa("gba_service_aan", gebied);
    if (gbaAan) {
        const std::string bsn = Trim(Db().GetTextFmt("SELECT SOFINUMMER FROM PERSOON WHERE PERSOONID=%d", {PersoonID}));
        if (!bsn.empty()) AbonnementOpzeggen(bsn);
    }
    const std::string id = IntToStr(PersoonID);
    // The role, child and document rows go before the PERSOON row that they refer to.
    Db().ExecuteSQLStatement("DELETE FROM ROLPERSOON WHERE PERSOONNR = " + id);
    Db().ExecuteSQLStatement("DELETE FROM GES_ROLPERSOON WHERE PERSOONNR = " + id);
    Db().ExecuteSQLStatement("DELETE FROM KIND WHERE PERSOONNR=" + id);
    Db().ExecuteSQLStatement("DELETE FROM DOCUMENTP WHERE PERSOONNR=" + id);
    Db().ExecuteSQLStatement("DELETE FROM SHV_PERSOON WHERE PERSOONNR=" + id);
    Db().ExecuteSQLStatement("DELETE FROM PERSOON WHERE PERSOONID=" + id);
    // A person whose row comes back with a rollback (a parked request) keeps
    // its folders.
    for (int gebied : gebieden) DeleteMapNaCommit(gebied, GetPersoonMap(gebied, PersoonID));
}

bool TmodData::PersoonIsReferencedByHistory(int PersoonID) {
    // Any history role counts, including roles in other subjects.
    return Db().CountRecordFmt("select count(persoonnr) from ges_rolpersoon where persoonnr = %d", {PersoonID}) > 0;
}

bool TmodData::PersoonIsUsedBySubjectOtherThan(int PersoonID, int SubjectID) {
    return Db().CountRecordFmt("SELECT COUNT(PERSOONNR) FROM ROLPERSOON WHERE PERSOONNR = %d AND SUBJECTNR <> %d",
                               {PersoonID, SubjectID}) > 0;
}

void TmodData::ForgetPersonen(int ForgetAfterYears) {
    try {
        // Commits pending work first, so the rollback in the handler only undoes this retention
        // run.
        Db().CommitRetaining();
        // The cut-off lies ForgetAfterYears × 12 months back. Example: 7 years on 29 Feb 2024
        // gives m = 24289 - 84 = 24205, which is 28 Feb 2017.
        const std::string grens = DateTimeToSQL(dtOracle, MaandenTerug(Now(), 12 * ForgetAfterYears));
        // Roles of a current snapshot have no end date either, yet belong to
        // an application in progress: resetting it must find its persons.
        TIntegerList lopend;
        Db().GetIntegerList("select ges_bedrijfid from ges_bedrijf where huidig = 1", lopend);
        const auto isLopend = [&](const TGesRol& rol) {
            return rol.GesBedrijfNr >= 0 && lopend.IndexOf(rol.GesBedrijfNr) >= 0;
        };
        std::vector<TGesRol> oud;
        {
            // A role is old when it started before the cut-off and is still open, or when it ended
            // before the cut-off.
            auto q = Db().OpenQueryFmt(
                "select * from ges_rolpersoon where ((startdd < %s) and (einddd is null)) or (einddd < %s)",
                {grens, grens});
            LogDebugFmt("Found %d records", {q->RecordCount()});
            oud = LeesGesRollen(*q);
        }
        std::vector<int> misschien;
        // Skips roles of a current snapshot and notes each person once as a candidate. It deletes
        // by matching all eight columns, so identical duplicate rows all go in one statement, and
        // a later call for the duplicate deletes nothing.
        const auto vergeet = [&](const TGesRol& rol) {
            if (isLopend(rol)) return;
            if (std::find(misschien.begin(), misschien.end(), rol.PersoonNr) == misschien.end()) {
                misschien.push_back(rol.PersoonNr);
                LogDebugFmt("Add to maybeForget: %d", {rol.PersoonNr});
            }
            Db().ExecuteSQLStatementFmt(
                "delete from ges_rolpersoon where rolnr %s and persoonnr %s and produkttypenr %s and subpersoonnr %s "
                "and bedrijfnr %s and ges_bedrijfnr %s and startdd %s and einddd %s",
                {IntConditie(rol.RolNr), IntConditie(rol.PersoonNr), IntConditie(rol.ProduktTypeNr),
                 IntConditie(rol.SubPersoonNr), IntConditie(rol.BedrijfNr), IntConditie(rol.GesBedrijfNr),
                 DatumConditie(rol.StartDD), DatumConditie(rol.EindDD)});
        };
        // Rows without start and end date are only cleared when at least one old role was found.
        if (!oud.empty()) {
            std::vector<TGesRol> zonderData;
            {
                auto q = Db().OpenQuery("select * from ges_rolpersoon where (startdd is null) and (einddd is null)");
                LogDebugFmt("Found %d records", {q->RecordCount()});
                zonderData = LeesGesRollen(*q);
            }
            for (const TGesRol& rol : zonderData) vergeet(rol);
        }
        for (const TGesRol& rol : oud) vergeet(rol);
        // A candidate is deleted only when no role is left in either GES_ROLPERSOON or ROLPERSOON.
        for (int persoon : misschien) {
            if (Db().CountRecordFmt("select count(*) from %s where persoonnr = %d", {"ges_rolpersoon", persoon}) == 0 &&
                Db().CountRecordFmt("select count(*) from %s where persoonnr = %d", {"rolpersoon", persoon}) == 0)
                ReallyDeletePersoon(persoon);
        }
    } catch (...) {
        // Each failure is logged as an error and also shown through DataMessage.
        const auto meld = [](std::exception_ptr e) {
            const std::string tekst = FormatExceptionText("TmodDataParent.ForgetPersonen", e, false);
            GlobalLog->AddLogText(ltError, tekst);
            DataMessage(mtError, tekst);
        };
        meld(std::current_exception());
        // A failing rollback is reported as well and then swallowed, so no exception leaves the
        // method.
        try {
            Db().RollbackRetaining();
        } catch (...) {
            meld(std::current_exception());
        }
    }
}
