/*
 * Turns the access and grant results into the maps sent back as replies. The grant reply nests a
 * complete access reply, so both share one layout, and the platform text is fixed when the program
 * is built.
 */
#include "host/tunnel/global_mode_replies.h"

#include <string>

namespace quorvane::tunnel {

using codec::EncodableMap;
using codec::EncodableValue;

namespace {

std::string Utf8Path(const std::filesystem::path& path) {
    // u8string() yields UTF-8 whatever the Windows code page; its char8_t elements are copied one
    // by one into a plain string.
    const std::u8string text = path.u8string();
    return {text.begin(), text.end()};
}

}  // namespace

EncodableValue GlobalModeAccessReply(const TunAccess& access,
                                     const std::filesystem::path& coreExecutable) {
    return EncodableMap{
        {"allowed", access.allowed},
        {"reason", TunAccessReasonName(access.reason)},
#ifdef _WIN32
        {"platform", "windows"},
#else
        {"platform", "linux"},
#endif
        {"corePath", Utf8Path(coreExecutable)},
    };
}

EncodableValue GlobalModeGrantReply(const TunGrantResult& result, const TunAccess& after,
                                    const std::filesystem::path& coreExecutable) {
    return EncodableMap{
        {"outcome", TunGrantOutcomeName(result.outcome)},
        {"detail", result.detail},
        {"access", GlobalModeAccessReply(after, coreExecutable)},
    };
}

}  // namespace quorvane::tunnel
