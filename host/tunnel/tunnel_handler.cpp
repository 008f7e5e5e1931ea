#include "host/tunnel/tunnel_handler.h"

#include <utility>

#include "host/tunnel/global_mode_replies.h"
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
    : _platform(std::move(platform)), _timings(timings) {
    _state.baseDirectory = _platform.fileSystem->executableDirectory();
    _state.configurationPath = ConfigurationPath(_platform.fileSystem->runtimeDirectory());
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
        // A connect that failed after tearing down the old connection leaves nothing to block.
        auto reply = connect(arguments);
        syncBlockMark();
        return reply;
    }
    if (method == "disconnect") {
        return disconnect();
    }
    if (method == "globalModeAccess" && _platform.tunAccess) {
        return globalModeAccess();
    }
    if (method == "grantGlobalModeAccess" && _platform.tunAccess) {
        return grantGlobalModeAccess();
    }
    if (method == "blockStatus") {
        return blockStatus();
    }
    if (method == "setBlockOnDrop") {
        return setBlockOnDrop(arguments);
    }
    return MethodResponse::notImplemented();
}

void TunnelHandler::clearStaleProxy() {
    if (_platform.fileSystem->exists(blockMarkPath())) {
        if (OurSystemProxyIsOn(*_platform.internetSettings)) {
            // The last run was blocking, or would have on its end: its user asked for no
            // traffic around the tunnel, so the block stands until they choose.
            _state.blockOnDrop = true;
            _state.blocked = true;
            _blockMarkWritten = true;
            return;
        }
        // The user or another program changed the proxy since: nothing of ours to keep.
        _blockMarkWritten = true;
        syncBlockMark();
    }
    SetSystemProxy(*_platform.internetSettings, false);
}

void TunnelHandler::shutDown() {
    if (!_state.connected && !_state.core && !_state.blocked) {
        syncBlockMark();
        return;
    }
    // Quitting always gives the network back, blocking or not.
    SetSystemProxy(*_platform.internetSettings, false);
    stopCore();
    clearState();
    _state.blocked = false;
    _state.blockOnDrop = false;
    syncBlockMark();
}

void TunnelHandler::setCoreExitListener(std::function<void()> listener) {
    _coreExitListener = std::move(listener);
}

bool TunnelHandler::coreExited() {
    if (!_state.connected || !_state.core || _state.core->isRunning()) {
        return false;
    }
    endLostConnection();
    return true;
}

void TunnelHandler::endLostConnection() {
    if (_state.blockOnDrop) {
        _state.blocked = true;
    } else {
        // Every moment the proxy points at a dead port, the user's browser fails.
        SetSystemProxy(*_platform.internetSettings, false);
    }
    stopCore();
    clearState();
    syncBlockMark();
}

void TunnelHandler::restoreNetwork() {
    SetSystemProxy(*_platform.internetSettings, false);
    _state.blocked = false;
}

std::filesystem::path TunnelHandler::blockMarkPath() const {
    return _state.configurationPath.parent_path() / kBlockMarkFileName;
}

void TunnelHandler::syncBlockMark() {
    const bool wanted = _state.blockOnDrop && (_state.connected || _state.blocked);
    if (wanted == _blockMarkWritten) {
        return;
    }
    // A mark that cannot be written only costs the block across a crash: the next host then
    // clears the proxy, as it would without the switch.
    _blockMarkWritten = wanted ? _platform.fileSystem->writePrivateFile(blockMarkPath(), "1\n")
                               : !_platform.fileSystem->removeFile(blockMarkPath());
}

void TunnelHandler::interrupt() {
    _platform.clock->interrupt();
    _platform.probe->interrupt();
}

MethodResponse TunnelHandler::prepare() {
    // Looked up afresh: the core may have been installed or removed since the host started.
    const auto executable = CoreExecutablePath(_platform.fileSystem->executableDirectory());
    return MethodResponse::success(PreparationReply(_platform.fileSystem->exists(executable)));
}

MethodResponse TunnelHandler::status() {
    if (_state.connected && _state.core && _state.core->isRunning()) {
        return MethodResponse::success(
            ActiveStatusReply(_state.sessionId, FormatTimeStamp(_platform.clock->now())));
    }
    if (_state.connected) {
        // The core died under a live connection: the proxy would now lead nowhere (or, asked
        // for, nowhere on purpose).
        endLostConnection();
    }
    clearState();
    return MethodResponse::success(IdleReply());
}

MethodResponse TunnelHandler::connect(const EncodableValue& arguments) {
    const auto* request = arguments.getIf<EncodableMap>();
    if (!request) {
        return MethodResponse::error(codes::kInvalidArgument, messages::kMissingRequest);
    }
    const auto executable = CoreExecutablePath(_state.baseDirectory);
    if (!_platform.fileSystem->exists(executable)) {
        return MethodResponse::error(
            codes::kUnavailable, messages::kCoreMissing,
            EncodableMap{{"snapshot", IdleReply()}, {"method", "connect"}});
    }
    const std::string config = BuildProxyCoreConfig(*request);
    if (config.empty()) {
        return MethodResponse::error(codes::kInvalidArgument, messages::kMissingConfig);
    }

    if (_state.connected) {
        SetSystemProxy(*_platform.internetSettings, false);
        stopCore();
        clearState();
    }

    if (!_platform.fileSystem->writePrivateFile(_state.configurationPath, config)) {
        return MethodResponse::error(codes::kIoError, messages::kWriteFailed);
    }

    _state.core = _platform.launcher->start(
        MakeCoreCommand(executable, _state.configurationPath, _state.baseDirectory));
    if (!_state.core) {
        return MethodResponse::error(codes::kStartFailed, messages::kStartFailed);
    }

    _platform.clock->sleepFor(_timings.startGrace);
    if (!_state.core->isRunning()) {
        _state.core.reset();
        return MethodResponse::error(codes::kStartFailed, messages::kExitedImmediately);
    }

    // The probe goes straight to the core's local inbound, so the user's proxy changes only
    // once the path is known to work.
    if (!ProbeThroughLocalProxy(*_platform.probe, *_platform.clock, _timings.probe)) {
        stopCore();
        return MethodResponse::error(codes::kProxyTestFailed, messages::kProbeFailed);
    }

    if (!SetSystemProxy(*_platform.internetSettings, true)) {
        stopCore();
        return MethodResponse::error(codes::kProxyFailed, messages::kProxyFailed);
    }

    _state.sessionId = MakeSessionId(_platform.clock->now());
    _state.connected = true;
    _state.blocked = false;
    if (_coreExitListener) {
        _state.core->watchExit(_coreExitListener);
    }

    ConnectedReplyFields fields;
    fields.message =
        ProxyModeOf(*request) == "global" ? messages::kConnectedGlobal : messages::kConnectedSmart;
    fields.sessionId = _state.sessionId;
    fields.timeStamp = FormatTimeStamp(_platform.clock->now());
    fields.nodeId = TextEntry(*request, "nodeId");
    fields.nodeName = TextEntry(*request, "nodeName");
    fields.regionCode = TextEntry(*request, "regionCode");
    return MethodResponse::success(ConnectedReply(fields));
}

TunAccess TunnelHandler::checkTunAccess(const std::filesystem::path& executable) {
    if (!_platform.fileSystem->exists(executable)) {
        return TunAccess{false, TunAccessReason::CoreMissing};
    }
    return _platform.tunAccess->check(executable);
}

MethodResponse TunnelHandler::globalModeAccess() {
    // The core the next "connect" starts, looked up afresh as "prepare" does.
    const auto executable = CoreExecutablePath(_platform.fileSystem->executableDirectory());
    return MethodResponse::success(GlobalModeAccessReply(checkTunAccess(executable), executable));
}

MethodResponse TunnelHandler::grantGlobalModeAccess() {
    const auto executable = CoreExecutablePath(_platform.fileSystem->executableDirectory());
    const TunAccess before = checkTunAccess(executable);
    // Nothing to ask for, or nobody to give it to: the system's prompt is not shown in vain.
    if (before.allowed || before.reason == TunAccessReason::CoreMissing) {
        const TunGrantOutcome outcome =
            before.allowed ? TunGrantOutcome::Granted : TunGrantOutcome::Failed;
        return MethodResponse::success(
            GlobalModeGrantReply(TunGrantResult{outcome, {}}, before, executable));
    }
    const TunGrantResult result = _platform.tunAccess->grant(executable);
    return MethodResponse::success(
        GlobalModeGrantReply(result, checkTunAccess(executable), executable));
}

MethodResponse TunnelHandler::disconnect() {
    restoreNetwork();
    stopCore();
    clearState();
    syncBlockMark();
    return MethodResponse::success(IdleReply());
}

MethodResponse TunnelHandler::blockStatus() {
    return MethodResponse::success(BlockReply(_state.blockOnDrop, _state.blocked));
}

MethodResponse TunnelHandler::setBlockOnDrop(const EncodableValue& arguments) {
    const bool* enabled = nullptr;
    if (const auto* request = arguments.getIf<EncodableMap>()) {
        if (const auto found = request->find(EncodableValue("enabled")); found != request->end()) {
            enabled = found->second.getIf<bool>();
        }
    }
    if (!enabled) {
        return MethodResponse::error(codes::kInvalidArgument, messages::kMissingBlockSetting);
    }
    _state.blockOnDrop = *enabled;
    if (!_state.blockOnDrop && _state.blocked) {
        // Whoever turns the protection off wants the network back, not a block nobody keeps.
        restoreNetwork();
    }
    syncBlockMark();
    return MethodResponse::success(BlockReply(_state.blockOnDrop, _state.blocked));
}

void TunnelHandler::stopCore() {
    if (_state.core) {
        _state.core->stop(_timings.stopWait);
        _state.core.reset();
    }
}

void TunnelHandler::clearState() {
    _state.connected = false;
    _state.core.reset();
    _state.sessionId.clear();
}

}  // namespace quorvane::tunnel
