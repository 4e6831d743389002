// The test entry of widget suites: a headless QApplication around GoogleTest.
#include "controls/drawing.h"

#include <QApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The programs the tests run keep their caches in a folder of the run's
    // own, never in the user's.
    QTemporaryDir cache;
    qputenv("XDG_CACHE_HOME", cache.path().toLocal8Bit());
    QApplication app(argc, argv);
    registerDeviceFonts();
    ::testing::InitGoogleTest(&argc, argv);
    int result = RUN_ALL_TESTS();
    // Each test must leave no window behind.
    return result == 0 && QApplication::topLevelWidgets().isEmpty() ? 0 : (result ? result : 1);
}
