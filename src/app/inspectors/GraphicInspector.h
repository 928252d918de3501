#pragma once
#include "project/Overlay.h"
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QString>
#include <QWidget>

class QVBoxLayout;

namespace sk { class ScrubField; }

namespace sk {

class Editor;
class InspectorGroup;

// The house style's writer: merges keys into the edit's "lt" in one step, "House style".
void setHouse(Editor* view, const QJsonObject& patch);

// A text field bound to one text key of a graphic. Each edit of the text is a live write of the
// whole text; Return (one-line fields) commits it as "Edit <label>". A field left without Return
// (focus moving elsewhere, the field going away with its graphic or window) commits its own
// typing under its own name at once, so it never joins a later gesture's step. Setting the
// text from the document emits no edit, and is skipped while the user is typing in it.
class OvField : public QWidget {
    Q_OBJECT
public:
    OvField(Editor* view, const Overlay& ov, const QString& key, const QString& label, bool lines, QWidget* parent = nullptr);
    ~OvField() override;
    QString key() const { return key_; }
    QString focusKey() const { return id_ + key_; }
    QWidget* editor() const { return line_ ? static_cast<QWidget*>(line_) : static_cast<QWidget*>(box_); }
    QString text() const;
    // Shows the stored text (no edit); ignored while the field has the focus.
    void setStored(const QString& text);
    // Closes this field's own typing run as "Edit text" (the focus left it), if it is still open.
    void finish();

    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void typed(const QString& text);
    QPointer<Editor> view_;
    QString id_, key_, label_;
    QLineEdit* line_ = nullptr;
    QPlainTextEdit* box_ = nullptr;
    bool setting_ = false;
};

// The inspector of the selected graphic: a header (its kind, and the way back to the shot), the
// groups that fit its type and kind, and Delete. Every change is one named step through the
// editor; a drag or typing is live steps and one commit. It follows the document: while a
// gesture runs only the values follow; otherwise the content is built again, keeping the
// focused text field's place.
class GraphicInspector : public QWidget {
    Q_OBJECT
public:
    GraphicInspector(Editor* view, const QString& id, QWidget* parent = nullptr);
    QString graphicId() const { return id_; }
    void rebuild();
    InspectorGroup* group(const QString& id) const;
    OvField* field(const QString& key) const;

signals:
    void rebuilt();

private:
    void follow();
    void scheduleRebuild();
    void updateLive();
    void change(const QString& name, const QJsonObject& patch);
    QWidget* header(const Overlay& ov);
    QWidget* styleContent(const Overlay& ov);
    QWidget* textContent(const Overlay& ov);
    QWidget* coloursContent(const Overlay& ov);
    QWidget* quoteLookContent(const Overlay& ov);
    QWidget* displayContent(const Overlay& ov);
    QWidget* gridPicker(const Overlay& ov);
    QWidget* positionContent(const Overlay& ov);
    QWidget* timingContent(const Overlay& ov);

    QPointer<Editor> view_;
    QString id_;
    QVBoxLayout* column_ = nullptr;
    QWidget* content_ = nullptr;
    bool rebuildPending_ = false;
    QList<OvField*> fields_;
    QList<std::pair<ScrubField*, QString>> scrubs_;
};

} // namespace sk
