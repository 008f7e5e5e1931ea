/*
 * Manages the one desktop file that makes a desktop start the program at login. write() quotes the
 * program path for Exec, escapes the result as a desktop entry string and puts the file in place
 * through a temporary one beside it. command() undoes only the string escape, so for an entry made
 * by write() it returns the same text that commandFor() builds. The path is fixed at construction;
 * when it is empty, reading and writing raise AutostartError and removing does nothing.
 */
#include "engine/platform/linux/xdg_autostart_entry.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>

namespace quorvane::platform {

std::unique_ptr<AutostartEntry> createPlatformAutostartEntry() {
    return std::make_unique<linux_desktop::XdgAutostartEntry>(
        linux_desktop::XdgAutostartEntry::defaultConfigHome());
}

namespace linux_desktop {

namespace {

constexpr const char* kFileName = "com.quorvane.Quorvane.desktop";

// Strips blanks, tabs and the carriage return that a file with Windows line ends leaves on each
// line. Text made of nothing else becomes empty.
std::string trimmedText(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// A value of the desktop entry's string type: \s, \n, \t, \r and \\ stand for themselves.
std::string escapeString(const std::string& text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// Reverses escapeString() and also accepts \s, which that function does not write. A backslash
// before any other character is dropped and the character kept, which covers the doubled backslash
// too.
std::string unescapeString(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A backslash at the very end has nothing to escape and is kept.
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        const char next = text[++i];
        switch (next) {
            case 's':
                out += ' ';
                break;
            case 'n':
                out += '\n';
                break;
            case 't':
                out += '\t';
                break;
            case 'r':
                out += '\r';
                break;
            default:
                out += next;
        }
    }
    return out;
}

// One argument of an Exec value, always quoted: inside the quotes the double quote, backtick,
// dollar sign and backslash take a backslash, and a percent sign is doubled (it would otherwise
// start a field code).
std::string quotedArgument(const std::string& argument) {
    std::string out = "\"";
    for (const char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') {
            out += '\\';
        }
        if (c == '%') {
            out += '%';
        }
        out += c;
    }
    return out + "\"";
}

// Takes the error number as an argument because cleanup calls made before it can overwrite errno.
[[noreturn]] void fail(const std::string& what, const std::filesystem::path& path, int error) {
    throw AutostartError(what + " " + path.string() + ": " + std::strerror(error));
}

}  // namespace

// Only the program is quoted. The argument goes in as it is, so it must not hold spaces or
// reserved characters.
std::string desktopExecValue(const std::string& program, const std::string& argument) {
    return quotedArgument(program) + " " + argument;
}

// An empty configHome has to stay an empty path: joined with the rest it would give a path
// relative to the working directory.
XdgAutostartEntry::XdgAutostartEntry(std::filesystem::path configHome)
    : _path(configHome.empty() ? std::filesystem::path() : configHome / "autostart" / kFileName) {}

std::filesystem::path XdgAutostartEntry::defaultConfigHome() {
    // The base directory rules ignore a relative XDG_CONFIG_HOME.
    if (const char* config = std::getenv("XDG_CONFIG_HOME");
        config != nullptr && config[0] == '/') {
        return config;
    }
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
        return std::filesystem::path(home) / ".config";
    }
    return {};
}

std::string XdgAutostartEntry::location() const {
    return _path.string();
}

// Returns the Exec command when the entry is present and switched on, and none when the file is
// missing, disabled or without a command. A file that exists but cannot be read raises an error,
// so it is not mistaken for "off".
std::optional<std::string> XdgAutostartEntry::command() const {
    if (_path.empty()) {
        throw AutostartError("no configuration folder is known (neither XDG_CONFIG_HOME nor HOME)");
    }
    std::ifstream file(_path);
    if (!file) {
        const int error = errno;
        // ENOTDIR means that a part of the path above the file is not a folder, so there can be no
        // entry either.
        if (error == ENOENT || error == ENOTDIR) {
            return std::nullopt;
        }
        fail("cannot read", _path, error);
    }
    std::optional<std::string> exec;
    bool inEntry = false;
    bool skipped = false;
    std::string line;
    while (std::getline(file, line)) {
        const std::string trimmed = trimmedText(line);
        if (trimmed.empty() || trimmed[0] == '#') {
            continue;
        }
        if (trimmed[0] == '[') {
            // Keys count only inside this group; those of other groups, such as desktop actions,
            // are skipped until the next header.
            inEntry = trimmed == "[Desktop Entry]";
            continue;
        }
        const auto equals = trimmed.find('=');
        if (!inEntry || equals == std::string::npos) {
            continue;
        }
        const std::string key = trimmedText(trimmed.substr(0, equals));
        const std::string value = trimmedText(trimmed.substr(equals + 1));
        if (key == "Exec") {
            // A repeated Exec replaces the one before it, while either switch, once seen as off,
            // stays off whatever follows.
            exec = unescapeString(value);
        } else if (key == "Hidden") {
            // The autostart rules' way to switch an entry off without removing it.
            skipped = skipped || value == "true";
        } else if (key == "X-GNOME-Autostart-enabled") {
            skipped = skipped || value == "false";
        }
    }
    if (file.bad()) {
        fail("cannot read", _path, errno);
    }
    // Checked after the whole file is read, as a switch may stand below the Exec line.
    if (skipped || !exec.has_value() || exec->empty()) {
        return std::nullopt;
    }
    return exec;
}

// The text before string escaping, in the form command() returns, so the two can be compared to
// see whether the entry starts this program.
std::string XdgAutostartEntry::commandFor(const std::string& programPath) const {
    return desktopExecValue(programPath, kAutostartArgument);
}

// Replaces any entry already there, a disabled one included, since the new text sets the enabled
// key and has no Hidden.
void XdgAutostartEntry::write(const std::string& programPath) {
    if (_path.empty()) {
        throw AutostartError("no configuration folder is known (neither XDG_CONFIG_HOME nor HOME)");
    }
    // Written as the desktop entry rules want it ("%%"), a percent sign is still in the path when
    // GLib and systemd's autostart generator look the program up, so neither would start it: an
    // entry that does nothing at login is refused rather than shown as on.
    if (programPath.find('%') != std::string::npos) {
        throw AutostartError("the program's path " + programPath +
                             " holds a percent sign, with which desktops do not start a program "
                             "at login");
    }
    std::error_code error;
    // Folders that already exist are no error here.
    std::filesystem::create_directories(_path.parent_path(), error);
    if (error) {
        fail("cannot create", _path.parent_path(), error.value());
    }
    std::ostringstream text;
    text << "[Desktop Entry]\n"
         << "Type=Application\n"
         << "Name=quorvane\n"
         << "Comment=Starts quorvane in the background when you log in\n"
         << "Exec=" << escapeString(commandFor(programPath)) << "\n"
         << "Icon=com.quorvane.Quorvane\n"
         << "Terminal=false\n"
         << "X-GNOME-Autostart-enabled=true\n";
    const std::string content = text.str();

    // A desktop reading the folder at login sees the old file or the new one, never half of one.
    const std::filesystem::path temporary = _path.string() + ".new";
    // O_TRUNC clears what an interrupted earlier write left behind, and O_NOFOLLOW makes the open
    // fail if the temporary name is a symbolic link.
    const int descriptor =
        ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (descriptor < 0) {
        fail("cannot write", temporary, errno);
    }
    std::size_t written = 0;
    // write() may take only part of the data, so the loop goes on from the first byte not yet
    // written. An interrupted call is simply repeated.
    while (written < content.size()) {
        const ssize_t n = ::write(descriptor, content.data() + written, content.size() - written);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            // Saved first, because close() and unlink() may change errno.
            const int failure = errno;
            ::close(descriptor);
            ::unlink(temporary.c_str());
            fail("cannot write", temporary, failure);
        }
        written += static_cast<std::size_t>(n);
    }
    // The data is forced to disk before the rename, so that a crash does not leave the final name
    // on an empty or partial file. close() runs even when fsync() failed, and the earlier error is
    // the one reported.
    const int synced = ::fsync(descriptor) == 0 ? 0 : errno;
    const int closed = ::close(descriptor) == 0 ? 0 : errno;
    if (synced != 0 || closed != 0) {
        ::unlink(temporary.c_str());
        fail("cannot write", temporary, synced != 0 ? synced : closed);
    }
    // The temporary file is in the same folder, hence on the same file system, where rename()
    // swaps the file in one step.
    if (::rename(temporary.c_str(), _path.c_str()) != 0) {
        const int failure = errno;
        ::unlink(temporary.c_str());
        fail("cannot write", _path, failure);
    }
}

// An entry that is already gone counts as removed, so calling this twice is fine.
void XdgAutostartEntry::remove() {
    if (_path.empty()) {
        return;
    }
    if (::unlink(_path.c_str()) != 0 && errno != ENOENT && errno != ENOTDIR) {
        fail("cannot remove", _path, errno);
    }
}

}  // namespace linux_desktop
}  // namespace quorvane::platform
