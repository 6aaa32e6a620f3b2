/*
 * Turns the ticks of the start-case dialog into processes, cases and a first workflow state. Each
 * row of Boxes ties a box index to a product type and an edge code. UpdateCheckBoxes ticks the
 * boxes from the processes SubjectID already has, and UpdateProcesZaken passes every box to
 * CheckProces. CheckProces creates or updates the process; for a ticked box it also finds or
 * creates the case, sets its Squit XO key and the process dates, and replaces the process's state.
 */
#include "uStartZaakLogic.h"

#include <algorithm>

#include "dmData.h"
#include "dmDataParent.h"
#include "dmKORMIniFile.h"
#include "dmSquitXOCustomClientKoppeling.h"
#include "qvdblib.h"
#include "qvlib.h"
#include "uDataNotifier.h"
#include "uKormDatabase.h"
#include "uLog.h"

namespace {

// The handling term of a case: 1344 hours.
constexpr double cTermijnDagen = 56;

void LogDebugFmt(std::string_view Text, const std::vector<TVarRec>& Args) { GlobalLog->AddLogFmt(ltDebug, Text, Args); }

// Tries three lookups in order: by Squit XO key when one is given, then by the case of the
// process, then by registration number and product type; -1 means none matched.
int FindZaak(int ProcesID, int ProduktTypeNR, const std::string& Registratienummer, int SxoZaaksleutel) {
    int ZaakID = -1;
    if (SxoZaaksleutel != -1) {
        try {
            ZaakID = modDataParent->GetZaakIDBySxoZaaksleutel(SxoZaaksleutel);
        } catch (const Exception& e) {
            // Only the "0 zaken gevonden" error means no match; any other exception propagates to
            // the caller.
            if (e.Message().find(": 0 zaken gevonden.") == std::string::npos) throw;
            LogDebugFmt("GetZaakIDBySxoZaaksleutel in CheckProces veroorzaakt exception: %s Geen probleem, doorgaan...",
                        {e.Message()});
            ZaakID = -1;
        }
    }
    if (ZaakID <= 0) {
        const int VanProces = modDataParent->GetZaakID(ProcesID);
        // The case id found for the process is used only when a zaak row with that id exists;
        // otherwise the next lookup runs.
        ZaakID = MainDb().GetIntegerFmt("select count(zaakid) from zaak where zaakid=%d", {VanProces}, 0) > 0 ? VanProces
                                                                                                          : -1;
    }
    if (ZaakID <= 0 && !Registratienummer.empty()) ZaakID = modDataParent->GetZaakID(Registratienummer, ProduktTypeNR);
    return ZaakID;
}

// Only the case type is used; the description is discarded.
std::string ZaakTypeVanEdge(const std::string& EdgeCode) {
    std::string Zaaktype, Beschrijving;
    modDataParent->GetZaakType(EdgeCode, Zaaktype, Beschrijving);
    return Zaaktype;
}

}  // namespace

// The row order is the index into Checked and Enabled; UpdateCheckBoxes and UpdateProcesZaken read
// each row's ProduktType and EdgeCode.
const std::array<TStartZaakBox, TStartZaakLogic::BoxCount> TStartZaakLogic::Boxes = {{
    {"chkDH", "Alcoholwet", 1, "dh1_5a-5b"},
    {"chkExploitatie", "Exploitatie", 3, "ex1_5a-5b"},
    {"chkAanwezigheid", "Aanwezigheidsvergunningen", 5, "aw1_1a-1b"},
    {"chkArtikel35", "Artikel 35 Alcoholwet", 9, "dh15_1a-1a2"},
    {"chkEvenementen", "Evenementen", 22, "ev1_1a-1b"},
    {"chkTerras", "Terrasvergunning", 4, "vt1_1-2"},
    {"chkNachtOntheffing", "Nachtontheffing", 27, "os1_1a-1b"},
    {"chkSeksInrichting", "Seksinrichting", 24, "si1_1a-1b"},
    {"chkExploitatieGrowshop", "Exploitatie Growshop", 30, "gs1_1a-1b"},
}};

void TStartZaakLogic::UpdateCheckBoxes() {
    std::vector<int> Typen;
    {
        auto q = MainDb().OpenQueryFmt("SELECT PROCESID, PRODUKTTYPENR, REDENAANVRAAG FROM PROCES WHERE SUBJECTNR=%d",
                                   {SubjectID});
        // Only PRODUKTTYPENR is used; a type held by several processes still ticks its box once.
        for (; !q->Eof(); q->Next()) Typen.push_back(q->FieldByName("PRODUKTTYPENR").AsInteger());
    }
    // Every box, the growshop too: an unticked box removes its process on OK.
    for (int i = 0; i < BoxCount; ++i) {
        Checked[i] = std::find(Typen.begin(), Typen.end(), Boxes[i].ProduktType) != Typen.end();
        Enabled[i] = true;
    }
}

bool TStartZaakLogic::UpdateUI() const {
    // True when at least one box is ticked; all unticked gives false.
    return std::any_of(Checked.begin(), Checked.end(), [](bool b) { return b; });
}

void TStartZaakLogic::UpdateProcesZaken(TDateTime StartDatum, const std::string& Registratienummer) {
    // Unticked boxes are passed too, with -1 as subject and key, so CheckProces uses SubjectID and
    // the dialog path.
    for (int i = 0; i < BoxCount; ++i)
        CheckProces(Checked[i], StartDatum, Boxes[i].ProduktType, Registratienummer, Boxes[i].EdgeCode, -1, -1);
}

int TStartZaakLogic::CheckProces(bool ProcesAan, TDateTime StartDatum, int ProduktTypeNR,
                                 const std::string& Registratienummer, const std::string& EdgeCode, int ASubjectID,
                                 int SxoZaaksleutel) {
    LogDebugFmt("CheckProces(ProcesAan: %s; StartDatum: %s; ProduktTypeNR: %d; Registratienummer: %s; EdgeCode: %s; "
                "ASubjectID: %d; SxoZaaksleutel: %d)",
                {BoolToTrueFalse(ProcesAan), FormatDateTime("yyyy/mm/dd", StartDatum), ProduktTypeNR,
                 Registratienummer, EdgeCode, ASubjectID, SxoZaaksleutel});
    const int Subject = ASubjectID == -1 ? SubjectID : ASubjectID;
    const int GebiedID = modDataParent->GetGebiedID(Subject);
    // Called for ticked and unticked boxes alike; only a ticked box gets a case, dates and a state
    // below.
    const int ProcesID =
        modData->InsertProces(ProcesAan, Subject, modData->Gebruikernummer(), ProduktTypeNR, false, 0, true);
    if (ProcesAan) {
        // TDateTime counts in days, so the end lies 56 days after StartDatum.
        const TDateTime EindDatum = StartDatum + cTermijnDagen;
        const bool SquitAan = modKormIniFile->InstellingIsJa("squit_koppeling_aan", GebiedID);
        // The web server path needs both a key and the server; a key given on the desktop still
        // goes through the lookup.
        const bool VanuitWebserver = SxoZaaksleutel != -1 && SquitXODraaitInWebserver();
        std::string Nummer = Registratienummer;
        int ZaakID = -1;
        if (VanuitWebserver) {
            GlobalLog->AddLog(ltDebug, "In de KormServer, aangeroepen vanuit AddZaak, altijd zaak aanmaken.");
            // Inside the web server a new case is always made, typed from the edge whether or not
            // the Squit coupling is on.
            ZaakID = modData->InsertZaak(Subject, ProcesID, Nummer, StartDatum, EindDatum, ZaakTypeVanEdge(EdgeCode));
        } else {
            GlobalLog->AddLog(ltDebug, "Op zoek naar bestaande zaken.");
            ZaakID = FindZaak(ProcesID, ProduktTypeNR, Registratienummer, SxoZaaksleutel);
            if (ZaakID <= 0) {
                GlobalLog->AddLog(ltDebug, "Geen zaak gevonden, aanmaken.");
                // A case type is given only when squit_koppeling_aan is set for the subject's
                // area.
                ZaakID = modData->InsertZaak(Subject, ProcesID, Nummer, StartDatum, EindDatum,
                                             SquitAan ? ZaakTypeVanEdge(EdgeCode) : std::string());
            }
            LogDebugFmt("Zaak gevonden, zaakid: %d.", {ZaakID});
        }
        // From the dialog (no key) a case that already has its Squit XO key
        // keeps it: writing -1 would unlink the subject's imported case.
        const bool HoudSleutel =
            SxoZaaksleutel == -1 &&
            MainDb().GetIntegerFmt("select SXOZAAKSLEUTEL from zaak where zaakid = %d", {ZaakID}, -1) > 0;
        // From the dialog with the coupling on, a case without a positive key gets -1 written.
        if ((SquitAan || VanuitWebserver) && !HoudSleutel)
            MainDb().ExecuteSQLStatementFmt("update zaak set SXOZAAKSLEUTEL = %d where zaakid = %d",
                                        {SxoZaaksleutel, ZaakID});
        // AANVRAAGDATUM and starttermijn both take StartDatum; eindtermijn takes the 56-day end.
        MainDb().ExecuteSQLStatementFmt(
            "update proces set zaaknr=%d, AANVRAAGDATUM = %s, starttermijn = %s, eindtermijn = %s where procesid = %d",
            {ZaakID, DateTimeToSQLOrNull(dtOracle, StartDatum), DateTimeToSQLOrNull(dtOracle, StartDatum),
             DateTimeToSQLOrNull(dtOracle, EindDatum), ProcesID});
        int EdgeID = -1;
        {
            auto q = MainDb().OpenQueryFmt("select * from edge where CODE='%s'", {SQLQuote(EdgeCode)});
            if (!q->Eof()) EdgeID = q->FieldByName("EDGEID").AsInteger();
        }
        if (EdgeID == -1) {
            // Without the edge, no state is written, but ProcesID is still returned.
            DataMessage(mtError, "Geen edge gevonden, er zit een (erge) fout in de systeemtabellen van KORM", mbOK);
        } else {
            const TDateTime Nu = Now();
            // Deleting first leaves the process with only the state inserted next.
            MainDb().ExecuteSQLStatementFmt("delete from state where procesnr = %d", {ProcesID});
            // The state starts at the box's edge for this subject, unexecuted, stamped now, with a
            // deadline one day later.
            MainDb().ExecuteSQLStatementFmt(
                "insert into state(stateid, edgenr, executed, executed_ts, deadline, set_ts, entity, procesnr) values "
                "(%s, %d, null, %s, %s, %s, %d, %d)",
                {GeneratorSQL("GEN_STATEID", 1, dtOracle), EdgeID, DateTimeToSQL(dtOracle, Nu),
                 DateTimeToSQL(dtOracle, Nu + 1), DateTimeToSQL(dtOracle, Nu), Subject, ProcesID});
        }
    }
    LogDebugFmt("Result CheckProces: %d", {ProcesID});
    return ProcesID;
}
