// The administration of subject kinds, also used as a picker: after OK,
// SelectedSubjectSoort holds the chosen kind.
#pragma once

#include <QDialog>

#include "uDataNotifier.h"
#include "uSubjectSoortLogic.h"

class QListWidget;
class QPushButton;

class TfrmSubjectSoort : public QDialog {
    Q_OBJECT
public:
    explicit TfrmSubjectSoort(QWidget* Parent = nullptr);

    std::string SelectedSubjectSoort() const { return FLogic.SelectedSubjectSoort; }
    // Shows the dialog modally; the changes stay in the open transaction.
    TModalResult ShowModal();

    TSubjectSoortLogic& Logic() { return FLogic; }

    QListWidget* lbxList = nullptr;
    QWidget* pnlControl = nullptr;
    QPushButton* cmdToevoegen = nullptr;
    QPushButton* cmdAanpassen = nullptr;
    QPushButton* cmdVerwijderen = nullptr;
    QPushButton* cmdOK = nullptr;
    QPushButton* cmdAnnuleren = nullptr;

protected:
    void showEvent(QShowEvent* Event) override;  // FormShow
    void done(int Result) override;              // FormClose
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    void Run(void (TSubjectSoortLogic::*Handler)());
    void cmdOKClick();
    void pnlControlDblClick();
    void ShowList();
    void UpdateButtons();

    TSubjectSoortLogic FLogic;
};

extern TfrmSubjectSoort* frmSubjectSoort;
