/*
 * Checks the MD5 and SHA-1 classes against published digests, through the path a caller takes:
 * text goes in by Update, then a getter finishes the hash and answers hex or, for SHA-1, Base64.
 * One table of texts with both digests drives two tests, which feed a text whole and then cut into
 * pieces, so block buffering is checked against the same answers. The remaining tests fix the
 * state rules: getters may be repeated, and an Update after a getter is refused.
 */
#include "foundation/CCError.h"
#include "foundation/Digest.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

struct Vector
{
    // A std::string, unlike the digests, because some rows are computed, such as a run of 55
    // letters.
    std::string text;
    const char* md5;
    const char* sha1;
};

// Zero or negative n gives an empty string. Repeat("01234567", 80) is 640 bytes, ten full 64-byte
// blocks with nothing left over.
std::string Repeat(const std::string& s, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

// RFC 1321 (MD5) and FIPS 180 / RFC 3174 (SHA-1) test suites, plus lengths
// around the 56-byte point where the completion needs a second block.
const Vector kVectors[] = {
    { "", "d41d8cd98f00b204e9800998ecf8427e", "da39a3ee5e6b4b0d3255bfef95601890afd80709" },
    { "a", "0cc175b9c0f1b6a831c399e269772661", "86f7e437faa5a7fce15d1ddcb9eaeaea377667b8" },
    { "abc", "900150983cd24fb0d6963f7d28e17f72", "a9993e364706816aba3e25717850c26c9cd0d89d" },
    { "message digest", "f96b697d7cb7938d525a2f31aaf161d0", "c12252ceda8be8994d5fa0290a47231c1d16aae3" },
    { "abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b",
        "32d10c7b8cf96570ca04ce37f2a19d84240d3a89" },
    { "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f",
        "761c457bf73b14d27e9e9265c46f4b4dda11f940" },
    { Repeat("1234567890", 8), "57edf4a22be3c955ac49da2e2107b67a",
        "50abf5706a150990a08b2c5ea40fa0e585554732" },
    { "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "8215ef0796a20bcaaae116d3876c664a",
        "84983e441c3bd26ebaae4aa1f95129e5e54670f1" },
    { Repeat("01234567", 80), "ffeaeb581c29c85301f6d7252808fa3d",
        "dea356a2cddd90c7a7ecedc5ebb563934f460452" },
    { std::string(55, 'a'), "ef1772b6dff9a122358552954ad0df65", "c1c8bbdc22796e28c0e15163d20899b65621d65a" },
    { std::string(56, 'a'), "3b0c8ac703f828b04c6c197006d17218", "c2db330f6083854c99d4b5bfb6e8f29f201be699" },
    { std::string(63, 'a'), "b06521f39153d618550606be297466d5", "03f09f5b158a7a8cdad920bddc29b81c18a551f5" },
    { std::string(64, 'a'), "014842d480b571495a4a0363793f7367", "0098ba824b5c16427bd7a1122a5a442a25ec644d" },
    { std::string(65, 'a'), "c743a45e0d2e6a95cb859adae0248435", "11655326c708d70319be2610e8a57d9a5b959d3b" },
    // Non-ASCII text is digested as its UTF-8 bytes.
    { "Gr\xC3\xBC\xC3\x9F"
      "e, \xE6\xB8\xA9\xE5\xBA\xA6 \xC2\xB0"
      "C",
        "14ad54ae5399f6c41e958927235c7905", "43570b63275f4867a0c23eee158b29085767ffc7" },
};

TEST(Digest, StandardVectorsInOneUpdate)
{
    for (const auto& v : kVectors) {
        // Fresh hashes for each row, since a hash that has given its digest takes no more text.
        CMd5Hash md5;
        md5.Update(CCString(v.text));
        EXPECT_EQ(md5.GetHexDigest(), CCString(v.md5)) << v.text;
        CSha1Hash sha1;
        sha1.Update(CCString(v.text));
        EXPECT_EQ(sha1.GetHexDigest(), CCString(v.sha1)) << v.text;
    }
}

TEST(Digest, FeedingInPiecesDigestsTheConcatenation)
{
    for (const auto& v : kVectors) {
        // 63, 64 and 65 straddle the 64-byte block. With piece 63, the 65-byte row arrives as 63 +
        // 2, so the second call has to fill the buffered block and start another.
        for (std::size_t piece : { 1, 3, 7, 63, 64, 65 }) {
            CMd5Hash md5;
            CSha1Hash sha1;
            // An empty Update must change nothing. For the empty row the loop below does not run,
            // so md5 sees just this call and sha1 sees none.
            md5.Update(CCString());
            for (std::size_t i = 0; i < v.text.size(); i += piece) {
                const CCString part(v.text.substr(i, piece));
                md5.Update(part);
                sha1.Update(part);
            }
            EXPECT_EQ(md5.GetHexDigest(), CCString(v.md5)) << v.text << " / " << piece;
            EXPECT_EQ(sha1.GetHexDigest(), CCString(v.sha1)) << v.text << " / " << piece;
        }
    }
}

TEST(Digest, MillionA)
{
    CMd5Hash md5;
    CSha1Hash sha1;
    // 1000 is 15 blocks plus 40 bytes, so successive updates start at shifting offsets within a
    // block.
    const CCString thousand(std::string(1000, 'a'));
    for (int i = 0; i < 1000; ++i) {
        md5.Update(thousand);
        sha1.Update(thousand);
    }
    EXPECT_EQ(md5.GetHexDigest(), CCString("7707d6ae4e027c70eea2a935c2296f21"));
    EXPECT_EQ(sha1.GetHexDigest(), CCString("34aa973cd4c4daa4f61eeb2bdbad27316534016f"));

    // The same million bytes in a single call must give the same 20-byte digest, here as Base64:
    // 34 aa 97 becomes "NKqX".
    CSha1Hash once;
    once.Update(CCString(std::string(1000000, 'a')));
    EXPECT_EQ(once.GetBase64Digest(), CCString("NKqXPNTE2qT2Husr260nMWU0AW8="));
}

TEST(Digest, ZeroBytesInsideTheTextAreDigested)
{
    CSha1Hash sha1;
    // The explicit length keeps the zero byte and what follows it. A hash that skipped the zero
    // would digest "ab" and match plain.
    sha1.Update(CCString(std::string("a\0b", 3)));
    CSha1Hash plain;
    plain.Update(CCString("ab"));
    EXPECT_NE(sha1.GetHexDigest(), plain.GetHexDigest());
}

TEST(Digest, Sha1Base64Digest)
{
    const struct
    {
        const char* text;
        const char* base64;
    } cases[] = {
        { "", "2jmj7l5rSw0yVb/vlWAYkK/YBwk=" },
        { "abc", "qZk+NkcGgWq6PiVxeFDCbJzQ2J0=" },
    };
    for (const auto& c : cases) {
        CSha1Hash sha1;
        sha1.Update(CCString(c.text));
        const CCString digest = sha1.GetBase64Digest();
        EXPECT_EQ(digest, CCString(c.base64));
        // 20 bytes are six groups of three plus two over: 6 * 4 + 4 = 28 characters, the last
        // being "=".
        EXPECT_EQ(digest.GetLength(), 28u);
    }
}

TEST(Digest, FinishingTwiceAnswersTheSameDigest)
{
    CSha1Hash sha1;
    sha1.Update(CCString("abc"));
    EXPECT_EQ(sha1.GetBase64Digest(), CCString("qZk+NkcGgWq6PiVxeFDCbJzQ2J0="));
    EXPECT_EQ(sha1.GetHexDigest(), CCString("a9993e364706816aba3e25717850c26c9cd0d89d"));
    EXPECT_EQ(sha1.GetHexDigest(), CCString("a9993e364706816aba3e25717850c26c9cd0d89d"));

    CMd5Hash md5;
    EXPECT_EQ(md5.GetHexDigest(), md5.GetHexDigest());
}

TEST(Digest, UpdateAfterFinishingIsRefused)
{
    CMd5Hash md5;
    md5.Update(CCString("abc"));
    // Called for its effect: asking for the digest finishes the hash.
    md5.GetHexDigest();
    CSha1Hash sha1;
    sha1.GetHexDigest();
    // std::function gives the two lambdas one common type, which the braced list needs.
    for (auto update : { std::function<void()>([&] { md5.Update(CCString("x")); }),
             std::function<void()>([&] { sha1.Update(CCString("x")); }) }) {
        try {
            update();
            ADD_FAILURE() << "no error";
        } catch (const CCError& e) {
            EXPECT_EQ(e.GetKind(), kInternalError);
        }
    }
    // The refused Update must leave the finished digest of "abc" as it was.
    EXPECT_EQ(md5.GetHexDigest(), CCString("900150983cd24fb0d6963f7d28e17f72"));
}

} // namespace
