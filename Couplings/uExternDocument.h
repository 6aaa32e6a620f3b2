// A document that lives in an outside document system (eDocs, a ZS-DMS),
// held in memory, and its record in DOCUMENT for a subject: as a reference
// to the outside system or as a copy in the subject's folder.
#pragma once

#include <string>

#include "SysUtils.h"

// The document kinds of the municipal document service; the last one is
// out of alphabetical order.
enum TDocumentType {
    dtAanbieding, dtAangifte, dtAankondiging, dtAanslag, dtAantekening, dtAanvraag,
    dtAanwijzing, dtActualiteitenverzoek, dtAdvies, dtAfspraak, dtAgenda, dtAgendapost,
    dtAmendement, dtAnnulering, dtAntwoordbrief, dtAttenderingsform, dtBasisdocument, dtBeschikking,
    dtBesluit, dtBesluitenlijst, dtBevestiging, dtBezwaar, dtBijlage, dtBwAgendapost,
    dtConceptbeschikking, dtContract, dtCorrespondentie, dtDoorgeleiding, dtFactuur, dtFoto,
    dtFysiekDocument, dtGecomprimeerdeMap, dtGemeenteblad, dtInitiatiefvoorstel, dtInkooporder, dtInstemming,
    dtInterpellatieverzoek, dtKlacht, dtMachtiging, dtMededeling, dtMelding, dtMotie,
    dtNotitie, dtOfferte, dtOnderzoek, dtOntwerpbeschikking, dtOvereenkomst, dtPresentatie,
    dtPrive, dtRaadsvoorstel, dtRapport, dtReboundform, dtRegelingVanWerkzaamheden, dtSamenvatting,
    dtSchriftelijkeVraag, dtSecretarisaantek, dtSpreadsheet, dtTekening, dtToezegging, dtUitnodiging,
    dtVerklaring, dtVerslag, dtVerzoek, dtVraag, dtZaak, dtZienswijze,
    dtTweeMinutendebat
};
constexpr int DocumentTypeCount = 67;
static_assert(dtTweeMinutendebat == DocumentTypeCount - 1);

// The eDocs text of each kind, in the order of TDocumentType.
extern const char* const DocumentTypeStrings[DocumentTypeCount];

class TExternDocument {
public:
    TExternDocument();
    virtual ~TExternDocument();

    const std::string& Auteur() const { return FAuteur; }
    void SetAuteur(const std::string& v) { FAuteur = v; }
    // The file name without folder, with extension.
    const std::string& Bestandsnaam() const { return FBestandnaam; }
    void SetBestandsnaam(const std::string& v) { FBestandnaam = v; }
    const std::string& ContentType() const { return FContentType; }
    void SetContentType(const std::string& v) { FContentType = v; }
    // The document's id in the outside system (DOCUMENT.EXTERNID).
    const std::string& Identificatie() const { return FIdentificatie; }
    void SetIdentificatie(const std::string& v) { FIdentificatie = v; }
    const std::string& Link() const { return FLink; }
    void SetLink(const std::string& v) { FLink = v; }
    // Keep the file in the subject's folder instead of referring to it.
    bool LokaalOpslaan() const { return FLokaalOpslaan; }
    void SetLokaalOpslaan(bool v) { FLokaalOpslaan = v; }
    const std::string& Omschrijving() const { return FOmschrijving; }
    void SetOmschrijving(const std::string& v) { FOmschrijving = v; }
    TDateTime RegistratieDatum() const { return FRegistratieDatum; }
    void SetRegistratieDatum(TDateTime v) { FRegistratieDatum = v; }
    // A local temporary copy of the file (full path).
    const std::string& TempFilePath() const { return FTempFilePath; }
    void SetTempFilePath(const std::string& v) { FTempFilePath = v; }
    const std::string& Titel() const { return FTitel; }
    void SetTitel(const std::string& v) { FTitel = v; }
    TDocumentType TypeIdentificatie() const { return FTypeIdentificatie; }
    void SetTypeIdentificatie(TDocumentType v) { FTypeIdentificatie = v; }
    const std::string& Vertrouwelijkheid() const { return FVertrouwelijkheid; }
    void SetVertrouwelijkheid(const std::string& v) { FVertrouwelijkheid = v; }
    // The external case key of the case the document belongs to.
    const std::string& ZaakIdentificatie() const { return FZaakIdentificatie; }
    void SetZaakIdentificatie(const std::string& v) { FZaakIdentificatie = v; }

    // Records the document as a DOCUMENT row of the subject, in the caller's
    // transaction (no commit). SubjectID -1: subject, area and product type
    // from the case ZaakIdentificatie. A local save stores the file under its
    // base name in the subject's folder, under a name not yet taken.
    void AddToDb(int SubjectID, int GebiedID, int ProduktTypeNR);

private:
    std::string FAuteur;
    std::string FBestandnaam;
    std::string FContentType;
    int FGebiedID = 0;
    std::string FGUID;
    std::string FIdentificatie;
    std::string FLink;
    bool FLokaalOpslaan = false;
    std::string FOmschrijving;
    int FProduktTypeNR = 0;
    TDateTime FRegistratieDatum = 0;
    int FSubjectID = 0;
    std::string FTempFilePath;
    std::string FTitel;
    TDocumentType FTypeIdentificatie = dtAanbieding;
    std::string FVertrouwelijkheid;
    std::string FZaakIdentificatie;
};
