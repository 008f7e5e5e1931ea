#include "support/host/fake_tunnel_platform.h"

#include <utility>

namespace quorvane::testing {

namespace {

std::string PathText(const std::filesystem::path& path) {
    const auto text = path.generic_u8string();
    return std::string(text.begin(), text.end());
}

// The handler's handle to a fake core; the core itself outlives it for the test to inspect.
class CoreHandle final : public tunnel::CoreProcess {
public:
    explicit CoreHandle(std::shared_ptr<FakeCoreProcess> core) : core_(std::move(core)) {}

    std::uint32_t processId() const override { return core_->processId(); }
    bool isRunning() override { return core_->isRunning(); }
    void stop(std::chrono::milliseconds wait) override { core_->stop(wait); }

private:
    std::shared_ptr<FakeCoreProcess> core_;
};

}  // namespace

void CallLog::add(std::string entry) {
    std::lock_guard lock(mutex_);
    entries_.push_back(std::move(entry));
}

std::vector<std::string> CallLog::entries() const {
    std::lock_guard lock(mutex_);
    return entries_;
}

std::vector<std::string> CallLog::entriesStartingWith(
    std::initializer_list<std::string_view> prefixes) const {
    std::vector<std::string> found;
    for (const auto& entry : entries()) {
        for (const auto prefix : prefixes) {
            if (std::string_view(entry).starts_with(prefix)) {
                found.push_back(entry);
                break;
            }
        }
    }
    return found;
}

void CallLog::clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
}

FakeInternetSettings::FakeInternetSettings(std::shared_ptr<CallLog> log) : log_(std::move(log)) {}

bool FakeInternetSettings::open() {
    if (failOpen) {
        log_->add("settings.open failed");
        return false;
    }
    log_->add("settings.open");
    open_ = true;
    return true;
}

void FakeInternetSettings::writeNumber(std::string_view name, std::uint32_t value) {
    log_->add("settings.write " + std::string(name) + "=" + std::to_string(value));
    numbers[std::string(name)] = value;
}

void FakeInternetSettings::writeText(std::string_view name, std::string_view value) {
    log_->add("settings.write " + std::string(name) + "=" + std::string(value));
    texts[std::string(name)] = std::string(value);
}

std::optional<std::string> FakeInternetSettings::readText(std::string_view name) {
    log_->add("settings.read " + std::string(name));
    const auto found = texts.find(name);
    if (found == texts.end()) {
        return std::nullopt;
    }
    return found->second;
}

void FakeInternetSettings::close() {
    log_->add("settings.close");
    open_ = false;
}

void FakeInternetSettings::notifySettingsChanged() {
    log_->add("settings.notify changed");
}

void FakeInternetSettings::notifyRefresh() {
    log_->add("settings.notify refresh");
}

bool FakeInternetSettings::proxyEnabled() const {
    const auto found = numbers.find("ProxyEnable");
    return found != numbers.end() && found->second == 1;
}

FakeConnectivityProbe::FakeConnectivityProbe(std::shared_ptr<CallLog> log) : log_(std::move(log)) {}

bool FakeConnectivityProbe::attempt() {
    log_->add("probe.attempt");
    std::unique_lock lock(mutex_);
    ++attempts_;
    changed_.notify_all();
    if (interrupted_) {
        return false;
    }
    if (blockUntilInterrupted) {
        changed_.wait(lock, [this] { return interrupted_; });
        return false;
    }
    if (!script.empty()) {
        const bool result = script.front();
        script.pop_front();
        return result;
    }
    return defaultResult;
}

void FakeConnectivityProbe::interrupt() {
    std::lock_guard lock(mutex_);
    interrupted_ = true;
    changed_.notify_all();
}

int FakeConnectivityProbe::attempts() const {
    std::lock_guard lock(mutex_);
    return attempts_;
}

bool FakeConnectivityProbe::interrupted() const {
    std::lock_guard lock(mutex_);
    return interrupted_;
}

bool FakeConnectivityProbe::waitForAttempt(std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [this] { return attempts_ > 0; });
}

FakeCoreProcess::FakeCoreProcess(std::shared_ptr<CallLog> log, std::uint32_t id, bool running)
    : log_(std::move(log)), id_(id), running_(running) {}

bool FakeCoreProcess::isRunning() {
    std::lock_guard lock(mutex_);
    return running_;
}

void FakeCoreProcess::stop(std::chrono::milliseconds wait) {
    log_->add("core.stop " + std::to_string(id_));
    std::lock_guard lock(mutex_);
    running_ = false;
    ++stopCount_;
    lastStopWait_ = wait;
}

void FakeCoreProcess::die() {
    std::lock_guard lock(mutex_);
    running_ = false;
}

bool FakeCoreProcess::running() const {
    std::lock_guard lock(mutex_);
    return running_;
}

int FakeCoreProcess::stopCount() const {
    std::lock_guard lock(mutex_);
    return stopCount_;
}

std::chrono::milliseconds FakeCoreProcess::lastStopWait() const {
    std::lock_guard lock(mutex_);
    return lastStopWait_;
}

FakeProcessLauncher::FakeProcessLauncher(std::shared_ptr<CallLog> log) : log_(std::move(log)) {}

std::unique_ptr<tunnel::CoreProcess> FakeProcessLauncher::start(
    const tunnel::CoreCommand& command) {
    log_->add("core.start " + command.commandLine);
    commands.push_back(command);
    if (failStart) {
        return nullptr;
    }
    auto core = std::make_shared<FakeCoreProcess>(
        log_, static_cast<std::uint32_t>(cores.size() + 1), !nextExitsImmediately);
    nextExitsImmediately = false;
    cores.push_back(core);
    return std::make_unique<CoreHandle>(core);
}

std::shared_ptr<FakeCoreProcess> FakeProcessLauncher::lastCore() const {
    return cores.empty() ? nullptr : cores.back();
}

FakeFileSystem::FakeFileSystem(std::shared_ptr<CallLog> log,
                               std::filesystem::path executableDirectory)
    : log_(std::move(log)), executableDirectory_(std::move(executableDirectory)) {}

bool FakeFileSystem::exists(const std::filesystem::path& path) {
    return present.contains(path) || files.contains(path);
}

bool FakeFileSystem::writePrivateFile(const std::filesystem::path& path, std::string_view bytes) {
    log_->add("files.write " + PathText(path));
    if (failWrite) {
        return false;
    }
    files[path] = std::string(bytes);
    return true;
}

FakeClock::FakeClock(std::shared_ptr<CallLog> log)
    : log_(std::move(log)),
      now_(std::chrono::sys_days{std::chrono::year{2024} / 5 / 6} + std::chrono::hours{7} +
           std::chrono::minutes{8} + std::chrono::seconds{9}) {}

std::chrono::system_clock::time_point FakeClock::now() const {
    std::lock_guard lock(mutex_);
    return now_;
}

bool FakeClock::sleepFor(std::chrono::milliseconds duration) {
    log_->add("clock.sleep " + std::to_string(duration.count()));
    std::lock_guard lock(mutex_);
    sleeps_.push_back(duration);
    if (interrupted_) {
        return false;
    }
    now_ += duration;
    return true;
}

void FakeClock::interrupt() {
    std::lock_guard lock(mutex_);
    interrupted_ = true;
}

void FakeClock::set(std::chrono::system_clock::time_point time) {
    std::lock_guard lock(mutex_);
    now_ = time;
}

void FakeClock::advance(std::chrono::milliseconds duration) {
    std::lock_guard lock(mutex_);
    now_ += duration;
}

std::vector<std::chrono::milliseconds> FakeClock::sleeps() const {
    std::lock_guard lock(mutex_);
    return sleeps_;
}

FakeTunnelPlatform::FakeTunnelPlatform(std::filesystem::path executableDirectory)
    : log(std::make_shared<CallLog>()),
      settings(std::make_shared<FakeInternetSettings>(log)),
      probe(std::make_shared<FakeConnectivityProbe>(log)),
      launcher(std::make_shared<FakeProcessLauncher>(log)),
      files(std::make_shared<FakeFileSystem>(log, executableDirectory)),
      clock(std::make_shared<FakeClock>(log)) {
    files->present.insert(executableDirectory / "bin" / "sing-box");
    files->present.insert(executableDirectory / "bin" / "sing-box.exe");
}

tunnel::TunnelPlatform FakeTunnelPlatform::platform() const {
    return tunnel::TunnelPlatform{settings, probe, launcher, files, clock};
}

}  // namespace quorvane::testing
