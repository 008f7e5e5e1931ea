#pragma once

#include <string>

#include "engine/codec/encodable_value.h"

namespace quorvane::tunnel {

// The success values of the tunnel channel. Map entries go out in the order written here.

codec::EncodableValue IdleReply();

struct ConnectedReplyFields {
    std::string message;
    std::string sessionId;
    std::string timeStamp;
    std::string nodeId;
    std::string nodeName;
    std::string regionCode;
};
codec::EncodableValue ConnectedReply(const ConnectedReplyFields& fields);

codec::EncodableValue ActiveStatusReply(const std::string& sessionId, const std::string& updatedAt);

codec::EncodableValue PreparationReply(bool ready);

// The answer of "blockStatus" and "setBlockOnDrop": whether an unexpected end keeps the proxy on
// the dead local port, and whether it does so now.
codec::EncodableValue BlockReply(bool blockOnDrop, bool blocked);

namespace messages {
inline constexpr const char* kIdle = "Native tunnel bridge is idle.";
// What the connected replies say names the proxy this platform really switched: the per-user
// Internet settings on Windows, GNOME's proxy settings on Linux.
#ifdef _WIN32
inline constexpr const char* kActive = "Windows system proxy is active.";
inline constexpr const char* kConnectedSmart = "Windows system proxy is active through sing-box.";
inline constexpr const char* kConnectedGlobal =
    "Windows global mode requested sing-box TUN; verify routing with a network test.";
#else
inline constexpr const char* kActive = "GNOME system proxy is active.";
inline constexpr const char* kConnectedSmart = "GNOME system proxy is active through sing-box.";
inline constexpr const char* kConnectedGlobal =
    "Global mode requested sing-box TUN; verify routing with a network test.";
#endif
inline constexpr const char* kCoreReady =
    "Windows sing-box proxy core is ready; TUN mode also requires administrator routing "
    "support.";
inline constexpr const char* kCoreMissing = "Windows sing-box proxy core is missing.";
inline constexpr const char* kMissingRequest = "Missing tunnel request.";
inline constexpr const char* kMissingConfig = "Selected node is missing connection config.";
inline constexpr const char* kWriteFailed = "Failed to write sing-box config.";
inline constexpr const char* kStartFailed = "Failed to start sing-box.";
inline constexpr const char* kExitedImmediately = "sing-box exited immediately.";
inline constexpr const char* kProbeFailed =
    "Proxy node connectivity check failed. Please switch nodes and retry.";
inline constexpr const char* kProxyFailed = "Failed to enable Windows proxy.";
inline constexpr const char* kMissingBlockSetting = "Missing block setting.";
}  // namespace messages

namespace codes {
inline constexpr const char* kInvalidArgument = "INVALID_ARGUMENT";
inline constexpr const char* kUnavailable = "UNAVAILABLE";
inline constexpr const char* kIoError = "IO_ERROR";
inline constexpr const char* kStartFailed = "START_FAILED";
inline constexpr const char* kProxyTestFailed = "PROXY_TEST_FAILED";
inline constexpr const char* kProxyFailed = "PROXY_FAILED";
}  // namespace codes

}  // namespace quorvane::tunnel
