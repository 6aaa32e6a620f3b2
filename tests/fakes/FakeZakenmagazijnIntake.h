// A fake case store (Zakenmagazijn) on a TFakeHttpPeer, answering as the real
// one does: a case detail question for a known case gets its details, for an
// unknown one the not-found fault (HTTP 500); a registration (the
// multiplerequest) is kept and answered with "operatie succesvol".
//
//     TFakeHttpPeer peer;
//     TFakeIntakeZakenmagazijn zm(peer);
//     ... zakenmagazijn_server_adres_base = zm.BaseUrl() ...
//     zm.AddZaak("HOR.24.00001");          // known beforehand
//     EXPECT_EQ(zm.Zaken().size(), 1u);    // registered since
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "FakeHttpPeer.h"

class TFakeIntakeZakenmagazijn {
public:
    explicit TFakeIntakeZakenmagazijn(TFakeHttpPeer& Peer, std::string Basis = "/zm");

    // The base address; the service path follows it.
    std::string BaseUrl() const { return FPeer.Url(FBasis); }

    // A case registered as the fake received it.
    struct TZaak {
        std::string Identificatie, Bin, Bsn, Omschrijving, Zaaktypecode, EinddatumGepland;
    };
    // Makes a case known (as if registered before).
    void AddZaak(const std::string& Identificatie);
    std::vector<TZaak> Zaken() const;
    // How many case detail questions were asked.
    int Vragen() const;

    struct TState;

private:
    TFakeHttpPeer& FPeer;
    std::string FBasis;
    std::shared_ptr<TState> FState;
};
