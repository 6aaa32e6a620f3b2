#include "uSquitXODialogs.h"

#include <QApplication>

#include <memory>

#include "MainThread.h"
#include "uBijwerkenSquitXO.h"
#include "uSelectFromDataset.h"
#include "uSquitXOWaiting.h"

namespace {

// A form is shown only on the main thread of a running application; any
// other caller gets what the service gets.
bool KanTonen() { return mainthread::IsMainThread() && mainthread::ApplicationRunning(); }

}  // namespace

void TSquitXOQtForms::WaitingShow() {
    if (KanTonen() && frmSquitXOWaiting) frmSquitXOWaiting->show();
}

void TSquitXOQtForms::WaitingSetMessage(const std::string& Text) {
    if (KanTonen() && frmSquitXOWaiting) frmSquitXOWaiting->SetMessage(Text);
}

void TSquitXOQtForms::WaitingClose() {
    if (KanTonen() && frmSquitXOWaiting) frmSquitXOWaiting->close();
}

TModalResult TSquitXOQtForms::Bijwerken(TDateTime& StartDatum, TDateTime& EindDatum) {
    if (!KanTonen() || !frmBijwerkenSquitXO) return mrCancel;
    frmBijwerkenSquitXO->SetEindDatum(EindDatum);
    frmBijwerkenSquitXO->SetStartDatum(StartDatum);
    const TModalResult Result = frmBijwerkenSquitXO->ShowModal();
    StartDatum = frmBijwerkenSquitXO->StartDatum();
    EindDatum = frmBijwerkenSquitXO->EindDatum();
    return Result;
}

TModalResult TSquitXOQtForms::ToonBedrijven(const TSxoDataset& Rows, int& SubjectNr) {
    if (!KanTonen()) return mrCancel;
    // A fresh picker for each use, known as frmSelectFromDataset while shown.
    auto Picker = std::make_unique<TfrmSelectFromDataset>();
    frmSelectFromDataset = Picker.get();
    struct TVergeet {
        ~TVergeet() { frmSelectFromDataset = nullptr; }
    } Vergeet;
    return Picker->ToonBedrijven(Rows, SubjectNr);
}

void TSquitXOQtForms::ProcessMessages() {
    if (KanTonen()) QApplication::processEvents();
}

void RegisterSquitXOForms() { SetSquitXOForms(std::make_shared<TSquitXOQtForms>()); }
