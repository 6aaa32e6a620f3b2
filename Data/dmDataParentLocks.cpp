// Process locks, and deleting processes and cases.
//
// A lock is PROCES.LOCKED_BY = R * 1000 + user id (R from 1 to 9998) with
// LOCKED_TIME; a lock younger than one day counts. Every program and
// instance on the database sees it.
#include <mutex>
#include <random>

#include "QVIntlist.h"
#include "Utf8.h"
#include "dmDataParent.h"
#include "dmDataParentInternal.h"
#include "qvdblib.h"
#include "qvlib.h"
#include "uDataNotifier.h"
#include "uKormDatabase.h"

using namespace dmdata;

namespace {

// One generator per program, seeded once from the operating system: locks
// taken in the same clock tick by two instances still get different tokens.
int DrawLockNumber() {
    // One mutex and one generator shared by every caller, since mt19937 may not be drawn from by
    // two threads at once.
    static std::mutex lock;
    static std::mt19937 generator{std::random_device{}()};
    std::lock_guard guard(lock);
    // 1 to 9998 keeps R * 1000 + user id positive and leaves the user id in the last three digits.
    return std::uniform_int_distribution<int>(1, 9998)(generator);
}

}  // namespace

// ------------------------------------------------------------------ locks

bool TmodDataParent::ProcessIsLocked(int ProcesNR, std::string& AndereGebruiker, TDateTime& LockedTime) {
    Db().Refresh();
    int lockedBy = 0;
    bool result = false;
    // Reset first, so a missing process reports time 0, user 0 and not locked.
    LockedTime = 0;
    {
        auto q = Db().OpenQueryFmt("Select locked_time, locked_by from proces where procesid = %d", {ProcesNR});
        if (!q->Eof()) {
            const TField& time = q->Fields(0);
            const TField& by = q->Fields(1);
            LockedTime = time.IsNull() ? 0 : time.AsDateTime();
            lockedBy = by.IsNull() ? 0 : by.AsInteger();
            // A negative LOCKED_BY marks a released lock; otherwise the lock counts while it is at
            // most one day old, since TDateTime counts in days.
            result = !by.IsNull() && lockedBy >= 0 && LockedTime - Now() >= -1;
        }
    }
    // The user id is the token modulo 1000: token 42007 gives user 7; with no lock this looks up
    // user 0.
    AndereGebruiker = GetGebruikerNaam(lockedBy % 1000);
    LogDebugFmt("Proces %d was locked by %s at %s. Result: %s.",
                {ProcesNR, AndereGebruiker, FormatDateTime("yyyy-mm-dd hh.nn.ss", LockedTime),
                 BoolToTrueFalse(result)});
    return result;
}

bool TmodDataParent::LockProces(int ProcesNR, std::string& AndereGebruiker) {
    // The random part makes two locks by the same user from different instances distinguishable,
    // so one instance cannot release another's lock.
    const int token = DrawLockNumber() * 1000 + Gebruikernummer();
    TDateTime lockedTime = 0;
    // A quick check that reports the holder; it is not the guard, since another instance can take
    // the lock between this read and the update.
    if (ProcessIsLocked(ProcesNR, AndereGebruiker, lockedTime)) return false;

    // Taken only while still free: of two instances that both found it free,
    // the database lets exactly one update change the row.
    const TDateTime now = Now();
    // The same free-or-expired test as ProcessIsLocked, placed in the WHERE clause, so the row
    // changes only if it is still free when the database runs the update.
    const int changed = Db().ExecuteSQLStatementFmt(
        "UPDATE proces SET locked_time=%s, locked_by=%d where procesid=%d and "
        "(locked_by is null or locked_by < 0 or locked_time is null or locked_time < %s)",
        {DateTimeToSQL(dtOracle, now), token, ProcesNR, DateTimeToSQL(dtOracle, now - 1)});
    Db().Refresh();
    if (changed == 1) {
        // The token is kept so UnLockProces later clears the row only while it still holds this
        // token.
        FLockTokens[ProcesNR] = token;
        return true;
    }
    int lockedBy = 0;
    {
        // The update lost to another instance; read the winner so the caller can name them.
        auto q = Db().OpenQueryFmt("Select locked_time, locked_by from proces where procesid = %d", {ProcesNR});
        if (!q->Eof() && !q->Fields(1).IsNull()) lockedBy = q->Fields(1).AsInteger();
    }
    AndereGebruiker = GetGebruikerNaam(lockedBy % 1000);
    return false;
}

void TmodDataParent::UnLockProces(int ProcesNR) {
    const auto it = FLockTokens.find(ProcesNR);
    if (it == FLockTokens.end()) {
        LogDebugFmt("TmodDataParent.UnLockProces(%d): geen lock van dit programma, niets vrijgegeven.", {ProcesNR});
        return;
    }
    // The locked_by condition leaves a lock alone that another instance took over after this one
    // expired; -1 marks the row released for ProcessIsLocked.
    Db().ExecuteSQLStatementFmt("UPDATE proces SET locked_time=%s, locked_by=-1 where procesid=%d and locked_by=%d",
                                {DateTimeToSQL(dtOracle, Now()), ProcesNR, it->second});
    // The token is forgotten even when the row no longer held it, so a second unlock is a no-op.
    FLockTokens.erase(it);
}

void TmodDataParent::UnLockAll() {
    if (FLockTokens.empty()) return;
    std::vector<int> processen;
    // Keys are copied first because UnLockProces erases from FLockTokens, which would invalidate
    // an iterator over the map.
    for (const auto& held : FLockTokens) processen.push_back(held.first);
    for (int proces : processen) UnLockProces(proces);
    // One commit for all releases, done only when at least one lock was held.
    Db().CommitRetaining();
}

int TmodDataParent::GetLockToken(int ProcesNR) const {
    const auto it = FLockTokens.find(ProcesNR);
    // -1 means this program holds no lock on the process.
    return it == FLockTokens.end() ? -1 : it->second;
}

void TmodDataParent::GetLockInfo(int SubjectID, int& ProcesNr, std::string& AndereGebruiker, TDateTime& LockedTime) {
    GlobalLog->AddLogFmt(ltStandard, "TmodDataParent.GetLockInfo(SubjectID: %d; ...)", {SubjectID});
    LockedTime = 0;
    ProcesNr = -1;
    TIntegerList processen;
    GetProcesses(SubjectID, processen);
    // Stops at the first locked process of the subject; ProcesNr stays -1 when none is locked.
    for (int proces : processen)
        if (ProcessIsLocked(proces, AndereGebruiker, LockedTime)) {
            ProcesNr = proces;
            break;
        }
    GlobalLog->AddLogFmt(ltStandard,
                         "TmodDataParent.GetLockInfo(SubjectID: %d; ProcesNr: %d; AndereGebruiker: %s; LockedTime: %s)",
                         {SubjectID, ProcesNr, AndereGebruiker, FormatDateTime("yyyy-mm-dd hh.nn.ss", LockedTime)});
}

// ------------------------------------------------------------------ subject keys

namespace {

// Longer than an attempt takes with peers that answer; an attempt that
// waits longer is parked as one on a subject in use.
constexpr int cSubjectKeyWaitMs = 60000;

}  // namespace

std::string TmodDataParent::SubjectKeyAdres(const std::string& StraatNaam, const std::string& StraatNummer,
                                            const std::string& StraatLetter) {
    // "a", "-a" and "- a" are one letter to the lookup.
    std::string letter = Trim(StraatLetter);
    // With "- a": trimming gives "- a", the dash is cut and trimmed again to "a", so all three
    // forms give the same key.
    if (letter.starts_with('-')) letter = Trim(letter.substr(1));
    // With " Dorpsstraat ", "12" and "A" the key is "subject:adres:dorpsstraat|12|a".
    return Format("subject:adres:%s|%d|%s", AnsiLowerCase(Trim(StraatNaam)), StrToIntOrMinusOne(Trim(StraatNummer)),
                  AnsiLowerCase(letter));
}

std::string TmodDataParent::SubjectKeyPostcode(const std::string& Postcode, int StraatNummer,
                                               const std::string& StraatLetter) {
    // Unlike the address key, nothing is trimmed here; only letter case is made equal.
    return Format("subject:postcode:%s|%d|%s", AnsiLowerCase(Postcode), StraatNummer, AnsiLowerCase(StraatLetter));
}

std::string TmodDataParent::SubjectKeyKvK(const std::string& KvK) { return "subject:kvk:" + KvK; }

std::string TmodDataParent::SubjectKeyBsn(const std::string& BSN) {
    // A leading zero lost on the way: the lookups take both forms as one.
    return "subject:bsn:" + (utf8::Length(BSN) == 8 ? "0" + BSN : BSN);
}

bool TmodDataParent::LockSubjectKeys(const std::vector<std::string>& Keys) {
    LogDebugFmt("TmodDataParent.LockSubjectKeys(%s)", {JoinStrings(Keys, "; ")});
    // The result of ClaimKeys is returned as is, with a wait of up to cSubjectKeyWaitMs.
    return Db().ClaimKeys(Keys, cSubjectKeyWaitMs);
}

// ------------------------------------------------------------------ deleting

void TmodDataParent::DeleteProces(int ProcesID, bool Force, bool DoCommit) {
    LogDebugFmt("TmodDataParent.DeleteProces(const ProcesID: %d; Force: %s)", {ProcesID, BoolToTrueFalse(Force)});
    int subject = -1, produktType = -1, groep = -1;
    bool exists = false;
    {
        auto q = Db().OpenQueryFmt("SELECT SUBJECTNR, PRODUKTTYPENR, GROEPNR FROM PROCES WHERE PROCESID = %d",
                                   {ProcesID});
        if (!q->Eof()) {
            exists = true;
            subject = q->Fields(0).AsInteger();
            produktType = q->Fields(1).AsInteger();
            groep = q->Fields(2).AsInteger();
        }
    }
    TIntegerList processen;
    // A missing process leaves groep at -1, so this branch runs and, with exists false, nothing is
    // deleted.
    if (Force || groep != 0) {
        if (exists) processen.Add(ProcesID);
    } else {
        // A base process goes with every process of its type of the subject.
        Db().GetIntegerListFmt("select procesid from proces where subjectnr =%d and produkttypenr=%d",
                               {subject, produktType}, processen);
    }
    for (int proces : processen) {
        // Rows that refer to the process go first, before the PROCES row they point at.
        for (const char* tabel : {"SIGNAL", "VLAGHISTORIE", "STATE", "TERMIJN", "BESCHDN"})
            Db().ExecuteSQLStatementFmt("DELETE FROM %s WHERE PROCESNR=%d", {tabel, proces});
        // Not committed per process: a failure later on must not leave half of it.
        DeleteZaak(GetLopendZaakID(proces), false);
        Db().ExecuteSQLStatementFmt("DELETE FROM PROCES WHERE PROCESID=%d", {proces});
    }
    if (DoCommit) Db().CommitRetaining();
}

void TmodDataParent::DeleteZaak(int ZaakID, bool DoCommit) {
    // Zero or a negative id deletes nothing, which covers processes without a running case.
    if (ZaakID <= 0) return;
    const std::string melding = Format("Zaak met zaakid %d wordt gewist.", ZaakID);
    LogDebug(melding);
    if (DebugMode()) DataMessage(mtWarning, melding);

    // A subquery as text, used in two deletes; these must run before the controle rows are
    // deleted, or the subquery would find no controls.
    const std::string controles = Format("select controleid from controle where zaaknr = %d", ZaakID);
    Db().ExecuteSQLStatementFmt("delete from bestmaatregelvosk where controlenr in (%s)", {controles});
    Db().ExecuteSQLStatementFmt("delete from overtreding where controlenr in (%s)", {controles});
    static const char* const statements[] = {
        "delete from controle where zaaknr = %d",       "delete from controle where zaaknrspoedsluiting = %d",
        "delete from bezwaarberoep where zaaknr = %d",  "delete from bezwaarberoep where tegenzaaknr = %d",
        "delete from bibobpers where zaaknr = %d",      "delete from hoofdevent where zaaknr = %d",
        "delete from advies where zaaknr = %d",         "delete from aanhangsel where zaaknr = %d",
        "delete from aanhangsel where verg_zaaknr = %d", "delete from lg_geweigerd where zaaknr = %d",
        "delete from ges_aanhangsel where zaaknr = %d", "delete from ges_aanhangsel where verg_zaaknr = %d",
        "delete from evenementloc where zaaknr = %d",   "delete from evenement where zaaknr = %d",
        "delete from leges where zaaknr = %d",          "delete from dagenregeling where zaaknr = %d",
        "delete from zaak where zaakid = %d",
    };
    // The zaak row is deleted last, after every table that refers to it by zaaknr or a similar
    // column.
    for (const char* statement : statements) Db().ExecuteSQLStatementFmt(statement, {ZaakID});
    if (DoCommit) Db().CommitRetaining();
}
