/*
 * Compares SHA-256 digests in hex with known values, and feeding in pieces with hashing in one
 * call.
 */
#include "base/sha256.h"

#include <string>

#include <gtest/gtest.h>

namespace brimvale::base {
namespace {

TEST(Sha256, NistVectors) {
    struct Case {
        std::string input;
        std::string_view digest;
    };
    // The 56-byte text leaves no room in its 64-byte block for the padding byte and the 8-byte
    // length, so it takes a second block. The million bytes fill exactly 15625 blocks, and the
    // padding gets one of its own.
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& c : cases) EXPECT_EQ(sha256_hex(c.input), c.digest);
}

TEST(Sha256, IncrementalFeedingMatchesOneShotAndStartsOver) {
    const std::string text = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
    Sha256 h;
    for (std::size_t i = 0; i < text.size(); i += 7) h.update(std::string_view(text).substr(i, 7));
    EXPECT_EQ(h.finish_hex(), sha256_hex(text));
    // No reset is called: finish_hex must leave the object as new, or the earlier text would
    // change this digest.
    h.update("abc");
    EXPECT_EQ(h.finish_hex(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// The length is given because the literal starts with a zero byte, which would otherwise end the
// string at once.
TEST(Sha256, HexIsLowercase) { EXPECT_EQ(to_hex(std::string("\x00\xAB\xff", 3)), "00abff"); }

}  // namespace
}  // namespace brimvale::base
