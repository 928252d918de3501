/*
 * Builds the welcome window: a violet side panel with the ways in, and a pane showing recent
 * projects as cards, a no-match line or an empty state. rebuild() makes the whole content anew,
 * and buildPane() reads the recent shows into recents_. refill() then filters that list by the
 * search text and picks the page to show. Clicks and drops end in the functions held in frame_, a
 * dropped session folder being made into a project first. Posters are decoded in a background job,
 * handed back to the main thread and kept in a cache that the cards share.
 */
#include "welcome/WelcomeWindow.h"
#include "document/Desktop.h"
#include "welcome/Logo.h"
#include "commands/CommandTable.h"
#include "kit/Panels.h"
#include "kit/Backdrop.h"
#include "kit/ButtonStyle.h"
#include "kit/Icons.h"
#include "kit/Metrics.h"
#include "kit/Settings.h"
#include "kit/Theme.h"
#include "media/Probe.h"
#include "media/VideoReader.h"
#include "project/SessionFolder.h"
#include "document/Alerts.h"
#include "document/Document.h"
#include "util/Error.h"
#include "util/Workers.h"
#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QPointer>
#include <QUrl>
#include <limits>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QShortcut>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QThreadPool>
#include <utility>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace sk {

namespace {

using kit::scaled;
// Whole-number lengths for widget sizes, margins and spacings; the painting code mostly takes the
// fractional scaled() instead.
int S(double v) { return kit::scaledInt(v); }

const QColor kViolet = QColor::fromRgbF(0.30f, 0.16f, 0.70f);

QColor white(double a) { return kit::withAlpha(Qt::white, a); }

// The side panel's ground: violet to deep violet, a warm glow at the top left and the accent
// glowing from the bottom right.
class SidePanel : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        const QRectF r = rect();
        QLinearGradient base(r.topLeft(), r.bottomRight());
        base.setColorAt(0, kViolet);
        base.setColorAt(1, QColor::fromRgbF(0.12f, 0.07f, 0.27f));
        p.fillRect(r, base);
        // Beyond its radius a radial gradient goes on with its last colour, here transparent, so
        // filling the whole rectangle leaves the base untouched outside the glow. The second glow
        // works the same way.
        QRadialGradient warm(QPointF(0.1 * r.width(), 0.05 * r.height()), scaled(320));
        warm.setColorAt(0, QColor::fromRgbF(1.0f, 0.62f, 0.40f, 0.28f));
        warm.setColorAt(1, Qt::transparent);
        p.fillRect(r, warm);
        QRadialGradient glow(r.bottomRight(), scaled(360));
        glow.setColorAt(0, kit::withAlpha(accent(), 0.5));
        glow.setColorAt(1, Qt::transparent);
        p.fillRect(r, glow);
    }
};

// The widget is 104 a side and the mark 84, drawn from the top left corner; the 20 left over give
// the shadow room to the right and below. buildSide() takes this surplus into account in its
// spacing.
class LogoView : public QWidget {
public:
    explicit LogoView(QWidget* parent) : QWidget(parent) { setFixedSize(S(104), S(104)); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // A soft accent shadow under the mark.
        const double side = S(84);
        // At scale 1 the centre is (42, 50) and the radius 46.2, so the shadow ends at 96.2,
        // inside the widget's 104.
        QRadialGradient shadow(QPointF(side / 2, side / 2 + S(8)), side * 0.55);
        shadow.setColorAt(0, kit::withAlpha(accent(), 0.45));
        shadow.setColorAt(0.7, kit::withAlpha(accent(), 0.18));
        shadow.setColorAt(1, Qt::transparent);
        p.setPen(Qt::NoPen);
        p.setBrush(shadow);
        p.drawEllipse(QPointF(side / 2, side / 2 + S(8)), side * 0.55, side * 0.55);
        paintLogo(p, QRectF(0, 0, side, side));
    }
};

// One of the side panel's two ways in: an icon tile, a title and a detail, and the key hint.
class ActionRow : public QAbstractButton {
public:
    ActionRow(const QString& icon, const QString& title, const QString& detail, const QString& key, bool primary, QWidget* parent)
        : QAbstractButton(parent), icon_(icon), title_(title), detail_(detail), key_(key), primary_(primary)
    {
        // The text is not drawn from here, since paintEvent() uses title_; it gives the button a
        // name for assistive tools.
        setText(title);
        setToolTip(title + QStringLiteral(" — ") + detail);
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
        // The 34 tile plus 8 above and below; paintEvent() uses the same two numbers, so they must
        // change together.
        setFixedHeight(S(34) + 2 * S(8));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        SYButtonStyle::apply(this);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = rect();
        p.setPen(Qt::NoPen);
        p.setBrush(white(underMouse() ? 0.14 : 0.06));
        p.drawRoundedRect(r, scaled(12), scaled(12));
        const double pad = scaled(8), tile = scaled(34);
        const QRectF t(pad, (r.height() - tile) / 2, tile, tile);
        p.setBrush(white(primary_ ? 0.95 : 0.14));
        p.drawRoundedRect(t, scaled(9), scaled(9));
        // An inset of 24% on each side leaves the symbol 52% of the tile. The primary row swaps
        // the colours: a violet symbol on a nearly white tile.
        icons::paint(p, t.adjusted(tile * 0.24, tile * 0.24, -tile * 0.24, -tile * 0.24), icon_, primary_ ? kViolet : QColor(Qt::white));

        const QFont keyFont = kit::font(10, QFont::Medium);
        const double keyW = QFontMetricsF(keyFont).horizontalAdvance(key_);
        const double x = t.right() + scaled(12);
        // The key hint sits on the title's line, so the detail below has the whole width.
        const double textW = r.width() - x - keyW - pad - scaled(4);
        const double detailW = r.width() - x - pad;
        const QFont titleFont = kit::font(13, QFont::DemiBold);
        const QFont detailFont = kit::font(11);
        const QFontMetricsF tm(titleFont), dm(detailFont);
        // Title, a gap of 1 and detail are centred as one block; y then walks down through it.
        const double block = tm.height() + scaled(1) + dm.height();
        double y = (r.height() - block) / 2;
        p.setFont(titleFont);
        p.setPen(Qt::white);
        p.drawText(QRectF(x, y, textW, tm.height()), Qt::AlignLeft | Qt::AlignVCenter, tm.elidedText(title_, Qt::ElideRight, textW));
        y += tm.height() + scaled(1);
        p.setFont(detailFont);
        p.setPen(white(0.7));
        p.drawText(QRectF(x, y, detailW, dm.height()), Qt::AlignLeft | Qt::AlignVCenter, dm.elidedText(detail_, Qt::ElideRight, detailW));
        p.setFont(keyFont);
        p.setPen(white(0.55));
        // Uses the title's line height and the block's top, so the smaller hint is centred on the
        // title's line.
        p.drawText(QRectF(r.width() - pad - keyW, (r.height() - block) / 2, keyW, tm.height()), Qt::AlignVCenter | Qt::AlignRight, key_);
    }
    bool event(QEvent* e) override
    {
        // The ground's opacity is read from underMouse() while painting, so a change of hover has
        // to ask for a repaint. The event still goes on to the base class.
        if (e->type() == QEvent::HoverEnter || e->type() == QEvent::HoverLeave) update();
        return QAbstractButton::event(e);
    }

private:
    QString icon_, title_, detail_, key_;
    bool primary_;
};

// A button that shows only a symbol.
class SymbolButton : public QToolButton {
public:
    SymbolButton(const QString& symbol, const QColor& tint, double side, QWidget* parent) : QToolButton(parent), symbol_(symbol), tint_(tint)
    {
        setFixedSize(S(side), S(side));
        setCursor(Qt::PointingHandCursor);
        setAutoRaise(true);
        SYButtonStyle::apply(this);
    }
    void setTint(const QColor& c) { tint_ = c; update(); }

protected:
    // The base class's painting is not called, so neither a button frame nor the arrow of an
    // attached menu appears, just the symbol. An inset of 14% on each side leaves it 72% of the
    // width.
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const double inset = width() * 0.14;
        icons::paint(p, QRectF(rect()).adjusted(inset, inset, -inset, -inset), symbol_, tint_);
    }

private:
    QString symbol_;
    QColor tint_;
};

// The accent button of the empty state, with its symbol.
class ProminentButton : public QPushButton {
public:
    ProminentButton(const QString& text, const QString& symbol, QWidget* parent) : QPushButton(text, parent), symbol_(symbol)
    {
        setCursor(Qt::PointingHandCursor);
        // Set before the measuring below, which reads font(); the other way round the width would
        // be that of the default font.
        setFont(kit::font(14, QFont::DemiBold));
        const QFontMetrics fm(font());
        // Text, a symbol of 16, a gap of 6 and a padding of 16 on both sides: a text 150 wide
        // gives 150 + 16 + 6 + 32 = 204 at scale 1. paintEvent() adds up the same symbol and gap
        // to centre them.
        setFixedSize(fm.horizontalAdvance(text) + S(16) + S(6) + 2 * S(16), std::max(S(38), fm.height() + S(16)));
        SYButtonStyle::apply(this);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(accent());
        p.drawRoundedRect(QRectF(rect()), scaled(10), scaled(10));
        const double icon = scaled(16);
        const QFontMetricsF fm(font());
        const double total = icon + scaled(6) + fm.horizontalAdvance(text());
        double x = (width() - total) / 2;
        icons::paint(p, QRectF(x, (height() - icon) / 2, icon, icon), symbol_, Qt::white);
        p.setPen(Qt::white);
        // The rectangle runs past the right edge; with left alignment this does no harm and keeps
        // rounding from cutting the text.
        p.drawText(QRectF(x + icon + scaled(6), 0, width(), height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    }

private:
    QString symbol_;
};

// The empty state's dashed frame with a film stack in it.
class EmptyFrame : public QWidget {
public:
    explicit EmptyFrame(QWidget* parent) : QWidget(parent) { setFixedSize(S(220), S(130)); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool dark = Theme::isDark(this);
        QPen pen(kit::primary(dark, 0.18), scaled(1.5));
        // Dash patterns count in pen widths, so dividing by the pen's 1.5 gives dashes of 7 and
        // gaps of 6 before scaling.
        pen.setDashPattern({7 / 1.5, 6 / 1.5});
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        // Drawn one pixel inside the widget so that the stroke is not cut at its edges.
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), scaled(18), scaled(18));
        const double s = scaled(40);
        icons::paint(p, QRectF((width() - s) / 2, (height() - s) / 2, s, s), QStringLiteral("film.stack"), Theme::limeInk().resolve(dark));
    }
};

// The drop highlight laid over the whole window while files hover; it takes no clicks.
class DropMark : public QWidget {
public:
    explicit DropMark(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillRect(rect(), kit::withAlpha(accent(), 0.08));
        QPen pen(Theme::limeInk().on(this), 2);
        // In units of the pen's width of 2: dashes of 8 and gaps of 6 pixels.
        pen.setDashPattern({4, 3});
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(11, 11, -11, -11), 14, 14);
    }
};

// One local file among the URLs is enough to welcome a drag; dropEvent() leaves out the others.
// Links to web pages alone are turned down.
bool hasFileUrls(const QMimeData* data)
{
    if (!data || !data->hasUrls()) return false;
    for (const QUrl& u : data->urls())
        if (u.isLocalFile()) return true;
    return false;
}

} // namespace

// ---- The window ----

QHash<QString, QImage>& WelcomeWindow::posterCache()
{
    // Keyed by the video's path and shared by the whole process, so cards made again by refill()
    // or rebuild() have their poster at once. It has no lock: read and write it on the main
    // thread, as loadPoster() does by posting its result back there.
    static QHash<QString, QImage> cache;
    return cache;
}

WelcomeWindow::WelcomeWindow(Frame frame, QWidget* parent) : QWidget(parent), frame_(std::move(frame))
{
    setWindowTitle(tr("Welcome to Skeinly"));
    setWindowIcon(logoIcon());
    setObjectName(QStringLiteral("welcomeWindow"));
    // Naming the hints one by one leaves out the minimise and maximise buttons; the size is fixed
    // as well, in rebuild().
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setAcceptDrops(true);
    // Esc puts the window away like its close button; a search being typed is cleared first.
    auto* esc = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // Clearing the text emits textChanged, which runs refill() and brings back all the cards; a
    // second Esc then closes the window.
    connect(esc, &QShortcut::activated, this, [this] {
        if (search_ && !search_->text().isEmpty()) search_->clear();
        else close();
    });
    rebuild();
}

void WelcomeWindow::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    // Neither widget is in a layout of the window, so their geometry is set by hand. Both pointers
    // are null while rebuild() is changing the size.
    if (content_) content_->setGeometry(rect());
    if (dropMark_) dropMark_->setGeometry(rect());
}

// Can be called again at any time after construction: the old content goes with all its children,
// and the member pointers into it are set afresh by buildSide() and buildPane(). A typed search is
// lost, and the recent projects are read from disk again.
void WelcomeWindow::rebuild()
{
    // Forgotten before the resize below, whose event would otherwise touch them.
    delete std::exchange(content_, nullptr);
    delete std::exchange(dropMark_, nullptr);
    // The new mark starts hidden, so the flag has to start over with it.
    dropping_ = false;
    // The appearance and the interface size are read when the content is built.
    Theme::applyAppearance(this, Settings::shared());
    setFixedSize(S(width), S(height));
    content_ = new QWidget(this);
    content_->setGeometry(rect());
    auto* row = new QHBoxLayout(content_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(buildSide(content_));
    auto* divider = new QWidget(content_);
    divider->setFixedWidth(1);
    // A plain QWidget does not paint its palette's Window colour unless this is set; without it
    // the line would not show.
    divider->setAutoFillBackground(true);
    QPalette dp = divider->palette();
    dp.setColor(QPalette::Window, kit::primary(Theme::isDark(this), 0.4 * 0.25));
    divider->setPalette(dp);
    row->addWidget(divider);
    row->addWidget(buildPane(content_), 1);
    // Children added to a window that is already visible stay hidden until shown, which matters
    // when rebuild() runs on an open window.
    content_->show();
    // Made after the content, so it lies above it in the stacking order.
    dropMark_ = new DropMark(this);
    dropMark_->setGeometry(rect());
    dropMark_->hide();
}

QWidget* WelcomeWindow::buildSide(QWidget* parent)
{
    auto* side = new SidePanel(parent);
    side->setObjectName(QStringLiteral("welcomeSide"));
    side->setFixedWidth(S(sideWidth));
    auto* col = new QVBoxLayout(side);
    col->setContentsMargins(S(26), S(44), S(26), S(20));
    col->setSpacing(0);
    col->addWidget(new LogoView(side));
    // Counts the gap of 18 from the mark and not from its widget, which reaches 20 further down:
    // 18 − 20 = −2 at scale 1.
    col->addSpacing(S(18) - S(20));
    // The hour is read here, when the panel is built; the label does not follow the clock by
    // itself.
    greeting_ = kit::inkLabel(welcome::greeting(), kit::font(13, QFont::Medium), white(0.7), side);
    greeting_->setObjectName(QStringLiteral("greeting"));
    col->addWidget(greeting_);
    QFont big = kit::font(32, QFont::Bold);
    col->addWidget(kit::inkLabel(QStringLiteral("Skeinly"), big, Qt::white, side));
    col->addSpacing(S(2));
    auto* tagline = kit::inkLabel(tr("Turn your recorded conversations into a show."), kit::font(12), white(0.75), side);
    tagline->setWordWrap(true);
    col->addWidget(tagline);
    col->addSpacing(S(28));
    // The key text is a hint for the eye, written in the platform's own notation; the row draws it
    // but does not bind the key.
    auto* startRow = new ActionRow(QStringLiteral("folder.badge.plus"), tr("Start a new show"), tr("From the folder the recorder saved"),
                                   QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O).toString(QKeySequence::NativeText), true, side);
    auto* openRow = new ActionRow(QStringLiteral("doc.richtext"), tr("Open a project"), tr("A .skeinly file"),
                                  QKeySequence(Qt::CTRL | Qt::Key_O).toString(QKeySequence::NativeText), false, side);
    startRow->setObjectName(QStringLiteral("newFromFolder"));
    openRow->setObjectName(QStringLiteral("open"));
    connect(startRow, &QAbstractButton::clicked, this, &WelcomeWindow::startNewShow);
    connect(openRow, &QAbstractButton::clicked, this, &WelcomeWindow::openProject);
    col->addWidget(startRow);
    col->addSpacing(S(8));
    col->addWidget(openRow);
    // Takes up the spare height, which pushes the drop hint, the check box and the footer to the
    // bottom.
    col->addStretch(1);

    auto* hint = new QHBoxLayout;
    hint->setSpacing(S(6));
    auto* hand = new QLabel(side);
    // Rendered for the screen's pixel ratio, so that the symbol stays sharp on high-density
    // displays.
    hand->setPixmap(icons::pixmap(QStringLiteral("hand.point.up.left"), white(0.6), S(13), devicePixelRatioF()));
    hint->addWidget(hand);
    hint->addWidget(kit::inkLabel(tr("Or drop a session folder anywhere here"), kit::font(11), white(0.6), side));
    hint->addStretch(1);
    col->addLayout(hint);
    col->addSpacing(S(10));

    showAtLaunch_ = new QCheckBox(tr("Show this when Skeinly opens"), side);
    showAtLaunch_->setFont(kit::font(11));
    QPalette cp = showAtLaunch_->palette();
    cp.setColor(QPalette::WindowText, white(0.75));
    showAtLaunch_->setPalette(cp);
    // Set before the signal is connected, so showing the stored value does not write it back to
    // the settings.
    showAtLaunch_->setChecked(Settings::shared().showWelcome());
    connect(showAtLaunch_, &QCheckBox::toggled, this, [](bool on) { Settings::shared().set(QStringLiteral("showWelcome"), on); });
    col->addWidget(showAtLaunch_);
    col->addSpacing(S(10));

    auto* footer = new QHBoxLayout;
    const QString version = QApplication::applicationVersion();
    auto* versionLabel = kit::inkLabel(tr("Version ") + (version.isEmpty() ? QStringLiteral("–") : version), kit::font(10), white(0.45), side);
    versionLabel->setObjectName(QStringLiteral("version"));
    footer->addWidget(versionLabel);
    footer->addStretch(1);
    auto* gear = new SymbolButton(QStringLiteral("gearshape"), white(0.7), 22, side);
    gear->setObjectName(QStringLiteral("settingsButton"));
    gear->setToolTip(tr("Settings (%1)").arg(QKeySequence(Qt::CTRL | Qt::Key_Comma).toString(QKeySequence::NativeText)));
    // The functions in frame_ may be unset, so each is tested before it is called, here and in the
    // methods below.
    connect(gear, &QToolButton::clicked, this, [this] {
        if (frame_.showSettings) frame_.showSettings();
    });
    footer->addWidget(gear);
    col->addLayout(footer);
    return side;
}

QWidget* WelcomeWindow::buildPane(QWidget* parent)
{
    auto* pane = new QWidget(parent);
    // Kept out of the column layout, whose margins would shrink it; its size is set by the code at
    // the end of this method.
    auto* backdrop = new RoomBackdrop(pane);
    backdrop->lower();
    auto* col = new QVBoxLayout(pane);
    col->setContentsMargins(S(24), S(24), S(24), S(24));
    col->setSpacing(S(14));
    const bool dark = Theme::isDark(this);
    // Read once for each build, on the calling thread. Searching works on this copy, so files
    // changed later show up after the next rebuild().
    recents_ = welcome::loadShows(RecentDocs::all());

    auto* header = new QHBoxLayout;
    header->setSpacing(S(8));
    header->addWidget(kit::inkLabel(tr("Recent shows"), kit::font(15, QFont::DemiBold), kit::primary(dark), pane));
    header->addStretch(1);
    searchBox_ = new TintBlock(0.07, -1, pane);
    searchBox_->setFixedHeight(S(28));
    auto* sb = new QHBoxLayout(searchBox_);
    sb->setContentsMargins(S(9), 0, S(9), 0);
    sb->setSpacing(S(5));
    auto* glass = new QLabel(searchBox_);
    glass->setPixmap(icons::pixmap(QStringLiteral("magnifyingglass"), kit::secondary(dark), S(13), devicePixelRatioF()));
    sb->addWidget(glass);
    search_ = new QLineEdit(searchBox_);
    search_->setObjectName(QStringLiteral("findShow"));
    search_->setPlaceholderText(tr("Find a show"));
    search_->setFrame(false);
    search_->setFont(kit::font(12));
    search_->setFixedWidth(S(150));
    search_->setAttribute(Qt::WA_MacShowFocusRect, false);
    // Without its own ground and border the field lets the tinted box around it show through.
    search_->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; }"));
    sb->addWidget(search_);
    header->addWidget(searchBox_);
    auto* menuButton = new SymbolButton(QStringLiteral("ellipsis.circle"), kit::secondary(dark), 24, pane);
    menuButton->setObjectName(QStringLiteral("listMenu"));
    menuButton->setToolTip(tr("More"));
    auto* menu = new QMenu(menuButton);
    QAction* clear = menu->addAction(tr("Clear the list"), this, &WelcomeWindow::clearList);
    clear->setObjectName(QStringLiteral("clearList"));
    menuButton->setMenu(menu);
    // A click opens the menu straight away; the button has no action of its own.
    menuButton->setPopupMode(QToolButton::InstantPopup);
    // Holds the button, not the menu, so that refill() can hide the way to "Clear the list" when
    // there is nothing to clear.
    listMenu_ = menuButton;
    header->addWidget(menuButton);
    col->addLayout(header);

    // The order in which the pages are added is their meaning: 0 is the empty state, 1 no match, 2
    // the cards. refill() and paneState() use these numbers, so a new page belongs at the end or
    // both must change.
    body_ = new QStackedWidget(pane);
    // The empty state.
    auto* empty = new QWidget(body_);
    auto* ec = new QVBoxLayout(empty);
    ec->setSpacing(S(14));
    ec->addStretch(1);
    ec->addWidget(new EmptyFrame(empty), 0, Qt::AlignHCenter);
    auto* headline = kit::inkLabel(tr("Your shows will appear here"), kit::font(14, QFont::DemiBold), kit::primary(dark), empty);
    ec->addWidget(headline, 0, Qt::AlignHCenter);
    auto* lead = kit::inkLabel(tr("Start with the folder the recorder saved:\npick it, or drop it on this window."), kit::font(12), kit::secondary(dark), empty);
    lead->setAlignment(Qt::AlignHCenter);
    ec->addWidget(lead, 0, Qt::AlignHCenter);
    auto* choose = new ProminentButton(tr("Choose a session folder…"), QStringLiteral("folder"), empty);
    choose->setObjectName(QStringLiteral("chooseFolder"));
    connect(choose, &QPushButton::clicked, this, &WelcomeWindow::startNewShow);
    ec->addWidget(choose, 0, Qt::AlignHCenter);
    ec->addStretch(1);
    body_->addWidget(empty);
    // Nothing matches the search.
    noMatch_ = kit::inkLabel(QString(), kit::font(12), kit::secondary(dark), body_);
    noMatch_->setAlignment(Qt::AlignCenter);
    noMatch_->setWordWrap(true);
    body_->addWidget(noMatch_);
    // The cards.
    auto* scroll = new QScrollArea(body_);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->viewport()->setAutoFillBackground(false);
    // Made without a parent because setWidget() below hands it to the scroll area, which then owns
    // it.
    grid_ = new QWidget;
    grid_->setAutoFillBackground(false);
    gridLayout_ = new QGridLayout(grid_);
    gridLayout_->setContentsMargins(0, 0, 0, S(8));
    gridLayout_->setHorizontalSpacing(S(14));
    gridLayout_->setVerticalSpacing(S(14));
    scroll->setWidget(grid_);
    // The room shows through: the scroll area fills its content by default.
    grid_->setAutoFillBackground(false);
    body_->addWidget(scroll);
    col->addWidget(body_, 1);

    // Connected late in the build because refill() uses the search box, the menu button, the grid
    // and the stack, all of which must exist by then.
    connect(search_, &QLineEdit::textChanged, this, &WelcomeWindow::refill);
    // No text has changed yet, so the first fill has to be asked for.
    refill();
    // The backdrop fills the pane, margins included.
    QTimer::singleShot(0, backdrop, [backdrop, pane] { backdrop->setGeometry(pane->rect()); backdrop->lower(); });
    // Keeps the backdrop as large as the pane at every later resize, as no layout does it. It is a
    // child of the pane and is deleted with it, so no pointer to it is kept. Returning false lets
    // the pane handle its event as usual.
    struct Fill : QObject {
        QWidget* b;
        Fill(QWidget* pane, QWidget* backdrop) : QObject(pane), b(backdrop) { pane->installEventFilter(this); }
        bool eventFilter(QObject* o, QEvent* e) override
        {
            if (e->type() == QEvent::Resize) b->setGeometry(static_cast<QWidget*>(o)->rect());
            return false;
        }
    };
    new Fill(pane, backdrop);
    return pane;
}

// Brings the pane in line with recents_ and the search text: old cards are deleted, then one of
// the three pages is chosen. Runs at each change of the text and after clearList().
void WelcomeWindow::refill()
{
    // Looks at the unfiltered list: a search without matches must keep its box visible, or the
    // query could not be changed.
    const bool any = !recents_.isEmpty();
    searchBox_->setVisible(any);
    listMenu_->setVisible(any);
    // takeAt() gives up the layout item but does not delete the widget in it, so both are deleted
    // here. The grid is emptied before the early returns, which is why cards() is empty on the
    // other two pages.
    while (QLayoutItem* item = gridLayout_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    if (!any) {
        body_->setCurrentIndex(0);
        return;
    }
    const QString query = search_->text();
    const QList<welcome::RecentShow> list = welcome::shown(recents_, query);
    if (list.isEmpty()) {
        noMatch_->setText(tr("No show matches “%1”.").arg(query));
        body_->setCurrentIndex(1);
        return;
    }
    for (int i = 0; i < list.size(); ++i) {
        // Making a card also starts loading its poster, unless the cache has it already.
        auto* card = new RecentCard(list[i], grid_);
        // Copied for the handler, since the opening runs later and must depend neither on the card
        // nor on this list.
        const QString path = list[i].path;
        connect(card, &QAbstractButton::clicked, this, [this, path] {
            // Opened after the click has finished, since the opening hides this window.
            QTimer::singleShot(0, this, [this, path] { if (frame_.open) frame_.open(path, this, nullptr); });
        });
        // Two to a row, from left to right: the card with index 3 goes to row 1, column 1.
        gridLayout_->addWidget(card, i / 2, i % 2);
    }
    gridLayout_->setRowStretch(gridLayout_->rowCount(), 1);
    // Equal shares for both columns, so a single card takes about half of the width and not all of
    // it.
    gridLayout_->setColumnStretch(0, 1);
    gridLayout_->setColumnStretch(1, 1);
    body_->setCurrentIndex(2);
}

// In the order shown, as refill() adds the cards to the grid in list order. The pointers hold
// until the next refill(), which deletes the cards.
QList<RecentCard*> WelcomeWindow::cards() const
{
    QList<RecentCard*> out;
    for (int i = 0; i < gridLayout_->count(); ++i)
        if (auto* c = qobject_cast<RecentCard*>(gridLayout_->itemAt(i)->widget())) out << c;
    return out;
}

QString WelcomeWindow::paneState() const
{
    switch (body_->currentIndex()) {
    case 0: return QStringLiteral("empty");
    case 1: return QStringLiteral("nomatch");
    default: return QStringLiteral("list");
    }
}

void WelcomeWindow::clearList()
{
    RecentDocs::clear();
    // refill() looks at this copy and not at the stored list, so without this the cards would come
    // back. With it the pane turns to the empty state.
    recents_.clear();
    refill();
}

// Opens a project, or makes one from a session folder first. When making it fails, the message
// goes into error if the caller gave one, else into an alert. An ignored path returns false and
// leaves error as it was, which openDropped() relies on to pass over such items in silence.
bool WelcomeWindow::open(const QString& path, QString* error)
{
    QString project;
    switch (welcome::target(path)) {
    case welcome::Target::Ignore: return false;
    case welcome::Target::Project: project = path; break;
    case welcome::Target::SessionFolder:
        try {
            project = SessionFolder(path).makeProject();
        } catch (const Error& e) {
            if (error) *error = e.message();
            else alert(this, e);
            return false;
        }
        break;
    }
    // The document controller hides this window once the project's window opens.
    return frame_.open && frame_.open(project, this, error);
}

void WelcomeWindow::openDropped(const QStringList& paths)
{
    // Every item is tried; what cannot be opened is said in one alert, not one per item.
    QStringList problems;
    // Holds the latest reason; it is used when there is exactly one problem, and then it is that
    // one.
    QString only;
    for (const QString& path : paths) {
        QString why;
        // Goes on both when the item opened and when it failed without a reason. Of an ignored
        // file, a project that opens and a folder that fails, just the folder is reported.
        if (open(path, &why) || why.isEmpty()) continue;
        only = why;
        problems << QStringLiteral("“%1”: %2").arg(QFileInfo(path).fileName(), why);
    }
    if (problems.isEmpty()) return;
    // An earlier item may have opened and hidden this window, so the alert then goes over the
    // widget alertHost gives. Without that function this window has to serve.
    QWidget* over = isVisible() || !frame_.alertHost ? this : frame_.alertHost();
    // A single problem shows its bare reason; from two on, the alert gives their number and lists
    // each with its file name.
    if (problems.size() == 1) alert(over, only);
    else alert(over, tr("%1 of the dropped items couldn’t be opened.").arg(problems.size()), problems.join(QLatin1Char('\n')));
}

// Reached from the side panel's first row and from the empty state's button.
void WelcomeWindow::startNewShow()
{
    if (frame_.newShow) frame_.newShow(this);
}

void WelcomeWindow::openProject()
{
    if (frame_.openPanel) frame_.openPanel(this);
}

void WelcomeWindow::setDropping(bool on)
{
    dropping_ = on;
    if (!dropMark_) return;
    dropMark_->setVisible(on);
    // Raised each time so that nothing added to the window since can cover the mark.
    dropMark_->raise();
}

void WelcomeWindow::dragEnterEvent(QDragEnterEvent* e)
{
    // Leaving without accepting tells Qt that this drag is not wanted: no mark appears and no drop
    // follows.
    if (!hasFileUrls(e->mimeData())) return;
    e->acceptProposedAction();
    setDropping(true);
}

void WelcomeWindow::dragLeaveEvent(QDragLeaveEvent*) { setDropping(false); }

void WelcomeWindow::dropEvent(QDropEvent* e)
{
    // Qt sends no leave event when a drag ends in a drop, so the mark has to be taken away here
    // too.
    setDropping(false);
    QStringList paths;
    if (e->mimeData())
        for (const QUrl& u : e->mimeData()->urls())
            if (u.isLocalFile()) paths << u.toLocalFile();
    e->acceptProposedAction();
    // Opened once the drop has finished, one after another.
    QTimer::singleShot(0, this, [this, paths] { openDropped(paths); });
}

// ---- A card ----

RecentCard::RecentCard(const welcome::RecentShow& show, QWidget* parent) : QAbstractButton(parent), show_(show)
{
    // Serves as the button's name for assistive tools; the visible title is drawn in paintEvent().
    setText(show.title);
    setToolTip(show.path);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(sizeHint().height());
    SYButtonStyle::apply(this);
    // Last in the constructor: a cached poster is set at once, any other arrives later and causes
    // a repaint.
    loadPoster();
}

QSize RecentCard::sizeHint() const
{
    const QFontMetrics t(kit::font(13, QFont::DemiBold)), c(kit::font(11));
    // The poster's 128, then 10, the title's line, 3, the info line and 10. paintEvent() lays the
    // card out with the same numbers, so a change there belongs here as well. The width is a mere
    // hint, as the grid stretches the cards.
    return QSize(S(240), S(128) + S(10) + t.height() + S(3) + c.height() + S(10));
}

// Takes the poster from the cache or starts a background job for it. Until one arrives, and
// whenever there is no video or no frame, poster_ stays null and paintEvent() draws a film symbol.
void RecentCard::loadPoster()
{
    if (!show_.firstVideo) return;
    const QString file = *show_.firstVideo;
    if (const auto it = WelcomeWindow::posterCache().constFind(file); it != WelcomeWindow::posterCache().constEnd()) {
        poster_ = *it;
        return;
    }
    if (!QFileInfo::exists(file)) return;
    // refill() may delete the card while the job runs. The job just carries this pointer along; it
    // is tested and used back on the main thread.
    QPointer<RecentCard> self = this;
    longJobs().start([self, file] {
        QImage frame;
        try {
            std::optional<double> duration;
            // A try of its own, so that a failed probe does not end the job: duration then stays
            // empty and posterTime() answers 0.
            try {
                const double d = media::probe(file).duration;
                // A length of zero or less counts as unknown and becomes NaN, for which
                // posterTime() answers 30 s.
                duration = d > 0 ? d : std::numeric_limits<double>::quiet_NaN();
            } catch (const std::exception&) {
            }
            frame = media::frameAt(file, welcome::posterTime(duration));
            // An unknown length may be shorter than the 30 s tried, so a null frame leads to a
            // second try at the start. With an empty duration the start was the first try already,
            // so it is not repeated.
            if (frame.isNull() && duration) frame = media::frameAt(file, 0);
        } catch (const std::exception&) {
        }
        // Shrunk in the job, which keeps this work off the main thread and the cache small. The
        // ratio is kept within 520 by 300: a frame of 1920 by 1080 becomes 520 wide and about 292
        // high.
        if (!frame.isNull()) frame = frame.scaled(520, 300, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        // Aimed at qApp, so that the function runs on the main thread, where the cache and the
        // widgets may be touched.
        QMetaObject::invokeMethod(qApp, [self, file, frame] {
            if (frame.isNull()) return;   // not remembered: a later card tries again
            // Stored before the card is tested: even if that card is gone, the next one for this
            // file profits from the work.
            WelcomeWindow::posterCache().insert(file, frame);
            if (self) {
                self->poster_ = frame;
                self->update();
            }
        });
    });
}

void RecentCard::enterEvent(QEnterEvent* e)
{
    // paintEvent() reads this for the card's ground and its edge, hence the repaint here and on
    // leaving.
    hover_ = true;
    update();
    QAbstractButton::enterEvent(e);
}

void RecentCard::leaveEvent(QEvent* e)
{
    hover_ = false;
    update();
    QAbstractButton::leaveEvent(e);
}

void RecentCard::contextMenuEvent(QContextMenuEvent* e)
{
    QMenu menu(this);
    // Goes through click(), so the menu takes the same way as the mouse: the clicked signal and
    // the delayed opening set up in refill().
    menu.addAction(tr("Open"), this, [this] { click(); });
    const QString path = show_.path;
    menu.addAction(tr("Show in Files"), this, [this, path] { showInFiles({path}, this); });
    menu.exec(e->globalPos());
}

void RecentCard::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const bool dark = Theme::isDark(this);
    // One pixel inside the widget, which leaves room for the outer half of the edge's pen, at most
    // 1.5 wide.
    const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
    const double radius = scaled(12);
    QPainterPath shape;
    shape.addRoundedRect(r, radius, radius);
    p.fillPath(shape, kit::primary(dark, hover_ ? 0.09 : 0.05));
    p.save();
    // Rounds the poster's upper corners, as everything up to restore() is cut to the card's shape.
    p.setClipPath(shape);

    // The poster area.
    const QRectF area(r.left(), r.top(), r.width(), scaled(128));
    if (!poster_.isNull()) {
        const QSizeF src = poster_.size();
        // The larger of the two scales makes the poster cover the area, and what sticks out is cut
        // evenly on both sides. For an area of 240 by 128 and a poster of 520 by 292, k is 0.46,
        // so a strip 277 high is taken from about 7 down.
        const double k = std::max(area.width() / src.width(), area.height() / src.height());
        const QSizeF cut(area.width() / k, area.height() / k);
        p.drawImage(area, poster_, QRectF((src.width() - cut.width()) / 2, (src.height() - cut.height()) / 2, cut.width(), cut.height()));
    } else {
        QLinearGradient g(area.topLeft(), area.bottomRight());
        g.setColorAt(0, kit::withAlpha(accent(), 0.35));
        g.setColorAt(1, kit::withAlpha(Qt::black, 0.6));
        p.fillRect(area, g);
        const double s = scaled(26);
        icons::paint(p, QRectF(area.center().x() - s / 2, area.center().y() - s / 2, s, s), QStringLiteral("film"), white(0.5));
    }
    // Darkens the lower half of the area towards its bottom edge, behind the initials.
    QLinearGradient shade(QPointF(0, area.center().y()), QPointF(0, area.bottom()));
    shade.setColorAt(0, Qt::transparent);
    shade.setColorAt(1, kit::withAlpha(Qt::black, 0.65));
    p.fillRect(QRectF(area.left(), area.center().y(), area.width(), area.height() / 2), shade);
    // The people's initials, overlapping.
    const double d = scaled(22);
    double x = area.left() + scaled(8);
    const double y = area.bottom() - scaled(8) - d;
    p.setFont(kit::font(10, QFont::Bold));
    // At most four people. Each circle starts 22 − 6 = 16 after the one before and covers part of
    // it. A name that is an empty string still gets its circle, without a letter.
    for (int i = 0; i < std::min<int>(4, show_.people.size()); ++i) {
        const QRectF c(x, y, d, d);
        p.setPen(QPen(kit::withAlpha(Qt::black, 0.4), 1));
        p.setBrush(personColor(i));
        p.drawEllipse(c);
        p.setPen(kit::withAlpha(Qt::black, 0.8));
        p.drawText(c, Qt::AlignCenter, show_.people[i].left(1).toUpper());
        x += d - scaled(6);
    }

    // The caption.
    const double pad = scaled(10);
    const QFont titleFont = kit::font(13, QFont::DemiBold);
    const QFont infoFont = kit::font(11);
    const QFontMetricsF tm(titleFont), im(infoFont);
    double ty = area.bottom() + pad;
    const double w = r.width() - 2 * pad;
    p.setFont(titleFont);
    p.setPen(kit::primary(dark));
    p.drawText(QRectF(r.left() + pad, ty, w, tm.height()), Qt::AlignLeft | Qt::AlignVCenter, tm.elidedText(show_.title, Qt::ElideRight, w));
    ty += tm.height() + scaled(3);
    const QColor secondary = kit::secondary(dark);
    const double icon = scaled(11);
    icons::paint(p, QRectF(r.left() + pad, ty + (im.height() - icon) / 2, icon, icon), QStringLiteral("folder"), secondary);
    QString info = show_.folderName();
    // The date is worked out against the current time at each painting, so it moves on whenever
    // the card is redrawn. Without a known access time the separator goes too.
    const QString when = show_.opened ? QStringLiteral(" · ") + welcome::relativeDate(*show_.opened) : QString();
    const double infoW = w - icon - scaled(4);
    // Shortens just the folder's name, by leaving out the date's width first: with 205 in all and
    // a date of 70, the name gets 135 and the date stays whole.
    info = im.elidedText(info, Qt::ElideRight, infoW - im.horizontalAdvance(when)) + when;
    p.setFont(infoFont);
    p.setPen(secondary);
    p.drawText(QRectF(r.left() + pad + icon + scaled(4), ty, infoW, im.height()), Qt::AlignLeft | Qt::AlignVCenter, info);
    // Ends the clipping before the edge is drawn; otherwise the outer half of its stroke would be
    // cut away.
    p.restore();

    // The edge: the accent while hovered.
    p.setBrush(Qt::NoBrush);
    if (hover_) p.setPen(QPen(kit::withAlpha(accent(), 0.8), 1.5));
    else p.setPen(QPen(kit::primary(dark, 0.08), 1));
    p.drawPath(shape);
}

} // namespace sk
