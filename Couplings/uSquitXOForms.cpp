/*
 * Keeps one registered forms object behind a mutex and routes the coupling's window and dialog
 * calls to it. SquitXOForms hands out that object, or creates and keeps a TSquitXOFormsNone when
 * none is set. The wrappers skip showing and both dialogs inside a web server, but closing always
 * reaches the forms.
 */
#include "uSquitXOForms.h"

#include <mutex>

#include "dmSquitXOCustomClientKoppeling.h"
#include "uLog.h"

namespace {

std::mutex gLock;
std::shared_ptr<ISquitXOForms> gForms;

}  // namespace

// When a name occurs twice, the first matching column is returned.
int TSxoDataset::FieldIndex(const std::string& Name) const {
    for (size_t i = 0; i < Fields.size(); ++i)
        if (SameText(Fields[i], Name)) return static_cast<int>(i);
    return -1;
}

void SetSquitXOForms(std::shared_ptr<ISquitXOForms> Forms) {
    std::lock_guard lock(gLock);
    gForms = std::move(Forms);
}

std::shared_ptr<ISquitXOForms> SquitXOForms() {
    std::lock_guard lock(gLock);
    // After SetSquitXOForms(nullptr), the next call creates a fresh empty instance; the returned
    // pointer keeps its forms alive even if others are registered meanwhile.
    if (!gForms) gForms = std::make_shared<TSquitXOFormsNone>();
    return gForms;
}

void SquitXOWaitingShow() {
    if (!SquitXODraaitInWebserver()) SquitXOForms()->WaitingShow();
}

void SquitXOWaitingSetMessage(const std::string& Text) {
    // Logged before the web server check, so the text reaches the log there too.
    GlobalLog->AddLog(ltDebug, "TfrmSquitXOWaiting.SetMessage " + Text);
    if (!SquitXODraaitInWebserver()) SquitXOForms()->WaitingSetMessage(Text);
}

void SquitXOWaitingClose() {
    // Never let a failing close hide the exception that is on its way out.
    try {
        SquitXOForms()->WaitingClose();
    } catch (const std::exception& e) {
        GlobalLog->AddLog(ltError, std::string("Sluiten wachtvenster: ") + e.what());
    }
}

void SquitXOWaitingShow(const std::string& Text) {
    SquitXOWaitingShow();
    SquitXOWaitingSetMessage(Text);
}

TModalResult SquitXOBijwerken(TDateTime& StartDatum, TDateTime& EindDatum) {
    if (SquitXODraaitInWebserver()) return mrCancel;
    return SquitXOForms()->Bijwerken(StartDatum, EindDatum);
}

TModalResult SquitXOToonBedrijven(const TSxoDataset& Rows, int& SubjectNr) {
    if (SquitXODraaitInWebserver()) return mrCancel;
    return SquitXOForms()->ToonBedrijven(Rows, SubjectNr);
}
