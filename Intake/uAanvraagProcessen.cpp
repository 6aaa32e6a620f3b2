// The application form's processes and cases: the process of one permit,
// its case with registration number and external key, its reason and
// deadlines, its restart at the intake edge, its signal and the history
// snapshot of the application; on the desktop also the registration of the
// case in the case store and eDocs.
#include "uAanvraag.h"

#include "dmData.h"
#include "dmHistory.h"
#include "dmKORMIniFile.h"
#include "dmProcesControl.h"
#include "qvdblib.h"
#include "uAanvraagInternal.h"
#include "uDataNotifier.h"
#include "uLog.h"
#include "uZakenmagazijnClient.h"
#include "ueDocsClient.h"

using namespace aanvraag;

namespace {

// Asserts that the process-control module exists before returning a reference to it, so a missing
// module raises with a message; every use in this file goes through here.
TmodProcesControl& ProcesControl() {
    KormAssert(modProcesControl != nullptr, "modProcesControl bestaat niet.");
    return *modProcesControl;
}

// Same guard for the history module, used only for the snapshot at the end of InsertProces.
TmodHistory& History() {
    KormAssert(modHistory != nullptr, "modHistory bestaat niet.");
    return *modHistory;
}

}  // namespace

// Works in seconds on the Unix scale: 1344 hours become 1344 × 3600 = 4,838,400 seconds, 56 days
// after Datum; 1008 hours are 42 days.
TDateTime TfrmAanvraag::PlusUren(TDateTime Datum, int Uren) {
    return UnixToDateTime(DateTimeToUnix(Datum) + Uren * 3600.0);
}

// Finds or makes the subject's process for this product type. Then it either only looks up the
// open case (JustCheckLopendZaak), or it builds the reason, reuses or inserts the case, stamps the
// process, restarts it at Code, sets the front-office dates and adds the signal. It ends by
// checking the case, matching its external key in front-office use, and saving history. Every
// write commits only on the desktop.
void TfrmAanvraag::InsertProces(int ProduktTypeNR, const std::string& Code, bool JustCheckLopendZaak,
                                const std::string& Signal, bool IsWijzigingLeidinggevende) {
    GlobalLog->AddLogFmt(ltDebug,
                         "TfrmAanvraag.InsertProces(ProduktTypeNR: %d; Code: '%s'; JustCheckLopendZaak: %s; "
                         "IsWijzigingLeidinggevende: %s; Signal: %s)",
                         {ProduktTypeNR, Code, BoolToTrueFalse(JustCheckLopendZaak),
                          BoolToTrueFalse(IsWijzigingLeidinggevende), Signal});
    GlobalLog->AddLogFmt(ltDebug, "FVoskZaaksleutel: %s", {FVoskZaaksleutel});
    GlobalLog->AddLogFmt(ltDebug, "FNavRequestFrontOffice: %s", {BoolToTrueFalse(FNavRequestFrontOffice)});
    // Front office needs the external key before anything is written, because new cases store it
    // and the check near the end compares against it.
    KormAssertAt(!FNavRequestFrontOffice || !FVoskZaaksleutel.empty(), "Geen VoskZaaksleutel in InsertProces.",
                 "uAanvraag", 507);
    const bool doCommit = !FNavRequestFrontOffice;
    const int gebruiker = Data().Gebruikernummer();

    int proces = -1;
    // An existing process of this product type is reused; only without one is a new process
    // inserted, with the commit flag of the mode.
    if (!Data().SubjectHeeftProces(FSubjectId, ProduktTypeNR, proces))
        proces = Data().InsertProces(true, FSubjectId, gebruiker, ProduktTypeNR, false, 0, doCommit);

    int zaak = -1;
    // In this branch nothing is written; if the process has no open case, zaak stays -1 and the
    // assertion below raises.
    if (JustCheckLopendZaak) {
        GlobalLog->AddLog(ltDebug, "JustCheckLopendZaak");
        zaak = Data().GetLopendZaakID(proces);
    } else {
        // Reason: the chosen reason text (not for an event), plus the free text after a space when
        // txtReden is enabled; a change of managers replaces it all. A reason "Nieuw" with free
        // text "pand" gives "Nieuw pand". The result is cut by utf8::Truncate to 255.
        std::string reden;
        if (!IsKind(cEvenement)) reden = cbxRedenAanvraag.Text();
        if (txtReden.Enabled) reden += " " + txtReden.Text();
        if (IsWijzigingLeidinggevende) reden = "wijziging beheerdersbijlage";
        reden = utf8::Truncate(reden, 255);

        const std::string registratienummer =
            Data().GetVoorstelRegNummer(FSubjectId, ProduktTypeNR, cbxStadsdeel.ChosenNumber(), IsWijzigingLeidinggevende);
        // The open case is reused only when the subject has a running process of this type; it
        // then gets the new application date and registration number, otherwise a new case is
        // inserted.
        if (Data().SubjectHeeftLopendProces(FSubjectId, ProduktTypeNR)) zaak = Data().GetLopendZaakID(proces);
        const TDateTime aanvraagdatum = dtpAfspraak.Value();
        if (zaak == -1)
            zaak = InsertNieuweZaak(proces, ProduktTypeNR, registratienummer);
        else
            MainDb().ExecuteSQLStatementFmt("update zaak set aanvraagdd = %s, registratienummer='%s' where zaakid = %d",
                                        {DateTimeToSQL(dtOracle, aanvraagdatum), SQLQuote(registratienummer), zaak});
        MainDb().ExecuteSQLStatementFmt(
            "update proces set contactpersoon = '%s', aanvraagnaam = '%s', zaaknr = %d, redenaanvraag = '%s' where "
            "procesid = %d",
            {SQLQuote(FBriefaanhef), SQLQuote(FBriefaanhef), zaak, SQLQuote(reden), proces});
        // The restart gets only the date part of the appointment date.
        ProcesControl().RestartProces(FSubjectId, proces, DateOf(aanvraagdatum), Code, doCommit);
        // Written after the restart, so these columns end as set here: start is the application
        // date and the end term is 1344 hours (56 days) later, with the current user.
        if (FNavRequestFrontOffice)
            MainDb().ExecuteSQLStatementFmt(
                "update proces set aanvraagdatum=%s, starttermijn=%s, eindtermijn=%s, gebruikernr=%d where procesid=%d",
                {DateTimeToSQL(dtOracle, aanvraagdatum), DateTimeToSQL(dtOracle, aanvraagdatum),
                 DateTimeToSQL(dtOracle, PlusUren(aanvraagdatum, 1344)), gebruiker, proces});
        // At most one signal row per call; VerwerkAanvraag passes "aanvraag_via_fo" in
        // front-office use and an empty string on the desktop.
        if (!Signal.empty())
            MainDb().ExecuteSQLStatementFmt("insert into signal (signalid, procesnr, code) values (%d, %d, '%s')",
                                        {MainDb().GetAnyID("GEN_SIGNALID"), proces, SQLQuote(Signal)});
    }

    // Both branches must leave a case; this raises otherwise.
    KormAssertAt(zaak != -1, "Geen zaakid na InsertProces.", "uAanvraag", 563);
    // A reused case must carry the same external key as the request; a case with another key
    // raises here.
    if (FNavRequestFrontOffice && !JustCheckLopendZaak) {
        const std::string sleutel = Data().GetExternZaakIDByZaakID(zaak);
        KormAssertAt(sleutel == FVoskZaaksleutel,
                     Format("VoskZaaksleutel huidige zaak (%s) komt niet overeen met FVoskZaaksleutel (%s)", sleutel,
                            FVoskZaaksleutel),
                     "uAanvraag", 567);
    }

    // A subject not in application (-1) gets a full history snapshot; otherwise only its documents
    // are saved, and not when just checking an open case.
    if (Data().IsInAanvraag(FSubjectId, doCommit) == -1)
        History().SaveToHistoryForAanvraag(FSubjectId, ProduktTypeNR, doCommit);
    else if (!JustCheckLopendZaak)
        History().SaveDocumentsToHistoryForAanvraag(FSubjectId, ProduktTypeNR, doCommit);
}

// The new case takes its id from GEN_ZAAKID, its application date from dtpAfspraak and the
// external key held now. On the desktop that key is the one RegistreerZaakExtern obtained, or
// empty. Initiator number 2 marks front-office use and 1 the desktop.
int TfrmAanvraag::InsertNieuweZaak(int ProcesID, int ProduktTypeNR, const std::string& RegistratieNummer) {
    const int id = MainDb().GetAnyID("GEN_ZAAKID");
    MainDb().ExecuteSQLStatementFmt(
        std::string("insert into zaak (zaakid, subjectnr, procesnr, registratienummer, gebruikernr, produkttypenr, "
                    "aanvraagdd, externezaaksleutel, zaakinitiatornr) ") +
            "values (%d, %d, %d, '%s', %d, %d, %s, '%s', %d)",
        {id, FSubjectId, ProcesID, SQLQuote(RegistratieNummer), Data().Gebruikernummer(), ProduktTypeNR,
         DateTimeToSQL(dtOracle, dtpAfspraak.Value()), SQLQuote(FVoskZaaksleutel), FNavRequestFrontOffice ? 2 : 1});
    return id;
}

// Each link is switched by its own setting. eDocs runs only once a key exists, which the
// case-store registration just before may have set. Any exception is logged and shown, not
// rethrown, so processing goes on without a key.
void TfrmAanvraag::RegistreerZaakExtern(int ID) {
    try {
        if (modKormIniFile->InstellingIsJa("zakenmagazijn_koppeling", 1)) RegistreerZaakInZakenmagazijn(ID);
        if (modKormIniFile->InstellingIsJa("edocs_koppeling", 1) && !FVoskZaaksleutel.empty())
            RegistreerZaakInEDocs();
    } catch (const std::exception& e) {
        const std::string tekst =
            Format("Registratie zaak niet gelukt. Oorspronkelijke foutmelding: %s", ExceptionMessage(e));
        GlobalLog->AddLog(ltError, tekst);
        DataMessage(mtError, tekst);
    }
    GlobalLog->AddLogFmt(ltDebug, "FVoskZaaksleutel: %s", {FVoskZaaksleutel});
}

// A person is identified by the BSN of its sub-person and a company by the BIN built from KvK
// number and establishment. A new case number is taken for the current year and month. The
// deadline is 1008 hours (42 days) for events or other permits, otherwise 1344 (56 days). Without
// any identification only the number is kept and no case is created.
void TfrmAanvraag::RegistreerZaakInZakenmagazijn(int ID) {
    std::string bin, bsn;
    if (IsKind(cPersoon)) {
        bsn = Data().GetBsnBySubPersoonID(ID);
    } else {
        std::string kvk, vestiging;
        Data().GetKvKNummer(ID, kvk, vestiging);
        bin = TmodDataParent::GetBIN(kvk, vestiging);
    }
    TZakenmagazijnClient client(Data().GetGebiedID(FSubjectId));
    int jaar = 0, maand = 0, dag = 0;
    DecodeDate(Now(), jaar, maand, dag);
    FVoskZaaksleutel = client.NieuwZaaknummer("KORM", jaar, maand);
    const int uren = chkEvenementen.Checked() || chkOverigeVergunningen.Checked() ? 1008 : 1344;
    if (!bin.empty() || !bsn.empty())
        client.CreeerZaak(FVoskZaaksleutel, bin, bsn, "Handmatige aanvraag", PlusUren(Now(), uren));
}

// Registers the case under the key set by the case-store registration, on behalf of the current
// user's name.
void TfrmAanvraag::RegistreerZaakInEDocs() {
    TeDocsClient(1, Data().GetGebruikerNaam(Data().Gebruikernummer())).RegistreerZaak(FVoskZaaksleutel);
}
