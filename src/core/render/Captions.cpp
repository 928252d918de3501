/*
 * Turns caption settings and transcript lines into layer trees and keeps the hosted tree from
 * being rebuilt needlessly. current() finds the line and word for a moment, canvasKey() condenses
 * them with the settings into a string, and CaptionHost::update() calls its builder only when that
 * string differs from the last. layer() does the drawing work: it measures the words, breaks them
 * into rows and adds the look's box, band or highlights. FrameHost scales the result from its
 * authoring width to the width on screen, so a resize needs no rebuild.
 */
#include "render/Captions.h"

#include "render/Colors.h"
#include "render/Renderer.h"
#include "render/TitlesShow.h"
#include "util/Json.h"

#include <QJsonDocument>
#include <algorithm>
#include <cmath>

namespace sk::Captions {

Style Style::from(const QJsonObject& d)
{
    Style s;
    s.on = boolean(d.value(QStringLiteral("on"))).value_or(false);
    s.look = strOr(d, QStringLiteral("look"), QStringLiteral("shadow"));
    // A missing size keeps the default 1, a string gives 0 and 25 is cut to 10.
    const auto size = d.constFind(QStringLiteral("size"));
    if (size != d.constEnd()) {
        const double v = size->isDouble() ? size->toDouble() : 0;
        s.size = std::isfinite(v) ? std::clamp(v, 0.0, 10.0) : 0;
    }
    s.top = str(d.value(QStringLiteral("pos"))) == QStringLiteral("top");
    s.upper = boolean(d.value(QStringLiteral("upper"))).value_or(false);
    // The fallback for a string that is not a colour: "ink" stored as "red" has fewer than six
    // characters and becomes this near-black, while a missing "ink" stays white.
    const QString dark = QStringLiteral("#0b0b0d");
    if (d.value(QStringLiteral("ink")).isString()) s.ink = Titles::color(d.value(QStringLiteral("ink")), dark).toQColor();
    if (d.value(QStringLiteral("fill")).isString()) {
        s.fill = Titles::color(d.value(QStringLiteral("fill")), dark).toQColor();
        // Stored colours carry no opacity and read as opaque, so the fill gets its own here;
        // without a stored fill the default's 0.72 stays.
        s.fill.setAlphaF(0.85f);
    }
    if (d.value(QStringLiteral("accent")).isString())
        s.accent = Titles::color(d.value(QStringLiteral("accent")), dark).toQColor();
    if (auto f = str(d.value(QStringLiteral("macFont")))) s.font = LTFont::fromRawValue(*f).value_or(LTFont::Modern);
    return s;
}

const std::array<Look, 4>& looks()
{
    // The ids are the strings that layer() and canvasKey() compare with Style::look, so the two
    // must change together. A look outside this table draws bare words, with no box, band, shadow
    // or highlight.
    static const std::array<Look, 4> table{{
        {"shadow", "Clean", "textformat"},
        {"box", "Box", "rectangle.fill"},
        {"bar", "Band", "rectangle.bottomthird.inset.filled"},
        {"words", "Word pop", "sparkles"},
    }};
    return table;
}

namespace {

LayerPtr wordLayer(const QString& text, const QFont& font, QColor colour, const QRectF& frame)
{
    auto l = Layer::make(frame);
    l->text = TextContent{text, font, colour, TextAlign::Left, true, Truncation::None, 2};
    return l;
}

LayerPtr plain(const QRectF& frame, QColor colour, double radius = 0)
{
    auto l = Layer::make(frame);
    l->background = colour;
    l->cornerRadius = radius;
    return l;
}

// One line of the block: indices into the words, and their width including the blanks between them
// but none at the end.
struct Row {
    QList<int> words;
    double width = 0;
};

} // namespace

LayerPtr layer(const QList<Titles::Word>& words, const Style& style, QSizeF size, std::optional<int> active, const TimeMap& at)
{
    const double W = std::isfinite(size.width()) ? size.width() : 0;
    const double H = std::isfinite(size.height()) ? size.height() : 0;
    const double z = style.size;
    const bool pop = style.look == QLatin1String("words");
    const bool bar = style.look == QLatin1String("bar");
    const double F = 46 * z;
    const QFont font = style.font.font(F, pop ? QFont::ExtraBold : QFont::DemiBold);

    const double blank = textWidth(QStringLiteral(" "), font);
    QStringList texts;
    QList<double> widths;
    // a transcript line is short; a runaway one is cut so layout stays bounded
    const qsizetype count = std::min<qsizetype>(words.size(), 400);
    for (qsizetype i = 0; i < count; ++i) {
        QString t = words[i].w.left(kMaxTextLength);
        // Done before measuring, since upper case can change a word's width and even its number of
        // letters.
        if (style.upper) t = t.toUpper();
        texts << t;
        widths << textWidth(t, font);
    }

    const double limit = (bar ? 0.86 : 0.76) * W;
    // Starting with one empty row keeps rows.back() valid for the first word. With no words it
    // stays empty, still counts in the block's height and is skipped when drawing.
    QList<Row> rows{Row{}};
    for (int i = 0; i < int(count); ++i) {
        Row& row = rows.back();
        const double advance = widths[i] + (row.words.isEmpty() ? 0 : blank);
        // On a 1920 wide frame the limit is 1459.2, so a row of 1400 cannot take a word of 80 plus
        // a blank of 12 and a new row begins. A word wider than the limit stays whole on a row of
        // its own. The reference `row` must not be used after the push_back, which may move the
        // rows.
        if (!row.words.isEmpty() && row.width + advance > limit) {
            rows.push_back(Row{{i}, widths[i]});
        } else {
            row.words << i;
            row.width += advance;
        }
    }

    const double L = 1.32 * F, P = 18 * z;
    double widest = 0;
    for (const Row& r : rows) widest = std::max(widest, r.width);
    const double blockW = widest + 2 * P;
    const double blockH = double(rows.size()) * L + 1.2 * P;
    // A bottom caption grows upwards from a fixed lower edge at 0.92 H. At size 1 on a height of
    // 1080, two rows make a block of 2 * 60.72 + 21.6 = 143.04, so its top is 993.6 - 143.04 =
    // 850.56.
    const double top = style.top ? 0.07 * H : 0.92 * H - blockH;

    auto root = Layer::make(QRectF(0, 0, W, H));
    root->name = QStringLiteral("caption");
    if (style.look == QLatin1String("box")) {
        root->add(plain(QRectF((W - blockW) / 2, top, blockW, blockH), style.fill, 14 * z));
    } else if (bar) {
        // The band runs on to the nearer edge of the frame, and the accent stripe lies along its
        // other edge, towards the picture.
        root->add(style.top ? plain(QRectF(0, 0, W, top + blockH), style.fill) : plain(QRectF(0, top, W, H - top), style.fill));
        root->add(plain(QRectF(0, style.top ? top + blockH - 4 * z : top, W, 4 * z), style.accent));
    }

    for (int r = 0; r < int(rows.size()); ++r) {
        const Row& row = rows[r];
        if (row.words.isEmpty()) continue;
        double x = (W - row.width) / 2;
        // 0.6 P is half of the 1.2 P added to the block's height, which centres the rows
        // vertically.
        const double rowTop = top + 0.6 * P + r * L;
        for (int i : row.words) {
            // The 4 extra points widen the layer only; x advances by the measured width, so word
            // spacing is unaffected.
            const QRectF frame(x, rowTop, widths[i] + 4, L);
            auto word = wordLayer(texts[i], font, style.ink, frame);
            root->add(word);
            if (pop) {
                // The uneven -2 offsets make up for those 4 points: the pill reaches 7 z + 2
                // beyond the measured text on both sides. The dark copy inside is moved back by
                // the same amounts, so it falls exactly on the word beneath.
                auto highlight = plain(frame.adjusted(-7 * z - 2, 4 * z, 7 * z - 2, -4 * z), style.accent, 10 * z);
                highlight->add(wordLayer(texts[i], font, QColor::fromRgbF(0.05f, 0.05f, 0.05f),
                                         QRectF(7 * z + 2, -4 * z, widths[i] + 4, L)));
                if (at) {
                    const Titles::Word& w = words[i];
                    // The highlight holds through a pause until the next word starts: a word
                    // ending at 1.2 before one starting at 1.5 stays lit to 1.5. If the next
                    // starts at 1.1, it still lasts to its own end at 1.2.
                    const double end = i + 1 < int(count) ? std::max(w.t1, words[i + 1].t0) : w.t1;
                    Titles::show(*highlight, at(w.t0), at(end), 0);
                } else {
                    highlight->opacity = active && *active == i ? 1 : 0;
                }
                root->add(highlight);
            } else if (style.look == QLatin1String("shadow")) {
                word->shadowColor = Qt::black;
                word->shadowOpacity = 0.95;
                word->shadowRadius = 7;
                word->shadowOffset = QPointF(0, 0);
            }
            x += widths[i] + blank;
        }
    }
    return root;
}

std::optional<Current> current(const QList<Titles::Line>& lines, double t)
{
    for (qsizetype i = lines.size() - 1; i >= 0; --i) {
        const Titles::Line& line = lines[i];
        if (!(line.t0 <= t)) continue;
        // Only the last started line is considered, so an earlier one that runs longer does not
        // come back. A line ending at 5.0 shows until just before 5.2, unless another starts
        // sooner. The scan relies on lines being ordered by start.
        if (t >= line.t1 + 0.2) return std::nullopt;
        Current c{int(i), std::nullopt};
        for (qsizetype k = line.words.size() - 1; k >= 0; --k) {
            if (line.words[k].t0 <= t) {
                c.word = int(k);
                break;
            }
        }
        return c;
    }
    return std::nullopt;
}

QString canvasKey(const QJsonObject& captions, const QList<Titles::Line>& lines, double t)
{
    const auto c = current(lines, t);
    if (!c) return {};
    const Style style = Style::from(captions);
    QString key = QString::fromUtf8(QJsonDocument(captions).toJson(QJsonDocument::Compact));
    key += QStringLiteral("|%1|").arg(c->line);
    if (style.look == QLatin1String("words")) key += c->word ? QString::number(*c->word) : QStringLiteral("-");
    // the line's own words: a corrected transcript whose line keeps its index still redraws
    for (const Titles::Word& w : lines[c->line].words) key += QLatin1Char('|') + w.w;
    return key;
}

} // namespace sk::Captions

namespace sk {

const QList<Titles::Line>& CaptionCache::lines(const QJsonObject& words)
{
    // filled_ is needed for a first call with an empty dictionary, which equals the initial words_
    // and would otherwise skip the grouping. The returned reference shows new content after a call
    // with another transcript.
    if (!filled_ || words != words_) {
        words_ = words;
        lines_ = Titles::wordLines(words);
        filled_ = true;
    }
    return lines_;
}

FrameHost::FrameHost() : root_(Layer::make())
{
    root_->anchor = QPointF(0, 0);
    root_->name = QStringLiteral("frameHost");
}

bool FrameHost::setBase(double base)
{
    if (base == base_) return false;
    base_ = base;
    layout(bounds_);
    return true;
}

void FrameHost::layout(QSizeF bounds)
{
    bounds_ = bounds;
    root_->bounds = QRectF(QPointF(0, 0), bounds);
    root_->position = QPointF(0, 0);
    // A tree authored at 1920 in bounds 960 wide is scaled by 0.5.
    double k = bounds.width() / base_;
    if (!std::isfinite(k)) k = 1; // no usable base: show the layers at their authored size
    k = std::max(k, 0.01);
    root_->sublayerTransform = Transform::scale(k, k);
}

bool CaptionHost::update(const QString& key, double base, const std::function<LayerPtr()>& make)
{
    // The base is applied even when the key is unchanged, because it affects just the scale; such
    // a change is not reported as a rebuild.
    frame_.setBase(base);
    if (key == key_) return false;
    // Stored before make() runs, so a null result is remembered too and not asked for again until
    // the key changes.
    key_ = key;
    auto& subs = frame_.root()->sublayers;
    subs.clear();
    if (make) {
        if (LayerPtr l = make()) subs.push_back(l);
    }
    frame_.layout(QSizeF(frame_.root()->bounds.size()));
    return true;
}

} // namespace sk
