#include "document/Document.h"
#include "panels/ScriptPanel.h"
#include "commands/CommandTable.h"
#include <QPointer>
#include "editor/Editor.h"
#include "kit/Painted.h"
#include "kit/Icons.h"
#include "kit/Metrics.h"
#include "kit/Theme.h"
#include "kit/Blocks.h"
#include "panels/CaptionsCard.h"
#include "panels/Transcription.h"
#include "playback/ShowPlayer.h"
#include "document/Document.h"
#include "util/Clock.h"
#include "util/Workers.h"
#include <QApplication>
#include <QPointer>
#include <QThreadPool>
#include <algorithm>
#include <atomic>
#include <memory>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollBar>
#include <QToolTip>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace sk {

namespace {
constexpr int kPad = 6;
constexpr int kBar = 3;
constexpr int kGap = 8;
constexpr int kHeader = 16;
// The header line follows the interface scale with the fonts.
int header() { return kit::scaledInt(kHeader); }
}

QVariant ScriptModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const Row& r = rows_[size_t(index.row())];
    if (role == Qt::DisplayRole) return r.line.text;
    if (role == Qt::ToolTipRole) return r.name + QStringLiteral(" ") + r.time;
    return {};
}

void ScriptModel::setRows(std::vector<Row> rows)
{
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

void ScriptModel::setPlaces(const QList<Script::Place>& places)
{
    if (places.size() != qsizetype(rows_.size())) return;
    for (size_t i = 0; i < rows_.size(); ++i) {
        rows_[i].cut = places[qsizetype(i)].cut;
        rows_[i].time = clock(places[qsizetype(i)].program);
    }
    if (!rows_.empty()) emit dataChanged(index(0), index(int(rows_.size()) - 1), {Qt::DisplayRole, Qt::ToolTipRole});
}

ScriptDelegate::ScriptDelegate(Editor* ed, const ScriptModel* model, QObject* parent)
    : QStyledItemDelegate(parent), ed_(ed), model_(model) {}

QRect ScriptDelegate::cutButton(const QRect& row)
{
    return QRect(row.right() - kPad - 18, row.top() + kPad - 1, 18, 18);
}

QSize ScriptDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QWidget* w = option.widget;
    const int width = std::max(80, (w ? w->width() : 260) - 24 - 2 * kPad - kBar - kGap);
    const QFont font = uiFont(w, kit::scaled(13), QFont::Normal);
    const int head = header();
    const size_t row = size_t(index.row());
    if (width != heightsWidth_ || font != heightsFont_ || head != headerH_ || heights_.size() != size_t(model_->rowCount())) {
        heights_.assign(size_t(model_->rowCount()), -1);
        heightsWidth_ = width;
        heightsFont_ = font;
        headerH_ = head;
    }
    if (row >= heights_.size()) return QSize(width, 2 * kPad + head + 2 + 4);
    int& h = heights_[row];
    if (h < 0) {
        const QFontMetrics fm(font);
        const QRect text = fm.boundingRect(QRect(0, 0, width, 100000), Qt::TextWordWrap, model_->row(index.row()).line.text);
        h = 2 * kPad + head + 2 + text.height() + 4;
    }
    return QSize(width, h);
}

void ScriptDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const ScriptModel::Row& r = model_->row(index.row());
    const QWidget* w = option.widget;
    // The inks follow the window's appearance: the list's own palette has the clear
    // background of its style sheet, which would read as dark in the light appearance.
    const QWidget* look = w ? w->window() : ed_->window();
    const QRect row = option.rect.adjusted(0, 2, 0, -2);
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    // The fill, first match wins: selected, current, under the pointer.
    QColor fill = Qt::transparent;
    if (ed_->scriptSel.contains(r.line.t0)) fill = QColor(255, 59, 48, int(0.18 * 255));
    else if (index.row() == current) { fill = Theme::lime; fill.setAlphaF(0.12f); }
    else if (index.row() == hover) fill = primary(look, 0.06);
    p->setPen(Qt::NoPen);
    p->setBrush(fill);
    p->drawRoundedRect(QRectF(row), 8, 8);
    const QRect in = row.adjusted(kPad, kPad, -kPad, -kPad);
    p->setBrush(r.colour);
    p->drawRoundedRect(QRectF(in.left(), in.top(), kBar, in.height()), 2, 2);
    const int x = in.left() + kBar + kGap;
    QFont nameFont = uiFont(w, kit::scaled(11), QFont::DemiBold);
    p->setFont(nameFont);
    p->setPen(r.colour);
    const QFontMetrics nm(nameFont);
    p->drawText(QRect(x, in.top(), in.right() - x, header()), Qt::AlignVCenter | Qt::AlignLeft, r.name);
    const int tx = x + nm.horizontalAdvance(r.name) + 6;
    p->setFont(uiFont(w, kit::scaled(11), QFont::Normal, true));
    p->setPen(secondary(look));
    p->drawText(QRect(tx, in.top(), in.right() - tx, header()), Qt::AlignVCenter | Qt::AlignLeft, r.time);
    if (index.row() == hover && !r.cut)
        icons::paint(*p, QRectF(cutButton(row)).adjusted(3, 3, -3, -3), QStringLiteral("scissors"), QColor(255, 59, 48));
    QFont textFont = uiFont(w, kit::scaled(13), QFont::Normal);
    textFont.setStrikeOut(r.cut);
    p->setFont(textFont);
    p->setPen(r.cut ? secondary(look) : primary(look));
    p->drawText(QRect(x, in.top() + header() + 2, in.right() - x, in.height() - header() - 2),
                Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, r.line.text);
    p->restore();
}

ScriptPanel::ScriptPanel(Editor* ed, QWidget* parent) : QWidget(parent), ed_(ed)
{
    setObjectName(QStringLiteral("scriptPanel"));
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(10);
    model_ = new ScriptModel(this);
    delegate_ = new ScriptDelegate(ed, model_, this);

    // Without a transcript: the card that offers transcription.
    auto* card = new Card(QStringLiteral("No transcript yet"), QStringLiteral("captions.bubble"), nullptr, this);
    auto* note = new QLabel(QStringLiteral("Write down what everyone says, on this computer. Then click a line to jump "
                                           "there, burn in captions, or remove filler words."), card);
    note->setWordWrap(true);
    note->setFont(uiFont(this, 11, QFont::Normal));
    note->setStyleSheet(QStringLiteral("color: %1;").arg(secondary(this).name(QColor::HexArgb)));
    card->content()->addWidget(note);
    if (const auto missing = Transcription::unavailable()) {
        auto* why = new QLabel(*missing, card);
        why->setObjectName(QStringLiteral("transcribeMissing"));
        why->setWordWrap(true);
        why->setFont(uiFont(this, 11, QFont::Normal));
        why->setStyleSheet(QStringLiteral("color: #F1A10D;"));
        card->content()->addWidget(why);
    } else {
        transcribe_ = new QPushButton(QStringLiteral("Transcribe"), card);
        transcribe_->setObjectName(QStringLiteral("transcribe"));
        transcribe_->setDefault(true);
        connect(transcribe_, &QPushButton::clicked, this, [this] { Transcription::start(ed_); });
        card->content()->addWidget(transcribe_);
    }
    empty_ = card;
    column_->addWidget(empty_, 0, Qt::AlignTop);

    // With a transcript: the tool row, the selection bar and the rows.
    tools_ = new QWidget(this);
    auto* toolRow = new QHBoxLayout(tools_);
    toolRow->setContentsMargins(0, 0, 0, 0);
    fillers_ = new QPushButton(tools_);
    fillers_->setObjectName(QStringLiteral("removeFillers"));
    connect(fillers_, &QPushButton::clicked, this, [this] { removeFillers(); });
    toolRow->addWidget(fillers_);
    toolRow->addStretch(1);
    if (!Transcription::unavailable()) {
        redo_ = new QPushButton(QStringLiteral("Redo"), tools_);
        redo_->setObjectName(QStringLiteral("transcribeAgain"));
        redo_->setToolTip(QStringLiteral("Transcribe again"));
        connect(redo_, &QPushButton::clicked, this, [this] { Transcription::start(ed_); });
        toolRow->addWidget(redo_);
    }
    column_->addWidget(tools_);
    captions_ = new CaptionsCard(ed_, this);
    column_->addWidget(captions_);

    selBar_ = new QWidget(this);
    auto* selRow = new QHBoxLayout(selBar_);
    selRow->setContentsMargins(0, 0, 0, 0);
    cutSel_ = new QPushButton(selBar_);
    cutSel_->setObjectName(QStringLiteral("cutSelection"));
    cutSel_->setIcon(icons::icon(QStringLiteral("scissors"), Qt::white));
    cutSel_->setStyleSheet(QStringLiteral("QPushButton { background: rgba(255,59,48,0.8); color: white; border-radius: 6px;"
                                          " padding: 4px 10px; }"));
    connect(cutSel_, &QPushButton::clicked, this, [this] { cutSelection(); });
    auto* clear = new QPushButton(QStringLiteral("Clear"), selBar_);
    connect(clear, &QPushButton::clicked, this, [this] {
        ed_->scriptSel.clear();
        emit ed_->stateChanged();
        refresh();
    });
    selRow->addWidget(cutSel_);
    selRow->addWidget(clear);
    selRow->addStretch(1);
    column_->addWidget(selBar_);

    list_ = new QListView(this);
    list_->setObjectName(QStringLiteral("scriptRows"));
    list_->setModel(model_);
    list_->setItemDelegate(delegate_);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setMouseTracking(true);
    // The rows are laid out a few dozen at a time between the window's other work, so that
    // a three-hour transcript never holds one turn of the event loop for long.
    list_->setLayoutMode(QListView::Batched);
    list_->setBatchSize(40);
    list_->setResizeMode(QListView::Adjust);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setFocusPolicy(Qt::NoFocus);
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    list_->setAttribute(Qt::WA_TranslucentBackground);
    list_->viewport()->setAutoFillBackground(false);
    list_->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    list_->setMinimumHeight(420);
    list_->viewport()->installEventFilter(this);
    // Rows scrolled under a still pointer: the row now under it is the hovered one.
    connect(list_->verticalScrollBar(), &QScrollBar::valueChanged, this, &ScriptPanel::hoverFromPointer);
    connect(list_, &QWidget::customContextMenuRequested, this, &ScriptPanel::showMenu);
    column_->addWidget(list_, 1);
    // The filler count follows the voice measurement (the cross-talk test needs it).
    if (ed_->show()) connect(ed_->show(), &ShowPlayer::voicesChanged, this, &ScriptPanel::refresh);
    refresh();
}

int ScriptPanel::fillerCount() const
{
    return fillerCount_;
}

namespace {

// A transcript of more words than this is read on a worker, so a long show's transcript never
// holds up the window; a shorter one is read at once.
constexpr qsizetype kReadAside = 4000;

// The reader of long transcripts: one thread of lower priority, so that on a busy (or single)
// processor the reading takes the window's idle time and never stretches a turn of its event
// loop. Only the newest reading is used; older ones still queued are skipped.
QThreadPool& readers()
{
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool(QCoreApplication::instance());
        p->setMaxThreadCount(1);
        p->setObjectName(QStringLiteral("scriptReader"));
        return p;
    }();
    return *pool;
}

qsizetype wordCount(const QJsonObject& words)
{
    qsizetype n = 0;
    for (auto it = words.constBegin(); it != words.constEnd(); ++it) n += it.value().toArray().size();
    return n;
}

} // namespace

ScriptPanel::Reading ScriptPanel::read(const QJsonObject& words, const QStringList& order,
                                       const std::vector<Speakers::Voice>* voices)
{
    Reading r;
    r.lines = Script::lines(words, order);
    r.fillers = Edit::fillers(words, voices);
    r.voiced = voices != nullptr;
    return r;
}

void ScriptPanel::rebuild(bool words)
{
    if (!words) {
        // A cut or a trim: the same lines, standing elsewhere in the programme.
        const Edit edit = ed_->edit();
        model_->setPlaces(Script::places(edit, lines_));
        fillerCount_ = int(edit.stillPlayed(found_).size());
        return;
    }
    const auto people = ed_->document() ? ed_->document()->value().people() : QList<ProjectDocument::Person>{};
    QStringList order, names;
    for (const auto& p : people) {
        order << p.id;
        names << p.name;
    }
    const QJsonObject transcript = words_.isObject() ? words_.toObject() : QJsonObject();
    const std::vector<Speakers::Voice>* voices =
        ed_->show() && ed_->show()->voices() ? &*ed_->show()->voices() : nullptr;
    const quint64 serial = ++readSerial_;
    if (wordCount(transcript) <= kReadAside) {
        reading_ = false;
        install(read(transcript, order, voices), order, names);
        return;
    }
    reading_ = true;
    std::optional<std::vector<Speakers::Voice>> measured;
    if (voices) measured = *voices;
    QPointer<ScriptPanel> self(this);
    const std::shared_ptr<std::atomic<quint64>> newest = newestRead_;
    newest->store(serial);
    const int nice = idleNice();
    readers().start([self, serial, newest, nice, transcript, order, names, measured] {
        if (newest->load() != serial) return;  // a newer transcript came meanwhile
        setThreadNice(nice);
        const Reading r = read(transcript, order, measured ? &*measured : nullptr);
        QMetaObject::invokeMethod(QCoreApplication::instance(), [self, serial, r, order, names] {
            // Only the newest transcript's reading counts.
            if (!self || serial != self->readSerial_) return;
            self->reading_ = false;
            self->install(r, order, names);
            self->refresh();
        }, Qt::QueuedConnection);
    });
}

void ScriptPanel::install(const Reading& reading, const QStringList& order, const QStringList& names)
{
    lines_ = reading.lines;
    found_ = reading.fillers;
    voiced_ = reading.voiced;
    const Edit edit = ed_->edit();
    fillerCount_ = int(edit.stillPlayed(found_).size());
    const QList<Script::Place> places = Script::places(edit, lines_);
    std::vector<ScriptModel::Row> rows;
    rows.reserve(size_t(lines_.size()));
    for (qsizetype i = 0; i < lines_.size(); ++i) {
        const Script::Line& l = lines_[i];
        ScriptModel::Row r;
        r.line = l;
        const int at = int(order.indexOf(l.pid));
        r.colour = personColor(std::max(at, 0));
        r.name = at >= 0 ? names[at] : QString();
        r.cut = places[i].cut;
        r.time = clock(places[i].program);
        rows.push_back(std::move(r));
    }
    delegate_->forgetHeights();
    model_->setRows(std::move(rows));
}

void ScriptPanel::countFillers()
{
    // Counted as the removal cuts: the voices, once measured, leave out the fillers said while
    // somebody else really talks.
    const auto* voices = ed_->show() && ed_->show()->voices() ? &*ed_->show()->voices() : nullptr;
    voiced_ = voices != nullptr;
    found_ = Edit::fillers(words_.isObject() ? words_.toObject() : QJsonObject(), voices);
    fillerCount_ = int(ed_->edit().stillPlayed(found_).size());
}

void ScriptPanel::refresh()
{
    const QJsonObject& json = ed_->document() ? ed_->document()->value().json : QJsonObject();
    const QJsonValue words = json.value(QStringLiteral("words"));
    const QJsonValue doc = json.value(QStringLiteral("doc"));
    if (words != words_ || doc != doc_) {
        const bool fresh = words != words_;
        words_ = words;
        doc_ = doc;
        rebuild(fresh);
    }
    if (!reading_ && voiced_ != (ed_->show() && ed_->show()->voices())) countFillers();
    const bool has = !lines_.isEmpty() || (words_.isObject() && !words_.toObject().isEmpty());
    empty_->setVisible(!has);
    tools_->setVisible(has);
    captions_->setVisible(has);
    list_->setVisible(has);
    fillers_->setVisible(fillerCount_ >= 1);
    fillers_->setText(QStringLiteral("Remove %1 fillers").arg(fillerCount_));
    if (transcribe_) transcribe_->setEnabled(!ed_->transcribing);
    if (redo_) redo_->setEnabled(!ed_->transcribing);
    // The bar names the lines the cut really takes: lines of different people that start at a
    // selected moment go together, and a selected start no line has any more takes none.
    const int n = int(Script::selected(lines_, ed_->scriptSel).size());
    selBar_->setVisible(has && !ed_->scriptSel.isEmpty());
    cutSel_->setText(Script::cutLabel(n));
    cutSel_->setEnabled(n > 0);
    const int now = ed_->show() ? Script::current(lines_, ed_->show()->time()) : -1;
    if (now != delegate_->current) {
        delegate_->current = now;
        list_->viewport()->update();
    }
}

void ScriptPanel::clickRow(int row, bool shift)
{
    if (row < 0 || row >= lines_.size()) return;
    const double t0 = lines_[row].t0;
    if (shift) {
        if (!ed_->scriptSel.remove(t0)) ed_->scriptSel.insert(t0);
    } else {
        ed_->scriptSel.clear();
        if (ed_->show()) ed_->show()->seek(t0);
    }
    emit ed_->stateChanged();
    list_->viewport()->update();
    refresh();
}

void ScriptPanel::cutLines(const QList<Script::Line>& lines)
{
    if (lines.isEmpty()) return;
    QList<SourceRange> ranges;
    for (const Script::Line& l : lines) ranges.append(SourceRange{l.t0, l.t1});
    ed_->change(Script::cutName(int(lines.size())), [&](Edit& e) { e.cutSpeech(ranges); });
    ed_->scriptSel.clear();
    setHoverRow(-1);
    ed_->setHoverLine(std::nullopt);
    emit ed_->stateChanged();
    refresh();
}

void ScriptPanel::cutSelection()
{
    cutLines(Script::selected(lines_, ed_->scriptSel));
}

void ScriptPanel::removeFillers()
{
    // The cross-talk test needs the voices: the removal waits for their measurement.
    QPointer<ScriptPanel> self(this);
    commands::afterVoices(*ed_, [self] {
        if (!self) return;
        commands::removeFillers(*self->ed_);
        self->refresh();
    });
}

void ScriptPanel::showMenu(const QPoint& at)
{
    const QModelIndex index = list_->indexAt(at);
    if (!index.isValid()) return;
    const int row = index.row();
    const ScriptModel::Row r = model_->row(row);
    QMenu menu(this);
    menu.addAction(icons::icon(QStringLiteral("arrow.right.circle"), primary(this)), QStringLiteral("Go to this line"),
                   [this, r] { if (ed_->show()) ed_->show()->seek(r.line.t0); });
    if (!r.cut)
        menu.addAction(icons::icon(QStringLiteral("scissors"), QColor(255, 59, 48)), QStringLiteral("Cut this line"),
                       [this, r] { cutLines({r.line}); });
    menu.addAction(icons::icon(QStringLiteral("arrow.left.and.right"), primary(this)), QStringLiteral("Mark in and out"),
                   [this, r] {
                       const Edit e = ed_->edit();
                       ed_->inMark = e.toProgram(r.line.t0);
                       ed_->outMark = e.toProgram(r.line.t1);
                       emit ed_->stateChanged();
                   });
    menu.exec(list_->viewport()->mapToGlobal(at));
}

ScriptPanel::~ScriptPanel()
{
    // A panel switched away under the pointer takes its line's band with it.
    if (ed_) setHoverRow(-1);
}

void ScriptPanel::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    // The panel's own scrolling (the host scrolls it whole) moves the rows under a still pointer
    // as much as the rows' scroll bar does.
    for (QWidget* w = parentWidget(); w; w = w->parentWidget())
        if (auto* area = qobject_cast<QAbstractScrollArea*>(w))
            for (QScrollBar* bar : {area->verticalScrollBar(), area->horizontalScrollBar()})
                connect(bar, &QAbstractSlider::valueChanged, this, &ScriptPanel::hoverFromPointer, Qt::UniqueConnection);
}

void ScriptPanel::setHoverRow(int row)
{
    if (row < 0 || row >= lines_.size()) row = -1;
    const int was = delegate_->hover;
    if (row == was) return;
    delegate_->hover = row;
    if (row >= 0) ed_->setHoverLine(std::make_pair(lines_[row].t0, lines_[row].t1));
    // Only the line this row set: another row may already have taken over.
    else if (was >= 0 && was < lines_.size() && ed_->hoverLine() && ed_->hoverLine()->first == lines_[was].t0)
        ed_->setHoverLine(std::nullopt);
    watchPointer(row >= 0);
    list_->viewport()->update();
}

void ScriptPanel::hoverFromPointer()
{
    hoverAt(QCursor::pos());
}

void ScriptPanel::hoverAt(const QPoint& global)
{
    // What shows at that point: the rows' area may be scrolled out of the panel's sight there.
    QWidget* rows = list_->viewport();
    if (!rows->isVisible() || QApplication::widgetAt(global) != rows) setHoverRow(-1);
    else setHoverRow(list_->indexAt(rows->mapFromGlobal(global)).row());
}

void ScriptPanel::watchPointer(bool on)
{
    if (on == watching_) return;
    watching_ = on;
    if (on) qApp->installEventFilter(this);
    else qApp->removeEventFilter(this);
}

void ScriptPanel::hoverLater(std::optional<QPoint> global)
{
    hoverAt_ = global;
    if (hoverQueued_) return;
    hoverQueued_ = true;
    QMetaObject::invokeMethod(this, [this] {
        hoverQueued_ = false;
        hoverAt(hoverAt_.value_or(QCursor::pos()));
    }, Qt::QueuedConnection);
}

bool ScriptPanel::eventFilter(QObject* o, QEvent* e)
{
    if (watching_ && o->isWindowType()) {
        // The pointer as the windows get it, before any widget does.
        switch (e->type()) {
        case QEvent::MouseMove: hoverAt(static_cast<QMouseEvent*>(e)->globalPosition().toPoint()); break;
        case QEvent::Wheel: hoverLater(static_cast<QWheelEvent*>(e)->globalPosition().toPoint()); break;
        case QEvent::Leave: hoverLater(std::nullopt); break;
        default: break;
        }
        return false;
    }
    if (o != list_->viewport()) return QWidget::eventFilter(o, e);
    if (e->type() == QEvent::Resize && list_->width() != laidOutWidth_ && !layoutQueued_) {
        // The rows' heights follow the width (their text wraps), but the list lays its rows out
        // again only when its height changes: at a new width alone (the panel sliding in) each
        // row would keep the place the old heights gave it.
        layoutQueued_ = true;
        QMetaObject::invokeMethod(this, [this] {
            layoutQueued_ = false;
            laidOutWidth_ = list_->width();
            list_->doItemsLayout();
        }, Qt::QueuedConnection);
    }
    if (e->type() == QEvent::MouseMove) {
        const auto* m = static_cast<QMouseEvent*>(e);
        setHoverRow(list_->indexAt(m->position().toPoint()).row());
    } else if (e->type() == QEvent::Leave || e->type() == QEvent::Hide) {
        // A hidden list gets no Leave: hiding it (Tab, another panel) clears the hover too.
        setHoverRow(-1);
    } else if (e->type() == QEvent::ToolTip) {
        // The hover cut button has its own help; elsewhere the row's.
        const auto* h = static_cast<QHelpEvent*>(e);
        const QModelIndex index = list_->indexAt(h->pos());
        if (index.isValid() && index.row() == delegate_->hover && !model_->row(index.row()).cut) {
            const QRect button = ScriptDelegate::cutButton(list_->visualRect(index).adjusted(0, 2, 0, -2));
            if (button.contains(h->pos())) {
                QToolTip::showText(h->globalPos(), QStringLiteral("Cut this line from the episode"), list_->viewport(),
                                   button);
                return true;
            }
        }
    } else if (e->type() == QEvent::MouseButtonRelease) {
        const auto* m = static_cast<QMouseEvent*>(e);
        if (m->button() != Qt::LeftButton) return false;
        const QPoint pos = m->position().toPoint();
        const QModelIndex index = list_->indexAt(pos);
        if (!index.isValid()) return false;
        const ScriptModel::Row& r = model_->row(index.row());
        if (!r.cut && ScriptDelegate::cutButton(list_->visualRect(index).adjusted(0, 2, 0, -2)).contains(pos)) {
            cutLines({r.line});
            return true;
        }
        clickRow(index.row(), m->modifiers() & Qt::ShiftModifier);
        return true;
    }
    return false;
}

} // namespace sk
