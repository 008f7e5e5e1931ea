/*
 * Compares the configuration text built for a proxy core with expected text, byte for byte, so
 * spacing, line breaks, commas and key order count as much as the values. The whole-document tests
 * join shared fragments for the log, inbound and outbound parts with a route section for each
 * mode. The node tests cut a single outbound line out of a full configuration and check defaults,
 * type handling and escaping there. The remaining tests call the escaping and route helpers
 * directly and check the domain list for duplicates.
 */
#include "host/tunnel/proxy_core_config.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

namespace quorvane::tunnel {
namespace {

using codec::EncodableList;
using codec::EncodableMap;
using codec::EncodableValue;

// A null mode leaves the "proxyMode" key out altogether, which is how the tests ask for a request
// with no mode.
EncodableMap Request(const char* mode, EncodableMap settings) {
    EncodableMap request{{"connectionConfig", std::move(settings)}};
    if (mode) {
        request[EncodableValue("proxyMode")] = mode;
    }
    return request;
}

// Has no path, sni or fp, so the expected outbound must show the fallbacks: "/" as path, the host
// as server name and Host header, and "chrome" as fingerprint.
EncodableMap PlainNode() {
    return {{"uuid", "6f1c2a9e-0000-4000-8000-000000000001"},
            {"host", "edge.example.net"},
            {"port", 8443}};
}

// The rule is spelled out in full instead of being built from DirectDomainSuffixes, so adding,
// removing or reordering a suffix there fails the smart mode test until this text follows. It ends
// without a comma because it is the last rule in the array.
const char* const kDirectListLine =
    R"(    {"domain_suffix": ["cn", "baidu.com", "bdstatic.com", "sogou.com", "so.com", )"
    R"("sina.com.cn", "sohu.com", "163.com", "126.net", "ifeng.com", "qq.com", "gtimg.com", )"
    R"("wechat.com", "tencent.com", "weibo.com", "zhihu.com", "douban.com", "xiaohongshu.com", )"
    R"("taobao.com", "tmall.com", "alipay.com", "alicdn.com", "jd.com", "360buyimg.com", )"
    R"("pinduoduo.com", "meituan.com", "dianping.com", "ctrip.com", "bilibili.com", )"
    R"("hdslb.com", "douyin.com", "kuaishou.com", "iqiyi.com", "youku.com", "toutiao.com", )"
    R"("bytedance.com", "xinhuanet.com", "people.com.cn", "cctv.com", "amap.com", )"
    R"("autonavi.com", "xiaomi.com", "mi.com", "huawei.com", "vivo.com.cn", "oppo.com", )"
    R"("aliyun.com", "aliyuncs.com", "qcloud.com", "myqcloud.com", "huaweicloud.com", )"
    R"("qiniucdn.com", "bcebos.com", "chinanetcenter.com", "csdn.net", "gitee.com", )"
    R"("cnblogs.com", "oschina.net", "12306.cn", "gov.cn", "edu.cn", "chinamobile.com"], )"
    R"("outbound": "direct"})"
    "\n";

// Stops after the mixed inbound with no comma behind it, so it fits the modes that have just this
// one inbound. Global mode adds a second inbound and therefore spells out its own head.
const std::string kHead = R"({
  "log": {"level": "warn"},
  "inbounds": [
    {"type": "mixed", "tag": "mixed-in", "listen": "127.0.0.1", "listen_port": 20808}
)";

// Opens with the bracket that closes the inbounds array, so it can follow either head. The
// outbounds are the same in the three modes tested; what differs is the inbounds and the route.
const std::string kPlainOutbounds = R"(  ],
  "outbounds": [
    {"type": "vless", "tag": "proxy", "server": "edge.example.net", "server_port": 8443, "uuid": "6f1c2a9e-0000-4000-8000-000000000001", "flow": "", "tls": {"enabled": true, "server_name": "edge.example.net", "utls": {"enabled": true, "fingerprint": "chrome"}}, "transport": {"type": "ws", "path": "/", "headers": {"Host": "edge.example.net"}}},
    {"type": "direct", "tag": "direct"}
  ],
)";

// Rules are written in the order private addresses, then the domain list, and what matches neither
// goes to the "proxy" outbound through "final".
TEST(BuildProxyCoreConfigTest, SmartModeSendsPrivateAddressesAndTheDirectListDirect) {
    const std::string expected = kHead + kPlainOutbounds +
                                 "  \"route\": {\"rules\": [\n"
                                 "    {\"ip_is_private\": true, \"outbound\": \"direct\"},\n" +
                                 kDirectListLine + "  ], \"final\": \"proxy\"}\n}\n";
    EXPECT_EQ(BuildProxyCoreConfig(Request("smart", PlainNode())), expected);
    // A missing mode and any capitalisation of "smart" are smart too.
    EXPECT_EQ(BuildProxyCoreConfig(Request(nullptr, PlainNode())), expected);
    EXPECT_EQ(BuildProxyCoreConfig(Request("Smart", PlainNode())), expected);
}

// The order of the rules matters: sniffing has to find the protocol before the "dns" rule can
// match on it. auto_detect_interface makes the core's own connections leave by the real network
// interface instead of running back into the tun. The domain list is absent, so public addresses
// in these domains go through the proxy too.
TEST(BuildProxyCoreConfigTest, GlobalModeAddsTheTunAndLetsItResolveAndLeaveTheTun) {
    const std::string expected = R"({
  "log": {"level": "warn"},
  "inbounds": [
    {"type": "mixed", "tag": "mixed-in", "listen": "127.0.0.1", "listen_port": 20808},
    {"type": "tun", "tag": "tun-in", "interface_name": "quorvane0", "address": ["172.19.0.1/30", "fdfe:dcba:9876::1/126"], "mtu": 9000, "auto_route": true, "strict_route": true, "stack": "mixed"}
)" + kPlainOutbounds + R"(  "route": {"auto_detect_interface": true, "rules": [
    {"action": "sniff"},
    {"protocol": "dns", "action": "hijack-dns"},
    {"ip_is_private": true, "outbound": "direct"}
  ], "final": "proxy"}
}
)";
    EXPECT_EQ(BuildProxyCoreConfig(Request("global", PlainNode())), expected);
    EXPECT_EQ(BuildProxyCoreConfig(Request("GLOBAL", PlainNode())), expected);
}

// "direct" is neither smart nor global. It gets the same inbound as smart mode, but the private
// address rule is the sole rule and so loses its trailing comma.
TEST(BuildProxyCoreConfigTest, AnUnknownModeGetsTheMixedInboundAndNoDirectList) {
    const std::string expected = kHead + kPlainOutbounds +
                                 "  \"route\": {\"rules\": [\n"
                                 "    {\"ip_is_private\": true, \"outbound\": \"direct\"}\n"
                                 "  ], \"final\": \"proxy\"}\n}\n";
    EXPECT_EQ(BuildProxyCoreConfig(Request("direct", PlainNode())), expected);
}

// Returns the line with its indentation and trailing comma but without the line break. A line
// break inside a node text is escaped, so the first raw one ends the line. The settings need a
// usable uuid and host: with an empty configuration find returns npos and substr throws
// std::out_of_range.
std::string OutboundLine(const EncodableMap& settings) {
    const std::string config = BuildProxyCoreConfig(Request("direct", settings));
    const auto start = config.find("    {\"type\": \"vless\"");
    return config.substr(start, config.find('\n', start) - start);
}

// Each case lays its extra entries over a uuid and a host, then compares the whole outbound line,
// so a change to one setting that leaks into another field is noticed as well.
TEST(BuildProxyCoreConfigTest, NodeSettingsFallBackWhenMissingEmptyOrOfAnotherType) {
    struct Case {
        const char* name;
        EncodableMap extra;
        const char* outbound;
    };
    const Case cases[] = {
        {"defaults",
         {},
         R"(    {"type": "vless", "tag": "proxy", "server": "h.example", "server_port": 443, "uuid": "u-1", "flow": "", "tls": {"enabled": true, "server_name": "h.example", "utls": {"enabled": true, "fingerprint": "chrome"}}, "transport": {"type": "ws", "path": "/", "headers": {"Host": "h.example"}}},)"},
        {"everything given",
         {{"port", 2053}, {"path", "/edge?ed=2048"}, {"sni", "cdn.example"}, {"fp", "firefox"}},
         R"(    {"type": "vless", "tag": "proxy", "server": "h.example", "server_port": 2053, "uuid": "u-1", "flow": "", "tls": {"enabled": true, "server_name": "cdn.example", "utls": {"enabled": true, "fingerprint": "firefox"}}, "transport": {"type": "ws", "path": "/edge?ed=2048", "headers": {"Host": "cdn.example"}}},)"},
        {"empty texts and a port as text",
         {{"port", "8443"}, {"path", ""}, {"sni", ""}, {"fp", ""}},
         R"(    {"type": "vless", "tag": "proxy", "server": "h.example", "server_port": 443, "uuid": "u-1", "flow": "", "tls": {"enabled": true, "server_name": "h.example", "utls": {"enabled": true, "fingerprint": "chrome"}}, "transport": {"type": "ws", "path": "/", "headers": {"Host": "h.example"}}},)"},
        {"port zero",
         {{"port", 0}},
         R"(    {"type": "vless", "tag": "proxy", "server": "h.example", "server_port": 0, "uuid": "u-1", "flow": "", "tls": {"enabled": true, "server_name": "h.example", "utls": {"enabled": true, "fingerprint": "chrome"}}, "transport": {"type": "ws", "path": "/", "headers": {"Host": "h.example"}}},)"},
        {"a 64-bit port keeps its low 32 bits",
         {{"port", std::int64_t{0x1'0000'01BB}}},
         R"(    {"type": "vless", "tag": "proxy", "server": "h.example", "server_port": 443, "uuid": "u-1", "flow": "", "tls": {"enabled": true, "server_name": "h.example", "utls": {"enabled": true, "fingerprint": "chrome"}}, "transport": {"type": "ws", "path": "/", "headers": {"Host": "h.example"}}},)"},
        {"a port as a float",
         {{"port", 8443.0}},
         R"(    {"type": "vless", "tag": "proxy", "server": "h.example", "server_port": 443, "uuid": "u-1", "flow": "", "tls": {"enabled": true, "server_name": "h.example", "utls": {"enabled": true, "fingerprint": "chrome"}}, "transport": {"type": "ws", "path": "/", "headers": {"Host": "h.example"}}},)"},
        {"quotes, backslashes and control bytes are escaped",
         {{"host", "h\"x\\y"}, {"path", "/a\tb\r\nc"}, {"fp", "\x01\xe4\xb8\xad"}},
         "    {\"type\": \"vless\", \"tag\": \"proxy\", \"server\": \"h\\\"x\\\\y\", "
         "\"server_port\": "
         "443, \"uuid\": \"u-1\", \"flow\": \"\", \"tls\": {\"enabled\": true, \"server_name\": "
         "\"h\\\"x\\\\y\", \"utls\": {\"enabled\": true, \"fingerprint\": \"\\u0001\xe4\xb8\xad\"}}, "
         "\"transport\": {\"type\": \"ws\", \"path\": \"/a\\tb\\r\\nc\", \"headers\": {\"Host\": "
         "\"h\\\"x\\\\y\"}}},"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EncodableMap settings{{"uuid", "u-1"}, {"host", "h.example"}};
        // Assigning by key replaces as well as adds, which lets the escaping case put its own host
        // in place of "h.example".
        for (const auto& [key, value] : c.extra) {
            settings[key] = value;
        }
        EXPECT_EQ(OutboundLine(settings), c.outbound);
    }
}

// An empty string is the builder's sign for failure. It covers a missing, null or wrongly typed
// "connectionConfig", and a uuid or host that is missing, empty or not text; these two have no
// fallback.
TEST(BuildProxyCoreConfigTest, UnusableNodeSettingsGiveNoConfiguration) {
    const EncodableMap requests[] = {
        {},
        {{"connectionConfig", EncodableValue()}},
        {{"connectionConfig", EncodableList{"uuid", "host"}}},
        Request("smart", {{"host", "h.example"}}),
        Request("smart", {{"uuid", ""}, {"host", "h.example"}}),
        Request("smart", {{"uuid", "u-1"}, {"host", ""}}),
        Request("smart", {{"uuid", "u-1"}, {"host", 12}}),
    };
    for (const auto& request : requests) {
        EXPECT_EQ(BuildProxyCoreConfig(request), "");
    }
}

// Explicit lengths are given where the input holds a zero byte, since a string made from a plain
// literal would end there. Byte 0x7f and the two bytes of a UTF-8 letter stay as they are, because
// JSON requires escapes just for the quote, the backslash and bytes below 0x20.
TEST(EscapeJsonTextTest, EscapesWhatJsonForbidsInAStringAndNothingElse) {
    EXPECT_EQ(EscapeJsonText("a\\b\"c\nd\re\tf"), "a\\\\b\\\"c\\nd\\re\\tf");
    // The other control bytes cannot stand raw in JSON.
    EXPECT_EQ(EscapeJsonText(std::string("\x00\x01\x1f", 3)), "\\u0000\\u0001\\u001f");
    const std::string untouched("/\x7f\xc3\xa9 ", 5);
    EXPECT_EQ(EscapeJsonText(untouched), untouched);
    EXPECT_EQ(EscapeJsonText(""), "");
}

TEST(DirectDomainSuffixesTest, StartsWithTheCountryDomainAndHoldsDistinctSuffixes) {
    EXPECT_EQ(DirectDomainSuffixes.front(), "cn");
    // A set drops duplicates, so equal sizes prove that no suffix is listed twice.
    const std::set<std::string_view> distinct(DirectDomainSuffixes.begin(),
                                              DirectDomainSuffixes.end());
    EXPECT_EQ(distinct.size(), DirectDomainSuffixes.size());
    EXPECT_TRUE(distinct.contains("gov.cn"));
    EXPECT_TRUE(distinct.contains("edu.cn"));
}

// The section is the last member of the document, so it ends with a line break and no comma; the
// closing brace comes right after it.
TEST(BuildRouteSectionTest, EndsWithTheFinalOutboundAndNoComma) {
    EXPECT_EQ(BuildRouteSection(false),
              "  \"route\": {\"rules\": [\n"
              "    {\"ip_is_private\": true, \"outbound\": \"direct\"}\n"
              "  ], \"final\": \"proxy\"}\n");
}

}  // namespace
}  // namespace quorvane::tunnel
