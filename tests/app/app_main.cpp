#include "kit/Settings.h"
#include <QApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// The widget tests need a QApplication (offscreen) and must never touch the user's own
// settings: the shared store points at a file in a temporary folder for the whole run.
int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    QTemporaryDir dir;
    sk::Settings::useFile(dir.filePath(QStringLiteral("settings.json")));
    return RUN_ALL_TESTS();
}
