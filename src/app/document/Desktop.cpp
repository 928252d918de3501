/*
 * Asks desktop services over D-Bus and falls back when one is absent or refuses. A KeepAwake tries
 * logind, then the screen saver, keeps what it was given in its Impl and gives it back on
 * destruction. Showing files asks the file manager first, then starts xdg-open, whose outcome
 * arrives later through signals and so needs a running event loop.
 */
#include "document/Desktop.h"
#include "document/Alerts.h"
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDBusUnixFileDescriptor>
#include <QDir>
#include <QPointer>
#include <QProcess>
#include <QWidget>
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
QStringList& holders()
{
    static QStringList list;
    return list;
}
} // namespace

QStringList KeepAwake::held() { return holders(); }

KeepAwake::KeepAwake(const QString& why) : d(std::make_unique<Impl>())
{
    d->why = why;
    // Listed before anything is asked, so held() names this reason even when both services refuse.
    holders() << why;
    // Applies to each call separately: two unanswered Inhibit calls alone can block the caller for
    // 4000 ms.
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
                // Kept beyond the reply, since closing the descriptor ends the inhibition.
                // Returning here leaves the cookie unset, so the destructor has nothing to undo.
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
    // Whatever number comes back counts as granted, 0 included, which is why the cookie is an
    // optional.
    if (r.isValid()) d->cookie = r.value();
}

KeepAwake::~KeepAwake()
{
    // Takes out one entry only: with two holders for the same reason, the other one's stays
    // listed.
    holders().removeOne(d->why);
    // logind lets go when its descriptor closes (QDBusUnixFileDescriptor closes its copy).
    if (d->cookie) {
        QDBusInterface saver(QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("/org/freedesktop/ScreenSaver"),
                             QStringLiteral("org.freedesktop.ScreenSaver"), QDBusConnection::sessionBus());
        // Sent without waiting for the answer, so a slow service doesn't hold up the destructor
        // here.
        if (saver.isValid()) saver.call(QDBus::NoBlock, QStringLiteral("UnInhibit"), *d->cookie);
    }
}

bool KeepAwake::granted() const { return d->lock.isValid() || d->cookie.has_value(); }

void showInFiles(const QStringList& files, QWidget* parent)
{
    if (files.isEmpty()) return;
    QDBusConnection session = QDBusConnection::sessionBus();
    if (session.isConnected()) {
        QDBusInterface fm(QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
                          QStringLiteral("org.freedesktop.FileManager1"), session);
        fm.setTimeout(2000);
        if (fm.isValid()) {
            QStringList uris;
            for (const QString& f : files) uris << QUrl::fromLocalFile(QFileInfo(f).absoluteFilePath()).toString();
            const QDBusMessage r = fm.call(QStringLiteral("ShowItems"), uris, QString());
            // An error or a timeout is not a reply message and goes on to the opener.
            if (r.type() == QDBusMessage::ReplyMessage) return;
        }
    }
    // The desktop's opener for the folder. It tells by its exit whether anything opened it; a
    // program it hands the folder to may keep running, and is never waited for.
    const QString folder = QFileInfo(files.front()).absolutePath();
    // Without a parent, it outlives this call; whichever handler below ends the run deletes it.
    auto* opener = new QProcess;
    opener->setStandardOutputFile(QProcess::nullDevice());
    opener->setStandardErrorFile(QProcess::nullDevice());
    // The window may be gone before the opener exits; the pointer is then null and the alert has
    // no parent.
    QPointer<QWidget> over(parent);
    const auto failed = [over, folder] {
        alert(over, QObject::tr("The folder couldn’t be shown: no file manager is set up to open it."),
              QDir::toNativeSeparators(folder));
    };
    QObject::connect(opener, &QProcess::errorOccurred, opener, [opener, failed](QProcess::ProcessError e) {
        // A crash is also followed by finished(), which reports it; only a failed start never gets
        // there. Handling both here would alert twice.
        if (e != QProcess::FailedToStart) return;
        failed();
        opener->deleteLater();
    });
    QObject::connect(opener, &QProcess::finished, opener, [opener, failed](int code, QProcess::ExitStatus status) {
        if (status != QProcess::NormalExit || code != 0) failed();
        opener->deleteLater();
    });
    // Started after both connections, so an early failure is still heard.
    opener->start(QStringLiteral("xdg-open"), {folder});
}

} // namespace sk
