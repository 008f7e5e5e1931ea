/*
 * Puts the client's state in the notification area and turns clicks there into signals. Menu
 * actions and icon clicks only emit requests; the look, tooltip and menu change when sync is next
 * called with new inputs. The three icons are made once and picked by look. Without a notification
 * area _icon stays null, and the menu, the stored look and the message records work as before.
 */
#include "features/tray/tray_icon.h"

#include <QAction>
#include <QMenu>
#include <QSystemTrayIcon>

#include "engine/icon/product_icon.h"
#include "styles/app_theme.h"

namespace quorvane::ui::tray {

namespace {

icon::ProductIconColors connectedColors() {
    return {palette::kAccent.lighter(125), palette::kAccent};
}

icon::ProductIconColors idleColors() {
    return {QColor::fromRgba(0xFFA3ADBD), QColor::fromRgba(0xFF7A8798)};
}

icon::ProductIconColors blockedColors() {
    return {palette::kDanger.lighter(120), palette::kDanger};
}

}  // namespace

// The menu is held by unique_ptr because a QMenu can only have a widget as its parent, and this
// object is not one.
TrayIcon::TrayIcon(bool available, QObject* parent)
    : QObject(parent),
      _menu(std::make_unique<QMenu>()),
      _connectedIcon(icon::productIcon(connectedColors())),
      _idleIcon(icon::productIcon(idleColors())),
      _blockedIcon(icon::productIcon(blockedColors())) {
    _show = _menu->addAction(QString::fromUtf8(kShowWindowText));
    connect(_show, &QAction::triggered, this, &TrayIcon::showRequested);
    _toggle = _menu->addAction(trayToggleLabel(core::ConnectionStage::disconnected));
    connect(_toggle, &QAction::triggered, this, &TrayIcon::toggleRequested);
    _restore = _menu->addAction(QString::fromUtf8(kRestoreNetworkText));
    connect(_restore, &QAction::triggered, this, &TrayIcon::restoreRequested);
    _region = _menu->addAction(QString());
    // Disabled for good: this line only informs.
    _region->setEnabled(false);
    _menu->addSeparator();
    _quit = _menu->addAction(QString::fromUtf8(kQuitText));
    connect(_quit, &QAction::triggered, this, &TrayIcon::quitRequested);

    if (available) {
        _icon = new QSystemTrayIcon(this);
        _icon->setContextMenu(_menu.get());
        // A notice is about something the window shows: clicking it opens the window. The hint
        // only says where the window went, and where the desktop draws messages as a balloon
        // over the icon, a click meant for the icon must not bring the window back.
        connect(_icon, &QSystemTrayIcon::messageClicked, this, [this] {
            if (_lastMessageIsNotice) {
                emit showRequested();
            }
        });
        connect(
            _icon, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                // A left click; some platforms report only the double click.
                if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) {
                    emit showRequested();
                }
            });
    }
    // Run before show(), so that the icon has its picture and the menu its state when it first
    // appears.
    sync(TrayInputs{});
    if (_icon != nullptr) {
        _icon->show();
    }
}

// The menu is a member and is destroyed before the tray icon, which goes later with this object's
// children. Detaching the menu here keeps the icon from pointing at a deleted one.
TrayIcon::~TrayIcon() {
    if (_icon != nullptr) {
        _icon->hide();
        _icon->setContextMenu(nullptr);
    }
}

void TrayIcon::sync(const TrayInputs& inputs) {
    const TrayLook look = trayLookFor(inputs);
    const QString toolTip = trayToolTipFor(inputs);
    _toggle->setText(trayToggleLabel(inputs.stage));
    _toggle->setEnabled(trayToggleEnabled(inputs));
    const auto region = trayRegionLine(inputs);
    _region->setText(region.value_or(QString()));
    _region->setVisible(region.has_value());
    _restore->setVisible(look == TrayLook::Blocked);

    // Only real changes reach the notification area, which repaints on each.
    if (_icon != nullptr && (look != _look || _icon->icon().isNull())) {
        _icon->setIcon(iconFor(look));
    }
    if (_icon != nullptr && toolTip != _toolTip) {
        _icon->setToolTip(toolTip);
    }
    // Stored last, as the comparisons above need the previous values, and stored even without an
    // icon.
    _look = look;
    _toolTip = toolTip;
}

const QIcon& TrayIcon::iconFor(TrayLook look) const {
    switch (look) {
        case TrayLook::Connected:
            return _connectedIcon;
        case TrayLook::Blocked:
            return _blockedIcon;
        // Idle shares the return after the switch, which also gives any unlisted value an icon.
        case TrayLook::Idle:
            break;
    }
    return _idleIcon;
}

void TrayIcon::showHint() {
    ++_hintsShown;
    // Set before the message goes out, so that a click on it is judged by the right kind. The flag
    // knows only the latest message.
    _lastMessageIsNotice = false;
    if (_icon != nullptr) {
        // Shown for 8000 milliseconds at most by request; the desktop may choose its own time.
        _icon->showMessage(trayHintTitle(), trayHintText(), iconFor(_look), 8000);
    }
}

void TrayIcon::showNotice(const QString& title, const QString& text) {
    // Recorded even when there is no icon to show it.
    _noticesShown.append(title + QStringLiteral(": ") + text);
    _lastMessageIsNotice = true;
    if (_icon != nullptr) {
        _icon->showMessage(title, text, iconFor(_look), 8000);
    }
}

}  // namespace quorvane::ui::tray
