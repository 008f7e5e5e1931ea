#pragma once

#include <QIcon>

namespace quorvane::host {

// The product's icon, drawn at the usual sizes: a blue rounded square with a white ring and
// tail (the same drawing as the Windows icon resource).
QIcon QuorvaneIcon();

}  // namespace quorvane::host
