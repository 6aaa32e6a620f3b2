// The date-range dialog of a Squit XO synchronisation run.
#pragma once

#include <QDialog>
#include <QWidget>

#include "SysUtils.h"
#include "uBijwerkenSquitXOLogic.h"
#include "uDataNotifier.h"  // TModalResult

class QCheckBox;
class QDateEdit;
class QPushButton;

// A date picker that also takes "no date": a check box before the date.
class TNullableDateEdit : public QWidget {
    Q_OBJECT
public:
    explicit TNullableDateEdit(QWidget* Parent = nullptr);
    // 0 when the box is unticked; the date (no time) otherwise.
    TDateTime Date() const;
    // 0 or less unticks the box; a date ticks it.
    void SetDate(TDateTime Value);

    QCheckBox* chkDate = nullptr;
    QDateEdit* edtDate = nullptr;
};

class TfrmBijwerkenSquitXO : public QDialog {
    Q_OBJECT
public:
    explicit TfrmBijwerkenSquitXO(QWidget* Parent = nullptr);

    TDateTime StartDatum() const { return dtpStartdatum->Date(); }
    void SetStartDatum(TDateTime Value) { dtpStartdatum->SetDate(Value); }
    TDateTime EindDatum() const { return dtpEinddatum->Date(); }
    void SetEindDatum(TDateTime Value) { dtpEinddatum->SetDate(Value); }

    // Shows the dialog modally; mrOk or mrCancel.
    TModalResult ShowModal();

    TNullableDateEdit* dtpStartdatum = nullptr;
    TNullableDateEdit* dtpEinddatum = nullptr;
    QWidget* pnlControl = nullptr;
    QPushButton* cmdClose = nullptr;
    QPushButton* cmdCancel = nullptr;

protected:
    void showEvent(QShowEvent* Event) override;  // FormShow

private:
    TBijwerkenSquitXOLogic FLogic;
};

extern TfrmBijwerkenSquitXO* frmBijwerkenSquitXO;
