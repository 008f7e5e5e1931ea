#pragma once

#include <QList>
#include <QStringList>
#include <QWidget>

#include "core/models.h"

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace quorvane::core {
class ConnectionController;
class DesktopController;
class NetworkGuard;
class SessionController;
}  // namespace quorvane::core

namespace quorvane::ui::diagnostics {

class CoreVersionReader;

// The technical details kept off the main pages: the client's environment, the host's readiness
// report and the bridge state as the host reports it, with the buttons that ask the host again.
// Unlike the other pages on top it follows both controllers, so a button's result shows as soon
// as the controller has it, and the failure log, whose raw texts it lists for a report.
class DiagnosticsScreen : public QWidget {
    Q_OBJECT
public:
    DiagnosticsScreen(core::SessionController& session, core::ConnectionController& connection,
                      const core::DashboardState& dashboard, QWidget* parent = nullptr);

    void sync();
    // The switches and the host's block shown in the card about drops; none: their defaults.
    void setDropHandling(const core::DesktopController* desktop, const core::NetworkGuard* guard);

    QPushButton* checkButton() const { return _check; }
    QPushButton* permissionButton() const { return _permission; }
    QPushButton* refreshButton() const { return _refresh; }
    // Every line of the three cards, label and value, in order.
    QStringList lines() const;
    // Whether global mode can run here, and why not.
    QLabel* globalModeLine() const { return _globalModeLine; }
    // The line that starts with `label`, or an empty text.
    QString line(const QString& label) const;
    // The lines of the card of recent failures, newest first.
    QStringList failureLines() const;
    // The lines of the card about drops.
    QStringList dropLines() const;

private:
    core::SessionController& _session;
    core::ConnectionController& _connection;
    core::DashboardState _dashboard;
    // The core's version, read once when the page opens.
    CoreVersionReader* _coreVersion = nullptr;

    QPushButton* _check = nullptr;
    QPushButton* _permission = nullptr;
    QPushButton* _refresh = nullptr;
    QList<QLabel*> _lines;
    QLabel* _globalModeLine = nullptr;
    QVBoxLayout* _failureColumn = nullptr;
    QList<QLabel*> _dropLines;
    const core::DesktopController* _desktop = nullptr;
    const core::NetworkGuard* _guard = nullptr;
    QList<QLabel*> _failureLines;
};

}  // namespace quorvane::ui::diagnostics
