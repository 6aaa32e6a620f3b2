// The Squit XO coupling's forms on the desktop: the waiting window, the
// date-range dialog and a fresh company picker for each match.
#pragma once

#include "uSquitXOForms.h"

class TSquitXOQtForms : public ISquitXOForms {
public:
    void WaitingShow() override;
    void WaitingSetMessage(const std::string& Text) override;
    void WaitingClose() override;
    TModalResult Bijwerken(TDateTime& StartDatum, TDateTime& EindDatum) override;
    TModalResult ToonBedrijven(const TSxoDataset& Rows, int& SubjectNr) override;
    void ProcessMessages() override;
};

// Registers them with the coupling (program start, beside the desktop's
// other dialogs).
void RegisterSquitXOForms();
