/*
 * Builds the settings window and keeps it in step with the shared Settings object. The controls
 * hold no state of their own that matters: they start from the stored value, write a changed one
 * straight back by key, and the window listens for the change signal like any other listener. A
 * change of appearance or interface size, or a switch of tab, throws the whole content away and
 * builds it again for the current tab, while a change of shade just updates the caption and
 * repaints. Because a rebuild deletes the very control that was clicked, rebuilds started by a
 * control are put off to the next turn of the event loop.
 */
#include "welcome/SettingsWindow.h"
#include <QShortcut>
#include "welcome/Logo.h"
#include "kit/Segments.h"
#include "menus/CommandPalette.h"
#include "commands/CommandTable.h"
#include "commands/Shortcuts.h"
#include "kit/Backdrop.h"
#include "kit/ButtonStyle.h"
#include "kit/Icons.h"
#include "kit/InspectorGroup.h"
#include "kit/Metrics.h"
#include "kit/Settings.h"
#include "kit/Theme.h"
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <cmath>

#ifndef SKEINLY_UPDATES_URL
// A build may define its own address. It has to be a plain string literal, because updatesUrl()
// wraps it in QStringLiteral.
#define SKEINLY_UPDATES_URL "https://skeinly.app/"
#endif

namespace sk {

namespace settingsPage {

// Steps outside the range are clamped, so a stored 7 reads "Darkest" and -1 reads "Lightest"
// instead of indexing past the list.
QString shadeName(int shade)
{
    static const QStringList names{QStringLiteral("Lightest"), QStringLiteral("Light"), QStringLiteral("Balanced"), QStringLiteral("Dark"),
                                   QStringLiteral("Darkest")};
    return names[std::clamp(shade, 0, 4)];
}

QString shadeCaption(int shade)
{
    return shadeName(shade) + QStringLiteral(" · how dark the room and panels are, and how much of the picture's colour shows");
}

int shadeStep(double position) { return int(std::lround(position)); }

// Compares with a tiny tolerance, because the stored number is a double that may not come back bit
// for bit. Among 0.9, 1.0 and 1.15 a stored 1.15 gives 2, while 1.1 gives -1.
int optionIndex(const QList<double>& options, double stored)
{
    for (int i = 0; i < options.size(); ++i)
        if (std::abs(options[i] - stored) < 1e-9) return i;
    return -1;
}

QString updatesUrl() { return QStringLiteral(SKEINLY_UPDATES_URL); }

} // namespace settingsPage

namespace {

using kit::scaled;
int S(double v) { return kit::scaledInt(v); }

// One sidebar entry. The id is what setTab() takes, and it also forms the object names of the
// button and its page.
struct Tab {
    QString id, title, symbol;
    QColor chip;
};

// The sidebar entries from top to bottom. The list is built on the first call and then kept, so
// the accent colour in it is the one read at that moment. An id added here also needs a branch in
// rebuild(), which otherwise falls back to the Updates page.
const QList<Tab>& tabs()
{
    static const QList<Tab> t{{QStringLiteral("look"), QStringLiteral("Appearance"), QStringLiteral("paintbrush.pointed.fill"), accent()},
                              {QStringLiteral("edit"), QStringLiteral("Editing"), QStringLiteral("slider.horizontal.3"), QColor(255, 149, 0)},
                              {QStringLiteral("keys"), QStringLiteral("Keyboard"), QStringLiteral("keyboard.fill"), QColor(10, 132, 255)},
                              {QStringLiteral("updates"), QStringLiteral("Updates"), QStringLiteral("arrow.down.circle.fill"), QColor(48, 209, 88)}};
    return t;
}

// A sidebar button: the tab's chip, its title, and a soft fill when current.
class TabButton : public QAbstractButton {
public:
    TabButton(const Tab& tab, QWidget* parent) : QAbstractButton(parent), tab_(tab)
    {
        // Painting uses the stored tab, but the button's own text is still set, since Qt's
        // accessibility support reads a button's name from there.
        setText(tab.title);
        setObjectName(QStringLiteral("tab:") + tab.id);
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        // The chip's height plus the same padding above and below, which lets paintEvent() centre
        // the chip with the padding it also uses on the left.
        setFixedHeight(S(22) + 2 * S(6));
        SYButtonStyle::apply(this);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool dark = Theme::isDark(this);
        if (isChecked()) {
            p.setPen(Qt::NoPen);
            p.setBrush(kit::primary(dark, 0.10));
            p.drawRoundedRect(QRectF(rect()), scaled(8), scaled(8));
        }
        const double chip = scaled(22), pad = scaled(6);
        IconChip::paint(p, QRectF(pad, (height() - chip) / 2, chip, chip), tab_.symbol, tab_.chip);
        p.setFont(kit::font(12, QFont::Medium));
        p.setPen(kit::primary(dark));
        p.drawText(QRectF(pad + chip + scaled(8), 0, width(), height()), Qt::AlignVCenter | Qt::AlignLeft, tab_.title);
    }

private:
    Tab tab_;
};

// A theme tile: the swatch with its symbol over the label; outlined in the highlight when chosen.
class ThemeTile : public QAbstractButton {
public:
    // The white value is a grey level from 0 (black) to 1 (white) that fills the swatch; the ink
    // colours the symbol on it.
    ThemeTile(const QString& value, const QString& label, const QString& symbol, double white, const QColor& ink, QWidget* parent)
        : QAbstractButton(parent), value_(value), symbol_(symbol), white_(white), ink_(ink)
    {
        setText(label);
        setObjectName(QStringLiteral("theme:") + value);
        setCursor(Qt::PointingHandCursor);
        const QFontMetrics fm(kit::font(11));
        // The tile is as wide as the swatch or its label, whichever is wider. The extra 4 pixels
        // leave a margin of 2 around the swatch, so that the 2-pixel outline, which straddles the
        // edge, is not cut off.
        setFixedSize(std::max(S(92), fm.horizontalAdvance(label)) + 4, S(56) + S(6) + fm.height() + 4);
        SYButtonStyle::apply(this);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool dark = Theme::isDark(this);
        // The chosen state is read from the settings at paint time, not from the button's checked
        // state, so the tiles need no group to keep them exclusive. A stored value that matches no
        // tile leaves them all with the faint outline.
        const bool on = Settings::shared().appearance() == value_;
        // The swatch is centred across the tile: with a label 100 wide at normal size the tile is
        // 104 wide and the swatch starts at (104 - 92) / 2 = 6.
        const QRectF sw((width() - S(92)) / 2.0, 2, S(92), S(56));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor::fromRgbF(float(white_), float(white_), float(white_)));
        p.drawRoundedRect(sw, scaled(8), scaled(8));
        const double s = scaled(20);
        icons::paint(p, QRectF(sw.center().x() - s / 2, sw.center().y() - s / 2, s, s), symbol_, ink_);
        p.setBrush(Qt::NoBrush);
        p.setPen(on ? QPen(Theme::lime, 2) : QPen(kit::primary(dark, 0.15), 1));
        p.drawRoundedRect(sw, scaled(8), scaled(8));
        p.setFont(kit::font(11));
        p.setPen(kit::primary(dark));
        p.drawText(QRectF(0, sw.bottom() + S(6), width(), height() - sw.bottom() - S(6)), Qt::AlignHCenter | Qt::AlignTop, text());
    }

private:
    QString value_, symbol_;
    double white_;
    QColor ink_;
};

// One settings row: the symbol and title, 140 wide, then the content.
QWidget* row(QWidget* page, const QString& title, const QString& symbol, QWidget* content)
{
    auto* w = new QWidget(page);
    auto* h = new QHBoxLayout(w);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(S(14));
    auto* label = new QWidget(w);
    // The fixed width lines up the content of all rows on a page, however long their titles are; a
    // long title wraps instead.
    label->setFixedWidth(S(140));
    auto* lh = new QHBoxLayout(label);
    lh->setContentsMargins(0, 0, 0, 0);
    lh->setSpacing(S(6));
    const bool dark = Theme::isDark(page);
    auto* icon = new QLabel(label);
    // Rendered at the page's device pixel ratio so that the symbol stays sharp on dense screens.
    icon->setPixmap(icons::pixmap(symbol, kit::primary(dark, 0.8), S(15), page->devicePixelRatioF()));
    lh->addWidget(icon, 0, Qt::AlignTop);
    auto* t = kit::inkLabel(title, kit::font(12, QFont::DemiBold), kit::primary(dark), label);
    t->setWordWrap(true);
    lh->addWidget(t, 1, Qt::AlignTop);
    h->addWidget(label, 0, Qt::AlignTop);
    h->addWidget(content, 1);
    h->setAlignment(label, Qt::AlignTop);
    return w;
}

// A check box bound to one boolean setting. The key serves both as the setting's name and as the
// box's object name, so renaming it changes where the value is stored.
QCheckBox* toggle(const QString& label, const QString& key, bool on, QWidget* parent)
{
    auto* box = new QCheckBox(label, parent);
    box->setObjectName(key);
    box->setFont(kit::font(12));
    // Set before the signal is connected, so that showing the stored value does not write it back.
    box->setChecked(on);
    QObject::connect(box, &QCheckBox::toggled, box, [key](bool v) { Settings::shared().set(key, v); });
    return box;
}

// An empty widget with a vertical layout and no margins; callers add to it through layout(). The
// spacing is given unscaled and scaled here, so a caller must not scale it first.
QWidget* column(QWidget* parent, int spacing)
{
    auto* w = new QWidget(parent);
    auto* v = new QVBoxLayout(w);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(S(spacing));
    return w;
}

} // namespace

// The first rebuild() gives the window its content before it is shown. The connection has the
// window as its context, so it ends when the window is destroyed.
SettingsWindow::SettingsWindow(QWidget* parent) : QWidget(parent)
{
    setWindowTitle(tr("Skeinly Settings"));
    setWindowIcon(logoIcon());
    setObjectName(QStringLiteral("settingsWindow"));
    // Qt::Window keeps it a window of its own even with a parent. Naming just the title and close
    // button leaves out minimise and maximise, which suits a fixed size.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    // Esc closes the window like its close button.
    connect(new QShortcut(QKeySequence(Qt::Key_Escape), this), &QShortcut::activated, this, &QWidget::close);
    rebuild();
    // The window follows its own settings at once: a new look or size rebuilds it (after the
    // control that wrote the setting has finished), a new shade redraws it.
    connect(&Settings::shared(), &Settings::changed, this, [this](const QString& key) {
        if (key == QLatin1String("appearance") || key == QLatin1String("uiScale")) {
            // Using the window as the timer's context means that nothing runs if it is destroyed
            // before the timer fires.
            QTimer::singleShot(0, this, &SettingsWindow::rebuild);
        } else if (key == QLatin1String("shade")) {
            // The caption exists just on the Appearance page, hence the null check. A rebuild is
            // avoided here because it would delete the slider while the user may still be dragging
            // it.
            if (auto* caption = findChild<QLabel*>(QStringLiteral("shadeCaption"))) caption->setText(settingsPage::shadeCaption(Settings::shared().shade()));
            update();
            for (QWidget* w : findChildren<QWidget*>()) w->update();
        }
    });
}

// Rebuilds at once, so a slot of something inside the content must not call it directly but defer
// it, as the tab buttons do. An id that is not known is kept as given and shows the Updates page.
void SettingsWindow::setTab(const QString& id)
{
    tab_ = id;
    rebuild();
}

// Replaces the whole content for the current tab and settings. Colours, fonts and scaled sizes are
// worked out while the widgets are created, so building them anew is what brings in a new look or
// size.
void SettingsWindow::rebuild()
{
    // Must come first: the colours taken from this window further down, and the palette that
    // blankPage() copies, depend on the appearance applied here.
    Theme::applyAppearance(this, Settings::shared());
    // Here width and height are the class's own constants, which hide QWidget's functions of the
    // same names. The size is set before the content is made, because the content takes its
    // geometry from rect().
    setFixedSize(S(width), S(height));
    // Takes the old sidebar, tab buttons and page with it, since they all live under the content
    // widget; on the first call the pointer is null and nothing happens. The list of buttons is
    // cleared right after so that it keeps no dangling pointers, and page_ is replaced below
    // before anything uses it.
    delete content_;
    tabs_.clear();
    content_ = new QWidget(this);
    content_->setGeometry(rect());
    auto* backdrop = new RoomBackdrop(content_);
    // The backdrop is not in the layout, since it has to lie behind both the sidebar and the page,
    // so it is sized by hand. The window's fixed size means that it needs no resize handling.
    backdrop->setGeometry(content_->rect());
    auto* h = new QHBoxLayout(content_);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(0);

    auto* sidebar = new QWidget(content_);
    sidebar->setFixedWidth(S(sidebarWidth));
    sidebar->setAutoFillBackground(true);
    QPalette sp = sidebar->palette();
    QColor sideFill = Theme::room().on(this);
    const QColor ink = kit::primary(this, 1.0);
    // Mixes 3 % of the ink into the room colour to set the sidebar off slightly: a channel of 0.10
    // with an ink of 1.0 becomes 0.097 + 0.03 = 0.127. On a light look with dark ink the same sum
    // darkens it.
    sideFill = QColor::fromRgbF(sideFill.redF() * 0.97f + ink.redF() * 0.03f, sideFill.greenF() * 0.97f + ink.greenF() * 0.03f,
                                sideFill.blueF() * 0.97f + ink.blueF() * 0.03f);
    sp.setColor(QPalette::Window, sideFill);
    sidebar->setPalette(sp);
    auto* sv = new QVBoxLayout(sidebar);
    sv->setContentsMargins(S(10), S(10), S(10), S(10));
    sv->setSpacing(S(4));
    // Anything but the first three ids counts as "updates", so that some tab is marked and some
    // page is built whatever tab_ holds.
    const QString current = tab_ == QLatin1String("look") || tab_ == QLatin1String("edit") || tab_ == QLatin1String("keys") ? tab_ : QStringLiteral("updates");
    for (const Tab& t : tabs()) {
        auto* b = new TabButton(t, sidebar);
        b->setChecked(t.id == current);
        const QString id = t.id;
        // Deferred because setTab() deletes this button while its click is still being delivered.
        // The click has also toggled the checkable button, which would switch the current tab's
        // mark off; the rebuild sets the marks right again.
        connect(b, &QAbstractButton::clicked, this, [this, id] { QTimer::singleShot(0, this, [this, id] { setTab(id); }); });
        sv->addWidget(b);
        tabs_ << b;
    }
    sv->addStretch(1);
    h->addWidget(sidebar);
    auto* divider = new QWidget(content_);
    // One real pixel, deliberately not scaled.
    divider->setFixedWidth(1);
    divider->setAutoFillBackground(true);
    QPalette dp = divider->palette();
    dp.setColor(QPalette::Window, kit::primary(this, 0.12));
    divider->setPalette(dp);
    h->addWidget(divider);

    auto* scroll = new QScrollArea(content_);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The viewport stays unfilled so that the backdrop shows through behind the page.
    scroll->viewport()->setAutoFillBackground(false);
    if (current == QLatin1String("look")) page_ = lookPage();
    else if (current == QLatin1String("edit")) page_ = editingPage();
    else if (current == QLatin1String("keys")) page_ = keysPage();
    else page_ = updatesPage();
    page_->setObjectName(QStringLiteral("page:") + current);
    scroll->setWidget(page_);
    // Has to follow setWidget(), which turns the background fill of the widget on. The scroll area
    // owns the page from that call on.
    page_->setAutoFillBackground(false);
    h->addWidget(scroll, 1);
    backdrop->lower();
    // A child added to a window that is already visible stays hidden until it is shown, so without
    // this a rebuild would leave the window blank.
    content_->show();
}

// The page is returned without a parent; rebuild() hands it to the scroll area. The page builders
// cast its layout to QVBoxLayout, so the layout type here must not change without them.
QWidget* SettingsWindow::blankPage(int spacing)
{
    // A page in the window's colours with its column of rows.
    auto* page = new QWidget;
    // With no parent yet the page cannot inherit the window's palette, and its rows are built
    // before it gets one, so the palette is copied by hand.
    page->setPalette(palette());
    auto* v = new QVBoxLayout(page);
    v->setContentsMargins(S(22), S(22), S(22), S(22));
    v->setSpacing(S(spacing));
    return page;
}

// Theme, interface size, shade and two switches. Writing the theme or size makes the constructor's
// handler rebuild this page, which is how the new choice comes to be marked.
QWidget* SettingsWindow::lookPage()
{
    QWidget* page = blankPage(18);
    auto* v = static_cast<QVBoxLayout*>(page->layout());
    Settings& st = Settings::shared();

    // The colour theme.
    auto* tiles = new QWidget(page);
    auto* th = new QHBoxLayout(tiles);
    th->setContentsMargins(0, 0, 0, 0);
    th->setSpacing(S(10));
    // The value is the string stored under "appearance" and must stay as it is; the label is what
    // gets translated and shown.
    struct Option { const char* value; const char* label; const char* symbol; double white; QColor ink; };
    const Option options[] = {{"dark", "Dark", "moon.fill", 0.09, Theme::lime},
                              {"light", "Light", "sun.max.fill", 0.94, QColor(255, 149, 0)},
                              {"system", "Match the system", "laptopcomputer", 0.5, Theme::lime}};
    for (const Option& o : options) {
        auto* tile = new ThemeTile(QString::fromLatin1(o.value), tr(o.label), QString::fromLatin1(o.symbol), o.white, o.ink, tiles);
        const QString value = QString::fromLatin1(o.value);
        connect(tile, &QAbstractButton::clicked, tile, [value] { Settings::shared().set(QStringLiteral("appearance"), value); });
        th->addWidget(tile);
    }
    th->addStretch(1);
    v->addWidget(row(page, tr("Colour theme"), QStringLiteral("circle.lefthalf.filled"), tiles));

    // The interface size.
    auto* sizes = new QWidget(page);
    sizes->setObjectName(QStringLiteral("interfaceSize"));
    auto* sh = new QHBoxLayout(sizes);
    sh->setContentsMargins(0, 0, 0, 0);
    sh->setSpacing(0);
    const QList<double> scales{0.9, 1.0, 1.15};
    const QStringList names{tr("Compact"), tr("Regular"), tr("Large")};
    // The picker shows the stored value, or the default 1 when none is stored.
    const int chosen = settingsPage::optionIndex(scales, st.contains(QStringLiteral("uiScale")) ? st.uiScaleRaw() : 1.0);
    // A button group is exclusive by default: checking one size unchecks the others, and a second
    // click on the checked one does not clear it.
    auto* group = new QButtonGroup(sizes);
    for (int i = 0; i < scales.size(); ++i) {
        auto* b = new QPushButton(names[i], sizes);
        b->setObjectName(QStringLiteral("size:") + names[i]);
        b->setCheckable(true);
        b->setChecked(i == chosen);
        b->setFont(kit::font(12));
        // The three segments together come to about the 280 units of the slider below; the
        // whole-number division gives 280 / 3 = 93 at normal size.
        b->setMinimumWidth(S(280) / 3);
        // The last two arguments mark the first and last segment of the strip.
        styleSegment(b, Theme::isDark(this), i == 0, i == scales.size() - 1);
        group->addButton(b);
        const double scale = scales[i];
        // Connected to clicked, so the setChecked() above writes nothing and just the user's
        // choice is stored.
        connect(b, &QPushButton::clicked, b, [scale] { Settings::shared().set(QStringLiteral("uiScale"), scale); });
        sh->addWidget(b);
    }
    sh->addStretch(1);
    v->addWidget(row(page, tr("Interface size"), QStringLiteral("textformat.size"), sizes));

    // The shade.
    auto* shadeCol = column(page, 4);
    auto* sliderRow = new QHBoxLayout;
    sliderRow->setSpacing(S(6));
    auto* sun = new QLabel(shadeCol);
    sun->setPixmap(icons::pixmap(QStringLiteral("sun.max"), kit::secondary(this), S(14), devicePixelRatioF()));
    auto* moon = new QLabel(shadeCol);
    moon->setPixmap(icons::pixmap(QStringLiteral("moon"), kit::secondary(this), S(14), devicePixelRatioF()));
    auto* slider = new QSlider(Qt::Horizontal, shadeCol);
    slider->setObjectName(QStringLiteral("shade"));
    // The same 0 to 4 that shadeName() accepts; a change to the number of shades has to be made in
    // both places.
    slider->setRange(0, 4);
    // A click beside the handle moves one shade; the slider's default page step of 10 would jump
    // to the end.
    slider->setPageStep(1);
    slider->setTickPosition(QSlider::TicksBelow);
    slider->setFixedWidth(S(280));
    // Set before connecting, so that opening the page does not write the shade back. Range comes
    // first, because a slider clamps its value to the range it has at that moment.
    slider->setValue(st.shade());
    connect(slider, &QSlider::valueChanged, slider, [](int v) { Settings::shared().set(QStringLiteral("shade"), settingsPage::shadeStep(v)); });
    sliderRow->addWidget(sun);
    sliderRow->addWidget(slider);
    sliderRow->addWidget(moon);
    sliderRow->addStretch(1);
    shadeCol->layout()->addItem(sliderRow);
    auto* caption = kit::inkLabel(settingsPage::shadeCaption(st.shade()), kit::font(11), kit::secondary(this), shadeCol);
    // The settings handler in the constructor finds the caption by this name to change its text
    // while the slider moves.
    caption->setObjectName(QStringLiteral("shadeCaption"));
    caption->setWordWrap(true);
    caption->setMaximumWidth(S(340));
    shadeCol->layout()->addWidget(caption);
    v->addWidget(row(page, tr("Shade"), QStringLiteral("circle.righthalf.filled"), shadeCol));

    v->addWidget(row(page, tr("Glass panels"), QStringLiteral("square.on.square.dashed"),
                     toggle(tr("Frosted, see-through panels with a soft glow behind"), QStringLiteral("glass"), st.glass(), page)));
    v->addWidget(row(page, tr("Key hints"), QStringLiteral("command"),
                     toggle(tr("Show shortcut letters on buttons"), QStringLiteral("keyHints"), st.keyHints(), page)));
    v->addStretch(1);
    return page;
}

// Two timeline switches and the interval between saved versions. The window's own handler does
// nothing for these keys; the controls already show what the user picked.
QWidget* SettingsWindow::editingPage()
{
    QWidget* page = blankPage(18);
    auto* v = static_cast<QVBoxLayout*>(page->layout());
    Settings& st = Settings::shared();
    auto* timeline = column(page, 6);
    timeline->layout()->addWidget(toggle(tr("Follow the playhead"), QStringLiteral("tlFollow"), st.tlFollow(), timeline));
    timeline->layout()->addWidget(toggle(tr("Snap graphics to the playhead"), QStringLiteral("tlSnap"), st.tlSnap(), timeline));
    v->addWidget(row(page, tr("Timeline"), QStringLiteral("rectangle.split.3x1"), timeline));

    auto* versions = column(page, 4);
    versions->layout()->addWidget(kit::inkLabel(tr("Save a version every"), kit::font(12), kit::primary(this), versions));
    auto* every = new QComboBox(versions);
    every->setObjectName(QStringLiteral("versionEvery"));
    every->setFont(kit::font(12));
    every->setFixedWidth(S(280));
    const QList<double> minutes{5, 10, 20, 30};
    // The number travels as item data, so the translated label can change freely without touching
    // what is stored.
    for (double m : minutes) every->addItem(tr("%1 minutes").arg(m), m);
    // Needs the items in place first. With nothing stored 10 is selected, at index 1; a stored 15
    // matches no item, and the index -1 leaves the box without a selection.
    every->setCurrentIndex(settingsPage::optionIndex(minutes, st.contains(QStringLiteral("versionEvery")) ? st.versionEveryRaw() : 10.0));
    // The activated signal comes from the user's choice and not from setCurrentIndex(), so the
    // line above stores nothing.
    connect(every, &QComboBox::activated, every, [every](int i) { Settings::shared().set(QStringLiteral("versionEvery"), every->itemData(i).toDouble()); });
    versions->layout()->addWidget(every);
    v->addWidget(row(page, tr("Versions"), QStringLiteral("clock.arrow.circlepath"), versions));
    v->addStretch(1);
    return page;
}

// The list is drawn from the shortcut table, so a shortcut added there appears here without a
// change to this page.
QWidget* SettingsWindow::keysPage()
{
    QWidget* page = blankPage(10);
    auto* v = static_cast<QVBoxLayout*>(page->layout());
    const bool dark = Theme::isDark(this);
    auto* lead = kit::inkLabel(tr("Every action has a key; Ctrl+K or Ctrl+F searches all of them, ? lists them in the editor."), kit::font(12),
                      kit::secondary(dark), page);
    lead->setWordWrap(true);
    v->addWidget(lead);
    // One painted list: the group titles and, per row, the key caps and what they do.
    class Keys : public QWidget {
    public:
        explicit Keys(QWidget* parent) : QWidget(parent)
        {
            // A group is a title with its rows, and a row is a pair of keys and description. The
            // keys are split at spaces into separate caps, so "A B" becomes the two caps A and B.
            // Groups and rows go into one flat list, which painting then walks from top to bottom.
            for (const auto& g : shortcuts::groups()) {
                items << Item{g.first.toUpper(), {}, true};
                for (const auto& r : g.second) items << Item{r.second, r.first.split(QLatin1Char(' '), Qt::SkipEmptyParts), false};
            }
            // Without a minimum height the resizable scroll area could squeeze the list to fit
            // instead of scrolling it.
            setMinimumHeight(int(total()));
        }
        struct Item { QString text; QStringList caps; bool group; };
        QList<Item> items;
        double rowH() const { return scaled(22); }
        // Has to add up exactly what paintEvent() moves down by, or the end of the list is cut
        // off. At normal size a group title takes 22 + 4 and a row 22, so a group of three rows
        // needs 26 + 66 = 92.
        double total() const
        {
            double h = 0;
            for (const Item& i : items) h += i.group ? rowH() + scaled(4) : rowH();
            return h;
        }
        QSize sizeHint() const override { return QSize(S(400), int(total())); }

    protected:
        void paintEvent(QPaintEvent*) override
        {
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing);
            const bool dark = Theme::isDark(this);
            double y = 0;
            for (const Item& i : items) {
                if (i.group) {
                    // The extra space goes above the title, separating it from the group before.
                    y += scaled(4);
                    p.setFont(kit::font(11, QFont::Bold));
                    p.setPen(Theme::limeInk().resolve(dark));
                    p.drawText(QRectF(0, y, width(), rowH()), Qt::AlignVCenter | Qt::AlignLeft, i.text);
                } else {
                    double x = 0;
                    for (const QString& c : i.caps) {
                        const QSizeF s = KeyCap::size(c);
                        KeyCap::paint(p, QRectF(QPointF(x, y + (rowH() - s.height()) / 2), s), c, dark);
                        x += s.width() + scaled(3);
                    }
                    // Descriptions line up at 118 units unless the caps reach further. Caps ending
                    // at x = 80 leave the text at 118, while caps ending at 130 push it to 138;
                    // text too long for the rest of the line is elided.
                    const double left = std::max(x + scaled(8), scaled(110) + scaled(8));
                    p.setFont(kit::font(12));
                    p.setPen(kit::primary(dark));
                    const QFontMetricsF fm(p.font());
                    p.drawText(QRectF(left, y, width() - left, rowH()), Qt::AlignVCenter | Qt::AlignLeft,
                               fm.elidedText(i.text, Qt::ElideRight, width() - left));
                }
                y += rowH();
            }
        }
    };
    v->addWidget(new Keys(page));
    v->addStretch(1);
    return page;
}

// Nothing here looks for or installs an update: the switch stores a preference and the button
// opens the updates address.
QWidget* SettingsWindow::updatesPage()
{
    QWidget* page = blankPage(18);
    auto* v = static_cast<QVBoxLayout*>(page->layout());
    const QString version = QApplication::applicationVersion();
    // If the application has set no version, a question mark stands in its place.
    auto* versionText = kit::inkLabel(tr("Skeinly for Linux ") + (version.isEmpty() ? QStringLiteral("?") : version), kit::font(12, QFont::Medium),
                             kit::primary(this), page);
    versionText->setObjectName(QStringLiteral("thisVersion"));
    v->addWidget(row(page, tr("This version"), QStringLiteral("app.badge"), versionText));
    auto* updates = column(page, 8);
    updates->layout()->addWidget(toggle(tr("Remind me to check for updates"), QStringLiteral("checkUpdates"), Settings::shared().checkUpdates(), updates));
    auto* check = new QPushButton(icons::icon(QStringLiteral("safari"), kit::primary(this)), tr("Check for updates…"), updates);
    check->setObjectName(QStringLiteral("checkForUpdates"));
    check->setFont(kit::font(12));
    // Keeps the button at its natural size; otherwise the column would stretch it across the page.
    check->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The address is handed to the desktop, which opens it in the user's browser.
    connect(check, &QPushButton::clicked, check, [] { QDesktopServices::openUrl(QUrl(settingsPage::updatesUrl())); });
    updates->layout()->addWidget(check);
    auto* note = kit::inkLabel(tr("Opens the Skeinly site, where the newest release is. Automatic updates come with your distribution's packages."),
                      kit::font(11), kit::secondary(this), updates);
    note->setWordWrap(true);
    note->setMaximumWidth(S(360));
    updates->layout()->addWidget(note);
    v->addWidget(row(page, tr("Updates"), QStringLiteral("arrow.down.circle"), updates));
    v->addStretch(1);
    return page;
}

} // namespace sk
