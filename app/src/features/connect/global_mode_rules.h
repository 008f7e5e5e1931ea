#pragma once

#include <QString>
#include <optional>

#include "core/connection_models.h"
#include "core/global_mode_access.h"

// What the connect page says about global mode where the core may not open its TUN interface,
// and the way out it offers. Smart mode never sees any of it.
namespace quorvane::ui::connect {

struct GlobalModeNoticeInputs {
    core::ProxyMode mode = core::ProxyMode::smart;
    std::optional<core::GlobalModeAccess> access;
    std::optional<core::GlobalModeGrant> grant;
    bool granting = false;
    bool relaunching = false;
    bool connected = false;
};

struct GlobalModeNotice {
    bool visible = false;
    QString text;
    // Empty: no button (nothing the user could grant would help).
    QString buttonLabel;
    bool buttonEnabled = false;
    bool operator==(const GlobalModeNotice&) const = default;
};

GlobalModeNotice globalModeNotice(const GlobalModeNoticeInputs& inputs);

}  // namespace quorvane::ui::connect
