#include "kit/Settings.h"
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <optional>
#include <gtest/gtest.h>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A run in a real X window gets an X server of its own (SK_OWN_X names its screen, "1" the usual
// one): the server picks a free display itself, so runs side by side never race for one, and it
// ends with the run, even one that crashes. Without the server the run stays offscreen.
class OwnX {
public:
    explicit OwnX(const QByteArray& screen)
    {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return;
        const std::string geometry = screen == "1" ? "1280x1024x24" : screen.toStdString();
        const pid_t parent = getpid();
        pid_ = fork();
        if (pid_ == 0) {
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (getppid() != parent) _exit(1);
            const int out = dup(fds[1]);   // without close-on-exec
            const std::string fd = std::to_string(out);
            const int null = open("/dev/null", O_WRONLY);
            if (null >= 0) dup2(null, STDERR_FILENO), dup2(null, STDOUT_FILENO);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", geometry.c_str(), "-nolisten", "tcp",
                   "-noreset", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        std::string display;
        char c;
        while (pid_ > 0 && read(fds[0], &c, 1) == 1 && c != '\n') display += c;
        close(fds[0]);
        if (display.empty()) {
            std::fprintf(stderr, "No X server could be started (Xvfb); this run stays offscreen.\n");
            return;
        }
        qputenv("DISPLAY", QByteArray(":") + display.c_str());
        qputenv("QT_QPA_PLATFORM", "xcb");
        up_ = true;
    }
    ~OwnX()
    {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    bool up() const { return up_; }

private:
    pid_t pid_ = -1;
    bool up_ = false;
};

} // namespace

// The widget tests need a QApplication (offscreen) and must never touch the user's own
// settings: the shared store points at a file in a temporary folder for the whole run.
int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    std::optional<OwnX> x;
    if (!qEnvironmentVariableIsEmpty("SK_OWN_X") && !::testing::GTEST_FLAG(list_tests)) {
        x.emplace(qgetenv("SK_OWN_X"));
        if (!x->up()) qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    QTemporaryDir dir;
    sk::Settings::useFile(dir.filePath(QStringLiteral("settings.json")));
    // Nor the desktop's list of recent files: the data folder is a temporary one, through which
    // the program's own data (models) is still found.
    {
        QString data = qEnvironmentVariable("XDG_DATA_HOME");
        if (data.isEmpty()) data = QDir::home().filePath(QStringLiteral(".local/share"));
        const QString temp = dir.filePath(QStringLiteral("data"));
        QDir().mkpath(temp);
        if (QFileInfo::exists(data + QStringLiteral("/skeinly")))
            QFile::link(data + QStringLiteral("/skeinly"), temp + QStringLiteral("/skeinly"));
        qputenv("XDG_DATA_HOME", QFile::encodeName(temp));
    }
    return RUN_ALL_TESTS();
}
