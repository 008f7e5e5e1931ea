#include "core/api_client/event_lines.h"

#include <gtest/gtest.h>

namespace quorvane::core::detail {
namespace {

// Feeds `input` split at every possible point (and byte by byte) and expects the same lines.
void expectLines(const QByteArray& input, const QStringList& expected) {
    for (qsizetype cut = 0; cut <= input.size(); ++cut) {
        EventLineSplitter splitter;
        QStringList lines;
        ASSERT_TRUE(splitter.feed(input.left(cut), lines)) << "cut " << cut;
        ASSERT_TRUE(splitter.feed(input.mid(cut), lines)) << "cut " << cut;
        ASSERT_TRUE(splitter.finish(lines));
        EXPECT_EQ(lines, expected) << "cut at " << cut;
    }
    EventLineSplitter splitter;
    QStringList lines;
    for (const char byte : input) {
        ASSERT_TRUE(splitter.feed(QByteArray(1, byte), lines));
    }
    ASSERT_TRUE(splitter.finish(lines));
    EXPECT_EQ(lines, expected) << "byte by byte";
}

TEST(EventLineSplitter, EndsLinesAtLfCrAndCrLf) {
    expectLines("a\nb\rc\r\nd", {"a", "b", "c", "d"});
    expectLines("\n\r\r\n\n", {"", "", "", ""});
    expectLines("data: x\r\n\r\n", {"data: x", ""});
    expectLines("only", {"only"});
    expectLines("", {});
}

TEST(EventLineSplitter, KeepsCharactersWholeAcrossReads) {
    expectLines(QStringLiteral("data: 公告🎉\nnext").toUtf8(),
                {QStringLiteral("data: 公告🎉"), QStringLiteral("next")});
}

TEST(EventLineSplitter, RejectsMalformedUtf8) {
    for (const QByteArray& bad : {QByteArray("a\xff\n"), QByteArray("\xc0\xaf\n"),
                                  QByteArray("\xed\xa0\x80\n"), QByteArray("\x80x")}) {
        EventLineSplitter splitter;
        QStringList lines;
        EXPECT_FALSE(splitter.feed(bad, lines)) << bad.toHex().constData();
    }
    // A character cut off by the end of the input.
    EventLineSplitter splitter;
    QStringList lines;
    ASSERT_TRUE(splitter.feed(QByteArray("ok\n\xe5\x85"), lines));
    EXPECT_FALSE(splitter.finish(lines));
}

// Lines that ended before the malformed bytes are passed on however the reads were cut, so an
// event the service finished sending is not lost because the next bytes arrived in the same read.
TEST(EventLineSplitter, PassesOnTheLinesBeforeMalformedBytesAtEveryCut) {
    const QByteArray input("data: 1\rdata: \xeaull\r");
    for (qsizetype cut = 0; cut <= input.size(); ++cut) {
        EventLineSplitter splitter;
        QStringList lines;
        const bool first = splitter.feed(input.left(cut), lines);
        const bool second = first && splitter.feed(input.mid(cut), lines);
        EXPECT_FALSE(second) << "cut " << cut;
        EXPECT_EQ(lines, QStringList{QStringLiteral("data: 1")}) << "cut " << cut;
        EXPECT_FALSE(splitter.lineTooLong());
    }
}

}  // namespace
}  // namespace quorvane::core::detail
