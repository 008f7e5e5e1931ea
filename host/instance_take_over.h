#pragma once

#include <chrono>
#include <functional>

#include "host/host_platform.h"

namespace quorvane::host {

// An elevated copy, started by the running client for global mode, becomes the user's client
// only once the first has ended and let go of the lock: it claims again and again until the
// lock is taken (or no lock can be made at all), or the tries run out. It shows no window
// meanwhile, so the user never sees two clients, nor a window without one.
struct TakeOverPlan {
    int tries = 300;
    std::chrono::milliseconds interval{100};
};

InstanceClaim TakeOverInstance(const std::function<InstanceClaim()>& claim,
                               const std::function<void(std::chrono::milliseconds)>& pause,
                               TakeOverPlan plan = {});

}  // namespace quorvane::host
