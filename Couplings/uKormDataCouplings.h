// The data layer's outside systems (IDataCouplings): the case store, the
// ZS-DMS of an area and the upload of a subject's files, run without a
// window. Both programs register it at start-up; the desktop registers a
// descendant whose upload shows its window.
#pragma once

#include "uDataCouplings.h"

class TKormDataCouplings : public IDataCouplings {
public:
    bool SluitZaakInZakenmagazijn(int ZaakID, TDateTime Einddatum) override;
    void SluitZaakInZsDms(int GebiedID, int ZaakID, const std::string& MedewerkerID, const std::string& Besluit,
                          TDateTime BesluitDatum) override;
    void VoegZsDmsDocumentToe(const TXmlDocument& Bericht, const std::string& TempFile,
                              TDateTime ToegevoegdDD) override;
    void MoveAllToDms(int SubjectID) override;
};
