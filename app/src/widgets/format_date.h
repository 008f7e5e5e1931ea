#pragma once

#include <QString>
#include <optional>

#include "core/date_time.h"

namespace quorvane::ui {

// The one date format of every screen: "2025-03-07 09:05", or "Not available" for no date. The
// clock fields are read as the value holds them: a UTC value shows UTC time, a local value
// local time.
QString formatDate(const std::optional<core::DateTime>& date);

}  // namespace quorvane::ui
