#pragma once
#include <QString>

namespace sk {

// A lock file that says which program holds something: the first to take it keeps it until it
// lets go or ends (the system drops the lock of a program that died, so nothing is ever left
// stale). A program that is stopped or busy still holds it. The file names its holder, so a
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
        Unavailable, // no lock can be made here (a read-only folder, a file system without locks)
    };
    Result take();
    void release();
    // The file was moved with its folder: it is at `path` now (the lock is the same).
    void moveTo(const QString& path) { path_ = path; }
    bool held() const { return fd_ >= 0; }
    const QString& path() const { return path_; }

    // Who holds it, as a person would say it: "Skeinly (process 4242)", with "on <host>" when
    // that is another computer. Empty when the file says nothing readable.
    QString holder() const;
    // The process id the file names, or 0.
    long long holderPid() const;

private:
    QString path_;
    int fd_ = -1;
};

} // namespace sk
