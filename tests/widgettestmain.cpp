// The test entry of widget suites: a headless QApplication around GoogleTest.
#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    int result = RUN_ALL_TESTS();
    // Each test must leave no window behind.
    return result == 0 && QApplication::topLevelWidgets().isEmpty() ? 0 : (result ? result : 1);
}
