#pragma once
// Small media files made by ffmpeg inside a test's temporary folder.
#include <QProcess>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

namespace sk::test {

// Runs ffmpeg with the given arguments (after "-y -v error"); fails the test when it fails.
inline bool ffmpeg(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral("ffmpeg"), QStringList{"-nostdin", "-y", "-v", "error"} + args);
    if (!p.waitForFinished(300000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        ADD_FAILURE() << "ffmpeg " << args.join(' ').toStdString() << "\n"
                      << p.readAllStandardError().toStdString();
        return false;
    }
    return true;
}

} // namespace sk::test
