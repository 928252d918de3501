#pragma once
#include <QString>

namespace sk {

// A lock that says which program holds something: the first to take it keeps it until it lets
// go or ends (the system drops the lock of a program that died, so nothing is ever left stale).
// A program that is stopped or busy still holds it.
//
// It is held twice over. On this computer, by a name in the system's socket name space made from
// the folder's identity and the file's name: it needs no file, so a lock file deleted, replaced
// by a folder, a pipe or a link, or made unwritable for another user, lets nobody past. Across
// computers sharing the folder, by the lock file beside it, which also names its holder, so a
// second program can say who has it.
class OwnerLock {
public:
    explicit OwnerLock(QString path);
    ~OwnerLock();
    OwnerLock(const OwnerLock&) = delete;
    OwnerLock& operator=(const OwnerLock&) = delete;

    enum class Result {
        Taken,       // ours now
        Held,        // another program holds it; holder() says who
        Unavailable, // no lock can be made here (a folder that cannot be looked at)
    };
    Result take();
    void release();
    // The file was moved with its folder: it is at `path` now (the lock is the same).
    void moveTo(const QString& path) { path_ = path; }
    bool held() const { return guard_ >= 0 || fd_ >= 0; }
    const QString& path() const { return path_; }
    // Whether `path` names the place this lock holds (however it is spelled, and even when the
    // lock file itself is gone).
    bool holds(const QString& path) const;

    // Who holds it, as a person would say it: "Skeinly (process 4242)", with "on <host>" when
    // that is another computer. Empty when nothing says.
    QString holder() const;
    // The process id of the holder, or 0.
    long long holderPid() const;

private:
    QString path_;
    QByteArray key_;  // the name held on this computer
    int guard_ = -1;  // the socket that holds that name
    int fd_ = -1;     // the lock file, locked
};

} // namespace sk
