#pragma once
// The damage the readers meet in media files, wherever they meet it: while playing, exporting,
// analysing or checking a file. Every reader notes what it could not read here, with the file
// and the media time, so that the player's status line and the export's alert can tell the
// user about damage found long after a file was opened (a reader alone only knows its last
// error). Thread-safe; a process-wide journal of bounded size.
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

namespace sk::media::damage {

enum class Stream { Picture, Sound, File };

struct Entry {
    long long seq = 0;   // order of noting, from 1
    QString path;        // absolute path of the file
    Stream stream = Stream::File;
    double at = 0;       // media seconds; NaN when unknown
    double until = 0;    // the end of the damaged stretch (at when a single moment)
    QString text;        // the reader's own words
};

// Notes damage in `path` at media time `at` (NaN: unknown) up to `until` (NaN or less than `at`:
// a moment). A moment next to one noted just before for the same file and stream (within a
// second) widens that entry instead of adding one, so a run of bad frames is one stretch.
void note(const QString& path, Stream stream, double at, const QString& text, double until = -1);

// The sequence number of the last entry noted (0 before any): entries noted after a mark are
// those with a greater `seq`.
long long mark();

// The entries noted after `after`, for the given files only (any file when `paths` is empty),
// in the order they were noted.
std::vector<Entry> since(long long after, const QStringList& paths = {});

// Calls `heard` after each entry noted from now on, on the thread that notes it (with the journal
// free again): it must only pass the news on (post an event, set a flag). Returns the id that
// `unlisten` takes; once `unlisten` returns, `heard` is not running and is never called again.
int listen(std::function<void()> heard);
void unlisten(int id);

// Stretches of the entries merged per file and stream (times within a second join), ordered by
// file, stream and time.
std::vector<Entry> stretches(const std::vector<Entry>& entries);

// "0:08", "1:02:03": a time as the user reads it.
QString clock(double seconds);

// What a file is on disk: which file it is, its size and what it holds. Metadata alone (a
// `touch`, a change of mode, a new hard link, an extended attribute, as indexers and backup
// tools set) does not change it; a file replaced, cut or written to does.
struct Identity {
    bool exists = false;
    qint64 size = -1;
    qint64 device = -1;
    qint64 inode = -1;
    qint64 modified = 0;   // nanoseconds since 1970, of the data and of the file's entry: while
    qint64 changed = 0;    // both stay, the bytes need no look
    QByteArray content;    // a digest of the bytes (of evenly spread blocks in a large file)
};
Identity identity(const QString& path);
// Whether `path` is still the file `seen` describes. When only its metadata changed, `seen`
// takes the new times, so the bytes are looked at once per change.
bool unchanged(const QString& path, Identity& seen);

} // namespace sk::media::damage
