#include "util/Paths.h"
#include "util/Error.h"
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

namespace sk {

namespace {
bool within(const QString& root, const QString& path)
{
    return path == root || path.startsWith(root.endsWith('/') ? root : root + '/');
}
} // namespace

std::optional<QString> resolveInside(const QString& folder, const QString& relative)
{
    if (relative.isEmpty() || folder.isEmpty()) return std::nullopt;
    if (relative.contains(QChar(0))) return std::nullopt;
    if (QDir::isAbsolutePath(relative) || relative.startsWith('~')) return std::nullopt;

    const QString root = QFileInfo(folder).canonicalFilePath();
    if (root.isEmpty()) return std::nullopt;
    const QString joined = QDir::cleanPath(root + '/' + relative);
    if (!within(root, joined)) return std::nullopt;

    // Follow links for the part of the path that exists: its real place must stay inside.
    QString existing = joined;
    while (!existing.isEmpty() && !QFileInfo::exists(existing) && !QFileInfo(existing).isSymLink())
        existing = QFileInfo(existing).path();
    if (QFileInfo(existing).isSymLink() && !QFileInfo::exists(existing)) return std::nullopt; // dangling
    const QString real = QFileInfo(existing).canonicalFilePath();
    if (real.isEmpty() || !within(root, real)) return std::nullopt;
    return joined;
}

void writeAtomically(const QString& path, const QByteArray& bytes)
{
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        throw Error(Error::Code::WriteFailed, QStringLiteral("Couldn’t write “%1”: %2").arg(QFileInfo(path).fileName(), f.errorString()));
    if (f.write(bytes) != bytes.size() || !f.commit())
        throw Error(Error::Code::WriteFailed, QStringLiteral("Couldn’t write “%1”: %2").arg(QFileInfo(path).fileName(), f.errorString()));
}

} // namespace sk
