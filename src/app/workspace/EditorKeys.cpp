// The editor's keyboard map and the wheel zoom of the timeline.
#include "shell/Document.h"
#include "canvas/EditorCanvas.h"
#include "canvas/Preview.h"
#include "editor/EditorView.h"
#include "playback/Reel.h"
#include "playback/ShowPlayer.h"
#include <QKeyEvent>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

namespace sk {

namespace {

// A key press reduced to what the map looks at: the key, the four modifier flags (the keypad
// flag is ignored) and the characters ignoring modifiers, lower-cased.
struct Press {
    int code = 0;
    QString chars;
    bool shift = false, ctrl = false, alt = false, meta = false;

    // Reduces the event once so key() and previewKey() compare plain fields. Shift+/ on a US
    // layout arrives as the code for a question mark, so chars is "?" and not "/".
    explicit Press(const QKeyEvent* e)
    {
        code = e->key();
        const Qt::KeyboardModifiers m = e->modifiers();
        shift = m & Qt::ShiftModifier;
        ctrl = m & Qt::ControlModifier;
        alt = m & Qt::AltModifier;
        meta = m & Qt::MetaModifier;
        // Printable keys are named by their key (Ctrl turns the text into a control code);
        // the rest by the text they type.
        if (code >= 0x21 && code <= 0x7e) chars = QString(QChar(code)).toLower();
        else {
            // Codes outside 0x21 to 0x7e land here, such as arrows, Tab and Space. Control
            // characters and blanks are refused, so chars stays empty for them and they can only
            // be matched by code.
            const QString t = e->text();
            if (!t.isEmpty() && t.front().isPrint() && !t.front().isSpace()) chars = t.toLower();
        }
    }
    // An exact match, not a minimum: Ctrl+Shift+K is not Ctrl alone, so it skips section 1.
    bool only(bool c, bool a) const { return !shift && !meta && ctrl == c && alt == a; }
    bool ctrlOnly() const { return only(true, false); }
    bool altOnly() const { return only(false, true); }
    bool none() const { return !shift && !ctrl && !alt && !meta; }
};

constexpr double kFrame = 1.0 / 30;

} // namespace

// Runs the press through the numbered sections in order, and the first that takes it wins. The map
// is a lambda called on the spot, so its many returns all meet at one place, where a used key is
// announced. False leaves the key to whoever sent it.
bool EditorView::key(QKeyEvent* ev)
{
    const Press k(ev);
    const bool used = [&]() -> bool {
        // 1. Ctrl alone, in every stage.
        if (k.ctrlOnly()) {
            switch (k.code) {
            case Qt::Key_K:
                // Without a palette the key is still used up. Ctrl+K toggles, while Ctrl+F below
                // only opens. Both are tested before section 2, so they work while the palette is
                // open.
                if (hasPalette) palette = !palette;
                return true;
            case Qt::Key_E:
                if (show_->length() > 0 && !exporting) startExport();
                return true;
            case Qt::Key_I:
                // This break leaves the switch, not the map: the press goes on to the later
                // sections, and section 4 refuses it because Ctrl is held.
                if (stage != Stage::Edit) break;
                ui.right = !ui.right;
                return true;
            case Qt::Key_Equal:
            case Qt::Key_Plus:
                // The two zoom factors are reciprocals (1.6 * 0.625 = 1), so one step in and one
                // step out cancel unless zoomTimeline() hits a limit or drops the zoom.
                zoomTimeline(1.6);
                return true;
            case Qt::Key_Minus:
                zoomTimeline(0.625);
                return true;
            case Qt::Key_F:
                if (hasPalette) palette = true;
                return true;
            case Qt::Key_1: case Qt::Key_2: case Qt::Key_3:
            case Qt::Key_4: case Qt::Key_5: case Qt::Key_6:
                if (stage != Stage::Edit) break;
                // Relies on Qt numbering the digit keys consecutively and on the order of the Rail
                // values: Ctrl+3 opens Rail(2).
                openRail(Rail(k.code - Qt::Key_1));
                return true;
            default:
                break;
            }
        }
        // 2. The palette keeps every other key for its own field and buttons.
        if (palette && hasPalette) {
            if (k.code != Qt::Key_Escape) return false;
            palette = false;
            return true;
        }
        // The keyboard reference is a sheet: Esc or Return closes it, the other keys rest.
        if (showKeys && hasKeyReference) {
            if (k.code == Qt::Key_Escape || k.code == Qt::Key_Return || k.code == Qt::Key_Enter) showKeys = false;
            return true;
        }
        // 3. Alt alone, in every stage: marks.
        if (k.altOnly()) {
            if (k.code == Qt::Key_Left || k.code == Qt::Key_Right) {
                jumpToMark(k.code == Qt::Key_Right);
                return true;
            }
            if (k.chars == QLatin1String("x") || k.code == Qt::Key_X) {
                inMark.reset();
                outMark.reset();
                return true;
            }
        }
        // 4. From here only plain keys and Shift.
        if (stage == Stage::Setup || k.ctrl || k.alt || k.meta) return false;
        // 5. The Preview stage's own keys; the rest act as on the Edit stage.
        if (stage == Stage::Preview) {
            // An empty answer means the Preview stage has no use for the key, and it falls through
            // to the shared map below, as S and the digits do.
            if (const std::optional<bool> r = previewKey(ev, k.shift)) return *r;
        }
        // 6. Keys.
        switch (k.code) {
        case Qt::Key_Backspace:
        case Qt::Key_Delete:
            // A range that can be cut takes precedence over a selected graphic. With neither, the
            // key does nothing but still counts as used.
            if (canCut()) cutRange();
            else if (selOv) {
                // The edit captures its own copy of the id, so it does not depend on selOv, which
                // is cleared right after.
                const QString id = *selOv;
                change(tr("Delete graphic"), [id](Edit& e) { e.removeOverlay(id); });
                selOv.reset();
            }
            return true;
        case Qt::Key_Left:
            step(k.shift ? -1.0 : -kFrame);
            return true;
        case Qt::Key_Right:
            step(k.shift ? 1.0 : kFrame);
            return true;
        case Qt::Key_Up:
            jumpToCut(false);
            return true;
        case Qt::Key_Down:
            jumpToCut(true);
            return true;
        case Qt::Key_Home:
            show_->seek(edit().toSource(0));
            return true;
        case Qt::Key_End: {
            const Edit e = edit();
            // Stops 0.05 short of the end: a length of 10 gives 9.95, and a programme shorter than
            // 0.05 gives 0. The result is converted with toSource() before seeking, as for Home.
            show_->seek(e.toSource(std::max(0.0, e.length() - 0.05)));
            return true;
        }
        case Qt::Key_Space:
            if (show_->playing()) show_->pause();
            else show_->shuttle(1);
            return true;
        case Qt::Key_Escape:
            // Escape works in two stages: with a camera selected it clears only that, and the next
            // press clears the marks, the graphic and the tool.
            if (selCam) selCam.reset();
            else {
                inMark.reset();
                outMark.reset();
                selOv.reset();
                tool = Tool::Select;
            }
            return true;
        case Qt::Key_Tab:
        // Qt reports Shift+Tab as Backtab, so both codes are needed to reach the Shift branch.
        case Qt::Key_Backtab:
            if (stage != Stage::Edit) break;
            if (!k.shift) {
                // If either side is showing, both are hidden; they come back together only when
                // both were hidden. Left open and right closed therefore gives both closed.
                const bool shown = ui.left || ui.right;
                ui.left = ui.right = !shown;
            } else {
                const bool shown = ui.left || ui.right || ui.timeline;
                ui.left = ui.right = ui.timeline = !shown;
            }
            return true;
        default:
            break;
        }
        // 7. Characters.
        const QString& c = k.chars;
        if (c == QLatin1String("?") || c == QLatin1String("/")) {
            if (hasKeyReference) showKeys = true;
            return true;
        }
        if (c == QLatin1String("j")) {
            const double sp = show_->speed();
            // From a stop or forward play this starts at -1; further presses double it to -2, -4
            // and -8, where the limit holds it. L mirrors this going forward.
            show_->shuttle(!show_->playing() || sp > 0 ? -1.0 : std::max(2 * sp, -8.0));
            return true;
        }
        if (c == QLatin1String("k")) {
            show_->pause();
            return true;
        }
        if (c == QLatin1String("l")) {
            const double sp = show_->speed();
            show_->shuttle(!show_->playing() || sp < 0 ? 1.0 : std::min(2 * sp, 8.0));
            return true;
        }
        if (c == QLatin1String("f")) {
            // Returning false here, unlike the keys that are used up without effect, means no
            // change is signalled.
            if (stage != Stage::Edit) return false;
            reframeNext();
            return true;
        }
        if (c == QLatin1String("i")) {
            inMark = program();
            return true;
        }
        if (c == QLatin1String("o")) {
            outMark = program();
            return true;
        }
        if (c == QLatin1String("s")) {
            const double t = show_->time();
            change(tr("Split shot"), [t](Edit& e) { e.split(t, {}); });
            return true;
        }
        if (c == QLatin1String("v")) { tool = Tool::Select; return true; }
        if (c == QLatin1String("b")) { tool = Tool::Blade; return true; }
        if (c == QLatin1String("r")) { tool = Tool::Range; return true; }
        if (c == QLatin1String("t")) { useTool(Tool::Text); return true; }
        if (c == QLatin1String("n")) { useTool(Tool::Name); return true; }
        if (c == QLatin1String("=") || c == QLatin1String("+")) {
            zoomTimeline(1.6);
            return true;
        }
        if (c == QLatin1String("-") || c == QLatin1String("_")) {
            zoomTimeline(0.625);
            return true;
        }
        if (c == QLatin1String("z")) {
            // Clearing the zoom returns the timeline to fitting the programme; plain Z sets a
            // fixed scale instead.
            if (k.shift) tlZoom.reset();
            else tlZoom = 60;
            return true;
        }
        if (c.size() == 1 && c.front().isDigit()) {
            const int n = c.front().digitValue();
            const double t = show_->time();
            if (n == 0) {
                change(tr("Switch camera"), [t](Edit& e) { e.switchTo(std::nullopt, t); });
                return true;
            }
            // Digits count cameras from 1 while switchTo() is given an index from 0, so 2 selects
            // index 1. A digit beyond the number of names is left unused.
            if (n <= names().size()) {
                change(tr("Switch camera"), [t, n](Edit& e) { e.switchTo(n - 1, t); });
                return true;
            }
        }
        return false;
    }();
    if (used) {
        emit stateChanged();
        refreshCanvas();
    }
    return used;
}

// Gives true for a key it handled and an empty value for the rest, so key() can tell the two
// apart. It drives reel_, whereas the shared keys move show_.
std::optional<bool> EditorView::previewKey(QKeyEvent* ev, bool shift)
{
    const Press k(ev);
    const double s = shift ? 1.0 : kFrame;
    switch (k.code) {
    case Qt::Key_Space:
        if (reel_->playing()) reel_->pause();
        else reel_->play();
        return true;
    case Qt::Key_Escape:
        inMark.reset();
        outMark.reset();
        return true;
    case Qt::Key_Home:
        reel_->seek(0);
        return true;
    case Qt::Key_End:
        reel_->seek(std::max(0.0, reel_->length() - 0.05));
        return true;
    case Qt::Key_Left:
        reel_->seek(reel_->t() - s);
        return true;
    case Qt::Key_Right:
        reel_->seek(reel_->t() + s);
        return true;
    case Qt::Key_Down:
        reel_->skip(true);
        return true;
    case Qt::Key_Up:
        reel_->skip(false);
        return true;
    default:
        break;
    }
    const QString& c = k.chars;
    if (c == QLatin1String("k")) { reel_->pause(); return true; }
    if (c == QLatin1String("l")) { reel_->play(); return true; }
    if (c == QLatin1String("j")) { reel_->skip(false); return true; }
    if (c == QLatin1String("?") || c == QLatin1String("/")) {
        if (hasKeyReference) showKeys = true;
        return true;
    }
    // With main0() at 5 and a length of 60, a reel position of 3 marks 0, 20 marks 15 and 70 marks
    // 60.
    if (c == QLatin1String("i") || c == QLatin1String("o")) {
        // The reel's position within the conversation part: the books before it map to 0,
        // the books after it to the conversation's length.
        const double v = std::max(0.0, std::min(reel_->t() - reel_->main0(), edit().length()));
        if (c == QLatin1String("i")) {
            inMark = v;
            // The newest mark wins: with out at 15, setting in at 20 drops the out mark, so the
            // pair is never empty or reversed here. The out branch does the same to the in mark.
            if (outMark && *inMark >= *outMark) outMark.reset();
        } else {
            outMark = v;
            if (inMark && *inMark >= *outMark) inMark.reset();
        }
        if (canCut()) exportScope = QStringLiteral("range");
        return true;
    }
    return std::nullopt;
}

// For a programme of length 100 with no zoom set, the scale is taken as 11.8, and a step in stores
// 18.88. Stepping out gives 11.8 again, and another step gives 7.375, which spans 737.5 points,
// under 900, so the zoom is cleared and the timeline fits again.
void EditorView::zoomTimeline(double by)
{
    const double len = edit().length();
    // Without a zoom the timeline fits the programme; its scale is estimated at 1180 points.
    const double current = tlZoom ? *tlZoom : (len >= 1 ? std::max(1180 / len, 0.5) : 1180.0);
    const double z = std::min(current * by, 240.0);
    // Written as a negated test so that a value that is not a number also clears the zoom. The 900
    // test applies only when zooming out, so zooming in on a short programme is kept.
    if (!(z >= 0.5)) tlZoom.reset();
    else if (by < 1 && len * z < 900) tlZoom.reset();
    else tlZoom = z;
    // scroll() sends no signal itself and relies on this one. A zoom made through key() is
    // announced again there.
    emit stateChanged();
}

bool EditorView::scroll(QWheelEvent* e)
{
    if (stage != Stage::Edit) return false;
    // Alt is the zoom modifier; desktops often keep Alt+wheel for themselves, so Ctrl works too.
    const bool alt = e->modifiers() & Qt::AltModifier;
    if (!alt && !(e->modifiers() & Qt::ControlModifier)) return false;
    // Over the canvas, Ctrl and the wheel zoom the camera being reframed instead.
    if (!alt && canvas_ && canvas_->isVisible()) {
        const QWidget* pic = canvas_->preview();
        if (pic->rect().contains(pic->mapFromGlobal(e->globalPosition()).toPoint())) return false;
    }
    // Trackpads report pixels; an ordinary wheel reports angle only, 120 units per usual notch, so
    // one notch becomes a dy of 1.
    const bool precise = !e->pixelDelta().isNull();
    double dy = precise ? e->pixelDelta().y() : e->angleDelta().y() / 120.0;
    // Some platforms turn Alt+wheel into a sideways turn; a wheel (not a trackpad) has no
    // sideways swipe, so its turn still counts.
    if (dy == 0 && !precise && alt) dy = e->angleDelta().x() / 120.0;
    if (dy == 0) return false;
    // A power makes equal turns in opposite directions cancel. One wheel notch gives 1.012 to the
    // 6th, about 1.074, and ten trackpad pixels about 1.127.
    zoomTimeline(std::pow(1.012, dy * (precise ? 1 : 6)));
    return true;
}

} // namespace sk
