// The XDG autostart file as a desktop reads it: the harness for the shared cases, and what only
// this system has (the desktop entry's escaping, the switches that turn an entry off, the
// validator).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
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

// The arguments a desktop starts from an Exec value: quoted arguments lose their quotes and the
// backslashes before reserved characters, and "%%" is a percent sign.
std::vector<std::string> argumentsOf(const std::string& exec) {
    std::vector<std::string> arguments;
    std::string current;
    bool quoted = false;
    bool any = false;
    for (std::size_t i = 0; i < exec.size(); ++i) {
        const char c = exec[i];
        if (quoted && c == '\\' && i + 1 < exec.size()) {
            current += exec[++i];
        } else if (c == '"') {
            quoted = !quoted;
            any = true;
        } else if (c == '%' && i + 1 < exec.size() && exec[i + 1] == '%') {
            current += '%';
            ++i;
        } else if (c == ' ' && !quoted) {
            if (any || !current.empty()) {
                arguments.push_back(current);
            }
            current.clear();
            any = false;
        } else {
            current += c;
        }
    }
    if (any || !current.empty()) {
        arguments.push_back(current);
    }
    return arguments;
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

TEST(XdgAutostartEntry, APathWithReservedCharactersStartsThatVeryProgram) {
    ScratchFolder scratch;
    XdgAutostartEntry entry(scratch.path());
    for (const std::string& program :
         {std::string("/opt/quorvane/quorvane"), std::string("/home/ada/My Apps/quorvane"),
          std::string("/tmp/a \"quoted\" $HOME `tick` back\\slash 100%/quorvane"),
          std::string("/tmp/line\nbreak\ttab/quorvane")}) {
        SCOPED_TRACE(program);
        entry.write(program);
        EXPECT_EQ(entry.command(), entry.commandFor(program));
        const auto exec = execOf(entry.path());
        ASSERT_TRUE(exec.has_value());
        EXPECT_EQ(argumentsOf(*exec), (std::vector<std::string>{program, "--autostart"}));
    }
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
