// The test entry of widget suites: a headless QApplication around GoogleTest.
#include "controls/drawing.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    registerDeviceFonts();
    ::testing::InitGoogleTest(&argc, argv);
    int result = RUN_ALL_TESTS();
    // Each test must leave no window behind.
    return result == 0 && QApplication::topLevelWidgets().isEmpty() ? 0 : (result ? result : 1);
}
