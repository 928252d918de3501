/*
 * Packs a person's id with the key of its window as drag data, and gives the id back on a drop
 * only if format, window and people list agree.
 */
#include "kit/PersonDrag.h"
#include <QMimeData>
#include <QWidget>

namespace sk::PersonDrag {

const char* const mimeType = "application/x-skeinly-person";

QString windowKey(const QWidget* w)
{
    // No widget gives an empty key, which person() refuses.
    return w ? QStringLiteral("window:%1").arg(quintptr(w->window()), 0, 16) : QString();
}

QMimeData* make(const QString& key, const QString& pid)
{
    auto* mime = new QMimeData;
    mime->setData(QString::fromLatin1(mimeType), (key + QLatin1Char('\n') + pid).toUtf8());
    return mime;
}

std::optional<QString> person(const QMimeData* mime, const QString& key, const QStringList& people)
{
    if (!mime || key.isEmpty() || !mime->hasFormat(QString::fromLatin1(mimeType))) return std::nullopt;
    const QString text = QString::fromUtf8(mime->data(QString::fromLatin1(mimeType)));
    // Cutting at the last line break means an id must not contain one.
    const qsizetype cut = text.lastIndexOf(QLatin1Char('\n'));
    if (cut < 0 || text.left(cut) != key) return std::nullopt;
    const QString pid = text.mid(cut + 1);
    if (!people.contains(pid)) return std::nullopt;
    return pid;
}

} // namespace sk::PersonDrag
