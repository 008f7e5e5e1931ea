#include "host/tunnel/tunnel_handler.h"

#include <utility>

#include "host/tunnel/proxy_core_config.h"
#include "host/tunnel/system_proxy.h"
#include "host/tunnel/tunnel_replies.h"

#ifndef QUORVANE_EXECUTABLE_SUFFIX
#define QUORVANE_EXECUTABLE_SUFFIX ""
#endif

namespace quorvane::tunnel {

using codec::EncodableMap;
using codec::EncodableValue;
using codec::MethodResponse;

namespace {

std::string TextEntry(const EncodableMap& map, const char* key) {
    const auto found = map.find(EncodableValue(key));
    if (found == map.end()) {
        return {};
    }
    const auto* text = found->second.getIf<std::string>();
    return text ? *text : std::string();
}

}  // namespace

std::filesystem::path CoreExecutablePath(const std::filesystem::path& baseDirectory) {
    return baseDirectory / "bin" / ("sing-box" QUORVANE_EXECUTABLE_SUFFIX);
}

std::filesystem::path ConfigurationPath(const std::filesystem::path& baseDirectory) {
    return baseDirectory / kConfigurationFileName;
}

TunnelHandler::TunnelHandler(TunnelPlatform platform, TunnelTimings timings)
    : platform_(std::move(platform)), timings_(timings) {
    state_.baseDirectory = platform_.fileSystem->executableDirectory();
    state_.configurationPath = ConfigurationPath(state_.baseDirectory);
}

TunnelHandler::~TunnelHandler() {
    shutDown();
}

MethodResponse TunnelHandler::handle(std::string_view method, const EncodableValue& arguments) {
    if (method == "prepare" || method == "requestPermission") {
        return prepare();
    }
    if (method == "status") {
        return status();
    }
    if (method == "connect") {
        return connect(arguments);
    }
    if (method == "disconnect") {
        return disconnect();
    }
    return MethodResponse::notImplemented();
}

void TunnelHandler::clearStaleProxy() {
    SetSystemProxy(*platform_.internetSettings, false);
}

void TunnelHandler::shutDown() {
    if (!state_.connected && !state_.core) {
        return;
    }
    SetSystemProxy(*platform_.internetSettings, false);
    stopCore();
    clearState();
}

void TunnelHandler::interrupt() {
    platform_.clock->interrupt();
    platform_.probe->interrupt();
}

MethodResponse TunnelHandler::prepare() {
    // Looked up afresh: the core may have been installed or removed since the host started.
    const auto executable = CoreExecutablePath(platform_.fileSystem->executableDirectory());
    return MethodResponse::success(PreparationReply(platform_.fileSystem->exists(executable)));
}

MethodResponse TunnelHandler::status() {
    if (state_.connected && state_.core && state_.core->isRunning()) {
        return MethodResponse::success(
            ActiveStatusReply(state_.sessionId, FormatTimeStamp(platform_.clock->now())));
    }
    if (state_.connected) {
        // The core died under a live connection: the proxy would now lead nowhere.
        SetSystemProxy(*platform_.internetSettings, false);
        stopCore();
    }
    clearState();
    return MethodResponse::success(IdleReply());
}

MethodResponse TunnelHandler::connect(const EncodableValue& arguments) {
    const auto* request = arguments.getIf<EncodableMap>();
    if (!request) {
        return MethodResponse::error(codes::kInvalidArgument, messages::kMissingRequest);
    }
    const auto executable = CoreExecutablePath(state_.baseDirectory);
    if (!platform_.fileSystem->exists(executable)) {
        return MethodResponse::error(
            codes::kUnavailable, messages::kCoreMissing,
            EncodableMap{{"snapshot", IdleReply()}, {"method", "connect"}});
    }
    const std::string config = BuildProxyCoreConfig(*request);
    if (config.empty()) {
        return MethodResponse::error(codes::kInvalidArgument, messages::kMissingConfig);
    }

    if (state_.connected) {
        SetSystemProxy(*platform_.internetSettings, false);
        stopCore();
        clearState();
    }

    if (!platform_.fileSystem->writePrivateFile(state_.configurationPath, config)) {
        return MethodResponse::error(codes::kIoError, messages::kWriteFailed);
    }

    state_.core = platform_.launcher->start(
        MakeCoreCommand(executable, state_.configurationPath, state_.baseDirectory));
    if (!state_.core) {
        return MethodResponse::error(codes::kStartFailed, messages::kStartFailed);
    }

    platform_.clock->sleepFor(timings_.startGrace);
    if (!state_.core->isRunning()) {
        state_.core.reset();
        return MethodResponse::error(codes::kStartFailed, messages::kExitedImmediately);
    }

    // The probe goes straight to the core's local inbound, so the user's proxy changes only
    // once the path is known to work.
    if (!ProbeThroughLocalProxy(*platform_.probe, *platform_.clock, timings_.probe)) {
        stopCore();
        return MethodResponse::error(codes::kProxyTestFailed, messages::kProbeFailed);
    }

    if (!SetSystemProxy(*platform_.internetSettings, true)) {
        stopCore();
        return MethodResponse::error(codes::kProxyFailed, messages::kProxyFailed);
    }

    state_.sessionId = MakeSessionId(platform_.clock->now());
    state_.connected = true;

    ConnectedReplyFields fields;
    fields.message =
        ProxyModeOf(*request) == "global" ? messages::kConnectedGlobal : messages::kConnectedSmart;
    fields.sessionId = state_.sessionId;
    fields.timeStamp = FormatTimeStamp(platform_.clock->now());
    fields.nodeId = TextEntry(*request, "nodeId");
    fields.nodeName = TextEntry(*request, "nodeName");
    fields.regionCode = TextEntry(*request, "regionCode");
    return MethodResponse::success(ConnectedReply(fields));
}

MethodResponse TunnelHandler::disconnect() {
    SetSystemProxy(*platform_.internetSettings, false);
    stopCore();
    clearState();
    return MethodResponse::success(IdleReply());
}

void TunnelHandler::stopCore() {
    if (state_.core) {
        state_.core->stop(timings_.stopWait);
        state_.core.reset();
    }
}

void TunnelHandler::clearState() {
    state_.connected = false;
    state_.core.reset();
    state_.sessionId.clear();
}

}  // namespace quorvane::tunnel
