/*
 * Connects each control's signals to the editor: running values go to Editor::live, which
 * remembers the document from before the first one, and the closing signal goes to Editor::commit,
 * which turns that into one undo step. The connections use the control as context, so they end
 * with it.
 */
#include "editor/ControlEdits.h"
#include "document/Document.h"
#include "editor/Editor.h"
#include "kit/ColourField.h"
#include "kit/FramingPad.h"
#include "kit/ScrubField.h"
#include <QPointer>

namespace sk::ControlEdits {

void bind(Editor* view, ScrubField* field, const QString& name, std::function<void(Edit&, double)> write)
{
    // The control can outlive the editor, so each handler checks this pointer, which becomes null
    // when the editor is destroyed.
    QPointer<Editor> v(view);
    QObject::connect(field, &ScrubField::set, field, [v, name, write](double value) {
        if (v) v->live([&](Edit& e) { write(e, value); }, name);
    });
    QObject::connect(field, &ScrubField::done, field, [v, name] {
        // Without a value since the last commit this does nothing, so a gesture that sent no value
        // adds no undo step.
        if (v) v->commit(name);
    });
}

void bind(Editor* view, ColourField* field, const QString& name,
          std::function<void(Edit&, const std::optional<QString>&)> write)
{
    QPointer<Editor> v(view);
    // A chip is one step; the free picker's colours are live values of one gesture that its
    // closing commits, so dragging through a hundred colours is still one undo step.
    QObject::connect(field, &ColourField::pick, field, [v, name, write](const std::optional<QString>& colour) {
        if (v) v->change(name, [&](Edit& e) { write(e, colour); });
    });
    QObject::connect(field, &ColourField::custom, field, [v, name, write](const QString& colour) {
        if (v) v->live([&](Edit& e) { write(e, colour); }, name);
    });
    QObject::connect(field, &ColourField::done, field, [v, name] {
        if (v) v->commit(name);
    });
}

void bind(Editor* view, FramingPad* pad, const QString& name, std::function<void(Edit&, const Framing&)> write)
{
    QPointer<Editor> v(view);
    QObject::connect(pad, &FramingPad::set, pad, [v, name, write](const Framing& f) {
        if (v) v->live([&](Edit& e) { write(e, f); }, name);
    });
    QObject::connect(pad, &FramingPad::done, pad, [v, name] {
        if (v) v->commit(name);
    });
}

} // namespace sk::ControlEdits
