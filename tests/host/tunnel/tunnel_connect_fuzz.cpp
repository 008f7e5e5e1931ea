// Fuzz entry for the tunnel handler's reading of a "connect" argument: the input is decoded with
// the standard message codec into any value (most often a map of arbitrary entries) and handed
// to "connect" on a platform of fakes. The reply must be a connected reply or one of the
// channel's error replies, and must encode. A configuration written for the core must be strict
// JSON in which the node's texts appear literally where the core reads them. Texts on the
// channel are UTF-8; a node text that is not is only required not to crash anything.
#include <cstdlib>
#include <set>
#include <span>
#include <string>

#include "engine/codec/standard_message_codec.h"
#include "engine/codec/standard_method_codec.h"
#include "host/tunnel/tunnel_handler.h"
#include "support/fuzz/fuzz_entry.h"
#include "support/fuzz/strict_json.h"
#include "support/host/fake_tunnel_platform.h"

namespace {

using namespace quorvane;
using codec::EncodableMap;
using codec::EncodableValue;
using codec::MethodResponse;
using testing::StrictJson;

void require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

const EncodableValue* entry(const EncodableMap& map, const char* key) {
    const auto found = map.find(EncodableValue(key));
    return found == map.end() ? nullptr : &found->second;
}

std::string textOr(const EncodableMap& map, const char* key, const std::string& fallback) {
    const EncodableValue* value = entry(map, key);
    const auto* text = value ? value->getIf<std::string>() : nullptr;
    return text && !text->empty() ? *text : fallback;
}

// The reply goes out through the codec and must come back as the same kind.
void checkReply(const MethodResponse& reply, bool connected) {
    static const std::set<std::string> codes = {"INVALID_ARGUMENT",  "UNAVAILABLE",
                                                "IO_ERROR",          "START_FAILED",
                                                "PROXY_TEST_FAILED", "PROXY_FAILED"};
    const codec::ByteList bytes = codec::StandardMethodCodec::encodeResponse(reply);
    const MethodResponse back = codec::StandardMethodCodec::decodeResponse(bytes);
    require(back.kind() == reply.kind());
    if (reply.kind() == MethodResponse::Kind::error) {
        require(codes.count(reply.methodError().code) == 1);
        return;
    }
    require(reply.kind() == MethodResponse::Kind::success);
    const auto* map = reply.value().getIf<EncodableMap>();
    require(map != nullptr);
    const EncodableValue* stage = entry(*map, "stage");
    require(stage != nullptr && stage->getIf<std::string>() != nullptr);
    require(*stage->getIf<std::string>() == (connected ? "connected" : "disconnected"));
}

void checkConfiguration(const std::string& text, const EncodableMap& settings) {
    const std::string host = textOr(settings, "host", "");
    const std::string uuid = textOr(settings, "uuid", "");
    const std::string path = textOr(settings, "path", "/");
    const std::string serverName = textOr(settings, "sni", host);
    const std::string fingerprint = textOr(settings, "fp", "chrome");
    for (const std::string* value : {&host, &uuid, &path, &serverName, &fingerprint}) {
        if (!StrictJson::isUtf8(*value)) {
            return;
        }
    }
    const auto parsed = StrictJson::parse(text);
    require(parsed.has_value());
    const StrictJson::Value* outbound = parsed->at("outbounds").atIndex(0);
    require(outbound != nullptr);
    require(outbound->at("type").isString("vless"));
    require(outbound->at("server").isString(host));
    require(outbound->at("uuid").isString(uuid));
    require(outbound->at("tls").at("server_name").isString(serverName));
    require(outbound->at("tls").at("utls").at("fingerprint").isString(fingerprint));
    require(outbound->at("transport").at("path").isString(path));
    require(outbound->at("transport").at("headers").at("Host").isString(serverName));
    std::int32_t port = 443;
    if (const EncodableValue* value = entry(settings, "port")) {
        if (const auto* small = value->getIf<std::int32_t>()) {
            port = *small;
        } else if (const auto* large = value->getIf<std::int64_t>()) {
            port = static_cast<std::int32_t>(static_cast<std::uint32_t>(*large));
        }
    }
    require(outbound->at("server_port").isNumber(std::to_string(port)));
}

}  // namespace

QUORVANE_DEFINE_FUZZ_ENTRY(quorvaneFuzzTunnelConnect) {
    EncodableValue arguments;
    try {
        arguments = codec::StandardMessageCodec::decodeMessage(std::span(data, size));
    } catch (const codec::CodecError&) {
        return 0;
    }
    testing::FakeTunnelPlatform fakes;
    tunnel::TunnelHandler handler(fakes.platform());
    const MethodResponse reply = handler.handle("connect", arguments);
    const bool connected = reply.kind() == MethodResponse::Kind::success;
    checkReply(reply, true);
    require(handler.state().connected == connected);

    const auto written = fakes.files->files.find(handler.state().configurationPath);
    if (written != fakes.files->files.end()) {
        const auto* map = arguments.getIf<EncodableMap>();
        require(map != nullptr);
        const EncodableValue* settings = entry(*map, "connectionConfig");
        require(settings != nullptr && settings->getIf<EncodableMap>() != nullptr);
        checkConfiguration(written->second, *settings->getIf<EncodableMap>());
    } else {
        require(!connected);
    }
    checkReply(handler.handle("status", EncodableValue()), connected);
    checkReply(handler.handle("disconnect", arguments), false);
    require(!fakes.settings->proxyEnabled());
    return 0;
}
