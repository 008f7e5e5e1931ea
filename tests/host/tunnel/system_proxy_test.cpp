/*
 * Checks how switching the system proxy on and off changes the stored settings, using a fake store
 * that logs each step. Switching on overwrites whatever is there, while switching off first
 * compares the stored server text with ours and leaves anything else alone. Both report failure
 * when the store cannot be opened.
 */
#include "host/tunnel/system_proxy.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/host/fake_tunnel_platform.h"

namespace quorvane::tunnel {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

const std::string kOurs(kOurProxyServer);

// The corporate values put in first must be overwritten. Notifications come after the close, so
// listeners that read the settings again find all three values in place.
TEST(SetSystemProxyTest, SwitchingOnWritesAllThreeValuesThenNotifies) {
    testing::FakeTunnelPlatform fakes;
    fakes.settings->texts["ProxyServer"] = "proxy.corp.example:3128";
    fakes.settings->texts["ProxyOverride"] = "*.corp.example";
    EXPECT_TRUE(SetSystemProxy(*fakes.settings, true));
    EXPECT_THAT(
        fakes.log->entries(),
        ElementsAre("settings.open", "settings.write ProxyEnable=1",
                    "settings.write ProxyServer=" + kOurs, "settings.write ProxyOverride=<local>",
                    "settings.close", "settings.notify changed", "settings.notify refresh"));
    // The same shape can be counted on the "another port" text below: 20 + 1 + 21 + 1 + 21 = 64
    // characters.
    EXPECT_EQ(kOurs.size(), 64u);
}

TEST(SetSystemProxyTest, SettingsThatCannotBeOpenedAreLeftAloneAndReported) {
    // The log holds just the failed open, so nothing is written, closed or notified in either
    // direction.
    for (const bool enable : {true, false}) {
        testing::FakeTunnelPlatform fakes;
        fakes.settings->failOpen = true;
        EXPECT_FALSE(SetSystemProxy(*fakes.settings, enable));
        EXPECT_THAT(fakes.log->entries(), ElementsAre("settings.open failed"));
    }
}

// The stored text has to equal ours as a whole; a shared beginning or another port is not enough.
// Leaving a foreign proxy in place still counts as success, but sends no notification.
TEST(SetSystemProxyTest, SwitchingOffClearsOnlyOurOwnProxy) {
    struct Case {
        const char* name;
        std::optional<std::string> server;
        bool cleared;
    };
    const Case cases[] = {
        {"ours", kOurs, true},
        {"a corporate proxy", "proxy.corp.example:3128", false},
        {"ours on another port", "http=127.0.0.1:20809;https=127.0.0.1:20809;socks=127.0.0.1:20809",
         false},
        {"ours with something appended", kOurs + ";ftp=127.0.0.1:21", false},
        {"no server at all", std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::FakeTunnelPlatform fakes;
        if (c.server) {
            fakes.settings->texts["ProxyServer"] = *c.server;
        }
        fakes.settings->numbers["ProxyEnable"] = 1;
        EXPECT_TRUE(SetSystemProxy(*fakes.settings, false));
        EXPECT_EQ(fakes.settings->proxyEnabled(), !c.cleared);
        EXPECT_FALSE(fakes.settings->isOpen());
        // The server text is never touched when switching off.
        EXPECT_EQ(fakes.settings->texts.contains("ProxyServer"), c.server.has_value());
        const auto notifications = fakes.log->entriesStartingWith({"settings.notify"});
        if (c.cleared) {
            EXPECT_THAT(notifications,
                        ElementsAre("settings.notify changed", "settings.notify refresh"));
        } else {
            EXPECT_THAT(notifications, IsEmpty());
        }
    }
}

// Switching off keeps the server text, so switching on has to write it again; setting the enable
// flag alone would activate the foreign server stored in between.
TEST(SetSystemProxyTest, SwitchingOnAgainReplacesAForeignServerKeptWhileOff) {
    testing::FakeTunnelPlatform fakes;
    ASSERT_TRUE(SetSystemProxy(*fakes.settings, true));
    ASSERT_TRUE(SetSystemProxy(*fakes.settings, false));
    EXPECT_EQ(fakes.settings->texts.at("ProxyServer"), kOurs);
    fakes.settings->texts["ProxyServer"] = "proxy.corp.example:3128";
    ASSERT_TRUE(SetSystemProxy(*fakes.settings, true));
    EXPECT_EQ(fakes.settings->texts.at("ProxyServer"), kOurs);
    EXPECT_TRUE(fakes.settings->proxyEnabled());
}

}  // namespace
}  // namespace quorvane::tunnel
