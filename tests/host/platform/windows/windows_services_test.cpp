// The small Win32 services of the host: text and argument conversion, the base directory, the
// theme setting and the user-scoped data protection.
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/platform/windows/dpapi.h"
#include "host/platform/windows/windows_base_directory.h"
#include "host/platform/windows/windows_text.h"
#include "host/platform/windows/windows_theme_setting.h"
#include "windows_test_support.h"

namespace quorvane::platform::windows_host {

// The data protection the engine seals the application's secrets with.
using windows::ProtectForCurrentUser;
using windows::UnprotectForCurrentUser;
namespace {

using ::testing::ElementsAre;
using testing::TestRegistryKey;

// One conversion from UTF-16 with its expected UTF-8. A rejected text is expected as an empty
// string, so the result alone does not tell a rejection from an empty input.
struct TextCase {
    const char* what;
    std::wstring wide;
    std::string utf8;
};

TEST(WindowsTextTest, ConvertsValidTextAndRejectsUnpairedSurrogates) {
    // The pair D83D DE80 stands for 0x10000 + (0x3D << 10) + 0x280 = U+1F680, which is F0 9F 9A 80
    // in UTF-8. Its literal is split before "b" because b is a hex digit and would be read as part
    // of the \x80 escape. The text with a null inside is built with an explicit length, or it
    // would end after "a".
    const std::vector<TextCase> cases = {
        {"empty", L"", ""},
        {"ascii", L"--flag=1", "--flag=1"},
        {"chinese", L"\u8fde\u63a5", "\xe8\xbf\x9e\xe6\x8e\xa5"},
        {"surrogate pair", std::wstring{L'a', 0xD83D, 0xDE80, L'b'},
         "a\xf0\x9f\x9a\x80"
         "b"},
        {"embedded null", std::wstring(L"a\0b", 3), std::string("a\0b", 3)},
        {"lone high surrogate", std::wstring{L'a', 0xD800, L'b'}, ""},
        {"lone low surrogate", std::wstring{0xDC00}, ""},
        {"pair in the wrong order", std::wstring{0xDE80, 0xD83D}, ""},
        {"high surrogate at the end", std::wstring{L'x', 0xDBFF}, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Utf16ToUtf8(c.wide), c.utf8) << c.what;
    }
}

TEST(WindowsTextTest, Utf8ToUtf16RoundTripsAndRejectsMalformedInput) {
    EXPECT_EQ(Utf8ToUtf16("\xe8\xbf\x9e\xe6\x8e\xa5 \xf0\x9f\x9a\x80"),
              (std::wstring{0x8FDE, 0x63A5, L' ', 0xD83D, 0xDE80}));
    // One bad byte rejects the whole text; the readable words around it are not kept. FF occurs
    // nowhere in UTF-8, and in the next case E8 announces three bytes where only two follow.
    EXPECT_EQ(Utf8ToUtf16("bad \xff byte"), L"");
    EXPECT_EQ(Utf8ToUtf16("cut \xe8\xbf"), L"");
    // An encoded surrogate is not UTF-8.
    EXPECT_EQ(Utf8ToUtf16("\xed\xa0\x80"), L"");
}

TEST(WindowsTextTest, ArgumentsDropTheProgramAndEmptyTheOnesThatCannotConvert) {
    // Quotes group words and are then dropped, so "two words" arrives as one argument. An argument
    // that cannot be converted becomes an empty string and is not left out, which keeps the ones
    // after it in their positions.
    std::wstring line = L"\"C:\\Program Files\\quorvane\\quorvane.exe\" --mode \"two words\" ";
    line += 0xD800;  // an unpaired surrogate as a whole argument
    line += L" \u8fde\u63a5 tail";
    EXPECT_THAT(ArgumentsFromCommandLine(line.c_str()),
                ElementsAre("--mode", "two words", "", "\xe8\xbf\x9e\xe6\x8e\xa5", "tail"));
    // A line with only the program's name has no arguments, and a null line gives an empty list as
    // well.
    EXPECT_THAT(ArgumentsFromCommandLine(L"quorvane.exe"), ElementsAre());
    EXPECT_THAT(ArgumentsFromCommandLine(nullptr), ElementsAre());
}

TEST(WindowsBaseDirectoryTest, IsThePathUpToItsLastSeparator) {
    struct Case {
        std::wstring path;
        std::wstring directory;
    };
    // Both kinds of slash count as separators, and the last one of either kind decides. The
    // separator is normally dropped but kept at a root: "C:" alone would mean the current folder
    // of that drive, while "C:\" is its root. A bare file name gives ".".
    const std::vector<Case> cases = {
        {L"C:\\Program Files\\quorvane\\quorvane.exe", L"C:\\Program Files\\quorvane"},
        {L"C:/apps/quorvane/quorvane.exe", L"C:/apps/quorvane"},
        {L"C:\\apps/mixed\\quorvane.exe", L"C:\\apps/mixed"},
        {L"\\\\server\\share\\quorvane.exe", L"\\\\server\\share"},
        {L"C:\\quorvane.exe", L"C:\\"},
        {L"D:/quorvane.exe", L"D:/"},
        {L"\\quorvane.exe", L"\\"},
        {L"quorvane.exe", L"."},
        {L"", L"."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DirectoryOfPath(c.path), c.directory);
    }
}

TEST(WindowsBaseDirectoryTest, ThingsBesideAProgramAtADriveRootStayAtThatRoot) {
    // If the base were only "D:", joining it with bin would give "D:bin", a path relative to the
    // drive's current folder. The kept separator makes the joined path absolute.
    const std::filesystem::path base(DirectoryOfPath(L"D:\\quorvane.exe"));
    EXPECT_EQ((base / L"bin" / L"sing-box.exe").wstring(), L"D:\\bin\\sing-box.exe");
    EXPECT_EQ((base / L"quorvane-sing-box.json").wstring(), L"D:\\quorvane-sing-box.json");
    EXPECT_TRUE((base / L"bin").is_absolute());
}

TEST(WindowsBaseDirectoryTest, IsTheFolderOfTheRunningProgram) {
    wchar_t module[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, module, MAX_PATH);
    ASSERT_GT(length, 0u);
    // The returned length does not count the closing null, so it is exactly the number of
    // characters to take from the buffer.
    const std::filesystem::path program(std::wstring(module, length));
    EXPECT_TRUE(std::filesystem::equivalent(ExecutableDirectory(), program.parent_path()));
    // Finding the program's own file in that folder rules out a result that exists but lies a
    // level too high or too low.
    EXPECT_TRUE(
        std::filesystem::exists(std::filesystem::path(ExecutableDirectory()) / program.filename()));
}

TEST(WindowsThemeSettingTest, DarkTitleBarOnlyWhenAppsUseTheDarkTheme) {
    TestRegistryKey key;
    // With no value there is no answer, which is kept apart from false, the answer for a light
    // theme.
    EXPECT_EQ(PrefersDarkTitleBar(key.path()), std::nullopt);

    key.writeNumber(kAppsUseLightThemeName, 0);
    EXPECT_EQ(ReadAppsUseLightTheme(key.path()), 0u);
    EXPECT_EQ(PrefersDarkTitleBar(key.path()), true);

    key.writeNumber(kAppsUseLightThemeName, 1);
    EXPECT_EQ(PrefersDarkTitleBar(key.path()), false);
    // Only 0 means dark; 7 counts as light just as 1 does.
    key.writeNumber(kAppsUseLightThemeName, 7);
    EXPECT_EQ(PrefersDarkTitleBar(key.path()), false);

    // A value of another type is as good as none.
    key.writeText(kAppsUseLightThemeName, L"0");
    EXPECT_EQ(PrefersDarkTitleBar(key.path()), std::nullopt);
}

std::vector<std::uint8_t> Bytes(const std::string& text) {
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

TEST(DpapiProtectionTest, RoundTripsAndHidesThePlainBytes) {
    const std::string secret = R"({"accessToken":"a.b.c","refreshToken":"r-1"})";
    const auto sealed = ProtectForCurrentUser(Bytes(secret));
    ASSERT_TRUE(sealed.has_value());
    const std::string sealedText(sealed->begin(), sealed->end());
    // A field name from the plain text must not be readable in the sealed bytes, which would
    // happen if the data were only wrapped and not encrypted.
    EXPECT_EQ(sealedText.find("accessToken"), std::string::npos);

    EXPECT_EQ(UnprotectForCurrentUser(*sealed), Bytes(secret));
    // Sealing twice gives two different blobs that both open.
    const auto again = ProtectForCurrentUser(Bytes(secret));
    ASSERT_TRUE(again.has_value());
    // Data protection mixes random bytes into each blob, so sealed blobs cannot be compared to
    // find out whether their contents are equal.
    EXPECT_NE(*again, *sealed);
    EXPECT_EQ(UnprotectForCurrentUser(*again), Bytes(secret));
}

TEST(DpapiProtectionTest, AChangedOrForeignBlobDoesNotOpen) {
    const auto sealed = ProtectForCurrentUser(Bytes("refresh-token"));
    ASSERT_TRUE(sealed.has_value());

    // A flipped bit in the version at the start, or anywhere in the tail that holds the sealed
    // data and its integrity check.
    std::vector<std::size_t> positions = {0};
    // Adds the last 48 bytes to position 0, which makes 49 places to try. The subtraction is
    // unsigned, so it relies on the blob being at least 48 bytes long.
    for (std::size_t at = sealed->size() - 48; at < sealed->size(); ++at) {
        positions.push_back(at);
    }
    for (const std::size_t at : positions) {
        // Starts from an untouched copy each time, so exactly one bit differs from the real blob
        // and a refusal can be traced to the byte named in the message.
        auto changed = *sealed;
        changed[at] ^= 0x01;
        EXPECT_EQ(UnprotectForCurrentUser(changed), std::nullopt) << "byte " << at;
    }
    // One byte too few must be refused as well, not opened with shortened contents.
    auto cut = *sealed;
    cut.pop_back();
    EXPECT_EQ(UnprotectForCurrentUser(cut), std::nullopt);
    EXPECT_EQ(UnprotectForCurrentUser(Bytes("plain text, never sealed")), std::nullopt);
    // No input gives no result, rather than a successful result with nothing in it.
    EXPECT_EQ(UnprotectForCurrentUser({}), std::nullopt);
}

}  // namespace
}  // namespace quorvane::platform::windows_host
