/*
 * Shows a fixed waiting view, a hero card with a progress ring beside a line of status text on the
 * app's backdrop, all built in the constructor.
 */
#include "features/bootstrap/bootstrap_screen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "styles/app_theme.h"
#include "widgets/app_backdrop.h"
#include "widgets/card.h"
#include "widgets/progress_ring.h"
#include "widgets/surfaces.h"

namespace quorvane::ui {

BootstrapScreen::BootstrapScreen(QWidget* parent) : QWidget(parent) {
    auto* row = new QWidget;
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(14);
    _progress = new ProgressRing(24, palette::kAccent, 2.6, row);
    auto* status = new QLabel(QStringLiteral("正在恢复你的账号状态..."), row);
    status->setWordWrap(true);
    styleLabel(status, TextRole::BodyMedium, Weight::SemiBold, palette::kInk);
    rowLayout->addWidget(_progress, 0, Qt::AlignVCenter);
    // The stretch of 1 gives the label all the width the ring leaves, so its text wraps as late as
    // possible.
    rowLayout->addWidget(status, 1);

    _hero = new HeroCard(QStringLiteral("正在打开 quorvane"),
                         QStringLiteral("正在恢复上一次登录状态，并为当前设备准备主页。"), nullptr,
                         row);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Adding the backdrop to the layout makes the screen its parent, and so its owner.
    layout->addWidget(new AppBackdrop(centeredColumn(_hero, 420, QMargins(24, 24, 24, 24), false)));
}

}  // namespace quorvane::ui
