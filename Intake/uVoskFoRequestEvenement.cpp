// The event application: an event permit (22) with or without a tap
// exemption (9), or another permit (29: a street collection, evangelisation,
// public ground). The applicant becomes a person with roles; the event's
// details become extra information of the subject and three datasets in its
// shadow fields (locations, event days, build-up days).
#include <algorithm>
#include <cmath>
#include <map>

#include "qvdblib.h"
#include "qvlib.h"
#include "qvxmllib.h"
#include "uAanvraag.h"
#include "uKormUtil.h"
#include "uKormXmlLib.h"
#include "uVoskFoRequest.h"
#include "uVoskFoRequestInternal.h"

using namespace voskfo;

namespace {

// A period's days are walked one by one on the one processing thread; five
// years (with their leap days) is the most a message may ask for.
constexpr int cMaxPeriodeDagen = 5 * 365 + 2;

// Pairs a code as it arrives in the message with the text written to the subject. The tables below
// are searched in order, and the first entry whose code matches wins.
struct TCodeTekst {
    const char* Code;
    const char* Tekst;
};

// Returns the empty string when no entry matches, including for a missing node. Callers either
// skip storing on empty or store the empty text, which clears the field.
template <size_t N>
std::string Opzoeken(const TCodeTekst (&Tabel)[N], const std::string& Code) {
    for (const TCodeTekst& regel : Tabel)
        if (Code == regel.Code) return regel.Tekst;
    return "";
}

// An unknown or missing profile code gives the empty string, and VerwerkElementActiviteitenProfiel
// then stores nothing.
const TCodeTekst cActiviteitenProfielen[] = {
    {"AUTO_MOTORSPORT", "auto- of motorsportevenement"},
    {"WIELER_HARDLOOP", "wieler- of hardloopwedstrijd"},
    {"BEURS", "beurs"},
    {"WIJK_BUURTFEES", "wijk- of buurtfeest"},
    {"CORSO_OPTOCHT", "corso of optocht"},
    {"DEMONSTRATIE", "demonstratie"},
    {"KERMIS", "kermis"},
    {"EXTREME_SPORT", "extreme sport"},
    {"HOUSE_DANCE", "house / dance evenement"},
    {"MARATHON", "marathon"},
    {"FESTIVAL", "festival"},
    {"MARKT_BRADERIE", "markt of braderie"},
    {"POPCONCERT", "popconcert"},
    {"OVERIG", "overig evenement"},
    {"TOERRIT", "toerrit (fiets/skeelers/motor/auto)"},
    {"VLIEGSHOW", "vliegshow"},
    {"WANDERLMARS", "wandelmars"},
};

// Code and the flag it checks.
const TCodeTekst cLeeftijdscategorieen[] = {
    {"ALLE", "alle leeftijden"},
    {"LC_0_12_ZONDER_OUDERS", "0 t/m 12 jaar (zonder ouders)"},
    {"LC_0_12_MET_OUDERS", "0 t/m 12 jaar (met ouders)"},
    {"LC_13_18_ZONDER_OUDERS", "12 t/m 18 jaar (zonder ouders)"},
    {"LC_13_18_MET_OUDERS", "12 t/m 18 jaar (met ouders)"},
    {"LC_19_40", "18 t/m 40 jaar"},
    {"LC_40_65", "40 t/m 65 jaar"},
    {"LC_65_PLUS", "ouder dan 65 jaar"},
};

// The text found here is stored as the "terrein" answer. It is also compared with cBinnenlocatie
// to set the indoor flag of the location dataset.
const TCodeTekst cLocatieTypes[] = {
    {"BINNEN", "binnenlocatie"},
    {"BUITEN_VERHARD", "buitenlocatie, verhard"},
    {"BUITEN_ONVERHARD", "buitenlocatie, onverhard"},
    {"BUITEN_OP_WATER", "buitenlocatie, op water / natuurijs"},
    {"BUITEN_AAN_WATER", "buitenlocatie, aan water / natuurijs"},
};
// Must equal the text of the BINNEN entry above, because only that text makes a location count as
// indoors.
const char* const cBinnenlocatie = "binnenlocatie";

// Unknown codes yield the empty text, which VerwerkElementGeluidEnMuziek still stores.
const TCodeTekst cMuziekSoorten[] = {
    {"JAZZ_KLASSIEK", "jazz / klassiek"},   {"URBAN_HIPHOP_RB", "urban / hiphop / R&B"},
    {"HOUSE_DANCE", "house / dance"},       {"POP_ROCK", "pop / rock"},
    {"METAL_HARDROCK", "metal / hardrock"}, {"NL_LEVENSLIED", "nederlandstalig / levenslied"},
    {"ANDERS", "andere muzieksoort"},
};

// The ANDERS code occurs in both music tables with different texts. Each table is only ever
// searched with its own element.
const TCodeTekst cMuziekMethoden[] = {
    {"AANKONDIGINGEN", "het doen van aankondigingen"},
    {"ACHTERGRONDMUZIEK", "achtergrondmuziek"},
    {"OPTREDEN", "optreden van artiesten / playback/ festival"},
    {"LIVE_ZONDER_GELUIDSINSTALLATIE", "levende muziek / geluid zonder geluidsinstallatie"},
    {"LIVE_MET_GELUIDSINSTALLATIE", "levende muziek / geluid met geluidsinstallatie"},
    {"GELUIDSINSTALLATIE", "muziek door middel van een geluidsinstallatie"},
    {"ANDERS", "anders"},
};

// NEE maps to the empty text, so a "no" and an unknown code store the same answer.
const TCodeTekst cVuurwerk[] = {
    {"NEE", ""},
    {"MINDER_DAN_10", "ja, professioneel vuurwerk (< 100 kg)"},
    {"MEER_DAN_10", "ja, professioneel vuurwerk (> 100 kg)"},
};

// Looked up with the collection's own "soort" element, not with the event type.
const TCodeTekst cCollecteSoorten[] = {
    {"COLLECTE", "Collectevergunning"},
    {"DONATEUR", "Donateurwerving"},
};

// Keyed by the same three event types that VulAangevraagdeProdukttypesEv turns into a request for
// other permits. Any other type yields an empty kind.
const TCodeTekst cOverigeVergunningen[] = {
    {"COLLECTE", "Collectevergunning"},
    {"EVANGELIE", "Evangelisatie"},
    {"GROND", "Innemen openbare grond"},
};

// Weekdays 1 (Monday) to 7 (Sunday).
const char* const cDagNamen[] = {"MAANDAG", "DINSDAG", "WOENSDAG", "DONDERDAG", "VRIJDAG", "ZATERDAG", "ZONDAG"};

// Chapter name shared by the description, terrain and duration answers.
const char* const cOverigeInformatie = "evenementen - overige informatie";
// Every dataset written to a shadow field is this opening tag, then zero or more graph elements,
// then cDatasetEinde.
const char* const cDatasetBegin = "<dataset name=\"\">";
const char* const cDatasetEinde = "</dataset>";

// Wraps one node as a new, visible tuple of the named dataset. The iteration is the tuple's
// position, e.g. 0, 1, 2 for three locations.
std::string Graph(int Iteration, const std::string& Naam, const std::string& Node) {
    return Format("<graph iteration=\"%d\" name=\"%s\" tuplestatus=\"new\" visibility=\"visible\">", Iteration, Naam) +
           Node + "</graph>";
}

// Only the exact text "true" counts. "True", "1" or a missing node all give false.
bool IsTrue(const TXmlDocument& Doc, const char* Name) { return GetNodeText(Doc, Name) == "true"; }

}  // namespace

// ---------------------------------------------------------------- the sequence

void TVoskFoRequest::VolgordeEvenementAanvraag() {
    // The requested product types are fixed first, because every IsAangevraagd test in this
    // sequence reads them.
    VulAangevraagdeProdukttypesEv();
    GetBsnOfKvkEnVestigingsnummer();
    LockSubjectKeysVanBericht();
    HaalPersonenOpUitGBA();
    RegistreerZaak();
    PrepFrmAanvraag();
    CheckProductenEvenementen();
    // When any parking reason has been collected by the steps above, the sequence ends here.
    // Nothing is then locked or written to the subject.
    if (!FParkeerRedenen.empty()) return;

    // Only a subject that existed before this message is locked. One this
    // message made (a new sub-person) has no process to lock and no other
    // instance sees it before the end; its lock's commit would only make it
    // outlive a parking.
    if (FSubjectID >= 0 && !FfrmAanvraag->NieuweSubPersoon()) {
        std::string andereGebruiker;
        if (!LockSubject(FSubjectID, andereGebruiker)) RaiseSubjectLockedException(andereGebruiker);
    }
    // In this file the event and the other-permit requests are never both made. A company asking
    // for another permit gets the address form, an event gets its name and place, and a private
    // person asking for another permit gets neither.
    if (IsAangevraagd(cpOverigeVergunningen) && !FKvk.empty())
        VulFrmAanvraagAdres();
    else if (IsAangevraagd(cpEvenementen))
        VerwerkElementGegevensDeel1();
    // The contact details and the form are processed before CheckRequirements, so the checks see
    // the filled form.
    VerwerkContactGegevens();
    VerwerkFrmAanvraag();
    CheckRequirements();
    // The category and the kind of permit need the subject to exist, so they come after the form
    // has been processed.
    if (IsAangevraagd(cpEvenementen)) VerwerkElementEvenementtype();
    if (IsAangevraagd(cpOverigeVergunningen)) SetTypeOverigeVergunning();
    SaveLeges();
    // Each step from here on returns at once when its element is absent. That lets the same
    // sequence serve events, collections and evangelisation alike.
    VerwerkElementAanvrager();
    VerwerkElementGegevensDeel2();
    VerwerkElementGeluidEnMuziek();
    VerwerkElementVerkeerEnBereikbaarheid();
    VerwerkElementOverige();
    VerwerkElementDrankEnEtenswaren();
    VerwerkElementCollecte();
    VerwerkElementEvangelie();
    VerwerkBijlages();
}

// Besides the requested product types, this stores the event type, which later decides how names,
// locations and the kind of other permit are read.
void TVoskFoRequest::VulAangevraagdeProdukttypesEv() {
    LogDebug("VulAangevraagdeProdukttypesEv");
    FTypeAangevraagdEvenement = GetNodeText(Request(), "evenementType");
    LogDebugFmt("FTypeAangevraagdEvenement: %s", {FTypeAangevraagdEvenement});
    // A tap exemption is requested only when drinks are both served and sold. For example,
    // geschonken=true with verkocht=false requests the event permit alone.
    if (FTypeAangevraagdEvenement == "NUL_EVENT" || FTypeAangevraagdEvenement == "A_EVENT") {
        VraagAan(cpEvenementen);
        const bool geschonken = GetNodeText(Request(), "drankEnEtenswaren", "geschonken") == "true";
        const bool verkocht = GetNodeText(Request(), "drankEnEtenswaren", "verkocht") == "true";
        LogDebugFmt("drankVerstrekken: %s; andersDanOmNiet: %s",
                    {BoolToTrueFalse(geschonken), BoolToTrueFalse(verkocht)});
        if (geschonken && verkocht) VraagAan(cpTapOntheffing);
    } else if (FTypeAangevraagdEvenement == "COLLECTE" || FTypeAangevraagdEvenement == "EVANGELIE" ||
               FTypeAangevraagdEvenement == "GROND") {
        VraagAan(cpOverigeVergunningen);
    }
}

// ---------------------------------------------------------------- form and type

void TVoskFoRequest::VerwerkElementGegevensDeel1() {
    LogDebug("VerwerkElementGegevensDeel1");
    const TXmlDocumentPtr gegevens = VerplichtElement("gegevens");
    TmodData& data = Data();
    // The trade name is cut with Knip before it is put on the form.
    FfrmAanvraag->txtHandelsNaam.SetText(Knip(GetNodeText(*gegevens, "naam"), 80));
    FfrmAanvraag->txtStraatNaam.SetText(GetNodeText(*gegevens, "locatie", "naam"));
    // The district code from the message goes through the district table to the code the form's
    // list uses, and then to that list's item index.
    const int stadsdeel = GetStadsdeelcode(GetNodeText(*gegevens, "locatie", "stadsdeel"));
    FfrmAanvraag->cbxStadsdeel.SetItemIndex(data.GetItemIndexOfWijk(data.GetStadsdeelCode(stadsdeel)));
    // The town is fixed; the message's town is not read.
    FfrmAanvraag->txtPlaats.SetText("Vosking");
}

void TVoskFoRequest::VerwerkElementEvenementtype() {
    LogDebug("VerwerkElementEvenementtype");
    const std::string type = GetNodeText(Request(), "evenementType");
    // Both category flags are written on every call. NUL_EVENT and A_EVENT set exactly one of
    // them, and any other type clears both.
    Data().SetExtraInfo(FSubjectID, "evenementen - categorie", "0-evenement", type == "NUL_EVENT");
    Data().SetExtraInfo(FSubjectID, "evenementen - categorie", "A-evenement", type == "A_EVENT");
}

void TVoskFoRequest::SetTypeOverigeVergunning() {
    LogDebug("SetTypeOverigeVergunning");
    // Uses the stored event type, so a type outside the table stores an empty kind.
    Data().SetExtraInfo(FSubjectID, "Overige vergunningen", "Soort vergunning",
                        Opzoeken(cOverigeVergunningen, FTypeAangevraagdEvenement));
}

// ---------------------------------------------------------------- the applicant

void TVoskFoRequest::VerwerkElementAanvrager() {
    // With a BSN the applicant is a natural person, handled like an employee. Otherwise a legal
    // person row is inserted directly.
    LogDebug("VerwerkElementAanvrager");
    const TXmlDocumentPtr aanvrager = VerplichtElement("aanvrager");
    int aanvragerID = -1;
    if (!FBsn.empty()) {
        std::vector<int> lijst;
        VerwerkElementMedewerker(*aanvrager, lijst, false);
        // VerwerkElementMedewerker must have recorded at least one person. The first ID in its
        // list is taken as the applicant.
        KormAssert(!lijst.empty(), "Aanvrager is niet als persoon vastgelegd.");
        aanvragerID = lijst.front();
    } else {
        // A company applicant becomes a legal person.
        auto tekst = [&](const char* naam) { return GetNodeText(*aanvrager, naam); };
        // A fresh key from the generator, used as PERSOONID of the new row.
        aanvragerID = MainDb().GetAnyID("gen_persoonid");
        const int huisnummer = StrToIntOrMinusOne(tekst("huisnummer"));
        std::string cijfers, letters, postcode;
        // The postcode is split into digits and letters and also recombined. Only the combined
        // form is stored.
        NormalizePostcodeString(tekst("postcode"), cijfers, letters, postcode, false, false);
        // The quoted name fills both ACHTERNAAM and NAAM.
        const std::string naam = SQLQuote(tekst("naam"), 50);
        // STRAAT receives the composed street line, while STRAATNAAM, STRAATNUMMER and
        // STRAATLETTER get the parts. ISRECHTSPERSOON is 1, ISGEVAARLIJK and INDICATIEGEHEIM are
        // 0, and both number columns are -1.
        MainDb().ExecuteSQLStatement(
            std::string("INSERT INTO PERSOON (PERSOONID,TITEL,VOORLETTERS,VOORNAAM,TUSSENVOEGSEL,ACHTERNAAM,STRAAT,"
                        "STRAATNAAM,STRAATNUMMER,") +
            "STRAATLETTER,POSTCODE,PLAATS,LAND,TELEFOONNUMMER,MOBIEL,FAXNUMMER,GEBOORTEDATUM,NAAM," +
            "SOFINUMMER,GEBOORTEPLAATS,GESLACHT,GEBOORTELAND,EMAILADRES,ISGEVAARLIJK," +
            "VOLMACHTNR,ISRECHTSPERSOON,RECHTSPERSOONNR,INDICATIEGEHEIM,DATUMVERTREKUITNEDERLAND) VALUES" +
            FormatV(" (%d, '', '', '', '', '%s', '%s', '%s', %d, '%s', '%s', '%s', '', '%s', '', '', NULL, '%s', "
                    "'', '', '', '', '%s', 0, -1, 1, -1, 0, NULL)",
                    {aanvragerID, naam, StreetLine(tekst("straat"), huisnummer, tekst("toevoeging"), true),
                     SQLQuote(tekst("straat"), 50), huisnummer, SQLQuote(tekst("toevoeging"), 10), SQLQuote(postcode),
                     SQLQuote(tekst("plaats"), 50), SQLQuote(tekst("telefoonNummer"), 15), naam,
                     SQLQuote(tekst("email"), 80)}));
    }
    // The applicant gets role 0 on the subject and role 7 tied to cpEvenementen, whichever permit
    // was requested.
    SetRol(aanvragerID, 0);
    SetRol(aanvragerID, 7, cpEvenementen);
}

// ---------------------------------------------------------------- the event's data

void TVoskFoRequest::VerwerkElementGegevensDeel2() {
    LogDebug("VerwerkElementGegevensDeel2");
    // Unlike in VerwerkElementGegevensDeel1, the gegevens element may be absent here. Then none of
    // the event's data is written.
    const TXmlDocumentPtr gegevens = GetNodeAsDoc(Request(), "gegevens");
    if (!gegevens) return;
    // Public ground keeps its activity and description in the other-permits chapter. Every other
    // type stores the description in the event chapter.
    if (FTypeAangevraagdEvenement == "GROND") {
        Data().SetExtraInfo(FSubjectID, "overige vergunningen", "activiteit", GetNodeText(*gegevens, "naam"));
        Data().SetExtraInfo(FSubjectID, "overige vergunningen", "omschrijving", GetNodeText(*gegevens, "omschrijving"));
    } else {
        VerwerkElementOmschrijving(*gegevens);
    }
    VerwerkElementActiviteitenProfiel(*gegevens);
    VerwerkElementAantalBezoekers(*gegevens);
    VerwerkElementLeeftijdscategorie(*gegevens);
    // Locations and event days are read with VerplichtElement, whereas the build-up days are
    // optional.
    VerwerkElementLocaties(*VerplichtElement(*gegevens, "locaties"));
    VerwerkElementEvenementData(*VerplichtElement(*gegevens, "evenementData"));
    VerwerkElementBouwdata(*gegevens);
}

void TVoskFoRequest::VerwerkElementOmschrijving(const TXmlDocument& Gegevens) {
    LogDebug("VerwerkElementOmschrijving");
    const std::string omschrijving = GetNodeText(Gegevens, "omschrijving");
    // An empty description is not written, so an earlier stored value stays.
    if (!omschrijving.empty()) Data().SetExtraInfo(FSubjectID, cOverigeInformatie, "beschrijving", omschrijving);
}

void TVoskFoRequest::VerwerkElementActiviteitenProfiel(const TXmlDocument& Gegevens) {
    LogDebug("VerwerkElementActiviteitenProfiel");
    const std::string profiel = Opzoeken(cActiviteitenProfielen, GetNodeText(Gegevens, "activiteitenProfiel"));
    if (!profiel.empty())
        Data().SetExtraInfo(FSubjectID, "evenementen - activiteitenprofiel", "Activiteitenprofiel", profiel);
}

void TVoskFoRequest::VerwerkElementAantalBezoekers(const TXmlDocument& Gegevens) {
    LogDebug("VerwerkElementAantalBezoekers");
    // The visitor count is stored as the message's text, empty when the node is missing.
    Data().SetExtraInfo(FSubjectID, "evenementen - bezoekersaantallen", "Maximaal gelijktijdig",
                        GetNodeText(Gegevens, "aantalBezoekers"));
}

void TVoskFoRequest::VerwerkElementLeeftijdscategorie(const TXmlDocument& Gegevens) {
    const std::string categorie = GetNodeText(Gegevens, "leeftijdscategorie");
    // Every category flag is written on every call, so the matching one becomes true and the other
    // seven false. An unknown code clears all eight.
    for (const TCodeTekst& regel : cLeeftijdscategorieen)
        Data().SetExtraInfo(FSubjectID, "evenementen - leeftijdscategorie bezoekers", regel.Tekst,
                            categorie == regel.Code);
}

// ---------------------------------------------------------------- locations

void TVoskFoRequest::VerwerkElementLocaties(const TXmlDocument& Locaties) {
    LogDebug("VerwerkElementLocaties");
    // No locations gives an empty value, and the update then empties the field instead of leaving
    // old locations.
    const std::vector<TXmlDocumentPtr> locaties = Elementen(Locaties, "locatie");
    std::string waarde;
    if (!locaties.empty()) {
        waarde = cDatasetBegin;
        int nummer = 0;
        // Locations are numbered 0, 1, 2, … in message order, and that number becomes their
        // iteration.
        for (const TXmlDocumentPtr& locatie : locaties) waarde += VerwerkElementLocatie(*locatie, nummer++);
        waarde += cDatasetEinde;
    }
    Data().UpdateShadowField("SUBJECT", "Evenementlocaties", waarde, FSubjectID);
}

std::string TVoskFoRequest::VerwerkElementLocatie(const TXmlDocument& Element, int Nummer) {
    LogDebug("VerwerkElementLocatie");
    const std::string stadsdeel = Data().GetStadsdeel(GetStadsdeelcode(GetNodeText(Element, "stadsdeel")));
    std::string straat;
    bool binnen = false;
    // Neither an event nor public ground, so a collection or evangelisation. These are called with
    // their own element, and the place is read from its child.
    if (!IsAangevraagd(cpEvenementen) && FTypeAangevraagdEvenement != "GROND") {
        // A collection or evangelisation names its place in "locatie".
        straat = GetNodeText(Element, "locatie");
    } else {
        straat = GetNodeText(Element, "naam");
        const std::string soort = Opzoeken(cLocatieTypes, GetNodeText(Element, "locatieType"));
        // The terrain answer is written once per location, so with several locations the last
        // one's type remains.
        Data().SetExtraInfo(FSubjectID, cOverigeInformatie, "terrein", soort);
        binnen = soort == cBinnenlocatie;
    }
    return GetLocatieIteration(Nummer, stadsdeel, straat, binnen);
}

std::string TVoskFoRequest::GetLocatieIteration(int Iteration, const std::string& Stadsdeel, const std::string& Straat,
                                                bool Binnen) {
    // The header starts both log entries, so the call and its result can be matched in the log.
    const std::string kop = Format(
        "THorecaRequest.GetLocatieIteration(const Iteration: %d; const Stadsdeel: %s; const Straat: %s; const "
        "Binnen: %s)",
        Iteration, Stadsdeel, Straat, BoolToTrueFalse(Binnen));
    LogDebug(kop);
    // The town is fixed, and only district, street and the indoor flag carry data. The texts are
    // XML-escaped; the other fields are left empty.
    const std::string node = "<node name=\"export\"><data name=\"plaats\">Vosking</data><data name=\"stadsdeel\">" +
                             XmlEscapeText(Stadsdeel) +
                             "</data><data name=\"postcode\"></data><data name=\"straatletter\"></data>"
                             "<data name=\"straatnummer\"></data><data name=\"straatnaam\">" +
                             XmlEscapeText(Straat) +
                             "</data><data name=\"beschrijving\"></data><data name=\"naam\"></data>"
                             "<data name=\"binnen\">" +
                             (Binnen ? "1" : "0") + "</data><data name=\"gebruiksvergunning\"></data></node>";
    const std::string result = Graph(Iteration, "io_locaties", node);
    LogDebug(kop + ": " + result);
    return result;
}

// ---------------------------------------------------------------- days

void TVoskFoRequest::VerwerkElementEvenementData(const TXmlDocument& EvenementData) {
    // Days come either as a list of dates or as a period with hours per weekday. The period form
    // is used when the list is empty.
    const std::vector<TXmlDocumentPtr> datums = Elementen(EvenementData, "evenementDatum");
    std::string waarde = cDatasetBegin;
    bool langer = false;
    if (datums.empty()) {
        langer = true;
        const TDateTime van = GetNodeDate(EvenementData, "datumVan");
        const TDateTime tot = GetNodeDate(EvenementData, "datumTot");
        // The small epsilon absorbs rounding in the date difference. A difference of 2.9999999999
        // floors to 3, not 2.
        const double dagen = std::floor(std::fabs(tot - van) + 1e-9);
        // The cap is 1827 days. The value in the message is clamped to 1e9 so the cast to int
        // stays in range even for absurd periods.
        if (dagen > cMaxPeriodeDagen)
            throw Exception(Format("Periode van datumVan tot datumTot (%d dagen) is langer dan vijf jaar.",
                                   static_cast<int>(std::min(dagen, 1e9))));
        const int n = static_cast<int>(dagen);
        const TTijdPerDag tijdPerDag = GetTijdPerDag(EvenementData);
        // The loop is inclusive, so a period from Monday to Wednesday (n = 2) walks three days.
        for (int c = 0; c <= n; ++c) {
            const TDateTime datum = van + c;
            // DayOfWeek counts from Sunday; the day names from Monday.
            const std::string dag = GetTijdenVanDag((DayOfWeek(datum) + 5) % 7 + 1);
            std::string tijdVan, tijdTot;
            GetTijden(tijdPerDag, dag, tijdVan, tijdTot);
            // A day whose weekday has no hours gets no tuple. The iteration still counts the day,
            // so numbers can have gaps, e.g. 5 and 12 for Saturdays only in a period starting on
            // Monday.
            if (!tijdVan.empty()) waarde += Graph(c, "io_data", MaakExportNode(tijdVan, tijdTot, datum, datum, ""));
        }
    } else {
        int nummer = 0;
        for (const TXmlDocumentPtr& datum : datums)
            waarde += Graph(nummer++, "io_data", EvenementDatumNode(*datum, ""));
        // The number of days is stored only for the list form.
        Data().SetExtraInfo(FSubjectID, cOverigeInformatie, "Het evenement duurt (aantal dagen)",
                            IntToStr(static_cast<int>(datums.size())));
    }
    waarde += cDatasetEinde;
    // The flag follows the form of the message: it is true for any period and false for a list,
    // whatever its length.
    Data().SetExtraInfo(FSubjectID, cOverigeInformatie, "Het evenement duurt langer dan een week", langer);
    // This runs for the event, the collection and evangelisation alike. Whichever runs last
    // decides the stored days.
    Data().UpdateShadowField("SUBJECT", "Evenementdata", waarde, FSubjectID);
}

// The single date serves as both start and end of its tuple. Bouw marks build-up ("op"),
// break-down ("af") or neither.
std::string TVoskFoRequest::EvenementDatumNode(const TXmlDocument& Element, const std::string& Bouw) {
    const TDateTime datum = GetNodeDate(Element, "datum");
    return MaakExportNode(GetNodeText(Element, "tijdVan"), GetNodeText(Element, "tijdTot"), datum, datum, Bouw);
}

TVoskFoRequest::TTijdPerDag TVoskFoRequest::GetTijdPerDag(const TXmlDocument& EvenementData) {
    TTijdPerDag result;
    // A day named twice keeps its first hours.
    for (TXmlDocumentPtr& element : Elementen(EvenementData, "tijdPerDag")) {
        const std::string dag = GetNodeText(*element, "dag");
        // Moving out of the element leaves the pointer in the vector empty. That vector is a
        // temporary that is thrown away after the loop.
        result.emplace(dag, std::move(element));
    }
    return result;
}

std::string TVoskFoRequest::GetTijdenVanDag(int DagNr) {
    // Only 1 to 7 exist, and they index cDagNamen from Monday.
    if (DagNr < 1 || DagNr > 7) throw Exception(Format("Dag met dagnr %d bestaat niet.", DagNr));
    return cDagNamen[DagNr - 1];
}

void TVoskFoRequest::GetTijden(const TTijdPerDag& TijdPerDag, const std::string& Dag, std::string& TijdVan,
                               std::string& TijdTot) {
    // The outputs are cleared first, so a weekday without hours returns empty strings, which the
    // caller takes as "skip this day".
    TijdVan.clear();
    TijdTot.clear();
    const auto gevonden = TijdPerDag.find(Dag);
    if (gevonden == TijdPerDag.end()) return;
    TijdVan = GetNodeText(*gevonden->second, "tijdVan");
    TijdTot = GetNodeText(*gevonden->second, "tijdTot");
}

// Build-up and break-down dates share one dataset and differ only by their marker. If neither list
// has dates, the field is left as it was.
void TVoskFoRequest::VerwerkElementBouwdata(const TXmlDocument& Gegevens) {
    LogDebug("VerwerkElementBouwdata");
    std::string waarde = cDatasetBegin;
    bool aangevuld = false;
    auto voegToe = [&](const char* lijst, const char* element, const char* bouw) {
        const TXmlDocumentPtr data = GetNodeAsDoc(Gegevens, lijst);
        if (!data) return;
        const std::vector<TXmlDocumentPtr> datums = Elementen(*data, element);
        if (datums.empty()) return;
        // Iterations restart at 0 for each list, so a build-up and a break-down tuple can carry
        // the same number.
        waarde += MaakGraphIteraties(datums, "io_bouwdata", bouw);
        aangevuld = true;
    };
    voegToe("opbouwData", "opbouwDatum", "op");
    voegToe("afbouwData", "afbouwDatum", "af");
    if (!aangevuld) return;
    waarde += cDatasetEinde;
    Data().UpdateShadowField("SUBJECT", "Evenementbouwdata", waarde, FSubjectID);
}

std::string TVoskFoRequest::MaakGraphIteraties(const std::vector<TXmlDocumentPtr>& Datums, const std::string& Naam,
                                               const std::string& Bouw) {
    std::string result;
    int nummer = 0;
    for (const TXmlDocumentPtr& element : Datums) result += Graph(nummer++, Naam, EvenementDatumNode(*element, Bouw));
    return result;
}

// ---------------------------------------------------------------- sound, traffic, other

void TVoskFoRequest::VerwerkElementGeluidEnMuziek() {
    LogDebug("VerwerkElementGeluidEnMuziek");
    const TXmlDocumentPtr geluid = GetNodeAsDoc(Request(), "geluidEnMuziek");
    if (!geluid) return;
    TmodData& data = Data();
    const char* const hoofdstuk = "Evenementen - geluid";
    // The neighbour-letter answer is set from the "aanwezig" flag of the sound element.
    data.SetExtraInfo(FSubjectID, hoofdstuk, "U dient omwonenden middels een bewonersbrief op de hoogte te stellen",
                      IsTrue(*geluid, "aanwezig"));
    data.SetExtraInfo(FSubjectID, hoofdstuk, "muzieksoort",
                      Opzoeken(cMuziekSoorten, GetNodeText(*geluid, "muziekSoort")));
    data.SetExtraInfo(FSubjectID, hoofdstuk, "geluidsvoorziening",
                      Opzoeken(cMuziekMethoden, GetNodeText(*geluid, "muziekMethode")));
}

void TVoskFoRequest::VerwerkElementVerkeerEnBereikbaarheid() {
    LogDebug("VerwerkElementVerkeerEnBereikbaarheid");
    const TXmlDocumentPtr verkeer = GetNodeAsDoc(Request(), "verkeerEnBereikbaarheid");
    if (!verkeer) return;
    Data().SetExtraInfo(FSubjectID, "Evenementen - verkeer", "wegennet", IsTrue(*verkeer, "gevolgenWegennet"));
    Data().SetExtraInfo(FSubjectID, "Evenementen - verkeer", "ov", IsTrue(*verkeer, "gevolgenOV"));
}

void TVoskFoRequest::VerwerkElementOverige() {
    LogDebug("VerwerkElementOverige");
    const TXmlDocumentPtr overig = GetNodeAsDoc(Request(), "overig");
    if (!overig) return;
    TmodData& data = Data();
    // Both NEE and an unknown code store an empty fireworks answer.
    data.SetExtraInfo(FSubjectID, "Evenementen - vuurwerk",
                      "U heeft een ontbrandingstoestemming nodig of u dient een melding te maken",
                      Opzoeken(cVuurwerk, GetNodeText(*overig, "vuurwerk")));
    data.SetExtraInfo(FSubjectID, "Evenementen - vaartuig",
                      "U heeft (wellicht) een ontheffing nodig voor Tijdelijk en Uitzonderlijk Gebruik (TUG)",
                      IsTrue(*overig, "helicopter"));
    // Without a game of chance, nothing in the gambling chapter is written, not even false flags.
    if (!IsTrue(*overig, "kansspel")) return;
    const char* const hoofdstuk = "Evenementen - kansspelen";
    const std::string soort = GetNodeText(*overig, "kansspelSoort");
    const bool bingo = soort == "BINGO", loterij = soort == "LOTERIJ", anders = soort == "ANDERS";
    data.SetExtraInfo(FSubjectID, hoofdstuk, "bingo", bingo);
    data.SetExtraInfo(FSubjectID, hoofdstuk, "loterij", loterij);
    // The free text is stored only for ANDERS; otherwise the answer is cleared.
    data.SetExtraInfo(FSubjectID, hoofdstuk, "anders", anders ? GetNodeText(*overig, "anders") : std::string());
    // True for any of the three known kinds. Any other kansspelSoort leaves all four answers false
    // or empty.
    data.SetExtraInfo(FSubjectID, hoofdstuk, "kleine kansspelen", bingo || loterij || anders);
}

void TVoskFoRequest::VerwerkElementDrankEnEtenswaren() {
    LogDebug("VerwerkElementDrankEnEtenswaren");
    const TXmlDocumentPtr drank = GetNodeAsDoc(Request(), "drankEnEtenswaren");
    if (!drank) return;
    TmodData& data = Data();
    const char* const hoofdstuk = "Evenementen - drankverstrekking";
    // Served drinks store a text answer, and otherwise the same answer is set to false.
    if (IsTrue(*drank, "geschonken"))
        data.SetExtraInfo(FSubjectID, hoofdstuk, "soort drank", "Zwakalcoholhoudende dranken");
    else
        data.SetExtraInfo(FSubjectID, hoofdstuk, "soort drank", false);
    data.SetExtraInfo(FSubjectID, hoofdstuk, "Verkoop", IsTrue(*drank, "verkocht"));
    // Staff are processed only with a tap exemption, that is, when drinks are both served and
    // sold.
    if (IsAangevraagd(cpTapOntheffing)) VerwerkElementenMedewerker();
}

// ---------------------------------------------------------------- other permits

void TVoskFoRequest::VerwerkElementCollecte() {
    LogDebug("VerwerkElementCollecte");
    const TXmlDocumentPtr collecte = GetNodeAsDoc(Request(), "collecte");
    if (!collecte) return;
    TmodData& data = Data();
    data.SetExtraInfo(FSubjectID, "Overige vergunningen", "Soort",
                      Opzoeken(cCollecteSoorten, GetNodeText(*collecte, "soort")));
    data.SetExtraInfo(FSubjectID, "Overige vergunningen", "Doel", GetNodeText(*collecte, "doel"));
    // The collection element itself is the single location, with iteration 0. Its place comes from
    // its "locatie" child.
    data.UpdateShadowField("SUBJECT", "Evenementlocaties",
                           cDatasetBegin + VerwerkElementLocatie(*collecte, 0) + cDatasetEinde, FSubjectID);
    // The collection's own days are written to Evenementdata, replacing any days stored earlier in
    // the sequence.
    VerwerkElementEvenementData(*VerplichtElement(*collecte, "evenementData"));
}

void TVoskFoRequest::VerwerkElementEvangelie() {
    LogDebug("VerwerkElementEvangelie");
    const TXmlDocumentPtr evangelie = GetNodeAsDoc(Request(), "evangelie");
    if (!evangelie) return;
    TmodData& data = Data();
    data.SetExtraInfo(FSubjectID, "Overige vergunningen", "Objecten", IsTrue(*evangelie, "ietsNeerzetten"));
    // Same as for a collection: one location built from the evangelisation element itself,
    // replacing the Evenementlocaties field.
    data.UpdateShadowField("SUBJECT", "Evenementlocaties",
                           cDatasetBegin + VerwerkElementLocatie(*evangelie, 0) + cDatasetEinde, FSubjectID);
    VerwerkElementEvenementData(*VerplichtElement(*evangelie, "evenementData"));
    // The description is read from the evangelisation element, not from gegevens.
    data.SetExtraInfo(FSubjectID, "Overige vergunningen", "Omschrijving evangelisatie",
                      GetNodeText(*evangelie, "omschrijving"));
}
