/*
 * Provides in-memory replacements for the system services that the tunnel code works through:
 * proxy settings, connectivity probe, core processes, files, clock and TUN rights.
 * FakeTunnelPlatform builds them around one shared CallLog, to which they append text lines as
 * calls arrive, so a test can compare order across services. Tests steer the fakes through public
 * fields and read the recorded state back. The log, probe, core and clock guard their private
 * state with a mutex, while public fields are plain data that a test should set before another
 * thread uses the fake.
 */
#include "support/host/fake_tunnel_platform.h"

#include <utility>

namespace quorvane::testing {

namespace {

// The generic form uses forward slashes on both systems, so log entries compare equal:
// quorvane-home\bin\sing-box.exe is logged as quorvane-home/bin/sing-box.exe. The UTF-8 string has
// char8_t elements and must be copied into a plain std::string.
std::string PathText(const std::filesystem::path& path) {
    const auto text = path.generic_u8string();
    return std::string(text.begin(), text.end());
}

// The handler's handle to a fake core; the core itself outlives it for the test to inspect.
class CoreHandle final : public tunnel::CoreProcess {
public:
    // Shares ownership with the launcher's list. Destroying the handle does not stop the core, so
    // a stop count above zero means that stop() was really called.
    explicit CoreHandle(std::shared_ptr<FakeCoreProcess> core) : _core(std::move(core)) {}

    std::uint32_t processId() const override { return _core->processId(); }
    bool isRunning() override { return _core->isRunning(); }
    void stop(std::chrono::milliseconds wait) override { _core->stop(wait); }

private:
    std::shared_ptr<FakeCoreProcess> _core;
};

}  // namespace

void CallLog::add(std::string entry) {
    std::lock_guard lock(_mutex);
    _entries.push_back(std::move(entry));
}

std::vector<std::string> CallLog::entries() const {
    std::lock_guard lock(_mutex);
    return _entries;
}

std::vector<std::string> CallLog::entriesStartingWith(
    std::initializer_list<std::string_view> prefixes) const {
    std::vector<std::string> found;
    // entries() returns a copy taken under the lock, so the filtering runs unlocked and other
    // threads can go on logging.
    for (const auto& entry : entries()) {
        for (const auto prefix : prefixes) {
            if (std::string_view(entry).starts_with(prefix)) {
                found.push_back(entry);
                // One match is enough; without the break, an entry matching both "settings" and
                // "settings.write" would be listed twice.
                break;
            }
        }
    }
    return found;
}

void CallLog::clear() {
    std::lock_guard lock(_mutex);
    _entries.clear();
}

FakeInternetSettings::FakeInternetSettings(std::shared_ptr<CallLog> log) : _log(std::move(log)) {}

bool FakeInternetSettings::open() {
    // A refused open is logged with its own text and leaves isOpen() as it was.
    if (failOpen) {
        _log->add("settings.open failed");
        return false;
    }
    _log->add("settings.open");
    _open = true;
    return true;
}

void FakeInternetSettings::writeNumber(std::string_view name, std::uint32_t value) {
    _log->add("settings.write " + std::string(name) + "=" + std::to_string(value));
    numbers[std::string(name)] = value;
}

void FakeInternetSettings::writeText(std::string_view name, std::string_view value) {
    _log->add("settings.write " + std::string(name) + "=" + std::string(value));
    texts[std::string(name)] = std::string(value);
}

std::optional<std::string> FakeInternetSettings::readText(std::string_view name) {
    _log->add("settings.read " + std::string(name));
    const auto found = texts.find(name);
    // A name never written gives nullopt, which differs from a stored empty text.
    if (found == texts.end()) {
        return std::nullopt;
    }
    return found->second;
}

std::optional<std::uint32_t> FakeInternetSettings::readNumber(std::string_view name) {
    _log->add("settings.read " + std::string(name));
    const auto found = numbers.find(name);
    if (found == numbers.end()) {
        return std::nullopt;
    }
    return found->second;
}

void FakeInternetSettings::close() {
    _log->add("settings.close");
    _open = false;
}

void FakeInternetSettings::notifySettingsChanged() {
    _log->add("settings.notify changed");
}

void FakeInternetSettings::notifyRefresh() {
    _log->add("settings.notify refresh");
}

// Looks in the map directly instead of through readNumber(), so a test's check adds no entry to
// the log. A missing value, or one other than 1, counts as off.
bool FakeInternetSettings::proxyEnabled() const {
    const auto found = numbers.find("ProxyEnable");
    return found != numbers.end() && found->second == 1;
}

FakeConnectivityProbe::FakeConnectivityProbe(std::shared_ptr<CallLog> log) : _log(std::move(log)) {}

bool FakeConnectivityProbe::attempt() {
    _log->add("probe.attempt");
    std::unique_lock lock(_mutex);
    // The attempt is counted and announced before its answer is chosen, so waitForAttempt() wakes
    // even when this call goes on to block.
    ++_attempts;
    _changed.notify_all();
    // Interruption is permanent and is tested first: later attempts fail at once and take nothing
    // from the script.
    if (_interrupted) {
        return false;
    }
    if (blockUntilInterrupted) {
        // Waiting releases the mutex, which lets interrupt() take it and set the flag. The
        // predicate also ignores the wake-ups sent by other attempts.
        _changed.wait(lock, [this] { return _interrupted; });
        return false;
    }
    // Each answer is used once: a script of false, true gives false, then true, then defaultResult
    // from the third attempt on.
    if (!script.empty()) {
        const bool result = script.front();
        script.pop_front();
        return result;
    }
    return defaultResult;
}

void FakeConnectivityProbe::interrupt() {
    std::lock_guard lock(_mutex);
    _interrupted = true;
    _changed.notify_all();
}

int FakeConnectivityProbe::attempts() const {
    std::lock_guard lock(_mutex);
    return _attempts;
}

bool FakeConnectivityProbe::interrupted() const {
    std::lock_guard lock(_mutex);
    return _interrupted;
}

bool FakeConnectivityProbe::waitForAttempt(std::chrono::milliseconds limit) const {
    std::unique_lock lock(_mutex);
    // The count is never reset, so this returns true at once if an attempt was made earlier in the
    // probe's life.
    return _changed.wait_for(lock, limit, [this] { return _attempts > 0; });
}

FakeCoreProcess::FakeCoreProcess(std::shared_ptr<CallLog> log, std::uint32_t id, bool running)
    : _log(std::move(log)), _id(id), _running(running) {}

bool FakeCoreProcess::isRunning() {
    std::lock_guard lock(_mutex);
    return _running;
}

// Ends at once; the wait is only recorded for lastStopWait(). Repeated stops are each logged and
// counted, even when the core is no longer running.
void FakeCoreProcess::stop(std::chrono::milliseconds wait) {
    _log->add("core.stop " + std::to_string(_id));
    std::lock_guard lock(_mutex);
    _running = false;
    ++_stopCount;
    _lastStopWait = wait;
}

// Leaves the log and the stop count untouched, so a test can tell a core that died from one that
// was stopped.
void FakeCoreProcess::die() {
    std::lock_guard lock(_mutex);
    _running = false;
}

bool FakeCoreProcess::running() const {
    std::lock_guard lock(_mutex);
    return _running;
}

int FakeCoreProcess::stopCount() const {
    std::lock_guard lock(_mutex);
    return _stopCount;
}

std::chrono::milliseconds FakeCoreProcess::lastStopWait() const {
    std::lock_guard lock(_mutex);
    return _lastStopWait;
}

FakeProcessLauncher::FakeProcessLauncher(std::shared_ptr<CallLog> log) : _log(std::move(log)) {}

std::unique_ptr<tunnel::CoreProcess> FakeProcessLauncher::start(
    const tunnel::CoreCommand& command) {
    _log->add("core.start " + command.commandLine);
    // Recorded before the failure check, so commands also holds starts that failed and can be
    // longer than cores.
    commands.push_back(command);
    if (failStart) {
        return nullptr;
    }
    // Ids follow the number of cores made, not the number of tries: after one failed start, the
    // next successful one still gets id 1.
    auto core = std::make_shared<FakeCoreProcess>(
        _log, static_cast<std::uint32_t>(cores.size() + 1), !nextExitsImmediately);
    // Applies to one core only. A failed start returns earlier and leaves the flag set for the
    // next try.
    nextExitsImmediately = false;
    cores.push_back(core);
    return std::make_unique<CoreHandle>(core);
}

std::shared_ptr<FakeCoreProcess> FakeProcessLauncher::lastCore() const {
    return cores.empty() ? nullptr : cores.back();
}

FakeFileSystem::FakeFileSystem(std::shared_ptr<CallLog> log,
                               std::filesystem::path executableDirectory)
    : _log(std::move(log)), _executableDirectory(std::move(executableDirectory)) {}

bool FakeFileSystem::exists(const std::filesystem::path& path) {
    // present lists paths that exist without content, and files holds what was written; either one
    // makes a path exist.
    return present.contains(path) || files.contains(path);
}

bool FakeFileSystem::writePrivateFile(const std::filesystem::path& path, std::string_view bytes) {
    _log->add("files.write " + PathText(path));
    // A failed write is still logged and keeps any earlier content of the path.
    if (failWrite) {
        return false;
    }
    files[path] = std::string(bytes);
    return true;
}

bool FakeFileSystem::removeFile(const std::filesystem::path& path) {
    _log->add("files.remove " + PathText(path));
    // Both collections must drop the path, or exists() would still find it. Removing an absent
    // path also succeeds.
    files.erase(path);
    present.erase(path);
    return true;
}

// Starts at a fixed moment, 2024-05-06 07:08:09 UTC, so times derived from the clock are the same
// in each run.
FakeClock::FakeClock(std::shared_ptr<CallLog> log)
    : _log(std::move(log)),
      _now(std::chrono::sys_days{std::chrono::year{2024} / 5 / 6} + std::chrono::hours{7} +
           std::chrono::minutes{8} + std::chrono::seconds{9}) {}

std::chrono::system_clock::time_point FakeClock::now() const {
    std::lock_guard lock(_mutex);
    return _now;
}

bool FakeClock::sleepFor(std::chrono::milliseconds duration) {
    _log->add("clock.sleep " + std::to_string(duration.count()));
    std::lock_guard lock(_mutex);
    // The pause is recorded even after an interrupt, but then time stands still and the caller
    // gets false. Before that, a 500 ms pause moves now() on by 500 ms without waiting.
    _sleeps.push_back(duration);
    if (_interrupted) {
        return false;
    }
    _now += duration;
    return true;
}

void FakeClock::interrupt() {
    std::lock_guard lock(_mutex);
    _interrupted = true;
}

void FakeClock::set(std::chrono::system_clock::time_point time) {
    std::lock_guard lock(_mutex);
    _now = time;
}

// Moves time without adding to sleeps(), so that list holds only pauses asked for through
// sleepFor().
void FakeClock::advance(std::chrono::milliseconds duration) {
    std::lock_guard lock(_mutex);
    _now += duration;
}

std::vector<std::chrono::milliseconds> FakeClock::sleeps() const {
    std::lock_guard lock(_mutex);
    return _sleeps;
}

FakeTunAccess::FakeTunAccess(std::shared_ptr<CallLog> log) : _log(std::move(log)) {}

tunnel::TunAccess FakeTunAccess::check(const std::filesystem::path& coreExecutable) {
    _log->add("tun.check " + PathText(coreExecutable));
    return access;
}

tunnel::TunGrantResult FakeTunAccess::grant(const std::filesystem::path& coreExecutable) {
    _log->add("tun.grant " + PathText(coreExecutable));
    // Only these two outcomes change what check() answers next; after another outcome the earlier
    // access stays.
    if (grantResult.outcome == tunnel::TunGrantOutcome::Granted ||
        grantResult.outcome == tunnel::TunGrantOutcome::Relaunched) {
        access = afterGrant;
    }
    return grantResult;
}

// The log has to be built first because each fake copies its pointer, and members are initialised
// in declaration order. The directory is copied, not moved, as the body still needs it.
FakeTunnelPlatform::FakeTunnelPlatform(std::filesystem::path executableDirectory)
    : log(std::make_shared<CallLog>()),
      settings(std::make_shared<FakeInternetSettings>(log)),
      probe(std::make_shared<FakeConnectivityProbe>(log)),
      launcher(std::make_shared<FakeProcessLauncher>(log)),
      files(std::make_shared<FakeFileSystem>(log, executableDirectory)),
      clock(std::make_shared<FakeClock>(log)),
      tunAccess(std::make_shared<FakeTunAccess>(log)) {
    // Both file names are present, so a lookup by either name succeeds whichever system the tests
    // run on.
    files->present.insert(executableDirectory / "bin" / "sing-box");
    files->present.insert(executableDirectory / "bin" / "sing-box.exe");
}

tunnel::TunnelPlatform FakeTunnelPlatform::platform() const {
    return tunnel::TunnelPlatform{settings, probe, launcher, files, clock, tunAccess};
}

}  // namespace quorvane::testing
