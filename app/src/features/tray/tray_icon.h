#pragma once

#include <QIcon>
#include <QObject>
#include <QStringList>
#include <memory>

#include "features/tray/tray_rules.h"

class QAction;
class QMenu;
class QSystemTrayIcon;

namespace quorvane::ui::tray {

// The client's icon in the notification area, with its menu: "显示主窗口", the connect toggle,
// "恢复网络" while the network is blocked, the region as a disabled line, and "退出". Built once;
// sync() sets the look, the tooltip and the menu from the inputs. Where the desktop has no
// notification area nothing is shown, but the menu and its actions still exist (and can be driven).
class TrayIcon : public QObject {
    Q_OBJECT
public:
    explicit TrayIcon(bool available, QObject* parent = nullptr);
    ~TrayIcon() override;

    void sync(const TrayInputs& inputs);
    // Says where the window went, once the window has gone to the tray for the first time.
    void showHint();
    // One notification from the notification area; clicking it shows the window.
    void showNotice(const QString& title, const QString& text);

    bool isAvailable() const { return _icon != nullptr; }
    QSystemTrayIcon* systemIcon() const { return _icon; }
    QMenu* menu() const { return _menu.get(); }
    QAction* showAction() const { return _show; }
    QAction* toggleAction() const { return _toggle; }
    QAction* regionAction() const { return _region; }
    QAction* quitAction() const { return _quit; }
    // "恢复网络", shown only while the network is blocked.
    QAction* restoreAction() const { return _restore; }
    TrayLook look() const { return _look; }
    const QString& toolTip() const { return _toolTip; }
    // How often the hint was given.
    int hintsShown() const { return _hintsShown; }
    // Every notification shown, as "title: text", oldest first.
    const QStringList& noticesShown() const { return _noticesShown; }

signals:
    void showRequested();
    void toggleRequested();
    void quitRequested();
    void restoreRequested();

private:
    const QIcon& iconFor(TrayLook look) const;

    std::unique_ptr<QMenu> _menu;
    QSystemTrayIcon* _icon = nullptr;
    QAction* _show = nullptr;
    QAction* _toggle = nullptr;
    QAction* _region = nullptr;
    QAction* _quit = nullptr;
    QAction* _restore = nullptr;
    QIcon _connectedIcon;
    QIcon _idleIcon;
    QIcon _blockedIcon;
    TrayLook _look = TrayLook::Idle;
    QString _toolTip;
    int _hintsShown = 0;
    QStringList _noticesShown;
    bool _lastMessageIsNotice = false;
};

}  // namespace quorvane::ui::tray
