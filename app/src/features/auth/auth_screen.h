#pragma once

#include <QString>
#include <QWidget>
#include <optional>

#include "widgets/controller_feedback.h"

class QAbstractButton;
class QLabel;

namespace quorvane::core {
class SessionController;
}

namespace quorvane::ui {

class FilledButton;
class SnackOverlay;
class TextField;

// What the form sends once it passes the local checks: e-mail and nickname trimmed, the
// password exactly as typed.
struct AuthInput {
    QString email;
    QString password;
    QString name;
    bool operator==(const AuthInput&) const = default;
};

struct AuthInputErrors {
    std::optional<QString> name;
    std::optional<QString> email;
    std::optional<QString> password;
    bool isValid() const { return !name && !email && !password; }
    bool operator==(const AuthInputErrors&) const = default;
};

AuthInput normalizeAuthInput(const QString& name, const QString& email, const QString& password);
// Every rule is checked, so several errors can show at once; the nickname only counts when
// signing up.
AuthInputErrors validateAuthInput(bool isLogin, const AuthInput& input);

QString authSubmitLabel(bool isLogin, bool busy);
QString authModeLine(bool isLogin);
QString authFooterLine(bool isLogin);

// The screen shown while nobody is signed in: sign in with e-mail and password, or create an
// account with a nickname as well. It checks the input, hands it to the session controller and
// reports the controller's results as coloured snack messages; the root replaces it once a
// session exists.
class AuthScreen : public QWidget {
    Q_OBJECT
public:
    AuthScreen(core::SessionController& controller, SnackOverlay& snacks,
               QWidget* parent = nullptr);
    ~AuthScreen() override;

    bool isLoginMode() const { return _isLogin; }

    TextField* nameField() const { return _nameField; }
    TextField* emailField() const { return _emailField; }
    TextField* passwordField() const { return _passwordField; }
    FilledButton* submitButton() const { return _submitButton; }
    QAbstractButton* loginModeButton() const { return _loginModeButton; }
    QAbstractButton* signupModeButton() const { return _signupModeButton; }
    QLabel* modeLine() const { return _modeLine; }
    QLabel* footerLine() const { return _footerLine; }

    // Sets every text, visibility and enabled state from the mode, the errors and the
    // controller.
    void sync();

private:
    void setLoginMode(bool isLogin);
    void _submit();
    void _handleControllerFeedback();

    core::SessionController& _controller;
    // Remembers the last text shown, so a repeated error is not shown twice.
    ControllerFeedback _feedback;

    bool _isLogin = true;
    std::optional<QString> _emailError;
    std::optional<QString> _passwordError;
    std::optional<QString> _nameError;

    TextField* _nameField = nullptr;
    TextField* _emailField = nullptr;
    TextField* _passwordField = nullptr;
    FilledButton* _submitButton = nullptr;
    QAbstractButton* _loginModeButton = nullptr;
    QAbstractButton* _signupModeButton = nullptr;
    QLabel* _modeLine = nullptr;
    QLabel* _footerLine = nullptr;
};

}  // namespace quorvane::ui
