#include "setup/PreviewStage.h"
#include "canvas/EditorCanvas.h"
#include "canvas/Preview.h"
#include "editor/Editor.h"
#include "kit/KeyBadge.h"
#include "kit/Painted.h"
#include "kit/Icons.h"
#include "kit/Metrics.h"
#include "kit/Panels.h"
#include "kit/Settings.h"
#include "kit/Theme.h"
#include "playback/Reel.h"
#include "analysis/Smart.h"
#include "playback/ShowPlayer.h"
#include "playback/TrackPlayer.h"
#include "project/Edit.h"
#include "kit/BookPicture.h"
#include "render/TitlesShow.h"
#include "setup/ExportPanel.h"
#include "setup/ProgramStrip.h"
#include "setup/ReelLoader.h"
#include "setup/SetupLogic.h"
#include "sheets/ExportRunner.h"
#include "util/Clock.h"
#include "document/Document.h"
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

namespace sk {

namespace {

// How near a picture's time must be to the time asked for to count as its picture, seconds.
constexpr double kFits = 0.25;
// The longest a book's picture stays on screen waiting for the cameras' pictures, ms (a camera
// that cannot deliver is not waited for at all).
constexpr int kHoldMs = 3000;

PaintedButton* roundButton(const QString& symbol, const QString& help, std::function<void()> action, QWidget* parent)
{
    const int side = kit::scaledInt(30);
    auto* b = new PaintedButton(QSize(side, side), [symbol](QPainter& p, const QRectF& r, const PaintedButton& self) {
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(kit::primary(&self, self.hovered() ? 0.14 : 0.08));
        p.drawEllipse(r);
        const double g = 13 * kit::uiScale();
        icons::paint(p, QRectF(r.center().x() - g / 2, r.center().y() - g / 2, g, g), symbol, kit::primary(&self));
    }, parent);
    b->setToolTip(help);
    QObject::connect(b, &QAbstractButton::clicked, b, std::move(action));
    return b;
}

// Black over the shown picture's frame at the opacity of the dip between parts; it lies over the
// picture stack, follows its size and lets the pointer through.
class DipVeil : public QWidget {
public:
    explicit DipVeil(QWidget* parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        parent->installEventFilter(this);
        setGeometry(parent->rect());
        hide();
    }
    void set(double opacity, const QRectF& frame, double radius)
    {
        // The stack raises the picture it turns to over the veil: the veil goes back on top
        // every time, also when its own values stay.
        if (opacity > 0) raise();
        if (opacity == opacity_ && frame == frame_ && radius == radius_) return;
        opacity_ = opacity;
        frame_ = frame;
        radius_ = radius;
        setVisible(opacity > 0);
        update();
    }

protected:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (o == parent() && e->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
        return false;
    }
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setOpacity(opacity_);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        p.drawRoundedRect(frame_, radius_, radius_);
    }

private:
    double opacity_ = 0, radius_ = 0;
    QRectF frame_;
};

QLabel* caption(const QString& s, QWidget* parent, bool secondary)
{
    auto* l = new QLabel(s, parent);
    l->setFont(kit::font(11, QFont::DemiBold));
    if (secondary) {
        // The palette's secondary ink, so the text follows a change of appearance.
        l->setForegroundRole(QPalette::PlaceholderText);
    }
    return l;
}

} // namespace

PreviewStage::PreviewStage(Editor* view, QWidget* parent) : QWidget(parent), ed_(view)
{
    setObjectName(QStringLiteral("previewStage"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(6, 6, 6, 6);
    row->setSpacing(6);

    auto* left = new FloatingPanel(SheetKind::Floating, this);
    left->setFill(SheetFill::Room);
    auto* col = new QVBoxLayout(left);
    col->setContentsMargins(12, 12, 12, 12);
    col->setSpacing(10);
    auto* pics = new QWidget(left);
    pictures_ = new QStackedLayout(pics);
    canvas_ = new CanvasHost(new Preview(ed_->show()->mixer()), pics);
    canvas_->setObjectName(QStringLiteral("canvas"));
    canvas_->setMinimumSize(320, 180);
    // The programme's picture at a moment is the export's at that moment: the tiles glide into
    // a new shot only while the programme plays on into it, never when the playhead jumps (a
    // seek, a skip, the conversation starting after a book).
    canvas_->preview()->glides = [reel = QPointer<Reel>(ed_->reel())] { return reel && reel->playing() && !reel->jumping(); };
    book_ = new BookPicture(pics, 10);
    book_->setObjectName(QStringLiteral("bookFrame"));
    pictures_->addWidget(canvas_);
    pictures_->addWidget(book_);
    veil_ = new DipVeil(pics);
    col->addWidget(pics, 1);
    strip_ = new ProgramStrip(left);
    strip_->seek = [this](double t) { ed_->reel()->seek(t); };
    col->addWidget(strip_);
    col->addWidget(transport());
    row->addWidget(left, 1);

    auto* right = new FloatingPanel(SheetKind::Floating, this);
    right->setFill(SheetFill::Panel);
    auto* rbox = new QVBoxLayout(right);
    rbox->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(right);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    auto* holder = new QWidget;
    holder->setAutoFillBackground(false);
    auto* hbox = new QVBoxLayout(holder);
    const int pad = 14;
    hbox->setContentsMargins(pad, pad, pad, pad);
    panel_ = new ExportPanel(ed_, holder);
    hbox->addWidget(panel_);
    scroll->setWidget(holder);
    rbox->addWidget(scroll);
    right->setFixedWidth(kit::scaledInt(340) + 2 * pad);
    row->addWidget(right);

    loader_ = new ReelLoader(this);
    connect(loader_, &ReelLoader::loaded, this, &PreviewStage::install);
    connect(ed_->reel(), &Reel::changed, this, &PreviewStage::follow);
    // A seek while paused is followed at once and its picture comes a moment later: the picture
    // is drawn again when it arrives.
    connect(&ed_->reel()->book(), &TrackPlayer::frameShown, this, &PreviewStage::follow);
    connect(ed_->show(), &ShowPlayer::tracksChanged, this, &PreviewStage::watchShow);
    watchShow();
    connect(&Settings::shared(), &Settings::changed, this, [this] { panel_->refresh(); });
    // A run's progress and phase reach the panel as they come.
    connect(ed_->exportRunner(), &ExportRunner::changed, panel_, &ExportPanel::refresh);
    refresh();
}

QWidget* PreviewStage::transport()
{
    auto* bar = new QWidget;
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    Reel* reel = ed_->reel();
    row->addWidget(roundButton(QStringLiteral("backward.end.fill"), tr("Previous part (↑)"), [reel] { reel->skip(false); }, bar));
    const int side = kit::scaledInt(36);
    play_ = new PaintedButton(QSize(side, side), [reel](QPainter& p, const QRectF& r, const PaintedButton& self) {
        p.setRenderHint(QPainter::Antialiasing);
        if (!self.isEnabled()) p.setOpacity(0.45);
        p.setPen(Qt::NoPen);
        p.setBrush(Theme::lime);
        p.drawEllipse(r);
        const double g = 15 * kit::uiScale();
        icons::paint(p, QRectF(r.center().x() - g / 2, r.center().y() - g / 2, g, g),
                     reel->playing() ? QStringLiteral("pause.fill") : QStringLiteral("play.fill"), Qt::black);
    }, bar);
    play_->setObjectName(QStringLiteral("playProgramme"));
    play_->setToolTip(tr("Play / pause the whole episode (Space)"));
    connect(play_, &QAbstractButton::clicked, this, [reel] { reel->playing() ? reel->pause() : reel->play(); });
    row->addWidget(play_);
    row->addWidget(roundButton(QStringLiteral("forward.end.fill"), tr("Next part (↓)"), [reel] { reel->skip(true); }, bar));
    time_ = new QLabel(bar);
    time_->setObjectName(QStringLiteral("programmeTime"));
    time_->setFont(kit::font(13, QFont::Medium, true));
    time_->setTextFormat(Qt::RichText);
    row->addWidget(time_);
    chip_ = caption(QString(), bar, false);
    chip_->setObjectName(QStringLiteral("partChip"));
    chip_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    row->addWidget(chip_, 0, Qt::AlignVCenter);
    row->addStretch(1);

    rangeBox_ = new QWidget(bar);
    auto* rrow = new QHBoxLayout(rangeBox_);
    rrow->setContentsMargins(0, 0, 0, 0);
    range_ = caption(QString(), rangeBox_, false);
    range_->setObjectName(QStringLiteral("rangeLabel"));
    QPalette pal = range_->palette();
    pal.setColor(QPalette::WindowText, Theme::lime);
    range_->setPalette(pal);
    rrow->addWidget(range_);
    auto* clear = roundButton(QStringLiteral("xmark.circle.fill"), tr("Clear the range (Esc)"), [this] {
        ed_->inMark.reset();
        ed_->outMark.reset();
        if (ed_->exportScope == QLatin1String("range")) ed_->exportScope = QStringLiteral("episode");
        emit ed_->stateChanged();
    }, rangeBox_);
    clear->setObjectName(QStringLiteral("clearRange"));
    rrow->addWidget(clear);
    row->addWidget(rangeBox_);

    hint_ = new QWidget(bar);
    auto* hrow = new QHBoxLayout(hint_);
    hrow->setContentsMargins(0, 0, 0, 0);
    hrow->setSpacing(4);
    // The badges keep their room while the key hints are off, so the row never moves.
    for (const QString& k : {QStringLiteral("I"), QStringLiteral("O")}) {
        auto* badge = new KeyBadge(k, hint_);
        badge->setObjectName(QStringLiteral("keyBadge:") + k);
        hrow->addWidget(badge, 0, Qt::AlignVCenter);
    }
    auto* mark = caption(tr("mark a clip"), hint_, true);
    mark->setObjectName(QStringLiteral("markHint"));
    hrow->addWidget(mark);
    row->addWidget(hint_);
    return bar;
}

QImage PreviewStage::bookFrame(const Titles::Book& b)
{
    if (!b.video) return {};
    TrackPlayer& player = ed_->reel()->book();
    if (ed_->reel()->loaded() == *b.video && player.frameSettled()) return player.frame();
    // Not arrived yet: the same book keeps its picture, another book's picture never shows.
    return book_->book().key == b.key ? book_->frame() : QImage();
}

bool PreviewStage::showPicturesIn(double source) const
{
    for (const ShowPlayer::Track& t : ed_->show()->tracks()) {
        if (!t.player || !t.player->ready() || t.player->failure()) continue;
        const double local = source - t.offset;
        // Outside its recording a camera shows its first or last picture, or none.
        if (local < 0 || local > t.duration - kFits) continue;
        const double at = t.player->frameTime();
        if (!std::isfinite(at) || std::abs(at - local) >= kFits) return false;
    }
    return true;
}

void PreviewStage::watchShow()
{
    for (const QMetaObject::Connection& c : showWatch_) disconnect(c);
    showWatch_.clear();
    for (const ShowPlayer::Track& t : ed_->show()->tracks())
        if (t.player)
            showWatch_ << connect(t.player.get(), &TrackPlayer::frameShown, this, [this] {
                if (holding_) follow();
            });
}

void PreviewStage::loadReel()
{
    if (!ed_) return;
    const QString key = setup::reelKey(ed_->edit(), int(ed_->show()->tracks().size()));
    loader_->load(key, ed_->edit().doc, ed_->projectFolder(), Titles::resourceFolder());
}

QWidget* PreviewStage::pictures() const
{
    return pictures_->parentWidget();
}

bool PreviewStage::loading() const
{
    return loader_->busy();
}

void PreviewStage::install(const QString& key, const Titles::Books& books)
{
    if (!ed_) return;
    loadedKey_ = key;
    books_.clear();
    const auto reelBooks = [this](const QList<Titles::Book>& list) {
        QList<Reel::Book> out;
        for (const Titles::Book& b : list) {
            books_.insert(b.key, b);
            out << Reel::Book{b.key, b.dur, b.video.value_or(QString())};
        }
        return out;
    };
    const QList<Reel::Book> before = reelBooks(books.before), after = reelBooks(books.after);
    // The conversation's length as the edit stands now, after the wait.
    const double main = ed_->edit().length();
    QPointer<Editor> ed = ed_;
    ed_->reel()->set(Reel::parts(before, main, after), ed_->show(),
                     [ed](double p) { return ed ? ed->edit().toSource(p) : p; },
                     [ed](double s) { return ed ? ed->edit().toProgram(s) : s; });
    panel_->refresh(); // the episode's length is known now
    follow();
}

void PreviewStage::refresh()
{
    if (!ed_) return;
    const QString key = setup::reelKey(ed_->edit(), int(ed_->show()->tracks().size()));
    if (key != loader_->wanted()) loadReel();
    panel_->refresh();
    follow();
}

void PreviewStage::changeEvent(QEvent* e)
{
    QWidget::changeEvent(e);
    if (e->type() == QEvent::PaletteChange) follow();
}

void PreviewStage::follow()
{
    if (!ed_) return;
    Reel* reel = ed_->reel();
    const Edit e = ed_->edit();
    QList<setup::StripPart> parts;
    for (const Reel::Part& p : reel->parts()) parts << setup::StripPart{p.key, p.start, p.dur};
    QList<double> chapters;
    for (const Smart::Chapter& c : e.chapters()) chapters << reel->main0() + e.toProgram(c.s);
    std::optional<std::pair<double, double>> range;
    const bool cut = ed_->canCut();
    if (cut) range = std::make_pair(reel->main0() + *ed_->inMark, reel->main0() + *ed_->outMark);
    strip_->set(parts, reel->t(), chapters, range);

    const std::optional<Reel::Part> part = reel->part();
    const bool bookPart = part && part->book && books_.contains(part->key);
    if (bookPart) {
        holding_ = false;
        const Titles::Book& b = books_[part->key];
        const double local = reel->t() - part->start;
        book_->set(b, setup::cardOpacity(b.dur, local), bookFrame(b), false);
        pictures_->setCurrentWidget(book_);
    } else if (part && pictures_->currentWidget() == book_ && (!holding_ || holdSince_.elapsed() < kHoldMs) &&
               !showPicturesIn(e.toSource(reel->t() - part->start))) {
        if (!holding_) {
            holding_ = true;
            holdSince_.start();
            QTimer::singleShot(kHoldMs + 10, this, [this] {
                if (holding_) follow();
            });
        }
    } else {
        holding_ = false;
        pictures_->setCurrentWidget(canvas_);
    }
    // "Fade between parts": the picture dips to black at each join, as the export does.
    dip_ = 0;
    if (const Titles::Fade fade = Titles::fade(e.doc); fade.on) {
        QList<double> lengths;
        for (const Reel::Part& p : reel->parts()) lengths << p.dur;
        dip_ = Titles::dip(Titles::joins(lengths), fade.d, reel->t());
    }
    QRectF frame;
    double radius = 0;
    // Over the picture shown: a book's, also while it is held for the cameras' pictures.
    if (pictures_->currentWidget() == book_) {
        frame = book_->pictureRect().translated(book_->pos());
        radius = 10; // the book picture's own corners
    } else {
        const Preview* pv = canvas_->preview();
        frame = pv->frameBox().translated(QPointF(pv->mapTo(pictures(), QPoint(0, 0))));
    }
    static_cast<DipVeil*>(veil_)->set(dip_, frame, radius);

    play_->setEnabled(reel->length() > 0);
    play_->update();
    const QString sec = kit::secondary(this).name();
    time_->setText(clock(reel->t()) + QStringLiteral(" <span style=\"color:%1\">/ %2</span>").arg(sec, clock(reel->length())));
    if (part) {
        QColor c = setup::partColor(part->key);
        c.setAlphaF(0.25);
        chip_->setText(setup::partName(part->key));
        // The ink is named too, so the chip follows a change of appearance; the sheet is set only
        // when it changes (this runs on every tick of the reel).
        const QString style = QStringLiteral("background: rgba(%1,%2,%3,0.25); border-radius: %4px; padding: 4px 8px; color: %5;")
                                  .arg(c.red()).arg(c.green()).arg(c.blue()).arg(kit::scaledInt(10))
                                  .arg(kit::primary(this).name());
        if (chip_->styleSheet() != style) chip_->setStyleSheet(style);
        chip_->show();
    } else {
        chip_->hide();
    }
    rangeBox_->setVisible(cut);
    hint_->setVisible(!cut);
    if (cut) range_->setText(tr("Range ") + clock(*ed_->outMark - *ed_->inMark));
}

} // namespace sk
