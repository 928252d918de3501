#include <QGuiApplication>
#include <gtest/gtest.h>

// Every test binary runs inside an offscreen Qt application, so fonts, text layout and
// QImage drawing work on a machine without a display.
int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    QGuiApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
