#include "uHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>

namespace {

using TClock = std::chrono::steady_clock;

constexpr const char* cTextPlain = "text/plain; charset=utf-8";
// A body may come in chunks: their framing is allowed this much beside the
// body itself before the request counts as too large.
constexpr size_t cChunkFramingSlack = 64u * 1024u;

// The path that routing sees; the request's own is kept aside meanwhile
// (connections run one request each, on a thread of their own).
constexpr const char* cRoutedPath = "/";
thread_local std::string tRequestPath;

// A head takes from the room in steps of this much.
constexpr size_t cHeadRoomStep = 16u * 1024u;

// A header line that starts so (in any case) is a Range.
constexpr std::string_view cRangeHeader = "range:";

void AddressText(const sockaddr_storage& addr, std::string& ip, int& port) {
    char text[INET6_ADDRSTRLEN] = {};
    if (addr.ss_family == AF_INET) {
        const auto* a = reinterpret_cast<const sockaddr_in*>(&addr);
        ::inet_ntop(AF_INET, &a->sin_addr, text, sizeof(text));
        port = ntohs(a->sin_port);
    } else if (addr.ss_family == AF_INET6) {
        const auto* a = reinterpret_cast<const sockaddr_in6*>(&addr);
        ::inet_ntop(AF_INET6, &a->sin6_addr, text, sizeof(text));
        port = ntohs(a->sin6_port);
    }
    ip = text;
}

}  // namespace

void AnswerRefused(httplib::Response& res, int status, const std::string& text) {
    res.status = status;
    res.set_content(text + "\r\n", cTextPlain);
}

void AnswerBusy(httplib::Response& res) {
    AnswerRefused(res, 503, cBusyText);
    res.set_header("Retry-After", cRetryAfterSeconds);
}

struct TKormHttpServer::TStopState {
    std::atomic<bool> Stopping{false};
    std::atomic<TClock::rep> Deadline{0};  // of the waits once stopping
    int EventFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);  // readable once stopping
    ~TStopState() {
        if (EventFd >= 0) ::close(EventFd);
    }
};

namespace {

// One connection, one request: reads through a buffer of its own, keeps
// count of the request head and the body's bytes and of the time they
// take, and answers a request that passes a limit itself.
class TConnection final : public httplib::Stream {
public:
    TConnection(int Sock, const TKormHttpServer::TLimits& Limits, std::shared_ptr<TKormHttpServer::TStopState> Stop,
                std::shared_ptr<TMemoryRoom> Room, std::chrono::microseconds ReadTimeout,
                std::chrono::microseconds WriteTimeout)
        : FSock(Sock), FLimits(Limits), FStop(std::move(Stop)), FRoom(std::move(Room)), FReadTimeout(ReadTimeout),
          FWriteTimeout(WriteTimeout), FTimer(Limits.Timeouts) {}
    ~TConnection() override { FRoom->Give(FHeadTaken); }

    // A read that follows answers a request past its deadline.
    bool is_readable() const override {
        return FOff < FLen || (!FTimer.Expired() && WaitFor(POLLIN, FReadTimeout, FTimer.Deadline()));
    }
    bool is_writable() const override { return WaitFor(POLLOUT, FWriteTimeout); }

    ssize_t read(char* ptr, size_t size) override {
        if (FRefused) return -1;
        if (size == 0) return 0;
        if (FOff == FLen) {
            if (!WaitForInput()) return -1;
            const ssize_t n = ::recv(FSock, FBuf, sizeof(FBuf), 0);
            if (n <= 0) return n;
            FOff = 0;
            FLen = static_cast<size_t>(n);
        }
        size_t n = std::min(size, FLen - FOff);
        if (FInHead) {
            // The head is read a byte at a time; hand out no byte past its end.
            for (size_t i = 0; i < n; ++i) {
                if (!CountHeadByte(FBuf[FOff + i])) return -1;
                if (!FInHead) {
                    n = i + 1;
                    break;
                }
            }
            FTimer.Received(n);
            if (!FInHead) FTimer.BodyBegins();
        } else {
            FTimer.Received(n);
            FBodyBytes += n;
            if (FBodyBytes > FLimits.MaxBodySize * 2 + cChunkFramingSlack) {
                Refuse(413, "Request Entity Too Large", cBodyTooLarge);
                return -1;
            }
        }
        std::memcpy(ptr, FBuf + FOff, n);
        FOff += n;
        return static_cast<ssize_t>(n);
    }

    ssize_t write(const char* ptr, size_t size) override {
        if (FRefused) return static_cast<ssize_t>(size);  // answered already
        return Send(ptr, size);
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        sockaddr_storage addr{};
        socklen_t len = sizeof(addr);
        if (::getpeername(FSock, reinterpret_cast<sockaddr*>(&addr), &len) == 0) AddressText(addr, ip, port);
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        sockaddr_storage addr{};
        socklen_t len = sizeof(addr);
        if (::getsockname(FSock, reinterpret_cast<sockaddr*>(&addr), &len) == 0) AddressText(addr, ip, port);
    }
    socket_t socket() const override { return FSock; }

    // Ends the connection. Input left unread (a refused body) is read on
    // for a moment first, so that the client gets to read the answer.
    void Close() {
        ::shutdown(FSock, SHUT_WR);
        if (FOff < FLen || WaitFor(POLLIN, std::chrono::microseconds(0))) {
            const auto until = TClock::now() + cLingerTime;
            size_t drained = 0;
            while (drained < cLingerBytes) {
                const auto left = std::chrono::duration_cast<std::chrono::microseconds>(until - TClock::now());
                if (left.count() <= 0 || !WaitFor(POLLIN, left)) break;
                const ssize_t n = ::recv(FSock, FBuf, sizeof(FBuf), 0);
                if (n <= 0) break;
                drained += static_cast<size_t>(n);
            }
        }
        ::close(FSock);
    }

private:
    // Keeps count of the request line and headers; false when they pass a
    // limit (answered here). The CRs of a Range header line are handed on
    // as blanks: the library skips a header line that does not end in CR
    // LF, and so never parses the Range.
    bool CountHeadByte(char& c) {
        ++FHeadBytes;
        if (FHeadBytes > FLimits.MaxHeadBytes || (FLines == 0 && FHeadBytes > FLimits.MaxRequestLine)) {
            if (FLines == 0)
                Refuse(414, "URI Too Long", "Request line too long");
            else
                Refuse(431, "Request Header Fields Too Large", "Request header fields too large");
            return false;
        }
        // The library keeps the head while the body arrives: past a small
        // part it holds room that the other connections share.
        if (FHeadBytes > TKormHttpServer::cFreeHead &&
            (FHeadBytes - TKormHttpServer::cFreeHead) * TKormHttpServer::cHeadCopies > FHeadTaken) {
            if (!FRoom->Take(cHeadRoomStep)) {
                Refuse(503, "Service Unavailable", cBusyText, true);
                return false;
            }
            FHeadTaken += cHeadRoomStep;
        }
        if (c != '\n') {
            if (FLineBytes == 0) FLineStartsWithCR = c == '\r';
            if (FLines > 0 && FLineBytes < cRangeHeader.size())
                FRangeLine = (FLineBytes == 0 || FRangeLine) &&
                             std::tolower(static_cast<unsigned char>(c)) == cRangeHeader[FLineBytes];
            ++FLineBytes;
            if (c == '\r' && FRangeLine && FLineBytes > cRangeHeader.size()) c = ' ';
            return true;
        }
        FRangeLine = false;
        // The empty line (CR LF) after the request line ends the head, as
        // the library reads it.
        const bool empty = FLineBytes == 1 && FLineStartsWithCR;
        FLineBytes = 0;
        if (empty && FLines > 0) {
            FInHead = false;
            return true;
        }
        if (++FLines - 1 > FLimits.MaxHeaders) {
            Refuse(431, "Request Header Fields Too Large", "Too many request header fields");
            return false;
        }
        return true;
    }

    // Waits for input within the idle time and the request's deadline; a
    // request that passes its deadline is answered 408.
    bool WaitForInput() {
        if (!FTimer.Expired() && WaitFor(POLLIN, FReadTimeout, FTimer.Deadline())) return true;
        if (!FRefused && FTimer.Expired()) Refuse(408, "Request Timeout", "Request not received in time");
        return false;
    }

    void Refuse(int status, const char* reason, const std::string& text, bool retryLater = false) {
        const std::string answer = RawAnswer(status, reason, text, retryLater);
        for (size_t done = 0; done < answer.size();) {
            const ssize_t n = Send(answer.data() + done, answer.size() - done);
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        FRefused = true;
    }

    ssize_t Send(const char* ptr, size_t size) const {
        if (!WaitFor(POLLOUT, FWriteTimeout)) return -1;
        return ::send(FSock, ptr, size, MSG_NOSIGNAL);
    }

    // Waits until the socket is ready for events: at most Timeout and until
    // Until, and once a stop has begun no longer than its grace (a socket
    // that is ready at once still counts).
    bool WaitFor(short events, std::chrono::microseconds Timeout,
                 TClock::time_point Until = TClock::time_point::max()) const {
        const TClock::time_point idleEnd = std::min(Until, TClock::now() + Timeout);
        for (;;) {
            const bool stopping = FStop->Stopping.load();
            TClock::time_point end = idleEnd;
            if (stopping) end = std::min(end, TClock::time_point(TClock::duration(FStop->Deadline.load())));
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - TClock::now()).count();
            const int ms = static_cast<int>(std::clamp<decltype(left)>(left, 0, INT_MAX));
            pollfd fds[2] = {{FSock, events, 0}, {FStop->EventFd, POLLIN, 0}};
            const nfds_t count = stopping || FStop->EventFd < 0 ? 1 : 2;
            const int r = ::poll(fds, count, ms);
            if (r < 0 && errno != EINTR) return false;
            // Ready, or an error or hang-up that the read or write reports.
            if (r > 0 && fds[0].revents != 0) return true;
            if (r > 0) continue;  // a stop began: its grace counts from now on
            if (r == 0 && TClock::now() >= end) return false;
        }
    }

    const int FSock;
    const TKormHttpServer::TLimits& FLimits;  // the server's, which outlives its connections
    const std::shared_ptr<TKormHttpServer::TStopState> FStop;
    const std::shared_ptr<TMemoryRoom> FRoom;
    const std::chrono::microseconds FReadTimeout, FWriteTimeout;
    TRequestTimer FTimer;
    size_t FHeadTaken = 0;  // of the room

    char FBuf[16384];
    size_t FOff = 0, FLen = 0;
    bool FInHead = true;
    size_t FHeadBytes = 0;
    int FLines = 0;  // ended lines of the head, the request line included
    size_t FLineBytes = 0;
    bool FLineStartsWithCR = false;
    bool FRangeLine = false;  // the header line read so far starts as a Range
    size_t FBodyBytes = 0;  // read after the head, chunk framing included
    bool FRefused = false;
};

}  // namespace

bool ParseContentLength(const httplib::Request& req, size_t& Length) {
    Length = 0;
    const size_t count = req.get_header_value_count("Content-Length");
    for (size_t i = 0; i < count; ++i) {
        const std::string value = req.get_header_value("Content-Length", i);
        if (value.empty() || !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return false;
        // A length past what a size holds is a length all the same: too large.
        const size_t n = value.size() > 19 ? SIZE_MAX : std::stoull(value);
        if (i > 0 && n != Length) return false;
        Length = n;
    }
    return true;
}

TKormHttpServer::TKormHttpServer(const TLimits& Limits, TMemoryBudget& Budget)
    : FLimits(Limits), FStop(std::make_shared<TStopState>()),
      FRoom(std::make_shared<TMemoryRoom>(Limits.SendingMemory)), FBudget(Budget) {
    new_task_queue = [this] { return new TConnectionQueue(FLimits.MaxConnections, FLimits.MakeThread); };
    set_payload_max_length(FLimits.MaxBodySize);
    // Refused from the header, before the body is read (or a client that
    // asked first is told to go on).
    set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        if (RefusedFromHead(req, res)) return HandlerResponse::Handled;
        // The library reads the body of the one other method it expects a
        // body with (PRI) into memory, and then answers 400: answered so
        // at once. Other methods' bodies are never read.
        if (req.method == "PRI") {
            res.status = 400;
            return HandlerResponse::Handled;
        }
        // The request is the library's own, not const.
        auto& request = const_cast<httplib::Request&>(req);
        tRequestPath = std::exchange(request.path, cRoutedPath);
        return HandlerResponse::Unhandled;
    });
    set_expect_100_continue_handler([this](const httplib::Request& req, httplib::Response& res) {
        return RefusedFromHead(req, res) ? res.status : 100;
    });
}

void TKormHttpServer::HandleAll(Handler WithoutBody, HandlerWithContentReader WithBody) {
    const auto restored = [](const httplib::Request& req) -> const httplib::Request& {
        const_cast<httplib::Request&>(req).path = std::move(tRequestPath);
        return req;
    };
    const Handler withoutBody = [restored, handler = std::move(WithoutBody)](const httplib::Request& req,
                                                                            httplib::Response& res) {
        handler(restored(req), res);
    };
    const HandlerWithContentReader withBody = [restored, handler = std::move(WithBody)](
                                                  const httplib::Request& req, httplib::Response& res,
                                                  const httplib::ContentReader& reader) {
        handler(restored(req), res, reader);
    };
    Get(cRoutedPath, withoutBody);
    Options(cRoutedPath, withoutBody);
    Post(cRoutedPath, withBody);
    Put(cRoutedPath, withBody);
    Patch(cRoutedPath, withBody);
    Delete(cRoutedPath, withBody);
}

TKormHttpServer::~TKormHttpServer() = default;

void TKormHttpServer::BeginStop() {
    if (FStop->Stopping.load()) return;
    FBudget.Stop();
    FStop->Deadline = (TClock::now() + FLimits.StopGrace).time_since_epoch().count();
    FStop->Stopping = true;
    if (FStop->EventFd >= 0) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(FStop->EventFd, &one, sizeof(one));
    }
}

bool TKormHttpServer::RefusedFromHead(const httplib::Request& req, httplib::Response& res) const {
    size_t length = 0;
    if (!ParseContentLength(req, length))
        AnswerRefused(res, 400, "Invalid Content-Length");
    else if (length > FLimits.MaxBodySize)
        AnswerRefused(res, 413, cBodyTooLarge);
    else if (req.is_multipart_form_data())
        AnswerRefused(res, 415, "Multipart form data is not accepted");
    else
        return false;
    return true;
}

bool TKormHttpServer::ReadBody(httplib::Response& res, const httplib::ContentReader& reader, TBodySpool& Body) const {
    bool tooLarge = false, notKept = false;
    const bool whole = reader([&](const char* data, size_t n) {
        if (n > FLimits.MaxBodySize - Body.Size()) {
            tooLarge = true;
            return false;  // reads no more of it
        }
        notKept = !Body.Append(std::string_view(data, n));
        return !notKept;
    });
    if (whole) return true;
    if (notKept)
        AnswerBusy(res);
    else
        AnswerRefused(res, tooLarge ? 413 : 400, tooLarge ? cBodyTooLarge : "Request body incomplete");
    Body.Release();
    return false;
}

bool TKormHttpServer::process_and_close_socket(socket_t sock) {
    // Refused by the queue: on the accepting thread, which never reads it.
    if (TConnectionQueue::Refusing()) {
        FRefuser.Refuse(sock);
        return false;
    }
    TConnection connection(sock, FLimits, FStop, FRoom,
                           std::chrono::seconds(read_timeout_sec_) + std::chrono::microseconds(read_timeout_usec_),
                           std::chrono::seconds(write_timeout_sec_) + std::chrono::microseconds(write_timeout_usec_));
    bool closed = true;
    bool done = false;
    try {
        done = process_request(connection, true, closed, nullptr);
    } catch (...) {
        // The connection is closed below whatever happened to the request.
    }
    connection.Close();
    std::string().swap(tRequestPath);  // when no handler took it
    return done;
}
