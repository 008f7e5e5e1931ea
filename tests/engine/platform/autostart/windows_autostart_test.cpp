// The current user's Run value under Wine: the harness for the shared cases, reading the value
// back with the registry's own call.
#include <gtest/gtest.h>
#include <windows.h>

#include <vector>

#include "autostart_harness.h"
#include "engine/platform/windows/run_key_autostart_entry.h"

namespace quorvane::testing {

namespace {

using platform::windows::RunKeyAutostartEntry;

std::string narrow(const std::wstring& text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
    if (size > 0) {
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(),
                            size, nullptr, nullptr);
    }
    return out;
}

class WindowsAutostartHarness final : public AutostartHarness {
public:
    WindowsAutostartHarness() { removeByHand(); }
    ~WindowsAutostartHarness() override { removeByHand(); }

    platform::AutostartEntry& entry() override { return _entry; }
    std::string programPath(const std::string& folder) const override {
        return "C:\\Users\\ada\\AppData\\Local\\Programs\\" + folder + "\\quorvane.exe";
    }
    void removeByHand() override {
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, RunKeyAutostartEntry::kRunKey, 0, KEY_SET_VALUE,
                          &key) == ERROR_SUCCESS) {
            RegDeleteValueW(key, L"quorvane");
            RegCloseKey(key);
        }
    }
    std::optional<std::string> systemCommand() const override {
        DWORD size = 0;
        if (RegGetValueW(HKEY_CURRENT_USER, RunKeyAutostartEntry::kRunKey, L"quorvane",
                         RRF_RT_REG_SZ, nullptr, nullptr, &size) != ERROR_SUCCESS) {
            return std::nullopt;
        }
        std::vector<wchar_t> buffer(size / sizeof(wchar_t) + 1, L'\0');
        if (RegGetValueW(HKEY_CURRENT_USER, RunKeyAutostartEntry::kRunKey, L"quorvane",
                         RRF_RT_REG_SZ, nullptr, buffer.data(), &size) != ERROR_SUCCESS) {
            return std::nullopt;
        }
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

}  // namespace
}  // namespace quorvane::testing
