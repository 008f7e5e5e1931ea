/*
 * Keeps the desktop preferences in step between memory, the preferences store and the host window,
 * and mirrors the system's login entry. load() fills this state once, and the setters do nothing
 * until it has finished. A preference setter changes the value first, emits changed(), then awaits
 * _save() and puts the old value back if the write failed. Code that resumes after a wait checks a
 * QPointer to the controller and then _disposed, since the object may have gone or been disposed
 * of meanwhile.
 */
#include "core/desktop_controller.h"

#include <QCoreApplication>
#include <QPointer>
#include <exception>

#include <nlohmann/json.hpp>

#include "core/desktop_controller/window_bridge.h"
#include "core/failure_texts.h"

namespace quorvane::core {

namespace {

using Json = nlohmann::ordered_json;

// Fire and forget: the host may be missing (tests, a library run without a host) or gone.
QCoro::Task<void> ignoringFailure(QCoro::Task<void> call) {
    // The task is taken by value so that it lives in this coroutine's frame; callers drop the
    // returned task at once and a reference would dangle.
    try {
        co_await std::move(call);
    } catch (const std::exception&) {
    }
}

}  // namespace

QString DesktopPreferences::toJson() const {
    Json json;
    json["autoConnect"] = autoConnect;
    json["hideToTray"] = hideToTray;
    json["autoReconnect"] = autoReconnect;
    json["blockOnDrop"] = blockOnDrop;
    json["trayHintShown"] = trayHintShown;
    return QString::fromStdString(json.dump());
}

std::optional<DesktopPreferences> DesktopPreferences::fromJson(const QString& text) {
    // With exceptions turned off, malformed text gives a discarded value, which is not an object
    // and so ends in none below.
    const Json json = Json::parse(text.toStdString(), nullptr, false);
    if (!json.is_object()) {
        return std::nullopt;
    }
    DesktopPreferences preferences;
    // A field of the wrong type counts as missing: {"autoConnect":1,"hideToTray":true} leaves
    // autoConnect false, sets hideToTray and keeps autoReconnect at its default, true.
    auto flag = [&json](const char* key, bool& field) {
        if (const auto it = json.find(key); it != json.end() && it->is_boolean()) {
            field = it->get<bool>();
        }
    };
    flag("autoConnect", preferences.autoConnect);
    flag("hideToTray", preferences.hideToTray);
    flag("autoReconnect", preferences.autoReconnect);
    flag("blockOnDrop", preferences.blockOnDrop);
    flag("trayHintShown", preferences.trayHintShown);
    return preferences;
}

// The bridge is built from _options, not from the moved-from parameter, which relies on _options
// being declared before _bridge.
DesktopController::DesktopController(DesktopControllerOptions options, QObject* parent)
    : QObject(parent),
      _options(std::move(options)),
      _bridge(std::make_unique<WindowBridge>(_options.messenger)) {
    connect(_bridge.get(), &WindowBridge::hiddenToTray, this, &DesktopController::hiddenToTray);
}

// Defined here because the header only forward-declares WindowBridge, and unique_ptr needs the
// complete type to delete it.
DesktopController::~DesktopController() = default;

QCoro::Task<void> DesktopController::load() {
    // A second call returns at once, even while the first is still reading; it does not wait for
    // that one to finish.
    if (_loaded || _loading) {
        co_return;
    }
    _loading = true;
    QPointer<DesktopController> self(this);
    std::optional<QString> stored;
    if (_options.store) {
        try {
            auto pending = _options.store->read(QString::fromLatin1(DesktopPreferences::kKey));
            stored = co_await std::move(pending);
        } catch (const std::exception&) {
            // The defaults (everything off) are the safe reading of a store that fails.
        }
    }
    // The order matters: _disposed is a member and may be read only once self shows that the
    // object still exists.
    if (!self || _disposed) {
        co_return;
    }
    if (stored.has_value()) {
        // Stored text that is not a JSON object is treated like an empty store, so loading still
        // completes.
        _preferences = DesktopPreferences::fromJson(*stored).value_or(DesktopPreferences{});
    }
    _readAutostart();
    // An entry that starts another copy of the program (moved, or installed elsewhere since)
    // would start nothing or the wrong one: it is brought to this copy. One the user removed
    // stays removed.
    if (_autostartEnabled && _options.autostart && !_options.programPath.isEmpty()) {
        const std::string program = _options.programPath.toStdString();
        try {
            if (_options.autostart->command() != _options.autostart->commandFor(program)) {
                _options.autostart->write(program);
            }
        } catch (const platform::AutostartError&) {
            // The failure is only noted here; loading goes on, and the changed() at the end makes
            // it known.
            _fail(showFailure(std::current_exception(), FailureSite::LoginEntryUpdate));
        }
    }
    // Both flags are settled before changed() goes out, so a listener that reacts to it sees
    // isLoaded() and can already use the setters.
    _loading = false;
    _loaded = true;
    _configureHost();
    emit changed();
}

void DesktopController::refreshAutostart() {
    // The entry is read even before loading is done, but the signal is held back then, because
    // load() emits its own.
    if (_readAutostart() && _loaded) {
        emit changed();
    }
}

// Compares the state before and after the read, so a caller can stay silent when nothing moved. A
// successful read clears an earlier problem; a failed one counts as no entry.
bool DesktopController::_readAutostart() {
    if (!_options.autostart) {
        return false;
    }
    const bool enabledBefore = _autostartEnabled;
    const auto problemBefore = _autostartProblem;
    try {
        _autostartEnabled = _options.autostart->command().has_value();
        _autostartProblem.reset();
    } catch (const platform::AutostartError&) {
        _autostartEnabled = false;
        // Read again at every visit of the settings page: recorded only when it changes.
        const FailureDescription problem =
            describeFailure(std::current_exception(), FailureSite::LoginEntryRead);
        // The first failure differs from the empty problem and is recorded; the same text at the
        // next read is not, while a different text is recorded again.
        if (problemBefore != problem.text) {
            FailureLog::shared().record(FailureSite::LoginEntryRead, problem);
        }
        _autostartProblem = problem.text;
    }
    return enabledBefore != _autostartEnabled || problemBefore != _autostartProblem;
}

void DesktopController::setAutostart(bool enabled) {
    if (!_loaded || !_options.autostart || _disposed) {
        return;
    }
    try {
        if (enabled) {
            _options.autostart->write(_options.programPath.toStdString());
        } else {
            _options.autostart->remove();
        }
    } catch (const platform::AutostartError&) {
        _fail(showFailure(std::current_exception(),
                          enabled ? FailureSite::LoginEntryOn : FailureSite::LoginEntryOff));
    }
    // Whatever happened, the switch shows what the system now holds.
    _readAutostart();
    // Emitted without asking whether the entry changed: after a failed write it may be as before,
    // yet there is a new error to show and a switch to set back.
    emit changed();
}

QCoro::Task<void> DesktopController::setAutoConnect(bool enabled) {
    auto setting = _setFlag(&DesktopPreferences::autoConnect, enabled);
    co_await std::move(setting);
}

QCoro::Task<void> DesktopController::setAutoReconnect(bool enabled) {
    auto setting = _setFlag(&DesktopPreferences::autoReconnect, enabled);
    co_await std::move(setting);
}

QCoro::Task<void> DesktopController::setBlockOnDrop(bool enabled) {
    auto setting = _setFlag(&DesktopPreferences::blockOnDrop, enabled);
    co_await std::move(setting);
}

// The pointer to member lets one routine serve each switch that needs nothing but storing;
// hideToTray has its own because the host must hear of it too.
QCoro::Task<void> DesktopController::_setFlag(bool DesktopPreferences::*flag, bool enabled) {
    if (!_loaded || _disposed || _preferences.*flag == enabled) {
        co_return;
    }
    QPointer<DesktopController> self(this);
    _preferences.*flag = enabled;
    emit changed();
    const bool saved = co_await _save();
    if (!saved && self && !_disposed) {
        // The check at the top proved that the flag differed from enabled, so its negation is the
        // earlier value.
        _preferences.*flag = !enabled;
        emit changed();
    }
}

QCoro::Task<void> DesktopController::setHideToTray(bool enabled) {
    if (!_loaded || _disposed || _preferences.hideToTray == enabled) {
        co_return;
    }
    QPointer<DesktopController> self(this);
    // The host hears at once, so a close right after the click already does what the switch
    // shows.
    _preferences.hideToTray = enabled;
    _configureHost();
    emit changed();
    const bool saved = co_await _save();
    if (!saved && self && !_disposed) {
        _preferences.hideToTray = !enabled;
        // The host was already told the new value, so it has to be told again when the switch goes
        // back.
        _configureHost();
        emit changed();
    }
}

bool DesktopController::takeTrayHint() {
    if (_preferences.trayHintShown || _disposed) {
        return false;
    }
    // Set before the write starts, so a second call gets false even while the write is pending.
    // The write does not go through _save(), so it neither counts in isSaving() nor sets an error.
    _preferences.trayHintShown = true;
    // Should the write fail, the hint comes once more at a later start; no need to say so.
    if (_options.store) {
        (void)ignoringFailure(_options.store->write(QString::fromLatin1(DesktopPreferences::kKey),
                                                    _preferences.toJson()));
    }
    return true;
}

void DesktopController::showWindow() {
    (void)ignoringFailure(_bridge->show());
}

void DesktopController::quit() {
    if (_options.messenger == nullptr) {
        QCoreApplication::quit();
        return;
    }
    // The lambda captures nothing on purpose: the coroutine can outlive this function and the
    // closure with it, while the parameter stays in the coroutine's frame.
    auto ask = [](QCoro::Task<void> call) -> QCoro::Task<void> {
        try {
            co_await std::move(call);
        } catch (const std::exception&) {
            // No host answers: end what runs here, which is all there is.
            QCoreApplication::quit();
        }
    };
    (void)ask(_bridge->quit());
}

void DesktopController::dispose() {
    // Coroutines still waiting see this flag when they resume and stop before they touch the state
    // or emit.
    _disposed = true;
    disconnect(this, nullptr, nullptr, nullptr);
}

QCoro::Task<bool> DesktopController::_save() {
    if (!_options.store) {
        // Without a store the change counts as saved, so it holds for this run and is not put
        // back.
        co_return true;
    }
    QPointer<DesktopController> self(this);
    // A counter rather than a flag, because saves can overlap: with two under way, isSaving()
    // stays true until the second has ended.
    ++_saving;
    bool saved = true;
    try {
        // The JSON is made when the write is started, so a change made during the wait is not part
        // of it and needs its own save.
        auto pending = _options.store->write(QString::fromLatin1(DesktopPreferences::kKey),
                                             _preferences.toJson());
        co_await std::move(pending);
    } catch (const std::exception&) {
        saved = false;
    }
    if (!self || _disposed) {
        co_return saved;
    }
    --_saving;
    if (!saved) {
        _fail(QStringLiteral("设置保存失败，请稍后重试。"));
    }
    // Announces both the end of the saving state and a possible error; a setter that then restores
    // its value emits once more.
    emit changed();
    co_return saved;
}

// Sends hidesOnClose() rather than the bare preference: with hideToTray on but no tray, the host
// is told false, so the window cannot vanish with no icon to bring it back.
void DesktopController::_configureHost() {
    (void)ignoringFailure(_bridge->configure(hidesOnClose()));
}

// Does not emit, so callers must let changed() follow. The count rises even when the text is the
// same as last time.
void DesktopController::_fail(const QString& message) {
    _errorMessage = message;
    ++_failureCount;
}

}  // namespace quorvane::core
