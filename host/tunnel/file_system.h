#pragma once

#include <filesystem>
#include <string_view>

namespace quorvane::tunnel {

// The few file operations of the host, behind a seam so the tunnel logic stays portable.
class FileSystem {
public:
    virtual ~FileSystem() = default;

    // The folder of the running host executable.
    virtual std::filesystem::path executableDirectory() = 0;
    // Where the host writes what it makes at run time (the core's configuration). The host's
    // own folder, unless the platform installs the program where its user cannot write.
    virtual std::filesystem::path runtimeDirectory() { return executableDirectory(); }
    // Whether something (a file or a folder) exists at the path.
    virtual bool exists(const std::filesystem::path& path) = 0;
    // Creates or truncates the file, readable and writable by the current user only, writes
    // the bytes exactly and closes it. False when opening, writing or closing fails.
    virtual bool writePrivateFile(const std::filesystem::path& path, std::string_view bytes) = 0;
    // Removes the file; true when it is gone afterwards (also when it never was there).
    virtual bool removeFile(const std::filesystem::path& path) = 0;
};

}  // namespace quorvane::tunnel
