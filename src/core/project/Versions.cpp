#include "project/Versions.h"
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>

namespace sk::Versions {

QDateTime savedAt(const QString& path)
{
    const QFileInfo info(path);
    if (info.absoluteDir().dirName() != QLatin1String("versions")) return {};
    static const QRegularExpression pattern(QStringLiteral("^.+ (\\d{4}-\\d{2}-\\d{2} \\d{6})\\.skeinly$"));
    const QRegularExpressionMatch m = pattern.match(info.fileName());
    if (!m.hasMatch()) return {};
    return QLocale::c().toDateTime(m.captured(1), QStringLiteral("yyyy-MM-dd HHmmss"));
}

QString sessionFolder(const QString& path)
{
    const QFileInfo info(path);
    if (savedAt(path).isValid()) return QFileInfo(info.absolutePath()).absolutePath();
    return info.absolutePath();
}

} // namespace sk::Versions
