// Test entry of the desktop tests: the windows need a QApplication, where
// the other test programs make a QCoreApplication. Defining main here keeps
// the shared test entry out of this program.
#include <gtest/gtest.h>

#include <QApplication>

#include "SysUtils.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    KeepCNumericLocale();
    return RUN_ALL_TESTS();
}
