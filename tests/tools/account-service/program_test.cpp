// The program as users run it: the command line, HTTPS, and the admin command working on the
// file of a running server.

#include <signal.h>

#include <regex>

#include "child_process.h"
#include "event_stream_reader.h"
#include "service_fixture.h"
#include "store/demo_data.h"

namespace quorvane::testing {
namespace {

// The build passes in the path of the program under test as a string macro.
const std::string kProgram = QUORVANE_ACCOUNT_SERVICE_PROGRAM;
const std::string kOpenssl = "/usr/bin/openssl";

TEST(AccountServiceProgram, ServesDemoDataAndTakesAdminChangesWhileRunning) {
    // Declared before the server so that it is destroyed after it; the database directory outlives
    // the process object that uses it.
    TempDir dir;
    const std::string db = (dir.path() / "demo.db").string();
    // Port 0 lets the system pick a free port, so parallel runs do not collide. The real port is
    // read from the program's output below.
    ChildProcess server({kProgram, "serve", "--db", db, "--port", "0", "--seed-demo",
                         "--fast-password-hash", "--quiet", "--stream-poll-ms", "20",
                         "--keep-alive", "1"});
    std::map<std::string, std::string> passwords;
    std::string baseUrl;
    // Captures the address and the password of each seeded account; the text after the dashes is
    // ignored.
    const std::regex account(R"(demo account (\S+) password (\S+)  -- .*)");
    // The account lines must come before the listening line, which ends the loop. If the server
    // exits early, readLine runs dry, baseUrl stays empty and the checks below fail instead of
    // hanging.
    while (auto line = server.readLine()) {
        std::smatch m;
        if (std::regex_match(*line, m, account)) {
            passwords[m[1]] = m[2];
        } else if (line->rfind("listening on ", 0) == 0) {
            // 13 is the length of "listening on ".
            baseUrl = line->substr(13);
            break;
        }
    }
    ASSERT_EQ(passwords.size(), 2u);
    ASSERT_EQ(baseUrl.rfind("http://127.0.0.1:", 0), 0u) << baseUrl;
    ASSERT_EQ(baseUrl.substr(baseUrl.size() - 4), "/api");
    const int port = std::stoi(baseUrl.substr(17));

    httplib::Client client("127.0.0.1", port);
    const auto login = client.Post(
        "/api/auth/login",
        Json{{"email", "demo@quorvane.local"}, {"password", passwords["demo@quorvane.local"]}}
            .dump(),
        "application/json");
    // The result is empty when no answer arrived at all, so it is tested before the status is
    // read.
    ASSERT_TRUE(login);
    ASSERT_EQ(login->status, 200) << login->body;
    const Json session = Json::parse(login->body);
    EXPECT_EQ(session["user"]["subscription"]["status"], "active");
    const std::string token = session["accessToken"];

    // The stream gets a client of its own, because an open event stream occupies its connection
    // while the other requests go on.
    EventStreamReader stream(std::make_unique<httplib::Client>("127.0.0.1", port),
                             "/api/announcements/stream", {{"Authorization", "Bearer " + token}});
    // Waiting for the first event proves the stream is established before the announcement is
    // posted, so the later match tests live delivery.
    ASSERT_TRUE(stream.waitFor(
        [](const std::string& t, bool) { return t.find("data: ") != std::string::npos; }));

    std::string output;
    // The admin command is a second process that opens the same database file; the server learns
    // of the change only through that file.
    ASSERT_EQ(runProgram({kProgram, "admin", "--db", db, "post-announcement", "--title",
                          "Posted from the terminal", "--body", "Hello"},
                         &output),
              0)
        << output;
    EXPECT_TRUE(stream.waitFor([](const std::string& t, bool) {
        return t.find("Posted from the terminal") != std::string::npos;
    })) << stream.text();

    ASSERT_EQ(runProgram({kProgram, "admin", "--db", db, "node-offline", "--id", "hk-01"}, &output),
              0)
        << output;
    const auto nodes = client.Get("/api/nodes", {{"Authorization", "Bearer " + token}});
    ASSERT_TRUE(nodes);
    // Without this flag an empty list, or one lacking hk-01, would pass the loop unnoticed.
    bool seen = false;
    for (const Json& n : Json::parse(nodes->body)) {
        if (n["id"] == "hk-01") {
            EXPECT_EQ(n["status"], "offline");
            seen = true;
        }
    }
    EXPECT_TRUE(seen);

    // The reader is stopped first, so the shutdown is tested without an open event stream.
    stream.stop();
    server.signal(SIGTERM);
    // This is the very next line after the listening line, so a quiet server must not have printed
    // anything for the requests in between.
    EXPECT_EQ(server.readLine(), std::optional<std::string>("stopped"));
    EXPECT_EQ(server.wait(), 0);
}

TEST(AccountServiceProgram, ServesHttpsWithTheGivenCertificate) {
    TempDir dir;
    const std::string cert = (dir.path() / "cert.pem").string();
    const std::string key = (dir.path() / "key.pem").string();
    std::string output;
    // The certificate names the IP address because the client connects by address and checks it.
    // -nodes leaves the key unencrypted, so the server can load it without a passphrase.
    ASSERT_EQ(runProgram({kOpenssl, "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key,
                          "-out", cert, "-days", "2", "-subj", "/CN=127.0.0.1", "-addext",
                          "subjectAltName=IP:127.0.0.1"},
                         &output),
              0)
        << output;
    ChildProcess server({kProgram, "serve", "--db", (dir.path() / "tls.db").string(), "--port", "0",
                         "--quiet", "--cert", cert, "--key", key});
    // No demo data is seeded here, so the listening line is the first one printed.
    const auto line = server.readLine();
    ASSERT_TRUE(line);
    ASSERT_EQ(line->rfind("listening on https://127.0.0.1:", 0), 0u) << *line;
    const int port = std::stoi(line->substr(std::string("listening on https://127.0.0.1:").size()));

    httplib::SSLClient client("127.0.0.1", port);
    // The certificate is self-signed and therefore serves as its own authority; verification would
    // fail without this.
    client.set_ca_cert_path(cert.c_str());
    client.enable_server_certificate_verification(true);
    const auto health = client.Get("/api/health");
    ASSERT_TRUE(health) << httplib::to_string(health.error());
    EXPECT_EQ(health->status, 200);

    // The port speaks TLS only: a plain HTTP request must get no answer, not a readable error
    // page.
    httplib::Client plain("127.0.0.1", port);
    EXPECT_FALSE(plain.Get("/api/health"));

    // An interrupt ends the program as cleanly as SIGTERM does in the first test, with exit code
    // 0.
    server.signal(SIGINT);
    EXPECT_EQ(server.wait(), 0);
}

TEST(AccountServiceProgram, RefusesBadCommandLinesWithUsageErrors) {
    TempDir dir;
    const std::string db = (dir.path() / "x.db").string();
    // Exit code 2 means the command line itself is wrong, 1 that a well-formed command failed
    // while running, such as an unreadable certificate or an unknown node. Asking for help is a
    // success and gives 0.
    const struct {
        std::vector<std::string> args;
        int code;
        const char* says;
    } cases[] = {
        {{}, 2, "quorvane-account-service serve"},
        {{"--help"}, 0, "admin --db FILE COMMAND"},
        {{"launch"}, 2, "unknown command 'launch'"},
        {{"serve", "--port", "70000", "--db", db}, 2, "--port must be a whole number"},
        {{"serve", "--db", db, "--cert", "x.pem"}, 2, "--cert and --key go together"},
        {{"serve", "--port", "0"}, 2, "--db is required"},
        {{"serve", "--db", db, "--port", "0", "--cert", "/nonexistent.pem", "--key",
          "/nonexistent.pem"},
         1,
         "cannot load the certificate"},
        {{"admin", "--db", db, "launch-rockets"}, 2, "unknown admin command"},
        {{"admin", "--db", db, "create-user", "--email", "not-an-address"},
         2,
         "--email is not an e-mail address"},
        {{"admin", "--db", db, "node-offline", "--id", "nowhere"},
         1,
         "no node with the id nowhere"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> argv = {kProgram};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        std::string output;
        EXPECT_EQ(runProgram(argv, &output), c.code) << output;
        // A substring is enough, so the surrounding usage text may change without breaking the
        // test.
        EXPECT_NE(output.find(c.says), std::string::npos) << output;
    }
}

TEST(AccountServiceProgram, CreatesAUserWhosePasswordWorks) {
    TempDir dir;
    const std::string db = (dir.path() / "users.db").string();
    {
        // The inner scope closes this store before the admin command opens the file. The catalog
        // must be there first, since the new user is put on one of its plans.
        svc::AccountStore store(db);
        svc::seedCatalog(store, "1.0.23");
    }
    std::string output;
    ASSERT_EQ(
        runProgram({kProgram, "admin", "--db", db, "create-user", "--email", "Ann@Example.com",
                    "--name", "Ann", "--plan", "pro-quarterly", "--days", "90"},
                   &output),
        0)
        << output;
    std::smatch match;
    // The password is generated by the program and shown in its output, so this is where the test
    // gets it.
    ASSERT_TRUE(std::regex_search(output, match, std::regex("password: (\\S+)"))) << output;
    const std::string password = match[1];

    svc::AccountStore store(db);
    const auto [user, tokens] = store.logIn("ann@example.com", password);
    EXPECT_EQ(user.name, "Ann");
    // The command line gave no device limit, so the program has to supply the 5 itself.
    EXPECT_EQ(user.deviceLimit, 5);
    EXPECT_EQ(store.subscription(user).record->planCode,
              std::optional<std::string>("pro-quarterly"));
}

TEST(DemoData, SeedingTwiceAddsNothingAndKeepsPasswords) {
    TempDir dir;
    svc::StoreSettings settings;
    // The cheapest hashing keeps the test quick; password strength plays no part in it.
    settings.passwordCost = svc::PasswordCost::Minimum;
    svc::AccountStore store(dir.path() / "demo.db", settings);
    const auto first = svc::seedDemo(store, "1.0.23", "demo-secret-1");
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0].password, "demo-secret-1");
    // The accounts exist by now, so no password is set and the returned ones are empty. The old
    // password must go on working, which the login below confirms.
    const auto second = svc::seedDemo(store, "1.0.23", std::nullopt);
    EXPECT_TRUE(second[0].password.empty());
    EXPECT_TRUE(second[1].password.empty());
    EXPECT_EQ(store.nodes().size(), 7u);
    EXPECT_EQ(store.plans().size(), 3u);
    EXPECT_EQ(store.announcements().size(), 1u);
    EXPECT_NO_THROW(store.logIn("trial@quorvane.local", "demo-secret-1"));
    const auto demo = store.findUserByEmail("demo@quorvane.local");
    ASSERT_TRUE(demo);
    EXPECT_EQ(store.subscription(*demo).status, "active");
}

}  // namespace
}  // namespace quorvane::testing
