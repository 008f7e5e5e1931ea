#pragma once

#include <filesystem>
#include <string>

#include "support/host/unused_port.h"

namespace quorvane::testing {

// GNOME settings in a key file under a temporary configuration folder of this test process,
// so no test touches the user's real proxy. Call before the first GSettings use (the harness
// and the GSettings tests do it at start-up).
void UseTemporaryGSettings();

// A fresh empty folder that is removed when the process ends.
std::filesystem::path MakeTemporaryFolder(const std::string& prefix);

}  // namespace quorvane::testing
