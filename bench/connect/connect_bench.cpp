// A "connect" on the tunnel channel, answered by the real TunnelHost on its platform thread with
// the stand-in core as a child process, GNOME proxy settings in a temporary key file and the
// libcurl probe through the core to a local HTTPS page. Its floor is what a connect must wait
// for: the core's 800 ms start grace plus one probe through the running core, timed on its own
// while the core is up. Prints, as "key value" lines:
//
//     connect_ms <median>   probe_ms <median>   overhead_ms <connect - 800 - probe>   runs <n>
//
//     quorvane_connect_bench [RUNS]
#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "backend_harness.h"
#include "engine/messenger/binary_messenger.h"
#include "engine/messenger/method_channel.h"
#include "host/tunnel_host.h"
#include "host/tunnel_host/channel_call.h"

namespace {

using namespace quorvane;
using codec::EncodableMap;
using codec::EncodableValue;

EncodableValue connectRequest() {
    return EncodableMap{
        {"nodeId", "hk-1"},
        {"nodeName", "香港 1"},
        {"regionCode", "hk"},
        {"protocol", "auto"},
        {"proxyMode", "smart"},
        {"allowAutoFailover", true},
        {"connectionConfig",
         EncodableMap{{"uuid", "6f1c2a9e-5b7d-4c1e-9a0f-2d3e4f5a6b7c"}, {"host", "127.0.0.1"}}}};
}

std::string stageOf(const testing::ChannelOutcome& outcome) {
    if (!outcome.value) {
        return outcome.error ? outcome.errorCode() : std::string("no answer");
    }
    const auto* map = outcome.value->getIf<EncodableMap>();
    const auto* stage = map ? map->at(EncodableValue("stage")).getIf<std::string>() : nullptr;
    return stage ? *stage : std::string();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double millisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

}  // namespace

int main(int argc, char** argv) {
    // GLib's key-file settings store reloads its file from the main context; with Qt driving that
    // context a reload can race with the platform thread's writes (see the backend tests).
    qputenv("QT_NO_GLIB", "1");
    QCoreApplication application(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;

    auto harness = testing::MakeBackendHarness();
    const int port = harness->freePort();
    harness->setCoreBehaviour("", port);
    harness->setSystemProxy({false, ""});
    const auto installation = harness->makeInstallation(true);
    tunnel::TunnelPlatform platform =
        harness->makePlatform(installation, harness->probeTargetUrl(), port);
    // The same probe the host uses, kept to time one attempt through the running core.
    const auto probe = platform.probe;
    const tunnel::TunnelTimings timings;  // the product's: 800 ms start grace

    messenger::BinaryMessenger messenger;
    messenger::MethodChannel channel(&messenger, QStringLiteral("quorvane/tunnel"));
    host::TunnelHost host(std::move(platform), timings);
    host.clearStaleProxy();
    host.serve(messenger);

    std::vector<double> connects;
    std::vector<double> probes;
    for (int run = 0; run < runs; ++run) {
        const auto start = std::chrono::steady_clock::now();
        const auto connected = testing::Call(channel, QStringLiteral("connect"), connectRequest());
        const double connectMs = millisecondsSince(start);
        if (stageOf(connected) != "connected") {
            std::fprintf(stderr, "connect bench: connect failed: %s\n", stageOf(connected).c_str());
            host.shutDown();
            return 1;
        }
        connects.push_back(connectMs);
        const auto probeStart = std::chrono::steady_clock::now();
        if (!probe->attempt()) {
            std::fprintf(stderr, "connect bench: the probe through the running core failed\n");
            host.shutDown();
            return 1;
        }
        probes.push_back(millisecondsSince(probeStart));
        testing::Call(channel, QStringLiteral("disconnect"));
    }
    host.shutDown();

    const double connectMs = median(connects);
    const double probeMs = median(probes);
    const double graceMs = static_cast<double>(timings.startGrace.count());
    std::printf("connect_ms %.1f\nprobe_ms %.1f\ngrace_ms %.0f\noverhead_ms %.1f\nruns %d\n",
                connectMs, probeMs, graceMs, connectMs - graceMs - probeMs, runs);
    return 0;
}
