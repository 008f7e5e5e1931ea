#pragma once

#include <QWidget>

#include "features/connect/global_mode_rules.h"

class QLabel;
class QPushButton;

namespace quorvane::ui::connect {

// The connect page's word on global mode without the right to open the TUN interface: why, and
// the button that asks the system for it. The text can be selected, so a command it shows can
// be copied into a terminal.
class GlobalModeNoticeView : public QWidget {
    Q_OBJECT
public:
    explicit GlobalModeNoticeView(QWidget* parent = nullptr);

    void show(const GlobalModeNotice& notice);

    QLabel* text() const { return _text; }
    QPushButton* button() const { return _button; }

signals:
    void remedyRequested();

private:
    QLabel* _text = nullptr;
    QPushButton* _button = nullptr;
};

}  // namespace quorvane::ui::connect
