/*
 * Builds the sidebar for the shot under the playhead: who is where, its look, transition, framing,
 * camera effects and shot actions. Signals from the editor, the player and the effect jobs end in
 * settle(), which keeps the controls during a gesture, updates the header and start times in place
 * when just the cuts changed, or calls rebuild() to make the content anew. Controls write through
 * change() or ControlEdits::bind and wait for those signals to show the result. Drags and menus
 * run nested event loops, so dragInProgress_ holds back the rebuild that would remove the widget
 * they started from.
 */
#include "inspectors/ShotInspector.h"
#include "editor/ControlEdits.h"
#include "editor/Editor.h"
#include "effects/CameraFX.h"
#include "effects/FXJobs.h"
#include "inspectors/InspectorParts.h"
#include "editor/ShotLogic.h"
#include "kit/ButtonStyle.h"
#include "kit/ChoiceTiles.h"
#include "kit/ColourField.h"
#include "kit/FramingPad.h"
#include "kit/Icons.h"
#include "kit/InspectorGroup.h"
#include "kit/MenuItem.h"
#include "kit/PersonDrag.h"
#include "kit/Metrics.h"
#include "kit/ScrubField.h"
#include "kit/Theme.h"
#include "playback/ShowPlayer.h"
#include "project/Layouts.h"
#include "document/Alerts.h"
#include "editor/BrandPicker.h"
#include "document/Document.h"
#include "util/Clock.h"
#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace sk {

using namespace ShotLogic;

namespace {

// The platform's standard colours of the groups, per appearance.
QColor systemBlue(const QWidget* w) { return Theme::dynamic(QColor(10, 132, 255), QColor(0, 122, 255)).on(w); }
QColor systemPurple(const QWidget* w) { return Theme::dynamic(QColor(191, 90, 242), QColor(175, 82, 222)).on(w); }
QColor systemOrange(const QWidget* w) { return Theme::dynamic(QColor(255, 159, 10), QColor(255, 149, 0)).on(w); }
QColor systemPink(const QWidget* w) { return Theme::dynamic(QColor(255, 55, 95), QColor(255, 45, 85)).on(w); }

// A borderless symbol button with a tooltip.
QToolButton* iconButton(const QString& icon, const QString& help, QWidget* parent, const QColor& tint)
{
    auto* b = new QToolButton(parent);
    b->setIcon(icons::icon(icon, tint));
    b->setIconSize(QSize(kit::scaledInt(15), kit::scaledInt(15)));
    b->setToolTip(help);
    b->setAutoRaise(true);
    // Without focus on click, pressing the button leaves the keyboard focus with the widget that
    // had it.
    b->setFocusPolicy(Qt::NoFocus);
    b->setCursor(Qt::PointingHandCursor);
    SYButtonStyle::apply(b);
    return b;
}

// A row of the coming-up list: the start, a small picture of the layout, the names.
class ComingUpRow : public QAbstractButton {
public:
    ComingUpRow(QWidget* parent, QString start, QString names, QList<QRectF> tiles, bool screenFirst, bool current)
        : QAbstractButton(parent), start_(std::move(start)), names_(std::move(names)), tiles_(std::move(tiles)),
          screenFirst_(screenFirst), current_(current)
    {
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        SYButtonStyle::apply(this);
    }
    // The picture is 40 wide at 16:9, so 22.5 high, and 8 more for the space above and below makes
    // 30.5 before scaling. paintEvent uses the same 40 and 9/16, so the numbers must change
    // together.
    QSize sizeHint() const override { return {kit::scaledInt(200), kit::scaledInt(40 * 9.0 / 16 + 8)}; }
    // Called by followCutsInPlace() when an earlier cut moved this row's start. An equal text
    // returns early, so rows that did not move are not painted again.
    void setStart(const QString& start)
    {
        if (start == start_) return;
        start_ = start;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool dark = Theme::isDark(this);
        const double s = kit::uiScale();
        const QRectF r(rect());
        p.setPen(Qt::NoPen);
        p.setBrush(current_ ? kit::withAlpha(accent(), 0.14) : kit::primary(dark, 0.03));
        p.drawRoundedRect(r, 6 * s, 6 * s);
        double x = 6 * s;
        const QFont mono = kit::font(10, QFont::Normal, true);
        p.setFont(mono);
        p.setPen(kit::secondary(dark));
        p.drawText(QRectF(x, 0, 38 * s, r.height()), Qt::AlignVCenter | Qt::AlignLeft, start_);
        x += 38 * s + 8 * s;
        // The x position runs from left to right through the row: 6 of margin, 38 for the start, 8
        // of space, then this picture, which is centred in the height.
        const QRectF thumb(x, (r.height() - 40 * s * 9 / 16) / 2, 40 * s, 40 * s * 9 / 16);
        p.setBrush(QColor(0, 0, 0, 115));
        p.drawRoundedRect(thumb, 2 * s, 2 * s);
        for (int i = 0; i < tiles_.size(); ++i) {
            // Tiles come as fractions of the frame. A tile at x 0.5 with width 0.5 starts 20 units
            // into the 40 wide picture and fills its right half.
            const QRectF& t = tiles_[i];
            const QRectF box(thumb.x() + t.x() * thumb.width(), thumb.y() + t.y() * thumb.height(), t.width() * thumb.width(),
                             t.height() * thumb.height());
            p.setBrush(i == 0 && screenFirst_ ? QColor::fromRgbF(1, 1, 1, 0.75f) : kit::primary(dark, 0.45));
            // Half a pixel off each side leaves a thin gap between two tiles that share an edge,
            // so they still read as separate places.
            p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 1, 1);
        }
        x += thumb.width() + 8 * s;
        const QFont f = kit::font(11);
        p.setFont(f);
        p.setPen(kit::primary(dark, 0.85));
        // A row narrower than its fixed parts would give a negative width here. It is held at
        // zero, and a long list of names is cut with an ellipsis at the right.
        const double w = std::max(0.0, r.width() - x - 6 * s);
        p.drawText(QRectF(x, 0, w, r.height()), Qt::AlignVCenter | Qt::AlignLeft, QFontMetricsF(f).elidedText(names_, Qt::ElideRight, w));
    }

private:
    QString start_, names_;
    QList<QRectF> tiles_;
    bool screenFirst_, current_;
};

// A capsule chip drawn by itself: camera chips and transition speeds.
class Capsule : public QAbstractButton {
public:
    Capsule(QWidget* parent, QString text, std::optional<QColor> dot, bool selected, double height = 24)
        : QAbstractButton(parent), dot_(dot), selected_(selected), height_(height)
    {
        setText(std::move(text));
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::PointingHandCursor);
        SYButtonStyle::apply(this);
    }
    bool outlined = false;  // the "+" chips: an outline in the dot's colour
    QString symbol;
    QSize sizeHint() const override
    {
        QFont bold = font();
        bold.setWeight(QFont::DemiBold);  // wide enough for the selected face
        int w = QFontMetrics(bold).horizontalAdvance(text()) + kit::scaledInt(18);
        // Room for the mark before the text: the plus takes 9 and a space of 4, the dot 7 and a
        // space of 5, so 13 is enough for either. Changing those sizes in paintEvent means
        // changing this number as well.
        if (dot_ || outlined) w += kit::scaledInt(13);
        return {w, kit::scaledInt(height_)};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool dark = Theme::isDark(this);
        // A one pixel outline is centred on its path, so the shape is moved in by half a pixel to
        // keep the whole line inside the widget.
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const double radius = r.height() / 2;
        if (outlined) {
            p.setPen(QPen(kit::withAlpha(dot_.value_or(accent()), 0.8), 1));
            p.setBrush(Qt::NoBrush);
        } else {
            p.setPen(selected_ ? QPen(kit::withAlpha(accent(), 0.7), 1) : Qt::NoPen);
            p.setBrush(selected_ ? kit::withAlpha(accent(), 0.2) : kit::primary(dark, 0.06));
        }
        p.drawRoundedRect(r, radius, radius);
        double x = kit::scaled(8);
        // A selected chip with a dot keeps a neutral text colour, since the dot already carries a
        // colour. A selected chip without one, such as a transition speed, is written in the lime
        // ink instead.
        const QColor ink = selected_ ? (dot_ ? kit::primary(dark, 0.9) : Theme::limeInk().resolve(dark)) : kit::secondary(dark);
        if (outlined) {
            const double g = kit::scaled(9);
            icons::paint(p, QRectF(x, (height() - g) / 2, g, g), QStringLiteral("plus"), kit::primary(dark, 0.85));
            x += g + kit::scaled(4);
        } else if (dot_) {
            const double d = kit::scaled(7);
            p.setPen(Qt::NoPen);
            p.setBrush(*dot_);
            p.drawEllipse(QRectF(x, (height() - d) / 2, d, d));
            x += d + kit::scaled(5);
        }
        QFont f = font();
        f.setWeight(selected_ ? QFont::DemiBold : QFont::Normal);
        p.setFont(f);
        p.setPen(outlined ? kit::primary(dark, 0.85) : ink);
        const QRectF textRect(x, 0, width() - x - kit::scaled(8), height());
        // With a dot or plus the text follows the mark from the left. A plain chip centres its
        // text, which matters for the speed chips because the row stretches them beyond their size
        // hint.
        p.drawText(textRect, (dot_ || outlined ? Qt::AlignLeft : Qt::AlignHCenter) | Qt::AlignVCenter, text());
    }

private:
    std::optional<QColor> dot_;
    bool selected_;
    double height_;
};

} // namespace

// ---- A place of the who's-where miniature ----

class PlaceTile : public QWidget {
public:
    // The tile starts without a parent. peopleContent() puts it into the miniature, which owns it
    // from then on and sets its geometry. The place, the name and the shot id are kept as they
    // were at build time; a change to them reaches the screen through a new tile.
    PlaceTile(ShotInspector* inspector, const Place& place, const QString& name, int slotCount, const QString& shotId, bool screen)
        : QWidget(nullptr), inspector_(inspector), place_(place), name_(name), slotCount_(slotCount), shotId_(shotId), screen_(screen)
    {
        setAcceptDrops(true);
        setCursor(Qt::PointingHandCursor);
        setToolTip(placeHelp(place.index, slotCount));
    }
    const Place& place() const { return place_; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool dark = Theme::isDark(this);
        const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
        QPainterPath clip;
        clip.addRoundedRect(r, 4, 4);
        p.setClipPath(clip);
        p.fillRect(r, kit::primary(dark, 0.13));
        // The strip along the bottom tells whose place it is: near white for a screen recording,
        // otherwise the person's colour. The rounded clip set above also trims its lower corners.
        p.fillRect(QRectF(r.left(), r.bottom() - 3, r.width(), 3), screen_ ? QColor::fromRgbF(1, 1, 1, 0.75f) : personColor(place_.colour));
        p.setPen(kit::primary(dark, 0.85));
        const QString initial = name_.isEmpty() ? QStringLiteral("?") : name_.left(1).toUpper();
        const QFont big = kit::font(14, QFont::Bold);
        const bool wide = width() > kit::scaled(50);
        const QFont small = kit::font(9, QFont::Medium);
        // The name line counts as zero high on a narrow tile, so the same formula centres either
        // the initial alone or the initial with the name. With 60 of height, an initial of 20 and
        // a name of 14, the text starts 13 below the top edge.
        const double bh = QFontMetricsF(big).height(), sh = wide ? QFontMetricsF(small).height() + 2 : 0;
        const double top = (r.height() - bh - sh) / 2 + r.top();
        p.setFont(big);
        p.drawText(QRectF(r.left(), top, r.width(), bh), Qt::AlignCenter, initial);
        if (wide) {
            p.setFont(small);
            p.drawText(QRectF(r.left() + 2, top + bh + 2, r.width() - 4, sh), Qt::AlignCenter,
                       QFontMetricsF(small).elidedText(shortName(name_), Qt::ElideRight, r.width() - 4));
        }
        // The star marks the first place, and is left out when the shot has a single place because
        // there is nothing to set it apart from.
        if (place_.index == 0 && slotCount_ >= 2) {
            const double g = kit::scaled(7) * 1.2;
            icons::paint(p, QRectF(r.left() + 3, r.top() + 3, g, g), QStringLiteral("star.fill"), kit::primary(dark, 0.5));
        }
        // Drawn while openMenu() has its popup open, to show which tile the menu belongs to. The
        // clip is lifted first so that it does not trim the ring.
        if (menuOpen_) {
            p.setClipping(false);
            p.setPen(QPen(Qt::white, 2));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(r.adjusted(1, 1, -1, -1), 3, 3);
        }
    }
    void mousePressEvent(QMouseEvent* e) override
    {
        // A stored position means that a left press is under way and may still become a click or a
        // drag. mouseMoveEvent clears it when a drag begins, and mouseReleaseEvent when the press
        // ends as a click.
        if (e->button() == Qt::LeftButton) press_ = e->position().toPoint();
    }
    void mouseMoveEvent(QMouseEvent* e) override
    {
        // Small movements below the platform's drag distance still count as a click. The length is
        // the sum of both directions, so 6 across and 5 down count as 11.
        if (!press_ || (e->position().toPoint() - *press_).manhattanLength() < QApplication::startDragDistance()) return;
        // Cleared before the drag starts, so that a release arriving afterwards does not open the
        // menu as well.
        press_.reset();
        auto* drag = new QDrag(this);
        // The window's key travels with the person's id. dropped() passes the key of its own
        // window when it reads the data back, so both sides have to build the key in the same way.
        drag->setMimeData(PersonDrag::make(PersonDrag::windowKey(inspector_->view_ ? inspector_->view_->window() : nullptr), place_.pid));
        drag->setPixmap(grab());
        // The drop's change lands while the drag still runs: the content (this tile with it)
        // is built again only once the drag is over.
        QPointer<ShotInspector> ins = inspector_;
        ins->dragInProgress_ = true;
        drag->exec(Qt::MoveAction);
        // exec() runs its own event loop, and the inspector can be destroyed before it returns.
        // From here on just the guarded pointer is used, and no member of this tile.
        if (!ins) return;
        ins->dragInProgress_ = false;
        // settle() drops requests that arrive while the flag is set, and takes their full mark
        // with them. Without this call a change made by the drop would not show until some other
        // signal asked for a rebuild.
        ins->scheduleRebuild();
    }
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        // No stored press means that the movement already turned into a drag, or that the press
        // did not begin here with the left button. In both cases no menu opens.
        if (e->button() != Qt::LeftButton || !press_) return;
        press_.reset();
        openMenu();
    }
    void dragEnterEvent(QDragEnterEvent* e) override
    {
        if (accepts(e->mimeData())) e->acceptProposedAction();
        else e->ignore();
    }
    void dragMoveEvent(QDragMoveEvent* e) override
    {
        if (accepts(e->mimeData())) e->acceptProposedAction();
        else e->ignore();
    }
    void dropEvent(QDropEvent* e) override
    {
        const auto pid = dropped(e->mimeData());
        // Dropping a person on the place they already hold would change nothing, so it is refused
        // here, just as accepts() refuses it while the drag hovers.
        if (!pid || *pid == place_.pid) return e->ignore();
        e->acceptProposedAction();
        const int at = place_.index;
        const QString shot = shotId_;
        // The start of the change is fixed at the moment of the drop, from the chosen scope and
        // the playhead. The edit itself runs later from the timer, when playback may already have
        // moved on.
        const auto from = inspector_->view_ ? scopeFrom(inspector_->slotScope(), inspector_->view_->show()->time()) : std::nullopt;
        const QString who = *pid;
        // The inspector rebuilds after the change; leave this event first.
        QPointer<ShotInspector> ins = inspector_;
        // The values are copied into the closure because this tile may be gone by the time it
        // runs. The inspector is the timer's context, so the call is dropped if the inspector is
        // destroyed first.
        QTimer::singleShot(0, ins, [ins, who, at, shot, from] {
            if (ins) ins->change(QStringLiteral("Swap places"), [=](Edit& ed) { ed.place(who, at, shot, from); });
        });
    }

private:
    // Reads the person's id from the dragged data, checked against this window's key and the
    // current people. Gives nothing when the view is gone; accepts() and dropEvent() both treat
    // that as a refusal.
    std::optional<QString> dropped(const QMimeData* mime) const
    {
        if (!inspector_->view_) return std::nullopt;
        return PersonDrag::person(mime, PersonDrag::windowKey(inspector_->view_->window()), inspector_->view_->edit().people);
    }
    bool accepts(const QMimeData* mime) const
    {
        const auto pid = dropped(mime);
        return pid && *pid != place_.pid;
    }
    void openMenu()
    {
        Editor* view = inspector_->view_;
        if (!view) return;
        const People people = view->document()->value().people();
        QMenu menu(this);
        menu.addSection(placeTitle(place_.index, slotCount_));
        const QString shot = shotId_;
        const int at = place_.index;
        // Taken when the menu opens, so a choice made after a few seconds of playback still
        // applies from where the playhead was at that time.
        const auto from = scopeFrom(inspector_->slotScope(), view->show()->time());
        QStringList slotIds;
        if (const auto s = inspector_->shot()) slotIds = s->slotIds;
        QPointer<ShotInspector> ins = inspector_;
        for (int i = 0; i < people.size(); ++i) {
            const QString pid = people[i].id;
            QString text = people[i].name;
            // A tab in a menu text moves what follows into the shortcut column at the right. The
            // word is added for people who already have another place in this shot, as choosing
            // one of them exchanges the two.
            if (pid != place_.pid && slotIds.contains(pid)) text += QStringLiteral("\tswap");
            QAction* a = menu.addAction(MenuIcon::dot(personColor(i)), text);
            if (pid == place_.pid) {
                a->setCheckable(true);
                a->setChecked(true);
                // The person already in this place is shown ticked but cannot be chosen, so the
                // menu tells the current state without offering a change that does nothing.
                a->setEnabled(false);
            }
            connect(a, &QAction::triggered, ins, [ins, pid, at, shot, from] {
                if (ins) ins->change(QStringLiteral("Who's where"), [=](Edit& ed) { ed.place(pid, at, shot, from); });
            });
        }
        // Taking someone off is offered from two places up, so this menu cannot empty a shot.
        if (slotCount_ >= 2) {
            menu.addSeparator();
            const QString who = name_.isEmpty() ? QStringLiteral("them") : name_;
            const QString pid = place_.pid;
            MenuItem::add(&menu, QStringLiteral("Take %1 off this shot").arg(who), QStringLiteral("person.badge.minus"), [ins, pid, shot] {
                if (ins) ins->change(QStringLiteral("Who's on screen"), [=](Edit& ed) { ed.toggle(pid, shot); });
            });
        }
        QAction* note = menu.addAction(inspector_->slotScope() == QLatin1String("here") ? QStringLiteral("Changes from the playhead on")
                                                                                     : QStringLiteral("Changes the whole shot"));
        note->setEnabled(false);
        menuOpen_ = true;
        update();
        // As with a drag: the content is built again once the popover has closed.
        ins->dragInProgress_ = true;
        // Closing the menu can take a while, and its event loop may outlive the tile. The
        // inspector and the tile are therefore checked separately after exec(), before either of
        // them is touched.
        QPointer<PlaceTile> self(this);
        menu.exec(mapToGlobal(QPoint(width(), 0)));
        if (ins) {
            ins->dragInProgress_ = false;
            // A chosen action has already run its change by now, while the flag kept settle() from
            // rebuilding. This asks again, so the result becomes visible.
            ins->scheduleRebuild();
        }
        if (!self) return;
        menuOpen_ = false;
        update();
    }

    ShotInspector* inspector_;
    Place place_;
    QString name_;
    int slotCount_;
    QString shotId_;
    bool screen_;
    bool menuOpen_ = false;
    // Where the left button went down, in the tile's own coordinates; empty when no press is
    // pending.
    std::optional<QPoint> press_;
};

namespace {

// The miniature: a 16:9 black area with the places on it.
class Miniature : public QWidget {
public:
    explicit Miniature(QWidget* parent) : QWidget(parent)
    {
        QSizePolicy sp(QSizePolicy::Expanding, QSizePolicy::Preferred);
        // The layout asks for heightForWidth() once the size policy says that height depends on
        // width. Without it the area would not keep its 16:9 shape as the column gets wider or
        // narrower.
        sp.setHeightForWidth(true);
        setSizePolicy(sp);
    }
    // Each tile with its rectangle as fractions of this area. resizeEvent() places them, so they
    // have to be in the list before the miniature gets its size; one added later stays unplaced
    // until the next resize.
    QList<std::pair<QWidget*, QRectF>> tiles;
    bool hasHeightForWidth() const override { return true; }
    // Whole number arithmetic rounds down: a width of 250 gives 140 rather than 140.6.
    int heightForWidth(int w) const override { return w * 9 / 16; }
    QSize sizeHint() const override { return {kit::scaledInt(240), kit::scaledInt(135)}; }

protected:
    void resizeEvent(QResizeEvent*) override
    {
        for (auto& [w, r] : tiles)
            w->setGeometry(QRectF(r.x() * width(), r.y() * height(), r.width() * width(), r.height() * height()).toAlignedRect());
    }
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 115));
        p.drawRoundedRect(QRectF(rect()), 6, 6);
    }
};

} // namespace

// ---- ShotInspector ----

ShotInspector::ShotInspector(Editor* view, QWidget* parent) : QWidget(parent), view_(view)
{
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    // The file dialog is held in a member and handed on by pickBrandFile(), so another chooser can
    // be put in its place without touching the buttons that use it.
    chooseFile = chooseBrandFileDialog;
    // Document changes take the lighter route through follow(), which may get by with updating
    // texts. State and effect changes below ask for a full rebuild, since they can change which
    // controls are shown.
    connect(view, &Editor::docChanged, this, &ShotInspector::follow);
    connect(view, &Editor::stateChanged, this, &ShotInspector::scheduleRebuild);
    connect(view->show(), &ShowPlayer::timeChanged, this, [this] {
        // Only a different shot under the playhead needs a new content.
        const auto s = shot();
        // No shot counts as an empty id, the same form that rebuild() stores in shownShot_. Moving
        // within one shot, or within a stretch without a shot, therefore leaves the content alone
        // although this signal comes with each change of time.
        if (s.value_or(Shot{}).id != shownShot_) scheduleRebuild();
    });
    connect(view->fx(), &FXJobs::changed, this, &ShotInspector::scheduleRebuild);
    rebuild();
}

std::optional<Shot> ShotInspector::shot() const
{
    if (!view_) return std::nullopt;
    return view_->edit().shot(view_->show()->time());
}

// The scope is kept on the editor rather than here, so it outlives the controls that rebuild()
// throws away. Without a view it falls back to the whole shot.
QString ShotInspector::slotScope() const { return view_ ? view_->slotScope : QStringLiteral("shot"); }

void ShotInspector::setSlotScope(const QString& scope)
{
    if (view_) view_->slotScope = scope;
    scheduleRebuild();
}

// The named route for edits made by buttons, tiles and menus; fields and pads that are dragged use
// ControlEdits::bind instead. Once the editor is gone this does nothing, so handlers need no check
// of their own.
void ShotInspector::change(const QString& name, const std::function<void(Edit&)>& body)
{
    if (view_) view_->change(name, body);
}

void ShotInspector::follow()
{
    // A running gesture keeps its controls: only their values follow. The rest is built again
    // once the gesture has ended.
    if (view_ && view_->gestureOpen()) return updateLive();
    // fullPending_ is left as it is: a document change alone allows settle() to try the update in
    // place, while a full rebuild already asked for stays in force.
    scheduleOnce(this, rebuildPending_, [this] { settle(); });
}

void ShotInspector::scheduleRebuild()
{
    // Marks the waiting pass as full, so that settle() skips followCutsInPlace(). That check
    // compares the document and the shot, and would miss a change such as another selected camera
    // or a new scope.
    fullPending_ = true;
    scheduleOnce(this, rebuildPending_, [this] { settle(); });
}

void ShotInspector::settle()
{
    // The mark is cleared before the early returns, so a full request that meets a drag or a
    // gesture is used up here. The code that ends them asks again: the drag and the menu call
    // scheduleRebuild() themselves, and the fields and pads do so through their done signal.
    const bool full = std::exchange(fullPending_, false);
    if (dragInProgress_) return;
    if (view_ && view_->gestureOpen()) return updateLive();
    // The order matters: an open gesture has to be ruled out first, because both the update in
    // place and the rebuild are meant for a document at rest.
    if (!full && followCutsInPlace()) return;
    rebuild();
}

namespace {

// True when two projects differ at most in the edit's kept pieces. Unchanged parts share their
// data, so this costs what changed.
bool onlyPiecesDiffer(const QJsonObject& a, const QJsonObject& b)
{
    // Equal sizes plus finding each key of one object in the other prove that both have the same
    // keys, so a key added on either side is noticed without a second loop.
    if (a.size() != b.size()) return false;
    const QString docKey = QStringLiteral("doc");
    for (auto it = a.constBegin(); it != a.constEnd(); ++it) {
        const auto other = b.constFind(it.key());
        if (other == b.constEnd()) return false;
        if (it.key() != docKey) {
            if (it.value() != other.value()) return false;
            continue;
        }
        if (!it.value().isObject() || !other.value().isObject()) return it.value() == other.value();
        const QJsonObject da = it.value().toObject(), db = other.value().toObject();
        if (da.size() != db.size()) return false;
        for (auto d = da.constBegin(); d != da.constEnd(); ++d) {
            const auto o = db.constFind(d.key());
            if (o == db.constEnd()) return false;
            // The pieces may differ in value, but the key itself has to be on both sides. A
            // project that gains or loses the whole entry counts as a larger change and leads to a
            // rebuild.
            if (d.key() != QLatin1String("pieces") && d.value() != o.value()) return false;
        }
    }
    return true;
}

} // namespace

// Handles a change of cuts without new widgets. It needs the same project apart from the pieces,
// the same shot under the playhead and the same coming-up rows in the same order. The checks all
// come before the first text is written, so a false answer leaves the content untouched for
// rebuild().
bool ShotInspector::followCutsInPlace()
{
    if (!view_ || !headerLabel_ || !view_->document()) return false;
    const QJsonObject json = view_->document()->value().json;
    if (!onlyPiecesDiffer(shownJson_, json)) return false;
    const auto s = shot();
    if (!s || s->id != shownShot_) return false;
    const Edit edit = view_->edit();
    const QList<Shot> rows = comingUp(edit, s->id);
    QStringList ids;
    for (const Shot& r : rows) ids << r.id;
    if (ids != comingIds_ || rows.size() != comingRows_.size()) return false;
    headerLabel_->setText(header(edit, *s));
    // The cast holds because peopleContent() puts nothing but ComingUpRow widgets into
    // comingRows_, in the order of comingUp(). Anything else added to that list would break this
    // loop.
    for (int i = 0; i < rows.size(); ++i)
        static_cast<ComingUpRow*>(comingRows_[i])->setStart(clock(edit.toProgram(rows[i].s0)));
    // The next document change is compared with what is shown now, so the stored project has to
    // move along with the texts.
    shownJson_ = json;
    return true;
}

// Refreshes the values of the controls that can be dragged and leaves the widgets in place, since
// replacing the one under the mouse would break off the gesture. Texts, enabled states and
// summaries wait for the rebuild that follows the gesture.
void ShotInspector::updateLive()
{
    const auto s = shot();
    if (!s || !view_) return;
    const Edit edit = view_->edit();
    const QJsonObject look = edit.look(s->id);
    // The defaults for gap, pad and radius, matched to the fields by position. They must keep the
    // order and the default values of the table in lookContent(), and a fourth field there needs a
    // fourth number here.
    static const double defaults[] = {1, 0, 0.8};
    for (int i = 0; i < lookFields_.size(); ++i) {
        const double v = lookNumber(look, lookKeys_[i], defaults[i]);
        lookFields_[i]->setValue(v, QString::asprintf("%.1f", v));
    }
    // The pad exists just while a selected camera has a track. The selection is checked as well
    // because it can be cleared before the rebuild that removes the pad.
    if (pad_ && view_->selCam) {
        const Framing f = edit.framing(*view_->selCam);
        pad_->setFraming(f);
        if (zoom_) zoom_->setValue(f.z, QString::number(std::lround(f.z * 100)) + QStringLiteral(" %"));
    }
}

InspectorGroup* ShotInspector::group(const QString& id) const
{
    for (auto* g : findChildren<InspectorGroup*>())
        if (g->id() == id) return g;
    return nullptr;
}

QList<QWidget*> ShotInspector::placeWidgets() const { return places_; }

void ShotInspector::rebuild()
{
    // These pointers lead into the content that is about to go. Clearing them first keeps
    // updateLive() and followCutsInPlace() from reaching widgets of the old content; a null header
    // label in particular makes followCutsInPlace() give up.
    lookFields_.clear();
    lookKeys_.clear();
    zoom_ = nullptr;
    pad_ = nullptr;
    places_.clear();
    headerLabel_ = nullptr;
    comingIds_.clear();
    comingRows_.clear();
    // The project as it is being shown, kept for followCutsInPlace() to compare with the next one.
    shownJson_ = view_ && view_->document() ? view_->document()->value().json : QJsonObject();
    if (content_) {
        content_->hide();
        // Deletion waits for the event loop, so a widget of the old content whose handler is still
        // running stays valid until it returns. It is hidden at once so that old and new content
        // are not seen together.
        content_->deleteLater();
    }
    content_ = column(this, 14);
    column_->addWidget(content_);
    const auto s = shot();
    shownShot_ = s.value_or(Shot{}).id;
    // Without a shot just a caption is shown, and headerLabel_ stays null. The next document
    // change therefore cannot be handled in place and builds the content again. The rebuilt signal
    // is sent on this way out too.
    if (!view_ || !s) {
        vbox(content_)->addWidget(caption(QStringLiteral("No shot at the playhead"), content_));
        emit rebuilt();
        return;
    }
    const Edit edit = view_->edit();
    const People people = view_->document()->value().people();
    const QJsonObject look = edit.look(s->id);
    QVBoxLayout* col = vbox(content_);
    col->addWidget(headerRow(edit, *s));

    // Wraps a finished body in a titled group and adds it to the column, so the order of the calls
    // below is the order on screen. The id is what group() searches for.
    auto add = [&](const QString& id, const QString& title, const QString& icon, const QColor& colour,
                   const std::optional<QString>& summary, QWidget* body) {
        auto* g = new InspectorGroup(id, title, icon, colour, summary, content_);
        g->setContent(body);
        col->addWidget(g);
    };
    add(QStringLiteral("people"), QStringLiteral("Who's where"), QStringLiteral("person.2.fill"), systemBlue(this),
        peopleSummary(s->slotIds, people), peopleContent(edit, *s));
    add(QStringLiteral("look"), QStringLiteral("Look"), QStringLiteral("paintpalette.fill"), accent(), lookSummary(look), lookContent(edit, *s));
    add(QStringLiteral("transition"), QStringLiteral("Comes in with"), QStringLiteral("rectangle.2.swap"), systemPurple(this),
        transitionSummary(look), transitionContent(edit, *s));
    add(QStringLiteral("framing"), QStringLiteral("Framing"), QStringLiteral("crop"), Theme::limeInk().on(this),
        framingSummary(view_->selCam, people), framingContent(edit, *s));
    // This group is not made through the helper above because its summary is a count that is known
    // only after its rows have been built.
    col->addWidget(fxGroup(edit));
    add(QStringLiteral("shot"), QStringLiteral("Shot"), QStringLiteral("film.stack"), systemOrange(this), std::nullopt, actionsContent(*s));
    col->addStretch(1);
    content_->show();
    emit rebuilt();
}

QWidget* ShotInspector::headerRow(const Edit& edit, const Shot& shot)
{
    auto* w = new QWidget(content_);
    auto* row = new QHBoxLayout(w);
    row->setContentsMargins(0, 0, 0, 0);
    auto* title = new QLabel(QStringLiteral("Shot"), w);
    title->setFont(kit::font(15, QFont::DemiBold));
    auto* where = new QLabel(header(edit, shot), w);
    where->setFont(kit::font(11, QFont::Normal, true));
    QPalette p = where->palette();
    p.setColor(QPalette::WindowText, kit::secondary(this));
    where->setPalette(p);
    where->setObjectName(QStringLiteral("shotHeader"));
    // Kept so that followCutsInPlace() can write a new text here when earlier cuts move the shot.
    headerLabel_ = where;
    row->addWidget(title);
    row->addStretch(1);
    row->addWidget(where);
    return w;
}

QWidget* ShotInspector::peopleContent(const Edit& edit, const Shot& shot)
{
    const People people = view_->document()->value().people();
    QWidget* body = column(content_, 8);
    auto* mini = new Miniature(body);
    const int count = int(shot.slotIds.size());
    for (const Place& place : places(shot, edit.look(shot.id), people)) {
        // A place can be without a person. Its name is then empty, which the tile draws as a
        // question mark, and it does not count as a screen.
        const QString name = place.person ? people[*place.person].name : QString();
        const bool screen = place.person && people[*place.person].role == QLatin1String("screen");
        auto* tile = new PlaceTile(this, place, name, count, shot.id, screen);
        tile->setParent(mini);
        mini->tiles << std::pair<QWidget*, QRectF>{tile, place.rect};
        places_ << tile;
    }
    vbox(body)->addWidget(mini);

    auto* scope = new ChoiceTiles({{QStringLiteral("shot"), QStringLiteral("This whole shot"), QStringLiteral("film")},
                                   {QStringLiteral("here"), QStringLiteral("From the playhead"), QStringLiteral("arrow.right.to.line")}},
                                  slotScope(), body);
    connect(scope, &ChoiceTiles::pick, this, &ShotInspector::setSlotScope);
    vbox(body)->addWidget(scope);

    const QList<int> off = offScreen(shot.slotIds, people);
    if (!off.isEmpty()) {
        auto* row = new QHBoxLayout;
        row->setSpacing(kit::scaledInt(6));
        row->addWidget(caption(QStringLiteral("Add"), body));
        for (int i : off) {
            auto* chip = new Capsule(body, shortName(people[i].name), personColor(i), false, 22);
            chip->outlined = true;
            chip->setFont(kit::font(11));
            chip->setToolTip(QStringLiteral("Put %1 in this shot").arg(people[i].name));
            const QString pid = people[i].id;
            QPointer<ShotInspector> self(this);
            connect(chip, &QAbstractButton::clicked, this, [self, pid] {
                if (!self || !self->view_) return;
                // The time is read at the click and used for the whole change, so the split and
                // the search for the shot below agree even while the show is playing.
                const double t = self->view_->show()->time();
                const bool here = self->slotScope() == QLatin1String("here");
                self->change(QStringLiteral("Who's on screen"), [=](Edit& ed) {
                    // With the scope set to the playhead, the shot is split first and the person
                    // is then toggled in the shot found at that time. The lookup has to come after
                    // the split, because the part from the playhead on may have another id than
                    // the shot this chip was built for.
                    if (here) ed.split(t, {});
                    if (const auto s = ed.shot(t)) ed.toggle(pid, s->id);
                });
            });
            row->addWidget(chip);
        }
        row->addStretch(1);
        vbox(body)->addLayout(row);
    }

    auto* heading = new QLabel(QStringLiteral("COMING UP"), body);
    heading->setFont(kit::font(9, QFont::Bold));
    QPalette hp = heading->palette();
    hp.setColor(QPalette::WindowText, kit::tertiary(this));
    heading->setPalette(hp);
    vbox(body)->addWidget(heading);
    const QList<Shot> rows = comingUp(edit, shot.id);
    for (int i = 0; i < rows.size(); ++i) {
        const Shot& r = rows[i];
        QStringList names;
        for (const QString& id : r.slotIds)
            if (const auto p = personIndex(people, id)) names << shortName(people[*p].name);
        const auto first = r.slotIds.isEmpty() ? std::nullopt : personIndex(people, r.slotIds.first());
        const bool screenFirst = first && people[*first].role == QLatin1String("screen");
        // The layout is asked for at least one tile, so a shot with nobody in it still gets a
        // picture. The first row is the shot being shown and is drawn as the current one.
        auto* b = new ComingUpRow(body, clock(edit.toProgram(r.s0)), names.join(QStringLiteral(", ")),
                                  Layouts::rects(r.lay, std::max(1, int(r.slotIds.size())), 1, 0), screenFirst, i == 0);
        b->setToolTip(i == 0 ? QStringLiteral("This shot") : QStringLiteral("Go to this shot"));
        // Ids and rows are filled in step: followCutsInPlace() compares the ids with a new list
        // and then addresses the rows by the same index.
        comingIds_ << r.id;
        comingRows_ << b;
        // A hundredth of a second past the start, so that the playhead lands inside this shot and
        // not on the boundary with the one before: a shot starting at 12 is entered at 12.01.
        const double at = r.s0 + 0.01;
        QPointer<Editor> v = view_;
        connect(b, &QAbstractButton::clicked, this, [v, at] {
            if (v) v->show()->seek(at);
        });
        vbox(body)->addWidget(b);
    }
    return body;
}

QWidget* ShotInspector::lookContent(const Edit& edit, const Shot& shot)
{
    QWidget* body = column(content_, 8);
    const QJsonObject look = edit.look(shot.id);
    // The handlers keep the id of the shot they were built for, so a late click still changes the
    // shot that was on display, even if the playhead has just moved into the next one.
    const QString id = shot.id;
    const double gap = lookNumber(look, QStringLiteral("gap"), 1), pad = lookNumber(look, QStringLiteral("pad"), 0),
                 radius = lookNumber(look, QStringLiteral("radius"), 0.8);
    auto* presets = new LookPresets(shot.lay, std::max(1, int(shot.slotIds.size())), gap, pad, radius, body);
    connect(presets, &LookPresets::pick, this, [this, id](double g, double p, double r) {
        change(QStringLiteral("Shot look"), [=](Edit& ed) {
            ed.setLook(id, QJsonObject{{QStringLiteral("gap"), g}, {QStringLiteral("pad"), p}, {QStringLiteral("radius"), r}});
        });
    });
    vbox(body)->addWidget(presets);

    // Fine-tune: folded at first, the three look numbers as scrub fields.
    auto* fine = new QToolButton(body);
    fine->setText(QStringLiteral("Fine-tune"));
    fine->setFont(kit::font(11));
    fine->setCheckable(true);
    // The open state is a member of the inspector, so the section stays as the user left it when
    // the content is built again.
    fine->setChecked(fineTuneOpen_);
    fine->setAutoRaise(true);
    fine->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    fine->setIcon(icons::icon(fineTuneOpen_ ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right"), kit::secondary(this)));
    fine->setFocusPolicy(Qt::NoFocus);
    vbox(body)->addWidget(fine, 0, Qt::AlignLeft);
    QWidget* rows = column(body, 6);
    vbox(rows)->setContentsMargins(0, kit::scaledInt(6), 0, 0);
    struct Row { const char* label; const char* icon; const char* key; double hi; double def; };
    // Upper limit and default of each look number. The order of the rows sets the order of
    // lookFields_ and lookKeys_, on which updateLive() relies, and the defaults are also the ones
    // the presets above are compared with.
    const Row table[] = {{"Space between", "rectangle.split.2x1", "gap", 4, 1},
                         {"Outer margin", "rectangle.inset.filled", "pad", 8, 0},
                         {"Rounded corners", "app", "radius", 3, 0.8}};
    for (const Row& r : table) {
        const QString key = QString::fromLatin1(r.key), label = QString::fromLatin1(r.label);
        auto* f = new ScrubField(QString::fromLatin1(r.icon), label, rows);
        f->setRange(0, r.hi);
        const double v = lookNumber(look, key, r.def);
        f->setValue(v, QString::asprintf("%.1f", v));
        f->setReset(r.def);
        // Passes just this field's key, so the other two numbers are not written back from the
        // time the field was built. The value is rounded before it is stored, in keeping with the
        // one decimal that the field shows.
        ControlEdits::bind(view_, f, label, [id, key](Edit& ed, double value) {
            ed.setLook(id, QJsonObject{{key, roundTenth(value)}});
        });
        // While dragging, just the values follow. The end of the drag brings the full rebuild,
        // which also updates the presets and the group's summary.
        connect(f, &ScrubField::done, this, &ShotInspector::scheduleRebuild);
        vbox(rows)->addWidget(f);
        lookFields_ << f;
        lookKeys_ << key;
    }
    rows->setVisible(fineTuneOpen_);
    connect(fine, &QToolButton::toggled, this, [this, rows, fine](bool on) {
        fineTuneOpen_ = on;
        rows->setVisible(on);
        fine->setIcon(icons::icon(on ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right"), kit::secondary(this)));
    });
    vbox(body)->addWidget(rows);

    const std::optional<QString> picture = shot.bgImage();
    // With a picture set, no colour is shown as the current one, because the picture is what lies
    // behind the videos.
    auto* colour = new ColourField(QStringLiteral("Behind the videos"), QStringLiteral("square.dashed"),
                                   picture ? std::nullopt : std::optional<QString>(shot.bg()), backgroundSwatches(), std::nullopt, body);
    ControlEdits::bind(view_, colour, QStringLiteral("Background"), [id](Edit& ed, const std::optional<QString>& c) {
        // Choosing a colour empties the picture in the same edit; otherwise the picture would stay
        // in use and the new colour would not be seen. An empty choice is ignored.
        if (c) ed.setLook(id, QJsonObject{{QStringLiteral("bg"), *c}, {QStringLiteral("bgImage"), QString()}});
    });
    connect(colour, &ColourField::done, this, &ShotInspector::scheduleRebuild);
    vbox(body)->addWidget(colour);

    auto* pick = smallButton(QStringLiteral("photo"), picture ? QStringLiteral("Change picture…") : QStringLiteral("Use a picture…"), body);
    pick->setObjectName(QStringLiteral("usePicture"));
    connect(pick, &QPushButton::clicked, this, [this, id] {
        const auto path = pickBrandFile(false);
        // No path means that the choice was given up or the view is gone, and the look stays as it
        // was.
        if (!path) return;
        change(QStringLiteral("Background picture"), [=](Edit& ed) { ed.setLook(id, QJsonObject{{QStringLiteral("bgImage"), *path}}); });
    });
    auto* pickRow = new QHBoxLayout;
    pickRow->addWidget(pick);
    pickRow->addStretch(1);
    vbox(body)->addLayout(pickRow);
    if (picture) {
        auto* row = new QHBoxLayout;
        auto* icon = new QLabel(body);
        icon->setPixmap(icons::pixmap(QStringLiteral("photo"), kit::secondary(this), kit::scaledInt(13), devicePixelRatioF()));
        const QString file = QFileInfo(*picture).fileName();
        auto* name = caption(file, body);
        // A long file name stays on one line so that it cannot make the row taller; the tooltip
        // gives it in full.
        name->setWordWrap(false);
        name->setToolTip(file);
        auto* clear = iconButton(QStringLiteral("xmark.circle.fill"), QStringLiteral("Use the colour instead"), body, kit::secondary(this));
        clear->setObjectName(QStringLiteral("useColour"));
        connect(clear, &QToolButton::clicked, this, [this, id] {
            // Just the picture is emptied. Picking a picture did not write the colour, so the one
            // from before is there to come back to.
            change(QStringLiteral("Background colour"), [=](Edit& ed) { ed.setLook(id, QJsonObject{{QStringLiteral("bgImage"), QString()}}); });
        });
        row->addWidget(icon);
        row->addWidget(name, 1);
        row->addWidget(clear);
        vbox(body)->addLayout(row);
    }
    return body;
}

QWidget* ShotInspector::transitionContent(const Edit& edit, const Shot& shot)
{
    QWidget* body = column(content_, 8);
    const QString id = shot.id;
    const QString kind = shot.tr();
    const double dur = shot.trDur();
    QList<Choice> options;
    for (const auto& k : transitionKinds()) options << Choice{k.id, k.label, k.icon};
    auto* tiles = new ChoiceTiles(options, kind, body);
    connect(tiles, &ChoiceTiles::pick, this, [this, id](const QString& k) {
        change(QStringLiteral("Transition"), [=](Edit& ed) { ed.setLook(id, QJsonObject{{QStringLiteral("tr"), k}}); });
    });
    vbox(body)->addWidget(tiles);
    vbox(body)->addWidget(caption(explanation(kind), body));
    // A cut takes no time, so the speed chips appear for the other kinds only. The stored duration
    // is not touched by this and is still there when another kind is chosen.
    if (kind != QLatin1String("cut")) {
        auto* row = new QHBoxLayout;
        row->setSpacing(kit::scaledInt(6));
        for (const auto& speed : transitionSpeeds()) {
            auto* chip = new Capsule(body, speed.label, std::nullopt, speedSelected(speed.dur, dur));
            chip->setFont(kit::font(11));
            chip->setObjectName(speed.label);
            const double d = speed.dur;
            connect(chip, &QAbstractButton::clicked, this, [this, id, d] {
                change(QStringLiteral("Transition speed"), [=](Edit& ed) { ed.setLook(id, QJsonObject{{QStringLiteral("trDur"), d}}); });
            });
            row->addWidget(chip, 1);
        }
        vbox(body)->addLayout(row);
    }
    auto* every = smallButton(QStringLiteral("square.on.square"), QStringLiteral("Use on every shot"), body);
    every->setObjectName(QStringLiteral("useOnEveryShot"));
    // Copies the kind and the duration that this panel shows to each shot, within one named
    // change. Both are taken from when the button was built, and each new choice leads to a
    // rebuild that renews them.
    connect(every, &QPushButton::clicked, this, [this, kind, dur] {
        change(QStringLiteral("Transition on every shot"), [=](Edit& ed) {
            for (const Shot& s : ed.shots())
                ed.setLook(s.id, QJsonObject{{QStringLiteral("tr"), kind}, {QStringLiteral("trDur"), dur}});
        });
    });
    auto* row = new QHBoxLayout;
    row->addWidget(every);
    row->addStretch(1);
    vbox(body)->addLayout(row);
    return body;
}

QWidget* ShotInspector::framingContent(const Edit& edit, const Shot& shot)
{
    QWidget* body = column(content_, 8);
    const People people = view_->document()->value().people();
    const QList<ShowPlayer::Track>& tracks = view_->show()->tracks();
    // Finds a person's track by id, or null. The pointer leads into the player's own list, so it
    // is used while building the controls and is not kept by the handlers.
    auto trackOf = [&](const QString& pid) -> const ShowPlayer::Track* {
        for (const auto& t : tracks)
            if (t.id == pid) return &t;
        return nullptr;
    };
    // Three chips a row, so four or more cameras wrap inside the column instead of widening it.
    auto* chips = new QGridLayout;
    chips->setHorizontalSpacing(kit::scaledInt(6));
    chips->setVerticalSpacing(kit::scaledInt(6));
    int placed = 0;
    for (int i = 0; i < people.size(); ++i) {
        const auto* t = trackOf(people[i].id);
        // A person without a track, or whose recording is missing, has no picture to frame and
        // gets no chip.
        if (!t || t->missing) continue;
        const bool selected = view_->selCam == people[i].id;
        auto* chip = new Capsule(body, shortName(people[i].name), personColor(i), selected);
        chip->setFont(kit::font(11));
        chip->setToolTip((selected ? QStringLiteral("Done framing ") : QStringLiteral("Frame ")) + people[i].name);
        const QString pid = people[i].id;
        QPointer<Editor> v = view_;
        connect(chip, &QAbstractButton::clicked, this, [v, pid] {
            if (!v) return;
            // Clicking the selected camera again ends the framing. The selection is not part of
            // the document, so the change is announced by hand below; that signal is what brings
            // the rebuild here.
            if (v->selCam == pid) v->selCam.reset();
            else v->selCam = pid;
            emit v->stateChanged();
        });
        // Counts the chips placed and not the people, so those skipped above leave no holes in the
        // grid. The fifth chip has 4 before it and goes to the second row, second column.
        chips->addWidget(chip, placed / 3, placed % 3, Qt::AlignLeft);
        ++placed;
    }
    // The chips use columns 0 to 2. The empty fourth column takes up the spare width, which keeps
    // them together at the left.
    chips->setColumnStretch(3, 1);
    vbox(body)->addLayout(chips);

    const ShowPlayer::Track* track = view_->selCam ? trackOf(*view_->selCam) : nullptr;
    // Nothing is selected, or the selected camera has no track. pad_ and zoom_ then stay null, as
    // updateLive() expects, and a hint takes their place.
    if (!track) {
        auto* row = new QHBoxLayout;
        auto* icon = new QLabel(body);
        icon->setPixmap(icons::pixmap(QStringLiteral("hand.tap"), kit::secondary(this), kit::scaledInt(13), devicePixelRatioF()));
        row->addWidget(icon, 0, Qt::AlignTop);
        row->addWidget(caption(QStringLiteral("Pick a camera above, click one in the picture, or press F"), body), 1);
        vbox(body)->addLayout(row);
        return body;
    }
    const QString pid = *view_->selCam;
    const Framing f = edit.framing(pid);
    bool inShot = false;
    // The pad needs the shape of the tile that the camera fills in this shot, which depends on the
    // layout and the look. The flag reports whether the camera is in the shot at all and picks the
    // hint under the pad.
    const QSizeF tile = framingTile(shot, edit.look(shot.id), pid, &inShot);
    pad_ = new FramingPad(body);
    pad_->setPlayer(track->player);
    pad_->setNatural(QSizeF(track->natural));
    pad_->setTile(tile);
    pad_->setFraming(f);
    ControlEdits::bind(view_, pad_, QStringLiteral("Reframe"), [pid](Edit& ed, const Framing& fr) { ed.setFraming(pid, fr); });
    connect(pad_, &FramingPad::done, this, &ShotInspector::scheduleRebuild);
    vbox(body)->addWidget(pad_);
    vbox(body)->addWidget(caption(inShot ? QStringLiteral("Drag the frame to move · drag the white edges to crop")
                                         : QStringLiteral("Not in this shot: framed for a full-frame tile."),
                                  body, 10, true));
    auto* fit = new ChoiceTiles({{QStringLiteral("fill"), QStringLiteral("Fill the tile"), QStringLiteral("rectangle.arrowtriangle.2.outward")},
                                 {QStringLiteral("fit"), QStringLiteral("Whole picture"), QStringLiteral("rectangle.arrowtriangle.2.inward")}},
                                f.fit ? QStringLiteral("fit") : QStringLiteral("fill"), body);
    connect(fit, &ChoiceTiles::pick, this, [this, pid](const QString& choice) {
        const bool on = choice == QLatin1String("fit");
        change(on ? QStringLiteral("Fit") : QStringLiteral("Fill"), [=](Edit& ed) {
            // The framing is read inside the edit and not taken from the copy above, so a move or
            // crop made since the controls were built is kept. Zoom, centre and uncrop work in the
            // same way.
            Framing fr = ed.framing(pid);
            fr.fit = on;
            ed.setFraming(pid, fr);
        });
    });
    vbox(body)->addWidget(fit);
    zoom_ = new ScrubField(QStringLiteral("plus.magnifyingglass"), QStringLiteral("Zoom"), body);
    // The stored zoom is a factor from 1 to 4 and is shown in percent: 1.25 reads as 125 %.
    // updateLive() writes the same format.
    zoom_->setRange(1, 4);
    zoom_->setValue(f.z, QString::number(std::lround(f.z * 100)) + QStringLiteral(" %"));
    zoom_->setReset(1);
    ControlEdits::bind(view_, zoom_, QStringLiteral("Zoom"), [pid](Edit& ed, double z) {
        Framing fr = ed.framing(pid);
        fr.z = z;
        ed.setFraming(pid, fr);
    });
    connect(zoom_, &ScrubField::done, this, &ShotInspector::scheduleRebuild);
    vbox(body)->addWidget(zoom_);

    auto* row = new QHBoxLayout;
    row->setSpacing(kit::scaledInt(6));
    auto* centre = smallButton(QStringLiteral("scope"), QStringLiteral("Centre"), body);
    // Enabled only when there is something to undo, here an offset in either direction. Uncrop
    // looks for a crop on one of the four edges, and the reset compares the whole framing with the
    // camera's default.
    centre->setEnabled(!(f.x == 0 && f.y == 0));
    connect(centre, &QPushButton::clicked, this, [this, pid] {
        change(QStringLiteral("Centre"), [=](Edit& ed) {
            Framing fr = ed.framing(pid);
            fr.x = fr.y = 0;
            ed.setFraming(pid, fr);
        });
    });
    auto* uncrop = smallButton(QStringLiteral("crop"), QStringLiteral("Uncrop"), body);
    uncrop->setEnabled(f.cl + f.cr + f.ct + f.cb > 0);
    connect(uncrop, &QPushButton::clicked, this, [this, pid] {
        change(QStringLiteral("Uncrop"), [=](Edit& ed) {
            Framing fr = ed.framing(pid);
            fr.cl = fr.cr = fr.ct = fr.cb = 0;
            ed.setFraming(pid, fr);
        });
    });
    auto* effects = smallButton(QStringLiteral("camera.filters"), QStringLiteral("Effects…"), body);
    effects->setToolTip(QStringLiteral("Background and light for this camera"));
    connect(effects, &QPushButton::clicked, this, [this, pid] {
        // The callback is set from outside and may be empty, in which case the button does
        // nothing.
        if (openEffects) openEffects(pid);
    });
    auto* reset = iconButton(QStringLiteral("arrow.counterclockwise"), QStringLiteral("Back to how it was recorded"), body, kit::primary(this, 0.85));
    reset->setEnabled(!(f == edit.defaultFraming(pid)));
    connect(reset, &QToolButton::clicked, this, [this, pid] {
        change(QStringLiteral("Reset framing"), [=](Edit& ed) { ed.setFraming(pid, ed.defaultFraming(pid)); });
    });
    // Two rows, so the column's width holds them at every scale and in both looks: the framing's
    // own buttons with the way back to the recording at the end, then the camera's effects.
    row->addWidget(centre);
    row->addWidget(uncrop);
    row->addStretch(1);
    row->addWidget(reset);
    vbox(body)->addLayout(row);
    auto* more = new QHBoxLayout;
    more->addWidget(effects);
    more->addStretch(1);
    vbox(body)->addLayout(more);
    return body;
}

InspectorGroup* ShotInspector::fxGroup(const Edit& edit)
{
    const People people = view_->document()->value().people();
    const auto folder = view_->projectFolder();
    QWidget* body = column(content_, 4);
    int withEffects = 0;
    for (int i = 0; i < people.size(); ++i) {
        const auto& person = people[i];
        // Effects are for cameras, so screen recordings are left out, and so are people for whom
        // the player has no original. The index still counts everybody, which keeps each person's
        // colour the same as in the other groups.
        if (person.role == QLatin1String("screen") || !view_->show()->originals().contains(person.id)) continue;
        const CameraFX::Settings settings = edit.fx(person.id);
        const bool has = CameraFX::hasEffects(settings);
        if (has) ++withEffects;
        // Filled while a job for this person is listed. An empty value means that no job is
        // listed, which is different from a job at 0.
        std::optional<double> progress;
        if (view_->fx()->progress().contains(person.id)) progress = view_->fx()->progress().value(person.id);
        // The disk is asked only if there are effects, the project has a folder and no job is
        // running; the earlier conditions also keep the empty folder from being used. The current
        // settings go into the path, so the file looked for is the one that belongs to them.
        const bool exists = has && folder && !progress && QFileInfo::exists(CameraFX::cacheURL(*folder, person.id, person.file, settings));
        const FxStatus status = fxStatus(has, folder.has_value(), progress, exists);

        auto* row = new QPushButton(body);
        row->setFlat(true);
        row->setCursor(Qt::PointingHandCursor);
        row->setFocusPolicy(Qt::NoFocus);
        row->setToolTip(QStringLiteral("Blur or change %1's background, light their face").arg(person.name));
        row->setFixedHeight(kit::scaledInt(30));
        row->setStyleSheet(QStringLiteral("QPushButton{border-radius:7px;background:%1}").arg(kit::primary(this, 0.04).name(QColor::HexArgb)));
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(kit::scaledInt(8), 0, kit::scaledInt(8), 0);
        h->setSpacing(kit::scaledInt(8));
        auto* dot = new QLabel(row);
        dot->setPixmap(MenuIcon::dot(personColor(i)).pixmap(kit::scaledInt(10)));
        auto* name = new QLabel(person.name, row);
        name->setFont(kit::font(12));
        h->addWidget(dot);
        h->addWidget(name, 1);
        switch (status) {
        case FxStatus::None: h->addWidget(caption(QStringLiteral("None"), row, 11, true)); break;
        case FxStatus::Rendering: {
            auto* bar = new QProgressBar(row);
            bar->setRange(0, 1000);
            // The bar runs in thousandths, so a progress of 0.25 is shown as 250. Reading the
            // value here relies on fxStatus() answering Rendering only when a progress was passed
            // in.
            bar->setValue(int(*progress * 1000));
            bar->setTextVisible(false);
            bar->setFixedSize(kit::scaledInt(60), kit::scaledInt(6));
            h->addWidget(bar);
            break;
        }
        case FxStatus::Applied: {
            auto* l = new QLabel(row);
            l->setPixmap(icons::pixmap(QStringLiteral("sparkles"), Theme::limeInk().on(this), kit::scaledInt(12), devicePixelRatioF()));
            auto* t = caption(QStringLiteral("On"), row);
            QPalette p = t->palette();
            p.setColor(QPalette::WindowText, Theme::limeInk().on(this));
            t->setPalette(p);
            h->addWidget(l);
            h->addWidget(t);
            break;
        }
        case FxStatus::NotApplied: {
            auto* l = new QLabel(row);
            l->setPixmap(icons::pixmap(QStringLiteral("clock"), systemOrange(this), kit::scaledInt(12), devicePixelRatioF()));
            auto* t = caption(QStringLiteral("Not applied"), row);
            QPalette p = t->palette();
            p.setColor(QPalette::WindowText, systemOrange(this));
            t->setPalette(p);
            h->addWidget(l);
            h->addWidget(t);
            break;
        }
        }
        auto* chev = new QLabel(row);
        chev->setPixmap(icons::pixmap(QStringLiteral("chevron.right"), kit::tertiary(this), kit::scaledInt(10), devicePixelRatioF()));
        h->addWidget(chev);
        const QString pid = person.id;
        connect(row, &QPushButton::clicked, this, [this, pid] {
            if (openEffects) openEffects(pid);
        });
        vbox(body)->addWidget(row);
    }
    auto* g = new InspectorGroup(QStringLiteral("fx"), QStringLiteral("Camera effects"), QStringLiteral("camera.filters"), systemPink(this),
                                 fxSummary(withEffects), content_);
    g->setContent(body);
    return g;
}

QWidget* ShotInspector::actionsContent(const Shot& shot)
{
    auto* body = new QWidget(content_);
    auto* row = new QHBoxLayout(body);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(kit::scaledInt(6));
    const QString id = shot.id;
    const QColor ink = kit::primary(this, 0.85);
    auto* all = iconButton(QStringLiteral("square.on.square"), QStringLiteral("Use this look on every shot"), body, ink);
    all->setObjectName(QStringLiteral("applyLook"));
    connect(all, &QToolButton::clicked, this, [this, id] {
        // Reads the shot's look inside the edit, so the latest values are the ones that spread.
        // The last argument is what sets this call apart from the ones above that change a single
        // shot.
        change(QStringLiteral("Apply look to all shots"), [=](Edit& ed) { ed.setLook(id, ed.look(id), true); });
    });
    auto* split = iconButton(QStringLiteral("scissors"), QStringLiteral("Split at the playhead (S)"), body, ink);
    split->setObjectName(QStringLiteral("split"));
    connect(split, &QToolButton::clicked, this, [this] {
        if (!view_) return;
        // The split goes by the playhead at the time of the click. Merge and cut below go by the
        // id of the shot that the buttons were built for.
        const double t = view_->show()->time();
        change(QStringLiteral("Split shot"), [=](Edit& ed) { ed.split(t, {}); });
    });
    auto* merge = iconButton(QStringLiteral("arrow.merge"), QStringLiteral("Merge with the previous shot"), body, ink);
    merge->setObjectName(QStringLiteral("merge"));
    connect(merge, &QToolButton::clicked, this, [this, id] {
        change(QStringLiteral("Merge shots"), [=](Edit& ed) { ed.mergeWithPrevious(id); });
    });
    auto* cut = iconButton(QStringLiteral("trash"), QStringLiteral("Cut this shot from the episode"), body,
                           Theme::dynamic(QColor(255, 69, 58), QColor(255, 59, 48)).on(this));
    cut->setObjectName(QStringLiteral("cutShot"));
    connect(cut, &QToolButton::clicked, this, [this, id] {
        change(QStringLiteral("Cut shot"), [=](Edit& ed) { ed.cutShot(id); });
    });
    row->addWidget(all);
    row->addWidget(split);
    row->addWidget(merge);
    row->addStretch(1);
    row->addWidget(cut);
    return body;
}

std::optional<QString> ShotInspector::pickBrandFile(std::optional<bool> video)
{
    if (!view_) return std::nullopt;
    // The namespace is written out because the member of the same name hides the free function.
    // That function gets the window, the project folder and the replaceable file dialog, and its
    // answer is passed on unchanged.
    return sk::pickBrandFile(window(), view_->projectFolder(), chooseFile, video);
}

} // namespace sk
