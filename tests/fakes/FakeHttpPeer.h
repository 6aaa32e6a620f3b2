// A small HTTP(S) server on 127.0.0.1 that stands in for an outside service
// in tests. It knows no service: a test tells it, per path, what to answer
// (canned answers, or a handler that computes one from the request), and
// afterwards reads what was sent to it.
//
//     TTestCertificate cert;                       // only for HTTPS
//     TFakeHttpPeer peer(&cert);                   // listening at once
//     peer.AddAnswer("/Zaaknummer", TFakeAnswer::Xml(Fixture("zakenmagazijn/nummer.xml")));
//     peer.AddAnswer("/Zaaknummer", {503, {}, ""}); // then 503, repeated
//     modKormIniFile->AddIni("soap_cafile", cert.CaFile());
//     ... call the code under test with peer.Url("/Zaaknummer") ...
//     EXPECT_EQ(peer.Count("/Zaaknummer"), 1);
//     EXPECT_EQ(peer.LastRequest("/Zaaknummer").Header("SOAPAction"), "\"nieuwZaaknummer\"");
//
// Every request is recorded before it is answered. A path without answers
// gets 404 with an empty body. The destructor releases hanging answers,
// stops the server and joins its threads. All members are thread-safe.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "TestSupport.h"

using TFakeHeaders = std::vector<std::pair<std::string, std::string>>;

// The first value of a header by name (any letter case); '' when absent.
std::string FakeHeader(const TFakeHeaders& Headers, std::string_view Name);

// One request as the peer received it.
struct TFakeRequest {
    std::string Method;   // "POST"
    std::string Path;     // "/ZaaknummerService", without the query
    std::string Query;    // the text after "?", '' when none
    std::string Version;  // "HTTP/1.1"
    TFakeHeaders Headers;  // sorted by name; each as received
    std::string Body;      // the raw bytes
    std::string Header(std::string_view Name) const { return FakeHeader(Headers, Name); }
    bool HasHeader(std::string_view Name) const;
};

// One answer of the peer.
struct TFakeAnswer {
    int Status = 200;
    TFakeHeaders Headers;  // Content-Type among them, when wanted
    std::string Body;      // the raw bytes
    bool Hang = false;     // sends nothing until the peer stops (a read time-out)
    bool NeverEnds = false;  // sends Body over and over, without a length, until the client goes


    // An XML answer, Content-Type "text/xml; charset=utf-8".
    static TFakeAnswer Xml(std::string Body, int Status = 200);
    static TFakeAnswer Hanging();
    // A broken peer: 200, and Body again and again for as long as it is read.
    static TFakeAnswer Endless(std::string Body);
};

using TFakeHandler = std::function<TFakeAnswer(const TFakeRequest&)>;

// A CA and a server certificate signed by it, made at test time. Names are
// the server certificate's subject alternative names: an IPv4 address as an
// IP entry, anything else as a DNS name. With Ca, the server certificate is
// signed by that one's CA instead (CaFile is then that CA's file).
class TTestCertificate {
public:
    explicit TTestCertificate(const std::vector<std::string>& Names = {"127.0.0.1", "localhost"},
                              const TTestCertificate* Ca = nullptr);
    ~TTestCertificate();
    TTestCertificate(const TTestCertificate&) = delete;
    TTestCertificate& operator=(const TTestCertificate&) = delete;

    // PEM file of the CA, for configuration key soap_cafile.
    const std::string& CaFile() const { return FCaFile; }

    struct TImpl;
    const TImpl& Impl() const { return *FImpl; }

private:
    std::unique_ptr<TImpl> FImpl;
    testsupport::TempDir FDir;
    std::string FCaFile;
};

class TFakeHttpPeer {
public:
    // Listens on 127.0.0.1 at a port it picks: over TLS with the
    // certificate's server certificate when one is given.
    explicit TFakeHttpPeer(const TTestCertificate* Certificate = nullptr);
    ~TFakeHttpPeer();
    TFakeHttpPeer(const TFakeHttpPeer&) = delete;
    TFakeHttpPeer& operator=(const TFakeHttpPeer&) = delete;

    int Port() const { return FPort; }
    // "http://127.0.0.1:<port>" (or https) followed by Path.
    std::string Url(std::string_view Path = "/") const;

    // Close stops listening: every connection is refused, and the port
    // stays the peer's, until Open listens on it again. Answers, handlers
    // and the requests received so far are kept. (Close waits for answers
    // in progress; a hanging one is released only by the destructor.)
    void Close();
    void Open();

    // Answers for a path, given in the order added; the last one repeats.
    void AddAnswer(const std::string& Path, TFakeAnswer Answer);
    // Answers a path from each request instead (replaces its answers).
    void SetHandler(const std::string& Path, TFakeHandler Handler);

    // Every request so far in the order of arrival; or those of one path.
    std::vector<TFakeRequest> Requests() const;
    std::vector<TFakeRequest> Requests(const std::string& Path) const;
    int Count(const std::string& Path) const;
    // The last request of a path; the test fails (an exception) when none.
    TFakeRequest LastRequest(const std::string& Path) const;

    struct TImpl;

private:
    std::unique_ptr<TImpl> FImpl;
    int FPort = 0;
    bool FTls = false;
};

// A loopback port where nothing listens, refusing connections for as long
// as the object lives (the port stays bound, so nobody else takes it).
class TClosedPort {
public:
    TClosedPort();
    ~TClosedPort();
    TClosedPort(const TClosedPort&) = delete;
    TClosedPort& operator=(const TClosedPort&) = delete;
    int Port() const { return FPort; }
    std::string Url(std::string_view Path = "/") const;

private:
    int FSocket = -1;
    int FPort = 0;
};

// One part of a multipart body: its header lines and its content bytes.
struct TMimePart {
    TFakeHeaders Headers;
    std::string Content;
    std::string Header(std::string_view Name) const { return FakeHeader(Headers, Name); }
};

struct TMultipartRelated {
    std::string Boundary;
    std::vector<TMimePart> Parts;
    bool Closed = false;   // the closing delimiter "--boundary--" was found
    std::string Epilogue;  // what follows the closing delimiter
};

// Splits a recorded MTOM request into its parts, the boundary taken from
// its Content-Type. A body that does not start with a delimiter line gives
// no parts.
TMultipartRelated SplitMultipartRelated(const TFakeRequest& Request);
TMultipartRelated SplitMultipartRelated(std::string_view Body, std::string_view Boundary);
