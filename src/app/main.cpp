#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Skeinly"));
    QApplication::setOrganizationName(QStringLiteral("Skeinly"));
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Skeinly"));
    window.setMinimumSize(1180, 720);
    window.resize(1600, 1000);
    window.show();
    return app.exec();
}
