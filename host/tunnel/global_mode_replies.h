#pragma once

#include <filesystem>

#include "engine/codec/encodable_value.h"
#include "host/tunnel/tun_access.h"

namespace quorvane::tunnel {

// The answer to "globalModeAccess": whether the core may open its TUN interface here, and why
// ("allowed", "reason", "platform", "corePath"; the path so the user can be shown the command
// that grants it).
codec::EncodableValue GlobalModeAccessReply(const TunAccess& access,
                                            const std::filesystem::path& coreExecutable);

// The answer to "grantGlobalModeAccess": what asking the system came to ("outcome", "detail")
// and the access as it stands afterwards ("access", as above).
codec::EncodableValue GlobalModeGrantReply(const TunGrantResult& result, const TunAccess& after,
                                           const std::filesystem::path& coreExecutable);

}  // namespace quorvane::tunnel
