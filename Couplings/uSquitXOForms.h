// The three small forms of the Squit XO coupling, seen from the coupling:
// the waiting window, the date-range dialog of a synchronisation run and the
// picker that matches a company to a location dossier. The coupling only
// declares them; the desktop registers its Qt forms with SetSquitXOForms,
// the service keeps the default, which shows nothing and answers Cancel.
//
// The SquitXO... functions are what the coupling calls. They hold the
// coupling's own rules: no window and no dialog while the transport runs
// inside a web server (DraaitInWebserver), and every progress text is
// logged, shown or not.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "SysUtils.h"
#include "uDataNotifier.h"  // TModalResult

// The rows of a query as the picker shows them: the column names and each
// row's texts in that order.
struct TSxoDataset {
    std::vector<std::string> Fields;
    std::vector<std::vector<std::string>> Rows;
    // The position of a column (any letter case); -1 when there is none.
    int FieldIndex(const std::string& Name) const;
};

class ISquitXOForms {
public:
    virtual ~ISquitXOForms() = default;

    // The waiting window.
    virtual void WaitingShow() = 0;
    virtual void WaitingSetMessage(const std::string& Text) = 0;
    virtual void WaitingClose() = 0;
    // The date-range dialog, shown modally; the dates come in prepared and go
    // out as the user left them.
    virtual TModalResult Bijwerken(TDateTime& StartDatum, TDateTime& EindDatum) = 0;
    // The picker over the rows, shown modally; on OK SubjectNr is the
    // SUBJECTNR of the chosen row.
    virtual TModalResult ToonBedrijven(const TSxoDataset& Rows, int& SubjectNr) = 0;
    // Lets the user interface handle its pending events during a long run.
    virtual void ProcessMessages() = 0;
};

// Shows nothing and answers Cancel from both dialogs.
class TSquitXOFormsNone : public ISquitXOForms {
public:
    void WaitingShow() override {}
    void WaitingSetMessage(const std::string&) override {}
    void WaitingClose() override {}
    TModalResult Bijwerken(TDateTime&, TDateTime&) override { return mrCancel; }
    TModalResult ToonBedrijven(const TSxoDataset&, int&) override { return mrCancel; }
    void ProcessMessages() override {}
};

// Registers the forms (nullptr: back to TSquitXOFormsNone).
void SetSquitXOForms(std::shared_ptr<ISquitXOForms> Forms);
std::shared_ptr<ISquitXOForms> SquitXOForms();

void SquitXOWaitingShow();
// Logs "TfrmSquitXOWaiting.SetMessage " and the text, then shows it.
void SquitXOWaitingSetMessage(const std::string& Text);
void SquitXOWaitingClose();
// The waiting window with a first text.
void SquitXOWaitingShow(const std::string& Text);
// Cancel without a dialog inside a web server.
TModalResult SquitXOBijwerken(TDateTime& StartDatum, TDateTime& EindDatum);
TModalResult SquitXOToonBedrijven(const TSxoDataset& Rows, int& SubjectNr);

// Closes the waiting window when it goes out of scope, also after an
// exception.
class TSquitXOWaitingCloser {
public:
    TSquitXOWaitingCloser() = default;
    ~TSquitXOWaitingCloser() { SquitXOWaitingClose(); }
    TSquitXOWaitingCloser(const TSquitXOWaitingCloser&) = delete;
    TSquitXOWaitingCloser& operator=(const TSquitXOWaitingCloser&) = delete;
};
