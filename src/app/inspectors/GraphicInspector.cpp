/*
 * Builds the inspector column for one graphic and turns what the user does there into edits of it.
 * rebuild() finds the graphic by id, asks GraphicLogic which groups it has and makes the whole
 * content anew. Single choices go through change() as one named step, while typing runs as a live
 * edit that stays open as a gesture until it is committed. While a gesture is open, updateLive()
 * refreshes the existing fields instead, because a rebuild would replace the widget in use.
 * fields_ and scrubs_ point into the current content and are refilled with it.
 */
#include "inspectors/GraphicInspector.h"
#include "editor/ControlEdits.h"
#include "editor/Editor.h"
#include "kit/LayoutThumb.h"
#include "editor/GraphicLogic.h"
#include "inspectors/InspectorParts.h"
#include "inspectors/LookEditor.h"
#include "kit/ButtonStyle.h"
#include "kit/ChoiceTiles.h"
#include "kit/ColourField.h"
#include "kit/Icons.h"
#include "kit/InspectorGroup.h"
#include "kit/Metrics.h"
#include "kit/ScrubField.h"
#include "kit/Theme.h"
#include "kit/Blocks.h"
#include "playback/ShowPlayer.h"
#include "render/NameTitles.h"
#include "document/Document.h"
#include "timeline/TimelineGeometry.h"
#include "kit/Segments.h"
#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace sk {

using namespace GraphicLogic;

// Merges the patch into the house style as one named step, and does nothing without a view. The
// patch is copied into the callback, so the caller's object need not outlive the call.
void setHouse(Editor* view, const QJsonObject& patch)
{
    if (view) view->change(QStringLiteral("House style"), [patch](Edit& e) { mergeHouse(e, patch); });
}

namespace {

// Apart from the accent, a tint is a pair of colours resolved for the widget w, so pass the widget
// whose appearance should decide.
QColor tint(Tint t, const QWidget* w)
{
    switch (t) {
    case Tint::Accent: return accent();
    case Tint::Teal: return Theme::dynamic(QColor(64, 200, 224), QColor(48, 176, 199)).on(w);
    case Tint::Pink: return Theme::dynamic(QColor(255, 55, 95), QColor(255, 45, 85)).on(w);
    case Tint::Blue: return Theme::dynamic(QColor(10, 132, 255), QColor(0, 122, 255)).on(w);
    case Tint::Orange: return Theme::dynamic(QColor(255, 159, 10), QColor(255, 149, 0)).on(w);
    }
    // Reached only by a value without a case above, so that every path returns a colour.
    return accent();
}

// A cell of the position grid.
class PosCell : public QAbstractButton {
public:
    PosCell(const QString& code, bool selected, QWidget* parent) : QAbstractButton(parent), selected_(selected)
    {
        // The code doubles as the object name, and PosGrid::resizeEvent() reads it back to place
        // the cell. Another name here would put the cell in the wrong spot.
        setObjectName(code);
        setToolTip(posName(code).value_or(code));
        setCursor(Qt::PointingHandCursor);
        // A click leaves the keyboard focus where it is, so choosing a cell does not take it from
        // a text field.
        setFocusPolicy(Qt::NoFocus);
        SYButtonStyle::apply(this);
    }
    bool selected() const { return selected_; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool dark = Theme::isDark(this);
        // The half-pixel inset keeps the one-pixel outline inside the widget and centred on whole
        // pixels, which avoids a blurred or clipped edge.
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        if (selected_) {
            p.setBrush(kit::withAlpha(accent(), 0.85));
            p.setPen(QPen(Theme::limeInk().resolve(dark), 1));
        } else {
            p.setBrush(kit::primary(dark, 0.07));
            QPen pen(kit::primary(dark, 0.15), 1);
            // Dashes are measured in pen widths; with a width of 1 this is three pixels drawn and
            // two left out.
            pen.setDashPattern({3, 2});
            p.setPen(pen);
        }
        p.drawRoundedRect(r, 4, 4);
    }

private:
    // Fixed at construction without a setter, so another position shows only when new cells are
    // made.
    bool selected_;
};

// The 16:9 box of the position grid.
class PosGrid : public QWidget {
public:
    explicit PosGrid(QWidget* parent) : QWidget(parent)
    {
        QSizePolicy sp(QSizePolicy::Expanding, QSizePolicy::Preferred);
        sp.setHeightForWidth(true);
        setSizePolicy(sp);
    }
    bool hasHeightForWidth() const override { return true; }
    // Keeps the box at 16:9 in whole pixels: a width of 240 gives 135, and 250 gives 140 because
    // the division drops the fraction.
    int heightForWidth(int w) const override { return w * 9 / 16; }
    QSize sizeHint() const override { return {kit::scaledInt(240), kit::scaledInt(135)}; }

protected:
    void resizeEvent(QResizeEvent*) override
    {
        // The cells have no layout; they get their place here from the grid's current size. A cell
        // added after the last resize would keep its default geometry until the next one.
        for (auto* c : findChildren<PosCell*>(Qt::FindDirectChildrenOnly))
            c->setGeometry(posCell(c->objectName(), width(), height()).toAlignedRect());
    }
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        // Black at 89 of 255, about 35 % opacity, so the surface behind still shows through.
        p.setBrush(QColor(0, 0, 0, 89));
        p.drawRoundedRect(QRectF(rect()), 6, 6);
    }
};

// A tile of the camera-layout picker: the thumbnail and the label on a rounded face.
class GridTile : public QAbstractButton {
public:
    GridTile(const GridOption& o, LayoutThumbSpec spec, bool selected, QWidget* parent)
        : QAbstractButton(parent), spec_(std::move(spec)), selected_(selected)
    {
        setObjectName(o.id);
        setText(o.label);
        setToolTip(o.label);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::NoFocus);
        // The small minimum lets the three columns shrink well below the size hint in a narrow
        // inspector; paintEvent() then elides the label.
        setMinimumWidth(kit::scaledInt(10));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        SYButtonStyle::apply(this);
    }
    bool selected() const { return selected_; }
    QSize sizeHint() const override
    {
        // Mirrors paintEvent(): twice the padding of 4 plus the gap of 3, a 16:9 thumbnail 62 wide
        // (70 less the padding), and one line of label. Change the paddings in both places
        // together.
        return {kit::scaledInt(70), int(kit::scaled(8 + 3) + kit::scaled(62) * 9 / 16 + QFontMetrics(kit::font(9)).height())};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool dark = Theme::isDark(this);
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setBrush(selected_ ? kit::withAlpha(accent(), 0.16) : Qt::transparent);
        p.setPen(QPen(selected_ ? kit::withAlpha(accent(), 0.7) : kit::primary(dark, 0.08), 1));
        p.drawRoundedRect(r, 7, 7);
        const double pad = kit::scaled(4);
        const QFont f = kit::font(9, QFont::Medium);
        const double th = QFontMetricsF(f).height();
        // The thumbnail takes the height left after the padding, the label line and the gap, so
        // the two do not overlap.
        const QRectF thumb(pad, pad, width() - 2 * pad, height() - 2 * pad - th - kit::scaled(3));
        paintLayoutThumb(p, thumb, spec_);
        p.setFont(f);
        p.setPen(selected_ ? kit::primary(dark) : kit::secondary(dark));
        p.drawText(QRectF(pad, height() - pad - th, width() - 2 * pad, th), Qt::AlignCenter,
                   QFontMetricsF(f).elidedText(text(), Qt::ElideRight, width() - 2 * pad));
    }

private:
    LayoutThumbSpec spec_;
    bool selected_;
};

} // namespace

// ---- OvField ----

OvField::OvField(Editor* view, const Overlay& ov, const QString& key, const QString& label, bool lines, QWidget* parent)
    : QWidget(parent), view_(view), id_(ov.id()), key_(key), label_(label)
{
    setObjectName(QStringLiteral("field:") + key);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(2);
    col->addWidget(caption(label, this));
    const QString text = fieldText(ov.j, key);
    if (!lines) {
        // Just one of line_ and box_ is made, depending on `lines`. The other methods tell the two
        // variants apart by testing line_.
        line_ = new QLineEdit(text, this);
        line_->setPlaceholderText(label);
        line_->setFont(kit::font(12));
        // Focus and hide events go to the inner editor, not to this widget, so they have to be
        // caught with a filter.
        line_->installEventFilter(this);
        // textEdited reports only what the user types, not setText(), so the single-line variant
        // needs no guard against its own updates.
        connect(line_, &QLineEdit::textEdited, this, &OvField::typed);
        // Return closes the open typing under the field's own step name; leaving the field goes
        // through finish() instead.
        connect(line_, &QLineEdit::returnPressed, this, [this] {
            if (view_) view_->commit(fieldStep(label_));
        });
        col->addWidget(line_);
    } else {
        box_ = new QPlainTextEdit(text, this);
        box_->setFont(kit::font(13));
        box_->setFixedHeight(kit::scaledInt(78));
        box_->installEventFilter(this);
        // Tab moves on to the next control instead of putting a tab character in the text.
        box_->setTabChangesFocus(true);
        // A rounded box on the text background, outlined in the accent while it has the focus.
        const QColor edge = kit::primary(this, 0.15);
        // The colours are written into the style sheet as numbers, so they stay as they were when
        // the field was made.
        box_->setStyleSheet(QStringLiteral("QPlainTextEdit{border:1px solid rgba(%1,%2,%3,%4);border-radius:6px;padding:3px 4px;}"
                                           "QPlainTextEdit:focus{border-color:%5;}")
                                .arg(edge.red()).arg(edge.green()).arg(edge.blue()).arg(edge.alphaF())
                                .arg(accent().name()));
        // Unlike textEdited, textChanged also fires for setPlainText(). Without the setting_ test,
        // a refresh from the document would be written back as typing.
        connect(box_, &QPlainTextEdit::textChanged, this, [this] {
            if (!setting_) typed(box_->toPlainText());
        });
        col->addWidget(box_);
        col->addWidget(caption(QStringLiteral("Return: new line · empty line: new paragraph"), this, 9, true));
    }
}

// The typing is closed when the field hides (the inspector or its window going), while the
// editor is surely alive; a destructor may run while the editor itself is being torn down.
OvField::~OvField() = default;

QString OvField::text() const { return line_ ? line_->text() : box_->toPlainText(); }

// Brings the field up to date with the document. A focused field is left alone so that its cursor
// and unfinished typing are not disturbed, and an equal text is not set again.
void OvField::setStored(const QString& text)
{
    if (editor()->hasFocus() || text == this->text()) return;
    setting_ = true;
    if (line_) line_->setText(text);
    else box_->setPlainText(text);
    setting_ = false;
}

void OvField::typed(const QString& text)
{
    if (!view_) return;
    // The callback captures copies rather than the field, so it does not depend on this widget.
    // The step name passed to live() is also how finish() recognises this field's typing later.
    const QString id = id_, key = key_;
    view_->live([=](Edit& e) { e.updateOverlay(id, QJsonObject{{key, text}}); }, fieldStep(label_));
}

// Commits only when the open gesture carries this field's step name, so a gesture started under
// another name stays open. Calling it again after the commit does nothing.
void OvField::finish()
{
    // Typing closed by a change of focus (or the field going) is "Edit text"; only Return
    // names the step after the field.
    if (view_ && view_->gestureOpen() && view_->gestureName() == fieldStep(label_)) view_->commit(tr("Edit text"));
}

bool OvField::eventFilter(QObject* o, QEvent* e)
{
    if (o == editor()) {
        if (e->type() == QEvent::FocusIn && view_) view_->setBookFocus(focusKey());
        // Hide counts as leaving too: when rebuild() hides the old content, the fields in it close
        // their typing here, before they are deleted.
        if (e->type() == QEvent::FocusOut || e->type() == QEvent::Hide) {
            // Left without Return: the typing is its own step, "Edit text".
            finish();
            // Cleared only while it still names this field, so a key that another field has set in
            // the meantime is kept.
            if (view_ && view_->bookFocus() == focusKey()) view_->setBookFocus(std::nullopt);
        }
    }
    // The filter only watches: no event is swallowed, so the editor still handles its own focus
    // and hide events.
    return QWidget::eventFilter(o, e);
}

// ---- GraphicInspector ----

GraphicInspector::GraphicInspector(Editor* view, const QString& id, QWidget* parent) : QWidget(parent), view_(view), id_(id)
{
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    // Document changes go through follow(), which refreshes at once during a gesture. State
    // changes go straight to the scheduled path, which tests for a gesture when it runs.
    connect(view, &Editor::docChanged, this, &GraphicInspector::follow);
    connect(view, &Editor::stateChanged, this, &GraphicInspector::scheduleRebuild);
    // The first build runs directly, so the column is complete when the constructor returns. Its
    // rebuilt() signal is sent before a caller can connect to it.
    rebuild();
}

// Applies a patch to this graphic as one named step. The id is copied first, so the callback does
// not reach back into the inspector.
void GraphicInspector::change(const QString& name, const QJsonObject& patch)
{
    const QString id = id_;
    if (view_) view_->change(name, [=](Edit& e) { e.updateOverlay(id, patch); });
}

void GraphicInspector::follow()
{
    if (view_ && view_->gestureOpen()) return updateLive();
    scheduleRebuild();
}

void GraphicInspector::scheduleRebuild()
{
    scheduleOnce(this, rebuildPending_, [this] {
        // Tested again here because a gesture may have begun between the request and this deferred
        // call; rebuilding then would replace the control being used.
        if (view_ && view_->gestureOpen()) return updateLive();
        rebuild();
    });
}

// Refreshes only the text fields and scrub fields. Groups, summaries and tiles keep their old
// state until the next rebuild, and a graphic that has gone leaves everything as it is.
void GraphicInspector::updateLive()
{
    if (!view_) return;
    std::optional<Overlay> ov;
    for (const Overlay& o : view_->edit().overlays())
        if (o.id() == id_) ov = o;
    if (!ov) return;
    for (OvField* f : fields_) f->setStored(fieldText(ov->j, f->key()));
    for (auto& [field, key] : scrubs_) {
        // The keys are those stored in scrubs_ by textContent(), displayContent() and
        // timingContent(). A new scrub field needs a branch here, or it will not follow changes
        // during a gesture.
        if (key == QLatin1String("scale")) field->setValue(scale(ov->j), scaleText(scale(ov->j)));
        else if (key == QLatin1String("size")) field->setValue(GraphicLogic::size(*ov), sizeText(GraphicLogic::size(*ov)));
        else if (key == QLatin1String("dur")) field->setValue(ov->dur(), durText(ov->dur()));
    }
}

InspectorGroup* GraphicInspector::group(const QString& id) const
{
    for (auto* g : findChildren<InspectorGroup*>())
        if (g->id() == id) return g;
    return nullptr;
}

// Looks only at the fields of the current content and returns null when there is none with that
// key, for instance after the graphic has gone.
OvField* GraphicInspector::field(const QString& key) const
{
    for (OvField* f : fields_)
        if (f->key() == key) return f;
    return nullptr;
}

void GraphicInspector::rebuild()
{
    // The focused text field keeps its place: its key and cursor are given to the new one.
    std::optional<std::pair<QString, int>> focused;
    for (OvField* f : fields_)
        if (f->editor()->hasFocus()) {
            int at = 0;
            if (auto* l = qobject_cast<QLineEdit*>(f->editor())) at = l->cursorPosition();
            else if (auto* b = qobject_cast<QPlainTextEdit*>(f->editor())) at = b->textCursor().position();
            focused = std::pair{f->key(), at};
        }
    // Both lists are emptied before the old content goes, so updateLive() cannot reach a deleted
    // widget through them.
    fields_.clear();
    scrubs_.clear();
    if (content_) {
        // Hiding takes the old content out of view at once and lets its text fields close their
        // typing. The deletion waits for the event loop, so code still running in an old widget
        // can finish.
        content_->hide();
        content_->deleteLater();
    }
    content_ = column(this, 12);
    column_->addWidget(content_);
    std::optional<Overlay> found;
    if (view_)
        for (const Overlay& o : view_->edit().overlays())
            if (o.id() == id_) found = o;
    // A graphic removed while its inspector is open leaves a short note. rebuilt() is sent on this
    // path as well, so listeners hear of every rebuild.
    if (!found) {
        vbox(content_)->addWidget(caption(QStringLiteral("This graphic is gone"), content_));
        emit rebuilt();
        return;
    }
    const Overlay ov = *found;
    QVBoxLayout* col = vbox(content_);
    col->addWidget(header(ov));
    // groups() decides which groups appear and in what order; the branches below only match an id
    // to its content. An id without a branch gets the timing content, so a new group needs its
    // own.
    for (const Group& g : groups(ov)) {
        QWidget* body = nullptr;
        if (g.id == QLatin1String("style")) body = styleContent(ov);
        else if (g.id == QLatin1String("content")) body = textContent(ov);
        else if (g.id == QLatin1String("colours")) body = coloursContent(ov);
        else if (g.id == QLatin1String("quote-look")) body = quoteLookContent(ov);
        else if (g.id == QLatin1String("display")) body = displayContent(ov);
        else if (g.id == QLatin1String("position")) body = positionContent(ov);
        else body = timingContent(ov);
        auto* group = new InspectorGroup(g.id, g.title, g.icon, tint(g.tint, this), g.summary, content_);
        group->setContent(body);
        col->addWidget(group);
    }
    // QPointer becomes null when the editor is destroyed, which is why the callback tests it
    // before use.
    QPointer<Editor> v = view_;
    const QString id = id_;
    auto* del = wideButton(QStringLiteral("Delete"), QStringLiteral("trash"), ButtonRole::Destructive, [v, id] {
        if (!v) return;
        v->change(QStringLiteral("Delete graphic"), [id](Edit& e) { e.removeOverlay(id); });
        // selOv is set directly, so the signal has to be sent by hand. With no graphic selected,
        // inspectorFor() falls back to the shot at the playhead.
        v->selOv.reset();
        emit v->stateChanged();
    }, content_);
    del->setObjectName(QStringLiteral("deleteGraphic"));
    col->addWidget(del);
    col->addStretch(1);
    // Shown before the focus is given back, because a hidden widget cannot take the keyboard focus
    // at once.
    content_->show();
    if (focused)
        if (OvField* f = field(focused->first)) {
            f->editor()->setFocus();
            if (auto* l = qobject_cast<QLineEdit*>(f->editor())) l->setCursorPosition(focused->second);
            else if (auto* b = qobject_cast<QPlainTextEdit*>(f->editor())) {
                QTextCursor c = b->textCursor();
                // The text may have become shorter, and a text cursor does not accept a position
                // past the end: 12 in a text of 8 characters becomes 8.
                c.setPosition(std::min(focused->second, int(b->toPlainText().size())));
                b->setTextCursor(c);
            }
        }
    emit rebuilt();
}

QWidget* GraphicInspector::header(const Overlay& ov)
{
    auto* w = new QWidget(content_);
    auto* row = new QHBoxLayout(w);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(kit::scaledInt(8));
    row->addWidget(new IconChip(timeline::graphicIcon(ov), timeline::graphicColor(ov), 24, w));
    auto* title = new QLabel(kindLabel(ov.kind()), w);
    title->setObjectName(QStringLiteral("graphicKind"));
    title->setFont(kit::font(15, QFont::DemiBold));
    row->addWidget(title);
    row->addStretch(1);
    auto* back = new QToolButton(w);
    back->setObjectName(QStringLiteral("backToShot"));
    back->setIcon(icons::icon(QStringLiteral("xmark"), kit::secondary(this)));
    back->setIconSize(QSize(kit::scaledInt(13), kit::scaledInt(13)));
    back->setToolTip(QStringLiteral("Back to the shot"));
    back->setAutoRaise(true);
    back->setFocusPolicy(Qt::NoFocus);
    back->setCursor(Qt::PointingHandCursor);
    SYButtonStyle::apply(back);
    QPointer<Editor> v = view_;
    // This only drops the selection; the graphic and the document stay unchanged. The signal tells
    // the listeners, since selOv is a plain member.
    connect(back, &QToolButton::clicked, this, [v] {
        if (!v) return;
        v->selOv.reset();
        emit v->stateChanged();
    });
    row->addWidget(back);
    return w;
}

QWidget* GraphicInspector::styleContent(const Overlay& ov)
{
    auto* editor = new LookEditor(content_);
    const Look look = nameTitleLook(ov, house(view_->edit()));
    // The values are set before the signals are connected, so filling in the current look cannot
    // be taken for a choice. The three handlers write to this graphic alone, not to the house
    // style.
    editor->setValues(look.style, look.accent, look.font);
    connect(editor, &LookEditor::styleChosen, this, [this](const QString& s) { change(QStringLiteral("Title style"), {{"macStyle", s}}); });
    connect(editor, &LookEditor::accentChosen, this, [this](const QString& a) { change(QStringLiteral("Title colour"), {{"accent", a}}); });
    connect(editor, &LookEditor::fontChosen, this, [this](const QString& f) { change(QStringLiteral("Title typeface"), {{"macFont", f}}); });
    return editor;
}

QWidget* GraphicInspector::textContent(const Overlay& ov)
{
    QWidget* body = column(content_, 8);
    for (const Field& f : fields(ov.kind())) {
        auto* field = new OvField(view_, ov, f.key, f.label, f.lines, body);
        // Registering the field lets updateLive() refresh it and rebuild() hand the focus on to
        // its successor.
        fields_ << field;
        vbox(body)->addWidget(field);
    }
    auto* sz = new ScrubField(QStringLiteral("textformat.size"), QStringLiteral("Size"), body);
    sz->setObjectName(QStringLiteral("scale"));
    sz->setRange(0.5, 2);
    sz->setValue(scale(ov.j), scaleText(scale(ov.j)));
    const QString id = id_;
    ControlEdits::bind(view_, sz, QStringLiteral("Graphic size"),
                       [id](Edit& e, double v) { e.updateOverlay(id, {{"scale", storeScale(v)}}); });
    // During a gesture only the fields are refreshed, so a rebuild is requested when the scrub
    // field is done, to bring the summaries up to date.
    connect(sz, &ScrubField::done, this, &GraphicInspector::scheduleRebuild);
    scrubs_ << std::pair{sz, QStringLiteral("scale")};
    vbox(body)->addWidget(sz);
    // The typeface list depends on the overlay's type, not on its kind as the fields above do.
    if (ov.type() == QLatin1String("text")) {
        auto* row = new QHBoxLayout;
        auto* label = new QLabel(QStringLiteral("Typeface"), body);
        label->setFont(kit::font(11));
        auto* box = new QComboBox(body);
        box->setObjectName(QStringLiteral("typeface"));
        box->setFont(kit::font(11));
        for (const LTFont& f : LTFont::all()) box->addItem(f.label(), f.rawValue());
        // findData() gives -1 for a typeface that is not in the list; the list then starts on its
        // first entry instead of showing nothing.
        box->setCurrentIndex(std::max(0, box->findData(typeface(ov, house(view_->edit())))));
        // activated fires only for a choice by the user, so setting the index above does not make
        // an edit.
        connect(box, &QComboBox::activated, this, [this, box](int i) {
            change(QStringLiteral("Typeface"), {{"macFont", box->itemData(i).toString()}});
        });
        row->addWidget(label);
        row->addWidget(box, 1);
        vbox(body)->addLayout(row);
    }
    return body;
}

QWidget* GraphicInspector::coloursContent(const Overlay& ov)
{
    QWidget* body = column(content_, 10);
    const QString id = id_;
    for (const ColourRow& r : colourRows(ov.kind())) {
        // A missing or non-string value counts as no colour. The "Style's own" choice is passed on
        // only for rows that allow it.
        const QJsonValue v = ov.j.value(r.key);
        auto* field = new ColourField(r.label, r.icon, v.isString() ? std::optional<QString>(v.toString()) : std::nullopt,
                                      colourSwatches(),
                                      r.autoChoice ? std::optional<QString>(QStringLiteral("Style's own")) : std::nullopt, body);
        field->setObjectName(r.key);
        const QString key = r.key;
        ControlEdits::bind(view_, field, r.label + QStringLiteral(" colour"), [id, key](Edit& e, const std::optional<QString>& c) {
            // Choosing no colour removes the key instead of storing an empty text, so the graphic
            // goes back to having no colour of its own there.
            if (c) e.updateOverlay(id, {{key, *c}});
            else e.clearOverlay(id, key);
        });
        connect(field, &ColourField::done, this, &GraphicInspector::scheduleRebuild);
        vbox(body)->addWidget(field);
    }
    if (ov.kind() == QLatin1String("title")) {
        auto* dim = new QCheckBox(QStringLiteral("Dim the picture behind"), body);
        dim->setObjectName(QStringLiteral("scrim"));
        dim->setFont(kit::font(11));
        // Set before connecting, because toggled also fires for changes made in code and would add
        // a step just by building the inspector.
        dim->setChecked(scrim(ov.j));
        dim->setFocusPolicy(Qt::NoFocus);
        connect(dim, &QCheckBox::toggled, this, [this](bool on) { change(QStringLiteral("Backdrop"), {{"scrim", on}}); });
        vbox(body)->addWidget(dim);
    }
    return body;
}

QWidget* GraphicInspector::quoteLookContent(const Overlay& ov)
{
    QList<Choice> options;
    for (const QuoteLook& l : quoteLooks()) options << Choice{l.id, l.label, l.icon};
    auto* tiles = new ChoiceTiles(options, quoteLook(ov.j), content_);
    tiles->setObjectName(QStringLiteral("quoteLook"));
    connect(tiles, &ChoiceTiles::pick, this, [this](const QString& id) { change(QStringLiteral("Quote look"), {{"quoteLook", id}}); });
    return tiles;
}

QWidget* GraphicInspector::displayContent(const Overlay& ov)
{
    QWidget* body = column(content_, 8);
    QList<Choice> options;
    for (const DisplayOption& o : displayOptions(ov)) options << Choice{o.id, o.label, o.icon};
    auto* tiles = new ChoiceTiles(options, displayCurrent(ov), body);
    tiles->setObjectName(QStringLiteral("display"));
    connect(tiles, &ChoiceTiles::pick, this, [this](const QString& picked) {
        if (!view_) return;
        // The graphic is looked up afresh at each pick, because the patch depends on its current
        // state and the copy from the last build may be out of date. Nothing happens when it has
        // gone.
        for (const Overlay& o : view_->edit().overlays())
            if (o.id() == id_) {
                const Patch p = displayPatch(o, picked);
                return change(p.name, p.patch);
            }
    });
    vbox(body)->addWidget(tiles);
    vbox(body)->addWidget(caption(displayExplanation(ov), body));
    // The two controls exclude each other: a graphic in the grid gets the layout picker, and any
    // other gets the size field only where showsSize() allows it.
    if (ov.inGrid()) {
        vbox(body)->addWidget(gridPicker(ov));
    } else if (showsSize(ov)) {
        auto* sz = new ScrubField(QStringLiteral("arrow.up.left.and.arrow.down.right"), QStringLiteral("Size"), body);
        sz->setObjectName(QStringLiteral("size"));
        sz->setRange(10, 100);
        sz->setValue(GraphicLogic::size(ov), sizeText(GraphicLogic::size(ov)));
        const QString id = id_;
        ControlEdits::bind(view_, sz, QStringLiteral("Resize graphic"), [id](Edit& e, double v) { e.updateOverlay(id, {{"size", storeSize(v)}}); });
        connect(sz, &ScrubField::done, this, &GraphicInspector::scheduleRebuild);
        scrubs_ << std::pair{sz, QStringLiteral("size")};
        vbox(body)->addWidget(sz);
    }
    // Quotes get no fit choice; the other kinds that have this group do.
    if (ov.kind() != QLatin1String("quote")) {
        auto* row = new QHBoxLayout;
        row->setSpacing(kit::scaledInt(6));
        row->addWidget(caption(QStringLiteral("Fit"), body));
        const QString current = fit(ov.j);
        // A segmented pair: the current fit in the accent.
        auto* segments = new QHBoxLayout;
        segments->setSpacing(0);
        for (const auto& [value, label] : {std::pair{"cover", "Fill the box"}, std::pair{"contain", "Show it all"}}) {
            auto* b = new QPushButton(QString::fromUtf8(label), body);
            b->setObjectName(QStringLiteral("fit:") + QString::fromUtf8(value));
            b->setFont(kit::font(11));
            b->setCheckable(true);
            // The check mark comes from the stored fit at build time, so it is the rebuild after
            // the edit that settles which segment is lit.
            b->setChecked(current == QLatin1String(value));
            b->setFocusPolicy(Qt::NoFocus);
            styleSegment(b, Theme::isDark(this), QLatin1String(value) == QLatin1String("cover"), QLatin1String(value) == QLatin1String("contain"));
            const QString v = QString::fromUtf8(value);
            connect(b, &QPushButton::clicked, this, [this, v] { change(QStringLiteral("Graphic fit"), {{"fit", v}}); });
            segments->addWidget(b, 1);
        }
        row->addLayout(segments, 1);
        vbox(body)->addLayout(row);
    }
    return body;
}

QWidget* GraphicInspector::gridPicker(const Overlay& ov)
{
    QWidget* body = column(content_, 6);
    // view_ is used without a test here: rebuild() reaches this point only after finding the
    // graphic through it. Keep that condition when calling from elsewhere.
    const Edit edit = view_->edit();
    const int people = view_->document() ? int(view_->document()->value().people().size()) : 0;
    const int cameras = gridCameras(edit, ov, people);
    // The graphic takes one place beside the cameras, so two cameras make three places.
    const int total = cameras + 1;
    const QString sp = spot(ov.j);
    const QString inUse = gridInUse(edit, ov, view_->show()->time());
    auto* heading = caption(QStringLiteral("LAYOUT WITH THE PEOPLE"), body, 9, true, true);
    heading->setContentsMargins(0, 2, 0, 0);
    vbox(body)->addWidget(heading);
    auto* gridBox = new QWidget(body);
    auto* grid = new QGridLayout(gridBox);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(6);
    const QList<GridOption> options = gridOptions(cameras);
    for (int i = 0; i < options.size(); ++i) {
        const GridOption& o = options[i];
        // The marked place is the graphic's own, counted from zero: with three places, "last"
        // marks 2 and anything else marks 0.
        LayoutThumbSpec spec{o.id, total, false, sp == QLatin1String("last") ? std::optional<int>(total - 1) : std::optional<int>(0), false};
        auto* tile = new GridTile(o, spec, gridSelected(ov.j, o.id, inUse), gridBox);
        const QString id = o.id;
        connect(tile, &QAbstractButton::clicked, this, [this, id] { change(QStringLiteral("Graphic layout"), {{"gridLay", id}}); });
        // Three tiles to a row: the fifth option, index 4, lands in row 1, column 1, counted from
        // zero.
        grid->addWidget(tile, i / 3, i % 3);
    }
    // All three columns stretch equally even when fewer tiles exist, so one or two tiles do not
    // spread over the full width.
    for (int c = 0; c < 3; ++c) grid->setColumnStretch(c, 1);
    vbox(body)->addWidget(gridBox);
    auto* spots = new ChoiceTiles({{"first", "Graphic first", "arrow.left.to.line"}, {"last", "People first", "arrow.right.to.line"}}, sp, body);
    spots->setObjectName(QStringLiteral("spot"));
    connect(spots, &ChoiceTiles::pick, this, [this](const QString& s) { change(QStringLiteral("Graphic box"), {{"spot", s}}); });
    vbox(body)->addWidget(spots);
    // Offered only while a layout is stored. The click removes the key rather than writing another
    // value, so no stored choice remains and the button goes at the next rebuild.
    if (ov.j.contains(QStringLiteral("gridLay"))) {
        auto* choose = smallButton(QStringLiteral("wand.and.stars"), QStringLiteral("Let Skeinly choose"), body);
        choose->setObjectName(QStringLiteral("letChoose"));
        const QString id = id_;
        QPointer<Editor> v = view_;
        connect(choose, &QPushButton::clicked, this, [v, id] {
            if (v) v->change(QStringLiteral("Graphic layout"), [id](Edit& e) { e.clearOverlay(id, QStringLiteral("gridLay")); });
        });
        auto* row = new QHBoxLayout;
        row->addWidget(choose);
        row->addStretch(1);
        vbox(body)->addLayout(row);
    }
    return body;
}

QWidget* GraphicInspector::positionContent(const Overlay& ov)
{
    auto* grid = new PosGrid(content_);
    grid->setObjectName(QStringLiteral("positionGrid"));
    const QString current = ov.pos();
    for (const QString& code : posCodes()) {
        // The cells are direct children of the grid, as its resizeEvent() requires in order to
        // find them.
        auto* cell = new PosCell(code, code == current, grid);
        connect(cell, &QAbstractButton::clicked, this, [this, code] {
            // One patch sets the new position and puts x and y back to 0, so values left from
            // before do not carry over and the move stays a single step.
            change(QStringLiteral("Move graphic"), {{"pos", code}, {"x", 0}, {"y", 0}});
        });
    }
    return grid;
}

QWidget* GraphicInspector::timingContent(const Overlay& ov)
{
    QWidget* body = column(content_, 8);
    auto* dur = new ScrubField(QStringLiteral("timer"), QStringLiteral("Shows for"), body);
    dur->setObjectName(QStringLiteral("dur"));
    dur->setRange(0.5, 30);
    // Shown as stored; only values coming from the field pass through storeDur() on their way into
    // the document.
    dur->setValue(ov.dur(), durText(ov.dur()));
    const QString id = id_;
    ControlEdits::bind(view_, dur, QStringLiteral("Graphic length"), [id](Edit& e, double v) { e.updateOverlay(id, {{"dur", storeDur(v)}}); });
    connect(dur, &ScrubField::done, this, &GraphicInspector::scheduleRebuild);
    scrubs_ << std::pair{dur, QStringLiteral("dur")};
    vbox(body)->addWidget(dur);
    auto* start = smallButton(QStringLiteral("arrow.right.to.line"), QStringLiteral("Start at the playhead"), body);
    start->setObjectName(QStringLiteral("startAtPlayhead"));
    connect(start, &QPushButton::clicked, this, [this] {
        // The playhead time is read at the click, not when the button is built, so it is current
        // even if the show has moved on since.
        if (view_) change(QStringLiteral("Move graphic"), {{"s", view_->show()->time()}});
    });
    auto* row = new QHBoxLayout;
    row->addWidget(start);
    row->addStretch(1);
    vbox(body)->addLayout(row);
    return body;
}

} // namespace sk
