#include "service_fixture.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "commands.h"
#include "demo_data.h"

namespace quorvane::testing {

svc::NodeMeasurement FixedProber::measure(const svc::Node& node) {
    ++calls_;
    std::lock_guard lock(mutex_);
    const auto it = figures_.find(node.id);
    if (it != figures_.end()) {
        return it->second;
    }
    return {node.healthStatus, node.latencyMs, node.loadPercent};
}

void FixedProber::set(const std::string& nodeId, svc::NodeMeasurement measurement) {
    std::lock_guard lock(mutex_);
    figures_[nodeId] = std::move(measurement);
}

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quorvane-svc-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

svc::ServiceConfig ServiceTest::config() {
    svc::ServiceConfig c;
    c.artifacts["windows"] = artifactFile_;
    c.streamPollInterval = std::chrono::milliseconds(20);
    c.keepAliveInterval = std::chrono::milliseconds(100);
    return c;
}

void ServiceTest::SetUp() {
    dbFile_ = dir_.path() / "service.db";
    artifactFile_ = dir_.path() / "quorvane-setup-1.0.23.exe";
    artifactBytes_.resize(200 * 1024);
    for (std::size_t i = 0; i < artifactBytes_.size(); ++i) {
        artifactBytes_[i] = static_cast<char>((i * 131 + i / 251) & 0xff);
    }
    {
        std::ofstream out(artifactFile_, std::ios::binary);
        out << artifactBytes_;
    }
    svc::StoreSettings settings;
    settings.now = [this] { return now_.load(); };
    settings.passwordCost = svc::PasswordCost::Minimum;
    store_ = std::make_unique<svc::AccountStore>(dbFile_, settings);
    svc::seedCatalog(*store_, "1.0.23");
    host_ = std::make_unique<svc::ServiceHost>(*store_, config(), svc::ListenOptions{}, prober_);
    const int port = host_->start();
    client_ = std::make_unique<httplib::Client>("127.0.0.1", port);
    client_->set_read_timeout(5, 0);
}

void ServiceTest::TearDown() {
    client_.reset();
    host_.reset();
    store_.reset();
}

namespace {

Answer toAnswer(const httplib::Result& result) {
    if (!result) {
        throw std::runtime_error("request failed: " + httplib::to_string(result.error()));
    }
    Answer a;
    a.status = result->status;
    a.raw = result->body;
    a.headers = result->headers;
    if (!a.raw.empty()) {
        a.body = Json::parse(a.raw, nullptr, false);
    }
    return a;
}

httplib::Headers withToken(httplib::Headers headers, const std::string& token) {
    if (!token.empty()) {
        headers.emplace("Authorization", "Bearer " + token);
    }
    return headers;
}

}  // namespace

Answer ServiceTest::get(const std::string& path, const std::string& token,
                        httplib::Headers headers) {
    return toAnswer(client_->Get(path, withToken(std::move(headers), token)));
}

Answer ServiceTest::post(const std::string& path, const Json& body, const std::string& token) {
    return postRaw(path, body.dump(), token);
}

Answer ServiceTest::postRaw(const std::string& path, const std::string& body,
                            const std::string& token) {
    return toAnswer(client_->Post(path, withToken({}, token), body, "application/json"));
}

Json ServiceTest::signUp(const std::string& email, const std::string& password) {
    const Answer a = post("/api/auth/signup",
                          Json{{"name", "Tester"}, {"email", email}, {"password", password}});
    EXPECT_EQ(a.status, 201) << a.raw;
    return a.body;
}

std::string ServiceTest::tokenFor(const std::string& email) {
    return signUp(email)["accessToken"].get<std::string>();
}

void ServiceTest::subscribe(const std::string& email) {
    const auto user = store_->findUserByEmail(email);
    ASSERT_TRUE(user);
    store_->grantSubscription(user->id, "starter-monthly", 30 * kDay, "test");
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
    args.insert(args.begin(), {"--db", dbFile_.string()});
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
