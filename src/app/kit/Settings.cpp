/*
 * Keeps the user's settings in a map and saves them to a JSON file that editors and other running
 * copies may change too. A change goes into values_ and is marked in pending_; write() then locks
 * the folder, reads the file again, has adopt() lay the pending keys over it, and store() saves
 * the result. readFile() decides what a missing, damaged or unreadable file means; once it clears
 * writable_, changes stay in memory until load() runs again. The signature in seen_ lets refresh()
 * skip an unchanged file. Typed readers turn absent or mistyped values into defaults.
 */
#include "kit/Settings.h"
#include "util/Error.h"
#include "util/Paths.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace sk {

namespace {

QVariant fromJson(const QJsonValue& v)
{
    switch (v.type()) {
    case QJsonValue::Bool:
        return v.toBool();
    case QJsonValue::Double: {
        const double d = v.toDouble();
        // JSON has a single number type, so whole numbers become integers here: 3.0 reads as 3
        // while 0.5 stays a double. The limit lies just under 2^53 (about 9.007e15), up to which a
        // double holds each whole number exactly.
        if (std::isfinite(d) && std::trunc(d) == d && std::fabs(d) < 9.0e15)
            return QVariant::fromValue<qlonglong>(static_cast<qlonglong>(d));
        return d;
    }
    case QJsonValue::String:
        return v.toString();
    case QJsonValue::Array: {
        const QJsonArray a = v.toArray();
        // An empty array passes this test too and becomes an empty QStringList, so a reader of
        // lists has to accept both list types.
        const bool allStrings = std::all_of(a.begin(), a.end(), [](const QJsonValue& e) { return e.isString(); });
        if (allStrings) {
            QStringList list;
            for (const auto& e : a) list << e.toString();
            return list;
        }
        QVariantList list;
        for (const auto& e : a) list << fromJson(e);
        return list;
    }
    case QJsonValue::Object:
        // Qt converts what is inside a nested object, so the number and list rules above apply to
        // top-level members and array elements, not in here.
        return v.toObject().toVariantMap();
    default:
        return {};
    }
}

// A member that is null stays in the map as an invalid QVariant: contains() says true for it,
// while the typed readers give their defaults.
QVariantMap toMap(const QJsonObject& o)
{
    QVariantMap map;
    for (auto it = o.begin(); it != o.end(); ++it) map.insert(it.key(), fromJson(it.value()));
    return map;
}

// The index of the quote that closes the JSON string opening at `from`, or -1.
qsizetype stringEnd(const QByteArray& b, qsizetype from)
{
    for (qsizetype i = from + 1; i < b.size(); ++i) {
        // Skips the escaped byte, so \" does not close the string, while in \\" the second
        // backslash is skipped and the quote does close it.
        if (b[i] == '\\') ++i;
        else if (b[i] == '"') return i;
        else if (b[i] == '\n') return -1;  // a string never spans lines
    }
    return -1;
}

// The members of a top-level object that still read when the whole does not: each "key": value
// is read on its own, a value ending at its comma, at the object's end, or at a line that starts
// the next member (a forgotten comma). A member that does not read is left out.
QJsonObject salvage(const QByteArray& b)
{
    // For {"a": 1, a line break, "b": tru, "c": "x"} this gives a and c: the line break ends a's
    // value because a quote follows it, "tru" does not parse, and the closing brace ends the scan
    // after c. A key met twice keeps its last readable value.
    QJsonObject out;
    qsizetype i = b.indexOf('{');
    if (i < 0) return out;
    ++i;
    const qsizetype n = b.size();
    while (i < n) {
        while (i < n && b[i] != '"' && b[i] != '}') ++i;
        if (i >= n || b[i] == '}') break;
        const qsizetype keyEnd = stringEnd(b, i);
        // A key whose quote never closes costs the rest of its line; the search for the next key
        // starts at the line break.
        if (keyEnd < 0) {
            i = b.indexOf('\n', i);
            if (i < 0) break;
            continue;
        }
        const QByteArray key = b.mid(i, keyEnd - i + 1);
        i = keyEnd + 1;
        while (i < n && QChar::isSpace(uchar(b[i]))) ++i;
        if (i >= n || b[i] != ':') continue;
        const qsizetype start = ++i;
        int depth = 0;
        bool closed = false;
        for (; i < n; ++i) {
            const char c = b[i];
            if (c == '"') {
                // Strings are jumped over whole, so a comma or bracket inside one neither ends the
                // value nor changes the depth.
                const qsizetype e = stringEnd(b, i);
                if (e < 0) break;
                i = e;
            } else if (c == '[' || c == '{') {
                ++depth;
            } else if (c == ']' || c == '}') {
                if (depth == 0) {
                    // A closing brace at depth 0 ends the object and the scan. A stray ] at depth
                    // 0 ends just this member, and the scan goes on after it.
                    closed = c == '}';
                    break;
                }
                --depth;
            } else if (depth == 0 && c == ',') {
                break;
            } else if (depth == 0 && c == '\n') {
                qsizetype j = i + 1;
                while (j < n && (b[j] == ' ' || b[j] == '\t' || b[j] == '\r')) ++j;
                if (j < n && b[j] == '"') break;
            }
        }
        QJsonParseError error;
        // Wrapping key and value in a two-element array lets Qt's parser decode both, escapes
        // included, and reject a value that is empty or followed by leftovers.
        const QJsonDocument pair = QJsonDocument::fromJson("[" + key + "," + b.mid(start, i - start) + "]", &error);
        if (error.error == QJsonParseError::NoError && pair.array().size() == 2)
            out.insert(pair.array().at(0).toString(), pair.array().at(1));
        if (closed) break;
        ++i;
    }
    return out;
}

QByteArray toBytes(const QVariantMap& map)
{
    QJsonObject o;
    for (auto it = map.begin(); it != map.end(); ++it) o.insert(it.key(), QJsonValue::fromVariant(it.value()));
    return QJsonDocument(o).toJson(QJsonDocument::Indented);
}

// Reading the settings file: only a regular file is read (a pipe or a device in its place
// would block the start-up or never end).
enum class Read { Missing, Done, NotRegular, Failed };

Read readRegular(const QString& path, QByteArray& out, QString& why)
{
    // O_NONBLOCK makes opening a pipe return at once instead of waiting for a writer, and O_NOCTTY
    // keeps a terminal from becoming the controlling one.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        // A link that leads nowhere also gives ENOENT and so counts as missing, which leaves the
        // settings writable.
        if (errno == ENOENT || errno == ENOTDIR) return Read::Missing;
        why = QString::fromLocal8Bit(std::strerror(errno));
        return Read::Failed;
    }
    struct stat st {};
    // The check is made on the open descriptor, not the path, so the file tested is the one that
    // is read.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return Read::NotRegular;
    }
    QFile f;
    // With AutoCloseHandle the QFile closes the descriptor from here on; only when open() fails
    // must it be closed by hand.
    if (!f.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        why = f.errorString();
        return Read::Failed;
    }
    // At most 64 × 1,048,576 = 67,108,864 bytes are read. An empty result can mean an empty file
    // or a failure, so the error is checked next.
    out = f.read(64 << 20);
    if (f.error() != QFileDevice::NoError) {
        why = f.errorString();
        return Read::Failed;
    }
    return Read::Done;
}

// Tests the stored type instead of asking QVariant to convert, which would take true as 1 and the
// text "2" as 2.
bool isNumber(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::Int: case QMetaType::UInt: case QMetaType::LongLong: case QMetaType::ULongLong:
    case QMetaType::Double: case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

std::unique_ptr<Settings>& sharedSlot()
{
    static std::unique_ptr<Settings> slot;
    return slot;
}

} // namespace

Settings::Settings(const QString& file, QObject* parent)
    : QObject(parent), file_(file)
{
    // Nobody can be connected yet, so a `noticed` sent from here goes unheard; the text waits in
    // notices_ for takeNotices().
    load();
}

void Settings::load()
{
    // Starts over for file_: unwritten changes are dropped and the file gets a new chance to be
    // writable. No `changed` is sent for the values that come in.
    values_.clear();
    pending_.clear();
    writable_ = true;
    toldUnsaved_ = false;
    bool rewrite = false;
    QVariantMap disk;
    if (readFile(disk, rewrite)) values_ = disk;
    // After a damaged file was set aside, the settings that could be read are written back under
    // the usual name.
    if (rewrite) store();
}

QString Settings::target() const
{
    // A link is written through, to the file it leads to (a settings file kept elsewhere and
    // linked here stays where it is); a chain of links is followed to its end.
    QString path = file_;
    // The limit ends the walk when links lead round in a circle.
    for (int hops = 0; hops < 40; ++hops) {
        const QFileInfo info(path);
        if (!info.isSymLink()) break;
        path = info.symLinkTarget();
    }
    return path;
}

// stat() follows links, so this describes the file behind one. The change time shows an edit that
// kept both size and modification time. A missing file gives an empty signature, which equals that
// of a file still missing.
QByteArray Settings::signature() const
{
    struct stat st {};
    if (::stat(QFile::encodeName(file_).constData(), &st) != 0) return {};
    return QByteArray::number(quint64(st.st_dev)) + ':' + QByteArray::number(quint64(st.st_ino)) + ':'
        + QByteArray::number(qint64(st.st_size)) + ':' + QByteArray::number(qint64(st.st_mtim.tv_sec)) + '.'
        + QByteArray::number(qint64(st.st_mtim.tv_nsec)) + ':' + QByteArray::number(qint64(st.st_ctim.tv_sec)) + '.'
        + QByteArray::number(qint64(st.st_ctim.tv_nsec));
}

// Returns true when `out` may be used, even if it is empty or only partly salvaged, and false when
// nothing could be read. `rewrite` is set when the damaged file was put aside and the caller
// should store the salvaged values.
bool Settings::readFile(QVariantMap& out, bool& rewrite)
{
    out.clear();
    QByteArray bytes;
    QString why;
    const QString name = QFileInfo(file_).fileName();
    // Taken before the read, so a change made while reading leaves a signature that no longer
    // matches, and the next refresh() reads again.
    seen_ = signature();
    switch (readRegular(file_, bytes, why)) {
    case Read::Missing:
        // Missing means no settings, not a failure: the next write creates the file, and a file
        // deleted during the run empties what refresh() holds, apart from pending keys.
        return true;
    case Read::NotRegular:
        writable_ = false;
        notice(tr("The settings file “%1” isn’t a regular file, so it was neither read nor replaced. "
                  "Settings changed now last until Skeinly quits.").arg(QDir::toNativeSeparators(file_)));
        return false;
    case Read::Failed:
        writable_ = false;
        notice(tr("The settings file “%1” couldn’t be read (%2), so it is left as it is. "
                  "Settings changed now last until Skeinly quits.").arg(QDir::toNativeSeparators(file_), why));
        return false;
    case Read::Done:
        break;
    }
    if (bytes.trimmed().isEmpty()) return true;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    // Valid JSON that is not an object, such as [1], is treated as damaged as well.
    if (error.error == QJsonParseError::NoError && doc.isObject()) {
        out = toMap(doc.object());
        return true;
    }
    // Damaged, most likely by hand: kept aside as it is, and what still reads stays in use.
    out = toMap(salvage(bytes));
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    // The copy goes beside the real file, not beside a link to it, since a hard link cannot cross
    // file systems.
    const QString source = target();
    QString kept;
    for (int n = 1; n < 1000 && kept.isEmpty(); ++n) {
        const QString candidate = source + QStringLiteral(".damaged-") + stamp + (n > 1 ? QStringLiteral("-%1").arg(n) : QString());
        // exists() follows links and says false for one that leads nowhere, so links are tested
        // separately. A second copy within the same second gets the ending -2.
        if (QFileInfo::exists(candidate) || QFileInfo(candidate).isSymLink()) continue;
        // A hard link first, so the damaged bytes never leave their name before the copy stands.
        if (::link(QFile::encodeName(source).constData(), QFile::encodeName(candidate).constData()) == 0) kept = candidate;
        else if (errno != EEXIST) break;
    }
    // With no copy aside, writing would destroy the damaged original, so writing stops, yet true
    // is returned to let the salvaged settings serve this run.
    if (kept.isEmpty()) {
        writable_ = false;
        notice(tr("The settings file “%1” couldn’t be read as it stands (line %2), and couldn’t be copied aside, "
                  "so it is left as it is. Settings changed now last until Skeinly quits.")
                   .arg(QDir::toNativeSeparators(file_))
                   .arg(bytes.left(error.offset).count('\n') + 1));
        return true;
    }
    notice(tr("The settings file “%1” couldn’t be read as it stands (line %2), so it was kept as “%3” and the "
              "settings that could be read are in use.")
               .arg(name)
               .arg(bytes.left(error.offset).count('\n') + 1)
               .arg(QFileInfo(kept).fileName()));
    rewrite = true;
    return true;
}

void Settings::adopt(const QVariantMap& disk)
{
    // What the file holds now, with this program's own changes not yet written over it.
    QVariantMap merged = disk;
    // A pending key that values_ no longer holds was removed here, so it is taken out of the
    // file's content too.
    for (const QString& key : std::as_const(pending_)) {
        if (values_.contains(key)) merged.insert(key, values_.value(key));
        else merged.remove(key);
    }
    // Pending keys are left out because set(), update() and remove() announce their own. With a=1,
    // b=3, c=4 here, c pending, and a=1, b=2 on disk, the result is a=1, b=2, c=4 and only b is
    // announced.
    QStringList differ;
    for (auto it = merged.cbegin(); it != merged.cend(); ++it)
        if (!pending_.contains(it.key()) && values_.value(it.key()) != it.value()) differ << it.key();
    for (auto it = values_.cbegin(); it != values_.cend(); ++it)
        if (!pending_.contains(it.key()) && !merged.contains(it.key())) differ << it.key();
    // Replaced before the signals go out, so a listener that reads a value gets the new one.
    values_ = merged;
    for (const QString& key : std::as_const(differ)) emit changed(key);
}

void Settings::refresh()
{
    if (!writable_ || signature() == seen_) return;
    QVariantMap disk;
    bool rewrite = false;
    if (!readFile(disk, rewrite)) return;
    adopt(disk);
    if (rewrite) store();
}

void Settings::write(const std::function<void()>& between)
{
    if (!writable_) {
        // The change still has to happen in memory, or update() would have no effect while the
        // file may not be written.
        if (between) between();
        return;
    }
    // Read again just before: whatever another hand (an editor, another Skeinly) put in the
    // file since stays, and only the keys changed here are written over it. Writers that take
    // the folder's lock take turns.
    const QString folder = QFileInfo(target()).absolutePath();
    QDir().mkpath(folder);
    // The folder is locked because it exists even before the settings file does. If it cannot be
    // opened, the write goes on without a lock.
    const int dirFd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) ::flock(dirFd, LOCK_EX);
    QVariantMap disk;
    bool rewrite = false;
    if (readFile(disk, rewrite)) {
        adopt(disk);
        // Runs after adopt(), so the change starts from the file's present value, and before
        // store(), so its result is saved under the same lock.
        if (between) between();
        // After a failed store the keys stay pending, and the next write or refresh lays them over
        // the file's content again.
        if (store()) pending_.clear();
    } else if (between) {
        between();
    }
    // Closing the descriptor releases the lock, which has to last until the file is stored.
    if (dirFd >= 0) ::close(dirFd);
}

bool Settings::store()
{
    if (!writable_) return false;
    const QString path = target();
    try {
        if (!QDir().mkpath(QFileInfo(path).path()))
            throw Error(Error::Code::WriteFailed, tr("“%1” isn’t a folder.").arg(QDir::toNativeSeparators(QFileInfo(path).path())));
        writeAtomically(path, toBytes(values_));
        // Taken again after the write, so that refresh() does not mistake the program's own write
        // for someone else's edit.
        seen_ = signature();
        return true;
    } catch (const Error& e) {
        // Repeated failures are told once; load() resets the flag.
        if (!toldUnsaved_) {
            toldUnsaved_ = true;
            notice(tr("Settings couldn’t be saved: %1 Settings changed now last until Skeinly quits.").arg(e.message()));
        }
        return false;
    }
}

void Settings::notice(const QString& text)
{
    notices_ << text;
    emit noticed();
}

QStringList Settings::takeNotices()
{
    return std::exchange(notices_, {});
}

Settings::~Settings() = default;

QString Settings::defaultFile()
{
    // The generic location does not depend on the application name set in Qt, so the folder is
    // named here.
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return dir + QStringLiteral("/Skeinly/settings.json");
}

Settings& Settings::shared()
{
    auto& slot = sharedSlot();
    if (!slot) slot = std::make_unique<Settings>(defaultFile());
    return *slot;
}

// Called before the first shared(), this keeps the default file from being opened at all.
void Settings::useFile(const QString& file)
{
    auto& slot = sharedSlot();
    if (!slot) {
        slot = std::make_unique<Settings>(file);
        return;
    }
    Settings& s = *slot;
    s.file_ = file;
    s.load();
}

QString Settings::file() const { return file_; }

QVariant Settings::value(const QString& key) const { return values_.value(key); }
bool Settings::contains(const QString& key) const { return values_.contains(key); }

void Settings::set(const QString& key, const QVariant& value)
{
    // The value and its pending mark must be in place before write(), or adopt() would replace the
    // value with the file's. `changed` is sent even when the value is the same or could not be
    // saved.
    values_.insert(key, value);
    pending_.insert(key);
    write();
    emit changed(key);
}

void Settings::update(const QString& key, const std::function<QVariant(const QVariant&)>& change)
{
    write([&] {
        const QVariant now = change(values_.value(key));
        if (now.isValid()) values_.insert(key, now);
        else values_.remove(key);
        // Marked only after the re-read, so adopt() takes the file's value first: with A here and
        // A, B in the file, a change that adds C gives A, B, C.
        pending_.insert(key);
    });
    emit changed(key);
}

void Settings::remove(const QString& key)
{
    values_.remove(key);
    pending_.insert(key);
    write();
    emit changed(key);
}

std::optional<bool> Settings::asBool(const QVariant& v)
{
    if (v.typeId() == QMetaType::Bool) return v.toBool();
    return std::nullopt;
}

std::optional<long long> Settings::asInt(const QVariant& v)
{
    if (!isNumber(v)) return std::nullopt;
    if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float) {
        const double d = v.toDouble();
        // The same limits as in fromJson(), so 3.0 gives 3, while 2.5 gives nothing and the
        // caller's default applies.
        if (!std::isfinite(d) || std::trunc(d) != d || std::fabs(d) >= 9.0e15) return std::nullopt;
        return static_cast<long long>(d);
    }
    return v.toLongLong();
}

std::optional<double> Settings::asDouble(const QVariant& v)
{
    if (!isNumber(v)) return std::nullopt;
    const double d = v.toDouble();
    if (!std::isfinite(d)) return std::nullopt;
    return d;
}

std::optional<QString> Settings::asString(const QVariant& v)
{
    if (v.typeId() == QMetaType::QString) return v.toString();
    return std::nullopt;
}

bool Settings::boolOr(const QString& key, bool fallback) const
{
    return asBool(value(key)).value_or(fallback);
}

QString Settings::appearance() const
{
    return asString(value(QStringLiteral("appearance"))).value_or(QStringLiteral("dark"));
}

Settings::Scheme Settings::scheme() const
{
    const QString a = appearance();
    if (a == QLatin1String("light")) return Scheme::Light;
    if (a == QLatin1String("system")) return Scheme::System;
    // Unknown text ends up here as well, although appearance() returns it unchanged.
    return Scheme::Dark;
}

double Settings::uiScaleRaw() const { return asDouble(value(QStringLiteral("uiScale"))).value_or(0.0); }

double Settings::uiScale() const
{
    const double s = uiScaleRaw();
    // Just 0, stored or unset, becomes 1.0; other numbers pass as they are.
    return s == 0.0 ? 1.0 : s;
}

bool Settings::glass() const { return boolOr(QStringLiteral("glass"), true); }

int Settings::shade() const
{
    const auto v = asInt(value(QStringLiteral("shade")));
    if (!v) return 2;
    // Clamped before the cast, so a huge number cannot wrap: 7 gives 4 and -1 gives 0.
    return static_cast<int>(std::clamp<long long>(*v, 0, 4));
}

bool Settings::keyHints() const { return boolOr(QStringLiteral("keyHints"), true); }
bool Settings::tlFollow() const { return boolOr(QStringLiteral("tlFollow"), true); }
bool Settings::tlSnap() const { return boolOr(QStringLiteral("tlSnap"), true); }
bool Settings::tlGraphicsOpen() const { return boolOr(QStringLiteral("tlGraphicsOpen"), true); }
bool Settings::tlVoicesOpen() const { return boolOr(QStringLiteral("tlVoicesOpen"), true); }

double Settings::versionEveryRaw() const { return asDouble(value(QStringLiteral("versionEvery"))).value_or(0.0); }

double Settings::versionEvery() const
{
    const double m = versionEveryRaw();
    return m > 0 ? m : 10.0;
}

bool Settings::checkUpdates() const { return boolOr(QStringLiteral("checkUpdates"), true); }
bool Settings::showWelcome() const { return boolOr(QStringLiteral("showWelcome"), true); }

QString Settings::foldedGroups() const
{
    return asString(value(QStringLiteral("foldedGroups"))).value_or(QString());
}

bool Settings::groupOpen(const QString& id) const
{
    const QStringList parts = foldedGroups().split(QLatin1Char(','), Qt::SkipEmptyParts);
    // The list names the folded groups, so a group never stored counts as open.
    return !parts.contains(id);
}

void Settings::setGroupFolded(const QString& id, bool folded)
{
    // An empty id, or one with a comma, cannot be stored in the comma-separated list.
    if (id.isEmpty() || id.contains(QLatin1Char(','))) return;
    QStringList parts = foldedGroups().split(QLatin1Char(','), Qt::SkipEmptyParts);
    // Removed first in both cases, so folding twice leaves one entry. Folding b in "c,a" stores
    // "a,b,c".
    parts.removeAll(id);
    if (folded) parts << id;
    parts.removeDuplicates();
    parts.sort();
    set(QStringLiteral("foldedGroups"), parts.join(QLatin1Char(',')));
}

QStringList Settings::recentProjects() const
{
    return recentProjectsIn(value(QStringLiteral("recentProjects")));
}

QStringList Settings::recentProjectsIn(const QVariant& v)
{
    // fromJson() gives a QStringList when all elements are strings and a QVariantList otherwise;
    // from "a", 1, "b" the second branch keeps a and b.
    if (v.typeId() == QMetaType::QStringList) return v.toStringList();
    if (v.typeId() == QMetaType::QVariantList) {
        QStringList out;
        for (const QVariant& e : v.toList())
            if (e.typeId() == QMetaType::QString) out << e.toString();
        return out;
    }
    return {};
}

QString Settings::exportFormat() const
{
    return asString(value(QStringLiteral("exportFormat"))).value_or(QStringLiteral("1080p"));
}

bool Settings::exportSRT() const { return boolOr(QStringLiteral("exportSRT"), true); }
bool Settings::exportChapters() const { return boolOr(QStringLiteral("exportChapters"), true); }
bool Settings::exportThumb() const { return boolOr(QStringLiteral("exportThumb"), true); }

QString Settings::stage() const
{
    const QString s = asString(value(QStringLiteral("SYStage"))).value_or(QString());
    static const QStringList stages = {QStringLiteral("Setup"), QStringLiteral("Edit"), QStringLiteral("Preview")};
    // The match is exact, including case, so "preview" gives "Edit".
    return stages.contains(s) ? s : QStringLiteral("Edit");
}

QString Settings::rail() const
{
    const QString s = asString(value(QStringLiteral("SYRail"))).value_or(QString());
    static const QStringList rails = {QStringLiteral("Media"), QStringLiteral("Layouts"), QStringLiteral("Graphics"),
                                      QStringLiteral("Script"), QStringLiteral("Voices"), QStringLiteral("Smart")};
    return rails.contains(s) ? s : QStringLiteral("Media");
}

bool Settings::autoplay() const { return boolOr(QStringLiteral("SYAutoplay"), false); }
bool Settings::skipDetails() const { return boolOr(QStringLiteral("SYSkipDetails"), false); }

} // namespace sk
