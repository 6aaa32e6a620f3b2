// The outside ZS-DMS system (StUF-ZKN 03.10 on StUF 03.01) on a
// TFakeHttpPeer, answering as the real one does:
// - free messages (Di02): a Du02 with a fresh identificatie;
// - notices (Lk01): a Bv03 whose crossRefnummer is the request's
//   referentienummer; it keeps the cases created and the documents added;
// - questions (Lv01): a zakLa01 with a case's details or its documents, an
//   edcLa01 with one document.
// Every request is checked namespace-aware: well-formed, a SOAP 1.1
// Envelope, the message element and prefixes in the StUF-ZKN, StUF, BG,
// xsi and xmime namespaces, the SOAP action of the operation, the address
// of its kind, the stuurgegevens of the operation. A request that fails a
// check is answered with HTTP 500 and its reason is kept in Fouten().
//
//     TFakeHttpPeer peer;
//     TFakeZsDms zsdms(peer);
//     ... zsdms_externe_adres_ontvangasynchroon = zsdms.KennisgevingUrl() ...
//     EXPECT_THAT(zsdms.Fouten(), IsEmpty());
//     EXPECT_EQ(zsdms.Calls().back().Operatie, "creeerZaak_Lk01");
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "FakeHttpPeer.h"

class TFakeZsDms {
public:
    explicit TFakeZsDms(TFakeHttpPeer& Peer, std::string VraagPad = "/zsdms/beantwoordvraag",
                        std::string KennisgevingPad = "/zsdms/ontvangasynchroon",
                        std::string VrijPad = "/zsdms/vrijeberichten");

    std::string VraagUrl() const { return FPeer.Url(FVraagPad); }
    std::string KennisgevingUrl() const { return FPeer.Url(FKennisgevingPad); }
    std::string VrijUrl() const { return FPeer.Url(FVrijPad); }
    // The settings that aim the coupling (supplier Orlenvale) at this fake,
    // with the sender and receiver it checks.
    std::vector<std::pair<std::string, std::string>> Instellingen() const {
        return {{"zsdms_externe_leverancier", "Orlenvale"},
                {"zsdms_externe_adres_beantwoordvraag", VraagUrl()},
                {"zsdms_externe_adres_ontvangasynchroon", KennisgevingUrl()},
                {"zsdms_externe_adres_vrijeberichten", VrijUrl()},
                {"zsdms_externe_zender_organisatie", "0363"},
                {"zsdms_externe_zender_applicatie", "KORM"},
                {"zsdms_externe_ontvanger_organisatie", "0363"},
                {"zsdms_externe_ontvanger_applicatie", "DMS"}};
    }

    // What the peer does wrong from now on.
    enum class TStoring {
        Geen,
        Berichtcode,     // answers carry another berichtcode
        CrossRefnummer,  // a Bv03 names another reference number
        LeegId,          // a Du02 without identificatie
        Http500,         // every answer is a StUF fault with HTTP 500
        Vervolgvraag,    // questions say more objects follow
        AndereId         // questions answer another object
    };
    void SetStoring(TStoring Storing);

    // A document the system holds (added by voegZaakdocumentToe_Lk01 or by
    // the test); Inhoud is the bytes.
    struct TDocument {
        std::string Identificatie, ZaakIdentificatie, Type, Titel, Beschrijving, Auteur, Vertrouwelijkheid;
        std::string Bestandsnaam, ContentType, Formaat, Creatiedatum, Inhoud, Link;
    };
    void AddDocument(TDocument Document);
    std::vector<TDocument> Documenten() const;
    // A case the system holds (created by creeerZaak_Lk01 or by the test).
    struct TZaak {
        std::string Identificatie, Omschrijving, Body;
    };
    void AddZaak(TZaak Zaak);
    std::vector<TZaak> Zaken() const;

    // A request as received.
    struct TCall {
        std::string Operatie;  // the SOAP action's last part
        std::string Referentienummer;
        std::string Body;  // the whole request
    };
    std::vector<TCall> Calls() const;
    // The operations received, in order.
    std::vector<std::string> Operaties() const;
    // Why requests were refused; empty when all passed the checks.
    std::vector<std::string> Fouten() const;

    struct TState;

private:
    TFakeHttpPeer& FPeer;
    std::string FVraagPad, FKennisgevingPad, FVrijPad;
    std::shared_ptr<TState> FState;
};
