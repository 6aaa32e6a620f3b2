// TZsDmsRequest: processes and cases for the requested product types, and
// the event of an event application.
#include <algorithm>

#include "dmData.h"
#include "dmDataParentInternal.h"
#include "dmHistory.h"
#include "dmKORMIniFile.h"
#include "dmProcesControl.h"
#include "qvdblib.h"
#include "uExternAanvraagRequestInternal.h"
#include "uKormDatabase.h"
#include "uLog.h"
#include "uStUFbgLib.h"
#include "uZsDmsRequest.h"

namespace {

// Unit name passed with the asserts in InsertEvenement.
constexpr const char* cUnit = "uZsDmsRequest";

using dmdata::LogDebug;
using dmdata::LogDebugFmt;
using externaanvraag::Data;

// Oracle-dialect date literal, for use in the formatted statements.
std::string DatumSQL(TDateTime Value) { return DateTimeToSQL(dtOracle, Value); }

}  // namespace

// For each requested product type, this finds or starts a process, adds one zaak row under the
// outside case key, links the process to that row and sets its term. A change request needs an
// existing process and a valid permit. Problems found here become parking reasons, and the loop
// goes on with the next product. It also sets FZaakIDEvenement, which InsertEvenement needs, so it
// must run first.
void TZsDmsRequest::StartProces(bool IsSubPersoon) {
    LogDebug("TZsDmsRequest.StartProces");
    // Per outside case type: its first case, and how many of its products
    // may be changed (in the order the types first come).
    std::map<std::string, int> hoofdzaken;
    // A vector keeps outside case types in the order they first come, so the closing reasons
    // follow the message. The main cases only need lookup, so a map is enough for them.
    std::vector<std::pair<std::string, int>> wijzigingen;
    const auto reden = [&](const std::string& Tekst) {
        FParkeerRedenen.push_back(std::make_unique<TParkeerReden>(Tekst, cPrkInhoudelijk));
    };
    const int gebruiker = Data().Gebruikernummer();

    for (const auto& [produktType, info] : FAangevraagdeProduktTypes) {
        // Every case of this message gets the same outside key.
        const std::string& sleutel = FExterneZaaksleutel;
        const std::string produkt = Data().GetProduktType(produktType);
        LogDebugFmt("Produkt: %s", {produkt});
        bool isApv = false;
        const std::string typeCode = GetProcesTypeCode(info->EdgeCode(), isApv);
        int proces = -1;
        const bool heeftProces = Data().SubjectHeeftProces(FSubjectID, produktType, proces);
        // A product whose type code is bz5 counts as licensed when the subject holds a
        // drank-horeca permit, not one of its own type.
        const bool heeftVergunning =
            Data().SubjectHeeftVergunning(FSubjectID, typeCode == "bz5" ? static_cast<int>(cpDrankHoreca) : produktType);
        const bool evenementOfApv = produktType == cpEvenementen || produktType == cpAPV;

        if (info->IsWijziging()) {
            LogDebug("Aanvraag betreft wijziging.");
            // A change is carried out only on top of an existing process and a valid permit.
            const bool skip = !(heeftProces && heeftVergunning);
            LogDebugFmt("skipThis: %s", {BoolToTrueFalse(skip)});
            // Grouped changes are tallied per outside case type instead of being parked one by
            // one. A type is parked after the loop only when none of its products passed. For
            // example, with two products of type X, one without a permit, X counts 1 and no reason
            // is added.
            if (info->KrijgtHoofdzaak()) {
                LogDebug("Aanvraag krijgt hoofdzaak (start meerdere zaken in KORM).");
                // Named here: clang 14 cannot capture a structured binding.
                const std::string& externZaaktype = info->ExternZaaktype();
                auto it = std::find_if(wijzigingen.begin(), wijzigingen.end(),
                                       [&](const auto& w) { return w.first == externZaaktype; });
                if (it == wijzigingen.end()) it = wijzigingen.insert(wijzigingen.end(), {externZaaktype, 0});
                if (!skip) ++it->second;
            } else if (skip) {
                if (!heeftProces) reden(Format("Wijziging %s aangevraagd, maar heeft geen proces.", produkt));
                if (!heeftVergunning)
                    reden(Format("Wijziging %s aangevraagd, maar heeft geen geldige vergunning.", produkt));
            }
            if (skip) continue;
        }

        bool inAanvraag = false;
        modHistory->MakeTempHistory(FSubjectID, produktType, inAanvraag, false);
        if (evenementOfApv) proces = Data().InsertProces(true, FSubjectID, gebruiker, produktType, false, 0, false);
        // Without an existing process, or for an event or APV product, proces is set to a newly
        // inserted one, and the case below links to it.
        if (!heeftProces || evenementOfApv)
            proces = Data().InsertProces(true, FSubjectID, gebruiker, produktType, evenementOfApv, 0, false);
        // Any other product that already has a running application is parked and gets no new case.
        // Events and APV are not checked here.
        if (Data().SubjectHeeftLopendProces(FSubjectID, produktType) && !evenementOfApv) {
            reden(Format("Heeft al een lopende aanvraag '%s'.", produkt));
            continue;
        }

        // The id is taken from the generator before the insert so that the updates below can
        // address the same row.
        const int zaak = MainDb().GetAnyID("GEN_ZAAKID");
        std::string zaaktype, beschrijving;
        Data().GetZaakType(info->EdgeCode(), zaaktype, beschrijving);
        MainDb().ExecuteSQLStatementFmt(
            std::string("insert into zaak (zaakid, subjectnr, procesnr, registratienummer, produkttypenr, aanvraagdd, "
                        "externezaaksleutel, zaakinitiatornr, zaaktype) ") +
                "values (%d, %d, %d, '%s', %d, %s, '%s', 3, '%s')",
            {zaak, FSubjectID, proces, SQLQuote(sleutel, 30), static_cast<int>(produktType), DatumSQL(FAanvraagDatum),
             SQLQuote(sleutel, 40), SQLQuote(zaaktype)});
        if (info->KrijgtHoofdzaak()) {
            // emplace keeps an entry already present. So the first case of an outside type becomes
            // the main case of itself and of every later one: cases 10 and 11 of the same type
            // both get hoofdzaaknr 10.
            const int hoofdzaak = hoofdzaken.emplace(info->ExternZaaktype(), zaak).first->second;
            MainDb().ExecuteSQLStatementFmt("update zaak set hoofdzaaknr = %d where zaakid = %d", {hoofdzaak, zaak});
        }
        // The exploitation product carries its own request reason.
        const std::string& redenAanvraag = produktType == cpExploitatie ? FRedenAanvraagEx : FRedenAanvraag;
        MainDb().ExecuteSQLStatementFmt(
            "update proces set contactpersoon = '%s', aanvraagnaam = '%s', zaaknr = %d, redenaanvraag = '%s' where "
            "procesid = %d",
            {SQLQuote(FBriefaanhef, 80), SQLQuote(FBriefaanhef, 80), zaak, SQLQuote(redenAanvraag, 255), proces});
        modProcesControl->RestartProces(FSubjectID, proces, FAanvraagDatum, info->EdgeCode(), false);

        // The term is the maximum handling time for the edge code and area. For drank-horeca it is
        // lengthened by a setting chosen by Ondernemingsvormnr and type code, or by a fixed 4 for
        // dh13.
        int behandeltijd = Data().GetMaxBehandeltijd(info->EdgeCode(), FHuidigGebied);
        if (produktType == cpDrankHoreca) {
            if (FOndernemingsvormnr != 3)
                behandeltijd += modKormIniFile->IntInstellingByName("verlenging_behandeltijd", FHuidigGebied);
            else if (typeCode == "dh13")
                behandeltijd += 4;
            else
                behandeltijd += modKormIniFile->IntInstellingByName("verlenging_behandeltijdparacom", FHuidigGebied);
        }
        if (produktType == cpEvenementen) FZaakIDEvenement = zaak;
        // Weeks when 0 or more, days when negative.
        const TDateTime eind = behandeltijd >= 0 ? FAanvraagDatum + behandeltijd * 7.0 : FAanvraagDatum - behandeltijd;
        MainDb().ExecuteSQLStatementFmt(
            "update proces set aanvraagdatum=%s, starttermijn=%s, eindtermijn=%s, gebruikernr=%d where procesid=%d",
            {DatumSQL(FAanvraagDatum), DatumSQL(FAanvraagDatum), DatumSQL(eind), gebruiker, proces});
        // Each started process gets one signal telling whether the subject is a person or a
        // company.
        MainDb().ExecuteSQLStatementFmt("insert into signal (signalid, procesnr, code) values (%d, %d, '%s')",
                                    {MainDb().GetAnyID("GEN_SIGNALID"), proces, IsSubPersoon ? "persoon" : "bedrijf"});
    }

    // An outside type none of whose grouped products had both a process and a permit is parked
    // once here.
    if (!wijzigingen.empty()) {
        LogDebug("Sommige aanvragen starten meerdere zaken in KORM.");
        for (const auto& [extern_, aantal] : wijzigingen)
            if (aantal == 0)
                reden(Format("Wijziging aangevraagd (extern zaaktype %s), maar geen bijbehorend product heeft proces "
                             "en geldige vergunning.",
                             extern_));
    }
}

// Builds one graph per numbered day, starting at Number and stopping at the first missing datum,
// so a gap in the numbering ends the read. Number and Iteration are left one past the last day
// read. Earliest, Latest and Gelezen carry over between calls, so the bounds cover every pattern
// passed in.
std::string TZsDmsRequest::MaakPeriodeGraphs(const std::string& Pattern, const std::string& BuildKind,
                                             TDateTime& Earliest, TDateTime& Latest, int& Number, int& Iteration,
                                             bool& Gelezen) {
    std::string result;
    const TXmlDocument* extra = FExtraElementenEvenementen.get();
    std::string datum;
    while (GetExtraElementValue(extra, FormatV(Pattern, {Number, "datum"}), datum)) {
        // This is checked before the day is used: starting at 1, the element numbered 1001 throws.
        if (Number > MaxAantal)
            throw Exception(Format("Bericht bevat meer dan %d elementen %s.", MaxAantal, FormatV(Pattern, {Number, "datum"})));
        // Event days go into io_data graphs; build-up and break-down days, which have a BuildKind,
        // go into io_bouwdata graphs.
        result += Format("<graph iteration=\"%d\" name=\"%s\" tuplestatus=\"new\" visibility=\"visible\">", Iteration,
                         BuildKind.empty() ? "io_data" : "io_bouwdata");
        const TDateTime dag = StUFDatumToDate(datum);
        // The first day read sets both bounds: a day far away is a day too.
        Earliest = Gelezen ? std::min(Earliest, dag) : dag;
        Latest = Gelezen ? std::max(Latest, dag) : dag;
        Gelezen = true;
        // The span is checked after each day, counting days from earlier calls. The read throws as
        // soon as the bounds are more than 1830 days apart.
        if (Latest - Earliest > MaxEvenementDagen)
            throw Exception(Format("Periode van het evenement (%s t/m %s) is langer dan vijf jaar.",
                                   FormatDateTime("dd-mm-yyyy", Earliest), FormatDateTime("dd-mm-yyyy", Latest)));
        std::string van, tot;
        // van and tot are optional; their results are not checked.
        GetExtraElementValue(extra, FormatV(Pattern, {Number, "van"}), van);
        GetExtraElementValue(extra, FormatV(Pattern, {Number, "tot"}), tot);
        // The day serves as both start and end of its node.
        result += MaakExportNode(van, tot, dag, dag, BuildKind) + "</graph>";
        ++Number;
        ++Iteration;
    }
    return result;
}

// Writes one hoofdevent for the event case made in StartProces: name, location, category, a
// readable period, and two XML datasets. data holds the event days; bouwdata holds the build-up
// and break-down days.
void TZsDmsRequest::InsertEvenement() {
    LogDebug("TZsDmsRequest.InsertEvenement");
    // Requires StartProces to have set FZaakIDEvenement.
    KormAssertAt(FZaakIDEvenement > 0, "Evenement aangevraagd, maar daarvoor geen zaak gemaakt.", cUnit, 399);
    // Without extra elements, no event row is written at all.
    if (!FExtraElementenEvenementen) {
        LogDebug("Geen extra elementen voor evenementen aangeleverd.");
        return;
    }
    std::string locatie, naam, categorie;
    GetExtraElementValue(FExtraElementenEvenementen.get(), "ev.locatie", locatie);
    GetExtraElementValue(FExtraElementenEvenementen.get(), "ev.naam", naam);

    TDateTime earliest = 0, latest = 0;
    bool gelezen = false;
    int number = 1, iteration = 0;
    const std::string data = "<dataset name=\"\">" +
                             MaakPeriodeGraphs("ev.periode.%d.%s", "", earliest, latest, number, iteration, gelezen) +
                             "</dataset>";
    // Number restarts for each pattern, but iteration runs on from opbouw into afbouw. So the
    // build days share one numbering in bouwdata: two opbouw days take 0 and 1, and afbouw starts
    // at 2.
    number = 1;
    iteration = 0;
    std::string bouwdata = "<dataset name=\"\">";
    bouwdata += MaakPeriodeGraphs("ev.opbouw.%d.%s", "op", earliest, latest, number, iteration, gelezen);
    number = 1;
    bouwdata += MaakPeriodeGraphs("ev.afbouw.%d.%s", "af", earliest, latest, number, iteration, gelezen);
    bouwdata += "</dataset>";
    // A day from any of the three patterns counts.
    KormAssertAt(gelezen, "Geen datums evenement ontvangen.", cUnit, 429);

    // A single date when first and last day fall on the same date; otherwise "first t/m last".
    std::string periode = FormatDateTime("dd-mm-yyyy", earliest);
    if (FormatDateTime("dd-mm-yyyy", latest) != periode)
        periode = Format("%s t/m %s", periode, FormatDateTime("dd-mm-yyyy", latest));
    GetExtraElementValue(FExtraElementenEvenementen.get(), "ev.categorie", categorie);
    const int categorieNr = StrToInt(categorie);

    const int id = MainDb().GetAnyID("gen_hoofdeventid");
    MainDb().ExecuteSQLStatementFmt(
        "insert into hoofdevent (hoofdeventid, subjectnr, zaaknr, naam, beschrijvingperiode, beschrijvinglocatie, "
        "evenementtypenr) values (%d, %d, %d, '%s', '%s', '%s', %d)",
        {id, FSubjectID, FZaakIDEvenement, SQLQuote(naam, 80), SQLQuote(periode, 255), SQLQuote(locatie, 255),
         categorieNr});
    // The blobs are written after the insert, addressed by the new id, through a bound parameter.
    MainDb().UpdateBlob(Format("update hoofdevent set data = :datablob where hoofdeventid=%d", id), "datablob", data);
    MainDb().UpdateBlob(Format("update hoofdevent set bouwdata = :bouwdatablob where hoofdeventid=%d", id), "bouwdatablob",
                    bouwdata);
    // The event name becomes the step description of every process linked to the event case.
    MainDb().ExecuteSQLStatementFmt("update proces set stapbeschrijving = '%s' where zaaknr = %d",
                                {SQLQuote(naam, 255), FZaakIDEvenement});
}
