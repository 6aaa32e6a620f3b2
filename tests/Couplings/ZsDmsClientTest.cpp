// The ZS-DMS shared parts and the client against a fake outside ZS-DMS that
// answers as the real one and checks every request namespace-aware.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "CouplingsTest.h"
#include "FakeZsDms.h"
#include "Utf8.h"
#include "uBase64.h"
#include "dmDataParent.h"
#include "uExternDocument.h"
#include "uKormXmlLib.h"
#include "uNamespaces.h"
#include "uXmlDom.h"
#include "uZsDmsClient.h"
#include "uZsDmsLib.h"

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;
using testing::StartsWith;

namespace {

// Runs f and returns the message of the Exception it throws, or the marker text when nothing is
// thrown, so a test can compare exact messages with EXPECT_EQ; exceptions of any other type are
// not caught and fail the test.
template <typename F>
std::string Raises(F&& f) {
    try {
        f();
    } catch (const Exception& e) {
        return e.Message();
    }
    return "(no exception)";
}

// A stuurgegevens block in a message element that declares its prefixes.
TXmlDocumentPtr InBericht(const std::string& Stuurgegevens) {
    // Wraps a bare stuurgegevens fragment in a root element that declares the StUF and ZKN
    // prefixes, so the prefixed output of BuildStuurgegevens can be parsed and queried; the caller
    // owns the returned document.
    auto doc = std::make_unique<TXmlDocument>();
    doc->LoadXmlChecked(Format("<ZKN:x xmlns:StUF=\"%s\" xmlns:ZKN=\"%s\">%s</ZKN:x>", korm_ns::StUF, korm_ns::ZKN,
                               Stuurgegevens));
    return doc;
}

}  // namespace

// ---------------------------------------------------------------- shared parts

TEST(ZsDmsLib, BesluitToResultaat) {
    // Pairs of decision text and expected result: several spellings map to one result, matching
    // ignores case even for accented letters, and the STOP ZAAK row shows that a phrase inside a
    // longer text is still recognised.
    const std::pair<const char*, const char*> cases[] = {
        {"Buiten behandeling gesteld", "Buiten behandeling gesteld"},
        {"GEEN AUTOMATEN AANGEVRAAGD", "Buiten behandeling gesteld"},
        {"AANVRAAG PARACOMMERCIËLE ONTHEFFING NIET AKKOORD", "Geweigerd"},  // Unicode lower-casing
        {"Weigeren", "Geweigerd"},
        {"Schrijf deel leidinggevenden bij op aanhangsel", "Toegekend"},
        {"aanvraag paracommericiële ontheffing akkoord", "Verleend"},  // as the decision texts spell it
        {"Verleen Vergunning", "Verleend"},
        {"behandeling gestopt", "Ingetrokken"},
        {"Besluit: STOP ZAAK wegens verhuizing", "Ingetrokken"},
    };
    // Streaming the input after the check makes a failure name the decision text that went wrong.
    for (const auto& [besluit, resultaat] : cases) EXPECT_EQ(BesluitToResultaat(besluit), resultaat) << besluit;
    // Whole texts only; the other spelling of list 4 is not in it.
    for (const char* besluit : {"verleen", "verlenen ", "aanvraag paracommerciële ontheffing akkoord", ""})
        EXPECT_EQ(Raises([&] { BesluitToResultaat(besluit); }),
                  Format("Besluit %s kan niet vertaald worden naar een resultaat.", besluit));
}

// BuildStuurgegevens appends a stuurgegevens block to the string it is given and returns the
// reference number it generated.
TEST(ZsDmsLib, Stuurgegevens) {
    // The sender is filled in and the receiver is all empty, to show what the Fo02 message code
    // does with them.
    const TStUFPartij zender{"0363", "KORM", "HOR", "jan"}, ontvanger{"", "", "", ""};
    std::string text = "vooraf";
    // The earlier contents of text stay in front, and for Fo02 the block holds only the message
    // code: neither the filled sender nor the empty fields are written.
    const std::string ref = BuildStuurgegevens("Fo02", "X", "f", zender, ontvanger, "ZAK", text);
    EXPECT_EQ(text, "vooraf<ZKN:stuurgegevens><StUF:berichtcode>Fo02</StUF:berichtcode></ZKN:stuurgegevens>");
    // The returned reference is 32 characters long even when it does not appear in the block.
    EXPECT_EQ(ref.size(), 32u);

    // One row per sender and optional-field combination, with a fragment the built block must
    // contain.
    struct Case {
        TStUFPartij Zender;
        std::string CrossRef, Functie, Entiteit, Verwacht;
    };
    // The second row puts &, <, " and ' in each sender field and expects each one written as its
    // XML entity.
    const Case cases[] = {
        // Empty organisatie/administratie/gebruiker are left out, an empty
        // applicatie is written; empty cross-reference, function and entity
        // are left out.
        {{"", "", "", ""}, "", "", "",
         "<StUF:zender><StUF:applicatie></StUF:applicatie></StUF:zender>"
         "<StUF:ontvanger><StUF:organisatie>0363</StUF:organisatie><StUF:applicatie>DMS</StUF:applicatie>"
         "</StUF:ontvanger><StUF:referentienummer>"},
        {{"Bakker & Zn", "K<RM", "a\"b", "o'k"}, "ref-1", "genereerZaakidentificatie", "ZAK",
         "<StUF:zender><StUF:organisatie>Bakker &amp; Zn</StUF:organisatie><StUF:applicatie>K&lt;RM</StUF:applicatie>"
         "<StUF:administratie>a&quot;b</StUF:administratie><StUF:gebruiker>o&apos;k</StUF:gebruiker></StUF:zender>"},
    };
    // Each row builds an Lk01 block with a fixed receiver, checks the raw text, then parses it to
    // check the values come back unescaped.
    for (const Case& c : cases) {
        std::string s;
        const std::string r =
            BuildStuurgegevens("Lk01", c.CrossRef, c.Functie, c.Zender, {"0363", "DMS", "", ""}, c.Entiteit, s);
        EXPECT_THAT(s, HasSubstr(c.Verwacht));
        // Parsing succeeds only if the escaping produced well-formed XML; GetNodeText then returns
        // the original characters.
        const TXmlDocumentPtr doc = InBericht(s);
        // The referentienummer written into the block is the same value the call returned.
        EXPECT_EQ(GetNodeText(*doc, "referentienummer"), r);
        // The timestamp is written as a 16-character string.
        EXPECT_EQ(GetNodeText(*doc, "tijdstipBericht").size(), 16u);
        EXPECT_EQ(GetNodeText(*doc, "zender", "organisatie"), c.Zender.Organisatie);
        EXPECT_EQ(GetNodeText(*doc, "crossRefnummer"), c.CrossRef);
        EXPECT_EQ(GetNodeText(*doc, "functie"), c.Functie);
        EXPECT_EQ(GetNodeText(*doc, "entiteittype"), c.Entiteit);
        // An empty cross-reference leaves no crossRefnummer element at all, not an empty one.
        EXPECT_EQ(doc->SelectNodes("//*[local-name()='crossRefnummer']").size(), c.CrossRef.empty() ? 0u : 1u);
    }
    // Each call a new reference number.
    std::string a, b;
    // Two calls with identical arguments still return different reference numbers.
    EXPECT_NE(BuildStuurgegevens("Lk01", "", "", zender, zender, "", a),
              BuildStuurgegevens("Lk01", "", "", zender, zender, "", b));
}

// Each row holds a file name as a DMS answer might give it, the base name that may be used
// locally, and the extension taken from it.
TEST(ZsDmsLib, SafeFileNamesFromAnswers) {
    // Traced rows: folders of either slash kind are dropped ("../../x.pdf" becomes "x.pdf");
    // empty, "." and "map/.." fall back to "document"; an extension keeps its case and is taken
    // only when the part after the last dot is at most 10 plain characters ("abcdefghij" is
    // accepted, "abcdefghijk" and "p$f" are not); a name that only starts with a dot has no
    // extension.
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"brief.pdf", "brief.pdf", ".pdf"},  {"../../x.pdf", "x.pdf", ".pdf"},   {"a/b.pdf", "b.pdf", ".pdf"},
        {"c:\\map\\d.DOCX", "d.DOCX", ".DOCX"}, {"", "document", ""},           {"map/..", "document", ""},
        {".", "document", ""},               {"a.p$f", "a.p$f", ""},             {"a.abcdefghijk", "a.abcdefghijk", ""},
        {"a.abcdefghij", "a.abcdefghij", ".abcdefghij"}, {".bashrc", ".bashrc", ""}, {"geen", "geen", ""},
    };
    for (const auto& [naam, basis, ext] : cases) {
        EXPECT_EQ(ZsDmsBestandsnaam(naam), basis) << naam;
        EXPECT_EQ(ZsDmsExtensie(naam), ext) << naam;
    }
}

// Same database fixture as the other coupling tests, with no further setup.
class ZsDmsLibDbTest : public CouplingDbTest {};

// The supplier is read from a setting and has to match one of the known names exactly.
TEST_F(ZsDmsLibDbTest, Leverancier) {
    const std::pair<const char*, int> cases[] = {
        {"Orlenvale", lvOrlenvale}, {"Decos", lvDecos}, {"Exxellence", lvExxellence}, {"PerfectView", lvPerfectView}};
    for (const auto& [tekst, lev] : cases) {
        // The setting is changed before each call and the result follows it, so it is read again
        // on every call.
        FDb.SetInstelling("zsdms_externe_leverancier", tekst);
        EXPECT_EQ(GetLeverancierZsDms(1), lev);
    }
    // A lower-case spelling is rejected like an empty value; the message quotes the text, so the
    // empty case shows as ''.
    for (const char* tekst : {"decos", ""}) {
        FDb.SetInstelling("zsdms_externe_leverancier", tekst);
        EXPECT_EQ(Raises([] { GetLeverancierZsDms(1); }), Format("Onbekende leverancier ZsDms: '%s'.", tekst));
    }
}

// ReadEdcDocument decodes an edcLa01 answer: it fills a record from the object fields and writes
// the base64 content to a file.
TEST(ZsDmsLib, ReadEdcDocument) {
    testsupport::TempDir dir;
    const std::string pdf = "%PDF-1.4 klein";
    // Builds an answer around one document whose file name is the parameter and whose content is
    // the base64 of the small PDF text.
    const auto antwoord = [&](const std::string& bestandsnaam) {
        auto doc = std::make_unique<TXmlDocument>();
        doc->LoadXmlChecked(Format(
            "<ZKN:edcLa01 xmlns:StUF=\"%s\" xmlns:ZKN=\"%s\" xmlns:xmime=\"%s\"><ZKN:antwoord>"
            "<ZKN:object StUF:entiteittype=\"EDC\"><ZKN:identificatie>DOC-1</ZKN:identificatie>"
            "<ZKN:titel>Besluit</ZKN:titel><ZKN:beschrijving>Het besluit</ZKN:beschrijving>"
            "<ZKN:vertrouwelijkheidAanduiding>INTERN</ZKN:vertrouwelijkheidAanduiding><ZKN:auteur>Piet</ZKN:auteur>"
            "<ZKN:link>http://dms/DOC-1</ZKN:link>"
            "<ZKN:inhoud StUF:bestandsnaam=\"%s\" xmime:contentType=\"application/pdf\">%s</ZKN:inhoud>"
            "<ZKN:isRelevantVoor><ZKN:gerelateerde><ZKN:identificatie>ZAAK-9</ZKN:identificatie></ZKN:gerelateerde>"
            "</ZKN:isRelevantVoor></ZKN:object></ZKN:antwoord></ZKN:edcLa01>",
            korm_ns::StUF, korm_ns::ZKN, korm_ns::XMime, bestandsnaam, EncodeBase64(pdf)));
        return doc;
    };
    // The target path ends in .tmp, so the test can see whether the extension is replaced.
    const std::string doel = dir.Str() + "/doc.tmp";

    TExternDocument rec;
    // With the last argument true, the extension from the answer's file name replaces the
    // target's: doc.tmp becomes doc.pdf, and the record's temp path points there.
    EXPECT_TRUE(ReadEdcDocument(*antwoord("besluit.pdf"), doel, &rec, true));
    EXPECT_EQ(rec.TempFilePath(), dir.Str() + "/doc.pdf");
    // The written file holds the decoded bytes, not the base64 text.
    EXPECT_EQ(testsupport::ReadFile(dir.Str() + "/doc.pdf"), pdf);
    EXPECT_EQ(rec.Identificatie(), "DOC-1");
    EXPECT_EQ(rec.Titel(), "Besluit");
    EXPECT_EQ(rec.Omschrijving(), "Het besluit");
    EXPECT_EQ(rec.Vertrouwelijkheid(), "INTERN");
    EXPECT_EQ(rec.Auteur(), "Piet");
    EXPECT_EQ(rec.Link(), "http://dms/DOC-1");
    EXPECT_EQ(rec.ContentType(), "application/pdf");
    EXPECT_EQ(rec.Bestandsnaam(), "besluit.pdf");
    EXPECT_EQ(rec.ZaakIdentificatie(), "ZAAK-9");

    // A name with folders: the base name, and the file stays in our folder.
    for (const char* naam : {"../../x.pdf", "a/b.pdf"}) {
        // The file name in the answer carries folders, but only its extension is used for the
        // target, so sub.tmp becomes sub.pdf inside the temp folder.
        TExternDocument r;
        EXPECT_TRUE(ReadEdcDocument(*antwoord(naam), dir.Str() + "/sub.tmp", &r, true)) << naam;
        EXPECT_EQ(r.TempFilePath(), dir.Str() + "/sub.pdf");
        // The record keeps the base name produced by ZsDmsBestandsnaam, not the name with folders.
        EXPECT_EQ(r.Bestandsnaam(), ZsDmsBestandsnaam(naam));
    }
    // Nothing may appear two folders up, where "../../x.pdf" would have pointed.
    EXPECT_FALSE(std::filesystem::exists(dir.Path().parent_path().parent_path() / "x.pdf"));

    // Without TakeExtension the name is kept; without a file nothing is written.
    EXPECT_TRUE(ReadEdcDocument(*antwoord("besluit.pdf"), dir.Str() + "/vast.bin", nullptr, false));
    // With false the target keeps its .bin name, and a null record is accepted.
    EXPECT_TRUE(std::filesystem::exists(dir.Str() + "/vast.bin"));
    TExternDocument zonder;
    // An empty target path still returns true and fills the record without writing a file.
    EXPECT_TRUE(ReadEdcDocument(*antwoord("besluit.pdf"), "", &zonder, false));
    EXPECT_EQ(zonder.Identificatie(), "DOC-1");
}

// ---------------------------------------------------------------- client

class ZsDmsClientTest : public CouplingDbTest {
protected:
    // Loads the fake's own settings into the database, then the status names and sequence numbers
    // the client looks up; the empty sequence number for afgehandeld is what later makes a status
    // update send nil.
    void SetUp() override {
        CouplingDbTest::SetUp();
        // The fake supplies whatever settings it needs the client to use.
        for (const auto& [naam, waarde] : FZsDms.Instellingen()) FDb.SetInstelling(naam, waarde);
        const std::pair<const char*, std::string> settings[] = {
            {"zsdms_externe_zaakstatus_ontvangen", "Ontvangen"},
            {"zsdms_externe_zaakstatus_ontvangen_vnr", "1"},
            {"zsdms_externe_zaakstatus_behandeling", "In behandeling"},
            {"zsdms_externe_zaakstatus_behandeling_vnr", "2"},
            {"zsdms_externe_zaakstatus_opgeschort", "Opgeschort"},
            {"zsdms_externe_zaakstatus_opgeschort_vnr", "3"},
            {"zsdms_externe_zaakstatus_afgehandeld", "Afgehandeld"},
            {"zsdms_externe_zaakstatus_afgehandeld_vnr", ""},
            {"zsdms_externe_vertrouwelijkaanduiding", "ZAAKVERTROUWELIJK"},
        };
        for (const auto& [naam, waarde] : settings) FDb.SetInstelling(naam, waarde);
        // Case 40 (company 10, type DH-OD, key ZK-2024-0040) is known outside.
        FZsDms.AddZaak({"ZK-2024-0040", "", ""});
    }
    // The fake collects what it found wrong in requests it checked; any such entry fails the test.
    // This runs before the base teardown.
    void TearDown() override {
        EXPECT_THAT(FZsDms.Fouten(), IsEmpty());
        CouplingDbTest::TearDown();
    }
    // The client is created on first use, so settings a test writes before its first call are in
    // place; all later calls in that test reuse this client.
    TZsDmsClient& Client() {
        if (!FClient) FClient = std::make_unique<TZsDmsClient>(1);
        return *FClient;
    }
    // The last request of an operation, parsed.
    TXmlDocumentPtr Laatste(const std::string& Operatie) {
        // Searches the recorded calls from the newest backwards, so a test that sends the same
        // operation several times gets the most recent request.
        const auto calls = FZsDms.Calls();
        for (auto it = calls.rbegin(); it != calls.rend(); ++it)
            if (it->Operatie == Operatie) {
                auto doc = std::make_unique<TXmlDocument>();
                doc->LoadXmlChecked(it->Body);
                return doc;
            }
        // A missing operation is a non-fatal failure; the empty document returned lets the test go
        // on, and its queries find nothing.
        ADD_FAILURE() << "no " << Operatie;
        return std::make_unique<TXmlDocument>();
    }
    // Shorthand for the text at an XPath query; the queries use local-name() so they do not depend
    // on which prefixes a request uses.
    static std::string Q(const TXmlDocument& Doc, const std::string& Pad) { return GetNodeTextQry(Doc, Pad); }
    // True only when the first element with that local name exists, has xsi:nil="true" and
    // StUF:noValue="geenWaarde", and has no text.
    static bool IsNilMetReden(const TXmlDocument& Doc, const std::string& Naam) {
        const TXmlNode n = Doc.SelectSingleNode("//*[local-name()='" + Naam + "']");
        return n && n.AttributeNS("nil", korm_ns::XmlSchemaInstance) == "true" &&
               n.AttributeNS("noValue", korm_ns::StUF) == "geenWaarde" && n.Text().empty();
    }

    // FPeer is declared before FZsDms because members are built in declaration order and the fake
    // holds a reference to the peer.
    TFakeHttpPeer FPeer;
    TFakeZsDms FZsDms{FPeer};
    std::unique_ptr<TZsDmsClient> FClient;
};

// The fake numbers identifications with one counter for cases and documents, so the second request
// gets number 2.
TEST_F(ZsDmsClientTest, NewIdentifications) {
    EXPECT_EQ(Client().GenereerZaakID(), "ZAAK-0001");
    EXPECT_EQ(Client().GenereerDocumentID(), "DOC-0002");
    // The last request sent to the free-message path, which here is the document request.
    const TFakeRequest r = FPeer.LastRequest("/zsdms/vrijeberichten");
    // The SOAP action is sent inside double quotes, as part of the header value.
    EXPECT_EQ(r.Header("SOAPAction"), "\"http://www.egem.nl/StUF/sector/zkn/0310/genereerDocumentIdentificatie_Di02\"");
    // The envelope must match byte for byte: the namespaces are declared on the message element,
    // and the sender comes from the fake's settings.
    EXPECT_THAT(r.Body, StartsWith("<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\">"
                                   "<soapenv:Header /><soapenv:Body><ZKN:genereerDocumentIdentificatie_Di02 "
                                   "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                                   "xmlns:StUF=\"http://www.egem.nl/StUF/StUF0301\" "
                                   "xmlns:ZKN=\"http://www.egem.nl/StUF/sector/zkn/0310\">"
                                   "<ZKN:stuurgegevens><StUF:berichtcode>Di02</StUF:berichtcode>"
                                   "<StUF:zender><StUF:organisatie>0363</StUF:organisatie>"
                                   "<StUF:applicatie>KORM</StUF:applicatie></StUF:zender>"));
    // One line; the transport ends it with CR LF.
    EXPECT_EQ(r.Body.find('\n'), r.Body.size() - 1);
    // The functie value is spelled with a lower-case "identificatie", unlike the operation name,
    // and closes the stuurgegevens block.
    EXPECT_THAT(r.Body, HasSubstr("<StUF:functie>genereerDocumentidentificatie</StUF:functie></ZKN:stuurgegevens>"
                                  "</ZKN:genereerDocumentIdentificatie_Di02></soapenv:Body></soapenv:Envelope>"));
}

// Creating a case first asks for a new case identification, then sends creeerZaak with it.
TEST_F(ZsDmsClientTest, CreeerZaakForACompany) {
    std::string nummer;
    Client().CreeerZaak(40, nummer);
    EXPECT_EQ(nummer, "ZAAK-0001");
    EXPECT_THAT(FZsDms.Operaties(), ElementsAre("genereerZaakIdentificatie_Di02", "creeerZaak_Lk01"));
    // The fake now holds the case added in SetUp and the new one.
    ASSERT_EQ(FZsDms.Zaken().size(), 2u);
    EXPECT_EQ(FZsDms.Zaken()[1].Identificatie, "ZAAK-0001");
    EXPECT_EQ(FZsDms.Zaken()[1].Omschrijving, "Drank- en Horecavergunning");

    const TXmlDocumentPtr d = Laatste("creeerZaak_Lk01");
    // Today's date is worked out at check time in the yyyymmdd format the request uses.
    const std::string vandaag = FormatDateTime("yyyymmdd", Now());
    EXPECT_EQ(Q(*d, "//*[local-name()='object']/*[local-name()='startdatum']"), vandaag);
    // Mutatiesoort T is expected on creation; updates later expect W.
    EXPECT_EQ(Q(*d, "//*[local-name()='parameters']/*[local-name()='mutatiesoort']"), "T");
    EXPECT_EQ(Q(*d, "//*[local-name()='isVan']/*/*[local-name()='code']"), "DH-OD");
    EXPECT_EQ(Q(*d, "//*[local-name()='adres']/*[local-name()='gor.openbareRuimteNaam']"), "Van 't Hoffstraat");
    EXPECT_EQ(Q(*d, "//*[local-name()='adres']/*[local-name()='huisletter']"), "a");
    EXPECT_EQ(Q(*d, "//*[local-name()='adres']/*[local-name()='postcode']"), "1234AB");
    // The company has no house-number addition, so it goes as nil with a reason instead of an
    // empty element.
    EXPECT_TRUE(IsNilMetReden(*d, "huisnummertoevoeging"));
    // The applicant, person 20, is the initiator.
    EXPECT_EQ(Q(*d, "//*[local-name()='natuurlijkPersoon']/*[local-name()='inp.bsn']"), "012345672");
    EXPECT_EQ(Q(*d, "//*[local-name()='natuurlijkPersoon']/*[local-name()='voorvoegselGeslachtsnaam']"), "van");
    EXPECT_EQ(Q(*d, "//*[local-name()='natuurlijkPersoon']/*[local-name()='geboortedatum']"), "19800315");
    EXPECT_EQ(Q(*d, "//*[local-name()='heeft']/*/*[local-name()='omschrijving']"), "Ontvangen");
    EXPECT_TRUE(d->SelectNodes("//*[local-name()='ingangsdatumObject']").empty());  // not for Orlenvale

    // A case whose type has no external code: nothing is sent.
    Client().CreeerZaak(41, nummer);
    // The output number is cleared and the call count stays at the two requests of the first
    // creation.
    EXPECT_EQ(nummer, "");
    EXPECT_EQ(FZsDms.Calls().size(), 2u);
}

// Runs the case creation with different applicants and checks how the person kind and a missing or
// unknown birth date appear in the request.
TEST_F(ZsDmsClientTest, CreeerZaakInitiators) {
    struct Case {
        int Persoon;
        const char* Geboortedatum;  // SQL, or nullptr to keep
        const char* Element;
        const char* Waarde;  // of geboortedatum or statutaireNaam; '' = nil with reason
    };
    const Case cases[] = {
        {20, nullptr, "natuurlijkPersoon", "19800315"},
        {21, nullptr, "natuurlijkPersoon", ""},  // no birth date
        {20, "to_date('1899/12/30:00:00','yyyy/mm/dd:hh24:mi')", "natuurlijkPersoon", ""},  // day 0: unknown
        {22, nullptr, "nietNatuurlijkPersoon", "De Hoek Horeca B.V."},
    };
    for (const Case& c : cases) {
        // Rolnr 0 is the applicant role; pointing it at another person changes the initiator sent.
        FDb.Exec(Format("update rolpersoon set persoonnr = %d where subjectnr = 10 and rolnr = 0", c.Persoon));
        // Only rows with an SQL expression overwrite the birth date; the change stays in the
        // database for the later rows.
        if (c.Geboortedatum) FDb.Exec(Format("update persoon set geboortedatum = %s where persoonid = %d",
                                             c.Geboortedatum, c.Persoon));
        std::string nummer;
        Client().CreeerZaak(40, nummer);
        const TXmlDocumentPtr d = Laatste("creeerZaak_Lk01");
        // ASSERT stops the test when the expected kind of person element is missing, since the
        // field checks below would be meaningless.
        ASSERT_FALSE(d->SelectNodes("//*[local-name()='" + std::string(c.Element) + "']").empty()) << c.Persoon;
        // A natural person is checked on the birth date, a non-natural one on its statutory name.
        const std::string veld = std::string(c.Element) == "natuurlijkPersoon" ? "geboortedatum" : "statutaireNaam";
        if (*c.Waarde)
            EXPECT_EQ(GetNodeText(*d, veld), c.Waarde) << c.Persoon;
        else
            EXPECT_TRUE(IsNilMetReden(*d, veld)) << c.Persoon;
        // For a non-natural person the legal form goes with noValue waardeOnbekend, a different
        // reason than the geenWaarde used elsewhere.
        if (veld == "statutaireNaam") {
            const TXmlNode rv = d->SelectSingleNode("//*[local-name()='inn.rechtsvorm']");
            EXPECT_EQ(rv.AttributeNS("noValue", korm_ns::StUF), "waardeOnbekend");
        }
    }
    // No applicant among the parties.
    FDb.Exec("delete from rolpersoon where subjectnr = 10 and rolnr = 0");
    // With the applicant row deleted, creation throws before any request is built; the message
    // also carries the client's source position.
    std::string nummer;
    EXPECT_EQ(Raises([&] { Client().CreeerZaak(40, nummer); }),
              "TZsDmsClient.GetCreeerZaakRequest heeft een aanvrager onder de betrokkenen nodig. "
              "(uZsDmsClient, line 603)");
}

// With this supplier setting, the case description is built from local data instead of the case
// type.
TEST_F(ZsDmsClientTest, DecosDescriptions) {
    FDb.SetInstelling("zsdms_externe_leverancier", "Decos");
    // Adds an event for case 43 and an applicant row with product type 22, the type that selects
    // the event's name.
    FDb.Exec("insert into hoofdevent (hoofdeventid, subjectnr, zaaknr, naam) values (1, 10, 43, 'Buurtfeest & Co')");
    FDb.Exec("insert into rolpersoon (persoonnr, subjectnr, rolnr, produkttypenr) values (20, 10, 0, 22)");
    std::string nummer;
    Client().CreeerZaak(43, nummer);  // product type 22: the event's name
    EXPECT_EQ(FZsDms.Zaken().back().Omschrijving, "Buurtfeest & Co");
    // For case 40 the description is the address line: postcode, house number with letter, street,
    // place.
    Client().CreeerZaak(40, nummer);  // else the company's address line
    EXPECT_EQ(FZsDms.Zaken().back().Omschrijving, "1234AB, 12 a, Van 't Hoffstraat, Amsterdam");
    // Cut to 80 characters.
    FDb.Exec("update bedrijf set plaats = '" + std::string(90, 'x') + "' where bedrijfid = 10");
    Client().CreeerZaak(40, nummer);
    EXPECT_EQ(utf8::Length(FZsDms.Zaken().back().Omschrijving), 80u);
}

// With this supplier setting, an update also carries the case type code and a nil
// ingangsdatumObject.
TEST_F(ZsDmsClientTest, PerfectViewSendsTheCaseTypeWithEveryUpdate) {
    FDb.SetInstelling("zsdms_externe_leverancier", "PerfectView");
    Client().UpdateZaak(40, "", 0, 0);
    const TXmlDocumentPtr d = Laatste("updateZaak_Lk01");
    EXPECT_EQ(Q(*d, "//*[local-name()='isVan']/*/*[local-name()='code']"), "DH-OD");
    EXPECT_TRUE(IsNilMetReden(*d, "ingangsdatumObject"));
}

TEST_F(ZsDmsClientTest, UpdateZaak) {
    // An empty decision and zero dates give an update that only names the case.
    Client().UpdateZaak(40, "", 0, 0);
    TXmlDocumentPtr d = Laatste("updateZaak_Lk01");
    const TXmlNode object = d->SelectSingleNode("//*[local-name()='object']");
    // The external key goes in the StUF sleutelOntvangend attribute of the object.
    EXPECT_EQ(object.AttributeNS("sleutelOntvangend", korm_ns::StUF), "ZK-2024-0040");
    EXPECT_EQ(object.ChildElements().size(), 2u);  // identificatie and omschrijving: an empty update
    EXPECT_EQ(Q(*d, "//*[local-name()='parameters']/*[local-name()='mutatiesoort']"), "W");

    // The decision text goes through BesluitToResultaat; the first date becomes
    // uiterlijkeEinddatum and the second einddatum, both as yyyymmdd.
    Client().UpdateZaak(40, "Verleen vergunning", EncodeDate(2024, 6, 1), EncodeDate(2024, 5, 2));
    d = Laatste("updateZaak_Lk01");
    EXPECT_EQ(Q(*d, "//*[local-name()='resultaat']/*[local-name()='omschrijving']"), "Verleend");
    EXPECT_EQ(GetNodeText(*d, "uiterlijkeEinddatum"), "20240601");
    EXPECT_EQ(GetNodeText(*d, "einddatum"), "20240502");

    // Cases without external code or key are left alone.
    Client().UpdateZaak(41, "Verleen vergunning", 0, 0);
    // Neither call sends anything, so the count stays at the two earlier updates.
    Client().UpdateZaak(43, "Verleen vergunning", 0, 0);
    EXPECT_EQ(FZsDms.Calls().size(), 2u);
}

// Suspending sends a case update and then a status update.
TEST_F(ZsDmsClientTest, ZaakOpschorten) {
    modDataParent->SetGebruikernummer(3);
    // Status 1 suspends: with a zero date, uiterlijkeEinddatum goes as nil, and an empty reason is
    // sent as "Onbekend".
    Client().ZaakOpschorten(40, 1, "", 0);
    EXPECT_THAT(FZsDms.Operaties(), ElementsAre("updateZaak_Lk01", "actualiseerZaakstatus_Lk01"));
    TXmlDocumentPtr u = Laatste("updateZaak_Lk01");
    EXPECT_TRUE(IsNilMetReden(*u, "uiterlijkeEinddatum"));
    EXPECT_EQ(Q(*u, "//*[local-name()='opschorting']/*[local-name()='indicatie']"), "J");
    EXPECT_EQ(Q(*u, "//*[local-name()='opschorting']/*[local-name()='reden']"), "Onbekend");
    // The sequence number 3 comes from the suspended-status setting loaded in SetUp.
    EXPECT_EQ(GetNodeText(*Laatste("actualiseerZaakstatus_Lk01"), "volgnummer"), "3");

    // Status 0 resumes: the date is sent, indicatie is N, the given reason is not sent but goes as
    // nil, and the status returns to "In behandeling".
    Client().ZaakOpschorten(40, 0, "weer open", EncodeDate(2024, 9, 1));
    u = Laatste("updateZaak_Lk01");
    EXPECT_EQ(GetNodeText(*u, "uiterlijkeEinddatum"), "20240901");
    EXPECT_EQ(Q(*u, "//*[local-name()='opschorting']/*[local-name()='indicatie']"), "N");
    EXPECT_TRUE(IsNilMetReden(*u, "reden"));
    const TXmlDocumentPtr s = Laatste("actualiseerZaakstatus_Lk01");
    EXPECT_EQ(Q(*s, "//*[local-name()='gerelateerde']/*[local-name()='omschrijving']"), "In behandeling");

    // Any other status value throws; the count of four shows the failing call sent nothing.
    EXPECT_EQ(Raises([&] { Client().ZaakOpschorten(40, 2, "", 0); }),
              "Onbekende status opschorting meegegeven: 2. (uZsDmsClient, line 997)");
    EXPECT_EQ(FZsDms.Calls().size(), 4u);
}

TEST_F(ZsDmsClientTest, ActualiseerZaakstatus) {
    // Code OP selects the suspended-status settings, which supply the sequence number and
    // description below.
    Client().ActualiseerZaakstatus(40, "OP", "3");
    const TXmlDocumentPtr d = Laatste("actualiseerZaakstatus_Lk01");
    EXPECT_EQ(Q(*d, "//*[local-name()='heeft']/*[local-name()='gerelateerde']/*[local-name()='volgnummer']"), "3");
    EXPECT_EQ(Q(*d, "//*[local-name()='heeft']/*[local-name()='gerelateerde']/*[local-name()='omschrijving']"),
              "Opgeschort");
    // datumStatusGezet is a 16-character timestamp.
    EXPECT_EQ(Q(*d, "//*[local-name()='heeft']/*[local-name()='datumStatusGezet']").size(), 16u);
    EXPECT_TRUE(IsNilMetReden(*d, "ingangsdatumObject"));
    // The employee goes as nil, not as our user number.
    const TXmlNode mdw = d->SelectSingleNode("//*[local-name()='medewerker']/*[local-name()='identificatie']");
    // The employee identification goes as nil with geenWaarde, even though the user number is set
    // elsewhere.
    EXPECT_EQ(mdw.AttributeNS("noValue", korm_ns::StUF), "geenWaarde");

    Client().ActualiseerZaakstatus(40, "AF", "3");  // an empty sequence number goes as nil
    // Code AF selects the completed-status settings, whose sequence number is empty, so volgnummer
    // goes as nil with a reason.
    EXPECT_TRUE(IsNilMetReden(*Laatste("actualiseerZaakstatus_Lk01"), "volgnummer"));

    // An unknown code throws before sending; case 43 has no external key and is skipped, so only
    // the first two calls reached the fake.
    EXPECT_EQ(Raises([&] { Client().ActualiseerZaakstatus(40, "XY", "3"); }), "Onbekende zaakstatus: XY");
    Client().ActualiseerZaakstatus(43, "OP", "3");  // no external key
    EXPECT_EQ(FZsDms.Calls().size(), 2u);
}

TEST_F(ZsDmsClientTest, DocumentsAddedListedAndRead) {
    testsupport::TempDir dir;
    // The source file name holds a space, & and <, to show they reach the stored document
    // unchanged.
    const std::string bron = dir.Str() + "/Verslag R&D <1>.pdf";
    testsupport::WriteFile(bron, "%PDF-1.4 verslag");
    std::string id;
    // The document number comes from the fake's counter, and the type constant is sent as the
    // fake's type "Overige".
    EXPECT_TRUE(Client().AddDocument(id, "ZK-2024-0040", bron, "Beschrijving", "Piet", "Titel", dtVerslag,
                                     EncodeDate(2024, 3, 1)));
    EXPECT_EQ(id, "DOC-0001");
    ASSERT_EQ(FZsDms.Documenten().size(), 1u);
    const TFakeZsDms::TDocument stored = FZsDms.Documenten()[0];
    EXPECT_EQ(stored.Type, "Overige");
    EXPECT_EQ(stored.Bestandsnaam, "Verslag R&D <1>.pdf");
    EXPECT_EQ(stored.ContentType, "application/pdf");
    EXPECT_EQ(stored.Inhoud, "%PDF-1.4 verslag");
    // Confidentiality comes from the setting, not from the call; the creation date is sent as
    // yyyymmdd.
    EXPECT_EQ(stored.Vertrouwelijkheid, "ZAAKVERTROUWELIJK");
    EXPECT_EQ(stored.Creatiedatum, "20240301");
    EXPECT_EQ(stored.ZaakIdentificatie, "ZK-2024-0040");
    // The request to the asynchronous endpoint declares no xsi namespace, unlike the free-message
    // request.
    EXPECT_THAT(FPeer.LastRequest("/zsdms/ontvangasynchroon").Body, Not(HasSubstr("xmlns:xsi")));

    // Links local document 500 to the external id, so GetDocument can update that row.
    FDb.Exec("insert into document (documentid, subjectnr, externid) values (500, 10, 'DOC-0001')");
    FZsDms.AddDocument({"DOC-9", "ZK-2024-0040", "", "Tweede", "", "", "", "b.txt", "text/plain", "", "20240302",
                        "tekst", "http://dms/DOC-9"});
    // Lists the documents of the case's external key in the fake's order, including one added only
    // on the fake side.
    const auto lijst = Client().GetAllDocuments(40);
    ASSERT_EQ(lijst.size(), 2u);
    EXPECT_EQ(lijst[0]->Identificatie(), "DOC-0001");
    EXPECT_EQ(lijst[0]->Titel(), "Titel");
    EXPECT_EQ(lijst[0]->Bestandsnaam(), "Verslag R&D <1>.pdf");
    EXPECT_EQ(lijst[0]->ZaakIdentificatie(), "ZK-2024-0040");
    // The yyyymmdd creation date is decoded back into a date value.
    EXPECT_EQ(lijst[0]->RegistratieDatum(), EncodeDate(2024, 3, 1));
    EXPECT_EQ(lijst[1]->Link(), "http://dms/DOC-9");
    EXPECT_TRUE(Client().GetAllDocuments(43).empty());  // no external key: nothing asked

    const std::string doel = dir.Str() + "/kopie.pdf";
    TExternDocument doc;
    // The content is written to the target, and the MD5 of the written file is stored on document
    // row 500.
    EXPECT_TRUE(Client().GetDocument(500, "DOC-0001", doel, &doc, false, true));
    EXPECT_EQ(testsupport::ReadFile(doel), "%PDF-1.4 verslag");
    EXPECT_EQ(FDb.Db().GetText("select md5checksum from document where documentid = 500"),
              TmodDataParent::GetMD5(doel));
    EXPECT_EQ(Client().GetDocumentLink("DOC-9"), "http://dms/DOC-9");
}

// Puts &, <, >, " and ' into every value path and checks each one is read back unchanged, so
// nothing is escaped twice or left unescaped.
TEST_F(ZsDmsClientTest, ValuesAreEscapedOnce) {
    const std::string raar = "Bakker & Zn <b>\"'";
    // Single quotes are doubled only to make valid SQL literals; the stored value is the raw text.
    FDb.Exec("update zaaktype set beschrijving = '" + StringReplace(raar, "'", "''") + "' where zaaktype = 'DH-OD'");
    FDb.Exec("update bedrijf set straatnaam = '" + StringReplace(raar, "'", "''") + "' where bedrijfid = 10");
    FDb.Exec("update persoon set achternaam = '" + StringReplace(raar, "'", "''") + "' where persoonid = 20");
    FDb.SetInstelling("zsdms_externe_zaakstatus_opgeschort", raar);
    FDb.SetInstelling("zsdms_externe_zender_gebruiker", raar);
    std::string nummer;
    Client().CreeerZaak(40, nummer);
    const TXmlDocumentPtr c = Laatste("creeerZaak_Lk01");
    EXPECT_EQ(FZsDms.Zaken().back().Omschrijving, raar);
    EXPECT_EQ(GetNodeText(*c, "gor.openbareRuimteNaam"), raar);
    EXPECT_EQ(GetNodeText(*c, "geslachtsnaam"), raar);
    EXPECT_EQ(GetNodeText(*c, "gebruiker"), raar);
    // The first omschrijving in the update is the case description, which must come back escaped
    // once.
    Client().UpdateZaak(40, "Verlenen", 0, 0);
    EXPECT_EQ(GetNodeText(*Laatste("updateZaak_Lk01"), "omschrijving"), raar);
    // Both the reason and the suspended-status name from the setting carry the special characters.
    Client().ZaakOpschorten(40, 1, raar, 0);
    EXPECT_EQ(GetNodeText(*Laatste("updateZaak_Lk01"), "reden"), raar);
    EXPECT_EQ(Q(*Laatste("actualiseerZaakstatus_Lk01"),
                "//*[local-name()='heeft']/*[local-name()='gerelateerde']/*[local-name()='omschrijving']"),
              raar);
    // The external key itself holds &, < and >; the fake knows the same key, so the details
    // request has to escape it once to match.
    FDb.Exec("update zaak set externezaaksleutel = 'ZK&<1>' where zaakid = 40");
    FZsDms.AddZaak({"ZK&<1>", "", ""});
    EXPECT_TRUE(Client().GeefZaakdetails(40));
    testsupport::TempDir dir;
    testsupport::WriteFile(dir.Str() + "/a.txt", "x");
    std::string id;
    // Description, author and title all use the odd text.
    EXPECT_TRUE(Client().AddDocument(id, "ZK&<1>", dir.Str() + "/a.txt", raar, raar, raar, "Brief", 0));
    EXPECT_EQ(FZsDms.Documenten().back().Titel, raar);
    EXPECT_EQ(Client().GetAllDocuments(40).at(0)->Omschrijving(), raar);
    TExternDocument doc;
    // Id -1 and an empty target: only the record is filled, nothing is written or stored locally.
    EXPECT_TRUE(Client().GetDocument(-1, id, "", &doc, false, false));
    EXPECT_EQ(doc.Auteur(), raar);
}

// Each row sets a disturbance on the fake, makes one client call and expects an exception whose
// message starts with the given text.
TEST_F(ZsDmsClientTest, AnswerChecks) {
    using S = TFakeZsDms::TStoring;
    // An empty expected start matches any message, so for the HTTP 500 row only the fact of an
    // exception is checked.
    struct Case {
        S Storing;
        std::function<void(TZsDmsClient&)> Call;
        std::string Fout;  // the start of the message
    };
    const Case cases[] = {
        {S::Berichtcode, [](TZsDmsClient& c) { c.ActualiseerZaakstatus(40, "ON", ""); },
         "Response is not a Bv03-message. (uZsDmsClient, line 162)"},
        {S::CrossRefnummer, [](TZsDmsClient& c) { c.UpdateZaak(40, "Weigeren", 0, 0); },
         "CrossRefnummer differs from Referentienummer. (uZsDmsClient, line 163)"},
        {S::LeegId, [](TZsDmsClient& c) { c.GenereerZaakID(); }, "No ID found in response: "},
        {S::Http500, [](TZsDmsClient& c) { c.GenereerDocumentID(); }, ""},
        {S::Berichtcode, [](TZsDmsClient& c) { c.GeefZaakdetails(40); }, "Cannot parse response: "},
        {S::AndereId, [](TZsDmsClient& c) { c.GeefZaakdetails(40); },
         "Received object with id other than ZK-2024-0040. (uZsDmsClient, line 930)"},
        {S::Vervolgvraag, [](TZsDmsClient& c) { c.GeefZaakdetails(40); },
         "Response suggests there are more objects with id ZK-2024-0040 (uZsDmsClient, line 932)"},
        {S::Berichtcode, [](TZsDmsClient& c) { c.GetAllDocuments(40); }, "Cannot parse response: "},
        {S::AndereId, [](TZsDmsClient& c) { c.GetAllDocuments(40); },
         "Received object with id other than ZK-2024-0040. (uZsDmsClient, line 902)"},
        {S::Vervolgvraag, [](TZsDmsClient& c) { c.GetDocument(-1, "DOC-1", "", nullptr, false, false); },
         "Request for single document receives multiple. (uZsDmsClient, line 950)"},
    };
    for (const Case& c : cases) {
        // The disturbance stays in force until changed, which is why it is reset to Geen after the
        // loop.
        FZsDms.SetStoring(c.Storing);
        const std::string fout = Raises([&] { c.Call(Client()); });
        // The enum is cast to int so a failure shows which row failed.
        EXPECT_THAT(fout, StartsWith(c.Fout)) << static_cast<int>(c.Storing);
        // Rules out the marker Raises returns when nothing was thrown, since StartsWith("") would
        // accept it.
        EXPECT_NE(fout, "(no exception)");
    }
    FZsDms.SetStoring(S::Geen);
    // Without a disturbance the details call succeeds; a case without an external key returns
    // false instead of throwing.
    EXPECT_TRUE(Client().GeefZaakdetails(40));
    EXPECT_FALSE(Client().GeefZaakdetails(43));  // no external key
    // The line of the question that failed its La01 check.
    FZsDms.SetStoring(S::Berichtcode);
    // The message names the place in the client where the La01 answer check failed, which differs
    // for each operation.
    EXPECT_THAT(Raises([&] { Client().GeefZaakdetails(40); }), HasSubstr("(uZsDmsClient, line 928)"));
    EXPECT_THAT(Raises([&] { Client().GetAllDocuments(40); }), HasSubstr("(uZsDmsClient, line 900)"));
    EXPECT_THAT(Raises([&] { Client().GetDocument(-1, "X", "", nullptr, false, false); }),
                HasSubstr("(uZsDmsClient, line 949)"));
}
