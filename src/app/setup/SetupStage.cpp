/*
 * Builds the stage where the intro, title and outro are set up: the book list on the left, the
 * live preview in the middle, the inspector of the selected book on the right. The editor holds
 * the state, namely the edit's dictionaries and the selected key; the widgets write to it and are
 * filled from it. refresh() carries the data back: it updates the list, rebuilds the inspector
 * when shapeKey() differs from the built one, runs the updaters in updates_ and redraws the
 * preview. Single choices go through setBook() or removeFromBook(); typing and dragging go through
 * the editor's live() and end with commit().
 */
#include "setup/SetupStage.h"
#include "editor/Editor.h"
#include "editor/ShotLogic.h"
#include "kit/ColourField.h"
#include "kit/Icons.h"
#include "kit/InspectorGroup.h"
#include "kit/Metrics.h"
#include "kit/ScrubField.h"
#include "kit/Settings.h"
#include "kit/Theme.h"
#include "kit/Blocks.h"
#include "playback/ShowPlayer.h"
#include "project/Edit.h"
#include "render/NameTitles.h"
#include "kit/BookPicture.h"
#include "playback/Recording.h"
#include "playback/TrackPlayer.h"
#include "setup/SetupLogic.h"
#include "document/Alerts.h"
#include "editor/BrandPicker.h"
#include "document/Document.h"
#include "util/Clock.h"
#include "kit/Segments.h"
#include <QComboBox>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

namespace sk {

namespace {

// The preview column: the book's 16:9 picture as large as the column allows, centred, with its
// caption right under it.
class PreviewColumn : public QWidget {
public:
    using QWidget::QWidget;
    // Both are set by the stage after construction, so place() does nothing while either is still
    // null.
    QWidget* picture = nullptr;
    QWidget* caption = nullptr;

protected:
    void resizeEvent(QResizeEvent*) override { place(); }
    void showEvent(QShowEvent*) override { place(); }

private:
    // Fits the picture by width first and by height when that is too tall. With an inset of 24 and
    // a caption 14 high, a 700 × 600 column leaves 652 × 528: the picture becomes 652 × 366 at y
    // 105 and the caption sits at y 481. In a column only 300 high the room is 228 high, so the
    // picture shrinks to 405 × 228 and is centred sideways.
    void place()
    {
        if (!picture || !caption) return;
        const int inset = kit::scaledInt(24), gap = 10;
        const int capH = caption->sizeHint().height();
        // The caption and the gap are taken off the height beforehand, so a picture that fills the
        // room still leaves space for the caption beneath it.
        const QRect room = rect().adjusted(inset, inset, -inset, -inset - capH - gap);
        QSize pic(room.width(), room.width() * 9 / 16);
        if (pic.height() > room.height()) pic = QSize(room.height() * 16 / 9, room.height());
        pic = pic.expandedTo(QSize(160, 90));
        // When the minimum of 160 × 90 is taller than the room the difference is negative; the
        // zero keeps the picture from moving above the top inset.
        const int top = room.top() + std::max(0, (room.height() - pic.height()) / 2);
        picture->setGeometry(QRect(QPoint(room.left() + (room.width() - pic.width()) / 2, top), pic));
        caption->setGeometry(room.left(), top + pic.height() + gap, room.width(), capH);
    }
};


// The ready-made colours, shared by the colour fields of the Style and Background groups.
const QStringList kSwatches = {QStringLiteral("#ffffff"), QStringLiteral("#0b0b0d"), QStringLiteral("#17142a"),
                               QStringLiteral("#8652ff"), QStringLiteral("#a98bff"), QStringLiteral("#ff6369"),
                               QStringLiteral("#f1a10d")};

// Tints of the inspector's headers: pink for the title's chip, orange for the chip of the other
// books and for Plays and Timing, teal for Text, blue for Background. Style takes the accent
// instead.
const QColor kOrange(255, 149, 0), kPink(255, 45, 85), kTeal(48, 176, 199), kBlue(0, 122, 255);

// Makes a label owned by `parent`. A secondary label gets its ink through a palette role instead
// of a fixed colour, so it needs no updater in updates_.
QLabel* text(const QString& s, double pt, QFont::Weight w, QWidget* parent, bool secondary = false)
{
    auto* l = new QLabel(s, parent);
    l->setFont(kit::font(pt, w));
    if (secondary) {
        // The palette's secondary ink, so the text follows a change of appearance.
        l->setForegroundRole(QPalette::PlaceholderText);
    }
    return l;
}

// Cuts the fraction off instead of rounding: 4.9 gives "4". The value can come straight from the
// stored JSON, so infinities, NaN and huge numbers become a dash before the cast, which would be
// undefined for a value outside the integer's range.
QString number(double v)
{
    if (!std::isfinite(v) || std::abs(v) > 1e9) return QStringLiteral("—");
    return QString::number(static_cast<long long>(std::trunc(v)));
}

// Turns a fraction into whole per cent: 0.45 gives "45 %". Rounding matters here, because 1.15 *
// 100 comes out just under 115 in floating point and a plain cast would show 114. The limit is
// checked before the multiplication by 100.
QString percent(double v)
{
    if (!std::isfinite(v) || std::abs(v) > 1e7) return QStringLiteral("— %");
    return QString::number(static_cast<long long>(std::round(v * 100))) + QStringLiteral(" %");
}

// One row of the book list: symbol tile, name and subtitle, the on switch; a click selects it.
class BookRow : public QWidget {
public:
    BookRow(const QString& key, QWidget* parent) : QWidget(parent), key_(key)
    {
        setObjectName(QStringLiteral("bookRow:") + key);
        setCursor(Qt::PointingHandCursor);
        auto* row = new QHBoxLayout(this);
        const int pad = kit::scaledInt(10);
        row->setContentsMargins(pad, pad, pad, pad);
        row->setSpacing(kit::scaledInt(10));
        icon_ = new QLabel(this);
        const int side = kit::scaledInt(30);
        icon_->setFixedSize(side, side);
        icon_->setAlignment(Qt::AlignCenter);
        icon_->setPixmap(icons::pixmap(setup::bookIcon(key), kit::primary(this), kit::scaledInt(16), devicePixelRatioF()));
        row->addWidget(icon_);
        auto* col = new QVBoxLayout;
        col->setSpacing(1);
        name_ = text(setup::bookName(key), 13, QFont::DemiBold, this);
        sub_ = text(QString(), 11, QFont::Normal, this, true);
        // An explicit minimum width replaces the label's own minimum, which grows with its text.
        // Without it a long subtitle would dictate the row's width instead of being shortened.
        sub_->setMinimumWidth(10);
        col->addWidget(name_);
        col->addWidget(sub_);
        row->addLayout(col, 1);
        on_ = new Switch(this);
        on_->setObjectName(QStringLiteral("on:") + key);
        on_->setToolTip(tr("Show ") + setup::bookName(key));
        row->addWidget(on_);
    }
    // Fills the row from the edit; called by updateList_ at each refresh. The subtitle is
    // shortened to the label's present width and given whole in the tooltip. Setting the switch
    // here does not emit clicked(), the signal that writes to the edit, so a refresh cannot cause
    // another change.
    void set(const QString& subtitle, bool on, bool selected)
    {
        sub_->setToolTip(subtitle);
        sub_->setText(sub_->fontMetrics().elidedText(subtitle, Qt::ElideRight, std::max(20, sub_->width())));
        // Kept unshortened, because resizeEvent() has to cut it again from the full text; cutting
        // the shown text would never bring letters back when the row widens.
        full_ = subtitle;
        on_->setChecked(on);
        selected_ = selected;
        update();
    }
    Switch* onSwitch() const { return on_; }
    // Set by listColumn(); may be empty, in which case a click on the row does nothing.
    std::function<void()> clicked;

protected:
    void resizeEvent(QResizeEvent* e) override
    {
        QWidget::resizeEvent(e);
        // The floor of 20 pixels covers a label that has not been laid out yet or is squeezed very
        // narrow.
        sub_->setText(sub_->fontMetrics().elidedText(full_, Qt::ElideRight, std::max(20, sub_->width())));
    }
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        // Counts as a click only when the button is released inside the row, so dragging off the
        // row cancels it.
        if (rect().contains(e->position().toPoint()) && clicked) clicked();
    }
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Half a pixel inwards, so that the outline, one unit wide and centred on its path, stays
        // within the widget instead of being cut at the edge.
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QColor fill = selected_ ? accent() : kit::primary(this, 0.04);
        if (selected_) fill.setAlphaF(0.18);
        p.setBrush(fill);
        p.setPen(QPen(selected_ ? accent() : Theme::lineC().on(this), 1));
        p.drawRoundedRect(r, kit::scaled(10), kit::scaled(10));
        p.setPen(Qt::NoPen);
        p.setBrush(kit::primary(this, 0.08));
        // The tile lies under the symbol: a parent paints before its children, so the icon label
        // draws on top of it.
        p.drawRoundedRect(QRectF(icon_->geometry()), kit::scaled(7), kit::scaled(7));
    }

private:
    QString key_, full_;
    QLabel* icon_;
    QLabel* name_;
    QLabel* sub_;
    Switch* on_;
    bool selected_ = false;
};

// A row of choice buttons standing for a segmented picker.
class Segments : public QWidget {
public:
    // Each choice is a pair of the stored value and what the button shows. With `icons` the second
    // part is a symbol name and the raw value becomes the tooltip. The buttons exclude each other
    // because they share this widget as parent, so two Segments side by side do not interfere.
    Segments(const QList<std::pair<QString, QString>>& choices, bool icons, QWidget* parent) : QWidget(parent)
    {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        for (const auto& [value, label] : choices) {
            auto* b = new QPushButton(this);
            b->setObjectName(QStringLiteral("choice:") + value);
            b->setCheckable(true);
            b->setAutoExclusive(true);
            if (icons) {
                b->setIcon(icons::icon(label, kit::primary(this)));
                b->setToolTip(value);
            } else {
                b->setText(label);
            }
            b->setFont(kit::font(11, QFont::Medium));
            row->addWidget(b, 1);
            buttons_ << std::make_pair(value, b);
            // Qt has already moved the check mark when this runs. An owner whose choice can be
            // cancelled therefore has to call show() again with the stored value.
            connect(b, &QPushButton::clicked, this, [this, value] {
                if (chosen) chosen(value);
            });
        }
    }
    // Marks the button of a value; it hides QWidget::show(), which takes no argument. An exclusive
    // group refuses to uncheck its checked button directly, so the old one is cleared when the new
    // one is checked, and a value that matches no button leaves the selection as it was.
    void show(const QString& value)
    {
        for (auto& [v, b] : buttons_) b->setChecked(v == value);
        // The chosen one stands out in the accent, in the window's appearance.
        const bool dark = Theme::isDark(this);
        // Restyles only when the appearance has changed. An empty optional equals neither true nor
        // false, so the first call gets past this test and styles the buttons.
        if (styledDark_ == dark) return;
        styledDark_ = dark;
        for (qsizetype i = 0; i < buttons_.size(); ++i) styleSegment(buttons_[i].second, dark, i == 0, i == buttons_.size() - 1);
    }
    std::function<void(const QString&)> chosen;

private:
    // In the order of the choices, which show() relies on to tell styleSegment() which button is
    // first and which is last.
    QList<std::pair<QString, QPushButton*>> buttons_;
    std::optional<bool> styledDark_;
};

QFrame* divider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFixedWidth(1);
    // Makes the frame fill itself with the Window role of its palette, which is why the line's
    // colour is stored under that role below.
    line->setAutoFillBackground(true);
    QPalette pal = line->palette();
    pal.setColor(QPalette::Window, Theme::lineC().on(parent));
    line->setPalette(pal);
    return line;
}

// A side column: scrolls, in the panel colour of the look in force (read at every paint, so a
// change of appearance repaints it in the new colour).
class PanelScroll : public QScrollArea {
public:
    using QScrollArea::QScrollArea;

protected:
    // Fills the viewport first and then passes the event on, so the scroll area still does its own
    // work. The fill is visible because column() turns off the background of the viewport and of
    // the content.
    bool viewportEvent(QEvent* e) override
    {
        if (e->type() == QEvent::Paint) {
            QPainter p(viewport());
            p.fillRect(viewport()->rect(), Theme::panel().on(this));
        }
        return QScrollArea::viewportEvent(e);
    }
};

// Wraps a column's content in a scroll area of fixed width. The content is resized to that width
// and scrolls only vertically; the scroll area becomes its owner, so a widget made without a
// parent, as in listColumn(), can be handed in.
QScrollArea* column(QWidget* content, int width, QWidget* parent)
{
    auto* scroll = new PanelScroll(parent);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFixedWidth(width);
    scroll->setWidget(content);
    scroll->viewport()->setAutoFillBackground(false);
    // Has to come after setWidget(), which turns this property on for the widget it receives; set
    // earlier, the content would cover the panel colour.
    content->setAutoFillBackground(false);
    return scroll;
}

} // namespace

// Builds the three columns from left to right and fills them at the end. refresh() must stay last,
// since it uses the list's updater, the picture, the player and inspectorBox_, all of which are
// created here.
SetupStage::SetupStage(Editor* view, QWidget* parent) : QWidget(parent), ed_(view)
{
    setObjectName(QStringLiteral("setupStage"));
    // The file dialog is held in a member, which pickBrandFile() hands on, instead of being called
    // directly.
    chooseFile = chooseBrandFileDialog;
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(column(listColumn(), kit::scaledInt(300), this));
    row->addWidget(divider(this));

    auto* middle = new PreviewColumn(this);
    middle->setMinimumSize(kit::scaledInt(260), kit::scaledInt(200));
    picture_ = new BookPicture(middle, 8);
    picture_->setObjectName(QStringLiteral("bookPreview"));
    auto* caption = text(QString(), 11, QFont::Normal, middle, true);
    caption->setObjectName(QStringLiteral("bookCaption"));
    caption->setAlignment(Qt::AlignCenter);
    middle->picture = picture_;
    // The player uses the mixer of the editor's show player but is muted, so the preview moves
    // without being heard.
    player_ = new TrackPlayer(ed_->show()->mixer(), QStringLiteral("setupBook"), this);
    player_->setMuted(true);
    // Each new frame runs showPreview() again. That is why showPreview() must not restart the
    // player unless the book or its video has changed.
    connect(player_, &TrackPlayer::frameShown, this, &SetupStage::showPreview);
    middle->caption = caption;
    // Must remain the first entry of updates_: buildInspector() keeps the entry at index 0 and
    // drops the rest. An updater added before it would take its place and the caption would stop
    // following the selection.
    updates_ << [this, caption] { caption->setText(setup::bookName(ed_->setupSel)); };
    row->addWidget(middle, 1);
    row->addWidget(divider(this));

    inspectorHost_ = new QWidget(this);
    inspectorBox_ = new QVBoxLayout(inspectorHost_);
    const int pad = kit::scaledInt(14);
    inspectorBox_->setContentsMargins(pad, pad, pad, pad);
    // The stretch stays below the inspector, which buildInspector() inserts at index 0, and so
    // holds a short inspector at the top of the column.
    inspectorBox_->addStretch(1);
    row->addWidget(column(inspectorHost_, kit::scaledInt(300), this));
    refresh();
}

// Makes the list without a parent; the caller passes it to column(), which takes it over. Its
// updates are gathered in updateList_ rather than updates_, so they survive when the inspector is
// rebuilt.
QWidget* SetupStage::listColumn()
{
    auto* list = new QWidget;
    auto* box = new QVBoxLayout(list);
    const int pad = kit::scaledInt(16);
    box->setContentsMargins(pad, pad, pad, pad);
    box->setSpacing(kit::scaledInt(10));
    auto* step = text(tr("STEP 1 OF 3"), 11, QFont::DemiBold, list);
    QPalette pal = step->palette();
    pal.setColor(QPalette::WindowText, accent());
    step->setPalette(pal);
    box->addWidget(step);
    box->addWidget(text(tr("Intro, title and outro"), 17, QFont::DemiBold, list));
    auto* intro = text(tr("Set up the parts that wrap the conversation. You can come back to them any time."), 11,
                       QFont::Normal, list, true);
    intro->setWordWrap(true);
    box->addWidget(intro);

    QList<BookRow*> rows;
    for (const QString& key : setup::bookKeys()) {
        auto* r = new BookRow(key, list);
        // The selection lives in the editor, not in the row. The row only records the key and
        // announces the change; it gets its highlight back through set() at the next refresh.
        r->clicked = [this, key] {
            ed_->setupSel = key;
            emit ed_->stateChanged();
        };
        // Listens to clicked(), which comes from the user, and not to toggled(), which would also
        // fire when a refresh sets the switch and would write the same value back into the edit.
        connect(r->onSwitch(), &QAbstractButton::clicked, this, [this, key](bool on) {
            setBook(tr("Show ") + setup::bookName(key), key, QJsonObject{{QStringLiteral("on"), on}});
        });
        box->addWidget(r);
        rows << r;
    }
    box->addWidget(wideButton(tr("Project details…"), QStringLiteral("info.circle"), ButtonRole::None,
                              [this] { emit ed_->welcomeWanted(); }, list));

    auto* talk = new Card(tr("The conversation"), QStringLiteral("person.3"), nullptr, list);
    auto* talkLine = text(QString(), 11, QFont::Normal, talk, true);
    talkLine->setObjectName(QStringLiteral("conversationLine"));
    talk->content()->addWidget(talkLine);
    talk->content()->addWidget(wideButton(tr("Edit the conversation →"), QString(), ButtonRole::None,
                                          [this] { ed_->setStage(Stage::Edit); }, talk));
    box->addWidget(talk);

    auto* fadeSwitch = new Switch;
    fadeSwitch->setObjectName(QStringLiteral("fade"));
    fadeSwitch->setToolTip(tr("Fade between parts"));
    auto* fade = new Card(tr("Fade between parts"), QStringLiteral("circle.lefthalf.filled"), fadeSwitch, list);
    fade->content()->addWidget(text(tr("Dip to black at each join."), 11, QFont::Normal, fade, true));
    // The fade is not a book, but its setting is a dictionary with "on" under the key "fade" in
    // the same document, so setBook() serves for it too.
    connect(fadeSwitch, &QAbstractButton::clicked, this, [this](bool on) {
        setBook(tr("Fade"), QStringLiteral("fade"), QJsonObject{{QStringLiteral("on"), on}});
    });
    box->addWidget(fade);
    box->addStretch(1);

    // Holds the rows by value in a list that follows the order of bookKeys(); the loop pairs row
    // and key by index, so both must keep the same order and length.
    updateList_ = [this, rows, talkLine, fadeSwitch] {
        // Taken once, so that the rows, the length and the fade switch are all read from the same
        // state of the edit.
        const Edit e = ed_->edit();
        const QString title = ed_->document() ? ed_->document()->value().title() : QStringLiteral("Untitled");
        for (int i = 0; i < rows.size(); ++i) {
            const QString& key = setup::bookKeys()[i];
            const QJsonObject b = setup::book(e.doc, key);
            rows[i]->set(setup::subtitle(key, b, title), setup::bookOn(key, b), key == ed_->setupSel);
        }
        // At most four people are counted, and none without a document: six people still give "4
        // cameras".
        const int people = ed_->document() ? std::min<int>(4, int(ed_->document()->value().people().size())) : 0;
        talkLine->setText(QString::number(people) + tr(" cameras · ") + clock(e.length()));
        fadeSwitch->setChecked(setup::fadeOn(e.doc));
    };
    return list;
}

// Makes one named change to a book; `patch` holds just the fields being set. It suits choices that
// are finished at once. Typing and dragging call the editor's live() instead and commit when done.
void SetupStage::setBook(const QString& name, const QString& key, const QJsonObject& patch)
{
    ed_->change(name, [key, patch](Edit& e) { e.setBook(key, patch); });
}

// Takes a field out of a book, since absence has a meaning of its own: without "path" an intro
// playing a video counts as the show's, and without "ink" the text colour field has no current
// colour. Patch and removal happen within one change, under one name.
void SetupStage::removeFromBook(const QString& name, const QString& key, const QString& field, const QJsonObject& patch)
{
    ed_->change(name, [key, field, patch](Edit& e) {
        if (!patch.isEmpty()) e.setBook(key, patch);
        // Read after the patch has been applied. A copy taken before it would put the old
        // dictionary back on insert and lose the patch.
        QJsonObject b = setup::book(e.doc, key);
        b.remove(field);
        e.doc.insert(key, b);
    });
}

// Returns nothing when the project has no folder yet, after telling the user, or when no file
// comes back from the picker. Callers take that as "leave the book as it is".
std::optional<QString> SetupStage::pickBrandFile(std::optional<bool> video)
{
    const auto folder = ed_->projectFolder();
    if (!folder) {
        alert(window(), tr("Save the project first, so its media have a folder to go to."));
        return std::nullopt;
    }
    // The qualification is needed: inside the class the plain name would find this member function
    // first.
    return sk::pickBrandFile(window(), folder, chooseFile, video);
}

// Describes what the inspector was built for: book, card or video, mode, own file or not,
// background mode and interface scale. A title card with a colour background at scale 1 gives
// "title|card|||color|1". Texts, colours and lengths are left out on purpose, because a rebuild at
// each keystroke would destroy the field being typed in; the updaters carry those values.
QString SetupStage::shapeKey() const
{
    const QString key = ed_->setupSel;
    const QJsonObject b = setup::book(ed_->edit().doc, key);
    return key + QLatin1Char('|') + (setup::isCard(key, b) ? QStringLiteral("card") : QStringLiteral("video")) +
           QLatin1Char('|') + b.value(QStringLiteral("mode")).toString() + QLatin1Char('|') +
           (b.contains(QStringLiteral("path")) ? QStringLiteral("own") : QString()) + QLatin1Char('|') +
           b.value(QStringLiteral("bgMode")).toString() + QLatin1Char('|') + QString::number(kit::uiScale());
}

// Some colours are worked out when an updater runs, such as the eye's icon and the style of the
// segments, so the updaters run again after a change of palette. They read the editor, hence the
// check on ed_.
void SetupStage::changeEvent(QEvent* e)
{
    QWidget::changeEvent(e);
    if (e->type() == QEvent::PaletteChange && ed_)
        for (const auto& u : updates_) u();
}

// Brings the whole stage in line with the editor. The order counts: a rebuild replaces the
// updaters and leaves many controls without values, so the updaters have to run after it.
void SetupStage::refresh()
{
    if (!ed_) return;
    if (updateList_) updateList_();
    const QString shape = shapeKey();
    if (shape != builtShape_) {
        builtShape_ = shape;
        buildInspector();
    }
    for (const auto& u : updates_) u();
    showPreview();
}

// Puts together the book as it is now and hands it to the picture. It runs at each refresh and at
// each frame of the player, so the part that starts a video is guarded by playing_.
void SetupStage::showPreview()
{
    if (!ed_) return;
    // The preview: the selected book with its card, its video's picture, the veil when off.
    const QString key = ed_->setupSel;
    const QJsonObject b = setup::book(ed_->edit().doc, key);
    Titles::Book book;
    book.key = key;
    book.card = b;
    book.dur = setup::bookDur(b, key);
    const auto folder = ed_->projectFolder();
    const auto assets = Titles::resourceFolder();
    // A title can have a video or a still image behind it; an intro or outro is asked for a video
    // only.
    if (key == QLatin1String("title")) {
        const Titles::Background bg = Titles::titleBackground(b, folder, assets);
        book.video = bg.video;
        book.image = bg.image;
    } else {
        book.video = Titles::videoURL(b, folder, assets);
    }
    // Another book or another video: the preview's player starts it again from the beginning.
    const QString playing = key + QLatin1Char('|') + book.video.value_or(QString());
    if (playing != playing_) {
        playing_ = playing;
        // Without a video the player is given no recording, so it lets go of the previous book's.
        player_->setRecording(book.video ? Recording::file(*book.video) : nullptr);
        if (book.video) {
            // The size is in device pixels: 400 × 225 on a screen of ratio 2 asks for 800 × 450.
            // The minimum of 640 × 360 covers a picture that has not been laid out yet, as at the
            // first refresh from the constructor.
            player_->setViewSize((picture_->size() * picture_->devicePixelRatioF()).expandedTo(QSize(640, 360)));
            player_->seek(0);
            player_->setRate(1);
        }
    }
    // The veil follows the one rule for whether a book plays, like the list's switch: a title
    // card never switched on is shown as off too.
    picture_->set(book, 1, book.video ? player_->frame() : QImage(), !setup::bookOn(key, b));
}

// Installed on the text fields of a card, each carrying its id in the "bookFocus" property. Losing
// focus clears the editor's id only while it is still this field's own, so a field does not wipe
// the id another one has set. The event is then passed on, so the field handles it as usual.
bool SetupStage::eventFilter(QObject* o, QEvent* e)
{
    // The focused book field: a change of focus closes a text edit left open as "Edit text".
    if (e->type() == QEvent::FocusIn) ed_->setBookFocus(o->property("bookFocus").toString());
    else if (e->type() == QEvent::FocusOut && ed_->bookFocus() == o->property("bookFocus").toString())
        ed_->setBookFocus(std::nullopt);
    return QWidget::eventFilter(o, e);
}

// Builds the controls for the selected book and puts them in place of the old ones. Handlers and
// updaters capture the key by value, so they stay tied to the book they were built for even after
// the selection moves. Values that can change without a rebuild are set by the updaters added
// along the way, which refresh() runs right afterwards.
void SetupStage::buildInspector()
{
    // Drops the old inspector's updaters but keeps the caption's at index 0: of six entries, five
    // go. They hold plain pointers to widgets that are about to be deleted, so none may remain.
    // The minimum allows for an empty list.
    updates_.erase(updates_.begin() + std::min<qsizetype>(1, updates_.size()), updates_.end());
    if (inspector_) {
        inspectorBox_->removeWidget(inspector_);
        inspector_->hide();
        // Detached at once, so the old controls can no longer be found by name under the stage
        // beside new ones with the same names.
        inspector_->setParent(nullptr);
        // Deletion waits for the event loop, because a rebuild can be set off from within a
        // handler of this very inspector. The Plays selector, for one, still calls show() on
        // itself after its change.
        inspector_->deleteLater();
    }
    const QString key = ed_->setupSel;
    auto* ins = new QWidget(inspectorHost_);
    ins->setObjectName(QStringLiteral("bookInspector"));
    inspector_ = ins;
    auto* box = new QVBoxLayout(ins);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(kit::scaledInt(12));
    // Reads the book afresh at each call, for handlers and updaters that run long after the build.
    // b0 below is the state at build time and serves to decide which controls are made.
    const auto bookNow = [this, key] { return setup::book(ed_->edit().doc, key); };
    const QJsonObject b0 = bookNow();

    // Header.
    {
        auto* head = new QHBoxLayout;
        const bool isTitle = key == QLatin1String("title");
        head->addWidget(new IconChip(isTitle ? QStringLiteral("textformat.size") : QStringLiteral("play.rectangle.fill"),
                                     isTitle ? kPink : kOrange, 24, ins));
        head->addWidget(text(setup::bookName(key), 14, QFont::DemiBold, ins));
        head->addStretch(1);
        box->addLayout(head);
    }

    // What an intro or outro plays.
    if (key != QLatin1String("title")) {
        auto* g = new InspectorGroup(QStringLiteral("plays-") + key, tr("Plays"), QStringLiteral("play.rectangle.fill"), kOrange,
                                     std::nullopt, ins);
        auto* body = new QWidget;
        auto* col = new QVBoxLayout(body);
        col->setContentsMargins(0, 0, 0, 0);
        auto* seg = new Segments({{QStringLiteral("show"), tr("Show video")}, {QStringLiteral("own"), tr("Your video")},
                                  {QStringLiteral("card"), tr("Text card")}},
                                 false, body);
        seg->setObjectName(QStringLiteral("plays"));
        col->addWidget(seg);
        // Works out which of the three choices is in force. The card is tested first, so a card
        // that still has a "path" counts as a card; otherwise the presence of "path" separates the
        // user's video from the show's.
        const auto stored = [bookNow, key] {
            const QJsonObject b = bookNow();
            if (setup::isCard(key, b)) return QStringLiteral("card");
            return b.contains(QStringLiteral("path")) ? QStringLiteral("own") : QStringLiteral("show");
        };
        seg->chosen = [this, key, seg, stored](const QString& v) {
            if (v == QLatin1String("show")) {
                // The mode is set along with the removal, because an intro or outro whose mode is
                // not "video" is a card; dropping the path alone would leave a text card as it
                // was.
                removeFromBook(tr("Show ") + key, key, QStringLiteral("path"), QJsonObject{{QStringLiteral("mode"), QStringLiteral("video")}});
            } else if (v == QLatin1String("card")) {
                setBook(key + tr(" card"), key, QJsonObject{{QStringLiteral("mode"), QStringLiteral("card")}});
            } else if (const auto path = pickBrandFile(true)) {
                setBook(tr("Your ") + key + tr(" video"), key,
                        QJsonObject{{QStringLiteral("mode"), QStringLiteral("video")}, {QStringLiteral("path"), *path},
                                    {QStringLiteral("name"), QFileInfo(*path).fileName()}});
            }
            // Puts the mark back on what is really stored. When the file picker is cancelled
            // nothing has changed, yet the click has already moved the mark to "Your video".
            seg->show(stored());
        };
        updates_ << [seg, stored] { seg->show(stored()); };
        // This row exists only for the user's own video. Mode and path are both part of
        // shapeKey(), so switching to or from that choice leads to a rebuild.
        if (stored() == QLatin1String("own")) {
            auto* row = new QHBoxLayout;
            // A book without a stored name shows its path instead.
            const QString name = b0.value(QStringLiteral("name")).toString(b0.value(QStringLiteral("path")).toString());
            auto* file = text(name, 11, QFont::Normal, body, true);
            file->setToolTip(name);
            row->addWidget(file, 1);
            auto* change = new QPushButton(tr("Change…"), body);
            connect(change, &QPushButton::clicked, this, [this, key] {
                // The mode needs no patch here, since this button is only built for a book that
                // already plays its own video.
                if (const auto path = pickBrandFile(true))
                    setBook(tr("Your ") + key + tr(" video"), key,
                            QJsonObject{{QStringLiteral("path"), *path}, {QStringLiteral("name"), QFileInfo(*path).fileName()}});
            });
            row->addWidget(change);
            col->addLayout(row);
        }
        g->setContent(body);
        box->addWidget(g);
    }

    // The groups for text, style, background and timing are made for cards. A book that plays a
    // video gets just its header, the Plays group and the Next button.
    if (setup::isCard(key, b0)) {
        // Text lines.
        auto* tg = new InspectorGroup(QStringLiteral("text-") + key, tr("Text"), QStringLiteral("textformat"), kTeal, std::nullopt, ins);
        auto* tbody = new QWidget;
        auto* tcol = new QVBoxLayout(tbody);
        tcol->setContentsMargins(0, 0, 0, 0);
        tcol->setSpacing(kit::scaledInt(8));
        for (const setup::Line& line : setup::lines(key)) {
            auto* lw = new QWidget(tbody);
            auto* lc = new QVBoxLayout(lw);
            lc->setContentsMargins(0, 0, 0, 0);
            lc->setSpacing(2);
            auto* head = new QHBoxLayout;
            // The accent line has no text field to dim, so its label starts in full ink and its
            // updater uses the label's colour to show whether the line is on.
            auto* label = text(line.label, 11, QFont::Normal, lw, line.key.isEmpty() ? false : true);
            head->addWidget(label, 1);
            auto* eye = new QToolButton(lw);
            eye->setObjectName(QStringLiteral("eye:") + line.flag);
            eye->setAutoRaise(true);
            eye->setFixedSize(kit::scaledInt(26), kit::scaledInt(20));
            head->addWidget(eye);
            lc->addLayout(head);
            connect(eye, &QToolButton::clicked, this, [this, key, line, bookNow] {
                // The state before the click, read from the book because the button keeps none of
                // its own. A shown line is therefore written as false, and eyeStep() is given the
                // old state, not the new one.
                const bool on = Titles::part(bookNow(), line.flag);
                setBook(setup::eyeStep(line.label, on), key, QJsonObject{{line.flag, !on}});
            });
            QWidget* field = nullptr;
            // Stays empty for the accent line, which has nothing to fill; the updater below checks
            // for that.
            std::function<void()> fill;
            if (!line.key.isEmpty()) {
                const QString focusId = key + line.key;
                const QString commitName = tr("Edit ") + line.label;
                if (line.lines) {
                    auto* box2 = new QPlainTextEdit(lw);
                    box2->setObjectName(QStringLiteral("field:") + line.key);
                    // Tab moves to the next field instead of being typed into the text.
                    box2->setTabChangesFocus(true);
                    box2->setFixedHeight(kit::scaledInt(58));
                    connect(box2, &QPlainTextEdit::textChanged, this, [this, box2, key, line, commitName] {
                        // textChanged also fires when the updater sets the text. Without this flag
                        // a refresh would be taken for typing and written back as an edit.
                        if (box2->property("filling").toBool()) return;
                        const QString t = box2->toPlainText();
                        // Each keystroke goes in as a live change under one name. Return makes a
                        // new line here, so unlike the single-line field this one has no commit of
                        // its own and depends on the change of focus reported by eventFilter().
                        ed_->live([key, line, t](Edit& e) { e.setBook(key, QJsonObject{{line.key, t}}); }, tr("Edit text"));
                    });
                    fill = [box2, bookNow, line] {
                        const QString t = bookNow().value(line.key).toString();
                        // While the user types, the stored text comes back identical. Setting it
                        // again would move the cursor to the start and clear the field's own undo
                        // history.
                        if (box2->toPlainText() == t) return;
                        box2->setProperty("filling", true);
                        box2->setPlainText(t);
                        box2->setProperty("filling", false);
                    };
                    field = box2;
                } else {
                    auto* edit = new QLineEdit(lw);
                    edit->setObjectName(QStringLiteral("field:") + line.key);
                    edit->setPlaceholderText(line.label);
                    // textEdited reports the user's typing but not setText(), so this field needs
                    // no "filling" flag.
                    connect(edit, &QLineEdit::textEdited, this, [this, key, line](const QString& t) {
                        ed_->live([key, line, t](Edit& e) { e.setBook(key, QJsonObject{{line.key, t}}); }, tr("Edit text"));
                    });
                    connect(edit, &QLineEdit::returnPressed, this, [this, commitName] { ed_->commit(commitName); });
                    fill = [edit, bookNow, line] {
                        const QString t = bookNow().value(line.key).toString();
                        // Compared first for the same reason: setText() would send the cursor to
                        // the end while the user is typing in the middle.
                        if (edit->text() != t) edit->setText(t);
                    };
                    field = edit;
                }
                // The id joins book and text key, so the same line of another book has a different
                // one. eventFilter() reads it from this property.
                field->setProperty("bookFocus", focusId);
                field->installEventFilter(this);
                lc->addWidget(field);
            }
            // The field takes ownership of the effect. It only dims a hidden line's field to 0.4,
            // and the text can still be edited.
            auto* fx = field ? new QGraphicsOpacityEffect(field) : nullptr;
            if (field) field->setGraphicsEffect(fx);
            // Brings one line up to date: eye, tooltip, dimming and text. It uses the same
            // Titles::part() test as the click handler, so the icon and the next click agree on
            // the state.
            updates_ << [this, eye, fx, fill, line, bookNow, label] {
                const bool on = Titles::part(bookNow(), line.flag);
                eye->setIcon(icons::icon(on ? QStringLiteral("eye.fill") : QStringLiteral("eye.slash"),
                                         on ? Theme::limeInk().on(this) : kit::secondary(this)));
                eye->setToolTip(setup::eyeHelp(line.label, on));
                if (fx) fx->setOpacity(on ? 1 : 0.4);
                if (fill) fill();
                // By role, so the ink follows a change of appearance.
                if (line.key.isEmpty()) label->setForegroundRole(on ? QPalette::WindowText : QPalette::PlaceholderText);
            };
            tcol->addWidget(lw);
        }
        tg->setContent(tbody);
        box->addWidget(tg);

        // Style.
        auto* sg = new InspectorGroup(QStringLiteral("style-") + key, tr("Style"), QStringLiteral("paintbrush.pointed.fill"), accent(),
                                      std::nullopt, ins);
        auto* sbody = new QWidget;
        auto* scol = new QVBoxLayout(sbody);
        scol->setContentsMargins(0, 0, 0, 0);
        auto* align = new Segments({{QStringLiteral("left"), QStringLiteral("text.alignleft")},
                                    {QStringLiteral("center"), QStringLiteral("text.aligncenter")}},
                                   true, sbody);
        align->setToolTip(tr("Alignment"));
        align->chosen = [this, key](const QString& v) { setBook(tr("Alignment"), key, QJsonObject{{QStringLiteral("layout"), v}}); };
        scol->addWidget(align);
        auto* face = new QComboBox(sbody);
        face->setObjectName(QStringLiteral("typeface"));
        face->setToolTip(tr("Typeface"));
        // Each entry carries the font's raw value as data. That value is what gets stored, and the
        // updater finds the entry by it, so labels can change without touching saved books.
        for (const LTFont& f : LTFont::all()) face->addItem(f.label(), f.rawValue());
        // activated comes from a choice by the user; the updater's setCurrentIndex() does not emit
        // it and so cannot write to the edit.
        connect(face, &QComboBox::activated, this, [this, key, face](int i) {
            setBook(tr("Typeface"), key, QJsonObject{{QStringLiteral("macFont"), face->itemData(i).toString()}});
        });
        scol->addWidget(face);
        auto* size = new ScrubField(QStringLiteral("textformat.size"), tr("Text size"), sbody);
        size->setObjectName(QStringLiteral("textSize"));
        size->setRange(0.6, 1.6);
        connect(size, &ScrubField::set, this, [this, key](double x) {
            // Snapped to steps of 0.05, so a drag to 1.03 stores 1.05 and one to 1.02 stores 1.0.
            const double v = setup::toTwentieth(x);
            ed_->live([key, v](Edit& e) { e.setBook(key, QJsonObject{{QStringLiteral("scale"), v}}); }, tr("Text size"));
        });
        connect(size, &ScrubField::done, this, [this] { ed_->commit(tr("Text size")); });
        scol->addWidget(size);
        // Makes a colour field for the dictionary key `ck`. A picked colour is one finished
        // change; custom colours arrive as live changes until done commits them under the same
        // name. With `hasAuto` the field is also given an Auto label.
        const auto colour = [this, key, sbody](const QString& ck, const QString& label, const QString& icon, bool hasAuto) {
            auto* f = new ColourField(label, icon, std::nullopt, kSwatches,
                                      hasAuto ? std::optional<QString>(tr("Auto")) : std::nullopt, sbody);
            const QString name = label + tr(" colour");
            connect(f, &ColourField::pick, this, [this, key, ck, name](const std::optional<QString>& c) {
                // No colour means the key is taken out of the book, not stored as an empty value,
                // so the book again counts as having none.
                if (c) setBook(name, key, QJsonObject{{ck, *c}});
                else removeFromBook(name, key, ck);
            });
            connect(f, &ColourField::custom, this, [this, key, ck, name](const QString& c) {
                ed_->live([key, ck, c](Edit& e) { e.setBook(key, QJsonObject{{ck, c}}); }, name);
            });
            connect(f, &ColourField::done, this, [this, name] { ed_->commit(name); });
            return f;
        };
        auto* ink = colour(QStringLiteral("ink"), tr("Text"), QStringLiteral("textformat"), true);
        auto* acc = colour(QStringLiteral("accent"), tr("Accent"), QStringLiteral("sparkle"), false);
        scol->addWidget(ink);
        scol->addWidget(acc);
        updates_ << [=] {
            const QJsonObject b = bookNow();
            const QJsonValue layout = b.value(QStringLiteral("layout"));
            // Without a stored alignment a title shows as left and an intro or outro as centred.
            align->show(layout.isString() ? layout.toString()
                                          : key == QLatin1String("title") ? QStringLiteral("left") : QStringLiteral("center"));
            face->setCurrentIndex(face->findData(LTFont::of(b, QJsonObject()).rawValue()));
            const QJsonValue sc = b.value(QStringLiteral("scale"));
            // A missing size counts as 1.0 and shows "100 %"; a stored value that is not a number
            // counts as 0 and shows "0 %". bookDur() treats a length the same way.
            const double s = sc.isUndefined() ? 1.0 : sc.isDouble() ? sc.toDouble() : 0.0;
            size->setValue(s, percent(s));
            // Anything but a string is passed on as no colour. The lambda refers to the local `b`,
            // so it must not outlive this updater's run.
            const auto str = [&b](const QString& k) {
                const QJsonValue v = b.value(k);
                return v.isString() ? std::optional<QString>(v.toString()) : std::nullopt;
            };
            ink->setCurrent(str(QStringLiteral("ink")));
            acc->setCurrent(str(QStringLiteral("accent")));
        };
        sg->setContent(sbody);
        box->addWidget(sg);

        // Background.
        auto* bg = new InspectorGroup(QStringLiteral("bg-") + key, tr("Background"), QStringLiteral("photo.fill"), kBlue, std::nullopt, ins);
        auto* bbody = new QWidget;
        auto* bcol = new QVBoxLayout(bbody);
        bcol->setContentsMargins(0, 0, 0, 0);
        // Adds the background colour field and its updater to a layout. It serves the title in
        // colour mode as well as the intro and outro cards.
        const auto bgColour = [this, key, bbody, bookNow](QVBoxLayout* into) {
            auto* f = new ColourField(tr("Colour"), QStringLiteral("paintpalette"), std::nullopt, kSwatches, std::nullopt, bbody);
            const QString name = tr("Colour colour");
            connect(f, &ColourField::pick, this, [this, key, name](const std::optional<QString>& c) {
                // The field is made without an Auto label, and a pick without a colour is ignored,
                // so "bg" is not removed here.
                if (c) setBook(name, key, QJsonObject{{QStringLiteral("bg"), *c}});
            });
            connect(f, &ColourField::custom, this, [this, key, name](const QString& c) {
                ed_->live([key, c](Edit& e) { e.setBook(key, QJsonObject{{QStringLiteral("bg"), c}}); }, name);
            });
            connect(f, &ColourField::done, this, [this, name] { ed_->commit(name); });
            updates_ << [f, bookNow] {
                const QJsonValue v = bookNow().value(QStringLiteral("bg"));
                f->setCurrent(v.isString() ? std::optional<QString>(v.toString()) : std::nullopt);
            };
            into->addWidget(f);
        };
        // Only the title chooses between kinds of background; the cards of the other books get a
        // colour alone.
        if (key == QLatin1String("title")) {
            const QJsonValue m = b0.value(QStringLiteral("bgMode"));
            // A title with no stored background mode is treated as showing the show's video.
            const QString mode = m.isString() ? m.toString() : QStringLiteral("video");
            auto* seg = new Segments({{QStringLiteral("video"), tr("Show video")}, {QStringLiteral("media"), tr("Yours")},
                                      {QStringLiteral("color"), tr("Colour")}},
                                     false, bbody);
            seg->setObjectName(QStringLiteral("titleBackground"));
            seg->show(mode);
            // `mode` is the value at build time. A new mode changes shapeKey(), so the next
            // refresh builds another selector; for this one, going back to `mode` matters when the
            // file picker is cancelled and the click has already moved the mark.
            seg->chosen = [this, key, seg, mode](const QString& v) {
                if (v == QLatin1String("media")) {
                    if (const auto path = pickBrandFile(std::nullopt))
                        setBook(tr("Title background"), key,
                                QJsonObject{{QStringLiteral("bgMode"), QStringLiteral("media")}, {QStringLiteral("bgPath"), *path}});
                } else {
                    setBook(tr("Title background"), key, QJsonObject{{QStringLiteral("bgMode"), v}});
                }
                seg->show(mode);
            };
            bcol->addWidget(seg);
            if (mode == QLatin1String("media")) {
                auto* row = new QHBoxLayout;
                const QString file = QFileInfo(b0.value(QStringLiteral("bgPath")).toString()).fileName();
                auto* name = text(file, 11, QFont::Normal, bbody, true);
                name->setToolTip(file);
                row->addWidget(name, 1);
                auto* change = new QPushButton(tr("Change…"), bbody);
                connect(change, &QPushButton::clicked, this, [this, key] {
                    if (const auto path = pickBrandFile(std::nullopt))
                        setBook(tr("Title background"), key, QJsonObject{{QStringLiteral("bgPath"), *path}});
                });
                row->addWidget(change);
                bcol->addLayout(row);
            }
            // Dimming applies to a picture or video behind the title; in colour mode its place is
            // taken by the colour field.
            if (mode != QLatin1String("color")) {
                auto* dim = new ScrubField(QStringLiteral("circle.lefthalf.filled"), tr("Dim the picture"), bbody);
                dim->setObjectName(QStringLiteral("dim"));
                // The range starts above zero, which fits the updater below: it reads a stored
                // value of 0 or less as the default.
                dim->setRange(0.05, 0.9);
                connect(dim, &ScrubField::set, this, [this, key](double x) {
                    const double v = setup::toTwentieth(x);
                    ed_->live([key, v](Edit& e) { e.setBook(key, QJsonObject{{QStringLiteral("dimV"), v}}); }, tr("Dim"));
                });
                connect(dim, &ScrubField::done, this, [this] { ed_->commit(tr("Dim")); });
                updates_ << [dim, bookNow] {
                    const QJsonValue v = bookNow().value(QStringLiteral("dimV"));
                    // Missing, not a number, zero or negative all give 0.45, shown as "45 %".
                    const double d = v.isDouble() && v.toDouble() > 0 ? v.toDouble() : 0.45;
                    dim->setValue(d, percent(d));
                };
                bcol->addWidget(dim);
            } else {
                bgColour(bcol);
            }
        } else {
            bgColour(bcol);
        }
        bg->setContent(bbody);
        box->addWidget(bg);

        // Timing.
        auto* tm = new InspectorGroup(QStringLiteral("timing-") + key, tr("Timing"), QStringLiteral("clock.fill"), kOrange, std::nullopt, ins);
        auto* tbody2 = new QWidget;
        auto* trow = new QHBoxLayout(tbody2);
        trow->setContentsMargins(0, 0, 0, 0);
        auto* secs = text(QString(), 13, QFont::Medium, tbody2);
        secs->setObjectName(QStringLiteral("seconds"));
        trow->addWidget(secs, 1);
        for (int step : {-1, 1}) {
            auto* b = new QPushButton(step < 0 ? QStringLiteral("−") : QStringLiteral("+"), tbody2);
            b->setObjectName(step < 0 ? QStringLiteral("shorter") : QStringLiteral("longer"));
            b->setFixedWidth(kit::scaledInt(34));
            connect(b, &QPushButton::clicked, this, [this, key, step, bookNow] {
                // The step is added to the length as shown and then kept within 2 to 20 seconds:
                // from 2, "−" stays at 2, and 19.5 goes to 20. A length that is not a number
                // counts as 0, so either button brings it to 2.
                const double v = setup::clampDur(setup::bookDur(bookNow(), key) + step);
                setBook(key + tr(" length"), key, QJsonObject{{QStringLiteral("dur"), v}});
            });
            trow->addWidget(b);
        }
        // Whole seconds are shown, with the fraction cut off, so a stored 5.5 reads "5 seconds".
        updates_ << [secs, bookNow, key] { secs->setText(number(setup::bookDur(bookNow(), key)) + tr(" seconds")); };
        tm->setContent(tbody2);
        box->addWidget(tm);
    }

    const auto [nextLabel, nextKey] = setup::next(key);
    box->addWidget(wideButton(tr("Next: ") + nextLabel, QStringLiteral("arrow.right"), ButtonRole::None, [this, nextKey] {
        // With a next book this selects it in the same way as a click in the list. The last step
        // has no key and leaves for the Edit stage.
        if (nextKey) {
            ed_->setupSel = *nextKey;
            emit ed_->stateChanged();
        } else {
            ed_->setStage(Stage::Edit);
        }
    }, ins));
    // Index 0 puts the new inspector above the stretch added in the constructor.
    inspectorBox_->insertWidget(0, ins);
}

} // namespace sk
