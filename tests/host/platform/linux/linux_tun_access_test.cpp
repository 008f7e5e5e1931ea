// Global mode's rights on Linux for real: the capability attribute as the kernel stores it, a
// copy of the core with and without cap_net_admin, the check as a user without rights, and the
// grant's command with stand-ins for policykit's prompt.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/platform/linux/linux_tun_access.h"

// posix_spawnp takes the child's environment as an argument. POSIX leaves this variable for the
// program to declare, and passing it on gives the child the same environment as the test.
extern char** environ;

namespace quorvane::platform::linux_host {
namespace {

namespace fs = std::filesystem;
using tunnel::TunAccessReason;
using tunnel::TunGrantOutcome;

// One row of the rule table: the raw attribute bytes and whether they should count as the right.
// The name is printed when the row fails.
struct BlobCase {
    const char* name;
    std::vector<unsigned char> bytes;
    bool grants;
};

// Revision 2 as setcap writes "cap_net_admin+ep": magic 0x02000001, permitted bit 12.
std::vector<unsigned char> Revision2(std::uint32_t magic, std::uint32_t permitted) {
    // Twenty bytes are the four-byte magic and two pairs of permitted and inheritable words. Only
    // the first permitted word is filled; the rest stays zero.
    std::vector<unsigned char> blob(20, 0);
    for (int i = 0; i < 4; ++i) {
        // Written low byte first whatever the machine's order: 0x02000001 becomes 01 00 00 02, and
        // 1 << 12 becomes 00 10 00 00 at offset 4.
        blob[i] = static_cast<unsigned char>(magic >> (8 * i));
        blob[4 + i] = static_cast<unsigned char>(permitted >> (8 * i));
    }
    return blob;
}

TEST(CapabilityBlob, OnlyNetAdminPermittedAndEffectiveCounts) {
    // Revision 3 adds a four-byte root user id at the end, so the blob grows from 20 to 24 bytes;
    // here the id is 0.
    auto revision3 = Revision2(0x03000001, 1U << 12);
    revision3.resize(24, 0);
    // Revision 1 has a single pair of words, so it is 4 + 8 = 12 bytes long. The permitted word
    // keeps its offset, so cutting the tail loses nothing that matters.
    auto revision1 = Revision2(0x01000001, 1U << 12);
    revision1.resize(12);
    // The magic announces revision 2, but 4 of its 20 bytes are missing. The permitted word is
    // still whole, so the length alone has to turn the answer to false.
    auto truncated = Revision2(0x02000001, 1U << 12);
    truncated.resize(16);
    // The lowest bit of the magic is the effective flag, the only difference between the first two
    // rows. Bit 13 alone is the wrong capability, while bits 10 and 0 beside bit 12 do no harm.
    const BlobCase cases[] = {
        {"net_admin+ep", Revision2(0x02000001, 1U << 12), true},
        {"net_admin+p without effective", Revision2(0x02000000, 1U << 12), false},
        {"net_raw+ep only", Revision2(0x02000001, 1U << 13), false},
        {"net_admin with others", Revision2(0x02000001, (1U << 12) | (1U << 10) | 1U), true},
        {"revision 3", revision3, true},
        {"revision 1", revision1, true},
        {"truncated", truncated, false},
        {"unknown revision", Revision2(0x07000001, 1U << 12), false},
        {"empty", {}, false},
    };
    for (const BlobCase& c : cases) {
        // For the empty row data() may be null and the size is 0, so the size has to be looked at
        // before the first byte.
        EXPECT_EQ(CapabilityBlobGrantsNetAdmin(c.bytes.data(), c.bytes.size()), c.grants) << c.name;
    }
}

// Runs a program with its arguments as a list; its exit status, or -1.
int RunProgram(const std::vector<std::string>& command, std::string* output = nullptr) {
    // The pointers lead into the strings of command, which stay alive until the spawn has
    // returned.
    std::vector<char*> argv;
    for (const std::string& argument : command) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) {
        return -1;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // These actions take place in the child: its standard output becomes the pipe, while standard
    // error stays the test's own and is not captured.
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    pid_t child = -1;
    // The error comes back as the return value, not in errno. A name without a slash is looked up
    // in PATH.
    const int spawned = ::posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    // The parent's write end is closed by now; while it was open, read would never report the end
    // and the loop would hang. Reading to the end before waitpid also keeps a child with much
    // output from blocking on a full pipe.
    std::string text;
    std::array<char, 256> buffer{};
    ssize_t got = 0;
    while (spawned == 0 && (got = ::read(pipeFds[0], buffer.data(), buffer.size())) > 0) {
        text.append(buffer.data(), static_cast<std::size_t>(got));
    }
    ::close(pipeFds[0]);
    if (spawned != 0) {
        return -1;
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // The text replaces what the string held, so one string can serve several runs.
    if (output) {
        *output = text;
    }
    // A child ended by a signal has no exit status and gives -1, the same as one that could not be
    // spawned.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Looks in four fixed folders whatever PATH says, and the first executable match wins:
// /usr/sbin/setcap comes before /sbin/setcap. An empty string means the program was not found.
std::string FindProgram(const char* name) {
    for (const char* folder : {"/usr/sbin/", "/sbin/", "/usr/bin/", "/bin/"}) {
        const std::string path = std::string(folder) + name;
        if (::access(path.c_str(), X_OK) == 0) {
            return path;
        }
    }
    return {};
}

// A folder every user may enter, holding a copy of the stand-in core (and of the check's
// helper), as an installation would.
class CoreCopy : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X's, so it needs a string it may change.
        std::string pattern = (fs::temp_directory_path() / "quorvane-tun-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder = pattern;
        // mkdtemp makes the folder with mode 0700. It is opened to 0755 here, or the check run as
        // another user could not reach the core inside.
        fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read |
                                    fs::perms::group_exec | fs::perms::others_read |
                                    fs::perms::others_exec);
        core = folder / "sing-box";
        fs::copy_file(QUORVANE_STAND_IN_CORE, core);
    }
    void TearDown() override { fs::remove_all(folder); }

    // Putting a capability on a file needs CAP_SETFCAP; reading one needs nothing.
    void requireSetcap() {
        if (::geteuid() != 0 || FindProgram("setcap").empty()) {
            GTEST_SKIP() << "setcap needs root (or CAP_SETFCAP) and the setcap program; here "
                            "euid is "
                         << ::geteuid() << ". The decision is covered by the rule tables.";
        }
    }

    // Whose rights the check counts: an ordinary user's, whatever runs the test.
    static LinuxTunAccessOptions AsOrdinaryUser() {
        // Even when root runs the tests, the check sees user 1000 and so has to judge by the
        // file's capability instead of stopping at root.
        LinuxTunAccessOptions options;
        options.effectiveUser = [] { return static_cast<uid_t>(1000); };
        return options;
    }

    fs::path folder;
    fs::path core;
};

TEST_F(CoreCopy, ACoreWithoutTheCapabilityIsRefusedAndRootNeedsNone) {
    EXPECT_FALSE(FileHasNetAdmin(core));
    const tunnel::TunAccess ordinary = LinuxTunAccess(AsOrdinaryUser()).check(core);
    EXPECT_FALSE(ordinary.allowed);
    EXPECT_EQ(ordinary.reason, TunAccessReason::NoCapability);

    // The same core, still without the capability: only the user id changes, and with it the
    // reason.
    LinuxTunAccessOptions root;
    root.effectiveUser = [] { return static_cast<uid_t>(0); };
    EXPECT_EQ(LinuxTunAccess(root).check(core).reason, TunAccessReason::Root);
}

TEST_F(CoreCopy, TheGrantCommandPutsTheCapabilityOnTheCore) {
    requireSetcap();
    // `env` stands in for pkexec: it runs the rest of the command as it is, with this test's
    // rights, which are enough to set file capabilities.
    LinuxTunAccessOptions options = AsOrdinaryUser();
    options.elevator = "env";
    LinuxTunAccess access(options);
    const tunnel::TunGrantResult result = access.grant(core);
    ASSERT_EQ(result.outcome, TunGrantOutcome::Granted) << result.detail;

    // getcap reads the attribute independently of the code under test, so a mistake shared by
    // grant and FileHasNetAdmin would still show.
    std::string shown;
    ASSERT_EQ(RunProgram({FindProgram("getcap"), core.string()}, &shown), 0);
    EXPECT_NE(shown.find("cap_net_admin=ep"), std::string::npos) << shown;
    EXPECT_TRUE(FileHasNetAdmin(core));
    const tunnel::TunAccess after = access.check(core);
    EXPECT_TRUE(after.allowed);
    EXPECT_EQ(after.reason, TunAccessReason::FileCapability);
}

TEST_F(CoreCopy, APathWithSpacesAndQuotesIsOneArgument) {
    requireSetcap();
    // A shell given this path without quoting would split it at the spaces and run a second
    // command after the semicolon.
    const fs::path odd = folder / "my core's \"dir\"; rm -rf x" / "sing-box";
    fs::create_directories(odd.parent_path());
    fs::copy_file(core, odd);
    LinuxTunAccessOptions options = AsOrdinaryUser();
    options.elevator = "env";
    LinuxTunAccess access(options);
    // The path is the last element exactly as it stands, with no quotes or escapes added, because
    // each element reaches the program as one argument.
    EXPECT_EQ(access.grantCommand(odd).back(), odd.string());
    ASSERT_EQ(access.grant(odd).outcome, TunGrantOutcome::Granted);
    EXPECT_TRUE(FileHasNetAdmin(odd));
    // The first core lies in the outer folder and must stay as it was: the grant reaches just the
    // file it was given.
    EXPECT_FALSE(FileHasNetAdmin(core));
}

TEST_F(CoreCopy, AUserWithoutRightsSeesTheCapabilityOnlyOnceItIsThere) {
    requireSetcap();
    const std::string setpriv = FindProgram("setpriv");
    if (setpriv.empty()) {
        GTEST_SKIP() << "setpriv is not installed: no way to run the check as another user.";
    }
    // The helper is copied into the folder opened to everyone, so that running it does not depend
    // on another user's rights in the build folder.
    const fs::path helper = folder / "tun_access_helper";
    fs::copy_file(QUORVANE_TUN_ACCESS_HELPER, helper);
    // nobody, with no groups and no capabilities of its own.
    const std::vector<std::string> asNobody = {setpriv,          "--reuid=65534",   "--regid=65534",
                                               "--clear-groups", "--inh-caps=-all", helper.string(),
                                               core.string()};
    std::string said;
    // The helper exits with 0 for a refusal as well, so the answer is in its text and the status
    // only shows that it ran.
    ASSERT_EQ(RunProgram(asNobody, &said), 0);
    EXPECT_EQ(said, "refused noCapability\n");

    ASSERT_EQ(RunProgram({FindProgram("setcap"), "cap_net_admin+ep", core.string()}), 0);
    ASSERT_EQ(RunProgram(asNobody, &said), 0);
    EXPECT_EQ(said, "allowed fileCapability\n");

    // Only net_admin counts: another capability leaves global mode refused.
    ASSERT_EQ(RunProgram({FindProgram("setcap"), "cap_net_raw+ep", core.string()}), 0);
    // setcap replaces the file's whole capability set, so cap_net_admin from the step before is
    // gone.
    ASSERT_EQ(RunProgram(asNobody, &said), 0);
    EXPECT_EQ(said, "refused noCapability\n");
}

// A stand-in for the elevator that ends with the given status, as pkexec does when the user
// dismisses its prompt (126) or no agent can ask (127).
fs::path ElevatorExiting(const fs::path& folder, int status) {
    const fs::path script = folder / ("elevator-" + std::to_string(status));
    // The unnamed stream is closed at the end of this statement. The script must be complete and
    // no longer open for writing before it is run, or Linux refuses to execute it.
    std::ofstream(script) << "#!/bin/sh\necho 'elevator says no' >&2\nexit " << status << "\n";
    fs::permissions(script, fs::perms::owner_all);
    return script;
}

TEST_F(CoreCopy, ADismissedOrImpossiblePromptLeavesTheCoreAsItWas) {
    struct Case {
        std::string elevator;
        TunGrantOutcome outcome;
        const char* detail;
    };
    // Status 126 means declined, 127 unavailable and another failure, here 1, failed. An elevator
    // that cannot be started counts as unavailable too, and its detail text is left unchecked.
    const Case cases[] = {
        {ElevatorExiting(folder, 126).string(), TunGrantOutcome::Declined, "elevator says no"},
        {ElevatorExiting(folder, 127).string(), TunGrantOutcome::Unavailable, "elevator says no"},
        {ElevatorExiting(folder, 1).string(), TunGrantOutcome::Failed, "elevator says no"},
        {(folder / "no-such-pkexec").string(), TunGrantOutcome::Unavailable, nullptr},
    };
    for (const Case& c : cases) {
        LinuxTunAccessOptions options = AsOrdinaryUser();
        options.elevator = c.elevator;
        LinuxTunAccess access(options);
        const tunnel::TunGrantResult result = access.grant(core);
        EXPECT_EQ(result.outcome, c.outcome) << c.elevator;
        if (c.detail) {
            // The script's echo ends its line with a newline, and the expected text has none:
            // grant hands on the message trimmed.
            EXPECT_EQ(result.detail, c.detail) << c.elevator;
        }
        EXPECT_FALSE(FileHasNetAdmin(core));
    }
}

TEST(LinuxGrantCommand, IsPkexecSetcapOnTheCore) {
    LinuxTunAccessOptions options;
    // The elevator is left at its default, which the expected command shows to be pkexec. Nothing
    // is run, so neither path has to exist.
    options.setcap = "/usr/sbin/setcap";
    const auto command = LinuxTunAccess(options).grantCommand("/opt/quorvane/bin/sing-box");
    EXPECT_EQ(command, (std::vector<std::string>{"pkexec", "/usr/sbin/setcap", "cap_net_admin+ep",
                                                 "/opt/quorvane/bin/sing-box"}));
}

}  // namespace
}  // namespace quorvane::platform::linux_host
