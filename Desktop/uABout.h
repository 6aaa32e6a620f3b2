// The About window: product name, version and build date of the program.
#pragma once

#include <QDialog>

#include <string>

#include "uAboutLogic.h"

class QLabel;
class QPushButton;

class TfrmAbout : public QDialog {
    Q_OBJECT
public:
    explicit TfrmAbout(QWidget* Parent = nullptr);  // FormCreate

    void Initialize();
    bool Initialized() const { return FTexts.Initialized(); }

    std::string SpecialText() const { return FTexts.SpecialText; }
    void SetSpecialText(const std::string& Value);
    std::string CompanyName() const { return FTexts.CompanyName; }
    void SetCompanyName(const std::string& Value) { FTexts.CompanyName = Value; }
    std::string UserName() const { return FTexts.UserName; }
    void SetUserName(const std::string& Value) { FTexts.UserName = Value; }

    QLabel* txtApplication = nullptr;
    QLabel* txtVersion = nullptr;
    QLabel* txtVersionDate = nullptr;
    QLabel* txtUsername = nullptr;
    QLabel* txtCompany = nullptr;
    QLabel* txtSpecialRemark = nullptr;
    QPushButton* cmdOK = nullptr;

protected:
    void showEvent(QShowEvent* Event) override;  // FormShow
    // The OK button is also the cancel button: Escape closes with OK.
    void reject() override { accept(); }

private:
    TAboutTexts FTexts;
};

extern TfrmAbout* frmAbout;
