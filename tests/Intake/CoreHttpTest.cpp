// The whole intake road over real HTTP: a TmodMain started by Initialize
// from its configuration file and area settings, the listener on a free
// loopback port, and messages posted as the peers post them. Front-office
// and ZS-DMS installations, on SQLite and PostgreSQL.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <thread>
#include <vector>

#include "IntakeTest.h"
#include "LogCapture.h"
#include "Utf8.h"
#include "dmData.h"
#include "dmDataParent.h"
#include "dmMain.h"
#include "dmSoapServer.h"
#include "uDataCouplings.h"
#include "uIntakeNamespaces.h"
#include "uKormDataCouplings.h"

using namespace intaketest;
using testing::HasSubstr;
using testing::MatchesRegex;
using testing::Not;

namespace {

constexpr const char* cFoAddress = "TavroService";
constexpr const char* cZsDmsAddress = "ZsDmsService";

// The program log's settings that Initialize changes; put back afterwards
// so the other tests of the program log as before.
class TGlobalLogState {
public:
    TGlobalLogState()
        : FName(GlobalLog->LogName()), FTypes(GlobalLog->LogTypes()), FToFile(GlobalLog->LogToFile()),
          FDate(GlobalLog->LogDate()), FIdentifier(GlobalLog->LogIdentifier()),
          FThreadID(GlobalLog->IdentifyWithThreadID()), FExpiry(GlobalLog->ExpirationFilesDays()) {}
    ~TGlobalLogState() {
        GlobalLog->SetLogName(FName);
        GlobalLog->SetLogTypes(FTypes);
        GlobalLog->SetLogToFile(FToFile);
        GlobalLog->SetLogDate(FDate);
        GlobalLog->SetLogIdentifier(FIdentifier);
        GlobalLog->SetIdentifyWithThreadID(FThreadID);
        GlobalLog->SetExpirationFilesDays(FExpiry);
    }

private:
    std::string FName;
    TLogTypes FTypes;
    bool FToFile, FDate, FIdentifier, FThreadID;
    int FExpiry;
};

// Runs the main thread's event loop for a while (queued log lines, timer).
void PumpEvents(int ms) {
    testsupport::WaitFor([] { return false; }, ms);
}

class CoreHttp : public testing::TestWithParam<TBackend> {
protected:
    void SetUp() override {
        // Error lines that earlier tests queued for the main thread land now,
        // not in this test's listener.
        PumpEvents(100);
        if (!FEnv.SetUp()) GTEST_SKIP() << "backend not available";
        auto db = FEnv.Connect();
        db->ExecuteSQLStatement(
            "insert into gebruiker (gebruikerid, naam, inlognaam, gebruikertype) "
            "values (7, 'Korm Service', 'kormservice', 0)");
        db->CommitRetaining();
        FPort = testsupport::FreePort();

        FSoapServer = std::make_unique<TmodSOAPServer>();
        FSoapServer->SetWsdlBaseFolder(std::string(KORM_SOURCE_DIR) + "/");
        modSOAPServer = FSoapServer.get();
        if (!modDataParent) {
            modDataParent = std::make_unique<TmodDataParent>();
            FOwnDataParent = true;
        }
        SetConfigFile(FEnv.Dir().Str() + "/korm.ini");
    }

    void TearDown() override {
        if (FSoapServer) FSoapServer->StopServer();
        if (FCore) FCore->Finalize();
        FCore.reset();
        if (modSOAPServer == FSoapServer.get()) modSOAPServer = nullptr;
        FSoapServer.reset();
        if (FOwnDataParent) modDataParent.reset();
        SetConfigFile("");
        if (MainDatabase->Connected()) MainDatabase->DisConnect();
    }

    // Sets the area up as one kind of installation.
    void Configure(TServiceType type) {
        const bool fo = type == stVoskFOService;
        FEnv.SetSetting("front_office_koppeling", fo ? "ja" : "nee");
        FEnv.SetSetting("zsdms_service_aan", fo ? "nee" : "ja");
        FEnv.SetSetting(fo ? "tavroservice_temp" : "zsdms_service_temp", FEnv.LogFolder());
        FEnv.SetSetting(fo ? "tavroservice_poort" : "zsdms_service_poort", IntToStr(FPort));
        FEnv.SetSetting(fo ? "tavroservice_adres" : "zsdms_service_adres", fo ? cFoAddress : cZsDmsAddress);
        FEnv.SetSetting("log_verwijderen_na", "30");
        if (!fo) {
            FEnv.SetSetting("zsdms_externe_leverancier", "Exxellence");
            FEnv.SetZsDmsParties();
        }
        FAddress = std::string("/") + (fo ? cFoAddress : cZsDmsAddress);
    }

    // Starts the core and the listener as the service's start does.
    void Start(TServiceType type) {
        Configure(type);
        FCore = std::make_unique<TmodMain>();
        FCore->Initialize();
        modSOAPServer->StartServer();
        ASSERT_EQ(modSOAPServer->ListeningPort(), FPort) << "the port comes from the area setting";
    }

    httplib::Client Client() {
        httplib::Client c("127.0.0.1", FPort);
        c.set_connection_timeout(5);
        c.set_read_timeout(30, 0);
        return c;
    }

    // Posts an envelope; the answer's body ('' and a failure when there was
    // no HTTP answer).
    std::string Post(const std::string& envelope, const std::string& path = "",
                     const std::string& contentType = "text/xml; charset=utf-8") {
        httplib::Headers headers{{"SOAPAction", "\"\""}};
        auto r = Client().Post(path.empty() ? FAddress : path, headers, envelope, contentType);
        EXPECT_TRUE(r) << "no answer from the listener";
        if (!r) return {};
        EXPECT_EQ(r->status, 200);
        EXPECT_THAT(r->get_header_value("Content-Type"), HasSubstr("text/xml"));
        return r->body;
    }

    std::string Get(const std::string& path) {
        auto r = Client().Get(path);
        EXPECT_TRUE(r) << "no answer for " << path;
        return r ? r->body : std::string();
    }

    // The answer as the peers read it: a SOAP 1.1 envelope with the prefix
    // soapenv and one element in its body; returns that element's document.
    TXmlDocumentPtr BodyOf(const std::string& answer) {
        EXPECT_EQ(answer.rfind("<soapenv:Envelope xmlns:soapenv=\"", 0), 0u) << answer;
        auto doc = Parse(answer);
        const TXmlNode root = doc->DocumentElement();
        EXPECT_EQ(root.LocalName(), "Envelope");
        EXPECT_EQ(root.NamespaceURI(), korm_ns::SoapEnvelope);
        const TXmlNode body = doc->SelectSingleNode("/*/*[local-name()='Body']");
        EXPECT_TRUE(body) << answer;
        if (!body || body.ChildElements().size() != 1) {
            ADD_FAILURE() << "the body holds not one element: " << answer;
            return std::make_unique<TXmlDocument>();
        }
        return Parse(body.ChildElements().at(0).Xml());
    }

    bool QueueOrRowsLeft(TKormDatabase& db) {
        db.Refresh();
        return FCore->QueueLength() > 0 || db.CountRecord("select count(*) from fobericht where verwerkt <> 1") > 0;
    }

    int Verwerkt(int id) {
        auto db = FEnv.Connect();
        return db->GetIntegerFmt("select verwerkt from fobericht where foberichtid = %d", {id}, -99);
    }

    TIntakeEnv FEnv{GetParam()};
    TGlobalLogState FLogState;
    std::unique_ptr<TmodSOAPServer> FSoapServer;
    std::unique_ptr<TmodMain> FCore;
    bool FOwnDataParent = false;
    int FPort = 0;
    std::string FAddress;
};

// The prefixes the peers expect: never the upper-case ones we build with.
void ExpectLowerCasePrefixes(const std::string& answer) {
    EXPECT_THAT(answer, Not(HasSubstr("ZKN:")));
    EXPECT_THAT(answer, Not(HasSubstr("StUF:")));
    EXPECT_THAT(answer, Not(HasSubstr("SOAP-ENV:")));
    EXPECT_THAT(answer, Not(HasSubstr("xmlns:ZKN=")));
    EXPECT_THAT(answer, Not(HasSubstr("xmlns:StUF=")));
    EXPECT_THAT(answer, HasSubstr("<soapenv:Body>"));
}

// ---------------------------------------------------------------- front office

TEST_P(CoreHttp, FrontOfficeMessageIsAnsweredStoredAndProcessed) {
    Start(stVoskFOService);
    const std::string answer = Post(testsupport::Fixture("horecaAanvraagRequest.xml"));
    auto response = BodyOf(answer);
    const TXmlNode root = response->DocumentElement();
    EXPECT_EQ(root.LocalName(), "horecaAanvraagResponse");
    EXPECT_EQ(root.NamespaceURI(), intake_ns::FrontOffice);
    EXPECT_TRUE(root.ChildElements().empty()) << answer;
    EXPECT_TRUE(root.Text().empty()) << answer;

    // Stored for the queue under this service's id (written back to the
    // configuration by the start), not yet processed: the timer has not run.
    const std::string serviceID = modKormIniFile->IniByName("serviceid");
    EXPECT_THAT(serviceID, MatchesRegex("[0-9a-f]{32}"));
    EXPECT_EQ(FCore->MyID(), serviceID);
    auto db = FEnv.Connect();
    ASSERT_EQ(db->CountRecord("select count(*) from fobericht"), 1);
    const int id = db->GetInteger("select foberichtid from fobericht");
    auto q = db->OpenQueryFmt("select externezaaksleutel, verwerkt, serviceid, bericht from fobericht "
                              "where foberichtid = %d",
                              {id});
    EXPECT_EQ(q->FieldByName("externezaaksleutel").AsString(), "FO-2024-000117");
    EXPECT_EQ(q->FieldByName("verwerkt").AsInteger(), 0);
    EXPECT_EQ(q->FieldByName("serviceid").AsString(), serviceID);
    auto stored = Parse(q->FieldByName("bericht").AsString());
    EXPECT_EQ(stored->DocumentElement().LocalName(), "horecaAanvraagRequest");
    EXPECT_EQ(stored->DocumentElement().NamespaceURI(), intake_ns::FrontOffice);
    q.Close();
    db.reset();

    // The core's own timer, in the event loop, takes it and marks it done.
    EXPECT_TRUE(testsupport::WaitFor([&] { return Verwerkt(id) == 1; }, 30000)) << "verwerkt " << Verwerkt(id);
    auto prev = FCore->PrevBusyStamp();
    ASSERT_TRUE(prev);
    EXPECT_EQ(prev->FoBerichtID, id);
    EXPECT_EQ(prev->Zaaksleutel, "FO-2024-000117");
}

// Several peers post at once while the core's timer works through the
// queue: every message is answered, stored once and done once.
TEST_P(CoreHttp, ConcurrentPostsAreAllStoredAndProcessedOnce) {
    Start(stVoskFOService);
    const std::string envelope = testsupport::Fixture("horecaAanvraagRequest.xml");
    constexpr int cClients = 4, cPerClient = 5;
    std::atomic<int> answered{0}, finished{0};
    std::vector<std::thread> clients;
    for (int c = 0; c < cClients; ++c)
        clients.emplace_back([&, c] {
            for (int i = 0; i < cPerClient; ++i) {
                const std::string key = Format("FO-C%d-%d", c, i);
                auto r = Client().Post(FAddress, Replace(envelope, "FO-2024-000117", key), "text/xml; charset=utf-8");
                if (r && r->status == 200 && r->body.find("horecaAanvraagResponse") != std::string::npos &&
                    r->body.find("Fault") == std::string::npos)
                    ++answered;
            }
            ++finished;
        });
    // The main thread runs the event loop (and so the timer) meanwhile.
    const bool allFinished = testsupport::WaitFor([&] { return finished == cClients; }, 120000);
    for (auto& t : clients) t.join();
    ASSERT_TRUE(allFinished);
    EXPECT_EQ(answered.load(), cClients * cPerClient);

    auto db = FEnv.Connect();
    EXPECT_EQ(db->CountRecord("select count(*) from fobericht"), cClients * cPerClient);
    EXPECT_EQ(db->CountRecord("select count(distinct externezaaksleutel) from fobericht"), cClients * cPerClient);
    EXPECT_TRUE(FEnv.Files("aanvraag-").empty()) << "a message went to a fallback file";
    // The rest without waiting a second per message.
    for (int i = 0; i < 4 * cClients * cPerClient && QueueOrRowsLeft(*db); ++i) FCore->tmrProcessRequestTimer();
    db->Refresh();
    EXPECT_EQ(db->CountRecord("select count(*) from fobericht where verwerkt = 1"), cClients * cPerClient);
}

// A ZS-DMS operation sent to a front-office installation, and a message for
// another service address, come back as faults inside the envelope.
TEST_P(CoreHttp, FrontOfficeRefusesWhatItDoesNotServe) {
    Start(stVoskFOService);
    auto fault = BodyOf(Post(testsupport::Fixture("zakLk01.xml")));
    EXPECT_EQ(fault->DocumentElement().LocalName(), "Fault");
    EXPECT_THAT(fault->DocumentElement().Text(), HasSubstr("zakLk01"));

    const std::string other = Post(testsupport::Fixture("horecaAanvraagRequest.xml"), "/AnderAdres");
    fault = BodyOf(other);
    EXPECT_EQ(fault->DocumentElement().LocalName(), "Fault");
    EXPECT_THAT(fault->DocumentElement().Text(), HasSubstr("document \"AnderAdres\" unknown")) << other;
    auto db = FEnv.Connect();
    EXPECT_EQ(db->CountRecord("select count(*) from fobericht"), 0);
}

// A message sent in Latin-1, named by the Content-Type or by the XML
// declaration, is stored as the same text as when it is sent in UTF-8.
TEST_P(CoreHttp, AMessageInLatin1IsStoredAsTheTextTheSenderMeant) {
    Start(stVoskFOService);
    const std::string utf8Text = testsupport::Fixture("horecaAanvraagRequest.xml");
    std::string latin1;
    for (size_t i = 0; i < utf8Text.size();) latin1 += static_cast<char>(utf8::Next(utf8Text, i));
    ASSERT_NE(latin1.find("Caf\xE9"), std::string::npos);
    std::string declaredLatin1 = latin1;
    declaredLatin1.replace(declaredLatin1.find("UTF-8"), 5, "ISO-8859-1");

    BodyOf(Post(utf8Text));
    BodyOf(Post(latin1, "", "text/xml; charset=ISO-8859-1"));
    BodyOf(Post(declaredLatin1, "", "text/xml"));
    auto db = FEnv.Connect();
    auto q = db->OpenQuery("select bericht from fobericht order by foberichtid");
    std::vector<std::string> stored;
    for (; !q->Eof(); q->Next()) stored.push_back(q->FieldByName("bericht").AsString());
    ASSERT_EQ(stored.size(), 3u);
    EXPECT_THAT(stored[0], HasSubstr("Caf\xC3\xA9 De Gouden Leeuw"));
    EXPECT_EQ(stored[1], stored[0]);
    EXPECT_EQ(stored[2], stored[0]);
}

// In each encoding that XML reads, a message is answered as in UTF-8 and
// stored as the same UTF-8 text. One that cannot be decoded is answered
// with a fault, and one that grows past the limit as it is decoded with
// 413: neither is stored.
TEST_P(CoreHttp, AMessageIsStoredAsTheSameTextInEachEncoding) {
    using testsupport::EncodeWide;
    Start(stVoskFOService);
    const std::string utf8Text = testsupport::Fixture("horecaAanvraagRequest.xml");
    const std::string undeclared = utf8Text.substr(utf8Text.find('<', 1));
    std::string declared16 = utf8Text;
    declared16.replace(declared16.find("UTF-8"), 5, "UTF-16");
    std::string latin1;
    for (size_t i = 0; i < utf8Text.size();) latin1 += static_cast<char>(utf8::Next(utf8Text, i));
    const struct {
        const char* Name;
        std::string ContentType, Body;
    } cases[] = {
        {"UTF-8", "text/xml; charset=utf-8", utf8Text},
        {"ISO-8859-1", "text/xml; charset=ISO-8859-1", latin1},
        {"UTF-16BE, mark, charset", "text/xml; charset=utf-16", EncodeWide(undeclared, 2, false, true)},
        {"UTF-16BE, charset", "text/xml; charset=utf-16", EncodeWide(undeclared, 2, false)},
        {"UTF-16LE, charset", "text/xml; charset=utf-16", EncodeWide(undeclared, 2, true)},
        {"UTF-16LE, mark", "text/xml", EncodeWide(undeclared, 2, true, true)},
        {"UTF-16BE, only the bytes", "text/xml", EncodeWide(undeclared, 2, false)},
        {"UTF-16LE, only the bytes", "text/xml", EncodeWide(undeclared, 2, true)},
        {"UTF-16LE, declared", "text/xml", EncodeWide(declared16, 2, true)},
        {"UTF-32BE, only the bytes", "text/xml", EncodeWide(undeclared, 4, false)},
        {"UTF-32LE, mark, charset", "text/xml; charset=utf-32", EncodeWide(undeclared, 4, true, true)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(BodyOf(Post(c.Body, "", c.ContentType))->DocumentElement().LocalName(), "horecaAanvraagResponse");
    }
    const size_t stored = std::size(cases);

    auto fault = BodyOf(Post(latin1, "", "text/xml; charset=x-no-such-charset"));
    EXPECT_EQ(fault->DocumentElement().LocalName(), "Fault");
    EXPECT_EQ(fault->DocumentElement().NamespaceURI(), korm_ns::SoapEnvelope);

    modSOAPServer->StopServer();
    modSOAPServer->SetMaxBodySize(latin1.size());  // one byte short of the UTF-8 text
    modSOAPServer->StartServer();
    auto r = Client().Post(FAddress, latin1, "text/xml; charset=ISO-8859-1");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 413);

    auto db = FEnv.Connect();
    auto q = db->OpenQuery("select bericht from fobericht order by foberichtid");
    std::vector<std::string> rows;
    for (; !q->Eof(); q->Next()) rows.push_back(q->FieldByName("bericht").AsString());
    ASSERT_EQ(rows.size(), stored);
    EXPECT_THAT(rows[0], HasSubstr("Caf\xC3\xA9 De Gouden Leeuw"));
    for (size_t i = 1; i < rows.size(); ++i) EXPECT_EQ(rows[i], rows[0]) << cases[i].Name;
}

// A long text that is no XML is answered with a fault that quotes only its
// start and its length, and the log does the same; the whole text is never
// copied into either.
TEST_P(CoreHttp, ALongTextThatIsNoXmlIsQuotedOnlyByItsStart) {
    Start(stVoskFOService);
    const std::string text(1024 * 1024, '"');
    const std::string length = Format("(%d bytes)", static_cast<int>(text.size() + 2));  // and its line end
    LogCapture log;
    const std::string answer = Post(text);
    auto fault = BodyOf(answer);
    EXPECT_EQ(fault->DocumentElement().LocalName(), "Fault");
    EXPECT_THAT(fault->DocumentElement().Text(), HasSubstr("Error parsing XML"));
    EXPECT_THAT(answer, HasSubstr(length));
    // The quoted start, escaped: 64 KB of quotes as &quot;
    EXPECT_LT(answer.size(), 7 * cMaxQuotedText);
    EXPECT_TRUE(log.Has(length));
    for (const std::string& line : log.Lines) EXPECT_LT(line.size(), 7 * cMaxQuotedText);
    auto db = FEnv.Connect();
    EXPECT_EQ(db->CountRecord("select count(*) from fobericht"), 0);
}

// ---------------------------------------------------------------- identify-request and health

TEST_P(CoreHttp, IdentifyRequestRunsTheCoresSelfTest) {
    std::string firstID;
    for (TServiceType type : {stVoskFOService, stZsDmsService}) {
        SCOPED_TRACE(type == stVoskFOService ? "front office" : "ZS-DMS");
        if (FCore) {
            firstID = FCore->MyID();
            modSOAPServer->StopServer();
            FCore->Finalize();
        }
        Start(type);
        // The id written back at the first start is used again at the next.
        if (!firstID.empty()) {
            EXPECT_EQ(FCore->MyID(), firstID);
        }
        auto response = BodyOf(Post(testsupport::Fixture("identify-request.xml")));
        const TXmlNode root = response->DocumentElement();
        EXPECT_EQ(root.LocalName(), "identify-response");
        EXPECT_EQ(root.NamespaceURI(), intake_ns::Identify);
        EXPECT_EQ(Text(*response, "application"), "Tavro Service");
        const auto checks = response->SelectNodes("//*[local-name()='check']");
        ASSERT_EQ(checks.size(), 1u);
        EXPECT_EQ(checks[0].Attribute("passed"), "true");
        EXPECT_EQ(Text(*response, "check", "description"), "TavroService status");
        EXPECT_EQ(Text(*response, "check", "result"),
                  "OK: There is no queue, the timer is running, and no message is being processed.");
        EXPECT_THAT(Text(*response, "check", "details"), HasSubstr("Messages in db: 0/0/0"));
    }
}

TEST_P(CoreHttp, HealthStatusTurnsNokWhenTheDatabaseIsDisconnected) {
    Start(stVoskFOService);
    PumpEvents(200);  // error lines of the start, if any, reach the listener
    TStrings lines = SplitLines(Get("/healthstatus"));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "OK") << JoinLines(lines);
    std::string page = Get("/healthstatus.html");
    EXPECT_THAT(page, HasSubstr("<h2>Self test</h2>"));
    EXPECT_THAT(page, Not(HasSubstr("Database is not connected.")));

    MainDatabase->DisConnect();
    lines = SplitLines(Get("/healthstatus"));
    ASSERT_GE(lines.size(), 3u) << JoinLines(lines);
    EXPECT_EQ(lines[0], "NOK");
    EXPECT_EQ(lines[2], "Database is not connected.");
    // Not a one-off line: it stays NOK while the database is down.
    EXPECT_EQ(SplitLines(Get("/healthstatus")).at(0), "NOK");
    page = Get("/healthstatus.html");
    EXPECT_THAT(page, HasSubstr("Database is not connected."));

    MainDatabase->Connect();
    lines = SplitLines(Get("/healthstatus"));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "OK") << JoinLines(lines);
}

// ---------------------------------------------------------------- ZS-DMS

// A ZS-DMS supplier that is not known stops the start-up before the
// listener is set up and before a stored message is taken.
TEST_P(CoreHttp, UnknownZsDmsSupplierStopsTheStartUp) {
    Configure(stZsDmsService);
    FEnv.SetSetting("zsdms_externe_leverancier", "Acme");
    auto db = FEnv.Connect();
    db->ExecuteSQLStatementFmt(
        "insert into fobericht (foberichtid, externezaaksleutel, verwerkt, serviceid, toegevoegddd) "
        "values (%d, 'Z-1', 0, 'other', %s)",
        {db->GetAnyID("gen_foberichtid"), TimestampToSQL(dtOracle, Now() - 1)});
    db->CommitRetaining();
    FCore = std::make_unique<TmodMain>();
    try {
        FCore->Initialize();
        ADD_FAILURE() << "the start-up went on";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Onbekende leverancier ZsDms: 'Acme'.");
    }
    EXPECT_EQ(FCore->ServiceAddress(), "");
    EXPECT_EQ(FCore->QueueLength(), 0u);
    EXPECT_FALSE(FCore->TimerRunning());
}

TEST_P(CoreHttp, ZakLk01IsStoredAndAnsweredWithLowerCasePrefixes) {
    Start(stZsDmsService);
    const std::string answer = Post(testsupport::Fixture("zakLk01.xml"));
    ExpectLowerCasePrefixes(answer);
    EXPECT_THAT(answer, HasSubstr("<stuf:Bv03Bericht"));
    EXPECT_THAT(answer, HasSubstr("xmlns:stuf=\"" + std::string(korm_ns::StUF) + "\""));
    auto bv03 = BodyOf(answer);
    const TXmlNode root = bv03->DocumentElement();
    EXPECT_EQ(root.NodeName(), "stuf:Bv03Bericht");
    EXPECT_EQ(root.NamespaceURI(), korm_ns::StUF);
    EXPECT_EQ(Text(*bv03, "stuurgegevens", "berichtcode"), "Bv03");
    EXPECT_EQ(Text(*bv03, "stuurgegevens", "crossRefnummer"), "ZSDMS-7f3a9c20-0001");
    // The answer goes back the way the message came.
    EXPECT_EQ(Text(*bv03, "zender", "applicatie"), "KORM");
    EXPECT_EQ(Text(*bv03, "ontvanger", "applicatie"), "ZSDMS");

    auto db = FEnv.Connect();
    ASSERT_EQ(db->CountRecord("select count(*) from fobericht"), 1);
    auto q = db->OpenQuery("select foberichtid, externezaaksleutel, verwerkt, serviceid, bericht from fobericht");
    const int id = q->FieldByName("foberichtid").AsInteger();
    EXPECT_EQ(q->FieldByName("externezaaksleutel").AsString(), "0014-2024-000123");
    EXPECT_EQ(q->FieldByName("verwerkt").AsInteger(), 0);
    EXPECT_EQ(q->FieldByName("serviceid").AsString(), FCore->MyID());
    // The stored body keeps the message's own prefixes and its namespaces.
    const std::string bericht = q->FieldByName("bericht").AsString();
    EXPECT_THAT(bericht, HasSubstr("<ZKN:zakLk01"));
    auto stored = Parse(bericht);
    EXPECT_EQ(stored->DocumentElement().NamespaceURI(), korm_ns::ZKN);
    EXPECT_EQ(Text(*stored, "object", "identificatie"), "0014-2024-000123");
    q.Close();
    db.reset();

    // No request class is registered here: the message is never marked done
    // unprocessed, the failed attempt leaves it for a later one.
    FCore->tmrProcessRequestTimer();
    EXPECT_EQ(Verwerkt(id), -1);
}

TEST_P(CoreHttp, EdcLk01IsAcknowledgedAndStoredWithTheCase) {
    Start(stZsDmsService);
    const std::string answer = Post(testsupport::Fixture("edcLk01.xml"));
    ExpectLowerCasePrefixes(answer);
    auto bv03 = BodyOf(answer);
    EXPECT_EQ(bv03->DocumentElement().NodeName(), "stuf:Bv03Bericht");
    EXPECT_EQ(Text(*bv03, "stuurgegevens", "crossRefnummer"), "ZSDMS-7f3a9c20-0002");

    auto db = FEnv.Connect();
    EXPECT_EQ(db->CountRecord("select count(*) from fobericht"), 0);
    ASSERT_EQ(db->CountRecord("select count(*) from zsdmszaakhasdoc"), 1);
    auto q = db->OpenQuery("select externezaaksleutel, externedocsleutel, serviceid, bericht from zsdmszaakhasdoc");
    EXPECT_EQ(q->FieldByName("externezaaksleutel").AsString(), "0014-2024-000123");
    EXPECT_EQ(q->FieldByName("externedocsleutel").AsString(), "0014-DOC-2024-004567");
    EXPECT_EQ(q->FieldByName("serviceid").AsString(), FCore->MyID());
    EXPECT_THAT(q->FieldByName("bericht").AsString(), HasSubstr("<ZKN:edcLk01"));
}

TEST_P(CoreHttp, Di02IsAnsweredWithAnIdentification) {
    Start(stZsDmsService);
    const std::string answer = Post(testsupport::Fixture("genereerZaakIdentificatie_Di02.xml"));
    ExpectLowerCasePrefixes(answer);
    EXPECT_THAT(answer, HasSubstr("<zkn:genereerZaakIdentificatie_Du02"));
    auto du02 = BodyOf(answer);
    EXPECT_EQ(du02->DocumentElement().NodeName(), "zkn:genereerZaakIdentificatie_Du02");
    EXPECT_EQ(du02->DocumentElement().NamespaceURI(), korm_ns::ZKN);
    EXPECT_EQ(Text(*du02, "stuurgegevens", "berichtcode"), "Du02");
    EXPECT_EQ(Text(*du02, "stuurgegevens", "functie"), "genereerZaakidentificatie");
    const std::string id = Text(*du02, "zaak", "identificatie");
    EXPECT_THAT(id, MatchesRegex("VZAK\\.[0-9]{2}\\.[0-9]{2}\\.[0-9]{2}\\.[0-9]{5}"));
    auto db = FEnv.Connect();
    EXPECT_EQ(db->CountRecordFmt("select count(*) from externid where externesleutel = '%s'", {SQLQuote(id)}), 1);
}

TEST_P(CoreHttp, WrongStufNamespaceGivesAStufFault) {
    struct TCase {
        const char* Fixture;
        const char* Kind;
        size_t StuurgegevensChildren;  // Fo02: the berichtcode alone
    };
    Start(stZsDmsService);
    for (const TCase& c : {TCase{"genereerZaakIdentificatie_Di02.xml", "Fo02", 1},
                           TCase{"zakLk01.xml", "Fo03", 6}}) {
        SCOPED_TRACE(c.Fixture);
        const std::string envelope =
            Replace(testsupport::Fixture(c.Fixture), "xmlns:StUF=\"http://www.egem.nl/StUF/StUF0301\"",
                    "xmlns:StUF=\"http://www.egem.nl/StUF/StUF0204\"");
        const std::string answer = Post(envelope);
        ExpectLowerCasePrefixes(answer);
        auto fault = BodyOf(answer);
        EXPECT_EQ(fault->DocumentElement().LocalName(), "Fault");
        EXPECT_EQ(fault->DocumentElement().NamespaceURI(), korm_ns::SoapEnvelope);
        EXPECT_EQ(Text(*fault, "faultstring"), "Versie StUF niet ondersteund");
        const TXmlNode bericht = fault->SelectSingleNode("//*[local-name()='detail']/*");
        ASSERT_TRUE(bericht);
        EXPECT_EQ(bericht.NodeName(), std::string("stuf:") + c.Kind + "Bericht");
        EXPECT_EQ(bericht.NamespaceURI(), korm_ns::StUF);
        EXPECT_EQ(Text(*fault, "stuurgegevens", "berichtcode"), c.Kind);
        EXPECT_EQ(Text(*fault, "body", "code"), "StUF001");
        EXPECT_EQ(Text(*fault, "body", "plek"), "Server");
        EXPECT_EQ(Text(*fault, "body", "details"), "StUF 03.01");
        const TXmlNode stuur = fault->SelectSingleNode("//*[local-name()='stuurgegevens']");
        ASSERT_TRUE(stuur);
        EXPECT_EQ(stuur.NamespaceURI(), korm_ns::ZKN);
        EXPECT_EQ(stuur.ChildElements().size(), c.StuurgegevensChildren) << answer;
    }
    auto db = FEnv.Connect();
    EXPECT_EQ(db->CountRecord("select count(*) from fobericht"), 0);
    EXPECT_EQ(db->CountRecord("select count(*) from externid"), 0);
}

// A queued document message ends, once its case exists, as a file in the
// subject's folder with its DOCUMENT row; the name from outside cannot climb
// out of that folder. One for an unknown case waits.
TEST_P(CoreHttp, EdcLk01EndsAsADocumentOnceItsCaseExists) {
    Start(stZsDmsService);
    const std::string fixture = testsupport::Fixture("edcLk01.xml");
    Post(StringReplace(fixture, "StUF:bestandsnaam=\"aanvraag.pdf\"", "StUF:bestandsnaam=\"../../x.pdf\""));
    Post(StringReplace(StringReplace(fixture, "0014-2024-000123", "0014-2024-ONBEKEND"), "0014-DOC-2024-004567",
                       "0014-DOC-2"));
    const testsupport::TempDir docs;
    FEnv.SetSetting("doelbestanden", docs.Str());
    const std::string oud = std::getenv("XDG_DATA_HOME") ? std::getenv("XDG_DATA_HOME") : "";
    setenv("XDG_DATA_HOME", docs.Str().c_str(), 1);
    {
        auto db = FEnv.Connect();
        db->ExecuteSQLStatement("insert into subject (subjectid, gebiednr, naam) values (1000, 1, 'Café')");
        db->ExecuteSQLStatement("insert into proces (procesid, subjectnr, produkttypenr, zaaknr) "
                                "values (1000, 1000, 1, 1000)");
        db->ExecuteSQLStatement("insert into zaak (zaakid, subjectnr, procesnr, produkttypenr, externezaaksleutel) "
                                "values (1000, 1000, 1000, 1, '0014-2024-000123')");
        db->CommitRetaining();
    }
    modData = std::make_unique<TmodData>();
    SetDataCouplings(std::make_shared<TKormDataCouplings>());
    modData->ProcessTabelZsDmsZaakHasDoc(cGebied);
    MainDatabase->CommitRetaining();
    SetDataCouplings(nullptr);
    modData.reset();
    if (oud.empty())
        unsetenv("XDG_DATA_HOME");
    else
        setenv("XDG_DATA_HOME", oud.c_str(), 1);

    EXPECT_EQ(testsupport::ReadFile(docs.Path() / "1000" / "x.pdf").substr(0, 8), "%PDF-1.4");
    auto db = FEnv.Connect();
    EXPECT_EQ(db->CountRecord("select count(*) from document where subjectnr = 1000 and naam = 'x.pdf'"), 1);
    EXPECT_EQ(db->GetText("select externedocsleutel from zsdmszaakhasdoc"), "0014-DOC-2");
}

INSTANTIATE_TEST_SUITE_P(Backends, CoreHttp, testing::Values(TBackend::Sqlite, TBackend::PostgreSQL), BackendName);

}  // namespace
