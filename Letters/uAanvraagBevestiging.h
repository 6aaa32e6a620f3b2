// The desktop's OK of the application form: the application processed, the
// new processes marked with the signals of the chosen permits, the
// appointment stored on the subject's process and, for an appointment
// confirmation, the confirmation letter made; then the commit. Without a
// window: the dialog disables its button and hands the click here.
#pragma once

#include <string>

#include "SysUtils.h"
#include "uXmlDom.h"

class TfrmAanvraag;
class TTekstProduktieLogic;

class TAanvraagBevestiging {
public:
    static constexpr const char* Sjabloon = "ia_f2_afspraak_bevestiging";

    // Both must outlive the object.
    TAanvraagBevestiging(TfrmAanvraag& Form, TTekstProduktieLogic& TekstProduktie);

    // VerwerkAanvraag, MaakBevestigingsbrief, commit-retaining. Errors of the
    // processing and of the steps before the letter roll the open
    // transaction back and leave; errors of the letter are shown and the
    // application is committed.
    void cmdOKClick();
    void MaakBevestigingsbrief();
    // The signal of every checked and enabled permit box on the process.
    void ZetSignalen(int ProcesID);
    // A new document "<prints></prints>"; its element "prints" is the print
    // information (the document is handed over with it, as the node lives in it).
    static TXmlDocumentPtr GetPrintsNode();
    // "3 februari 2025, om 10:00": the day of Datum, the time of Van.
    static std::string AfspraakTekst(TDateTime Datum, TDateTime Van);

private:
    TfrmAanvraag& FForm;
    TTekstProduktieLogic& FTekstProduktie;
};
