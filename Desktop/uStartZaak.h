// The start-processes dialog: which processes of the special-laws permits
// (Bijzondere Wetten) a subject gets. The work is done by TStartZaakLogic.
#pragma once

#include <QDialog>

#include <array>
#include <string>

#include "uStartZaakLogic.h"

class QCheckBox;
class QGroupBox;
class QPushButton;

class TfrmStartZaak : public QDialog {
    Q_OBJECT
public:
    explicit TfrmStartZaak(QWidget* Parent = nullptr);

    int SubjectID() const { return FLogic.SubjectID; }
    void SetSubjectID(int Value) { FLogic.SubjectID = Value; }
    std::string ZaakNummer() const { return FLogic.ZaakNummer; }
    void SetZaakNummer(const std::string& Value) { FLogic.ZaakNummer = Value; }

    void UpdateCheckBoxes();
    void UpdateUI();
    void UpdateProcesZaken(TDateTime StartDatum, const std::string& Registratienummer);
    int CheckProces(bool ProcesAan, TDateTime StartDatum, int ProduktTypeNR, const std::string& Registratienummer,
                    const std::string& EdgeCode, int ASubjectID, int SxoZaaksleutel);

    QGroupBox* gbxProcessen = nullptr;
    // In the order of TStartZaakLogic::Boxes (chkDH ... chkExploitatieGrowshop).
    std::array<QCheckBox*, TStartZaakLogic::BoxCount> Boxes{};
    QPushButton* cmdOK = nullptr;

protected:
    void showEvent(QShowEvent* Event) override;  // FormShow

private:
    void chkDHClick();
    void ReadBoxes();

    TStartZaakLogic FLogic;
};

extern TfrmStartZaak* frmStartZaak;
