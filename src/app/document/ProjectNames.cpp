/*
 * Builds labels by comparing each entry's title with the others', and cuts a path list down to
 * files on disk, keeping the first spelling of each.
 */
#include "document/ProjectNames.h"
#include "project/ProjectDocument.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <functional>

namespace sk::commands {

QStringList distinctNames(const QList<NamedPath>& entries)
{
    QStringList titles;
    for (const NamedPath& e : entries) {
        QString t = e.title.simplified();
        if (t.isEmpty()) t = QFileInfo(e.path).completeBaseName().simplified();
        titles << t;
    }
    // Tried in this order, shortest hint first. The full file path comes last and is taken even if
    // it settles nothing, as when one path is listed twice.
    const QList<std::function<QString(const QString&)>> tellers{
        [](const QString& p) { return QFileInfo(p).absoluteDir().dirName(); },
        [](const QString& p) { return QFileInfo(p).completeBaseName().simplified(); },
        [](const QString& p) { return QDir::toNativeSeparators(QFileInfo(p).absolutePath()); },
        [](const QString& p) { return QDir::toNativeSeparators(QFileInfo(p).absoluteFilePath()); },
    };
    QStringList out = titles;
    for (int i = 0; i < entries.size(); ++i) {
        QList<int> same;
        for (int j = 0; j < entries.size(); ++j)
            if (titles[j] == titles[i]) same << j;
        if (same.size() < 2) continue;
        for (const auto& tell : tellers) {
            QSet<QString> seen;
            for (int j : same) seen.insert(tell(entries[j].path));
            // One tie in the group rejects a hint for all of it: for "Scarf" at /a/x/one.skeinly
            // and /b/x/two.skeinly the folders give one value for two entries, so the labels
            // become "Scarf — one" and "Scarf — two".
            if (seen.size() == same.size() || &tell == &tellers.back()) {
                out[i] = titles[i] + QStringLiteral(" — ") + tell(entries[i].path);
                break;
            }
        }
    }
    return out;
}

QStringList existingOnce(const QStringList& paths)
{
    QStringList out;
    QSet<QString> seen;
    for (const QString& p : paths) {
        const QFileInfo info(p);
        if (p.isEmpty() || !info.isFile()) continue;
        // Resolves links, but only for comparing; the caller gets the path as written.
        const QString key = info.canonicalFilePath();
        if (seen.contains(key)) continue;
        seen.insert(key);
        out << p;
    }
    return out;
}

} // namespace sk::commands
