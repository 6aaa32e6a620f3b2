#include "dmSoapServer.h"

#include <httplib.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unordered_map>

#include "SysUtils.h"
#include "Utf8.h"
#include "qvlibWindows.h"
#include "qvversion.h"
#include "qvlib.h"
#include "qvxmllib.h"
#include "uHttpServer.h"
#include "uLog.h"
#include "uOraBaseDatabase.h"
#include "uXmlDom.h"

TmodSOAPServer* modSOAPServer = nullptr;

namespace {

constexpr const char* kSoap11Envelope = "http://schemas.xmlsoap.org/soap/envelope/";
constexpr const char* kTextXml = "text/xml; charset=utf-8";
// Error lines kept for the health pages until one of them is read, each
// cut shorter than the log cuts a line: a line quotes what a peer answered
// (a 4 MB error page), and 1,000 lines of at most 2,048 characters stay
// within 8 MB, the page that shows them (escaped) within 16 MB.
constexpr size_t cMaxErrorLines = 1000;
constexpr size_t cMaxErrorLineChars = 2048;
// How long a start waits for the listen thread, and the pause before the
// listener binds again after it stopped listening by itself.
constexpr auto cListenStartTimeout = std::chrono::seconds(10);
constexpr auto cRelistenPause = std::chrono::milliseconds(1000);

std::string RemoveSlashes(const std::string& path) { return StringReplace(path, "/", ""); }

std::string OpenFileLimitText() {
    const size_t files = OpenFileLimit();
    return files == SIZE_MAX ? std::string("any number of") : std::to_string(files);
}

// Logs a request text whose charset is not known here.
void LogUnknownCharset(const std::string& Charset, utf8::TDecodeResult Result) {
    if (Charset.empty()) return;
    GlobalLog->AddLogFmt(ltImportant,
                         Result == utf8::TDecodeResult::Ok ? "Request in unknown charset '%s' is read as UTF-8"
                                                           : "Request in unknown charset '%s' is no UTF-8 either",
                         {BoundedText(Charset, 100)});
}

// Makes the request text in a string that has room for it already.
class TTextMaker final : public utf8::TUtf8Sink {
public:
    TTextMaker(std::string& Text, TBodySpool::TView& Body) : FText(Text), FBody(Body) {}
    void Write(std::string_view Piece) override { FText.append(Piece); }
    void Read(size_t Offset) override { FBody.Read(Offset); }

private:
    std::string& FText;
    TBodySpool::TView& FBody;
};

// The answer to a text that cannot be decoded: a SOAP 1.1 Client fault, in
// an envelope with the prefix the service's answers have.
std::string UndecodableFault() {
    TStrings answer{"<soapenv:Fault><faultcode>soapenv:Client</faultcode><faultstring>The request text cannot be "
                    "decoded: its charset is not known here and it is not UTF-8.</faultstring></soapenv:Fault>"};
    WrapSoapEnvelope(answer, {{"xmlns:soapenv", kSoap11Envelope}}, "soapenv");
    return JoinLines(answer);
}

// The lines of the query, each decoded and lower-cased ("wsdl", "a=b").
TStrings QueryLines(const std::string& target) {
    TStrings lines;
    const size_t q = target.find('?');
    if (q == std::string::npos) return lines;
    for (const std::string& item : SplitString(std::string_view(target).substr(q + 1), '&'))
        if (!item.empty()) lines.push_back(LowerCase(httplib::detail::decode_url(item, true)));
    return lines;
}

bool ReadWholeFile(const std::string& fileName, std::string& content) {
    std::ifstream in(fileName, std::ios::binary);
    if (!in) return false;
    std::ostringstream out;
    out << in.rdbuf();
    content = out.str();
    return true;
}

// Sets name=value in a list of pairs: an existing name gets the new value.
void SetPair(TNamespaceList& list, const std::string& name, const std::string& value) {
    for (auto& [n, v] : list)
        if (n == name) {
            v = value;
            return;
        }
    list.emplace_back(name, value);
}

// The "xmlns:" declarations of an element into the list, where a name
// already there gets the new value; the index (name to position) keeps
// this linear in the number of declarations.
void AddNamespaceDeclarations(const TXmlNode& element, TNamespaceList& namespaces,
                              std::unordered_map<std::string, size_t>& index) {
    for (auto& a : element.Attributes()) {
        if (a.Name.rfind("xmlns:", 0) != 0) continue;
        const auto [at, added] = index.try_emplace(a.Name, namespaces.size());
        if (added)
            namespaces.emplace_back(std::move(a.Name), std::move(a.Value));
        else
            namespaces[at->second].second = std::move(a.Value);
    }
}

}  // namespace

// ---------------------------------------------------------------- lines

TStrings SplitLines(std::string_view text) {
    TStrings lines;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r' && text[i] != '\n') continue;
        lines.emplace_back(text.substr(start, i - start));
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        start = i + 1;
    }
    if (start < text.size()) lines.emplace_back(text.substr(start));
    return lines;
}

std::string JoinLines(const TStrings& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += line;
        text += "\r\n";
    }
    return text;
}

void NormalizeLineEnds(std::string& Text) {
    if (Text.empty()) return;
    const size_t oldSize = Text.size();
    size_t newSize = oldSize;
    for (size_t i = 0; i < oldSize; ++i) {
        if (Text[i] == '\r' && i + 1 < oldSize && Text[i + 1] == '\n')
            ++i;
        else if (Text[i] == '\r' || Text[i] == '\n')
            ++newSize;
    }
    const bool endsWithLineEnd = Text.back() == '\r' || Text.back() == '\n';
    if (!endsWithLineEnd) newSize += 2;
    if (newSize == oldSize) return;
    // Widened in a buffer of the exact size (resize would double it), from
    // the back, so the write position never passes the read position.
    if (Text.capacity() < newSize) {
        std::string wider;
        wider.reserve(newSize);
        wider = Text;
        Text.swap(wider);
    }
    Text.resize(newSize);
    size_t to = newSize;
    if (!endsWithLineEnd) {
        Text[--to] = '\n';
        Text[--to] = '\r';
    }
    for (size_t from = oldSize; from > 0;) {
        const char c = Text[--from];
        if (c == '\n' || c == '\r') {
            if (c == '\n' && from > 0 && Text[from - 1] == '\r') --from;
            Text[--to] = '\n';
            Text[--to] = '\r';
        } else {
            Text[--to] = c;
        }
    }
}

// ---------------------------------------------------------------- measure

void TRequestTextMeasure::Write(std::string_view Piece) {
    if (Piece.empty()) return;
    FDecoded += Piece.size();
    size_t start = 0;
    if (FCarriageReturn) {
        // A CR at the end of the last piece: a pair with this LF, or alone.
        FCarriageReturn = false;
        Add("\r\n");
        if (Piece.front() == '\n') start = 1;
    }
    for (size_t at = start; at < Piece.size(); ++at) {
        const char c = Piece[at];
        if (c != '\r' && c != '\n') continue;
        Add(Piece.substr(start, at - start));
        if (c == '\r' && at + 1 == Piece.size()) {
            FCarriageReturn = true;
        } else {
            Add("\r\n");
            if (c == '\r' && Piece[at + 1] == '\n') ++at;
        }
        start = at + 1;
    }
    Add(Piece.substr(start));
    FLast = Piece.back();
}

void TRequestTextMeasure::Finish() {
    // The last line gets its line end.
    if (FCarriageReturn || (FCost.Bytes() > 0 && FLast != '\r' && FLast != '\n')) Add("\r\n");
    FCarriageReturn = false;
    FDeclaration.Finish();
}

size_t TRequestTextMeasure::Size() const {
    return static_cast<size_t>(static_cast<std::ptrdiff_t>(FCost.Bytes()) + FDeclaration.Change());
}

void TRequestTextMeasure::Add(std::string_view Piece) {
    FCost.Add(Piece);
    FDeclaration.Add(Piece);
}

// ---------------------------------------------------------------- envelope

bool UnwrapSoapEnvelope(std::string_view Message, std::string& Content, TNamespaceList& Namespaces,
                        std::string& Prefix, size_t MaxContent, bool* TooLarge) {
    if (TooLarge) *TooLarge = false;
    Namespaces.clear();
    Prefix.clear();
    std::unordered_map<std::string, size_t> index;
    TXmlDocument doc;
    doc.LoadXml(Message);  // no XML: no envelope, the request stays
    const TXmlNode envelope = doc.DocumentElement();
    if (!envelope) return false;
    AddNamespaceDeclarations(envelope, Namespaces, index);
    Prefix = envelope.Prefix();
    TXmlNode body;
    for (const TXmlNode& child : envelope.ChildNodes())
        if (LowerCase(child.NodeName()).find("body") != std::string::npos) body = child;
    if (!body) return false;
    AddNamespaceDeclarations(body, Namespaces, index);
    const std::vector<TXmlNode> content = body.ChildNodes();
    // The content carries the declarations of envelope and body with it.
    // Printing escapes what the sender may have sent bare: it is measured
    // before it is made.
    const TXmlNode& printed = content.size() == 1 ? content.front() : body;
    const bool within = printed.XmlWithin(MaxContent, Content);
    if (within) NormalizeLineEnds(Content);
    if (!within || Content.size() > MaxContent) {
        std::string().swap(Content);
        if (TooLarge) *TooLarge = true;
    }
    return true;
}

void WrapSoapEnvelope(TStrings& Answer, TNamespaceList Namespaces, std::string Prefix) {
    if (Prefix.empty()) {
        Prefix = "soap";
        bool hasSoap = false;
        for (const auto& [name, value] : Namespaces) hasSoap = hasSoap || name == "xmlns:soap";
        if (!hasSoap) Namespaces.emplace_back("xmlns:soap", kSoap11Envelope);
    }
    std::string attributes;
    // The values came from the request, with entities resolved: escape them
    // again so the answer stays well-formed.
    for (const auto& [name, value] : Namespaces) attributes += " " + name + "=\"" + XmlEscape(value) + "\"";
    attributes = Trim(attributes);
    TStrings wrapped{Format("<%s:Envelope %s>", Prefix, attributes), Format("<%s:Header/>", Prefix),
                     Format("<%s:Body>", Prefix)};
    wrapped.insert(wrapped.end(), Answer.begin(), Answer.end());
    wrapped.push_back(Format("</%s:Body>", Prefix));
    wrapped.push_back(Format("</%s:Envelope>", Prefix));
    Answer = std::move(wrapped);
}

// ---------------------------------------------------------------- TmodSOAPServer

TmodSOAPServer::TmodSOAPServer() = default;

TmodSOAPServer::~TmodSOAPServer() {
    StopServer();
    if (FAttachedToLog) {
        GlobalLog->SetOnError(nullptr);
        GlobalLog->SetOnErrorsDropped(nullptr);
    }
}

std::string HtmlEscape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

void TmodSOAPServer::TErrorLines::Add(const std::string& line) {
    std::lock_guard lock(Lock);
    if (Lines.size() < cMaxErrorLines)
        Lines.push_back(CutLogLine(line, cMaxErrorLineChars));
    else
        ++Dropped;
}

void TmodSOAPServer::TErrorLines::AddDropped(int count) {
    std::lock_guard lock(Lock);
    Dropped += count;
}

TStrings TmodSOAPServer::TErrorLines::Copy() {
    std::lock_guard lock(Lock);
    TStrings lines = Lines;
    if (Dropped > 0) lines.push_back(Format("... %d more error lines were not kept", Dropped));
    return lines;
}

TStrings TmodSOAPServer::TErrorLines::Take() {
    std::lock_guard lock(Lock);
    TStrings taken;
    taken.swap(Lines);
    if (Dropped > 0) taken.push_back(Format("... %d more error lines were not kept", Dropped));
    Dropped = 0;
    return taken;
}

TStrings TmodSOAPServer::ErrorLogForWatchDog() const { return FErrors->Copy(); }

TSoapRequest TmodSOAPServer::OnRequest() const {
    std::lock_guard lock(FLock);
    return FOnRequest;
}

void TmodSOAPServer::SetOnRequest(TSoapRequest value) {
    std::lock_guard lock(FLock);
    FOnRequest = std::move(value);
}

bool TmodSOAPServer::Active() const { return FServer && FServer->is_running(); }

std::string TmodSOAPServer::WsdlBaseFolder() const {
    std::lock_guard lock(FLock);
    if (!FWsdlBaseFolder.empty()) return FWsdlBaseFolder;
    return std::filesystem::path(ProgramPath()).parent_path().string() + "/";
}

void TmodSOAPServer::SetWsdlBaseFolder(const std::string& folder) {
    std::lock_guard lock(FLock);
    FWsdlBaseFolder = folder.empty() || folder.back() == '/' ? folder : folder + "/";
}

std::string TmodSOAPServer::WsdlFileName(const std::string& ServiceAddress) const {
    return WsdlBaseFolder() + "SOAP/" + ServiceAddress + ".wsdl";
}

void TmodSOAPServer::AddService(const std::string& ServiceName, const std::string& FullPathToWSDL) {
    std::lock_guard lock(FLock);
    SetPair(FServices, ServiceName, FullPathToWSDL);
}

void TmodSOAPServer::DeleteService(const std::string& ServiceName) {
    std::lock_guard lock(FLock);
    if (ServiceName.empty()) {
        FServices.clear();
        return;
    }
    std::erase_if(FServices, [&](const auto& pair) { return pair.first == ServiceName; });
}

void TmodSOAPServer::DoOnErrorLog(void*, const std::string& AText) { FErrors->Add(AText); }

void TmodSOAPServer::DoOnErrorLinesDropped(void*, int Count) { FErrors->AddDropped(Count); }

TStrings TmodSOAPServer::GetWatchdogStatus() {
    // Taken and emptied in one step, so each line is reported once.
    const TStrings errors = FErrors->Take();
    THealthCheck check;
    {
        std::lock_guard lock(FLock);
        check = FHealthCheck;
    }
    const std::string problem = check ? check() : std::string();
    TStrings status;
    if (!errors.empty() || !problem.empty()) {
        status = {"NOK", "Running on host " + GetComputerNameStr()};
        if (!problem.empty()) status.push_back(problem);
        // Sent as HTML; the lines may quote what a request sent.
        for (const std::string& line : errors) status.push_back(HtmlEscape(line));
        return status;
    }
    const int64_t kb = GetProcessMemoryUsage() / 1024;
    status = {"OK", TQVVersionInfo().FileVersion(), Format("requests %d", Requests()),
              Format("memory %s", Format("%.0n", static_cast<double>(kb)) + " Kb")};
    return status;
}

void TmodSOAPServer::SetHealthCheck(THealthCheck value) {
    std::lock_guard lock(FLock);
    FHealthCheck = std::move(value);
}

void TmodSOAPServer::StartServer() {
    std::lock_guard startStop(FStartStopLock);
    // The log may call late (lines queued for the main thread), so it holds
    // the list itself rather than this object.
    GlobalLog->SetOnError([errors = FErrors](void*, const std::string& text) { errors->Add(text); });
    GlobalLog->SetOnErrorsDropped([errors = FErrors](void*, int count) { errors->AddDropped(count); });
    FAttachedToLog = true;
    StopServerLocked();
    const int port = FSOAPServerPort;
    GlobalLog->AddLogFmt(ltStandard, "SOAP server starts, listeningport %d", {port});

    TKormHttpServer::TLimits limits;
    limits.MaxBodySize = FMaxBodySize;
    limits.Timeouts = FRequestTimeouts;
    limits.MaxConnections = FMaxConnections > 0 ? FMaxConnections : DefaultMaxConnections(FBudget->Capacity());
    if (FThreadMaker) limits.MakeThread = FThreadMaker;
    GlobalLog->AddLogFmt(ltImportant, "SOAP server takes %d connections at once (%s files may be open)",
                         {static_cast<int>(limits.MaxConnections), OpenFileLimitText()});
    FBudget->Start();
    auto server = std::make_unique<TKormHttpServer>(limits, *FBudget);
    server->set_keep_alive_max_count(1);  // one request per connection
    auto state = std::make_shared<TListenState>();
    // Address reuse only: the library's default also shares the port
    // (SO_REUSEPORT), which would let a second instance listen beside this
    // one instead of failing.
    server->set_socket_options([state](int sock) {
        int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
        state->Socket = sock;
    });
    server->set_read_timeout(FTimeoutSeconds, 0);
    server->set_write_timeout(FTimeoutSeconds, 0);
    // The text of an exception that escapes stays in the log; the peer only
    // learns that the request failed.
    server->set_exception_handler([](const httplib::Request& req, httplib::Response& res, std::exception_ptr ep) {
        GlobalLog->AddLogFmt(ltError, "Request %s failed: %s", {req.path, ExceptionMessage(ep)});
        res.status = 500;
        res.body.clear();
    });
    // Every method and path is handled alike; a body is read within the limit.
    server->HandleAll(
        [this](const httplib::Request& req, httplib::Response& res) {
            TBodySpool none;
            SOAPServerCommandGet(req, res, none);
        },
        [this, raw = server.get(), folder = FBodyFolder](const httplib::Request& req, httplib::Response& res,
                                                         const httplib::ContentReader& reader) {
            TBodySpool body(folder, &raw->SendingRoom());
            if (raw->ReadBody(res, reader, body))
                SOAPServerCommandGet(req, res, body);
            else if (!body.Error().empty())
                GlobalLog->AddLog(ltError, "Request body could not be kept: " + body.Error());
        });

    const int bound = Bind(*server, *state, port);
    if (bound <= 0) throw Exception(Format("Could not bind socket on port %d", port));

    TKormHttpServer* raw = server.get();
    FListenThread = std::thread(ListenLoop, raw, state, bound);
    FServer = std::move(server);
    FListenState = state;
    {
        // Until the server runs a stop would not reach it; a listen thread
        // that ended (or never got going) fails the start.
        std::unique_lock lock(state->Lock);
        const auto deadline = std::chrono::steady_clock::now() + cListenStartTimeout;
        while (!raw->is_running() && !state->Ended && std::chrono::steady_clock::now() < deadline)
            state->Changed.wait_for(lock, std::chrono::milliseconds(1));
        if (!raw->is_running()) {
            lock.unlock();
            StopServerLocked();
            throw Exception(Format("Could not listen on port %d", port));
        }
    }
    FListeningPort = bound;
    GlobalLog->AddLogFmt(ltImportant, "SOAP server started, listeningport %d", {port});
}

void TmodSOAPServer::StopServer() {
    std::lock_guard startStop(FStartStopLock);
    StopServerLocked();
}

// Binds Port (0: any free one) and returns the port bound, or -1. The queue
// of connections not yet accepted is widened: the library listens with a
// backlog of 5, and a burst of clients beyond that loses SYNs, each such
// client then waiting a second before it tries again.
int TmodSOAPServer::Bind(TKormHttpServer& Server, TListenState& State, int Port) {
    const int bound = Port == 0 ? Server.bind_to_any_port("0.0.0.0") : Server.bind_to_port("0.0.0.0", Port) ? Port : -1;
    // Listening again on a listening socket only sets its backlog.
    if (bound > 0) ::listen(State.Socket, SOMAXCONN);
    return bound;
}

// Listens until a stop is asked. When the accept loop ends by itself (an
// accept error other than too many open files), the failure goes to the log
// as an error line, so the health pages turn NOK, and the listener binds the
// same port again after a pause: the process lives on and serves again.
void TmodSOAPServer::ListenLoop(TKormHttpServer* Server, std::shared_ptr<TListenState> State, int Port) {
    const auto stopAsked = [&] {
        std::lock_guard lock(State->Lock);
        return State->StopAsked;
    };
    bool listening = true;
    while (listening) {
        Server->listen_after_bind();
        if (stopAsked()) break;
        GlobalLog->AddLogFmt(ltError, "SOAP server stopped listening on port %d; listening again shortly", {Port});
        for (;;) {
            std::unique_lock lock(State->Lock);
            if (State->Changed.wait_for(lock, cRelistenPause, [&] { return State->StopAsked; })) {
                listening = false;
                break;
            }
            // Bound under the lock: a stop asked after this finds a server
            // that is (about to be) running.
            const bool bound = Bind(*Server, *State, Port) > 0;
            lock.unlock();
            if (bound) {
                GlobalLog->AddLogFmt(ltImportant, "SOAP server listens again, listeningport %d", {Port});
                break;
            }
            GlobalLog->AddLogFmt(ltError, "Could not bind socket on port %d", {Port});
        }
    }
    std::lock_guard lock(State->Lock);
    State->Ended = true;
    State->Changed.notify_all();
}

void TmodSOAPServer::StopServerLocked() {
    if (!FServer) return;
    const bool listening = FServer->is_running();
    if (listening) GlobalLog->AddLog(ltStandard, "Closing SOAP server");
    // A client still sending its request gets a short grace, no more.
    FServer->BeginStop();
    if (FListenState) {
        std::unique_lock lock(FListenState->Lock);
        FListenState->StopAsked = true;
        FListenState->Changed.notify_all();
        // A stop reaches only a running accept loop: one that is between
        // its bind and its loop is stopped once it runs.
        bool stopped = false;
        while (!FListenState->Ended) {
            if (!stopped && FServer->is_running()) {
                lock.unlock();
                FServer->stop();
                stopped = true;
                lock.lock();
            }
            FListenState->Changed.wait_for(lock, std::chrono::milliseconds(20));
        }
    } else {
        FServer->stop();
    }
    // The listening thread ends once every request in progress is done.
    if (FListenThread.joinable()) FListenThread.join();
    FListenState.reset();
    if (listening) GlobalLog->AddLog(ltStandard, "SOAP server closed");
    FServer.reset();
    FListeningPort = 0;
}

bool TmodSOAPServer::HandleServiceRequest(const httplib::Request& req, httplib::Response& res, bool HasBody,
                                          std::string& contentType) {
    const std::string serviceName = RemoveSlashes(req.path);
    const TStrings params = QueryLines(req.target);
    std::string wsdlPath;
    TStrings names;
    {
        std::lock_guard lock(FLock);
        for (const auto& [name, path] : FServices) {
            names.push_back(name);
            if (name == serviceName && wsdlPath.empty()) wsdlPath = path;
        }
    }
    std::string sent;
    bool answered = false;
    if (std::find(params.begin(), params.end(), "wsdl") != params.end()) {
        std::string wsdl;
        std::error_code ec;
        if (!wsdlPath.empty() && std::filesystem::is_regular_file(wsdlPath, ec) && ReadWholeFile(wsdlPath, wsdl)) {
            GlobalLog->AddLog(ltDebug, "Loading wsdl file " + wsdlPath);
            sent = std::move(wsdl);
            answered = true;
        } else {
            GlobalLog->AddLog(ltDebug, "Failed to load wsdl file " + wsdlPath);
        }
    }
    if (!answered) {
        if (HasBody || req.has_header("Content-Length") || req.has_header("Transfer-Encoding"))
            return false;  // a SOAP request
        contentType = "text/html; charset=utf-8;";
        TStrings page{"<html><body><h1>available services</h1><hr/>"};
        for (const std::string& name : names) page.push_back(name + " <br/>");
        page.push_back("<hr/></body></html>");
        sent = JoinLines(page);
    }
    res.set_content(sent, contentType);
    GlobalLog->AddLog(ltImportant, "SOAP request is not a real SOAP request : ");
    GlobalLog->AddLogText(ltImportant, sent);
    return true;
}

void TmodSOAPServer::SOAPServerCommandGet(const httplib::Request& req, httplib::Response& res, TBodySpool& Body) {
    ++FRequests;
    GlobalLog->AddLogFmt(ltStandard, "Command on SOAP get %s from %s:%d", {req.path, req.remote_addr, req.remote_port});
    std::string contentType = kTextXml;
    const TSoapRequest onRequest = OnRequest();
    TStrings answer;

    if (req.path.find("/healthstatus") != std::string::npos) {
        if (onRequest && req.path.find("/healthstatus.html") != std::string::npos)
            onRequest("healthstatus", "healthstatus", nullptr, answer, "");
        else
            answer = GetWatchdogStatus();
        res.set_content(JoinLines(answer), "text/html; charset=utf-8");
        return;
    }

    if (HandleServiceRequest(req, res, !Body.Empty(), contentType)) return;

    GlobalLog->AddLogFmt(ltDebug, "Getting soaprequest %s from %s (%s)",
                         {req.path, req.remote_addr, req.get_header_value("Referer")});
    // The message is read from what was received twice: once to learn its
    // size and what handling it will cost, and once that much of the
    // memory budget is admitted, to make it. While it waits for that it
    // holds nothing but what was received, outside the budget.
    TBodySpool::TView received;
    if (!Body.View(received)) {
        GlobalLog->AddLog(ltError, "Request body could not be read back: " + Body.Error());
        AnswerBusy(res);
        return;
    }
    const std::string charset = utf8::CharsetOf(req.get_header_value("Content-Type"));
    std::string unknown;
    TRequestTextMeasure measure(received);
    // A text that grows past the limit, or cannot be read, never reaches the handler.
    const utf8::TDecodeResult measured = utf8::DecodeXmlText(received.Bytes(), charset, FMaxBodySize, unknown, measure);
    LogUnknownCharset(unknown, measured);
    switch (measured) {
        case utf8::TDecodeResult::Ok:
            break;
        case utf8::TDecodeResult::TooLarge:
            AnswerRefused(res, 413, cBodyTooLarge);
            return;
        case utf8::TDecodeResult::Undecodable:
            res.set_content(UndecodableFault(), kTextXml);
            return;
    }
    measure.Finish();
    // What is stored stays within the limit, as the body did: line ends
    // made CR LF, and below the unwrapped print, may have widened it.
    if (measure.Size() > FMaxBodySize) {
        AnswerRefused(res, 413, cBodyTooLarge);
        return;
    }
    const size_t cost = measure.Cost();
    if (cost > FBudget->Capacity()) {
        AnswerRefused(res, 413, cTooLargeToProcess);
        return;
    }
    const TMemoryBudget::TClaim claim = FBudget->Admit(cost);
    if (!claim) {
        // The server stops (or the budget was made smaller meanwhile).
        if (cost > FBudget->Capacity())
            AnswerRefused(res, 413, cTooLargeToProcess);
        else
            AnswerBusy(res);
        return;
    }
    std::string soapMsg;
    soapMsg.reserve(std::max(measure.Decoded(), measure.Size()) + 8);
    {
        TTextMaker maker(soapMsg, received);
        if (utf8::DecodeXmlText(received.Bytes(), charset, FMaxBodySize, unknown, maker) != utf8::TDecodeResult::Ok)
            throw Exception("The request text read differently the second time");
    }
    received.Release();
    Body.Release();
    utf8::DeclareUtf8(soapMsg);
    NormalizeLineEnds(soapMsg);
    GlobalLog->AddLogFmt(ltStandard, "Request %s", {req.path});

    std::string action;
    if (SoapVersion() == soapversion1_1) {
        contentType = kTextXml;
        action = StringReplace(req.get_header_value("SOAPAction"), "\"", "");
    } else {
        contentType = "application/soap+xml; charset=utf-8";
        const std::string header = req.get_header_value("Content-Type");
        const size_t start = header.find("action=\"");
        if (start != std::string::npos) {
            const size_t from = start + 8;
            const size_t end = header.find('"', from);
            action = header.substr(from, end == std::string::npos ? std::string::npos : end - from);
        }
    }

    const std::string document = RemoveSlashes(req.path);
    TNamespaceList namespaces;
    std::string prefix, content;
    bool tooLarge = false, unwrapped = false;
    {
        // The parse is held to what the estimate counted: a text the parser
        // reads otherwise costs a refusal, never memory past the claim.
        const TXmlAllowance allowance(measure.Estimate().TreeBytes(), measure.Estimate().Tree());
        unwrapped = UnwrapSoapEnvelope(soapMsg, content, namespaces, prefix, FMaxBodySize, &tooLarge);
        if (allowance.Exceeded()) {
            AnswerRefused(res, 413, cTooLargeToProcess);
            return;
        }
    }
    if (tooLarge) {
        AnswerRefused(res, 413, cBodyTooLarge);
        return;
    }

    if (onRequest) {
        try {
            onRequest(document, action, unwrapped ? &content : &soapMsg, answer, soapMsg);
        } catch (const EStoresBusy& e) {
            // Every database session stayed busy: nothing was stored.
            GlobalLog->AddLog(ltImportant, std::string(e.what()) + "; the request is answered 503");
            AnswerBusy(res);
            return;
        }
    }
    std::string().swap(content);

    if (answer.empty() || answer.front().find("Envelope") == std::string::npos) {
        WrapSoapEnvelope(answer, namespaces, prefix);
        GlobalLog->AddLog(ltDebug, "Response:");
        // The envelope repeats the request's declarations: a bounded start only.
        TStrings logged;
        for (const std::string& line : answer) logged.push_back(BoundedText(line));
        GlobalLog->AddLog(ltDebug, logged);
    }
    std::string body = JoinLines(answer);
    if (body.rfind("\xEF\xBB\xBF", 0) == 0) body.erase(0, 3);  // never a byte-order mark
    res.set_content(body, contentType);
}
