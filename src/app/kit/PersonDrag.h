#pragma once
#include <QString>
#include <QStringList>
#include <optional>

class QMimeData;
class QWidget;

namespace sk::PersonDrag {

// A person dragged within one editor window (a place of the who's-where miniature, a camera
// tile of the canvas) travels in the program's own drag type, with the window it came from.
// A drop takes only such a drag, from its own window, naming one of the project's people:
// text dragged in from another program, or a person from another project's window, is refused.
extern const char* const mimeType;

// The key of the window a widget lives in.
QString windowKey(const QWidget* w);
QMimeData* make(const QString& windowKey, const QString& pid);
std::optional<QString> person(const QMimeData* mime, const QString& windowKey, const QStringList& people);

} // namespace sk::PersonDrag
