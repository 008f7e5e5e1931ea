// The tray on a real notification area: the real host program with the real application (its
// tunnel scripted, see tray_desktop_app.cpp) on an Xvfb display with Debian's trayer as the
// XEmbed tray, signed in on the reference account service. The test acts as a user does, through
// the X server only: it finds the icon, reads its pixels, clicks it and its menu, and closes the
// window as a window manager would.
#include <gtest/gtest.h>

#include <QColor>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <chrono>
#include <map>

#include "account_service_process.h"
#include "support/qt/wait_until.h"

namespace quorvane::testing {
namespace {

using namespace std::chrono_literals;

// Closes a window the way a window manager does when the user clicks its close button.
constexpr const char* kCloseWindowScript = R"(
import ctypes, ctypes.util, sys
x = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XOpenDisplay.argtypes = [ctypes.c_char_p]
x.XInternAtom.restype = ctypes.c_ulong
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
x.XFlush.argtypes = [ctypes.c_void_p]
class Message(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5), ("pad", ctypes.c_long * 12)]
d = x.XOpenDisplay(None)
if not d:
    sys.exit(1)
window = int(sys.argv[1])
event = Message()
event.type = 33  # ClientMessage
event.window = window
event.message_type = x.XInternAtom(d, b"WM_PROTOCOLS", 0)
event.format = 32
event.data[0] = x.XInternAtom(d, b"WM_DELETE_WINDOW", 0)
event.data[1] = 0  # CurrentTime
x.XSendEvent(d, window, 0, 0, ctypes.byref(event))
x.XFlush(d)
)";

class TrayDesktop : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* tool : {"Xvfb", "trayer", "xdotool", "xwininfo", "python3"}) {
            if (QStandardPaths::findExecutable(tool).isEmpty()) {
                GTEST_SKIP() << tool << " is not installed: no real notification area to test on";
            }
        }
        ASSERT_TRUE(startDisplay());
        trayer.setProcessEnvironment(displayEnvironment());
        trayer.start("trayer", {"--edge", "top", "--align", "right", "--widthtype", "pixel",
                                "--width", "160", "--height", "32", "--SetDockType", "false"});
        ASSERT_TRUE(trayer.waitForStarted(10000));
        // The panel is there once trayer has taken the tray's selection.
        ASSERT_TRUE(waitUntil(
            [this] {
                return run("xwininfo", {"-root", "-tree"}).contains("\"panel\"");
            },
            20s));
        ASSERT_TRUE(service.start()) << service.error().toStdString();

        QDir().mkpath(home.filePath("runtime"));
        QFile::setPermissions(home.filePath("runtime"), QFileDevice::ReadOwner |
                                                            QFileDevice::WriteOwner |
                                                            QFileDevice::ExeOwner);
        // The real program in a folder of its own, with this test's application in data/.
        install = home.filePath("install");
        QDir().mkpath(install + "/data");
        ASSERT_TRUE(QFile::copy(QUORVANE_HOST_PROGRAM, install + "/quorvane"));
        QFile::setPermissions(install + "/quorvane", QFile::permissions(QUORVANE_HOST_PROGRAM));
        ASSERT_TRUE(QFile::copy(QUORVANE_TRAY_DESKTOP_APP, install + "/data/libapp.so"));
    }

    void TearDown() override {
        if (client.state() != QProcess::NotRunning) {
            client.terminate();
            client.waitForFinished(30000);
        }
        for (QProcess* process : {&trayer, &xvfb}) {
            if (process->state() != QProcess::NotRunning) {
                process->terminate();
                process->waitForFinished(10000);
            }
        }
    }

    // A display number nobody uses, tried until Xvfb keeps it.
    bool startDisplay() {
        for (int number = 140; number < 200; ++number) {
            if (QFileInfo::exists(QStringLiteral("/tmp/.X%1-lock").arg(number)) ||
                QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number))) {
                continue;
            }
            display = QStringLiteral(":%1").arg(number);
            xvfb.start("Xvfb", {display, "-screen", "0", "1000x900x24", "-nolisten", "tcp"});
            if (!xvfb.waitForStarted(10000)) {
                return false;
            }
            const QString socket = QStringLiteral("/tmp/.X11-unix/X%1").arg(number);
            if (waitUntil(
                    [&] {
                        return QFileInfo::exists(socket) || xvfb.state() == QProcess::NotRunning;
                    },
                    20s) &&
                xvfb.state() == QProcess::Running) {
                return true;
            }
            xvfb.waitForFinished(5000);
        }
        return false;
    }

    QProcessEnvironment displayEnvironment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", display);
        env.remove("WAYLAND_DISPLAY");
        return env;
    }

    QString run(const QString& program, const QStringList& arguments) const {
        QProcess process;
        process.setProcessEnvironment(displayEnvironment());
        process.start(program, arguments);
        if (!process.waitForFinished(20000)) {
            process.kill();
            process.waitForFinished();
            return {};
        }
        return QString::fromUtf8(process.readAllStandardOutput());
    }

    void startClient(const QStringList& arguments) {
        QProcessEnvironment env = displayEnvironment();
        env.insert("QT_QPA_PLATFORM", "xcb");
        // No session bus: the tray is the XEmbed one, and the sign-in key stays in a file.
        env.remove("DBUS_SESSION_BUS_ADDRESS");
        env.insert("XDG_RUNTIME_DIR", home.filePath("runtime"));
        env.insert("XDG_CONFIG_HOME", home.filePath("config"));
        env.insert("XDG_DATA_HOME", home.filePath("data"));
        env.insert("GSETTINGS_BACKEND", "keyfile");
        env.insert("QUORVANE_TEST_API_BASE_URL", service.baseUrl());
        env.insert("QUORVANE_TEST_EMAIL", "demo@quorvane.local");
        env.insert("QUORVANE_TEST_PASSWORD", service.demoPassword());
        env.insert("QUORVANE_TEST_CA", QStringLiteral(QUORVANE_TEST_CERTS_DIR) + "/ca.pem");
        env.insert("QUORVANE_TEST_TRAY_STATE", home.filePath("tray-state"));
        env.insert("QUORVANE_TEST_TUNNEL_LOG", home.filePath("tunnel.log"));
        if (!env.contains("ASAN_OPTIONS")) {
            env.insert("ASAN_OPTIONS", "detect_leaks=0");
        }
        client.setProcessEnvironment(env);
        client.setProcessChannelMode(QProcess::ForwardedChannels);
        client.start(install + "/quorvane", arguments);
        ASSERT_TRUE(client.waitForStarted(10000));
    }

    std::map<QString, QString> state() const {
        std::map<QString, QString> values;
        QFile file(home.filePath("tray-state"));
        if (file.open(QIODevice::ReadOnly)) {
            for (const QString& line : QString::fromUtf8(file.readAll()).split('\n')) {
                const int equals = line.indexOf('=');
                if (equals > 0) {
                    values[line.left(equals)] = line.mid(equals + 1);
                }
            }
        }
        return values;
    }
    QString stateOf(const QString& key) const {
        const auto values = state();
        const auto it = values.find(key);
        return it == values.end() ? QString() : it->second;
    }

    QStringList tunnelCalls() const {
        QFile file(home.filePath("tunnel.log"));
        return file.open(QIODevice::ReadOnly)
                   ? QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts)
                   : QStringList();
    }

    static QRect rectOf(const QString& text) {
        const QStringList parts = text.split(',');
        return parts.size() == 4
                   ? QRect(parts[0].toInt(), parts[1].toInt(), parts[2].toInt(), parts[3].toInt())
                   : QRect();
    }

    void click(const QPoint& point, int button) const {
        run("xdotool", {"mousemove", QString::number(point.x()), QString::number(point.y()),
                        "click", QString::number(button)});
    }

    // The X server's own word on whether the window is on screen.
    bool windowViewable() const {
        return run("xwininfo", {"-id", stateOf("window")}).contains("IsViewable");
    }

    // What the screen shows at the icon's place: its average colour, or invalid when nothing
    // was drawn there yet.
    QColor iconColour(const QString& name) const {
        const QRect icon = rectOf(stateOf("icon"));
        if (icon.isEmpty()) {
            return {};
        }
        const QString file = screenshotPath(name);
        QProcess grab;
        grab.setProcessEnvironment(displayEnvironment());
        grab.start(QStringLiteral(QUORVANE_X11_SCREENSHOT),
                   {file, QString::number(icon.x()), QString::number(icon.y()),
                    QString::number(icon.width()), QString::number(icon.height())});
        if (!grab.waitForFinished(20000) || grab.exitCode() != 0) {
            return {};
        }
        const QImage image(file);
        long red = 0, green = 0, blue = 0, count = 0;
        // The middle of the mark: the square's fill and its white ring.
        for (int y = image.height() / 4; y < image.height() * 3 / 4; ++y) {
            for (int x = image.width() / 4; x < image.width() * 3 / 4; ++x) {
                const QColor pixel = image.pixelColor(x, y);
                red += pixel.red();
                green += pixel.green();
                blue += pixel.blue();
                ++count;
            }
        }
        return count == 0 ? QColor() : QColor(red / count, green / count, blue / count);
    }
    static bool isAccent(const QColor& colour) {
        return colour.isValid() && colour.blue() - colour.red() > 50;
    }
    static bool isGrey(const QColor& colour) {
        return colour.isValid() && std::abs(colour.blue() - colour.red()) < 30;
    }

    static QString screenshotPath(const QString& name) {
        QDir().mkpath(QStringLiteral(QUORVANE_SCREENSHOT_DIR));
        return QStringLiteral(QUORVANE_SCREENSHOT_DIR) + "/" + name + ".png";
    }

    // Opens the icon's menu and gives the centre of the named item.
    QPoint openMenuAt(const QString& item) const {
        const QRect icon = rectOf(stateOf("icon"));
        click(icon.center(), 3);
        if (!waitUntil([&] { return !stateOf("item " + item).isEmpty(); }, 20s)) {
            return {};
        }
        return rectOf(stateOf("item " + item)).center();
    }

    QTemporaryDir home;
    QString install;
    QString display;
    QProcess xvfb;
    QProcess trayer;
    QProcess client;
    AccountServiceProcess service;
};

TEST_F(TrayDesktop, TheIconShowsTheConnectionAndItsMenuDrivesTheClient) {
    // Closing the window hides it, as the user chose earlier.
    {
        QSettings preferences(home.filePath("config/quorvane/quorvane.ini"), QSettings::IniFormat);
        preferences.setValue("quorvane.desktop-preferences", R"({"hideToTray":true})");
    }
    // Started at login: the window waits in the tray.
    startClient({"--autostart"});
    ASSERT_TRUE(waitUntil([&] { return !rectOf(stateOf("icon")).isEmpty(); }, 60s))
        << "no icon in the notification area";
    // The icon sits in trayer's panel (at the top right of the screen) and shows the grey mark.
    EXPECT_LT(rectOf(stateOf("icon")).top(), 40);
    ASSERT_TRUE(waitUntil([&] { return isGrey(iconColour("tray-icon-idle")); }, 20s))
        << iconColour("tray-icon-idle").name().toStdString();
    EXPECT_FALSE(windowViewable());

    // A left click brings the window.
    click(rectOf(stateOf("icon")).center(), 1);
    ASSERT_TRUE(waitUntil([&] { return windowViewable(); }, 20s));

    // Signed in and registered on the service, the menu can connect.
    ASSERT_TRUE(waitUntil([&] { return stateOf("toggleEnabled") == "1"; }, 60s))
        << "the toggle never became usable";
    const QPoint connectItem = openMenuAt("连接");
    ASSERT_FALSE(connectItem.isNull()) << "the menu did not open";
    EXPECT_FALSE(stateOf("item 显示主窗口").isEmpty());
    EXPECT_FALSE(stateOf("item 退出").isEmpty());
    run(QStringLiteral(QUORVANE_X11_SCREENSHOT), {screenshotPath("tray-menu")});
    click(connectItem, 1);
    ASSERT_TRUE(waitUntil([&] { return stateOf("look") == "connected"; }, 30s));
    EXPECT_TRUE(stateOf("tooltip").startsWith("quorvane · 已连接 · "))
        << stateOf("tooltip").toStdString();
    EXPECT_TRUE(tunnelCalls().contains("connect"));
    // The notification area shows the accent look now.
    ASSERT_TRUE(waitUntil([&] { return isAccent(iconColour("tray-icon-connected")); }, 20s))
        << iconColour("tray-icon-connected").name().toStdString();
    EXPECT_EQ(stateOf("toggle"), "断开连接");

    // The user closes the window: it goes to the tray, the connection stays, and the way back is
    // explained.
    run("python3", {"-c", kCloseWindowScript, stateOf("window")});
    ASSERT_TRUE(waitUntil([&] { return !windowViewable(); }, 20s));
    ASSERT_TRUE(waitUntil([&] { return stateOf("hints") == "1"; }, 20s));
    // The notification area's message, as every tray notification is drawn on this desktop.
    run(QStringLiteral(QUORVANE_X11_SCREENSHOT), {screenshotPath("tray-notification")});
    EXPECT_EQ(client.state(), QProcess::Running);
    EXPECT_EQ(stateOf("look"), "connected");
    EXPECT_FALSE(tunnelCalls().contains("disconnect"));

    // A second start of the program brings the hidden window back and ends with 0.
    QProcess second;
    second.setProcessEnvironment(client.processEnvironment());
    second.setProcessChannelMode(QProcess::ForwardedChannels);
    second.start(install + "/quorvane", {});
    ASSERT_TRUE(second.waitForFinished(60000));
    EXPECT_EQ(second.exitCode(), 0);
    ASSERT_TRUE(waitUntil([&] { return windowViewable(); }, 20s));

    // Hidden once more, "显示主窗口" from the menu brings it too; the hint is not given again.
    run("python3", {"-c", kCloseWindowScript, stateOf("window")});
    ASSERT_TRUE(waitUntil([&] { return !windowViewable(); }, 20s));
    const QPoint showItem = openMenuAt("显示主窗口");
    ASSERT_FALSE(showItem.isNull()) << stateOf("notices").toStdString();
    click(showItem, 1);
    ASSERT_TRUE(waitUntil([&] { return windowViewable(); }, 20s));
    EXPECT_EQ(stateOf("hints"), "1");

    // "退出" ends the program as closing it did before: exit code 0.
    const QPoint quitItem = openMenuAt("退出");
    ASSERT_FALSE(quitItem.isNull());
    click(quitItem, 1);
    ASSERT_TRUE(client.waitForFinished(60000));
    EXPECT_EQ(client.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(client.exitCode(), 0);
}

}  // namespace
}  // namespace quorvane::testing

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
