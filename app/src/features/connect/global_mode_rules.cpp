/*
 * Decides from plain inputs whether the connect page shows a global mode notice, what it says and
 * whether its button can be pressed.
 */
#include "features/connect/global_mode_rules.h"

namespace quorvane::ui::connect {

GlobalModeNotice globalModeNotice(const GlobalModeNoticeInputs& inputs) {
    GlobalModeNotice notice;
    // Tested before the mode and access, so a relaunch is announced whatever they are. The label
    // stays empty, hence no button.
    if (inputs.relaunching) {
        notice.visible = true;
        notice.text = core::globalModeRelaunchingText();
        return notice;
    }
    // An unknown access result counts as nothing to report, just like an allowed one.
    if (inputs.mode != core::ProxyMode::global || !inputs.access || inputs.access->allowed ||
        inputs.connected) {
        return notice;
    }
    notice.visible = true;
    const std::optional<QString> grantText =
        inputs.grant ? core::globalModeGrantText(*inputs.grant) : std::nullopt;
    // The outcome of a grant attempt, when it has a text, replaces the general refusal.
    notice.text = grantText.value_or(core::globalModeRefusalText(*inputs.access));
    const core::GlobalModeRemedy remedy = core::globalModeRemedy(*inputs.access);
    if (remedy == core::GlobalModeRemedy::None) {
        return notice;
    }
    notice.buttonLabel =
        inputs.granting ? QStringLiteral("正在请求权限...") : core::globalModeRemedyLabel(remedy);
    notice.buttonEnabled = !inputs.granting;
    return notice;
}

}  // namespace quorvane::ui::connect
