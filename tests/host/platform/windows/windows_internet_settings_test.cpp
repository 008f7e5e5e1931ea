// SetSystemProxy over the registry backend, read back with the registry's own types and sizes.
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "host/platform/windows/windows_internet_settings.h"
#include "host/tunnel/system_proxy.h"
#include "windows_test_support.h"

namespace quorvane::platform::windows_host {
namespace {

using testing::TestRegistryKey;
using ::testing::UnorderedElementsAre;

// A server that is not the application's own: switching on may replace it, switching off must not
// touch it.
const std::wstring kForeignServer = L"proxy.corp.example:3128";

class WindowsInternetSettingsTest : public ::testing::Test {
protected:
    // Makes new settings for each call, so switching off can recognise the application's proxy
    // only by what the registry holds, as after a restart of the program.
    bool Switch(bool on) {
        WindowsInternetSettings settings(key.path());
        return tunnel::SetSystemProxy(settings, on);
    }

    TestRegistryKey key;
};

TEST_F(WindowsInternetSettingsTest, SwitchingOnWritesTheThreeValuesWithTheirTypesAndSizes) {
    ASSERT_TRUE(Switch(true));

    const auto enable = key.read(L"ProxyEnable");
    ASSERT_TRUE(enable.has_value());
    EXPECT_EQ(enable->type, static_cast<std::uint32_t>(REG_DWORD));
    EXPECT_EQ(enable->bytes.size(), 4u);
    EXPECT_EQ(enable->number(), 1u);

    const auto server = key.read(L"ProxyServer");
    ASSERT_TRUE(server.has_value());
    EXPECT_EQ(server->type, static_cast<std::uint32_t>(REG_SZ));
    // The text has 64 characters: 20 for the http part, 21 each for https and socks, and 2
    // semicolons. With the closing null that is 65 * 2 = 130 bytes, so a size that forgot the null
    // would show up as 128.
    EXPECT_EQ(server->bytes.size(), 130u);
    EXPECT_EQ(server->text(), L"http=127.0.0.1:20808;https=127.0.0.1:20808;socks=127.0.0.1:20808");

    const auto bypass = key.read(L"ProxyOverride");
    ASSERT_TRUE(bypass.has_value());
    EXPECT_EQ(bypass->type, static_cast<std::uint32_t>(REG_SZ));
    // Seven characters and the closing null, two bytes each: 8 * 2 = 16.
    EXPECT_EQ(bypass->bytes.size(), 16u);
    EXPECT_EQ(bypass->text(), L"<local>");

    // Compares the full set of names in whatever order the registry lists them, so a stray extra
    // value would fail the test.
    EXPECT_THAT(key.valueNames(),
                UnorderedElementsAre(L"ProxyEnable", L"ProxyServer", L"ProxyOverride"));
}

TEST_F(WindowsInternetSettingsTest, SwitchingOnReplacesTheUsersServerAndBypassList) {
    key.writeNumber(L"ProxyEnable", 0);
    key.writeText(L"ProxyServer", kForeignServer);
    key.writeText(L"ProxyOverride", L"*.corp.example;<local>");
    ASSERT_TRUE(Switch(true));
    EXPECT_EQ(key.read(L"ProxyEnable")->number(), 1u);
    // The user's server would take (23 + 1) * 2 = 48 bytes, so a size of 130 shows that the longer
    // text has replaced it.
    EXPECT_EQ(key.read(L"ProxyServer")->bytes.size(), 130u);
    EXPECT_EQ(key.read(L"ProxyOverride")->text(), L"<local>");
}

TEST_F(WindowsInternetSettingsTest, SwitchingOffAfterOursClearsOnlyProxyEnable) {
    ASSERT_TRUE(Switch(true));
    // Kept as raw bytes before switching off, so that a rewrite with another length or ending
    // would be noticed as well as a changed text.
    const auto serverBefore = key.read(L"ProxyServer");
    const auto bypassBefore = key.read(L"ProxyOverride");

    ASSERT_TRUE(Switch(false));
    const auto enable = key.read(L"ProxyEnable");
    ASSERT_TRUE(enable.has_value());
    EXPECT_EQ(enable->type, static_cast<std::uint32_t>(REG_DWORD));
    EXPECT_EQ(enable->number(), 0u);
    // The texts stay; only the switch moved.
    EXPECT_EQ(key.read(L"ProxyServer")->bytes, serverBefore->bytes);
    EXPECT_EQ(key.read(L"ProxyOverride")->bytes, bypassBefore->bytes);
}

TEST_F(WindowsInternetSettingsTest, SwitchingOffLeavesAProxyThatIsNotOursAlone) {
    struct Case {
        const char* what;
        // No value here means that ProxyServer is not written at all, which is a different
        // registry state from a value with no text.
        std::optional<std::wstring> server;
    };
    const std::vector<Case> cases = {
        {"a company proxy", kForeignServer},
        {"an empty server", L""},
        {"no server at all", std::nullopt},
    };
    for (const auto& c : cases) {
        // Each case gets its own key; otherwise a server written for one case would still be there
        // in the case without any.
        TestRegistryKey own;
        own.writeNumber(L"ProxyEnable", 1);
        if (c.server) {
            own.writeText(L"ProxyServer", *c.server);
        }
        const auto namesBefore = own.valueNames();

        WindowsInternetSettings settings(own.path());
        // Finding someone else's proxy and leaving it alone counts as success, so the call returns
        // true although nothing was switched.
        EXPECT_TRUE(tunnel::SetSystemProxy(settings, false)) << c.what;

        EXPECT_EQ(own.read(L"ProxyEnable")->number(), 1u) << c.what;
        // The names must match too: in the last case ProxyServer was absent and must not come into
        // being.
        EXPECT_EQ(own.valueNames(), namesBefore) << c.what;
        if (c.server) {
            EXPECT_EQ(own.read(L"ProxyServer")->text(), *c.server) << c.what;
        }
    }
}

TEST_F(WindowsInternetSettingsTest, AKeyThatCannotBeOpenedIsAFailureAndIsNotCreated) {
    // The parent key exists and only this subkey does not, so code that created keys instead of
    // opening them would succeed here and be caught.
    const std::wstring missing = key.path() + L"\\missing";
    WindowsInternetSettings settings(missing);
    EXPECT_FALSE(tunnel::SetSystemProxy(settings, true));
    EXPECT_FALSE(tunnel::SetSystemProxy(settings, false));
    HKEY opened = nullptr;
    // Looks for the key after both calls, since either of them could have made it. The open is
    // expected to fail, so there is no handle to close.
    EXPECT_NE(RegOpenKeyExW(HKEY_CURRENT_USER, missing.c_str(), 0, KEY_READ, &opened),
              ERROR_SUCCESS);
}

TEST_F(WindowsInternetSettingsTest, ReadsTextBackAsUtf8) {
    key.writeText(L"ProxyServer", L"\u4ee3\u7406:8080");
    key.writeNumber(L"Number", 5);
    WindowsInternetSettings settings(key.path());
    ASSERT_TRUE(settings.open());
    // The two Chinese characters take three bytes each in UTF-8, so the result is 6 + 5 = 11 bytes
    // long.
    EXPECT_EQ(settings.readText("ProxyServer"), "\xe4\xbb\xa3\xe7\x90\x86:8080");
    // A number is not turned into "5": a value of the wrong type reads the same as one that is
    // absent.
    EXPECT_EQ(settings.readText("Number"), std::nullopt);
    EXPECT_EQ(settings.readText("Missing"), std::nullopt);
    settings.close();
    // Closed settings read nothing and write nothing.
    EXPECT_EQ(settings.readText("ProxyServer"), std::nullopt);
    settings.writeNumber("ProxyEnable", 1);
    // Read through the test's own key, because the closed settings would report nothing even if
    // the write had gone through.
    EXPECT_FALSE(key.read(L"ProxyEnable").has_value());
}

}  // namespace
}  // namespace quorvane::platform::windows_host
