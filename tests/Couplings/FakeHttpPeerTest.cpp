// The shared fake peer itself, written as the example of how coupling tests
// use it: canned answers per path, a handler that answers from the request,
// and what the peer recorded.
#include <gtest/gtest.h>

#include <httplib.h>

#include "FakeHttpPeer.h"
#include "uQVSoapClient.h"

// The third call to /nummer gets "<nr>2</nr>" again because the last canned answer repeats. The
// handler echoes the request body, so the CRLF after "<q>x</q>" in the expected text comes from
// the client's side of the round trip, not from the handler.
TEST(FakeHttpPeer, AnswersPerPathAndRecordsEveryRequest) {
    TFakeHttpPeer peer;
    // Canned answers are given in order; the last one repeats.
    peer.AddAnswer("/nummer", TFakeAnswer::Xml("<nr>1</nr>"));
    peer.AddAnswer("/nummer", TFakeAnswer::Xml("<nr>2</nr>"));
    // A handler computes the answer from the request.
    peer.SetHandler("/echo", [](const TFakeRequest& r) {
        // The soapaction header is looked up in lower case here. The client sends it as
        // "SOAPAction", so header lookup ignores case.
        return TFakeAnswer{201, {{"Content-Type", "text/plain"}, {"X-Seen", r.Header("soapaction")}}, r.Body, false};
    });

    EXPECT_EQ(TQVSoapClient::SimplySendRequest(peer.Url("/nummer"), "a", "<q/>"), "<nr>1</nr>");
    EXPECT_EQ(TQVSoapClient::SimplySendRequest(peer.Url("/nummer"), "a", "<q/>"), "<nr>2</nr>");
    EXPECT_EQ(TQVSoapClient::SimplySendRequest(peer.Url("/nummer"), "a", "<q/>"), "<nr>2</nr>");
    EXPECT_EQ(TQVSoapClient::SimplySendRequest(peer.Url("/echo"), "b", "<q>x</q>"), "<q>x</q>\r\n");

    httplib::Client http("127.0.0.1", peer.Port());
    // /wsdl/Service has no answers, so the peer replies 404. The request is still recorded: the
    // later checks find it under its path with the query split off.
    auto got = http.Get("/wsdl/Service?wsdl&x=1", {{"X-Test", "ja"}});
    ASSERT_TRUE(got);
    EXPECT_EQ(got->status, 404) << "a path without answers";
    auto echoed = http.Post("/echo", "body", "text/xml");
    ASSERT_TRUE(echoed);
    EXPECT_EQ(echoed->status, 201);
    // The direct POST sends no SOAPAction header, so Header returns an empty string for the
    // missing name and the handler echoes that as X-Seen.
    EXPECT_EQ(echoed->get_header_value("X-Seen"), "");

    // /nummer was hit 3 times and /echo 2 times (once by the SOAP client, once directly). With the
    // one 404 GET, that makes 6 recorded requests in all.
    EXPECT_EQ(peer.Count("/nummer"), 3);
    EXPECT_EQ(peer.Count("/echo"), 2);
    EXPECT_EQ(peer.Requests().size(), 6u);
    const TFakeRequest wsdl = peer.LastRequest("/wsdl/Service");
    EXPECT_EQ(wsdl.Method, "GET");
    EXPECT_EQ(wsdl.Query, "wsdl&x=1");
    EXPECT_EQ(wsdl.Version, "HTTP/1.1");
    // The header was sent as "X-Test", so a lower-case lookup must still find it.
    EXPECT_EQ(wsdl.Header("x-test"), "ja");
    // The REMOTE_ADDR entry that httplib's server puts among request headers is not among the
    // recorded ones.
    EXPECT_FALSE(wsdl.HasHeader("REMOTE_ADDR"));
    // SimplySendRequest sends the action "b" wrapped in double quotes.
    EXPECT_EQ(peer.Requests("/echo").front().Header("SOAPAction"), "\"b\"");
    // A path that never received a request has no last request, and asking for it throws rather
    // than returning an empty request.
    EXPECT_THROW(peer.LastRequest("/none"), std::runtime_error);
}

// The peer holds a hanging request open instead of answering. The client gives up after its read
// timeout of 0 s plus 200000 µs, yet the request has already been counted. Destroying the peer
// must release the handler still waiting, or the reset would block the test.
TEST(FakeHttpPeer, AHangingAnswerIsReleasedWhenThePeerStops) {
    auto peer = std::make_unique<TFakeHttpPeer>();
    peer->AddAnswer("/traag", TFakeAnswer::Hanging());
    httplib::Client http("127.0.0.1", peer->Port());
    http.set_read_timeout(0, 200000);
    EXPECT_FALSE(http.Post("/traag", "x", "text/xml"));
    EXPECT_EQ(peer->Count("/traag"), 1);
    peer.reset();  // returns: the handler still waiting is let go
}

// TClosedPort gives a port with nothing listening on it. The client therefore fails with a
// connection error instead of a timeout or an HTTP status.
TEST(FakeHttpPeer, ClosedPortRefuses) {
    TClosedPort closed;
    httplib::Client http("127.0.0.1", closed.Port());
    auto got = http.Get("/");
    EXPECT_FALSE(got);
    EXPECT_EQ(got.error(), httplib::Error::Connection);
}

// Close stops listening and Open listens again on the same port. The canned answers and the
// recorded requests survive both calls.
TEST(FakeHttpPeer, AClosedPeerRefusesUntilOpenedOnItsPort) {
    TFakeHttpPeer peer;
    peer.AddAnswer("/a", TFakeAnswer::Xml("<ok/>"));
    const int port = peer.Port();
    httplib::Client http("127.0.0.1", port);
    ASSERT_TRUE(http.Post("/a", "1", "text/xml"));
    peer.Close();
    auto refused = http.Post("/a", "2", "text/xml");
    EXPECT_FALSE(refused);
    EXPECT_EQ(refused.error(), httplib::Error::Connection);
    peer.Open();
    EXPECT_EQ(peer.Port(), port);
    auto again = http.Post("/a", "3", "text/xml");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->body, "<ok/>");
    // What it was told and what it received stay.
    const auto requests = peer.Requests("/a");
    // Only the first and third POSTs reached the peer; the refused one was never recorded, so the
    // second recorded body is "3".
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].Body, "3");
}

TEST(FakeHttpPeer, SplitMultipartRelated) {
    using namespace std::string_literals;
    // The s suffix keeps the embedded NUL byte; a plain literal would end the string there.
    // "--b1x" is not a delimiter because the boundary is followed by "x", so it stays inside the
    // second part's content.
    const std::string body =
        "--b1\r\nContent-Type: application/xop+xml\r\nContent-ID: <root>\r\n\r\n<env/>\r\n"
        "--b1\r\nContent-ID: <att>\r\n\r\n\x00\r\n--b1x\r\n--b1--\r\n"s;
    TFakeRequest r;
    // The boundary is taken from the quoted parameter, even though the media type is written with
    // capitals.
    r.Headers = {{"Content-Type", "Multipart/Related; boundary=\"b1\"; type=\"application/xop+xml\""}};
    r.Body = body;
    const TMultipartRelated m = SplitMultipartRelated(r);
    EXPECT_EQ(m.Boundary, "b1");
    ASSERT_EQ(m.Parts.size(), 2u);
    EXPECT_EQ(m.Parts[0].Header("content-id"), "<root>");
    EXPECT_EQ(m.Parts[0].Content, "<env/>");
    // The 8 bytes are the NUL, the CRLF and "--b1x". Only the CRLF just before a real delimiter is
    // dropped from a part's content.
    EXPECT_EQ(m.Parts[1].Content, std::string("\x00\r\n--b1x", 8));
    EXPECT_TRUE(m.Closed);
    // The epilogue is whatever follows the closing "--b1--".
    EXPECT_EQ(m.Epilogue, "\r\n");
    // Cut off before the closing delimiter: the parts found so far, not closed.
    const TMultipartRelated cut = SplitMultipartRelated(body.substr(0, body.size() - 9), "b1");
    EXPECT_EQ(cut.Parts.size(), 1u);
    EXPECT_FALSE(cut.Closed);
    // Without any delimiter there is no part at all, not one part holding the whole text.
    EXPECT_TRUE(SplitMultipartRelated("no delimiter", "b1").Parts.empty());
}
