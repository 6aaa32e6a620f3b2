// Message intake: operations per service type, the front-office store and
// its fallback file, identify-request, faults and the dispatch of stored
// messages to the request classes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>

#include "GroupCommitHold.h"
#include "IntakeTest.h"
#include "qvxmllib.h"
#include "uIntakeNamespaces.h"
#include "uTavroService.h"

using namespace intaketest;
using testing::HasSubstr;

namespace {

// A fixed service ID. The store tests expect it back unchanged in the serviceid column.
const std::string cServiceID = "3f2a9c1e5b7d4e6f8a0b1c2d3e4f5a6b";

// ---------------------------------------------------------------- without a database

class IntakeMessageTest : public testing::Test {
protected:
    void SetUp() override {
        EnsureIniModule();
        // No configuration: the service's connections stay unconnected.
        modKormIniFile->LoadIni(FDir.Str() + "/none.ini");
        // The log path is saved so that TearDown can put it back for the tests that follow. Until
        // then, log files land in the temporary folder.
        FOldLogPath = GlobalLog->Path();
        GlobalLog->SetPath(FDir.Folder());
    }
    void TearDown() override {
        GlobalLog->SetPath(FOldLogPath);
        // Clears any self-test callback a test installed, so it cannot reach into the next test.
        SetTavroSelfTest({});
    }
    testsupport::TempDir FDir;
    std::string FOldLogPath;
};

// ExtractAction returns the parsed document and sets action to the first node's local name. A
// prefix such as "a:" is dropped.
TEST_F(IntakeMessageTest, ActionIsTheLocalNameOfTheFirstNode) {
    TTavroService service(stZsDmsService, cServiceID, cGebied);
    std::string action;
    auto doc = service.ExtractAction(FixtureBody("zakLk01.xml"), action);
    EXPECT_EQ(action, "zakLk01");
    ASSERT_TRUE(doc);
    service.ExtractAction("<a:identify-request xmlns:a=\"urn:x\"/>", action);
    EXPECT_EQ(action, "identify-request");
    // Only an element names an action.
    for (const char* body : {"<!-- note --><identify-request/>", "<?pi x?><identify-request/>"}) {
        // With a comment or processing instruction in front, the action stays empty, because the
        // first node is not an element.
        service.ExtractAction(body, action);
        EXPECT_EQ(action, "") << body;
    }
}

// A body that does not parse raises an exception naming the line, position and reason and quoting
// the whole body.
TEST_F(IntakeMessageTest, BodyThatIsNoXmlRaisesTheParseError) {
    TTavroService service(stVoskFOService, cServiceID, cGebied);
    int id = 0;
    std::string key = "x";
    try {
        service.InitialProcessMessage("<horecaAanvraagRequest>", id, key);
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_THAT(e.Message(), testing::MatchesRegex(
                                     "Error parsing XML\\. Line: 1, pos: [0-9]+, reason: .+, doc: <horecaAanvraagRequest>"));
    }
    // Even on a throw, id comes back as -1 and key as empty rather than keeping the caller's
    // earlier values.
    EXPECT_EQ(id, -1);
    EXPECT_EQ(key, "");
}

// A service type, a fixture whose root is an operation that type refuses, that operation's name,
// and the faultstring expected.
struct TWrongOperation {
    TServiceType Type;
    std::string Fixture;
    std::string Action;
    std::string FaultString;
};

class IntakeWrongOperationTest : public IntakeMessageTest,
                                 public testing::WithParamInterface<TWrongOperation> {};

// An operation the installation does not run becomes the fault of its kind.
TEST_P(IntakeWrongOperationTest, AnsweredWithTheFaultOfTheServiceType) {
    const TWrongOperation& c = GetParam();
    TTavroService service(c.Type, cServiceID, cGebied);
    int id = 0;
    std::string key;
    std::string fault;
    try {
        service.InitialProcessMessage(FixtureBody(c.Fixture), id, key);
        FAIL() << "accepted";
    } catch (const std::exception& e) {
        EXPECT_EQ(ExceptionMessage(e), "Unknown request type: " + c.Action);
        // GenerateFault turns the caught exception into a SOAP fault whose layout depends on the
        // service type.
        fault = TTavroService::GenerateFault(e, c.Type);
    }
    auto doc = Parse(fault);
    EXPECT_EQ(doc->DocumentElement().LocalName(), "Fault");
    EXPECT_EQ(doc->DocumentElement().NamespaceURI(), korm_ns::SoapEnvelope);
    EXPECT_EQ(Text(*doc, "faultcode"), "s:Client");
    EXPECT_EQ(Text(*doc, "faultstring"), c.FaultString);
    // The front-office layout names its detail element foutDetail. ZsDms and stNone both use
    // faultDetail.
    const std::string detail = Text(*doc, c.Type == stVoskFOService ? "foutDetail" : "faultDetail");
    EXPECT_THAT(detail, HasSubstr("Unknown request type: " + c.Action));
}

// The front office refuses case messages, ZsDms refuses front-office requests, and stNone refuses
// even a front-office request, answering in the ZsDms wording.
INSTANTIATE_TEST_SUITE_P(
    Cases, IntakeWrongOperationTest,
    testing::Values(
        TWrongOperation{stVoskFOService, "zakLk01.xml", "zakLk01", "Fout bij verwerken binnengekomen bericht."},
        TWrongOperation{stVoskFOService, "edcLv01.xml", "edcLv01", "Fout bij verwerken binnengekomen bericht."},
        TWrongOperation{stZsDmsService, "horecaAanvraagRequest.xml", "horecaAanvraagRequest",
                        "Error processing message."},
        TWrongOperation{stNone, "evenementAanvraagRequest.xml", "evenementAanvraagRequest",
                        "Error processing message."}));

// Upper-case "ZAKLK01" and "Identify-Request" are both refused as unknown requests.
TEST_F(IntakeMessageTest, OperationNamesAreCaseSensitive) {
    TTavroService service(stZsDmsService, cServiceID, cGebied);
    int id = 0;
    std::string key;
    EXPECT_THROW(service.InitialProcessMessage("<ZAKLK01/>", id, key), Exception);
    TTavroService fo(stVoskFOService, cServiceID, cGebied);
    EXPECT_THROW(fo.InitialProcessMessage("<Identify-Request/>", id, key), Exception);
}

// Before start-up has decided, a case message is accepted but neither
// stored nor answered.
TEST_F(IntakeMessageTest, ServiceTypeNoneAnswersNothing) {
    // stNone returns an empty answer, and the out-values show no stored row: id -1 and no key.
    TTavroService service(stNone, cServiceID, cGebied);
    int id = 0;
    std::string key;
    EXPECT_EQ(service.InitialProcessMessage(FixtureBody("zakLk01.xml"), id, key), "");
    EXPECT_EQ(id, -1);
    EXPECT_EQ(key, "");
}

TEST_F(IntakeMessageTest, FrontOfficeFaultLayout) {
    // The detail puts the message, here followed by a period, between an "Originele foutmelding:"
    // line and a final CRLF.
    const std::string fault = TTavroService::GenerateFault(Exception("Boem"), stVoskFOService);
    EXPECT_THAT(fault, HasSubstr("<foutDetail>Originele foutmelding:\r\nBoem.\r\n</foutDetail>"));
    auto doc = Parse(fault);
    const TXmlNode msg = doc->SelectSingleNode("//*[local-name()='foutMessage']");
    ASSERT_TRUE(msg);
    EXPECT_EQ(msg.NamespaceURI(), intake_ns::FrontOffice);
    // The xsi and xsd namespaces are declared on foutMessage itself.
    EXPECT_EQ(msg.Attribute("xmlns:xsi"), "http://www.w3.org/2001/XMLSchema-instance");
    EXPECT_EQ(msg.Attribute("xmlns:xsd"), "http://www.w3.org/2001/XMLSchema");
    EXPECT_EQ(Text(*doc, "foutCode"), "OVERIGE FOUT");
    // A parser reads each line end as LF.
    EXPECT_EQ(Text(*doc, "foutDetail"), "Originele foutmelding:\nBoem.\n");
    EXPECT_EQ(doc->SelectSingleNode("//*[local-name()='faultstring']").Attribute("xml:lang"), "nl-NL");
}

TEST_F(IntakeMessageTest, ZsDmsFaultLayoutWithInnerException) {
    std::string fault;
    try {
        try {
            throw Exception("Binnen");
        } catch (...) {
            // The outer exception carries the one just caught as its inner exception.
            throw Exception("Buiten", std::current_exception());
        }
    } catch (...) {
        fault = TTavroService::GenerateFault(std::current_exception(), stZsDmsService);
    }
    // In the raw text the inner part is joined with &#xa; character references, while the framing
    // uses literal CRLF. After parsing, both read as LF.
    EXPECT_THAT(fault, HasSubstr("<faultDetail>Original error:\r\nBuiten.&#xa;Inner:&#xa;Binnen.\r\n</faultDetail>"));
    auto doc = Parse(fault);
    const TXmlNode details = doc->SelectSingleNode("//*[local-name()='faultDetails']");
    ASSERT_TRUE(details);
    EXPECT_EQ(details.NamespaceURI(), korm_ns::FaultDetails);
    EXPECT_EQ(details.Prefix(), "qvf");
    EXPECT_EQ(Text(*doc, "faultCode"), "qvf:General");
    EXPECT_EQ(Text(*doc, "faultDetail"), "Original error:\nBuiten.\nInner:\nBinnen.\n");
}

// Exception texts often quote the offending message; the fault stays
// well-formed and carries the text unchanged.
TEST_F(IntakeMessageTest, FaultDetailsAreEscaped) {
    // Angle brackets, quotes, an ampersand, an apostrophe and "]]>" together. The fault must still
    // parse, and its detail must contain the text unchanged.
    const std::string text = "Unknown request type: <x a=\"1\"> & 'y' ]]>";
    for (TServiceType t : {stVoskFOService, stZsDmsService}) {
        auto doc = Parse(TTavroService::GenerateFault(Exception(text), t));
        EXPECT_THAT(Text(*doc, t == stVoskFOService ? "foutDetail" : "faultDetail"), HasSubstr(text));
    }
}

// ---------------------------------------------------------------- identify-request

struct TIdentifyCase {
    std::string Body;
    bool ExpectCheck;
};

class IntakeIdentifyTest : public IntakeMessageTest, public testing::WithParamInterface<TIdentifyCase> {};

TEST_P(IntakeIdentifyTest, SelfTestOnlyForExactlyTrue) {
    int calls = 0;
    // Counts its calls and fills all four out-values. The result carries "<" and "&" so the test
    // can see that they survive in the XML.
    SetTavroSelfTest([&](std::string& d, std::string& r, std::string& det, bool& p) {
        ++calls;
        d = "TmodMain.SelfTest";
        r = "OK <queue> & timer";
        det = "wachtrij: 0";
        p = true;
    });
    // Both service types must give the same identify-response.
    for (TServiceType type : {stVoskFOService, stZsDmsService}) {
        TTavroService service(type, cServiceID, cGebied);
        int id = 0;
        std::string key;
        const std::string answer = service.InitialProcessMessage(GetParam().Body, id, key);
        // An identify-request is never stored, so id stays -1.
        EXPECT_EQ(id, -1);
        auto doc = Parse(answer);
        const TXmlNode root = doc->DocumentElement();
        EXPECT_EQ(root.LocalName(), "identify-response");
        EXPECT_EQ(root.NamespaceURI(), intake_ns::Identify);
        std::vector<std::string> children;
        for (const TXmlNode& c : root.ChildElements()) children.push_back(c.LocalName());
        // The root's children must be exactly application, version and checks, in that order.
        EXPECT_EQ(children, (std::vector<std::string>{"application", "version", "checks"}));
        EXPECT_EQ(Text(*doc, "application"), "Tavro Service");
        const auto checks = doc->SelectNodes("//*[local-name()='check']");
        if (GetParam().ExpectCheck) {
            ASSERT_EQ(checks.size(), 1u);
            EXPECT_EQ(checks[0].Attribute("passed"), "true");
            EXPECT_EQ(Text(*doc, "description"), "TmodMain.SelfTest");
            EXPECT_EQ(Text(*doc, "result"), "OK <queue> & timer");
            EXPECT_EQ(Text(*doc, "details"), "wachtrij: 0");
        } else {
            EXPECT_TRUE(checks.empty());
            // Without a check, the checks element is written empty, as "<checks />".
            EXPECT_THAT(answer, HasSubstr("<checks />"));
        }
    }
    // The callback runs once per service type, two in all, and only when selftest is the exact
    // text "true". "TRUE", "1" or no attribute run it never.
    EXPECT_EQ(calls, GetParam().ExpectCheck ? 2 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IntakeIdentifyTest,
    testing::Values(TIdentifyCase{FixtureBody("identify-request.xml"), true},
                    TIdentifyCase{"<identify-request selftest=\"true\"/>", true},
                    TIdentifyCase{"<identify-request selftest=\"TRUE\"/>", false},
                    TIdentifyCase{"<identify-request selftest=\"1\"/>", false},
                    TIdentifyCase{"<identify-request/>", false}));

TEST_F(IntakeMessageTest, FailingSelfTestBecomesAFailedCheck) {
    // A self-test that throws still gives one check: passed is false, the description is fixed,
    // and the result is the exception's message.
    SetTavroSelfTest([](std::string&, std::string&, std::string&, bool&) { throw Exception("Geen verbinding"); });
    TTavroService service(stVoskFOService, cServiceID, cGebied);
    int id = 0;
    std::string key;
    auto doc = Parse(service.InitialProcessMessage("<identify-request selftest=\"true\"/>", id, key));
    const auto checks = doc->SelectNodes("//*[local-name()='check']");
    ASSERT_EQ(checks.size(), 1u);
    EXPECT_EQ(checks[0].Attribute("passed"), "false");
    EXPECT_EQ(Text(*doc, "description"), "TavroService: Verwerk IdentifyRequest");
    EXPECT_EQ(Text(*doc, "result"), "Geen verbinding");
}

// ---------------------------------------------------------------- fallback files

TEST_F(IntakeMessageTest, FallbackFileNameIsCleanedAndUnique) {
    // UTF-8 characters and a CRLF, which the saved file must hold byte for byte.
    const std::string body = "<a>\xC3\xA9\r\n\xE2\x82\xAC</a>";
    std::set<std::string> names;
    for (int i = 0; i < 5; ++i) {
        // The key "../../etc/x:y" has its slashes and colon replaced by underscores, so the file
        // stays in the given folder. The name ends in a date, a time with milliseconds and, if
        // needed, a " (n)" suffix.
        const std::string name = SaveFallbackFile(FDir.Folder(), "aanvraag-", "../../etc/x:y", body);
        names.insert(name);
        const std::filesystem::path p(name);
        EXPECT_EQ(p.parent_path(), FDir.Path()) << name;
        EXPECT_EQ(testsupport::ReadFile(p), body);
        EXPECT_THAT(p.filename().string(),
                    testing::MatchesRegex("aanvraag-\\.\\._\\.\\._etc_x_y-[0-9]{8}-[0-9]{6}-[0-9]{3}( \\([0-9]+\\))?\\.xml"));
    }
    // Five saves in quick succession give five distinct names, because a clashing name gets the
    // numbered suffix.
    EXPECT_EQ(names.size(), 5u);
}

TEST_F(IntakeMessageTest, FallbackFileOfAVeryLongKeyStaysWithinANameLength) {
    // A 1000-character key must be shortened so the file name stays under 255 bytes, and the file
    // must still be written.
    const std::string key(1000, 'k');
    const std::string name = SaveFallbackFile(FDir.Folder(), "creeerdoc-", key, "<a/>");
    EXPECT_LT(std::filesystem::path(name).filename().string().size(), 255u);
    EXPECT_TRUE(std::filesystem::exists(name));
}

TEST_F(IntakeMessageTest, FallbackFileThatCannotBeWrittenRaises) {
    // A folder that does not exist makes the save throw rather than drop the message.
    EXPECT_THROW(SaveFallbackFile(FDir.Str() + "/missing/", "aanvraag-", "k", "<a/>"), std::exception);
}

// A write that fails half-way (here: the file size limit) leaves no partial
// file that would pass for a saved message. Run in a child process, so the
// limit touches nothing else.
TEST_F(IntakeMessageTest, FallbackFileWhoseWriteFailedIsRemoved) {
    // 64 KiB, well over the 1024-byte file size limit set in the child.
    const std::string body(64 * 1024, 'x');
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // With SIGXFSZ ignored, going over the limit makes the write fail with an error instead of
        // killing the child.
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{1024, 1024};
        // Exit codes: 3 means the limit could not be set, 0 means EInOutError was raised, 2 means
        // another exception, 1 means no exception. The parent accepts only 0.
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(3);
        try {
            SaveFallbackFile(FDir.Folder(), "aanvraag-", "k", body);
        } catch (const EInOutError&) {
            // _exit ends the child at once, without the exit handlers or buffered output it shares
            // with the parent process.
            _exit(0);
        } catch (...) {
            _exit(2);
        }
        _exit(1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the failed write did not raise";
    // After the child is done, the parent looks for any file with the fallback prefix. None may
    // remain.
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(FDir.Path()))
        if (e.path().filename().string().rfind("aanvraag-", 0) == 0) left.push_back(e.path().string());
    // The streamed message is only evaluated when the expectation fails, so left.front() runs only
    // on a non-empty list.
    EXPECT_TRUE(left.empty()) << left.front();
}

// ---------------------------------------------------------------- dispatch of stored messages

struct TCalls {
    std::vector<std::string> Methods;
    int FoBerichtID = 0;
    int GebiedID = 0;
    std::string SoapMsg;
    std::string RootName;
};

// Records every call in the shared TCalls. The SOAP text "throw" raises an Exception, "throw-int"
// raises an int, and anything else returns false.
class TStandInVosk : public TVoskFoRequestEntry {
public:
    explicit TStandInVosk(TCalls& calls) : FCalls(calls) {}
    void SetFoBerichtID(int v) override { FCalls.FoBerichtID = v; }
    bool VerwerkHorecaAanvraag(TXmlDocument& r, const std::string& s, TDateTime) override {
        return Note("VerwerkHorecaAanvraag", r, s);
    }
    bool VerwerkWijzigingLeidinggevenden(TXmlDocument& r, const std::string& s, TDateTime) override {
        return Note("VerwerkWijzigingLeidinggevenden", r, s);
    }
    bool VerwerkEvenementAanvraag(TXmlDocument& r, const std::string& s, TDateTime) override {
        return Note("VerwerkEvenementAanvraag", r, s);
    }

private:
    bool Note(const std::string& m, TXmlDocument& r, const std::string& s) {
        FCalls.Methods.push_back(m);
        FCalls.SoapMsg = s;
        FCalls.RootName = r.DocumentElement().LocalName();
        if (s == "throw") throw Exception("request class failed");
        if (s == "throw-int") throw 42;
        return false;  // a parked request is still done
    }
    TCalls& FCalls;
};

// Records like TStandInVosk and reacts to the same SOAP texts, but returns true.
class TStandInZsDms : public TZsDmsRequestEntry {
public:
    explicit TStandInZsDms(TCalls& calls) : FCalls(calls) {}
    void SetFoBerichtID(int v) override { FCalls.FoBerichtID = v; }
    bool VerwerkAanvraag(TXmlDocument& r, const std::string& s, TDateTime) override {
        FCalls.Methods.push_back("VerwerkAanvraag");
        FCalls.SoapMsg = s;
        FCalls.RootName = r.DocumentElement().LocalName();
        if (s == "throw") throw Exception("request class failed");
        if (s == "throw-int") throw 42;
        return true;
    }

private:
    TCalls& FCalls;
};

class IntakeDispatchTest : public IntakeMessageTest {
protected:
    // The factories make the service build the classes above over FCalls. TearDown clears them, so
    // later tests run with no request class.
    void SetUp() override {
        IntakeMessageTest::SetUp();
        SetVoskFoRequestFactory([this] { return std::make_unique<TStandInVosk>(FCalls); });
        // The ZsDms factory receives an area ID. It is recorded so the test can see that the
        // service passes on its own.
        SetZsDmsRequestFactory([this](int gebied) {
            FCalls.GebiedID = gebied;
            return std::make_unique<TStandInZsDms>(FCalls);
        });
    }
    void TearDown() override {
        SetVoskFoRequestFactory({});
        SetZsDmsRequestFactory({});
        IntakeMessageTest::TearDown();
    }
    TCalls FCalls;
};

TEST_F(IntakeDispatchTest, EachStoredOperationReachesItsMethod) {
    const std::vector<std::tuple<TServiceType, std::string, std::string>> cases = {
        {stVoskFOService, "horecaAanvraagRequest.xml", "VerwerkHorecaAanvraag"},
        {stVoskFOService, "horecaAanAfmeldenBeheerdersRequest.xml", "VerwerkWijzigingLeidinggevenden"},
        {stVoskFOService, "evenementAanvraagRequest.xml", "VerwerkEvenementAanvraag"},
        {stZsDmsService, "zakLk01.xml", "VerwerkAanvraag"},
    };
    for (const auto& [type, fixture, method] : cases) {
        // Cleared for each case, so a method name or ID left from the previous case cannot satisfy
        // the checks.
        FCalls = {};
        TTavroService service(type, cServiceID, 7);
        // The result is true even though TStandInVosk returns false, so it shows only that no
        // exception escaped.
        EXPECT_TRUE(service.FinalProcessMessage(42, FixtureBody(fixture), "<soap/>")) << fixture;
        EXPECT_EQ(FCalls.Methods, std::vector<std::string>{method}) << fixture;
        EXPECT_EQ(FCalls.FoBerichtID, 42);
        EXPECT_EQ(FCalls.SoapMsg, "<soap/>");
        // The root name plus ".xml" equals the fixture name, which shows that the class got the
        // parsed stored message.
        EXPECT_EQ(FCalls.RootName + ".xml", fixture);
        if (type == stZsDmsService) {
            EXPECT_EQ(FCalls.GebiedID, 7);
        }
    }
}

// identify-request, edcLk01 and genereerZaakIdentificatie_Di02 count as done without any request
// method being called.
TEST_F(IntakeDispatchTest, OperationsThatAreNotProcessedDoNothing) {
    const std::vector<std::pair<TServiceType, std::string>> cases = {
        {stVoskFOService, "<identify-request/>"},
        {stZsDmsService, "<identify-request/>"},
        {stZsDmsService, FixtureBody("edcLk01.xml")},
        {stZsDmsService, FixtureBody("genereerZaakIdentificatie_Di02.xml")},
    };
    for (const auto& [type, body] : cases) {
        FCalls = {};
        TTavroService service(type, cServiceID, cGebied);
        EXPECT_TRUE(service.FinalProcessMessage(1, body, ""));
        EXPECT_TRUE(FCalls.Methods.empty());
    }
}

// Any exception from the request class, or from parsing, makes FinalProcessMessage return false
// instead of passing the exception on.
TEST_F(IntakeDispatchTest, AnExceptionOfTheRequestClassGivesFalse) {
    TTavroService fo(stVoskFOService, cServiceID, cGebied);
    EXPECT_FALSE(fo.FinalProcessMessage(1, FixtureBody("horecaAanvraagRequest.xml"), "throw"));
    TTavroService zs(stZsDmsService, cServiceID, cGebied);
    EXPECT_FALSE(zs.FinalProcessMessage(1, FixtureBody("zakLk01.xml"), "throw"));
    // A stored text that no longer parses is an escaped exception too.
    EXPECT_FALSE(fo.FinalProcessMessage(1, "<kapot", ""));
}

TEST_F(IntakeDispatchTest, AnExceptionOfAnyTypeGivesFalseAndIsLogged) {
    // Guarded by a mutex and polled through WaitFor, so that an error line arriving from another
    // thread, or after the call returns, is still seen.
    std::mutex lock;
    std::string errors;
    const auto oldOnError = GlobalLog->OnError();
    const TLogTypes oldTypes = GlobalLog->LogTypes();
    // Only error lines are logged during this test. The old types and handler are put back at its
    // end.
    GlobalLog->SetLogTypes({ltError});
    GlobalLog->SetOnError([&](void*, const std::string& line) {
        std::lock_guard l(lock);
        errors += line + "\n";
    });
    TTavroService fo(stVoskFOService, cServiceID, cGebied);
    EXPECT_FALSE(fo.FinalProcessMessage(1, FixtureBody("horecaAanvraagRequest.xml"), "throw-int"));
    TTavroService zs(stZsDmsService, cServiceID, cGebied);
    EXPECT_FALSE(zs.FinalProcessMessage(1, FixtureBody("zakLk01.xml"), "throw-int"));
    const auto logged = [&](const std::string& text) {
        return testsupport::WaitFor([&] {
            std::lock_guard l(lock);
            return errors.find(text) != std::string::npos;
        });
    };
    // The log line names the method that failed, and "Unknown exception" for a thrown value that
    // is not an exception class.
    EXPECT_TRUE(logged("TTavroService.FinalProcessVoskMessage error: Unknown exception")) << errors;
    EXPECT_TRUE(logged("TTavroService.FinalProcessZsDmsMessage error: Unknown exception")) << errors;
    GlobalLog->SetLogTypes(oldTypes);
    GlobalLog->SetOnError(oldOnError);
}

// stNone returns false and calls no request class.
TEST_F(IntakeDispatchTest, ServiceTypeNoneProcessesNothing) {
    TTavroService service(stNone, cServiceID, cGebied);
    EXPECT_FALSE(service.FinalProcessMessage(1, FixtureBody("horecaAanvraagRequest.xml"), ""));
    EXPECT_TRUE(FCalls.Methods.empty());
}

// No factory is set in this fixture, so with no request class the stored message is reported as
// done.
TEST_F(IntakeMessageTest, WithoutARequestClassAStoredMessageIsLeftAsDone) {
    TTavroService service(stVoskFOService, cServiceID, cGebied);
    EXPECT_TRUE(service.FinalProcessMessage(1, FixtureBody("horecaAanvraagRequest.xml"), ""));
}

// ---------------------------------------------------------------- the store

class IntakeStoreTest : public testing::TestWithParam<TBackend> {
protected:
    void SetUp() override {
        FEnv = std::make_unique<TIntakeEnv>(GetParam());
        // The environment is built per backend, and the test is skipped when its setup fails.
        if (!FEnv->SetUp()) GTEST_SKIP() << "PostgreSQL not available";
    }
    std::unique_ptr<TIntakeEnv> FEnv;
};

// Count 0 and Verwerkt -99 show that no row was read. UpdateddNull is true when updatedd is null.
struct TStoredRow {
    int Count = 0;
    std::string Key, ServiceID, Bericht;
    int Verwerkt = -99;
    TDateTime Toegevoegd = 0;
    bool UpdateddNull = false;
};

// Reads the fobericht row with the given ID. Count counts every row, so a duplicate ID would show
// as 2.
TStoredRow ReadRow(TIntakeEnv& env, int id) {
    TStoredRow r;
    auto db = env.Connect();
    auto q = db->OpenQueryFmt("select externezaaksleutel, verwerkt, serviceid, toegevoegddd, updatedd, bericht "
                              "from fobericht where foberichtid = %d",
                              {id});
    while (!q->Eof()) {
        ++r.Count;
        r.Key = q->FieldByName("externezaaksleutel").AsString();
        r.Verwerkt = q->FieldByName("verwerkt").AsInteger();
        r.ServiceID = q->FieldByName("serviceid").AsString();
        r.Toegevoegd = q->FieldByName("toegevoegddd").AsDateTime();
        r.UpdateddNull = q->FieldByName("updatedd").IsNull();
        r.Bericht = q->FieldByName("bericht").AsString();
        q->Next();
    }
    return r;
}

TEST_P(IntakeStoreTest, FrontOfficeMessagesAreStoredAndAnswered) {
    const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
        {"horecaAanvraagRequest.xml", "horecaAanvraagResponse", "FO-2024-000117"},
        {"horecaAanAfmeldenBeheerdersRequest.xml", "horecaAanAfmeldenBeheerdersResponse", "FO-2024-000119"},
        {"evenementAanvraagRequest.xml", "evenementAanvraagResponse", "FO-2024-000118"},
    };
    std::set<int> ids;
    for (const auto& [fixture, response, zaakid] : cases) {
        const std::string body = FixtureBody(fixture);
        TTavroService service(stVoskFOService, cServiceID, cGebied);
        int id = 0;
        std::string key;
        const TDateTime before = Now();
        const std::string answer = service.InitialProcessMessage(body, id, key);
        // The answer is an empty response element in the front-office namespace, named after the
        // request.
        EXPECT_EQ(answer, Format("<%s xmlns=\"%s\"/>", response, intake_ns::FrontOffice));
        EXPECT_EQ(key, zaakid);
        ASSERT_GT(id, 0);
        ids.insert(id);
        const TStoredRow row = ReadRow(*FEnv, id);
        EXPECT_EQ(row.Count, 1);
        EXPECT_EQ(row.Key, zaakid);
        EXPECT_EQ(row.Verwerkt, 0);
        EXPECT_EQ(row.ServiceID, cServiceID);
        EXPECT_EQ(row.Bericht, body);
        // A fresh row has verwerkt 0 and a null updatedd. The body is stored exactly as received.
        EXPECT_TRUE(row.UpdateddNull);
        // The tolerance is 1/24 of a day, one hour.
        EXPECT_NEAR(row.Toegevoegd, before, 1.0 / 24);
    }
    // Each message gets its own row ID.
    EXPECT_EQ(ids.size(), cases.size());
    // While the database works, no fallback file is written.
    EXPECT_TRUE(FEnv->Files("aanvraag-").empty());
}

TEST_P(IntakeStoreTest, KeysAreStoredUnchanged) {
    // An empty key (element removed), an apostrophe, and non-ASCII text. Each must come back and
    // be stored unchanged.
    for (const std::string zaakid : {"", "O'Brien-2024-1", "Caf\xC3\xA9 'x' \xE2\x82\xAC-7"}) {
        std::string body = FixtureBody("horecaAanvraagRequest.xml");
        // XmlEscape keeps the body valid XML for the apostrophe. An empty key removes the whole
        // zaakid element.
        body = Replace(body, "<hor:zaakid>FO-2024-000117</hor:zaakid>",
                       zaakid.empty() ? "" : "<hor:zaakid>" + XmlEscape(zaakid) + "</hor:zaakid>");
        TTavroService service(stVoskFOService, cServiceID, cGebied);
        int id = 0;
        // key starts as "vooraf" to show that the call overwrites it, even with an empty key.
        std::string key = "vooraf";
        EXPECT_EQ(service.InitialProcessMessage(body, id, key),
                  Format("<horecaAanvraagResponse xmlns=\"%s\"/>", intake_ns::FrontOffice));
        EXPECT_EQ(key, zaakid);
        ASSERT_GT(id, 0);
        const TStoredRow row = ReadRow(*FEnv, id);
        EXPECT_EQ(row.Key, zaakid);
        EXPECT_EQ(row.Bericht, body);
    }
}

TEST_P(IntakeStoreTest, DatabaseDownGivesTheNormalAnswerAndAFallbackFile) {
    // With the configuration rewritten by WriteIni(true), the store cannot be reached. The sender
    // still gets the usual answer and the key, but id -1.
    FEnv->WriteIni(true);
    const std::string body = FixtureBody("horecaAanvraagRequest.xml");
    TTavroService service(stVoskFOService, cServiceID, cGebied);
    int id = 0;
    std::string key;
    EXPECT_EQ(service.InitialProcessMessage(body, id, key),
              Format("<horecaAanvraagResponse xmlns=\"%s\"/>", intake_ns::FrontOffice));
    EXPECT_EQ(id, -1);
    EXPECT_EQ(key, "FO-2024-000117");
    const auto files = FEnv->Files("aanvraag-");
    ASSERT_EQ(files.size(), 1u);
    // Named after the key and the time. With only one file there is no numbered suffix.
    EXPECT_THAT(files[0].filename().string(),
                testing::MatchesRegex("aanvraag-FO-2024-000117-[0-9]{8}-[0-9]{6}-[0-9]{3}\\.xml"));
    EXPECT_EQ(testsupport::ReadFile(files[0]), body);
}

TEST_P(IntakeStoreTest, AFailingInsertAlsoGoesToTheFallbackFile) {
    auto db = FEnv->Connect();
    // Without the table the insert fails, which must lead to the same fallback as an unreachable
    // database.
    db->ExecuteNativeSQL("DROP TABLE FOBERICHT");
    db->DisConnect();
    TTavroService service(stVoskFOService, cServiceID, cGebied);
    int id = 0;
    std::string key;
    service.InitialProcessMessage(FixtureBody("evenementAanvraagRequest.xml"), id, key);
    EXPECT_EQ(id, -1);
    EXPECT_EQ(FEnv->Files("aanvraag-FO-2024-000118-").size(), 1u);
}

TEST_P(IntakeStoreTest, ConcurrentMessagesGetTheirOwnRows) {
    // Four threads each send five messages through their own service objects.
    constexpr int cThreads = 4, cEach = 5;
    std::vector<std::vector<int>> ids(cThreads);
    std::vector<std::thread> threads;
    const std::string body = FixtureBody("horecaAanvraagRequest.xml");
    for (int t = 0; t < cThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < cEach; ++i) {
                TTavroService service(stVoskFOService, cServiceID, cGebied);
                int id = 0;
                std::string key;
                service.InitialProcessMessage(body, id, key);
                ids[t].push_back(id);
            }
        });
    for (auto& th : threads) th.join();
    std::set<int> all;
    for (const auto& v : ids)
        for (int id : v) all.insert(id);
    // A message that lost a lock race went to a file; none is lost.
    const size_t stored = all.size() - all.count(-1);
    // Every message ends up either in its own row or in a fallback file.
    EXPECT_EQ(stored + FEnv->Files("aanvraag-").size(), size_t(cThreads * cEach));
    EXPECT_GE(stored, 1u);
}

// Stores that arrive together (on SQLite: queued behind a running batch)
// share a transaction; one that the database refuses (here its body, after
// its row went in) goes to its fallback file alone, and the others are
// stored and answered as usual.
TEST_P(IntakeStoreTest, AStoreThatFailsInABatchGoesToItsFileAndTheOthersAreStored) {
    // Both backends get a trigger that refuses an update whose key is WEIGER, each in its own SQL
    // dialect. The insert passes, and the later update fails.
    auto db = FEnv->Connect();
    if (GetParam() == TBackend::Sqlite) {
        db->ExecuteNativeSQL("CREATE TRIGGER fobericht_weiger BEFORE UPDATE ON fobericht "
                             "WHEN NEW.externezaaksleutel = 'WEIGER' BEGIN SELECT RAISE(ABORT, 'geweigerd'); END");
    } else {
        db->ExecuteNativeSQL("CREATE FUNCTION weiger() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
                             "IF NEW.externezaaksleutel = 'WEIGER' THEN RAISE EXCEPTION 'geweigerd'; END IF; "
                             "RETURN NEW; END $$");
        db->ExecuteNativeSQL("CREATE TRIGGER fobericht_weiger BEFORE UPDATE ON fobericht "
                             "FOR EACH ROW EXECUTE FUNCTION weiger()");
    }
    db->DisConnect();
    // Only the middle message is refused; the two around it must be unaffected.
    const std::vector<std::string> keys = {"GOED-1", "WEIGER", "GOED-2"};
    std::vector<std::string> bodies, answers(keys.size());
    std::vector<int> ids(keys.size(), 0);
    for (const std::string& key : keys)
        bodies.push_back(Replace(FixtureBody("horecaAanvraagRequest.xml"), "FO-2024-000117", key));
    std::optional<TGroupCommitHold> hold;
    // On SQLite the hold keeps the stores from committing until all three are queued, so they
    // share one batch. PostgreSQL runs without a hold.
    if (GetParam() == TBackend::Sqlite) hold.emplace(IntakeStores());
    std::vector<std::thread> threads;
    for (size_t i = 0; i < keys.size(); ++i)
        threads.emplace_back([&, i] {
            TTavroService service(stVoskFOService, cServiceID, cGebied);
            std::string key;
            answers[i] = service.InitialProcessMessage(bodies[i], ids[i], key);
        });
    if (hold) {
        // Waits until all three stores are queued, then lets the batch run.
        hold->WaitForQueue(keys.size());
        hold->Release();
    }
    for (auto& t : threads) t.join();

    for (size_t i = 0; i < keys.size(); ++i)
        EXPECT_EQ(answers[i], Format("<horecaAanvraagResponse xmlns=\"%s\"/>", intake_ns::FrontOffice)) << keys[i];
    // The refused message gets -1, and its body goes to the one fallback file named after its key.
    EXPECT_EQ(ids[1], -1);
    const auto files = FEnv->Files("aanvraag-");
    ASSERT_EQ(files.size(), 1u);
    EXPECT_THAT(files[0].filename().string(), testing::StartsWith("aanvraag-WEIGER-"));
    EXPECT_EQ(testsupport::ReadFile(files[0]), bodies[1]);
    for (size_t i : {0u, 2u}) {
        ASSERT_GT(ids[i], 0) << keys[i];
        const TStoredRow row = ReadRow(*FEnv, ids[i]);
        EXPECT_EQ(row.Key, keys[i]);
        EXPECT_EQ(row.Bericht, bodies[i]);
    }
    // Exactly two rows remain, so the refused message's row, inserted before its update failed, is
    // gone too.
    EXPECT_EQ(FEnv->Connect()->CountRecord("select count(*) from fobericht"), 2);
}

// Each backend runs as its own instance, named by BackendName.
INSTANTIATE_TEST_SUITE_P(Backends, IntakeStoreTest, testing::Values(TBackend::Sqlite, TBackend::PostgreSQL),
                         BackendName);

}  // namespace
