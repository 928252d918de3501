/*
 * Derives what a shot inspector shows from the edit, a shot, its look and the people, and copies
 * brand files into the project. Most functions are plain: they read stored JSON with fallbacks and
 * return text, indexes or geometry, leaving the edit alone. Two keep more than their arguments:
 * firstOfId holds a per-thread index between calls, and placeBrandFile writes to disk, using
 * freeName to pick names. Source times are mapped through the edit where programme time or cut
 * shots matter.
 */
#include "editor/ShotLogic.h"
#include <vector>
#include "kit/ChoiceTiles.h"
#include "kit/ScrubField.h"
#include "project/Layouts.h"
#include "util/Clock.h"
#include "util/Paths.h"
#include <QDir>
#include <QHash>
#include <QFile>
#include <QFileInfo>
#include <cmath>

namespace sk::ShotLogic {

// "Speaker One" becomes "Speaker"; a name that is empty or only spaces comes back unchanged.
QString shortName(const QString& name)
{
    const QStringList parts = name.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    return parts.isEmpty() ? name : parts.first();
}

std::optional<int> personIndex(const People& people, const QString& id)
{
    for (int i = 0; i < people.size(); ++i)
        if (people[i].id == id) return i;
    return std::nullopt;
}

// The start is mapped to programme time, but the length is plain s1 - s0, so cuts inside the shot
// do not shorten it.
QString header(const Edit& edit, const Shot& shot)
{
    return clock(edit.toProgram(shot.s0)) + QStringLiteral(" · ") + clock(shot.s1 - shot.s0);
}

// Ids that match no person are left out, so the text can name fewer people than there are places.
QString peopleSummary(const QStringList& slotIds, const People& people)
{
    QStringList names;
    for (const QString& id : slotIds)
        if (const auto i = personIndex(people, id)) names << shortName(people[*i].name);
    return names.join(QStringLiteral(", "));
}

// Only an absent key gives the fallback; a value that is present but not a number, null included,
// counts as 0. A "trDur" stored as text therefore reads 0, not 0.5.
double lookNumber(const QJsonObject& look, const QString& key, double missing)
{
    const QJsonValue v = look.value(key);
    if (v.isUndefined()) return missing;
    return v.isDouble() ? v.toDouble() : 0.0;
}

QString lookSummary(const QJsonObject& look)
{
    return Looks::name(lookNumber(look, QStringLiteral("gap"), 1), lookNumber(look, QStringLiteral("pad"), 0),
                       lookNumber(look, QStringLiteral("radius"), 0.8));
}

namespace {
// Unlike the numbers, a value of the wrong type here falls back just as an absent one does.
QString trKind(const QJsonObject& look)
{
    const QJsonValue v = look.value(QStringLiteral("tr"));
    return v.isString() ? v.toString() : QStringLiteral("smooth");
}
double trDur(const QJsonObject& look) { return lookNumber(look, QStringLiteral("trDur"), 0.5); }
} // namespace

const QList<TransitionKind>& transitionKinds()
{
    static const QList<TransitionKind> kinds = {
        {QStringLiteral("cut"), QStringLiteral("Cut"), QStringLiteral("scissors"), QStringLiteral("Changes straight away.")},
        {QStringLiteral("smooth"), QStringLiteral("Smooth"), QStringLiteral("rectangle.2.swap"),
         QStringLiteral("When the layout or who's on screen changes, people glide to their new places; anyone arriving fades in. "
                        "Graphics in a box glide or fade too.")},
        {QStringLiteral("dip"), QStringLiteral("Dip"), QStringLiteral("circle.lefthalf.filled"),
         QStringLiteral("The picture fades to the background colour and the new layout fades in.")},
    };
    return kinds;
}

const QList<TransitionSpeed>& transitionSpeeds()
{
    static const QList<TransitionSpeed> speeds = {
        {0.3, QStringLiteral("Quick")}, {0.5, QStringLiteral("Normal")}, {0.9, QStringLiteral("Slow")}};
    return speeds;
}

QString transitionSummary(const QJsonObject& look)
{
    const QString kind = trKind(look);
    QString label;
    for (const auto& k : transitionKinds())
        if (k.id == kind) label = k.label;
    if (kind == QLatin1String("cut")) return label;
    const double dur = trDur(look);
    QString speed = QString::asprintf("%.1f s", dur);
    for (const auto& s : transitionSpeeds())
        if (s.dur == dur) speed = s.label;
    return label + QStringLiteral(" · ") + speed;
}

// Cut and unknown kinds share the first table entry's text, so "cut" must stay first in
// transitionKinds.
QString explanation(const QString& kind)
{
    for (const auto& k : transitionKinds())
        if (k.id == kind && kind != QLatin1String("cut")) return k.explanation;
    return transitionKinds().first().explanation;
}

// Tolerant where the summary is exact: 0.505 still selects the 0.5 chip.
bool speedSelected(double chip, double dur) { return std::fabs(chip - dur) < 0.01; }

QString framingSummary(const std::optional<QString>& selCam, const People& people)
{
    if (selCam)
        if (const auto i = personIndex(people, *selCam)) return people[*i].name;
    return QStringLiteral("Pick a camera");
}

double roundTenth(double v) { return roundStep(v, 0.1); }

const QStringList& backgroundSwatches()
{
    static const QStringList s = {QStringLiteral("#0b0b0d"), QStringLiteral("#17142a"), QStringLiteral("#1c2027"),
                                  QStringLiteral("#1d3b36"), QStringLiteral("#f4f2ee"), QStringLiteral("#5a2fd0")};
    return s;
}

QList<Place> places(const Shot& shot, const QJsonObject& look, const People& people)
{
    QList<Place> out;
    const QList<QRectF> rects = Layouts::rects(shot.lay, int(shot.slotIds.size()), look);
    // The layout may give more or fewer boxes than there are slots; only pairs that have both
    // become places.
    const qsizetype n = std::min(rects.size(), shot.slotIds.size());
    for (int i = 0; i < n; ++i) {
        Place p;
        p.index = i;
        p.pid = shot.slotIds[i];
        p.rect = rects[i];
        p.person = personIndex(people, p.pid);
        // An id without a person keeps its place with colour 0; check `person` to tell it from the
        // real first person.
        p.colour = p.person.value_or(0);
        out << p;
    }
    return out;
}

QString placeHelp(int index, int slotCount)
{
    if (index == 0 && slotCount >= 2) return QStringLiteral("The first (biggest) place: click to choose who, drag onto another to swap");
    return QStringLiteral("Click to choose who, drag onto another to swap");
}

QString placeTitle(int index, int slotCount)
{
    if (index == 0 && slotCount >= 2) return QStringLiteral("The first place");
    return QStringLiteral("Place %1").arg(index + 1);
}

QList<int> offScreen(const QStringList& slotIds, const People& people)
{
    QList<int> out;
    for (int i = 0; i < people.size(); ++i)
        if (!slotIds.contains(people[i].id)) out << i;
    return out;
}

// Any scope other than "here" gives no start time.
std::optional<double> scopeFrom(const QString& scope, double showTime)
{
    if (scope == QLatin1String("here")) return showTime;
    return std::nullopt;
}

// An unknown id starts from the first shot. Near the end the list is shorter than four, as mid()
// stops at the last shot.
QList<Shot> comingUp(const QList<Shot>& shots, const QString& shotId)
{
    int start = 0;
    for (int i = 0; i < shots.size(); ++i)
        if (shots[i].id == shotId) {
            start = i;
            break;
        }
    return shots.mid(start, 4);
}

// Drops shots of which nothing plays: the first playable moment from the start is missing or lies
// at or past the end. If the inspected shot is itself dropped, the whole list is returned so that
// it can still be found.
QList<Shot> shownShots(const Edit& edit, const QString& shotId)
{
    const QList<Shot> all = edit.shots();
    QList<Shot> out;
    bool inspected = false;
    for (const Shot& s : all) {
        const std::optional<double> p = edit.playable(s.s0);
        if (!p || *p >= s.s1) continue;
        out << s;
        inspected = inspected || s.id == shotId;
    }
    return inspected ? out : all;
}

namespace {

// The first shot of each id in the list `Edit::shots` gave, kept with that list: a long show's
// list is shared from one change to the next as long as its shots stay.
struct FirstOfId {
    // Holding this copy keeps the list's storage alive, so its address cannot be reused by another
    // list and the pointer test in firstOfId stays reliable.
    QList<Shot> shots;
    QHash<QString, qsizetype> index;
};

// Returns -1 for an unknown id. The index is rebuilt only when the storage address or size
// differs, and being thread-local it needs no lock.
qsizetype firstOfId(const QList<Shot>& shots, const QString& id)
{
    thread_local FirstOfId kept;
    if (kept.shots.constData() != shots.constData() || kept.shots.size() != shots.size()) {
        kept.index.clear();
        // Runs backwards because insert replaces an existing entry: for ids a, b, a the last write
        // for a is index 0, its first position.
        for (qsizetype i = shots.size() - 1; i >= 0; --i) kept.index.insert(shots[i].id, i);
        kept.shots = shots;
    }
    return kept.index.value(id, -1);
}

} // namespace

// Gives the same result as taking comingUp over shownShots, but stops testing shots once four
// shown ones are found instead of mapping the entire list. Keep the test in `shown` equal to the
// one in shownShots, or the two will disagree.
QList<Shot> comingUp(const Edit& edit, const QString& shotId)
{
    const QList<Shot> all = edit.shots();
    const auto shown = [&](const Shot& s) {
        const std::optional<double> p = edit.playable(s.s0);
        return p && !(*p >= s.s1);
    };
    // The inspected shot is the first shown one with the id; none before the first with the id.
    qsizetype start = firstOfId(all, shotId);
    if (start < 0) return comingUp(all, shotId);
    while (start < all.size() && !(all[start].id == shotId && shown(all[start]))) ++start;
    // Every shot with this id is cut, so the unfiltered list is used, as shownShots does.
    if (start == all.size()) return comingUp(all, shotId);
    QList<Shot> out;
    for (qsizetype k = start; k < all.size() && out.size() < 4; ++k)
        if (shown(all[k])) out << all[k];
    return out;
}

// Size in pixels of the person's box on a 1920 × 1080 picture: a box 0.5 wide and 1 high gives 960
// × 1080. Someone without a box gets the full picture; `inShot`, which may be null, reports
// whether they hold a slot.
QSizeF framingTile(const Shot& shot, const QJsonObject& look, const QString& pid, bool* inShot)
{
    const qsizetype i = shot.slotIds.indexOf(pid);
    if (inShot) *inShot = i >= 0;
    if (i < 0) return {1920, 1080};
    const QList<QRectF> rects = Layouts::rects(shot.lay, int(std::max<qsizetype>(1, shot.slotIds.size())), look);
    if (i >= rects.size()) return {1920, 1080};
    return {rects[i].width() * 1920, rects[i].height() * 1080};
}

// The order of the tests matters: a running render wins over an existing cache, so old results are
// not reported as applied meanwhile.
FxStatus fxStatus(bool hasEffects, bool folderKnown, std::optional<double> progress, bool cacheExists)
{
    if (!hasEffects || !folderKnown) return FxStatus::None;
    if (progress) return FxStatus::Rendering;
    return cacheExists ? FxStatus::Applied : FxStatus::NotApplied;
}

QString fxSummary(int withEffects)
{
    return withEffects > 0 ? QString::number(withEffects) + QStringLiteral(" on") : QStringLiteral("None");
}

// Counts up from 2 until a name is free: "logo.png" becomes "logo 2.png". Only the last suffix is
// split off, so "a.tar.gz" becomes "a.tar 2.gz".
QString freeName(const QString& folder, const QString& fileName)
{
    const QDir dir(folder);
    const auto taken = [&](const QString& name) {
        const QFileInfo f(dir.filePath(name));
        // exists() follows links and is false for a broken one, so links are tested separately to
        // count their names as taken.
        return f.exists() || f.isSymLink();
    };
    if (!taken(fileName)) return fileName;
    const QFileInfo info(fileName);
    const QString base = info.completeBaseName(), ext = info.suffix();
    for (int n = 2;; ++n) {
        // A name without an extension gets no trailing dot.
        const QString candidate = ext.isEmpty() ? QStringLiteral("%1 %2").arg(base).arg(n)
                                                : QStringLiteral("%1 %2.%3").arg(base).arg(n).arg(ext);
        if (!taken(candidate)) return candidate;
    }
}

// Returns the path relative to the project folder on success, or no path and a message to show on
// failure.
Placed placeBrandFile(const QString& projectFolder, const QString& chosen)
{
    const QString sub = QStringLiteral("media/brand");
    const QString prefix = sub + QLatin1Char('/');
    const QString outside = QStringLiteral("The folder “media/brand” leads outside the project folder, so nothing was copied.");
    // Like the media import: the brand folder must stay inside the project folder, links too.
    // (A project folder not made yet is made with it, as before.)
    if (!QFileInfo::exists(projectFolder) && !QFileInfo(projectFolder).isSymLink()) QDir().mkpath(projectFolder);
    std::optional<QString> brand = resolveInside(projectFolder, sub);
    if (!brand) return {std::nullopt, outside};
    const QFileInfo source(chosen);
    const QString sourceFolder = QFileInfo(source.absolutePath()).canonicalFilePath();
    // Canonical paths see through links, so a file already in the brand folder is recognised and
    // used as it stands, not duplicated under a numbered name.
    if (source.isFile() && !sourceFolder.isEmpty() && sourceFolder == QFileInfo(*brand).canonicalFilePath())
        return {prefix + source.fileName(), {}};
    if (!source.isFile()) return {std::nullopt, QStringLiteral("The file “%1” could not be read.").arg(source.fileName())};
    if (!QDir().mkpath(*brand)) return {std::nullopt, QStringLiteral("The folder “media/brand” could not be made in the project folder.")};
    // Looked at again once it stands: a link put there meanwhile must not lead the copy out.
    brand = resolveInside(projectFolder, sub);
    if (!brand || !QFileInfo(*brand).isDir()) return {std::nullopt, outside};
    // QFile::copy never replaces a file: a name taken between the look and the copy moves on
    // to the next free one.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const QString name = freeName(*brand, source.fileName());
        const QString target = QDir(*brand).filePath(name);
        QFile file(source.absoluteFilePath());
        if (file.copy(target)) return {prefix + name, {}};
        // If nothing stands at the target, the name was not the obstacle and another would not
        // help, so the copy error is reported. Otherwise the loop asks freeName again, for at most
        // 1000 attempts.
        if (!QFileInfo::exists(target) && !QFileInfo(target).isSymLink())
            return {std::nullopt, QStringLiteral("“%1” could not be copied into the project: %2").arg(source.fileName(), file.errorString())};
    }
    return {std::nullopt, QStringLiteral("“%1” could not be copied into the project.").arg(source.fileName())};
}

} // namespace sk::ShotLogic
