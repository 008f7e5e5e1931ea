// Prints the configuration the builder writes for a few representative requests, for the
// schema check. "--list" names them.
#include <cstring>
#include <iostream>

#include "host/tunnel/proxy_core_config.h"

namespace {

using quorvane::codec::EncodableMap;

// The mode and the settings become the "proxyMode" and "connectionConfig" entries of the request
// that main builds.
struct Sample {
    const char* name;
    const char* mode;
    EncodableMap settings;
};

// The second sample leaves out path, sni and fp, and the third leaves out port and sni, so the
// output also shows the builder's defaults. The quote, backslash and tab in the third must come
// out escaped.
const Sample kSamples[] = {
    {"smart",
     "smart",
     {{"uuid", "6f1c2a9e-5b7d-4c1e-9a0f-2d3e4f5a6b7c"},
      {"host", "edge.example.net"},
      {"port", 443},
      {"path", "/ws?ed=2048"},
      {"sni", "cdn.example.net"},
      {"fp", "chrome"}}},
    {"global",
     "global",
     {{"uuid", "6f1c2a9e-5b7d-4c1e-9a0f-2d3e4f5a6b7c"}, {"host", "203.0.113.7"}, {"port", 8443}}},
    {"other-mode-with-odd-texts",
     "direct",
     {{"uuid", "6f1c2a9e-5b7d-4c1e-9a0f-2d3e4f5a6b7c"},
      {"host", "edge\"quoted\\.example.net"},
      {"path", "/a\tb"},
      {"fp", "firefox"}}},
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: proxy_core_config_samples --list | <name>\n";
        return 2;
    }
    // One loop serves both uses: listing runs through to the end, while a matching name prints its
    // configuration and returns at once.
    for (const auto& sample : kSamples) {
        if (std::strcmp(argv[1], "--list") == 0) {
            std::cout << sample.name << "\n";
        } else if (std::strcmp(argv[1], sample.name) == 0) {
            EncodableMap request{{"proxyMode", sample.mode}, {"connectionConfig", sample.settings}};
            std::cout << quorvane::tunnel::BuildProxyCoreConfig(request);
            return 0;
        }
    }
    // Reached after a listing, or when no sample has the given name; status 2 tells the caller the
    // name was unknown.
    return std::strcmp(argv[1], "--list") == 0 ? 0 : 2;
}
