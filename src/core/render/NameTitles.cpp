/*
 * Builds animated titles that show a name and a role, as a layer tree plus a list of parts whose
 * poses are functions of local time and total duration. LTStyle::title() gathers texts, fonts,
 * colours and widths in a Build, sizes and places the root, then hands it to the builder of the
 * chosen style, which adds layers and parts. The finished title is either posed directly with
 * apply() or baked into keyframes with animate(); both evaluate the same pose functions. Typefaces
 * and styles come from tables indexed by enum value, so table and enum order must agree.
 */
#include "render/NameTitles.h"

#include "render/Colors.h"
#include "render/Renderer.h"
#include "util/Json.h"

#include <QFontDatabase>
#include <QTextBoundaryFinder>
#include <algorithm>
#include <cmath>

namespace sk {

// ---- Poses ------------------------------------------------------------------------------------

void showPose(const LTPart& part, const LTPose& p)
{
    if (!part.layer) return;
    part.layer->opacity = float(p.op);
    // `sc` scales both axes while `sx` stretches only the width, which lets a rule grow sideways
    // without getting thicker. animate() builds the same transform, so the two must be changed
    // together.
    part.layer->transform = Transform{p.tx, p.ty, p.sx * p.sc, p.sc, 0};
    // The mask is scaled in width only. The floor of 0.001 keeps its matrix invertible when
    // nothing is revealed yet.
    if (part.mask) part.mask->transform = Transform::scale(std::max(p.reveal, 0.001), 1);
}

// Poses the layers for one moment, `lt` seconds into a title lasting `dur`. Opacity and transform
// are overwritten whole on each call, so times may be visited in any order.
void LTTitle::apply(double lt, double dur) const
{
    for (const auto& part : parts) {
        if (part.pose) showPose(part, part.pose(lt, dur));
    }
}

// Picks the moments at which poses are baked: 30 per second through the entrance and again through
// the exit, with none in the still stretch between. For T = 5 that is 0 to 53/30, then 4.55 up to
// about 4.98, then 5 itself. The list is never empty: T = 0 gives the single time 0.
QList<double> LTTitle::sampleTimes(double T)
{
    QList<double> out;
    if (!std::isfinite(T)) T = 0;
    const double inEnd = std::min(T, 1.8);
    for (int k = 0; T > 0 && k / 30.0 < inEnd; ++k) out << k / 30.0;
    // The exit lasts 0.4 s and sampling starts 0.05 s ahead of it. Starting no earlier than 1.8
    // keeps the times ascending when a short title's exit overlaps its entrance.
    const double a = std::max(T - 0.4 - 0.05, 1.8);
    // fma rounds once, so the time compared with T is exactly the time stored.
    for (int j = 0; std::fma(double(j), 1.0 / 30.0, a) <= T; ++j) out << std::fma(double(j), 1.0 / 30.0, a);
    // Closes the list on T itself unless the loop already reached it, so the final pose is baked
    // without a duplicate time.
    if (out.isEmpty() || T > out.back()) out << T;
    return out;
}

// Bakes the poses into keyframe animations that start at `from` and last `length` seconds. A
// length that is not finite counts as 0, which leaves one keyframe.
void LTTitle::animate(double from, double length) const
{
    const double T = std::isfinite(length) ? length : 0;
    const QList<double> samples = sampleTimes(T);
    QList<double> keyTimes;
    keyTimes.reserve(samples.size());
    // Key times are fractions of the duration; the floor of 0.01 avoids dividing by zero for an
    // empty title.
    for (double t : samples) keyTimes << t / std::max(T, 0.01);
    auto animation = [&](const QString& keyPath, QList<AnimValue> values) {
        Animation a = Animation::keyframes(keyPath, std::move(values), keyTimes, from, T);
        a.removedOnCompletion = false;
        a.fill = FillMode::Both;
        // Keyed by property, so animating the same title again replaces its earlier animations
        // instead of piling up. The mask is a layer of its own, so its "transform" does not clash
        // with that of the part.
        a.key = keyPath;
        return a;
    };
    for (const auto& part : parts) {
        if (!part.layer || !part.pose) continue;
        QList<AnimValue> op, tf, mask;
        for (double t : samples) {
            const LTPose p = part.pose(t, T);
            // Rounded through float as in showPose(), so that baked and directly applied opacities
            // are equal.
            op << double(float(p.op));
            tf << Transform{p.tx, p.ty, p.sx * p.sc, p.sc, 0};
            mask << Transform::scale(std::max(p.reveal, 0.001), 1);
        }
        part.layer->addAnimation(animation("opacity", op));
        part.layer->addAnimation(animation("transform", tf));
        if (part.mask) part.mask->addAnimation(animation("transform", mask));
    }
}

// ---- Typefaces --------------------------------------------------------------------------------

namespace {

// One typeface: `raw` is the name matched in the JSON, `label` the display text, `family` the font
// family looked up. The rows are indexed by LTFont's value, and row 0 doubles as the fallback in
// family().
struct FaceRow {
    const char* raw;
    const char* label;
    const char* family;
};

// The one table of typefaces and the installed families that draw them.
constexpr FaceRow kFaces[] = {
    {"modern", "Modern", "Inter"},
    {"rounded", "Rounded", "Quicksand"},
    {"editorial", "Editorial", "EB Garamond"},
    {"mono", "Mono", "JetBrains Mono"},
    {"condensed", "Condensed", "Roboto Condensed"},
};

struct StyleRow {
    const char* raw;
    const char* label;
};

// Indexed by LTStyle's value, so a row may not move without the enum. Raw name and label can
// differ: "type" is shown as Typewriter and "gradient" as Shimmer.
constexpr StyleRow kStyles[] = {
    {"slide", "Slide"}, {"glass", "Glass"},         {"wipe", "Wipe"},          {"pop", "Pop"},
    {"kinetic", "Kinetic"}, {"line", "Line"},       {"split", "Split"},        {"broadcast", "Broadcast"},
    {"neon", "Neon"},   {"type", "Typewriter"},     {"gradient", "Shimmer"},   {"stack", "Stack"},
};

bool familyInstalled(const QString& family)
{
    // Read once, on the first call. Fonts registered with the application after that are not
    // noticed, so they have to be loaded before the first title is built.
    static const QStringList installed = QFontDatabase::families();
    return installed.contains(family, Qt::CaseInsensitive);
}

} // namespace

const std::array<LTFont, 5>& LTFont::all()
{
    static const std::array<LTFont, 5> a{Modern, Rounded, Editorial, Mono, Condensed};
    return a;
}

std::optional<LTFont> LTFont::fromRawValue(const QString& raw)
{
    for (int i = 0; i < 5; ++i)
        if (raw == QLatin1String(kFaces[i].raw)) return LTFont(Value(i));
    return std::nullopt;
}

// The row's choice comes before the house's. An unknown name in the row gives Modern straight
// away; the house is asked only when the row yields no string.
LTFont LTFont::of(const QJsonObject& row, const QJsonObject& house)
{
    std::optional<QString> s = str(row.value("macFont"));
    if (!s) s = str(house.value("macFont"));
    if (!s) return Modern;
    return fromRawValue(*s).value_or(Modern);
}

QString LTFont::rawValue() const { return QLatin1String(kFaces[v_].raw); }
QString LTFont::label() const { return QLatin1String(kFaces[v_].label); }

QString LTFont::family() const
{
    const QString f = QLatin1String(kFaces[v_].family);
    if (familyInstalled(f)) return f;
    // a face that is not installed falls back to the modern face, then to the default sans
    const QString modern = QLatin1String(kFaces[0].family);
    return familyInstalled(modern) ? modern : QFont().defaultFamily();
}

// Sizes pass through up to 2000; zero, negative, NaN and infinite sizes all become 0.001.
QFont LTFont::font(double size, QFont::Weight weight) const
{
    QFont f(family());
    // Qt refuses sizes of 0 or less; a tiny size keeps a collapsed title collapsed.
    f.setPointSizeF(std::isfinite(size) && size > 0.001 ? std::min(size, 2000.0) : 0.001);
    f.setWeight(weight);
    // Hinting would fit glyphs to the pixel grid of one size, while titles are measured once and
    // then drawn under changing scales.
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

// ---- Styles -----------------------------------------------------------------------------------

const std::array<LTStyle, 12>& LTStyle::all()
{
    static const std::array<LTStyle, 12> a{Slide, Glass, Wipe, Pop, Kinetic, Line,
                                           Split, Broadcast, Neon, Type, Gradient, Stack};
    return a;
}

std::optional<LTStyle> LTStyle::fromRawValue(const QString& raw)
{
    for (int i = 0; i < 12; ++i)
        if (raw == QLatin1String(kStyles[i].raw)) return LTStyle(Value(i));
    return std::nullopt;
}

// The style for a row of type "lt", or none. Unlike the typeface there is no default: an unknown
// name in the row gives none, and the house style is not tried in its place.
std::optional<LTStyle> LTStyle::of(const Overlay& row, const QJsonObject& house)
{
    if (row.type() != "lt") return std::nullopt;
    if (auto s = str(row.j.value("macStyle"))) return fromRawValue(*s);
    if (auto s = str(house.value("macStyle"))) return fromRawValue(*s);
    return std::nullopt;
}

QString LTStyle::rawValue() const { return QLatin1String(kStyles[v_].raw); }
QString LTStyle::label() const { return QLatin1String(kStyles[v_].label); }

namespace NameTitle {

// A missing scale means 1, but one that is present and not a number gives 0, which collapses the
// title. Numbers are held to 0 to 10, so 12 becomes 10 and -1 becomes 0.
double scale(const QJsonObject& row)
{
    const auto it = row.constFind("scale");
    if (it == row.constEnd()) return 1;
    if (!it->isDouble()) return 0;
    const double s = it->toDouble();
    return std::isfinite(s) ? std::clamp(s, 0.0, 10.0) : 0;
}

QColor accent(const QJsonObject& row, const QJsonObject& house)
{
    const QString fallback = QStringLiteral("#8652ff");
    // Presence of the key decides, not its value: a row that has an "accent" hides the house
    // accent whatever the row's entry holds.
    if (row.contains("accent")) return Titles::color(row.value("accent"), fallback).toQColor();
    if (house.contains("accent")) return Titles::color(house.value("accent"), fallback).toQColor();
    return Titles::color(QJsonValue(), fallback).toQColor();
}

} // namespace NameTitle

namespace {

using Titles::grey;
using Titles::withAlpha;
QColor rgb(double r, double g, double b, double a = 1) { return QColor::fromRgbF(float(r), float(g), float(b), float(a)); }

double E(double x) { return ease(x); }

// Progress of a part that enters after `d` over `L` seconds and leaves over the last 0.4 s.
double progress(double t, double T, double d, double L) { return std::min(E((t - d) / L), E((T - t) / 0.4)); }

QString firstCharacter(const QString& s)
{
    if (s.isEmpty()) return {};
    QTextBoundaryFinder f(QTextBoundaryFinder::Grapheme, s);
    // A grapheme can span several UTF-16 units, such as a letter with a combining accent or an
    // emoji; cutting at its boundary keeps it whole.
    const qsizetype end = f.toNextBoundary();
    return s.left(end > 0 ? end : 1);
}

// Everything a style's builder needs from the row.
struct Build {
    // title() fills this struct by position, so the order of the members matters. The row is held
    // by reference and must outlive the Build; the pose functions therefore capture plain values
    // and never the Build.
    const Overlay& row;
    double s;
    QString name, role;
    LTFont face;
    QFont nameFont, roleFont;
    QColor accent;
    std::optional<QColor> ink, fill;
    // Widths of name and role in `nameFont` and `roleFont`, and the larger of the two. A style
    // that draws in another font or in capitals may have to measure for itself.
    double nameW, roleW, M;

    QColor inkOr(QColor d) const { return ink.value_or(d); }
    QColor fillOr(QColor d) const { return fill.value_or(d); }
    // The secondary line's colour: the row's ink at alpha 0.72, else the default.
    QColor R(QColor d) const { return ink ? withAlpha(*ink, 0.72) : d; }

    LayerPtr text(const QString& str, const QFont& f, QColor c, double x, double y,
                  TextAlign align = TextAlign::Left) const
    {
        // The frame is larger than the measured text, because wrapping is on and a frame of the
        // exact width could break the line through rounding. At s = 1 a 40 point text 200 wide
        // gets 208 by 56.
        auto l = Layer::make(QRectF(x, y, textWidth(str, f) + 8 * s, f.pointSizeF() + 16 * s));
        l->text = TextContent{str, f, c, align, true, Truncation::None, 2};
        return l;
    }
};

LayerPtr plain(const QRectF& frame, QColor bg, double radius = 0)
{
    auto l = Layer::make(frame);
    l->background = bg;
    l->cornerRadius = radius;
    return l;
}

void shadow(Layer& l, QColor c, double opacity, double radius, QPointF offset)
{
    l.shadowColor = c;
    l.shadowOpacity = opacity;
    l.shadowRadius = radius;
    l.shadowOffset = offset;
}

// The size of a style's root, known before its layers are built. The margins belong to the offsets
// in the builders: for Slide, 76 is the text's left offset of 36 plus 40 on the right, so with s =
// 1 and M = 300 the box is 376 wide. Change the two together.
QSizeF boxSize(LTStyle style, const Build& b)
{
    const double s = b.s, M = b.M;
    switch (style.value()) {
    case LTStyle::Slide: return {76 * s + M, 108 * s};
    case LTStyle::Glass: return {94 * s + M, 108 * s};
    case LTStyle::Wipe: return {76 * s + M, 108 * s};
    case LTStyle::Pop: return {136 * s + M, 96 * s};
    // The name is set larger here than `nameFont`, so it is measured again; the font must be the
    // one kinetic() uses.
    case LTStyle::Kinetic:
        return {20 * s + std::max(textWidth(b.name, b.face.font(60 * s, QFont::ExtraBold)), b.roleW), 128 * s};
    case LTStyle::Line: return {M + 40 * s, 120 * s};
    case LTStyle::Split: return {70 * s + M, 112 * s};
    // Name and role stand side by side, so their widths add up instead of the wider one deciding.
    // Both are measured in capitals, as broadcast() draws them.
    case LTStyle::Broadcast:
        return {textWidth(b.name.toUpper(), b.face.font(40 * s, QFont::ExtraBold))
                    + textWidth(b.role.toUpper(), b.roleFont) + 150 * s,
                84 * s};
    case LTStyle::Neon: return {80 * s + M, 110 * s};
    case LTStyle::Type: return {70 * s + M, 108 * s};
    case LTStyle::Gradient: return {80 * s + M, 108 * s};
    case LTStyle::Stack: return {60 * s + M, 120 * s};
    }
    return {76 * s + M, 108 * s};
}

void slide(LTTitle& t, const Build& b, double W, double H)
{
    const double s = b.s;
    auto& root = *t.root;
    root.background = b.fillOr(grey(1, 0.96));
    root.cornerRadius = 10 * s;
    root.add(plain(QRectF(0, 0, 10 * s, H), b.accent));
    root.add(b.text(b.name, b.nameFont, b.inkOr(grey(0.08)), 36 * s, 14 * s));
    root.add(b.text(b.role, b.roleFont, b.R(grey(0.38)), 36 * s, 62 * s));
    // The whole card is one part: at v = 0.5 it is half opaque and 35 units left of its place.
    // Since progress() falls again at the end, it leaves the way it came.
    t.parts.push_back({t.root, nullptr, [](double t, double T) {
                           const double v = progress(t, T, 0, 0.55);
                           LTPose p;
                           p.op = v;
                           p.tx = -70 * (1 - v);
                           return p;
                       }});
    Q_UNUSED(W);
}

void glass(LTTitle& t, const Build& b, double W, double H)
{
    const double s = b.s;
    auto& root = *t.root;
    auto plate = Layer::make(QRectF(0, 0, W, H));
    Gradient g;
    // A fill colour replaces the default dark pair: it is used at alpha 0.85 for the first stop
    // and in a shaded form for the second.
    if (b.fill) {
        g.colors = {withAlpha(*b.fill, 0.85),
                    Titles::shade(Titles::Rgba{b.fill->redF(), b.fill->greenF(), b.fill->blueF(), 1}, 0.6).toQColor()};
    } else {
        g.colors = {rgb(0.16, 0.15, 0.22, 0.82), rgb(0.06, 0.06, 0.09, 0.72)};
    }
    plate->gradient = g;
    plate->cornerRadius = 22 * s;
    plate->borderColor = grey(1, 0.22);
    plate->borderWidth = 1.5 * s;
    root.add(plate);
    shadow(root, Qt::black, 0.45, 24 * s, QPointF(0, 10 * s));
    // Half the side as radius turns the square into a disc, centred vertically: with s = 1 and H =
    // 108 it sits at y = 45.
    auto dot = plain(QRectF(24 * s, (H - 18 * s) / 2, 18 * s, 18 * s), b.accent, 9 * s);
    dot->shadowColor = b.accent;
    dot->shadowOpacity = 0.9;
    dot->shadowRadius = 10 * s;
    root.add(dot);
    root.add(b.text(b.name, b.nameFont, b.inkOr(grey(1)), 54 * s, 14 * s));
    root.add(b.text(b.role, b.roleFont, b.R(grey(1, 0.68)), 54 * s, 62 * s));
    t.parts.push_back({t.root, nullptr, [](double t, double T) {
                           const double v = progress(t, T, 0, 0.55);
                           LTPose p;
                           // The card rises 36 units while growing from 0.96 to full size. The
                           // root's anchor is its centre, so it grows evenly to all sides.
                           p.op = v;
                           p.ty = 36 * (1 - v);
                           p.sc = 0.96 + 0.04 * v;
                           return p;
                       }});
}

void pop(LTTitle& t, const Build& b, double W, double H)
{
    const double s = b.s;
    auto& root = *t.root;
    root.background = b.fillOr(grey(1, 0.97));
    // Half the height as radius gives fully round ends.
    root.cornerRadius = H / 2;
    shadow(root, Qt::black, 0.35, 18 * s, QPointF(0, 8 * s));
    auto circle = plain(QRectF(12 * s, (H - 72 * s) / 2, 72 * s, 72 * s), b.accent, 36 * s);
    const QFont initialFont = b.face.font(36 * s, QFont::ExtraBold);
    // Placed in the circle's own coordinates; a frame as wide as the circle lets the centred
    // alignment do the horizontal placing.
    auto initial = Layer::make(QRectF(0, 12 * s, 72 * s, initialFont.pointSizeF() + 16 * s));
    initial->text = TextContent{firstCharacter(b.name).toUpper(), initialFont, grey(1), TextAlign::Center, true,
                                Truncation::None, 2};
    circle->add(initial);
    root.add(circle);
    root.add(b.text(b.name, b.face.font(38 * s, QFont::Bold), b.inkOr(grey(0.08)), 96 * s, 10 * s));
    root.add(b.text(b.role, b.face.font(24 * s, QFont::Medium), b.R(grey(0.4)), 96 * s, 54 * s));
    t.parts.push_back({t.root, nullptr, [](double t, double T) {
                           const double p = clamp01(t / 0.55), q = clamp01((T - t) / 0.4);
                           // A cubic that starts at 0, overshoots and settles at 1. It peaks at
                           // about 1.1 near p = 0.58, roughly 0.32 s in, where the scale before
                           // the exit reaches 0.55 + 0.45 * 1.1 = 1.045.
                           const double back = 1 + 2.70158 * std::pow(p - 1, 3) + 1.70158 * std::pow(p - 1, 2);
                           LTPose pose;
                           // The factor 4 ends the fade early: the badge is opaque once p reaches
                           // 0.25, about 0.14 s in, so the bounce is seen in full. On the way out
                           // it fades in the last 0.1 s.
                           pose.op = clamp01(4 * std::min(p, q));
                           pose.sc = std::max(0.55 + 0.45 * std::min(back, 2.0) * E(q), 0.01);
                           return pose;
                       }});
    Q_UNUSED(W);
}

void neon(LTTitle& t, const Build& b, double W, double H)
{
    const double s = b.s;
    auto panel = plain(QRectF(0, 0, W, H), b.fillOr(rgb(0.04, 0.03, 0.08, 0.9)), 16 * s);
    panel->borderColor = b.accent;
    panel->borderWidth = 2.5 * s;
    shadow(*panel, b.accent, 1, 18 * s, QPointF(0, 0));
    auto name = b.text(b.name, b.nameFont, b.inkOr(grey(1)), 32 * s, 14 * s);
    shadow(*name, b.accent, 1, 12 * s, QPointF(0, 0));
    auto role = b.text(b.role, b.roleFont, b.R(b.accent), 32 * s, 62 * s);
    // Name and role are children of the panel, so its flicker dims them as well, on top of their
    // own fades.
    panel->add(name);
    panel->add(role);
    t.root->add(panel);
    t.parts.push_back({panel, nullptr, [](double t, double T) {
                           // Eight brightness steps over the first half second, 16 per second: t =
                           // 0.15 gives floor(2.4) = 2 and so 0.15, t = 0.2 gives step 3 and so 1.
                           // From 0.5 s on the panel stays fully lit until the exit.
                           static constexpr double flicker[] = {0, 0.9, 0.15, 1, 0.35, 1, 0.7, 1};
                           double f = 1;
                           if (!(2 * t >= 1)) {
                               const double k = std::floor(16 * std::max(t, 0.0));
                               f = flicker[int(std::clamp(k, 0.0, 7.0))];
                           }
                           LTPose p;
                           p.op = std::min(E((T - t) / 0.4), f);
                           return p;
                       }});
    // Held back until 0.4 s, when the flicker is nearly over; the role follows at 0.55 s.
    t.parts.push_back({name, nullptr, [](double t, double T) {
                           LTPose p;
                           p.op = progress(t, T, 0.4, 0.35);
                           return p;
                       }});
    t.parts.push_back({role, nullptr, [](double t, double T) {
                           const double v = progress(t, T, 0.55, 0.4);
                           LTPose p;
                           p.op = v;
                           p.ty = 10 * (1 - v);
                           return p;
                       }});
}

void gradient(LTTitle& t, const Build& b, double W, double H)
{
    const double s = b.s;
    auto& root = *t.root;
    const QColor fill = b.fillOr(b.accent);
    auto plate = Layer::make(QRectF(0, 0, W, H));
    plate->gradient = Gradient{
        {fill, Titles::shade(Titles::Rgba{fill.redF(), fill.greenF(), fill.blueF(), 1}, 0.55).toQColor()},
        {},
        {0, 0.5},
        {1, 0.5}};
    plate->cornerRadius = H / 2;
    // Clips the moving band to the rounded plate. The texts go into the root after the plate, not
    // into it, so the band passes behind them.
    plate->masksToBounds = true;
    root.add(plate);
    shadow(root, b.accent, 0.5, 20 * s, QPointF(0, 8 * s));
    root.add(b.text(b.name, b.nameFont, b.inkOr(grey(1)), 40 * s, 14 * s));
    root.add(b.text(b.role, b.roleFont, b.R(grey(1, 0.82)), 40 * s, 62 * s));
    // Parked out of sight: it spans -160 * s to -20 * s, left of the plate's edge.
    auto band = Layer::make(QRectF(-160 * s, 0, 140 * s, H));
    band->gradient = Gradient{{grey(1, 0), grey(1, 0.45), grey(1, 0)}, {}, {0, 0.5}, {1, 0.5}};
    plate->add(band);
    t.parts.push_back({t.root, nullptr, [](double t, double T) {
                           const double v = progress(t, T, 0, 0.55);
                           LTPose p;
                           p.op = v;
                           p.ty = 28 * (1 - v);
                           p.sc = 0.97 + 0.03 * v;
                           return p;
                       }});
    // The travel that takes the band from left of the plate to beyond its right edge: with W = 400
    // and s = 1 it goes from x = -160 to 560.
    const double A = W + 320 * s;
    t.parts.push_back({band, nullptr, [A](double t, double) {
                           // One sweep between 0.45 s and 1.25 s, hidden before and after. It runs
                           // on local time alone and ignores the title's duration.
                           const double x = (t - 0.45) / 0.8;
                           LTPose p;
                           p.op = (x > 0 && x < 1) ? 1 : 0;
                           p.tx = A * E(x);
                           return p;
                       }});
}


// ---- Bar and letter styles --------------------------------------------------------------------

// The root of bar and letter styles: fully visible within 0.08 s, fading out over the last 0.25 s.
LTPose rootFade(double t, double T)
{
    LTPose p;
    p.op = clamp01(std::min(t / 0.08, (T - t) * 4));
    return p;
}

// A new opaque layer masking `l`, anchored at its left edge so its horizontal scale reveals it.
LayerPtr revealMask(const LayerPtr& l)
{
    auto m = Layer::make();
    m->background = Qt::white;
    // Scaling acts about the anchor, so with the anchor on the left edge a reveal of 0.5 on a
    // layer 300 wide shows its left 150.
    m->anchor = QPointF(0, 0.5);
    // The size is copied now and not followed later, so the layer must have its final bounds
    // before this call.
    m->bounds = QRectF(0, 0, l->bounds.width(), l->bounds.height());
    m->position = QPointF(0, l->bounds.height() / 2);
    l->mask = m;
    return m;
}

// A rule growing from its left end: anchored at (0, 0.5).
LayerPtr rule(double x, double midY, double w, double h, QColor c, double radius)
{
    auto l = Layer::make();
    l->background = c;
    l->cornerRadius = radius;
    l->anchor = QPointF(0, 0.5);
    l->bounds = QRectF(0, 0, w, h);
    l->position = QPointF(x, midY);
    return l;
}

// A part entering after d over L seconds; `shape` fills the pose from the progress v.
template <typename F> LTPart enter(LayerPtr layer, LayerPtr mask, double d, double L, F shape)
{
    // `shape` gets a fresh default pose each time and sets only the fields it moves. Delay, length
    // and shape are copied into the function, because it outlives the builder that made it.
    return {std::move(layer), std::move(mask), [d, L, shape](double t, double T) {
                LTPose p;
                shape(p, progress(t, T, d, L));
                return p;
            }};
}

void dropShadow(Layer& l, double s) { shadow(l, Qt::black, 0.55, 8 * s, QPointF(0, 2 * s)); }

void wipe(LTTitle& t, const Build& b, double W, double H)
{
    const double s = b.s;
    auto& root = *t.root;
    root.add(plain(QRectF(0, 0, W, 64 * s), b.accent));
    root.add(plain(QRectF(0, 64 * s, 0.86 * W, H - 64 * s), b.fillOr(grey(0.06, 0.92))));
    root.add(b.text(b.name.toUpper(), b.face.font(38 * s, QFont::ExtraBold), b.inkOr(grey(1)), 36 * s, 8 * s));
    root.add(b.text(b.role, b.face.font(24 * s, QFont::DemiBold), b.R(grey(1, 0.8)), 36 * s, 68 * s));
    // The mask sits on the root, so both bars and both texts are uncovered together from the left.
    auto mask = revealMask(t.root);
    t.parts.push_back({t.root, mask, [](double t, double T) {
                           const double p = clamp01(t / 0.55), q = clamp01((T - t) / 0.4);
                           LTPose pose;
                           // Opaque after a fifth of the entrance, 0.11 s, and fading only in the
                           // last 0.08 s, so the moving edge is what shows the title coming and
                           // going.
                           pose.op = clamp01(5 * std::min(p, q));
                           pose.reveal = std::min(E(p), E(q));
                           return pose;
                       }});
}

void line(LTTitle& t, const Build& b, double W, double H)
{
    const double s = b.s;
    auto& root = *t.root;
    // The texts slide inside clipping layers, which hide whatever is still outside. The name's
    // clip ends at 62 * s and the role's starts at 66 * s; the bar, centred on 64 * s and 4 * s
    // thick, fills the gap.
    auto nameClip = Layer::make(QRectF(0, 0, W, 62 * s));
    nameClip->masksToBounds = true;
    auto roleClip = Layer::make(QRectF(0, 66 * s, W, 50 * s));
    roleClip->masksToBounds = true;
    auto name = b.text(b.name, b.nameFont, b.inkOr(grey(1)), 4 * s, 6 * s);
    dropShadow(*name, s);
    auto role = b.text(b.role, b.roleFont, b.R(grey(1, 0.85)), 4 * s, 4 * s);
    dropShadow(*role, s);
    nameClip->add(name);
    roleClip->add(role);
    root.add(nameClip);
    root.add(roleClip);
    auto bar = rule(0, 64 * s, W - 20 * s, 4 * s, b.accent, 2 * s);
    root.add(bar);
    t.parts.push_back({t.root, nullptr, rootFade});
    t.parts.push_back(enter(bar, nullptr, 0, 0.5, [](LTPose& p, double v) { p.sx = std::max(v, 0.001); }));
    // The name moves up from the side of the bar and the role, a little later, moves down from it,
    // so both seem to come out of the line.
    t.parts.push_back(enter(name, nullptr, 0.2, 0.55, [](LTPose& p, double v) { p.ty = 62 * (1 - v); }));
    t.parts.push_back(enter(role, nullptr, 0.32, 0.55, [](LTPose& p, double v) { p.ty = -50 * (1 - v); }));
    Q_UNUSED(H);
}

void split(LTTitle& t, const Build& b, double W, double H)
{
    const double s = b.s;
    // The plate is fitted to its own text, with 24 * s on either side, so name and role plates
    // usually differ in width.
    auto namePlate = plain(QRectF(0, 0, b.nameW + 48 * s, 64 * s), b.fillOr(grey(1, 0.97)), 6 * s);
    namePlate->add(b.text(b.name, b.nameFont, b.inkOr(grey(0.08)), 24 * s, 6 * s));
    auto rolePlate = plain(QRectF(22 * s, 66 * s, b.roleW + 40 * s, 44 * s), b.accent, 6 * s);
    rolePlate->add(b.text(b.role, b.roleFont, b.R(grey(1)), 20 * s, 4 * s));
    t.root->add(namePlate);
    t.root->add(rolePlate);
    t.parts.push_back({t.root, nullptr, rootFade});
    // The plates enter from opposite sides, the role 0.12 s after the name. Their texts are
    // children and travel with them.
    t.parts.push_back(enter(namePlate, nullptr, 0, 0.55, [](LTPose& p, double v) {
        p.op = v;
        p.tx = -90 * (1 - v);
    }));
    t.parts.push_back(enter(rolePlate, nullptr, 0.12, 0.55, [](LTPose& p, double v) {
        p.op = v;
        p.tx = 90 * (1 - v);
    }));
    Q_UNUSED(W);
    Q_UNUSED(H);
}

void stack(LTTitle& t, const Build& b, double W, double H)
{
    const double s = b.s;
    auto namePlate = plain(QRectF(0, 0, b.nameW + 44 * s, 64 * s), b.fillOr(grey(1, 0.97)));
    auto name = b.text(b.name, b.nameFont, b.inkOr(grey(0.08)), 22 * s, 6 * s);
    namePlate->add(name);
    auto rolePlate = plain(QRectF(0, 64 * s, b.roleW + 40 * s, 46 * s), b.accent);
    auto role = b.text(b.role, b.roleFont, b.R(grey(1)), 20 * s, 5 * s);
    rolePlate->add(role);
    t.root->add(namePlate);
    t.root->add(rolePlate);
    // Two movements overlap: a plate is uncovered by its mask while the text inside slides 18
    // units to its place, starting 0.1 s later. They are separate parts on separate layers, so
    // neither overwrites the other's transform.
    auto reveal = [](LTPose& p, double v) { p.reveal = std::max(v, 0.001); };
    auto nudge = [](LTPose& p, double v) { p.tx = -18 * (1 - v); };
    t.parts.push_back({t.root, nullptr, rootFade});
    t.parts.push_back(enter(namePlate, revealMask(namePlate), 0, 0.4, reveal));
    t.parts.push_back(enter(rolePlate, revealMask(rolePlate), 0.18, 0.4, reveal));
    t.parts.push_back(enter(name, nullptr, 0.1, 0.55, nudge));
    t.parts.push_back(enter(role, nullptr, 0.28, 0.55, nudge));
    Q_UNUSED(W);
    Q_UNUSED(H);
}

void broadcast(LTTitle& t, const Build& b, double W, double H)
{
    const double s = b.s;
    auto& root = *t.root;
    // Capitals are made before measuring, because they are wider than the typed text and the tag
    // and the name's offset both depend on the width.
    const QString upperRole = b.role.toUpper();
    const double U = textWidth(upperRole, b.roleFont);
    auto band = plain(QRectF(0, 0, W, 76 * s), b.fillOr(grey(0.05, 0.94)));
    // Centred on 78.5 * s and 5 * s thick, so its top edge meets the band's bottom edge at 76 * s.
    auto underline = rule(0, 78.5 * s, W, 5 * s, b.accent, 0);
    // Has 22 * s of room on both sides of the role; the name starts 26 * s after it. The tag has
    // no part of its own and appears with the root's fade, while only the text in it drops into
    // place.
    auto tag = plain(QRectF(0, 0, 44 * s + U, 76 * s), b.accent);
    auto role = b.text(upperRole, b.roleFont, b.R(grey(1)), 22 * s, 20 * s);
    tag->add(role);
    auto name = b.text(b.name.toUpper(), b.face.font(40 * s, QFont::ExtraBold), b.inkOr(grey(1)), 70 * s + U, 12 * s);
    root.add(band);
    root.add(underline);
    root.add(tag);
    root.add(name);
    t.parts.push_back({t.root, nullptr, rootFade});
    t.parts.push_back(enter(band, revealMask(band), 0, 0.45, [](LTPose& p, double v) { p.reveal = std::max(v, 0.001); }));
    t.parts.push_back(enter(underline, nullptr, 0.1, 0.5, [](LTPose& p, double v) { p.sx = std::max(v, 0.001); }));
    t.parts.push_back(enter(role, nullptr, 0.2, 0.4, [](LTPose& p, double v) {
        p.op = v;
        p.ty = -30 * (1 - v);
    }));
    t.parts.push_back(enter(name, nullptr, 0.3, 0.55, [](LTPose& p, double v) {
        p.op = v;
        p.tx = -40 * (1 - v);
    }));
    Q_UNUSED(H);
}

// The visible characters of a name: each user-perceived character except a single blank, with
// the width of the name before it in `font`.
struct Letter {
    QString text;
    double prefix;
};

// Splits a name into the pieces that are animated one by one. A blank makes no piece, but its
// width counts in the next prefix: in "A B" the B starts at the width of "A ".
std::vector<Letter> letters(const QString& name, const QFont& font)
{
    std::vector<Letter> out;
    // Each prefix is measured on its own (no kerning with the letter after it); a name too long
    // to show whole is measured in one pass instead, so a pasted wall of text stays cheap.
    constexpr qsizetype kExactUpTo = 256;
    const QList<double> before = name.size() > kExactUpTo ? prefixWidths(name, font) : QList<double>{};
    QTextBoundaryFinder f(QTextBoundaryFinder::Grapheme, name);
    qsizetype start = 0;
    while (start < name.size()) {
        qsizetype next = f.toNextBoundary();
        // Guarantees progress: when the finder reports no further boundary, the rest of the name
        // becomes one last piece and the loop ends.
        if (next <= start) next = name.size();
        const QString ch = name.mid(start, next - start);
        if (ch != QLatin1String(" "))
            out.push_back({ch, before.isEmpty() ? textWidth(name.left(start), font) : before.value(start)});
        start = next;
    }
    return out;
}

void kinetic(LTTitle& t, const Build& b, double W, double H)
{
    const double s = b.s;
    auto& root = *t.root;
    const QFont letterFont = b.face.font(60 * s, QFont::ExtraBold);
    const QColor ink = b.inkOr(grey(1));
    const auto run = letters(b.name, letterFont);
    std::vector<LayerPtr> layers;
    for (const Letter& l : run) {
        // Each letter is placed at the width of the text before it, so the separate layers line up
        // as one word.
        auto layer = b.text(l.text, letterFont, ink, l.prefix, 0);
        dropShadow(*layer, s);
        root.add(layer);
        layers.push_back(layer);
    }
    auto bar = rule(2 * s, 87 * s, std::min(textWidth(b.name, letterFont), W - 20 * s), 6 * s, b.accent, 3 * s);
    root.add(bar);
    auto role = b.text(b.role, b.roleFont, b.R(grey(1)), 2 * s, 94 * s);
    dropShadow(*role, s);
    root.add(role);
    t.parts.push_back({t.root, nullptr, rootFade});
    // Letters start 0.035 s apart, so the eleventh begins at 0.35 s.
    for (size_t i = 0; i < layers.size(); ++i) {
        t.parts.push_back(enter(layers[i], nullptr, 0.035 * double(i), 0.45, [](LTPose& p, double v) {
            p.op = v;
            p.ty = 40 * (1 - v);
        }));
    }
    t.parts.push_back(enter(bar, nullptr, 0.15, 0.55, [](LTPose& p, double v) { p.sx = std::max(v, 0.001); }));
    // Waits for the letters: with 8 of them the role starts at 0.38 s.
    t.parts.push_back(enter(role, nullptr, 0.035 * double(run.size()) + 0.1, 0.55, [](LTPose& p, double v) {
        p.op = v;
        p.tx = -24 * (1 - v);
    }));
    Q_UNUSED(H);
}

void typewriter(LTTitle& t, const Build& b, double W, double H)
{
    const double s = b.s;
    auto& root = *t.root;
    const QColor ink = b.inkOr(grey(1));
    const auto run = letters(b.name, b.nameFont);
    const int n = int(run.size());
    // Letter i appears at 0.3 + 0.055 * i; with 10 letters typing ends at 0.85 s, which is also
    // when the role begins to enter.
    const double start = 0.3, step = 0.055, end = start + step * n;

    // The background is a layer beside the letters, not their parent, so its reveal mask does not
    // cut into the text.
    auto plate = plain(QRectF(0, 0, W, H), b.fillOr(grey(0.06, 0.88)), 12 * s);
    root.add(plate);
    std::vector<LayerPtr> layers;
    QList<double> positions;
    for (const Letter& l : run) {
        auto layer = b.text(l.text, b.nameFont, ink, 32 * s + l.prefix, 14 * s);
        root.add(layer);
        layers.push_back(layer);
        positions << l.prefix;
    }
    // One more entry than there are letters: the full width is where the caret rests after the
    // last one. An empty name leaves just this entry.
    positions << textWidth(b.name, b.nameFont);
    Q_ASSERT(positions.size() == n + 1);
    auto caret = plain(QRectF(32 * s, 20 * s, 4 * s, 42 * s), b.accent, 2 * s);
    root.add(caret);
    auto role = b.text(b.role, b.roleFont, b.R(grey(1, 0.7)), 32 * s, 62 * s);
    root.add(role);

    t.parts.push_back({t.root, nullptr, rootFade});
    t.parts.push_back(enter(plate, revealMask(plate), 0, 0.3, [](LTPose& p, double v) { p.reveal = std::max(v, 0.001); }));
    for (int i = 0; i < n; ++i) {
        t.parts.push_back({layers[size_t(i)], nullptr, [start, i, step](double t, double T) {
                               // Letters switch on without a fade, as if typed, and fade over the
                               // last 0.4 s. Past the end `o` turns negative, and the check below
                               // keeps the opacity at 0.
                               const double o = std::min((T - t) / 0.4, 1.0);
                               LTPose p;
                               p.op = (t >= start + step * i && o >= 0) ? o : 0;
                               return p;
                           }});
    }
    // Captures copies of the positions and timings, since these locals are gone by the time the
    // pose is evaluated.
    t.parts.push_back({caret, nullptr, [positions, start, step, end, n](double t, double T) {
                           LTPose p;
                           if (!(t >= start)) {
                               p.op = 0;
                               p.tx = 2;
                               return p;
                           }
                           // The caret stands before the next letter to come: at t = 0.45, k is
                           // floor(2.73) = 2, three letters are showing and index 3 is used. The
                           // clamp to n holds it after the last letter.
                           const double k = std::floor((t - start) / step);
                           const int index = int(std::clamp(std::min(k + 1, double(n)), 0.0, double(n)));
                           p.tx = positions[index] + 2;
                           double blink = 1;
                           // Steady while typing and 0.3 s beyond, then it changes about every
                           // 0.42 s: t = 2 gives floor(4.8) = 4, shown, and t = 2.2 gives 5,
                           // hidden.
                           if (!(t < end + 0.3)) blink = (qint64(std::floor(2.4 * t)) % 2 != 0) ? 0 : 1;
                           p.op = clamp01((T - t) / 0.4) * blink;
                           return p;
                       }});
    t.parts.push_back(enter(role, nullptr, end, 0.35, [](LTPose& p, double v) {
        p.op = v;
        p.ty = 8 * (1 - v);
    }));
}

} // namespace

// Builds the title for a canvas of `size`, inside `tile` if one is given. The order is fixed:
// fonts give the text widths, the widths give the box, the box gives the place, and only then does
// the style's builder fill the root.
LTTitle LTStyle::title(const Overlay& row, QSizeF size, std::optional<QRectF> tile, const QJsonObject& house) const
{
    const QJsonObject& j = row.j;
    const double s = NameTitle::scale(j);
    const LTFont face = LTFont::of(j, house);
    Build b{row,
            s,
            strOr(j, "name", {}).left(kMaxTextLength),
            strOr(j, "role", {}).left(kMaxTextLength),
            face,
            face.font(40 * s, QFont::Bold),
            face.font(26 * s, QFont::Medium),
            NameTitle::accent(j, house),
            {},
            {},
            0,
            0,
            0};
    if (auto c = row.ink()) b.ink = c->toQColor();
    if (auto c = row.fill()) b.fill = c->toQColor();
    b.nameW = textWidth(b.name, b.nameFont);
    b.roleW = textWidth(b.role, b.roleFont);
    b.M = std::max(b.nameW, b.roleW);

    const QSizeF box = boxSize(*this, b);
    const double W = box.width(), H = box.height();
    // An empty canvas counts as 1 by 1, which avoids the divisions by zero below.
    const double fw = size.width() > 0 ? size.width() : 1, fh = size.height() > 0 ? size.height() : 1;
    const QRectF container = tile ? QRectF(tile->x() / fw, tile->y() / fh, tile->width() / fw, tile->height() / fh)
                                  : QRectF(0, 0, 1, 1);
    // Placement works in fractions of the canvas: on 1920 by 1080 a box of 480 by 108 goes in as
    // 0.25 by 0.1, and an x of 0.05 comes back as 96.
    const QRectF r = row.frame(QSizeF(W / fw, H / fh), container, 4);

    LTTitle t;
    // Only the origin is taken from the placed rectangle; the size stays the measured one that the
    // builder's offsets rely on.
    t.root = Layer::make(QRectF(r.x() * fw, r.y() * fh, W, H));
    t.root->name = rawValue();
    switch (v_) {
    case Glass: glass(t, b, W, H); break;
    case Pop: pop(t, b, W, H); break;
    case Neon: neon(t, b, W, H); break;
    case Gradient: gradient(t, b, W, H); break;
    case Wipe: wipe(t, b, W, H); break;
    case Line: line(t, b, W, H); break;
    case Split: split(t, b, W, H); break;
    case Stack: stack(t, b, W, H); break;
    case Broadcast: broadcast(t, b, W, H); break;
    case Kinetic: kinetic(t, b, W, H); break;
    case Type: typewriter(t, b, W, H); break;
    case Slide: slide(t, b, W, H); break;
    }
    return t;
}

} // namespace sk
