/*
 * Follows raw combat log lines from the buffer that collects them, through the short queue of
 * stashed pulls, to the gzip body and the JSON record that describes it. The limits on lines,
 * bytes and pulls are checked at their edges, and the packed bytes are unpacked again with gunzip.
 */
#include "companion/raw_logs.h"

#include "base/sha256.h"
#include "gunzip.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brimvale::companion {
namespace {

using testing::gunzip;

std::vector<std::string> numbered(std::size_t count, std::string_view prefix = "line ") {
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < count; ++i) lines.push_back(std::string(prefix) + std::to_string(i));
    return lines;
}

TEST(RawLineBuffer, OutsideAPullKeepsTheLast200Lines) {
    RawLineBuffer buffer;
    for (std::string& line : numbered(450)) buffer.push(std::move(line), KeepAll::No);
    EXPECT_EQ(buffer.size(), 200u);
    // The line that opens a pull still arrives without keep-all: 199 lines precede it.
    buffer.push("pull start", KeepAll::No);
    // Keep-all lifts the line limit, so the 200 lines held here plus these 300 make 500.
    for (std::string& line : numbered(300, "in pull ")) buffer.push(std::move(line), KeepAll::Yes);
    EXPECT_EQ(buffer.size(), 500u);
    const std::vector<std::string> lines = buffer.drain();
    ASSERT_EQ(lines.size(), 500u);
    EXPECT_EQ(lines.front(), "line 251");
    EXPECT_EQ(lines[199], "pull start");
    EXPECT_EQ(lines.back(), "in pull 299");
    EXPECT_TRUE(buffer.empty());
    EXPECT_EQ(buffer.total(), 0u);
}

TEST(RawLineBuffer, BytesStayWithin64MiB) {
    RawLineBuffer buffer;
    const std::string mib(1024 * 1024 - 1, 'x');  // 1 MiB with its line feed
    // The byte limit holds even under keep-all: the six oldest of the 70 lines have to go.
    for (int i = 0; i < 70; ++i) buffer.push(mib, KeepAll::Yes);
    EXPECT_EQ(buffer.size(), 64u);
    EXPECT_EQ(buffer.total(), RawLineBuffer::k_max_total);
    // With its line feed this line is one byte over the limit. It cannot stay, and the 64 lines
    // dropped to make room do not come back.
    buffer.push(std::string(RawLineBuffer::k_max_total, 'y'), KeepAll::Yes);
    EXPECT_TRUE(buffer.empty());
    EXPECT_EQ(buffer.total(), 0u);
}

TEST(PendingRawLogs, FourNewestStayAndTakeRemovesOne) {
    RawLineBuffer buffer;
    std::deque<PendingRawLog> pending;
    stash_raw_log(buffer, pending, "empty");
    EXPECT_TRUE(pending.empty()) << "nothing buffered, nothing stashed";
    // The fifth stash pushes out pull1. Each entry must hold its own line only, so stashing has to
    // empty the buffer as well.
    for (int pull = 1; pull <= 5; ++pull) {
        buffer.push("line of pull " + std::to_string(pull), KeepAll::No);
        stash_raw_log(buffer, pending, "pull" + std::to_string(pull));
    }
    ASSERT_EQ(pending.size(), 4u);
    EXPECT_EQ(pending.front().pull_id, "pull2");
    EXPECT_FALSE(take_raw_log(pending, "pull1"));
    EXPECT_EQ(take_raw_log(pending, "pull3"), std::optional(std::vector<std::string>{"line of pull 3"}));
    // Taking removes the entry, so a second request for the same id finds nothing, and the others
    // keep their order.
    EXPECT_FALSE(take_raw_log(pending, "pull3"));
    ASSERT_EQ(pending.size(), 3u);
    EXPECT_EQ(pending[0].pull_id, "pull2");
    EXPECT_EQ(pending[1].pull_id, "pull4");
    EXPECT_EQ(pending[2].pull_id, "pull5");
}

TEST(PackRawLog, GzipOfTheLinesWithLineFeedsAndItsDigest) {
    // The empty list must still give a valid gzip stream, one that unpacks to nothing.
    const std::vector<std::string> cases[] = {
        {"a", "b"},
        {},
        {std::string(300 * 1024, 'z'), "short", std::string(10, 'q')},
        numbered(20000),
    };
    for (const auto& lines : cases) {
        auto packed = pack_raw_log(lines);
        ASSERT_TRUE(packed) << packed.error();
        std::string expected;
        for (const std::string& line : lines) expected += line + "\n";
        // A gzip stream has a header of at least 10 bytes and a trailer of 8. The three bytes
        // checked next are its magic number and the deflate method.
        ASSERT_GE(packed->gzip.size(), 18u);
        EXPECT_EQ(packed->gzip.substr(0, 3), std::string("\x1f\x8b\x08"));
        EXPECT_EQ(gunzip(packed->gzip), expected);
        // The digest covers the compressed bytes, not the text they unpack to.
        EXPECT_EQ(packed->sha256, base::sha256_hex(packed->gzip));
    }
}

TEST(PackRawLog, RecordText) {
    // The record takes only the size and the digest from the packed log, so filler content is
    // enough. The line count is passed separately.
    const PackedRawLog packed{std::string(1234, '\0'), std::string(64, 'f')};
    EXPECT_EQ(raw_log_record_json(packed, 2, "0123456789abcdef0123456789abcdef"),
              R"({"gzipBytes":1234,"kind":"raw-combat-log","lines":2,"pullId":"0123456789abcdef0123456789abcdef",)"
              R"("sha256":"ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff"})");
}

}  // namespace
}  // namespace brimvale::companion
