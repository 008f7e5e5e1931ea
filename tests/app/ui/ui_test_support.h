#pragma once

#include <QString>
#include <QWidget>
#include <memory>

#include "scripted_account_service.h"

namespace quorvane::testing {

// Saves what a widget shows as a PNG in the build's screenshot folder and returns its path.
QString saveScreenshot(QWidget* widget, const QString& name);

// The options of a session controller on the scripted service, an in-memory store and fake
// protection, with short step limits so calls left running by a test end soon after it.
core::SessionControllerOptions controllerOptions(ScriptedAccountService& service,
                                                 std::shared_ptr<InMemoryPreferencesStore> store,
                                                 std::shared_ptr<FakeDataProtection> protection);

// A sign-in stored by an earlier run (tokens A1 and R1, sealed with the fake protection), which
// the next session controller on `store` restores.
void storeSignIn(InMemoryPreferencesStore& store);

// A session controller on the scripted service.
struct ControllerFixture {
    ControllerFixture();
    ~ControllerFixture();

    ScriptedAccountService service;
    std::shared_ptr<InMemoryPreferencesStore> store = std::make_shared<InMemoryPreferencesStore>();
    std::shared_ptr<FakeDataProtection> protection = std::make_shared<FakeDataProtection>();
    std::unique_ptr<core::SessionController> controller;
};

// Finds the text of every visible label below a widget, in layout order.
QStringList visibleTexts(QWidget* root);

}  // namespace quorvane::testing
