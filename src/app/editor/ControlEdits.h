#pragma once
#include "project/Layouts.h"
#include <QString>
#include <functional>
#include <optional>

namespace sk {

class ColourField;
class Editor;
class Edit;
class FramingPad;
class ScrubField;

// The small value controls report a running gesture as values and its end once; these bind
// them to an editor so a whole gesture is one named undo step: each value is a live change of
// the edit, the end commits it under `name`. A chip or a single value outside a gesture (a
// swatch, the automatic chip) is one change of its own.
namespace ControlEdits {

// `write` stores a value into the edit (rounding it as the site wants).
void bind(Editor* view, ScrubField* field, const QString& name, std::function<void(Edit&, double)> write);
void bind(Editor* view, ColourField* field, const QString& name,
          std::function<void(Edit&, const std::optional<QString>&)> write);
void bind(Editor* view, FramingPad* pad, const QString& name, std::function<void(Edit&, const Framing&)> write);

} // namespace ControlEdits
} // namespace sk
