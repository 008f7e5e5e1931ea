/*
 * Switches the user's proxy settings to the local core and back, and closes them on every path
 * once they are open.
 */
#include "host/tunnel/system_proxy.h"

namespace quorvane::tunnel {

bool SetSystemProxy(InternetSettings& settings, bool enable) {
    if (!settings.open()) {
        return false;
    }
    if (!enable && settings.readText(kProxyServerName) != kOurProxyServer) {
        settings.close();
        return true;
    }
    settings.writeNumber(kProxyEnableName, enable ? 1 : 0);
    if (enable) {
        settings.writeText(kProxyServerName, kOurProxyServer);
        settings.writeText(kProxyOverrideName, kOurProxyOverride);
    }
    settings.close();
    // Notified after the last write and the close, so a program that rereads the settings on the
    // notice finds the full set.
    settings.notifySettingsChanged();
    settings.notifyRefresh();
    return true;
}

bool OurSystemProxyIsOn(InternetSettings& settings) {
    if (!settings.open()) {
        return false;
    }
    // Both tests are needed: switching off sets the enable value to 0 but leaves our server text
    // in place.
    const bool ours = settings.readNumber(kProxyEnableName) == 1u &&
                      settings.readText(kProxyServerName) == kOurProxyServer;
    settings.close();
    return ours;
}

}  // namespace quorvane::tunnel
