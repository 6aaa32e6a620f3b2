// A fake eDocs document service on a TFakeHttpPeer, answering as the real
// one does (answers from tests/fixtures/edocs/). It keeps what it is sent:
// registered documents (with their attachment bytes), added versions and
// registered and closed cases; every operation is told apart by its SOAP
// action.
//
//     TFakeHttpPeer peer;
//     TFakeEDocs edocs(peer);
//     ... edocs_server_adres = edocs.Url() ...
//     edocs.SetGeenInhoud(2);   // the next two registrations keep no content
//     ... AddDocument ...
//     EXPECT_EQ(edocs.Registraties().size(), 3u);
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "FakeHttpPeer.h"

class TFakeEDocs {
public:
    explicit TFakeEDocs(TFakeHttpPeer& Peer, std::string Pad = "/edocs");

    std::string Url() const { return FPeer.Url(FPad); }

    // A document as the fake holds it.
    struct TDocument {
        std::string Id;
        std::string Type = "bijlage";
        std::string Omschrijving, Auteur, Vertrouwelijkheid = "INTERN", Zaak;
        std::string RegistratieDatum = "2024-03-05";
        std::string ContentType;   // as the service stores it, e.g. ".pdf" or "application/pdf"
        std::string Bestandsnaam;  // sent as it is (attribute-escaped)
        std::vector<std::string> Versies;  // the content of version 1, 2, ...
        bool GeenInhoud = false;           // versions come back without content
    };
    void AddDocument(TDocument Document);
    TDocument Document(const std::string& Id) const;

    // How versions are answered: content inline in base64, or as an MTOM
    // attachment behind a "uuid:" boundary.
    enum TVorm { vmInline, vmMtom };
    void SetVorm(TVorm Vorm);
    // The next Aantal registered documents keep no content.
    void SetGeenInhoud(int Aantal);
    // Every registration from now on is answered so (the document is still kept).
    void SetRegistratieAntwoord(TFakeAnswer Antwoord);
    // From the N-th registration request from now on (1: the next one) every
    // registration fails with an eDocs fault (HTTP 500) and is not kept.
    void SetRegistratieFoutVanaf(int N);
    // zaakRegistreren from now on answers a fault with this foutCode (HTTP
    // 500); a case registered twice always gets "BESTAANDE ZAAK".
    void SetZaakFout(std::string FoutCode);

    // A registration as received.
    struct TRegistratie {
        std::string Boundary;           // from the request's Content-Type
        std::string RootContentID;      // of the first part
        std::string RootContentType;
        std::string Envelope;           // the first part's content
        std::string AttachmentContentID;
        std::string AttachmentContentType;
        std::string Attachment;         // the second part's bytes
        std::string Href;               // of the XOP include
        std::string Bestandnaam, ContentType;  // attributes of documentInhoud
        std::string Gebruiker, Wachtwoord, Subject;
        std::string Type, Omschrijving, Auteur, Vertrouwelijkheid, Zaak;
        bool Gesloten = false;          // the closing delimiter was there
    };
    std::vector<TRegistratie> Registraties() const;
    // Versions added: the document id and the decoded content.
    struct TNieuweVersie {
        std::string Id, Inhoud, Bestandnaam, ContentType;
    };
    std::vector<TNieuweVersie> NieuweVersies() const;
    // Cases: number and type code; closed: number and end date.
    std::vector<std::pair<std::string, std::string>> Zaken() const;
    std::vector<std::pair<std::string, std::string>> GeslotenZaken() const;
    // How often each operation was asked.
    int Aantal(const std::string& Operatie) const;

    struct TState;

private:
    TFakeHttpPeer& FPeer;
    std::string FPad;
    std::shared_ptr<TState> FState;
};
