/*
 * Talks to the case store over SOAP by writing each request as text: a body is built by hand,
 * Envelope wraps it with the action in the header, and TQVSoapClient sends it to an address that
 * Adres rebuilds from the area's settings on every call. Answers are loaded into an XML document
 * and read by element local names only, so namespaces and prefixes in the answer do not matter.
 * UpdateZaak asks ZaakBestaat first and sends nothing for a case the store does not know.
 * CreeerZaak and UpdateZaak leave the verdict to CheckOperatiestatus, which raises on any answer
 * but the success text.
 */
#include "uZakenmagazijnClient.h"

#include "Utf8.h"
#include "dmDataParent.h"
#include "dmKORMIniFile.h"
#include "qvlib.h"
#include "qvxmllib.h"
#include "uKormXmlLib.h"
#include "uLog.h"
#include "uNamespaces.h"
#include "uQVSoapClient.h"
#include "uXmlDom.h"

std::unique_ptr<TZakenmagazijnClient> ZakenmagazijnClient;

namespace {

// The namespaces of the status service (the vendor's) and of the number
// service (the municipality's); settings name others where they differ.
constexpr const char* cStatusNamespace = "http://www.webplus.nl/webplus/statuswfm_v2";
constexpr const char* cZaaknummerNamespace = "http://www.gemeente.nl/zkn/zaaknummer";

// A fixed responsible-unit block, eight spaces deep like the lines Regel makes, pasted unchanged
// into the Zaak of CreeerZaak and the ZaakUpdate of UpdateZaak.
constexpr const char* cVerantwoordelijke =
    "        <Zaak_verantwoordelijke_oeh>\r\n"
    "          <oeh_id>KORM_BHV</oeh_id>\r\n"
    "          <oeh_naam>Brakveld- Horeca Vergunningen</oeh_naam>\r\n"
    "        </Zaak_verantwoordelijke_oeh>\r\n";

// One element line eight spaces deep, the value escaped.
std::string Regel(const char* Naam, const std::string& Waarde) {
    // Only the value is escaped; the name goes in raw, so callers pass fixed element names. For
    // example, Regel("Statuscode", "AF") gives eight spaces, <Statuscode>AF</Statuscode> and CRLF.
    return Format("        <%s>%s</%s>\r\n", Naam, XmlEscape(Waarde), Naam);
}

// The case-detail answer: an envelope whose body holds it.
constexpr const char* cZaakDetail =
    "/*[local-name()='Envelope']/*[local-name()='Body']/*[local-name()='ZaakDetailResponse']";

// The start of an answer for a message; '' shown as "(leeg)".
std::string AntwoordBegin(const std::string& Antwoord) {
    constexpr int cLengte = 200;
    if (Antwoord.empty()) return "(leeg)";
    // The dots are added only when StrTruncated actually shortened the answer: an answer longer
    // than 200 gets its cut start plus "...", and a shorter one comes back whole.
    const std::string begin = StrTruncated(Antwoord, cLengte);
    return begin.size() < Antwoord.size() ? begin + "..." : begin;
}

// The exact fault text the store sends for an unknown number. ZaakBestaat matches it literally, so
// if the wording differs, a missing case raises instead of returning false.
std::string NietGevonden(const std::string& Zaaknummer) {
    return Format("Zaak met identificatie %s niet gevonden", Zaaknummer);
}

}  // namespace

// The time part is a quoted literal, so Datum keeps only the day of any value and always appends
// midnight UTC.
TZakenmagazijnClient::TZakenmagazijnClient(int GebiedID)
    : FDateTimeFormat("yyyy-mm-dd'T00:00:00+00:00'"), FHuidigGebied(GebiedID) {}

std::string TZakenmagazijnClient::Instelling(const std::string& Naam) const {
    // Read on every call for the current area, so a changed setting or SetHuidigGebied takes
    // effect on the next request.
    return modKormIniFile->InstellingByName(Naam, FHuidigGebied);
}

std::string TZakenmagazijnClient::Adres(const char* Pad, const char* OntwikkelPad) {
    // FServerAdres is refreshed on every call as a side effect.
    FServerAdres = Instelling("zakenmagazijn_server_adres_base");
    const std::string ontwikkel = Instelling("zakenmagazijn_server_adres_ontwikkel");
    // The development path is taken only when the development setting is non-empty and equals the
    // base exactly. With both set to the same address, ManagerAdres gives that address plus
    // "/ZakenmagazijnManager"; a differing base gets "/ZakenmagazijnService". Paths are appended
    // directly, so a base ending in "/" yields a double slash.
    return FServerAdres + (!ontwikkel.empty() && FServerAdres == ontwikkel ? OntwikkelPad : Pad);
}

std::string TZakenmagazijnClient::ManagerAdres() { return Adres("/ZakenmagazijnService", "/ZakenmagazijnManager"); }

std::string TZakenmagazijnClient::NummerAdres() { return Adres("/ZaaknummerService", "/Zaaknummer"); }

std::string TZakenmagazijnClient::Namespace(const std::string& Setting, const char* Default) const {
    const std::string ns = Instelling(Setting);
    // Escaped because the result goes into a double-quoted xmlns attribute.
    return XmlEscape(ns.empty() ? Default : ns);
}

std::string TZakenmagazijnClient::Datum(TDateTime Value) const { return FormatDateTime(FDateTimeFormat, Value); }

std::string TZakenmagazijnClient::Envelope(const std::string& Action, const std::string& Body) const {
    std::string s;
    // Action and Body go in unescaped: Action must be a plain name, like the fixed ones this file
    // passes, and Body must already be escaped XML.
    s += Format("<s:Envelope xmlns:s=\"%s\">\r\n", korm_ns::SoapEnvelope);
    s += "  <s:Header>\r\n";
    s += Format("    <Action s:mustUnderstand=\"1\" xmlns=\"%s\">%s</Action>\r\n", korm_ns::WsAddressingNone, Action);
    s += "  </s:Header>\r\n";
    s += Format("  <s:Body xmlns:xsi=\"%s\" xmlns:xsd=\"%s\">\r\n", korm_ns::XmlSchemaInstance, korm_ns::XmlSchema);
    s += Body;
    s += "  </s:Body>\r\n";
    s += "</s:Envelope>\r\n";
    return s;
}

bool TZakenmagazijnClient::GetZaaktypeCode(const std::string& Zaaknummer, std::string& ZaaktypeCode) {
    ZaaktypeCode.clear();
    // Length and position count UTF-8 characters, not bytes. For example, "ABC.123" gives "ABC";
    // "AB.C1" (the fourth character is not ".") and "ABC" (too short) give false with an empty
    // code.
    if (utf8::Length(Zaaknummer) < 4 || utf8::Substr(Zaaknummer, 3, 1) != ".") return false;
    const std::string code = utf8::Substr(Zaaknummer, 0, 3);
    // A regular expression's "." takes no line break.
    if (code.find_first_of("\r\n") != std::string::npos) return false;
    ZaaktypeCode = code;
    return true;
}

std::string TZakenmagazijnClient::NieuwZaaknummer(const std::string& Zaaktype, int Jaartal, int Maand) {
    std::string body;
    // The namespace is declared unprefixed, so the child elements below belong to it as well.
    body += Format("    <nieuwZaaknummerRequest xmlns=\"%s\">\r\n",
                   Namespace("zakenmagazijn_namespace_zaaknummer", cZaaknummerNamespace));
    body += "      <zaaktype>" + XmlEscape(Zaaktype) + "</zaaktype>\r\n";
    // Year and month are sent as plain integers with no range check.
    body += Format("      <jaartal>%d</jaartal>\r\n", Jaartal);
    body += Format("      <maand>%d</maand>\r\n", Maand);
    body += "    </nieuwZaaknummerRequest>\r\n";
    const std::string antwoord =
        TQVSoapClient::SimplySendRequest(NummerAdres(), "nieuwZaaknummer", Envelope("nieuwZaaknummer", body));
    TXmlDocument doc;
    doc.LoadXml(antwoord);
    // A fault that comes with status 200 is still no number.
    if (const TXmlNode fault = doc.SelectSingleNode("//*[local-name()='faultstring']"))
        throw Exception(fault.Text().empty() ? antwoord : fault.Text());
    // The text of the response element is the new number itself.
    return GetNodeText(doc, "zaaknummerResponse");
}

bool TZakenmagazijnClient::CreeerZaak(const std::string& VoskZaaknummer, const std::string& BIN,
                                      const std::string& BSN, const std::string& ZaaktypeOmschrijving,
                                      TDateTime EinddatumGepland) {
    std::string code;
    // The number's format is checked first, so a malformed number raises before anything is built
    // or sent.
    if (!GetZaaktypeCode(VoskZaaknummer, code))
        throw Exception(Format("Zaakidentificatie (%s) heeft onverwacht formaat.", VoskZaaknummer));
    GlobalLog->AddLog(ltDebug, "Fabriceer request.");
    // One timestamp serves as both submission date and start date, so the two always match;
    // through Datum only its day counts.
    const std::string nu = Datum(Clock());
    std::string b;
    b += Format("    <Multiple xmlns=\"%s\">\r\n", Namespace("zakenmagazijn_namespace_status", cStatusNamespace));
    b += "      <Verzoek>\r\n";
    b += "        <Subject>\r\n";
    // A non-empty BIN makes the subject a non-natural person and BSN is then ignored. Only with an
    // empty BIN is the BSN sent, even if it is empty too.
    if (!BIN.empty()) {
        b += "          <Subject_niet_natuurlijk>\r\n";
        b += "            <Bin>" + XmlEscape(BIN) + "</Bin>\r\n";
        b += "          </Subject_niet_natuurlijk>\r\n";
    } else {
        b += "          <Subject_natuurlijk>\r\n";
        b += "            <Bsn>" + XmlEscape(BSN) + "</Bsn>\r\n";
        b += "          </Subject_natuurlijk>\r\n";
    }
    b += "        </Subject>\r\n";
    b += Regel("DatumIndiening", nu);
    // Open end dates go as xsi:nil; this relies on the xsi prefix that Envelope declares on
    // s:Body.
    b += "        <DatumAfgehandeld xsi:nil=\"true\" />\r\n";
    b += Regel("Verzoekidentificatie", VoskZaaknummer);
    b += Regel("VerzoekOmschrijving", ZaaktypeOmschrijving);
    b += "        <Oge_id>0</Oge_id>\r\n";
    b += "      </Verzoek>\r\n";
    b += "      <Zaak>\r\n";
    b += cVerantwoordelijke;
    b += Regel("Zaakidentificatie", VoskZaaknummer);
    b += Regel("Startdatum", nu);
    b += Regel("Zaaktypecode", code);
    b += Regel("Zaaktypeomschrijving", ZaaktypeOmschrijving);
    b += "        <Einddatum xsi:nil=\"true\" />\r\n";
    // A zero EinddatumGepland means no planned end date, and the element is left out.
    if (EinddatumGepland != 0) b += Regel("Einddatumgepland", Datum(EinddatumGepland));
    b += Regel("Verzoekidentificatie", VoskZaaknummer);
    b += "        <Oge_id>0</Oge_id>\r\n";
    b += "      </Zaak>\r\n";
    b += "      <Status>\r\n";
    b += Regel("Zaakidentificatie", VoskZaaknummer);
    b += "        <Statuscode>ON</Statuscode>\r\n";
    b += "        <Statusomschrijving>Ontvangen</Statusomschrijving>\r\n";
    b += "        <Oge_id>0</Oge_id>\r\n";
    b += "      </Status>\r\n";
    b += "    </Multiple>\r\n";
    const std::string antwoord =
        TQVSoapClient::SimplySendRequest(ManagerAdres(), "multiplerequest", Envelope("multiplerequest", b));
    // CheckOperatiestatus raises on its own for every failure except one: an empty Operatiestatus
    // with no Operatiefout. Only that case reaches this raise with the case number.
    if (!CheckOperatiestatus(antwoord))
        throw Exception(Format("Registratie zaak %s in zakenmagazijn is niet gelukt.", VoskZaaknummer));
    return true;
}

bool TZakenmagazijnClient::CheckOperatiestatus(const std::string& Antwoord) {
    TXmlDocument doc;
    doc.LoadXml(Antwoord);
    const TXmlNode status = doc.SelectSingleNode("//*[local-name()='Operatiestatus']");
    // Success needs the exact text "operatie succesvol". Any other status text becomes the
    // exception message, with the Operatiefout text appended when present.
    if (status && status.Text() == "operatie succesvol") return true;
    std::string fout;
    if (status) {
        fout = status.Text();
        const TXmlNode operatiefout = doc.SelectSingleNode("//*[local-name()='Operatiefout']");
        if (operatiefout) fout += ", foutmelding: " + operatiefout.Text();
    } else {
        // Without any status element the whole answer becomes the message, so this branch always
        // raises.
        fout = "Foutmelding: " + Antwoord;
    }
    // fout is empty only when the status element exists with empty text and there is no
    // Operatiefout; that case returns false instead of raising.
    if (!fout.empty()) throw Exception(fout);
    return false;
}

bool TZakenmagazijnClient::ZaakBestaat(const std::string& Zaaknummer) {
    GlobalLog->AddLogFmt(ltDebug, "TZakenmagazijnClient.ZaakBestaat(const Zaaknummer: %s): Boolean;", {Zaaknummer});
    std::string b;
    b += Format("    <ZaakDetailRequest xmlns=\"%s\">\r\n", Namespace("zakenmagazijn_namespace_status", cStatusNamespace));
    b += "      <Identificatie>" + XmlEscape(Zaaknummer) + "</Identificatie>\r\n";
    b += "      <Oge_id>0</Oge_id>\r\n";
    b += "    </ZaakDetailRequest>\r\n";
    // The same matcher is given to the transport and reused below, both in the catch and after
    // loading, so a not-found fault is recognised the same way wherever it turns up.
    const TExpectedFault nietGevonden = FaultStringIs(NietGevonden(Zaaknummer));
    bool bestaat = false;
    std::string antwoord;
    try {
        antwoord = TQVSoapClient::SimplySendRequest(ManagerAdres(), "zaakdetail", Envelope("zaakdetail", b),
                                                    nietGevonden);
    } catch (const Exception& e) {
        // The not-found fault comes as SOAP 1.1 services send faults, with
        // status 500: the transport raised it with the answer as message.
        if (!nietGevonden(e.Message())) throw;
        // The exception text is then parsed as though it were the answer.
        antwoord = e.Message();
    }
    TXmlDocument doc;
    doc.LoadXml(antwoord);
    // There are three outcomes. A fault must be this number's not-found fault and leaves bestaat
    // false; a ZaakDetailResponse directly under the SOAP Body gives true; anything else raises.
    if (doc.SelectSingleNode("//*[local-name()='faultstring']")) {
        if (!nietGevonden(antwoord))
            throw Exception(Format("ZakenMagazijn retourneert onverwachte foutmelding in ZaakBestaat(%s): %s",
                                   Zaaknummer, antwoord));
    } else if (doc.SelectSingleNode(cZaakDetail)) {
        bestaat = true;
    } else {
        // An empty answer, a proxy's page or any other text says nothing
        // about the case: no reason to leave it unregistered.
        throw Exception(Format("ZakenMagazijn geeft onverwacht antwoord in ZaakBestaat(%s): %s", Zaaknummer,
                               AntwoordBegin(antwoord)));
    }
    GlobalLog->AddLogFmt(ltDebug, "TZakenmagazijnClient.ZaakBestaat(const Zaaknummer: %s): %s;",
                         {Zaaknummer, BoolToTrueFalse(bestaat)});
    return bestaat;
}

bool TZakenmagazijnClient::UpdateZaak(int ZaakID, const std::string& Statuscode, TDateTime EinddatumGepland) {
    // Looks up the case store key stored with the internal case and delegates to the key-based
    // overload.
    return UpdateZaak(modDataParent->GetExternZaakIDByZaakID(ZaakID), Statuscode, EinddatumGepland);
}

bool TZakenmagazijnClient::UpdateZaak(const std::string& VoskZaaksleutel, const std::string& Statuscode,
                                      TDateTime EinddatumGepland) {
    // A case the store does not know counts as success, so updating a never-registered case does
    // not fail; unexpected answers still raise inside ZaakBestaat.
    if (!ZaakBestaat(VoskZaaksleutel)) return true;
    std::string b;
    b += Format("    <Multiple xmlns=\"%s\">\r\n", Namespace("zakenmagazijn_namespace_status", cStatusNamespace));
    b += "      <ZaakUpdate>\r\n";
    b += Regel("Zaakidentificatie", VoskZaaksleutel);
    b += cVerantwoordelijke;
    // For AF the date goes as the actual end date; for any other code it goes as the planned one.
    // The date is written in every case, including a zero value.
    b += Regel(Statuscode == "AF" ? "Einddatum" : "Einddatumgepland", Datum(EinddatumGepland));
    b += "        <Oge_id>0</Oge_id>\r\n";
    b += "      </ZaakUpdate>\r\n";
    b += "      <Status>\r\n";
    b += Regel("Zaakidentificatie", VoskZaaksleutel);
    // Only ACC, ON and AF have a description. Any other code leaves the Status block with just the
    // case id and Oge_id, and no status code is sent.
    const char* omschrijving = Statuscode == "ACC" ? "In behandeling"
                               : Statuscode == "ON" ? "Ontvangen"
                               : Statuscode == "AF" ? "Afgehandeld"
                                                    : nullptr;
    if (omschrijving) {
        b += Regel("Statuscode", Statuscode);
        b += Regel("Statusomschrijving", omschrijving);
    }
    b += "        <Oge_id>0</Oge_id>\r\n";
    b += "      </Status>\r\n";
    b += "    </Multiple>\r\n";
    const std::string antwoord =
        TQVSoapClient::SimplySendRequest(ManagerAdres(), "multiplerequest", Envelope("multiplerequest", b));
    // Unlike in CreeerZaak, a false from CheckOperatiestatus is returned to the caller rather than
    // raised.
    return CheckOperatiestatus(antwoord);
}

bool TZakenmagazijnClient::SluitZaak(int ZaakID, TDateTime Einddatum) {
    // Closing is the AF update, so it too does nothing for a case the store does not know.
    return UpdateZaak(modDataParent->GetExternZaakIDByZaakID(ZaakID), "AF", Einddatum);
}
