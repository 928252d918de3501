#pragma once
// What the export asks of the desktop over D-Bus: keeping the computer awake while long work
// runs, and showing finished files in the file manager.
#include <QString>
#include <QStringList>
#include <memory>

class QWidget;

namespace sk {

// Keeps the computer from idle sleep while it lives: logind's Inhibit("idle:sleep") on the
// system bus, else the desktop's screen-saver inhibit on the session bus. `granted` tells
// whether either was given (the sheets mention it only then).
class KeepAwake {
public:
    explicit KeepAwake(const QString& why);
    ~KeepAwake();
    KeepAwake(const KeepAwake&) = delete;
    KeepAwake& operator=(const KeepAwake&) = delete;
    bool granted() const;
    // Why the computer is kept awake now: the reason of every holder alive, in order of taking.
    static QStringList held();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// Shows the files selected in the desktop's file manager (FileManager1.ShowItems); where no
// file manager answers, opens the folder of the first file with the desktop's opener. When
// that fails too, an alert over `parent` says so.
void showInFiles(const QStringList& files, QWidget* parent);

} // namespace sk
