#pragma once

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "http/json_views.h"
#include "http/service_host.h"
#include "store/store.h"

namespace quorvane::testing {

namespace svc = quorvane::account_service;
using Json = svc::Json;

// A prober with figures the test sets, counting how often it was asked.
class FixedProber : public svc::NodeProber {
public:
    svc::NodeMeasurement measure(const svc::Node& node) override;
    void set(const std::string& nodeId, svc::NodeMeasurement measurement);
    int calls() const { return _calls; }

private:
    std::mutex _mutex;
    std::map<std::string, svc::NodeMeasurement> _figures;
    std::atomic<int> _calls{0};
};

// A fresh temporary folder, removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::filesystem::path& path() const { return _path; }

private:
    std::filesystem::path _path;
};

struct Answer {
    int status = 0;
    Json body;  // null when the body is empty
    std::string raw;
    httplib::Headers headers;

    std::string header(const std::string& name) const {
        const auto it = headers.find(name);
        return it == headers.end() ? std::string() : it->second;
    }
};

// A running service on a free port with a clock the test moves, cheap password hashes, a fixed
// prober and a published installer.
class ServiceTest : public ::testing::Test {
protected:
    static constexpr svc::Millis kStart = 1'750'000'000'000;  // 2025-06-15T15:06:40Z
    static constexpr svc::Millis kSecond = 1000;
    static constexpr svc::Millis kDay = 24LL * 3600 * 1000;

    void SetUp() override;
    void TearDown() override;

    // Options a test may change before calling startService() again.
    virtual svc::ServiceConfig config();
    virtual svc::ListenOptions listenOptions() { return {}; }

    void advance(svc::Millis by) { _now += by; }
    svc::Millis now() const { return _now.load(); }

    Answer get(const std::string& path, const std::string& token = "",
               httplib::Headers headers = {});
    Answer post(const std::string& path, const Json& body, const std::string& token = "");
    Answer postRaw(const std::string& path, const std::string& body, const std::string& token = "");

    // Signs up and returns the answer's body (an AuthSession).
    Json signUp(const std::string& email, const std::string& password = "correct horse");
    std::string tokenFor(const std::string& email);
    // Gives the account a running paid subscription.
    void subscribe(const std::string& email);
    // Registers a device and returns its id.
    std::string registerDevice(const std::string& token, const std::string& fingerprint,
                               const std::string& name = "Laptop");
    // Runs the admin command line in-process on the same database file.
    int admin(std::vector<std::string> args, std::string* output = nullptr);

    TempDir _dir;
    std::filesystem::path _dbFile;
    std::filesystem::path _artifactFile;
    std::string _artifactBytes;
    std::atomic<svc::Millis> _now{kStart};
    std::shared_ptr<FixedProber> _prober = std::make_shared<FixedProber>();
    std::shared_ptr<svc::HashGate> _hashGate = std::make_shared<svc::HashGate>(4, 16);
    std::unique_ptr<svc::AccountStore> _store;
    std::unique_ptr<svc::ServiceHost> _host;
    std::unique_ptr<httplib::Client> _client;
};

}  // namespace quorvane::testing
