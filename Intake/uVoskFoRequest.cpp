// The front-office request: the frame of the processing methods, the two
// virtual slots and the steps the three sequences share (attachments,
// payment, KvK number or BSN, persons from the registries, the case in the
// case store, the form's work, employees and fees).
#include "uVoskFoRequest.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>

#include "Utf8.h"
#include "dmData.h"
#include "dmKORMIniFile.h"
#include "dmStUFbgKoppeling.h"
#include "qvdblib.h"
#include "qvlib.h"
#include "qvlibFiles.h"
#include "uAanvraag.h"
#include "uDataNotifier.h"
#include "uKormDatabase.h"
#include "uKormXmlLib.h"
#include "uLog.h"
#include "uVoskFoRequestInternal.h"
#include "uZakenmagazijnClient.h"
#include "ueDocsClient.h"

using namespace voskfo;

namespace {

// Writes Text into a new file of the folder and renames it onto FileName: an
// old file of that name is replaced, never written through a link.
void SchrijfBestand(const std::string& FileName, const std::string& Text) {
    // The temporary file goes into the target's own folder, so the final rename stays on one
    // filesystem and swaps the file in one step; a bare file name uses the current folder.
    const std::filesystem::path pad(FileName);
    const std::filesystem::path map = pad.has_parent_path() ? pad.parent_path() : std::filesystem::path(".");
    std::string tijdelijk = (map / ".aanvraag.XXXXXX").string();
    // mkstemp replaces the XXXXXX in the string in place and creates and opens a new file that did
    // not exist before, so tijdelijk then holds the real temporary name.
    const int fd = mkstemp(tijdelijk.data());
    if (fd < 0) throw EInOutError(Format("Cannot create file \"%s\". %s", FileName, std::strerror(errno)));
    bool ok = true;
    // write may store fewer bytes than asked, so the loop continues from klaar until all of Text
    // is written or a call fails; an empty Text writes nothing and only creates the file.
    for (size_t klaar = 0; ok && klaar < Text.size();) {
        const ssize_t w = ::write(fd, Text.data() + klaar, Text.size() - klaar);
        // A write interrupted by a signal is retried without counting as a failure.
        if (w < 0 && errno == EINTR) continue;
        ok = w >= 0;
        if (ok) klaar += static_cast<size_t>(w);
    }
    // errno is saved before close, which may change it, so a failed write reports its own reason.
    const int fout = errno;
    // A failing close also counts as a failure, even when every write succeeded.
    ok = (::close(fd) == 0) && ok;
    if (!ok || std::rename(tijdelijk.c_str(), FileName.c_str()) != 0) {
        // If ok is still true here, only the rename failed and errno holds its reason; otherwise
        // the value saved before close is reported.
        const int e = ok ? errno : fout;
        ::unlink(tijdelijk.c_str());
        throw EInOutError(Format("Cannot write file \"%s\". %s", FileName, std::strerror(e)));
    }
}

// A euro amount of the message ("12", "12.50", "12,5") in whole cents,
// rounded half up; false when the text is no such number.
bool EuroNaarCenten(const std::string& Tekst, int& Centen) {
    std::string s = Trim(Tekst);
    bool negatief = false;
    // At most one leading sign is accepted; the sign is applied only after the magnitude is
    // rounded.
    if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
        negatief = s[0] == '-';
        s.erase(0, 1);
    }
    // Only the first '.' or ',' splits the number. In "1.2.3" the fraction "2.3" still holds a
    // separator, so the digit check below rejects it.
    const size_t komma = s.find_first_of(".,");
    const std::string heel = s.substr(0, komma);
    const std::string deel = komma == std::string::npos ? std::string() : s.substr(komma + 1);
    const auto cijfers = [](const std::string& t) {
        return std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    // "" and "." are rejected. ".5" passes with an empty whole part and gives 50 cents, and "12."
    // gives 1200.
    if ((heel.empty() && deel.empty()) || !cijfers(heel) || !cijfers(deel)) return false;
    long long centen = 0;
    for (char c : heel) {
        centen = centen * 10 + (c - '0');
        // Checked digit by digit before the multiplication by 100, so neither the sum nor the
        // cents can overflow; with a 32-bit int the whole part may be at most 21474836 euros.
        if (centen > INT_MAX / 100) return false;
    }
    centen *= 100;
    // The first decimal counts tenths of a euro: "12,5" gives 1200 + 50 = 1250 cents.
    if (deel.size() > 0) centen += (deel[0] - '0') * 10;
    if (deel.size() > 1) centen += deel[1] - '0';
    // Only the third decimal decides rounding, and later digits are ignored: "12,345" gives 1234 +
    // 1 = 1235, and "-0,005" gives -1.
    if (deel.size() > 2 && deel[2] >= '5') ++centen;
    // The rounding can still pass INT_MAX: "21474836.999" gives 2147483600 + 99 + 1 = 2147483700,
    // which is rejected here.
    if (centen > INT_MAX) return false;
    Centen = static_cast<int>(negatief ? -centen : centen);
    return true;
}

}  // namespace

// ---------------------------------------------------------------- life

TVoskFoRequest::TVoskFoRequest()
    : FeDocsClient(std::make_unique<TeDocsClient>(1, "TavroService")),
      FfrmAanvraag(std::make_unique<TfrmAanvraag>()),
      FZakenmagazijnClient(std::make_unique<TZakenmagazijnClient>(1)) {}

TVoskFoRequest::~TVoskFoRequest() { LogDebug("THorecaRequest.Destroy"); }

// ---------------------------------------------------------------- the frame

bool TVoskFoRequest::Verwerk(const char* Methode, bool& Vlag, TXmlDocument& Request, const std::string& SoapMsg,
                             TDateTime Aanvraagdatum, void (TVoskFoRequest::*Volgorde)()) {
    // The commit comes before the message's work starts, so the transaction that follows holds
    // only this message's changes.
    MainDb().CommitRetaining();
    // The lambda is the whole body of the work; VerwerkEnRondAf runs it, then the finish step, and
    // its result is what the caller gets.
    return VerwerkEnRondAf([&] {
        try {
            LogDebug(Methode);
            // Vlag is one of the member flags, set before the common start, so every later step
            // can tell which kind of message it handles; nothing here resets it.
            Vlag = true;
            VerwerkAanvraagAlgemeen(Request, SoapMsg, false, Aanvraagdatum);
            (this->*Volgorde)();
        } catch (const std::exception& e) {
            VoegRedenToe(Format("Fout in %s: %s", Methode, ExceptionMessage(e)), cPrkException);
        }
    });
}

bool TVoskFoRequest::VerwerkHorecaAanvraag(TXmlDocument& Request, const std::string& SoapMsg,
                                           TDateTime Aanvraagdatum) {
    return Verwerk("VerwerkHorecaAanvraag", FIsHorecaAanvraag, Request, SoapMsg, Aanvraagdatum,
                   &TVoskFoRequest::VolgordeHorecaAanvraag);
}

bool TVoskFoRequest::VerwerkEvenementAanvraag(TXmlDocument& Request, const std::string& SoapMsg,
                                              TDateTime Aanvraagdatum) {
    return Verwerk("VerwerkEvenementAanvraag", FIsEvenementAanvraag, Request, SoapMsg, Aanvraagdatum,
                   &TVoskFoRequest::VolgordeEvenementAanvraag);
}

bool TVoskFoRequest::VerwerkWijzigingLeidinggevenden(TXmlDocument& Request, const std::string& SoapMsg,
                                                     TDateTime Aanvraagdatum) {
    return Verwerk("VerwerkWijzigingLeidinggevenden", FIsWijzigingLeidinggevenden, Request, SoapMsg, Aanvraagdatum,
                   &TVoskFoRequest::VolgordeWijzigingLeidinggevenden);
}

bool TVoskFoRequest::VerwerkHorecaAanvraagRetry(TXmlDocument& Request, TDateTime Aanvraagdatum,
                                                const std::string& EDocsID) {
    // The retry flag and the known eDocs ID are set before the normal path runs. The message text
    // is passed empty because eDocs already holds it.
    FIsRetry = true;
    FSoapExternDocID = EDocsID;
    return VerwerkHorecaAanvraag(Request, "", Aanvraagdatum);
}

bool TVoskFoRequest::VerwerkEvenementAanvraagRetry(TXmlDocument& Request, TDateTime Aanvraagdatum,
                                                   const std::string& EDocsID) {
    FIsRetry = true;
    FSoapExternDocID = EDocsID;
    return VerwerkEvenementAanvraag(Request, "", Aanvraagdatum);
}

bool TVoskFoRequest::VerwerkWijzigingLeidinggevendenRetry(TXmlDocument& Request, TDateTime Aanvraagdatum,
                                                          const std::string& EDocsID) {
    FIsRetry = true;
    FSoapExternDocID = EDocsID;
    return VerwerkWijzigingLeidinggevenden(Request, "", Aanvraagdatum);
}

// ---------------------------------------------------------------- slots

void TVoskFoRequest::RegistreerSoapMsg(const std::string& SoapMsg) {
    LogDebug("RegistreerSoapMsg");
    // Only the service path adds a trailing delimiter. The log_directory value is used as it
    // stands, so its own ending decides where the file is written.
    const std::string map = FIsService ? IncludeTrailingPathDelimiter(Instelling("tavroservice_temp", FHuidigGebied))
                                       : Instelling("log_directory", FHuidigGebied);
    // The key comes from the message: masked, so the file stays in the folder.
    const std::string bestand = Format("%saanvraag%s.xml", map, MaskInvalidFileChars(FExterneZaaksleutel));
    // The file is written before it is sent, so if registration fails it stays on disk and the
    // message below gives its absolute path.
    SchrijfBestand(bestand, SoapMsg);
    // The ID is cleared before registering; GetDocumentInfo below looks the document up by this
    // field.
    FSoapExternDocID.clear();
    const std::string mislukt = Format("Registratie soapbericht in eDocs is niet gelukt. Opgeslagen als '%s'.",
                                       std::filesystem::absolute(bestand).string());
    bool geregistreerd = false;
    try {
        geregistreerd = FeDocsClient->AddDocument(FSoapExternDocID, FExterneZaaksleutel, bestand, dtAanvraag,
                                                  "Aanvraag (Soapbericht) afkomstig uit FO", rvVertrouwelijk);
    } catch (const std::exception& e) {
        // A failed send names the kept file too, and why it failed.
        throw Exception(mislukt + " " + ExceptionMessage(e), std::current_exception());
    }
    // A false result without an exception gets the same message, without a cause.
    if (!geregistreerd) throw Exception(mislukt);
    int versie = 0;
    std::unique_ptr<TExternDocument> document = FeDocsClient->GetDocumentInfo(FSoapExternDocID, versie, true);
    std::error_code ec;
    // The error_code overload means a failed delete does not throw. The file is deleted only after
    // registration and the lookup have both succeeded.
    std::filesystem::remove(bestand, ec);
    // The message itself is stored as an attachment with the function "Aanvraag".
    FBijlages.emplace_back("Aanvraag", std::move(document));
}

void TVoskFoRequest::VerwerkAanvraagAlgemeen(TXmlDocument& Request, const std::string& SoapMsg, bool IsZsDms,
                                             TDateTime Aanvraagdatum) {
    // The base class runs first because it sets the message that Request() returns; attachments
    // and payment are read from that message.
    TExternAanvraagRequest::VerwerkAanvraagAlgemeen(Request, SoapMsg, IsZsDms, Aanvraagdatum);
    VerzamelBijlages();
    VerwerkElementBetaalgegevens();
}

// ---------------------------------------------------------------- attachments and payment

void TVoskFoRequest::VerzamelBijlages() {
    LogDebug("VerzamelBijlages");
    // This selects the parent of every docid element, whatever its namespace. An XPath node-set
    // holds each parent once, even when it has two docid children.
    for (const TXmlNode& ouder : Request().SelectNodes("//*[local-name()=\"docid\"]/.."))
        VerwerkBijlage(GetNodeAsDoc(ouder).get());
}

void TVoskFoRequest::VerwerkBijlage(const TXmlDocument* Node) {
    LogDebug("VerwerkBijlage");
    // A parent that could not be turned into a document is skipped without an error.
    if (!Node) return;
    int versie = 0;
    std::unique_ptr<TExternDocument> document = FeDocsClient->GetDocumentInfo(GetNodeText(*Node, "docid"), versie, true);
    // The attachment's function is the docfunctie text next to the docid.
    FBijlages.emplace_back(GetNodeText(*Node, "docfunctie"), std::move(document));
}

void TVoskFoRequest::VerwerkElementBetaalgegevens() {
    LogDebug("VerwerkElementBetaalgegevens");
    FBedrag = StrToIntOrMinusOne(GetNodeText(Request(), "betaalgegevens", "bedrag"));
    // An amount of 0 counts as paid whatever betaald says. Otherwise only the exact text "true"
    // counts, so "True" or "1" leave the message unpaid.
    FBetaald = FBedrag == 0 || GetNodeText(Request(), "betaalgegevens", "betaald") == "true";
}

// ---------------------------------------------------------------- applicant and persons

void TVoskFoRequest::GetBsnOfKvkEnVestigingsnummer() {
    LogDebug("GetBsnOfKvkEnVestigingsnummer");
    // For an event the applicant may be a person or a company. The other kinds read only a company
    // from zaak and do not touch FBsn here.
    if (FIsEvenementAanvraag) {
        const TXmlDocumentPtr aanvrager = VerplichtElement("aanvrager");
        FBsn = GetNodeText(*aanvrager, "bsn");
        // The KvK number is cut to 12 code points and the establishment number to 20.
        FKvk = Knip(GetNodeText(*aanvrager, "kvk", "kvknummer"), 12);
        FVestigingsnummer = Knip(GetNodeText(*aanvrager, "kvk", "vestigingsnummer"), 20);
    } else {
        const TXmlDocumentPtr zaak = VerplichtElement("zaak");
        FKvk = Knip(GetNodeText(*zaak, "zaak", "kvk"), 12);
        FVestigingsnummer = Knip(GetNodeText(*zaak, "zaak", "vestigingsNummer"), 20);
    }
    // Exactly one of KvK and BSN must be filled; both or neither fails. For the kinds that are not
    // events this needs a KvK number, unless an earlier step set FBsn.
    KormAssert(FKvk.empty() != FBsn.empty(),
               "GetBsnOfKvkEnVestigingsnummer: KvK nummer of BSN moet geleverd worden, maar niet allebei.");
    LogDebugFmt("FBsn: %s; FKvk: %s; FVestigingsnummer: %s", {FBsn, FKvk, FVestigingsnummer});
}

void TVoskFoRequest::HaalPersonenOpUitGBA() {
    LogDebug("HaalPersonenOpUitGBA");
    // Every bsn element anywhere in the message is fetched, not only the applicant's.
    for (const TXmlNode& node : Request().SelectNodes("//*[local-name()=\"bsn\"]")) {
        const std::string bsn = node.Text();
        // A BSN that is already known is not fetched again, whether it repeats in the message or
        // came from an earlier step.
        if (FBetrokkenen.count(bsn)) continue;
        std::string persoon, fout;
        bool gevonden = false;
        try {
            gevonden = StUFbg().GetPersoon(bsn, FHuidigGebied, persoon, fout);
        } catch (const std::exception& e) {
            // The exception is caught so that the single throw below names the BSN; gevonden stays
            // false.
            fout = ExceptionMessage(e);  // a failed call names the BSN as well
        }
        if (!gevonden)
            throw Exception(Format("Ophalen persoon met bsn %s uit GBA faalt. Originele foutmelding: %s", bsn, fout));
        FBetrokkenen.emplace(bsn, std::move(persoon));
    }
}

// ---------------------------------------------------------------- the case in the case store

void TVoskFoRequest::RegistreerZaak() {
    LogDebug("RegistreerZaak");
    // The description is built before the existence check, so a failure in building it also
    // happens for a case that already exists.
    const std::string omschrijving = GetZaaktypeOmschrijving();
    // The check on the external key means a repeated run does not create the case twice.
    if (FZakenmagazijnClient->ZaakBestaat(FExterneZaaksleutel)) {
        LogDebug("Zaak bestaat al, niet registreren.");
        return;
    }
    LogDebug("Zaak bestaat nog niet, registreren.");
    // The planned end is given in hours. Unpaid hospitality gets 1680 h (70 days), paid
    // hospitality or a change of managers 1344 h (56 days). For events, NUL_EVENT gets 120 h (5
    // days), GROND 672 h (28 days) and any other type 1008 h (42 days).
    int uren = 1680;
    if (FIsEvenementAanvraag)
        uren = FTypeAangevraagdEvenement == "NUL_EVENT" ? 120 : FTypeAangevraagdEvenement == "GROND" ? 672 : 1008;
    else if (FIsWijzigingLeidinggevenden || FBetaald)
        uren = 1344;
    // TDateTime counts in days, so the hours are divided by 24: 1344 / 24.0 = 56 days after the
    // case store's own clock.
    const TDateTime gepland = FZakenmagazijnClient->Clock() + uren / 24.0;
    // A BIN is made only from a KvK number; a BSN applicant passes an empty one.
    const std::string bin = FKvk.empty() ? std::string() : TmodDataParent::GetBIN(FKvk, FVestigingsnummer);
    FZakenmagazijnClient->CreeerZaak(FExterneZaaksleutel, bin, FBsn, omschrijving, gepland);
}

std::string TVoskFoRequest::GetZaaktypeOmschrijving() {
    if (FIsWijzigingLeidinggevenden) return "Aan- of afmelden beheerders";
    if (FIsEvenementAanvraag) return "Aanvraag evenementenvergunning";
    std::vector<std::string> namen;
    for (const auto& [produktType, info] : FAangevraagdeProduktTypes) namen.push_back(Data().GetProduktType(produktType));
    // The product names are joined with "; " and the whole text is cut to 80 code points, so a
    // long list loses its tail.
    return Knip(JoinStrings(namen, "; "), 80);
}

// ---------------------------------------------------------------- the form's work

void TVoskFoRequest::VerwerkFrmAanvraag() {
    // The form returns one key. It is the sub-person's key for a BSN applicant and the company's
    // otherwise, so the other field keeps its earlier value.
    const int id = FfrmAanvraag->VerwerkAanvraag();
    if (!FBsn.empty())
        FSubpersoonID = id;
    else
        FBedrijfID = id;
    FSubjectID = FfrmAanvraag->SubjectId();
    // Without a company key there is nothing to update in bedrijf.
    if (FBedrijfID < 0) return;
    if (!FHandelsnaam.empty())
        MainDb().ExecuteSQLStatementFmt("update bedrijf set handelsnaam='%s' where bedrijfid=%d",
                                    {SQLQuote(FHandelsnaam, 80), FBedrijfID});
    // KvK and establishment number are written every time and replace whatever the form stored.
    MainDb().ExecuteSQLStatementFmt("update bedrijf set kvknummer='%s', vestigingsnummer='%s' where bedrijfid=%d",
                                {SQLQuote(FKvk), SQLQuote(FVestigingsnummer), FBedrijfID});
}

void TVoskFoRequest::CheckRequirements() {
    LogDebug("CheckRequirements");
    // Both must be known before the later steps attach roles and fees to the subject.
    if (FSubjectID == -1) throw Exception("SubjectID is nog niet bekend.");
    if (FAangevraagdeProduktTypes.empty()) throw Exception("Produkttypes zijn nog niet bekend.");
}

// ---------------------------------------------------------------- employees

void TVoskFoRequest::VerwerkElementenMedewerker() {
    LogDebug("VerwerkElementenMedewerker");
    // Only an interactive run in debug mode asks the question, and a No skips all persons; the
    // service never asks.
    if (Data().DebugMode() && !FIsService &&
        DataMessage(mtConfirmation, "Wilt u betrokkenen toevoegen? (Let op: gebruikt GBA!)", mbYesNo, mrYes) != mrYes)
        return;
    // The element name depends on the kind of message, and hospitality uses "medewerker".
    const char* naam = FIsWijzigingLeidinggevenden ? "beheerder" : FIsEvenementAanvraag ? "leidinggevenden" : "medewerker";
    const std::vector<TXmlNode> elementen = Request().SelectNodes(Format("//*[local-name()=\"%s\"]", naam));
    std::vector<int> lijst;
    for (const TXmlNode& element : elementen) VerwerkElementMedewerker(*GetNodeAsDoc(element), lijst, true);
    // Persons are removed only for hospitality, and only when the message names at least one, so
    // an empty list never unlinks everyone.
    if (!FIsHorecaAanvraag || elementen.empty()) return;
    // The message names every person of the establishment: the others go.
    std::vector<int> gekoppeld;
    {
        // The query sits in its own block, so it is closed before the deletions below.
        auto q = MainDb().OpenQueryFmt(
            "SELECT PERSOONID FROM PERSOON WHERE PERSOONID IN (SELECT PERSOONNR FROM ROLPERSOON WHERE SUBJECTNR = %d)",
            {FSubjectID});
        for (; !q->Eof(); q->Next()) gekoppeld.push_back(q->Fields(0).AsInteger());
    }
    // Every linked person missing from lijst is unlinked. This includes those the message marked
    // VERWIJDEREN, because they are never appended.
    for (int persoon : gekoppeld)
        if (std::find(lijst.begin(), lijst.end(), persoon) == lijst.end())
            Data().DeletePersoonFromSubject(persoon, FSubjectID);
}

void TVoskFoRequest::VerwerkElementMedewerker(const TXmlDocument& Element, std::vector<int>& Lijst, bool SetRollen) {
    LogDebug("VerwerkElementMedewerker");
    const auto tekst = [&](const char* naam) { return GetNodeText(Element, naam); };
    // Only the exact text "VERWIJDEREN" removes the person; any other value adds or updates.
    const bool wissen = tekst("toevoegenverwijderen") == "VERWIJDEREN";
    const std::string bsn = tekst("bsn");
    LogDebugFmt("Wijziging lg: %s; BSN: %s; Wissen: %s", {BoolToJaNee(FIsWijzigingLeidinggevenden), bsn, BoolToJaNee(wissen)});

    int persoonID = Data().GetIdFromBSN(bsn, "Persoon");
    // A value below -1 is the negated number of matches: -3 gives "komt 3 keer voor", and the
    // duplicates must be merged by hand.
    if (persoonID < -1)
        throw Exception(Format("Persoon met BSN %s komt %d keer voor in de database. Voeg deze entries samen en "
                               "probeer het nog een keer.",
                               bsn, -persoonID));
    // Searching by name is tried only when the BSN found nobody and a surname is given.
    if (persoonID == -1 && !tekst("achternaam").empty())
        persoonID = Data().GetPersoonByNaam(tekst("voornaam"), tekst("achternaam"), tekst("geboorteplaats"),
                                            GetNodeDate(Element, "geboortedatum"));
    // E-mail and phone are cut to 80 and 15 code points before they are stored or passed on.
    const std::string email = Knip(tekst("email"), 80);
    const std::string telefoon = Knip(tekst("telefoonNummer"), 15);
    if (persoonID >= 0) {
        // An existing person to be removed is unlinked and not appended to Lijst.
        if (wissen) {
            Data().DeletePersoonFromSubject(persoonID, FSubjectID);
            return;
        }
        MainDb().ExecuteSQLStatementFmt("update persoon set emailadres='%s', telefoonnummer='%s' where persoonid=%d",
                                    {SQLQuote(email), SQLQuote(telefoon), persoonID});
    } else {
        // Removing an unknown person needs no work.
        if (wissen) return;
        persoonID = PersoonXmlToDb(bsn, email, telefoon, false, false, false);
    }
    if (SetRollen) {
        // An event applicant gets two roles, one per product type.
        if (FIsEvenementAanvraag) {
            SetRol(persoonID, 6, cpTapOntheffing);
            SetRol(persoonID, -1, cpEvenementen);
        } else {
            const std::string soort = tekst("soort");
            // A change of managers always uses role 5. Otherwise EXPLOITANT gives 4, MEDEWERKER
            // gives 5, and any other soort gives -1.
            const int rol = FIsWijzigingLeidinggevenden ? 5 : soort == "EXPLOITANT" ? 4 : soort == "MEDEWERKER" ? 5 : -1;
            Data().HidePersoon(persoonID, FSubjectID, true);
            SetRol(persoonID, rol);
        }
    }
    // The key is appended even when SetRollen is false, so the caller's removal check still sees
    // this person.
    Lijst.push_back(persoonID);
}

// ---------------------------------------------------------------- fees

void TVoskFoRequest::SaveLeges() {
    LogDebug("SaveLeges");
    // kostCalculatie is a document of its own, so the "//" below searches only inside it.
    const TXmlDocumentPtr kostCalculatie = VerplichtElement("kostCalculatie");
    for (const TXmlNode& regel : kostCalculatie->SelectNodes("//*[local-name()=\"kostRegel\"]"))
        VerwerkKostRegel(*GetNodeAsDoc(regel));
}

void TVoskFoRequest::VerwerkKostRegel(const TXmlDocument& KostRegel) {
    const std::string bedrag = GetNodeText(KostRegel, "bedrag");
    const std::string kostenPost = GetNodeText(KostRegel, "kostenPost");
    // Amounts are euros, possibly with cents; the table holds cents.
    int centen = 0;
    // "12,50" is stored as 1250. An empty or non-numeric amount stops the fees step with both
    // texts in the message.
    if (!EuroNaarCenten(bedrag, centen))
        throw Exception(Format("Bedrag '%s' van kostenpost '%s' is geen getal.", bedrag, kostenPost));
    InsertLeges(ProduktTypeVanKostenPost(kostenPost), centen);
}

TCurrentProduktType TVoskFoRequest::ProduktTypeVanKostenPost(const std::string& Code) {
    // 255 is returned for any code that matches no rule below.
    int result = 255;  // no product type
    if (!Code.starts_with("EVENEMENT_")) {
        // The prefixes are tried in this order and the first match wins: "DRANK_X" gives 1,
        // "AANWEZIGHEIDSVERGUNNING" gives 5.
        static const std::pair<const char*, int> prefixen[] = {{"SPEL_", 26},      {"AANWEZIGHEID", 5},
                                                               {"DRANK", 1},       {"SEKS_", 24},
                                                               {"COFFEESHOP_", 32}, {"VOORLOPIG", 23},
                                                               {"EXPL_", 3}};
        for (const auto& [prefix, produktType] : prefixen)
            if (Code.starts_with(prefix)) {
                result = produktType;
                break;
            }
    } else if (Bevat(Code, "_DHW")) {
        result = cpTapOntheffing;
    } else if (Bevat(Code, "_GROND") || Bevat(Code, "_EVANGELIE") || Bevat(Code, "_COLLECTE")) {
        result = cpOverigeVergunningen;
    } else {
        result = cpEvenementen;
    }
    return static_cast<TCurrentProduktType>(result);
}

void TVoskFoRequest::InsertLeges(TCurrentProduktType ProduktType, int Waarde) {
    int procesID = -1;
    // A fee needs a process of this product for the subject and a running case in it; otherwise it
    // fails with the product's name.
    if (!Data().SubjectHeeftProces(FSubjectID, ProduktType, procesID))
        throw Exception(Format("VerwerkElementBetaalgegevens voor product %s, maar nog geen procesid.",
                               Data().GetProduktType(ProduktType)));
    const int zaakID = Data().GetLopendZaakID(procesID);
    if (zaakID == -1)
        throw Exception(Format("VerwerkElementBetaalgegevens voor product %s, maar nog geen lopende zaak.",
                               Data().GetProduktType(ProduktType)));
    // The key is taken from the generator before the insert.
    const int legesID = MainDb().GetAnyID("GEN_LEGESID");
    // The application date is the period start and, when paid, also the payment date.
    const std::string datum = DateTimeToSQL(dtOracle, FAanvraagDatum);
    // FBetaald belongs to the whole message, so every fee row of one message is marked the same
    // way; an amount of 0 marks them all as paid.
    if (FBetaald)
        MainDb().ExecuteSQLStatementFmt(
            "insert into leges (legesid, produkttypenr, betaald , subjectnr , zaaknr, waarde, periodestart, "
            "betalingdd) values (%d     , %d           , %d      , %d        , %d    , %d    , %s          , %s)",
            {legesID, static_cast<int>(ProduktType), 1, FSubjectID, zaakID, Waarde, datum, datum});
    else
        MainDb().ExecuteSQLStatementFmt(
            "insert into leges (legesid, produkttypenr, betaald , subjectnr , zaaknr, waarde, periodestart) values "
            "(%d     , %d           , %d      , %d        , %d    , %d    , %s)",
            {legesID, static_cast<int>(ProduktType), 0, FSubjectID, zaakID, Waarde, datum});
}

// ---------------------------------------------------------------- helpers

TXmlDocument& TVoskFoRequest::Request() const {
    // Fails when it is called before the common start has set the message.
    KormAssert(FRequest != nullptr, "Geen bericht.");
    return *FRequest;
}

bool TVoskFoRequest::IsAangevraagd(TCurrentProduktType ProduktType) const {
    return FAangevraagdeProduktTypes.count(ProduktType) > 0;
}

// try_emplace leaves an existing entry as it is, so asking twice for the same product has no
// further effect.
void TVoskFoRequest::VraagAan(TCurrentProduktType ProduktType) { FAangevraagdeProduktTypes.try_emplace(ProduktType); }

bool TVoskFoRequest::IsLopend(TCurrentProduktType ProduktType) const {
    // A linear search; the list of running product types is searched each time.
    return std::find(FLopendeProduktTypes.begin(), FLopendeProduktTypes.end(), ProduktType) !=
           FLopendeProduktTypes.end();
}

void TVoskFoRequest::VoegRedenToe(const std::string& Melding, TParkeerCategorie Categorie) {
    // Reasons are kept in the order they were added.
    FParkeerRedenen.push_back(std::make_unique<TParkeerReden>(Melding, Categorie));
}

TXmlDocumentPtr TVoskFoRequest::VerplichtElement(const char* Naam) const { return VerplichtElement(Request(), Naam); }

TXmlDocumentPtr TVoskFoRequest::VerplichtElement(const TXmlDocument& Ouder, const char* Naam) {
    TXmlDocumentPtr result = GetNodeAsDoc(Ouder, Naam);
    if (!result) throw Exception(Format("Element %s ontbreekt in bericht.", Naam));
    return result;
}

std::string TVoskFoRequest::Knip(const std::string& Tekst, int Breedte) {
    // The cut counts code points, not bytes, so a multi-byte character is never split.
    return utf8::Truncate(Tekst, static_cast<size_t>(Breedte));
}
