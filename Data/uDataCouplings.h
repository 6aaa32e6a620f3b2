// The outside systems that the data operations of outside cases and
// documents reach. The data layer cannot include the couplings, so it
// declares what it needs here; the programs register the implementation at
// start-up (the couplings' TKormDataCouplings, or the desktop's descendant
// that shows the upload window). Without a registration every call raises.
#pragma once

#include <memory>
#include <string>

#include "SysUtils.h"

class TXmlDocument;

class IDataCouplings {
public:
    virtual ~IDataCouplings() = default;
    // Closes the case in the case store with this end date; False when the
    // case store did not confirm it.
    virtual bool SluitZaakInZakenmagazijn(int ZaakID, TDateTime Einddatum) = 0;
    // Closes the case in the ZS-DMS of the area: status "AF" set by
    // MedewerkerID, then the decision as result, without planned end, with
    // BesluitDatum as end date.
    virtual void SluitZaakInZsDms(int GebiedID, int ZaakID, const std::string& MedewerkerID,
                                  const std::string& Besluit, TDateTime BesluitDatum) = 0;
    // Stores one queued document message as a DOCUMENT row of its case, the
    // content kept in the subject's folder: Bericht's document object is read
    // with its content into TempFile (claimed by the caller, removed by the
    // store), registered on ToegevoegdDD.
    virtual void VoegZsDmsDocumentToe(const TXmlDocument& Bericht, const std::string& TempFile,
                                      TDateTime ToegevoegdDD) = 0;
    // Moves the subject's local document files into the outside document
    // system of its area (eDocs or the ZS-DMS).
    virtual void MoveAllToDms(int SubjectID) = 0;
};

// Registers the couplings (nullptr: none). Safe from any thread.
void SetDataCouplings(std::shared_ptr<IDataCouplings> Couplings);
// The registered couplings; raises when none are registered.
std::shared_ptr<IDataCouplings> DataCouplings();
