/*
 * Builds the sign-in and sign-up form and runs it: free functions hold the input rules and texts,
 * small private widgets paint the mode switch and the chips, and the screen joins them to the
 * session controller. A click changes the mode or the stored errors, and sync() then writes both
 * to the widgets, so it can be called again at any time with the same result. _submit() trims,
 * checks and hands over the values; the controller's changed() signal brings back the busy state
 * and the messages.
 */
#include "features/auth/auth_screen.h"

#include <QAbstractButton>
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "core/session_controller.h"
#include "styles/app_theme.h"
#include "widgets/app_backdrop.h"
#include "widgets/card.h"
#include "widgets/feedback_colour.h"
#include "widgets/filled_button.h"
#include "widgets/flow_layout.h"
#include "widgets/focus_ring.h"
#include "widgets/labels.h"
#include "widgets/surfaces.h"
#include "widgets/text_field.h"

namespace quorvane::ui {

// --- Rules --------------------------------------------------------------------------------------

AuthInput normalizeAuthInput(const QString& name, const QString& email, const QString& password) {
    // The members are filled in the struct's order (e-mail, password, name), not the parameters'
    // order. All three are strings, so a swap would still compile. Spaces around the password are
    // kept because they may be part of it.
    return AuthInput{email.trimmed(), password, name.trimmed()};
}

// Expects input that went through normalizeAuthInput(): a nickname of blanks is empty by then and
// fails the sign-up rule. With "ann" and "12345" in login mode, both the e-mail and the password
// error are set, while the name stays without one.
AuthInputErrors validateAuthInput(bool isLogin, const AuthInput& input) {
    AuthInputErrors errors;
    // The e-mail must contain both characters, wherever they stand; this is a quick check for
    // slips, not a full check of the address.
    if (!input.email.contains(QLatin1Char('@')) || !input.email.contains(QLatin1Char('.'))) {
        errors.email = QStringLiteral("请输入正确的邮箱地址");
    }
    // Six characters pass and five fail. Spaces count, since the password is not trimmed.
    if (input.password.size() < 6) {
        errors.password = QStringLiteral("密码至少需要 6 位");
    }
    if (!isLogin && input.name.isEmpty()) {
        errors.name = QStringLiteral("请输入昵称");
    }
    return errors;
}

QString authSubmitLabel(bool isLogin, bool busy) {
    if (busy) {
        return isLogin ? QStringLiteral("登录中...") : QStringLiteral("注册中...");
    }
    return isLogin ? QStringLiteral("登录") : QStringLiteral("注册");
}

QString authModeLine(bool isLogin) {
    return isLogin ? QStringLiteral("登录后继续使用")
                   : QStringLiteral("注册后即可开启试用并进入主界面");
}

QString authFooterLine(bool isLogin) {
    return isLogin ? QStringLiteral("同一账号可在多个设备上使用。")
                   : QStringLiteral("完成注册后会自动进入下一步。");
}

// --- Private widgets ----------------------------------------------------------------------------

namespace {

// A pill with a thin border and bold text, for the selling points in the hero card.
class FeatureChip : public QWidget {
public:
    explicit FeatureChip(const QString& text, QWidget* parent = nullptr)
        : QWidget(parent), _text(text) {
        // The font is set on the widget itself so that sizeHint() measures with the same font that
        // paintEvent() draws with; a painter starts out with its widget's font.
        setFont(appTheme().font(TextRole::LabelLarge, Weight::Bold));
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        setAccessibleName(text);
    }
    QString text() const { return _text; }
    QSize sizeHint() const override {
        const QFontMetrics metrics(font());
        // Leaves 14 units free on the left and right of the text and 7 above and below. The fixed
        // size policy makes this hint the chip's real size.
        return {metrics.horizontalAdvance(_text) + 28, metrics.height() + 14};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // A pen 1 wide is centred on its path, so the half-unit inset keeps the whole border
        // inside the widget instead of cutting off its outer half.
        const QRectF body = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setPen(QPen(palette::kChipBorder, 1));
        painter.setBrush(withOpacity(Qt::white, 0.85));
        // A radius of half the height turns both ends into half circles, whatever the font's
        // height.
        painter.drawRoundedRect(body, body.height() / 2, body.height() / 2);
        painter.setPen(palette::kInk);
        painter.drawText(rect(), Qt::AlignCenter, _text);
    }

private:
    QString _text;
};

// One segment of the mode switch: raised and white when it is the current mode, flat and grey
// otherwise.
class ModeButton : public QAbstractButton, public ShadowCaster {
public:
    ModeButton(const QString& text, QWidget* parent) : QAbstractButton(parent) {
        setText(text);
        setCheckable(true);
        // The two segments do not manage each other: AuthScreen::sync() checks one and unchecks
        // the other from the screen's mode, which stays the single source.
        setAutoExclusive(false);
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setFocusPolicy(Qt::StrongFocus);
        installFocusRingTracker();
    }
    QSize sizeHint() const override { return {120, 42}; }
    ShadowSpec shadowSpec() const override {
        if (!isChecked()) {
            // The flat segment casts nothing, but reports the same corner radius of 14 as the
            // raised one.
            return ShadowSpec{Qt::transparent, 0, {}, 14};
        }
        return ShadowSpec{palette::kShadowRaised, 10, QPointF(0, 3), 14};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const AppTheme& theme = appTheme();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (isChecked()) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(Qt::white);
            painter.drawRoundedRect(QRectF(rect()), 14, 14);
        }
        if (showsFocusRing(this)) {
            painter.setPen(QPen(withOpacity(palette::kAccent, 0.45), 1.2));
            painter.setBrush(Qt::NoBrush);
            // The ring lies 1 inside the segment's edge, so its radius is 13 instead of 14 to stay
            // parallel to the corner.
            painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 13, 13);
        }
        painter.setFont(
            theme.font(TextRole::LabelLarge, isChecked() ? Weight::Heavy : Weight::SemiBold));
        painter.setPen(isChecked() ? palette::kInk : palette::kMuted);
        painter.drawText(rect(), Qt::AlignCenter, text());
    }
};

// The grey track that holds the two mode segments and paints the raised one's shadow.
class ModeTrack : public QWidget, public ShadowPainter {
public:
    explicit ModeTrack(QWidget* parent = nullptr) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(palette::kTrack);
        // The radius of 18 is the segments' 14 plus the 4 of margin around them, which keeps the
        // inner and outer corners concentric.
        painter.drawRoundedRect(QRectF(rect()), 18, 18);
        // A widget cannot paint outside its own rectangle, so the segment's shadow falls to its
        // parent. It has to come after the track's fill, which would cover it; the segments are
        // painted later, on top of both.
        paintCasterShadows(this, painter);
    }
};

}  // namespace

// --- Screen -------------------------------------------------------------------------------------

AuthScreen::AuthScreen(core::SessionController& controller, SnackOverlay& snacks, QWidget* parent)
    : QWidget(parent), _controller(controller), _feedback(snacks, feedbackKindColour) {
    // Hero: what the product offers.
    auto* heroContent = new QWidget;
    auto* heroLayout = new QVBoxLayout(heroContent);
    heroLayout->setContentsMargins(0, 0, 0, 0);
    heroLayout->setSpacing(14);
    auto* chips = new QWidget;
    auto* chipFlow = new FlowLayout(chips, 8, 8);
    for (const QString& text : {QStringLiteral("3 天试用"), QStringLiteral("最多 3 台设备"),
                                QStringLiteral("支持 Android / Windows")}) {
        chipFlow->addWidget(new FeatureChip(text));
    }
    heroLayout->addWidget(chips);
    heroLayout->addWidget(
        makeLabel(QStringLiteral("登录后即可查看设备、套餐和地区，并在同一套界面内完成连接。"),
                  TextRole::BodyMedium, std::nullopt, palette::kInk));
    auto* hero = new HeroCard(QStringLiteral("简单、安全、开箱即用"),
                              QStringLiteral("一个账号即可在 Android 和 Windows 上同步使用。"),
                              nullptr, heroContent);

    // The form.
    auto* form = new Card(nullptr, QMargins(22, 24, 22, 22));
    QVBoxLayout* body = form->body();
    body->addWidget(makeLabel(QStringLiteral("quorvane"), TextRole::HeadlineMedium, Weight::Heavy,
                              palette::kInk));
    body->addSpacing(6);
    // The texts built here are those of login mode, matching the initial _isLogin; sync() replaces
    // them when the mode changes.
    _modeLine = makeLabel(authModeLine(true), TextRole::BodyMedium, std::nullopt, palette::kMuted);
    body->addWidget(_modeLine);
    body->addSpacing(18);

    auto* track = new ModeTrack;
    auto* trackLayout = new QHBoxLayout(track);
    trackLayout->setContentsMargins(4, 4, 4, 4);
    trackLayout->setSpacing(4);
    _loginModeButton = new ModeButton(QStringLiteral("登录"), track);
    _signupModeButton = new ModeButton(QStringLiteral("注册"), track);
    trackLayout->addWidget(_loginModeButton);
    trackLayout->addWidget(_signupModeButton);
    // clicked() comes from the user's mouse or keyboard, not from setChecked(), so sync() can set
    // the segments without ending up back in these handlers.
    connect(_loginModeButton, &QAbstractButton::clicked, this, [this] { setLoginMode(true); });
    connect(_signupModeButton, &QAbstractButton::clicked, this, [this] { setLoginMode(false); });
    body->addWidget(track);
    body->addSpacing(18);

    auto* fields = new QVBoxLayout;
    fields->setSpacing(12);
    _nameField = new TextField(QStringLiteral("昵称"));
    _emailField = new TextField(QStringLiteral("邮箱"));
    _emailField->setHint(QStringLiteral("name@example.com"));
    // These are hints for input methods and on-screen keyboards; what counts as an address is
    // decided in validateAuthInput().
    _emailField->editor()->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase);
    _passwordField = new TextField(QStringLiteral("密码"));
    _passwordField->setHint(QStringLiteral("至少 6 位"));
    _passwordField->setObscured(true);
    // The action key moves on; only the button submits.
    _nameField->setNextField(_emailField);
    // The order is nickname, e-mail, password. In login mode the nickname field is hidden, and the
    // chain simply starts at the e-mail.
    _emailField->setNextField(_passwordField);
    fields->addWidget(_nameField);
    fields->addWidget(_emailField);
    fields->addWidget(_passwordField);
    body->addLayout(fields);
    body->addSpacing(20);

    _submitButton = new FilledButton(authSubmitLabel(true, false));
    connect(_submitButton, &QAbstractButton::clicked, this, [this] { _submit(); });
    body->addWidget(_submitButton);
    body->addSpacing(14);
    _footerLine =
        makeLabel(authFooterLine(true), TextRole::BodySmall, std::nullopt, palette::kMuted);
    _footerLine->setAlignment(Qt::AlignHCenter);
    body->addWidget(_footerLine);

    // Each field is paired with its own error member. The members hold the truth and sync() copies
    // them into the fields, so an error changed without a sync() would not show.
    clearErrorOnEdit(_nameField, _nameError, this, [this] { sync(); });
    clearErrorOnEdit(_emailField, _emailError, this, [this] { sync(); });
    clearErrorOnEdit(_passwordField, _passwordError, this, [this] { sync(); });

    auto* column = new QWidget;
    auto* columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->setSpacing(18);
    columnLayout->addWidget(hero);
    columnLayout->addWidget(form);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Widgets created above without a parent get one when they are added to a layout or container,
    // so the screen owns the whole tree and nothing is deleted by hand.
    layout->addWidget(new AppBackdrop(centeredColumn(column, 430, QMargins(20, 24, 20, 24), true)));

    // The form is brought up to date before any message is shown. Passing this as the context ends
    // the connection with the screen.
    connect(&_controller, &core::SessionController::changed, this, [this] {
        sync();
        _handleControllerFeedback();
    });
    // Has to come after all fields, buttons and labels exist, because sync() uses every one of
    // those pointers without a check.
    sync();
    // The screen often arrives inside the notification that ended the session (signing out, a
    // session the service no longer accepts); the shell it replaced never got to say why.
    _feedback.showStanding(_controller.errorMessage(), _controller.noticeMessage());
}

// Qt ends the controller connection with the screen; the owned field values go with it.
AuthScreen::~AuthScreen() = default;

// Clicking the segment that is already current makes Qt uncheck it before clicked() arrives. The
// mode has not changed, but without the sync() in that branch neither segment would look chosen.
void AuthScreen::setLoginMode(bool isLogin) {
    if (isLogin == _isLogin) {
        sync();  // keeps the checked segment as it was
        return;
    }
    // Text already typed and errors already shown are left alone, so an e-mail entered for login
    // is still there after switching to sign-up.
    _isLogin = isLogin;
    sync();
}

void AuthScreen::sync() {
    const bool busy = _controller.isAuthenticating();
    _loginModeButton->setChecked(_isLogin);
    _signupModeButton->setChecked(!_isLogin);
    _modeLine->setText(authModeLine(_isLogin));
    _footerLine->setText(authFooterLine(_isLogin));
    // Hiding the field keeps its text. In login mode _submit() still reads it, but validation
    // ignores it and login() is not given it.
    _nameField->setVisible(!_isLogin);
    _nameField->setError(_nameError);
    _emailField->setError(_emailError);
    _passwordField->setError(_passwordError);
    _submitButton->setLabel(authSubmitLabel(_isLogin, busy));
    _submitButton->setBusy(busy);
    // The raised segment's shadow is painted by the track, outside the segment itself, so the
    // whole screen is repainted and not just the widgets that changed.
    update();
}

void AuthScreen::_submit() {
    // Focus is taken away only from a widget inside this screen; one focused elsewhere keeps it.
    if (QWidget* focused = QApplication::focusWidget();
        focused != nullptr && isAncestorOf(focused)) {
        focused->clearFocus();
    }
    _nameError.reset();
    _emailError.reset();
    _passwordError.reset();

    const AuthInput input =
        normalizeAuthInput(_nameField->text(), _emailField->text(), _passwordField->text());
    const AuthInputErrors errors = validateAuthInput(_isLogin, input);
    _nameError = errors.name;
    _emailError = errors.email;
    _passwordError = errors.password;
    // Runs before the validity check so that both outcomes show: new errors appear, and old ones
    // vanish when the input is now valid.
    sync();
    // With any error left nothing reaches the controller, and the user stays on the form with the
    // marked fields.
    if (!errors.isValid()) {
        return;
    }
    // The outcome comes back through the controller's notifications; the screen may be gone by
    // then, so nothing here waits for it.
    if (_isLogin) {
        (void)_controller.login(input.email, input.password);
    } else {
        (void)_controller.signup(input.email, input.name, input.password);
    }
}

// Called on each changed() notification, including those that bring no new text, so it relies on
// _feedback to leave out repeats.
void AuthScreen::_handleControllerFeedback() {
    (void)_feedback.show(_controller.errorMessage(), _controller.noticeMessage());
}

}  // namespace quorvane::ui
