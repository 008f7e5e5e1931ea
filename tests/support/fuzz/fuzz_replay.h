#pragma once

// Replays a fuzz entry over its committed seed corpus and over mutated copies of each seed, so
// the normal test run keeps every entry's property checks honest without libFuzzer. The entry
// aborts on a broken property; under the test build a sanitizer report fails the test the same
// way.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <system_error>
#include <vector>

namespace quorvane::testing {

using FuzzEntry = int (*)(const std::uint8_t* data, std::size_t size);

// The seeds of a corpus folder, in name order. Under Wine a Unix path is reached through Z:.
inline std::vector<std::string> fuzzCorpus(const std::string& folder) {
    std::filesystem::path found = folder;
    for (const std::string& candidate : {folder, "Z:" + folder}) {
        std::error_code error;
        if (std::filesystem::is_directory(candidate, error)) {
            found = candidate;
            break;
        }
    }
    std::vector<std::filesystem::path> files;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(found, error)) {
        files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    std::vector<std::string> seeds;
    for (const auto& file : files) {
        std::ifstream in(file, std::ios::binary);
        seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return seeds;
}

// A few random edits of the kinds that break parsers: flipped bits, bytes that mean something
// to JSON, HTTP or the codec, truncation, insertion, deletion and a duplicated slice.
inline std::string mutateFuzzInput(std::string input, std::mt19937& random) {
    static const char interesting[] = {'\0', '\n', '\r', '"', '\\', ':',    '{',    '}',    '[',
                                       ']',  ',',  '0',  '-', 'e',  '\x7f', '\x80', '\xff', '\xfe'};
    const int edits = 1 + static_cast<int>(random() % 4);
    for (int i = 0; i < edits; ++i) {
        const std::size_t at = input.empty() ? 0 : random() % input.size();
        switch (random() % 6) {
            case 0:
                if (!input.empty()) {
                    input[at] = static_cast<char>(input[at] ^ (1 << (random() % 8)));
                }
                break;
            case 1:
                if (!input.empty()) {
                    input[at] = interesting[random() % sizeof(interesting)];
                }
                break;
            case 2:
                input.resize(at);
                break;
            case 3:
                input.insert(at, 1, static_cast<char>(random()));
                break;
            case 4:
                if (!input.empty()) {
                    input.erase(at, 1);
                }
                break;
            default:
                if (!input.empty()) {
                    const std::size_t length = 1 + random() % (input.size() - at);
                    input.insert(at, input.substr(at, length));
                }
                break;
        }
    }
    return input;
}

// Runs every seed, then `rounds` mutations of each (chained, restarting from the seed now and
// then). Returns the number of seeds.
inline std::size_t replayFuzzCorpus(FuzzEntry entry, const std::string& folder, int rounds = 300) {
    const std::vector<std::string> seeds = fuzzCorpus(folder);
    std::mt19937 random(20808);
    for (const std::string& seed : seeds) {
        entry(reinterpret_cast<const std::uint8_t*>(seed.data()), seed.size());
        std::string current = seed;
        for (int round = 0; round < rounds; ++round) {
            current = mutateFuzzInput(round % 25 == 0 ? seed : current, random);
            entry(reinterpret_cast<const std::uint8_t*>(current.data()), current.size());
        }
    }
    return seeds.size();
}

}  // namespace quorvane::testing
