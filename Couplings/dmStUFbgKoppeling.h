// The system's door to the municipal person registry: person lookup by BSN
// (StUF-BG directly or through the broker, then GBA-V when the registry knows
// nobody and the area allows it) and the subscriptions (afnemerindicaties)
// kept in table StUFbgPersoon, one row per followed person.
//
// Person key: the BSN padded on the left with "0" to nine characters
// (SleutelVanBSN); every operation that takes a BSN or a key pads it first.
// Row states (O AbonnementOpzeggen, N Nieuw, G Gesynchroniseerd, B
// AbonnementBevestigd): made O0 N1 G0 B0; an add taken in G1 N0; confirmed by
// the registry B1; cancelled O1 G0; cancellation withdrawn O0 G0; a remove
// taken in, or O1 with N1, deletes the row.
//
// All database work runs on MainDatabase in the caller's transaction;
// nothing here commits except FixVoorloopnulDubbelingen and DoStUFbgUpdate.
// Main thread only.
//
// Per-area settings: gba_leverancier_brs ("Centric": the registry's own
// StUF-BG services; anything else: the broker), gba_koppeling_gba-v ("ja":
// GBA-V when StUF-BG finds nobody), the broker settings of MaakGbaSettings,
// and those of the clients (uGbaClient.h, uGbaVClient.h,
// dmStUFbgVSKoppeling.h).
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "SysUtils.h"
#include "uDbDataSet.h"

class TmodStUFbgKoppeling {
public:
    // Registers PersoonAbonnementOpzeggen with the data layer, which calls it
    // when it deletes a person or sub-person; the destructor withdraws it.
    TmodStUFbgKoppeling();
    ~TmodStUFbgKoppeling();
    TmodStUFbgKoppeling(const TmodStUFbgKoppeling&) = delete;
    TmodStUFbgKoppeling& operator=(const TmodStUFbgKoppeling&) = delete;

    // True inside the intake service (TmodMain.Initialize sets it): the broker
    // settings name the service's log folder and failures are logged, never
    // shown in a dialog.
    bool ServiceMode() const { return FServiceMode; }
    void SetServiceMode(bool Value) { FServiceMode = Value; }

    // Looks a person up by BSN (padded to the key first).
    // True: Persoon holds a person record (uPersoonXml.h), possibly a
    //   not-found (IsGeenPersoon) when GBA-V is off for the area.
    // False: Error holds the reason, ready to quote:
    //   "Persoon met BSNummer '<key>' niet gevonden",
    //   "De GBA koppeling geeft een foutmelding: '<text>'" (also when the
    //   registry's reply is no person record),
    //   "Persoon moet uit GBA-V opgehaald worden, maar heeft al een
    //   afnemerindicatie." or a GBA-V client's reason; Persoon may hold
    //   anything then.
    // Transport and broker failures raise.
    bool GetPersoon(const std::string& BSN, int Gebied, std::string& Persoon, std::string& Error);

    // Makes sure a subscription row exists for the person: nothing when
    // SleutelGBA is empty and UitGbaV is False; a new row O0 N1 G0 B0
    // (SleutelGBA "NB" when empty); an existing row with O1 gets its
    // cancellation withdrawn, one with G1 and B0 gets G0 (the add is sent
    // again); its keys, area and address function stay. The request classes
    // pass the record's sleutelVerzendend, False and ''. Database failures
    // raise.
    void CheckAndUpdatePersoonAbonnement(const std::string& SleutelKORM, const std::string& SleutelGBA, int Gebied,
                                         bool UitGbaV, const std::string& FunctieAdresGbaV);

    // Sends the notices of every row with G0, in the order read (the rows are
    // read and the query closed before anything is sent). Never raises: a
    // failure is logged ("Fout bij verwerking abonnementen GBA. Originele
    // foutmelding: %s"), ends the run and leaves the remaining rows pending.
    // A notice refused by the registry leaves its row pending too.
    void VerwerkAbonnementenUpdates();

    // Marks the person's subscription for cancellation (O1 G0) when exactly
    // one row has the key; the data layer calls it when it removes a person.
    void PersoonAbonnementOpzeggen(const std::string& BSN);
    // Withdraws a cancellation: O0 G0.
    void OpzeggingPersoonAbonnementAnnuleren(const std::string& SleutelKORM);
    // True when exactly one row has the key; Bevestigd tells whether the
    // registry confirmed it.
    bool HeeftAbonnement(const std::string& BSN, bool& Bevestigd);
    // Repairs keys stored without their leading zeros, then sends the
    // notices and commits; on any failure everything is rolled back and
    // logged. Commits the caller's open transaction first.
    void FixVoorloopnulDubbelingen();
    // Logs the unconfirmed and the confirmed subscriptions (debug level).
    void LogAbonnementen();

    // The broker's settings text, Soort "synchroon" (a lookup) or
    // "asynchroon" (a notice); values escaped. Takes the next value of
    // sequence GEN_STUFBGID.
    std::string MaakGbaSettings(const std::string& Soort, int Gebied);

    // ---- registry notices (dmStUFbgKoppelingKennisgeving.cpp)
    // The registry's notices arrive as rows of StUFbgKennisgeving (written by
    // an outside receiver); KennisgevingVerwerkt: 0 or NULL new, 1 done, 3
    // unsupported mutatiesoort, 4 a key missing, 5 several (sub)persons, 6
    // incompatible with the subscription row, 7 nobody found. A subject
    // changed by a notice gets a row in StUFbgWijziging until a user
    // accepts it.

    // One run, at most one a day unless RegardlessOfPriorChecks (table
    // StUFbgUpdate holds exactly one row, else the run stops with an
    // assertion): stamps the run, applies the change notices (also those
    // that failed before when RetryFailed) and commits, applies the death
    // notices and commits, then sends the subscription notices. Each notice
    // runs under a savepoint of its own: one that raises is rolled back to
    // it, keeps its state (tried again next run) and is reported; the run
    // goes on.
    void DoStUFbgUpdate(bool RegardlessOfPriorChecks, bool RetryFailed);
    // Logs every notice not done, with the text of its state (debug level).
    void LogOnverwerkteKennisgevingen();
    // Open deaths and a subject's open changes (rows of StUFbgWijziging),
    // fetched: the caller owns the rows.
    std::unique_ptr<TDataSet> GetOverledenen();
    bool NieuweOverledenenGemeld();
    std::unique_ptr<TDataSet> GetWijzigingenSubject(int SubjectId);
    bool SubjectGewijzigd(int SubjectId);
    // A user accepts a death (all subjects of the notice) or every change of
    // a subject (whose notice is then cleared). No commit.
    void SetKennisgevingOverlijdenAkkoord(int KennisgevingNr, int GebruikerId);
    void SetWijzigingenSubjectAkkoord(int SubjectId, int GebruikerId);

    // "Now" of the notice run and the acceptances.
    std::function<TDateTime()> Clock = [] { return ::Now(); };

private:
    struct TAbonnement;
    bool GetPersoonStUFbg(const std::string& Sleutel, int Gebied, std::string& Persoon, std::string& Error);
    bool GetPersoonGbaV(const std::string& Sleutel, int Gebied, std::string& Persoon, std::string& Error);
    void VerwerkAbonnement(const TAbonnement& Abonnement);
    std::string UpdateRegistratieDirect(const TAbonnement& Abonnement, const std::string& Actie);
    void VoegAbonnementToe(const std::string& SleutelKORM, const std::string& SleutelGBA, int Gebied, bool UitGbaV,
                           const std::string& FunctieAdresGbaV);
    void ZegAbonnementOp(const std::string& SleutelKORM);
    static std::string AbonnementRegel(TDataSet& Rij);
    void LogAbonnementen(const char* Sql, const char* Kop);

    // Notices: K is a fetched row set standing on the notice; each Process
    // answers the notice's new state.
    void VerwerkWijzigingen(bool RetryFailed);
    void VerwerkOverlijdens();
    int VerwerkOverlijden(TDataSet& K);
    static void LeesSleutels(TDataSet& K, std::string& SleutelGBA, std::string& SleutelKORM);
    int ProcessToevoeging(TDataSet& K);
    int ProcessWijzigingOfCorrectie(TDataSet& K);
    void UpdatePersoonUitKennisgeving(const std::string& Tabel, int Id, TDataSet& K);
    void VulAdrGroep1(const std::string& Tabel, int Id, TDataSet& K);
    void VulPrsGroep1(const std::string& Tabel, int Id, TDataSet& K);
    void VulPrsGroep3(const std::string& Tabel, int Id, TDataSet& K);
    void VolgPostadres(int SubjectId, TDataSet& K);
    void RegistreerWijziging(int SubjectId, int KennisgevingId, bool Overleden);

    std::atomic<bool> FServiceMode{false};
};

extern std::unique_ptr<TmodStUFbgKoppeling> modStUFbgKoppeling;
