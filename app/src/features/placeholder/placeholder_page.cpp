/*
 * Shows a single centred card with a title, a subtitle and a sign-out button, worded either as a
 * demand to update or as a plain signed-in page. The controller holds the state: each changed
 * signal makes the page read the session again and pass on its messages.
 */
#include "features/placeholder/placeholder_page.h"

#include <QPushButton>
#include <QVBoxLayout>

#include "core/session_controller.h"
#include "widgets/app_backdrop.h"
#include "widgets/card.h"
#include "widgets/feedback_colour.h"
#include "widgets/surfaces.h"

namespace quorvane::ui {

PlaceholderPage::PlaceholderPage(Kind kind, core::SessionController& controller,
                                 SnackOverlay& snacks, QWidget* parent)
    : QWidget(parent), _kind(kind), _controller(controller), _feedback(snacks, feedbackKindColour) {
    _signOut = new QPushButton(QStringLiteral("退出登录"));
    _signOut->setProperty("variant", "outlined");
    _signOut->setCursor(Qt::PointingHandCursor);
    // The card is not touched here; it follows when the controller reports the change.
    connect(_signOut, &QPushButton::clicked, this, [this] { (void)_controller.clearSession(); });
    _hero = new HeroCard(QStringLiteral("quorvane"), QString(), nullptr, _signOut);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new AppBackdrop(centeredColumn(_hero, 420, QMargins(24, 24, 24, 24), false)));

    connect(&_controller, &core::SessionController::changed, this, [this] {
        sync();
        _handleControllerFeedback();
    });
    // The signal covers later changes only, so the state and messages already there are picked up
    // once by hand.
    sync();
    _handleControllerFeedback();
}

void PlaceholderPage::sync() {
    const auto& session = _controller.session();
    if (_kind == Kind::ForcedUpdate) {
        _hero->setTitle(QStringLiteral("需要更新"));
        _hero->setSubtitle(QStringLiteral("当前版本 %1 已不再受支持，请安装新版本后继续使用。")
                               .arg(QLatin1String(core::appVersion)));
        // Signing out stays possible during a forced update, provided there is a session.
        _signOut->setVisible(session.has_value());
        return;
    }
    _hero->setTitle(QStringLiteral("quorvane"));
    // The session is optional, so it is tested before the email is read.
    _hero->setSubtitle(session ? session->user.email : QString());
    _signOut->setVisible(session.has_value());
}

void PlaceholderPage::_handleControllerFeedback() {
    (void)_feedback.show(_controller.errorMessage(), _controller.noticeMessage());
}

}  // namespace quorvane::ui
