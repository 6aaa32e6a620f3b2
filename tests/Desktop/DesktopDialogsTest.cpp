// The desktop's message boxes for the data layer: a modal box on the main
// thread, never a wait on another thread.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QMessageBox>

#include <thread>

#include "DesktopTest.h"
#include "uDesktopDialogs.h"

using namespace desktoptest;

namespace {

TEST(DesktopDialogs, NotifierAsksOnTheMainThread) {
    TDialogNotifier Notifier;
    std::string Shown;
    QTimer::singleShot(0, [&] {
        auto* Box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(Box, nullptr);
        Shown = Box->text().toStdString();
        Box->button(QMessageBox::No)->click();
    });
    QTimer::singleShot(10000, [] {
        if (QWidget* W = QApplication::activeModalWidget()) W->close();
    });
    EXPECT_EQ(Notifier.Notify(mtConfirmation, "Zaak verwijderen?", mbYesNo, mrYes), mrNo);
    EXPECT_EQ(Shown, "Zaak verwijderen?");
}

TEST(DesktopDialogs, RetryCancelAnswersRetry) {
    TDialogNotifier Notifier;
    QTimer::singleShot(0, [] {
        auto* Box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(Box, nullptr);
        ASSERT_NE(Box->button(QMessageBox::Cancel), nullptr);
        Box->button(QMessageBox::Retry)->click();
    });
    QTimer::singleShot(10000, [] {
        if (QWidget* W = QApplication::activeModalWidget()) W->close();
    });
    EXPECT_EQ(Notifier.Notify(mtWarning, "Bestand is niet te lezen.", mbRetryCancel, mrCancel), mrRetry);
}

// Called from a worker thread, Notify must not open a box: it returns the default passed in
// (mrCancel) with no answer given. join() finishes before Answer is read.
TEST(DesktopDialogs, NotifierNeverWaitsOnAnotherThread) {
    TLogSettingsGuard Guard;
    GlobalLog->SetLogToFile(false);
    TDialogNotifier Notifier;
    TModalResult Answer = mrNone;
    std::thread([&] { Answer = Notifier.Notify(mtWarning, "Geen documenttype.", mbOKCancel, mrCancel); }).join();
    EXPECT_EQ(Answer, mrCancel);
}

}  // namespace
