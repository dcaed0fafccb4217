#include <gtest/gtest.h>

#include <QApplication>

#include <cstdlib>

// Widget tests need a QApplication; without a display they run offscreen.
int main(int argc, char **argv) {
    if (!qEnvironmentVariableIsSet("DISPLAY") && !qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // A core started by a test must never change the desktop's real proxy settings.
    qputenv("GSETTINGS_BACKEND", "memory");
    QApplication app(argc, argv);
    QApplication::setOrganizationName("OstrelTests");
    QApplication::setApplicationName("ostrel-tests");
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
