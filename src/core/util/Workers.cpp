/*
 * Provides a lazily made pool for long jobs, heap controls that act only under glibc, and nice
 * values set per Linux thread.
 */
#include "util/Workers.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>
#include <QThreadPool>
#include <algorithm>
#include <cerrno>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace sk {

QThreadPool& longJobs()
{
    // Becomes null when the application object deletes the pool, so no later call returns a
    // dangling one.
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

void giveBackMemory()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

void boundMemoryPools()
{
#if defined(__GLIBC__)
    mallopt(M_ARENA_MAX, 2);
#endif
}

int idleNice()
{
    // A nice value of -1 is also a valid result, so only errno marks a failure.
    errno = 0;
    const int own = getpriority(PRIO_PROCESS, pid_t(syscall(SYS_gettid)));
    // From 0 this gives 10; from 12 it stops at 19.
    return std::min(19, (errno ? 0 : own) + 10);
}

void setThreadNice(int nice)
{
    // The thread id limits the change to the calling thread.
    setpriority(PRIO_PROCESS, pid_t(syscall(SYS_gettid)), nice);
}

} // namespace sk
