// The maker's CallSxo broker service with a Squit XO behind it, for tests.
// It takes the broker envelope, decodes the settings and the message, and
// answers by the message's root element from tests/fixtures/squitxo/:
// "<root>_<key>.xml" when the message names a key (sxoSleutel or
// locatieDossierNr) and that file exists, else "<root>.xml". A test may
// answer a root itself. A message without an answer gets a broker error.
//
//     TFakeSquitXO sxo;
//     db.SetInstelling("squit_callsxoservice_address", sxo.Url());
//     ... the coupling asks for case 5001: getZakenLijst_5001.xml answers ...
//     EXPECT_EQ(sxo.Count("getZakenLijst"), 1);
//     EXPECT_THAT(sxo.Last("putZaak").Message, HasSubstr("<zaakType>"));
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "FakeHttpPeer.h"

class TFakeSquitXO {
public:
    TFakeSquitXO();

    // The broker's address (for setting squit_callsxoservice_address).
    std::string Url() const { return FPeer.Url("/CallSxo"); }

    // What the service got: the root element of the message (local name;
    // '' when it was no XML), both decoded texts, and the envelope's names.
    struct TCall {
        std::string Root;
        std::string Key;  // sxoSleutel or locatieDossierNr, when given
        std::string Settings;
        std::string Message;
        std::string SoapAction;
        std::string BodyElement;    // local name of the body's element
        std::string BodyNamespace;  // its namespace URI
    };
    std::vector<TCall> Calls() const;
    int Count(const std::string& Root) const;
    // The last call with that root; the test fails (an exception) when none.
    TCall Last(const std::string& Root) const;

    // Answers every message with that root with Text (instead of a fixture).
    void SetAnswer(const std::string& Root, const std::string& Text);
    // Answers with a broker error text instead.
    void SetError(const std::string& Root, const std::string& Error);

    TFakeHttpPeer& Peer() { return FPeer; }

private:
    TFakeAnswer Answer(const TFakeRequest& Request);

    mutable std::mutex FLock;
    std::vector<TCall> FCalls;
    std::map<std::string, std::string> FAnswers;
    std::map<std::string, std::string> FErrors;
    TFakeHttpPeer FPeer;
};
