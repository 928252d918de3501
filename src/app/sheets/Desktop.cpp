/*
 * Asks desktop services over D-Bus to keep the computer awake and to show files in the file
 * manager. Building a KeepAwake takes an inhibitor and destroying it gives the inhibitor back, so
 * the object has to live exactly as long as the work it protects. Where a bus or service is
 * missing, the code goes on to the next way. When none is left, granted() or the returned bool
 * tells the caller.
 */
#include "sheets/Desktop.h"
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDBusUnixFileDescriptor>
#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>
#include <optional>

namespace sk {

struct KeepAwake::Impl {
    QDBusUnixFileDescriptor lock;       // logind's inhibitor: held while open
    std::optional<uint> cookie;         // the screen saver's
    QString why;
};

namespace {
// The constructor adds an entry before it tries any service and the destructor removes it, so an
// entry means that a hold was asked for, not that it was granted.
QStringList& holders()
{
    static QStringList list;
    return list;
}
} // namespace

QStringList KeepAwake::held() { return holders(); }

// A valid descriptor from logind ends the constructor early, so `lock` and `cookie` are never both
// set. The screen saver is asked only when the system bus, the service or its grant fails.
KeepAwake::KeepAwake(const QString& why) : d(std::make_unique<Impl>())
{
    d->why = why;
    holders() << why;
    constexpr int timeoutMs = 2000;
    QDBusConnection system = QDBusConnection::systemBus();
    if (system.isConnected()) {
        QDBusInterface login(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                             QStringLiteral("org.freedesktop.login1.Manager"), system);
        login.setTimeout(timeoutMs);
        if (login.isValid()) {
            const QDBusReply<QDBusUnixFileDescriptor> r = login.call(
                QStringLiteral("Inhibit"), QStringLiteral("idle:sleep"), QStringLiteral("Skeinly"), why,
                QStringLiteral("block"));
            if (r.isValid() && r.value().isValid()) {
                d->lock = r.value();
                return;
            }
        }
    }
    QDBusConnection session = QDBusConnection::sessionBus();
    if (!session.isConnected()) return;
    QDBusInterface saver(QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("/org/freedesktop/ScreenSaver"),
                         QStringLiteral("org.freedesktop.ScreenSaver"), session);
    saver.setTimeout(timeoutMs);
    if (!saver.isValid()) return;
    const QDBusReply<uint> r = saver.call(QStringLiteral("Inhibit"), QStringLiteral("Skeinly"), why);
    if (r.isValid()) d->cookie = r.value();
}

KeepAwake::~KeepAwake()
{
    // Takes out a single entry, so another holder with the same reason stays listed.
    holders().removeOne(d->why);
    // logind lets go when its descriptor closes (QDBusUnixFileDescriptor closes its copy).
    if (d->cookie) {
        QDBusInterface saver(QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("/org/freedesktop/ScreenSaver"),
                             QStringLiteral("org.freedesktop.ScreenSaver"), QDBusConnection::sessionBus());
        // NoBlock sends the call without waiting for a reply, so the destructor isn't held up by
        // it.
        if (saver.isValid()) saver.call(QDBus::NoBlock, QStringLiteral("UnInhibit"), *d->cookie);
    }
}

bool KeepAwake::granted() const { return d->lock.isValid() || d->cookie.has_value(); }

bool showInFiles(const QStringList& files)
{
    if (files.isEmpty()) return false;
    QDBusConnection session = QDBusConnection::sessionBus();
    if (session.isConnected()) {
        QDBusInterface fm(QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
                          QStringLiteral("org.freedesktop.FileManager1"), session);
        fm.setTimeout(2000);
        if (fm.isValid()) {
            QStringList uris;
            // File URIs need absolute paths, so relative names are resolved against the working
            // directory first.
            for (const QString& f : files) uris << QUrl::fromLocalFile(QFileInfo(f).absoluteFilePath()).toString();
            const QDBusMessage r = fm.call(QStringLiteral("ShowItems"), uris, QString());
            if (r.type() == QDBusMessage::ReplyMessage) return true;
        }
    }
    // The fallback opens just the folder holding the first file, even when the list spans several
    // folders.
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(files.front()).absolutePath()));
}

} // namespace sk
