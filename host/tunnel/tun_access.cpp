/*
 * Turns facts already gathered about the process and the core file into a yes or no with its
 * reason, and turns reasons and grant outcomes into fixed text. Nothing here asks the system or
 * keeps state, so the same input gives the same answer.
 */
#include "host/tunnel/tun_access.h"

namespace quorvane::tunnel {

TunAccess DecideLinuxTunAccess(const LinuxTunFacts& facts) {
    // Root is tested first, so none of the other facts can turn it into a refusal.
    if (facts.root) {
        return {true, TunAccessReason::Root};
    }
    // The order picks the reason when several apply: a core without the capability on a nosuid
    // mount gives NoCapability, not NosuidMount.
    if (!facts.fileHasNetAdmin) {
        return {false, TunAccessReason::NoCapability};
    }
    if (facts.noNewPrivileges) {
        return {false, TunAccessReason::NoNewPrivileges};
    }
    if (facts.nosuidMount) {
        return {false, TunAccessReason::NosuidMount};
    }
    return {true, TunAccessReason::FileCapability};
}

TunAccess DecideWindowsTunAccess(bool elevated) {
    return elevated ? TunAccess{true, TunAccessReason::Elevated}
                    : TunAccess{false, TunAccessReason::NotElevated};
}

const char* TunAccessReasonName(TunAccessReason reason) {
    switch (reason) {
        case TunAccessReason::Elevated:
            return "elevated";
        case TunAccessReason::NotElevated:
            return "notElevated";
        case TunAccessReason::Root:
            return "root";
        case TunAccessReason::FileCapability:
            return "fileCapability";
        case TunAccessReason::NoCapability:
            return "noCapability";
        case TunAccessReason::NoNewPrivileges:
            return "noNewPrivileges";
        case TunAccessReason::NosuidMount:
            return "nosuidMount";
        case TunAccessReason::CoreMissing:
            return "coreMissing";
    }
    // Reached only by a value outside the enumeration; the switch has no default, so a compiler
    // can warn when a new reason lacks a case.
    return "noCapability";
}

const char* TunGrantOutcomeName(TunGrantOutcome outcome) {
    switch (outcome) {
        case TunGrantOutcome::Granted:
            return "granted";
        case TunGrantOutcome::Relaunched:
            return "relaunched";
        case TunGrantOutcome::Declined:
            return "declined";
        case TunGrantOutcome::Unavailable:
            return "unavailable";
        case TunGrantOutcome::Failed:
            return "failed";
    }
    return "failed";
}

}  // namespace quorvane::tunnel
