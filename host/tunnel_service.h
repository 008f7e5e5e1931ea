#pragma once

#include <memory>

#include "host/host_window.h"

namespace quorvane::host {

// The product's tunnel service for a host installed in the project's base directory.
std::unique_ptr<TunnelService> CreateTunnelService(const HostProject& project);

}  // namespace quorvane::host
