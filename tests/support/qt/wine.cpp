/*
 * Detects Wine by probing for a function, and prints the note that goes with a skipped test.
 */
#include "support/qt/wine.h"

#include <QLibrary>

#include <iostream>

namespace quorvane::testing {

bool runningUnderWine() {
#ifdef Q_OS_WIN
    // Wine's ntdll exports this function and Windows' does not; the lookup runs once.
    static const bool wine = QLibrary::resolve(QStringLiteral("ntdll"), "wine_get_version");
    return wine;
#else
    return false;
#endif
}

void noteWineDifference(const char* reason) {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::cout << "[ wine    ] " << (test ? test->test_suite_name() : "") << "."
              << (test ? test->name() : "") << ": " << reason << std::endl;
}

}  // namespace quorvane::testing
