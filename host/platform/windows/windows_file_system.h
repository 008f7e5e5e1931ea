#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include "host/tunnel/file_system.h"

namespace quorvane::platform::windows_host {

class WindowsFileSystem final : public tunnel::FileSystem {
public:
    // The host's folder is the running executable's, unless one is given (tests lay out their
    // own installation in a temporary folder).
    explicit WindowsFileSystem(std::optional<std::filesystem::path> executableDirectory = {});

    std::filesystem::path executableDirectory() override;
    // GetFileAttributesW can read the path's attributes: a file or a folder.
    bool exists(const std::filesystem::path& path) override;
    // The file carries the node's credentials: its access list grants the current user alone,
    // whether the file is new or an old one cut back.
    bool writePrivateFile(const std::filesystem::path& path, std::string_view bytes) override;
    bool removeFile(const std::filesystem::path& path) override;

private:
    std::optional<std::filesystem::path> _executableDirectory;
};

// The access list a private file gets (protected from the folder's inherited entries): one entry,
// full access for the user this process runs as. Empty when the user cannot be determined.
std::vector<unsigned char> CurrentUserOnlyAccessList();

}  // namespace quorvane::platform::windows_host
