/*
 * Edits the editor's automatic-switching options in place and starts the switch. The pickers and
 * stepper buttons write straight into `autoOptions`; the panel keeps no copy, and refresh()
 * carries the values back into the controls. Editor and player signals, stepper clicks and palette
 * changes all lead to refresh(), which expects every control to exist, so the constructor calls it
 * last. The button hands over to AutoSwitch::applyAuto and is enabled only once the player has
 * voices.
 */
#include "panels/AutoPanel.h"
#include "editor/Editor.h"
#include "kit/Icons.h"
#include "kit/Metrics.h"
#include "panels/AutoSwitch.h"
#include "playback/ShowPlayer.h"
#include "document/Document.h"
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace sk {

namespace {

QComboBox* picker(const QList<std::pair<QString, QString>>& choices, QWidget* parent)
{
    auto* c = new QComboBox(parent);
    for (const auto& [value, label] : choices) c->addItem(label, value);
    // Sizes the box from the ten-character minimum below instead of its longest choice, so a long
    // label cannot force the panel wider.
    c->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    c->setMinimumContentsLength(10);
    c->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return c;
}

// Selects the row whose data equals `value`. A value that no row carries leaves the selection as
// it was, and signals are blocked so that showing an option is not taken for a change.
void choose(QComboBox* c, const QVariant& value)
{
    const int i = c->findData(value);
    if (i >= 0 && i != c->currentIndex()) {
        const QSignalBlocker quiet(c);
        c->setCurrentIndex(i);
    }
}

// Tells whether any person in the project has the "screen" role; without a document the answer is
// no.
bool hasScreen(const Editor* ed)
{
    if (!ed->document()) return false;
    for (const ProjectDocument::Person& p : ed->document()->value().people())
        if (p.role == QLatin1String("screen")) return true;
    return false;
}

} // namespace

AutoPanel::AutoPanel(Editor* ed, QWidget* parent) : QWidget(parent), ed_(ed)
{
    setObjectName(QStringLiteral("autoPanel"));
    // Lets the panel itself take the keyboard focus, so that keyPressEvent() can receive Return.
    setFocusPolicy(Qt::StrongFocus);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    auto* title = new QLabel(QStringLiteral("Auto switch"), this);
    title->setObjectName(QStringLiteral("autoTitle"));
    title->setFont(kit::font(13, QFont::DemiBold));
    column->addWidget(title);

    explain_ = new QLabel(this);
    explain_->setObjectName(QStringLiteral("autoExplanation"));
    explain_->setWordWrap(true);
    explain_->setFont(kit::font(12));
    column->addWidget(explain_);

    // The pickers, each under its label, so that the longest choice reads whole in a narrow panel.
    auto* pickers = new QVBoxLayout;
    pickers->setContentsMargins(0, 0, 0, 0);
    pickers->setSpacing(4);
    // Returns the label because the screen-share row has to be hidden label and picker together;
    // the other callers ignore it.
    auto labelled = [this, pickers](const QString& text, QComboBox* box) {
        auto* l = new QLabel(text, this);
        l->setFont(kit::font(12));
        pickers->addWidget(l);
        pickers->addWidget(box);
        pickers->addSpacing(4);
        return l;
    };
    single_ = picker(AutoSwitch::singleChoices(), this);
    single_->setObjectName(QStringLiteral("autoSingle"));
    single_->setToolTip(QStringLiteral("The layout while one person speaks"));
    // `activated` is sent only when the user picks a row, so the selection that refresh() makes
    // never writes back into the options.
    connect(single_, &QComboBox::activated, this, [this](int i) { ed_->autoOptions.single = single_->itemData(i).toString(); });
    labelled(QStringLiteral("One speaker"), single_);

    crosstalk_ = picker({{QStringLiteral("0"), QStringLiteral("Show everyone")}, {QStringLiteral("1"), QStringLiteral("Stay on last speaker")}}, this);
    crosstalk_->setObjectName(QStringLiteral("autoCrosstalk"));
    // The row index serves as the flag here, while refresh() finds the row by its data, "0" or
    // "1". The two choices must therefore keep their order.
    connect(crosstalk_, &QComboBox::activated, this, [this](int i) { ed_->autoOptions.keepOnCrosstalk = i == 1; });
    labelled(QStringLiteral("Crosstalk"), crosstalk_);

    screen_ = picker(AutoSwitch::screenChoices(), this);
    screen_->setObjectName(QStringLiteral("autoScreen"));
    connect(screen_, &QComboBox::activated, this, [this](int i) { ed_->autoOptions.screenLay = screen_->itemData(i).toString(); });
    screenRow_ = labelled(QStringLiteral("Screen share"), screen_);
    column->addLayout(pickers);

    // The stepper fills in the label and both buttons through references, so `shortest_` can be
    // named only after this call. The option is passed by reference too, and the buttons change it
    // directly.
    column->addWidget(stepper(shortest_, steps_[0], steps_[1], ed_->autoOptions.minLen, AutoSwitch::kMinLenLow, AutoSwitch::kMinLenHigh));
    shortest_->setObjectName(QStringLiteral("autoShortest"));
    column->addWidget(stepper(opening_, steps_[2], steps_[3], ed_->autoOptions.opening, AutoSwitch::kOpeningLow, AutoSwitch::kOpeningHigh));
    opening_->setObjectName(QStringLiteral("autoOpening"));

    // The bottom row: the analysis's progress while it runs, then the button.
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    busy_ = new QProgressBar(this);
    // An empty range makes Qt show a moving busy bar instead of a percentage.
    busy_->setRange(0, 0);
    busy_->setTextVisible(false);
    busy_->setFixedSize(kit::scaledInt(36), kit::scaledInt(6));
    listening_ = new QLabel(this);
    listening_->setObjectName(QStringLiteral("autoListening"));
    listening_->setFont(kit::font(11));
    listening_->setWordWrap(true);
    row->addWidget(busy_);
    row->addWidget(listening_, 1);
    row->addStretch(0);
    switch_ = new QPushButton(QStringLiteral("Switch"), this);
    switch_->setObjectName(QStringLiteral("autoSwitch"));
    switch_->setDefault(true);
    switch_->setToolTip(QStringLiteral("Switch cameras to whoever is speaking (") +
                        QKeySequence(Qt::Key_Return).toString(QKeySequence::NativeText) + QLatin1Char(')'));
    connect(switch_, &QPushButton::clicked, this, [this] { AutoSwitch::applyAuto(*ed_); });
    row->addWidget(switch_);
    column->addLayout(row);

    connect(ed_, &Editor::stateChanged, this, &AutoPanel::refresh);
    connect(ed_, &Editor::docChanged, this, &AutoPanel::refresh);
    // The player may be null. refresh() asks for it anew each time and keeps the button disabled
    // without one.
    if (ShowPlayer* show = ed_->show()) {
        connect(show, &ShowPlayer::voicesChanged, this, &AutoPanel::refresh);
        connect(show, &ShowPlayer::listeningChanged, this, &AutoPanel::refresh);
    }
    refresh();
}

// Builds one row of label, minus and plus around `value`. Only the address of `value` is kept for
// the clicks, so it must outlive the buttons; both callers pass a field of the editor's options.
// The label stays empty until refresh() writes its text.
QWidget* AutoPanel::stepper(QLabel*& label, QToolButton*& less, QToolButton*& more, double& value, double low, double high)
{
    auto* box = new QWidget(this);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    label = new QLabel(box);
    label->setFont(kit::font(12));
    row->addWidget(label, 1);
    auto button = [&](const QString& symbol, const QString& help, double by) {
        auto* b = new QToolButton(box);
        b->setIcon(icons::icon(symbol, kit::primary(this, 0.85)));
        // An icon is drawn in a fixed ink, so its name is kept on the button for changeEvent() to
        // draw it again in another.
        b->setProperty("symbol", symbol);
        b->setToolTip(help);
        b->setAutoRaise(false);
        const int side = kit::scaledInt(24);
        b->setFixedSize(side, side);
        b->setIconSize(QSize(kit::scaledInt(14), kit::scaledInt(14)));
        double* v = &value;
        // Drops the fraction before stepping, which matches the whole seconds on the label: 4.7 is
        // shown as 4 and goes to 5 or 3. The clamp then holds the limits, so a shortest shot of 1
        // stays at 1 on minus.
        connect(b, &QToolButton::clicked, this, [this, v, by, low, high] {
            *v = std::clamp(std::trunc(*v) + by, low, high);
            refresh();
        });
        row->addWidget(b);
        return b;
    };
    less = button(QStringLiteral("minus"), QStringLiteral("Less"), -1);
    more = button(QStringLiteral("plus"), QStringLiteral("More"), 1);
    return box;
}

QToolButton* AutoPanel::stepButton(int stepper, bool more) const
{
    // `steps_` holds minus and plus for the shortest shot at 0 and 1, and for the opening at 2 and
    // 3. Stepper 1 with `more` gives 1 * 2 + 1 = 3; a stepper number outside 0 to 1 is clamped to
    // the nearer one.
    return steps_[std::clamp(stepper, 0, 1) * 2 + (more ? 1 : 0)];
}

void AutoPanel::refresh()
{
    const Speakers::Options& o = ed_->autoOptions;
    const QColor second = kit::secondary(this);
    explain_->setText(AutoSwitch::explanation(ed_->canCut()));
    kit::setInk(explain_, second);
    kit::setInk(listening_, second);
    choose(single_, o.single);
    choose(crosstalk_, o.keepOnCrosstalk ? QStringLiteral("1") : QStringLiteral("0"));
    choose(screen_, o.screenLay);
    const bool screen = hasScreen(ed_);
    // The label and the picker are separate items of the layout, so both have to be hidden when
    // there is no screen recording.
    screenRow_->setVisible(screen);
    screen_->setVisible(screen);
    shortest_->setText(AutoSwitch::shortestLabel(o.minLen));
    opening_->setText(AutoSwitch::openingLabel(o.opening));
    // Each button goes dead at its own limit: at a shortest shot of 20, plus is disabled and minus
    // still works.
    steps_[0]->setEnabled(o.minLen > AutoSwitch::kMinLenLow);
    steps_[1]->setEnabled(o.minLen < AutoSwitch::kMinLenHigh);
    steps_[2]->setEnabled(o.opening > AutoSwitch::kOpeningLow);
    steps_[3]->setEnabled(o.opening < AutoSwitch::kOpeningHigh);
    ShowPlayer* show = ed_->show();
    std::optional<QString> listening;
    if (show) listening = show->listening();
    // The bar and its text show exactly while the player reports a listening text; without a
    // player both stay hidden.
    busy_->setVisible(listening.has_value());
    listening_->setVisible(listening.has_value());
    listening_->setText(listening.value_or(QString()));
    // Voices must be present, even if the list is empty, because applyAuto() returns without doing
    // anything when they are missing.
    switch_->setEnabled(show && show->voices().has_value());
}

void AutoPanel::changeEvent(QEvent* e)
{
    // A palette change can arrive while the constructor is still running. `switch_` is the last
    // control made, so once it is set refresh() finds all the others.
    QWidget::changeEvent(e);
    // Colours follow the appearance, which can change while the panel shows.
    if (e->type() == QEvent::PaletteChange && switch_) {
        const QColor ink = kit::primary(this, 0.85);
        for (QToolButton* b : steps_)
            if (b) b->setIcon(icons::icon(b->property("symbol").toString(), ink));
        refresh();
    }
}

void AutoPanel::keyPressEvent(QKeyEvent* e)
{
    // The button is the panel's default action.
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && e->modifiers() == Qt::NoModifier) {
        if (switch_->isEnabled()) switch_->click();
        // Return is consumed even while the button is disabled, so it does not travel on to a
        // parent widget.
        e->accept();
        return;
    }
    QWidget::keyPressEvent(e);
}

} // namespace sk
