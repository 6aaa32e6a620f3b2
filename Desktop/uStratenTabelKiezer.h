// The street lookup of the application form as a window: the rows of the
// address register the lookup found, a search by street and number, and the
// address chosen. Shown at the mouse through the lookup's registered view.
#pragma once

#include <QDialog>

#include "uStratenTabel.h"

class QLineEdit;
class QPushButton;
class QSpinBox;
class QTableWidget;

class TfrmStratenTabelKiezer : public QDialog {
    Q_OBJECT
public:
    TfrmStratenTabelKiezer(TfrmStratenTabel& Tabel, QWidget* Parent = nullptr);

    // Shows the rows modally at the mouse; the lookup's modal result.
    TModalResult ShowModal();

    QLineEdit* txtStraatnaam = nullptr;
    QSpinBox* numStraatNummer = nullptr;
    QPushButton* cmdZoek = nullptr;
    QTableWidget* DBGrid = nullptr;
    QPushButton* cmdOK = nullptr;
    QPushButton* cmdCancel = nullptr;

private:
    void Run(const std::function<void()>& Handler);
    // Puts the lookup's open rows (without the first column) and fields on the window.
    void Show();
    int Row() const;

    TfrmStratenTabel& FTabel;
};

// Registers the window as the lookup's view (program start).
void RegisterStratenTabelView();
