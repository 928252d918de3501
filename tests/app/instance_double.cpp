// A stand-in for a start of the program, for the single-instance tests: it decides, exactly as
// the program does at start-up, whether it is the one program or hands its file to a running
// one, and prints what it became. As the one program it can be made busy (its event loop blocked
// for a while, as by a long import), so later starts meet a program that answers late.
//
//   instance_double <name> <file> <busyMs> <lifeMs> [answerMs]
#include "shell/SingleInstance.h"
#include <QCoreApplication>
#include <QThread>
#include <QTimer>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Skeinly"));
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 5) return 2;
    const QString name = args[1];
    const int busyMs = args[3].toInt(), lifeMs = args[4].toInt();
    const int answerMs = args.size() > 5 ? args[5].toInt() : sk::SingleInstance::defaultAnswerMs;
    sk::SingleInstance instance(name);
    const auto say = [](const QString& line) {
        std::printf("%s\n", qPrintable(line));
        std::fflush(stdout);
    };
    const sk::SingleInstance::Role role = instance.start({args[2]}, answerMs);
    if (role == sk::SingleInstance::Role::Forwarded) {
        say(QStringLiteral("forwarded"));
        return 0;
    }
    if (role == sk::SingleInstance::Role::Busy) {
        say(QStringLiteral("busy: ") + instance.other());
        return 3;
    }
    say(QStringLiteral("editing ") + args[2]);
    QObject::connect(&instance, &sk::SingleInstance::received, [&](const QStringList& files) {
        say(QStringLiteral("received ") + files.join(QLatin1Char(',')));
    });
    if (busyMs > 0) QThread::msleep(ulong(busyMs));
    QTimer::singleShot(lifeMs, &app, &QCoreApplication::quit);
    return app.exec();
}
