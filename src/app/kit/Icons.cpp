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
    {"arrow.left.and.right.square", 0xe8be},  // settings_ethernet
    {"arrow.uturn.backward", 0xe166},         // undo
    {"arrow.uturn.forward", 0xe15a},          // redo
    {"checkmark", 0xe5ca},                    // check
    {"chevron.down", 0xe5cf},                 // expand_more
    {"chevron.right", 0xe5cc},                // chevron_right
    {"crop", 0xe3be},                         // crop
    {"cursorarrow", 0xe569},                  // near_me
    {"film", 0xe02c},                         // movie
    {"flag.fill", 0xe153},                    // flag
    {"gearshape", 0xe8b8},                    // settings
    {"minus.magnifyingglass", 0xe900},        // zoom_out
    {"pause.fill", 0xe034},                   // pause
    {"person.fill", 0xe7fd},                  // person
    {"person.text.rectangle", 0xea67},        // badge
    {"photo", 0xe410},                        // photo
    {"play.fill", 0xe037},                    // play_arrow
    {"plus.magnifyingglass", 0xe8ff},         // zoom_in
    {"quote.opening", 0xe244},                // format_quote
    {"rectangle.badge.minus", 0xe909},        // indeterminate_check_box
    {"rectangle.split.3x1.fill", 0xe8ec},     // view_column
    {"scissors", 0xe14e},                     // content_cut
    {"scope", 0xe1b3},                        // gps_fixed
    {"square.and.arrow.up", 0xe2c6},          // file_upload
    {"square.stack.3d.up.fill", 0xe53b},      // layers
    {"star", 0xe838},                         // star
    {"textformat", 0xe262},                   // text_fields
    {"textformat.size", 0xe245},              // format_size
    {"trash", 0xe872},                        // delete
    {"video.fill", 0xe04b},                   // videocam
    {"waveform", 0xe1b8},                     // graphic_eq
    {"xmark", 0xe5cd},                        // close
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
