#pragma once

#include <filesystem>
#include <optional>

#include "host/tunnel/file_system.h"

namespace quorvane::platform::linux_host {

class PosixFileSystem final : public tunnel::FileSystem {
public:
    // The host's folder is the running executable's, unless one is given (tests lay out their
    // own installation in a temporary folder).
    explicit PosixFileSystem(std::optional<std::filesystem::path> executableDirectory = {});

    std::filesystem::path executableDirectory() override;
    bool exists(const std::filesystem::path& path) override;
    // The file carries the node's credentials: it is created, or cut back, to mode 0600.
    bool writePrivateFile(const std::filesystem::path& path, std::string_view bytes) override;

private:
    std::optional<std::filesystem::path> _executableDirectory;
};

// The folder of the running executable, "." when it cannot be found.
std::filesystem::path RunningExecutableDirectory();

}  // namespace quorvane::platform::linux_host
