#include "util/Workers.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>
#include <QThreadPool>
#include <algorithm>

namespace sk {

QThreadPool& longJobs()
{
    static QPointer<QThreadPool> pool;
    static QThreadPool fallback; // without an application object (a command-line tool)
    if (!pool) {
        if (!QCoreApplication::instance()) return fallback;
        pool = new QThreadPool(QCoreApplication::instance());
        pool->setObjectName(QStringLiteral("long jobs"));
        pool->setMaxThreadCount(std::max(4, QThread::idealThreadCount()));
        pool->setExpiryTimeout(30000);
    }
    return *pool;
}

} // namespace sk
