// The listener's HTTP server: cpp-httplib's, with each connection read
// through a stream of our own, so that no client can make a request cost
// unbounded memory or time, nor hold off a stop:
// - the request line and headers are limited in count and size (431);
// - a body is read by the handler through ReadBody, which refuses it with
//   413 as soon as it passes the limit, chunked or not; a Content-Length
//   over the limit is refused from the header, before any of the body;
// - once a stop has begun, a connection that is still sending its request
//   is closed after a short grace; a request already read is answered.
#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

class TKormHttpServer : public httplib::Server {
public:
    struct TLimits {
        size_t MaxBodySize = 64u * 1024u * 1024u;
        // Header lines after the request line.
        int MaxHeaders = 100;
        // The request line and headers together.
        size_t MaxHeadBytes = 1024u * 1024u;
        std::chrono::milliseconds StopGrace{3000};
    };

    explicit TKormHttpServer(const TLimits& Limits);
    ~TKormHttpServer() override;

    // From now on a connection that waits for its client ends within the
    // grace. Call before stop().
    void BeginStop();

    // Reads the request's body through the handler's reader into Body.
    // False with res answered 413 when it passes the limit, or 400 when it
    // could not be read whole.
    bool ReadBody(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader,
                  std::string& Body) const;

    // Shared with the connections, which may outlive a stop's wake-up.
    struct TStopState;

private:
    bool process_and_close_socket(socket_t sock) override;
    // The answer to a request whose Content-Length is over the limit or not
    // a length at all; false when the request may go on.
    bool RefusedByLength(const httplib::Request& req, httplib::Response& res) const;

    TLimits FLimits;
    std::shared_ptr<TStopState> FStop;
};

// The answer to a request whose body passes the limit, as the server gives it.
void AnswerTooLarge(httplib::Response& res);

// A Content-Length as the header gives it: only digits, at most one value
// (one past what a size holds reads as the largest size). False for
// anything else (a sign, a list, a second differing value).
bool ParseContentLength(const httplib::Request& req, size_t& Length);
