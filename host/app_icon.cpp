/*
 * Builds the host's icon from the engine's drawing and brand colours.
 */
#include "host/app_icon.h"

#include "engine/icon/product_icon.h"

namespace quorvane::host {

QIcon QuorvaneIcon() {
    return icon::productIcon(icon::brandColors());
}

}  // namespace quorvane::host
