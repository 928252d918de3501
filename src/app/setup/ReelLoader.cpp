#include "setup/ReelLoader.h"
#include <QCoreApplication>
#include <QMutex>
#include <QPointer>
#include <QThreadPool>

namespace sk {

namespace {

QMutex readerLock;
ReelLoader::Reader& sharedReader()
{
    static ReelLoader::Reader r;
    return r;
}

// Loads run on a small pool of their own, so a long job on the global pool (a transcription)
// never keeps the reel waiting. The pool goes with the application and waits for its loads.
QThreadPool* pool()
{
    static QPointer<QThreadPool> p;
    if (!p) {
        p = new QThreadPool(QCoreApplication::instance());
        p->setMaxThreadCount(2);
        p->setObjectName(QStringLiteral("reelLoads"));
    }
    return p;
}

} // namespace

ReelLoader::ReelLoader(QObject* parent) : QObject(parent)
{
    QMutexLocker hold(&readerLock);
    reader_ = sharedReader() ? sharedReader() : Reader(&Titles::books);
}

void ReelLoader::useReader(Reader reader)
{
    QMutexLocker hold(&readerLock);
    sharedReader() = std::move(reader);
}

void ReelLoader::load(const QString& key, const QJsonObject& doc, const std::optional<QString>& folder,
                      const std::optional<QString>& assets)
{
    const quint64 serial = ++serial_;
    wanted_ = key;
    busy_ = true;
    QPointer<ReelLoader> self(this);
    pool()->start([self, serial, key, doc, folder, assets, read = reader_] {
        Titles::Books books;
        try {
            books = read(doc, folder, assets);
        } catch (...) {
            // Titles::books never fails; a reader that does gives no books rather than no reel.
        }
        QMetaObject::invokeMethod(QCoreApplication::instance(), [self, serial, key, books] {
            if (self) self->arrive(serial, key, books);
        }, Qt::QueuedConnection);
    });
}

void ReelLoader::arrive(quint64 serial, const QString& key, const Titles::Books& books)
{
    if (serial != serial_) {
        ++dropped_;
        return;
    }
    busy_ = false;
    emit loaded(key, books);
}

} // namespace sk
