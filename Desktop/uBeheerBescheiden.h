// The administration of required-document kinds: the list of kinds, and
// adding, editing and removing them.
#pragma once

#include <QDialog>

#include "uBeheerBescheidenLogic.h"
#include "uDataNotifier.h"

class QListWidget;
class QPushButton;

class TfrmBeheerBescheiden : public QDialog {
    Q_OBJECT
public:
    explicit TfrmBeheerBescheiden(QWidget* Parent = nullptr);

    // Gives Bescheid to the edit dialog, shows it modally and answers
    // whether it closed with OK.
    bool VraagBescheid(TBescheid& Bescheid);

    // Shows the dialog modally: mrOk keeps the changes for the caller's
    // commit, mrCancel has undone them.
    TModalResult ShowModal();

    TBeheerBescheidenLogic& Logic() { return FLogic; }

    QListWidget* lbxBeheer = nullptr;
    QPushButton* cmdToevoegen = nullptr;
    QPushButton* cmdAanpassen = nullptr;
    QPushButton* cmdVerwijderen = nullptr;
    QPushButton* cmdOK = nullptr;
    QPushButton* cmdCancel = nullptr;

protected:
    void showEvent(QShowEvent* Event) override;  // FormShow
    void accept() override;
    void reject() override;  // Cancel, Escape and the window's close button

private:
    void Run(void (TBeheerBescheidenLogic::*Handler)());
    void ShowList();
    void UpdateButtons();

    TBeheerBescheidenLogic FLogic;
};

extern TfrmBeheerBescheiden* frmBeheerBescheiden;
