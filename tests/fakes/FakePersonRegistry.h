// Fake person-registry services on a TFakeHttpPeer, answering as the real
// ones do:
// - TFakeStUFbg: the registry's StUF-BG 02.04 services. Questions (Lv01) are
//   answered per BSN with the La01 the test gives (an La01 without PRS for
//   other BSNs); notices (Lk01) with a Bv01 unless told otherwise.
// - TFakeBroker: the maker's broker for person data (DariDuz). It decodes
//   each call's settings and message; a question gets the record set for
//   its sofinummer ("<person/>" for others), a notice an empty reply.
//
//     TFakeHttpPeer peer;
//     TFakeBroker broker(peer);
//     broker.SetPersoon("012345678", "<person>...</person>");
//     ... gba_callgbaservice_address = broker.Url() ...
//     EXPECT_EQ(broker.Calls()[0].Message, MaakPersoonVerzoek(...));
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "FakeHttpPeer.h"

class TFakeStUFbg {
public:
    explicit TFakeStUFbg(TFakeHttpPeer& Peer, std::string VraagPad = "/stufbg/synchroon",
                         std::string KennisgevingPad = "/stufbg/asynchroon");

    std::string VraagUrl() const { return FPeer.Url(FVraagPad); }
    std::string KennisgevingUrl() const { return FPeer.Url(FKennisgevingPad); }

    // The answer to questions for the BSN (the first bsn-nummer asked).
    void SetAntwoord(const std::string& BSN, TFakeAnswer Antwoord);
    // Every notice from now on is answered so.
    void SetKennisgevingAntwoord(TFakeAnswer Antwoord);

    // A confirmation, and a StUF fault with the description (both HTTP 200).
    static TFakeAnswer Bv01();
    static TFakeAnswer Fo01(const std::string& Omschrijving);

    // A notice as received.
    struct TKennisgeving {
        std::string Mutatiesoort, IndicatorOvername;
        std::string SleutelVerzendend, SleutelOntvangend;  // StUF attributes of the PRS
        std::string Body;                                   // the whole request
    };
    std::vector<TKennisgeving> Kennisgevingen() const;
    int Vragen() const { return FPeer.Count(FVraagPad); }

    struct TState;

private:
    TFakeHttpPeer& FPeer;
    std::string FVraagPad, FKennisgevingPad;
    std::shared_ptr<TState> FState;
};

class TFakeBroker {
public:
    explicit TFakeBroker(TFakeHttpPeer& Peer, std::string Pad = "/dariduz");

    std::string Url() const { return FPeer.Url(FPad); }

    // The reply to questions whose sofinummer is Sleutel.
    void SetPersoon(const std::string& Sleutel, std::string Record);
    // Every answer from now on reports this error (the broker's fault in succes).
    void SetFout(std::string Melding);
    // Questions from now on get an empty message.
    void SetLeegAntwoord();

    // A call as received, its base64 contents decoded.
    struct TCall {
        std::string SoapAction;   // the header, without its quotes
        std::string MessageName;  // local name of the body element
        std::string Namespace;    // its namespace
        std::string Settings, Message, Action;
    };
    std::vector<TCall> Calls() const;

    struct TState;

private:
    TFakeHttpPeer& FPeer;
    std::string FPad;
    std::shared_ptr<TState> FState;
};
