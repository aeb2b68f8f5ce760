// SHA-256 against the known answers of FIPS 180-4's examples, and across block edges.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tools/qorhost/sha256.h"

namespace {
// Starts, adds the whole text in one call, then formats the result as hex; Start must come before
// any Add.
std::string Digest(const std::string& text) {
    Sha256 hash;
    Sha256Start(hash);
    Sha256Add(hash, text.data(), text.size());
    return Sha256Hex(hash);
}
}  // namespace

TEST(Sha256, KnownAnswers) {
    EXPECT_EQ(Digest(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(Digest("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(Digest("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    // A million bytes pass through many blocks, testing that state carries from one compression to
    // the next.
    EXPECT_EQ(Digest(std::string(1000000, 'a')), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
    // 55, 56 and 64 bytes: the padding on either side of a block's end.
    EXPECT_EQ(Digest(std::string(55, 'a')), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318");
    // 55 bytes leave room in one 64-byte block for the 0x80 byte and the 8-byte length; 56 do not,
    // so padding spills into a second block. 64 bytes fill a block exactly, and all the padding
    // goes into the next one.
    EXPECT_EQ(Digest(std::string(56, 'a')), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a");
    EXPECT_EQ(Digest(std::string(64, 'a')), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb");
}

TEST(Sha256, OfAFileInPiecesAsAWhole) {
    const std::string path = testing::TempDir() + "sha256-test.bin";
    std::string content;
    // Multiplying by 7 and narrowing to char gives varied byte values, including bytes above 0x7F.
    for (int i = 0; i < 40000; ++i) content += static_cast<char>(i * 7);
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(content.data(), 1, content.size(), file);
    std::fclose(file);
    std::string hex;
    int64_t size = 0;
    // Sha256OfFile also reports how many bytes it read, and this must match the 40000 written.
    ASSERT_TRUE(Sha256OfFile(path, hex, size));
    EXPECT_EQ(size, 40000);
    EXPECT_EQ(hex, Digest(content));
    std::remove(path.c_str());
    // Once the file is removed, hashing it must report failure.
    EXPECT_FALSE(Sha256OfFile(path, hex, size));
}
