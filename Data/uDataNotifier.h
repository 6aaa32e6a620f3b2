// Message boxes that a data operation of the desktop product shows. The data
// layer only declares the interface: the desktop registers a dialog, the
// service registers TLogNotifier (logs and answers at once, never waits for
// a person), tests register a recording one. Without a registration the
// TLogNotifier answers.
#pragma once

#include <memory>
#include <string>

enum TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation };
enum TMsgDlgButtons { mbOK, mbOKCancel, mbYesNo, mbYesNoCancel, mbRetryCancel };
enum TModalResult { mrNone, mrOk, mrCancel, mrYes, mrNo, mrRetry };

class IDataNotifier {
public:
    virtual ~IDataNotifier() = default;
    // Shows Text and returns the answer; a non-interactive notifier returns
    // DefaultAnswer at once.
    virtual TModalResult Notify(TMsgDlgType DlgType, const std::string& Text, TMsgDlgButtons Buttons,
                                TModalResult DefaultAnswer) = 0;
};

// Logs the text (ltError for errors, ltStandard otherwise) and answers
// DefaultAnswer.
class TLogNotifier : public IDataNotifier {
public:
    TModalResult Notify(TMsgDlgType DlgType, const std::string& Text, TMsgDlgButtons Buttons,
                        TModalResult DefaultAnswer) override;
};

// Registers the notifier (nullptr: back to TLogNotifier). Safe from any thread.
void SetDataNotifier(std::shared_ptr<IDataNotifier> Notifier);
std::shared_ptr<IDataNotifier> DataNotifier();

// Shorthand for the data operations.
TModalResult DataMessage(TMsgDlgType DlgType, const std::string& Text,
                         TMsgDlgButtons Buttons = mbOK, TModalResult DefaultAnswer = mrOk);
