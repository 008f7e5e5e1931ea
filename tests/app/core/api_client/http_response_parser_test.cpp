/*
 * Checks the HTTP response parser mainly through one table of inputs and expected outcomes. Each
 * row is parsed whole and compared with its expectations, then parsed again in pieces and compared
 * with the whole result. Two further tests cover what the table leaves out: header order and
 * lookup, and the limit on the size of the head.
 */
#include "core/api_client/http_response_parser.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace quorvane::core::detail {
namespace {

using State = HttpResponseParser::State;
using Error = HttpResponseParser::Error;

// Equality covers the headers too, so a cut that altered a header would show even though the table
// lists no headers.
struct Result {
    State state;
    Error error;
    std::optional<int> status;
    std::string body;
    HttpResponseParser::Headers headers;
    bool completeAtClose;

    bool operator==(const Result&) const = default;
};

// Rows are filled by position, so a new field belongs at the end with a default; placed earlier,
// it would shift the values of existing rows.
struct ParseCase {
    const char* name;
    std::string input;
    // What the parser has made of the whole input before the connection closes.
    State state;
    Error error = Error::None;
    std::optional<int> status = std::nullopt;
    std::string body = {};
    // The answer is complete once the connection closes after the input.
    bool completeAtClose = false;
    bool headRequest = false;
    // The capped rows use 4: an announced length of 5 fails with no body, chunks of 3 and 3 stop
    // after "abc", and an unframed body keeps "abcd".
    std::optional<std::uint64_t> maxBodyBytes = std::nullopt;
};

Result parse(const ParseCase& c, const std::vector<std::string>& pieces) {
    HttpResponseParser parser(c.headRequest, c.maxBodyBytes);
    std::string body;
    for (const std::string& piece : pieces) {
        parser.feed(piece, body);
    }
    // Everything here is read before endOfInput() is called, so a body that runs until the close
    // is still seen as UntilCloseBody. The trailing false only holds the place until the next
    // line.
    Result result{parser.state(), parser.error(), parser.status(), body, parser.headers(), false};
    result.completeAtClose = parser.endOfInput();
    return result;
}

const std::vector<ParseCase>& cases() {
    static const std::vector<ParseCase> table = {
        {"length body",
         "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 7\r\n\r\n{\"a\":1}",
         State::Done, Error::None, 200, "{\"a\":1}", true},
        {"bytes after the answer are ignored",
         "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nokEXTRA", State::Done, Error::None, 200, "ok",
         true},
        {"empty length body", "HTTP/1.1 201 Created\r\nContent-Length: 0\r\n\r\n", State::Done,
         Error::None, 201, "", true},
        {"chunked with extension and trailer",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: "
         "chunked\r\n\r\n4;x=y\r\nWiki\r\n5\r\npedia\r\n0\r\nX-T: 1\r\n\r\n",
         State::Done, Error::None, 200, "Wikipedia", true},
        {"interim answers come first",
         "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 204 No Content\r\n\r\n", State::Done, Error::None,
         204, "", true},
        {"bare line feeds", "HTTP/1.0 404 Not Found\nContent-Length: 2\n\nno", State::Done,
         Error::None, 404, "no", true},
        {"body until the connection closes", "HTTP/1.1 500 Oops\r\n\r\n<html>",
         State::UntilCloseBody, Error::None, 500, "<html>", true},
        {"truncated length body", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc",
         State::LengthBody, Error::None, 200, "abc", false},
        {"truncated chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nab",
         State::ChunkData, Error::None, 200, "ab", false},
        {"head still coming", "HTTP/1.1 200 OK\r\nContent-Len", State::HeaderLines},
        {"answer to HEAD has no body", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n", State::Done,
         Error::None, 200, "", true, true},
        {"not HTTP", "SSH-2.0-OpenSSH_9.2\r\n\r\n", State::Failed, Error::NotHttp},
        {"status of two digits", "HTTP/1.1 20 OK\r\n\r\n", State::Failed, Error::NotHttp},
        {"header without colon", "HTTP/1.1 200 OK\r\nBad Header\r\n\r\n", State::Failed,
         Error::MalformedHeader},
        {"header name with a space", "HTTP/1.1 200 OK\r\nBad Name: x\r\n\r\n", State::Failed,
         Error::MalformedHeader},
        {"lengths that disagree",
         "HTTP/1.1 200 OK\r\nContent-Length: 3\r\ncontent-length: 4\r\n\r\nabc", State::Failed,
         Error::InvalidLength},
        {"length that is not a number", "HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n",
         State::Failed, Error::InvalidLength},
        {"chunk size that is not hex",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", State::Failed,
         Error::MalformedChunk},
        {"chunk without its line break",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabcX\r\n", State::Failed,
         Error::MalformedChunk, 200, "abc"},
        {"announced length past the cap", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n",
         State::Failed, Error::BodyTooLarge, std::nullopt, "", false, false, 4},
        {"chunks past the cap",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n3\r\ndef\r\n",
         State::Failed, Error::BodyTooLarge, std::nullopt, "abc", false, false, 4},
        {"bytes past the cap", "HTTP/1.1 200 OK\r\n\r\nabcdef", State::Failed, Error::BodyTooLarge,
         std::nullopt, "abcd", false, false, 4},
    };
    return table;
}

// Every answer gives the same result whole, cut in two at every byte, and byte by byte.
TEST(HttpResponseParserTest, EveryCutGivesTheSameAnswer) {
    for (const ParseCase& c : cases()) {
        SCOPED_TRACE(c.name);
        const Result whole = parse(c, {c.input});
        EXPECT_EQ(whole.state, c.state);
        EXPECT_EQ(whole.error, c.error);
        // Failed rows mostly leave the status out, even where the status line was valid, so it is
        // not compared with the table. The comparisons between cuts still include it.
        if (c.state != State::Failed) {
            EXPECT_EQ(whole.status, c.status);
        }
        EXPECT_EQ(whole.body, c.body);
        EXPECT_EQ(whole.completeAtClose, c.completeAtClose);

        // Both ends are included, so an input of n bytes gives n + 1 splits, and the first and
        // last also feed an empty piece. Every split starts with a new parser.
        for (std::size_t cut = 0; cut <= c.input.size(); ++cut) {
            EXPECT_EQ(parse(c, {c.input.substr(0, cut), c.input.substr(cut)}), whole)
                << "cut at " << cut;
        }
        std::vector<std::string> bytes;
        for (const char byte : c.input) {
            bytes.emplace_back(1, byte);
        }
        EXPECT_EQ(parse(c, bytes), whole) << "byte by byte";
    }
}

TEST(HttpResponseParserTest, HeadersKeepTheirOrderAndAreFoundIgnoringCase) {
    HttpResponseParser parser;
    std::string body;
    // Spaces around a value are dropped, so "  1 " is stored as "1". The repeated X-A stays a
    // separate entry, and looking it up gives the first one.
    parser.feed("HTTP/1.1 200 OK\r\nX-A:  1 \r\nx-b: 2\r\nX-A: 3\r\nContent-Length: 0\r\n\r\n",
                body);
    ASSERT_TRUE(parser.isDone());
    const HttpResponseParser::Headers expected{
        {"X-A", "1"}, {"x-b", "2"}, {"X-A", "3"}, {"Content-Length", "0"}};
    EXPECT_EQ(parser.headers(), expected);
    EXPECT_EQ(parser.header("x-a"), "1");
    EXPECT_EQ(parser.header("X-B"), "2");
    EXPECT_FALSE(parser.header("x-c").has_value());
}

TEST(HttpResponseParserTest, AHeadPastItsLimitFails) {
    HttpResponseParser parser;
    std::string body;
    parser.feed("HTTP/1.1 200 OK\r\nX-Long: ", body);
    // The first piece leaves 25 bytes of unfinished head, so this one takes the total to 25 past
    // kMaxHeadBytes. No line break follows, so the limit has to act while the header line is still
    // incomplete.
    parser.feed(std::string(HttpResponseParser::kMaxHeadBytes, 'x'), body);
    EXPECT_EQ(parser.error(), HttpResponseParser::Error::HeadTooLarge);
}

}  // namespace
}  // namespace quorvane::core::detail
