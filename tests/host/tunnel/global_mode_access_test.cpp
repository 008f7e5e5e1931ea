// Whether global mode may open its TUN interface: the decision on each system, and the two
// channel methods that report it and ask the system for it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "host/tunnel/tun_access.h"
#include "host/tunnel/tunnel_handler.h"
#include "support/host/fake_tunnel_platform.h"

namespace quorvane::tunnel {
namespace {

using codec::EncodableMap;
using codec::EncodableValue;
using codec::MethodResponse;
using ::testing::ElementsAre;
using testing::FakeTunnelPlatform;

// The four facts are given in order: running as root, file capability present, no-new-privileges
// set, nosuid mount.
struct LinuxCase {
    LinuxTunFacts facts;
    bool allowed;
    TunAccessReason reason;
};

TEST(GlobalModeDecision, LinuxNeedsRootOrACapabilityTheKernelHonours) {
    // The rows fix the order of the checks. Root wins over the rest, then a missing capability is
    // reported, and the two things that stop the kernel from honouring a capability matter only
    // when there is one.
    const LinuxCase cases[] = {
        {{false, false, false, false}, false, TunAccessReason::NoCapability},
        {{true, false, false, false}, true, TunAccessReason::Root},
        // Root needs no file capability, whatever the mount or the sandbox says.
        {{true, false, true, true}, true, TunAccessReason::Root},
        {{false, true, false, false}, true, TunAccessReason::FileCapability},
        {{false, true, true, false}, false, TunAccessReason::NoNewPrivileges},
        {{false, true, false, true}, false, TunAccessReason::NosuidMount},
        // Without the capability the mount does not matter: the capability is what is missing.
        {{false, false, false, true}, false, TunAccessReason::NoCapability},
    };
    for (const LinuxCase& c : cases) {
        const TunAccess access = DecideLinuxTunAccess(c.facts);
        EXPECT_EQ(access.allowed, c.allowed) << TunAccessReasonName(c.reason);
        EXPECT_EQ(access.reason, c.reason) << TunAccessReasonName(c.reason);
    }
}

TEST(GlobalModeDecision, WindowsNeedsAnElevatedProcess) {
    EXPECT_TRUE(DecideWindowsTunAccess(true).allowed);
    EXPECT_EQ(DecideWindowsTunAccess(true).reason, TunAccessReason::Elevated);
    EXPECT_FALSE(DecideWindowsTunAccess(false).allowed);
    EXPECT_EQ(DecideWindowsTunAccess(false).reason, TunAccessReason::NotElevated);
}

// Returns a reference into the given value, so that value must outlive the result. A value that is
// not a map gives an empty map, so a wrong reply shows up as absent entries instead of a crash.
const EncodableMap& MapOf(const EncodableValue& value) {
    static const EncodableMap empty;
    const auto* map = value.getIf<EncodableMap>();
    return map ? *map : empty;
}

// A missing key gives a marker text, so the comparison in the test fails and prints it.
EncodableValue Entry(const EncodableMap& map, const char* key) {
    const auto found = map.find(EncodableValue(key));
    return found == map.end() ? EncodableValue("<absent>") : found->second;
}

std::string CorePathText() {
    // u8string has its own character type, which std::string does not accept directly, so the
    // bytes are copied over. The separators are those of the system, as the reply is expected to
    // carry them.
    const std::u8string text = CoreExecutablePath("quorvane-home").u8string();
    return {text.begin(), text.end()};
}

// As the fakes log paths: with forward slashes on every system.
std::string LoggedCorePath() {
    const std::u8string text = CoreExecutablePath("quorvane-home").generic_u8string();
    return {text.begin(), text.end()};
}

std::string PlatformName() {
#ifdef _WIN32
    return "windows";
#else
    return "linux";
#endif
}

TEST(GlobalModeAccessCall, ReportsTheBackendsAnswerWithTheCorePath) {
    // The reason texts are what the channel's caller receives, so renaming one breaks that side
    // even if the enum stays the same.
    const std::pair<TunAccess, const char*> cases[] = {
        {{true, TunAccessReason::Root}, "root"},
        {{true, TunAccessReason::FileCapability}, "fileCapability"},
        {{true, TunAccessReason::Elevated}, "elevated"},
        {{false, TunAccessReason::NotElevated}, "notElevated"},
        {{false, TunAccessReason::NoCapability}, "noCapability"},
        {{false, TunAccessReason::NoNewPrivileges}, "noNewPrivileges"},
        {{false, TunAccessReason::NosuidMount}, "nosuidMount"},
    };
    for (const auto& [access, reason] : cases) {
        FakeTunnelPlatform fakes;
        fakes.tunAccess->access = access;
        TunnelHandler handler(fakes.platform());
        const MethodResponse reply = handler.handle("globalModeAccess", EncodableValue());
        ASSERT_TRUE(reply.isSuccess()) << reason;
        const EncodableMap& map = MapOf(reply.value());
        EXPECT_EQ(Entry(map, "allowed"), EncodableValue(access.allowed)) << reason;
        EXPECT_EQ(Entry(map, "reason"), EncodableValue(reason));
        EXPECT_EQ(Entry(map, "platform"), EncodableValue(PlatformName()));
        EXPECT_EQ(Entry(map, "corePath"), EncodableValue(CorePathText()));
        // With the four entries checked above, this makes sure the reply carries nothing else.
        EXPECT_EQ(map.size(), 4U);
    }
}

TEST(GlobalModeAccessCall, AMissingCoreIsReportedWithoutAskingTheSystem) {
    FakeTunnelPlatform fakes;
    // With no files present the core counts as missing.
    fakes.files->present.clear();
    TunnelHandler handler(fakes.platform());
    // The map is copied, unlike in the test above, because the reply is a temporary and a
    // reference into it would dangle after this statement.
    const EncodableMap map = MapOf(handler.handle("globalModeAccess", EncodableValue()).value());
    EXPECT_EQ(Entry(map, "allowed"), EncodableValue(false));
    EXPECT_EQ(Entry(map, "reason"), EncodableValue("coreMissing"));
    // The empty log shows that the handler looks for the core before it turns to the system's
    // access check.
    EXPECT_TRUE(fakes.log->entriesStartingWith({"tun."}).empty());
}

TEST(GlobalModeAccessCall, AskingChangesNeitherTheProxyNorTheCore) {
    FakeTunnelPlatform fakes;
    fakes.tunAccess->access = {false, TunAccessReason::NoCapability};
    fakes.tunAccess->grantResult = {TunGrantOutcome::Granted, {}};
    TunnelHandler handler(fakes.platform());
    handler.handle("globalModeAccess", EncodableValue());
    handler.handle("grantGlobalModeAccess", EncodableValue());
    // The first check belongs to globalModeAccess. The other three entries are the grant call:
    // check whether asking is needed, ask, then check again for the access it reports. The whole
    // log is compared, so an entry from the proxy or the core would fail the test.
    EXPECT_THAT(fakes.log->entries(),
                ElementsAre("tun.check " + LoggedCorePath(), "tun.check " + LoggedCorePath(),
                            "tun.grant " + LoggedCorePath(), "tun.check " + LoggedCorePath()));
    EXPECT_FALSE(handler.state().connected);
}

// before and after are the access the fake platform is given for the time before and after a
// grant, and result is what its grant answers. The last three fields are what the handler must
// make of it.
struct GrantCase {
    const char* name;
    TunAccess before;
    TunGrantResult result;
    TunAccess after;
    bool prompts;
    const char* outcome;
    bool allowedAfter;
};

TEST(GrantGlobalModeAccessCall, ReportsWhatAskingCameToAndTheAccessAfterwards) {
    const TunAccess missing{false, TunAccessReason::NoCapability};
    const TunAccess given{true, TunAccessReason::FileCapability};
    // The declined, unavailable and failed rows also set after to the allowed state, yet expect
    // allowed to be false: access may change only through a grant that succeeded. A relaunch
    // leaves this process as it was, so its access stays refused.
    const GrantCase cases[] = {
        {"granted", missing, {TunGrantOutcome::Granted, {}}, given, true, "granted", true},
        {"declined", missing, {TunGrantOutcome::Declined, {}}, given, true, "declined", false},
        {"no agent",
         missing,
         {TunGrantOutcome::Unavailable, "no agent"},
         given,
         true,
         "unavailable",
         false},
        {"setcap failed",
         missing,
         {TunGrantOutcome::Failed, "bad fs"},
         given,
         true,
         "failed",
         false},
        {"relaunched",
         {false, TunAccessReason::NotElevated},
         {TunGrantOutcome::Relaunched, {}},
         {false, TunAccessReason::NotElevated},
         true,
         "relaunched",
         false},
        // Already allowed: no prompt in vain.
        {"already", given, {TunGrantOutcome::Failed, {}}, given, false, "granted", true},
    };
    for (const GrantCase& c : cases) {
        FakeTunnelPlatform fakes;
        fakes.tunAccess->access = c.before;
        fakes.tunAccess->grantResult = c.result;
        fakes.tunAccess->afterGrant = c.after;
        TunnelHandler handler(fakes.platform());
        const MethodResponse reply = handler.handle("grantGlobalModeAccess", EncodableValue());
        ASSERT_TRUE(reply.isSuccess()) << c.name;
        const EncodableMap& map = MapOf(reply.value());
        EXPECT_EQ(Entry(map, "outcome"), EncodableValue(c.outcome)) << c.name;
        EXPECT_EQ(Entry(map, "detail"), EncodableValue(c.result.detail)) << c.name;
        EXPECT_EQ(Entry(MapOf(Entry(map, "access")), "allowed"), EncodableValue(c.allowedAfter))
            << c.name;
        // Counts the prompts: one for each row that has to ask, and none when access was there
        // already.
        EXPECT_EQ(fakes.log->entriesStartingWith({"tun.grant"}).size(), c.prompts ? 1U : 0U)
            << c.name;
    }
}

// The access is set to refused, so a prompt would be due if the core were there. The missing core
// has to be noticed first, since there is no file to grant anything to.
TEST(GrantGlobalModeAccessCall, AMissingCoreFailsWithoutAPrompt) {
    FakeTunnelPlatform fakes;
    fakes.files->present.clear();
    fakes.tunAccess->access = {false, TunAccessReason::NoCapability};
    TunnelHandler handler(fakes.platform());
    const EncodableMap map =
        MapOf(handler.handle("grantGlobalModeAccess", EncodableValue()).value());
    EXPECT_EQ(Entry(map, "outcome"), EncodableValue("failed"));
    EXPECT_EQ(Entry(MapOf(Entry(map, "access")), "reason"), EncodableValue("coreMissing"));
    EXPECT_TRUE(fakes.log->entriesStartingWith({"tun.grant"}).empty());
}

TEST(GlobalModeAccessCall, APlatformThatCannotTellAnswersNotImplemented) {
    FakeTunnelPlatform fakes;
    TunnelPlatform platform = fakes.platform();
    // A platform without this backend is allowed. The handler must test the pointer and answer
    // that the method is not implemented, for asking as well as for reporting.
    platform.tunAccess.reset();
    TunnelHandler handler(platform);
    EXPECT_TRUE(handler.handle("globalModeAccess", EncodableValue()).isNotImplemented());
    EXPECT_TRUE(handler.handle("grantGlobalModeAccess", EncodableValue()).isNotImplemented());
}

}  // namespace
}  // namespace quorvane::tunnel
