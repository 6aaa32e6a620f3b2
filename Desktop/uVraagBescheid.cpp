/*
 * A Qt dialog that edits the TBescheid given by SetBescheid. showEvent fills the fields from it.
 * OK passes the fields to vraagbescheid::Accept, which writes them into the kind and decides
 * whether the dialog closes. Without a kind the fields are not filled and OK does nothing.
 */
#include "uVraagBescheid.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include "uDesktopDialogs.h"

TfrmVraagBescheid* frmVraagBescheid = nullptr;

TfrmVraagBescheid::TfrmVraagBescheid(QWidget* Parent) : QDialog(Parent) {
    setObjectName("frmVraagBescheid");
    setWindowTitle("Bescheid");

    txtNaam = new QLineEdit(this);
    txtNaam->setObjectName("txtNaam");
    // Limits typing to TBescheid::MaxBeschrijving characters; Accept also truncates the name to
    // that limit.
    txtNaam->setMaxLength(TBescheid::MaxBeschrijving);
    memToelichting = new QPlainTextEdit(this);
    memToelichting->setObjectName("memToelichting");
    // No wrapping, and both scroll bars are always shown, so long lines scroll sideways.
    memToelichting->setLineWrapMode(QPlainTextEdit::NoWrap);
    memToelichting->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memToelichting->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* lblNaam = new QLabel("Naam", this);
    lblNaam->setBuddy(txtNaam);
    auto* lblToelichting = new QLabel("Toelichting", this);
    lblToelichting->setBuddy(memToelichting);

    btnOK = new QPushButton("OK", this);
    btnOK->setObjectName("btnOK");
    btnOK->setDefault(true);
    btnCancel = new QPushButton("Cancel", this);
    btnCancel->setObjectName("btnCancel");
    // The dialog accepts only when Accept returns true, so an empty name keeps it open.
    connect(btnOK, &QPushButton::clicked, this, [this] { RunGuarded([this] { btnOKClick(); }); });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* G = new QGridLayout(this);
    G->addWidget(lblNaam, 0, 0);
    G->addWidget(txtNaam, 0, 1);
    G->addWidget(lblToelichting, 1, 0, Qt::AlignTop);
    G->addWidget(memToelichting, 1, 1);
    G->setColumnStretch(1, 1);
    G->setRowStretch(1, 1);
    auto* Buttons = new QHBoxLayout;
    Buttons->addStretch();
    Buttons->addWidget(btnOK);
    Buttons->addWidget(btnCancel);
    G->addLayout(Buttons, 2, 0, 1, 2);
    resize(450, 300);
}

void TfrmVraagBescheid::showEvent(QShowEvent* Event) {
    QDialog::showEvent(Event);
    // Without a kind, the fields keep whatever they showed before.
    if (!FBescheid) return;
    setWindowTitle(QString::fromStdString(vraagbescheid::Caption(*FBescheid)));
    txtNaam->setText(QString::fromStdString(FBescheid->Beschrijving));
    memToelichting->clear();
    memToelichting->setPlainText(QString::fromStdString(FBescheid->Toelichting));
}

void TfrmVraagBescheid::btnOKClick() {
    if (FBescheid &&
        vraagbescheid::Accept(*FBescheid, txtNaam->text().toStdString(), memToelichting->toPlainText().toStdString()))
        accept();
}

bool TfrmVraagBescheid::Execute() { return exec() == QDialog::Accepted; }
