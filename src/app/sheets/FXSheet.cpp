/*
 * Lets the user set one person's camera effects and compare a still before and after them. The
 * settings stay with the host: a control calls write(), which fetches them, changes a field, hands
 * them back and calls refresh(). refresh() reads them again, updates the controls and the footer,
 * and ends in scheduleStill(). Once the values have rested, makeStill() computes the pair of
 * images on a pool thread and posts it back to the GUI thread for Picture to paint. done() closes
 * the gesture through the host, after which write() does nothing.
 */
#include "sheets/FXSheet.h"
#include "effects/CameraFX.h"
#include "effects/FXJobs.h"
#include "kit/ButtonStyle.h"
#include "kit/ColourField.h"
#include "kit/Icons.h"
#include "kit/Metrics.h"
#include "kit/PillButton.h"
#include "kit/ScrubField.h"
#include "kit/Settings.h"
#include "kit/Theme.h"
#include "sheets/FXPlan.h"
#include "util/Clock.h"
#include "util/Workers.h"
#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QThreadPool>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

namespace sk {

// The still, split at the comparison line: before on the left, after on the right. A press or
// drag anywhere moves the line.
class FXSheet::Picture : public QWidget {
public:
    // The sheet is both the parent and the source of the images and the split, so the plain
    // pointer stays valid for the widget's life.
    explicit Picture(FXSheet* sheet) : QWidget(sheet), sheet_(sheet)
    {
        setCursor(Qt::SizeHorCursor);
        setMinimumSize(320, 180);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    }
    // Set by makeStill() and cleared when its result arrives. It only adds a mark to the painting;
    // the old still stays visible meanwhile.
    bool busy = false;

protected:
    void mousePressEvent(QMouseEvent* e) override { drag(e); }
    void mouseMoveEvent(QMouseEvent* e) override { if (e->buttons()) drag(e); }
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = area();
        QPainterPath clip;
        clip.addRoundedRect(r, 10, 10);
        p.setClipPath(clip);
        p.fillRect(r, Qt::black);
        // A pair once the first result is in: first is the frame before the effects, second the
        // frame after. Until then the area is black with an ellipsis.
        const auto& still = sheet_->still();
        if (!still) {
            p.setPen(QColor(255, 255, 255, 160));
            p.drawText(r, Qt::AlignCenter, QStringLiteral("…"));
            return;
        }
        // x is the comparison line in widget coordinates: an area 640 wide that starts at 20, with
        // a split of 0.25, puts it at 180.
        const double w = r.width(), h = r.height(), x = r.left() + w * sheet_->split();
        // The treated frame is drawn over the whole area first, then the original covers it up to
        // the line. Both use the same target rectangle, so the two halves line up.
        p.drawImage(r, still->second);
        p.save();
        // Intersecting keeps the rounded corners from the outer clip; replacing the clip would
        // square them off on the left side.
        p.setClipRect(QRectF(r.left(), r.top(), x - r.left(), h), Qt::IntersectClip);
        p.drawImage(r, still->first);
        // The narrower clip has to go before the line is drawn, since the line and its knob reach
        // to the right of x.
        p.restore();
        p.fillRect(QRectF(x - 1, r.top(), 2, h), Qt::white);
        // The knob is centred on the line, so at a split of 0 or 1 the picture's clip cuts off its
        // outer half.
        const QRectF knob(x - 13, r.top() + h * 0.5 - 13, 26, 26);
        p.setBrush(Qt::white);
        p.setPen(Qt::NoPen);
        p.drawEllipse(knob);
        icons::paint(p, knob.adjusted(6, 6, -6, -6), QStringLiteral("arrow.left.and.right"), Qt::black);
        QFont f = font();
        f.setBold(true);
        f.setPointSizeF(f.pointSizeF() * 0.8);
        p.setFont(f);
        // Draws one label pill, sized from its text and kept 10 from the picture's left or right
        // edge. It expects no pen on entry and leaves none, so the second pill gets no outline
        // either.
        const auto tag = [&](const QString& text, QColor bg, bool right) {
            const QSizeF s(QFontMetricsF(f).horizontalAdvance(text) + 10, QFontMetricsF(f).height() + 6);
            const QRectF b(right ? r.right() - 10 - s.width() : r.left() + 10, r.top() + 10, s.width(), s.height());
            p.setBrush(bg);
            p.drawRoundedRect(b, b.height() / 2, b.height() / 2);
            p.setPen(Qt::white);
            p.drawText(b, Qt::AlignCenter, text);
            p.setPen(Qt::NoPen);
        };
        QColor a = accent();
        a.setAlphaF(0.8);
        tag(QStringLiteral("BEFORE"), QColor(0, 0, 0, 128), false);
        tag(QStringLiteral("AFTER"), a, true);
        if (busy) {
            p.setPen(QColor(255, 255, 255, 180));
            p.drawText(r.adjusted(0, 0, -10, -10), Qt::AlignRight | Qt::AlignBottom, QStringLiteral("…"));
        }
    }

private:
    // 16 : 9, fitted and centred.
    QRectF area() const
    {
        // The smaller of the two widths fits both ways: a widget of 1000 × 500 allows 888.9 by its
        // height, so the area is 888.9 × 500 with 55.6 free on each side.
        const double w = std::min<double>(width(), height() * 16.0 / 9), h = w * 9 / 16;
        return QRectF((width() - w) / 2, (height() - h) / 2, w, h);
    }
    void drag(QMouseEvent* e)
    {
        const QRectF r = area();
        // The value may fall outside 0…1 when the drag leaves the picture; setSplit() clamps it,
        // so the line stops at the edge. The lower bound of 1 avoids dividing by zero in a widget
        // without width.
        sheet_->setSplit((e->position().x() - r.left()) / std::max(r.width(), 1.0));
    }
    FXSheet* sheet_;
};

// A strength writing one field: a scrub field (drag anywhere on it; a double click puts back
// the field's reset value), shown only for the backgrounds it belongs to.
struct FXSheet::Row {
    // The widget that refresh() shows or hides. For a strength it is the scrub field itself, for
    // the colour row the colour field.
    QWidget* box = nullptr;
    // Null in the colour row, where get and show are empty too. refresh() must test it before
    // calling them.
    ScrubField* field = nullptr;
    std::function<double(const CameraFX::Settings&)> get;
    std::function<QString(double)> show;
    std::function<bool(const CameraFX::Settings&)> visible;
};

namespace {
QLabel* heading(const QString& text, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    QFont f = l->font();
    f.setBold(true);
    f.setPointSizeF(f.pointSizeF() * 0.8);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
    l->setFont(f);
    l->setForegroundRole(QPalette::PlaceholderText);
    return l;
}
QLabel* iconLabel(const QString& symbol, QWidget* parent, QColor tint = {})
{
    auto* l = new QLabel(parent);
    // The pixmap is made once, as tall as a line of the label's text and in the colours of the
    // moment. It does not follow a later change of palette, so the parent's appearance must be set
    // before this is called. An invalid tint means the parent's text colour.
    const int px = l->fontMetrics().height();
    l->setPixmap(icons::pixmap(symbol, tint.isValid() ? tint : parent->palette().color(QPalette::WindowText), px,
                               parent->devicePixelRatioF()));
    return l;
}
// A person's chip: their colour's dot, their name (semibold when chosen) and, when their
// settings have effects, the sparkles symbol; a capsule in the accent when chosen.
class PersonChip : public QAbstractButton {
public:
    PersonChip(const QString& name, const QColor& dot, QWidget* parent) : QAbstractButton(parent), dot_(dot)
    {
        setText(name);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::NoFocus);
        SYButtonStyle::apply(this);
    }
    // refresh() sets both flags directly, so it also has to ask for the repaint, and for a new
    // layout when sparkles changes the width.
    bool selected = false;
    bool sparkles = false;
    QColor dot() const { return dot_; }
    QSize sizeHint() const override
    {
        const double s = kit::uiScale();
        // Measured in the semibold font even when the chip is not chosen, so that choosing it
        // doesn't change its width and push its neighbours.
        const double text = QFontMetricsF(kit::font(12, QFont::DemiBold)).horizontalAdvance(text_());
        // Left margin, dot, gap, text and right margin. At scale 1 a text 40 wide gives 74; the
        // sparkles add 16.8, which rounds up to 91. paintEvent() steps through the same distances,
        // so the two must change together.
        double w = 10 * s + 8 * s + 6 * s + text + 10 * s;
        if (sparkles) w += 6 * s + 9 * s * 1.2;
        return {int(std::ceil(w)), kit::scaledInt(26)};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool dark = Theme::isDark(this);
        const double s = kit::uiScale();
        // Half a pixel in on each side, so the one-pixel outline lies within the widget instead of
        // being cut at its edge.
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(selected ? QPen(kit::withAlpha(accent(), 0.7), 1) : Qt::NoPen);
        p.setBrush(selected ? kit::withAlpha(accent(), 0.2) : kit::primary(dark, 0.06));
        p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
        double x = 10 * s;
        const double d = 8 * s;
        p.setPen(Qt::NoPen);
        p.setBrush(dot_);
        p.drawEllipse(QRectF(x, (height() - d) / 2, d, d));
        x += d + 6 * s;
        const QFont f = kit::font(12, selected ? QFont::DemiBold : QFont::Normal);
        p.setFont(f);
        p.setPen(kit::primary(dark, 0.9));
        const double tw = QFontMetricsF(f).horizontalAdvance(text_());
        // One unit wider than measured, so rounding doesn't clip the last letter.
        p.drawText(QRectF(x, 0, tw + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, text_());
        x += tw + 6 * s;
        if (sparkles) {
            const double g = 9 * s * 1.2;
            icons::paint(p, QRectF(x, (height() - g) / 2, g, g), QStringLiteral("sparkles"), Theme::limeInk().resolve(dark));
        }
    }

private:
    QString text_() const { return text(); }
    QColor dot_;
};
} // namespace

// The order matters: the appearance comes first because the fonts, icons and colours below are
// read from it, and refresh() comes last because it touches the widgets made in between. The
// host's callbacks are moved in and may be empty, so most uses test them first.
FXSheet::FXSheet(QWidget* parent, Host host, const QString& pid) : QDialog(parent), host_(std::move(host)), pid_(pid)
{
    setObjectName(QStringLiteral("fxSheet"));
    setWindowTitle(QStringLiteral("Camera effects"));
    setWindowModality(Qt::WindowModal);
    Theme::applyAppearance(this, Settings::shared()); // the window's appearance and size of type
    resize(1120, 720);
    rest_ = new QTimer(this);
    rest_->setSingleShot(true);
    rest_->setInterval(120); // a still only once the value has rested
    connect(rest_, &QTimer::timeout, this, &FXSheet::makeStill);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    // Header.
    auto* header = new QHBoxLayout;
    header->setContentsMargins(16, 16, 16, 16);
    header->setSpacing(10);
    header->addWidget(iconLabel(QStringLiteral("camera.filters"), this, Theme::limeInk().on(this)));
    auto* title = new QLabel(QStringLiteral("Camera effects"), this);
    QFont tf = title->font();
    tf.setBold(true);
    tf.setPointSizeF(tf.pointSizeF() * 1.3);
    title->setFont(tf);
    header->addWidget(title);
    header->addStretch(1);
    chips_ = new QHBoxLayout;
    chips_->setSpacing(6);
    buildChips();
    header->addLayout(chips_);
    auto* doneButton = new PillButton(QStringLiteral("Done"), this, true);
    doneButton->setObjectName(QStringLiteral("fxDone"));
    // Return presses Done. The other pill buttons turn autoDefault off, so none of them becomes
    // the default by taking the focus.
    doneButton->setDefault(true);
    connect(doneButton, &QPushButton::clicked, this, &QDialog::accept);
    header->addSpacing(8);
    header->addWidget(doneButton);
    outer->addLayout(header);
    const auto divider = [&](Qt::Orientation o) {
        auto* f = new QFrame(this);
        f->setFrameShape(o == Qt::Horizontal ? QFrame::HLine : QFrame::VLine);
        f->setFrameShadow(QFrame::Plain);
        f->setForegroundRole(QPalette::Mid);
        return f;
    };
    outer->addWidget(divider(Qt::Horizontal));

    // Work area.
    auto* work = new QHBoxLayout;
    work->setSpacing(0);
    auto* left = new QVBoxLayout;
    left->setContentsMargins(16, 16, 16, 16);
    left->setSpacing(10);
    picture_ = new Picture(this);
    left->addWidget(picture_, 1);
    frame_ = new ScrubField(QStringLiteral("film"), QStringLiteral("Frame to look at"), this);
    frame_->setObjectName(QStringLiteral("fxFrame"));
    connect(frame_, &ScrubField::set, this, [this](double v) {
        // The same range that refresh() gives the field: at least one second, so a length of 0
        // still leaves 0…1 to drag in. The result is never negative, which matters because a
        // negative t_ means that no frame has been chosen yet.
        t_ = std::clamp(v, 0.0, std::max(host_.length ? host_.length(pid_) : 0.0, 1.0));
        refresh();
    });
    left->addWidget(frame_);
    auto* note = new QLabel(QStringLiteral("Drag the line on the picture to compare. The editor keeps playing the "
                                           "recording as it is until you apply."), this);
    note->setWordWrap(true);
    note->setForegroundRole(QPalette::PlaceholderText);
    left->addWidget(note);
    work->addLayout(left, 1);
    work->addWidget(divider(Qt::Vertical));
    auto* scroll = new QScrollArea(this);
    scroll->setFixedWidth(kit::scaledInt(320));  // points: it grows with the interface scale
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* column = new QWidget(scroll);
    buildControls(column);
    scroll->setWidget(column);
    work->addWidget(scroll);
    outer->addLayout(work, 1);
    outer->addWidget(divider(Qt::Horizontal));

    // Footer.
    auto* footerBox = new QVBoxLayout;
    footerBox->setContentsMargins(14, 14, 14, 14);
    auto* footer = new QHBoxLayout;
    footer->setSpacing(12);
    footerBar_ = new QProgressBar(this);
    footerBar_->setFixedWidth(260);
    footerBar_->setRange(0, 1000);
    footerBar_->setTextVisible(false);
    footerIcon_ = new QLabel(this);
    footerIcon_->setObjectName(QStringLiteral("fxFooterSymbol"));
    footer_ = new QLabel(this);
    footer_->setObjectName(QStringLiteral("fxFooter"));
    stop_ = new PillButton(QStringLiteral("Stop"), this);
    stop_->setAutoDefault(false);
    // Only asks the job to stop. The footer changes when the jobs object reports it through
    // changed, which is connected to refresh().
    connect(stop_, &QPushButton::clicked, this, [this] { if (host_.jobs) host_.jobs->cancel(pid_); });
    applyButton_ = new PillButton(QString(), this, true);
    applyButton_->setObjectName(QStringLiteral("fxApply"));
    applyButton_->setAutoDefault(false);
    connect(applyButton_, &QPushButton::clicked, this, [this] {
        // The host's apply takes the whole person, while the sheet keeps only the id, so the
        // person is looked up at the moment of the click. If the id is not among the people,
        // nothing is applied.
        for (const auto& p : host_.people)
            if (p.id == pid_ && host_.apply) host_.apply(p);
        refresh();
    });
    footer->addWidget(footerBar_);
    footer->addWidget(footerIcon_);
    footer->addWidget(footer_);
    footer->addStretch(1);
    footer->addWidget(stop_);
    footer->addWidget(applyButton_);
    footerBox->addLayout(footer);
    failure_ = new QLabel(this);
    failure_->setWordWrap(true);
    failure_->setStyleSheet(QStringLiteral("color: #e5484d;"));
    footerBox->addWidget(failure_);
    outer->addLayout(footerBox);

    // The chosen tile and chip in the accent, the others faint. Each button carries its own
    // sheet, so the dialog's palette (dark or light) still reaches every other control.
    const QColor a = accent();
    const auto rgba = [&](double alpha) { return QStringLiteral("rgba(%1,%2,%3,%4)").arg(a.red()).arg(a.green()).arg(a.blue()).arg(alpha); };
    const QColor ink = palette().color(QPalette::WindowText);
    // Filled in two steps: the three colours replace %1 to %3 here, and %4 stays in the text until
    // the loop below puts in the corner radius, giving 8px.
    const QString sheet = QStringLiteral("QToolButton, QPushButton { color: %3; border: 1px solid rgba(128,128,128,0.3);"
                                         " border-radius: %4px; padding: 4px 10px; background: rgba(128,128,128,0.1); }"
                                         " QToolButton:checked, QPushButton:checked { background: %1; border: 1px solid %2; }")
                              .arg(rgba(0.22), rgba(0.7), ink.name());
    for (QAbstractButton* t : tiles_) t->setStyleSheet(sheet.arg(8));
    // Render progress, completion and failures reach the footer this way. It is connected after
    // the footer's widgets exist, as refresh() uses them.
    if (host_.jobs) connect(host_.jobs, &FXJobs::changed, this, &FXSheet::refresh);
    refresh();
}

// A posted still may arrive after the sheet is gone. The flag is shared with those callbacks,
// which hold their own reference to it, so they can read it after this object is destroyed.
FXSheet::~FXSheet() { *alive_ = false; }

// Adds the controls from top to bottom in the order they appear. Each is made once and stays;
// refresh() shows those that suit the chosen background, so the column's contents change without
// being rebuilt.
void FXSheet::buildControls(QWidget* column)
{
    auto* col = new QVBoxLayout(column);
    col->setContentsMargins(16, 16, 16, 16);
    col->setSpacing(12);
    col->addWidget(heading(QStringLiteral("BEHIND THEM"), column));
    auto* grid = new QGridLayout;
    grid->setSpacing(6);
    int i = 0;
    // tiles_ must keep the order of kBackgrounds, as refresh() checks tile i against entry i.
    for (const auto& b : FXPlan::kBackgrounds) {
        auto* tile = new QToolButton(column);
        tile->setObjectName(QStringLiteral("tile-") + QLatin1String(b.id));
        tile->setText(QLatin1String(b.label));
        tile->setToolTip(QLatin1String(b.label));
        tile->setCheckable(true);
        tile->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        tile->setIcon(icons::icon(QLatin1String(b.icon), column->palette().color(QPalette::WindowText)));
        tile->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        tile->setMinimumHeight(48);
        // clicked comes only from the user, unlike toggled, so the setChecked() calls in refresh()
        // don't write anything. A click on the chosen tile unchecks it for a moment, and the
        // refresh() after the write checks it again.
        connect(tile, &QToolButton::clicked, this, [this, id = QString::fromLatin1(b.id)] { chooseBackground(id); });
        // Three tiles to a row: the five entries fill row 0 and the first two places of row 1.
        grid->addWidget(tile, i / 3, i % 3);
        tiles_.push_back(tile);
        ++i;
    }
    col->addLayout(grid);
    // Every treated background needs the person-segmentation model: without it, say so.
    modelNote_ = new QLabel(column);
    modelNote_->setObjectName(QStringLiteral("fxModelNote"));
    modelNote_->setWordWrap(true);
    modelNote_->setFont(kit::font(11));
    modelNote_->setStyleSheet(QStringLiteral("color: #f1a10d;"));
    col->addWidget(modelNote_);

    const auto percent = [](double v) { return FXPlan::percentText(v); };
    const auto sign = [](double v) { return FXPlan::signedText(v); };
    // Makes one strength: get reads its field for display, put writes it, show formats it and
    // visible decides when it appears. The first, third and fourth go into the Row for refresh(),
    // while put is copied into the connection, because it is called long after this helper has
    // returned.
    const auto row = [&](const QString& icon, const QString& label, double lo, double hi, double resetTo,
                         std::function<double(const CameraFX::Settings&)> get,
                         std::function<void(CameraFX::Settings&, double)> put, std::function<QString(double)> show,
                         std::function<bool(const CameraFX::Settings&)> visible) {
        auto r = std::make_unique<Row>();
        r->field = new ScrubField(icon, label, column);
        r->field->setObjectName(QStringLiteral("row-") + label);
        r->field->setRange(lo, hi);
        r->field->setReset(resetTo);
        r->box = r->field;
        r->get = std::move(get);
        r->show = std::move(show);
        r->visible = std::move(visible);
        // Each change goes through write(), which fetches the settings anew, so put only has to
        // touch its own field.
        connect(r->field, &ScrubField::set, this, [this, put](double x) { write([&](CameraFX::Settings& s) { put(s, x); }); });
        col->addWidget(r->box);
        rows_.push_back(std::move(r));
    };
    // The returned test keeps the bare pointer, so id has to be a string literal or something else
    // that lives as long as the rows.
    const auto bg = [](const char* id) { return [id](const CameraFX::Settings& s) { return s.bg == QLatin1String(id); }; };
    const auto always = [](const CameraFX::Settings&) { return true; };
    const auto blurGet = [](const CameraFX::Settings& s) { return s.blur; };
    const auto blurPut = [](CameraFX::Settings& s, double x) { s.blur = x; };
    // This row, Darker and Soften the picture all edit the one blur value, under a label that fits
    // the background. Their tests exclude each other, so at most one shows. The value carries
    // over: a blur of 0.55 becomes Darker at 55 % when the background changes to Grey.
    row(QStringLiteral("aqi.medium"), QStringLiteral("Blur"), 0, 1, 0.5, blurGet, blurPut, percent, bg("blur"));
    row(QStringLiteral("moon"), QStringLiteral("Darker"), 0, 1, 0.5, blurGet, blurPut, percent, bg("mono"));
    // Colour: the chosen colour in the field's preview and picker; every colour picked is stored.
    {
        colour_ = new ColourField(QStringLiteral("Colour"), QStringLiteral("paintpalette"), std::nullopt, {}, std::nullopt, column);
        colour_->setObjectName(QStringLiteral("row-Colour"));
        connect(colour_, &ColourField::pick, this, [this](const std::optional<QString>& c) {
            // No colour or an empty one is ignored, so the stored colour can be replaced here but
            // not removed.
            if (c && !c->isEmpty()) write([&](CameraFX::Settings& s) { s.color = *c; });
        });
        col->addWidget(colour_);
        // This row exists only for its visibility. Its value is set by refresh() through colour_
        // directly, as a colour is not a number that get and show could handle.
        auto r = std::make_unique<Row>();
        r->box = colour_;
        r->visible = bg("color");
        rows_.push_back(std::move(r));
    }
    // Picture: the chosen file and "Choose…".
    pictureRow_ = new QWidget(column);
    {
        auto* h = new QHBoxLayout(pictureRow_);
        h->setContentsMargins(0, 0, 0, 0);
        h->addWidget(iconLabel(QStringLiteral("photo"), pictureRow_));
        pictureName_ = new QLabel(pictureRow_);
        pictureName_->setForegroundRole(QPalette::PlaceholderText);
        h->addWidget(pictureName_, 1);
        auto* choose = new PillButton(QStringLiteral("Choose…"), pictureRow_);
        choose->setAutoDefault(false);
        connect(choose, &QPushButton::clicked, this, [this] {
            if (!host_.pickPicture) return;
            // Without a path from the picker nothing is written, and the picture chosen before
            // stays.
            if (const auto path = host_.pickPicture()) write([&](CameraFX::Settings& s) { s.image = *path; });
        });
        h->addWidget(choose);
    }
    col->addWidget(pictureRow_);
    row(QStringLiteral("aqi.medium"), QStringLiteral("Soften the picture"), 0, 1, 0, blurGet, blurPut, percent, bg("image"));
    const auto treated = [](const CameraFX::Settings& s) { return s.bg != QLatin1String("none"); };
    row(QStringLiteral("circle.dashed"), QStringLiteral("Edge softness"), 0, 1, 0.35,
        [](const CameraFX::Settings& s) { return s.edge; }, [](CameraFX::Settings& s, double x) { s.edge = x; }, percent,
        treated);
    best_ = new QCheckBox(QStringLiteral("Best edges (slower to apply)"), column);
    // toggled also fires when code changes the box, which is why refresh() blocks its signals
    // while setting it.
    connect(best_, &QCheckBox::toggled, this, [this](bool on) { write([&](CameraFX::Settings& s) { s.best = on; }); });
    col->addWidget(best_);
    auto* line = new QFrame(column);
    line->setFrameShape(QFrame::HLine);
    line->setForegroundRole(QPalette::Mid);
    col->addWidget(line);
    col->addWidget(heading(QStringLiteral("LIGHT ON THEM"), column));
    // From here on the rows belong to the person rather than to what is behind them, so they show
    // for every background, including As recorded.
    row(QStringLiteral("light.max"), QStringLiteral("Light on the face"), 0, 1, 0,
        [](const CameraFX::Settings& s) { return s.light; }, [](CameraFX::Settings& s, double x) { s.light = x; }, percent,
        always);
    // Brightness and warmth run both ways around 0, hence the signed text: −0.3 reads -30.
    row(QStringLiteral("sun.max"), QStringLiteral("Brightness"), -1, 1, 0,
        [](const CameraFX::Settings& s) { return s.exposure; }, [](CameraFX::Settings& s, double x) { s.exposure = x; },
        sign, always);
    row(QStringLiteral("thermometer.medium"), QStringLiteral("Warmth"), -1, 1, 0,
        [](const CameraFX::Settings& s) { return s.warmth; }, [](CameraFX::Settings& s, double x) { s.warmth = x; }, sign,
        always);
    row(QStringLiteral("face.smiling"), QStringLiteral("Smooth the skin"), 0, 1, 0,
        [](const CameraFX::Settings& s) { return s.smooth; }, [](CameraFX::Settings& s, double x) { s.smooth = x; },
        percent, always);
    auto* bottom = new QHBoxLayout;
    auto* presets = new QToolButton(column);
    presets->setText(QStringLiteral("Presets"));
    presets->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(presets);
    for (const QString& name : FXPlan::presetNames()) menu->addAction(name, this, [this, name] { preset(name); });
    presets->setMenu(menu);
    bottom->addWidget(presets);
    bottom->addStretch(1);
    resetButton_ = new PillButton(QStringLiteral("Reset"), column);
    resetButton_->setAutoDefault(false);
    connect(resetButton_, &QPushButton::clicked, this, &FXSheet::reset);
    bottom->addWidget(resetButton_);
    col->addLayout(bottom);
    col->addStretch(1);
}

void FXSheet::buildChips()
{
    // takeAt() hands over the layout item but not the chip in it, so both are released here. The
    // chip goes by deleteLater(), since a rebuild may be running inside a signal that the chip
    // itself sent.
    while (QLayoutItem* item = chips_->takeAt(0)) {
        if (QWidget* w = item->widget()) w->deleteLater();
        delete item;
    }
    for (int i = 0; i < host_.people.size(); ++i) {
        const auto& p = host_.people[i];
        // The colour follows the person's place in the list, so a change in the list's order
        // changes the dots too.
        auto* chip = new PersonChip(p.name, personColor(i), this);
        // refresh() gets the id back from this name by cutting off the five characters of the
        // prefix.
        chip->setObjectName(QStringLiteral("chip-") + p.id);
        connect(chip, &QAbstractButton::clicked, this, [this, id = p.id] { choosePerson(id); });
        chips_->addWidget(chip);
    }
}

// Called on each change of the document or the tracks, including those the sheet's own edits
// cause, so an equal list must cost little and leave the chips alone.
void FXSheet::setPeople(const QList<ProjectDocument::Person>& people)
{
    bool same = people.size() == host_.people.size();
    // These are the fields the sheet itself uses: the id to find the person, the name for the
    // texts and the file for the cache path. Another field that comes into use belongs in this
    // comparison. The order of the people counts as well.
    for (int i = 0; same && i < people.size(); ++i)
        same = people[i].id == host_.people[i].id && people[i].name == host_.people[i].name && people[i].file == host_.people[i].file;
    if (same) return;
    host_.people = people;
    buildChips();
    refresh();
}

// isVisibleTo() asks whether the note would show if the sheet did, so the answer is right before
// the dialog is opened too.
QString FXSheet::modelNote() const { return modelNote_->isVisibleTo(this) ? modelNote_->text() : QString(); }

void FXSheet::write(const std::function<void(CameraFX::Settings&)>& field)
{
    // After done() has closed the gesture, a late signal from a control must not start a new edit.
    if (!host_.settings || !host_.set || closing_) return;
    // Fetched fresh for each change rather than kept, so an edit made elsewhere, such as an undo,
    // is not overwritten by an old copy.
    CameraFX::Settings s = host_.settings(pid_);
    field(s);
    host_.set(pid_, s);
    refresh();
}

void FXSheet::setSplit(double s)
{
    // A split that is not a number goes to the middle. Both images are already there, so moving
    // the line needs only a repaint and no new still.
    split_ = std::clamp(std::isfinite(s) ? s : 0.5, 0.0, 1.0);
    picture_->update();
}

void FXSheet::choosePerson(const QString& pid)
{
    pid_ = pid;
    // A negative time makes refresh() place the new person at the playhead, since recordings have
    // their own offsets and lengths.
    t_ = -1;
    refresh();
}

void FXSheet::chooseBackground(const QString& x)
{
    write([&](CameraFX::Settings& s) { s.bg = x; });
    // The background is switched first, and the picker opens only if no picture is stored yet.
    // When it returns nothing, the background stays on Picture and the row reads No picture yet.
    if (x != QLatin1String("image") || host_.settings(pid_).image || !host_.pickPicture) return;
    if (const auto path = host_.pickPicture()) write([&](CameraFX::Settings& s) { s.image = *path; });
}

void FXSheet::preset(const QString& name)
{
    // The whole preset goes through one write(), so the document gets one change instead of one
    // for each field.
    write([&](CameraFX::Settings& s) { s = FXPlan::applyPreset(s, name); });
}

void FXSheet::reset()
{
    // Puts all the settings of the current person back to their defaults, the background and
    // picture included. Other people are not touched.
    write([](CameraFX::Settings& s) { s = CameraFX::Settings(); });
}

QString FXSheet::footerText() const { return footer_->text(); }

// Brings the whole sheet in line with the host's settings for pid_. It can be called at any time
// and as often as needed: it writes no settings, and a new still is scheduled only when something
// that affects it has changed.
void FXSheet::refresh()
{
    if (!host_.settings) return;
    const CameraFX::Settings s = host_.settings(pid_);
    const double length = host_.length ? host_.length(pid_) : 0;
    // Only a time not yet chosen is replaced, so a frame picked by the user survives later
    // refreshes.
    if (t_ < 0) t_ = FXPlan::firstFrame(host_.startAt ? host_.startAt(pid_) : 0, length);
    frame_->setRange(0, std::max(length, 1.0));
    frame_->setValue(std::max(t_, 0.0), clock(std::max(t_, 0.0)));
    // Stays null when pid_ is not among the people. The footer then says "them", no cached file is
    // looked for and the apply button is hidden.
    const ProjectDocument::Person* person = nullptr;
    for (const auto& p : host_.people)
        if (p.id == pid_) person = &p;
    for (int i = 0; i < chips_->count(); ++i)
        if (auto* chip = dynamic_cast<PersonChip*>(chips_->itemAt(i)->widget())) {
            // Undoes the name given in buildChips(): "chip-ab" gives "ab".
            const QString id = chip->objectName().mid(5);
            chip->selected = id == pid_;
            const bool sparkles = CameraFX::hasEffects(host_.settings(id));
            // The symbol makes the chip wider, so the layout is asked again, but only when it
            // comes or goes; the repaint below is enough for the rest.
            if (sparkles != chip->sparkles) {
                chip->sparkles = sparkles;
                chip->updateGeometry();
            }
            chip->update();
        }
    for (size_t i = 0; i < tiles_.size(); ++i)
        tiles_[i]->setChecked(s.bg == QLatin1String(FXPlan::kBackgrounds[i].id));
    for (const auto& r : rows_) {
        r->box->setVisible(r->visible(s));
        if (!r->field) continue;
        const double v = r->get(s);
        r->field->setValue(v, r->show(v));
    }
    colour_->setCurrent(s.color);
    // The model's status is asked for only when a background needs it. An empty text means there
    // is nothing to report and hides the note.
    const QString model = s.bg != QLatin1String("none") && host_.modelStatus ? host_.modelStatus() : QString();
    modelNote_->setText(model);
    modelNote_->setVisible(!model.isEmpty());
    pictureRow_->setVisible(s.bg == QLatin1String("image"));
    pictureName_->setText(s.image ? QFileInfo(*s.image).fileName() : QStringLiteral("No picture yet"));
    pictureName_->setToolTip(pictureName_->text());
    best_->setVisible(s.bg != QLatin1String("none"));
    {
        // Without this, setting the box would send toggled, which calls write() and so refresh()
        // again from inside this one.
        const QSignalBlocker b(best_);
        best_->setChecked(s.best);
    }
    resetButton_->setEnabled(CameraFX::hasEffects(s));

    // Footer.
    const QString name = person ? person->name : QStringLiteral("them");
    const bool rendering = host_.jobs && host_.jobs->progress().contains(pid_);
    // The path is built from the person, the recording and the current settings, and the file is
    // looked for on disk at each refresh. A finished render for these settings is thus found again
    // when the sheet is opened later.
    const bool cached = host_.folder && person
        && QFileInfo(CameraFX::cacheURL(*host_.folder, pid_, person->file, s)).isFile();
    // The state decides the rest of the footer: the bar and Stop show only while rendering, the
    // apply button only when there is something to apply.
    const FXPlan::Footer f = FXPlan::footerState(s, host_.folder.has_value(), rendering, cached);
    const double p = rendering ? host_.jobs->progress().value(pid_) : 0;
    footer_->setText(FXPlan::footerText(f, name, p));
    {
        const bool dark = Theme::isDark(this);
        const int px = kit::scaledInt(14);
        switch (f) {
        case FXPlan::Footer::Rendering: footerIcon_->clear(); break;
        case FXPlan::Footer::Applied:
            footerIcon_->setPixmap(icons::pixmap(QStringLiteral("checkmark.circle.fill"), Theme::limeInk().resolve(dark), px, devicePixelRatioF()));
            break;
        case FXPlan::Footer::NotApplied:
            footerIcon_->setPixmap(icons::pixmap(QStringLiteral("clock"), kit::secondary(dark), px, devicePixelRatioF()));
            break;
        case FXPlan::Footer::NoEffects:
            footerIcon_->setPixmap(icons::pixmap(QStringLiteral("checkmark.circle"), kit::secondary(dark), px, devicePixelRatioF()));
            break;
        }
        // The label's pixmap doesn't tell which symbol it holds, so the name is stored beside it.
        // It has to agree with the switch above.
        const char* symbol = f == FXPlan::Footer::Applied ? "checkmark.circle.fill"
            : f == FXPlan::Footer::NotApplied             ? "clock"
            : f == FXPlan::Footer::NoEffects              ? "checkmark.circle"
                                                          : "";
        footerIcon_->setProperty("symbol", QString::fromLatin1(symbol));
        footerIcon_->setVisible(f != FXPlan::Footer::Rendering);
        QPalette fp = footer_->palette();
        fp.setColor(QPalette::WindowText, f == FXPlan::Footer::Applied ? Theme::limeInk().resolve(dark) : kit::secondary(dark));
        footer_->setPalette(fp);
    }
    footerBar_->setVisible(f == FXPlan::Footer::Rendering);
    footerBar_->setValue(int(p * 1000));
    stop_->setVisible(f == FXPlan::Footer::Rendering);
    applyButton_->setVisible(f == FXPlan::Footer::NotApplied && person);
    applyButton_->setText(FXPlan::applyLabel(name));
    applyButton_->setIcon(icons::icon(QStringLiteral("sparkles"), Qt::white));
    // value() gives an empty string for a person without a failure, which hides the line.
    const QString failed = host_.jobs ? host_.jobs->failed().value(pid_) : QString();
    failure_->setText(failed);
    failure_->setVisible(!failed.isEmpty());
    scheduleStill();
}

void FXSheet::scheduleStill()
{
    // The key names everything the still depends on within the sheet: person, time and settings.
    // The time is written with six significant digits, so 123.4561 and 123.4563 share a key and
    // the second asks for no new still.
    const QString key = pid_ + QLatin1Char('|') + QString::number(t_) + QLatin1Char('|')
        + QString::fromUtf8(QJsonDocument(host_.settings(pid_).json()).toJson(QJsonDocument::Compact));
    // refresh() also runs for render progress and changes of the list; with the same key the still
    // on screen is left as it is.
    if (key == key_) return;
    key_ = key;
    // Starting a running timer sets it back to its full interval, so during a drag only the value
    // that has rested for 120 ms is computed.
    rest_->start();
}

void FXSheet::makeStill()
{
    const auto file = host_.recording ? host_.recording(pid_) : std::nullopt;
    if (!file) return; // the picture keeps what it showed
    busy_ = picture_->busy = true;
    picture_->update();
    // What the job needs is gathered here on the GUI thread and captured by value, so the worker
    // calls none of the host's callbacks and touches no widget.
    const CameraFX::Settings s = host_.settings(pid_);
    const QImage picture = host_.folder ? CameraFX::picture(s, *host_.folder) : QImage();
    const double t = std::max(t_, 0.0);
    QPointer<FXSheet> self(this);
    // A copy of the shared pointer, not of the flag: the destructor's change is seen by every job
    // still under way.
    const auto alive = alive_;
    longJobs().start([self, alive, file = *file, t, s, picture] {
        // Nothing may leave a pool thread: a picture the effects can't be made for (a model
        // that fails on it) leaves the preview as it was.
        decltype(CameraFX::still(file, t, s, picture)) result;
        try {
            result = CameraFX::still(file, t, s, picture);
        } catch (...) {
        }
        // Posted to the application object, so it runs on the GUI thread and can be delivered even
        // if the sheet has gone. Widgets may only be touched there.
        QMetaObject::invokeMethod(qApp, [self, alive, result = std::move(result)] {
            // The sheet is destroyed on the same thread, so once this test has passed it can't
            // vanish before the lines below are done.
            if (!*alive || !self) return;
            self->still_ = result;
            self->busy_ = self->picture_->busy = false;
            self->picture_->update();
        }, Qt::QueuedConnection);
    });
}

void FXSheet::done(int r)
{
    // Done, Return, Esc and the window's close button all end the gesture as one step.
    if (!closing_) {
        // Set before the host is called: close commits the edit and emits signals, and whatever
        // they set off must find write() already shut. The flag also keeps a second call from
        // closing the gesture twice.
        closing_ = true;
        if (host_.close) host_.close();
    }
    QDialog::done(r);
}

} // namespace sk
