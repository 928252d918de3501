/*
 * Draws symbols as glyphs of the Material Icons font, looked up by dotted names such as
 * "film.fill". The constant table becomes a hash on first use, and the font is loaded from disk by
 * the first call that needs it; both results are kept while the process runs. icon() builds on
 * pixmap(), pixmap() on paint(), and paint() on the hash and the font. An unknown name or an
 * absent font leads to nothing being drawn and no error, so a caller that must know asks has() or
 * fontAvailable().
 */
#include "kit/Icons.h"

#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHash>
#include <QPainter>
#include <algorithm>

namespace sk::icons {
namespace {

// Several names may share a glyph: "film" and "film.fill" both hold 0xe02c, so a code cannot be
// turned back into one name. A new row must not use the code 0, which codePoint() returns for an
// unknown name.
struct Entry {
    const char* symbol;
    // The rows stay within 0xe000 to 0xf8ff, the Unicode private use area, where a code has a
    // meaning only in its own font. Drawn with another font, the same code gives an empty box or
    // an unrelated sign.
    char32_t code;  // Material Icons code point
};

// Symbol name → Material Icons glyph. One row a name; keep it sorted by name.
constexpr Entry kTable[] = {
    {"app", 0xe920},                                          // rounded_corner
    {"app.badge", 0xe7f4},                                    // notifications
    {"aqi.medium", 0xe3ea},                                   // grain
    {"arrow.counterclockwise", 0xe042},                       // replay
    {"arrow.down.circle", 0xf181},                            // arrow_circle_down
    {"arrow.down.circle.fill", 0xf000},                       // download_for_offline
    {"arrow.down.to.line", 0xe258},                           // vertical_align_bottom
    {"arrow.left.and.right", 0xe8d4},                         // swap_horiz
    {"arrow.left.and.right.square", 0xe8be},                  // settings_ethernet
    {"arrow.left.arrow.right", 0xe8d4},                       // swap_horiz
    {"arrow.left.arrow.right.circle", 0xe933},                // swap_horizontal_circle
    {"arrow.left.arrow.right.circle.fill", 0xe933},           // swap_horizontal_circle
    {"arrow.left.to.line", 0xe5dc},                           // first_page
    {"arrow.merge", 0xe252},                                  // merge_type
    {"arrow.right", 0xe5c8},                                  // arrow_forward
    {"arrow.right.circle", 0xeaaa},                           // arrow_circle_right
    {"arrow.right.to.line", 0xe5dd},                          // last_page
    {"arrow.up.and.down.and.arrow.left.and.right", 0xe89f},   // open_with
    {"arrow.up.left.and.arrow.down.right", 0xf1ce},           // open_in_full
    {"arrow.up.to.line", 0xe25a},                             // vertical_align_top
    {"arrow.uturn.backward", 0xe166},                         // undo
    {"arrow.uturn.forward", 0xe15a},                          // redo
    {"backward.end.fill", 0xe045},                            // skip_previous
    {"backward.fill", 0xe020},                                // fast_rewind
    {"bounds.size", 0xe85b},                                  // aspect_ratio
    {"calendar", 0xe935},                                     // calendar_today
    {"camera.filters", 0xe3e3},                               // filter_vintage
    {"captions.bubble", 0xe996},                              // closed_caption_off
    {"captions.bubble.fill", 0xe01c},                         // closed_caption
    {"character", 0xe264},                                    // title
    {"checkmark", 0xe5ca},                                    // check
    {"checkmark.circle", 0xe92d},                             // check_circle_outline
    {"checkmark.circle.fill", 0xe86c},                        // check_circle
    {"chevron.down", 0xe5cf},                                 // expand_more
    {"chevron.right", 0xe5cc},                                // chevron_right
    {"circle", 0xe836},                                       // radio_button_unchecked
    {"circle.dashed", 0xe1af},                                // data_usage
    {"circle.lefthalf.filled", 0xeb37},                       // contrast
    {"circle.righthalf.filled", 0xe1ae},                      // brightness_medium
    {"clock", 0xe8b5},                                        // schedule
    {"clock.arrow.circlepath", 0xe889},                       // history
    {"clock.fill", 0xe924},                                   // watch_later
    {"command", 0xeae7},                                      // keyboard_command_key
    {"crop", 0xe3be},                                         // crop
    {"cursorarrow", 0xe569},                                  // near_me
    {"display", 0xe30c},                      // desktop_windows
    {"doc.plaintext", 0xef42},                                // article
    {"doc.richtext", 0xf009},                                 // feed
    {"doc.text", 0xe873},                                     // description
    {"ellipsis.circle", 0xe5d3},                              // more_horiz
    {"exclamationmark.triangle", 0xe002},                     // warning
    {"eye.fill", 0xe8f4},                                     // visibility
    {"eye.slash", 0xe8f5},                                    // visibility_off
    {"face.smiling", 0xef4e},                 // face_retouching_natural
    {"film", 0xe02c},                                         // movie
    {"film.fill", 0xe02c},                                    // movie
    {"film.stack", 0xe04a},                                   // video_library
    {"flag", 0xe16e},                                         // outlined_flag
    {"flag.checkered", 0xf06e},                               // sports_score
    {"flag.fill", 0xe153},                                    // flag
    {"folder", 0xe2c7},                                       // folder
    {"folder.badge.plus", 0xe2cc},                            // create_new_folder
    {"forward.end.fill", 0xe044},                             // skip_next
    {"forward.fill", 0xe01f},                                 // fast_forward
    {"gearshape", 0xe8b8},                                    // settings
    {"hand.point.up.left", 0xe925},                           // pan_tool
    {"hand.tap", 0xe913},                                     // touch_app
    {"headphones", 0xf01f},                                   // headphones
    {"info.circle", 0xe88e},                                  // info
    {"keyboard", 0xe312},                                     // keyboard
    {"keyboard.fill", 0xf028},                                // keyboard_alt
    {"laptopcomputer", 0xe31e},                               // laptop
    {"light.max", 0xe25f},                                    // highlight
    {"list.bullet", 0xe241},                                  // format_list_bulleted
    {"lock.fill", 0xe897},                                    // lock
    {"magnifyingglass", 0xe8b6},                              // search
    {"mic", 0xe029},                                          // mic
    {"minus", 0xe15b},                                        // remove
    {"minus.magnifyingglass", 0xe900},                        // zoom_out
    {"moon", 0xe51c},                                         // dark_mode
    {"moon.fill", 0xe51c},                                    // dark_mode
    {"music.note", 0xe405},                                   // music_note
    {"number", 0xeac7},                                       // numbers
    {"paintbrush.pointed.fill", 0xe3ae},                      // brush
    {"paintpalette", 0xe40a},                                 // palette
    {"paintpalette.fill", 0xe40a},                            // palette
    {"pause.fill", 0xe034},                                   // pause
    {"person.2", 0xe7fc},                                     // people_outline
    {"person.2.fill", 0xe7fb},                                // people
    {"person.2.wave.2", 0xe91f},                              // record_voice_over
    {"person.3", 0xf233},                                     // groups
    {"person.3.fill", 0xf233},                                // groups
    {"person.badge.minus", 0xef66},                           // person_remove
    {"person.crop.rectangle", 0xe416},                        // portrait
    {"person.crop.square", 0xe851},                           // account_box
    {"person.fill", 0xe7fd},                                  // person
    {"person.text.rectangle", 0xea67},                        // badge
    {"person.text.rectangle.fill", 0xea67},                   // badge
    {"photo", 0xe3f4},                                        // image
    {"photo.fill", 0xe3f4},                                   // image
    {"play.fill", 0xe037},                                    // play_arrow
    {"play.rectangle", 0xe41b},                               // slideshow
    {"play.rectangle.fill", 0xf06a},                          // smart_display
    {"playpause", 0xe039},                                    // play_circle_outline
    {"plus", 0xe145},                                         // add
    {"plus.circle", 0xe148},                                  // add_circle_outline
    {"plus.circle.fill", 0xe147},                             // add_circle
    {"plus.magnifyingglass", 0xe8ff},                         // zoom_in
    {"plus.square.on.square", 0xe02e},                        // library_add
    {"questionmark.circle", 0xe8fd},                          // help_outline
    {"quote.bubble", 0xe0cb},                                 // chat_bubble_outline
    {"quote.bubble.fill", 0xe0ca},                            // chat_bubble
    {"quote.opening", 0xe244},                                // format_quote
    {"rectangle.2.swap", 0xea37},                             // flip_camera_android
    {"rectangle.3.group.fill", 0xe8f1},                       // view_quilt
    {"rectangle.arrowtriangle.2.inward", 0xe5d1},             // fullscreen_exit
    {"rectangle.arrowtriangle.2.outward", 0xe5d0},            // fullscreen
    {"rectangle.badge.minus", 0xe067},                        // remove_from_queue
    {"rectangle.bottomthird.inset.filled", 0xe048},           // subtitles
    {"rectangle.compress.vertical", 0xe5d6},                  // unfold_less
    {"rectangle.expand.vertical", 0xe5d7},                    // unfold_more
    {"rectangle.fill", 0xe3bc},                               // crop_16_9
    {"rectangle.inset.filled", 0xe8aa},                       // picture_in_picture
    {"rectangle.split.2x1", 0xe8ec},                          // view_column
    {"rectangle.split.2x2", 0xe9b0},                          // grid_view
    {"rectangle.split.2x2.fill", 0xf088},                     // window
    {"rectangle.split.3x1", 0xe8f3},                          // view_week
    {"rectangle.split.3x1.fill", 0xe8f3},                     // view_week
    {"rectangle.stack", 0xe53b},                              // layers
    {"rectangle.stack.fill", 0xe53b},                         // layers
    {"safari", 0xe87a},                                       // explore
    {"scissors", 0xe14e},                                     // content_cut
    {"scissors.badge.ellipsis", 0xe14e},                      // content_cut
    {"scope", 0xe3b4},                                        // center_focus_strong
    {"sidebar.right", 0xf114},                                // view_sidebar
    {"sidebar.squares.left", 0xe949},                         // vertical_split
    {"slider.horizontal.3", 0xe429},                          // tune
    {"slider.vertical.3", 0xe01d},                            // equalizer
    {"snowflake", 0xeb3b},                                    // ac_unit
    {"sparkle", 0xe3e4},                                      // flare
    {"sparkles", 0xe65f},                                     // auto_awesome
    {"sparkles.tv.fill", 0xe639},                             // live_tv
    {"speaker.slash", 0xe04f},                                // volume_off
    {"speaker.slash.fill", 0xe04f},                           // volume_off
    {"speaker.wave.2", 0xe050},                               // volume_up
    {"speaker.wave.2.fill", 0xe050},                          // volume_up
    {"square.and.arrow.up", 0xe6b8},                          // ios_share
    {"square.dashed", 0xe3c2},                                // crop_free
    {"square.grid.2x2", 0xe5c3},                              // apps
    {"square.grid.3x3", 0xe3ec},                              // grid_on
    {"square.grid.3x3.fill", 0xe3ec},                         // grid_on
    {"square.on.square", 0xe3e0},                             // filter_none
    {"square.on.square.dashed", 0xe162},                      // select_all
    {"square.stack.3d.up", 0xe53b},                           // layers
    {"square.stack.3d.up.fill", 0xe53b},                      // layers
    {"star", 0xe838},                                         // star
    {"star.fill", 0xe838},                                    // star
    {"stop.fill", 0xe047},                                    // stop
    {"sun.max", 0xe518},                                      // light_mode
    {"sun.max.fill", 0xe430},                                 // wb_sunny
    {"text.aligncenter", 0xe234},                             // format_align_center
    {"text.alignleft", 0xe236},                               // format_align_left
    {"text.badge.minus", 0xeb80},                             // playlist_remove
    {"text.badge.plus", 0xe03b},                              // playlist_add
    {"text.bubble", 0xe0cb},                                  // chat_bubble_outline
    {"text.bubble.fill", 0xe0b7},                             // chat
    {"text.quote", 0xe244},                                   // format_quote
    {"textformat", 0xe262},                                   // text_fields
    {"textformat.size", 0xe245},                              // format_size
    {"thermometer.medium", 0xf076},                           // thermostat
    {"timer", 0xe425},                                        // timer
    {"trash", 0xe872},                                        // delete
    {"tv", 0xe333},                                           // tv
    {"video", 0xe04b},                                        // videocam
    {"video.fill", 0xe04b},                                   // videocam
    {"video.slash", 0xe04c},                                  // videocam_off
    {"wand.and.stars", 0xe663},                               // auto_fix_high
    {"waveform", 0xe1b8},                                     // graphic_eq
    {"waveform.badge.magnifyingglass", 0xe1d2},               // troubleshoot
    {"waveform.path.badge.minus", 0xe14e},                    // content_cut
    {"xmark", 0xe5cd},                                        // close
    {"xmark.circle", 0xe888},                                 // highlight_off
    {"xmark.circle.fill", 0xe5c9},                            // cancel
};

// Shared by codePoint(), has() and names(). Being a hash, it finds a name whatever the order of
// the rows.
const QHash<QString, char32_t>& table() {
    // The lambda runs once, on the first call, and C++ makes a second thread wait while the first
    // one fills the hash. From then on it is only read, so lookups take no lock of their own.
    static const QHash<QString, char32_t> t = [] {
        QHash<QString, char32_t> h;
        // insert() replaces the value of an equal key, so of two rows with the same name the lower
        // one would win without a warning.
        for (const auto& e : kTable) h.insert(QString::fromLatin1(e.symbol), e.code);
        return h;
    }();
    return t;
}

// Loads the font file and asks Qt which family it holds, since QFont is given a family name and
// not a path. An empty result means that no usable font was found, which is what fontAvailable()
// tests. Qt's font database needs a QGuiApplication, so the first call has to come after that
// object exists.
QString fontFamily() {
    // The outcome is kept, failure included: a font installed while the program runs is not
    // noticed until the next start. It also spares paint() a disk access for each symbol.
    static const QString family = [] {
        const char* paths[] = {
            "/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf",
            "/usr/local/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf",
        };
        for (const char* path : paths) {
            // The paths are tried in order and the first one that yields a family wins. A file
            // that is absent, does not load (a negative id) or holds no family passes the turn to
            // the next path.
            if (!QFile::exists(QString::fromLatin1(path))) continue;
            int id = QFontDatabase::addApplicationFont(QString::fromLatin1(path));
            if (id < 0) continue;
            QStringList fams = QFontDatabase::applicationFontFamilies(id);
            // A font file can register more than one family; the first one stands for the file.
            if (!fams.isEmpty()) return fams.first();
        }
        return QString();
    }();
    return family;
}

} // namespace

// Names match exactly, case included: "film" gives 0xe02c, while "Film" gives 0, the value for an
// unknown name.
char32_t codePoint(const QString& symbol) { return table().value(symbol, 0); }

// Answers for the table alone: it is true for "crop" even where the font is absent and paint()
// draws nothing.
bool has(const QString& symbol) { return table().contains(symbol); }

// QHash hands out its keys in no fixed order, so the sort makes the list the same on each run.
// Strings compare by character code, which puts "film" before "film.fill" and "film.stack".
QStringList names() {
    QStringList out = table().keys();
    std::sort(out.begin(), out.end());
    return out;
}

bool fontAvailable() { return !fontFamily().isEmpty(); }

// Draws the symbol as a single text character centred in rect. Its size follows the shorter side,
// so a wide rect leaves space at the left and right and the glyph is not stretched.
void paint(QPainter& p, const QRectF& rect, const QString& symbol, const QColor& tint) {
    char32_t code = codePoint(symbol);
    // These cases return before the painter is touched. The font test comes last, so an unknown
    // name or an empty rect does not cause the font to be loaded. Without that test Qt would
    // search other fonts for a private code.
    if (code == 0 || rect.isEmpty() || !fontAvailable()) return;
    QFont f(fontFamily());
    // The fraction is cut off, so a rect of 14.95 × 20 gives 14 pixels. A side below 1 would give
    // 0, which QFont does not accept as a pixel size, hence the floor of 1.
    f.setPixelSize(std::max(1, int(std::min(rect.width(), rect.height()))));
    f.setHintingPreference(QFont::PreferNoHinting);
    // The render hint, font and pen change below. A return added between save() and restore()
    // would leave the caller drawing its own text in the icon font.
    p.save();
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(f);
    p.setPen(tint);
    // The length of 1 is needed because code is a lone value with no terminating zero after it.
    p.drawText(rect, Qt::AlignCenter, QString::fromUcs4(&code, 1));
    p.restore();
}

// Renders onto a transparent square of px logical units with dpr device pixels to the unit. An
// unknown name still gives a pixmap of full size, wholly transparent, so a caller sees no
// difference in its dimensions.
QPixmap pixmap(const QString& symbol, const QColor& tint, int px, qreal dpr) {
    // The two bounds cap the pixmap at 1024 × 8 = 8192 device pixels a side and turn zero or
    // negative sizes into the smallest allowed one.
    px = std::clamp(px, 1, 1024);
    dpr = std::clamp(dpr, 0.5, 8.0);
    // Adding 0.5 before the cut rounds to the nearest pixel: 16 at a ratio of 1.1 is 17.6 and
    // gives 18. The smallest case, 1 at 0.5, gives 1, so the pixmap is never empty.
    QPixmap pm(int(px * dpr + 0.5), int(px * dpr + 0.5));
    // Has to be set before the painter opens. The painter then works in logical units, and the px
    // square drawn below covers the whole pixmap at any ratio.
    pm.setDevicePixelRatio(dpr);
    // A new QPixmap starts with undefined content, which would otherwise show around the glyph.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    paint(p, QRectF(0, 0, px, px), symbol, tint);
    return pm;
}

// The tint is painted into the pixels, so a change of colour needs a new icon. For an unknown name
// the pixmaps are transparent but present, so QIcon::isNull() is false and has() is the test to
// use.
QIcon icon(const QString& symbol, const QColor& tint) {
    QIcon ic;
    // QGuiApplication reports the highest ratio among the screens, so the pixmaps have enough
    // pixels for the sharpest one. Without an application object the ratio is 1.
    const qreal dpr = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
    QColor dim = tint;
    // Multiplying keeps a translucent tint in proportion: an alpha of 1 becomes 0.35 and an alpha
    // of 0.5 becomes 0.175.
    dim.setAlphaF(tint.alphaF() * 0.35);
    // At a ratio of 2 these sizes hold 32, 48 and 64 device pixels. QIcon scales a pixmap down but
    // does not enlarge it, so a larger icon on screen needs a larger size in this list.
    for (int px : {16, 24, 32}) {
        ic.addPixmap(pixmap(symbol, tint, px, dpr), QIcon::Normal);
        ic.addPixmap(pixmap(symbol, dim, px, dpr), QIcon::Disabled);
    }
    return ic;
}

} // namespace sk::icons
