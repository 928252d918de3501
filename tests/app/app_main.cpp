#include "kit/Settings.h"
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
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
    // Nor the desktop's list of recent files: the data folder is a temporary one, through which
    // the program's own data (models) is still found.
    {
        QString data = qEnvironmentVariable("XDG_DATA_HOME");
        if (data.isEmpty()) data = QDir::home().filePath(QStringLiteral(".local/share"));
        const QString temp = dir.filePath(QStringLiteral("data"));
        QDir().mkpath(temp);
        if (QFileInfo::exists(data + QStringLiteral("/skeinly")))
            QFile::link(data + QStringLiteral("/skeinly"), temp + QStringLiteral("/skeinly"));
        qputenv("XDG_DATA_HOME", QFile::encodeName(temp));
    }
    return RUN_ALL_TESTS();
}
