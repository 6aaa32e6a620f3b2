// The small modal window shown while a subject's document files are moved
// into the outside document system: the DMS name as caption and the group
// being moved. The work itself is TEdocsScreenLogic; it runs from a
// single-shot timer inside the window's modal loop and closes the window.
#pragma once

#include <QDialog>

#include <memory>
#include <string>

#include "uKormDataCouplings.h"

class QLabel;
class QTimer;
class TEdocsScreenLogic;

class TfrmEDocsScreen : public QDialog {
    Q_OBJECT
public:
    explicit TfrmEDocsScreen(QWidget* Parent = nullptr);  // FormCreate
    ~TfrmEDocsScreen() override;                          // FormDestroy

    // Moves the subject's files; returns once the run has closed the window.
    void MoveAllToDms(int SubjectID);

    QLabel* pnlMain = nullptr;
    QTimer* tmrMoveToDms = nullptr;

protected:
    void showEvent(QShowEvent* Event) override;

private:
    void tmrMoveToDmsTimer();

    int FSubjectID = -1;
    std::unique_ptr<TEdocsScreenLogic> FLogic;
};

extern TfrmEDocsScreen* frmEDocsScreen;

// The desktop's couplings: the upload shows frmEDocsScreen (without it, the
// upload runs without a window).
class TDesktopDataCouplings : public TKormDataCouplings {
public:
    void MoveAllToDms(int SubjectID) override;
};
