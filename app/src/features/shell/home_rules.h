#pragma once

#include <QList>
#include <QString>
#include <optional>

#include "core/connection_models.h"
#include "core/models.h"

// The home shell's rules over plain values, kept apart from the widgets so they can be tested as
// tables.
namespace quorvane::ui::home {

inline constexpr int kDestinationCount = 4;

// Index 0 (connect) for anything outside 0 to 3.
int normalizedDestination(int index);
QString _titleForIndex(int index);
QString _subtitleForIndex(int index);
QString destinationLabel(int index);
// The connect page and the user's own page show the host's readiness and tunnel state, so
// arriving on them asks the host again; the other two do not.
bool destinationQueriesHost(int index);

// What stands in the page area.
enum class HomeBody { Loading, Error, Pages };
HomeBody homeBody(bool hasDashboard, const std::optional<QString>& errorMessage);

// "WINDOWS device": the platform in capitals, a space and the word device.
QString seededDeviceName(const QString& platform);
// The name an automatic registration sends: the trimmed field text, or the platform's default
// name when the field is blank.
QString automaticDeviceName(const QString& fieldText, const QString& platform);

// Whether this installation holds a seat: an active device of the dashboard is marked current or
// carries the (trimmed) fingerprint. False while the fingerprint is blank.
bool isCurrentDeviceRegistered(const core::DashboardState& dashboard, const QString& fingerprint);

// Identifies one automatic registration attempt: the user, this installation's fingerprint and
// the set of active devices. The same key is attempted at most once.
QString registrationKey(const core::DashboardState& dashboard, const QString& fingerprint);

// Connecting on start: the decision is made once per run, at the first moment the client could
// connect (signed in, this device registered, a region known, the round button able to act).
struct AutoConnectInputs {
    bool settingsLoaded = false;
    bool enabled = false;
    bool hasDashboard = false;
    bool deviceRegistered = false;
    bool isRestoring = false;
    bool isBusy = false;
    bool hasSelectedNode = false;
    core::ConnectionStage stage = core::ConnectionStage::disconnected;
    // What the round button would do: toggle (connect), ask for permission, or nothing yet.
    bool buttonToggles = false;
    bool buttonAsksPermission = false;
};
enum class AutoConnectStep {
    // Not yet decidable; look again at the next change.
    Wait,
    // Connect now, once.
    Connect,
    // Nothing this run: the setting is off, the user got there first, or the system wants the
    // user's permission.
    Skip,
};
AutoConnectStep autoConnectStep(const AutoConnectInputs& inputs);

// The texts of a node in the drop-downs of the connect and locations pages.
// "-- ms" without a node, without a latency or below 1 ms; otherwise "85 ms".
QString _latencyLabel(const std::optional<core::NodeRecord>& node);
// The node's id when the list holds it, so the drop-down never shows a value it has no item for.
std::optional<QString> _dropdownNodeId(const QList<core::NodeRecord>& nodes,
                                       const std::optional<core::NodeRecord>& node);
// "Tokyo · JP · 85 ms".
QString nodeItemText(const core::NodeRecord& node);

// Digests of 25 characters or more become their first 12, "..." and their last 12.
QString _shortSha(const QString& digest);

}  // namespace quorvane::ui::home
