// The choice of a user when a letter is made and none is known: a list of
// the users' names and login names.
#pragma once

#include <QDialog>

class QLabel;
class QPushButton;
class QTableWidget;

class TfrmSelecteerGebruiker : public QDialog {
    Q_OBJECT
public:
    explicit TfrmSelecteerGebruiker(QWidget* Parent = nullptr);

    // After closing: the user of the current row, -1 when there is none.
    int GebruikerID() const { return FGebruikerID; }

    QLabel* lblGeenGebruiker = nullptr;
    QTableWidget* grdGebruikers = nullptr;
    QPushButton* btnOK = nullptr;

protected:
    void showEvent(QShowEvent* Event) override;  // FormShow: the table is read
    void done(int Result) override;              // FormClose

private:
    int FGebruikerID = -1;
};

extern TfrmSelecteerGebruiker* frmSelecteerGebruiker;
