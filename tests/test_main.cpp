// Test entry: a QCoreApplication exists for the whole run, as in the
// programs, so hand-overs to the main thread have somewhere to go.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "SysUtils.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    KeepCNumericLocale();
    return RUN_ALL_TESTS();
}
