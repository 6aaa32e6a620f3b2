// The application form's window: it shows the control states of the form's
// logic and hands every change of the user to it, so the form's screen rules
// decide what is visible, enabled and checked. OK processes the application
// and makes the confirmation letter; "..." chooses the applicant through the
// person search; "ST" picks an address from the street lookup.
#pragma once

#include <QDialog>

#include <functional>
#include <vector>

// The form's logic (Intake's unit of the same name).
#include "../Intake/uAanvraag.h"

class QAction;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QTimeEdit;

class TfrmAanvraagDialog : public QDialog {
    Q_OBJECT
public:
    explicit TfrmAanvraagDialog(QWidget* Parent = nullptr);  // FormCreate

    // Set SubjectId on the form, then show the dialog (FormShow initialises it).
    TfrmAanvraag& Form() { return FForm; }

    QGroupBox* gbxHandelsnaam = nullptr;
    QLineEdit* txtHandelsNaam = nullptr;
    QLabel* lblWarning = nullptr;
    QGroupBox* rgSubject = nullptr;
    QButtonGroup* rgSubjectButtons = nullptr;
    QGroupBox* gbxAfspraak = nullptr;
    QRadioButton *rbAfspraakbevestiging = nullptr, *rbOntvangsbevestiging = nullptr;
    QLabel *lblAfspraak = nullptr, *lblAfspraakVan = nullptr, *lblAfspraakTot = nullptr;
    QDateEdit* dtpAfspraak = nullptr;
    QTimeEdit *dtpAfspraakVan = nullptr, *dtpAfspraakTot = nullptr;
    QCheckBox* chkTerras = nullptr;
    QComboBox *cbxAanvraagVoornaam = nullptr, *cbxAanvraagTussenvoegsel = nullptr, *cbxAanvraagAchternaam = nullptr;
    QPushButton* cmdLeidinggevende = nullptr;
    QLineEdit *txtTelefoon = nullptr, *txtEmail = nullptr;
    QComboBox* cbxGeslacht = nullptr;
    QLabel* lblRedenAanvraag = nullptr;
    QComboBox* cbxRedenAanvraag = nullptr;
    QLabel* lblReden = nullptr;
    QLineEdit* txtReden = nullptr;
    QComboBox* cbxSubjectSoort = nullptr;
    QTabWidget* pgcAdres = nullptr;
    QAction* mnuPrefAdres = nullptr;
    QLabel *lblStraatNaam = nullptr, *lblStraatNummer = nullptr;
    QLineEdit *txtStraatNaam = nullptr, *txtStraatNummer = nullptr, *txtStraatLetter = nullptr,
              *txtBedrijfPostcodeCijfer = nullptr, *txtBedrijfPostcodeLetter = nullptr, *txtPlaats = nullptr,
              *txtKadaster = nullptr;
    QComboBox* cbxStadsdeel = nullptr;
    QPushButton* cmdStratenTabel = nullptr;
    QLabel *lblPostStraatnaam = nullptr, *lblPostStraatNummer = nullptr;
    QLineEdit *txtPostStraatnaam = nullptr, *txtPostStraatNummer = nullptr, *txtPostStraatToevoeging = nullptr,
              *txtPostPostcodeCijfer = nullptr, *txtPostPostcodeLetter = nullptr, *txtPostPlaats = nullptr;
    QPushButton* cmdStratenTabelPost = nullptr;
    QLabel* lblPostbus = nullptr;
    QLineEdit *txtPostbus = nullptr, *txtPostbusPostcodeCijfer = nullptr, *txtPostbusPostcodeLetter = nullptr,
              *txtPostbusPlaats = nullptr;
    QCheckBox* chkKeepInfo = nullptr;
    // The permit boxes in the order of TfrmAanvraag::ProcesCheckBoxes.
    std::vector<QCheckBox*> ProcesCheckBoxes;
    QPushButton* cmdOK = nullptr;
    QPushButton* cmdAnnuleren = nullptr;

protected:
    void showEvent(QShowEvent* Event) override;  // FormShow

private:
    // Hands a change to the form, then shows the form's state.
    void Change(const std::function<void()>& Handler);
    // Puts the form's state on the window.
    void Show();
    void cmdOKClick();
    void cmdLeidinggevendeClick();

    QLineEdit* Edit(TEditState& State, const char* Name);
    QCheckBox* Check(TCheckBoxState& State, const char* Name);
    QRadioButton* Radio(TRadioButtonState& State, const char* Name);
    QComboBox* Combo(TComboBoxState& State, const char* Name);
    QLabel* Label(TCaptionState& State, const char* Name, const char* Caption);
    QPushButton* Button(TCaptionState& State, const char* Name);
    template <class TPicker>
    TPicker* Picker(TDateTimeState& State, const char* Name);

    TfrmAanvraag FForm;
    // What Show runs, one per control.
    std::vector<std::function<void()>> FShow;
};

extern TfrmAanvraagDialog* frmAanvraag;
