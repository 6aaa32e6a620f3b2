/*
 * Helpers behind the ZS-DMS client: choosing the outside supplier from an area setting, a small
 * writer that builds StUF/ZKN XML as text, the stuurgegevens block with a fresh reference number,
 * safe names and extensions for documents read back, reading a document answer into a
 * TExternDocument and a file, and turning a decision text into a case result. TStUFWriter keeps
 * its text plus a stack of open element names, so every Open needs a later Close, while Value, Nil
 * and Raw add complete pieces. BuildStuurgegevens appends to the caller's text and returns the
 * reference number it wrote.
 */
#include "uZsDmsLib.h"

#include "SysUtils.h"
#include "Utf8.h"
#include "dmKORMIniFile.h"
#include "qvlibFiles.h"
#include "qvlibWindows.h"
#include "qvxmllib.h"
#include "uExternDocument.h"
#include "uKormDatabase.h"
#include "uKormXmlLib.h"
#include "uLog.h"
#include "uNamespaces.h"
#include "uStUFbgLib.h"

namespace {

// Exact, case-sensitive match; any other text, the empty one included, raises instead of falling
// back to a default.
TLeverancierZsDms LeverancierFromText(const std::string& S) {
    if (S == "Exxellence") return lvExxellence;
    if (S == "Decos") return lvDecos;
    if (S == "PerfectView") return lvPerfectView;
    if (S == "Orlenvale") return lvOrlenvale;
    throw Exception(Format("Onbekende leverancier ZsDms: '%s'.", S));
}

// ASCII letters and digits only, whatever the locale, so an extension with accents or punctuation
// is refused.
bool IsPlainChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

}  // namespace

// The setting is read on every call; nothing is cached here.
TLeverancierZsDms GetLeverancierZsDms(TKormDatabase& ADatabase, int GebiedID) {
    return LeverancierFromText(modKormIniFile->InstellingByName(ADatabase, "zsdms_externe_leverancier", GebiedID));
}

TLeverancierZsDms GetLeverancierZsDms(int GebiedID) {
    return GetLeverancierZsDms(*MainDatabase, GebiedID);
}

// ---------------------------------------------------------------- TStUFWriter

std::string TStUFWriter::QName(std::string_view Name) {
    // A name without a prefix gets the ZKN namespace, so "zaak" becomes "ZKN:zaak" while
    // "StUF:berichtcode" stays as it is.
    return Name.find(':') == std::string_view::npos ? "ZKN:" + std::string(Name) : std::string(Name);
}

// Leaves the tag unfinished so the caller can end it with '>' or '/>'; attribute values are
// escaped, attribute names are not.
void TStUFWriter::StartTag(std::string_view Name, const TStUFAttributen& Attributen) {
    FText += '<';
    FText += QName(Name);
    for (const auto& [naam, waarde] : Attributen) {
        FText += ' ';
        FText += naam;
        FText += "=\"";
        FText += XmlEscape(waarde);
        FText += '"';
    }
}

// The qualified name is pushed so Close can write the matching end tag later.
TStUFWriter& TStUFWriter::Open(std::string_view Name, const TStUFAttributen& Attributen) {
    StartTag(Name, Attributen);
    FText += '>';
    FOpen.push_back(QName(Name));
    return *this;
}

// Closes the innermost open element; calling it with nothing open fails the assertion.
TStUFWriter& TStUFWriter::Close() {
    KormAssert(!FOpen.empty(), "TStUFWriter.Close zonder open element.");
    FText += "</" + FOpen.back() + ">";
    FOpen.pop_back();
    return *this;
}

TStUFWriter& TStUFWriter::Value(std::string_view Name, std::string_view Value, const TStUFAttributen& Attributen) {
    StartTag(Name, Attributen);
    FText += '>';
    FText += XmlEscape(Value);
    FText += "</" + QName(Name) + ">";
    return *this;
}

TStUFWriter& TStUFWriter::Nil(std::string_view Name) {
    StartTag(Name, {{"xsi:nil", "true"}});
    FText += "/>";
    return *this;
}

TStUFWriter& TStUFWriter::NilReason(std::string_view Name, std::string_view Reden) {
    StartTag(Name, {{"xsi:nil", "true"}, {"StUF:noValue", std::string(Reden)}});
    FText += "/>";
    return *this;
}

// An empty value becomes a nil element with NilReason's default reason rather than an empty
// element.
TStUFWriter& TStUFWriter::ValueOrNil(std::string_view Name, std::string_view Waarde) {
    return Waarde.empty() ? NilReason(Name) : Value(Name, Waarde);
}

// Appended unescaped and not tracked by the open-element stack, so it must be complete,
// well-formed XML.
TStUFWriter& TStUFWriter::Raw(std::string_view Xml) {
    FText += Xml;
    return *this;
}

// ---------------------------------------------------------------- stuurgegevens

std::string StUFPartij(std::string_view Element, const TStUFPartij& Partij, TLegeStUFWaarde Leeg) {
    std::string r = "<StUF:" + std::string(Element) + ">";
    // A part is written when it has a value or Altijd is set; an empty optional part is left out
    // or written as an empty element, depending on Leeg.
    const auto deel = [&](const char* Naam, const std::string& Waarde, bool Altijd) {
        if (!Waarde.empty() || Altijd)
            r += Format("<StUF:%s>%s</StUF:%s>", Naam, XmlEscape(Waarde), Naam);
        else if (Leeg == TLegeStUFWaarde::LeegElement)
            r += Format("<StUF:%s />", Naam);
    };
    deel("organisatie", Partij.Organisatie, false);
    // applicatie is written even when empty, so each partij block has at least that element.
    deel("applicatie", Partij.Applicatie, true);
    deel("administratie", Partij.Administratie, false);
    deel("gebruiker", Partij.Gebruiker, false);
    return r + "</StUF:" + std::string(Element) + ">";
}

std::string BuildStuurgegevens(const std::string& Berichtcode, const std::string& CrossRefnummer,
                               const std::string& Functie, const TStUFPartij& Zender, const TStUFPartij& Ontvanger,
                               const std::string& Entiteittype, std::string& Text) {
    // A new GUID on each call; it is returned so the caller can keep the reference that was sent.
    const std::string referentienummer = NewGUIDString();
    TStUFWriter w;
    w.Open("stuurgegevens").Value("StUF:berichtcode", Berichtcode);
    // A Fo02 carries only its berichtcode; the GUID is still made and returned, though it does not
    // appear in the message.
    if (Berichtcode != "Fo02") {
        w.Raw(StUFPartij("zender", Zender, TLegeStUFWaarde::Weglaten));
        w.Raw(StUFPartij("ontvanger", Ontvanger, TLegeStUFWaarde::Weglaten));
        w.Value("StUF:referentienummer", referentienummer);
        w.Value("StUF:tijdstipBericht", StUFTijdstip(Now(), true));
        if (!CrossRefnummer.empty()) w.Value("StUF:crossRefnummer", CrossRefnummer);
        if (!Functie.empty()) w.Value("StUF:functie", Functie);
        if (!Entiteittype.empty()) w.Value("StUF:entiteittype", Entiteittype);
    }
    w.Close();
    // Appended, not assigned, so the block lands after whatever the caller already built.
    Text += w.Text();
    return referentienummer;
}

// ---------------------------------------------------------------- documents

std::string ZsDmsBestandsnaam(std::string_view Naam) {
    // Both slash kinds count as separators, so "C:\map\brief.pdf" and "map/brief.pdf" both give
    // "brief.pdf".
    const size_t scheiding = Naam.find_last_of("/\\");
    const std::string_view basis = scheiding == std::string_view::npos ? Naam : Naam.substr(scheiding + 1);
    // An empty, "." or ".." last part is replaced so the name can never step out of a folder.
    if (basis.empty() || basis == "." || basis == "..") return "document";
    return std::string(basis);
}

std::string ZsDmsExtensie(std::string_view Naam) {
    const std::string basis = ZsDmsBestandsnaam(Naam);
    const size_t punt = basis.rfind('.');
    // A leading dot, as in ".profile", is taken as no extension.
    if (punt == std::string::npos || punt == 0) return {};
    const std::string_view ext = std::string_view(basis).substr(punt + 1);
    // At most ten letters or digits: "rapport.v2.PDF" gives ".PDF", while "a.tar-gz" gives an
    // empty extension.
    if (ext.empty() || ext.size() > 10) return {};
    for (const char c : ext)
        if (!IsPlainChar(c)) return {};
    return "." + std::string(ext);
}

bool ReadEdcDocument(const TXmlDocument& Answer, const std::string& FileName, TExternDocument* Doc,
                     bool TakeExtension) {
    // Without an object element an empty document is read, so every field comes out empty instead
    // of failing.
    const TXmlDocumentPtr object = GetNodeAsDoc(Answer, "object");
    const TXmlDocument leeg;
    const TXmlDocument& o = object ? *object : leeg;
    const std::string identificatie = GetNodeText(o, "identificatie");
    GlobalLog->AddLog(ltDebug, "Processing docID: " + identificatie);
    const std::string bestandsnaam = GetNodeAttribute(o, "inhoud", "bestandsnaam", korm_ns::StUF);
    if (Doc) {
        Doc->SetAuteur(GetNodeText(o, "auteur"));
        Doc->SetBestandsnaam(ZsDmsBestandsnaam(bestandsnaam));
        Doc->SetContentType(GetNodeAttribute(o, "inhoud", "contentType", korm_ns::XMime));
        Doc->SetIdentificatie(identificatie);
        Doc->SetLink(GetNodeText(o, "link"));
        Doc->SetOmschrijving(GetNodeText(o, "beschrijving"));
        Doc->SetTitel(GetNodeText(o, "titel"));
        Doc->SetVertrouwelijkheid(GetNodeText(o, "vertrouwelijkheidAanduiding"));
        Doc->SetZaakIdentificatie(GetDescendantNodeText(o, "isRelevantVoor", "identificatie"));
    }
    std::string doel = FileName;
    // The folder and base name of FileName are kept and its extension is replaced by the one from
    // the answer's bestandsnaam; an unusable extension there leaves the file without one.
    if (TakeExtension) {
        std::string map, naam, ext;
        SplitFileName(FileName, map, naam, ext);
        doel = map + naam + ZsDmsExtensie(bestandsnaam);
    }
    if (Doc) Doc->SetTempFilePath(doel);
    // With no file name nothing is written and the call counts as success; otherwise the result is
    // that of saving the decoded inhoud.
    if (FileName.empty()) return true;
    return SaveBase64ToFile(GetNodeText(o, "inhoud"), doel);
}

// ---------------------------------------------------------------- results

std::string BesluitToResultaat(const std::string& Besluit) {
    struct TLijst {
        std::vector<std::string_view> Besluiten;
        const char* Resultaat;
    };
    // "paracommerciële" and "paracommericiële" as the decision texts in the
    // database spell them.
    static const TLijst lijsten[] = {
        {{"buiten behandeling gesteld", "buitenbehandeling", "geen automaten aangevraagd"},
         "Buiten behandeling gesteld"},
        {{"aanvraag paracommerciële ontheffing niet akkoord", "melding festiviteit niet akkoord",
          "vooraanvraag afgewezen", "weiger bijschrijven leidinggevende", "weiger vergunningverlening", "weigeren"},
         "Geweigerd"},
        {{"accepteer melding", "melding festiviteit akkoord", "schrijf leidinggevende bij op aanhangsel",
          "schrijf deel leidinggevenden bij op aanhangsel"},
         "Toegekend"},
        {{"aanvraag paracommericiële ontheffing akkoord", "verleen gewijzigde vergunning", "verleen vergunning",
          "verlenen"},
         "Verleend"},
    };
    // The whole text is compared in lower case, so "Verlenen" matches "verlenen"; every list entry
    // must therefore be lower case.
    const std::string besluit = utf8::ToLower(Besluit);
    for (const TLijst& lijst : lijsten)
        for (const std::string_view b : lijst.Besluiten)
            if (besluit == b) return lijst.Resultaat;
    // Tried only after the lists: exactly "behandeling gestopt", or any text containing "stop
    // zaak", such as "stop zaak op verzoek", gives "Ingetrokken".
    if (besluit == "behandeling gestopt" || besluit.find("stop zaak") != std::string::npos) return "Ingetrokken";
    // The message quotes the decision as given, before lower-casing.
    throw Exception(Format("Besluit %s kan niet vertaald worden naar een resultaat.", Besluit));
}
