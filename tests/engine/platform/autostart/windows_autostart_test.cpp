// The current user's Run value under Wine: the harness for the shared cases, reading the value
// back with the registry's own call.
#include <gtest/gtest.h>
#include <windows.h>

#include <iostream>
#include <vector>

#include "autostart_harness.h"
#include "engine/platform/windows/run_key_autostart_entry.h"

namespace quorvane::testing {

namespace {

using platform::windows::RunKeyAutostartEntry;

// Converts in two passes, first asking for the size and then filling the string. The length is
// passed explicitly, so no terminator is counted: one character such as 新 gives a size of 3.
std::string narrow(const std::wstring& text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
    // Empty text gives size 0, as does a failed conversion, and both return an empty string.
    if (size > 0) {
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(),
                            size, nullptr, nullptr);
    }
    return out;
}

// Works on the current user's real registry values, so two harnesses alive at once would share and
// clear the same entry.
class WindowsAutostartHarness final : public AutostartHarness {
public:
    // Clears what an earlier run may have left, so each case starts with no entry; the destructor
    // does the same for whatever comes next.
    WindowsAutostartHarness() { removeByHand(); }
    ~WindowsAutostartHarness() override { removeByHand(); }

    platform::AutostartEntry& entry() override { return _entry; }
    // Only builds the text of a path; no folder or program is created.
    std::string programPath(const std::string& folder) const override {
        return "C:\\Users\\ada\\AppData\\Local\\Programs\\" + folder + "\\quorvane.exe";
    }
    // Removes the Startup apps mark along with the command, since a leftover mark would make a
    // later entry read as switched off. A missing key or value is ignored, so calling this twice
    // does no harm.
    void removeByHand() override {
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, RunKeyAutostartEntry::kRunKey, 0, KEY_SET_VALUE,
                          &key) == ERROR_SUCCESS) {
            RegDeleteValueW(key, L"quorvane");
            RegCloseKey(key);
        }
        if (RegOpenKeyExW(HKEY_CURRENT_USER, RunKeyAutostartEntry::kStartupApprovedKey, 0,
                          KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
            RegDeleteValueW(key, L"quorvane");
            RegCloseKey(key);
        }
    }
    // Looks at the Run value alone and ignores the Startup apps mark, so it still returns a
    // command that has been switched off.
    std::optional<std::string> systemCommand() const override {
        DWORD size = 0;
        // Without a buffer this only fetches the size in bytes. The type filter makes a value that
        // is not a string fail here, which reads as no command.
        if (RegGetValueW(HKEY_CURRENT_USER, RunKeyAutostartEntry::kRunKey, L"quorvane",
                         RRF_RT_REG_SZ, nullptr, nullptr, &size) != ERROR_SUCCESS) {
            return std::nullopt;
        }
        // The size is in bytes and the buffer in wide characters: a 10-character command with its
        // terminator takes 22 bytes, giving 11 + 1 = 12 elements. The spare one keeps the text
        // terminated.
        std::vector<wchar_t> buffer(size / sizeof(wchar_t) + 1, L'\0');
        if (RegGetValueW(HKEY_CURRENT_USER, RunKeyAutostartEntry::kRunKey, L"quorvane",
                         RRF_RT_REG_SZ, nullptr, buffer.data(), &size) != ERROR_SUCCESS) {
            return std::nullopt;
        }
        // Passing the pointer makes the string end at the first null, which drops the padding.
        return narrow(buffer.data());
    }

private:
    RunKeyAutostartEntry _entry;
};

}  // namespace

std::unique_ptr<AutostartHarness> makeAutostartHarness() {
    return std::make_unique<WindowsAutostartHarness>();
}

namespace {

TEST(RunKeyAutostartEntry, IsTheQuorvaneValueOfTheCurrentUsersRunKey) {
    EXPECT_EQ(platform::createPlatformAutostartEntry()->location(),
              "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run\\quorvane");
}

TEST(RunKeyAutostartEntry, AValueOfAnotherTypeIsNoCommand) {
    WindowsAutostartHarness harness;
    HKEY key = nullptr;
    // Opens the key, or creates it where a fresh prefix does not have it yet.
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, RunKeyAutostartEntry::kRunKey, 0, nullptr, 0,
                              KEY_SET_VALUE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const DWORD number = 1;
    ASSERT_EQ(RegSetValueExW(key, L"quorvane", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number),
                             sizeof(number)),
              ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_EQ(harness.entry().command(), std::nullopt);
    // Writing replaces it with the command.
    harness.entry().write(harness.programPath("quorvane"));
    EXPECT_EQ(harness.systemCommand(), harness.entry().commandFor(harness.programPath("quorvane")));
}

// Task Manager's and Settings' switch, as Windows keeps it. Whether Windows then skips the Run
// value at log-on cannot be shown under Wine, which has no such switch; the bytes are the rule.
TEST(RunKeyAutostartEntry, TheStartupAppsSwitchReadsFromItsFirstByte) {
    using platform::windows::StartupApprovalDisables;
    struct Case {
        std::vector<unsigned char> value;
        bool off;
    };
    // In these rows an odd first byte means off and an even one on, while an empty value counts as
    // on. The later bytes do not matter: 0x03 with a filled tail and 0x07 with zeros are both off,
    // and a lone 0x01 is enough.
    const Case cases[] = {
        {{}, false},
        {{0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, false},
        {{0x06, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, false},
        {{0x03, 0, 0, 0, 0x10, 0x2a, 0x5c, 0x7e, 0x01, 0xd9, 0x01, 0x00}, true},
        {{0x07, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, true},
        {{0x01}, true},
    };
    std::cout << "[ wine    ] no Startup apps switch here: that Windows skips an entry marked off "
                 "is the byte rule's, shown as a table\n";
    for (const Case& c : cases) {
        // The -1 stands in for an empty value, which has no front(), and makes the expression an
        // int, so the byte prints as a number and not as a character.
        EXPECT_EQ(StartupApprovalDisables(c.value), c.off)
            << "first byte " << (c.value.empty() ? -1 : c.value.front());
    }
}

// Plants the mark as if the user had used the switch. A failed ASSERT returns from this helper
// only; the calling test carries on with the failure recorded.
void WriteApproval(const std::vector<unsigned char>& value) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, RunKeyAutostartEntry::kStartupApprovedKey, 0,
                              nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(key, L"quorvane", 0, REG_BINARY, value.data(),
                             static_cast<DWORD>(value.size())),
              ERROR_SUCCESS);
    RegCloseKey(key);
}

// Asks only whether the value exists: any type will do and no data is read.
bool HasApproval() {
    return RegGetValueW(HKEY_CURRENT_USER, RunKeyAutostartEntry::kStartupApprovedKey, L"quorvane",
                        RRF_RT_ANY, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

TEST(RunKeyAutostartEntry, SwitchedOffInStartupAppsItIsOffAndSwitchingItOnClearsTheMark) {
    WindowsAutostartHarness harness;
    const std::string program = harness.programPath("quorvane");
    harness.entry().write(program);
    // Has to follow the write, because writing the entry clears the mark.
    WriteApproval({0x03, 0, 0, 0, 0x10, 0x2a, 0x5c, 0x7e, 0x01, 0xd9, 0x01, 0x00});

    EXPECT_EQ(harness.entry().command(), std::nullopt) << "Windows would not run it";
    EXPECT_TRUE(harness.systemCommand().has_value()) << "reading it changed nothing";

    // The command is the same as before, so what this write has to change is the mark.
    harness.entry().write(program);
    EXPECT_FALSE(HasApproval());
    EXPECT_EQ(harness.entry().command(), harness.entry().commandFor(program));

    // Switched on there, it stays on.
    WriteApproval({0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(harness.entry().command(), harness.entry().commandFor(program));
}

TEST(RunKeyAutostartEntry, ACommandLongerThanWindowsRunsIsRefusedWithTheReason) {
    WindowsAutostartHarness harness;
    // 260 characters in all: the quotes, the path and " --autostart".
    const std::string fits = "C:\\" + std::string(260 - 2 - 3 - 13 - 12, 'a') + "\\quorvane.exe";
    // Guards the sum above: 260 less 2 quotes, 3 for the drive, 13 for the file name and 12 for
    // the argument leaves 230 letters. If the command's form changes, the test stops here rather
    // than probing the wrong limit.
    ASSERT_EQ(harness.entry().commandFor(fits).size(), 260u);
    harness.entry().write(fits);
    EXPECT_EQ(harness.systemCommand(), harness.entry().commandFor(fits));

    // Takes away the accepted command, so that finding none at the end shows the refused write
    // stored nothing.
    harness.removeByHand();
    // One letter more, 231, makes a command of 261 characters, the shortest that is over the
    // limit.
    const std::string tooLong =
        "C:\\" + std::string(260 - 2 - 3 - 13 - 12 + 1, 'a') + "\\quorvane.exe";
    try {
        harness.entry().write(tooLong);
        ADD_FAILURE() << "a command of 261 characters was written";
    } catch (const platform::AutostartError& error) {
        // The message has to name the limit, not just say that the write failed.
        EXPECT_NE(std::string(error.what()).find("260"), std::string::npos) << error.what();
    }
    EXPECT_EQ(harness.systemCommand(), std::nullopt);
}

}  // namespace
}  // namespace quorvane::testing
