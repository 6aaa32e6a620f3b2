/*
 * Builds the start-processes dialog from TStartZaakLogic's box table and leaves the work to the
 * logic. The check boxes are the window's copy of FLogic.Checked: ReadBoxes copies them into the
 * logic before anything is computed from them, and UpdateCheckBoxes writes the logic's checked and
 * enabled states back before OK is re-evaluated.
 */
#include "uStartZaak.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "uDesktopDialogs.h"

TfrmStartZaak* frmStartZaak = nullptr;

TfrmStartZaak::TfrmStartZaak(QWidget* Parent) : QDialog(Parent) {
    setObjectName("frmStartZaak");
    setWindowTitle("Selecteer welke processen van Bijzondere Wetten moeten worden gestart");
    // Replaced by the logic's GroupCaption each time the dialog shows.
    gbxProcessen = new QGroupBox("Zaaknummer 45678", this);
    gbxProcessen->setObjectName("gbxProcessen");
    auto* Lijst = new QVBoxLayout(gbxProcessen);
    // Box i takes its caption and object name from logic entry i, so the two arrays stay in the
    // same order.
    for (int i = 0; i < TStartZaakLogic::BoxCount; ++i) {
        Boxes[i] = new QCheckBox(TStartZaakLogic::Boxes[i].Caption, gbxProcessen);
        Boxes[i]->setObjectName(TStartZaakLogic::Boxes[i].Naam);
        // Every box updates OK, the growshop's too.
        connect(Boxes[i], &QCheckBox::clicked, this, [this] { RunGuarded([this] { chkDHClick(); }); });
        Lijst->addWidget(Boxes[i]);
    }
    cmdOK = new QPushButton("&OK", this);
    cmdOK->setObjectName("cmdOK");
    cmdOK->setDefault(true);
    connect(cmdOK, &QPushButton::clicked, this, &QDialog::accept);
    auto* Bar = new QHBoxLayout;
    Bar->addStretch();
    Bar->addWidget(cmdOK);
    auto* Layout = new QVBoxLayout(this);
    Layout->addWidget(gbxProcessen);
    Layout->addLayout(Bar);
}

void TfrmStartZaak::showEvent(QShowEvent* Event) {
    // Set before the base showEvent so the title is in place when the dialog appears.
    gbxProcessen->setTitle(QString::fromStdString(FLogic.GroupCaption()));
    QDialog::showEvent(Event);
}

void TfrmStartZaak::ReadBoxes() {
    for (int i = 0; i < TStartZaakLogic::BoxCount; ++i) FLogic.Checked[i] = Boxes[i]->isChecked();
}

void TfrmStartZaak::UpdateCheckBoxes() {
    FLogic.UpdateCheckBoxes();
    for (int i = 0; i < TStartZaakLogic::BoxCount; ++i) {
        Boxes[i]->setChecked(FLogic.Checked[i]);
        Boxes[i]->setEnabled(FLogic.Enabled[i]);
    }
    // UpdateUI reads the boxes back, so the logic sees exactly what the widgets now hold.
    UpdateUI();
}

void TfrmStartZaak::UpdateUI() {
    ReadBoxes();
    cmdOK->setEnabled(FLogic.UpdateUI());
}

void TfrmStartZaak::chkDHClick() { UpdateUI(); }

void TfrmStartZaak::UpdateProcesZaken(TDateTime StartDatum, const std::string& Registratienummer) {
    // The logic works on what the user ticked, so the boxes are read first.
    ReadBoxes();
    FLogic.UpdateProcesZaken(StartDatum, Registratienummer);
}

int TfrmStartZaak::CheckProces(bool ProcesAan, TDateTime StartDatum, int ProduktTypeNR,
                               const std::string& Registratienummer, const std::string& EdgeCode, int ASubjectID,
                               int SxoZaaksleutel) {
    return FLogic.CheckProces(ProcesAan, StartDatum, ProduktTypeNR, Registratienummer, EdgeCode, ASubjectID,
                              SxoZaaksleutel);
}
