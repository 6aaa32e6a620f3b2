// The front-office request: the sequence of a hospitality-trade application,
// the product types it asks for, and its own steps: rooms, terraces, the
// exploitation answers with the opening hours, drinks, presence with the
// gaming machines, the gaming arcade, the provisional permit and the sex
// business.
#include <cmath>
#include <limits>

#include "qvdblib.h"
#include "qvlib.h"
#include "qvxmllib.h"
#include "uAanvraag.h"
#include "uKormXmlLib.h"
#include "uVoskFoRequest.h"
#include "uVoskFoRequestInternal.h"

using namespace voskfo;

// Runs a hospitality application in two phases. Up to VerwerkContactGegevens it identifies the
// subject, fills the hidden form and may collect parking reasons. Only when no reasons were
// collected does it lock the subject, save the form and write the product rows. The order matters:
// CheckProductenHoreca uses the product types VulAangevraagdeProdukttypesDh collected, the
// rechtsvorm update uses FRechtsvormNr from VerwerkElementZaak, and VerwerkElementDrankEnHoreca
// reads FOndernemingsvormnr from VerwerkElementBedrijfstype and the DH reason set in
// VerwerkElementRedenAanvraag.
void TVoskFoRequest::VolgordeHorecaAanvraag() {
    GetBsnOfKvkEnVestigingsnummer();
    VulAangevraagdeProdukttypesDh();
    LockSubjectKeysVanBericht();
    HaalPersonenOpUitGBA();
    RegistreerZaak();
    PrepFrmAanvraag();
    VerwerkElementBedrijfstype();
    VerwerkElementRedenAanvraag();
    // Runs after PrepFrmAanvraag has initialised the form, so the boxes it ticks are not reset
    // afterwards. Through VoegRedenToe it can add reasons for a product that is already running or
    // that conflicts with one.
    CheckProductenHoreca();
    VerwerkElementZaak();
    VerwerkContactGegevens();
    // Reasons so far: the finish step parks, nothing is locked or written.
    if (!FParkeerRedenen.empty()) return;

    // FSubjectID is -1 when no existing subject was found, so no lock is taken for a new one. A
    // lock held by another user goes to RaiseSubjectLockedException with that user's name.
    if (FSubjectID >= 0) {
        std::string andereGebruiker;
        if (!LockSubject(FSubjectID, andereGebruiker)) RaiseSubjectLockedException(andereGebruiker);
    }
    VerwerkFrmAanvraag();
    // FRechtsvormNr comes from VerwerkElementZaak. This update is executed after
    // VerwerkFrmAanvraag.
    MainDb().ExecuteSQLStatementFmt("update bedrijf set rechtsvormnr=%d where bedrijfid=%d", {FRechtsvormNr, FBedrijfID});
    CheckRequirements();
    SaveLeges();
    VerwerkElementenMedewerker();
    VerwerkElementenInrichtingsgegevens("inrichtingsgegevens");
    VerwerkElementenTerrasgegevens();
    VerwerkElementExploitatie();
    VerwerkElementDrankEnHoreca();
    VerwerkElementAanwezigheid();
    VerwerkElementSpeelautomatenhal();
    VerwerkElementVoorlopigeVergunning();
    VerwerkElementSeksbedrijf();
    VerwerkBijlages();
}

// Looks for an element of that local name anywhere in the request, whatever its namespace prefix.
// Only presence is tested, so an empty element still asks for the product.
void TVoskFoRequest::ProductAangevraagd(const char* Element, TCurrentProduktType ProduktType) {
    const bool aangevraagd =
        !Request().SelectSingleNode(Format("//*[local-name()='%s']", Element)).IsNull();
    LogDebugFmt("Product %s: Aangevraagd: %s", {Data().GetProduktType(ProduktType), BoolToTrueFalse(aangevraagd)});
    if (aangevraagd) VraagAan(ProduktType);
}

// Each of the six elements that is present asks for its product type. The cost-item scan runs only
// when none of them is present.
void TVoskFoRequest::VulAangevraagdeProdukttypesDh() {
    LogDebug("VulAangevraagdeProdukttypesDh");
    ProductAangevraagd("exploitatie", cpExploitatie);
    ProductAangevraagd("seksbedrijf", cpSeksInrichting);
    ProductAangevraagd("aanwezigheid", cpAanwezigheid);
    ProductAangevraagd("drankenhoreca", cpDrankHoreca);
    ProductAangevraagd("speelautomatenhal", cpSpeelautomaten);
    ProductAangevraagd("voorlopig", cpVoorlopigeVergunning);
    if (!FAangevraagdeProduktTypes.empty()) return;
    // Only a coffee shop is asked for by its cost item alone.
    bool coffeeshop = false;
    // Any one cost line whose text contains COFFEESHOP_ is enough; the flag is never set back to
    // false. A message with neither the six elements nor such a line fails the assertion.
    for (const TXmlNode& regel : Request().SelectNodes("//*[local-name()=\"kostRegel\"]"))
        if (Bevat(regel.Text(), "COFFEESHOP_")) coffeeshop = true;
    KormAssert(coffeeshop, "Er lijkt helemaal niets aangevraagd te worden.");
    LogDebugFmt("Product %s: Aangevraagd: %s", {Data().GetProduktType(cpExploitatieCoffeeshop), "true"});
    VraagAan(cpExploitatieCoffeeshop);
}

namespace {

// A message naming more machines makes that many rows on the one processing
// thread; it is refused instead.
constexpr int cMaxKansspelautomaten = 1000;

// Passed verbatim to SetExtraInfo as the group name and as the item name of the indoor-room
// activity.
const char* const cTabelActiviteiten = "tabel activiteiten";
const char* const cBinnenruimte = "(01) binnenruimte (oppervlakte in m2)";

// How an activity item is decided.
enum TActiviteitBron {
    abEten,                  // an answer inside moduleetenendrinken
    abEtenMetAlcohol,        // the same, written only when alcohol is served
    abEtenMetAlcoholEnEten,  // the same, only when alcohol and food are served
    abOntspanning,           // an answer inside moduleontspanningenamusement
    abBinnen,                // the indoor opening-hours code
    abTerras,                // the terrace opening-hours code
};

// One row of cActiviteiten: the item text written as is, how its on/off value is found, and what
// that source is compared with.
struct TActiviteit {
    const char* Item;
    TActiviteitBron Bron;
    const char* Waarde;  // the answer's element, or the code that checks the item
};

// The items of "tabel activiteiten" after (01), in the order they are written.
const TActiviteit cActiviteiten[] = {
    {"(09) verstrekken van direct voor consumptie geschikte etenswaren voor gebruik ter plaatse en/of het "
     "verstrekken voor gebruik elders (afhaal)",
     abEten, "verstrekkingEtenswaren"},
    {"(10) verstrekken van niet-alcoholhoudende drank", abEten, "verstrekkingAlcoholvrij"},
    {"(11) verstrekken van alcoholhoudende drank (tevens Drank- en Horecawetvergunning vereist)", abEten,
     "verstrekkingAlcohol"},
    {"(101) de inrichting wordt regelmatig door minderjarigen bezocht", abEtenMetAlcohol,
     "frequentBezoekMinderjarigen"},
    {"(102) het gaat om een school- of sportkantine, een bioscoop, of een inrichting op een kampeer- of "
     "caravanterrein",
     abEtenMetAlcohol, "kantineBiosOfCamping"},
    {"(103) het gaat bij de verstrekte etenswaren voornamelijk om snacks of hapjes", abEtenMetAlcoholEnEten,
     "verkoopVooralSnacks"},
    {"(12) het ten gehore brengen van meer dan achtergrondmuziek", abOntspanning, "muziek"},
    {"(13) beschikbaar stellen van de inrichting voor evenementen georganiseerd door derden voor maximaal 2500 "
     "bezoekers (zaalverhuur)",
     abOntspanning, "zalen"},
    {"(14) beschikbaar stellen van de inrichting ten behoeve van grootschalige evenementen voor meer dan 2500 "
     "bezoekers",
     abOntspanning, "grootschalig"},
    {"(15) gelegenheid bieden tot het roken van rookwaar met gebruikmaking van een waterpijp (shisha)", abOntspanning,
     "waterpijp"},
    {"(16) aanwezig hebben van maximaal twee kansspelautomaten (aanwezigheidsvergunning volgens de Wet op de "
     "Kansspelen vereist)",
     abOntspanning, "automaten"},
    {"(17) gelegenheid bieden tot het uitvoeren van seksuele handelingen anders dan tegen betaling "
     "(ontmoetingsplekken)",
     abOntspanning, "ontmoeting"},
    {"(18) aanbieden van amusement, anders dan door middel van maximaal twee kansspelautomaten", abOntspanning,
     "amusement"},
    {"(03) ochtendhoreca: openingstijden binnen van 04.00 tot 23.00 uur", abBinnen, "OCHTEND"},
    {"(04) daghoreca: openingstijden binnen van 07.00 tot 23.00 uur", abBinnen, "DAG"},
    {"(100) daghoreca in pand met winkelbestemming: openingstijden binnen van 07.00 tot 22.00 uur", abBinnen,
     "DAG_WINKELPAND"},
    {"(05) avondhoreca: openingstijden binnen van 07.00 tot 01.00 uur op zondag t/m donderdag; openingstijden "
     "binnen van 07.00 tot 02.00 uur op vrijdag en zaterdag",
     abBinnen, "AVOND"},
    {"(06) nachthoreca: vrije openings- en sluitingstijden (24 uur)", abBinnen, "VRIJ"},
    {"(07) gebruik terras van 07.00 tot 23.00 uur", abTerras, "DAG"},
    {"(08) gebruik terras van 07.00 tot 01.00 uur zondag t/m donderdag; gebruik terras van 07.00 tot 02.00 uur "
     "op vrijdag en zaterdag",
     abTerras, "AVOND"},
};

// Opening hours per indoor code: opening, closing on days 1 to 5, closing
// on days 6 and 7. Any other code (VRIJ among them) is 0:00 to 0:00.
struct TOpeningstijden {
    // Compared exactly with the indoor opening-hours text from the message.
    const char* Code;
    const char* Van;
    // Closing time on days 1 to 5 as SetOpeningstijden counts them. For AVOND, 1:00 lies after
    // midnight and so is earlier on the clock than the 7:00 opening.
    const char* TotWeek;
    const char* TotWeekend;
};

// The codes are distinct, so SetOpeningstijden finds at most one row.
const TOpeningstijden cOpeningstijden[] = {
    {"OCHTEND", "4:00", "23:00", "23:00"},
    {"DAG", "7:00", "23:00", "23:00"},
    {"DAG_WINKELPAND", "7:00", "22:00", "22:00"},
    {"AVOND", "7:00", "1:00", "2:00"},
};
// Used when the code matches no row, which includes an empty or missing code.
const TOpeningstijden cVrijeOpeningstijden = {"", "0:00", "0:00", "0:00"};

// Links a sex-business answer element to the item text stored under the group Seksbedrijf.
struct TSeksbedrijfVlag {
    const char* Item;
    const char* Element;
};

// Every item is written, in this order; an absent element is written as false.
const TSeksbedrijfVlag cSeksbedrijfVlaggen[] = {
    {"Biedt prostitutie aan", "biedtProstitutie"},
    {"Biedt escortservice aan", "biedtEscort"},
    {"Biedt verrichten van seksuele handelingen aan", "biedtHandelingen"},
    {"Biedt erotisch-pornografische vertoningen aan", "biedtVertoningen"},
};

// A null document, meaning the module is absent from the message, reads as false. Every item that
// module decides is then off. Only the exact text "true" counts.
bool IsTrue(const TXmlDocument* Doc, const char* Name) { return Doc && GetNodeText(*Doc, Name) == "true"; }

// An area in square metres as hundredths, halves to the even number.
int Honderdsten(const std::string& Tekst, const char* Element) {
    // Example: "0.125" gives 12.5, which nearbyint rounds to 12 under round-to-nearest. "0.375"
    // gives 37.5, which rounds to 38. How the text is read is left to StrToFloatLenient.
    const double waarde = std::nearbyint(StrToFloatLenient(Tekst) * 100);
    // The comparison is negated so that a NaN is refused too, since every comparison with NaN is
    // false. Values beyond int's range in either sign are refused as well.
    if (!(std::fabs(waarde) <= std::numeric_limits<int>::max()))
        throw EConvertError(Format("Waarde '%s' van %s is te groot.", Tekst, Element));
    return static_cast<int>(waarde);
}

}  // namespace

// ---------------------------------------------------------------- exploitation

void TVoskFoRequest::VerwerkElementExploitatie() {
    LogDebug("VerwerkElementExploitatie");
    // Without an exploitatie element the whole step is skipped: categorie, activities and opening
    // hours.
    const TXmlDocumentPtr exploitatie = GetNodeAsDoc(Request(), "exploitatie");
    if (!exploitatie) return;
    TmodData& data = Data();

    // Example: "CAT_2" becomes "2" and "CAT_4_PLUS" becomes "4+". These are stored as extra info
    // and as the subject type "categorie 2" or "categorie 4+".
    std::string categorie = StringReplace(GetNodeText(Request(), "categorie"), "CAT_", "");
    if (categorie == "4_PLUS") categorie = "4+";
    // An absent categorie, or a bare "CAT_", leaves an empty string and fails the assertion.
    KormAssert(!categorie.empty(), "Kan geen categorie uit bericht halen.");
    data.SetExtraInfo(FSubjectID, "exploitatiecategorie", "categorie", categorie);
    SetSubjectSoort("categorie " + categorie);

    // Written as true whenever the exploitatie element exists.
    data.SetExtraInfo(FSubjectID, cTabelActiviteiten, cBinnenruimte, true);
    const TXmlDocumentPtr eten = GetNodeAsDoc(*exploitatie, "moduleetenendrinken");
    const TXmlDocumentPtr ontspanning = GetNodeAsDoc(*exploitatie, "moduleontspanningenamusement");
    // Alcohol and food decide whether the dependent items (101) to (103) are written at all.
    const bool alcohol = IsTrue(eten.get(), "verstrekkingAlcohol");
    const bool etenswaren = IsTrue(eten.get(), "verstrekkingEtenswaren");
    // The indoor and terrace codes are both read under openingstijden, from two different
    // children.
    const std::string binnen = GetNodeText(*exploitatie, "openingstijden", "openingstijden");
    const std::string terras = GetNodeText(*exploitatie, "openingstijden", "openingstijdenTerras");
    // Items are written in table order, each with its own value, except dependent items skipped in
    // the switch.
    for (const TActiviteit& a : cActiviteiten) {
        bool aan = false;
        switch (a.Bron) {
            // This continue ends the loop iteration, not just the switch, so a skipped item is not
            // written at all rather than written as false. Example: with alcohol but no food,
            // (101) and (102) are written from their answers and (103) is left as it was.
            case abEtenMetAlcoholEnEten:
                if (!etenswaren) continue;
                [[fallthrough]];
            case abEtenMetAlcohol:
                if (!alcohol) continue;
                [[fallthrough]];
            // A dependent item that passes its conditions falls through to here and reads its own
            // answer from moduleetenendrinken, like any abEten item.
            case abEten: aan = IsTrue(eten.get(), a.Waarde); break;
            case abOntspanning: aan = IsTrue(ontspanning.get(), a.Waarde); break;
            // The words DAG and AVOND appear both as indoor and as terrace codes. Each is compared
            // only with its own text, so the same word switches different items.
            case abBinnen: aan = binnen == a.Waarde; break;
            case abTerras: aan = terras == a.Waarde; break;
        }
        data.SetExtraInfo(FSubjectID, cTabelActiviteiten, a.Item, aan);
    }
    // The same indoor code also sets the weekly opening hours.
    SetOpeningstijden(binnen);
}

// The type must be known to Data. Its name goes quoted into subjectsoort and its number into
// subjectsoortnr of the current subject.
void TVoskFoRequest::SetSubjectSoort(const std::string& Soort) {
    const int nummer = Data().GetSubjectSoortNr(Soort);
    KormAssert(nummer > 0, Format("%s is geen bekende subjectsoort", Soort));
    MainDb().ExecuteSQLStatementFmt("update subject set subjectsoort = '%s', subjectsoortnr = %d where subjectid = %d",
                                {SQLQuote(Soort), nummer, FSubjectID});
}

void TVoskFoRequest::SetOpeningstijden(const std::string& Code) {
    // Starts from the free-hours row and takes the matching row if there is one. Example: AVOND
    // opens at 7:00, closes at 1:00 on days 1 to 5 and at 2:00 on days 6 and 7. VRIJ, an empty
    // code or an unknown code gives 0:00 to 0:00 on all seven days.
    const TOpeningstijden* tijden = &cVrijeOpeningstijden;
    for (const TOpeningstijden& t : cOpeningstijden)
        if (Code == t.Code) tijden = &t;
    const TDateTime van = LeesTijd(tijden->Van);
    // Writes one call per day; the two zeros after the times are the same for every day.
    for (int dag = 1; dag <= 7; ++dag)
        Data().SetBedrijfOpTijden(van, LeesTijd(dag <= 5 ? tijden->TotWeek : tijden->TotWeekend), 0, 0, FBedrijfID,
                                  dag);
}

// ---------------------------------------------------------------- rooms and terraces

void TVoskFoRequest::VerwerkElementenInrichtingsgegevens(const std::string& Naam) {
    // Serves both rooms (inrichtingsgegevens) and sex-business workrooms (werkruimte). Numbering
    // restarts at 1 on each call and follows document order.
    LogDebugFmt("VerwerkElementenInrichtingsgegevens('%s')", {Naam});
    int nummer = 0;
    for (const TXmlDocumentPtr& element : Elementen(Request(), Naam))
        VerwerkElementInrichtingsgegevens(*element, ++nummer, Naam);
}

void TVoskFoRequest::VerwerkElementInrichtingsgegevens(const TXmlDocument& Element, int Nummer,
                                                       const std::string& Naam) {
    LogDebug("VerwerkElementInrichtingsgegevens");
    // Workrooms keep their number of rooms in the area column.
    const int waarde = Naam == "inrichtingsgegevens" ? Honderdsten(GetNodeText(Element, "oppervlakte"), "oppervlakte")
                                                     : StrToIntOrMinusOne(GetNodeText(Element, "aantalkamers"));
    // Each row takes a fresh id from GEN_LOKALITEITID. The description is the ligging text passed
    // through SQLQuote with 120.
    MainDb().ExecuteSQLStatementFmt(
        "insert into LOKALITEIT (lokaliteitid, bedrijfnr, nummer, oppervlakte, beschrijving) values (%d, %d, %d, %d, "
        "'%s')",
        {MainDb().GetAnyID("GEN_LOKALITEITID"), FBedrijfID, Nummer, waarde,
         SQLQuote(GetNodeText(Element, "ligging"), 120)});
}

void TVoskFoRequest::VerwerkElementenTerrasgegevens() {
    LogDebug("VerwerkElementenTerrasgegevens");
    const std::vector<TXmlDocumentPtr> terrassen = Elementen(Request(), "terrasgegevens");
    Data().SetExtraInfo(FSubjectID, cTabelActiviteiten, cBinnenruimte, !terrassen.empty());
    int nummer = 0;
    // Terraces are numbered 1, 2, and so on in document order.
    for (const TXmlDocumentPtr& terras : terrassen) VerwerkElementTerrasgegevens(*terras, ++nummer);
}

void TVoskFoRequest::VerwerkElementTerrasgegevens(const TXmlDocument& Element, int Nummer) {
    LogDebug("VerwerkElementTerrasgegevens");
    // Only the exact texts OPENBARE_WEG and EIGEN_TERREIN set their flags; any other location
    // stores 0 in both columns.
    const std::string locatie = GetNodeText(Element, "locatie");
    MainDb().ExecuteSQLStatementFmt(
        "insert into TERRAS (TERRASID, bedrijfnr, nummer, oppervlakte, openbaar, eigenterrein, ligging, afmeting) "
        "values (%d      , %d       , %d    , %d         , %d      , %d          , '%s' , '%s')",
        {MainDb().GetAnyID("GEN_TERRASID"), FBedrijfID, Nummer,
         Honderdsten(GetNodeText(Element, "oppervlakte"), "oppervlakte"), BoolToInt(locatie == "OPENBARE_WEG"),
         BoolToInt(locatie == "EIGEN_TERREIN"), SQLQuote(GetNodeText(Element, "ligging"), 255),
         SQLQuote(GetNodeText(Element, "afmeting"), 100)});
}

// ---------------------------------------------------------------- drinks and presence

void TVoskFoRequest::VerwerkElementDrankEnHoreca() {
    LogDebug("VerwerkElementDrankEnHoreca");
    if (!GetNodeAsDoc(Request(), "drankenhoreca")) return;
    // 4 is the value VerwerkElementBedrijfstype gives when bedrijfstype is missing or not one of
    // its three known types.
    KormAssert(FOndernemingsvormnr != 4, "Een DH-aanvraag moet een ondernemingsvorm (bedrijfstype) hebben.");
    TmodData& data = Data();
    int procesID = -1;
    // The form's DH reason is copied to the DH process and its zaak only when the subject has such
    // a process. ondernemingsvormnr is updated either way.
    if (data.SubjectHeeftProces(FSubjectID, cpDrankHoreca, procesID)) {
        const std::string reden = FfrmAanvraag->RedenAanvraagDH();
        LogDebugFmt("Zet reden aanvraag voor DH: %s", {reden});
        MainDb().ExecuteSQLStatementFmt("update proces set redenaanvraag='%s' where procesid=%d",
                                    {SQLQuote(reden), procesID});
        MainDb().ExecuteSQLStatementFmt("update zaak set redenaanvraag='%s' where zaakid=%d",
                                    {SQLQuote(reden), data.GetZaakID(procesID)});
    }
    MainDb().ExecuteSQLStatementFmt("update bedrijf set ondernemingsvormnr=%d where bedrijfID=%d",
                                {FOndernemingsvormnr, FBedrijfID});
}

void TVoskFoRequest::VerwerkElementAanwezigheid() {
    LogDebug("VerwerkElementAanwezigheid");
    const TXmlDocumentPtr aanwezigheid = GetNodeAsDoc(Request(), "aanwezigheid");
    if (!aanwezigheid) return;
    const bool alcoholMaaltijd = GetNodeText(*aanwezigheid, "alcoholMaaltijd") == "true";
    const bool aparteRuimte = GetNodeText(*aanwezigheid, "aparteRuimteAlcoholMaaltijd") == "true";
    const bool dartborden = GetNodeText(*aanwezigheid, "dartborden") == "true";
    // Example: only alcoholMaaltijd gives 1. aparteRuimte without darts gives 3, whatever
    // alcoholMaaltijd says. Darts without a separate room gives 2. Darts together with a separate
    // room, or none of the three answers true, gives 4.
    int type = 4;
    if (alcoholMaaltijd && !aparteRuimte && !dartborden)
        type = 1;
    else if (aparteRuimte && !dartborden)
        type = 3;
    else if (dartborden && !aparteRuimte)
        type = 2;
    MainDb().ExecuteSQLStatementFmt("update bedrijf set ondernemingstypenr=%d where bedrijfid=%d", {type, FBedrijfID});

    // Remarks are saved only when the text is non-empty.
    const std::string andereActiviteiten = GetNodeText(*aanwezigheid, "andereactiviteiten");
    if (!andereActiviteiten.empty()) Data().SaveBijzonderheden(FSubjectID, andereActiviteiten);

    // The supplier element is required; its exploitant id is kept in FExploitantID.
    const TXmlDocumentPtr leverancier = VerplichtElement(*aanwezigheid, "leverancier");
    FExploitantID = VerwerkElementLeverancier(*leverancier);

    const std::string aantal = GetNodeText(*aanwezigheid, "aantalkansspelautomaten");
    FAantalKans = StrToIntOrMinusOne(aantal);
    // The limit is checked before any machine rows are made. A count that does not read as a
    // number is left to StrToIntOrMinusOne and InsertKansspelautomaten.
    if (FAantalKans > cMaxKansspelautomaten)
        throw Exception(Format("Aantal kansspelautomaten %s in aantalkansspelautomaten is meer dan %d.", aantal,
                               cMaxKansspelautomaten));
    // Uses FAantalKans as set just above.
    InsertKansspelautomaten();
}

int TVoskFoRequest::VerwerkElementLeverancier(const TXmlDocument& Element) {
    LogDebug("VerwerkElementLeverancier");
    // Every part is trimmed, so missing parts leave no stray spaces. Example: straat "Markt",
    // huisnummer "12" and no toevoeging give "Markt 12"; with toevoeging "a" they give "Markt 12
    // a".
    auto tekst = [&](const char* naam) { return Trim(GetNodeText(Element, naam)); };
    const std::string nummer = Trim(tekst("huisnummer") + " " + tekst("huisnummertoevoeging"));
    const std::string straat = Trim(tekst("straat") + " " + nummer);
    return Data().AddOrUpdateExploitant(tekst("naam"), straat, tekst("postcode"), "", tekst("plaats"),
                                        tekst("telefoonNummer"), "", tekst("email"), tekst("exploitatienummer"), -1,
                                        false);
}

// ---------------------------------------------------------------- arcade, provisional permit, sex business

void TVoskFoRequest::VerwerkElementSpeelautomatenhal() {
    LogDebug("VerwerkElementSpeelautomatenhal");
    const TXmlDocumentPtr hal = GetNodeAsDoc(Request(), "speelautomatenhal");
    if (!hal) return;
    TmodData& data = Data();
    // The three counts are stored as the message's raw text, without conversion or checks.
    data.SetExtraInfo(FSubjectID, "Speelhal", "Aantal kansspelautomaten oude stijl",
                      GetNodeText(*hal, "aantalkansspelautomaten"));
    data.SetExtraInfo(FSubjectID, "Speelhal", "Aantal meerspelers", GetNodeText(*hal, "aantalmeerspelers"));
    data.SetExtraInfo(FSubjectID, "Speelhal", "Totaal aantal speelautomaten",
                      GetNodeText(*hal, "totaalaantalspeelautomaten"));
}

void TVoskFoRequest::VerwerkElementVoorlopigeVergunning() {
    LogDebug("VerwerkElementVoorlopigeVergunning");
    const TXmlDocumentPtr voorlopig = GetNodeAsDoc(Request(), "voorlopig");
    if (!voorlopig) return;
    // The number is read and passed through SQLQuote with 30 before the process check is made.
    const std::string nummer = SQLQuote(GetNodeText(*voorlopig, "exploitatienummer"), 30);
    int procesID = -1;
    // The link signal belongs to the exploitation process; without that process nothing is
    // written.
    if (!Data().SubjectHeeftProces(FSubjectID, cpExploitatie, procesID)) return;
    // %% produces a literal %, so LIKE removes every earlier koppelreg signal of this process
    // before the new one is inserted. One such signal remains per process.
    MainDb().ExecuteSQLStatementFmt("delete from signal where procesnr=%d and code like 'koppelreg:%%'", {procesID});
    MainDb().ExecuteSQLStatementFmt("insert into signal (signalid, procesnr, code) values (%d, %d, 'koppelreg:%s')",
                                {MainDb().GetAnyID("GEN_SIGNALID"), procesID, nummer});
}

void TVoskFoRequest::VerwerkElementSeksbedrijf() {
    LogDebug("VerwerkElementSeksbedrijf");
    const TXmlDocumentPtr seksbedrijf = GetNodeAsDoc(Request(), "seksbedrijf");
    if (!seksbedrijf) return;
    SetSubjectSoort("seksbedrijf");
    for (const TSeksbedrijfVlag& vlag : cSeksbedrijfVlaggen)
        Data().SetExtraInfo(FSubjectID, "Seksbedrijf", vlag.Item, SeksbedrijfVlag(*seksbedrijf, vlag.Element));
    VerwerkElementSeksbedrijfTelefoonnummer(*seksbedrijf);
    // Workrooms go through the room routine, which stores their aantalkamers count instead of an
    // area.
    VerwerkElementenInrichtingsgegevens("werkruimte");
}

bool TVoskFoRequest::SeksbedrijfVlag(const TXmlDocument& Element, const std::string& Naam) {
    // Both "true" and "1" count; any other text, "TRUE" included, is false.
    const std::string waarde = GetNodeText(Element, Naam);
    return waarde == "true" || waarde == "1";
}

void TVoskFoRequest::VerwerkElementSeksbedrijfTelefoonnummer(const TXmlDocument& Element) {
    LogDebug("VerwerkElementSeksbedrijfTelefoonnummer");
    // Builds a dataset with one graph per telephone number, with iteration 0, 1, and so on in
    // document order, each number XML-escaped. With no numbers the field gets an empty dataset.
    std::string waarde = "<dataset name=\"\">";
    int nummer = 0;
    // The // path searches the whole sex-business document, so numbers at any depth are collected.
    for (const TXmlNode& telefoon : Element.SelectNodes("//*[local-name()='telefoonNummer']")) {
        const std::string tekst = telefoon.Text();
        waarde += Format(
            "<graph iteration=\"%d\" name=\"tescortnrs\" tuplestatus=\"new\" visibility=\"visible\">"
            "<node name=\"export\"><data name=\"nummer\">%s</data></node></graph>",
            nummer, XmlEscapeText(tekst));
        LogDebugFmt("Escorttelefoonnummer %d: %s", {nummer, tekst});
        ++nummer;
    }
    waarde += "</dataset>";
    // The complete dataset is written to the subject's ESCORTTELEFOONNUMMER shadow field.
    Data().UpdateShadowField("SUBJECT", "ESCORTTELEFOONNUMMER", waarde, FSubjectID);
}
