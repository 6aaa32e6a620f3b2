// Case import: a Squit XO case and its location dossier brought into the
// Korm schema as subject, company, process, case, state, persons and roles.
#include "dmData.h"
#include "dmDataParent.h"
#include "dmSquitXOClientKoppeling.h"
#include "dmSquitXOClientKoppelingInternal.h"
#include "qvdblib.h"
#include "qvlib.h"
#include "uKormUtil.h"
#include "uSquitXOForms.h"
#include "uProduktType.h"
#include "uStartZaakLogic.h"

using namespace sxo;

namespace {

// Role of a legal person made from a case.
constexpr int cRolRechtspersoon = 10;

// A case document: loaded when the text is one, else empty.
std::unique_ptr<TXmlDocument> LaadZaak(const std::string& Tekst) {
    // Always returns a document, empty when the text is empty, so callers can test for a root
    // element (as AddOrUpdateZaak does) instead of checking for a missing document.
    auto Doc = std::make_unique<TXmlDocument>();
    if (!Tekst.empty()) Doc->LoadXml(Tekst);
    return Doc;
}

// The day number of a StUF time stamp as the column writer takes a date;
// '' (no date) when the text is empty.
std::string Dagnummer(const std::string& Tijdstempel) {
    // Blank or whitespace-only stamps give an empty string, which the column writers treat as no
    // date; any other stamp is converted to a date-time and rounded to a whole day number.
    if (Trim(Tijdstempel).empty()) return {};
    return IntToStr(RoundHalfEven(TimestampToDateTime(Tijdstempel)));
}

void SchrijfPersoon(int PersoonID, const char* Kolom, int Soort, const std::string& Waarde) {
    // Writes one PERSOON column for the row whose PERSOONID is PersoonID; Soort tells the writer
    // how to read the text value (text, integer or date).
    UpdateTableField("PERSOON", Kolom, Soort, PersoonID, "PERSOONID", Waarde);
}

// The address columns of a person from an address element; the addition
// is a child of the party itself.
void SchrijfPersoonAdres(int PersoonID, const TXmlNode& Adres, const TXmlNode& Partij) {
    SchrijfPersoon(PersoonID, "STRAATNAAM", ckText, NodeText(Adres, "straatnaam"));
    SchrijfPersoon(PersoonID, "STRAATNUMMER", ckInteger, NodeText(Adres, "huisnummer"));
    // The house letter and the party's addition are joined without a separator, so letter "A" and
    // addition "2" become "A2" in STRAATLETTER.
    SchrijfPersoon(PersoonID, "STRAATLETTER", ckText,
                   NodeText(Adres, "huisletter") + NodeText(Partij, "huisnummertoevoeging"));
    SchrijfPersoon(PersoonID, "POSTCODE", ckText, NodeText(Adres, "postcode"));
    SchrijfPersoon(PersoonID, "PLAATS", ckText, NodeText(Adres, "plaatsnaam"));
}

// True only for a present node with at least one child element; an address element that is there
// but empty counts as absent.
bool HeeftKinderen(const TXmlNode& Node) { return Node && !Node.ChildElements().empty(); }

int CreatePersoon(const std::string& Nummer, int SubjectID, int RolNr, int SxoNr, int ProdukttypeNr) {
    const int PersoonID = MainDb().GetAnyID("GEN_PERSOONID");
    // A new person starts with a fixed name that UpdatePersoonFromNode or
    // UpdateRechtspersoonFromNode overwrites right after; the BSN or KvK number goes into
    // sofinummer, and an SxoNr of 0 is stored as NULL rather than 0.
    MainDb().ExecuteSQLStatementFmt(
        "insert into persoon (persoonid, naam,               sofinummer, rechtspersoonnr, sxonr ) values (%d,        "
        "'roxitpersonnew', '%s',     -1,              %s)",
        {PersoonID, SQLQuote(Nummer), SxoNr == 0 ? std::string("NULL") : IntToStr(SxoNr)});
    // A person created here always gets the role RolNr on the subject for this product type, so
    // callers must not add the role again.
    modDataParent->AddRolPersoon(RolNr, PersoonID, ProdukttypeNr, SubjectID, Now());
    return PersoonID;
}

int FindPersoonByNaamGeboortedatum(const TXmlNode& Node) {
    const std::string Voorvoegsel = NodeText(Node, "voorvoegsel");
    const std::string Geboortedatum = Dagnummer(NodeText(Node, "geboortedatum"));
    // The backend keeps Oracle's rule that '' is NULL, so an empty prefix
    // is compared as NULL; "= ''" would find no one.
    const std::string Tussenvoegsel =
        Voorvoegsel.empty() ? std::string("tussenvoegsel IS NULL") : "tussenvoegsel = '" + SQLQuote(Voorvoegsel) + "'";
    // Matches on surname, prefix and birth date together, so two persons with the same name but
    // different dates are not confused.
    auto q = MainDb().OpenQueryFmt("select persoonid from persoon where achternaam = '%s' and %s and geboortedatum = %s",
                               {SQLQuote(NodeText(Node, "geslachtsnaam")), Tussenvoegsel,
                                Geboortedatum.empty() ? std::string("NULL")
                                                      : DateTimeToSQL(dtOracle, StrToInt(Geboortedatum))});
    int Result = -1;
    for (; !q->Eof(); q->Next())  // the first row: lowest key
        if (Result == -1 || q->Fields(0).AsInteger() < Result) Result = q->Fields(0).AsInteger();
    // Returns -1 when no row matches, which tells GetOrCreatePersoon to create the person.
    return Result;
}

int GetOrCreatePersoon(const TXmlNode& Node, int SubjectID, int ProdukttypeNr) {
    const int RolNr = TmodSquitXOClientKoppeling::GetRolNrFromSxoRol(NodeText(Node, "sxoRol"));
    const std::string Bsn = NodeText(Node, "bsn");
    const int SxoNr = StrToIntOrZero(NodeText(Node, "sxoNr"));
    // Looks the person up first by BSN, then by Squit XO number, then by name and birth date; each
    // step runs only while the previous one returned -1.
    int PersoonID = Bsn.empty() ? -1 : modDataParent->GetIdFromBSN(Bsn, "Persoon");
    if (PersoonID == -1) PersoonID = modData->GetPersoonIdFromSxoNr(SxoNr);
    if (PersoonID == -1) PersoonID = FindPersoonByNaamGeboortedatum(Node);
    if (PersoonID == -1) return CreatePersoon(Bsn, SubjectID, RolNr, SxoNr, ProdukttypeNr);
    // Only -1 means not found; any other value below 1, such as 0, is rejected instead of being
    // linked or used to create a person.
    if (PersoonID < 1) throw Exception(Format("Geen geldig persoonid gevonden: %d", PersoonID));
    // A person found by any of the three lookups is linked to the subject with the role mapped
    // from sxoRol, at the current time.
    modDataParent->AddRolPersoon(RolNr, PersoonID, ProdukttypeNr, SubjectID, Now());
    return PersoonID;
}

void UpdatePersoonFromNode(const TXmlNode& Node, int PersoonID) {
    SchrijfPersoon(PersoonID, "ACHTERNAAM", ckText, NodeText(Node, "geslachtsnaam"));
    SchrijfPersoon(PersoonID, "VOORNAAM", ckText, NodeText(Node, "roepnaam"));
    SchrijfPersoon(PersoonID, "VOORLETTERS", ckText, NodeText(Node, "voorletters"));
    SchrijfPersoon(PersoonID, "TUSSENVOEGSEL", ckText, NodeText(Node, "voorvoegsel"));
    SchrijfPersoon(PersoonID, "GESLACHT", ckText, NodeText(Node, "geslachtsaanduiding"));
    // The birth date goes through Dagnummer, so an empty or missing date is written as no date.
    SchrijfPersoon(PersoonID, "GEBOORTEDATUM", ckDate, Dagnummer(NodeText(Node, "geboortedatum")));
    SchrijfPersoon(PersoonID, "TELEFOONNUMMER", ckText, NodeText(Node, "telefoonnummer"));
    const TXmlNode Adres = Node.SelectSingleNode("adres");
    // The address columns are rewritten only when the party has an address with child elements;
    // otherwise the stored address stays as it is.
    if (HeeftKinderen(Adres)) SchrijfPersoonAdres(PersoonID, Adres, Node);
}

int GetOrCreateRechtspersoon(const TXmlNode& Node, int SubjectID, int ProdukttypeNr) {
    const std::string Kvk = NodeText(Node, "handelsRegisternummer");
    // The KvK number is looked up with the same BSN lookup as natural persons, and an empty number
    // skips the lookup and creates a new legal person.
    const int PersoonID = Kvk.empty() ? -1 : modDataParent->GetIdFromBSN(Kvk, "Persoon");
    if (PersoonID == -1) return CreatePersoon(Kvk, SubjectID, cRolRechtspersoon, 0, ProdukttypeNr);
    // A legal person that already exists is returned without a role being added; only a newly
    // created one gets cRolRechtspersoon through CreatePersoon.
    if (PersoonID > 0) return PersoonID;
    throw Exception(Format("Geen geldig persoonid gevonden voor kvk %s: %d", Kvk, PersoonID));
}

void UpdateRechtspersoonFromNode(const TXmlNode& Node, int PersoonID) {
    std::string Naam = NodeText(Node, "zaakNaam");
    // The trade name takes precedence, and the statutory name is used only when it is empty.
    if (Naam.empty()) Naam = NodeText(Node, "statutaireNaam");
    SchrijfPersoon(PersoonID, "ACHTERNAAM", ckText, Naam);
    SchrijfPersoon(PersoonID, "ISRECHTSPERSOON", ckInteger, "1");
    // For a legal person, the person columns for place and date of birth hold the statutory seat
    // and the start date.
    SchrijfPersoon(PersoonID, "GEBOORTEPLAATS", ckText, NodeText(Node, "statutaireZetel"));
    SchrijfPersoon(PersoonID, "GEBOORTEDATUM", ckDate, Dagnummer(NodeText(Node, "datumAanvang")));
    SchrijfPersoon(PersoonID, "TELEFOONNUMMER", ckText, NodeText(Node, "telefoonnummer"));
    SchrijfPersoon(PersoonID, "FAXNUMMER", ckText, NodeText(Node, "faxnummer"));
    TXmlNode Adres = Node.SelectSingleNode("correspondentieadres");
    // The correspondence address is preferred; the visiting address is used only when the
    // correspondence address has no child elements.
    if (!HeeftKinderen(Adres)) Adres = Node.SelectSingleNode("bezoekadres");
    if (HeeftKinderen(Adres)) SchrijfPersoonAdres(PersoonID, Adres, Node);
}

void VerwerkBetrokkenen(const TXmlNode& Partijen, int SubjectID, int ProdukttypeNr) {
    // A missing parties element (no applicant or no external parties) is skipped quietly.
    if (!Partijen) return;
    for (const TXmlNode& Partij : Partijen.ChildElements()) {
        // Only elements named rechtspersoon are handled as legal persons; every other child
        // element is handled as a natural person. In both cases the ID is fetched or created
        // first, and the columns are written after.
        if (Partij.LocalName() == "rechtspersoon")
            UpdateRechtspersoonFromNode(Partij, GetOrCreateRechtspersoon(Partij, SubjectID, ProdukttypeNr));
        else
            UpdatePersoonFromNode(Partij, GetOrCreatePersoon(Partij, SubjectID, ProdukttypeNr));
    }
}

void MaakContactpersoon(const TXmlDocument& Doc, std::string& Aanvraagnaam, std::string& Contactpersoon) {
    LogDebug("Contactpersoon maken.");
    TXmlNode Persoon;
    if (const TXmlNode Aanvrager = Doc.SelectSingleNode("//zaak/aanvrager")) {
        LogDebug("Aanvrager toegewezen.");
        const auto Kinderen = Aanvrager.ChildElements();
        // Only the first child element of the applicant is used for the salutation, whichever kind
        // of party it is.
        if (!Kinderen.empty()) Persoon = Kinderen.front();
    }
    if (Persoon)
        LogDebug("Persoon toegewezen.");
    else
        LogDebug("Node persoon was leeg.");
    // Aanhef fills both out strings from the prefix, surname and gender of that party.
    Aanhef(NodeText(Persoon, "voorvoegsel"), NodeText(Persoon, "geslachtsnaam"),
           NodeText(Persoon, "geslachtsaanduiding"), Aanvraagnaam, Contactpersoon);
    LogDebug("Aanvraagnaam: " + Aanvraagnaam + "; contactpersoon: " + Contactpersoon);
}

void VerwerkPersonen(const TXmlDocument& Hoofdzaak, int ProcesID, int SubjectID, int ProdukttypeNr) {
    LogDebug("VerwerkPersonen");
    std::string Aanvraagnaam, Contactpersoon;
    MaakContactpersoon(Hoofdzaak, Aanvraagnaam, Contactpersoon);
    LogDebug("Contactpersoon verzonnen.");
    // The names are written to the process, the subject and the company before the parties are
    // linked, so they are set even when linking a party fails later.
    MainDb().ExecuteSQLStatementFmt("update proces set aanvraagnaam='%s', contactpersoon='%s' where procesid = %d",
                                {SQLQuote(Aanvraagnaam), SQLQuote(Aanvraagnaam), ProcesID});
    MainDb().ExecuteSQLStatementFmt("update subject set contactpersoon='%s' where subjectid = %d",
                                {SQLQuote(Contactpersoon), SubjectID});
    MainDb().ExecuteSQLStatementFmt("update bedrijf set aanvraagnaam='%s' where subjectnr = %d",
                                {SQLQuote(Contactpersoon), SubjectID});
    // Both the applicant and the external parties are linked to the subject, with the roles taken
    // from their own sxoRol.
    VerwerkBetrokkenen(Hoofdzaak.SelectSingleNode("//zaak/aanvrager"), SubjectID, ProdukttypeNr);
    VerwerkBetrokkenen(Hoofdzaak.SelectSingleNode("//zaak/externeBetrokkenen"), SubjectID, ProdukttypeNr);
}

int GetSubjectIDFromSquitLocatiedossierNummer(int SXOLocDNummer) {
    LogDebugFmt("TmodData.GetSubjectIDFromSquitLocatiedossierNummer(SXOLocDNummer: %d)", {SXOLocDNummer});
    int Result = -1;
    {
        // The key is compared as quoted text, in the same form in which KoppelOfMaakSubject stores
        // it.
        auto q = MainDb().OpenQueryFmt("select subjectid from subject where SXOLOCDSLEUTEL ='%d'", {SXOLocDNummer});
        for (; !q->Eof(); q->Next())  // the first row: lowest key
            if (Result == -1 || q->Fields(0).AsInteger() < Result) Result = q->Fields(0).AsInteger();
    }
    LogDebugFmt("TmodData.GetSubjectIDFromSquitLocatiedossierNummer(SXOLocDNummer: %d): %d", {SXOLocDNummer, Result});
    // Returns the lowest matching subject ID, or -1 when no subject carries this dossier key.
    return Result;
}

// A new subject; SxoLocDSleutel is the SQL text of its dossier key.
int InsertSubject(const std::string& SxoLocDSleutel) {
    const int SubjectID = MainDb().GetAnyID("GEN_SUBJECTID");
    // SxoLocDSleutel is put into the statement as SQL text without quoting, so callers pass a
    // literal such as -1 or an already quoted number.
    MainDb().ExecuteSQLStatementFmt(
        "insert into subject(subjectid, rolgelijk, deleted, sxolocdsleutel, eigenaar) values (%d, 1, 0, %s, '%s')",
        {SubjectID, SxoLocDSleutel, modDataParent->GetCurrentDBGebruikerNaam()});  // quoted already
    return SubjectID;
}

void InsertBedrijfRow(int SubjectID, int Vorm, int Type, int Rechtsvorm) {
    const int BedrijfID = MainDb().GetAnyID("GEN_BEDRIJFID");
    // Every company row is created with doe_integratie set to 1, linked to its subject through
    // subjectnr.
    MainDb().ExecuteSQLStatementFmt(
        "insert into bedrijf(bedrijfid, subjectnr, ondernemingsvormnr, ondernemingstypenr, rechtsvormnr, "
        "doe_integratie) values (%d, %d, %d, %d, %d, 1)",
        {BedrijfID, SubjectID, Vorm, Type, Rechtsvorm});
}

int InsertBedrijfFromZaak() {
    LogDebug("insert nieuw bedrijf obv sxo zaak");
    LogDebug("insert nieuw subject");
    // A case without a location dossier gets a subject with dossier key -1, so it is linked to no
    // dossier.
    const int SubjectID = InsertSubject("-1");
    LogDebug("insert nieuw bedrijf");
    LogDebug("waardes verzinnen tot we meer info uit de zaak kunnen halen");
    // The company classification numbers are fixed here because the case itself gives no
    // classification.
    InsertBedrijfRow(SubjectID, 1, 1, 1);
    return SubjectID;
}

// The rows of a statement as the picker shows them.
TSxoDataset ReadRows(const std::string& SQL) {
    TSxoDataset Result;
    auto q = MainDb().OpenQuery(SQL);
    // Column names are upper-cased, and every value is read as a string, so the picker gets
    // uniform text rows.
    for (const std::string& Naam : q->FieldNames()) Result.Fields.push_back(UpperCase(Naam));
    for (; !q->Eof(); q->Next()) {
        std::vector<std::string> Rij;
        for (int i = 0; i < q->FieldCount(); ++i) Rij.push_back(q->Fields(i).AsString());
        Result.Rows.push_back(std::move(Rij));
    }
    return Result;
}

}  // namespace

int TmodSquitXOClientKoppeling::GetRolNrFromSxoRol(const std::string& SxoRol) {
    LogDebugFmt("GetRolNrFromSxoRol(%s)", {SxoRol});
    // Maps a Squit XO role code to a Korm role number; DH-OD and DH-ODLG share number 3, and any
    // other code, including an empty one, gives 0.
    if (SxoRol == "DH-LG") return 5;
    if (SxoRol == "DH-BS") return 7;
    if (SxoRol == "DH-BSLG") return 4;
    if (SxoRol == "DH-OD" || SxoRol == "DH-ODLG") return 3;
    return 0;
}

void TmodSquitXOClientKoppeling::HaalZaakOp(int SxoSleutel, std::string& ZaakXML) {
    LogDebug("Misschien moeten we de zaak nog ophalen...");
    // Text already handed in by the caller is used as it is, which avoids a second request when
    // the caller has fetched the case.
    if (!ZaakXML.empty()) {
        LogDebug("Zaak was al opgehaald.");
        return;
    }
    LogDebug("Zaak uit SXO ophalen.");
    // A failed question raises, so the import never goes on without the case document.
    if (!GetZaak(IntToStr(SxoSleutel), ZaakXML)) throw Exception("Zaak ophalen faalt.");
}

int TmodSquitXOClientKoppeling::MatchBedrijf(const std::string& LocDXML) {
    TXmlDocument Doc;
    Doc.LoadXml(LocDXML);
    const std::string Postcode = NodeText(Doc.Node(), "//locatieDossier/adres/postcode");
    const int Huisnummer = StrToIntOrZero(NodeText(Doc.Node(), "//locatieDossier/adres/huisnummer"));
    // The waiting window is closed while the pickers are shown and reopened before returning, also
    // when neither picker chose a company.
    SquitXOWaitingClose();
    int Result = -1;
    const TSxoDataset OpAdres = ReadRows(
        Format("select subjectnr, naam, straat, plaats from bedrijf where postcode = '%s' and straatnummer = %d",
               SQLQuote(Postcode), Huisnummer));
    int Gekozen = -1;
    // First, only companies at the dossier's postcode and house number are offered; an empty
    // result or a cancelled picker moves on to the wider list.
    if (!OpAdres.Rows.empty() && SquitXOToonBedrijven(OpAdres, Gekozen) == mrOk) Result = Gekozen;
    if (Result == -1) {
        // The fallback offers every company whose subject has no dossier key (NULL or 0), so a
        // company already linked to another dossier is never offered here.
        const TSxoDataset Ongekoppeld = ReadRows(
            "select subjectnr, naam, straat, plaats from bedrijf where subjectnr in (select subjectid from subject "
            "where (SXOLOCDSLEUTEL IS NULL) or (SXOLOCDSLEUTEL  = 0))");
        if (SquitXOToonBedrijven(Ongekoppeld, Gekozen) == mrOk) Result = Gekozen;
    }
    SquitXOWaitingShow();
    // Returns -1 when both pickers were cancelled, which makes KoppelOfMaakSubject create a new
    // company.
    return Result;
}

int TmodSquitXOClientKoppeling::InsertBedrijfFromLocatieDossier(const std::string& LocDXML) {
    LogDebug("insert nieuw bedrijf obv locatiedossier");
    TXmlDocument Doc;
    Doc.LoadXml(LocDXML);
    int Sleutel = 0;
    // The key reaches the statement only as a whole number.
    if (!ParseWholeNumber(NodeText(Doc.Node(), "//locatieDossier/id"), Sleutel))
        throw Exception("Geen locatiedossier id, kan niet verder.");
    // The parsed key is quoted again before InsertSubject, so the subject stores it in the same
    // form used by the lookups.
    const int SubjectID = InsertSubject("'" + IntToStr(Sleutel) + "'");
    const TXmlNode Type = Doc.SelectSingleNode("//locatieDossier/horeca/bedrijftype");
    // A lookup that returns -1 (no match for the dossier's text) falls back to 1, so every
    // classification column gets a number.
    auto NietNul = [](int Nr) { return Nr == -1 ? 1 : Nr; };
    InsertBedrijfRow(SubjectID, NietNul(modDataParent->GetIDOndernemingsvorm(NodeText(Type, "ondernemingsvorm"))),
                     NietNul(modData->GetOndernemingsType(NodeText(Type, "ondernemingstype"))),
                     NietNul(modDataParent->GetRechtsvorm(NodeText(Type, "rechtsvorm"))));
    // The subject and company rows are committed before UpdateSubjectBedrijf writes the dossier
    // details into them, and that call commits again.
    MainDb().CommitRetaining();
    UpdateSubjectBedrijf(SubjectID, LocDXML, true);
    return SubjectID;
}

int TmodSquitXOClientKoppeling::KoppelOfMaakSubject(int LocDNummer, std::string& LocDXML, bool& IsNew) {
    LogDebug("geen bedrijf");
    int SubjectID = -1;
    if (LocDNummer > 0) {
        // The dossier is always fetched from area 1, and its text is kept in LocDXML so the caller
        // can reuse it.
        GetLocatieDossier(1, LocDNummer, LocDXML);
        // Matching shows pickers, so it runs only on the desktop; in a web server, a dossier that
        // is not linked yet always becomes a new company.
        if (!Transport().DraaitInWebserver()) {
            LogDebug("matching");
            SubjectID = MatchBedrijf(LocDXML);
        }
    }
    // Any result below 1 counts as no match. For example, with dossier key 0 nothing is fetched,
    // IsNew is true, and a company is made from the case alone.
    IsNew = SubjectID < 1;
    if (IsNew) return LocDNummer > 0 ? InsertBedrijfFromLocatieDossier(LocDXML) : InsertBedrijfFromZaak();
    LogDebug("Match gevonden, koppelen.");
    // A matched company is linked by writing the dossier key into its subject, quoted as the
    // lookups expect.
    MainDb().ExecuteSQLStatementFmt("update subject set SXOLOCDSLEUTEL ='%d' where subjectid=%d", {LocDNummer, SubjectID});
    return SubjectID;
}

void TmodSquitXOClientKoppeling::AddOrUpdateZaak(int SubjectID, int SXOZaakNummer, const std::string& HoofdzaakXML,
                                                 const std::string& DeelzaakXML, bool UpdateOnly,
                                                 bool BasisIsHoofdzaak) {
    LogDebugFmt("AddOrUpdateZaak(SubjectID: %d; SXOZaakNummer: %d; HoofdzaakXML, DeelzaakXML: String; UpdateOnly: %s; "
                "BasisIsHoofdzaak: %s)",
                {SubjectID, SXOZaakNummer, BoolToTrueFalse(UpdateOnly), BoolToTrueFalse(BasisIsHoofdzaak)});
    const bool Webserver = Transport().DraaitInWebserver();
    // The case read for the start date, number and type is the main case when the import is based
    // on it, otherwise the sub-case.
    const auto Zaak = LaadZaak(BasisIsHoofdzaak ? HoofdzaakXML : DeelzaakXML);
    // The main case: the basis itself, in a web server the text given for it,
    // else none.
    const auto EigenHoofdzaak = LaadZaak(!BasisIsHoofdzaak && Webserver ? HoofdzaakXML : std::string());
    // When the basis is a sub-case on the desktop, Hoofdzaak refers to an empty document, which
    // later skips the persons.
    const TXmlDocument& Hoofdzaak = BasisIsHoofdzaak ? *Zaak : *EigenHoofdzaak;

    const std::string Start = NodeText(Zaak->Node(), "//zaak/startdatum");
    // An empty start date leaves StartDatum at 0.
    const TDateTime StartDatum = Trim(Start).empty() ? 0 : TimestampToDateTime(Start);
    const std::string Registratienummer = NodeText(Zaak->Node(), "//zaak/identificatie");
    int ProcesID = -1, ProdukttypeNr = -1;
    if (UpdateOnly) {
        LogDebugFmt("updateZaak(StartDatum: %s; Registratienummer: %s; var ProcesID: %d; ProdukttypeNr: %d)",
                    {FormatDateTime("yyyy/mm/dd", StartDatum), Registratienummer, ProcesID, ProdukttypeNr});
        // Updating assumes the case was imported before; the process, case and product type are
        // all found by the Squit XO key.
        ProcesID = modData->GetProcesnrBySxoZaaknr(SXOZaakNummer);
        const int ZaakID = modDataParent->GetZaakIDBySxoZaaksleutel(SXOZaakNummer);
        ProdukttypeNr = modDataParent->GetProduktTypeNrFromProcesID(ProcesID);
        MainDb().ExecuteSQLStatementFmt("update zaak set starttermijn = %s, registratienummer = '%s' where zaakid = %d",
                                    {DateTimeToSQLOrNull(dtOracle, StartDatum), SQLQuote(Registratienummer), ZaakID});
        LogDebug("Zaak geüpdatet.");
    } else {
        LogDebugFmt("addZaak(ZaakDoc, HoofdzaakDoc: IXMLDOMDocument; StartDatum: %s; Registratienummer: %s; var "
                    "ProcesID: %d; ProdukttypeNr: %d)",
                    {FormatDateTime("yyyy/mm/dd", StartDatum), Registratienummer, ProcesID, ProdukttypeNr});
        std::string Zaaktype = NodeText(Zaak->Node(), "//zaak/categorie/type");
        std::string Onderdeel;
        // In a web server the type comes from sxozaaktype, and the main case must give an
        // onderdeelCode; on the desktop the part stays empty.
        if (Webserver) {
            Zaaktype = NodeText(Zaak->Node(), "//zaak/categorie/sxozaaktype");
            Onderdeel = NodeText(Hoofdzaak.Node(), "//zaak/onderdeelCode");
            if (Onderdeel.empty()) throw Exception("Hoofdzaak bevat geen onderdeelCode.");
        }
        LogDebugFmt("addZaak -- zaaktype: %s; onderdeel: %s", {Zaaktype, Onderdeel});
        if (Zaaktype.empty()) throw Exception("Geen zaaktype gevonden in zaak SXO.");
        // The type and part choose an edge code, and that code chooses the product type of the new
        // process.
        const std::string EdgeCode = modData->GetEdgeCodeByZaaktype(Zaaktype, Onderdeel, true);
        ProdukttypeNr = GetProduktTypeNrByEdgeCode(EdgeCode);
        LogDebugFmt("addZaak -- edgecode: %s; produkttypeNr: %d", {EdgeCode, ProdukttypeNr});
        TStartZaakLogic StartZaak;
        // CheckProces makes or finds the process for this subject and key, and returns the process
        // ID that the persons are written against.
        ProcesID = StartZaak.CheckProces(true, StartDatum, ProdukttypeNr, Registratienummer, EdgeCode, SubjectID,
                                         SXOZaakNummer);
        if (Webserver) {
            const std::string Tekst = NodeText(Hoofdzaak.Node(), "//zaak/sxoSleutel");
            int HoofdzaakNr = 0;
            // Outside input reaches the statement only as a whole number.
            if (!ParseWholeNumber(Tekst, HoofdzaakNr))
                throw Exception(Format("Ongeldige sxoSleutel van de hoofdzaak: '%s'", Tekst));
            // Links the new case to its main case by the main case's Squit XO key; this is done
            // only in a web server.
            MainDb().ExecuteSQLStatementFmt("update zaak set HOOFDZAAKNR = %d where zaakid = %d",
                                        {HoofdzaakNr, modDataParent->GetZaakIDBySxoZaaksleutel(SXOZaakNummer)});
        }
        LogDebug("Nieuwe zaak toegevoegd.");
        // The new case is committed before the persons are handled, so it is kept even if linking
        // a person raises.
        MainDb().CommitRetaining();
    }
    // Without a main-case document (a sub-case on the desktop) there are no
    // parties to read, and the names must not be blanked.
    if (Hoofdzaak.DocumentElement())
        VerwerkPersonen(Hoofdzaak, ProcesID, SubjectID, ProdukttypeNr);
    else
        LogDebug("Geen hoofdzaak, personen niet verwerkt.");
    // Commits the person and case changes of both the add path and the update path.
    MainDb().CommitRetaining();
}

int TmodSquitXOClientKoppeling::UpdateSquitSubjectFromSquit(int SXOZaakNummer) {
    // The closer is declared before the window is shown, so the window is closed whichever way
    // this call ends.
    TSquitXOWaitingCloser Closer;
    SquitXOWaitingShow("Controle status zaak...");
    std::string DeelzaakXML, HoofdzaakXML;
    // Passing -1 as the sub-case key makes the given key the main case. Both texts start empty, so
    // the case is fetched.
    return UpdateSquitSubjectFromSquit(-1, SXOZaakNummer, DeelzaakXML, HoofdzaakXML);
}

int TmodSquitXOClientKoppeling::UpdateSquitSubjectFromSquit(int SXODeelZaakNummer, int SXOHoofdzaakNummer,
                                                            std::string& DeelzaakXML, std::string& HoofdzaakXML) {
    LogDebug("UpdateSquitSubjectFromSquit");
    // For example, (-1, 123) imports main case 123 into HoofdzaakXML, and (45, 123) imports
    // sub-case 45 into DeelzaakXML.
    const bool BasisIsHoofdzaak = SXODeelZaakNummer == -1 && SXOHoofdzaakNummer != -1;
    const int Sleutel = BasisIsHoofdzaak ? SXOHoofdzaakNummer : SXODeelZaakNummer;
    // ZaakXML is a reference, so a fetched case text flows back to the caller's string.
    std::string& ZaakXML = BasisIsHoofdzaak ? HoofdzaakXML : DeelzaakXML;
    HaalZaakOp(Sleutel, ZaakXML);

    // A case counts as known once a process carries its key.
    const bool Bekend = modData->GetProcesnrBySxoZaaknr(Sleutel) >= 1;
    int SubjectID = -1;
    if (Bekend) {
        SquitXOWaitingSetMessage("Bekende zaak.");
        SubjectID = modData->GetSubjectIDBySxoZaaknummer(Sleutel);
    }
    bool IsNew = false;
    std::string LocDXML;
    // A subject is searched when the case is new, or when it is known but its subject was not
    // found. Lookup by dossier key comes first, and linking or creating a company comes second.
    if (SubjectID == -1) {
        SquitXOWaitingSetMessage("Op zoek naar het subject.");
        TXmlDocument Zaak;
        Zaak.LoadXml(ZaakXML);
        const int LocDNummer = StrToIntOrMinusOne(NodeText(Zaak.Node(), "//zaak/locatieDossierId"));
        if (LocDNummer > 0) SubjectID = GetSubjectIDFromSquitLocatiedossierNummer(LocDNummer);
        if (SubjectID == -1) SubjectID = KoppelOfMaakSubject(LocDNummer, LocDXML, IsNew);
    }
    const bool Webserver = Transport().DraaitInWebserver();
    // A new case is always added; a known case is updated only in a web server, and on the desktop
    // it is left unchanged.
    if (!Bekend) {
        LogDebug("Geen bekende zaak.");
        AddOrUpdateZaak(SubjectID, Sleutel, HoofdzaakXML, DeelzaakXML, false, BasisIsHoofdzaak);
    } else if (Webserver) {
        AddOrUpdateZaak(SubjectID, Sleutel, HoofdzaakXML, DeelzaakXML, true, BasisIsHoofdzaak);
    }
    // New subjects were already filled from their dossier. Existing ones are refreshed only when
    // they have no running process, or always in a web server.
    if ((modData->CountRunningProces(SubjectID) < 1 || Webserver) && !IsNew) {
        if (LocDXML.empty()) {
            const int LocDSleutel = modData->GetSxoLocdSleutelBySubjectID(SubjectID);
            // The dossier is fetched only when it was not fetched during linking and the subject
            // carries a positive dossier key.
            if (LocDSleutel > 0) GetLocatieDossier(1, LocDSleutel, LocDXML);
        }
        if (!LocDXML.empty()) UpdateSubjectBedrijf(SubjectID, LocDXML, false);
    }
    MainDb().CommitRetaining();
    return SubjectID;
}

void TmodSquitXOClientKoppeling::SynchroniseerSquit() {
    TDateTime StartDatum = Now();
    TDateTime EindDatum = Now() - 3;
    // The dialog can change both dates, and nothing is synchronised when it is not confirmed with
    // OK.
    if (SquitXOBijwerken(StartDatum, EindDatum) != mrOk) return;
    TSquitXOWaitingCloser Closer;
    SquitXOWaitingShow("Zaken synchroniseren...");
    std::string ZakenLijst;
    GetZakenLijst(StartDatum, EindDatum, ZakenLijst);
    TXmlDocument Doc;
    Doc.LoadXml(ZakenLijst);
    // Walks the siblings of the first case element and skips text and other nodes that are not
    // elements.
    for (TXmlNode Zaak = Doc.SelectSingleNode("//zakenLijst/zaak"); Zaak; Zaak = Zaak.NextSibling()) {
        if (!Zaak.IsElement()) continue;
        // Keeps the interface responsive between imports, since each import may take a while.
        SquitXOForms()->ProcessMessages();
        const int Sleutel = StrToIntOrZero(NodeText(Zaak, "sxoSleutel"));
        // Cases whose key is missing or not positive are skipped; each other case is imported as a
        // main case.
        if (Sleutel > 0) UpdateSquitSubjectFromSquit(Sleutel);
    }
}
