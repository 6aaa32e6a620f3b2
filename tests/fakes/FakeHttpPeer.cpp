/*
 * Runs a loopback HTTP or HTTPS server on cpp-httplib that sends GET, POST, PUT, PATCH, DELETE and
 * OPTIONS on any path to one Serve routine, which records the request and then answers it from a
 * per-path handler or a per-path queue of canned answers. All state the server threads and the
 * test share (received requests, answers, handlers, the Stopping flag) sits in TImpl behind one
 * mutex, with a condition variable that releases hanging answers once the destructor sets
 * Stopping. Close keeps the port by binding a second SO_REUSEPORT socket before stopping the
 * server, and Open listens again before letting that socket go. TClosedPort uses the same
 * bound-but-not-listening socket to refuse connections, and SplitMultipartRelated cuts recorded
 * MTOM bodies into parts.
 */
#include "FakeHttpPeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "TestCertificateImpl.h"

namespace {

// Compares names letter by letter, ignoring ASCII case, so "content-type" matches "Content-Type";
// names of different lengths fail at once.
bool SameName(std::string_view A, std::string_view B) {
    if (A.size() != B.size()) return false;
    for (size_t i = 0; i < A.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(A[i])) != std::tolower(static_cast<unsigned char>(B[i])))
            return false;
    return true;
}

// cpp-httplib puts the connection's addresses among the headers.
bool IsPseudoHeader(const std::string& Name) {
    return Name == "REMOTE_ADDR" || Name == "REMOTE_PORT" || Name == "LOCAL_ADDR" || Name == "LOCAL_PORT";
}

// A TCP socket bound to 127.0.0.1 at Port (0: one the system picks), not
// listening; -1 when that fails.
int BoundLoopbackSocket(int Port, bool ReusePort) {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0) return -1;
    const int yes = 1;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(Port));
    // SO_REUSEPORT is set only when asked and before bind, where it takes effect; on any failure
    // the socket is closed so no descriptor is left open.
    if ((ReusePort && setsockopt(s, SOL_SOCKET, SO_REUSEPORT, &yes, sizeof(yes)) != 0) ||
        bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
        close(s);
        return -1;
    }
    return s;
}

}  // namespace

// Returns the first match in list order, so an absent header and an empty one both give ''.
std::string FakeHeader(const TFakeHeaders& Headers, std::string_view Name) {
    for (const auto& [name, value] : Headers)
        if (SameName(name, Name)) return value;
    return {};
}

bool TFakeRequest::HasHeader(std::string_view Name) const {
    for (const auto& h : Headers)
        if (SameName(h.first, Name)) return true;
    return false;
}

TFakeAnswer TFakeAnswer::Xml(std::string Body, int Status) {
    return TFakeAnswer{Status, {{"Content-Type", "text/xml; charset=utf-8"}}, std::move(Body), false};
}

TFakeAnswer TFakeAnswer::Hanging() {
    TFakeAnswer a;
    a.Hang = true;
    return a;
}

TFakeAnswer TFakeAnswer::Endless(std::string Body) {
    TFakeAnswer a = Xml(std::move(Body));
    a.NeverEnds = true;
    return a;
}

// ---------------------------------------------------------------- the peer

struct TFakeHttpPeer::TImpl {
    // Null means plain HTTP; it is read again by every Listen, including the one in Open, so the
    // certificate must outlive the peer.
    const TTestCertificate* Certificate = nullptr;
    std::unique_ptr<httplib::Server> Server;
    std::thread Listener;
    int Port = 0;
    // While closed, a socket bound to the port but not listening: the port
    // stays ours and every connection is refused.
    int Reserve = -1;

    mutable std::mutex Lock;
    std::condition_variable Released;
    bool Stopping = false;
    std::vector<TFakeRequest> Received;
    std::map<std::string, std::deque<TFakeAnswer>> Answers;
    std::map<std::string, TFakeHandler> Handlers;

    // The request is recorded before any answer is chosen, so even a 404 is counted; a handler for
    // the path wins over queued answers.
    TFakeAnswer Next(const TFakeRequest& Request) {
        TFakeHandler handler;
        {
            std::lock_guard lock(Lock);
            Received.push_back(Request);
            auto h = Handlers.find(Request.Path);
            if (h != Handlers.end()) {
                handler = h->second;
            } else {
                auto a = Answers.find(Request.Path);
                if (a == Answers.end() || a->second.empty()) return TFakeAnswer{404, {}, {}, false};
                TFakeAnswer answer = a->second.front();
                // The last queued answer is never popped: with answers A and B queued, requests
                // get A, B, B, B and so on.
                if (a->second.size() > 1) a->second.pop_front();
                return answer;
            }
        }
        // The handler was copied under the lock, so a SetHandler during the call does not touch
        // the one running.
        return handler(Request);  // outside the lock: a handler may take its time
    }

    void Serve(const httplib::Request& Req, httplib::Response& Res) {
        TFakeRequest r;
        r.Method = Req.method;
        r.Path = Req.path;
        // Req.path holds no query, so it is taken from the target: "/x?a=1" gives Query "a=1".
        const size_t q = Req.target.find('?');
        if (q != std::string::npos) r.Query = Req.target.substr(q + 1);
        r.Version = Req.version;
        for (const auto& [name, value] : Req.headers)
            if (!IsPseudoHeader(name)) r.Headers.emplace_back(name, value);
        r.Body = Req.body;
        const TFakeAnswer answer = Next(r);
        // Blocks this server thread until the destructor sets Stopping; the status is set only
        // after that.
        if (answer.Hang) {
            std::unique_lock lock(Lock);
            Released.wait(lock, [&] { return Stopping; });
            Res.status = 503;
            return;
        }
        Res.status = answer.Status;
        std::string type;
        // Content-Type is held back because set_content and the chunked provider take the type as
        // their own argument; every other header is passed through.
        for (const auto& [name, value] : answer.Headers) {
            if (SameName(name, "Content-Type"))
                type = value;
            else
                Res.set_header(name, value);
        }
        if (type.empty()) type = "application/octet-stream";
        if (answer.NeverEnds) {
            // The body is captured by copy because the provider runs after this function returns;
            // returning false ends the stream once the peer stops or a write to the client fails.
            Res.set_chunked_content_provider(type, [this, body = answer.Body](size_t, httplib::DataSink& sink) {
                // Ends only when the client goes or the peer stops.
                return !Stopped() && sink.write(body.data(), body.size());
            });
            return;
        }
        Res.set_content(answer.Body, type);
    }

    // Takes the lock because it is called from the server's streaming thread.
    bool Stopped() const {
        std::lock_guard lock(Lock);
        return Stopping;
    }

    // Listens at Port (0: a port it picks, kept in Port).
    void Listen() {
        // A new server object is made on each call, so Open after Close starts from a fresh one;
        // the old one is replaced only after StopListening has joined its thread.
        if (Certificate)
            Server = std::make_unique<httplib::SSLServer>(Certificate->Impl().ServerCert, Certificate->Impl().ServerKey);
        else
            Server = std::make_unique<httplib::Server>();
        httplib::Server& s = *Server;
        if (!s.is_valid()) throw std::runtime_error("TFakeHttpPeer: the server could not be set up");
        auto serve = [this](const httplib::Request& req, httplib::Response& res) { Serve(req, res); };
        s.Get(".*", serve);
        s.Post(".*", serve);
        s.Put(".*", serve);
        s.Patch(".*", serve);
        s.Delete(".*", serve);
        s.Options(".*", serve);
        // The first call picks a port and keeps it in Port; later calls from Open bind that same
        // port, so Url results stay valid.
        if (Port == 0)
            Port = s.bind_to_any_port("127.0.0.1");
        else if (!s.bind_to_port("127.0.0.1", Port))
            Port = -1;
        if (Port <= 0) throw std::runtime_error("TFakeHttpPeer: cannot bind to 127.0.0.1");
        // The thread holds a reference to the server object, which stays in Server until the next
        // Listen replaces it.
        Listener = std::thread([&s] { s.listen_after_bind(); });
        // A stop before the listener runs would be lost.
        while (!s.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    // stop makes listen_after_bind return, and the join waits for the listener thread to end.
    void StopListening() {
        Server->stop();
        if (Listener.joinable()) Listener.join();
    }
};

// Listen throws when it cannot set up or bind the server, so a constructed peer always has a
// listening port in FPort.
TFakeHttpPeer::TFakeHttpPeer(const TTestCertificate* Certificate) : FImpl(std::make_unique<TImpl>()) {
    FTls = Certificate != nullptr;
    FImpl->Certificate = Certificate;
    FImpl->Listen();
    FPort = FImpl->Port;
}

// Stopping is set under the lock and waiters are woken before the server stops, so hanging answers
// return first; with a Reserve, Close has already stopped the server.
TFakeHttpPeer::~TFakeHttpPeer() {
    {
        std::lock_guard lock(FImpl->Lock);
        FImpl->Stopping = true;
    }
    FImpl->Released.notify_all();
    if (FImpl->Reserve >= 0) {
        close(FImpl->Reserve);
    } else {
        FImpl->StopListening();
    }
}

// Does nothing when already closed. The reserve is bound before the server stops, so the port is
// never free in between; when binding it fails, this throws and the server keeps listening.
void TFakeHttpPeer::Close() {
    if (FImpl->Reserve >= 0) return;
    // The server's socket allows a second one on its port (SO_REUSEPORT);
    // this one holds the port while nobody listens.
    FImpl->Reserve = BoundLoopbackSocket(FPort, true);
    if (FImpl->Reserve < 0) throw std::runtime_error("TFakeHttpPeer: cannot hold the port");
    FImpl->StopListening();
}

// Listens on the port while the reserve still holds it and closes the reserve only afterwards;
// when Listen throws, the reserve stays and the peer stays closed.
void TFakeHttpPeer::Open() {
    if (FImpl->Reserve < 0) return;
    FImpl->Listen();
    close(FImpl->Reserve);
    FImpl->Reserve = -1;
}

std::string TFakeHttpPeer::Url(std::string_view Path) const {
    return std::string(FTls ? "https" : "http") + "://127.0.0.1:" + std::to_string(FPort) + std::string(Path);
}

// Drops any handler for the path so the queued answers are used; SetHandler in turn drops the
// queue.
void TFakeHttpPeer::AddAnswer(const std::string& Path, TFakeAnswer Answer) {
    std::lock_guard lock(FImpl->Lock);
    FImpl->Handlers.erase(Path);
    FImpl->Answers[Path].push_back(std::move(Answer));
}

void TFakeHttpPeer::SetHandler(const std::string& Path, TFakeHandler Handler) {
    std::lock_guard lock(FImpl->Lock);
    FImpl->Answers.erase(Path);
    FImpl->Handlers[Path] = std::move(Handler);
}

// Returns a copy taken under the lock, so it stays valid while the server keeps recording.
std::vector<TFakeRequest> TFakeHttpPeer::Requests() const {
    std::lock_guard lock(FImpl->Lock);
    return FImpl->Received;
}

std::vector<TFakeRequest> TFakeHttpPeer::Requests(const std::string& Path) const {
    std::lock_guard lock(FImpl->Lock);
    std::vector<TFakeRequest> out;
    for (const auto& r : FImpl->Received)
        if (r.Path == Path) out.push_back(r);
    return out;
}

int TFakeHttpPeer::Count(const std::string& Path) const {
    std::lock_guard lock(FImpl->Lock);
    int n = 0;
    for (const auto& r : FImpl->Received)
        if (r.Path == Path) ++n;
    return n;
}

// Walks from the newest request back, so the most recent one for the path is returned.
TFakeRequest TFakeHttpPeer::LastRequest(const std::string& Path) const {
    std::lock_guard lock(FImpl->Lock);
    for (auto it = FImpl->Received.rbegin(); it != FImpl->Received.rend(); ++it)
        if (it->Path == Path) return *it;
    throw std::runtime_error("TFakeHttpPeer: no request for " + Path);
}

// ---------------------------------------------------------------- a closed port

TClosedPort::TClosedPort() {
    // Bound but not listening: a connect is refused at once.
    FSocket = BoundLoopbackSocket(0, false);
    // getsockname reads back the port the system chose for the bind to port 0.
    sockaddr_in addr{};
    socklen_t len = sizeof(addr);
    if (FSocket < 0 || getsockname(FSocket, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        if (FSocket >= 0) close(FSocket);
        throw std::runtime_error("TClosedPort: cannot bind to 127.0.0.1");
    }
    FPort = ntohs(addr.sin_port);
}

// Once the socket closes, the port is free for anyone to take.
TClosedPort::~TClosedPort() { close(FSocket); }

std::string TClosedPort::Url(std::string_view Path) const {
    return "http://127.0.0.1:" + std::to_string(FPort) + std::string(Path);
}

// ---------------------------------------------------------------- multipart

TMultipartRelated SplitMultipartRelated(const TFakeRequest& Request) {
    // The boundary is searched in a lowercased copy but cut from the original, keeping its case;
    // positions match because lowercasing keeps the length. Without "boundary=" the result has no
    // parts and an empty Boundary.
    const std::string type = Request.Header("Content-Type");
    std::string lower = type;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const size_t at = lower.find("boundary=");
    if (at == std::string::npos) return {};
    std::string boundary = type.substr(at + 9);
    if (!boundary.empty() && boundary[0] == '"') {
        // A quoted value stops at the next quote, so boundary="uuid:abc"; type=x gives uuid:abc;
        // without a closing quote the rest of the header is taken.
        boundary = boundary.substr(1, boundary.find('"', 1) - 1);
    } else {
        boundary = boundary.substr(0, boundary.find(';'));
    }
    return SplitMultipartRelated(Request.Body, boundary);
}

TMultipartRelated SplitMultipartRelated(std::string_view Body, std::string_view Boundary) {
    TMultipartRelated result;
    result.Boundary = std::string(Boundary);
    // Only the first delimiter lacks a leading CRLF; later ones include it, so that CRLF is not
    // counted as part content.
    const std::string first = "--" + std::string(Boundary) + "\r\n";
    const std::string delimiter = "\r\n--" + std::string(Boundary);
    if (Body.substr(0, first.size()) != first) return result;
    size_t pos = first.size();
    while (true) {
        // A delimiter is followed by "--" (the last) or a line break.
        size_t next = pos;
        // A match followed by anything other than "--" or CRLF is content, e.g. "--uuid:abcX" when
        // the boundary is "uuid:abc".
        while ((next = Body.find(delimiter, next)) != std::string_view::npos) {
            const std::string_view after = Body.substr(next + delimiter.size(), 2);
            if (after == "--" || after == "\r\n") break;
            ++next;
        }
        // A part with no following delimiter is dropped, and Closed stays false.
        if (next == std::string_view::npos) break;  // no end: the part is cut off
        const std::string_view part = Body.substr(pos, next - pos);
        TMimePart p;
        const size_t headEnd = part.find("\r\n\r\n");
        // A part with no blank line has no headers, and all of it becomes the content.
        const std::string_view head = part.substr(0, headEnd == std::string_view::npos ? 0 : headEnd);
        p.Content = std::string(headEnd == std::string_view::npos ? part : part.substr(headEnd + 4));
        size_t lineStart = 0;
        while (lineStart < head.size()) {
            size_t lineEnd = head.find("\r\n", lineStart);
            if (lineEnd == std::string_view::npos) lineEnd = head.size();
            const std::string_view line = head.substr(lineStart, lineEnd - lineStart);
            const size_t colon = line.find(':');
            if (colon != std::string_view::npos) {
                std::string_view value = line.substr(colon + 1);
                while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
                p.Headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
            }
            lineStart = lineEnd + 2;
        }
        result.Parts.push_back(std::move(p));
        pos = next + delimiter.size();
        // "--" right after a delimiter marks the close; everything after it goes to Epilogue
        // unparsed.
        if (Body.substr(pos, 2) == "--") {
            result.Closed = true;
            result.Epilogue = std::string(Body.substr(pos + 2));
            break;
        }
        // Skips the CRLF that ends a delimiter line, so pos points at the next part's headers.
        pos += 2;
    }
    return result;
}
