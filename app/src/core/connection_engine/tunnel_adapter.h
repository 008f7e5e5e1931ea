#pragma once

#include "core/connection_engine.h"
#include "engine/codec/encodable_value.h"
#include "engine/messenger/binary_messenger.h"
#include "engine/messenger/method_channel.h"

namespace quorvane::core {

// Talks to the host program on the tunnel channel. Replies that are nothing (null or an empty
// map) fail with NotWiredException; a channel nobody serves fails with MissingPluginException
// and a host error with PlatformException, both from the channel; a reply of the wrong shape
// fails with DecodingError.
class MethodChannelTunnelAdapter : public TunnelAdapter {
public:
    static constexpr const char* kChannelName = "quorvane/tunnel";

    explicit MethodChannelTunnelAdapter(messenger::BinaryMessenger* messenger);

    QCoro::Task<ConnectionSnapshot> connect(ConnectionRequest request) override;
    QCoro::Task<ConnectionSnapshot> status() override;
    QCoro::Task<NativeTunnelPreparation> prepare() override;
    QCoro::Task<NativeTunnelPreparation> requestPermission() override;
    QCoro::Task<ConnectionSnapshot> disconnect(std::optional<NodeRecord> node) override;
    QCoro::Task<GlobalModeAccess> globalModeAccess() override;
    QCoro::Task<GlobalModeGrant> grantGlobalModeAccess() override;
    QCoro::Task<NetworkBlockState> blockStatus() override;
    QCoro::Task<NetworkBlockState> setBlockOnDrop(bool enabled) override;

    // The argument map of "connect".
    static codec::EncodableValue connectArguments(const ConnectionRequest& request);

private:
    messenger::MethodChannel _channel;
};

// Conversions between channel values and JSON, so replies are read by the same rules as stored
// records. A map whose keys are not all text has no JSON form and raises DecodingError.
Json encodableToJson(const codec::EncodableValue& value);
codec::EncodableValue jsonToEncodable(const Json& json);

}  // namespace quorvane::core
