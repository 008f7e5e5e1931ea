#include "host/instance_take_over.h"

namespace quorvane::host {

InstanceClaim TakeOverInstance(const std::function<InstanceClaim()>& claim,
                               const std::function<void(std::chrono::milliseconds)>& pause,
                               TakeOverPlan plan) {
    InstanceClaim last;
    last.outcome = InstanceClaim::Outcome::HeldElsewhere;
    for (int attempt = 0; attempt < plan.tries; ++attempt) {
        if (attempt > 0) {
            // The first is shutting its tunnel down (stopping a core takes up to seconds).
            pause(plan.interval);
        }
        last = claim();
        if (last.outcome != InstanceClaim::Outcome::HeldElsewhere) {
            return last;
        }
    }
    return last;
}

}  // namespace quorvane::host
