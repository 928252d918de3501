#include "media/Damage.h"
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <sys/stat.h>
#include <algorithm>
#include <cmath>
#include <deque>
#include <mutex>

namespace sk::media::damage {

namespace {
// Entries kept; the oldest go first. Enough for every file of a long session to be named.
constexpr size_t kKept = 4096;
constexpr double kJoin = 1.0;   // seconds between moments that still make one stretch

struct Journal {
    std::mutex m;
    std::deque<Entry> entries;
    long long seq = 0;
};
Journal& journal()
{
    static Journal j;
    return j;
}

// Who hears of new entries. Held apart from the journal's lock: a listener may read the journal.
struct Listeners {
    std::mutex m;
    std::vector<std::pair<int, std::function<void()>>> all;
    int next = 0;
};
Listeners& listeners()
{
    static Listeners l;
    return l;
}

void tellListeners()
{
    Listeners& l = listeners();
    std::lock_guard lock(l.m);
    for (const auto& [id, heard] : l.all) heard();
}

QString absolute(const QString& path)
{
    return path.isEmpty() ? path : QFileInfo(path).absoluteFilePath();
}

void noteEntry(const QString& file, Stream stream, double at, double until, const QString& text)
{
    Journal& j = journal();
    std::lock_guard lock(j.m);
    // A run of bad frames or packets read in order widens one entry: the file's last entry for
    // the stream, however many other readers noted since (the journal's contents must not
    // depend on how the threads of an export interleave).
    for (auto it = j.entries.rbegin(); it != j.entries.rend(); ++it) {
        if (it->path != file || it->stream != stream) continue;
        const bool near = std::isfinite(at) && std::isfinite(it->at) && at >= it->at - kJoin && at <= it->until + kJoin;
        if (!near && !(!std::isfinite(at) && !std::isfinite(it->at) && it->text == text)) break;
        // Met again: the widened entry is news to whoever read up to it before.
        Entry e = *it;
        j.entries.erase(std::next(it).base());
        if (std::isfinite(at)) {
            e.at = std::min(e.at, at);
            e.until = std::max(e.until, until);
        }
        e.seq = ++j.seq;
        j.entries.push_back(std::move(e));
        return;
    }
    Entry e;
    e.seq = ++j.seq;
    e.path = file;
    e.stream = stream;
    e.at = at;
    e.until = until;
    e.text = text;
    j.entries.push_back(std::move(e));
    while (j.entries.size() > kKept) j.entries.pop_front();
}
} // namespace

void note(const QString& path, Stream stream, double at, const QString& text, double until)
{
    const QString file = absolute(path);
    if (!std::isfinite(at)) at = std::nan("");
    if (!(until >= at)) until = at;
    noteEntry(file, stream, at, until, text);
    tellListeners();
}

int listen(std::function<void()> heard)
{
    Listeners& l = listeners();
    std::lock_guard lock(l.m);
    l.all.emplace_back(++l.next, std::move(heard));
    return l.next;
}

void unlisten(int id)
{
    Listeners& l = listeners();
    std::lock_guard lock(l.m);
    std::erase_if(l.all, [id](const auto& e) { return e.first == id; });
}

long long mark()
{
    Journal& j = journal();
    std::lock_guard lock(j.m);
    return j.seq;
}

std::vector<Entry> since(long long after, const QStringList& paths)
{
    QStringList files;
    for (const QString& p : paths) files << absolute(p);
    std::vector<Entry> out;
    Journal& j = journal();
    std::lock_guard lock(j.m);
    for (const Entry& e : j.entries)
        if (e.seq > after && (files.isEmpty() || files.contains(e.path))) out.push_back(e);
    return out;
}

std::vector<Entry> stretches(const std::vector<Entry>& entries)
{
    std::vector<Entry> sorted = entries;
    std::stable_sort(sorted.begin(), sorted.end(), [](const Entry& a, const Entry& b) {
        if (a.path != b.path) return a.path < b.path;
        if (a.stream != b.stream) return a.stream < b.stream;
        // Unknown times last.
        const bool fa = std::isfinite(a.at), fb = std::isfinite(b.at);
        if (fa != fb) return fa;
        return fa && a.at < b.at;
    });
    std::vector<Entry> out;
    for (const Entry& e : sorted) {
        if (!out.empty()) {
            Entry& last = out.back();
            if (last.path == e.path && last.stream == e.stream) {
                if (std::isfinite(e.at) && std::isfinite(last.at) && e.at <= last.until + kJoin) {
                    last.until = std::max(last.until, e.until);
                    continue;
                }
                if (!std::isfinite(e.at) && (!std::isfinite(last.at) || last.text == e.text)) continue;
            }
        }
        out.push_back(e);
    }
    return out;
}

QString clock(double seconds)
{
    if (!std::isfinite(seconds) || seconds < 0) seconds = 0;
    const long long s = (long long)std::floor(seconds);
    const long long h = s / 3600, m = (s / 60) % 60, r = s % 60;
    if (h > 0) return QStringLiteral("%1:%2:%3").arg(h).arg(m, 2, 10, QLatin1Char('0')).arg(r, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2").arg(m).arg(r, 2, 10, QLatin1Char('0'));
}

namespace {
constexpr qint64 kWholeUpTo = 4 << 20;   // files up to this size are read whole
constexpr int kBlocks = 256;             // larger ones: this many blocks spread over them
constexpr qint64 kBlock = 4096;

bool stated(const QString& path, Identity& id)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return false;
    id.exists = true;
    id.size = qint64(st.st_size);
    id.device = qint64(st.st_dev);
    id.inode = qint64(st.st_ino);
    id.modified = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    id.changed = qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    return true;
}

QByteArray digest(const QString& path, qint64 size)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    QCryptographicHash h(QCryptographicHash::Sha1);
    if (size <= kWholeUpTo) {
        if (!h.addData(&f)) return {};
        return h.result();
    }
    QByteArray block;
    for (int i = 0; i <= kBlocks; ++i) {
        // The last block ends at the file's end.
        const qint64 at = i == kBlocks ? size - kBlock : (size - kBlock) / kBlocks * i;
        if (!f.seek(at)) return {};
        block = f.read(kBlock);
        h.addData(block);
    }
    return h.result();
}
} // namespace

Identity identity(const QString& path)
{
    Identity id;
    if (stated(path, id)) id.content = digest(path, id.size);
    return id;
}

bool unchanged(const QString& path, Identity& seen)
{
    Identity now;
    if (!stated(path, now)) return !seen.exists;
    if (!seen.exists || now.size != seen.size || now.device != seen.device || now.inode != seen.inode) return false;
    if (now.modified == seen.modified && now.changed == seen.changed) return true;
    if (digest(path, now.size) != seen.content) return false;
    seen.modified = now.modified;
    seen.changed = now.changed;
    return true;
}

} // namespace sk::media::damage
