#include "host/platform/linux/curl_connectivity_probe.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <future>

#include "host/platform/linux/posix_process_launcher.h"
#include "host/tunnel/proxy_core_config.h"
#include "linux_backend_harness.h"
#include "local_web_server.h"

namespace quorvane::platform::linux_host {
namespace {

using namespace std::chrono;
using ::testing::ElementsAre;
using testing::LocalWebServer;

// A loopback socket that takes connections into its queue and never answers them.
class SilentListener {
public:
    // Port 0 in the zeroed address lets the kernel pick a free port, and getsockname() reads it
    // back. Nothing ever calls accept(): the kernel completes the TCP handshake on its own, so a
    // client gets a connection and then silence, not a refusal.
    SilentListener() : _fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        bind(_fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(_fd, 8);
        getsockname(_fd, reinterpret_cast<sockaddr*>(&address), &length);
        _port = ntohs(address.sin_port);
    }
    ~SilentListener() { close(_fd); }
    std::string address() const { return "127.0.0.1:" + std::to_string(_port); }
    bool waitForConnection(milliseconds limit) const {
        // A listening socket becomes readable once a connection waits in its queue, so this sees
        // the client without accepting it. A timeout (0) and an error (-1) both come out as false.
        pollfd ready{_fd, POLLIN, 0};
        return poll(&ready, 1, static_cast<int>(limit.count())) == 1;
    }

private:
    int _fd;
    int _port = 0;
};

// The stand-in core as a real process on a port of its own.
class StandInCore {
public:
    StandInCore() : _port(testing::UnusedLoopbackPort()) {
        const auto folder = testing::MakeTemporaryFolder("quorvane-probe");
        const auto config = folder / "quorvane-sing-box.json";
        codec::EncodableMap request{
            {"connectionConfig", codec::EncodableMap{{"uuid", "u-1"}, {"host", "127.0.0.1"}}}};
        // The stream is a temporary, closed at the end of this statement, so the configuration is
        // complete on disk before the core is started with it.
        std::ofstream(config) << tunnel::BuildProxyCoreConfig(request);
        // These change the environment of the test process itself, so they must come before
        // start(). They stay set after this object is gone, and the next StandInCore overwrites
        // them.
        setenv("QUORVANE_STAND_IN_MODE", "", 1);
        setenv("QUORVANE_STAND_IN_PORT", std::to_string(_port).c_str(), 1);
        _process = PosixProcessLauncher().start(
            tunnel::MakeCoreCommand(QUORVANE_STAND_IN_CORE, config, folder));
    }
    ~StandInCore() {
        if (_process) {
            _process->stop(seconds(3));
        }
    }
    std::string address() const { return "127.0.0.1:" + std::to_string(_port); }
    // False both for a core that never started and for one that has exited, for example because
    // its port was taken.
    bool running() const { return _process && _process->isRunning(); }

private:
    int _port;
    std::unique_ptr<tunnel::CoreProcess> _process;
};

// A base that tests adjust: the test authority is trusted and both limits are 5 s, so a test
// changes just the option it is about.
CurlProbeOptions Options(std::string url, std::string proxy) {
    CurlProbeOptions options;
    options.url = std::move(url);
    options.proxy = std::move(proxy);
    options.caFile = testing::TestCertificateAuthorityFile();
    options.connectTimeout = seconds(5);
    options.attemptTimeout = seconds(5);
    return options;
}

// Waits until the core answers on its port, so a single attempt can be judged.
bool Reachable(CurlConnectivityProbe& probe) {
    // The deadline is checked before an attempt, not during one. With the 5 s limits of Options(),
    // an attempt begun at 9.9 s can end near 14.9 s.
    const auto deadline = steady_clock::now() + seconds(10);
    while (steady_clock::now() < deadline) {
        if (probe.attempt()) {
            return true;
        }
    }
    return false;
}

// Counts the attempts that reach the real probe and passes everything on. It holds a reference, so
// the inner probe must outlive it.
class CountingProbe final : public tunnel::ConnectivityProbe {
public:
    explicit CountingProbe(tunnel::ConnectivityProbe& inner) : _inner(inner) {}
    bool attempt() override {
        ++attempts;
        return _inner.attempt();
    }
    void interrupt() override { _inner.interrupt(); }
    int attempts = 0;

private:
    tunnel::ConnectivityProbe& _inner;
};

TEST(CurlConnectivityProbeTest, ReachesAnHttpsPageThroughTheCoreAndIntroducesItself) {
    LocalWebServer page(LocalWebServer::Scheme::https);
    // The port the core is given was free a moment ago; another program may take it before the
    // core binds it, and then the core exits. Only that case earns a fresh core.
    for (int round = 0; round < 3; ++round) {
        // Made inside the loop so that each round gets a new port; leaving the round stops the old
        // core.
        StandInCore core;
        CurlConnectivityProbe probe(Options(page.url("/cdn-cgi/trace"), core.address()));
        if (!Reachable(probe)) {
            // Tells the two failures apart: a core still running means that the probe or the page
            // is at fault and the test fails, while an exited core leads to another round.
            ASSERT_FALSE(core.running()) << "the core runs but the page cannot be reached";
            continue;
        }
        EXPECT_TRUE(probe.attempt());
        // Checked with ASSERT because back() on an empty list is undefined.
        ASSERT_FALSE(page.userAgents().empty());
        EXPECT_EQ(page.userAgents().back(), "quorvane-connectivity-check/1.0");
        return;
    }
    FAIL() << "the stand-in core never kept its port";
}

TEST(CurlConnectivityProbeTest, AnyAnswerWithABodyCountsAndAnEmptyOneDoesNot) {
    LocalWebServer page(LocalWebServer::Scheme::http);
    StandInCore core;
    CurlConnectivityProbe warmUp(Options(page.url("/cdn-cgi/trace"), core.address()));
    // Once the core is known to answer, the false expected for "/empty" cannot come from a core
    // that is not listening yet.
    ASSERT_TRUE(Reachable(warmUp));
    struct Case {
        const char* path;
        bool reachable;
    };
    for (const Case& c :
         {Case{"/cdn-cgi/trace", true}, Case{"/down", true}, Case{"/empty", false}}) {
        CurlConnectivityProbe probe(Options(page.url(c.path), core.address()));
        EXPECT_EQ(probe.attempt(), c.reachable) << c.path;
    }
}

TEST(CurlConnectivityProbeTest, CertificatesAreChecked) {
    LocalWebServer page(LocalWebServer::Scheme::https);
    StandInCore core;
    CurlConnectivityProbe trusting(Options(page.url("/cdn-cgi/trace"), core.address()));
    // Proves that page, core and proxy work with the authority file. The second probe differs in
    // nothing but that file, so its failure is down to the certificate.
    ASSERT_TRUE(Reachable(trusting));
    auto options = Options(page.url("/cdn-cgi/trace"), core.address());
    options.caFile.clear();
    CurlConnectivityProbe probe(options);
    EXPECT_FALSE(probe.attempt());
}

TEST(CurlConnectivityProbeTest, WithNothingListeningEveryAttemptFails) {
    CurlConnectivityProbe probe(
        Options("https://127.0.0.1:9/cdn-cgi/trace",
                "127.0.0.1:" + std::to_string(testing::UnusedLoopbackPort())));
    CountingProbe counting(probe);
    tunnel::SystemClock clock;
    // Eight attempts with a pause of 1 ms. The exact count shows that the loop neither gives up
    // early nor goes on past its allowance.
    EXPECT_FALSE(tunnel::ProbeThroughLocalProxy(counting, clock, {8, milliseconds(1)}));
    EXPECT_EQ(counting.attempts, 8);
}

TEST(CurlConnectivityProbeTest, AProxyThatNeverAnswersIsCutOffByTheConnectLimit) {
    SilentListener proxy;
    auto options = Options("https://127.0.0.1:9/cdn-cgi/trace", proxy.address());
    // The TCP connection to the silent proxy succeeds, but for an https page curl still waits for
    // the proxy's reply to CONNECT. That wait belongs to curl's connection phase, so the 200 ms
    // apply.
    options.connectTimeout = milliseconds(200);
    options.attemptTimeout = minutes(5);
    CurlConnectivityProbe probe(options);
    EXPECT_FALSE(probe.attempt());
}

TEST(CurlConnectivityProbeTest, APageThatNeverAnswersIsCutOffByTheAttemptLimit) {
    SilentListener page;
    StandInCore core;
    // Used for the warm-up alone: the silent page could never show that the core is ready.
    LocalWebServer live(LocalWebServer::Scheme::http);
    CurlConnectivityProbe warmUp(Options(live.url("/cdn-cgi/trace"), core.address()));
    ASSERT_TRUE(Reachable(warmUp));
    auto options = Options("http://" + page.address() + "/cdn-cgi/trace", core.address());
    options.connectTimeout = minutes(5);
    // Now the short limit is the one on the whole attempt. The page is plain http, so there is no
    // TLS handshake that could hang in the connection phase instead.
    options.attemptTimeout = milliseconds(300);
    CurlConnectivityProbe probe(options);
    EXPECT_FALSE(probe.attempt());
}

TEST(CurlConnectivityProbeTest, InterruptEndsTheAttemptInProgressAndEveryLaterOne) {
    SilentListener proxy;
    auto options = Options("https://127.0.0.1:9/cdn-cgi/trace", proxy.address());
    options.connectTimeout = minutes(5);
    options.attemptTimeout = minutes(5);
    CurlConnectivityProbe probe(options);
    auto attempt = std::async(std::launch::async, [&probe] { return probe.attempt(); });
    // Makes sure that the attempt is under way. An interrupt() sent before it would test only the
    // refusal of later attempts, which the last line covers.
    ASSERT_TRUE(proxy.waitForConnection(seconds(10)));
    probe.interrupt();
    EXPECT_FALSE(attempt.get());
    EXPECT_FALSE(probe.attempt());
}

}  // namespace
}  // namespace quorvane::platform::linux_host
