// The admin command line: changes the service's data in place, also while a server runs on the
// same file (it sees the changes on its next request; open announcement streams within their
// poll interval).

#include <iostream>
#include <map>

#include "cli/cli_options.h"
#include "cli/commands.h"
#include "http/request_input.h"
#include "store/demo_data.h"
#include "store/store.h"
#include "support/clock.h"
#include "support/random.h"
#include "support/text.h"

namespace quorvane::account_service {

namespace {

// One day is 86,400,000 ms. The LL keeps the product in 64 bits: the longest grant, 3650 days,
// comes to 315,360,000,000 ms, far past what 32 bits hold.
constexpr Millis kDay = 24LL * 3600 * 1000;

// Everything a command function works with. The members are references to objects that live in
// runAdmin or its caller, so a command must not keep them after it returns.
struct AdminContext {
    AccountStore& store;
    const Options& options;
    std::istream& in;
    std::ostream& out;
};

// Creating, deleting and granting all read the address through this one normalization, so an
// account is looked up in the same form it was stored in.
std::string email(const Options& options) {
    auto text = input::normalizedEmail(options.required("email"));
    if (!text) {
        throw UsageError("--email is not an e-mail address");
    }
    return *text;
}

// Returns the option's text trimmed. The limit counts code points, not bytes: 64 letters "é" take
// 128 bytes in UTF-8 and still fit a limit of 64. An absent optional value becomes an empty
// string, while a required one must be given and hold more than blanks.
std::string checkedText(const Options& options, const std::string& name, std::size_t maxLength,
                        bool required) {
    const auto raw = required ? std::optional(options.required(name)) : options.value(name);
    const std::string text = trimmed(raw.value_or(""));
    if (required && text.empty()) {
        throw UsageError("--" + name + " must not be blank");
    }
    if (codePointCount(text) > maxLength) {
        throw UsageError("--" + name + " is longer than " + std::to_string(maxLength) +
                         " characters");
    }
    return text;
}

// The digit test comes on top of isIdentifier so that a plain word such as "newest" is refused as
// a version. Both version options of force-upgrade pass through here.
std::string version(const Options& options, const std::string& name) {
    const std::string text = options.required(name);
    bool digit = false;
    for (const char c : text) {
        digit = digit || (c >= '0' && c <= '9');
    }
    if (!digit || !input::isIdentifier(text, 32)) {
        throw UsageError("--" + name + " must be a version such as 1.0.23");
    }
    return text;
}

// An unknown address is a runtime_error and not a UsageError: the command line was well formed but
// the data does not match it, so runAdmin ends with kExitFailed (1) instead of kExitUsage (2).
User existingUser(AccountStore& store, const std::string& address) {
    auto user = store.findUserByEmail(address);
    if (!user) {
        throw std::runtime_error("no account with the e-mail address " + address);
    }
    return *user;
}

// The password comes from the first line of standard input if --password-stdin is given, otherwise
// from --password, otherwise it is made up. With both options present, standard input wins and
// --password is not read.
int createUser(AdminContext& c) {
    const std::string address = email(c.options);
    std::string password;
    if (c.options.flag("password-stdin")) {
        std::getline(c.in, password);
        // std::getline removes the line feed but not the carriage return, which would otherwise
        // become part of the password when the input has Windows line ends.
        if (!password.empty() && password.back() == '\r') {
            password.pop_back();
        }
        // runAdmin has checked only the option values for UTF-8, so text from standard input needs
        // its own check, before codePointCount is applied to it.
        if (!isValidUtf8(password)) {
            throw UsageError("the password on standard input is not valid UTF-8 text");
        }
    } else if (auto given = c.options.value("password")) {
        password = *given;
    }
    // An empty --password or an empty first input line counts as no password at all, so it leads
    // to a generated one and not to the length error below.
    const bool generated = password.empty();
    if (generated) {
        password = randomToken(12);
    }
    if (codePointCount(password) < 8 || codePointCount(password) > 128) {
        throw UsageError("the password must be 8 to 128 characters long");
    }
    const User user =
        c.store.createUser(address, checkedText(c.options, "name", 64, false), password);
    if (auto planCode = c.options.value("plan")) {
        if (!c.store.plan(*planCode)) {
            throw std::runtime_error("no plan with the code " + *planCode);
        }
        const auto days = c.options.number("days", 30, 1, 3650);
        c.store.grantSubscription(user.id, *planCode, days * kDay, "admin");
    }
    c.out << "created " << user.email << " (" << user.id << ")\n";
    // Only a made-up password is printed, because the caller has no other way to learn it; one the
    // caller supplied is not echoed.
    if (generated) {
        c.out << "password: " << password << "\n";
    }
    return kExitOk;
}

int deleteUser(AdminContext& c) {
    const std::string address = email(c.options);
    if (!c.store.deleteUser(address)) {
        throw std::runtime_error("no account with the e-mail address " + address);
    }
    c.out << "deleted " << address << "\n";
    return kExitOk;
}

// Account, plan and day count are all checked before the store is changed, so a failed check
// grants nothing. The store takes a length in milliseconds: the default of 30 days is passed as
// 2,592,000,000.
int grantSubscription(AdminContext& c) {
    const User user = existingUser(c.store, email(c.options));
    const std::string planCode = c.options.required("plan");
    if (!c.store.plan(planCode)) {
        throw std::runtime_error("no plan with the code " + planCode);
    }
    const auto days = c.options.number("days", 30, 1, 3650);
    c.store.grantSubscription(user.id, planCode, days * kDay, "admin");
    c.out << "granted " << planCode << " for " << days << " days to " << user.email << "\n";
    return kExitOk;
}

int postAnnouncement(AdminContext& c) {
    Announcement a;
    a.title = checkedText(c.options, "title", 120, true);
    a.body = checkedText(c.options, "body", 4000, true);
    a.category = c.options.value("category").value_or("general");
    a.priority = c.options.value("priority").value_or("normal");
    a.surface = c.options.value("surface").value_or("notices");
    // The loop runs after the defaults are filled in, so given and default words meet the same
    // rule. It checks the form alone: a well-formed but unfamiliar word is accepted here.
    for (const auto* field : {&a.category, &a.priority, &a.surface}) {
        if (!input::isIdentifier(*field, 32)) {
            throw UsageError("--category, --priority and --surface take short words");
        }
    }
    a.popup = c.options.flag("popup");
    a.requireAck = c.options.flag("require-ack");
    const Announcement posted = c.store.postAnnouncement(a);
    c.out << "posted " << posted.id << "\n";
    return kExitOk;
}

int removeAnnouncement(AdminContext& c) {
    const std::string id = c.options.required("id");
    if (!c.store.removeAnnouncement(id)) {
        throw std::runtime_error("no announcement with the id " + id);
    }
    c.out << "removed " << id << "\n";
    return kExitOk;
}

int listAnnouncements(AdminContext& c) {
    for (const Announcement& a : c.store.announcements()) {
        c.out << a.id << "  " << isoTime(a.publishedAt) << "  " << a.title << "\n";
    }
    return kExitOk;
}

// Loads the platform's release, or starts a new one, changes the fields the options name and
// writes the whole record back. Fields no option touches therefore keep their stored values.
int forceUpgrade(AdminContext& c) {
    const std::string platform = c.options.value("platform").value_or("windows");
    auto release = c.store.release(platform);
    if (!release) {
        // A new release has no version to fall back on, and the minimum may be derived from the
        // latest version below, so the first call for a platform must give --latest.
        if (!c.options.value("latest")) {
            throw std::runtime_error("no release for " + platform + " yet; give --latest");
        }
        release = Release{};
        release->platform = platform;
        release->releasePhase = "stable";
    }
    if (c.options.value("latest")) {
        release->latestVersion = version(c.options, "latest");
    }
    // Switching off clears the flag and leaves the stored minimum alone, so the summary can read
    // "minimum 1.0.20, force upgrade off". Switching on with --latest 1.0.23 and no --minimum
    // stores 1.0.23 as both versions.
    if (c.options.flag("off")) {
        release->forceUpgrade = false;
    } else {
        release->forceUpgrade = true;
        // Without a minimum, everything older than the latest release must upgrade.
        release->minimumSupportedVersion =
            c.options.value("minimum") ? version(c.options, "minimum") : release->latestVersion;
    }
    release->updatedAt = c.store.now();
    c.store.upsertRelease(*release);
    c.out << platform << ": latest " << release->latestVersion << ", minimum "
          << release->minimumSupportedVersion.value_or("none") << ", force upgrade "
          << (release->forceUpgrade ? "on" : "off") << "\n";
    return kExitOk;
}

// Shared by node-offline and node-online, which differ only in the status word they pass:
// "offline" or "active". The store's false result means that no node has the id.
int setNodeStatus(AdminContext& c, const std::string& status) {
    const std::string id = c.options.required("id");
    if (!c.store.setNodeStatus(id, status)) {
        throw std::runtime_error("no node with the id " + id);
    }
    c.out << id << " is now " << status << "\n";
    return kExitOk;
}

int listNodes(AdminContext& c) {
    for (const Node& n : c.store.nodes()) {
        c.out << n.id << "  " << n.regionCode << "  " << n.status << "  " << n.healthStatus << "  "
              << (n.latencyMs ? std::to_string(*n.latencyMs) + " ms" : "-") << "  " << n.name
              << "\n";
    }
    return kExitOk;
}

// An account that comes back with an empty password is shown as "(unchanged)", since there is no
// new password to report for it.
int seed(AdminContext& c) {
    for (const DemoAccount& account :
         seedDemo(c.store, QUORVANE_PROJECT_VERSION, c.options.value("password"))) {
        c.out << "demo account " << account.email << " password "
              << (account.password.empty() ? "(unchanged)" : account.password) << "  -- "
              << account.description << "\n";
    }
    return kExitOk;
}

// The two name sets are handed to Options::parse, which rejects any option outside them. An option
// that a command reads must therefore be listed here, in the set that matches whether it takes a
// value.
struct AdminCommand {
    std::set<std::string> valued;
    std::set<std::string> flags;
    int (*run)(AdminContext&);
};

// The table is built once, on the first call. The two node entries use lambdas without captures,
// because only those convert to the plain function pointer in run.
const std::map<std::string, AdminCommand>& commands() {
    static const std::map<std::string, AdminCommand> table = {
        {"create-user",
         {{"email", "name", "password", "plan", "days"}, {"password-stdin"}, createUser}},
        {"delete-user", {{"email"}, {}, deleteUser}},
        {"grant-subscription", {{"email", "plan", "days"}, {}, grantSubscription}},
        {"post-announcement",
         {{"title", "body", "category", "priority", "surface"},
          {"popup", "require-ack"},
          postAnnouncement}},
        {"remove-announcement", {{"id"}, {}, removeAnnouncement}},
        {"list-announcements", {{}, {}, listAnnouncements}},
        {"force-upgrade", {{"platform", "minimum", "latest"}, {"off"}, forceUpgrade}},
        {"node-offline", {{"id"}, {}, [](AdminContext& c) { return setNodeStatus(c, "offline"); }}},
        {"node-online", {{"id"}, {}, [](AdminContext& c) { return setNodeStatus(c, "active"); }}},
        {"list-nodes", {{}, {}, listNodes}},
        {"seed-demo", {{"password"}, {}, seed}},
    };
    return table;
}

}  // namespace

// Works in a fixed order: find the database option, look up the command, parse its options, check
// their encoding, and only then open the store. A mistake found in the early steps thus ends the
// program without touching the database file. Checks made inside a command run later, with the
// store already open.
int runAdmin(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
             std::ostream& err) {
    try {
        // "--db FILE" comes first, then the command and its own options.
        if (args.empty() || (args[0] != "--db" && args[0].rfind("--db=", 0) != 0) ||
            (args[0] == "--db" && args.size() < 2)) {
            throw UsageError("usage: admin --db FILE COMMAND [options]");
        }
        // With "--db=a.db list-nodes" the file is what follows the five characters of "--db=" and
        // the command is at index 1. With "--db a.db list-nodes" the file is argument 1 and the
        // command is at index 2.
        const bool inlineDb = args[0] != "--db";
        const std::string db = inlineDb ? args[0].substr(5) : args[1];
        const std::size_t commandAt = inlineDb ? 1 : 2;
        if (commandAt >= args.size()) {
            throw UsageError("usage: admin --db FILE COMMAND [options]");
        }
        const auto found = commands().find(args[commandAt]);
        if (found == commands().end()) {
            throw UsageError("unknown admin command '" + args[commandAt] + "'");
        }
        const Options options = Options::parse(
            std::vector<std::string>(args.begin() + static_cast<long>(commandAt) + 1, args.end()),
            found->second.valued, found->second.flags);
        // Whatever is stored is served as JSON text later; one invalid byte there would fail
        // every answer that lists it.
        for (const auto& [name, value] : options.values()) {
            if (!isValidUtf8(value)) {
                throw UsageError("--" + name + " is not valid UTF-8 text");
            }
        }
        AccountStore store(db);
        AdminContext context{store, options, in, out};
        // Failures come back as exceptions. UsageError derives from std::runtime_error, so its
        // handler must stay ahead of the general one, or usage mistakes would exit with 1 instead
        // of 2.
        return found->second.run(context);
    } catch (const UsageError& error) {
        err << "quorvane-account-service admin: " << error.what() << "\n";
        return kExitUsage;
    } catch (const std::exception& error) {
        err << "quorvane-account-service admin: " << error.what() << "\n";
        return kExitFailed;
    }
}

}  // namespace quorvane::account_service
