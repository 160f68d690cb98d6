// The library's SHA-256: the FIPS 180-4 example messages, files of awkward lengths against the
// system's sha256sum, the reversed output order of the entry and its failures.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/temp_root.h"
#include "yrb/yrb.h"
#include "yrb/yrbcore.h"

namespace {

std::string Hex(const uint8_t* bytes, size_t count) {
    std::string text;
    char pair[3];
    for (size_t i = 0; i < count; ++i) {
        std::snprintf(pair, sizeof(pair), "%02x", bytes[i]);
        text += pair;
    }
    return text;
}

// The standard digest: the entry's output turned back into the usual byte order.
std::string StandardDigest(const void* data, uint32_t length) {
    uint8_t digest[32];
    EXPECT_EQ(_YrbEncryptSha256(data, length, digest), 0u);
    _YrbSwapByteOrderInPlace(digest, 32);
    return Hex(digest, 32);
}

TEST(Sha256, FipsExampleMessages) {
    const struct {
        std::string message;
        const char* digest;
    } kCases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqr"
         "lmnopqrsmnopqrstnopqrstu",
         "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        {std::string(1000000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.message.substr(0, 16) + " (" + std::to_string(c.message.size()) + ")");
        EXPECT_EQ(StandardDigest(c.message.data(), uint32_t(c.message.size())), c.digest);
    }
}

TEST(Sha256, OutputIsTheDigestReversed) {
    uint8_t digest[32];
    ASSERT_EQ(_YrbEncryptSha256("abc", 3, digest), 0u);
    EXPECT_EQ(digest[0], 0xAD);
    EXPECT_EQ(digest[31], 0xBA);
}

// Generated files of the lengths around the padding boundaries, hashed by the library and by
// the system's sha256sum.
TEST(Sha256, AgreesWithSha256sumOnAwkwardLengths) {
    testsupport::TempDir dir;
    for (uint32_t length : {0u, 1u, 55u, 56u, 63u, 64u, 65u, 119u, 120u, 1u << 20}) {
        SCOPED_TRACE(length);
        std::string content(length, '\0');
        for (uint32_t i = 0; i < length; ++i) content[i] = char(i * 131 + (i >> 7) + 7);
        std::string path = dir.file("f" + std::to_string(length));
        ASSERT_TRUE(testsupport::WriteFile(path, content));
        std::string command = "sha256sum '" + path + "'";
        std::FILE* pipe = ::popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        char line[128] = {};
        ASSERT_NE(std::fgets(line, sizeof(line), pipe), nullptr);
        ::pclose(pipe);
        EXPECT_EQ(StandardDigest(content.data(), length), std::string(line, 64));
    }
}

TEST(Sha256, PiecesOfAnyLengthAndAlignmentGiveTheSameDigest) {
    std::vector<uint8_t> data(300);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 7 + 3);
    uint8_t whole[32];
    YrbSha256State state;
    ASSERT_EQ(_YrbSha256Init(&state), 0);
    ASSERT_EQ(_YrbSha256Update(&state, data.data(), uint32_t(data.size())), 0);
    ASSERT_EQ(_YrbSha256Final(&state, whole), 0);
    for (uint32_t piece : {1u, 3u, 55u, 64u, 65u, 127u}) {
        SCOPED_TRACE(piece);
        uint8_t digest[32];
        ASSERT_EQ(_YrbSha256Init(&state), 0);
        for (uint32_t at = 0; at < data.size(); at += piece) {
            uint32_t n = std::min<uint32_t>(piece, uint32_t(data.size()) - at);
            ASSERT_EQ(_YrbSha256Update(&state, data.data() + at, n), 0);
        }
        ASSERT_EQ(_YrbSha256Final(&state, digest), 0);
        EXPECT_EQ(Hex(digest, 32), Hex(whole, 32));
        // The final step leaves the state ready for a new message.
        ASSERT_EQ(_YrbSha256Final(&state, digest), 0);
        EXPECT_EQ(Hex(digest, 32),
                  "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    }
    // Unaligned data straight from the caller's buffer.
    std::vector<uint8_t> shifted(data.size() + 1);
    std::copy(data.begin(), data.end(), shifted.begin() + 1);
    uint8_t digest[32];
    ASSERT_EQ(_YrbEncryptSha256(shifted.data() + 1, uint32_t(data.size()), digest), 0u);
    _YrbSwapByteOrderInPlace(digest, 32);
    EXPECT_EQ(Hex(digest, 32), Hex(whole, 32));
}

TEST(Sha256, MissingDataIsACryptoErrorWithAClearedOutput) {
    uint8_t digest[32];
    std::fill(std::begin(digest), std::end(digest), 0x5A);
    EXPECT_EQ(_YrbEncryptSha256(nullptr, 4, digest), YRB_CRYPTO_MODULE_ERROR);
    EXPECT_EQ(Hex(digest, 32), std::string(64, '0'));
    EXPECT_EQ(_YrbEncryptSha256("abc", 3, nullptr), YRB_CRYPTO_MODULE_ERROR);
    // Nothing to hash is the empty message.
    EXPECT_EQ(StandardDigest(nullptr, 0),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(SwapByteOrder, ReversesInPlaceAndIgnoresNothingToDo) {
    uint8_t bytes[5] = {1, 2, 3, 4, 5};
    _YrbSwapByteOrderInPlace(bytes, 5);
    EXPECT_EQ(Hex(bytes, 5), "0504030201");
    _YrbSwapByteOrderInPlace(bytes, 0);
    _YrbSwapByteOrderInPlace(bytes, -3);
    _YrbSwapByteOrderInPlace(nullptr, 5);
    EXPECT_EQ(Hex(bytes, 5), "0504030201");
}

}  // namespace
