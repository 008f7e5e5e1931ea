/*
 * Runs the account service inside the test process and talks to it over real HTTP on 127.0.0.1.
 * SetUp builds the store on a database in a temporary folder, then the host on that store, then a
 * client on the port the host reports; TearDown takes them down in reverse. Requests pass through
 * get, post or postRaw and come back as an Answer. subscribe goes straight to the store instead,
 * and admin runs the command line on the same database file.
 */
#include "service_fixture.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "cli/commands.h"
#include "store/demo_data.h"

namespace quorvane::testing {

// A node without set figures gets its own stored values back, so probing it reports no change. The
// counter is atomic because calls() reads it without the mutex.
svc::NodeMeasurement FixedProber::measure(const svc::Node& node) {
    ++_calls;
    std::lock_guard lock(_mutex);
    const auto it = _figures.find(node.id);
    if (it != _figures.end()) {
        return it->second;
    }
    return {node.healthStatus, node.latencyMs, node.loadPercent};
}

void FixedProber::set(const std::string& nodeId, svc::NodeMeasurement measurement) {
    std::lock_guard lock(_mutex);
    _figures[nodeId] = std::move(measurement);
}

TempDir::TempDir() {
    // mkdtemp overwrites the six X's in place, so the pattern has to be a writable string and
    // holds the real folder name afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / "quorvane-svc-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    _path = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    // The error_code overload reports a failed removal instead of throwing out of the destructor.
    std::filesystem::remove_all(_path, ignored);
}

svc::ServiceConfig ServiceTest::config() {
    svc::ServiceConfig c;
    c.artifacts["windows"] = _artifactFile;
    c.streamPollInterval = std::chrono::milliseconds(20);
    c.keepAliveInterval = std::chrono::milliseconds(100);
    return c;
}

void ServiceTest::SetUp() {
    _dbFile = _dir.path() / "service.db";
    _artifactFile = _dir.path() / "quorvane-setup-1.0.23.exe";
    _artifactBytes.resize(200 * 1024);
    for (std::size_t i = 0; i < _artifactBytes.size(); ++i) {
        // i * 131 alone repeats every 256 bytes; adding i / 251 shifts later rounds, so byte 0 is
        // 0 but byte 256 is 1.
        _artifactBytes[i] = static_cast<char>((i * 131 + i / 251) & 0xff);
    }
    {
        // The inner block closes the stream, so the whole installer is on disk before the host
        // starts.
        std::ofstream out(_artifactFile, std::ios::binary);
        out << _artifactBytes;
    }
    svc::StoreSettings settings;
    // The store reads the test's clock through this fixture, so advance() takes effect on a
    // running service.
    settings.now = [this] { return _now.load(); };
    settings.passwordCost = svc::PasswordCost::Minimum;
    settings.hashGate = _hashGate;
    _store = std::make_unique<svc::AccountStore>(_dbFile, settings);
    svc::seedCatalog(*_store, "1.0.23");
    _host = std::make_unique<svc::ServiceHost>(*_store, config(), listenOptions(), _prober);
    const int port = _host->start();
    _client = std::make_unique<httplib::Client>("127.0.0.1", port);
    _client->set_read_timeout(5, 0);
}

void ServiceTest::TearDown() {
    _client.reset();
    // The host was built on *_store, so it has to go before the store does.
    _host.reset();
    _store.reset();
}

namespace {

Answer toAnswer(const httplib::Result& result) {
    if (!result) {
        // Only a transport failure throws; an HTTP error status is an ordinary Answer for the test
        // to judge.
        throw std::runtime_error("request failed: " + httplib::to_string(result.error()));
    }
    Answer a;
    a.status = result->status;
    a.raw = result->body;
    a.headers = result->headers;
    if (!a.raw.empty()) {
        // With exceptions off, a body that is not JSON gives a discarded value, not null; raw
        // still holds the text.
        a.body = Json::parse(a.raw, nullptr, false);
    }
    return a;
}

httplib::Headers withToken(httplib::Headers headers, const std::string& token) {
    // An empty token sends no Authorization header at all.
    if (!token.empty()) {
        headers.emplace("Authorization", "Bearer " + token);
    }
    return headers;
}

}  // namespace

Answer ServiceTest::get(const std::string& path, const std::string& token,
                        httplib::Headers headers) {
    return toAnswer(_client->Get(path, withToken(std::move(headers), token)));
}

Answer ServiceTest::post(const std::string& path, const Json& body, const std::string& token) {
    return postRaw(path, body.dump(), token);
}

Answer ServiceTest::postRaw(const std::string& path, const std::string& body,
                            const std::string& token) {
    return toAnswer(_client->Post(path, withToken({}, token), body, "application/json"));
}

Json ServiceTest::signUp(const std::string& email, const std::string& password) {
    const Answer a = post("/api/auth/signup",
                          Json{{"name", "Tester"}, {"email", email}, {"password", password}});
    // EXPECT, because ASSERT cannot be used in a function that returns a value.
    EXPECT_EQ(a.status, 201) << a.raw;
    return a.body;
}

std::string ServiceTest::tokenFor(const std::string& email) {
    return signUp(email)["accessToken"].get<std::string>();
}

void ServiceTest::subscribe(const std::string& email) {
    const auto user = _store->findUserByEmail(email);
    // ASSERT leaves only this function; the calling test runs on.
    ASSERT_TRUE(user);
    _store->grantSubscription(user->id, "starter-monthly", 30 * kDay, "test");
}

std::string ServiceTest::registerDevice(const std::string& token, const std::string& fingerprint,
                                        const std::string& name) {
    const Answer a = post("/api/devices/register",
                          Json{{"deviceName", name},
                               {"devicePlatform", "windows"},
                               {"deviceFingerprint", fingerprint}},
                          token);
    EXPECT_TRUE(a.status == 201 || a.status == 200) << a.raw;
    return a.body["device"]["id"].get<std::string>();
}

int ServiceTest::admin(std::vector<std::string> args, std::string* output) {
    // The option goes in front of the test's arguments: {"x"} becomes {"--db", file, "x"}.
    args.insert(args.begin(), {"--db", _dbFile.string()});
    std::istringstream in;
    std::ostringstream out;
    std::ostringstream err;
    const int code = svc::runAdmin(args, in, out, err);
    if (output != nullptr) {
        *output = out.str() + err.str();
    }
    return code;
}

}  // namespace quorvane::testing
