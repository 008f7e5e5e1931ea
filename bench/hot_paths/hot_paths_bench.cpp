// Micro-benchmarks of the paths every refresh, status poll and connect goes through. Sizes are
// those of a large account (200 nodes, 50 devices, 20 announcements) and a long-lived event
// stream (10 MB); QUORVANE_BENCH_SMOKE=1 shrinks them so a smoke run only proves they work.
#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QStringList>

#include <cstdlib>
#include <string>

#include "core/api_client/event_lines.h"
#include "core/models.h"
#include "engine/codec/standard_method_codec.h"
#include "host/tunnel/proxy_core_config.h"
#include "host/tunnel/tunnel_replies.h"
#include "support/dashboard_json.h"

namespace {

using namespace quorvane;
using codec::EncodableMap;
using codec::EncodableValue;

// Only the exact value "1" turns smoke mode on; unset, empty or "true" keeps the full sizes.
bool smoke() {
    const char* value = std::getenv("QUORVANE_BENCH_SMOKE");
    return value != nullptr && std::string(value) == "1";
}

// scaled(200, 10) gives 200 in a normal run and 10 in a smoke run. The environment is read again
// on each call, so the benchmarks call this before their timed loops.
int scaled(int full, int tiny) {
    return smoke() ? tiny : full;
}

// The result must stay a map at its top level: BM_BuildProxyCoreConfig takes it out as an
// EncodableMap without checking. Only the proxy mode varies between callers.
EncodableValue connectArguments(const std::string& mode) {
    return EncodableMap{
        {"nodeId", "hk-1"},
        {"nodeName", "香港 1"},
        {"regionCode", "hk"},
        {"protocol", "auto"},
        {"proxyMode", mode},
        {"allowAutoFailover", true},
        {"connectionConfig", EncodableMap{{"uuid", "6f1c2a9e-5b7d-4c1e-9a0f-2d3e4f5a6b7c"},
                                          {"host", "hk-1.edge.quorvane.net"},
                                          {"port", 443},
                                          {"encryption", "none"},
                                          {"security", "tls"},
                                          {"type", "ws"},
                                          {"path", "/ws/hk-1"},
                                          {"sni", "hk-1.edge.quorvane.net"},
                                          {"fp", "chrome"},
                                          {"protocol", "vlessWs"},
                                          {"relayMode", "direct-node"}}}};
}

void BM_EncodeConnectCall(benchmark::State& state) {
    // Built once outside the loop, so the timing covers the encoding and not the making of the
    // nested maps.
    const codec::MethodCall call{"connect", connectArguments("smart")};
    std::size_t bytes = 0;
    for (auto _ : state) {
        const codec::ByteList encoded = codec::StandardMethodCodec::encodeMethodCall(call);
        bytes += encoded.size();
        // Keeps the optimiser from dropping an encoding whose bytes nobody reads.
        benchmark::DoNotOptimize(encoded.data());
    }
    // Already the sum over all iterations, so it is not multiplied by the iteration count as the
    // decoding benchmarks do with their fixed input size.
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EncodeConnectCall);

void BM_DecodeConnectCall(benchmark::State& state) {
    // The input comes from the same codec's encoder, so a change to the wire format reaches this
    // benchmark without a stored sample to update.
    const codec::ByteList encoded =
        codec::StandardMethodCodec::encodeMethodCall({"connect", connectArguments("smart")});
    for (auto _ : state) {
        codec::MethodCall call = codec::StandardMethodCodec::decodeMethodCall(encoded);
        benchmark::DoNotOptimize(call);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(encoded.size()));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DecodeConnectCall);

void BM_EncodeStatusReply(benchmark::State& state) {
    // Fixed timestamps give each iteration the same reply to encode.
    const EncodableValue reply =
        tunnel::ActiveStatusReply("windows-singbox-2026-12-15T09:45:00Z", "2026-12-15T09:46:04Z");
    std::size_t bytes = 0;
    for (auto _ : state) {
        const codec::ByteList encoded = codec::StandardMethodCodec::encodeSuccessEnvelope(reply);
        bytes += encoded.size();
        benchmark::DoNotOptimize(encoded.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EncodeStatusReply);

void BM_DecodeStatusReply(benchmark::State& state) {
    // Wrapped as a success envelope, so only that branch of decodeResponse is measured, not error
    // replies.
    const codec::ByteList encoded = codec::StandardMethodCodec::encodeSuccessEnvelope(
        tunnel::ActiveStatusReply("windows-singbox-2026-12-15T09:45:00Z", "2026-12-15T09:46:04Z"));
    for (auto _ : state) {
        codec::MethodResponse response = codec::StandardMethodCodec::decodeResponse(encoded);
        benchmark::DoNotOptimize(response);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(encoded.size()));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DecodeStatusReply);

// The seven answers of a refresh as they come off the wire, parsed and turned into records.
void BM_DecodeDashboard(benchmark::State& state) {
    const int nodeCount = scaled(200, 10);
    const int deviceCount = scaled(50, 5);
    const int announcementCount = scaled(20, 2);
    // The answers are made and dumped to text before the loop; parsing that text is part of what
    // is timed.
    const std::string nodes = bench::NodesJson(nodeCount).dump();
    const std::string devices = bench::DevicesJson(deviceCount).dump();
    const std::string announcements = bench::AnnouncementsJson(announcementCount).dump();
    const std::string plans = bench::PlansJson().dump();
    const std::string user = bench::UserJson().dump();
    const std::string subscription = bench::SubscriptionJson().dump();
    const std::string recommended =
        bench::Json{{"node", bench::NodeJson(0)}, {"assignmentToken", "token-1"}}.dump();
    // Size of one whole refresh, multiplied by the iterations below to give the throughput.
    const std::size_t bytes = nodes.size() + devices.size() + announcements.size() + plans.size() +
                              user.size() + subscription.size() + recommended.size();
    for (auto _ : state) {
        // A fresh state each pass, so building and destroying the records counts towards the time
        // as well.
        core::DashboardState dashboard;
        dashboard.profile = core::UserProfile::fromJson(core::Json::parse(user));
        dashboard.subscription =
            core::SubscriptionSummary::fromJson(core::Json::parse(subscription));
        dashboard.devices = core::decodeList<core::DeviceRecord>(core::Json::parse(devices));
        dashboard.plans = core::decodeList<core::PlanRecord>(core::Json::parse(plans));
        dashboard.nodes = core::decodeList<core::NodeRecord>(core::Json::parse(nodes));
        dashboard.announcements =
            core::decodeList<core::AnnouncementRecord>(core::Json::parse(announcements));
        dashboard.assignedNode = core::AssignedNodeRecord::fromJson(core::Json::parse(recommended));
        benchmark::DoNotOptimize(dashboard);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(bytes));
    // Records made per second.
    state.SetItemsProcessed(state.iterations() *
                            (nodeCount + deviceCount + announcementCount + 2 + 3));
    state.SetLabel(std::to_string(nodeCount) + " nodes, " + std::to_string(deviceCount) +
                   " devices, " + std::to_string(announcementCount) + " announcements");
}
BENCHMARK(BM_DecodeDashboard)->Unit(benchmark::kMicrosecond);

void BM_BuildProxyCoreConfig(benchmark::State& state) {
    // Argument 0 selects "smart" and any other value "global"; the registration below runs 0 and
    // 1, and the label shows which mode a result belongs to.
    const std::string mode = state.range(0) == 0 ? "smart" : "global";
    const EncodableValue arguments = connectArguments(mode);
    // Refers into `arguments`, which therefore has to outlive the loop.
    const auto& map = *arguments.getIf<EncodableMap>();
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::string text = tunnel::BuildProxyCoreConfig(map);
        bytes += text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(mode);
}
BENCHMARK(BM_BuildProxyCoreConfig)->Arg(0)->Arg(1);

// A long-lived announcement stream: keep-alive comments, event and id lines and data lines
// carrying announcement lists, cut into the pieces a socket hands over.
QByteArray eventStreamText(qsizetype size, int* dataLines) {
    const std::string announcements =
        bench::Json{{"announcements", bench::AnnouncementsJson(3)}}.dump();
    // Mixes bare "\n" with "\r\n" endings, so the splitter meets both in one stream. The JSON has
    // to stay on one line, because each event is counted as exactly one data line.
    const QByteArray event = QByteArray(": keep-alive\n\nevent: announcements\nid: 42\r\ndata: ") +
                             QByteArray::fromStdString(announcements) + "\r\n\r\n";
    QByteArray text;
    // The extra event is room for the overshoot: the loop below adds whole events until `size` is
    // reached. With a size of 65536 and an event of 1000 bytes it stops after 66 events, at 66000
    // bytes.
    text.reserve(size + event.size());
    *dataLines = 0;
    while (text.size() < size) {
        text += event;
        ++*dataLines;
    }
    return text;
}

void BM_SplitEventStream(benchmark::State& state) {
    const qsizetype size = scaled(10 * 1024 * 1024, 64 * 1024);
    const qsizetype readSize = 16 * 1024;
    int dataLines = 0;
    const QByteArray text = eventStreamText(size, &dataLines);
    std::vector<QByteArray> reads;
    // Cuts at fixed offsets regardless of line ends, so lines and even a "\r\n" pair can straddle
    // two reads. A text of 66000 bytes gives four full reads and a last one of 464 bytes.
    for (qsizetype offset = 0; offset < text.size(); offset += readSize) {
        reads.push_back(text.mid(offset, readSize));
    }
    for (auto _ : state) {
        // Each pass is a new stream, so nothing carried over from the previous one can affect the
        // count.
        core::detail::EventLineSplitter splitter;
        QStringList lines;
        std::int64_t events = 0;
        for (const QByteArray& read : reads) {
            if (!splitter.feed(read, lines)) {
                // The return is required: SkipWithError only marks the run as failed and does not
                // leave the loop by itself.
                state.SkipWithError("the splitter refused the stream");
                return;
            }
            for (const QString& line : lines) {
                events += line.startsWith(QLatin1String("data:")) ? 1 : 0;
            }
            // Emptied after counting, so no line can be counted again with the next read.
            lines.clear();
        }
        // Lines delivered here are not counted. The text ends with a blank line, so every data
        // line should have come out of feed already, and one held back until now shows up as lost
        // below.
        splitter.finish(lines);
        // Guards the measurement: a splitter that became faster by dropping or duplicating data
        // lines fails here instead of reporting a better time.
        if (events != dataLines) {
            state.SkipWithError("events lost");
            return;
        }
        benchmark::DoNotOptimize(events);
    }
    // Uses the real text length, which can exceed the requested size by part of an event.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * text.size());
    state.SetItemsProcessed(state.iterations() * dataLines);
    // Whole KiB with the remainder dropped: 66000 bytes are shown as 64 KiB.
    state.SetLabel(std::to_string(text.size() / 1024) + " KiB");
}
BENCHMARK(BM_SplitEventStream)->Unit(benchmark::kMillisecond);

}  // namespace

// Supplies main, which runs the benchmarks registered above and accepts the library's flags, such
// as --benchmark_filter to pick some of them.
BENCHMARK_MAIN();
