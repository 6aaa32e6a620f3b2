// The listener's HTTP server: cpp-httplib's, with each connection read
// through a stream of our own, so that no client can make a request cost
// unbounded memory or time, nor hold off a stop:
// - connections are counted (TConnectionQueue): one past the bound, or one
//   for which no thread can be had, is answered 503 at once
//   (TConnectionRefuser);
// - the head has a deadline and the body a least rate (TRequestTimer): a
//   client slower than that is answered 408;
// - the request line and headers are limited in count and size (414,
//   431); what a head holds past a small part is taken from the room in
//   memory that the connections' heads and bodies share (503 when it has
//   none), as many times over as the library and the handler hold it;
// - a body is read by the handler through ReadBody into a TBodySpool,
//   which holds no memory budget; it is refused with 413 as soon as it
//   passes the limit, chunked or not; a Content-Length over the limit is
//   refused from the header, before any of the body; a method whose body
//   only the library would read (and answer 400) is answered 400 before
//   that;
// - once a stop has begun, a connection that is still sending its request
//   is closed after a short grace, and a request waiting for the memory
//   budget is answered 503; a request already admitted is answered;
// - no text of a client's reaches the library's regular expressions, which
//   recurse once per character (a few KB of text take megabytes of the
//   thread's stack, resident while the thread lives): routing sees a
//   constant path (the handler gets the real one), a Range header never
//   reaches the library (answers are sent whole), and a multipart form body
//   is answered 415 before it is read.
#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "uBodySpool.h"
#include "uConnectionQueue.h"
#include "uMemoryBudget.h"
#include "uRequestTimer.h"

class TKormHttpServer : public httplib::Server {
public:
    struct TLimits {
        size_t MaxBodySize = 64u * 1024u * 1024u;
        // Header lines after the request line.
        int MaxHeaders = 100;
        // The request line and headers together.
        size_t MaxHeadBytes = 1024u * 1024u;
        // The request line, its CR LF included. The longest that clients of
        // this service send (an endpoint, ?wsdl, a health page, in absolute
        // form through a proxy) is under 100 bytes; the library and the
        // handler hold the line some ten times over (the line, the target,
        // the path decoded, the query, log lines), so at this length it
        // stays within what a connection is counted at.
        size_t MaxRequestLine = 1024;
        std::chrono::milliseconds StopGrace{3000};
        TRequestTimeouts Timeouts;
        size_t MaxConnections = 1024;
        // What the connections' heads (past cFreeHead each, cHeadCopies
        // times over) and bodies (up to TBodySpool::cInMemory each) hold in
        // memory together while they arrive.
        size_t SendingMemory = 64u * 1024u * 1024u;
        TThreadMaker MakeThread = MakeDetachedThread;
    };
    // A head holds this much without taking from the room: it is within
    // what a connection is counted at (cMemoryPerConnection).
    static constexpr size_t cFreeHead = 8u * 1024u;
    // Past that, each byte of a head takes this many from the room: the
    // library holds a head's headers about twice (its line reader, the
    // parsed headers), as measured.
    static constexpr size_t cHeadCopies = 2;

    // Budget: shared with the rest of the program; its waiting admissions
    // are refused once the server stops.
    TKormHttpServer(const TLimits& Limits, TMemoryBudget& Budget);
    ~TKormHttpServer() override;

    // From now on a connection that waits for its client ends within the
    // grace. Call before stop().
    void BeginStop();

    // Serves every request, whatever its method and path: WithoutBody those
    // whose body the library never reads (GET, HEAD, OPTIONS), WithBody the
    // others, which read theirs through ReadBody.
    void HandleAll(Handler WithoutBody, HandlerWithContentReader WithBody);

    // The room in memory that the connections' heads and bodies share
    // while they arrive: a request's TBodySpool takes from it.
    TMemoryRoom& SendingRoom() { return *FRoom; }

    // Reads the request's body through the handler's reader into Body.
    // False with res answered 413 when it passes the limit, 400 when it
    // could not be read whole, or 503 when it could not be kept (Body's
    // Error says why).
    bool ReadBody(httplib::Response& res, const httplib::ContentReader& reader, TBodySpool& Body) const;

    // Shared with the connections, which may outlive a stop's wake-up.
    struct TStopState;

private:
    bool process_and_close_socket(socket_t sock) override;
    // The answer to a request refused from its head: a Content-Length over
    // the limit or not a length at all, or a multipart form body; false when
    // the request may go on.
    bool RefusedFromHead(const httplib::Request& req, httplib::Response& res) const;

    TLimits FLimits;
    std::shared_ptr<TStopState> FStop;
    // Shared with the connections, as the stop state is.
    std::shared_ptr<TMemoryRoom> FRoom;
    TMemoryBudget& FBudget;
    TConnectionRefuser FRefuser;
};

// A Content-Length as the header gives it: only digits, at most one value
// (one past what a size holds reads as the largest size). False for
// anything else (a sign, a list, a second differing value).
bool ParseContentLength(const httplib::Request& req, size_t& Length);

// The answer to a request that is refused: status and a plain text.
void AnswerRefused(httplib::Response& res, int status, const std::string& text);
// The text of the 413 for a body over the limit.
inline constexpr const char* cBodyTooLarge = "Request body too large";
// The text of the 413 for a message whose handling alone would pass the
// memory budget.
inline constexpr const char* cTooLargeToProcess = "Request too large to process";
// The answer to a request that cannot be taken now (503, to be tried again).
void AnswerBusy(httplib::Response& res);
