#pragma once
#include <QObject>
#include <QStringList>

class QLocalServer;

namespace sk {

// One running program per user: a second start hands its arguments to the first and ends, so a
// project is never open in two processes at once. The running program treats them as files to
// open, or, with none, as a reopen.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    explicit SingleInstance(QString name = defaultName(), QObject* parent = nullptr);
    ~SingleInstance() override;
    static QString defaultName();

    // Sends the arguments to a running program; true when one took them.
    bool forward(const QStringList& arguments, int timeoutMs = 1000) const;
    // Starts listening for later starts; false when the name cannot be taken.
    bool listen();

signals:
    void received(const QStringList& arguments);

private:
    QString name_;
    QLocalServer* server_ = nullptr;
};

} // namespace sk
