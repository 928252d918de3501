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
    {"aqi.medium", 0xe3a5},                   // blur_on
    {"arrow.counterclockwise", 0xe042},       // replay
    {"arrow.left.and.right", 0xe8d4},         // swap_horiz
    {"arrow.uturn.backward", 0xe166},         // undo
    {"arrow.uturn.forward", 0xe15a},          // redo
    {"camera.filters", 0xe3e3},               // filter_vintage
    {"checkmark", 0xe5ca},                    // check
    {"checkmark.circle", 0xe92d},             // check_circle_outline
    {"checkmark.circle.fill", 0xe86c},        // check_circle
    {"circle.dashed", 0xe3a2},                // blur_circular
    {"circle.lefthalf.filled", 0xe427},       // tonality
    {"clock", 0xe8b5},                        // schedule
    {"crop", 0xe3be},                         // crop
    {"face.smiling", 0xef4e},                 // face_retouching_natural
    {"film", 0xe02c},                         // movie
    {"gearshape", 0xe8b8},                    // settings
    {"light.max", 0xe25f},                    // highlight
    {"minus.magnifyingglass", 0xe900},        // zoom_out
    {"moon", 0xe51c},                         // dark_mode
    {"paintpalette", 0xe40a},                 // palette
    {"pause.fill", 0xe034},                   // pause
    {"person.crop.rectangle", 0xe416},        // portrait
    {"photo", 0xe410},                        // photo
    {"play.fill", 0xe037},                    // play_arrow
    {"plus.magnifyingglass", 0xe8ff},         // zoom_in
    {"scissors", 0xe14e},                     // content_cut
    {"sparkles", 0xe65f},                     // auto_awesome
    {"square.and.arrow.up", 0xe2c6},          // file_upload
    {"star", 0xe838},                         // star
    {"sun.max", 0xe430},                      // wb_sunny
    {"thermometer.medium", 0xf076},           // thermostat
    {"trash", 0xe872},                        // delete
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
