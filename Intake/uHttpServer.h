// The listener's HTTP server: cpp-httplib's, with each connection read
// through a stream of our own, so that no client can make a request cost
// unbounded memory or time, nor hold off a stop:
// - the request line and headers are limited in count and size (431);
// - a body is read by the handler through ReadBody, which refuses it with
//   413 as soon as it passes the limit, chunked or not; a Content-Length
//   over the limit is refused from the header, before any of the body;
// - once a stop has begun, a connection that is still sending its request
//   is closed after a short grace; a request already read is answered;
// - the requests in progress share one memory budget: a body is read only
//   once its claim is admitted, and its claim grows as the body comes in.
#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "uMemoryBudget.h"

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

    // Budget: shared with the rest of the program; stopped with the server.
    TKormHttpServer(const TLimits& Limits, TMemoryBudget& Budget);
    ~TKormHttpServer() override;

    // From now on a connection that waits for its client ends within the
    // grace. Call before stop().
    void BeginStop();

    // Waits until the request's body may be read: its claim on the memory
    // budget, sized from its Content-Length (or small when it comes in
    // chunks or encoded). An empty claim with res answered when it never
    // may.
    TMemoryBudget::TClaim AdmitBody(const httplib::Request& req, httplib::Response& res);
    // Reads the request's body through the handler's reader into Body,
    // growing Claim as it comes in. False with res answered 413 when it
    // passes the limit, 400 when it could not be read whole, or 503 when
    // the budget could not take it.
    bool ReadBody(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader,
                  std::string& Body, TMemoryBudget::TClaim& Claim) const;

    // Shared with the connections, which may outlive a stop's wake-up.
    struct TStopState;

private:
    bool process_and_close_socket(socket_t sock) override;
    // The answer to a request whose Content-Length is over the limit or not
    // a length at all; false when the request may go on.
    bool RefusedByLength(const httplib::Request& req, httplib::Response& res) const;

    TLimits FLimits;
    std::shared_ptr<TStopState> FStop;
    TMemoryBudget& FBudget;
};

// A Content-Length as the header gives it: only digits, at most one value
// (one past what a size holds reads as the largest size). False for
// anything else (a sign, a list, a second differing value).
bool ParseContentLength(const httplib::Request& req, size_t& Length);

// The answer to a request that is refused: status and a plain text.
void AnswerRefused(httplib::Response& res, int status, const std::string& text);
// The text of the 413 for a body over the limit.
inline constexpr const char* cBodyTooLarge = "Request body too large";

// Makes Claim what handling Text will cost (EstimateRequestCost); false
// with res answered (413 when it never fits the budget, else 503).
bool ClaimForText(std::string_view Text, httplib::Response& res, TMemoryBudget::TClaim& Claim);
