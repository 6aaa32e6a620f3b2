/*
 * Builds the login dialog, with an editable combo of login names, a password field, OK and Cancel.
 * Each showing asks FLogic.FormShow for the proposed name, the password field's visibility and the
 * caption, and fills the name list only the first time. OK passes the typed name and password to
 * FLogic.cmdOKClick and ends the dialog. ShowModal turns that outcome into a TModalResult through
 * FResult.
 */
#include "uInlog.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "uDesktopDialogs.h"

TfrmInlog* frmInlog = nullptr;

TfrmInlog::TfrmInlog(QWidget* Parent) : QDialog(Parent) {
    setObjectName("frmInlog");
    setWindowTitle("Inlogscherm");

    txtNaam = new QComboBox(this);
    txtNaam->setObjectName("txtNaam");
    txtNaam->setEditable(true);
    // Typed names are not added to the list; currentText() still returns what was typed.
    txtNaam->setInsertPolicy(QComboBox::NoInsert);
    txtWachtwoord = new QLineEdit(this);
    txtWachtwoord->setObjectName("txtWachtwoord");
    txtWachtwoord->setEchoMode(QLineEdit::Password);
    auto* lblNaam = new QLabel("Gebruiker", this);
    lblNaam->setBuddy(txtNaam);
    lblWachtwoord = new QLabel("Wachtwoord", this);
    lblWachtwoord->setBuddy(txtWachtwoord);

    cmdOK = new QPushButton("&OK", this);
    cmdOK->setObjectName("cmdOK");
    cmdOK->setDefault(true);
    cmdCancel = new QPushButton("&Annuleren", this);
    cmdCancel->setObjectName("cmdCancel");
    connect(cmdOK, &QPushButton::clicked, this, [this] { RunGuarded([this] { cmdOKClick(); }); });
    // Cancel leaves FResult at the mrCancel that ShowModal set.
    connect(cmdCancel, &QPushButton::clicked, this, &QDialog::reject);

    // The fields take the width of the window; the buttons stand at the right.
    auto* G = new QGridLayout(this);
    G->addWidget(lblNaam, 0, 0);
    G->addWidget(txtNaam, 0, 1);
    G->addWidget(lblWachtwoord, 1, 0);
    G->addWidget(txtWachtwoord, 1, 1);
    G->setColumnStretch(1, 1);
    auto* Buttons = new QHBoxLayout;
    Buttons->addStretch();
    Buttons->addWidget(cmdOK);
    Buttons->addWidget(cmdCancel);
    G->addLayout(Buttons, 2, 0, 1, 2);
    resize(320, 130);
}

void TfrmInlog::showEvent(QShowEvent* Event) {
    // FormShow raises the attempt count on every showing, so the caption counts the times the
    // dialog was shown.
    QDialog::showEvent(Event);
    RunGuarded([this] {
        const TInlogScherm S = FLogic.FormShow();
        txtWachtwoord->clear();
        // The combo keeps its items between showings, so repeated showings do not add the names
        // twice.
        if (txtNaam->count() == 0)
            for (const auto& Naam : FLogic.Names()) txtNaam->addItem(QString::fromStdString(Naam));
        // An ItemIndex of -1, for an empty list, leaves no name selected.
        txtNaam->setCurrentIndex(S.ItemIndex);
        txtNaam->setFocus();
        lblWachtwoord->setVisible(S.WachtwoordZichtbaar);
        txtWachtwoord->setVisible(S.WachtwoordZichtbaar);
        setWindowTitle(QString::fromStdString(S.Caption));
    });
}

void TfrmInlog::cmdOKClick() {
    FResult = FLogic.cmdOKClick(txtNaam->currentText().toStdString(), txtWachtwoord->text().toStdString());
    // mrRetry also ends the dialog as Rejected; callers read the difference from ShowModal's
    // return, not from exec().
    done(FResult == mrOk ? QDialog::Accepted : QDialog::Rejected);
}

TModalResult TfrmInlog::ShowModal() {
    // Reset before each exec(), so closing the window after a refused attempt gives mrCancel and
    // not the earlier mrRetry.
    FResult = mrCancel;  // closing the window cancels
    exec();
    return FResult;
}
