#pragma once
#include <QHash>
#include <QObject>
#include <QSet>
#include <QStringList>

class QSocketNotifier;

namespace sk {

// Tells when files change on disk, from the system's own change notices (nothing is polled, so a
// program that watches sleeps until something happens): a file written to, cut, removed,
// renamed away, or another file put in its place. Lives on the thread that makes it.
class FileWatch : public QObject {
    Q_OBJECT
public:
    explicit FileWatch(QObject* parent = nullptr);
    ~FileWatch() override;

    // Watches these files from now on, in place of those watched before. False when the system
    // gives no notices for some of them (too many watches, a folder that can't be read): those
    // are not watched, and `changed` never tells of them.
    bool watch(const QStringList& paths);

signals:
    // Something happened to one of the files (sent once for a burst of notices).
    void changed();

private:
    void read();
    void stop();

    int fd_ = -1;
    QSocketNotifier* notifier_ = nullptr;
    QSet<int> files_;                    // watches on the files themselves
    QHash<int, QSet<QByteArray>> names_; // watches on their folders: the names that matter there
};

} // namespace sk
