/*
 * Builds foldable inspector sections whose folded state lives in the shared settings rather than
 * in the widgets. A header click runs toggle(), which writes a new id list under "foldedGroups";
 * the settings' change signal and toggle() itself both lead to sync(), which compares the list
 * with open_ and shows or hides the body. The header holds its own copy of title, icon and
 * summary, but asks its group for the open state and the chip tint at each paint, so a change of
 * either needs a header_->update().
 */
#include "kit/InspectorGroup.h"
#include "kit/ButtonStyle.h"
#include "kit/Icons.h"
#include "kit/Metrics.h"
#include "kit/Settings.h"
#include "kit/Theme.h"
#include <QEnterEvent>
#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QVBoxLayout>
#include <set>

namespace sk {

namespace FoldedGroups {

QStringList parse(const QString& stored) { return stored.split(QLatin1Char(','), Qt::SkipEmptyParts); }

bool open(const QString& stored, const QString& id) { return !parse(stored).contains(id); }

QString toggled(const QString& stored, const QString& id, bool fold)
{
    // Passing through a set sorts the ids and drops duplicates: folding "c" in "b,,a,b" gives
    // "a,b,c", while unfolding "b" there gives "a".
    const QStringList pieces = parse(stored);
    std::set<QString> ids(pieces.begin(), pieces.end());
    // The next parse() would split an id with a comma into other ids and drop an empty one, so a
    // group with such an id stays open.
    if (!id.isEmpty() && !id.contains(QLatin1Char(','))) {
        if (fold) ids.insert(id);
        else ids.erase(id);
    }
    QStringList out;
    for (const QString& s : ids) out << s;  // std::set keeps ascending order
    return out.join(QLatin1Char(','));
}

} // namespace FoldedGroups

// ---- IconChip ----

IconChip::IconChip(const QString& icon, const QColor& color, double size, QWidget* parent)
    : QWidget(parent), icon_(icon), color_(color), size_(size)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFixedSize(sizeHint());
}

void IconChip::setColor(const QColor& c)
{
    if (c == color_) return;
    color_ = c;
    update();
}

QSize IconChip::sizeHint() const
{
    const int side = kit::scaledInt(size_);
    return {side, side};
}

void IconChip::paint(QPainter& p, const QRectF& rect, const QString& icon, const QColor& color)
{
    // The smaller side decides: a 30 × 20 rect gets a centred tile of side 20, with corner radius
    // 6 and a glyph of 10. GroupHeader calls this directly, so its chip needs no child widget.
    const double side = std::min(rect.width(), rect.height());
    const QRectF box(rect.center().x() - side / 2, rect.center().y() - side / 2, side, side);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(kit::withAlpha(color, 0.16));
    const double r = cornerRadius(side);
    p.drawRoundedRect(box, r, r);
    const double g = glyphSize(side);
    icons::paint(p, QRectF(box.center().x() - g / 2, box.center().y() - g / 2, g, g), icon, color);
    p.restore();
}

void IconChip::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    paint(p, QRectF(rect()), icon_, color_);
}

// ---- InspectorGroup ----

namespace {

// The header: chip, title, flexible space, summary (one line, cut), chevron. Drawn by itself;
// the group tells it what to show.
class GroupHeader : public QAbstractButton {
public:
    explicit GroupHeader(InspectorGroup* group) : QAbstractButton(group), group_(group)
    {
        // Keeps a click on the header from taking the keyboard focus from another widget.
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    QString title;
    QString icon;
    std::optional<QString> summary;

    QSize sizeHint() const override
    {
        const QFontMetrics fm(kit::font(12, QFont::DemiBold));
        // A font taller than the chip sets the height, which applyScale() then fixes on the
        // header.
        return {kit::scaledInt(160), std::max(kit::scaledInt(20), fm.height())};
    }
    QSize minimumSizeHint() const override { return {kit::scaledInt(80), sizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool dark = Theme::isDark(this);
        const double s = kit::uiScale();
        const double h = height();
        // x moves in from the left while `right` bounds the text at the other end. At scale 1 and
        // width 200 the title starts at 28, the chevron at 191 and the text ends at 183, which
        // leaves the title at most 155.
        double x = 0;
        const double chip = 20 * s;
        IconChip::paint(p, QRectF(x, (h - chip) / 2, chip, chip), icon, group_->chipTint());
        x += chip + 8 * s;
        // The chevron sits at the right end; the summary fills what the title leaves.
        const double chev = 9 * s;
        const QRectF chevRect(width() - chev, (h - chev) / 2, chev, chev);
        p.save();
        // Shifting to the centre and back makes the chevron turn in place; at -90 degrees the down
        // chevron points right, for a folded group.
        p.translate(chevRect.center());
        p.rotate(group_->isOpen() ? 0 : -90);
        p.translate(-chevRect.center());
        icons::paint(p, chevRect.adjusted(-1.5 * s, -1.5 * s, 1.5 * s, 1.5 * s), QStringLiteral("chevron.down"), kit::tertiary(dark));
        p.restore();
        const double right = chevRect.left() - 8 * s;
        const QFont tf = kit::font(12, QFont::DemiBold);
        const QFontMetricsF tfm(tf);
        // The extra 1 gives slack against rounding, so a title that fits is not cut; max() keeps
        // the width from going negative in a very narrow header.
        const double titleW = std::min(tfm.horizontalAdvance(title) + 1, std::max(0.0, right - x));
        p.setFont(tf);
        p.setPen(kit::primary(dark, 0.85));
        p.drawText(QRectF(x, 0, titleW, h), Qt::AlignVCenter | Qt::AlignLeft, tfm.elidedText(title, Qt::ElideRight, titleW));
        x += titleW + 6 * s;
        // The title takes its width first, so the summary disappears when nothing is left after
        // it.
        if (summary && right > x) {
            const QFont sf = kit::font(10.5);
            const QFontMetricsF sfm(sf);
            p.setFont(sf);
            p.setPen(kit::secondary(dark));
            // simplified() turns line breaks into spaces to keep the summary on one line; the
            // tooltip holds the text uncut.
            p.drawText(QRectF(x, 0, right - x, h), Qt::AlignVCenter | Qt::AlignRight,
                       sfm.elidedText(summary->simplified(), Qt::ElideRight, right - x));
        }
    }

private:
    InspectorGroup* group_;
};

} // namespace

InspectorGroup::InspectorGroup(const QString& id, const QString& title, const QString& icon, const QColor& color,
                               const std::optional<QString>& summary, QWidget* parent)
    : QWidget(parent), id_(id), title_(title), icon_(icon), color_(color), summary_(summary)
{
    setAttribute(Qt::WA_Hover);
    auto* header = new GroupHeader(this);
    header->title = title;
    header->icon = icon;
    header->summary = summary;
    header->setToolTip(summary.value_or(QString()));
    header_ = header;
    SYButtonStyle::apply(header_);
    column_ = new QVBoxLayout(this);
    column_->addWidget(header_);
    // Uses header_ and column_, so it must come after both are created.
    applyScale();
    connect(header_, &QAbstractButton::clicked, this, &InspectorGroup::toggle);
    // Every group reads the one setting, so a fold anywhere shows everywhere.
    connect(&Settings::shared(), &Settings::changed, this, [this](const QString& key) {
        if (key == QLatin1String("foldedGroups")) sync();
        if (key == QLatin1String("uiScale")) applyScale();
    });
    // Takes the stored state as the starting point without emitting openChanged; sync() reports
    // only changes from here on.
    open_ = isOpen();
}

void InspectorGroup::applyScale()
{
    const int pad = kit::scaledInt(10);
    column_->setContentsMargins(pad, pad, pad, pad);
    column_->setSpacing(pad);
    // The hint depends on the interface scale, so the fixed height is worked out anew each time
    // the scale changes.
    header_->setFixedHeight(header_->sizeHint().height());
    header_->updateGeometry();
}

bool InspectorGroup::isOpen() const { return FoldedGroups::open(Settings::shared().foldedGroups(), id_); }

QColor InspectorGroup::chipTint() const { return hover_ ? color_ : kit::secondary(this); }

void InspectorGroup::setContent(QWidget* content)
{
    // Deferred deletion lets the old body finish an event it may be handling at this moment.
    if (content_) content_->deleteLater();
    content_ = content;
    if (!content) return;
    content->setParent(this);
    column_->addWidget(content);
    // setParent() hides a widget, so the body of an open group has to be shown explicitly.
    content->setVisible(isOpen());
}

void InspectorGroup::setSummary(const std::optional<QString>& summary)
{
    summary_ = summary;
    // The cast holds because the constructor puts nothing but a GroupHeader in header_.
    auto* header = static_cast<GroupHeader*>(header_);
    header->summary = summary;
    header->setToolTip(summary.value_or(QString()));
    header->update();
}

void InspectorGroup::toggle()
{
    Settings& s = Settings::shared();
    // The present open state serves as the `fold` argument: an open group adds its id, a folded
    // one removes it.
    s.set(QStringLiteral("foldedGroups"), FoldedGroups::toggled(s.foldedGroups(), id_, isOpen()));
    // If the change signal has already run sync(), open_ is up to date and this call only repaints
    // the header.
    sync();
}

void InspectorGroup::sync()
{
    const bool now = isOpen();
    header_->update();
    if (now == open_) return;
    // Stored before the body changes and the signal goes out, so a nested call to sync() finds no
    // difference and openChanged is emitted once per change.
    open_ = now;
    if (content_) {
        content_->setVisible(now);
        // When a group is folded and reopened during a fade, the running effect is kept; setting
        // another would delete it along with its animation.
        if (now && !content_->graphicsEffect()) {
            // The body fades in (ease-out, 0.18 s).
            auto* fade = new QGraphicsOpacityEffect(content_);
            content_->setGraphicsEffect(fade);
            // The effect owns the animation, so both go if the body is deleted in mid-fade.
            auto* anim = new QPropertyAnimation(fade, "opacity", fade);
            anim->setDuration(180);
            anim->setEasingCurve(QEasingCurve::OutQuad);
            anim->setStartValue(0.0);
            anim->setEndValue(1.0);
            QPointer<QWidget> body = content_;
            connect(anim, &QPropertyAnimation::finished, this, [body] { if (body) body->setGraphicsEffect(nullptr); });
            anim->start(QAbstractAnimation::DeleteWhenStopped);
        }
    }
    emit openChanged(now);
}

void InspectorGroup::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(kit::primary(this, hover_ ? 0.05 : 0.03));
    const double r = kit::scaled(11);
    p.drawRoundedRect(QRectF(rect()), r, r);
}

void InspectorGroup::enterEvent(QEnterEvent* e)
{
    QWidget::enterEvent(e);
    // The header and body are children, so moving onto them sends the group no leave event and
    // hover_ stays true over its whole area.
    hover_ = true;
    header_->update();
    update();
}

void InspectorGroup::leaveEvent(QEvent* e)
{
    QWidget::leaveEvent(e);
    hover_ = false;
    header_->update();
    update();
}

void InspectorGroup::changeEvent(QEvent* e)
{
    QWidget::changeEvent(e);
    // The header looks up its colours at each paint, so a repaint is enough to pick up the new
    // palette.
    if (e->type() == QEvent::PaletteChange) header_->update();
}

} // namespace sk
