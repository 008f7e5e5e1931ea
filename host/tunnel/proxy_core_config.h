#pragma once

#include <array>
#include <string>
#include <string_view>

#include "engine/codec/encodable_value.h"

namespace quorvane::tunnel {

// Domain suffixes that smart mode sends direct: the mainland-China country-code domain first,
// then widely used services there. Read-only for the life of the program.
extern const std::array<std::string_view, 62> DirectDomainSuffixes;

// Escapes a text for a place between double quotes in the configuration: backslash, double
// quote, line feed, carriage return and tab; every other byte is kept as it is.
std::string EscapeJsonText(std::string_view text);

// The "route" member of the configuration, from its opening line to its closing line. Smart
// mode adds the direct-route list; global mode sniffs, answers DNS itself and binds the core's
// own connections to the default interface, so they do not loop back into the TUN.
std::string BuildRouteSection(bool smart, bool global = false);

// The core's configuration for a "connect" argument map, or empty text when the map carries
// no usable node settings (none, not a map, empty uuid or host).
std::string BuildProxyCoreConfig(const codec::EncodableMap& arguments);

// The "proxyMode" entry of a "connect" argument map in ASCII lower case; empty when missing.
std::string ProxyModeOf(const codec::EncodableMap& arguments);

}  // namespace quorvane::tunnel
