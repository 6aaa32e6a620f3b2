// The case and location-dossier coupling with Squit XO. In Squit XO a
// company establishment is a location dossier and a permit procedure a
// case; a subject is linked to its dossier by SUBJECT.SXOLOCDSLEUTEL and a
// case to a Squit XO case by ZAAK.SXOZAAKSLEUTEL.
//
// Every message goes through the transport (dmSquitXOCustomClientKoppeling)
// with its settings header; the waiting window shows progress unless the
// transport runs inside a web server. Values put into a message are
// escaped, except a caller's own XML (PutBeoordelingen).
//
// Sources by theme: dmSquitXOClientKoppeling.cpp (fragments, questions and
// outgoing messages), dmSquitXOClientKoppelingImport.cpp (case import) and
// dmSquitXOClientKoppelingSync.cpp (company synchronisation).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "SysUtils.h"
#include "dmSquitXOCustomClientKoppeling.h"
#include "uSxoDocument.h"

class TmodSquitXOClientKoppeling {
public:
    TmodSquitXOClientKoppeling() = default;
    virtual ~TmodSquitXOClientKoppeling() = default;

    // ---- document fragments (area 1)
    // Sends each fragment in list order; True only when every one answered
    // True. The first that raises ends the run.
    bool PutFragmenten(const std::vector<std::unique_ptr<TSxoDocument>>& Fragmenten);
    bool PutFragment(const TSxoDocument& Fragment);
    // The text of an .rtf file (extension in lower case), its lines joined
    // with CR LF after each one, XML-escaped.
    static std::string LoadRtfFragment(const std::string& Document);

    // ---- questions: the result of the call; on True the out text holds
    // Squit XO's answer.
    bool GetZaak(const std::string& SxoSleutel, std::string& Zaak);
    bool GetZakenLijst(std::string& ZakenLijst);
    bool GetZakenLijst(TDateTime StartDatum, TDateTime EindDatum, std::string& ZakenLijst);
    bool GetLocatieDossier(int GebiedID, int SxoSleutel, std::string& LocDXML);
    bool GetLocatieDossierLijst(int GebiedID, TSxoLocDStatus Filter, std::string& LocDLijstXML);
    bool GetReferentieTabel(int GebiedID, const std::string& Tabelnaam, std::string& ReferentieTabelXML);
    bool GetReferentieTabellen(int GebiedID, std::string& ReferentieTabellenXML);

    // ---- updates
    // Sends a process as a new Squit XO case; SxoSleutel is its new key.
    bool PutZaak(int ProcesNr, std::string& SxoSleutel);
    bool SluitZaak(int ProcesID);
    bool PutLocatieDossier(int SubjectNr);
    bool PutBeoordelingen(const std::string& BeoordelingenXML, std::string& Error);
    // Warns about Korm users whose login name is no Squit XO actor.
    void ControleerInlogNamen(int GebiedID);

    // The messages of PutZaak and PutLocatieDossier, and one person's block.
    std::string MaakZaak(int ProcesNr);
    std::string MaakLocatieDossierXML(int SubjectNr);
    std::string MaakBetrokkeneXML(int PersoonID);

    // ---- case import
    // Imports one case by its key (as main case) and returns the subject.
    int UpdateSquitSubjectFromSquit(int SXOZaakNummer);
    // Imports one case; -1 for a key that is not given. The texts are the
    // fetched case documents (filled here when they come in empty).
    int UpdateSquitSubjectFromSquit(int SXODeelZaakNummer, int SXOHoofdzaakNummer, std::string& DeelzaakXML,
                                    std::string& HoofdzaakXML);
    // Asks a date range and imports every case of it.
    void SynchroniseerSquit();
    static int GetRolNrFromSxoRol(const std::string& SxoRol);

    // ---- company synchronisation
    // Writes a location dossier into the subject and its company and commits;
    // IsNew also fills the ORG_ columns of a subject just created.
    void UpdateSubjectBedrijf(int SubjectID, const std::string& LocDXML, bool IsNew);
    // Refreshes a linked subject from its dossier (unless Korm leads in its
    // area or it has running processes); returns the dossier key.
    int UpdateSquitSubjectFromKORM(int SubjectID);

private:
    TmodSquitXOCustomClientKoppeling& Transport();
    // A question or update with the settings of that kind for the area.
    bool Call(int GebiedID, TSxoServiceType Soort, const std::string& Bericht, std::string& Antwoord);
    static std::string GetSxoSleutelFromAntwoord(const std::string& Antwoord);
    std::string GetBeschrijving(const char* Tabel, int ID);

    // Steps of the case import.
    void HaalZaakOp(int SxoSleutel, std::string& ZaakXML);
    int KoppelOfMaakSubject(int LocDNummer, std::string& LocDXML, bool& IsNew);
    int MatchBedrijf(const std::string& LocDXML);
    int InsertBedrijfFromLocatieDossier(const std::string& LocDXML);
    void AddOrUpdateZaak(int SubjectID, int SXOZaakNummer, const std::string& HoofdzaakXML,
                         const std::string& DeelzaakXML, bool UpdateOnly, bool BasisIsHoofdzaak);
};

extern std::unique_ptr<TmodSquitXOClientKoppeling> modSquitXOClientKoppeling;
