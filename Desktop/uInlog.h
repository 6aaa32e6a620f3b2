// The login dialog of the desktop product: a login name from the list, a
// password when the installation asks for one; a successful login hands the
// user's rights to the session.
#pragma once

#include <QDialog>

#include <string>

#include "uInlogLogic.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

class TfrmInlog : public QDialog {
    Q_OBJECT
public:
    explicit TfrmInlog(QWidget* Parent = nullptr);  // FormCreate

    bool GebruikWachtwoord() const { return FLogic.GebruikWachtwoord(); }
    int ID() const { return FLogic.ID(); }
    std::string Naam() const { return FLogic.Naam(); }
    int Poging() const { return FLogic.Poging(); }
    bool IsAdmin() const { return FLogic.IsAdmin(); }
    bool IsInkijk() const { return FLogic.IsInkijk(); }
    std::string UserInstellingen() const { return FLogic.UserInstellingen(); }
    std::string SpecInkijk() const { return FLogic.SpecInkijk(); }
    int AfdelingID() const { return FLogic.AfdelingID(); }
    void CheckRights() { FLogic.CheckRights(); }

    // Shows the dialog modally: mrOk after a login, mrRetry after a refused
    // attempt (the caller may show it again), mrCancel otherwise.
    TModalResult ShowModal();

    TInlogLogic& Logic() { return FLogic; }

    QComboBox* txtNaam = nullptr;
    QLabel* lblWachtwoord = nullptr;
    QLineEdit* txtWachtwoord = nullptr;
    QPushButton* cmdOK = nullptr;
    QPushButton* cmdCancel = nullptr;

protected:
    void showEvent(QShowEvent* Event) override;  // FormShow

private:
    void cmdOKClick();

    TInlogLogic FLogic;
    TModalResult FResult = mrNone;
};

extern TfrmInlog* frmInlog;
