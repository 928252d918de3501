/*
 * Fills the export column from the editor's edit and marks and from the app's settings. Each
 * refresh() reduces what the panel shows to one text key and replaces the widgets when that key
 * differs from the last one; then it writes a running export's phase and fraction into the
 * existing label and bar. The controls keep no choice of their own: a click writes to the editor,
 * the edit or the settings, and the panel shows the result when a later refresh() finds a new key.
 * So a value that affects the look must be part of the key, or the panel would keep showing the
 * old one.
 */
#include "setup/ExportPanel.h"
#include "editor/Editor.h"
#include "kit/Painted.h"
#include "kit/Icons.h"
#include "kit/InspectorGroup.h"
#include "kit/Metrics.h"
#include "kit/Settings.h"
#include "kit/Theme.h"
#include "playback/Reel.h"
#include "analysis/Smart.h"
#include "playback/ShowPlayer.h"
#include "kit/BookPicture.h"
#include "setup/SetupLogic.h"
#include "document/Desktop.h"
#include "document/Document.h"
#include "util/Clock.h"
#include <QDesktopServices>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace sk {

namespace {

const QColor kOrange(255, 149, 0), kBlue(0, 122, 255), kTeal(48, 176, 199), kGreen(52, 199, 89);

// One reading of the edit, the marks and the settings. stateKey() and build() both go through it,
// so the key and the widgets are worked out by the same rules; a field added here for build() must
// also go into stateKey().
struct Facts {
    bool hasWords = false, hasChapters = false, canCut = false;
    QString scope;
    Exporter::Format format = Exporter::Format::H264;
    double length = 0;
    bool burn = false;
};

Facts facts(const Editor* ed)
{
    Facts f;
    const Edit e = ed->edit();
    if (ed->document()) {
        // Words count only as a non-empty object: a missing value, another type or an empty object
        // all leave hasWords false, which turns off both caption switches.
        const QJsonValue w = ed->document()->value().json.value(QStringLiteral("words"));
        f.hasWords = w.isObject() && !w.toObject().isEmpty();
    }
    f.hasChapters = !e.chapters().isEmpty();
    f.canCut = ed->canCut();
    // This is the stored choice after setup::scope() has weighed it against canCut. The tiles, the
    // length and the chapters switch follow this result, while a click on a tile writes
    // ed_->exportScope.
    f.scope = setup::scope(ed->exportScope, f.canCut);
    f.format = Exporter::storedFormat(Settings::shared().exportFormat());
    f.length = setup::exportLength(f.scope, ed->reel()->length(), e.length(), ed->inMark, ed->outMark);
    // A missing or non-boolean "on" reads as off.
    f.burn = setup::book(e.doc, QStringLiteral("captions")).value(QStringLiteral("on")).toBool(false);
    return f;
}

QLabel* label(const QString& s, double pt, QFont::Weight w, QWidget* parent, bool secondary = false)
{
    auto* l = new QLabel(s, parent);
    l->setFont(kit::font(pt, w));
    if (secondary) {
        // The palette's secondary ink, so the text follows a change of appearance.
        l->setForegroundRole(QPalette::PlaceholderText);
    }
    return l;
}

} // namespace

// The layout must exist before refresh(), because build() empties and fills it. key_ starts empty
// and a real key always holds separators, so this first call always builds.
ExportPanel::ExportPanel(Editor* view, QWidget* parent) : QWidget(parent), ed_(view)
{
    setObjectName(QStringLiteral("exportPanel"));
    box_ = new QVBoxLayout(this);
    box_->setContentsMargins(0, 0, 0, 0);
    box_->setSpacing(kit::scaledInt(12));
    refresh();
}

// Joins the values into one text for refresh() to compare. A run enters only as running or not:
// going from 0.2 to 0.3 leaves the key alone, while the start and the end of a run change it and
// swap the Export button for the progress widgets and back.
QString ExportPanel::stateKey() const
{
    const Facts f = facts(ed_);
    const Settings& s = Settings::shared();
    // The length is compared as text with three decimals, so 12.3456 counts as 12.346 and smaller
    // changes cause no rebuild. The interface scale and the dark flag are in the list because
    // build() fixes sizes, fonts and icon pixmaps at the moment it runs.
    QStringList parts = {f.scope, ed_->exportScope, Exporter::rawValue(f.format), QString::number(f.length, 'f', 3),
                         QString::number(f.hasWords), QString::number(f.hasChapters), QString::number(f.canCut),
                         QString::number(f.burn), QString::number(s.exportSRT()), QString::number(s.exportChapters()),
                         QString::number(s.exportThumb()), QString::number(ed_->show()->length() > 0),
                         QString::number(ed_->exporting.has_value()),
                         ed_->exported.value_or(QString()), ed_->exportFiles.join(QLatin1Char('\n')),
                         QString::number(kit::uiScale()), QString::number(Theme::isDark(this))};
    return parts.join(QLatin1Char('|'));
}

// The key is stored before build(), so a refresh() reached while building finds it equal and does
// not start a second build. Progress is written last because build() makes the progress label
// empty.
void ExportPanel::refresh()
{
    if (!ed_) return;
    const QString key = stateKey();
    if (key != key_) {
        key_ = key;
        build();
    }
    showProgress();
}

// Does nothing when no export runs. The label and bar are guarded pointers that become null once
// their widgets are deleted, hence the checks before each use.
void ExportPanel::showProgress()
{
    if (!ed_->exporting) return;
    if (progress_) progress_->setText(setup::progressText(ed_->exportPhase, *ed_->exporting));
    // The bar counts in thousandths: 0.25 gives 250, and a fraction above 1 stays at 1000.
    if (bar_) bar_->setValue(int(std::clamp(*ed_->exporting, 0.0, 1.0) * 1000));
}

// Replaces the whole content from top to bottom. It reads everything afresh and compares nothing,
// so call it through refresh(), which decides whether a rebuild is due and fills in the progress
// afterwards.
void ExportPanel::build()
{
    // Deleting a layout item does not delete its widget, so both are handled. The old widgets
    // leave the panel at once, so lookups by object name meet the new ones, but they are destroyed
    // later: the rebuild can start inside a click on one of these very buttons, which must outlive
    // its own signal. The closing stretch has no widget and goes with its item.
    while (QLayoutItem* item = box_->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->setParent(nullptr);
            w->deleteLater();
        }
        delete item;
    }
    const Facts f = facts(ed_);
    const double s = kit::uiScale();

    auto* head = new QHBoxLayout;
    head->setSpacing(8);
    head->addWidget(new IconChip(QStringLiteral("square.and.arrow.up"), Theme::lime, 20, this));
    head->addWidget(label(tr("Export"), 17, QFont::DemiBold, this));
    head->addStretch(1);
    // The heading row is wrapped in a widget because the loop above removes widgets, not nested
    // layouts; a bare row in box_ would leave its icon and label behind on the next rebuild.
    auto* headW = new QWidget(this);
    headW->setLayout(head);
    head->setContentsMargins(0, 0, 0, 0);
    box_->addWidget(headW);

    // What.
    auto* what = new InspectorGroup(QStringLiteral("exWhat"), tr("What"), QStringLiteral("film.stack"), kOrange, std::nullopt, this);
    auto* tiles = new QWidget;
    auto* trow = new QHBoxLayout(tiles);
    trow->setContentsMargins(0, 0, 0, 0);
    trow->setSpacing(6);
    struct Tile { QString key, icon, title; };
    for (const Tile& t : {Tile{QStringLiteral("episode"), QStringLiteral("rectangle.stack.fill"), tr("Episode")},
                          Tile{QStringLiteral("talk"), QStringLiteral("person.2.fill"), tr("Conversation")},
                          Tile{QStringLiteral("range"), QStringLiteral("scissors"), tr("Clip I–O")}}) {
        const bool on = t.key == f.scope;
        // The tile and its chosen state are captured by value, since the button paints long after
        // this loop has ended. The chosen state is therefore fixed until the next rebuild.
        auto* b = new PaintedButton(QSize(10, int(54 * s)), [t, on](QPainter& p, const QRectF& r, const PaintedButton& self) {
            p.setRenderHint(QPainter::Antialiasing);
            if (!self.isEnabled()) p.setOpacity(0.4);
            p.setPen(Qt::NoPen);
            p.setBrush(on ? Theme::lime : kit::primary(&self, 0.06));
            p.drawRoundedRect(r, 9 * kit::uiScale(), 9 * kit::uiScale());
            const QColor ink = on ? QColor(Qt::black) : kit::primary(&self);
            const double sc = kit::uiScale();
            icons::paint(p, QRectF(r.center().x() - 8 * sc, r.top() + 10 * sc, 16 * sc, 16 * sc), t.icon, ink);
            p.setPen(ink);
            p.setFont(kit::font(11, QFont::Medium));
            p.drawText(QRectF(r.left() + 2, r.top() + 30 * sc, r.width() - 4, 18 * sc), Qt::AlignCenter,
                       p.fontMetrics().elidedText(t.title, Qt::ElideRight, int(r.width() - 4)));
        }, tiles);
        b->setObjectName(QStringLiteral("scope:") + t.key);
        // The width of 10 given above is just a floor. With the maximum lifted and an expanding
        // policy, the tiles share the row equally through their stretch of 1.
        b->setMaximumWidth(QWIDGETSIZE_MAX);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        b->setMinimumWidth(10);
        b->setToolTip(t.title);
        if (t.key == QLatin1String("range")) {
            b->setEnabled(f.canCut);
            b->setToolTip(f.canCut ? tr("Just the marked range") : tr("Mark In and Out with I and O first"));
        }
        // The scope is written before the signal, so whoever refreshes on it already reads the new
        // choice.
        connect(b, &QAbstractButton::clicked, this, [this, key = t.key] {
            ed_->exportScope = key;
            emit ed_->stateChanged();
        });
        trow->addWidget(b, 1);
    }
    what->setContent(tiles);
    box_->addWidget(what);

    // Format.
    auto* fmt = new InspectorGroup(QStringLiteral("exFormat"), tr("Format"), QStringLiteral("gearshape"), kBlue, std::nullopt, this);
    auto* rows = new QWidget;
    auto* rcol = new QVBoxLayout(rows);
    rcol->setContentsMargins(0, 0, 0, 0);
    rcol->setSpacing(6);
    for (Exporter::Format format : Exporter::kAllFormats) {
        const bool on = format == f.format;
        const QString raw = Exporter::rawValue(format), detail = Exporter::detail(format), icon = setup::formatIcon(format);
        auto* b = new PaintedButton(QSize(10, int(50 * s)), [=](QPainter& p, const QRectF& r, const PaintedButton& self) {
            p.setRenderHint(QPainter::Antialiasing);
            const double sc = kit::uiScale();
            QColor fill = on ? Theme::lime : kit::primary(&self, 0.04);
            if (on) fill.setAlphaF(0.12);
            QColor line = Theme::lime;
            line.setAlphaF(0.6);
            p.setPen(on ? QPen(line, 1) : Qt::NoPen);
            p.setBrush(fill);
            // The outline is one unit wide and centred on its path, so the half-unit inset keeps
            // it inside the button instead of being cut at the edge.
            p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 9 * sc, 9 * sc);
            const QRectF in = r.adjusted(8 * sc, 8 * sc, -8 * sc, -8 * sc);
            icons::paint(p, QRectF(in.left() + 3 * sc, in.center().y() - 7 * sc, 14 * sc, 14 * sc), icon, kit::primary(&self));
            // The text starts 30 in and is 50 narrower than the inner box, which leaves room for
            // the mark. At scale 1 with an inner width of 284, the text runs from 30 to 264 and
            // the mark from 268 to 284.
            const double tx = in.left() + 30 * sc;
            p.setPen(kit::primary(&self));
            p.setFont(kit::font(13, QFont::DemiBold));
            p.drawText(QRectF(tx, in.top(), in.width() - 50 * sc, in.height() / 2), Qt::AlignLeft | Qt::AlignVCenter, raw);
            p.setPen(kit::secondary(&self));
            p.setFont(kit::font(11));
            p.drawText(QRectF(tx, in.center().y(), in.width() - 50 * sc, in.height() / 2), Qt::AlignLeft | Qt::AlignVCenter,
                       p.fontMetrics().elidedText(detail, Qt::ElideRight, int(in.width() - 50 * sc)));
            icons::paint(p, QRectF(in.right() - 16 * sc, in.center().y() - 8 * sc, 16 * sc, 16 * sc),
                         on ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle"),
                         on ? Theme::lime : [&] { QColor c = kit::secondary(&self); c.setAlphaF(0.5); return c; }());
        }, rows);
        b->setObjectName(QStringLiteral("format:") + raw);
        b->setMaximumWidth(QWIDGETSIZE_MAX);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        b->setMinimumWidth(10);
        b->setToolTip(detail);
        // Stores the format's raw name, the same text that facts() turns back into a format
        // through Exporter::storedFormat().
        connect(b, &QAbstractButton::clicked, this, [raw] { Settings::shared().set(QStringLiteral("exportFormat"), raw); });
        rcol->addWidget(b);
    }
    fmt->setContent(rows);
    box_->addWidget(fmt);

    // Extras.
    const bool audio = f.format == Exporter::Format::Audio;
    auto* extras = new InspectorGroup(QStringLiteral("exExtras"), tr("Extras"), QStringLiteral("text.badge.plus"), kTeal, std::nullopt, this);
    auto* ex = new QWidget;
    auto* ecol = new QVBoxLayout(ex);
    ecol->setContentsMargins(0, 0, 0, 0);
    ecol->setSpacing(6);
    // Adds one labelled switch to the extras. It listens to clicked, which setChecked() does not
    // emit, so showing the stored value never writes it back. A disabled switch still shows its
    // stored value. The captures by reference hold because the helper is called only within
    // build().
    const auto toggle = [&](const QString& name, const QString& id, bool value, bool enabled, std::function<void(bool)> set) {
        auto* row = new QHBoxLayout;
        auto* l = label(name, 12, QFont::Normal, ex);
        l->setEnabled(enabled);
        row->addWidget(l, 1);
        auto* sw = new Switch(ex);
        sw->setObjectName(id);
        sw->setChecked(value);
        sw->setEnabled(enabled);
        sw->setToolTip(name);
        connect(sw, &QAbstractButton::clicked, this, std::move(set));
        row->addWidget(sw);
        ecol->addLayout(row);
    };
    Settings& st = Settings::shared();
    // This choice is part of the edit and goes through Editor::change(), unlike the three switches
    // below, which write app settings.
    toggle(tr("Burn in captions"), QStringLiteral("burnCaptions"), f.burn, f.hasWords && !audio, [this](bool on) {
        ed_->change(tr("Captions"), [on](Edit& e) { e.setBook(QStringLiteral("captions"), QJsonObject{{QStringLiteral("on"), on}}); });
    });
    toggle(tr("Captions file (.srt)"), QStringLiteral("exportSRT"), st.exportSRT(), f.hasWords,
           [](bool on) { Settings::shared().set(QStringLiteral("exportSRT"), on); });
    toggle(tr("YouTube chapters (.txt)"), QStringLiteral("exportChapters"), st.exportChapters(),
           f.hasChapters && f.scope != QLatin1String("range"),
           [](bool on) { Settings::shared().set(QStringLiteral("exportChapters"), on); });
    toggle(tr("Thumbnail from the title (.png)"), QStringLiteral("exportThumb"), st.exportThumb(), !audio,
           [](bool on) { Settings::shared().set(QStringLiteral("exportThumb"), on); });
    // One hint at a time: without words the transcription hint wins, even when chapters are
    // missing too.
    const QString note = !f.hasWords ? tr("Transcribe in Edit › Script for captions")
                         : !f.hasChapters ? tr("Add chapters in Edit › Smart") : QString();
    if (!note.isEmpty()) {
        auto* row = new QHBoxLayout;
        auto* ic = new QLabel(ex);
        ic->setPixmap(icons::pixmap(QStringLiteral("info.circle"), kit::secondary(this), kit::scaledInt(12), devicePixelRatioF()));
        row->addWidget(ic);
        auto* l = label(note, 11, QFont::Normal, ex, true);
        l->setObjectName(QStringLiteral("extrasNote"));
        l->setWordWrap(true);
        row->addWidget(l, 1);
        ecol->addLayout(row);
    }
    extras->setContent(ex);
    box_->addWidget(extras);

    // Length and size.
    {
        auto* w = new QWidget(this);
        auto* row = new QHBoxLayout(w);
        row->setContentsMargins(0, 0, 0, 0);
        auto* ic = new QLabel(w);
        ic->setPixmap(icons::pixmap(QStringLiteral("clock"), kit::primary(w), kit::scaledInt(13), devicePixelRatioF()));
        row->addWidget(ic);
        auto* len = label(clock(f.length), 13, QFont::Normal, w);
        len->setFont(kit::font(13, QFont::Normal, true));
        len->setObjectName(QStringLiteral("exportLength"));
        row->addWidget(len);
        row->addStretch(1);
        // The estimate uses the same length as the clock beside it, so a change of scope moves
        // both.
        auto* size = label(QStringLiteral("≈ ") + setup::byteText(Exporter::estimatedBytes(f.format, f.length)), 13, QFont::Normal, w, true);
        size->setObjectName(QStringLiteral("exportSize"));
        row->addWidget(size);
        box_->addWidget(w);
    }

    // The button and the progress widgets exclude each other, so this panel offers no second start
    // during a run.
    if (!ed_->exporting) {
        const QString text = audio ? tr("Export sound…") : tr("Export video…");
        auto* b = new PaintedButton(QSize(10, int(38 * s)), [text](QPainter& p, const QRectF& r, const PaintedButton& self) {
            p.setRenderHint(QPainter::Antialiasing);
            if (!self.isEnabled()) p.setOpacity(0.45);
            p.setPen(Qt::NoPen);
            p.setBrush(Theme::lime);
            const double sc = kit::uiScale();
            p.drawRoundedRect(r, 10 * sc, 10 * sc);
            p.setFont(kit::font(13, QFont::DemiBold));
            // The icon and text are centred as one group. With a text 100 wide in a button 300
            // wide at scale 1, tw is 120 and x is 90: the icon covers 90 to 104 and the text
            // starts at 110 and ends at 210.
            const double tw = p.fontMetrics().horizontalAdvance(text) + 20 * sc;
            const double x = r.center().x() - tw / 2;
            icons::paint(p, QRectF(x, r.center().y() - 7 * sc, 14 * sc, 14 * sc), QStringLiteral("square.and.arrow.up"), Qt::black);
            p.setPen(Qt::black);
            p.drawText(QRectF(x + 20 * sc, r.top(), tw, r.height()), Qt::AlignLeft | Qt::AlignVCenter, text);
        }, this);
        b->setObjectName(QStringLiteral("exportButton"));
        b->setMaximumWidth(QWIDGETSIZE_MAX);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        b->setMinimumWidth(10);
        // This is tooltip text in the platform's own notation; it does not bind the shortcut.
        b->setToolTip(tr("Export (%1)").arg(QKeySequence(QKeySequence::fromString(QStringLiteral("Ctrl+E"))).toString(QKeySequence::NativeText)));
        // With nothing to export the button is off. The same test is in stateKey(), so the first
        // material that arrives brings a rebuild that enables it.
        b->setEnabled(ed_->show()->length() > 0);
        connect(b, &QAbstractButton::clicked, this, [this] { ed_->startExport(); });
        box_->addWidget(b);
    } else {
        auto* w = new QWidget(this);
        auto* col = new QVBoxLayout(w);
        col->setContentsMargins(0, 0, 0, 0);
        col->setSpacing(8);
        // Left empty here; showProgress() fills it at the end of the same refresh(). The
        // assignment also moves the pointer off the previous label, which may still be awaiting
        // deletion.
        progress_ = label(QString(), 13, QFont::Normal, w);
        progress_->setObjectName(QStringLiteral("exportProgress"));
        col->addWidget(progress_);
        bar_ = new QProgressBar(w);
        bar_->setObjectName(QStringLiteral("exportBar"));
        bar_->setRange(0, 1000);
        bar_->setTextVisible(false);
        col->addWidget(bar_);
        auto* cancel = new QPushButton(tr("Cancel"), w);
        cancel->setObjectName(QStringLiteral("cancelExport"));
        // The editor's cancel callback may be unset, so it is looked up at the click and not when
        // the button is made.
        connect(cancel, &QPushButton::clicked, this, [this] {
            if (ed_->cancelExport) ed_->cancelExport();
        });
        col->addWidget(cancel, 0, Qt::AlignLeft);
        box_->addWidget(w);
    }

    // Tested apart from the run above, so the list depends on ed_->exported alone.
    if (ed_->exported) {
        auto* done = new InspectorGroup(QStringLiteral("exDone"), tr("Exported"), QStringLiteral("checkmark.circle.fill"), kGreen,
                                        std::nullopt, this);
        auto* body = new QWidget;
        auto* col = new QVBoxLayout(body);
        col->setContentsMargins(0, 0, 0, 0);
        // The main export comes first and the extra files follow. The order matters below: index 0
        // picks the main file's symbol, and Play opens the first entry, which always exists here.
        const QStringList files = QStringList{*ed_->exported} + ed_->exportFiles;
        for (int i = 0; i < files.size(); ++i) {
            // The symbol tells what the file is, whatever format is chosen now.
            const QString icon = setup::exportedIcon(files[i], i == 0);
            auto* row = new QHBoxLayout;
            auto* ic = new QLabel(body);
            ic->setObjectName(QStringLiteral("exportedIcon:%1").arg(i));
            // Keeps the symbol's name on the label, since it cannot be read back from the pixmap.
            ic->setProperty("symbol", icon);
            ic->setPixmap(icons::pixmap(icon, kit::primary(this), kit::scaledInt(13), devicePixelRatioF()));
            row->addWidget(ic);
            // Created empty so that the label's own font can measure the name. Cutting in the
            // middle keeps the ending with its extension visible, and the tooltip has the full
            // name.
            auto* name = label(QString(), 13, QFont::Normal, body);
            const QString file = QFileInfo(files[i]).fileName();
            name->setText(name->fontMetrics().elidedText(file, Qt::ElideMiddle, kit::scaledInt(260)));
            name->setToolTip(file);
            row->addWidget(name, 1);
            col->addLayout(row);
        }
        auto* buttons = new QHBoxLayout;
        auto* play = new QPushButton(icons::icon(QStringLiteral("play.fill"), kit::primary(this)), tr("Play"), body);
        // The path is copied into the handler; a new export changes the key, and the rebuild makes
        // a button with the new path.
        connect(play, &QPushButton::clicked, this, [main = files.first()] { QDesktopServices::openUrl(QUrl::fromLocalFile(main)); });
        auto* reveal = new QPushButton(icons::icon(QStringLiteral("folder"), kit::primary(this)), tr("Show in Files"), body);
        reveal->setObjectName(QStringLiteral("exportReveal"));
        connect(reveal, &QPushButton::clicked, this, [this, files] { showInFiles(files, this); });
        buttons->addWidget(play);
        buttons->addWidget(reveal);
        buttons->addStretch(1);
        col->addLayout(buttons);
        done->setContent(body);
        box_->addWidget(done);
    }
    // Takes up the spare height so the groups stay together at the top.
    box_->addStretch(1);
}

} // namespace sk
