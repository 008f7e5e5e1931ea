/*
 * Connects UI tests to a session controller that needs no real account service, and reads back
 * what widgets show. The fixture passes its service, store and protection through
 * controllerOptions, which wraps the store and protection into one session storage. A stored
 * sign-in goes into that same store.
 */
#include "ui_test_support.h"

#include <QDir>
#include <QLabel>
#include <QPixmap>

namespace quorvane::testing {

QString saveScreenshot(QWidget* widget, const QString& name) {
    // QPixmap::save does not create missing folders.
    QDir().mkpath(QStringLiteral(QUORVANE_SCREENSHOT_DIR));
    const QString path = QDir(QStringLiteral(QUORVANE_SCREENSHOT_DIR)).filePath(name + ".png");
    widget->grab().save(path);
    return path;
}

void storeSignIn(InMemoryPreferencesStore& store) {
    // Sealed first, because the storage from controllerOptions is given fake protection too.
    store.values.insert(QStringLiteral("quorvane.session"),
                        FakeDataProtection::seal(QByteArray::fromStdString(
                            sessionJson(QStringLiteral("A1"), QStringLiteral("R1")).dump())));
}

core::SessionControllerOptions controllerOptions(ScriptedAccountService& service,
                                                 std::shared_ptr<InMemoryPreferencesStore> store,
                                                 std::shared_ptr<FakeDataProtection> protection) {
    core::SessionControllerOptions options;
    options.apiClient =
        std::make_shared<core::ApiClient>(service.baseUrl(), std::chrono::seconds(3),
                                          std::chrono::seconds(3), std::chrono::seconds(3));
    options.storage = std::make_shared<core::SessionStorage>(
        std::make_shared<core::PreferencesSessionStorageBackend>(std::move(store)),
        std::move(protection));
    options.signOutRetryDelay = std::chrono::milliseconds(1);
    return options;
}

ControllerFixture::ControllerFixture()
    : controller(std::make_unique<core::SessionController>(
          controllerOptions(service, store, protection))) {}

ControllerFixture::~ControllerFixture() {
    // Members are destroyed after this body, so the controller is gone while its service still
    // exists.
    controller->dispose();
    controller.reset();
}

QStringList visibleTexts(QWidget* root) {
    QStringList texts;
    for (QLabel* label : root->findChildren<QLabel*>()) {
        // Asks whether the label would show if root were shown, so root itself may still be
        // hidden.
        if (label->isVisibleTo(root) && !label->text().isEmpty()) {
            texts.append(label->text());
        }
    }
    return texts;
}

}  // namespace quorvane::testing
