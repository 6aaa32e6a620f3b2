// The status window of letter production: the template, the letter, the
// status line and two progress bars (overall and per tag).
#pragma once

#include <QWidget>

#include <functional>
#include <string>

#include "uPapaTekstProdLogic.h"

class QGroupBox;
class QLabel;
class QProgressBar;

class TfrmPapaTekstProd : public QWidget, public virtual IPapaTekstProdHost {
    Q_OBJECT
public:
    explicit TfrmPapaTekstProd(QWidget* Parent = nullptr);  // FormCreate

    void ShowRun(const std::string& BronNaam, const std::string& DoelNaam) override;
    // Written and painted at once.
    void SetStatus(const std::string& Text) override;
    void StepOverall() override;
    void StepTag() override;
    void FillTagBar() override;
    void ShowLetter(const std::string& FileName) override;

    // How a letter is opened (the desktop's program for the file).
    std::function<void(const std::string&)> OpenLetter;

    QGroupBox* grpStatus = nullptr;
    QLabel* lblBronDocument = nullptr;
    QLabel* lblDoelDocument = nullptr;
    QLabel* lblStatus = nullptr;
    QProgressBar* prgTotaal = nullptr;
    QProgressBar* prgTags = nullptr;

protected:
    void showEvent(QShowEvent* Event) override;  // FormShow
};

extern TfrmPapaTekstProd* frmPapaTekstProd;
