// GBA-V, the national person registry's online service: one LRD+ 1.1
// question for a person by BSN, the answer turned into the internal person
// record (uitgbav "true").
//
// Per-area settings: gba_leverancier_brs ("Centric": the Centric header and
// action "Vraag"), gba_server_adres_gba-v, gba_gba-v_gebruiker, _afdeling,
// _afnemerscode, _applicatie (the Centric header), gba_gba-v_soapactie (the
// action for other suppliers) and gba_gba-v_namespace (the LRD+ 1.1
// namespace when it differs from the published one).
#pragma once

#include <string>

class TXmlDocument;

// The LRD+ 1.1 namespace as the registry agency publishes it.
inline constexpr const char* cLrdPlus11Namespace = "http://www.bprbzk.nl/GBA/LRDPlus/version1.1";

class TGbaVClient {
public:
    explicit TGbaVClient(int Gebied);

    // True with the person record in Persoon; False with the reason in Error
    // and "<person/>" in Persoon. Transport failures raise.
    bool GetPersoon(const std::string& BSNummer, std::string& Persoon, std::string& Error);

    // The question for a BSN, as it is sent.
    std::string MaakVraag(const std::string& BSNummer) const;

private:
    std::string MaakCentricHeader() const;
    void LeesAntwoord(const std::string& Antwoord, std::string& Persoon, std::string& Error) const;
    bool ControleerResultaat(const TXmlDocument& Doc, std::string& Error) const;
    std::string MaakPersoon(const TXmlDocument& Doc) const;

    int FGebied;
    bool FIsCentric;
    std::string FServerAddress;
    std::string FNamespace;
    std::string FSoapAction;
};
