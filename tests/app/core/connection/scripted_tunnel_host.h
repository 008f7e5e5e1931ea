/*
 * Plays the host end of the tunnel channel for the tests and builds the replies it gives. A call
 * arrives through the messenger, is recorded, may run the test's hook and is then answered from
 * the queue scripted for its method. Tests work on the same public record and queues, both to
 * change an answer between steps and to check what was asked. The host must be destroyed before
 * the messenger it was given.
 */
#pragma once

#include <QList>
#include <QString>

#include <deque>
#include <functional>
#include <map>
#include <string>

#include "engine/codec/standard_method_codec.h"
#include "engine/messenger/binary_messenger.h"
#include "engine/messenger/method_channel.h"

namespace quorvane::core::testing {

using codec::EncodableMap;
using codec::EncodableValue;
using codec::MethodCall;
using codec::MethodResponse;

// Keys are wrapped as encodable values because the codec's map is not limited to strings. If a key
// is listed twice, the later entry wins.
inline EncodableValue map(std::initializer_list<std::pair<const char*, EncodableValue>> entries) {
    EncodableMap out;
    for (const auto& [key, value] : entries) {
        out[EncodableValue(key)] = value;
    }
    return EncodableValue(std::move(out));
}

// The host side of the tunnel channel, speaking the real codec over the real messenger. Each
// method answers from its queue of scripted responses (the last one repeats); a method with no
// script is answered as not implemented. Every call is recorded in order.
class ScriptedTunnelHost {
public:
    // The handler keeps a pointer to this object, so the host has to stay at its address for as
    // long as the handler is set.
    explicit ScriptedTunnelHost(messenger::BinaryMessenger* messenger)
        : _channel(messenger, QStringLiteral("quorvane/tunnel")) {
        _channel.setMethodCallHandler([this](const MethodCall& call) { return answer(call); });
    }
    // Takes the handler off the messenger, which lives longer; a later call would otherwise run
    // into a destroyed host.
    ~ScriptedTunnelHost() { _channel.setMethodCallHandler({}); }

    // Adds behind what is already queued. To change an answer at once, assign a new queue to
    // scripts[method] instead.
    void script(const std::string& method, MethodResponse response) {
        scripts[method].push_back(std::move(response));
    }
    void scriptSuccess(const std::string& method, EncodableValue value) {
        script(method, MethodResponse::success(std::move(value)));
    }

    QList<std::string> methods() const {
        QList<std::string> out;
        for (const auto& call : calls) {
            out.append(call.method);
        }
        return out;
    }
    // Counts calls as they arrived, including those answered with an error or as not implemented.
    int count(const std::string& method) const {
        int n = 0;
        for (const auto& call : calls) {
            n += call.method == method ? 1 : 0;
        }
        return n;
    }

    std::vector<MethodCall> calls;
    std::map<std::string, std::deque<MethodResponse>> scripts;
    // Runs at each call before it is answered, so a script can follow what the host was asked
    // (a "disconnect" that makes the next "status" idle, as the real host does).
    std::function<void(const MethodCall&)> onCall;

private:
    // The order matters: the call is recorded first, so the hook can already find it in the
    // record, and the queue is looked up after the hook, so a script changed there applies to this
    // very call.
    MethodResponse answer(const MethodCall& call) {
        calls.push_back(call);
        if (onCall) {
            onCall(call);
        }
        // A lookup with find leaves no empty queue behind for a method nobody scripted. A queue
        // emptied by a test counts as no script.
        auto it = scripts.find(call.method);
        if (it == scripts.end() || it->second.empty()) {
            return MethodResponse::notImplemented();
        }
        MethodResponse response = it->second.front();
        // The last reply stays. With active and idle queued, three calls get active, idle, idle.
        if (it->second.size() > 1) {
            it->second.pop_front();
        }
        return response;
    }

    // Declared last, so it is built after the record and the queues its handler uses, and goes
    // before them.
    messenger::MethodChannel _channel;
};

// The replies this host program sends.
inline EncodableValue idleReply() {
    // The entries with {} send their keys with an empty value, so the reader meets a key that is
    // there but holds nothing.
    return map({{"stage", "disconnected"},
                {"protocol", "auto"},
                {"message", "Native tunnel bridge is idle."},
                {"connectedAt", {}},
                {"latencyMs", {}},
                {"throughputMbps", {}},
                {"nodeId", {}},
                {"regionCode", {}}});
}

// The answer to "connect": unlike the status reply it names the node and the time the connection
// began.
inline EncodableValue connectedReply(const char* nodeId = "n1") {
    return map({{"stage", "connected"},
                {"protocol", "vlessWs"},
                {"message", "Windows system proxy is active through sing-box."},
                {"sessionId", "windows-singbox-2025-01-02T03:04:05Z"},
                {"connectedAt", "2025-01-02T03:04:05Z"},
                {"updatedAt", "2025-01-02T03:04:05Z"},
                {"latencyMs", {}},
                {"throughputMbps", {}},
                {"nodeId", nodeId},
                {"nodeName", "Tokyo"},
                {"regionCode", "jp"}});
}

// A later look at the session of connectedReply(), with the same session id and a time one second
// on. It leaves the node and the start time empty, so a reader cannot learn them from here.
inline EncodableValue activeStatusReply() {
    return map({{"stage", "connected"},
                {"protocol", "vlessWs"},
                {"message", "Windows system proxy is active."},
                {"sessionId", "windows-singbox-2025-01-02T03:04:05Z"},
                {"updatedAt", "2025-01-02T03:04:06Z"},
                {"connectedAt", {}},
                {"latencyMs", {}},
                {"throughputMbps", {}},
                {"nodeId", {}},
                {"regionCode", {}}});
}

// The flag picks the message too, so the two cannot contradict each other.
inline EncodableValue preparationReply(bool ready) {
    return map({{"ready", ready},
                {"permissionRequired", false},
                {"platform", "windows"},
                {"message", ready ? "Windows sing-box proxy core is ready; TUN mode also requires "
                                    "administrator routing support."
                                  : "Windows sing-box proxy core is missing."}});
}

}  // namespace quorvane::core::testing
