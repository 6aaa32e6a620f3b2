// The request for a document number before a letter is made: only a number
// is accepted.
#pragma once

#include <QDialog>

#include <string>

class QLabel;
class QLineEdit;
class QPushButton;

namespace vraagdocumentnummer {

// The number an entered text gives; -1 when it is none (refused).
int Nummer(const std::string& Text);

}  // namespace vraagdocumentnummer

class TfrmVraagDocumentnummer : public QDialog {
    Q_OBJECT
public:
    explicit TfrmVraagDocumentnummer(QWidget* Parent = nullptr);

    // The number after OK.
    int Nummer() const { return FNummer; }

    QLineEdit* edtNummer = nullptr;
    QLabel* lblOpmerking = nullptr;
    QPushButton* btnOK = nullptr;

protected:
    void showEvent(QShowEvent* Event) override;  // FormShow

private:
    void btnOKClick();
    void SetNoteRed(bool Red);

    int FNummer = -1;
};

extern TfrmVraagDocumentnummer* frmVraagDocumentnummer;
