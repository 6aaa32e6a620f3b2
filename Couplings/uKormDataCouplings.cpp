#include "uKormDataCouplings.h"

#include "uEdocsScreenLogic.h"
#include "uExternDocument.h"
#include "uLog.h"
#include "uZakenmagazijnClient.h"
#include "uZsDmsClient.h"
#include "uZsDmsLib.h"

bool TKormDataCouplings::SluitZaakInZakenmagazijn(int ZaakID, TDateTime Einddatum) {
    KormAssert(ZakenmagazijnClient != nullptr, "ZakenmagazijnClient bestaat niet.");
    return ZakenmagazijnClient->SluitZaak(ZaakID, Einddatum);
}

void TKormDataCouplings::SluitZaakInZsDms(int GebiedID, int ZaakID, const std::string& MedewerkerID,
                                          const std::string& Besluit, TDateTime BesluitDatum) {
    TZsDmsClient client(GebiedID);
    client.ActualiseerZaakstatus(ZaakID, "AF", MedewerkerID);
    client.UpdateZaak(ZaakID, Besluit, 0, BesluitDatum);
}

void TKormDataCouplings::VoegZsDmsDocumentToe(const TXmlDocument& Bericht, const std::string& TempFile,
                                              TDateTime ToegevoegdDD) {
    TExternDocument document;
    ReadEdcDocument(Bericht, TempFile, &document, false);
    document.SetTempFilePath(TempFile);
    document.SetLokaalOpslaan(true);
    document.SetRegistratieDatum(ToegevoegdDD);
    document.AddToDb(-1, -1, -1);
}

void TKormDataCouplings::MoveAllToDms(int SubjectID) {
    GlobalLog->AddLog(ltDebug, "TfrmEDocsScreen.MoveAllToDms");
    TEdocsScreenLogic logic;
    logic.Run(SubjectID);
}
