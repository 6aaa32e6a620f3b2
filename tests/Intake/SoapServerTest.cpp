// The listener against real HTTP requests on 127.0.0.1.
#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <unistd.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <condition_variable>
#include <mutex>
#include <regex>
#include <system_error>
#include <thread>

#include "SysUtils.h"
#include "LogCapture.h"
#include "TestSupport.h"
#include "Utf8.h"
#include "dmSoapServer.h"
#include "qvlibWindows.h"
#include "uLog.h"
#include "uXmlDom.h"

using testsupport::Fixture;

namespace {

constexpr const char* kSoap11 = "http://schemas.xmlsoap.org/soap/envelope/";

// What the handler was called with.
struct TCall {
    std::string Document, Action, SoapMsg;
    bool HasRequest = false;
    std::string Request;
};

class SoapServer : public ::testing::Test {
protected:
    void SetUp() override {
        FServer.SetSOAPServerPort(0);
        FServer.SetWsdlBaseFolder(FDir.Str());
        FServer.SetOnRequest([this](const std::string& doc, const std::string& action, const std::string* request,
                                    TStrings& answer, const std::string& soapMsg) {
            std::lock_guard lock(FLock);
            FCalls.push_back({doc, action, soapMsg, request != nullptr, request ? *request : std::string()});
            answer = FAnswer;
        });
        FServer.StartServer();
    }
    void TearDown() override { FServer.StopServer(); }

    httplib::Client Client() {
        httplib::Client c("127.0.0.1", FServer.ListeningPort());
        c.set_read_timeout(30, 0);
        return c;
    }
    httplib::Result Soap(const std::string& path, const std::string& body,
                         const std::string& action = "\"urn:korm#horecaAanvraag\"") {
        httplib::Headers headers{{"SOAPAction", action}};
        return Client().Post(path, headers, body, "text/xml; charset=utf-8");
    }
    TCall LastCall() {
        std::lock_guard lock(FLock);
        return FCalls.empty() ? TCall{} : FCalls.back();
    }
    size_t CallCount() {
        std::lock_guard lock(FLock);
        return FCalls.size();
    }

    testsupport::TempDir FDir;
    TmodSOAPServer FServer;
    std::mutex FLock;
    std::vector<TCall> FCalls;
    TStrings FAnswer{"<resp:identify-response xmlns:resp=\"urn:r\">ok</resp:identify-response>"};
};


// A client on a raw socket, for what an HTTP library will not send: a
// request cut off, dripped, or past a limit.
class TRawClient {
public:
    explicit TRawClient(int port) : FSock(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        FConnected = ::connect(FSock, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
        // Guards the test against a listener that never answers.
        timeval tv{20, 0};
        ::setsockopt(FSock, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    }
    ~TRawClient() { ::close(FSock); }
    bool Connected() const { return FConnected; }
    // False once the peer has closed the connection.
    bool Send(std::string_view data) {
        while (!data.empty()) {
            const ssize_t n = ::send(FSock, data.data(), data.size(), MSG_NOSIGNAL);
            if (n <= 0) return false;
            data.remove_prefix(static_cast<size_t>(n));
        }
        return true;
    }
    // What arrives until the peer closes (or nothing more comes for a while).
    std::string Answer() {
        std::string all;
        char buf[65536];
        for (ssize_t n; (n = ::recv(FSock, buf, sizeof(buf), 0)) > 0;) all.append(buf, static_cast<size_t>(n));
        return all;
    }
    // The status of an answer, 0 when there is none.
    static int Status(const std::string& answer) {
        return answer.rfind("HTTP/1.1 ", 0) == 0 ? std::atoi(answer.c_str() + 9) : 0;
    }

private:
    int FSock;
    bool FConnected = false;
};

std::string Head(const std::string& extraHeaders) {
    return "POST /TavroService HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/xml; charset=utf-8\r\n" +
           extraHeaders + "\r\n";
}

}  // namespace

TEST_F(SoapServer, HealthStatusOkThenNokThenOk) {
    FServer.SetRequests(41);
    auto r = Client().Get("/healthstatus");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->get_header_value("Content-Type"), "text/html; charset=utf-8");
    TStrings lines = SplitLines(r->body);
    ASSERT_EQ(lines.size(), 4u) << r->body;
    EXPECT_EQ(lines[0], "OK");
    EXPECT_EQ(lines[2], "requests 42");
    // Kilobytes with thousands separators (Dutch: "."), no decimals.
    EXPECT_TRUE(std::regex_match(lines[3], std::regex(R"(memory [1-9]\d{0,2}(\.\d{3})* Kb)"))) << lines[3];
    EXPECT_EQ(r->body.substr(r->body.size() - 2), "\r\n");

    // An error line of the program's log reaches the list through the main thread.
    const TLogTypes types = GlobalLog->LogTypes();
    const bool toFile = GlobalLog->LogToFile();
    GlobalLog->SetLogToFile(false);
    GlobalLog->SetLogTypes({ltError});
    GlobalLog->AddLog(ltError, "database gone");
    const bool arrived = testsupport::WaitFor([&] { return !FServer.ErrorLogForWatchDog().empty(); }, 20000);
    GlobalLog->SetLogTypes(types);
    GlobalLog->SetLogToFile(toFile);
    ASSERT_TRUE(arrived);
    FServer.DoOnErrorLog(nullptr, "second error");
    r = Client().Get("/healthstatus");
    ASSERT_TRUE(r);
    lines = SplitLines(r->body);
    ASSERT_EQ(lines.size(), 4u) << r->body;
    EXPECT_EQ(lines[0], "NOK");
    EXPECT_EQ(lines[1], "Running on host " + GetComputerNameStr());
    EXPECT_NE(lines[2].find("database gone"), std::string::npos);
    EXPECT_EQ(lines[3], "second error");

    r = Client().Get("/x/healthstatus");  // any path with /healthstatus
    ASSERT_TRUE(r);
    EXPECT_EQ(SplitLines(r->body).at(0), "OK");
    EXPECT_EQ(CallCount(), 0u);
}

TEST_F(SoapServer, HealthStatusIsNokWhileTheCoreReportsAProblem) {
    std::string problem = "Database is not connected.";
    FServer.SetHealthCheck([&problem] { return problem; });
    FServer.DoOnErrorLog(nullptr, "an error");
    auto r = Client().Get("/healthstatus");
    ASSERT_TRUE(r);
    EXPECT_EQ(SplitLines(r->body),
              (TStrings{"NOK", "Running on host " + GetComputerNameStr(), problem, "an error"}));
    // Still NOK without error lines; OK again once the problem is gone.
    r = Client().Get("/healthstatus");
    ASSERT_TRUE(r);
    EXPECT_EQ(SplitLines(r->body).size(), 3u);
    problem.clear();
    r = Client().Get("/healthstatus");
    ASSERT_TRUE(r);
    EXPECT_EQ(SplitLines(r->body).at(0), "OK");
    FServer.SetHealthCheck(nullptr);
}

// The plain page goes out as HTML: its error lines are escaped.
TEST_F(SoapServer, HealthStatusEscapesErrorLines) {
    FServer.DoOnErrorLog(nullptr, "document \"<img src=x onerror=alert(1)>\" unknown & more");
    auto r = Client().Get("/healthstatus");
    ASSERT_TRUE(r);
    EXPECT_EQ(SplitLines(r->body),
              (TStrings{"NOK", "Running on host " + GetComputerNameStr(),
                        "document &quot;&lt;img src=x onerror=alert(1)&gt;&quot; unknown &amp; more"}));
}

// Outside requests can add error lines: the list keeps 1000 and counts the
// rest in one line; each line is still reported once.
TEST_F(SoapServer, ErrorLinesAreCapped) {
    for (int i = 0; i < 1005; ++i) FServer.DoOnErrorLog(nullptr, "error " + std::to_string(i));
    const TStrings lines = FServer.TakeErrorLines();
    ASSERT_EQ(lines.size(), 1001u);
    EXPECT_EQ(lines[999], "error 999");
    EXPECT_EQ(lines[1000], "... 5 more error lines were not kept");
    EXPECT_TRUE(FServer.TakeErrorLines().empty());
    FServer.DoOnErrorLog(nullptr, "later");
    EXPECT_EQ(FServer.TakeErrorLines(), TStrings{"later"});
}

// A line quotes what a peer answered (an error page of megabytes): the list
// keeps each cut to 2,048 characters; the lines a busy main thread's log did
// not keep are counted in the closing line.
TEST_F(SoapServer, ErrorLinesAreCutAndCountWhatTheLogDropped) {
    std::string page;
    while (page.size() < (4u << 20)) page += "\u00e9<p>";
    FServer.DoOnErrorLog(nullptr, "eDocs: HTTP 500: " + page);
    FServer.DoOnErrorLog(nullptr, "short");
    FServer.DoOnErrorLinesDropped(nullptr, 7);
    FServer.DoOnErrorLinesDropped(nullptr, 2);
    const TStrings lines = FServer.TakeErrorLines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], utf8::Truncate("eDocs: HTTP 500: " + page, 2048) + "**cut**");
    EXPECT_EQ(lines[1], "short");
    EXPECT_EQ(lines[2], "... 9 more error lines were not kept");
}

// The listening socket of this process on port, or -1.
static int ListeningSocket(int port) {
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
        const int fd = std::atoi(e.path().filename().c_str());
        int accepting = 0;
        socklen_t len = sizeof(accepting);
        if (getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &accepting, &len) != 0 || !accepting) continue;
        sockaddr_in addr{};
        socklen_t alen = sizeof(addr);
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &alen) == 0 && addr.sin_family == AF_INET &&
            ntohs(addr.sin_port) == port)
            return fd;
    }
    return -1;
}

// How many connections the listening socket fd queues before accept.
static int Backlog(int fd) {
    tcp_info info{};
    socklen_t len = sizeof(info);
    if (getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &len) != 0) return -1;
    return static_cast<int>(info.tcpi_sacked);  // a listening socket's backlog
}

// A burst of clients must not overflow the queue of connections not yet
// accepted (a lost SYN costs its client a second).
TEST_F(SoapServer, ListensWithAWideBacklog) {
    const int fd = ListeningSocket(FServer.ListeningPort());
    ASSERT_GE(fd, 0);
    EXPECT_GE(Backlog(fd), 128);
}

// When the accept loop ends by itself (an accept error), the listener says
// so as an error line and listens again on the same port.
TEST_F(SoapServer, ListenerThatStopsByItselfIsReportedAndListensAgain) {
    const TLogTypes types = GlobalLog->LogTypes();
    const bool toFile = GlobalLog->LogToFile();
    GlobalLog->SetLogToFile(false);
    GlobalLog->SetLogTypes({ltError});
    const int port = FServer.ListeningPort();
    const int fd = ListeningSocket(port);
    ASSERT_GE(fd, 0);
    ::shutdown(fd, SHUT_RDWR);  // accept() now fails
    const auto reported = [&] {
        for (const std::string& line : FServer.ErrorLogForWatchDog())
            if (line.find("SOAP server stopped listening on port " + std::to_string(port)) != std::string::npos)
                return true;
        return false;
    };
    const bool arrived = testsupport::WaitFor(reported, 30000);
    GlobalLog->SetLogTypes(types);
    GlobalLog->SetLogToFile(toFile);
    ASSERT_TRUE(arrived);
    std::string body;
    ASSERT_TRUE(testsupport::WaitFor(
        [&] {
            auto r = Client().Get("/healthstatus");
            if (r) body = r->body;
            return static_cast<bool>(r);
        },
        30000));
    const TStrings lines = SplitLines(body);
    ASSERT_GE(lines.size(), 3u) << body;
    EXPECT_EQ(lines[0], "NOK");
    EXPECT_NE(body.find("SOAP server stopped listening"), std::string::npos) << body;
    EXPECT_EQ(FServer.ListeningPort(), port);
    EXPECT_GE(Backlog(ListeningSocket(port)), 128);
}

TEST_F(SoapServer, HealthStatusHtmlGoesToTheHandler) {
    FAnswer = {"<html>", "<h2>Soap Service</h2>", "</html>"};
    auto r = Client().Get("/healthstatus.html");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->get_header_value("Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(r->body, "<html>\r\n<h2>Soap Service</h2>\r\n</html>\r\n");
    const TCall call = LastCall();
    EXPECT_EQ(call.Document, "healthstatus");
    EXPECT_EQ(call.Action, "healthstatus");
    EXPECT_FALSE(call.HasRequest);
    EXPECT_EQ(call.SoapMsg, "");
}

TEST_F(SoapServer, WsdlAndServiceList) {
    const std::string wsdl = "<?xml version=\"1.0\"?>\n<definitions name=\"TavroService\"/>\n";
    FServer.AddService("TavroService", FServer.WsdlFileName("TavroService"));
    FServer.AddService("Other", FServer.WsdlFileName("Other"));  // no file
    EXPECT_EQ(FServer.WsdlFileName("TavroService"), FDir.Folder() + "SOAP/TavroService.wsdl");
    std::filesystem::create_directories(FDir.Path() / "SOAP");
    testsupport::WriteFile(FServer.WsdlFileName("TavroService"), wsdl);

    for (const char* path : {"/TavroService?wsdl", "/TavroService?WSDL", "/TavroService/?x=1&Wsdl"}) {
        auto r = Client().Get(path);
        ASSERT_TRUE(r) << path;
        EXPECT_EQ(r->body, wsdl) << path;
        EXPECT_EQ(r->get_header_value("Content-Type"), "text/xml; charset=utf-8");
    }
    const std::string page =
        "<html><body><h1>available services</h1><hr/>\r\nTavroService <br/>\r\nOther <br/>\r\n"
        "<hr/></body></html>\r\n";
    for (const char* path : {"/Other?wsdl", "/Unknown?wsdl", "/TavroService", "/", "/TavroService?wsdl=1"}) {
        auto r = Client().Get(path);
        ASSERT_TRUE(r) << path;
        EXPECT_EQ(r->body, page) << path;
        EXPECT_EQ(r->get_header_value("Content-Type"), "text/html; charset=utf-8;") << path;
    }
    // Any method: a DELETE without a body gets the list too.
    auto r = Client().Delete("/TavroService");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->body, page);

    FServer.DeleteService("Other");
    EXPECT_EQ(Client().Get("/")->body,
              "<html><body><h1>available services</h1><hr/>\r\nTavroService <br/>\r\n<hr/></body></html>\r\n");
    FServer.DeleteService("");
    EXPECT_EQ(Client().Get("/")->body, "<html><body><h1>available services</h1><hr/>\r\n<hr/></body></html>\r\n");
    EXPECT_EQ(CallCount(), 0u);
}

TEST_F(SoapServer, SoapRequestIsUnwrappedAndTheAnswerWrapped) {
    const std::string message = Fixture("soap_horeca_request.xml");
    auto r = Soap("/TavroService/", message);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->get_header_value("Content-Type"), "text/xml; charset=utf-8");

    const TCall call = LastCall();
    EXPECT_EQ(call.Document, "TavroService");
    EXPECT_EQ(call.Action, "urn:korm#horecaAanvraag");
    EXPECT_EQ(call.SoapMsg, JoinLines(SplitLines(message)));
    ASSERT_TRUE(call.HasRequest);
    // The body's one element, with the declarations of envelope and body.
    TXmlDocument body;
    ASSERT_NO_THROW(body.LoadXmlChecked(call.Request));
    const TXmlNode root = body.DocumentElement();
    EXPECT_EQ(root.NodeName(), "hor:horecaAanvraagRequest");
    EXPECT_EQ(root.NamespaceURI(), "http://schemas.korm.nl/schemas/horeca/1.0/");
    EXPECT_EQ(root.Attribute("xmlns:xsi"), "http://www.w3.org/2001/XMLSchema-instance");
    EXPECT_EQ(body.SelectSingleNode("//*[local-name()='achternaam']").Text(), "Jansen & Zn");

    // Wrapped with the request's prefix and declarations (envelope first, then body).
    EXPECT_EQ(r->body,
              "<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\" "
              "xmlns:hor=\"http://schemas.korm.nl/schemas/horeca/1.0/\" "
              "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\r\n"
              "<soapenv:Header/>\r\n<soapenv:Body>\r\n" +
                  FAnswer[0] + "\r\n</soapenv:Body>\r\n</soapenv:Envelope>\r\n");
    EXPECT_NE(r->body.substr(0, 3), "\xEF\xBB\xBF");
}

TEST_F(SoapServer, BodyWithTwoElementsIsHandedOnWhole) {
    ASSERT_TRUE(Soap("/TavroService", Fixture("soap_two_elements.xml")));
    TXmlDocument body;
    ASSERT_NO_THROW(body.LoadXmlChecked(LastCall().Request));
    EXPECT_EQ(body.DocumentElement().NodeName(), "SOAP-ENV:Body");
    EXPECT_EQ(body.DocumentElement().ChildElements().size(), 2u);
    EXPECT_EQ(body.DocumentElement().Text(), "tweede");
}

TEST_F(SoapServer, EnvelopeWithoutPrefixGetsSoap11Prefix) {
    auto r = Soap("/TavroService", Fixture("soap_no_prefix.xml"));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->body, Format("<soap:Envelope xmlns:soap=\"%s\">\r\n<soap:Header/>\r\n<soap:Body>\r\n", kSoap11) +
                           FAnswer[0] + "\r\n</soap:Body>\r\n</soap:Envelope>\r\n");
    TXmlDocument body;
    ASSERT_NO_THROW(body.LoadXmlChecked(LastCall().Request));
    EXPECT_EQ(body.DocumentElement().LocalName(), "identify-request");
    EXPECT_EQ(body.DocumentElement().NamespaceURI(), "http://schemas.korm.nl/schemas/identify/1.0/");

    // An empty answer is wrapped too.
    FAnswer.clear();
    r = Soap("/TavroService", Fixture("soap_no_prefix.xml"));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->body, Format("<soap:Envelope xmlns:soap=\"%s\">\r\n<soap:Header/>\r\n<soap:Body>\r\n", kSoap11) +
                           "</soap:Body>\r\n</soap:Envelope>\r\n");
}

TEST_F(SoapServer, AnswerWithEnvelopeIsSentAsItIsWithoutBom) {
    FAnswer = {"\xEF\xBB\xBF<s:Envelope xmlns:s=\"urn:s\"><s:Body/>", "</s:Envelope>"};
    auto r = Soap("/TavroService", Fixture("soap_horeca_request.xml"));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->body, "<s:Envelope xmlns:s=\"urn:s\"><s:Body/>\r\n</s:Envelope>\r\n");
}

TEST_F(SoapServer, TextThatIsNoXmlReachesTheHandlerUnchanged) {
    auto r = Soap("/Anything", "hello\r\nworld", "");
    ASSERT_TRUE(r);
    EXPECT_EQ(LastCall().Document, "Anything");
    EXPECT_EQ(LastCall().Action, "");
    EXPECT_EQ(LastCall().Request, "hello\r\nworld\r\n");
    // An envelope without a body stays whole as well.
    const std::string noBody = "<soap:Envelope xmlns:soap=\"urn:s\"><soap:Header/></soap:Envelope>";
    ASSERT_TRUE(Soap("/Anything", noBody));
    EXPECT_EQ(LastCall().Request, noBody + "\r\n");
    // So does one with a document type, which is never expanded.
    const std::string doctype = "<!DOCTYPE e [<!ENTITY x \"boom\">]><e><Body>&x;</Body></e>";
    ASSERT_TRUE(Soap("/Anything", doctype));
    EXPECT_EQ(LastCall().Request, doctype + "\r\n");
}

TEST_F(SoapServer, Soap12TakesTheActionFromTheContentType) {
    FServer.SetSoapVersion(soapversion1_2);
    auto r = Client().Post("/TavroService", Fixture("soap_no_prefix.xml"),
                           "application/soap+xml; charset=utf-8; action=\"urn:identify\"");
    ASSERT_TRUE(r);
    EXPECT_EQ(LastCall().Action, "urn:identify");
    EXPECT_EQ(r->get_header_value("Content-Type"), "application/soap+xml; charset=utf-8");
}

TEST_F(SoapServer, OversizedBodyIsRefused) {
    FServer.StopServer();
    FServer.SetMaxBodySize(1024);
    FServer.StartServer();
    auto r = Soap("/TavroService", std::string(4096, 'x'));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 413);
    EXPECT_EQ(CallCount(), 0u);
    r = Soap("/TavroService", Fixture("soap_no_prefix.xml"));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
}

TEST_F(SoapServer, OneRequestPerConnection) {
    auto r = Client().Get("/healthstatus");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->get_header_value("Connection"), "close");
}

TEST_F(SoapServer, StopAndStartAgain) {
    EXPECT_TRUE(FServer.Active());
    const int first = FServer.ListeningPort();
    FServer.StopServer();
    FServer.StopServer();  // a second stop does nothing
    EXPECT_FALSE(FServer.Active());
    EXPECT_EQ(FServer.ListeningPort(), 0);
    EXPECT_FALSE(httplib::Client("127.0.0.1", first).Get("/healthstatus"));

    FServer.StartServer();
    FServer.StartServer();  // a start replaces the running server
    EXPECT_TRUE(FServer.Active());
    auto r = Client().Get("/healthstatus");
    ASSERT_TRUE(r);
    EXPECT_EQ(SplitLines(r->body).at(0), "OK");

    // The port as set at that moment.
    const int port = FServer.ListeningPort();
    FServer.StopServer();
    FServer.SetSOAPServerPort(port);
    FServer.StartServer();
    EXPECT_EQ(FServer.ListeningPort(), port);
    EXPECT_TRUE(Client().Get("/healthstatus"));
}

TEST_F(SoapServer, PortInUseRaises) {
    TmodSOAPServer other;
    other.SetSOAPServerPort(FServer.ListeningPort());
    EXPECT_THROW(other.StartServer(), Exception);
    EXPECT_FALSE(other.Active());
}

TEST_F(SoapServer, StopWaitsForRequestsInProgress) {
    std::mutex m;
    std::condition_variable cv;
    bool entered = false, release = false;
    FServer.SetOnRequest([&](const std::string&, const std::string&, const std::string*, TStrings& answer,
                             const std::string&) {
        std::unique_lock lock(m);
        entered = true;
        cv.notify_all();
        cv.wait(lock, [&] { return release; });
        answer = {"<done/>"};
    });
    int status = 0;
    std::string answerBody;
    std::thread client([&] {
        if (auto r = Soap("/TavroService", Fixture("soap_no_prefix.xml"))) {
            status = r->status;
            answerBody = r->body;
        }
    });
    {
        std::unique_lock lock(m);
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(30), [&] { return entered; }));
    }
    std::atomic<bool> stopped{false};
    std::thread stopper([&] {
        FServer.StopServer();
        stopped = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(stopped);  // still waiting for the request
    {
        std::lock_guard lock(m);
        release = true;
    }
    cv.notify_all();
    stopper.join();
    client.join();
    EXPECT_TRUE(stopped);
    EXPECT_EQ(status, 200);
    EXPECT_NE(answerBody.find("<done/>"), std::string::npos);
}

TEST_F(SoapServer, CounterCountsEveryRequestFromManyThreads) {
    const int before = FServer.Requests();
    std::vector<std::thread> threads;
    std::atomic<int> ok{0};
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 10; ++i) {
                auto r = (t % 2) ? Client().Get("/healthstatus") : Soap("/TavroService", Fixture("soap_no_prefix.xml"));
                if (r && r->status == 200) ++ok;
            }
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(ok, 80);
    EXPECT_EQ(FServer.Requests(), before + 80);
    EXPECT_EQ(CallCount(), 40u);
}

// A chunked body is refused as soon as it passes the limit: the listener
// answers while the client is still sending, and reads no more of it.
TEST_F(SoapServer, ChunkedBodyPastTheLimitIsRefusedAtOnce) {
    FServer.StopServer();
    FServer.SetMaxBodySize(1024);
    FServer.StartServer();
    TRawClient client(FServer.ListeningPort());
    ASSERT_TRUE(client.Connected());
    // 2 KB in chunks, and the body never ends.
    ASSERT_TRUE(client.Send(Head("Transfer-Encoding: chunked\r\n") + "400\r\n" + std::string(1024, 'x') + "\r\n" +
                            "400\r\n" + std::string(1024, 'y') + "\r\n"));
    const std::string answer = client.Answer();
    EXPECT_EQ(TRawClient::Status(answer), 413) << answer;
    EXPECT_EQ(CallCount(), 0u);

    // Within the limit, chunks make the body as it was sent.
    TRawClient ok(FServer.ListeningPort());
    const std::string message = Fixture("soap_no_prefix.xml");
    std::string chunked = Head("Transfer-Encoding: chunked\r\n");
    for (size_t at = 0; at < message.size(); at += 100) {
        const std::string part = message.substr(at, 100);
        chunked += Format("%x\r\n", static_cast<int>(part.size())) + part + "\r\n";
    }
    ASSERT_TRUE(ok.Send(chunked + "0\r\n\r\n"));
    EXPECT_EQ(TRawClient::Status(ok.Answer()), 200);
    EXPECT_EQ(LastCall().SoapMsg, JoinLines(SplitLines(message)));
}

// A Content-Length over the limit, or one that is no length, is refused
// from the header: none of the body is sent or waited for.
TEST_F(SoapServer, ContentLengthIsJudgedFromTheHeaderAlone) {
    FServer.StopServer();
    FServer.SetMaxBodySize(1024);
    FServer.StartServer();
    const struct {
        const char* Headers;
        int Status;
    } cases[] = {
        {"Content-Length: 1025\r\n", 413},
        {"Content-Length: 1025\r\nExpect: 100-continue\r\n", 413},
        {"Content-Length: 18446744073709551616\r\n", 413},
        {"Content-Length: -1\r\n", 400},
        {"Content-Length: abc\r\n", 400},
        {"Content-Length: 12, 12\r\n", 400},
        {"Content-Length: 5\r\nContent-Length: 6\r\n", 400},
    };
    for (const auto& c : cases) {
        TRawClient client(FServer.ListeningPort());
        ASSERT_TRUE(client.Send(Head(c.Headers)));
        const std::string answer = client.Answer();
        EXPECT_EQ(TRawClient::Status(answer), c.Status) << c.Headers << answer;
        EXPECT_EQ(answer.find("100 Continue"), std::string::npos) << c.Headers;
    }
    // A client that asks first is told to go on when the body fits.
    TRawClient client(FServer.ListeningPort());
    const std::string message = Fixture("soap_no_prefix.xml");
    ASSERT_TRUE(client.Send(Head(Format("Content-Length: %d\r\nExpect: 100-continue\r\n",
                                        static_cast<int>(message.size())))));
    ASSERT_TRUE(client.Send(message));
    const std::string answer = client.Answer();
    EXPECT_EQ(answer.rfind("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200", 0), 0u) << answer;
    EXPECT_EQ(CallCount(), 1u);
}

// More than a hundred header lines, or a head past its size, is refused
// with 431 while it is read; a hundred pass.
TEST_F(SoapServer, HeadersAreLimitedInNumberAndSize) {
    const std::string message = Fixture("soap_no_prefix.xml");
    auto headers = [](int n) {
        std::string h;
        for (int i = 0; i < n; ++i) h += Format("X-Extra-%d: %d\r\n", i, i);
        return h;
    };
    const struct {
        std::string Extra;
        int Status;
    } cases[] = {
        {headers(97), 200},  // with Host, Content-Type and Content-Length: 100
        {headers(98), 431},
        {headers(100000), 431},
        {"X-Long: " + std::string(2 * 1024 * 1024, 'x') + "\r\n", 431},
    };
    for (const auto& c : cases) {
        TRawClient client(FServer.ListeningPort());
        client.Send(Head(c.Extra + Format("Content-Length: %d\r\n", static_cast<int>(message.size()))) + message);
        const std::string answer = client.Answer();
        EXPECT_EQ(TRawClient::Status(answer), c.Status) << answer.substr(0, 200);
    }
    EXPECT_EQ(CallCount(), 1u);
}

// At a stop, a client that is still sending its request (a byte now and
// then, each within the idle time) is cut off after a short grace instead
// of holding the stop for as long as it likes.
TEST_F(SoapServer, AClientStillSendingAtTheStopIsCutOff) {
    TRawClient client(FServer.ListeningPort());
    ASSERT_TRUE(client.Send(Head("Content-Length: 100000\r\n")));
    std::atomic<bool> cutOff{false}, stopped{false};
    std::thread dripper([&] {
        // Gives up by itself after a minute: by then a stop that waited
        // for it would have ended too.
        for (int i = 0; i < 300 && !stopped; ++i) {
            if (!client.Send("x")) {
                cutOff = true;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    FServer.StopServer();
    const bool cutBeforeStopEnded = testsupport::WaitFor([&] { return cutOff.load(); }, 5000);
    stopped = true;
    dripper.join();
    EXPECT_TRUE(cutBeforeStopEnded);
    EXPECT_EQ(CallCount(), 0u);
}

// The text is decoded from the charset the Content-Type names, or else the
// XML declaration's, before it is unwrapped; a declaration then says UTF-8.
TEST_F(SoapServer, RequestTextIsDecodedFromItsDeclaredCharset) {
    const std::string e = "\xC3\xA9";  // é in UTF-8
    // The body's one element carries the envelope's declaration.
    const std::string x = "<x xmlns:s=\"urn:s\">";
    auto envelope = [](const std::string& declaration, const std::string& text) {
        return declaration + "<s:Envelope xmlns:s=\"urn:s\"><s:Body><x>" + text + "</x></s:Body></s:Envelope>";
    };
    const std::string latin1Decl = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>";
    const std::string utf8Decl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
    const struct {
        const char* Name;
        std::string ContentType, Body, Request, SoapMsg;
    } cases[] = {
        {"Latin-1 by header", "text/xml; charset=ISO-8859-1", envelope("", "caf\xE9"), x + "caf" + e + "</x>\r\n",
         envelope("", "caf" + e) + "\r\n"},
        {"Latin-1 by declaration", "text/xml", envelope(latin1Decl, "caf\xE9"), x + "caf" + e + "</x>\r\n",
         envelope(utf8Decl, "caf" + e) + "\r\n"},
        {"header before declaration", "text/xml; charset=\"windows-1252\"", envelope(utf8Decl, "\x80"),
         x + "\xE2\x82\xAC</x>\r\n", envelope(utf8Decl, "\xE2\x82\xAC") + "\r\n"},
        {"UTF-8 as before", "text/xml; charset=utf-8", envelope(utf8Decl, "caf" + e), x + "caf" + e + "</x>\r\n",
         envelope(utf8Decl, "caf" + e) + "\r\n"},
        {"UTF-8 header over a Latin-1 declaration", "text/xml; charset=UTF-8", envelope(latin1Decl, "caf" + e),
         x + "caf" + e + "</x>\r\n", envelope(utf8Decl, "caf" + e) + "\r\n"},
        {"invalid UTF-8 as before", "text/xml; charset=utf-8", envelope("", "caf\xE9"),
         x + "caf\xEF\xBF\xBD</x>\r\n", envelope("", "caf\xEF\xBF\xBD") + "\r\n"},
        {"unknown charset read as UTF-8", "text/xml; charset=x-no-such-charset", envelope("", "caf" + e),
         x + "caf" + e + "</x>\r\n", envelope("", "caf" + e) + "\r\n"},
        {"no XML, by declaration", "text/plain", latin1Decl + "caf\xE9", utf8Decl + "caf" + e + "\r\n",
         utf8Decl + "caf" + e + "\r\n"},
    };
    for (const auto& c : cases) {
        auto r = Client().Post("/TavroService", c.Body, c.ContentType);
        ASSERT_TRUE(r) << c.Name;
        EXPECT_EQ(r->status, 200) << c.Name;
        const TCall call = LastCall();
        EXPECT_EQ(call.Request, c.Request) << c.Name;
        EXPECT_EQ(call.SoapMsg, c.SoapMsg) << c.Name;
    }
}

// UTF-16 and UTF-32 as XML reads them: a byte-order mark, or else the
// charset, the first bytes and the declaration decide; the handler gets the
// same UTF-8 text whatever the encoding was.
TEST_F(SoapServer, RequestTextIsReadInEachEncodingOfXml) {
    using testsupport::EncodeWide;
    const std::string word = "caf\xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x98\x80";  // é, a CJK letter, an emoji
    auto envelope = [](const std::string& text) {
        return "<s:Envelope xmlns:s=\"urn:s\"><s:Body><x>" + text + "</x></s:Body></s:Envelope>";
    };
    const std::string text = envelope(word);
    const std::string utf8Decl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
    auto declared = [](const char* encoding) { return Format("<?xml version=\"1.0\" encoding=\"%s\"?>", encoding); };
    // A code unit past U+10FFFF between two halves of the text.
    const std::string pastUnicode = EncodeWide(envelope("caf"), 4, false);
    const std::string withPastUnicode = pastUnicode.substr(0, pastUnicode.find(EncodeWide("</x>", 4, false))) +
                                        std::string("\x00\x11\x00\x00", 4) + EncodeWide("</x></s:Body></s:Envelope>", 4, false);
    const struct {
        const char* Name;
        std::string ContentType, Body, SoapMsg;
    } cases[] = {
        {"UTF-16BE, mark, charset", "text/xml; charset=utf-16", EncodeWide(text, 2, false, true), text},
        {"UTF-16LE, mark, charset", "text/xml; charset=utf-16", EncodeWide(text, 2, true, true), text},
        {"UTF-16BE, charset, big-endian by default", "text/xml; charset=UTF-16", EncodeWide(text, 2, false), text},
        {"UTF-16LE, charset, the first bytes show the order", "text/xml; charset=utf-16", EncodeWide(text, 2, true),
         text},
        {"UTF-16LE named, mark", "text/xml; charset=utf-16le", EncodeWide(text, 2, true, true), text},
        {"UTF-16BE, mark only", "text/xml", EncodeWide(text, 2, false, true), text},
        {"UTF-16LE, mark only", "text/xml", EncodeWide(text, 2, true, true), text},
        {"UTF-16BE, only the bytes", "text/xml", EncodeWide(text, 2, false), text},
        {"UTF-16LE, only the bytes", "text/xml", EncodeWide(text, 2, true), text},
        {"UTF-16BE, declared", "text/xml", EncodeWide(declared("UTF-16") + text, 2, false), utf8Decl + text},
        {"UTF-16LE, declared", "text/xml", EncodeWide(declared("UTF-16") + text, 2, true), utf8Decl + text},
        {"UTF-32BE, mark, charset", "text/xml; charset=utf-32", EncodeWide(text, 4, false, true), text},
        {"UTF-32LE, only the bytes", "text/xml", EncodeWide(text, 4, true), text},
        {"UTF-32BE, declared", "text/xml", EncodeWide(declared("ISO-10646-UCS-4") + text, 4, false),
         utf8Decl + text},
        {"UCS-4 past U+10FFFF", "text/xml; charset=ucs-4", withPastUnicode, envelope("caf\xEF\xBF\xBD")},
        {"UTF-8", "text/xml; charset=utf-8", text, text},
        {"UTF-8, mark kept", "text/xml", "\xEF\xBB\xBF" + text, "\xEF\xBB\xBF" + text},
    };
    for (const auto& c : cases) {
        auto r = Client().Post("/TavroService", c.Body, c.ContentType);
        ASSERT_TRUE(r) << c.Name;
        EXPECT_EQ(r->status, 200) << c.Name;
        const TCall call = LastCall();
        EXPECT_EQ(call.SoapMsg, c.SoapMsg + "\r\n") << c.Name;
        const std::string sent = c.SoapMsg.substr(c.SoapMsg.find("<x>") + 3);
        EXPECT_EQ(call.Request, "<x xmlns:s=\"urn:s\">" + sent.substr(0, sent.find("</x>")) + "</x>\r\n") << c.Name;
    }
}

// A text that cannot be decoded is answered with a SOAP fault and never
// reaches the handler; one in an unknown charset that is UTF-8 still does.
TEST_F(SoapServer, TextThatCannotBeDecodedIsAnsweredWithAFault) {
    const std::string notUtf8 = "<a>caf\xE9</a>";
    for (const auto& [contentType, body] : {std::pair<std::string, std::string>{"text/xml; charset=x-no-such", notUtf8},
                                            {"text/xml", "<?xml version=\"1.0\" encoding=\"x-no-such\"?>" + notUtf8}}) {
        auto r = Client().Post("/TavroService", body, contentType);
        ASSERT_TRUE(r) << body;
        EXPECT_EQ(r->status, 200);
        EXPECT_EQ(r->get_header_value("Content-Type"), "text/xml; charset=utf-8");
        TXmlDocument answer;
        ASSERT_TRUE(answer.LoadXml(r->body)) << r->body;
        const TXmlNode fault = answer.SelectSingleNode("/*[local-name()='Envelope']/*[local-name()='Body']/*");
        ASSERT_TRUE(fault) << r->body;
        EXPECT_EQ(fault.LocalName(), "Fault");
        EXPECT_EQ(fault.NamespaceURI(), kSoap11);
        EXPECT_NE(r->body.find("<faultcode>soapenv:Client</faultcode>"), std::string::npos) << r->body;
    }
    EXPECT_EQ(CallCount(), 0u);
    ASSERT_TRUE(Client().Post("/TavroService", "<a>caf\xC3\xA9</a>", "text/xml; charset=x-no-such"));
    EXPECT_EQ(LastCall().Request, "<a>caf\xC3\xA9</a>\r\n");
}

// The limit holds for the text as it is handled: one that grows past it
// while it is decoded is refused as a body past it is.
TEST_F(SoapServer, TextThatGrowsPastTheLimitIsRefused) {
    FServer.StopServer();
    FServer.SetMaxBodySize(1024);
    FServer.StartServer();
    std::string cjk;
    for (int i = 0; i < 400; ++i) cjk += testsupport::EncodeWide("\xE4\xB8\xAD", 2, false);
    const struct {
        const char* ContentType;
        std::string Body;
    } cases[] = {
        {"text/plain; charset=tscii", std::string(100, '\x82')},       // 1200 bytes in UTF-8
        {"text/plain; charset=iso-8859-1", std::string(600, '\xE9')},  // 1200
        {"text/plain; charset=utf-8", std::string(400, '\xE9')},       // 400 times U+FFFD
        {"text/plain; charset=utf-16", cjk},                          // 800 bytes, 1200 in UTF-8
    };
    for (const auto& c : cases) {
        auto r = Client().Post("/TavroService", c.Body, c.ContentType);
        ASSERT_TRUE(r) << c.ContentType;
        EXPECT_EQ(r->status, 413) << c.ContentType;
        EXPECT_EQ(r->body, "Request body too large\r\n");
        EXPECT_EQ(r->get_header_value("Content-Type"), "text/plain; charset=utf-8");
    }
    EXPECT_EQ(CallCount(), 0u);
    auto r = Client().Post("/TavroService", std::string(500, '\xE9'), "text/plain; charset=iso-8859-1");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(LastCall().Request.size(), 1000u + 2);
}

TEST(SoapEnvelope, UnwrapAndWrap) {
    const std::string message =
        "<?xml version=\"1.0\"?>\r\n<e:Envelope xmlns:e=\"urn:env\" xmlns:a=\"urn:a\">"
        "<e:Header/><e:Body xmlns:a=\"urn:a2\" xmlns:b=\"urn:b\"><a:x>1</a:x></e:Body></e:Envelope>\r\n";
    TNamespaceList ns;
    std::string prefix, request;
    EXPECT_TRUE(UnwrapSoapEnvelope(message, request, ns, prefix));
    EXPECT_EQ(prefix, "e");
    EXPECT_EQ(ns, (TNamespaceList{{"xmlns:e", "urn:env"}, {"xmlns:a", "urn:a2"}, {"xmlns:b", "urn:b"}}));
    EXPECT_EQ(request, "<a:x xmlns:a=\"urn:a2\" xmlns:b=\"urn:b\" xmlns:e=\"urn:env\">1</a:x>\r\n");

    TStrings answer{"<r/>"};
    WrapSoapEnvelope(answer, {{"xmlns:e", "urn:\"quoted\"<"}}, "e");
    EXPECT_EQ(answer, (TStrings{"<e:Envelope xmlns:e=\"urn:&quot;quoted&quot;&lt;\">", "<e:Header/>", "<e:Body>",
                                "<r/>", "</e:Body>", "</e:Envelope>"}));
    // A request without prefix but with its own xmlns:soap keeps that value.
    answer = {};
    WrapSoapEnvelope(answer, {{"xmlns:soap", "urn:mine"}}, "");
    EXPECT_EQ(answer.front(), "<soap:Envelope xmlns:soap=\"urn:mine\">");
}

// The envelope's declarations are collected in one pass: a body with two
// hundred thousand of them is handled like one with two.
TEST(SoapEnvelope, ManyDeclarationsAreCollectedOnceEach) {
    constexpr int cCount = 200000;
    std::string message = "<e:Envelope xmlns:e=\"urn:env\"";
    for (int i = 0; i < cCount; ++i) message += Format(" xmlns:n%d=\"urn:%d\"", i, i);
    message += "><e:Body xmlns:n7=\"urn:seven\"><n1:x/></e:Body></e:Envelope>";
    TNamespaceList ns;
    std::string prefix, request;
    ASSERT_TRUE(UnwrapSoapEnvelope(message, request, ns, prefix));
    ASSERT_EQ(ns.size(), cCount + 1u);
    EXPECT_EQ(ns[0], (std::pair<std::string, std::string>{"xmlns:e", "urn:env"}));
    EXPECT_EQ(ns[8], (std::pair<std::string, std::string>{"xmlns:n7", "urn:seven"}));  // the body's wins, in place
    EXPECT_EQ(ns.back(), (std::pair<std::string, std::string>{Format("xmlns:n%d", cCount - 1),
                                                                Format("urn:%d", cCount - 1)}));
    TXmlDocument content;
    ASSERT_NO_THROW(content.LoadXmlChecked(request));
    EXPECT_EQ(content.DocumentElement().Attributes().size(), cCount + 1u);
    EXPECT_EQ(content.DocumentElement().NamespaceURI(), "urn:1");
    EXPECT_EQ(content.DocumentElement().Attribute("xmlns:n7"), "urn:seven");
}

// The line ends of a received text become CR LF in place, exactly as the
// text's lines joined again would have them.
TEST(SoapEnvelope, LineEndsAreNormalizedAsTheJoinedLinesWere) {
    std::vector<std::string> texts = {"", "a", "a\r\n", "a\n", "a\r", "\r", "\n", "\r\n", "\n\r", "\r\r\n\n",
                                      "a\nb\rc\r\nd", "\r\n\r\n", "x\r\ny\r\n"};
    // And a few hundred made of the three characters that matter.
    unsigned seed = 7;
    for (int t = 0; t < 300; ++t) {
        std::string s;
        for (int i = 0, n = t % 17; i < n; ++i) {
            seed = seed * 1103515245u + 12345u;
            s += "a\r\n"[(seed >> 16) % 3];
        }
        texts.push_back(s);
    }
    for (const std::string& text : texts) {
        std::string normalized = text;
        NormalizeLineEnds(normalized);
        EXPECT_EQ(normalized, JoinLines(SplitLines(text))) << testing::PrintToString(text);
    }
}

// The listener measures the text it will keep while it is re-coded, in
// whatever pieces: its size decides the limit before the text is made, so
// it must be exactly the size of the text made, and its cost that of it.
TEST(SoapEnvelope, TheTextIsMeasuredAsItWillBeKept) {
    std::vector<std::string> texts = {
        "", "a", "\r", "a\r\nb\rc\nd\r", "\n\r\r\n",
        "<?xml version=\"1.0\" encoding=\"l1\"?>\n<a/>",                        // a name shorter than UTF-8
        "<?xml version='1.0' encoding='windows-1252'?>\r<a/>\r",                // a longer one
        "<?xml version=\"1.0\" encoding=\"\r\nlatin\r1\n\"?><a/>",            // line ends in the name
        "\xEF\xBB\xBF<?xml\nencoding = 'utf-8'?><a/>",                         // UTF-8 stays as it is named
        "<?xml version=\"1.0\" encoding=\"x\"",                                  // no end: no declaration
        "<?xml version=\"1.0\" encodin encoding=\"koi8-r\"?>",
        "<?xml encoding=\"a?>\" encoding=\"b\"?>",                               // the first ?> ends it
        "<?xmlencoding=\"x\"?>", " <?xml encoding=\"x\"?>",
        "<r a=\"1\" xmlns:n=\"urn:n\"><![CDATA[<=>]]><!-- \"= -->text \"q\" &amp; =3D</r>"};
    unsigned seed = 11;
    for (int t = 0; t < 200; ++t) {
        std::string s = t % 2 ? "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>" : "";
        for (int i = 0, n = t % 23; i < n; ++i) {
            seed = seed * 1103515245u + 12345u;
            s += "a\r\n<>\"=?"[(seed >> 16) % 8];
        }
        texts.push_back(s);
    }
    TBodySpool::TView none;
    for (const std::string& text : texts) {
        std::string kept = text;
        utf8::DeclareUtf8(kept);
        NormalizeLineEnds(kept);
        for (const size_t piece : {size_t{1}, size_t{2}, size_t{5}, text.size() + 1}) {
            TRequestTextMeasure measure(none);
            for (size_t at = 0; at < text.size(); at += piece) measure.Write(std::string_view(text).substr(at, piece));
            measure.Finish();
            EXPECT_EQ(measure.Size(), kept.size()) << testing::PrintToString(text) << " in pieces of " << piece;
            EXPECT_EQ(measure.Decoded(), text.size());
            std::string normalized = text;
            NormalizeLineEnds(normalized);
            EXPECT_EQ(measure.Cost(), EstimateRequestCost(normalized)) << testing::PrintToString(text);
        }
    }
}

TEST(SoapEnvelope, Lines) {
    EXPECT_EQ(SplitLines("a\r\nb\nc\rd\r\n"), (TStrings{"a", "b", "c", "d"}));
    EXPECT_EQ(SplitLines("a\n\nb"), (TStrings{"a", "", "b"}));
    EXPECT_EQ(SplitLines(""), TStrings{});
    EXPECT_EQ(JoinLines({"a", "b"}), "a\r\nb\r\n");
}

namespace {

// An envelope whose body holds Content in one element.
std::string Envelope(const std::string& Content) {
    return std::string("<e:Envelope xmlns:e=\"") + kSoap11 + "\"><e:Body><r>" + Content + "</r></e:Body></e:Envelope>";
}

}  // namespace

// The requests in progress share one budget: a large one waits before its
// body is read while the budget is held, a small one does not, and every
// one is handled once there is room.
TEST_F(SoapServer, ALargeRequestWaitsForTheMemoryBudgetAndASmallOneDoesNot) {
    FServer.StopServer();
    FServer.SetMemoryBudget(12u << 20);  // one 1 MB text at a time
    FServer.StartServer();
    std::mutex m;
    std::condition_variable cv;
    int entered = 0;
    bool release = false;
    FServer.SetOnRequest([&](const std::string&, const std::string&, const std::string* request, TStrings& answer,
                             const std::string&) {
        std::unique_lock lock(m);
        ++entered;
        cv.notify_all();
        if (request && request->size() > 100000) cv.wait(lock, [&] { return release; });
        answer = {"<done/>"};
    });
    const std::string large = Envelope(std::string(1u << 20, 'x'));
    std::vector<int> status(2);
    std::thread first([&] { status[0] = Soap("/TavroService", large)->status; });
    {
        std::unique_lock lock(m);
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(30), [&] { return entered == 1; }));
    }
    std::thread second([&] { status[1] = Soap("/TavroService", large)->status; });
    for (int i = 0; i < 20000 && FServer.Budget().State().Admitting == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const TMemoryBudget::TState held = FServer.Budget().State();
    EXPECT_EQ(held.Admitting, 1u);
    EXPECT_EQ(held.Holders, 1u);
    EXPECT_GE(held.Used, large.size() * 2);

    // A normal message is not held behind them.
    auto small = Soap("/TavroService", Fixture("soap_no_prefix.xml"));
    ASSERT_TRUE(small);
    EXPECT_EQ(small->status, 200);
    {
        std::lock_guard lock(m);
        EXPECT_EQ(entered, 2);  // the first and the small one
        release = true;
    }
    cv.notify_all();
    first.join();
    second.join();
    EXPECT_EQ(status, (std::vector<int>{200, 200}));
    EXPECT_EQ(CallCount(), 0u);  // (the handler of this test keeps no calls)
    const TMemoryBudget::TState after = FServer.Budget().State();
    EXPECT_EQ(after.Used, 0u);
    EXPECT_EQ(after.Holders, 0u);
}

// A message whose trees alone would pass the budget is refused before it
// is parsed; one of the same size in text is not.
TEST_F(SoapServer, AMessageThatAloneWouldPassTheBudgetIsRefused) {
    FServer.StopServer();
    FServer.SetMemoryBudget(24u << 20);
    FServer.StartServer();
    std::string elements;
    while (elements.size() < (1u << 20)) elements += "<a/>";
    auto r = Soap("/TavroService", Envelope(elements));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 413);
    EXPECT_EQ(r->body, "Request too large to process\r\n");
    EXPECT_EQ(CallCount(), 0u);

    r = Soap("/TavroService", Envelope(std::string(1u << 20, 'x')));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(CallCount(), 1u);

}

// A text is estimated as the parser reads it: elements after a document
// type whose literal holds markup, and namespace declarations set apart
// from their '=', cost what they cost. Read otherwise, such a message was
// admitted at a fraction of it.
TEST_F(SoapServer, WhatTheParserBuildsIsWhatIsEstimated) {
    FServer.StopServer();
    FServer.SetMemoryBudget(24u << 20);
    FServer.StartServer();
    const std::string open = std::string("<soapenv:Envelope xmlns:soapenv=\"") + kSoap11 + "\"";
    const std::string close = "</soapenv:Envelope>";
    const auto elements = [](size_t bytes) {
        std::string s;
        while (s.size() < bytes) s += "<a/>x";
        return "<soapenv:Body><r>" + s + "</r></soapenv:Body>";
    };
    const std::string doctype = "<!DOCTYPE soapenv:Envelope SYSTEM \"> <!--\">";
    std::string declarations;
    for (int i = 0; declarations.size() < (2u << 20); ++i)
        declarations += " xmlns:n" + std::to_string(i) + " =\"urn:n" + std::to_string(i) + "\"";
    for (const std::string& message :
         {doctype + open + ">" + elements(1u << 20) + close,
          open + declarations + "><soapenv:Body><x/></soapenv:Body>" + close}) {
        auto r = Soap("/TavroService", message);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 413);
        EXPECT_EQ(r->body, "Request too large to process\r\n");
    }
    EXPECT_EQ(CallCount(), 0u);
    // Within the budget, a document type goes on to be refused as it was.
    auto r = Soap("/TavroService", doctype + open + ">" + elements(1000) + close);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(CallCount(), 1u);
    EXPECT_FALSE(LastCall().Request.find("<!DOCTYPE") == std::string::npos);
    EXPECT_EQ(FServer.Budget().State().Used, 0u);
}

// A request holds budget for what it holds, not for what it announces:
// connections that announce bodies, or chunk them, and then send little or
// nothing hold none of it, and a larger request is served beside them.
TEST_F(SoapServer, ConnectionsThatAnnounceLargeBodiesHoldNothing) {
    FServer.StopServer();
    FServer.SetMemoryBudget(24u << 20);  // the message below takes more than a third
    FServer.StartServer();
    const std::string announced = std::to_string(3u << 19);
    std::vector<std::unique_ptr<TRawClient>> holders;
    for (const std::string& start :
         {Head("Content-Length: " + announced + "\r\n"),
          Head("Content-Length: " + announced + "\r\n") + std::string(100000, 'x'),
          Head("Transfer-Encoding: chunked\r\n") + "30d40\r\n" + std::string(200000, 'x') + "\r\n",
          // Bodies that no one reads: a GET's, and a PRI's, which is refused.
          std::string("GET /TavroService HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: ") + announced + "\r\n\r\n",
          std::string("PRI /TavroService HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: ") + announced + "\r\n\r\n"}) {
        holders.push_back(std::make_unique<TRawClient>(FServer.ListeningPort()));
        ASSERT_TRUE(holders.back()->Send(start));
    }
    EXPECT_EQ(TRawClient::Status(holders[3]->Answer()), 200);
    EXPECT_EQ(TRawClient::Status(holders[4]->Answer()), 400);

    auto r = Soap("/TavroService", Envelope(std::string(1u << 20, 'x')));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(CallCount(), 2u);  // and the GET's, with its body unread
    const TMemoryBudget::TState state = FServer.Budget().State();
    EXPECT_EQ(state.Used, 0u);
    EXPECT_EQ(state.Holders, 0u);
    EXPECT_EQ(state.Admitting, 0u);
    // So the processing of a stored message would not wait for them either.
    EXPECT_TRUE(FServer.Budget().Admit(FServer.MemoryBudget(), false));
}

// A body that cannot be kept (no temporary file to be had, a full disk)
// is answered 503, reaches no handler, and the listener goes on.
TEST_F(SoapServer, ABodyThatCannotBeKeptIsAnsweredBusy) {
    testsupport::TempDir dir;
    const std::string folder = dir.Str() + "/bodies";  // not there yet: no file can be made
    FServer.StopServer();
    FServer.SetBodyFolder(folder);
    FServer.StartServer();
    LogCapture log;
    auto large = Soap("/TavroService", Envelope(std::string(200000, 'x')));
    auto small = Soap("/TavroService", Fixture("soap_no_prefix.xml"));
    std::filesystem::create_directory(folder);
    ASSERT_TRUE(large);
    EXPECT_EQ(large->status, 503);
    EXPECT_EQ(large->get_header_value("Retry-After"), "5");
    ASSERT_TRUE(small);
    EXPECT_EQ(small->status, 200);  // small bodies are kept in memory
    EXPECT_EQ(CallCount(), 1u);
    EXPECT_EQ(log.Count("Request body could not be kept: Cannot make a temporary file in " + folder), 1);
    EXPECT_EQ(Soap("/TavroService", Envelope(std::string(200000, 'x')))->status, 200);
    EXPECT_TRUE(std::filesystem::is_empty(folder));
}

// What the handler is given (and the core stores) is the body re-printed,
// with what the sender may send bare escaped: it stays within the limit.
TEST_F(SoapServer, AMessageWhosePrintPassesTheLimitIsRefused) {
    FServer.StopServer();
    FServer.SetMaxBodySize(4096);
    FServer.StartServer();
    const struct {
        const char* What;
        std::string Content;
    } cases[] = {
        {"quotes in an attribute", "<a b='" + std::string(3000, '"') + "'/>"},
        {"'>' in text", std::string(3000, '>')},
        {"bare line ends", StringReplace(std::string(1500, 'x'), "x", "x\n")},
    };
    for (const auto& c : cases) {
        const std::string body = Envelope(c.Content);
        ASSERT_LE(body.size(), 4096u);
        auto r = Soap("/TavroService", body);
        ASSERT_TRUE(r) << c.What;
        EXPECT_EQ(r->status, 413) << c.What;
        EXPECT_EQ(r->body, "Request body too large\r\n") << c.What;
    }
    EXPECT_EQ(CallCount(), 0u);
    // Control characters make no XML: the text is handed on as it came, for
    // the core to answer with its fault.
    const std::string controls = Envelope(std::string(1000, '\x01'));
    auto c = Soap("/TavroService", controls);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->status, 200);
    EXPECT_EQ(CallCount(), 1u);
    EXPECT_EQ(LastCall().Request.rfind(controls, 0), 0u);
    auto r = Soap("/TavroService", Envelope("<a b='" + std::string(300, '"') + "'/>"));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(LastCall().Request, std::string("<r xmlns:e=\"") + kSoap11 + "\"><a b=\"" +
                                      StringReplace(std::string(300, '"'), "\"", "&quot;") + "\"/></r>\r\n");
}

// An answer is sent whole, whatever ranges were asked: never more bytes
// than it has.
TEST_F(SoapServer, RangesAreNotServed) {
    std::string wsdl = "<?xml version=\"1.0\"?>\n<definitions name=\"TavroService\">";
    wsdl += std::string(7000, ' ') + "</definitions>\n";
    FServer.AddService("TavroService", FServer.WsdlFileName("TavroService"));
    std::filesystem::create_directories(FDir.Path() / "SOAP");
    testsupport::WriteFile(FServer.WsdlFileName("TavroService"), wsdl);
    std::string ranges = "bytes=0-";
    for (int i = 0; i < 2700; ++i) ranges += ",0-";
    for (const std::string& range : {std::string("bytes=0-9"), ranges}) {
        auto r = Client().Get("/TavroService?wsdl", {{"Range", range}});
        ASSERT_TRUE(r) << range.size();
        EXPECT_EQ(r->status, 200);
        EXPECT_EQ(r->body, wsdl);
    }
    auto r = Soap("/TavroService", Fixture("soap_no_prefix.xml"));
    ASSERT_TRUE(r);
    const std::string whole = r->body;
    r = Client().Post("/TavroService", {{"Range", "bytes=0-1,0-1,0-1"}, {"SOAPAction", "\"a\""}},
                      Fixture("soap_no_prefix.xml"), "text/xml; charset=utf-8");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->body, whole);
}

// A client slower than its request's time gets 408, and nothing of its
// request reaches the handler: with no time at all for the head, or for
// the body (past what the stream has read with the head).
TEST_F(SoapServer, ARequestThatTakesLongerThanItsTimeIsAnswered408) {
    TRequestTimeouts noHeadTime;
    noHeadTime.Head = noHeadTime.HeadMost = std::chrono::milliseconds(0);
    TRequestTimeouts noBodyTime;
    noBodyTime.BodyGrace = std::chrono::milliseconds(0);
    noBodyTime.MinRate = 0;
    const std::string body = Envelope(std::string(100000, 'x'));
    const struct {
        const char* What;
        TRequestTimeouts Timeouts;
        std::string Sent;
    } cases[] = {
        {"head", noHeadTime, "POST /TavroService HTTP/1.1\r\nHost: 127.0.0.1\r\n"},
        {"body", noBodyTime, Head("Content-Length: " + std::to_string(body.size()) + "\r\n") + body},
    };
    for (const auto& c : cases) {
        FServer.StopServer();
        FServer.SetRequestTimeouts(c.Timeouts);
        FServer.StartServer();
        TRawClient client(FServer.ListeningPort());
        client.Send(c.Sent);
        const std::string answer = client.Answer();
        EXPECT_EQ(TRawClient::Status(answer), 408) << c.What << ": " << answer;
    }
    EXPECT_EQ(CallCount(), 0u);
}

// Past the bound a connection is answered 503 at once, without a byte of
// it read; once the connections held end, the next one is served.
TEST_F(SoapServer, AConnectionPastTheBoundIsAnsweredBusyAtOnce) {
    FServer.StopServer();
    FServer.SetMaxConnections(2);
    FServer.StartServer();
    auto first = std::make_unique<TRawClient>(FServer.ListeningPort());
    auto second = std::make_unique<TRawClient>(FServer.ListeningPort());
    ASSERT_TRUE(first->Send("POST /TavroService HTTP/1.1\r\n"));
    ASSERT_TRUE(second->Send("POST /TavroService HTTP/1.1\r\n"));
    TRawClient third(FServer.ListeningPort());
    const std::string answer = third.Answer();
    EXPECT_EQ(TRawClient::Status(answer), 503) << answer;
    EXPECT_NE(answer.find("\r\nRetry-After: 5\r\n"), std::string::npos) << answer;
    first.reset();
    second.reset();
    int status = 0;
    EXPECT_TRUE(testsupport::WaitFor(
        [&] {
            auto r = Soap("/TavroService", Fixture("soap_no_prefix.xml"));
            status = r ? r->status : 0;
            return status != 503;
        },
        10000));
    EXPECT_EQ(status, 200);
    EXPECT_EQ(CallCount(), 1u);
}

// Without a thread for it a connection is answered 503 at once, and the
// accepting thread goes on accepting: it never waits on the client.
TEST_F(SoapServer, AConnectionWithoutAThreadIsAnsweredBusyAndTheNextIsServed) {
    std::atomic<bool> noThreads{true};
    FServer.StopServer();
    FServer.SetThreadMaker([&noThreads](std::function<void()> run) {
        if (noThreads) throw std::system_error(EAGAIN, std::generic_category(), "no thread");
        MakeDetachedThread(std::move(run));
    });
    FServer.StartServer();
    // Two that send nothing: the second is answered all the same.
    TRawClient silent(FServer.ListeningPort()), next(FServer.ListeningPort());
    for (TRawClient* client : {&silent, &next}) {
        const std::string answer = client->Answer();
        EXPECT_EQ(TRawClient::Status(answer), 503) << answer;
        EXPECT_NE(answer.find("\r\nRetry-After: 5\r\n"), std::string::npos) << answer;
    }
    noThreads = false;
    auto r = Soap("/TavroService", Fixture("soap_no_prefix.xml"));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(CallCount(), 1u);
}

// A body written past the file-size limit, in a process that meets its
// limits as the programs do, is answered 503 like a full disk, and the
// listener goes on (the process would end were the signal not ignored).
TEST_F(SoapServer, ABodyPastTheFileSizeLimitIsAnsweredBusy) {
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto oldHandler = ::signal(SIGXFSZ, SIG_DFL);
    MeetProcessLimits();
    rlimit limited = saved;
    limited.rlim_cur = 256u * 1024u;
    LogCapture log;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    auto large = Soap("/TavroService", Envelope(std::string(1u << 20, 'x')));
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::signal(SIGXFSZ, oldHandler);
    ASSERT_TRUE(large);
    EXPECT_EQ(large->status, 503);
    EXPECT_EQ(large->get_header_value("Retry-After"), "5");
    EXPECT_EQ(CallCount(), 0u);
    EXPECT_EQ(log.Count("Request body could not be kept: Cannot write the temporary file: File too large"), 1);
    auto next = Soap("/TavroService", Envelope(std::string(1u << 20, 'x')));
    ASSERT_TRUE(next);
    EXPECT_EQ(next->status, 200);
    EXPECT_EQ(CallCount(), 1u);
}


// No text of a client's reaches a matcher that recurses per character: on
// threads of a small stack (a pattern over 1,000 characters needs some
// 600 KB, over 8,000 some 4 to 6 MB) a long path, a long Range and a
// multipart part's long name are answered as an ordinary request is, and the
// handler gets the real path; a request line past 1 KB is answered 414.
TEST_F(SoapServer, LongPathsAndHeadersAreAnsweredOnASmallStack) {
    FServer.StopServer();
    FServer.SetThreadMaker(
        [](std::function<void()> run) { MakeDetachedThreadWithStack(256u * 1024u, std::move(run)); });
    FServer.StartServer();
    const std::string body = Fixture("soap_no_prefix.xml"), name(8000, 'n');
    const std::string path = "/TavroService/" + name.substr(0, 950);
    std::string ranges = "bytes=0-";
    while (ranges.size() < 8000) ranges += ",0-";
    const std::string part = "--BB\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\nv\r\n--BB--\r\n";
    const std::string xml = "text/xml; charset=utf-8";
    const struct {
        const char* What;
        std::string Path, ContentType, Headers, Body;
        int Status;
        std::string Document;  // what the handler got, empty when not called
    } cases[] = {
        {"ordinary", "/TavroService", xml, "", body, 200, "TavroService"},
        {"long path", path, xml, "", body, 200, "TavroService" + name.substr(0, 950)},
        {"request line past 1 KB", "/TavroService/" + name, xml, "", body, 414, ""},
        {"long Range", "/TavroService", xml, "Range: " + ranges + "\r\n", body, 200, "TavroService"},
        {"multipart", "/TavroService", "multipart/form-data; boundary=BB", "", part, 415, ""},
    };
    for (const auto& c : cases) {
        const size_t calls = CallCount();
        TRawClient client(FServer.ListeningPort());
        ASSERT_TRUE(client.Send("POST " + c.Path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: " + c.ContentType +
                                "\r\nSOAPAction: \"a\"\r\n" + c.Headers +
                                "Content-Length: " + std::to_string(c.Body.size()) + "\r\n\r\n" + c.Body))
            << c.What;
        const std::string answer = client.Answer();
        EXPECT_EQ(TRawClient::Status(answer), c.Status) << c.What << ": " << answer.substr(0, 200);
        EXPECT_EQ(CallCount() > calls ? LastCall().Document : "", c.Document) << c.What;
    }
}
