/*
 * Shows a small modal dialog with one centred label while a subject's files are moved, and runs
 * the move from inside the dialog's own modal loop. MoveAllToDms stores the subject, starts a
 * single-shot timer and enters exec(). The timer fires once the loop runs and calls FLogic->Run.
 * Run reports through the caption and panel-text callbacks, and accept() then ends exec() so
 * MoveAllToDms returns. TDesktopDataCouplings sends the move through this dialog when
 * frmEDocsScreen exists, and through the base couplings otherwise.
 */
#include "uEdocsScreen.h"

#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

#include "uEdocsScreenLogic.h"
#include "uLog.h"
#include "uMain.h"

TfrmEDocsScreen* frmEDocsScreen = nullptr;

TfrmEDocsScreen::TfrmEDocsScreen(QWidget* Parent)
    : QDialog(Parent, Qt::Dialog | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint),
      FLogic(std::make_unique<TEdocsScreenLogic>()) {
    setObjectName("frmEDocsScreen");
    setWindowTitle("DMS");
    setAutoFillBackground(true);
    QPalette P = palette();
    P.setColor(QPalette::Window, Qt::white);
    setPalette(P);

    pnlMain = new QLabel("Communiceren met eDocs", this);
    pnlMain->setObjectName("pnlMain");
    pnlMain->setAlignment(Qt::AlignCenter);
    QFont F = pnlMain->font();
    F.setPointSize(13);
    pnlMain->setFont(F);
    auto* Layout = new QVBoxLayout(this);
    Layout->setContentsMargins(0, 0, 0, 0);
    Layout->addWidget(pnlMain);
    resize(457, 84);

    tmrMoveToDms = new QTimer(this);
    tmrMoveToDms->setObjectName("tmrMoveToDms");
    tmrMoveToDms->setSingleShot(true);
    // The timer is started before exec(), so it can fire only once the modal loop is running and
    // the window is shown.
    tmrMoveToDms->setInterval(10);
    connect(tmrMoveToDms, &QTimer::timeout, this, &TfrmEDocsScreen::tmrMoveToDmsTimer);

    // Both callbacks capture this; they are called only from FLogic, which this dialog owns.
    FLogic->OnCaption = [this](const std::string& Text) { setWindowTitle(QString::fromStdString(Text)); };
    FLogic->OnPanelText = [this](const std::string& Text) {
        pnlMain->setText(QString::fromStdString(Text));
        pnlMain->repaint();
        // Run keeps the event loop busy, so pending paint events are handled here; user input is
        // excluded so nothing can be clicked in the middle of a run.
        QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    };
}

TfrmEDocsScreen::~TfrmEDocsScreen() = default;

void TfrmEDocsScreen::showEvent(QShowEvent* Event) {
    // Centred on the main form.
    if (frmMain) move(frmMain->geometry().center() - rect().center());
    QDialog::showEvent(Event);
}

void TfrmEDocsScreen::MoveAllToDms(int SubjectID) {
    GlobalLog->AddLog(ltDebug, "TfrmEDocsScreen.MoveAllToDms");
    FSubjectID = SubjectID;
    tmrMoveToDms->start();
    exec();
}

void TfrmEDocsScreen::tmrMoveToDmsTimer() {
    tmrMoveToDms->stop();
    FLogic->Run(FSubjectID);
    // Ends the exec() entered in MoveAllToDms.
    accept();
}

void TDesktopDataCouplings::MoveAllToDms(int SubjectID) {
    // Without the window, the base class does the move.
    if (frmEDocsScreen)
        frmEDocsScreen->MoveAllToDms(SubjectID);
    else
        TKormDataCouplings::MoveAllToDms(SubjectID);
}
