/*
 * Runs the OK step of the application form against the form and the letter engine, both held by
 * reference. cmdOKClick calls the form's processing and then MaakBevestigingsbrief inside one open
 * transaction. On failure it rolls back and rethrows; on success it commits. MaakBevestigingsbrief
 * loads the letter engine with the subject's ids, area, user and a fresh print node, signals every
 * process of the subject and stores the appointment text. For an appointment confirmation it also
 * generates the letter from Sjabloon, while a terrace signal on process -1 exists only for that
 * letter.
 */
#include "uAanvraagBevestiging.h"

#include <vector>

#include "QVIntlist.h"
#include "dmDataParent.h"
#include "dmProcesControl.h"
#include "qvdblib.h"
#include "uAanvraag.h"
#include "uDataNotifier.h"
#include "uKormDatabase.h"
#include "uLog.h"
#include "uTekstProduktieLogic.h"

namespace {

// Every use of the data module here goes through this check, so a missing module stops with a
// message rather than a null dereference.
TmodDataParent& DataParent() {
    KormAssert(modDataParent != nullptr, "modDataParent bestaat niet.");
    return *modDataParent;
}

TmodProcesControl& ProcesControl() {
    KormAssert(modProcesControl != nullptr, "modProcesControl bestaat niet.");
    return *modProcesControl;
}

// The terrace signal's name, used on the subject's processes and on process -1.
constexpr const char* cTerras = "terras";

}  // namespace

TAanvraagBevestiging::TAanvraagBevestiging(TfrmAanvraag& Form, TTekstProduktieLogic& TekstProduktie)
    : FForm(Form), FTekstProduktie(TekstProduktie) {}

// The button is disabled first and is not enabled again on either path.
void TAanvraagBevestiging::cmdOKClick() {
    FForm.cmdOK.Enabled = false;
    try {
        FForm.VerwerkAanvraag();
        MaakBevestigingsbrief();
    } catch (...) {
        // Left open, the failed application's rows would go with the next
        // commit on this connection, whoever makes it.
        try {
            MainDb().RollbackRetaining();
        } catch (const std::exception& e) {
            GlobalLog->AddLog(ltError, "TAanvraagBevestiging: terugdraaien mislukt: " + ExceptionMessage(e));
        }
        // A failed rollback is only logged; the error rethrown is the original one.
        throw;
    }
    MainDb().CommitRetaining();
}

TXmlDocumentPtr TAanvraagBevestiging::GetPrintsNode() {
    auto doc = std::make_unique<TXmlDocument>();
    doc->LoadXmlChecked("<prints></prints>");
    return doc;
}

std::string TAanvraagBevestiging::AfspraakTekst(TDateTime Datum, TDateTime Van) {
    int jaar = 0, maand = 0, dag = 0;
    DecodeDate(Datum, jaar, maand, dag);
    // DecodeDate gives months counted from 1 and LongMonthNames counts from 0, so month 2 reads
    // element 1; .at throws for a month outside the list.
    return Format("%d %s %d, om %s", dag, AnsiLowerCase(FormatSettings()->LongMonthNames.at(maand - 1)), jaar,
                  FormatDateTime("hh:nn", Van));
}

void TAanvraagBevestiging::ZetSignalen(int ProcesID) {
    // A box adds its signal only when it is both checked and enabled.
    for (const TProcesCheckBox* box :
         {&FForm.chkDH, &FForm.chkExploitatie, &FForm.chkAanwezigheid, &FForm.chkArtikel35,
          &FForm.chkOverigeVergunningen, &FForm.chkEvenementen, &FForm.chkVoorlopigeVergunning,
          &FForm.chkSeksInrichting, &FForm.chkSpeelautomatenhal, &FForm.chkCoffeeshop, &FForm.chkBibob})
        if (box->Checked() && box->Enabled) ProcesControl().AddSignal(ProcesID, box->Signal);
}

void TAanvraagBevestiging::MaakBevestigingsbrief() {
    const int subject = FForm.SubjectId();
    const int proces = DataParent().GetAnyProcesID(subject);
    const int bedrijf = DataParent().GetBedrijfIDFromSubjectID(subject);
    const int subPersoon = DataParent().GetSubPersoonIDFromSubjectID(subject);

    TTekstProduktieLogic& t = FTekstProduktie;
    t.SetProcesID(proces);
    t.SetSubjectID(subject);
    t.SetSubPersoonID(subPersoon);
    t.SetBedrijfID(bedrijf);
    t.SetHuidigGebied(DataParent().GetGebiedID(subject));
    t.SetGebruikerID(DataParent().Gebruikernummer());
    t.SetStartedMRUFilename("");
    t.SetXMLInfo(GetPrintsNode());
    t.SetLinkDoc(TXmlNode());

    std::vector<int> processen;
    {
        // The ids are collected and the query is closed before any signal is added.
        auto q = MainDb().OpenQueryFmt("SELECT PROCESID FROM PROCES WHERE SUBJECTNR = %d", {subject});
        for (; !q->Eof(); q->Next()) processen.push_back(q->Fields(0).AsInteger());
    }
    for (const int p : processen) ZetSignalen(p);

    MainDb().ExecuteSQLStatementFmt(
        "update proces set temptext = '%s' where procesid = %d",
        {SQLQuote(AfspraakTekst(FForm.dtpAfspraak.Value(), FForm.dtpAfspraakVan.Value())), proces});

    // Errors from here on are shown and swallowed, so cmdOKClick still commits. Errors in the
    // steps above leave this method and cause the rollback.
    try {
        // The process-less signal must not outlive the letter, whatever happens.
        struct TTerrasWeg {
            // The destructor runs when the try block is left, also when GenerateDocument throws,
            // and before the catch shows the error.
            ~TTerrasWeg() { ProcesControl().RemoveSignal(-1, cTerras); }
        } terrasWeg;
        if (FForm.rbAfspraakbevestiging.Checked()) {
            TIntegerList alle;
            DataParent().GetProcesses(subject, alle);
            // Old terrace signals on every process of the subject and on -1 are cleared before -1
            // gets a new one for a checked terrace box.
            for (const int p : alle) ProcesControl().RemoveSignal(p, cTerras);
            ProcesControl().RemoveSignal(-1, cTerras);
            if (FForm.chkTerras.Checked()) ProcesControl().AddSignal(-1, cTerras);
            t.GenerateDocument(Sjabloon);
        }
    } catch (const std::exception& e) {
        // The box shows the message on a line of its own.
        DataMessage(mtError, "Programma zei : \n" + ExceptionMessage(e));
        DataMessage(mtError, "Helaas kon het document niet gemaakt worden, het programma gaat desondanks door");
    }
}
