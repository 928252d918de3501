#include "util/FileWatch.h"
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <sys/inotify.h>
#include <unistd.h>
#include <cerrno>

namespace sk {

namespace {
// What is done to a file itself, and to the names in its folder (a file put in its place by a
// rename or made anew; removed, renamed away).
constexpr uint32_t kFileEvents = IN_MODIFY | IN_ATTRIB | IN_MOVE_SELF | IN_DELETE_SELF;
constexpr uint32_t kFolderEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
} // namespace

FileWatch::FileWatch(QObject* parent) : QObject(parent) {}

FileWatch::~FileWatch() { stop(); }

void FileWatch::stop()
{
    delete notifier_;
    notifier_ = nullptr;
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    files_.clear();
    names_.clear();
}

bool FileWatch::watch(const QStringList& paths)
{
    stop();   // a fresh instance drops every earlier watch at once
    if (paths.isEmpty()) return true;
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0) return false;
    bool all = true;
    for (const QString& path : paths) {
        const QFileInfo info(path);
        const int file = ::inotify_add_watch(fd_, QFile::encodeName(info.absoluteFilePath()).constData(), kFileEvents);
        const int folder = ::inotify_add_watch(fd_, QFile::encodeName(info.absolutePath()).constData(), kFolderEvents);
        if (file >= 0) files_.insert(file);
        if (folder >= 0) names_[folder].insert(QFile::encodeName(info.fileName()));
        all = all && file >= 0 && folder >= 0;
    }
    notifier_ = new QSocketNotifier(qintptr(fd_), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &FileWatch::read);
    return all;
}

void FileWatch::read()
{
    alignas(inotify_event) char buf[16384];
    bool news = false;
    for (;;) {
        const ssize_t n = ::read(fd_, buf, sizeof buf);
        if (n <= 0) {
            if (n < 0 && errno == EINTR) continue;
            break;
        }
        for (ssize_t at = 0; at + ssize_t(sizeof(inotify_event)) <= n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
            at += ssize_t(sizeof(inotify_event) + e->len);
            if (e->mask & IN_Q_OVERFLOW) {
                news = true;   // notices were lost: anything may have happened
                continue;
            }
            if (e->mask & IN_IGNORED) continue;
            if (files_.contains(e->wd)) news = true;
            const auto folder = names_.constFind(e->wd);
            if (folder != names_.cend() && e->len > 0 && folder->contains(QByteArray(e->name))) news = true;
        }
    }
    if (news) emit changed();
}

} // namespace sk
