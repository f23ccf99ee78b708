/*
 * Checks, from one table, how a typed or pasted service address is turned into a bare origin or
 * refused. Each row gives the input and either the origin to be stored or the complete error text,
 * and one loop passes them all through normalize_origin. The function trims and normalizes first
 * and validates afterwards, so the address quoted in an error is the trimmed one.
 */
#include "client/origin.h"

#include <gtest/gtest.h>

namespace brimvale::client {
namespace {

// The flag tells how to read the expected text: as the resulting origin when true, as the error
// when false.
struct OriginCase {
    std::string_view input;
    std::string_view expected;  // the origin, or the whole error text
    bool ok;
};

TEST(NormalizeOrigin, AcceptsAndRefusesAsTyped) {
    // A numeric port must lie between 1 and 65535, so 65536 is the first one refused at the top,
    // and 000 counts as 0. The longest port is ten times 2^64 and has to be refused rather than
    // wrapped to a small number. Leading zeros are kept as typed, as in 08080. A path, user name,
    // inner space or query gets the hint to use the bare origin, while an empty host or one with
    // an underscore is called a bad host.
    const OriginCase cases[] = {
        {"https://brimvale.example.com", "https://brimvale.example.com", true},
        {"  https://brimvale.example.com/  ", "https://brimvale.example.com", true},
        // Pasted text may bring Unicode white space: no-break, ideographic and line separator.
        {"https://brimvale.example.com\u00a0", "https://brimvale.example.com", true},
        {"\u3000https://brimvale.example.com/\u2028", "https://brimvale.example.com", true},
        {"\u00a0\thttp://localhost:8080\u0085", "http://localhost:8080", true},
        {"https://brimvale.example.com:8443//", "https://brimvale.example.com:8443", true},
        {"http://localhost", "http://localhost", true},
        {"http://localhost:8080", "http://localhost:8080", true},
        {"http://127.0.0.1:5000", "http://127.0.0.1:5000", true},
        {"http://[::1]", "http://[::1]", true},
        {"http://[::1]:3000", "http://[::1]:3000", true},
        {"https://Brimvale.Example.com", "https://Brimvale.Example.com", true},
        {"https://brimvale.example.com:", "https://brimvale.example.com:", true},
        {"https://host:abc", "https://host:abc", true},
        {"http://LOCALHOST", "invalid Thistlemar URL 'http://LOCALHOST': https is required except for localhost", false},
        {"http://brimvale.example.com",
         "invalid Thistlemar URL 'http://brimvale.example.com': https is required except for localhost", false},
        // Schemes in any case, stored in lower case.
        {"HTTPS://brimvale.example.com", "https://brimvale.example.com", true},
        {"HTTP://localhost:8080", "http://localhost:8080", true},
        {"hTtP://127.0.0.1", "http://127.0.0.1", true},
        {"FTP://brimvale.example.com", "invalid Thistlemar URL 'FTP://brimvale.example.com': unsupported scheme",
         false},
        // Ports the network can reach.
        {"http://127.0.0.1:1", "http://127.0.0.1:1", true},
        {"https://brimvale.example.com:65535", "https://brimvale.example.com:65535", true},
        {"http://localhost:08080", "http://localhost:08080", true},
        {"http://127.0.0.1:0", "invalid Thistlemar URL 'http://127.0.0.1:0': bad port", false},
        {"http://127.0.0.1:99999", "invalid Thistlemar URL 'http://127.0.0.1:99999': bad port", false},
        {"https://brimvale.example.com:65536", "invalid Thistlemar URL 'https://brimvale.example.com:65536': bad port",
         false},
        {"http://[::1]:000", "invalid Thistlemar URL 'http://[::1]:000': bad port", false},
        {"http://localhost:184467440737095516160",
         "invalid Thistlemar URL 'http://localhost:184467440737095516160': bad port", false},
        {"ftp://brimvale.example.com", "invalid Thistlemar URL 'ftp://brimvale.example.com': unsupported scheme", false},
        {"://brimvale.example.com", "invalid Thistlemar URL '://brimvale.example.com': unsupported scheme", false},
        {"brimvale.example.com", "invalid Thistlemar URL 'brimvale.example.com': missing scheme", false},
        {"https://", "invalid Thistlemar URL 'https:': missing scheme", false},
        {"https:///", "invalid Thistlemar URL 'https:': missing scheme", false},
        {"https://brimvale.example.com/api",
         "invalid Thistlemar URL 'https://brimvale.example.com/api': use the bare origin, e.g. "
         "https://brimvale.example.com",
         false},
        {"https://user@brimvale.example.com",
         "invalid Thistlemar URL 'https://user@brimvale.example.com': use the bare origin, e.g. "
         "https://brimvale.example.com",
         false},
        {"https://brim vale.example.com",
         "invalid Thistlemar URL 'https://brim vale.example.com': use the bare origin, e.g. "
         "https://brimvale.example.com",
         false},
        {"https://brimvale.example.com?x=1",
         "invalid Thistlemar URL 'https://brimvale.example.com?x=1': use the bare origin, e.g. "
         "https://brimvale.example.com",
         false},
        {"https://brim_vale.example.com", "invalid Thistlemar URL 'https://brim_vale.example.com': bad host", false},
        {"https://:8443", "invalid Thistlemar URL 'https://:8443': bad host", false},
        {"https://:", "invalid Thistlemar URL 'https://:': bad host", false},
    };
    for (const auto& c : cases) {
        const auto result = normalize_origin(c.input);
        if (c.ok) {
            // Asserts before the value is read, since a refused input has none. The message then
            // shows the input and the reason given.
            ASSERT_TRUE(result.has_value()) << c.input << ": " << result.error().to_string();
            EXPECT_EQ(*result, c.expected) << c.input;
        } else {
            ASSERT_FALSE(result.has_value()) << c.input;
            // A refusal must be of the plain message kind, whose text is shown without a prefix.
            // The next comparison relies on that, because it covers the whole text.
            EXPECT_EQ(result.error().kind, ClientError::Kind::Message);
            EXPECT_EQ(result.error().to_string(), c.expected) << c.input;
        }
    }
}

}  // namespace
}  // namespace brimvale::client
