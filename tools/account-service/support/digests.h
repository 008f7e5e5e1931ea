#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

// Digests of tokens and of published files.
namespace quorvane::account_service {

// Lower-case hex digits of the bytes.
std::string toHex(const unsigned char* data, std::size_t size);

// Tokens are stored only as this digest, so a copy of the database cannot sign anyone in.
std::string tokenDigest(std::string_view token);

struct FileDigest {
    std::uint64_t size = 0;
    std::string sha256;  // 64 lower-case hex digits
};
// Streams the file; throws std::runtime_error when it cannot be read.
FileDigest digestFile(const std::filesystem::path& file);

}  // namespace quorvane::account_service
