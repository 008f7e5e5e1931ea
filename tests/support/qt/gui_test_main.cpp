#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>

// Windows and screens need a widget application; they run offscreen unless told otherwise. The
// user's folders and the GNOME proxy settings live in a temporary directory, so nothing a test
// does touches the real ones.
int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
    qputenv("GSETTINGS_BACKEND", "keyfile");
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
