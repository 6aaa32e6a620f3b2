// The HTTP/SOAP listener of both programs: answers the plain health page,
// serves WSDL files and the list of services, unwraps the body of a SOAP
// envelope and hands it to one request handler (set by the service core),
// and sends back the handler's answer, wrapped in an envelope when the
// handler made none. It keeps the request counter and the error lines that
// the health pages show. It knows nothing of the messages themselves.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "Utf8.h"
#include "uBodySpool.h"
#include "uConnectionQueue.h"
#include "uMemoryBudget.h"
#include "uRequestTimer.h"

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib
class TKormHttpServer;

// A list of text lines (the string lists of the listener's interface).
using TStrings = std::vector<std::string>;

enum TSoapVersion { soapversion1_1, soapversion1_2 };

// The request handler: Document (the path without any "/"), Action (the SOAP
// action), Request (the unwrapped body, UTF-8, each line ended by CR LF;
// nullptr for the HTML health page), Answer (empty on entry, filled by the
// handler), SoapMsg (the whole received message, UTF-8, lines as Request's).
// Runs on the connection's thread.
using TSoapRequest = std::function<void(const std::string& Document, const std::string& Action,
                                        const std::string* Request, TStrings& Answer,
                                        const std::string& SoapMsg)>;

// A text as lines, as a string list reads it: CR LF, LF or CR end a line; a
// final line end adds no empty line.
TStrings SplitLines(std::string_view text);
// Every line followed by CR LF.
std::string JoinLines(const TStrings& lines);
// The text as JoinLines(SplitLines(Text)) gives it, in place: every line
// end (CR LF, LF or CR) becomes CR LF, and a last line gets one.
void NormalizeLineEnds(std::string& Text);
// Text for an HTML page: &, <, > and " as entities.
std::string HtmlEscape(std::string_view text);

// The request text as the listener keeps it (re-coded to UTF-8, its
// declaration naming UTF-8, line ends as NormalizeLineEnds makes them),
// measured piece by piece as it is re-coded, without keeping it: its size
// and what handling it will cost. The pages of Body that were read may go.
class TRequestTextMeasure final : public utf8::TUtf8Sink {
public:
    explicit TRequestTextMeasure(TBodySpool::TView& Body) : FBody(Body) {}
    void Write(std::string_view Piece) override;
    void Read(size_t Offset) override { FBody.Read(Offset); }
    // After the whole text was written.
    void Finish();
    // The text's size as re-coded, before its declaration and line ends
    // are made what they are kept as.
    size_t Decoded() const { return FDecoded; }
    // The text's size as it is kept.
    size_t Size() const;
    size_t Cost() const { return FCost.Cost(); }
    const TTextCost& Estimate() const { return FCost; }

private:
    void Add(std::string_view Piece);

    TBodySpool::TView& FBody;
    TTextCost FCost;
    utf8::TDeclarationScan FDeclaration;
    size_t FDecoded = 0;
    bool FCarriageReturn = false;
    char FLast = 0;
};

// The namespace declarations of a request envelope, in order: name (with its
// "xmlns:") and value.
using TNamespaceList = std::vector<std::pair<std::string, std::string>>;

// Collects the envelope's and body's "xmlns:" declarations and the
// envelope's prefix, and puts the content of the envelope's body in
// Content (line ends as NormalizeLineEnds makes them). False, Content
// untouched, for a text that is no XML or an envelope without a body.
// Content longer than MaxContent is not made: true, Content empty and
// *TooLarge set.
bool UnwrapSoapEnvelope(std::string_view Message, std::string& Content, TNamespaceList& Namespaces,
                        std::string& Prefix, size_t MaxContent = SIZE_MAX, bool* TooLarge = nullptr);
// Puts the answer in an envelope with that prefix ("soap" with the SOAP 1.1
// namespace when empty) and those declarations.
void WrapSoapEnvelope(TStrings& Answer, TNamespaceList Namespaces, std::string Prefix);

class TmodSOAPServer {
public:
    TmodSOAPServer();  // DataModuleCreate
    ~TmodSOAPServer();
    TmodSOAPServer(const TmodSOAPServer&) = delete;
    TmodSOAPServer& operator=(const TmodSOAPServer&) = delete;

    int32_t Requests() const { return FRequests.load(); }
    void SetRequests(int32_t value) { FRequests.store(value); }
    // A copy of the error lines logged since the plain health page was read.
    TStrings ErrorLogForWatchDog() const;
    TSoapVersion SoapVersion() const { return FSoapVersion; }
    void SetSoapVersion(TSoapVersion value) { FSoapVersion = value; }
    TSoapRequest OnRequest() const;
    void SetOnRequest(TSoapRequest value);
    int32_t SOAPServerPort() const { return FSOAPServerPort; }
    // 0 makes the next start listen on a free port (tests); see ListeningPort.
    void SetSOAPServerPort(int32_t value) { FSOAPServerPort = value; }
    // The port the running server listens on; 0 when it does not run.
    int ListeningPort() const { return FListeningPort; }
    // True while a server object exists and listens.
    bool Active() const;
    // The running server never keeps a connection alive: one request per
    // connection. The switch is kept for callers that set it.
    bool KeepAlive() const { return FKeepAlive; }
    void SetKeepAlive(bool value) { FKeepAlive = value; }

    // Limits of the running server, applied at the next start: the largest
    // request body (larger gets HTTP 413, chunked or not) and the time a
    // connection may stay silent while reading or writing. Further limits
    // (headers, the grace at a stop) are the HTTP server's own.
    size_t MaxBodySize() const { return FMaxBodySize; }
    void SetMaxBodySize(size_t value) { FMaxBodySize = value; }
    // What the requests in progress may hold in memory together (their
    // re-coded text, its copies and document trees, as estimated): a
    // request received whole waits in turn while it would pass this, and
    // one that alone would is refused with 413. Processing a stored
    // message claims from it too.
    size_t MemoryBudget() const { return FBudget->Capacity(); }
    void SetMemoryBudget(size_t value) { FBudget->SetCapacity(value); }
    TMemoryBudget& Budget() { return *FBudget; }
    // Where a body past what is kept in memory waits (TBodySpool); applied
    // at the next start.
    const std::string& BodyFolder() const { return FBodyFolder; }
    void SetBodyFolder(const std::string& value) { FBodyFolder = value; }
    int TimeoutSeconds() const { return FTimeoutSeconds; }
    void SetTimeoutSeconds(int value) { FTimeoutSeconds = value; }
    // How long a request may take to arrive (its head's deadline, its
    // body's grace and least rate; a slower one is answered 408) and how
    // many connections are taken at once (0: as many as the open-file
    // limit and the memory budget allow); applied at the next start.
    const TRequestTimeouts& RequestTimeouts() const { return FRequestTimeouts; }
    void SetRequestTimeouts(const TRequestTimeouts& value) { FRequestTimeouts = value; }
    size_t MaxConnections() const { return FMaxConnections; }
    void SetMaxConnections(size_t value) { FMaxConnections = value; }
    // How a connection's thread is made (tests: one that fails); applied
    // at the next start.
    void SetThreadMaker(TThreadMaker value) { FThreadMaker = std::move(value); }

    // Folder under which the WSDL files live (SOAP/<service address>.wsdl);
    // the program's folder unless set (tests).
    std::string WsdlBaseFolder() const;
    void SetWsdlBaseFolder(const std::string& folder);
    // <base folder>SOAP/<ServiceAddress>.wsdl
    std::string WsdlFileName(const std::string& ServiceAddress) const;

    void AddService(const std::string& ServiceName, const std::string& FullPathToWSDL);
    // An empty name clears the list.
    void DeleteService(const std::string& ServiceName);

    // Any number of times, in any order. A start replaces a running server;
    // a stop waits for the requests in progress. A port that cannot be bound
    // raises Exception.
    void StartServer();
    void StopServer();

    // The error event of the program's log and of the queue log: one line
    // for the plain health page.
    void DoOnErrorLog(void* Sender, const std::string& AText);
    // Their lines that waited past the log's bound: counted in the list's
    // closing line.
    void DoOnErrorLinesDropped(void* Sender, int Count);

    // The plain health page; empties the error-line list.
    TStrings GetWatchdogStatus();
    // The error lines logged since they were last taken, emptying the list
    // (the HTML health page).
    TStrings TakeErrorLines() { return FErrors->Take(); }
    // A check of the core for the plain health page: an empty text when
    // healthy, else the problem, which makes the page NOK.
    using THealthCheck = std::function<std::string()>;
    void SetHealthCheck(THealthCheck value);

private:
    // Body: what the request sent (let go once it is read).
    void SOAPServerCommandGet(const httplib::Request& req, httplib::Response& res, TBodySpool& Body);
    // True when the request was answered without SOAP processing.
    bool HandleServiceRequest(const httplib::Request& req, httplib::Response& res, bool HasBody,
                              std::string& contentType);

    void StopServerLocked();

    // Error lines: added by the log's event (main thread), read and emptied
    // by the health page (connection threads).
    // Outside requests can add lines, so the list is capped and each line
    // cut; what was left out is counted in one closing line.
    struct TErrorLines {
        std::mutex Lock;
        TStrings Lines;
        int Dropped = 0;
        void Add(const std::string& line);
        void AddDropped(int count);
        TStrings Take();
        TStrings Copy();
    };
    // The listen thread and its stop: the thread sets Ended; StopAsked tells
    // it not to listen again.
    struct TListenState {
        std::mutex Lock;
        std::condition_variable Changed;
        bool StopAsked = false;
        bool Ended = false;
        std::atomic<int> Socket{-1};  // the listening socket of the last bind
    };
    static int Bind(TKormHttpServer& Server, TListenState& State, int Port);
    static void ListenLoop(TKormHttpServer* Server, std::shared_ptr<TListenState> State, int Port);

    std::atomic<int32_t> FRequests{0};
    std::shared_ptr<TErrorLines> FErrors = std::make_shared<TErrorLines>();
    bool FAttachedToLog = false;
    std::atomic<TSoapVersion> FSoapVersion{soapversion1_1};
    mutable std::mutex FLock;  // handler, services and WSDL folder
    TSoapRequest FOnRequest;
    THealthCheck FHealthCheck;
    int32_t FSOAPServerPort = 80;
    TNamespaceList FServices;  // service name = full path of its WSDL file
    std::string FWsdlBaseFolder;
    bool FKeepAlive = false;
    size_t FMaxBodySize = 64u * 1024u * 1024u;
    std::string FBodyFolder = TBodySpool::cDefaultFolder;
    // Small requests have room of their own above it.
    const std::unique_ptr<TMemoryBudget> FBudget =
        std::make_unique<TMemoryBudget>(cMostMemoryBudget, size_t{64} << 20);
    int FTimeoutSeconds = 30;
    TRequestTimeouts FRequestTimeouts;
    size_t FMaxConnections = 0;
    TThreadMaker FThreadMaker;

    std::mutex FStartStopLock;
    std::unique_ptr<TKormHttpServer> FServer;
    std::thread FListenThread;
    std::shared_ptr<TListenState> FListenState;
    std::atomic<int> FListeningPort{0};
};

// The listener of the program; created and destroyed by the program entry.
extern TmodSOAPServer* modSOAPServer;
