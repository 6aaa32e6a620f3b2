/*
 * Builds XML messages for Squit XO and sends them through modSquitXOCustomClientKoppeling, which
 * Transport requires to exist before any call. Questions such as the case, case lists, location
 * dossiers and reference tables go through Call, and the answer comes back in the caller's out
 * string. Outgoing messages (putZaak, wijzigStatus, putLocatieDossier, putFragment, assessments)
 * are assembled from database rows, with text values escaped through Element. Every call sends to
 * area 1 except those that take a GebiedID. Failures show up three ways: some raise an Exception,
 * some return false, and some only show a message.
 */
#include "dmSquitXOClientKoppeling.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "dmData.h"
#include "dmDataParent.h"
#include "dmSquitXOClientKoppelingInternal.h"
#include "qvdblib.h"
#include "qvlib.h"
#include "qvxmllib.h"
#include "uDataNotifier.h"
#include "uSquitXOForms.h"

// The module's single instance. It is null until something assigns it, and the unique_ptr frees it
// at program end.
std::unique_ptr<TmodSquitXOClientKoppeling> modSquitXOClientKoppeling;

using namespace sxo;

namespace {

// Ends each line of an RTF fragment and separates the parts of error texts.
const char* const cCrLf = "\r\n";

// Only the value is escaped. The tag name is written as given, so callers pass fixed literals.
std::string Element(const char* Naam, const std::string& Waarde) {
    return Format("<%s>%s</%s>", Naam, XmlEscape(Waarde), Naam);
}

// The persons of a subject's roles, lowest id first (the statement has no
// order of its own).
std::vector<int> Personen(const std::string& SQL) {
    std::vector<int> Result;
    auto q = MainDb().OpenQuery(SQL);
    for (; !q->Eof(); q->Next())
        if (!q->Fields(0).IsNull()) Result.push_back(q->Fields(0).AsInteger());
    std::sort(Result.begin(), Result.end());
    return Result;
}

}  // namespace

// Every service call goes through here, so a missing custom coupling fails at the assertion
// instead of dereferencing null.
TmodSquitXOCustomClientKoppeling& TmodSquitXOClientKoppeling::Transport() {
    KormAssert(modSquitXOCustomClientKoppeling != nullptr, "modSquitXOCustomClientKoppeling bestaat niet.");
    return *modSquitXOCustomClientKoppeling;
}

// CallClient receives the message in the same string the callers then read as the reply (GetZaak
// parses Zaak as XML). The settings are looked up for this area and service type on each call.
bool TmodSquitXOClientKoppeling::Call(int GebiedID, TSxoServiceType Soort, const std::string& Bericht,
                                      std::string& Antwoord) {
    Antwoord = Bericht;
    return Transport().CallClient(GebiedID, Antwoord, Transport().GetSettings(GebiedID, Soort));
}

// ------------------------------------------------------------------ fragments

bool TmodSquitXOClientKoppeling::PutFragmenten(const std::vector<std::unique_ptr<TSxoDocument>>& Fragmenten) {
    // Each fragment is sent even after one fails. The result is false if any failed, and true for
    // an empty list.
    bool Result = true;
    for (const auto& Fragment : Fragmenten)
        if (!PutFragment(*Fragment)) Result = false;
    return Result;
}

bool TmodSquitXOClientKoppeling::PutFragment(const TSxoDocument& Fragment) {
    // The number passed here is part of the assertion's location data and is kept as it stands.
    KormAssertAt(std::filesystem::exists(Fragment.Document()),
                 Format("Het document dat naar Squit XO gestuurd moet worden, \"%s\", bestaat niet.",
                        Fragment.Document()),
                 "dmSquitXOClientKoppeling", 1297);
    // LoadRtfFragment already escapes the content, so it is placed between <data> tags directly
    // rather than through Element, which would escape it a second time.
    const std::string Data = LoadRtfFragment(Fragment.Document());
    const std::string Bericht = "<putFragment>" + Element("fragmentnaam", Fragment.Fragmentnaam()) +
                                Format("<volgnummer>%d</volgnummer>", Fragment.Volgnummer()) + "<data>" + Data +
                                "</data>" + "<bronsysteem>Orlenvale Quillmark</bronsysteem>" +
                                Element("gebruikercode", Fragment.SxoGebruikercode()) +
                                Element("zaaknummer", Fragment.SxoZaakNummer()) + "</putFragment>";
    std::string Error;
    // The fragment always goes to area 1, and only the bool reaches the caller because Error stays
    // local.
    return Transport().CallClient(1, Transport().GetSettings(1, sxoDocument), Bericht, Error);
}

std::string TmodSquitXOClientKoppeling::LoadRtfFragment(const std::string& Document) {
    // The extension comparison is exact, so "x.RTF" or "x.Rtf" raises the unknown-extension
    // Exception.
    if (!std::filesystem::is_regular_file(Document)) throw Exception(Format("Kan document '%s' niet vinden", Document));
    const std::string Extensie = std::filesystem::path(Document).extension().string();
    if (Extensie != ".rtf") throw Exception(Format("Document heeft een onbekende extensie: %s.", Extensie));
    std::ifstream In(Document, std::ios::binary);
    std::stringstream Buffer;
    Buffer << In.rdbuf();
    const std::string Inhoud = Buffer.str();
    // Read as lines (CR LF, LF or CR ends one), each written back with CR LF.
    std::string Tekst;
    size_t Begin = 0;
    while (Begin < Inhoud.size()) {
        // When no line break remains, npos is clamped to the size, so the last line is copied even
        // without a terminator. For example, "a\r\nb\rc" becomes "a\r\nb\r\nc\r\n". Empty lines
        // are kept, and an empty file gives an empty text.
        const size_t Eind = std::min(Inhoud.find_first_of("\r\n", Begin), Inhoud.size());
        Tekst.append(Inhoud, Begin, Eind - Begin).append(cCrLf);
        // Only CR directly followed by LF counts as a single break. A lone CR or LF skips one
        // character.
        const bool CrLf = Eind + 1 < Inhoud.size() && Inhoud[Eind] == '\r' && Inhoud[Eind + 1] == '\n';
        Begin = Eind + (CrLf ? 2 : 1);
    }
    return XmlEscape(Tekst);
}

// ------------------------------------------------------------------ questions

bool TmodSquitXOClientKoppeling::GetZaak(const std::string& SxoSleutel, std::string& Zaak) {
    // Clearing first means Zaak is empty if the message cannot even be built. After Call it holds
    // the raw reply, even when false is returned later.
    Zaak.clear();
    SquitXOWaitingSetMessage("Ophalen zaak...");
    const std::string Bericht = "<getZakenLijst><maximumAantal>1</maximumAantal>" + Element("sxoSleutel", SxoSleutel) +
                                "<zaaksoort/><startdatum/><einddatum/></getZakenLijst>";
    if (!Call(1, sxoBeantwoordVraag, Bericht, Zaak)) {
        LogDebug("CallClient retourneert false.");
        return false;
    }
    TXmlDocument Doc;
    if (!Doc.LoadXml(Zaak)) {
        GlobalLog->AddLogFmt(ltError, "ParseError in xml van CallClient: %s line: %d.",
                             {Doc.ParseError().Reason, Doc.ParseError().Line});
        return false;
    }
    // The reply counts as a case only when a zaakDetail element appears anywhere in it. A
    // well-formed reply without one falls through to the warning below.
    if (Doc.SelectSingleNode("//zaakDetail")) {
        SquitXOWaitingSetMessage("Gegevens zaak ontvangen.");
        return true;
    }
    const std::string Tekst = Format("SquitXO retourneert geen zaak bij SxoSleutel %s.", SxoSleutel);
    GlobalLog->AddLog(ltStandard, Tekst);
    // In the web server there is no user to show a dialog to, so the text is raised instead.
    // Elsewhere it becomes a warning and false.
    if (Transport().DraaitInWebserver()) throw Exception(Tekst);
    DataMessage(mtWarning, Tekst);
    return false;
}

// Asks for at most 100 cases of zaaksoort KORM, with no key and no date range.
bool TmodSquitXOClientKoppeling::GetZakenLijst(std::string& ZakenLijst) {
    return Call(1, sxoBeantwoordVraag,
                "<getZakenLijst><maximumAantal>100</maximumAantal><sxoSleutel/><zaaksoort>KORM</zaaksoort>"
                "<startdatum/><einddatum/></getZakenLijst>",
                ZakenLijst);
}

// This overload filters by start and end date, each written as yyyymmdd, and leaves zaaksoort
// empty.
bool TmodSquitXOClientKoppeling::GetZakenLijst(TDateTime StartDatum, TDateTime EindDatum, std::string& ZakenLijst) {
    return Call(1, sxoBeantwoordVraag,
                "<getZakenLijst><maximumAantal>100</maximumAantal><sxoSleutel/><zaaksoort/><startdatum>" +
                    FormatDateTime("yyyymmdd", StartDatum) + "</startdatum>" + "<einddatum>" +
                    FormatDateTime("yyyymmdd", EindDatum) + "</einddatum>" + "</getZakenLijst>",
                ZakenLijst);
}

bool TmodSquitXOClientKoppeling::GetLocatieDossier(int GebiedID, int SxoSleutel, std::string& LocDXML) {
    // Keys below 1 are rejected before any message is sent.
    if (SxoSleutel < 1) throw Exception("GetLocatieDossier krijgt geen SxoSleutel mee.");
    SquitXOWaitingSetMessage("Ophalen locatiedossier...");
    const bool Result =
        Call(GebiedID, sxoLocatieDossier,
             Format("<getLocatieDossier><locatieDossierNr>%d</locatieDossierNr></getLocatieDossier>", SxoSleutel),
             LocDXML);
    // The received message is shown whether or not Call succeeded.
    SquitXOWaitingSetMessage("Gegevens locatiedossier ontvangen.");
    return Result;
}

bool TmodSquitXOClientKoppeling::GetLocatieDossierLijst(int GebiedID, TSxoLocDStatus Filter,
                                                        std::string& LocDLijstXML) {
    // Only sxoLocDStatusA sends "A". Every other filter value sends "V".
    return Call(GebiedID, sxoLocatieDossier,
                std::string("<getLocatieDossierLijst><filter>") + (Filter == sxoLocDStatusA ? "A" : "V") +
                    "</filter>" + "</getLocatieDossierLijst>",
                LocDLijstXML);
}

bool TmodSquitXOClientKoppeling::GetReferentieTabel(int GebiedID, const std::string& Tabelnaam,
                                                    std::string& ReferentieTabelXML) {
    return Call(GebiedID, sxoReferentieTabel,
                "<getReferentieTabel>" + Element("tabelnaam", Tabelnaam) + "</getReferentieTabel>",
                ReferentieTabelXML);
}

bool TmodSquitXOClientKoppeling::GetReferentieTabellen(int GebiedID, std::string& ReferentieTabellenXML) {
    return Call(GebiedID, sxoReferentieTabel, "<getReferentieTabellen/>", ReferentieTabellenXML);
}

// ------------------------------------------------------------------ outgoing cases

std::string TmodSquitXOClientKoppeling::MaakBetrokkeneXML(int PersoonID) {
    // At most one row is expected, because the query looks up a single persoonid.
    auto q = MainDb().OpenQueryFmt(
        "select ISRECHTSPERSOON, SOFINUMMER, GEBOORTEDATUM, ACHTERNAAM, TUSSENVOEGSEL, VOORLETTERS, VOORNAAM, "
        "GESLACHT, TELEFOONNUMMER, EMAILADRES, STRAATNAAM, STRAATNUMMER, STRAATLETTER, POSTCODE, PLAATS from "
        "persoon where persoonid = %d",
        {PersoonID});
    // Without a row every value is NULL: empty texts and 0.
    const bool Leeg = q->Eof();
    auto Tekst = [&](const char* Veld) { return Leeg ? std::string() : q->FieldByName(Veld).AsString(); };
    auto Getal = [&](const char* Veld) { return Leeg ? 0 : q->FieldByName(Veld).AsInteger(); };
    // The same address block serves as both the correspondence and visiting address of a legal
    // person. For a natural person it is appended after the personal fields.
    const std::string Adres = "<adres>" + Element("straat", Tekst("STRAATNAAM")) +
                              Format("<huisnummer>%d</huisnummer>", Getal("STRAATNUMMER")) +
                              Element("huisletter", Tekst("STRAATLETTER")) + Element("postcode", Tekst("POSTCODE")) +
                              Element("plaatsnaam", Tekst("PLAATS")) + "</adres>";
    // Any value other than 1, including 0 for a missing row, produces the natural-person layout.
    if (Getal("ISRECHTSPERSOON") == 1) {
        const std::string Naam = Tekst("ACHTERNAAM");
        // The surname column supplies the statutory, trade and zaak names alike. The remaining
        // legal-person fields are sent empty.
        return "<rechtspersoon><correspondentieadres>" + Adres + "</correspondentieadres><bezoekadres>" + Adres +
               "</bezoekadres>" + Element("statutaireNaam", Naam) + "<rechtsvorm></rechtsvorm>" +
               Element("telefoonnummer", Tekst("TELEFOONNUMMER")) + "<faxnummer></faxnummer>" +
               Element("handelsnaam", Naam) + "<handelsRegisternummer></handelsRegisternummer>" +
               Element("zaakNaam", Naam) + "</rechtspersoon>";
    }
    // Guarded like the lambdas, so a missing person gives date 0 instead of reading a field of an
    // empty result.
    const TDateTime Geboortedatum = Leeg ? 0 : q->FieldByName("GEBOORTEDATUM").AsDateTime();
    return Element("bsnummer", Tekst("SOFINUMMER")) +
           Element("geboortedatum", FormatDateTime("yyymmddhhnnsszz", Geboortedatum)) +
           Element("achternaam", Tekst("ACHTERNAAM")) + Element("voorvoegselAchternaam", Tekst("TUSSENVOEGSEL")) +
           Element("voorletters", Tekst("VOORLETTERS")) + Element("roepnaam", Tekst("VOORNAAM")) +
           Element("geslachtsaanduiding", Tekst("GESLACHT")) + Element("telefoonnummer", Tekst("TELEFOONNUMMER")) +
           Element("emailadres", Tekst("EMAILADRES")) + Adres;
}

std::string TmodSquitXOClientKoppeling::MaakZaak(int ProcesNr) {
    int SubjectID = -1;
    std::string LocDSleutel;
    {
        // The subject is found through the process row's subjectnr. A process without a subject
        // raises the Exception below.
        auto q = MainDb().OpenQueryFmt(
            "select subjectid, SXOLOCDSLEUTEL from subject where subjectid in (select subjectnr from proces where "
            "procesid = %d)",
            {ProcesNr});
        if (q->Eof()) throw Exception("TmodSquitXOClientKoppeling.MaakZaak: Kan subject niet terugvinden bij proces?");
        SubjectID = q->Fields(0).AsInteger();
        LocDSleutel = q->Fields(1).AsString();
    }
    // Without a location dossier key no case is sent.
    if (LocDSleutel.empty()) throw Exception("TmodSquitXOClientKoppeling.MaakZaak: geen locatiedossiernr?");
    // Without modData the login name of gebruikerid 0 is used.
    const std::string Inlognaam = MainDb().GetTextFmt("select inlognaam from gebruiker where gebruikerid = %d",
                                                  {modData ? modData->Gebruikernummer() : 0});
    std::string Registratienummer, Zaaktype;
    {
        // The case row comes from the process's zaak id. Its registratienummer becomes
        // sleutelKORM, and its ZAAKTYPE must be set.
        auto q = MainDb().OpenQueryFmt("select * from zaak where zaakid = %d", {modDataParent->GetZaakID(ProcesNr)});
        if (q->Eof()) throw Exception("TmodSquitXOClientKoppeling.MaakZaak: Kan zaak niet terugvinden bij proces?");
        Registratienummer = q->FieldByName("REGISTRATIENUMMER").AsString();
        Zaaktype = q->FieldByName("ZAAKTYPE").AsString();
    }
    if (Zaaktype.empty())
        throw Exception(
            "TmodSquitXOClientKoppeling.MaakZaak: Proces is niet gekoppeld aan extern zaaktype van SquitXO.");
    const std::string Beschrijving = modDataParent->GetZaakTypeBeschrijving(Zaaktype);

    std::string Bericht = "<putZaak>" + Element("locatiedossierNr", LocDSleutel) +
                          Element("sleutelKORM", Registratienummer) + Element("gebruikerNaam", Inlognaam) +
                          Element("zaakType", Zaaktype) + Element("startdatum", FormatDateTime("yyyymmdd", Now())) +
                          Element("omschrijving", Beschrijving + " (in KORM geïnitieerd)");
    // The applicant is the lowest person id holding role 0. For example, role-0 persons {7, 3}
    // give 3.
    const std::vector<int> Aanvragers =
        Personen(Format("select distinct(persoonnr) from rolpersoon where subjectnr = %d and rolnr = 0", SubjectID));
    const int Aanvrager = Aanvragers.empty() ? -1 : Aanvragers.front();
    // With no role-0 person the aanvrager element is omitted altogether.
    if (Aanvrager != -1) Bericht += "<aanvrager>" + MaakBetrokkeneXML(Aanvrager) + "</aanvrager>";
    Bericht += "<overigeBetrokkenen>";
    // Every person on any of the subject's roles, in ascending order, except the applicant. For
    // example, persons {3, 5, 7} with applicant 3 add betrokkenen 5 and 7.
    for (int Persoon : Personen(Format("select distinct(persoonnr) from rolpersoon where subjectnr = %d", SubjectID)))
        if (Persoon != Aanvrager) Bericht += "<betrokkene>" + MaakBetrokkeneXML(Persoon) + "</betrokkene>";
    Bericht += "</overigeBetrokkenen></putZaak>";
    // The full message is logged at debug level before it is sent.
    GlobalLog->AddLog(ltDebug, std::vector<std::string>{"De zaak:", Bericht});
    return Bericht;
}

std::string TmodSquitXOClientKoppeling::GetSxoSleutelFromAntwoord(const std::string& Antwoord) {
    TXmlDocument Doc;
    if (!Doc.LoadXml(Antwoord))
        throw Exception(std::string("Kan antwoord op PutZaak niet verwerken. Antwoord:") + cCrLf + Antwoord + cCrLf +
                        "Foutmelding:" + cCrLf + Doc.ParseError().Reason);
    // The text of the first sxoSleutel element anywhere in the reply. XML that does not parse
    // raises an Exception with the reply and the parse reason.
    return NodeText(Doc.Node(), "//sxoSleutel");
}

// Closer is declared before the waiting message is shown, so it lives until the method ends,
// including when MaakZaak or the reply parsing raises.
bool TmodSquitXOClientKoppeling::PutZaak(int ProcesNr, std::string& SxoSleutel) {
    TSquitXOWaitingCloser Closer;
    SquitXOWaitingShow("Nieuwe zaak aan Squit XO doorgeven...");
    SxoSleutel.clear();
    std::string Antwoord;
    const bool Result = Call(1, sxoOntvangAsynchroon, MaakZaak(ProcesNr), Antwoord);
    // The key is read only after a successful call. On false, SxoSleutel stays empty.
    if (Result) SxoSleutel = GetSxoSleutelFromAntwoord(Antwoord);
    return Result;
}

bool TmodSquitXOClientKoppeling::SluitZaak(int ProcesID) {
    TSquitXOWaitingCloser Closer;
    SquitXOWaitingShow("Afsluiten zaak...");
    const std::string Sleutel = modDataParent->GetSXOZaakNummerFromProces(ProcesID);
    // A process without a Squit XO case key raises an Exception before anything is sent. The reply
    // is not inspected.
    if (Sleutel.empty()) throw Exception("Zaaksleutel niet gevonden bij proces!");
    std::string Antwoord;
    return Call(1, sxoOntvangAsynchroon,
                "<wijzigStatus>" + Element("sxoSleutel", Sleutel) + "<status>gesloten</status>" + "</wijzigStatus>",
                Antwoord);
}

std::string TmodSquitXOClientKoppeling::GetBeschrijving(const char* Tabel, int ID) {
    // Tabel names both the table and its id column. For example, "rechtsvorm" with 1 gives "select
    // beschrijving from rechtsvorm where rechtsvormid = 1". Tabel is built into the query text,
    // and only fixed names are passed to it here.
    return MainDb().GetTextFmt("select beschrijving from %s where %sid = %d", {Tabel, Tabel, ID});
}

std::string TmodSquitXOClientKoppeling::MaakLocatieDossierXML(int SubjectNr) {
    const int Sleutel = modData->GetSxoLocdSleutelBySubjectID(SubjectNr);
    // A subject without a location dossier key (below 1) is rejected before any company data is
    // read.
    if (Sleutel < 1)
        throw Exception("Het subject bestaat niet, of heeft geen gekoppeld Squit LocatieDossier.");
    const int BedrijfID = modDataParent->GetBedrijfIDFromSubjectID(SubjectNr);
    const std::string Soort = MainDb().GetTextFmt("select subjectsoort from subject where subjectid = %d", {SubjectNr});
    if (BedrijfID < 1) throw Exception("Het subject is geen bedrijf. Personen worden nog niet ondersteund.");

    std::string Naam, Straatnaam, Straatnummer, Straatletter, Postcode, Plaats;
    // These values are sent when no bedrijf row exists for the id.
    int Vorm = 1, Type = 4, Rechtsvorm = 1;
    {
        auto q = MainDb().OpenQueryFmt(
            "select naam, handelsnaam, straatnaam, straatnummer, straatletter, postcode, plaats, ondernemingsvormnr,  "
            "ondernemingstypenr, rechtsvormnr from bedrijf where bedrijfid = %d",
            {BedrijfID});
        if (!q->Eof()) {
            Naam = q->FieldByName("NAAM").AsString();
            Straatnaam = q->FieldByName("STRAATNAAM").AsString();
            Straatnummer = q->FieldByName("STRAATNUMMER").AsString();
            Straatletter = q->FieldByName("STRAATLETTER").AsString();
            Postcode = q->FieldByName("POSTCODE").AsString();
            Plaats = q->FieldByName("PLAATS").AsString();
            Vorm = q->FieldByName("ONDERNEMINGSVORMNR").AsInteger();
            Type = q->FieldByName("ONDERNEMINGSTYPENR").AsInteger();
            Rechtsvorm = q->FieldByName("RECHTSVORMNR").AsInteger();
        }
    }
    const std::string TypeTekst = GetBeschrijving("ondernemingstype", Type);
    const std::string VormTekst = GetBeschrijving("ondernemingsvorm", Vorm);
    const std::string RechtsvormTekst = GetBeschrijving("rechtsvorm", Rechtsvorm);
    // Spelled so in the reference table.
    const std::string Alcohol = VormTekst == "alcholovrij" ? "false" : "true";
    const std::string Id = IntToStr(BedrijfID);
    // Counts the company's machines per speelautotypenr: 2 counts toward behendigheidsautomaten
    // and 1 toward kansspelautomaten. GetInteger falls back to 0.
    const int Behendigheid = MainDb().GetInteger(
        "select count(speelautoid) from speelauto where bedrijfnr = " + Id + " and speelautotypenr = 2", 0);
    const int Kansspel = MainDb().GetInteger(
        "select count(speelautoid) from speelauto where bedrijfnr = " + Id + " and speelautotypenr = 1", 0);

    std::string Lokaliteiten = "<lokaliteiten>";
    {
        auto q = MainDb().OpenQuery("select beschrijving, hoogte, oppervlakte from lokaliteit where bedrijfnr = " + Id);
        for (; !q->Eof(); q->Next())
            Lokaliteiten += "<lokaliteit>" + Element("beschrijving", q->FieldByName("BESCHRIJVING").AsString()) +
                            Element("hoogte", FloatToStrTrim(2, q->FieldByName("HOOGTE").AsFloat() / 100)) +
                            Format("<oppervlakte>%d</oppervlakte>",
                                   RoundHalfEven(q->FieldByName("OPPERVLAKTE").AsFloat() / 100)) +
                            "</lokaliteit>";
    }
    Lokaliteiten += "</lokaliteiten>";
    std::string Terrassen = "<terrassen>";
    {
        auto q = MainDb().OpenQuery(
            "select beschrijving, breedte, lengte, ligging, oppervlakte from terras where bedrijfnr = " + Id);
        for (; !q->Eof(); q->Next())
            Terrassen += "<terras>" + Element("beschrijving", q->FieldByName("BESCHRIJVING").AsString()) +
                         Format("<breedte>%d</breedte>", RoundHalfUp(q->FieldByName("BREEDTE").AsFloat() / 100)) +
                         Format("<lengte>%d</lengte>", RoundHalfUp(q->FieldByName("LENGTE").AsFloat() / 100)) +
                         Element("ligging", q->FieldByName("LIGGING").AsString()) +
                         Format("<oppervlakte>%d</oppervlakte>",
                                RoundHalfUp(q->FieldByName("OPPERVLAKTE").AsFloat() / 100)) +
                         "</terras>";
    }
    Terrassen += "</terrassen>";

    // The house number is sent as the stored text through Element, whereas MaakBetrokkeneXML
    // writes it as an integer.
    const std::string Bericht =
        Format("<putLocatieDossier><id>%d</id>", Sleutel) + Element("naam", Naam) +
        "<statusVolgnummer>10</statusVolgnummer>" + "<bedrijftype>" + Element("ondernemingstype", TypeTekst) +
        Element("ondernemingsvorm", VormTekst) + Element("rechtsvorm", RechtsvormTekst) + Element("soort", Soort) +
        "</bedrijftype>" + "<adres>" + Element("straat", Straatnaam) + Element("huisnummer", Straatnummer) +
        Element("huisletter", Straatletter) + Element("postcode", Postcode) + Element("plaatsnaam", Plaats) +
        "</adres>" + "<alcohol>" + Alcohol + "</alcohol>" +
        Format("<behendigheidsautomaten>%d</behendigheidsautomaten>", Behendigheid) +
        Format("<kansspelautomaten>%d</kansspelautomaten>", Kansspel) + Lokaliteiten + Terrassen +
        "</putLocatieDossier>";
    GlobalLog->AddLog(ltDebug, std::vector<std::string>{"Het locatiedossier:", Bericht});
    return Bericht;
}

bool TmodSquitXOClientKoppeling::PutLocatieDossier(int SubjectNr) {
    SquitXOWaitingSetMessage("Locatiedossier versturen...");
    std::string Antwoord;
    // Building the XML can raise an Exception, for example for a subject that is not a company,
    // and in that case nothing is sent.
    const bool Result = Call(1, sxoLocatieDossier, MaakLocatieDossierXML(SubjectNr), Antwoord);
    SquitXOWaitingSetMessage("Locatiedossier verstuuurd.");  // spelled so
    return Result;
}

bool TmodSquitXOClientKoppeling::PutBeoordelingen(const std::string& BeoordelingenXML, std::string& Error) {
    TSquitXOWaitingCloser Closer;
    SquitXOWaitingShow("Beoordelingen aan Squit XO doorgeven...");
    // The caller's XML goes as it is.
    return Transport().CallClient(1, Transport().GetSettings(1, sxoBeoordelingen), BeoordelingenXML, Error);
}

// Warns about each KORM user whose login name has no matching code in Squit XO's Actor reference
// table. Any std::exception raised inside becomes an error message, so this method does not pass
// one on.
void TmodSquitXOClientKoppeling::ControleerInlogNamen(int GebiedID) {
    try {
        std::string Antwoord;
        GetReferentieTabel(GebiedID, "Actor", Antwoord);
        TXmlDocument Doc;
        Doc.LoadXml(Antwoord);
        // The login name reaches the query as a variable, never as query text.
        pugi::xpath_variable_set Variabelen;
        Variabelen.add("code", pugi::xpath_type_string);
        const pugi::xpath_query Query("//referentieTabel/item[code=$code]", &Variabelen);
        std::string Lijst;
        auto q = MainDb().OpenQuery("select inlognaam, naam from gebruiker");
        for (; !q->Eof(); q->Next()) {
            Variabelen.set("code", q->FieldByName("INLOGNAAM").AsString().c_str());
            // Each missing user's name is added with a leading ", ". For example, ", A, B" is
            // shown as "A, B" after substr(2) removes the first separator.
            if (!Doc.Node().Native().select_node(Query)) Lijst += ", " + q->FieldByName("NAAM").AsString();
        }
        q.Close();
        if (!Lijst.empty())
            DataMessage(mtWarning, std::string("De volgende gebruikers hebben geen overeenkomstig waarde in SquitXO ; ") +
                                       cCrLf + Lijst.substr(2));
    } catch (const std::exception& e) {
        DataMessage(mtError, std::string("Het controleren van de inlognamen van KORM met SquitXO is mislukt!") + cCrLf +
                                 ExceptionMessage(e));
    }
}
