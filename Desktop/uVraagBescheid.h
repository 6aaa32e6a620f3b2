// The dialog that edits the name and explanation of one required-document kind.
#pragma once

#include <QDialog>

#include "uVraagBescheidLogic.h"

class QLineEdit;
class QPlainTextEdit;
class QPushButton;

class TfrmVraagBescheid : public QDialog {
    Q_OBJECT
public:
    explicit TfrmVraagBescheid(QWidget* Parent = nullptr);

    // The kind the dialog edits; OK writes into it. Not owned.
    TBescheid* Bescheid() const { return FBescheid; }
    void SetBescheid(TBescheid* Value) { FBescheid = Value; }

    // Shows the dialog modally; true when it closed with OK.
    bool Execute();

    QLineEdit* txtNaam = nullptr;
    QPlainTextEdit* memToelichting = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;

protected:
    void showEvent(QShowEvent* Event) override;  // FormShow

private:
    void btnOKClick();

    TBescheid* FBescheid = nullptr;
};

extern TfrmVraagBescheid* frmVraagBescheid;
