/*
 * A dialog for the date range of a Squit XO update, with two pickers that can each hold "no date"
 * and the Bijwerken and Annuleren buttons. On every showing the logic sets the default dates,
 * those dates are written into the pickers, and the dialog is centred on the main window. After
 * ShowModal returns mrOk, the caller reads StartDatum and EindDatum.
 */
#include "uBijwerkenSquitXO.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "uMain.h"

TfrmBijwerkenSquitXO* frmBijwerkenSquitXO = nullptr;

namespace {

// A TDateTime counts days from 30 December 1899, and the cast drops the time of day. For example,
// 45000.75 becomes the date 45000 days after that base.
QDate ToQDate(TDateTime Value) { return QDate(1899, 12, 30).addDays(static_cast<qint64>(Value)); }
// The inverse of ToQDate; the result is always whole days, so it carries no time.
TDateTime FromQDate(const QDate& Value) { return static_cast<TDateTime>(QDate(1899, 12, 30).daysTo(Value)); }

}  // namespace

TNullableDateEdit::TNullableDateEdit(QWidget* Parent) : QWidget(Parent) {
    chkDate = new QCheckBox(this);
    chkDate->setObjectName("chkDate");
    // Starts ticked, so a new picker holds a date.
    chkDate->setChecked(true);
    edtDate = new QDateEdit(this);
    edtDate->setObjectName("edtDate");
    edtDate->setCalendarPopup(true);
    edtDate->setDisplayFormat("d-M-yyyy");
    // Unticking only disables the field; its date stays and returns when the box is ticked again.
    connect(chkDate, &QCheckBox::toggled, edtDate, &QDateEdit::setEnabled);
    auto* Layout = new QHBoxLayout(this);
    Layout->setContentsMargins(0, 0, 0, 0);
    Layout->addWidget(chkDate);
    Layout->addWidget(edtDate, 1);
}

// An unticked box gives 0, whatever date the field still shows.
TDateTime TNullableDateEdit::Date() const { return chkDate->isChecked() ? FromQDate(edtDate->date()) : 0; }

void TNullableDateEdit::SetDate(TDateTime Value) {
    // A value of 0 or less unticks the box and leaves the field's old date in place.
    chkDate->setChecked(Value > 0);
    if (Value > 0) edtDate->setDate(ToQDate(Value));
}

TfrmBijwerkenSquitXO::TfrmBijwerkenSquitXO(QWidget* Parent) : QDialog(Parent) {
    setObjectName("frmBijwerkenSquitXO");
    setWindowTitle("Bijwerken informatie uit Squit XO");
    setAutoFillBackground(true);
    QPalette P = palette();
    P.setColor(QPalette::Window, Qt::white);
    setPalette(P);
    setFont(QFont("Tahoma", 8));

    dtpStartdatum = new TNullableDateEdit(this);
    dtpStartdatum->setObjectName("dtpStartdatum");
    dtpEinddatum = new TNullableDateEdit(this);
    dtpEinddatum->setObjectName("dtpEinddatum");
    auto* Velden = new QFormLayout;
    Velden->addRow(new QLabel("Startdatum", this), dtpStartdatum);
    Velden->addRow(new QLabel("Einddatum", this), dtpEinddatum);

    pnlControl = new QWidget(this);
    pnlControl->setObjectName("pnlControl");
    cmdClose = new QPushButton("&Bijwerken", pnlControl);
    cmdClose->setObjectName("cmdClose");
    cmdClose->setDefault(true);
    cmdCancel = new QPushButton("&Annuleren", pnlControl);
    cmdCancel->setObjectName("cmdCancel");
    connect(cmdClose, &QPushButton::clicked, this, &QDialog::accept);
    connect(cmdCancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* Bar = new QHBoxLayout(pnlControl);
    Bar->addStretch();
    Bar->addWidget(cmdClose);
    Bar->addWidget(cmdCancel);

    auto* Layout = new QVBoxLayout(this);
    Layout->addLayout(Velden);
    Layout->addStretch();
    Layout->addWidget(pnlControl);
    resize(298, 139);
}

void TfrmBijwerkenSquitXO::showEvent(QShowEvent* Event) {
    // The dates are set before the base showEvent, so the dialog appears already filled; any dates
    // set before showing are replaced.
    FLogic.FormShow(Now());
    SetEindDatum(FLogic.EindDatum);
    SetStartDatum(FLogic.StartDatum);
    // Centred on the main form.
    if (frmMain) move(frmMain->geometry().center() - rect().center());
    QDialog::showEvent(Event);
}

// Annuleren, Escape or the close button all give mrCancel.
TModalResult TfrmBijwerkenSquitXO::ShowModal() { return exec() == QDialog::Accepted ? mrOk : mrCancel; }
