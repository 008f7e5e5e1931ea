#include "engine/platform/windows/dpapi.h"

#include <windows.h>
// windows.h first: dpapi.h depends on its types.
#include <dpapi.h>

#include <limits>

namespace quorvane::platform::windows {

namespace {

// Shown by tools that list protected blobs; not secret.
constexpr const wchar_t* kDescription = L"quorvane";

std::optional<DATA_BLOB> BlobOf(std::span<const std::uint8_t> bytes) {
    if (bytes.size() > std::numeric_limits<DWORD>::max()) {
        return std::nullopt;
    }
    DATA_BLOB blob{};
    blob.cbData = static_cast<DWORD>(bytes.size());
    // The API takes a non-const pointer but only reads the input.
    blob.pbData = const_cast<BYTE*>(bytes.data());
    return blob;
}

// Copies the system's output into our own buffer and frees it, wiping the plain copy.
std::vector<std::uint8_t> TakeOutput(DATA_BLOB& output) {
    std::vector<std::uint8_t> bytes(output.pbData, output.pbData + output.cbData);
    SecureZeroMemory(output.pbData, output.cbData);
    LocalFree(output.pbData);
    output.pbData = nullptr;
    return bytes;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> ProtectForCurrentUser(
    std::span<const std::uint8_t> plain) {
    auto input = BlobOf(plain);
    if (!input) {
        return std::nullopt;
    }
    DATA_BLOB output{};
    if (!CryptProtectData(&*input, kDescription, nullptr, nullptr, nullptr,
                          CRYPTPROTECT_UI_FORBIDDEN, &output)) {
        return std::nullopt;
    }
    return TakeOutput(output);
}

std::optional<std::vector<std::uint8_t>> UnprotectForCurrentUser(
    std::span<const std::uint8_t> sealed) {
    auto input = BlobOf(sealed);
    if (!input || sealed.empty()) {
        return std::nullopt;
    }
    DATA_BLOB output{};
    if (!CryptUnprotectData(&*input, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                            &output)) {
        return std::nullopt;
    }
    return TakeOutput(output);
}

}  // namespace quorvane::platform::windows
