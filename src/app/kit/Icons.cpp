#include "kit/Icons.h"

#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHash>
#include <QPainter>
#include <algorithm>

namespace sk::icons {
namespace {

struct Entry {
    const char* symbol;
    char32_t code;  // Material Icons code point
};

// Symbol name → Material Icons glyph. One row a name; keep it sorted by name.
constexpr Entry kTable[] = {
    {"arrow.counterclockwise", 0xe042},       // replay
    {"arrow.left.and.right", 0xe8d4},         // swap_horiz
    {"arrow.left.and.right.square", 0xe8be},  // settings_ethernet
    {"arrow.uturn.backward", 0xe166},         // undo
    {"arrow.uturn.forward", 0xe15a},          // redo
    {"backward.fill", 0xe020},                // fast_rewind
    {"checkmark", 0xe5ca},                    // check
    {"crop", 0xe3be},                         // crop
    {"cursorarrow", 0xe569},                  // near_me
    {"display", 0xe30c},                      // desktop_windows
    {"film.stack", 0xe04a},                   // video_library
    {"forward.fill", 0xe01f},                 // fast_forward
    {"gearshape", 0xe8b8},                    // settings
    {"keyboard", 0xe312},                     // keyboard
    {"magnifyingglass", 0xe8b6},              // search
    {"minus.magnifyingglass", 0xe900},        // zoom_out
    {"pause.fill", 0xe034},                   // pause
    {"person.3.fill", 0xf233},                // groups
    {"person.text.rectangle", 0xea67},        // badge
    {"photo", 0xe410},                        // photo
    {"play.fill", 0xe037},                    // play_arrow
    {"play.rectangle", 0xe41b},               // slideshow
    {"plus.magnifyingglass", 0xe8ff},         // zoom_in
    {"rectangle.bottomthird.inset.filled", 0xe06c}, // call_to_action
    {"rectangle.split.2x2", 0xe9b0},          // grid_view
    {"rectangle.stack", 0xe53b},              // layers
    {"scissors", 0xe14e},                     // content_cut
    {"sidebar.right", 0xf114},                // view_sidebar
    {"slider.horizontal.3", 0xe429},          // tune
    {"sparkles", 0xe65f},                     // auto_awesome
    {"square.and.arrow.up", 0xe2c6},          // file_upload
    {"star", 0xe838},                         // star
    {"text.alignleft", 0xe236},               // format_align_left
    {"textformat", 0xe262},                   // text_fields
    {"trash", 0xe872},                        // delete
    {"wand.and.stars", 0xe663},               // auto_fix_high
    {"waveform", 0xe1b8},                     // graphic_eq
    {"xmark", 0xe5cd},                        // close
    {"xmark.circle.fill", 0xe5c9},            // cancel
};

const QHash<QString, char32_t>& table() {
    static const QHash<QString, char32_t> t = [] {
        QHash<QString, char32_t> h;
        for (const auto& e : kTable) h.insert(QString::fromLatin1(e.symbol), e.code);
        return h;
    }();
    return t;
}

QString fontFamily() {
    static const QString family = [] {
        const char* paths[] = {
            "/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf",
            "/usr/local/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf",
        };
        for (const char* path : paths) {
            if (!QFile::exists(QString::fromLatin1(path))) continue;
            int id = QFontDatabase::addApplicationFont(QString::fromLatin1(path));
            if (id < 0) continue;
            QStringList fams = QFontDatabase::applicationFontFamilies(id);
            if (!fams.isEmpty()) return fams.first();
        }
        return QString();
    }();
    return family;
}

} // namespace

char32_t codePoint(const QString& symbol) { return table().value(symbol, 0); }

bool has(const QString& symbol) { return table().contains(symbol); }

QStringList names() {
    QStringList out = table().keys();
    std::sort(out.begin(), out.end());
    return out;
}

bool fontAvailable() { return !fontFamily().isEmpty(); }

void paint(QPainter& p, const QRectF& rect, const QString& symbol, const QColor& tint) {
    char32_t code = codePoint(symbol);
    if (code == 0 || rect.isEmpty() || !fontAvailable()) return;
    QFont f(fontFamily());
    f.setPixelSize(std::max(1, int(std::min(rect.width(), rect.height()))));
    f.setHintingPreference(QFont::PreferNoHinting);
    p.save();
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(f);
    p.setPen(tint);
    p.drawText(rect, Qt::AlignCenter, QString::fromUcs4(&code, 1));
    p.restore();
}

QPixmap pixmap(const QString& symbol, const QColor& tint, int px, qreal dpr) {
    px = std::clamp(px, 1, 1024);
    dpr = std::clamp(dpr, 0.5, 8.0);
    QPixmap pm(int(px * dpr + 0.5), int(px * dpr + 0.5));
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    paint(p, QRectF(0, 0, px, px), symbol, tint);
    return pm;
}

QIcon icon(const QString& symbol, const QColor& tint) {
    QIcon ic;
    const qreal dpr = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
    QColor dim = tint;
    dim.setAlphaF(tint.alphaF() * 0.35);
    for (int px : {16, 24, 32}) {
        ic.addPixmap(pixmap(symbol, tint, px, dpr), QIcon::Normal);
        ic.addPixmap(pixmap(symbol, dim, px, dpr), QIcon::Disabled);
    }
    return ic;
}

} // namespace sk::icons
