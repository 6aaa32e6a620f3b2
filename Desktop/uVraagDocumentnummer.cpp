/*
 * A dialog that asks for a document number. OK converts the text with vraagdocumentnummer::Nummer;
 * on -1 it stays open and turns its note red. Each show resets the note, clears the field and
 * focuses it, so a reused dialog starts clean.
 */
#include "uVraagDocumentnummer.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "qvlib.h"
#include "uDesktopDialogs.h"

TfrmVraagDocumentnummer* frmVraagDocumentnummer = nullptr;

int vraagdocumentnummer::Nummer(const std::string& Text) { return StrToIntOrMinusOne(Text); }

TfrmVraagDocumentnummer::TfrmVraagDocumentnummer(QWidget* Parent) : QDialog(Parent) {
    setObjectName("frmVraagDocumentnummer");
    setWindowTitle("Documentnummer");
    // Qt::Tool is added to the flags already set, giving a tool window.
    setWindowFlags(windowFlags() | Qt::Tool);

    auto* lblVraag = new QLabel("Geef het documentnummer:", this);
    edtNummer = new QLineEdit(this);
    edtNummer->setObjectName("edtNummer");
    edtNummer->setMaxLength(30);
    lblVraag->setBuddy(edtNummer);
    lblOpmerking = new QLabel("Alleen een nummer wordt geaccepteerd.", this);
    lblOpmerking->setObjectName("lblOpmerking");
    btnOK = new QPushButton("OK", this);
    btnOK->setObjectName("btnOK");
    btnOK->setDefault(true);
    connect(btnOK, &QPushButton::clicked, this, [this] { RunGuarded([this] { btnOKClick(); }); });

    auto* Layout = new QVBoxLayout(this);
    Layout->addWidget(lblVraag);
    Layout->addWidget(edtNummer);
    Layout->addWidget(lblOpmerking);
    auto* Buttons = new QHBoxLayout;
    Buttons->addStretch();
    Buttons->addWidget(btnOK);
    Layout->addLayout(Buttons);
}

void TfrmVraagDocumentnummer::SetNoteRed(bool Red) {
    QPalette P = lblOpmerking->palette();
    // Turning red off takes the dialog's own text colour, not a stored value.
    P.setColor(QPalette::WindowText, Red ? QColor(Qt::red) : palette().color(QPalette::WindowText));
    lblOpmerking->setPalette(P);
}

void TfrmVraagDocumentnummer::showEvent(QShowEvent* Event) {
    QDialog::showEvent(Event);
    SetNoteRed(false);
    edtNummer->clear();
    edtNummer->setFocus();
}

void TfrmVraagDocumentnummer::btnOKClick() {
    FNummer = vraagdocumentnummer::Nummer(edtNummer->text().toStdString());
    // FNummer is set even when refused, so Nummer() gives -1 after a failed attempt.
    if (FNummer == -1) {
        SetNoteRed(true);
        return;
    }
    accept();
}
