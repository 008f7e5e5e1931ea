// Plays one run of the application's sign-in storage on the real preferences file and the
// platform's data protection, in a process of its own so a test can choose its environment
// (with or without a Secret Service on the session bus).
//
//   sign_in_helper save <preferences file> <data folder>     stores the sample sign-in
//   sign_in_helper restore <preferences file> <data folder>  exits 0 when it opens again
//
// Prints the key's source on the first line. Exit codes: 0 done, 2 usage, 3 nothing restored
// (or another sign-in), 4 a failure.
#include <QCoreApplication>
#include <QTextStream>

#include <exception>
#include <iostream>

#include "core/session_storage.h"
#include "engine/platform/linux/secret_box_data_protection.h"
#include "engine/platform/settings_preferences_store.h"
#include "support/qt/task_waiter.h"

namespace {

using namespace quorvane;

core::AuthSession sampleSignIn() {
    return core::AuthSession::fromJson(core::Json::parse(R"({
        "accessToken": "quorvane-access-token-in-the-clear",
        "refreshToken": "quorvane-refresh-token-in-the-clear",
        "user": {"id": "u-1", "email": "lin@example.com", "name": "Lin"}})"));
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 4) {
        std::cerr << "usage: sign_in_helper save|restore <preferences file> <data folder>\n";
        return 2;
    }
    const QString action = QString::fromLocal8Bit(argv[1]);
    auto store =
        std::make_shared<platform::SettingsPreferencesStore>(QString::fromLocal8Bit(argv[2]));
    auto protection = platform::createPlatformDataProtection(QString::fromLocal8Bit(argv[3]));
    core::SessionStorage storage(std::make_shared<core::PreferencesSessionStorageBackend>(store),
                                 protection);
    const auto describe = [&] {
        const auto* box = dynamic_cast<platform::SecretBoxDataProtection*>(protection.get());
        std::cout << (box ? box->keySourceDescription().toStdString() : std::string("?")) << "\n";
    };
    try {
        if (action == QStringLiteral("save")) {
            testing::waitForTask(storage.save(sampleSignIn()));
            describe();
            return 0;
        }
        if (action == QStringLiteral("restore")) {
            const std::optional<core::AuthSession> restored =
                testing::waitForTask(storage.restore());
            describe();
            return restored && restored->toJson() == sampleSignIn().toJson() ? 0 : 3;
        }
    } catch (const std::exception& error) {
        std::cerr << "sign_in_helper: " << error.what() << "\n";
        return 4;
    }
    return 2;
}
