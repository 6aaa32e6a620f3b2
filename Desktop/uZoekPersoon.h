// The person search: a natural person found by surname, shown with the
// subjects it is linked to, and chosen (the application form takes it as
// its applicant); duplicates merged into the chosen person.
#pragma once

#include <QDialog>

#include <string>

#include "uDataNotifier.h"
#include "uZoekPersoonLogic.h"

class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;

class TfrmZoekPersoon : public QDialog {
    Q_OBJECT
public:
    explicit TfrmZoekPersoon(QWidget* Parent = nullptr);  // FormCreate

    // Searches Achternaam and shows the dialog modally; after OK, PersoonID
    // is the chosen person.
    TModalResult ZoekPersoon(const std::string& Achternaam);
    int PersoonID() const { return FLogic.PersoonID(); }

    TZoekPersoonLogic& Logic() { return FLogic; }

    QLineEdit* txtZoekAchternaam = nullptr;
    QPushButton* Zoek = nullptr;
    QCheckBox* chkSubjectIsNull = nullptr;
    QListWidget* lbxPersoon = nullptr;
    QAction* mnuCheckOpDubbel = nullptr;
    QLabel *txtVoorNaam = nullptr, *txtAchternaam = nullptr, *txtPersoonStraatnaam = nullptr,
           *txtPersoonPostcodeNummer = nullptr, *txtPersoonPlaats = nullptr, *txtSofinummer = nullptr,
           *txtEmail = nullptr, *txtTelefoon = nullptr, *txtMobiel = nullptr, *txtPersoonGeboortedatum = nullptr,
           *txtGeslacht = nullptr, *txtPersoonGeboorteplaats = nullptr, *txtGeboorteLand = nullptr;
    QPlainTextEdit* memPersoonHoortBij = nullptr;
    QWidget* pnlButtons = nullptr;
    QPushButton* cmdOK = nullptr;
    QPushButton* cmdCancel = nullptr;

protected:
    void showEvent(QShowEvent* Event) override;  // FormShow

private:
    void Run(void (TZoekPersoonLogic::*Handler)());
    void lbxPersoonSelectionChanged();
    // Puts the logic's state on the window.
    void Show();

    TZoekPersoonLogic FLogic;
};

extern TfrmZoekPersoon* frmZoekPersoon;
