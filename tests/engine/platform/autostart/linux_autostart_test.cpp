// The XDG autostart file as a desktop reads it: the harness for the shared cases, and what only
// this system has (the desktop entry's escaping, the switches that turn an entry off, the
// validator).
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "autostart_harness.h"
#include "engine/platform/linux/xdg_autostart_entry.h"

namespace quorvane::testing {

namespace {

namespace fs = std::filesystem;
using platform::linux_desktop::XdgAutostartEntry;

// A scratch configuration folder of the test's own, gone with it.
class ScratchFolder {
public:
    ScratchFolder() {
        std::string pattern = (fs::temp_directory_path() / "quorvane-autostart-XXXXXX").string();
        _path = ::mkdtemp(pattern.data());
    }
    ~ScratchFolder() {
        std::error_code ignored;
        fs::permissions(_path, fs::perms::owner_all, ignored);
        fs::remove_all(_path, ignored);
    }
    const fs::path& path() const { return _path; }

private:
    fs::path _path;
};

std::string contentsOf(const fs::path& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// The Exec line of the file with the string escapes undone, as a desktop reads it.
std::optional<std::string> execOf(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("Exec=", 0) == 0) {
            std::string value;
            for (std::size_t i = 5; i < line.size(); ++i) {
                if (line[i] == '\\' && i + 1 < line.size()) {
                    const char next = line[++i];
                    value += next == 's' ? ' ' : next == 'n' ? '\n' : next == 't' ? '\t' : next;
                } else {
                    value += line[i];
                }
            }
            return value;
        }
    }
    return std::nullopt;
}

class LinuxAutostartHarness final : public AutostartHarness {
public:
    platform::AutostartEntry& entry() override { return _entry; }
    std::string programPath(const std::string& folder) const override {
        return (_scratch.path() / "install" / folder / "quorvane").string();
    }
    void removeByHand() override { fs::remove(_entry.path()); }
    std::optional<std::string> systemCommand() const override { return execOf(_entry.path()); }

private:
    ScratchFolder _scratch;
    XdgAutostartEntry _entry{_scratch.path() / "config"};
};

}  // namespace

std::unique_ptr<AutostartHarness> makeAutostartHarness() {
    return std::make_unique<LinuxAutostartHarness>();
}

namespace {

TEST(XdgAutostartEntry, LivesInTheAutostartFolderOfTheConfigurationHome) {
    ScratchFolder scratch;
    ::setenv("XDG_CONFIG_HOME", scratch.path().c_str(), 1);
    EXPECT_EQ(XdgAutostartEntry::defaultConfigHome(), scratch.path());
    EXPECT_EQ(platform::createPlatformAutostartEntry()->location(),
              (scratch.path() / "autostart" / "com.quorvane.Quorvane.desktop").string());
    // A relative XDG_CONFIG_HOME does not count; the home folder's .config does.
    ::setenv("XDG_CONFIG_HOME", "relative/config", 1);
    ::setenv("HOME", "/home/ada", 1);
    EXPECT_EQ(XdgAutostartEntry::defaultConfigHome(), fs::path("/home/ada/.config"));
}

// A program at `folder`/quorvane that writes the arguments it was started with, one a line
// (its own path first), to `record`.
fs::path RecordingProgram(const fs::path& folder, const fs::path& record) {
    fs::create_directories(folder);
    const fs::path program = folder / "quorvane";
    std::ofstream(program) << "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > '" << record.string()
                           << ".new' && mv '" << record.string() << ".new' '" << record.string()
                           << "'\n";
    fs::permissions(program, fs::perms::owner_all);
    return program;
}

bool WaitForFile(const fs::path& file) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!fs::exists(file)) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// A folder whose name holds what the desktop entry's quoting is for: a space, a double quote, a
// dollar sign, a backtick.
const char* const kReservedFolder = "a \"quoted\" $HOME `tick`";

// GLib, as GNOME and most desktops start an autostart entry: the very program, with the argument.
TEST(XdgAutostartEntry, GLibStartsThatVeryProgram) {
    const char* python = "/usr/bin/python3";
    if (::access(python, X_OK) != 0 ||
        std::system("/usr/bin/python3 -c 'import gi' 2>/dev/null") != 0) {
        GTEST_SKIP() << "GLib's Python binding is not installed (package python3-gi)";
    }
    ScratchFolder scratch;
    const fs::path record = scratch.path() / "started";
    // And a backslash, which the rules escape twice.
    const fs::path program =
        RecordingProgram(scratch.path() / (std::string(kReservedFolder) + " back\\slash"), record);
    XdgAutostartEntry entry(scratch.path() / "config");
    entry.write(program.string());

    const std::string launch =
        std::string(python) +
        " -c 'import sys, gi; gi.require_version(\"Gio\", \"2.0\"); "
        "from gi.repository import Gio; "
        "info = Gio.DesktopAppInfo.new_from_filename(sys.argv[1]); "
        "sys.exit(0 if info is not None and info.launch([], None) else 1)' '" +
        entry.path().string() + "'";
    ASSERT_EQ(std::system(launch.c_str()), 0) << contentsOf(entry.path());
    ASSERT_TRUE(WaitForFile(record)) << "GLib did not start the program";
    EXPECT_EQ(contentsOf(record), program.string() + "\n--autostart\n") << contentsOf(entry.path());
}

// systemd's generator, which turns autostart entries into user services on systemd desktops,
// and systemd's own reading of the service it made. (systemd refuses to start a program whose
// path holds a double quote, a dollar sign, a backtick or a backslash, however it is quoted;
// GLib starts those, above.)
TEST(XdgAutostartEntry, SystemdMakesAServiceThatStartsThatVeryProgram) {
    const char* generator = "/usr/lib/systemd/user-generators/systemd-xdg-autostart-generator";
    const char* analyze = "/usr/bin/systemd-analyze";
    if (::access(generator, X_OK) != 0 || ::access(analyze, X_OK) != 0) {
        GTEST_SKIP() << "systemd's xdg-autostart generator is not installed (package systemd)";
    }
    ScratchFolder scratch;
    const fs::path program =
        RecordingProgram(scratch.path() / "My Apps" / "quorvane 1.0", scratch.path() / "unused");
    XdgAutostartEntry entry(scratch.path() / "config");
    entry.write(program.string());
    const fs::path units = scratch.path() / "units";
    fs::create_directories(units);
    const std::string quotedUnits = "'" + units.string() + "'";
    const std::string generate = "XDG_CONFIG_HOME='" + (scratch.path() / "config").string() +
                                 "' XDG_CONFIG_DIRS='" + (scratch.path() / "none").string() + "' " +
                                 generator + " " + quotedUnits + " " + quotedUnits + " " +
                                 quotedUnits;
    ASSERT_EQ(std::system(generate.c_str()), 0);
    const fs::path unit = units / "app-com.quorvane.Quorvane@autostart.service";
    ASSERT_TRUE(fs::exists(unit)) << "no service was made from\n" << contentsOf(entry.path());
    EXPECT_NE(contentsOf(unit).find("ExecStart=:\"" + program.string() + "\" --autostart"),
              std::string::npos)
        << contentsOf(unit);

    const fs::path report = scratch.path() / "verify.txt";
    const std::string verify = std::string(analyze) + " verify --man=no --generators=no '" +
                               unit.string() + "' > '" + report.string() + "' 2>&1";
    std::system(verify.c_str());
    const std::string said = contentsOf(report);
    for (const char* fault : {"bad unit file", "not executable", "special characters"}) {
        EXPECT_EQ(said.find(fault), std::string::npos) << said;
    }
}

// GLib and systemd's generator both look the program up before "%%" is undone, so an entry for
// a path with a percent sign would never start anything: it is refused, with the reason.
TEST(XdgAutostartEntry, APathWithAPercentSignIsRefusedWithTheReason) {
    ScratchFolder scratch;
    XdgAutostartEntry entry(scratch.path());
    try {
        entry.write("/home/ada/100% apps/quorvane");
        ADD_FAILURE() << "the entry was written";
    } catch (const platform::AutostartError& error) {
        EXPECT_NE(std::string(error.what()).find("percent sign"), std::string::npos)
            << error.what();
    }
    EXPECT_FALSE(fs::exists(entry.path()));
}

TEST(XdgAutostartEntry, AnEntryTheDesktopIsToldToSkipReadsAsNone) {
    ScratchFolder scratch;
    XdgAutostartEntry entry(scratch.path());
    entry.write("/opt/quorvane/quorvane");
    const std::string written = contentsOf(entry.path());
    for (const char* extra : {"Hidden=true\n", "X-GNOME-Autostart-enabled=false\n"}) {
        SCOPED_TRACE(extra);
        std::ofstream(entry.path()) << written << extra;
        EXPECT_EQ(entry.command(), std::nullopt);
    }
    // Other groups' keys are not the entry's.
    std::ofstream(entry.path()) << written << "[Desktop Action x]\nHidden=true\n";
    EXPECT_EQ(entry.command(), entry.commandFor("/opt/quorvane/quorvane"));
}

TEST(XdgAutostartEntry, AFolderThatCannotBeMadeFailsWithItsPath) {
    ScratchFolder scratch;
    // A file where the autostart folder belongs: no write goes through, not even as root.
    std::ofstream(scratch.path() / "autostart") << "not a folder";
    XdgAutostartEntry entry(scratch.path());
    try {
        entry.write("/opt/quorvane/quorvane");
        FAIL() << "the write went through";
    } catch (const platform::AutostartError& error) {
        EXPECT_NE(std::string(error.what()).find((scratch.path() / "autostart").string()),
                  std::string::npos)
            << error.what();
    }
    EXPECT_EQ(entry.command(), std::nullopt);
    EXPECT_NO_THROW(entry.remove());
}

TEST(XdgAutostartEntry, TheFileIsAValidDesktopEntry) {
    const char* validator = "/usr/bin/desktop-file-validate";
    if (::access(validator, X_OK) != 0) {
        GTEST_SKIP() << "desktop-file-validate is not installed (package desktop-file-utils)";
    }
    ScratchFolder scratch;
    XdgAutostartEntry entry(scratch.path());
    entry.write("/home/ada/My Apps/quorvane");
    const std::string command = std::string(validator) + " '" + entry.path().string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << contentsOf(entry.path());
}

}  // namespace
}  // namespace quorvane::testing
