// StUF-ZKN intake: the header check and its faults, Bv03/Du02/edcLa01
// answers, identifications, and the zakLk01 and edcLk01 stores with their
// fallback files, on SQLite and PostgreSQL.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

#include "IntakeTest.h"
#include "uIntakeNamespaces.h"
#include "uBase64.h"
#include "uKormXmlLib.h"
#include "uTavroService.h"
#include "uZsDmsIntake.h"

using namespace intaketest;
using testing::HasSubstr;
using testing::MatchesRegex;

namespace {

// Passed to each service instance and written to the serviceid column of the stored messages,
// where the tests check it.
const std::string cServiceID = "0b1c2d3e4f5a6b7c8d9e0f1a2b3c4d5e";

// One fixture for each backend. SetUp skips the test when PostgreSQL cannot be reached, then sets
// up the ZsDms parties that the header checks in these tests expect.
class StufZknTest : public testing::TestWithParam<TBackend> {
protected:
    void SetUp() override {
        FEnv = std::make_unique<TIntakeEnv>(GetParam());
        if (!FEnv->SetUp()) GTEST_SKIP() << "PostgreSQL not available";
        FEnv->SetZsDmsParties();
    }

    // Runs one message body through a fresh service and returns the answer text. Through the
    // optional pointers it passes back the stored message id (-1 in the tests where nothing went
    // to fobericht) and the case key read from the message.
    std::string Process(const std::string& body, int* idOut = nullptr, std::string* keyOut = nullptr) {
        TTavroService service(stZsDmsService, cServiceID, cGebied);
        int id = 0;
        std::string key;
        const std::string answer = service.InitialProcessMessage(body, id, key);
        if (idOut) *idOut = id;
        if (keyOut) *keyOut = key;
        return answer;
    }

    std::unique_ptr<TIntakeEnv> FEnv;
};

// The zender and ontvanger blocks of an answer's stuurgegevens.
struct TParty {
    std::string Organisatie, Applicatie, Administratie, Gebruiker;
    // The defaulted comparison lets a whole party block be checked in one expectation.
    bool operator==(const TParty&) const = default;
};
// Finds each of the four child elements by local name, so any namespace prefix matches. A missing
// element records a failure and yields an empty string, so the comparison still runs.
TParty Party(const TXmlDocument& doc, const std::string& role) {
    const std::string base = "//*[local-name()='stuurgegevens']/*[local-name()='" + role + "']/*[local-name()='";
    auto t = [&](const std::string& n) {
        const TXmlNode node = doc.SelectSingleNode(base + n + "']");
        EXPECT_TRUE(node) << role << "/" << n;
        return node ? node.Text() : std::string();
    };
    return {t("organisatie"), t("applicatie"), t("administratie"), t("gebruiker")};
}

// The reference number must be 32 lowercase hex digits and the timestamp 16 digits. crossRefnummer
// must be the referentienummer of the incoming message.
void ExpectFullStuurgegevens(const TXmlDocument& doc, const std::string& berichtcode,
                             const std::string& crossRef) {
    EXPECT_EQ(Text(doc, "stuurgegevens", "berichtcode"), berichtcode);
    // The answer goes back the way the message came.
    EXPECT_EQ(Party(doc, "zender"), (TParty{"0014", "KORM", "VERGUNNINGEN", ""}));
    EXPECT_EQ(Party(doc, "ontvanger"), (TParty{"0014", "ZSDMS", "ZAKEN", "zsdms-koppeling"}));
    EXPECT_THAT(Text(doc, "stuurgegevens", "referentienummer"), MatchesRegex("[0-9a-f]{32}"));
    EXPECT_THAT(Text(doc, "stuurgegevens", "tijdstipBericht"), MatchesRegex("[0-9]{16}"));
    EXPECT_EQ(Text(doc, "stuurgegevens", "crossRefnummer"), crossRef);
}

// The StUF fault inside a SOAP fault.
void ExpectStUFFault(const std::string& answer, const std::string& kind, const std::string& code,
                     const std::string& plek, const std::string& omschrijving, const std::string& details) {
    // The fault code is "s:" followed by plek, for example "s:Server", and the faultstring equals
    // omschrijving. A details element must be present exactly when details is not empty.
    auto doc = Parse(answer);
    EXPECT_EQ(doc->DocumentElement().LocalName(), "Fault");
    EXPECT_EQ(doc->DocumentElement().NamespaceURI(), korm_ns::SoapEnvelope);
    EXPECT_EQ(Text(*doc, "faultcode"), "s:" + plek);
    EXPECT_EQ(Text(*doc, "faultstring"), omschrijving);
    const TXmlNode bericht = doc->SelectSingleNode("//*[local-name()='detail']/*");
    ASSERT_TRUE(bericht);
    EXPECT_EQ(bericht.NodeName(), "StUF:" + kind + "Bericht");
    EXPECT_EQ(bericht.NamespaceURI(), korm_ns::StUF);
    EXPECT_EQ(Text(*doc, "body", "code"), code);
    EXPECT_EQ(Text(*doc, "body", "plek"), plek);
    EXPECT_EQ(Text(*doc, "body", "omschrijving"), omschrijving);
    EXPECT_EQ(Has(*doc, "details"), !details.empty());
    EXPECT_EQ(Text(*doc, "body", "details"), details);
    const TXmlNode stuur = doc->SelectSingleNode("//*[local-name()='stuurgegevens']");
    ASSERT_TRUE(stuur);
    EXPECT_EQ(stuur.NamespaceURI(), korm_ns::ZKN);
    // A Fo02 carries stuurgegevens with only the berichtcode. Other faults carry a full header
    // with zender and crossRefnummer.
    if (kind == "Fo02") {
        EXPECT_EQ(stuur.ChildElements().size(), 1u);  // the berichtcode alone
        EXPECT_EQ(Text(*doc, "berichtcode"), "Fo02");
    } else {
        EXPECT_TRUE(Has(*doc, "zender"));
        EXPECT_TRUE(Has(*doc, "crossRefnummer"));
    }
}

// The case message is stored unprocessed (verwerkt 0) with its body byte for byte, and the case
// key comes back through the out parameter. The Bv03 answer has no functie.
TEST_P(StufZknTest, ZakLk01IsStoredAndAnsweredWithBv03) {
    const std::string body = FixtureBody("zakLk01.xml");
    int id = 0;
    std::string key;
    const std::string answer = Process(body, &id, &key);
    auto doc = Parse(answer);
    EXPECT_EQ(doc->DocumentElement().NodeName(), "StUF:Bv03Bericht");
    ExpectFullStuurgegevens(*doc, "Bv03", "ZSDMS-7f3a9c20-0001");
    EXPECT_FALSE(Has(*doc, "functie"));
    EXPECT_EQ(key, "0014-2024-000123");
    ASSERT_GT(id, 0);
    auto db = FEnv->Connect();
    auto q = db->OpenQueryFmt("select externezaaksleutel, verwerkt, serviceid, bericht from fobericht "
                              "where foberichtid = %d",
                              {id});
    ASSERT_FALSE(q->Eof());
    EXPECT_EQ(q->FieldByName("externezaaksleutel").AsString(), "0014-2024-000123");
    EXPECT_EQ(q->FieldByName("verwerkt").AsInteger(), 0);
    EXPECT_EQ(q->FieldByName("serviceid").AsString(), cServiceID);
    EXPECT_EQ(q->FieldByName("bericht").AsString(), body);
}

TEST_P(StufZknTest, ReceiverAndSenderAreComparedWithoutCase) {
    std::string body = FixtureBody("zakLk01.xml");
    // Only the case of the sender application and the receiver administration changes, so any
    // refusal here could only come from a case-sensitive comparison.
    body = Replace(body, "<StUF:applicatie>KORM</StUF:applicatie>", "<StUF:applicatie>Korm</StUF:applicatie>");
    body = Replace(body, "<StUF:administratie>ZAKEN</StUF:administratie>",
                   "<StUF:administratie>zaken</StUF:administratie>");
    auto doc = Parse(Process(body));
    EXPECT_EQ(doc->DocumentElement().LocalName(), "Bv03Bericht");
    // The received values are echoed as they came.
    EXPECT_EQ(Party(*doc, "zender").Applicatie, "Korm");
}

// One refused message: a fixture, text edits applied in order, and the expected fault kind, code,
// plek, text and details.
struct THeaderCase {
    std::string Name;
    std::string Fixture;
    std::vector<std::pair<std::string, std::string>> Edits;
    std::string Kind, Code, Plek, Omschrijving, Details;
};

class StufZknHeaderTest : public StufZknTest {};

// The namespace strings are the exact declarations in the fixtures, so replacing one changes only
// the StUF version, the sector model or its version. In these cases zakLk01 and edcLk01 are
// refused with Fo03, edcLv01 and the Di02 messages with Fo02. The case variants show that
// berichtcode and functie must match exactly.
TEST_P(StufZknHeaderTest, HeaderFaults) {
    const std::string zkn = "xmlns:ZKN=\"http://www.egem.nl/StUF/sector/zkn/0310\"";
    const std::string bg = "xmlns:BG=\"http://www.egem.nl/StUF/sector/bg/0310\"";
    const std::string stuf = "xmlns:StUF=\"http://www.egem.nl/StUF/StUF0301\"";
    const std::vector<THeaderCase> cases = {
        {"other StUF version", "zakLk01.xml", {{stuf, "xmlns:StUF=\"http://www.egem.nl/StUF/StUF0204\""}},
         "Fo03", "StUF001", "Server", "Versie StUF niet ondersteund", "StUF 03.01"},
        {"no sector model", "genereerZaakIdentificatie_Di02.xml",
         {{zkn, "xmlns:ZKN=\"http://example.org/zaken\""}},
         "Fo02", "StUF004", "Server", "Sectormodel niet ondersteund", ""},
        {"other ZKN version", "edcLk01.xml", {{zkn, "xmlns:ZKN=\"http://www.egem.nl/StUF/sector/zkn/0201\""}},
         "Fo03", "StUF007", "Server", "Versie sectormodel niet ondersteund", "StUFzkn 03.10"},
        {"other BG version", "zakLk01.xml", {{bg, "xmlns:BG=\"http://www.egem.nl/StUF/sector/bg/0204\""}},
         "Fo03", "StUF007", "Server", "Versie sectormodel niet ondersteund", "StUFbg 03.10"},
        {"unknown receiver", "edcLv01.xml",
         {{"<StUF:administratie>VERGUNNINGEN</StUF:administratie>", "<StUF:administratie>BAG</StUF:administratie>"}},
         "Fo02", "StUF010", "Client", "Combinatie van ontvangende organisatie, applicatie en administratie onbekend",
         ""},
        {"unknown sender", "zakLk01.xml",
         {{"<StUF:organisatie>0014</StUF:organisatie>", "<StUF:organisatie>0363</StUF:organisatie>"}},
         "Fo03", "StUF013", "Client", "Combinatie van zendende organisatie, applicatie en administratie onbekend",
         ""},
        {"wrong berichtcode", "zakLk01.xml", {{"<StUF:berichtcode>Lk01<", "<StUF:berichtcode>Lk02<"}},
         "Fo03", "StUF025", "Server", "Berichtcode niet ondersteund", ""},
        {"berichtcode in other case", "edcLv01.xml", {{"<StUF:berichtcode>Lv01<", "<StUF:berichtcode>lv01<"}},
         "Fo02", "StUF025", "Server", "Berichtcode niet ondersteund", ""},
        {"wrong entiteittype", "edcLk01.xml",
         {{"<StUF:entiteittype>EDC</StUF:entiteittype>", "<StUF:entiteittype>ZAK</StUF:entiteittype>"}},
         "Fo03", "StUF031", "Server", "Entiteittype niet ondersteund", ""},
        {"wrong functie", "genereerZaakIdentificatie_Di02.xml",
         {{"<StUF:functie>genereerZaakidentificatie<", "<StUF:functie>genereerDocumentidentificatie<"}},
         "Fo02", "StUF037", "Server", "Functie niet ondersteund", ""},
        {"functie in other case", "genereerDocumentIdentificatie_Di02.xml",
         {{"<StUF:functie>genereerDocumentidentificatie<", "<StUF:functie>GenereerDocumentIdentificatie<"}},
         "Fo02", "StUF037", "Server", "Functie niet ondersteund", ""},
    };
    // SCOPED_TRACE names the case in any failure. Every refusal must give id -1 and an empty key.
    for (const THeaderCase& c : cases) {
        SCOPED_TRACE(c.Name);
        std::string envelope = testsupport::Fixture(c.Fixture);
        for (const auto& [from, to] : c.Edits) envelope = Replace(envelope, from, to);
        int id = 0;
        std::string key;
        const std::string answer = Process(Body(envelope), &id, &key);
        ExpectStUFFault(answer, c.Kind, c.Code, c.Plek, c.Omschrijving, c.Details);
        EXPECT_EQ(id, -1);
        EXPECT_EQ(key, "");
    }
    // Nothing was stored or issued for a refused message.
    auto db = FEnv->Connect();
    EXPECT_EQ(db->CountRecord("select count(*) from fobericht"), 0);
    EXPECT_EQ(db->CountRecord("select count(*) from zsdmszaakhasdoc"), 0);
    EXPECT_EQ(db->CountRecord("select count(*) from externid"), 0);
}

// The message still gets a Du02 without its BG declaration, so the BG version is only checked when
// that namespace is declared.
TEST_P(StufZknTest, WithoutABgNamespaceTheBgCheckPasses) {
    std::string envelope = testsupport::Fixture("genereerDocumentIdentificatie_Di02.xml");
    envelope = Replace(envelope, " xmlns:BG=\"http://www.egem.nl/StUF/sector/bg/0310\"", "");
    auto doc = Parse(Process(Body(envelope)));
    EXPECT_EQ(doc->DocumentElement().LocalName(), "genereerDocumentIdentificatie_Du02");
}

// An empty application on either side throws instead of producing a StUF fault. GenerateFault
// turns the exception into a generic SOAP fault with a fixed faultstring and the exception text in
// faultDetail.
TEST_P(StufZknTest, EmptyApplicatieRaisesForTheGenericFault) {
    for (const std::string& from : {std::string("<StUF:applicatie>ZSDMS</StUF:applicatie>"),
                                    std::string("<StUF:applicatie>KORM</StUF:applicatie>")}) {
        const std::string body = Replace(FixtureBody("zakLk01.xml"), from, "<StUF:applicatie/>");
        try {
            Process(body);
            FAIL() << "accepted";
        } catch (const std::exception& e) {
            EXPECT_EQ(ExceptionMessage(e), "Zender en ontvanger applicatie moeten gevuld zijn.");
            auto doc = Parse(TTavroService::GenerateFault(e, stZsDmsService));
            EXPECT_EQ(Text(*doc, "faultstring"), "Error processing message.");
            EXPECT_THAT(Text(*doc, "faultDetail"), HasSubstr("Zender en ontvanger applicatie moeten gevuld zijn."));
        }
    }
}

// Header values are echoed into the answer; markup in them stays text.
TEST_P(StufZknTest, EchoedHeaderValuesAreEscaped) {
    // The incoming text, after entity decoding, is a<b>&"', and it must parse back to exactly that
    // from the answer.
    const std::string body = Replace(FixtureBody("zakLk01.xml"), "<StUF:referentienummer>ZSDMS-7f3a9c20-0001<",
                                     "<StUF:referentienummer>a&lt;b&gt;&amp;&quot;'<");
    auto doc = Parse(Process(body));
    EXPECT_EQ(Text(*doc, "crossRefnummer"), "a<b>&\"'");
}

// The format is prefix.yy.mm.dd followed by the last five digits of the number, zero-padded. 7
// gives 00007, 1234567 gives 34567 and 100000 gives 00000. The time of day is ignored: 1 Dec 2009
// plus 0.75 still gives 09.12.01.
TEST(StufZknExternIDTest, IdentificationFormat) {
    const TDateTime day = EncodeDate(2024, 5, 13);
    EXPECT_EQ(TTavroService::MaakExternID("VZAK", 7, day), "VZAK.24.05.13.00007");
    EXPECT_EQ(TTavroService::MaakExternID("VZAK", 1234567, day), "VZAK.24.05.13.34567");
    EXPECT_EQ(TTavroService::MaakExternID("VDOC", 99999, EncodeDate(2009, 12, 1) + 0.75), "VDOC.09.12.01.99999");
    EXPECT_EQ(TTavroService::MaakExternID("VDOC", 100000, day), "VDOC.24.05.13.00000");
}

// Each identification kind is requested twice. All four identifications must differ, and each must
// appear exactly once in externid.
TEST_P(StufZknTest, Di02IssuesAndRecordsIdentifications) {
    struct TCase {
        std::string Fixture, Root, Object, Prefix, Functie, EntiteitType;
    };
    const std::vector<TCase> cases = {
        {"genereerZaakIdentificatie_Di02.xml", "genereerZaakIdentificatie_Du02", "zaak", "VZAK",
         "genereerZaakidentificatie", "ZAK"},
        {"genereerDocumentIdentificatie_Di02.xml", "genereerDocumentIdentificatie_Du02", "document", "VDOC",
         "genereerDocumentidentificatie", "EDC"},
    };
    std::set<std::string> issued;
    for (const TCase& c : cases) {
        for (int round = 0; round < 2; ++round) {
            // The date is taken before processing and again afterwards. substr(5, 8) skips the
            // four-letter prefix and its dot, so for example "24.05.13" is compared.
            const std::string today = FormatDateTime("yy.mm.dd", Now());
            auto doc = Parse(Process(FixtureBody(c.Fixture)));
            EXPECT_EQ(doc->DocumentElement().NodeName(), "ZKN:" + c.Root);
            EXPECT_EQ(doc->DocumentElement().NamespaceURI(), korm_ns::ZKN);
            ExpectFullStuurgegevens(*doc, "Du02", c.Fixture == cases[0].Fixture ? "ZSDMS-7f3a9c20-0004"
                                                                                   : "ZSDMS-7f3a9c20-0005");
            EXPECT_EQ(Text(*doc, "stuurgegevens", "functie"), c.Functie);
            const TXmlNode object = doc->SelectSingleNode("//*[local-name()='" + c.Object + "']");
            ASSERT_TRUE(object);
            EXPECT_EQ(object.AttributeNS("entiteittype", korm_ns::StUF), c.EntiteitType);
            EXPECT_EQ(object.AttributeNS("verwerkingssoort", korm_ns::StUF), "T");
            const std::string id = Text(*doc, c.Object, "identificatie");
            EXPECT_THAT(id, MatchesRegex(c.Prefix + "\\.[0-9]{2}\\.[0-9]{2}\\.[0-9]{2}\\.[0-9]{5}"));
            // Around midnight the date may have moved on; the rest may not.
            EXPECT_TRUE(id.substr(5, 8) == today || id.substr(5, 8) == FormatDateTime("yy.mm.dd", Now())) << id;
            EXPECT_TRUE(issued.insert(id).second) << id;
            auto db = FEnv->Connect();
            EXPECT_EQ(db->CountRecordFmt("select count(*) from externid where externesleutel = '%s'", {id}), 1);
        }
    }
}

// Draws a value from GEN_EXTERNID and commits it before the service runs. The next identification
// must then carry the following value, zero-padded to five digits (42 gives 00042), and be stored
// in externid under that value.
TEST_P(StufZknTest, IdentificationUsesTheSequenceValue) {
    auto db = FEnv->Connect();
    const int next = db->GetAnyID("GEN_EXTERNID") + 1;
    db->CommitRetaining();
    auto doc = Parse(Process(FixtureBody("genereerZaakIdentificatie_Di02.xml")));
    const std::string id = Text(*doc, "zaak", "identificatie");
    EXPECT_EQ(id.substr(id.size() - 5), Format("%.5d", next));
    EXPECT_EQ(db->GetTextFmt("select externesleutel from externid where externid = %d", {next}), id);
}

// Two document messages with the same keys but different bodies each get their own zsdmszaakhasdoc
// row and a Bv03 with id -1 and an empty key. fobericht stays empty. toegevoegddd must lie within
// 1/24 day, one hour, of now.
TEST_P(StufZknTest, EdcLk01IsStoredWithItsOwnBody) {
    const std::string first = FixtureBody("edcLk01.xml");
    const std::string second = Replace(first, "Aanvraagformulier evenement", "Tweede versie");
    for (const std::string& body : {first, second}) {
        int id = 0;
        std::string key;
        auto doc = Parse(Process(body, &id, &key));
        EXPECT_EQ(doc->DocumentElement().LocalName(), "Bv03Bericht");
        ExpectFullStuurgegevens(*doc, "Bv03", "ZSDMS-7f3a9c20-0002");
        EXPECT_EQ(id, -1);
        EXPECT_EQ(key, "");
    }
    auto db = FEnv->Connect();
    auto q = db->OpenQuery("select externezaaksleutel, externedocsleutel, serviceid, toegevoegddd, bericht "
                           "from zsdmszaakhasdoc");
    std::multiset<std::string> bodies;
    while (!q->Eof()) {
        EXPECT_EQ(q->FieldByName("externezaaksleutel").AsString(), "0014-2024-000123");
        EXPECT_EQ(q->FieldByName("externedocsleutel").AsString(), "0014-DOC-2024-004567");
        EXPECT_EQ(q->FieldByName("serviceid").AsString(), cServiceID);
        EXPECT_NEAR(q->FieldByName("toegevoegddd").AsDateTime(), Now(), 1.0 / 24);
        bodies.insert(q->FieldByName("bericht").AsString());
        q->Next();
    }
    EXPECT_EQ(bodies, (std::multiset<std::string>{first, second}));
    EXPECT_EQ(db->CountRecord("select count(*) from fobericht"), 0);
}

// The document key holds single quotes and non-ASCII bytes. Both the key and the whole body must
// read back from the database unchanged.
TEST_P(StufZknTest, EdcLk01KeysWithQuotesAndAccents) {
    const std::string docKey = "DOC 'O''Neil' \xC3\xA9\xE2\x82\xAC";
    const std::string body =
        Replace(FixtureBody("edcLk01.xml"), "<ZKN:identificatie>0014-DOC-2024-004567<",
                "<ZKN:identificatie>DOC 'O''Neil' \xC3\xA9\xE2\x82\xAC<");
    Process(body);
    auto db = FEnv->Connect();
    EXPECT_EQ(db->GetText("select externedocsleutel from zsdmszaakhasdoc"), docKey);
    EXPECT_EQ(db->GetText("select bericht from zsdmszaakhasdoc"), body);
}

// The header check reads its settings through the same sessions as the
// store: the database refuses the store alone (its table is gone).
TEST_P(StufZknTest, EdcLk01ThatCannotBeStoredIsStillAcknowledged) {
    TTavroService service(stZsDmsService, cServiceID, cGebied);
    // With the table renamed only the store fails. The message is still acknowledged with Bv03,
    // and the body goes to a file named creeerdoc- plus the document key plus groups of 8, 6 and 3
    // digits.
    FEnv->Connect()->ExecuteNativeSQL("ALTER TABLE zsdmszaakhasdoc RENAME TO zsdmszaakhasdoc_weg");
    const std::string body = FixtureBody("edcLk01.xml");
    int id = 0;
    std::string key;
    auto doc = Parse(service.InitialProcessMessage(body, id, key));
    EXPECT_EQ(doc->DocumentElement().LocalName(), "Bv03Bericht");
    EXPECT_EQ(id, -1);
    const auto files = FEnv->Files("creeerdoc-");
    ASSERT_EQ(files.size(), 1u);
    EXPECT_THAT(files[0].filename().string(),
                MatchesRegex("creeerdoc-0014-DOC-2024-004567-[0-9]{8}-[0-9]{6}-[0-9]{3}\\.xml"));
    EXPECT_EQ(testsupport::ReadFile(files[0]), body);
}

// Unlike a document message, a case message that cannot be stored gets a Fo03 with StUF046. The
// key is still returned from the message, and the body is saved to a file whose name starts with
// aanvraag- and the case key.
TEST_P(StufZknTest, ZakLk01ThatCannotBeStoredGetsStUF046) {
    TTavroService service(stZsDmsService, cServiceID, cGebied);
    FEnv->Connect()->ExecuteNativeSQL("ALTER TABLE fobericht RENAME TO fobericht_weg");
    const std::string body = FixtureBody("zakLk01.xml");
    int id = 0;
    std::string key;
    const std::string answer = service.InitialProcessMessage(body, id, key);
    ExpectStUFFault(answer, "Fo03", "StUF046", "Server", "Opslaan bericht niet mogelijk", "");
    EXPECT_EQ(id, -1);
    EXPECT_EQ(key, "0014-2024-000123");
    const auto files = FEnv->Files("aanvraag-0014-2024-000123-");
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(testsupport::ReadFile(files[0]), body);
}

// The confidentiality indication comes from the setting set here. The identification asked for is
// echoed, while title, description, author, link and content are fixed, in the element order
// checked below.
TEST_P(StufZknTest, EdcLv01ReturnsThePlaceholderDocument) {
    FEnv->SetSetting("zsdms_externe_vertrouwelijkaanduiding", "ZAAKVERTROUWELIJK");
    const std::string body = Replace(FixtureBody("edcLv01.xml"), "<ZKN:identificatie>0014-DOC-2024-004567<",
                                     "<ZKN:identificatie>VDOC.24.05.13.00012<");
    auto doc = Parse(Process(body));
    const TXmlNode root = doc->DocumentElement();
    EXPECT_EQ(root.NodeName(), "ZKN:edcLa01");
    ExpectFullStuurgegevens(*doc, "La01", "ZSDMS-7f3a9c20-0003");
    EXPECT_EQ(Text(*doc, "parameters", "indicatorVervolgvraag"), "false");
    const TXmlNode object = doc->SelectSingleNode("//*[local-name()='antwoord']/*[local-name()='object']");
    ASSERT_TRUE(object);
    EXPECT_EQ(object.AttributeNS("entiteittype", korm_ns::StUF), "EDC");
    std::vector<std::string> names;
    for (const TXmlNode& c : object.ChildElements()) names.push_back(c.LocalName());
    EXPECT_EQ(names, (std::vector<std::string>{"identificatie", "titel", "beschrijving",
                                               "vertrouwelijkheidAanduiding", "auteur", "link", "inhoud"}));
    EXPECT_EQ(Text(*doc, "object", "identificatie"), "VDOC.24.05.13.00012");
    EXPECT_EQ(Text(*doc, "titel"), "Default KTS Doc");
    EXPECT_EQ(Text(*doc, "beschrijving"),
              "Standaarddocument dat door KTS geretourneerd wordt. KTS is niet echt een DMS!");
    EXPECT_EQ(Text(*doc, "vertrouwelijkheidAanduiding"), "ZAAKVERTROUWELIJK");
    EXPECT_EQ(Text(*doc, "auteur"), "KTS");
    EXPECT_EQ(Text(*doc, "link"), PlaceholderDocumentLink);
    const TXmlNode inhoud = doc->SelectSingleNode("//*[local-name()='inhoud']");
    EXPECT_EQ(inhoud.AttributeNS("contentType", korm_ns::XMime), ".pdf");
    EXPECT_EQ(inhoud.AttributeNS("bestandsnaam", korm_ns::StUF), "ktsdoc.pdf");
    EXPECT_EQ(inhoud.Text(), PlaceholderDocument);
    // Nothing is stored for a question.
    auto db = FEnv->Connect();
    EXPECT_EQ(db->CountRecord("select count(*) from fobericht"), 0);
    EXPECT_EQ(db->CountRecord("select count(*) from zsdmszaakhasdoc"), 0);
}

// After base64 decoding, the file must start with %PDF- and have %%EOF within its last 8 bytes.
// The number after "startxref\n" (10 characters) is a byte offset that must point at "xref".
TEST(StufZknPlaceholderTest, IsAValidPdf) {
    const std::string pdf = DecodeBase64(PlaceholderDocument);
    ASSERT_GT(pdf.size(), 100u);
    EXPECT_EQ(pdf.substr(0, 5), "%PDF-");
    EXPECT_NE(pdf.find("%%EOF", pdf.size() - 8), std::string::npos);
    // The cross-reference table is where the trailer says it is.
    const size_t sx = pdf.rfind("startxref\n");
    ASSERT_NE(sx, std::string::npos);
    const size_t offset = std::stoul(pdf.substr(sx + 10));
    EXPECT_EQ(pdf.compare(offset, 4, "xref"), 0);
}

// Both suites run on both backends. The header faults have their own subclass and so need their
// own instantiation.
INSTANTIATE_TEST_SUITE_P(Backends, StufZknTest, testing::Values(TBackend::Sqlite, TBackend::PostgreSQL),
                         BackendName);
INSTANTIATE_TEST_SUITE_P(Backends, StufZknHeaderTest, testing::Values(TBackend::Sqlite, TBackend::PostgreSQL),
                         BackendName);

}  // namespace
