/*
 * Fills the media panel with cards for the recordings, clips, pictures, music and a way to Setup,
 * and swaps the whole content when something shown in it changes. Signals from the editor, player,
 * settings and folder watcher end in markDirty(), which queues one refresh(); that calls build(),
 * which replaces body_ only if shownKey() gives a new text. listMusic() keeps files_ and the
 * watched paths in step with the disk, and has to run before the key is made, as files_ is part of
 * it. Clicks go out to MediaImport::run, selectGraphic, addMusic or the Setup stage.
 */
#include "panels/MediaPanel.h"
#include "document/Document.h"
#include "editor/Editor.h"
#include "kit/Painted.h"
#include "kit/Icons.h"
#include "kit/Metrics.h"
#include "kit/Settings.h"
#include "kit/Theme.h"
#include "kit/Blocks.h"
#include "panels/MediaImport.h"
#include "panels/PanelRows.h"
#include "playback/ShowPlayer.h"
#include "document/Document.h"
#include "util/Clock.h"
#include "util/JsonStore.h"
#include "util/Paths.h"
#include <QHBoxLayout>
#include <QJsonArray>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QEvent>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QSet>
#include <QTimer>
#include <QVBoxLayout>

namespace sk {

namespace {

QLabel* note(const QString& text, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    l->setWordWrap(true);
    l->setFont(kit::font(11));
    // HexArgb writes the alpha into the colour text; plain name() would drop it and a translucent
    // ink would turn solid.
    l->setStyleSheet(QStringLiteral("color: %1;").arg(kit::secondary(parent).name(QColor::HexArgb)));
    return l;
}

// The "+" at the end of a card's title row.
PaintedButton* addButton(const QString& help, std::function<void()> action, QWidget* parent)
{
    // The button paints itself from its own rectangle and asks for its colours at each paint, so
    // unlike the labels it holds no ink from the time it was built. The icon's square is 0.62 of
    // the height, centred: 24 high gives about 14.9.
    const int side = kit::scaledInt(24);
    auto* b = new PaintedButton(QSize(side, side), [](QPainter& p, const QRectF& r, const PaintedButton& self) {
        p.setPen(Qt::NoPen);
        p.setBrush(kit::primary(&self, 0.07));
        p.drawRoundedRect(r, r.height() * 0.3, r.height() * 0.3);
        const double g = r.height() * 0.62;
        icons::paint(p, QRectF(r.center().x() - g / 2, r.center().y() - g / 2, g, g), QStringLiteral("plus"), kit::primary(&self));
    }, parent);
    b->setToolTip(help);
    // The button is the context object, so the connection and its copy of the action go with it.
    QObject::connect(b, &QAbstractButton::clicked, b, [action] { action(); });
    return b;
}

// A recording's row: its person colour, its name and a status line.
QWidget* cameraRow(const ShowPlayer::Track& t, int index, const QString& role, QWidget* parent)
{
    auto* row = new QWidget(parent);
    row->setObjectName(QStringLiteral("camera:") + t.id);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(kit::scaledInt(8));
    // The colour comes from the position in the track list, not from the track's id, so a
    // reordered list recolours the rows.
    const QColor colour = personColor(index);
    auto* bar = new QWidget(row);
    bar->setFixedSize(kit::scaledInt(4), kit::scaledInt(30));
    bar->setStyleSheet(QStringLiteral("background: %1; border-radius: %2px;").arg(colour.name()).arg(kit::scaledInt(2)));
    h->addWidget(bar);
    auto* text = new QVBoxLayout;
    text->setSpacing(kit::scaledInt(1));
    auto* name = new QLabel(t.name, row);
    name->setFont(kit::font(12.5, QFont::Medium));
    name->setStyleSheet(QStringLiteral("color: %1;").arg(kit::primary(parent).name(QColor::HexArgb)));
    QString status;
    QColor ink = kit::secondary(parent);
    // A missing file is reported before an unreadable one when both flags are set. Either one
    // replaces the role and length with a warning in amber.
    if (t.missing) {
        status = QStringLiteral("Not found in the folder");
        ink = QColor(241, 161, 13);
    } else if (t.unreadable) {
        status = QStringLiteral("Could not be read");
        ink = QColor(241, 161, 13);
    } else {
        status = MediaLogic::roleText(role) + QStringLiteral(" · ") + clock(t.duration);
    }
    auto* line = new QLabel(status, row);
    line->setObjectName(QStringLiteral("cameraStatus"));
    line->setFont(kit::font(11));
    line->setStyleSheet(QStringLiteral("color: %1;").arg(ink.name(QColor::HexArgb)));
    text->addWidget(name);
    text->addWidget(line);
    h->addLayout(text, 1);
    return row;
}

} // namespace

MediaPanel::MediaPanel(Editor* ed, QWidget* parent) : QWidget(parent), ed_(ed)
{
    setObjectName(QStringLiteral("mediaPanel"));
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
    connect(ed, &Editor::docChanged, this, &MediaPanel::markDirty);
    connect(ed->show(), &ShowPlayer::tracksChanged, this, &MediaPanel::markDirty);
    connect(ed->show(), &ShowPlayer::loaded, this, &MediaPanel::markDirty);
    // Sizes and inks are fixed when the rows are built, so these two settings need a rebuild. Both
    // also have a part in shownKey(); without that build() would take the content as unchanged and
    // return.
    connect(&Settings::shared(), &Settings::changed, this, [this](const QString& key) {
        if (key == QLatin1String("uiScale") || key == QLatin1String("appearance")) markDirty();
    });
    // Tracks put into the music folder while the window is open show at once: the folder (and
    // the session folder, for a music folder made later) is watched, not looked at on a clock.
    watch_ = new QFileSystemWatcher(this);
    // A hidden panel does no listing or probing here; showEvent() lists again when it comes back.
    const auto look = [this] {
        if (isVisible() && listMusic()) markDirty();
    };
    connect(watch_, &QFileSystemWatcher::directoryChanged, this, look);
    // Directory signals tell of entries that come and go. A track that grows in place is noticed
    // through the file itself, and its new size makes the shelf probe it again.
    connect(watch_, &QFileSystemWatcher::fileChanged, this, look);
    refresh();
}

void MediaPanel::changeEvent(QEvent* e)
{
    QWidget::changeEvent(e);
    // Inks are taken from the appearance when the content is built: a new one builds it again.
    if (e->type() == QEvent::PaletteChange) {
        markDirty();
    }
}

// Gathers a burst of signals into one rebuild: dirty_ stays set until refresh() runs, so further
// calls return at once. The zero timer fires from the event loop, after the current handler has
// returned, and is dropped if the panel is destroyed first.
void MediaPanel::markDirty()
{
    if (dirty_) return;
    dirty_ = true;
    QTimer::singleShot(0, this, &MediaPanel::refresh);
}

void MediaPanel::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    // The folder may have changed while the panel was away.
    if (listMusic()) markDirty();
}

// Lists the playable tracks into files_, points the watcher at the present folders and files, and
// returns whether the list differs from the last one. It only reports: the caller decides whether
// to call markDirty(). Without a session folder the list is empty and every watch is removed.
bool MediaPanel::listMusic()
{
    const std::optional<QString> session = ed_ ? ed_->projectFolder() : std::nullopt;
    const QStringList files = session ? shelf_.files(session) : QStringList();
    // What is watched follows what is there: a file still being copied in changes again.
    QStringList paths;
    if (session) {
        paths << *session;
        // Goes from the outer folder to the inner one and stops at the first that is absent or
        // leads outside the session folder. With no "media" yet, the session folder alone is
        // watched, and its signal tells when "media" appears.
        for (const QString& sub : {QStringLiteral("media"), QStringLiteral("media/music")}) {
            const std::optional<QString> folder = resolveInside(*session, sub);
            if (!folder || !QDir(*folder).exists()) break;
            paths << QDir(*folder).absolutePath();
        }
        // Three paths mean that the session folder, "media" and "media/music" are all there, so
        // the last one is the music folder.
        if (paths.size() == 3)
            for (const QFileInfo& f : QDir(paths.back()).entryInfoList(QDir::Files | QDir::NoDotAndDotDot))
                paths << f.absoluteFilePath();
    }
    // Compared with what the watcher really holds, not with a remembered list, because it drops a
    // path by itself when the file is removed or renamed. Sets are used since its order has no
    // meaning, and an unchanged set leaves the watches alone.
    const QStringList watched = watch_->directories() + watch_->files();
    if (QSet<QString>(paths.begin(), paths.end()) != QSet<QString>(watched.begin(), watched.end())) {
        if (!watched.isEmpty()) watch_->removePaths(watched);
        if (!paths.isEmpty()) watch_->addPaths(paths);
    }
    // The first listing counts as a change even when it finds nothing.
    const bool changed = !listed_ || files != files_;
    files_ = files;
    listed_ = true;
    return changed;
}

void MediaPanel::refresh()
{
    if (!ed_) return;
    // The first listing comes before the key is made, so that the first content already has its
    // "Add" rows.
    if (!listed_) listMusic();
    if (!dirty_) return;
    // Cleared before building, so a change signalled during build() queues another pass instead of
    // being lost.
    dirty_ = false;
    build();
}

void MediaPanel::addMusic(const QString& file)
{
    if (!ed_) return;
    // The new row spans the whole programme as long as it is now; a later change of length does
    // not reach it through this value.
    const double length = ed_->edit().length();
    ed_->change(QStringLiteral("Add music"), [file, length](Edit& e) { e.addMusic(MediaLogic::musicRow(file, length)); });
}

// Joins the shown values into one text for build() to compare. A value newly drawn by build() must
// be added here too, or its changes will not appear. The part for clips and pictures is kept
// between calls in overlaysKey_, which is why a const method writes to members.
QString MediaPanel::shownKey() const
{
    // Everything the panel shows; a change of anything else (a trim, a volume) rebuilds nothing.
    const Edit edit = ed_->edit();
    QStringList key{QString::number(kit::uiScale()), Theme::isDark(this) ? QStringLiteral("d") : QStringLiteral("l")};
    // The two flags make one number from 0 to 3: missing alone is 1, unreadable alone is 2, both
    // are 3.
    for (const ShowPlayer::Track& t : ed_->show()->tracks())
        key << t.id << t.name << QString::number(t.duration) << QString::number(int(t.missing) + 2 * int(t.unreadable));
    if (ed_->document())
        for (const auto& p : ed_->document()->value().people()) key << p.id << p.role;
    // The overlays are walked again only when sameStore() does not match the stored array with the
    // one keyed last. An empty or absent list is always walked, which costs nothing.
    const QJsonValue stored = edit.doc.value(QStringLiteral("overlays"));
    if (!stored.isArray() || !sameStore(stored.toArray(), keyedOverlays_) || keyedOverlays_.isEmpty()) {
        overlaysKey_.clear();
        for (const Overlay& o : edit.overlays())
            if (o.type() == QLatin1String("video") || o.type() == QLatin1String("image"))
                overlaysKey_ << o.type() << o.id() << o.j.value(QStringLiteral("name")).toString();
        keyedOverlays_ = stored.toArray();
    }
    key << overlaysKey_;
    // The path counts besides the label, because notAdded() matches files to rows by path: a
    // changed path can bring an "Add" row back under the same label.
    for (const QJsonObject& r : MediaLogic::musicRows(edit.doc)) key << MediaLogic::musicLabel(r) << r.value(QStringLiteral("path")).toString();
    key << files_;
    // The separator is a control character, so neighbouring values stay apart: "a", "bc" and "ab",
    // "c" would otherwise give the same text.
    return key.join(QChar(0x1f));
}

void MediaPanel::build()
{
    const QString key = shownKey();
    if (body_ && key == shown_) return;
    shown_ = key;
    // The old content is deleted later from the event loop, so for a moment it is still in the
    // column beside the new one.
    if (body_) body_->deleteLater();
    body_ = new QWidget(this);
    auto* col = new QVBoxLayout(body_);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(kit::scaledInt(12));
    column_->addWidget(body_);
    // The click handlers hold this guarded pointer, which turns null when the editor is destroyed.
    // MediaImport::run returns at once on null, and the Setup handler tests it.
    QPointer<Editor> ed = ed_;
    const Edit edit = ed_->edit();
    const auto people = ed_->document() ? ed_->document()->value().people() : QList<ProjectDocument::Person>{};

    auto* cameras = new Card(QStringLiteral("Cameras"), QStringLiteral("video"), nullptr, body_);
    const QList<ShowPlayer::Track>& tracks = ed_->show()->tracks();
    for (int i = 0; i < tracks.size(); ++i) {
        // A track belongs to the person with the same id; without one the role stays empty.
        QString role;
        for (const auto& p : people)
            if (p.id == tracks[i].id) role = p.role;
        cameras->content()->addWidget(cameraRow(tracks[i], i, role, cameras));
    }
    col->addWidget(cameras);

    // The type both selects the overlays for a card and ends the add button's object name, so it
    // must match the type text that importRow() writes.
    const struct {
        QString title, icon, help, type, symbol, empty;
        bool video;
    } kinds[] = {
        {QStringLiteral("Footage"), QStringLiteral("film"), QStringLiteral("Add a video clip at the playhead"),
         QStringLiteral("video"), QStringLiteral("film"), QStringLiteral("B-roll and clips that play over the conversation."), true},
        {QStringLiteral("Images"), QStringLiteral("photo"), QStringLiteral("Add an image at the playhead"),
         QStringLiteral("image"), QStringLiteral("photo"), QStringLiteral("Logos, screenshots or slides you want on screen."), false},
    };
    for (const auto& k : kinds) {
        // Copied out because the handler outlives the table, which is local to this call.
        const bool video = k.video;
        auto* add = addButton(k.help, [ed, video] { MediaImport::run(ed, video); }, nullptr);
        add->setObjectName(QStringLiteral("add:") + k.type);
        auto* card = new Card(k.title, k.icon, add, body_);
        const QList<Overlay> list = MediaLogic::mediaList(edit, k.type);
        if (list.isEmpty()) card->content()->addWidget(note(k.empty, card));
        for (const Overlay& o : list) {
            auto* row = new PanelRow(o.j.value(QStringLiteral("name")).toString(), card);
            row->setObjectName(QStringLiteral("graphic:") + o.id());
            row->setSymbol(k.symbol);
            // The overlay is captured by value, as the list ends with this turn of the loop.
            connect(row, &QAbstractButton::clicked, this, [ed, o] { selectGraphic(ed, o); });
            card->content()->addWidget(row);
        }
        col->addWidget(card);
    }

    auto* music = new Card(QStringLiteral("Music"), QStringLiteral("music.note"), nullptr, body_);
    const QList<QJsonObject> rows = MediaLogic::musicRows(edit.doc);
    if (rows.isEmpty())
        music->content()->addWidget(note(QStringLiteral("Background music, ducked under voices. Put tracks in media/music."), music));
    for (const QJsonObject& r : rows) {
        auto* row = new PanelRow(MediaLogic::musicLabel(r), music);
        row->setObjectName(QStringLiteral("music"));
        row->setSymbol(QStringLiteral("music.note"));
        row->setPlain();
        music->content()->addWidget(row);
    }
    const QColor link = Theme::isDark(this) ? Theme::lime : accent();
    // Only files without a row are offered: "a.mp3" gets no "Add" row while some row has the path
    // "media/music/a.mp3". A row whose file has left the folder is still listed above.
    for (const QString& file : MediaLogic::notAdded(files_, rows)) {
        auto* add = new PanelRow(QStringLiteral("Add ") + file, music);
        add->setObjectName(QStringLiteral("addMusic:") + file);
        add->setSymbol(QStringLiteral("plus.circle"));
        add->setInk(link);
        connect(add, &QAbstractButton::clicked, this, [this, file] { addMusic(file); });
        music->content()->addWidget(add);
    }
    col->addWidget(music);

    auto* books = new Card(QStringLiteral("Intro and outro"), QStringLiteral("sparkles"), nullptr, body_);
    auto* setup = textButton(QStringLiteral("Set up in Setup →"), link, books);
    setup->setObjectName(QStringLiteral("setUpInSetup"));
    connect(setup, &QPushButton::clicked, this, [ed] { if (ed) ed->setStage(Stage::Setup); });
    books->content()->addWidget(setup);
    col->addWidget(books);
    // Takes up the spare height, so the cards keep together at the top.
    col->addStretch(1);
}

} // namespace sk
