#pragma once
#include <QString>
#include <mutex>
#include <vector>

namespace sk {

// A lock that says which program holds something: the first to take it keeps it until it lets
// go or ends (the system drops the lock of a program that died, so nothing is ever left stale).
// A program that is stopped or busy still holds it.
//
// It is held twice over. On this computer, by a name in the system's socket name space: it
// needs no file, so a lock file deleted, replaced by a folder, a pipe or a link, or made
// unwritable for another user, lets nobody past. Across computers sharing the folder, by the
// lock file beside it, which also names its holder, so a second program can say who has it.
//
// The lock of a file (`subject`) is named after what the file is, its device and inode, not
// after its name: renamed, or reached through a hard link, it is still the one file and still
// held. Saving a file replaces it with a new one; follow() holds that one too.
//
// Anyone on the computer can make such a name, so a name counts only when its holder may write
// the subject (or, for a `Personal` lock, is this user); one held by anybody else is passed by
// and the lock file decides. A user who may not write the subject takes nothing: opening first
// to read, they keep nobody who can save it from doing so.
class OwnerLock {
public:
    enum class Scope {
        Shared,    // the lock of a file: whoever may write it takes part
        Personal,  // the lock of one user's own thing: only this user's programs count
    };
    explicit OwnerLock(QString path, QString subject = {}, Scope scope = Scope::Shared);
    ~OwnerLock();
    OwnerLock(const OwnerLock&) = delete;
    OwnerLock& operator=(const OwnerLock&) = delete;

    enum class Result {
        Taken,       // ours now
        Held,        // another program holds it; holder() says who
        Unavailable, // no lock can be made here (a folder that cannot be looked at, a subject
                     // this user may only read)
    };
    Result take();
    void release();
    // The lock file was moved with its folder: it is at `path` now, and the subject at `subject`
    // (the lock is the same).
    void moveTo(const QString& path, const QString& subject = {});
    // The subject at `subject` was written anew (a save replaces the file): the new file is held
    // as well. Earlier files stay held while a name still leads to them (a hard link). May be
    // called from any thread.
    void follow(const QString& subject);
    bool held() const;
    const QString& path() const { return path_; }
    // Whether `path` names what this lock holds: the subject or one of its earlier files by any
    // name or link, or else the lock file's place (however it is spelled, and even when the lock
    // file itself is gone).
    bool holds(const QString& path) const;
    // The socket that holds the name on this computer, or -1. A program that cannot reach the
    // holder knocks on it (it listens and never answers), which the holder may watch for.
    int knockSocket() const;

    // The name held on this computer for a lock file and its subject (empty when there is none).
    static QByteArray localName(const QString& path, const QString& subject = {});

    // Who holds it, as a person would say it: "Skeinly (process 4242)", with "on <host>" when
    // that is another computer. Empty when nothing says.
    QString holder() const;
    // The process id of the holder, or 0.
    long long holderPid() const;

private:
    struct Name {
        QByteArray key;
        quint64 dev = 0, ino = 0;
        int socket = -1;  // listens on the name
        int pin = -1;     // keeps the file's inode from being given to another file meanwhile
    };
    bool counts(unsigned uid, unsigned gid) const;
    long long localHolderPid() const;

    QString path_;
    QString subject_;
    Scope scope_;
    mutable std::mutex mutex_;  // guards names_ (follow() runs on the saver's thread)
    std::vector<Name> names_;   // the names held on this computer, the newest last
    int fd_ = -1;               // the lock file, locked
};

} // namespace sk
