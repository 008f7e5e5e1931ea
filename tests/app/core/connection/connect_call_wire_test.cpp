/*
 * Pins the exact bytes of the "connect" call. A real adapter sends a fully populated request
 * through an in-process messenger, whose handler keeps the message and replies at once with an
 * encoded success. A coroutine stores the resulting snapshot for the test to wait on. The captured
 * message is then compared with one assembled by hand, so the expected bytes do not depend on the
 * encoder under test.
 */
#include <gtest/gtest.h>

#include <QByteArray>
#include <QTest>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

#include "core/connection_engine/tunnel_adapter.h"
#include "engine/codec/standard_method_codec.h"
#include "engine/messenger/binary_messenger.h"

namespace quorvane::core {
namespace {

using codec::ByteList;

// Bytes of one encoded value, written out piece by piece.
class Bytes {
public:
    // Takes ints so that literals such as 0xFB need no cast at the call; only the low byte of each
    // is kept.
    Bytes& raw(std::initializer_list<int> values) {
        for (int v : values) {
            _bytes.push_back(static_cast<std::uint8_t>(v));
        }
        return *this;
    }
    // A string value shorter than 254 bytes: type, one-byte size, UTF-8.
    Bytes& text(const std::string& value) {
        // The size counts UTF-8 bytes, not characters: "东京 1" takes 3 + 3 + 1 + 1 = 8.
        raw({7, static_cast<int>(value.size())});
        _bytes.insert(_bytes.end(), value.begin(), value.end());
        return *this;
    }
    // Returns a copy, so the result outlives the temporary builder that the expected message is
    // chained on.
    ByteList bytes() const { return _bytes; }

private:
    ByteList _bytes;
};

// The adapter is held by reference and must outlive the call. The request is taken by value and
// the result is shared, so both stay valid while the coroutine is suspended.
QCoro::Task<void> runConnect(MethodChannelTunnelAdapter& adapter, ConnectionRequest request,
                             std::shared_ptr<std::optional<ConnectionSnapshot>> result) {
    result->emplace(co_await adapter.connect(std::move(request)));
}

// The "connect" call as the host receives it. The host reads it by key, but the order is part of
// what the application promises to send, so the whole message is pinned byte for byte.
TEST(ConnectCallWire, GoesOutWithItsArgumentsAndSettingsInTheirListedOrder) {
    messenger::BinaryMessenger messenger;
    QByteArray received;
    const ByteList answer = codec::StandardMethodCodec::encodeSuccessEnvelope(
        codec::EncodableMap{{"stage", "connected"}});
    messenger.setMessageHandler(QStringLiteral("quorvane/tunnel"),
                                [&](QByteArray message, messenger::BinaryReply reply) {
                                    received = message;
                                    reply(QByteArray(reinterpret_cast<const char*>(answer.data()),
                                                     static_cast<qsizetype>(answer.size())));
                                });

    // Every setting has a value of its own, so two swapped fields would change the message. A new
    // setting that is sent also needs its key, its value and a higher entry count in the expected
    // bytes.
    NodeConnectionConfig config;
    config.uuid = QStringLiteral("u-1");
    config.host = QStringLiteral("edge.example.net");
    config.port = 8443;
    config.encryption = QStringLiteral("none");
    config.security = QStringLiteral("tls");
    config.type = QStringLiteral("ws");
    config.path = QStringLiteral("/ws");
    config.sni = QStringLiteral("sni.example.net");
    config.fp = QStringLiteral("chrome");
    config.protocol = QStringLiteral("vlessWs");
    config.relayMode = QStringLiteral("direct-node");
    NodeRecord node;
    node.id = QStringLiteral("n-7");
    node.name = QStringLiteral("东京 1");
    node.regionCode = QStringLiteral("jp");
    node.connectionConfig = config;
    const ConnectionRequest request{
        node, ConnectionPreferences{TunnelProtocol::vlessWs, false, ProxyMode::global}};

    MethodChannelTunnelAdapter adapter(&messenger);
    auto result = std::make_shared<std::optional<ConnectionSnapshot>>();
    runConnect(adapter, request, result);
    // Runs the event loop for up to five seconds until the snapshot is there. Being an assertion,
    // it also keeps the next line from reading an empty optional.
    ASSERT_TRUE(QTest::qWaitFor([&] { return result->has_value(); }, 5000));
    EXPECT_EQ((*result)->stage, ConnectionStage::connected);

    // A map is 13 followed by its entry count: 7 arguments outside, 11 settings inside. The 2 is
    // the value false. An int is 3 and then four bytes, lowest first, so 8443 = 0x20FB becomes FB
    // 20 00 00.
    const ByteList expected = Bytes()
                                  .text("connect")
                                  .raw({13, 7})
                                  .text("nodeId")
                                  .text("n-7")
                                  .text("nodeName")
                                  .text("东京 1")
                                  .text("regionCode")
                                  .text("jp")
                                  .text("protocol")
                                  .text("vlessWs")
                                  .text("proxyMode")
                                  .text("global")
                                  .text("allowAutoFailover")
                                  .raw({2})
                                  .text("connectionConfig")
                                  .raw({13, 11})
                                  .text("uuid")
                                  .text("u-1")
                                  .text("host")
                                  .text("edge.example.net")
                                  .text("port")
                                  .raw({3, 0xFB, 0x20, 0, 0})
                                  .text("encryption")
                                  .text("none")
                                  .text("security")
                                  .text("tls")
                                  .text("type")
                                  .text("ws")
                                  .text("path")
                                  .text("/ws")
                                  .text("sni")
                                  .text("sni.example.net")
                                  .text("fp")
                                  .text("chrome")
                                  .text("protocol")
                                  .text("vlessWs")
                                  .text("relayMode")
                                  .text("direct-node")
                                  .bytes();
    // Copying into a ByteList turns the signed or unsigned chars of QByteArray into uint8_t, so
    // bytes from 0x80 up compare correctly.
    EXPECT_EQ(ByteList(received.begin(), received.end()), expected);
}

}  // namespace
}  // namespace quorvane::core
