#pragma once

// Declares a fuzz entry `int name(const uint8_t*, size_t)`. In the libFuzzer build (clang with
// QUORVANE_FUZZER, one entry per binary) it also becomes the fuzzer's
// LLVMFuzzerTestOneInput; in the test build it is a plain function the replay tests call.

#include <cstddef>
#include <cstdint>

#if defined(QUORVANE_FUZZER)
#define QUORVANE_DEFINE_FUZZ_ENTRY(name)                                                \
    int name(const std::uint8_t* data, std::size_t size);                               \
    extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) { \
        return name(data, size);                                                        \
    }                                                                                   \
    int name(const std::uint8_t* data, std::size_t size)
#else
#define QUORVANE_DEFINE_FUZZ_ENTRY(name) int name(const std::uint8_t* data, std::size_t size)
#endif
