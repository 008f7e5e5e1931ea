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
    // The program's folder where the user may write there (a build tree, a copy in the home
    // folder); else, as installed under /opt, the user's private runtime folder.
    std::filesystem::path runtimeDirectory() override;
    bool exists(const std::filesystem::path& path) override;
    // The file carries the node's credentials: it is created, or cut back, to mode 0600.
    bool writePrivateFile(const std::filesystem::path& path, std::string_view bytes) override;
    bool removeFile(const std::filesystem::path& path) override;

private:
    std::optional<std::filesystem::path> _executableDirectory;
};

// $XDG_RUNTIME_DIR when it is the user's private folder, else a private folder of our own in
// /tmp; empty when neither can be trusted.
std::filesystem::path PrivateRuntimeFolder();

// The folder of the running executable, "." when it cannot be found.
std::filesystem::path RunningExecutableDirectory();

}  // namespace quorvane::platform::linux_host
