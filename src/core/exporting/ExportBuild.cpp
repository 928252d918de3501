// The programme build: books, recordings and b-roll clips on tracks, the video instructions of
// every book and shot span, and the overlay layer tree (cards, span layers, graphics, captions).
#include "exporting/ExportAudio.h"
#include "exporting/Exporter.h"
#include "media/Probe.h"
#include "project/Layouts.h"
#include "render/Animated.h"
#include "render/Books.h"
#include "render/Captions.h"
#include "render/Colors.h"
#include "render/NameTitles.h"
#include "render/OverlayLayers.h"
#include "render/Renderer.h"
#include "render/TitleCard.h"
#include "render/TitlesShow.h"
#include "render/TranscriptLines.h"
#include "util/Paths.h"
#include <QFileInfo>
#include <QImageReader>
#include <QJsonArray>
#include <algorithm>
#include <cmath>
#include <limits>

namespace sk::Exporter {

namespace {

// Both the instructions' background and the corner wedges fall back to this colour, so the wedges
// match the frame behind them when a shot's look has no `bg`.
const QString kBg = QString::fromLatin1(kDefaultBg);

// Gives nullopt without a folder, for an empty path, for one that resolveInside() does not
// resolve, and for something that is not a regular file. The callers in build() then skip that
// picture, clip or music row and carry on instead of failing the export.
std::optional<QString> existingInside(const std::optional<QString>& folder, const QString& rel)
{
    if (!folder || rel.isEmpty()) return std::nullopt;
    const auto p = resolveInside(*folder, rel);
    if (!p || !QFileInfo(*p).isFile()) return std::nullopt;
    return p;
}

// The fallback stands in for an absent key only. A key that is present but holds text, null or a
// non-finite number reads as 0: a caption `size` of "2" gives 0, which plainCaption() then clamps
// to 0.3, while no `size` at all gives 1.
double numberOr(const QJsonObject& o, const QString& key, double fallback)
{
    const QJsonValue v = o.value(key);
    if (v.isUndefined()) return fallback;
    const double d = v.isDouble() ? v.toDouble() : 0;
    return std::isfinite(d) ? d : 0;
}

QColor colorOf(const QJsonValue& v, const QString& fallback = kBg) { return Titles::color(v, fallback).toQColor(); }

// A picture read once per build.
struct Pictures {
    // Failed reads are kept too, as null images, so a broken file is tried once however many spans
    // use it. Callers test isNull() on what they get.
    QMap<QString, QImage> cache;
    QImage get(const QString& path)
    {
        if (cache.contains(path)) return cache.value(path);
        QImageReader r(path);
        // Must be set before read(): it turns the picture upright by the orientation stored in the
        // file, which QImageReader ignores by default.
        r.setAutoTransform(true);
        QImage img = r.read();
        cache.insert(path, img);
        return img;
    }
};

// Stands in when the builders have no `card`. It draws one centred text, the headline or else the
// title, over a flat colour, or over a dimming black when the book's video plays below.
LayerPtr plainCard(const Book& b, QSizeF size, bool overVideo)
{
    auto root = Layer::make(QRectF(QPointF(0, 0), size));
    root->name = QStringLiteral("card:") + b.key;
    if (overVideo) {
        double dim = numberOr(b.card, QStringLiteral("dimV"), 0);
        // A `dimV` that is absent, zero or negative means 0.45, an alpha of 115 out of 255. Larger
        // values stop at 0.9, so some of the video still shows through.
        root->background = QColor(0, 0, 0, int(std::round(255 * (dim > 0 ? std::min(dim, 0.9) : 0.45))));
    } else {
        root->background = colorOf(b.card.value(QStringLiteral("bg")));
    }
    QString text = b.card.value(QStringLiteral("headline")).toString();
    if (text.isEmpty()) text = b.card.value(QStringLiteral("title")).toString();
    if (!text.isEmpty()) {
        auto t = Layer::make(QRectF(size.width() * 0.08, size.height() * 0.4, size.width() * 0.84, size.height() * 0.2));
        TextContent tc;
        tc.string = text.left(200);
        tc.font = LTFont::of(b.card, {}).font(72, QFont::Bold);
        tc.color = b.card.contains(QStringLiteral("ink")) ? colorOf(b.card.value(QStringLiteral("ink")), "#ffffff")
                                                          : QColor(Qt::white);
        tc.align = TextAlign::Center;
        tc.wrapped = true;
        t->text = tc;
        root->add(t);
    }
    return root;
}

// Stands in when the builders have no `captionLayer`. The line is drawn as one still block, so the
// time map is not used; build() decides when the whole block is visible.
LayerPtr plainCaption(const CaptionLine& line, const QJsonObject& style, QSizeF size, const TimeMap&)
{
    QStringList words;
    for (const auto& w : line.words) words << w.w;
    QString text = words.join(' ');
    if (style.value(QStringLiteral("upper")).toBool()) text = text.toUpper();
    auto root = Layer::make(QRectF(QPointF(0, 0), size));
    root->name = QStringLiteral("caption");
    const double s = std::clamp(numberOr(style, QStringLiteral("size"), 1), 0.3, 3.0);
    const QFont font = LTFont::of(style, {}).font(46 * s, QFont::DemiBold);
    // Room for two text lines at 1.32 times the font size plus 9 pixels of padding above and
    // below, everything scaled by `s`. At s = 1 that is 121.44 + 18 = 139.44 pixels.
    const double w = size.width() * 0.76, h = 46 * s * 1.32 * 2 + 18 * s;
    const bool top = style.value(QStringLiteral("top")).toBool();
    // At the top the box's upper edge is fixed at 7 % of the height; at the bottom it is the lower
    // edge, at 92 %, so a larger caption grows towards the middle of the frame.
    const double y = top ? size.height() * 0.07 : size.height() * 0.92 - h;
    auto box = Layer::make(QRectF((size.width() - w) / 2, y, w, h));
    box->background = QColor(0, 0, 0, 150);
    box->cornerRadius = 14 * s;
    auto t = Layer::make(QRectF(18 * s, 9 * s, w - 36 * s, h - 18 * s));
    TextContent tc;
    tc.string = text.left(kMaxTextLength);
    tc.font = font;
    tc.color = style.contains(QStringLiteral("ink")) ? colorOf(style.value(QStringLiteral("ink")), "#ffffff") : QColor(Qt::white);
    tc.align = TextAlign::Center;
    tc.wrapped = true;
    t->text = tc;
    box->add(t);
    root->add(box);
    return root;
}

} // namespace

std::pair<std::vector<Book>, std::vector<Book>> books(const QJsonObject& doc, const std::optional<QString>& folder,
                                                      const std::optional<QString>& assets)
{
    // The same books, lengths and media as the preview's programme.
    const Titles::Books shared = Titles::books(doc, folder, assets);
    // Copies everything but the start time, which cannot be known here: build() sets it once the
    // lengths of the books and of the conversation are added up.
    const auto convert = [](const QList<Titles::Book>& in) {
        std::vector<Book> out;
        for (const Titles::Book& t : in) {
            Book b;
            b.key = t.key;
            b.dur = t.dur;
            b.video = t.video;
            b.card = t.card;
            b.image = t.image;
            out.push_back(std::move(b));
        }
        return out;
    };
    return {convert(shared.before), convert(shared.after)};
}

// Regroups the shared word lines into this namespace's type. The person id stays empty, because
// the lines are built from the words alone.
std::vector<CaptionLine> wordLines(const QJsonObject& words)
{
    std::vector<CaptionLine> out;
    for (const Titles::Line& l : Titles::wordLines(words)) {
        CaptionLine line{l.t0, l.t1, {}, {}};
        line.words.reserve(size_t(l.words.size()));
        for (const Titles::Word& w : l.words) line.words.push_back({w.t0, w.t1, w.w});
        out.push_back(std::move(line));
    }
    return out;
}

// Goes through Titles::Line so that the cutting rule is the shared one. That type is filled
// without the person id, so the id is taken from the input line again. The result's times are
// those of the kept line, and nullopt means that nothing of the line is played.
std::optional<CaptionLine> played(const CaptionLine& line, const Edit& edit)
{
    Titles::Line l{line.t0, line.t1, {}};
    for (const CaptionWord& w : line.words) l.words << Titles::Word{w.t0, w.t1, w.w};
    const std::optional<Titles::Line> kept = Titles::played(l, edit);
    if (!kept) return std::nullopt;
    CaptionLine out{kept->t0, kept->t1, line.pid, {}};
    for (const Titles::Word& w : kept->words) out.words.push_back({w.t0, w.t1, w.w});
    return out;
}

// Connects build() to the real drawing code. A member may also be left empty: build() tests each
// one before calling it and falls back to the plain card, the plain caption or wordLines(). Big
// titles and quotes have no plain form and are then left out.
Builders defaultBuilders()
{
    Builders b;
    b.card = [](const Book& book, QSizeF size, bool overVideo) -> LayerPtr {
        Titles::Book t;
        t.key = book.key;
        t.dur = book.dur;
        t.video = book.video;
        t.card = book.card;
        t.image = book.image;
        return Titles::card(t, size, overVideo);
    };
    b.bigTitle = [](const Overlay& o, QSizeF size, const QJsonObject& house) -> std::optional<LTTitle> {
        return Animated::bigTitle(o, size, house);
    };
    b.quote = [](const Overlay& o, QSizeF size, const QJsonObject& house) -> std::optional<LTTitle> {
        return Animated::quote(o, size, house);
    };
    b.quoteBox = [](const Overlay& o, QSizeF box, const QJsonObject& house) { return Animated::quoteBox(o, box, house); };
    b.captionLines = [](const QJsonObject& words) { return wordLines(words); };
    b.captionLayer = [](const CaptionLine& line, const QJsonObject& style, QSizeF size, const TimeMap& at) {
        QList<Titles::Word> words;
        words.reserve(qsizetype(line.words.size()));
        for (const CaptionWord& w : line.words) words.push_back({w.t0, w.t1, w.w});
        return Captions::layer(words, Captions::Style::from(style), size, std::nullopt, at);
    };
    return b;
}

namespace {

// Lays [0, dur) of a file on a track starting at `start` by repeating it.
void loop(Track& tr, double start, double dur, double fileDur)
{
    // Written as a negation so that NaN is refused along with zero and negative lengths. The track
    // then stays without segments, and the caller adds no track for it.
    if (!(fileDur > 0.001)) return;
    double q = 0;
    // With dur = 10 and a 4 s file the segments last 4, 4 and 2 seconds. A remainder of 0.01 s or
    // less is dropped, which also absorbs rounding in the sum.
    while (q < dur - 0.01) {
        const double len = std::min(dur - q, fileDur);
        tr.segments.push_back({fileTime(start + q), len, 0, 1});
        // The step is at least 0.01 s, so a file of only a few milliseconds cannot make the loop
        // produce an enormous number of segments.
        q += std::max(len, 0.01);
    }
}

// The corner picture is painted only in the wedges at each tile's corners: it is carried by
// small layers over those squares, so a frame blends a few thousand pixels, not the whole frame.
void cornerPieces(Layer& layer, const QImage& picture, const QList<QRectF>& tiles, double r)
{
    const QImage img = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QRect frame = img.rect();
    for (const QRectF& t : tiles) {
        // A rounded corner cannot be larger than half the tile, so the radius is capped per tile.
        // A tile without width or height gives 0 and needs no pieces.
        const double rr = std::min({r, t.width() / 2, t.height() / 2});
        if (!(rr > 0)) continue;
        // Each square starts one pixel outside the tile and reaches past the end of the curve, so
        // the antialiased edge is included. With rr = 20 and a tile whose left pixel is 100, n is
        // 22 and the square covers pixels 99 to 120.
        const int n = int(std::ceil(rr)) + 2;
        const QRect whole = t.toAlignedRect();
        const QRect squares[] = {QRect(whole.left() - 1, whole.top() - 1, n, n),
                                 QRect(whole.right() + 2 - n, whole.top() - 1, n, n),
                                 QRect(whole.left() - 1, whole.bottom() + 2 - n, n, n),
                                 QRect(whole.right() + 2 - n, whole.bottom() + 2 - n, n, n)};
        for (const QRect& q : squares) {
            // Tiles often touch the frame's edge, where the extra outer pixel falls outside the
            // picture. Such squares are trimmed, and those lying wholly outside are skipped.
            const QRect c = q & frame;
            if (c.isEmpty()) continue;
            auto piece = Layer::make(QRectF(c));
            piece->contents = img.copy(c);
            layer.add(piece);
        }
    }
}

// Cuts tiles (`over`, frame pixels, rounded by `r`) out of a layer placed with its top left at
// `origin`: what lies under those holes shows through (the cameras under a background picture,
// or under a graphic whose tile later places lie over, as on the canvas).
void keepOut(Layer& layer, QPointF origin, const QList<QRectF>& over, double r)
{
    if (over.isEmpty()) return;
    QPainterPath path;
    path.addRect(layer.bounds);
    for (const QRectF& t : over) {
        // The tiles are in frame pixels but the mask is in the layer's own coordinates. For a
        // layer placed at x = 900, a tile at x = 960 becomes a hole at x = 60.
        const QRectF local = t.translated(-origin);
        path.addRoundedRect(local, std::min(local.width() * 0.5, r), std::min(local.height() * 0.5, r));
    }
    auto mask = Layer::make(layer.bounds);
    Shape sh;
    sh.path = path;
    sh.fill = Qt::black;
    // The path holds the layer's full rectangle plus the tiles. Under the even-odd rule a point
    // inside the rectangle and one tile is enclosed twice and so stays unfilled, which makes the
    // tile a hole; a winding fill could cover it.
    sh.fillRule = FillRule::EvenOdd;
    mask->shape = sh;
    layer.mask = mask;
}

// What showGraphic() needs to know about a span's neighbours. `in` is the transition at this
// span's start and `next` the one at the following span's start. `t0` and `t1` are file seconds,
// with the opening books already added, and the two tile maps hold the graphics of the spans
// before and after.
struct SpanContext {
    std::optional<Transition> in, next;
    double t0 = 0, t1 = 0;
    Tiles previous, following;
};

// Times an in-tile graphic for one span: fades or slides with the span's transitions. A layer
// that fades out lives until its fade has ended.
void showGraphic(const LayerPtr& layer, const QString& id, const SpanContext& c, Layer& overlay)
{
    std::optional<std::pair<double, double>> fadeIn, fadeOut;
    if (c.in) {
        const double d = c.in->dur;
        // A dip uses its two halves in turn: the old span's graphics fade out in the first and the
        // new span's fade in during the second. A 0.6 s dip at second 10 fades this graphic in
        // from 10.3 to 10.6, even if the previous span showed it too.
        if (c.in->kind == QLatin1String("dip")) fadeIn = std::pair{c.t0 + d / 2, c.t0 + d};
        else if (c.previous.contains(id)) {
            const QRectF old = c.previous.value(id);
            if (old != layer->frame()) slide(*layer, old, c.t0, d);
        } else fadeIn = std::pair{c.t0, c.t0 + d};
    }
    // Without a fade-out the layer ends exactly at `t1`. When the next span shows the same
    // graphic, that span adds its own layer, which takes over from there and slides out of the old
    // tile if the place has changed.
    double end = c.t1;
    if (c.next) {
        const double g = c.next->dur;
        if (c.next->kind == QLatin1String("dip")) fadeOut = std::pair{c.t1, c.t1 + g / 2};
        else if (!c.following.contains(id)) fadeOut = std::pair{c.t1, c.t1 + g};
        // The fade-out runs after `t1`, during the next span's transition, so the visible time has
        // to be stretched to the fade's end or the graphic would vanish before it.
        if (fadeOut) end = fadeOut->second;
    }
    show(*layer, c.t0, end, fadeIn, fadeOut);
    overlay.add(layer);
}

} // namespace

// The order of the steps matters. Tracks are referred to by their index in `prog.tracks`, so
// entries are only appended. Spans are cut using the b-roll ranges, and layouts need the camera
// tracks, so both exist first. Layers added to the overlay later lie on top of earlier ones, which
// puts cards lowest, then span layers, graphics, captions and the dip to black.
Program build(const Edit& edit, const std::vector<Source>& sources, const Options& options)
{
    Program prog;
    const Builders& B = options.builders;
    prog.overlay = Layer::make(QRectF(0, 0, kWidth, kHeight));
    prog.overlay->name = QStringLiteral("overlay");
    Layer& overlay = *prog.overlay;
    Pictures pictures;

    // Books and the start of the conversation.
    auto [before, after] = books(edit.doc, options.folder, options.assets);
    double main0 = 0;
    // The conversation's second 0 lies here in the file: opening books of 3 and 2 seconds give
    // main0 = 5. Programme times get this added before they become file times.
    for (const Book& b : before) main0 += b.dur;
    const double editLength = edit.length();
    prog.main0 = main0;

    // Recordings.
    const auto pieces = edit.pieces();
    QMap<QString, QSize> natural;
    QMap<QString, std::pair<double, double>> coverage;
    for (const Source& s : sources) {
        // `coverage` also serves as the list of people already handled, so the first source with a
        // given id wins.
        if (s.id.isEmpty() || coverage.contains(s.id)) continue; // one source per person
        // A camera that starts late keeps its place from the show's start, and one that ends
        // early keeps it to the show's end: its tile holds the first picture before the
        // recording and the last one after it (below), as the canvas shows it.
        coverage.insert(s.id, {std::min(s.offset, 0.0), std::numeric_limits<double>::infinity()});
        // Pictures and sound come from each part's own files (a camera-effect render gives the
        // picture, the recording the sound); missing material draws nothing and is silent.
        Track pic{Track::Kind::Video, {}, s.id, {}, {}};
        Track snd{Track::Kind::Audio, {}, s.id, {}, {}};
        // Lays `dur` media seconds of a file, starting `at` seconds into the source, onto the kept
        // pieces. With offset 2, stretch 1 and the pieces 0–5 and 8–10, a 20 s file gives 3 s at
        // main0 + 2 from media second 0, then 2 s at main0 + 5 from media second 6.
        const auto place = [&](Track& t, const QString& file, double at, double dur, double stretch, double media0) {
            const double o = s.offset + at, e = std::min(o + dur * stretch, s.offset + s.duration);
            double pos = 0;
            for (const Piece& p : pieces) {
                const double lo = std::max(p.a, o), hi = std::min(p.b, e);
                if (hi > lo)
                    t.segments.push_back({fileTime(main0 + pos + (lo - p.a)), hi - lo, media0 + (lo - o) / stretch,
                                          1 / stretch, file});
                // Advances for pieces the file does not reach as well, since they still take up
                // programme time. Otherwise the segments after them would move forward and lose
                // sync with the other people.
                if (p.b > p.a) pos += p.b - p.a;
            }
        };
        // The cleaned file is used only if it exists and really has sound. Otherwise the voice is
        // taken from the recording's own parts below.
        const std::optional<QString> cleaned = options.cleaned.contains(s.id)
                && QFileInfo(options.cleaned.value(s.id)).isFile() && media::probe(options.cleaned.value(s.id)).hasAudio()
            ? std::optional<QString>(options.cleaned.value(s.id)) : std::nullopt;
        std::optional<Source::Part> firstPicture;
        // The part whose picture ends last, where it ends on the show clock, and the media time
        // of its last frame.
        std::optional<Source::Part> lastPicture;
        double lastEnd = -std::numeric_limits<double>::infinity(), lastFrame = 0;
        for (const Source::Part& part : s.parts()) {
            if (!part.picture.isEmpty() && QFileInfo(part.picture).isFile()) {
                const media::MediaInfo info = media::probe(part.picture);
                if (const auto* v = info.firstVideo(); v && v->size.width() > 0 && v->size.height() > 0) {
                    // The first usable part gives the track its path and picture size. That one
                    // size is used to place the camera in all spans, while each segment names the
                    // file it actually reads.
                    if (pic.path.isEmpty()) {
                        pic.path = part.picture;
                        pic.natural = v->size; // upright: rotated recordings keep their aspect
                        firstPicture = part;
                    }
                    place(pic, part.picture, part.place, part.duration, part.stretch, 0);
                    const double end = std::min(s.offset + part.place + part.duration * part.stretch, s.offset + s.duration);
                    // Parts are compared by where they end on the show clock, not by their order
                    // in the list. An end that is not finite is passed over, because there would
                    // be no moment at which to take the last frame.
                    if (std::isfinite(end) && end > lastEnd) {
                        lastEnd = end;
                        lastPicture = part;
                        // Half a frame before the picture's end: the last frame shows there.
                        double media = (end - s.offset - part.place) / part.stretch;
                        // The video stream can be shorter than the part's stated duration. Without
                        // this cap the held frame would be looked for beyond the last picture.
                        if (v->duration > 0) media = std::min(media, v->duration);
                        // For a part that ends at media second 100 with 30 frames per second this
                        // gives 100 - 0.5 / 30 = 99.983. Very short clips stop at 0.
                        lastFrame = std::max(media - 0.5 / (v->fps > 0 ? v->fps : kFps), 0.0);
                    }
                }
            }
            // Part sounds are left out as soon as there is a cleaned voice, since that one file
            // replaces them for the whole source; laying both would double the voice.
            if (!cleaned && !part.sound.isEmpty() && QFileInfo(part.sound).isFile()
                && media::probe(part.sound).hasAudio()) {
                if (snd.path.isEmpty()) snd.path = part.sound;
                place(snd, part.sound, part.place, part.duration, part.stretch, 0);
            }
        }
        if (cleaned) {
            // A cleaned voice is rendered along the source's sound line, so it shares its times.
            const SoundLine line = soundLine(s);
            snd.path = *cleaned;
            // place() multiplies the length by the stretch again, so it is divided here. A source
            // of 100 show seconds with stretch 1.25 asks for 80 seconds of the cleaned file, which
            // fill exactly those 100.
            place(snd, *cleaned, 0, std::max(s.duration, 0.0) / line.stretch, line.stretch, 0);
        }
        if (firstPicture) {
            // Before the camera starts, its tile holds the recording's first picture, as the
            // canvas shows it (the player waits on its first frame). Only the picture: the sound
            // track keeps its gap.
            const double o = s.offset + firstPicture->place;
            double pos = 0;
            for (const Piece& p : pieces) {
                const double hi = std::min(p.b, o);
                // Rate 0 at media time 0 freezes the first frame. If the camera starts at show
                // second 4 and the piece runs from 0 to 10, the frame is held for 4 s and the
                // played segment from place() follows directly.
                if (hi > p.a) pic.segments.push_back({fileTime(main0 + pos), hi - p.a, 0, 0, firstPicture->picture});
                if (p.b > p.a) pos += p.b - p.a;
            }
        }
        if (lastPicture) {
            // After the camera stops, its tile holds the recording's last picture to the end,
            // as the canvas shows it (the player stays on its last frame).
            double pos = 0;
            for (const Piece& p : pieces) {
                const double lo = std::max(p.a, lastEnd);
                // Again a frozen segment, now at `lastFrame`. With lastEnd = 50 and a piece from
                // 40 to 60 it begins 10 s into that piece and lasts 10 s; pieces wholly after the
                // end are held from their first moment.
                if (p.b > lo) pic.segments.push_back({fileTime(main0 + pos + (lo - p.a)), p.b - lo, lastFrame, 0, lastPicture->picture});
                if (p.b > p.a) pos += p.b - p.a;
            }
        }
        // The held pictures were appended after the played segments, although the opening ones
        // come earlier in the file. Sorting puts the track back in file-time order.
        if (firstPicture || lastPicture)
            std::stable_sort(pic.segments.begin(), pic.segments.end(),
                             [](const Segment& a, const Segment& b) { return a.at < b.at; });
        if (!pic.path.isEmpty()) {
            // The index is taken before the push, when it equals the track's future position. A
            // person without a usable picture gets no entry here; their tile is still laid out,
            // but no camera is drawn in it.
            prog.cameraTrack.insert(s.id, int(prog.tracks.size()));
            natural.insert(s.id, pic.natural);
            prog.tracks.push_back(std::move(pic));
        }
        if (!snd.path.isEmpty()) {
            prog.voiceTrack.insert(s.id, int(prog.tracks.size()));
            prog.tracks.push_back(std::move(snd));
        }
    }

    // Books on the timeline: instructions, videos, sound and cards.
    {
        // Opening books are placed from 0, closing books from the end of the conversation. The
        // starts must be set before the books are copied into `prog.books`, since the loop below
        // works on those copies.
        double t = 0;
        for (Book& b : before) { b.start = t; t += b.dur; }
        t = main0 + editLength;
        for (Book& b : after) { b.start = t; t += b.dur; }
        prog.length = t;
        prog.books = before;
        prog.books.insert(prog.books.end(), after.begin(), after.end());
    }
    for (Book& b : prog.books) {
        Instruction ins;
        ins.kind = Instruction::Kind::Book;
        ins.t0 = fileTime(b.start);
        ins.t1 = fileTime(b.start + b.dur);
        ins.bg = colorOf(QJsonValue());
        // Becomes true once the video really has segments on a track. A title card then dims the
        // moving picture; otherwise it paints its own background, even if the book names a video.
        bool hasVideo = false;
        if (b.video) {
            const media::MediaInfo info = media::probe(*b.video);
            const double vd = info.duration;
            if (const auto* v = info.firstVideo(); v && v->size.width() > 0 && v->size.height() > 0) {
                Track tr;
                tr.path = *b.video;
                tr.owner = QStringLiteral("book:") + b.key;
                tr.natural = v->size;
                // The picture stream's own duration is preferred, because the container's can be
                // longer and a loop based on it could run past the last frame.
                loop(tr, b.start, b.dur, v->duration > 0 ? v->duration : vd);
                if (!tr.segments.empty()) {
                    const int idx = int(prog.tracks.size());
                    prog.tracks.push_back(tr);
                    if (auto p = fillPlacement(tr.natural, QRectF(0, 0, kWidth, kHeight))) {
                        // Aspect fill of the whole picture: the frame clips what overflows.
                        const double s = std::max(kWidth / tr.natural.width(), kHeight / tr.natural.height());
                        // The larger ratio is taken so that both sides are covered, and the
                        // overflow is split evenly. If the frame is 2 times as wide and 3 times as
                        // high as the picture, s is 3, the scaled width is 1.5 frames and the left
                        // offset is -0.25 of a frame.
                        LayerInstruction li;
                        li.track = idx;
                        li.setCrop(QRectF(QPointF(0, 0), QSizeF(tr.natural)), ins.t0);
                        li.setTransform(Transform{(kWidth - tr.natural.width() * s) / 2,
                                                  (kHeight - tr.natural.height() * s) / 2, s, s, 0}, ins.t0);
                        ins.layers.push_back(li);
                    }
                    hasVideo = true;
                }
            }
            // A title book's video stays silent. For other books the sound plays once from the
            // start at level 1, cut to the book's length, while the picture repeats until the book
            // ends.
            if (b.key != QLatin1String("title") && info.hasAudio() && b.dur > 0.01) {
                Track tr;
                tr.kind = Track::Kind::Audio;
                tr.path = *b.video;
                tr.owner = QStringLiteral("book:") + b.key;
                tr.segments.push_back({fileTime(b.start), std::min(b.dur, vd), 0, 1});
                prog.fixedLevel.push_back({int(prog.tracks.size()), 1.0f});
                prog.tracks.push_back(tr);
            }
        }
        prog.instructions.push_back(ins);
        // A title has a card with or without a video behind it; other books get one only when they
        // have no video to show.
        if (b.key == QLatin1String("title") || !b.video) {
            const bool overVideo = b.video && hasVideo;
            LayerPtr card = B.card ? B.card(b, QSizeF(kWidth, kHeight), overVideo) : plainCard(b, QSizeF(kWidth, kHeight), overVideo);
            if (card) {
                card->name = QStringLiteral("card:") + b.key;
                Titles::show(*card, b.start, b.start + b.dur, 0.4);
                overlay.add(card);
            }
        }
    }

    // B-roll clips.
    const auto overlays = edit.overlays();
    for (const Overlay& o : overlays) {
        if (o.type() != QLatin1String("video")) continue;
        const QJsonValue pv = o.j.value(QStringLiteral("path"));
        if (!pv.isString()) continue;
        const auto path = existingInside(options.folder, pv.toString());
        if (!path) continue;
        const media::MediaInfo info = media::probe(*path);
        const auto* v = info.firstVideo();
        if (!v || v->size.width() <= 0 || v->size.height() <= 0) continue;
        const double clipDur = v->duration > 0 ? v->duration : info.duration;
        Track tr;
        tr.path = *path;
        tr.owner = QStringLiteral("broll:") + o.id();
        tr.natural = v->size;
        BRoll br;
        const double in = numberOr(o.j, QStringLiteral("in"), 0);
        for (const auto& [a, b] : edit.programRanges(o.s(), o.s() + o.dur())) {
            // The media time is how far the range begins into the overlay, plus the clip's in
            // point. A clip placed at source second 20 with `in` = 3, whose range begins at source
            // second 25, plays from media second 8.
            const double h = edit.toSource(a) + in - o.s();
            const double len = std::min(clipDur - h, b - a);
            // Drops slivers of 0.04 s or less, and also ranges that begin after the clip has run
            // out, where `len` is negative.
            if (!(len > 0.04)) continue;
            tr.segments.push_back({fileTime(main0 + a), len, std::max(h, 0.0), 1});
            // These ranges are in programme seconds, without main0, unlike the segments above.
            // They are matched against the spans, which use the same clock.
            br.ranges.push_back({a, a + len});
        }
        const QRectF u = o.frame(o.boxSize(), QRectF(0, 0, 1, 1), 4);
        br.box = QRectF(u.x() * kWidth, u.y() * kHeight, u.width() * kWidth, u.height() * kHeight);
        br.track = int(prog.tracks.size());
        br.natural = v->size;
        br.id = o.id();
        br.grid = o.inGrid();
        prog.tracks.push_back(tr);
        prog.brolls.push_back(br);
    }

    // Shot spans, their layouts and transitions.
    prog.spans = splitSpans(shotSpans(edit), cutTimes(edit, prog.brolls));
    QSet<QString> cameras;
    for (auto it = prog.cameraTrack.begin(); it != prog.cameraTrack.end(); ++it) cameras.insert(it.key());
    for (const Span& s : prog.spans) prog.layouts.push_back(spanLayout(s, cameras, coverage, edit));
    // A loop of its own, because a transition is derived from the complete list of layouts. The
    // main loop below also looks one span ahead, so the transitions must be finished before it
    // starts.
    for (size_t i = 0; i < prog.spans.size(); ++i) prog.transitions.push_back(spanTransition(prog.spans, prog.layouts, i));

    const QJsonValue lt = edit.doc.value(QStringLiteral("lt"));
    const QJsonObject house = lt.isObject() ? lt.toObject() : QJsonObject{};
    auto framing = [&](const QString& id) { return edit.framing(id); };

    for (size_t i = 0; i < prog.spans.size(); ++i) {
        const Span& sp = prog.spans[i];
        const SpanLayout& L = prog.layouts[i];
        const auto& T = prog.transitions[i];
        const double d = T ? T->dur : 0;
        const double t0 = main0 + sp.start, t1 = main0 + sp.end;
        const QJsonObject& look = sp.shot.look;
        const QColor bg = colorOf(look.value(QStringLiteral("bg")));
        const Tiles noTiles;
        const Tiles& prevGraphics = i > 0 ? prog.layouts[i - 1].graphics : noTiles;
        const double mid = (sp.start + sp.end) / 2;

        Instruction ins;
        // The steady picture starts once the transition is over. A span from 10 to 20 with a 0.5 s
        // transition gives one instruction for 10–10.5 and another for 10.5–20.
        ins.t0 = fileTime(t0 + d);
        ins.t1 = fileTime(t1);
        ins.bg = bg;
        SpanTiles entry{sp.start, sp.end, {}};
        std::vector<LayerInstruction> cams;
        for (qsizetype k = 0; k < std::min(L.ids.size(), L.all.size()); ++k) {
            const QString& id = L.ids[k];
            if (id.startsWith(QStringLiteral("ov:"))) continue;
            const QRectF u = L.all[k];
            const QRectF tile(u.x() * kWidth, u.y() * kHeight, u.width() * kWidth, u.height() * kHeight);
            // Recorded before the check for a camera: name titles are placed by these tiles, and a
            // person's tile exists even when nothing is filmed in it.
            entry.people.insert(id, tile);
            if (!prog.cameraTrack.contains(id)) continue;
            const auto p = cameraPlacement(natural.value(id), tile, edit.framing(id));
            if (!p) continue;
            LayerInstruction li;
            li.track = prog.cameraTrack.value(id);
            li.setCrop(p->crop, ins.t0);
            li.setTransform(p->transform, ins.t0);
            cams.push_back(li);
        }
        prog.tiles.push_back(entry);
        // The first layer of an instruction lies on top, whereas later places of a layout lie over
        // earlier ones, so the list is turned round.
        std::reverse(cams.begin(), cams.end());
        // A graphic tile that later places lie over (the full frame of a picture-in-picture)
        // goes under the cameras; the others lie on top.
        QMap<QString, QList<QRectF>> covered;   // graphic id -> the tiles over it
        for (qsizetype k = 0; k < std::min(L.ids.size(), L.all.size()); ++k)
            if (L.ids[k].startsWith(QStringLiteral("ov:")))
                if (const QList<QRectF> over = tilesOver(L, k); !over.isEmpty()) covered.insert(L.ids[k].mid(3), over);
        std::vector<BRoll> over, under;
        // Only a clip that sits in the grid and has later tiles over it goes below the cameras.
        // Free clips and uncovered grid clips stay above them.
        for (const BRoll& b : prog.brolls) (b.grid && covered.contains(b.id) ? under : over).push_back(b);
        // Builds the list from top to bottom: upper clips, cameras, lower clips. The transition
        // and the steady picture share it, so nothing changes its depth when the transition ends.
        const auto stack = [&](const std::optional<Transition>& tr, const std::vector<LayerInstruction>& cameras) {
            std::vector<LayerInstruction> layers = onTopLayers(tr, over, L.graphics, prevGraphics, mid, t0);
            layers.insert(layers.end(), cameras.begin(), cameras.end());
            const std::vector<LayerInstruction> below = onTopLayers(tr, under, L.graphics, prevGraphics, mid, t0);
            layers.insert(layers.end(), below.begin(), below.end());
            return layers;
        };
        ins.layers = stack(std::nullopt, cams);
        // Reads the layout of the span before, and so relies on spanTransition() giving the first
        // span no transition.
        if (T) {
            Instruction tr;
            tr.kind = Instruction::Kind::Transition;
            tr.t0 = fileTime(t0);
            tr.t1 = fileTime(t0 + d);
            tr.bg = bg;
            tr.layers = stack(T, transitionLayers(*T, t0, prog.layouts[i - 1].people, L.people, prog.cameraTrack, natural, framing));
            prog.instructions.push_back(std::move(tr));
        }
        prog.instructions.push_back(std::move(ins));

        // Span layers of the overlay: background picture, tile graphics, corners.
        const double r = sp.shot.radius() / 100.0 * kWidth;
        QList<QRectF> tiles;
        for (qsizetype k = 0; k < std::min(L.ids.size(), L.all.size()); ++k) {
            const QRectF u = L.all[k];
            tiles << QRectF(u.x() * kWidth, u.y() * kHeight, u.width() * kWidth, u.height() * kHeight);
        }
        const auto bgImage = sp.shot.bgImage();
        // The overlay lies above the cameras, so the background picture is shown with a hole at
        // each tile. It appears only after the transition; until then the instruction's plain
        // colour is seen, because the holes would not fit tiles on the move.
        if (bgImage) {
            if (const auto path = existingInside(options.folder, *bgImage)) {
                const QImage img = pictures.get(*path);
                if (!img.isNull()) {
                    auto layer = Layer::make(QRectF(0, 0, kWidth, kHeight));
                    layer->name = QStringLiteral("background");
                    layer->contents = img;
                    layer->gravity = Gravity::ResizeAspectFill;
                    layer->masksToBounds = true;
                    keepOut(*layer, QPointF(0, 0), tiles, r);
                    Titles::show(*layer, t0 + d, t1, 0);
                    overlay.add(layer);
                }
            }
        }
        SpanContext ctx{T, i + 1 < prog.transitions.size() ? prog.transitions[i + 1] : std::nullopt, t0, t1, prevGraphics,
                        i + 1 < prog.layouts.size() ? prog.layouts[i + 1].graphics : noTiles};
        for (const Overlay& o : overlays) {
            if (o.kind() != QLatin1String("quote") || !o.inGrid() || !L.graphics.contains(o.id())) continue;
            const QRectF R = L.graphics.value(o.id());
            LayerPtr layer = B.quoteBox ? B.quoteBox(o, R.size(), house) : nullptr;
            if (!layer) continue;
            const QSizeF size = layer->bounds.size();
            // Only the position comes from the tile. The size is the one the builder chose for the
            // box, so its text is not stretched.
            layer->setFrame(QRectF(R.topLeft(), size));
            layer->cornerRadius = r;
            layer->name = QStringLiteral("tile:") + o.id();
            keepOut(*layer, R.topLeft(), covered.value(o.id()), r);
            showGraphic(layer, o.id(), ctx, overlay);
        }
        for (const Overlay& o : overlays) {
            if (o.type() != QLatin1String("image") || !o.inGrid() || !L.graphics.contains(o.id())) continue;
            const QJsonValue pv = o.j.value(QStringLiteral("path"));
            if (!pv.isString()) continue;
            const auto path = existingInside(options.folder, pv.toString());
            if (!path) continue;
            const QImage img = pictures.get(*path);
            if (img.isNull()) continue;
            auto layer = Layer::make(L.graphics.value(o.id()));
            layer->name = QStringLiteral("tile:") + o.id();
            layer->contents = img;
            // "contain" shows the whole picture and may leave part of the tile empty; other values
            // fill the tile, and the overflow is cut off by masksToBounds.
            layer->gravity = o.j.value(QStringLiteral("fit")).toString() == QLatin1String("contain") ? Gravity::ResizeAspect
                                                                                                   : Gravity::ResizeAspectFill;
            layer->masksToBounds = true;
            layer->cornerRadius = r;
            keepOut(*layer, L.graphics.value(o.id()).topLeft(), covered.value(o.id()), r);
            showGraphic(layer, o.id(), ctx, overlay);
        }
        // Cameras are drawn as plain rectangles, and their round corners come from painting the
        // background colour over the tips. With a background picture this is not needed, as its
        // holes are already rounded, and a span wholly taken up by its transition has no steady
        // time to show it in.
        if (r > 0 && !bgImage && t1 > t0 + d) {
            const QImage img = Titles::corners(tiles, r, Titles::color(look.value(QStringLiteral("bg")), kBg), QSizeF(kWidth, kHeight));
            if (!img.isNull() && !tiles.isEmpty()) {
                auto layer = Layer::make(QRectF(0, 0, kWidth, kHeight));
                layer->name = QStringLiteral("corners");
                cornerPieces(*layer, img, tiles, r);
                Titles::show(*layer, t0 + d, t1, 0);
                overlay.add(layer);
            }
        }
    }

    // The graphics over the whole frame.
    for (const Overlay& o : overlays) {
        // Clips already play on their own tracks, and quotes in the grid were drawn with their
        // spans above; drawing them here would show them twice.
        if (o.type() == QLatin1String("video")) continue;
        if (o.inGrid() && o.kind() == QLatin1String("quote")) continue;
        const std::optional<QString> person = OverlayLayers::tilePerson(o);
        for (const auto& [a, b] : edit.programRanges(o.s(), o.s() + o.dur())) {
            // A name title sits in its person's tile as each span lays it out, as the canvas
            // places it at every moment: it is drawn in pieces, one per stretch of one tile, each
            // animated over the whole range.
            struct Stretch {
                double lo, hi;
                std::optional<QRectF> tile;
            };
            std::vector<Stretch> stretches;
            if (person) {
                for (const SpanTiles& e : prog.tiles) {
                    const bool first = stretches.empty();
                    // Skips ahead to the span that contains the range's start, with 0.01 s of
                    // tolerance for rounding, and from then on takes spans that begin before its
                    // end. For a range of 5–15 and spans 0–10 and 10–20 with different tiles, this
                    // gives the stretches 5–10 and 10–15.
                    if (first ? !(e.start - 0.01 <= a && a < e.end) : !(e.start < b)) continue;
                    const std::optional<QRectF> tile = e.people.contains(*person) ? std::optional(e.people.value(*person))
                                                                                   : std::nullopt;
                    // A new shot that leaves the person where they were only lengthens the current
                    // stretch, so the title is not split without need.
                    if (!first && stretches.back().tile == tile) {
                        stretches.back().hi = std::min(b, e.end);
                        continue;
                    }
                    if (!first) stretches.back().hi = e.start;
                    stretches.push_back({first ? a : e.start, std::min(b, e.end), tile});
                    if (e.end >= b) break;
                }
            }
            // Reached by graphics that belong to no person, and by ranges that no span covers: the
            // whole range is then drawn once, without a tile.
            if (stretches.empty()) stretches.push_back({a, b, std::nullopt});
            // The outer edges are set to exactly `a` and `b`. This undoes the tolerance used in
            // the search, and the equality tests that decide on the fades below depend on it.
            stretches.front().lo = a;
            stretches.back().hi = b;
            const bool single = stretches.size() == 1;
            for (const Stretch& st : stretches) {
                if (!(st.hi > st.lo)) continue;
                auto container = Layer::make(QRectF(0, 0, kWidth, kHeight));
                container->name = QStringLiteral("graphic:") + o.id();
                std::optional<LTTitle> title;
                if (const auto style = LTStyle::of(o, house)) title = style->title(o, QSizeF(kWidth, kHeight), st.tile, house);
                else if (o.kind() == QLatin1String("title") && B.bigTitle) title = B.bigTitle(o, QSizeF(kWidth, kHeight), house);
                else if (o.kind() == QLatin1String("quote") && B.quote) title = B.quote(o, QSizeF(kWidth, kHeight), house);
                if (title) {
                    // Timed over the full range even when the container shows just one stretch. A
                    // title that changes tiles at second 10 therefore goes on with its animation
                    // there instead of starting again.
                    title->animate(main0 + a, b - a);
                    container->add(title->root);
                    Titles::show(*container, main0 + st.lo, main0 + st.hi, 0);
                } else {
                    if (o.kind() == QLatin1String("title") || o.kind() == QLatin1String("quote")) continue; // no builder yet
                    LayerPtr layer = OverlayLayers::layer(o, QSizeF(kWidth, kHeight), st.tile, options.folder);
                    if (!layer) continue;
                    container->add(layer);
                    const QJsonValue anim = o.j.value(QStringLiteral("anim"));
                    // Only an explicit "none" turns the fade off; a graphic without `anim` fades
                    // for 0.35 s.
                    const double fade = anim == QJsonValue(QStringLiteral("none")) ? 0 : 0.35;
                    if (single) {
                        Titles::show(*container, main0 + a, main0 + b, fade);
                    } else {
                        // The range fades in at its start and out at its end, not where the
                        // title moves to another tile.
                        const double f = std::min(std::max(b - a, 0.01) / 3, fade);
                        // Just the first stretch gets the fade-in and just the last the fade-out,
                        // each at most a third of the range: 0.2 s for a range of 0.6 s. The
                        // stretches between join without a gap in brightness.
                        std::optional<std::pair<double, double>> in, out;
                        if (f > 0 && st.lo == a) in = std::pair{main0 + a, main0 + a + f};
                        if (f > 0 && st.hi == b) out = std::pair{main0 + b - f, main0 + b};
                        show(*container, main0 + st.lo, main0 + st.hi, in, out);
                    }
                }
                overlay.add(container);
            }
        }
    }

    // Burned-in captions, last and so on top.
    if (options.captions) {
        const QJsonValue cs = edit.doc.value(QStringLiteral("captions"));
        const QJsonObject style = cs.isObject() ? cs.toObject() : QJsonObject{};
        const auto lines = B.captionLines ? B.captionLines(options.words) : wordLines(options.words);
        const Edit copy = edit;
        // Turns a word's recording time into file time. A moment that does not play is first moved
        // to the one playable() gives. The map holds its own copy of the edit, so a layer that
        // keeps it does not depend on the caller's object.
        const TimeMap map = [copy, main0](double x) { return main0 + copy.toProgram(copy.playable(x).value_or(x)); };
        for (const CaptionLine& whole : lines) {
            // Only the words the programme plays: a word cut from the sound is not shown.
            const std::optional<CaptionLine> kept = played(whole, edit);
            if (!kept) continue;
            const CaptionLine& line = *kept;
            const auto p = edit.playable(line.t0);
            if (!p || *p >= line.t1) continue;
            const double start = main0 + edit.toProgram(*p);
            // Measured 1 ms before the line's end, so that an end lying exactly on a cut is still
            // mapped inside the part that was spoken. The line then stays up 0.2 s longer.
            const double end = main0 + edit.toProgram(std::max(*p, line.t1 - 0.001));
            if (end <= start) continue;
            LayerPtr layer = B.captionLayer ? B.captionLayer(line, style, QSizeF(kWidth, kHeight), map)
                                            : plainCaption(line, style, QSizeF(kWidth, kHeight), map);
            if (!layer) continue;
            Titles::show(*layer, start, end + 0.2, 0);
            overlay.add(layer);
        }
    }

    // "Fade between parts": the whole picture dips to black at each join, over everything.
    if (const Titles::Fade fade = Titles::fade(edit.doc); fade.on) {
        // The lengths must be in playing order, opening books, conversation, closing books,
        // because the joins are worked out from their running order.
        QList<double> lengths;
        for (const Book& b : before) lengths << b.dur;
        lengths << editLength;
        for (const Book& b : after) lengths << b.dur;
        if (LayerPtr dip = Titles::dipLayer(Titles::joins(lengths), fade.d, QSizeF(kWidth, kHeight))) overlay.add(dip);
    }

    // Music: each row whose file lies in the session folder plays once from its start.
    for (const Music& m : edit.music()) {
        if (!m.path) continue;
        const auto path = existingInside(options.folder, *m.path);
        if (!path) continue;
        const media::MediaInfo info = media::probe(*path);
        if (!info.hasAudio()) continue;
        const double start = std::isfinite(m.start) ? m.start : 0;
        // The shortest limit wins. With 60 s of conversation, a start at 50, a 30 s file and a row
        // of 20 s, 10 s are played. A row that starts after the conversation has ended comes out
        // negative and is skipped.
        const double len = std::min(editLength - start, std::min(info.duration, m.dur));
        if (!(len > 0)) continue;
        prog.music.push_back({m.id, *path, fileTime(main0 + start), len, m.gain(), m.duck, m.vol});
    }

    // The instructions of all books were added before those of the spans, so the closing books
    // come too early in the list until it is sorted by start. Equal starts keep the order in which
    // they were added.
    std::stable_sort(prog.instructions.begin(), prog.instructions.end(),
                     [](const Instruction& a, const Instruction& b) { return a.t0 < b.t0; });
    return prog;
}

} // namespace sk::Exporter
