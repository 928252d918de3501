/*
 * Tells saved versions from ordinary project files by the path alone: the folder's name and the
 * stamp in the file name must both fit. A stamp with the right shape but an impossible date gives
 * an invalid time, so such a file counts as an ordinary project.
 */
#include "project/Versions.h"
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>

namespace sk::Versions {

namespace {
// A saved version's name, split into the project's name and the stamp; no match for any other file.
QRegularExpressionMatch versionName(const QFileInfo& info)
{
    if (info.absoluteDir().dirName() != QLatin1String("versions")) return {};
    // The greedy first group leaves only the last stamp to the second: "a 2024-01-02 030405
    // 2024-05-06 070809.skeinly" has the base "a 2024-01-02 030405".
    static const QRegularExpression pattern(QStringLiteral("^(.+) (\\d{4}-\\d{2}-\\d{2} \\d{6})\\.skeinly$"));
    return pattern.match(info.fileName());
}
} // namespace

QDateTime savedAt(const QString& path)
{
    const QRegularExpressionMatch m = versionName(QFileInfo(path));
    if (!m.hasMatch()) return {};
    return QLocale::c().toDateTime(m.captured(2), QStringLiteral("yyyy-MM-dd HHmmss"));
}

QString sessionFolder(const QString& path)
{
    const QFileInfo info(path);
    if (savedAt(path).isValid()) return QFileInfo(info.absolutePath()).absolutePath();
    return info.absolutePath();
}

Place placeFor(const QString& path)
{
    const QFileInfo info(path);
    if (savedAt(path).isValid()) return {info.absolutePath(), versionName(info).captured(1)};
    return {info.absoluteDir().filePath(QStringLiteral("versions")), info.completeBaseName()};
}

} // namespace sk::Versions
