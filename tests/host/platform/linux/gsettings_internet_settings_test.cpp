/*
 * Checks GSettingsInternetSettings against real GSettings storage in a temporary folder.
 * GnomeProxy reads and writes the same keys directly through GLib, so results are not judged by
 * the class under test. Some tests go through tunnel::SetSystemProxy; others drive the settings by
 * hand in the order open, write, close, notify. The temporary storage must be chosen before the
 * first GSettings object exists, because GLib picks its backend once per process.
 */
#include "host/platform/linux/gsettings_internet_settings.h"

#include <gio/gio.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "host/tunnel/system_proxy.h"
#include "linux_backend_harness.h"

namespace quorvane::platform::linux_host {
namespace {

using ::testing::ElementsAre;

struct Scheme {
    std::string host;
    int port;
    bool operator==(const Scheme&) const = default;
};

// Reads and writes the GNOME settings the way another program would.
class GnomeProxy {
public:
    // g_settings_new() ends the program when the schema is not installed, so this suite needs the
    // GNOME proxy schemas on the machine.
    GnomeProxy() : _proxy(g_settings_new("org.gnome.system.proxy")) {}
    ~GnomeProxy() { g_object_unref(_proxy); }

    std::string mode() const { return take(g_settings_get_string(_proxy, "mode")); }
    Scheme scheme(const char* name) const {
        // The child is a new reference that the caller owns, hence the unref once both values are
        // copied out.
        GSettings* child = g_settings_get_child(_proxy, name);
        Scheme scheme{take(g_settings_get_string(child, "host")),
                      g_settings_get_int(child, "port")};
        g_object_unref(child);
        return scheme;
    }
    std::vector<std::string> ignoreHosts() const {
        gchar** hosts = g_settings_get_strv(_proxy, "ignore-hosts");
        std::vector<std::string> list;
        // The array ends with a null pointer. Its strings are copied before g_strfreev() frees
        // them together with the array.
        for (gchar** host = hosts; *host; ++host) {
            list.emplace_back(*host);
        }
        g_strfreev(hosts);
        return list;
    }

    // Gives all three schemes the same server. "ignore-hosts" is not touched, so its value carries
    // over from one test to the next.
    void set(const char* mode, const Scheme& everywhere) {
        g_settings_set_string(_proxy, "mode", mode);
        for (const char* name : {"http", "https", "socks"}) {
            GSettings* child = g_settings_get_child(_proxy, name);
            g_settings_set_string(child, "host", everywhere.host.c_str());
            g_settings_set_int(child, "port", everywhere.port);
            g_object_unref(child);
        }
        // GSettings writes are asynchronous; this waits until they have reached the backend.
        g_settings_sync();
    }

private:
    // Takes ownership of a string that GLib allocated: copies it, then frees it with g_free().
    static std::string take(gchar* text) {
        std::string result = text;
        g_free(text);
        return result;
    }
    GSettings* _proxy;
};

class GSettingsInternetSettingsTest : public ::testing::Test {
protected:
    // Runs before the first fixture object is built, and so before the gnome member calls
    // g_settings_new().
    static void SetUpTestSuite() { testing::UseTemporaryGSettings(); }
    // Each test starts with the proxy off and empty servers, whatever the one before it left
    // behind.
    void SetUp() override { gnome.set("none", {"", 0}); }

    GnomeProxy gnome;
    GSettingsInternetSettings settings;
};

TEST_F(GSettingsInternetSettingsTest, SwitchingOnPointsEverySchemeAtTheCoreAndReachesTheStore) {
    ASSERT_TRUE(tunnel::SetSystemProxy(settings, true));
    EXPECT_EQ(gnome.mode(), "manual");
    for (const char* scheme : {"http", "https", "socks"}) {
        EXPECT_EQ(gnome.scheme(scheme), (Scheme{"127.0.0.1", 20808})) << scheme;
    }
    EXPECT_THAT(gnome.ignoreHosts(), ElementsAre("localhost", "127.0.0.0/8", "::1"));

    // Flushed to the key file, where other programs read it.
    std::ifstream keyFile(std::string(std::getenv("XDG_CONFIG_HOME")) +
                          "/glib-2.0/settings/keyfile");
    // The key file holds values in GVariant text form, which is why the string searched for has
    // quotes around manual.
    std::stringstream text;
    text << keyFile.rdbuf();
    EXPECT_NE(text.str().find("mode='manual'"), std::string::npos) << text.str();
}

TEST_F(GSettingsInternetSettingsTest, SwitchingOffTouchesOnlyAProxyThatPointsAtTheCore) {
    struct Case {
        const char* name;
        const char* mode;
        Scheme server;
        const char* modeAfter;
    };
    const Case cases[] = {
        {"ours", "manual", {"127.0.0.1", 20808}, "none"},
        {"a corporate proxy", "manual", {"proxy.corp.example", 3128}, "manual"},
        {"ours on another port", "manual", {"127.0.0.1", 20809}, "manual"},
        {"automatic configuration", "auto", {"127.0.0.1", 20808}, "auto"},
        {"already off", "none", {"127.0.0.1", 20808}, "none"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        gnome.set(c.mode, c.server);
        // Leaving another program's proxy alone is a success too, so the result is true in all
        // five cases.
        EXPECT_TRUE(tunnel::SetSystemProxy(settings, false));
        EXPECT_EQ(gnome.mode(), c.modeAfter);
        // The servers stay as they were, like the host's other platforms.
        EXPECT_EQ(gnome.scheme("http"), c.server);
    }
}

TEST_F(GSettingsInternetSettingsTest, ReadsTheServerOnlyWhileTheProxyIsManual) {
    gnome.set("manual", {"127.0.0.1", 20808});
    ASSERT_TRUE(settings.open());
    // Three separate host and port pairs have to be put together into exactly the text that the
    // host compares with to recognise its own proxy.
    EXPECT_EQ(settings.readText("ProxyServer"), std::string(tunnel::kOurProxyServer));
    EXPECT_EQ(settings.readText("ProxyOverride"), std::nullopt);
    settings.close();

    gnome.set("none", {"127.0.0.1", 20808});
    // Opened anew after the mode changed through the other object. The servers are still stored,
    // yet no server is reported while the mode is "none".
    ASSERT_TRUE(settings.open());
    EXPECT_EQ(settings.readText("ProxyServer"), std::nullopt);
    settings.close();
}

TEST_F(GSettingsInternetSettingsTest, AcceptsOneServerForEverySchemeAndKeepsOtherBypassEntries) {
    ASSERT_TRUE(settings.open());
    settings.writeNumber("ProxyEnable", 1);
    settings.writeText("ProxyServer", "proxy.corp.example:3128");
    settings.writeText("ProxyOverride", "*.corp.example;<local>");
    // Nothing is visible before the switch is complete.
    EXPECT_EQ(gnome.mode(), "none");
    settings.close();
    settings.notifySettingsChanged();
    EXPECT_EQ(gnome.mode(), "manual");
    EXPECT_EQ(gnome.scheme("socks"), (Scheme{"proxy.corp.example", 3128}));
    EXPECT_THAT(gnome.ignoreHosts(),
                ElementsAre("*.corp.example", "localhost", "127.0.0.0/8", "::1"));
}

TEST_F(GSettingsInternetSettingsTest, WithoutTheSchemasTheSettingsCannotBeOpened) {
    // A missing schema has to come back as a failed call, for switching on and off alike, and not
    // end the program as a plain g_settings_new() would.
    GSettingsInternetSettings missing("org.quorvane.absent.proxy");
    EXPECT_FALSE(tunnel::SetSystemProxy(missing, true));
    EXPECT_FALSE(tunnel::SetSystemProxy(missing, false));
    EXPECT_EQ(gnome.mode(), "none");
}

}  // namespace
}  // namespace quorvane::platform::linux_host
