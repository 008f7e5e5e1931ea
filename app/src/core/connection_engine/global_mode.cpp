// Global mode's rights on the tunnel channel: "globalModeAccess" and "grantGlobalModeAccess".
#include "core/connection_engine.h"
#include "core/connection_engine/tunnel_adapter.h"
#include "engine/messenger/method_channel.h"

namespace quorvane::core {

// The co_return is never reached, but it makes this function a coroutine: the exception is kept in
// the task and appears when the caller awaits it, not at the call itself.
QCoro::Task<GlobalModeAccess> TunnelAdapter::globalModeAccess() {
    throw NotWiredException();
    co_return GlobalModeAccess{};
}

QCoro::Task<GlobalModeGrant> TunnelAdapter::grantGlobalModeAccess() {
    throw NotWiredException();
    co_return GlobalModeGrant{};
}

namespace {

// Only a null reply counts as a host without this feature. An empty map is converted and left to
// fromJson.
Json replyJson(const codec::EncodableValue& reply) {
    if (reply.isNull()) {
        throw NotWiredException();
    }
    return encodableToJson(reply);
}

}  // namespace

QCoro::Task<GlobalModeAccess> MethodChannelTunnelAdapter::globalModeAccess() {
    const auto channel = _channel;
    const codec::EncodableValue reply =
        co_await channel.invokeMethod(QStringLiteral("globalModeAccess"));
    co_return GlobalModeAccess::fromJson(replyJson(reply));
}

QCoro::Task<GlobalModeGrant> MethodChannelTunnelAdapter::grantGlobalModeAccess() {
    const auto channel = _channel;
    const codec::EncodableValue reply =
        co_await channel.invokeMethod(QStringLiteral("grantGlobalModeAccess"));
    co_return GlobalModeGrant::fromJson(replyJson(reply));
}

// A host error, PlatformException, is not caught, so an empty result means only that the host
// cannot tell.
QCoro::Task<std::optional<GlobalModeAccess>> AdaptiveConnectionEngine::globalModeAccess() {
    const auto adapter = _adapter;
    try {
        co_return co_await adapter->globalModeAccess();
    } catch (const messenger::MissingPluginException&) {
    } catch (const NotWiredException&) {
    }
    co_return std::nullopt;
}

QCoro::Task<GlobalModeGrant> AdaptiveConnectionEngine::grantGlobalModeAccess() {
    const auto adapter = _adapter;
    // Nothing is caught here: a grant that no host serves must reach the caller as a failure,
    // because there is no simulated grant to offer instead.
    co_return co_await adapter->grantGlobalModeAccess();
}

}  // namespace quorvane::core
