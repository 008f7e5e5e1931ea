// The restored program's word about an update the installer could not finish, read from the
// mark the installer leaves in the registry (under Wine, the registry is real).
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "host/platform/windows/update_notice.h"

namespace {

using namespace quorvane::platform::windows_host;

// Stores the reason as text under the current user's product key, which RegCreateKeyExW makes if
// it is absent and opens if it is there. A failed ASSERT_EQ in this helper returns from the helper
// alone: the calling test is marked failed but runs on.
void WriteMark(const wchar_t* reason) {
    HKEY key = nullptr;
    ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, kProductKey, 0, nullptr, 0, KEY_SET_VALUE,
                                nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // A REG_SZ size is given in bytes and counts the closing null: L"files" has 5 characters, so
    // (5 + 1) * 2 = 12 bytes.
    const auto bytes = static_cast<DWORD>((std::wcslen(reason) + 1) * sizeof(wchar_t));
    ASSERT_EQ(
        ::RegSetValueExW(key, kUpdateMark, 0, REG_SZ, reinterpret_cast<const BYTE*>(reason), bytes),
        ERROR_SUCCESS);
    ::RegCloseKey(key);
}

TEST(UpdateNoticeTest, SaysWhichVersionStayedAndWhatToDo) {
    struct Case {
        const wchar_t* reason;
        const wchar_t* expected;
    };
    const Case cases[] = {
        {L"space",
         L"更新未完成，已恢复到 "
         L"1.0.22。安装位置所在的磁盘空间不足，请清理磁盘后在“检查更新”中重新下载并安装。"},
        {L"files",
         L"更新未完成，已恢复到 "
         L"1.0.22。有文件正被其他程序占用（例如杀毒软件），请稍后在“检查更新”中重新下载并安装。"},
        {L"", L"更新未完成，已恢复到 1.0.22。请稍后在“检查更新”中重新下载并安装。"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(UpdateFailureNotice(c.reason, L"1.0.22"), c.expected);
    }
    // With a start position of 0, rfind can match only at the very beginning, so this checks the
    // opening words and leaves the advice after them open.
    EXPECT_EQ(UpdateFailureNotice(L"space", L"").rfind(L"更新未完成，已恢复到 之前的版本。", 0),
              0u);
}

TEST(UpdateNoticeTest, TheMarkIsTakenOnce) {
    WriteMark(L"files");
    const auto first = TakeUpdateFailureNotice();
    ASSERT_TRUE(first.has_value());
    EXPECT_NE(first->find(L"有文件正被其他程序占用"), std::wstring::npos);
    // The first call took the mark out of the registry, so the same failure is not announced
    // twice.
    EXPECT_FALSE(TakeUpdateFailureNotice().has_value());
}

TEST(UpdateNoticeTest, AMarkOfAnotherKindGoesWithoutAWord) {
    HKEY key = nullptr;
    ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, kProductKey, 0, nullptr, 0, KEY_SET_VALUE,
                                nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const DWORD number = 1;
    ASSERT_EQ(::RegSetValueExW(key, kUpdateMark, 0, REG_DWORD,
                               reinterpret_cast<const BYTE*>(&number), sizeof(number)),
              ERROR_SUCCESS);
    ::RegCloseKey(key);
    EXPECT_FALSE(TakeUpdateFailureNotice().has_value());
    EXPECT_FALSE(TakeUpdateFailureNotice().has_value());
    // RRF_RT_ANY accepts a value of any type, so this error means the value is gone, not merely
    // that its type was refused.
    EXPECT_EQ(::RegGetValueW(HKEY_CURRENT_USER, kProductKey, kUpdateMark, RRF_RT_ANY, nullptr,
                             nullptr, nullptr),
              ERROR_FILE_NOT_FOUND);
}

}  // namespace
