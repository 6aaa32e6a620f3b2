// The waiting window shown while Squit XO is called: a header, the progress
// text and a small animation of four pages.
#pragma once

#include <QWidget>

#include <string>

#include "uSquitXOWaitingLogic.h"

class QLabel;
class QStackedWidget;
class QTimer;

class TfrmSquitXOWaiting : public QWidget {
    Q_OBJECT
public:
    explicit TfrmSquitXOWaiting(QWidget* Parent = nullptr);

    // Puts the text in lblMessage and lets the user interface catch up, so
    // the text shows while the caller keeps working.
    void SetMessage(const std::string& AText);
    int ActivePage() const { return FLogic.ActivePage; }

    QWidget* pnlHeader = nullptr;
    QLabel* lblMessage = nullptr;
    QStackedWidget* PageControl1 = nullptr;
    QTimer* Timer1 = nullptr;

protected:
    void showEvent(QShowEvent* Event) override;    // FormShow
    // FormClose: closing hides the window.
    void hideEvent(QHideEvent* Event) override;

private:
    void Timer1Timer();
    void ShowPage();

    TSquitXOWaitingLogic FLogic;
};

extern TfrmSquitXOWaiting* frmSquitXOWaiting;
