#pragma once

#include <QList>
#include <QWidget>
#include <functional>

#include "core/models.h"
#include "widgets/pending_actions.h"

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace quorvane::core {
class SessionController;
}

namespace quorvane::ui {
class CapsuleButton;
class FilledButton;
class HeroCard;
class SectionCard;
class StatusPill;
class TextField;
class TextValue;
namespace home {
class LabeledDropdown;
}
}  // namespace quorvane::ui

namespace quorvane::ui::devices {

// A phone or a laptop, drawn in the accent colour on a light square.
class DeviceIcon : public QWidget {
public:
    explicit DeviceIcon(QWidget* parent = nullptr);
    void setPhone(bool phone);
    bool isPhone() const { return _phone; }
    QSize sizeHint() const override { return {44, 44}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool _phone = false;
};

// One device of the account: icon, name, platform and last activity, masked fingerprint, and
// the button that removes it.
class DeviceTile : public QWidget {
    Q_OBJECT
public:
    explicit DeviceTile(QWidget* parent = nullptr);

    // Changes only what differs from what the tile shows.
    void setDevice(const core::DeviceRecord& device);
    const QString& deviceId() const { return _deviceId; }
    DeviceIcon* icon() const { return _icon; }
    QLabel* nameLabel() const { return _name; }
    QLabel* activityLabel() const { return _activity; }
    QLabel* fingerprintLabel() const { return _fingerprint; }
    CapsuleButton* removeButton() const { return _remove; }

signals:
    void removeRequested(const QString& deviceId);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString _deviceId;
    DeviceIcon* _icon;
    QLabel* _name;
    QLabel* _activity;
    QLabel* _fingerprint;
    CapsuleButton* _remove;
};

// What the home shell hands the devices page at every rebuild.
struct DevicesScreenInputs {
    core::DashboardState dashboard;
    bool fingerprintReady = false;
    QString platform;
    // The shell is registering this installation on its own: the button waits for it.
    bool registeringAutomatically = false;
    // This installation's fingerprint could not be read: the button asks for another try.
    bool fingerprintFailed = false;
};

// The device seats of the account: how many are used and free, this installation with its name
// and platform and the button that registers it by hand, and every device with a button that
// removes it. The name field edits the shell's value, which the automatic registration reads too.
class DevicesScreen : public QWidget {
    Q_OBJECT
public:
    DevicesScreen(core::SessionController& session, TextValue& deviceName, TextValue& fingerprint,
                  std::function<void(const QString&)> setPlatform, QWidget* parent = nullptr);

    void sync(const DevicesScreenInputs& inputs);

    HeroCard* hero() const { return _hero; }
    StatusPill* usedPill() const { return _usedPill; }
    StatusPill* freePill() const { return _freePill; }
    StatusPill* fullPill() const { return _fullPill; }
    StatusPill* platformsPill() const { return _platformsPill; }
    SectionCard* currentCard() const { return _currentCard; }
    QLabel* fullNotice() const { return _fullNotice; }
    DeviceIcon* currentIcon() const { return _currentIcon; }
    QLabel* displayNameLabel() const { return _displayName; }
    QLabel* summaryLabel() const { return _summary; }
    TextField* nameField() const { return _nameField; }
    home::LabeledDropdown* platformDropdown() const { return _platformDropdown; }
    QLabel* informationLabel() const { return _information; }
    FilledButton* registerButton() const { return _registerButton; }
    SectionCard* listCard() const { return _listCard; }
    QLabel* emptyListLabel() const { return _emptyList; }
    const QList<DeviceTile*>& tiles() const { return _tiles; }
    // A registration sent from this page has not ended yet.
    bool isRegistering() const;

signals:
    void identityRetryRequested();

private:
    void _register();
    void _remove(const QString& deviceId);
    // The buttons of the requests that run are busy; the others follow the last rebuild.
    void _syncBusy();

    void _choosePlatform(const QString& platform);
    void _syncDisplayName();
    void _syncTiles(const QList<core::DeviceRecord>& devices);

    core::SessionController& _session;
    TextValue& _deviceName;
    TextValue& _fingerprint;
    std::function<void(const QString&)> _setPlatform;
    // The platform of the last rebuild, which the register button sends.
    QString _platform = QStringLiteral("windows");
    PendingActions* _pending = nullptr;
    // What the last rebuild allowed the register button, before the running requests.
    bool _registerAllowed = false;
    bool _registeringAutomatically = false;
    bool _fingerprintFailed = false;

    HeroCard* _hero = nullptr;
    StatusPill* _usedPill = nullptr;
    StatusPill* _freePill = nullptr;
    StatusPill* _fullPill = nullptr;
    StatusPill* _platformsPill = nullptr;
    SectionCard* _currentCard = nullptr;
    QLabel* _fullNotice = nullptr;
    DeviceIcon* _currentIcon = nullptr;
    QLabel* _displayName = nullptr;
    QLabel* _summary = nullptr;
    TextField* _nameField = nullptr;
    home::LabeledDropdown* _platformDropdown = nullptr;
    QLabel* _information = nullptr;
    FilledButton* _registerButton = nullptr;
    SectionCard* _listCard = nullptr;
    QLabel* _emptyList = nullptr;
    QVBoxLayout* _tileLayout = nullptr;
    QList<DeviceTile*> _tiles;
    QList<QString> _tileIds;
};

}  // namespace quorvane::ui::devices
