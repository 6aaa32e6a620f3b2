// The administration of districts, also used as a picker: after OK,
// SelectedStadsdeel holds the chosen district.
#pragma once

#include <QDialog>

#include "uDataNotifier.h"
#include "uStadsdeelLogic.h"

class QGroupBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QStackedWidget;

class TfrmStadsdeel : public QDialog {
    Q_OBJECT
public:
    explicit TfrmStadsdeel(QWidget* Parent = nullptr);  // FormCreate

    std::string SelectedStadsdeel() const { return FLogic.SelectedStadsdeel; }
    // Shows the dialog modally; the changes stay in the open transaction.
    TModalResult ShowModal();

    TStadsdeelLogic& Logic() { return FLogic; }

    QStackedWidget* pgcStadsdeel = nullptr;  // the two pages, without tabs
    QWidget* tabOverzicht = nullptr;
    QWidget* tabWijzigen = nullptr;
    QListWidget* lbxOverzicht = nullptr;
    QWidget* pnlControl = nullptr;
    QPushButton* cmdToevoegen = nullptr;
    QPushButton* cmdAanpassen = nullptr;
    QPushButton* cmdVerwijderen = nullptr;
    QPushButton* cmdOK = nullptr;
    QPushButton* cmdCancel = nullptr;
    QGroupBox* grpStadsdeel = nullptr;
    QLineEdit* txtStadsdeel = nullptr;
    QLineEdit* txtStadsdeelCode = nullptr;
    QPushButton* cmdEditOK = nullptr;
    QPushButton* cmdEditCancel = nullptr;

protected:
    void showEvent(QShowEvent* Event) override;  // FormShow
    void reject() override;                      // Cancel, Escape and the window's close button
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    void Run(void (TStadsdeelLogic::*Handler)());
    void cmdOKClick();
    void pnlControlDblClick();
    void Show();
    void UpdateButtons();

    TStadsdeelLogic FLogic;
};

extern TfrmStadsdeel* frmStadsdeel;
