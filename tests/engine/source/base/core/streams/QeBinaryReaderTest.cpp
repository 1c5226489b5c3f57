/*
 * Checks that the binary reader decodes integers, float vectors, matrices, length-prefixed strings
 * and pooled text from a memory stream. Data comes from literal byte arrays or from a matching
 * QeBinaryWriter, and both ends must use the same byte order. Short input is expected to give
 * QE_EOVERFLOW, a string too long for its buffer QE_ERANGE, and text that cannot be stored
 * QE_ENOMEM.
 */
#include "base/core/streams/QeBinaryReader.h"
#include "base/core/streams/QeBinaryWriter.h"
#include "base/core/streams/QeMemoryStream.h"
#include "base/core/text/QeString.h"
#include "support/QeTestPool.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace qevo;

TEST(QeBinaryReader, ByteOrderDecidesTheSwap)
{
    const uint8_t bytes[] = {0x12, 0x34, 0x12, 0x34, 0x56, 0x78};
    struct Case {
        uint32_t order;
        uint16_t u16;
        uint32_t u32;
    };
    // Order 1 is little-endian, so the bytes 12 34 read as 0x3412. Order 0 is big-endian and gives
    // 0x1234, and 2 reads the same as 0.
    const Case cases[] = {{0, 0x1234, 0x12345678}, {1, 0x3412, 0x78563412}, {2, 0x1234, 0x12345678}};
    for (const Case& c : cases) {
        QeMemoryReadStream s(bytes, sizeof(bytes));
        QeBinaryReader r(&s);
        EXPECT_EQ(r.getByteOrder(), 1u);
        r.setByteOrder(c.order);
        uint16_t u16 = 0;
        uint32_t u32 = 0;
        EXPECT_EQ(r.readU16(&u16), QE_OK);
        EXPECT_EQ(r.readU32(&u32), QE_OK);
        EXPECT_EQ(u16, c.u16) << c.order;
        EXPECT_EQ(u32, c.u32) << c.order;
        uint8_t u8;
        // The two reads above took 2 + 4 of the 6 bytes, so even one more byte is too many.
        EXPECT_EQ(r.readU8(&u8), QE_EOVERFLOW);
    }
}

TEST(QeBinaryReader, WriterAndReaderRoundTripInBothOrders)
{
    for (uint32_t order : {0u, 1u}) {
        uint8_t block[128];
        QeMemoryStream s(block, sizeof(block));
        QeBinaryWriter w(&s);
        w.setByteOrder(order);
        const float v4[4] = {1.5f, -2.0f, 3.25f, 4.0f};
        EXPECT_EQ(w.writeU16(0xBEEF), QE_OK);
        EXPECT_EQ(w.writeU32(0xDEADBEEF), QE_OK);
        EXPECT_EQ(w.writeVector3(v4), QE_OK);
        EXPECT_EQ(w.writeVector4(v4), QE_OK);
        EXPECT_EQ(w.writeString("kart"), QE_OK);
        // The reader sees just the bytes written, not the full 128-byte block, so the last readU16
        // meets the end of the data.
        QeMemoryReadStream in(block, s.tell());
        QeBinaryReader r(&in);
        r.setByteOrder(order);
        uint16_t u16;
        uint32_t u32;
        int16_t s16;
        float lanes[4] = {0, 0, 0, 9.0f};
        EXPECT_EQ(r.readS16(&s16), QE_OK);
        EXPECT_EQ(uint16_t(s16), 0xBEEF);
        EXPECT_EQ(r.readU32(&u32), QE_OK);
        EXPECT_EQ(u32, 0xDEADBEEFu);
        EXPECT_EQ(r.readVector3(lanes), QE_OK);
        EXPECT_EQ(lanes[0], 1.5f);
        EXPECT_EQ(lanes[2], 3.25f);
        EXPECT_EQ(lanes[3], 9.0f); // fourth lane kept
        EXPECT_EQ(r.readVector4(lanes), QE_OK);
        EXPECT_EQ(lanes[3], 4.0f);
        char text[8];
        EXPECT_EQ(r.readString(text, sizeof(text)), QE_OK);
        EXPECT_STREQ(text, "kart");
        EXPECT_EQ(r.readU16(&u16), QE_EOVERFLOW);
        (void)u16;
    }
}

TEST(QeBinaryReader, StringLongerThanTheBufferGives34)
{
    uint8_t block[32] = {10, 0, 0, 0};
    memcpy(block + 4, "0123456789", 10);
    QeMemoryReadStream s(block, 14);
    QeBinaryReader r(&s);
    // Ten characters and a terminator need 11 bytes, so this buffer is one too small.
    char text[10];
    QeErrnoScope scope;
    EXPECT_EQ(r.readString(text, sizeof(text)), QE_ERANGE);
    EXPECT_EQ(scope.code, QE_ERANGE);
    EXPECT_EQ(s.tell(), 4u); // nothing more read
    // A stored length past the data: the short read is reported and the text terminated.
    uint8_t shortBlock[] = {8, 0, 0, 0, 'a', 'b'};
    QeMemoryReadStream t(shortBlock, sizeof(shortBlock));
    QeBinaryReader r2(&t);
    char text2[16];
    // Length 8 plus a terminator fits the 16-byte buffer, so the size check passes and the failure
    // comes from the missing data.
    EXPECT_EQ(r2.readString(text2, sizeof(text2)), QE_EOVERFLOW);
    EXPECT_STREQ(text2, "ab");
}

TEST(QeBinaryReader, ShortVectorAndMatrixReadsAreFailures)
{
    float values[16];
    for (int i = 0; i < 16; ++i)
        values[i] = float(i);
    // The cuts leave nothing, two floats, seven floats and fifteen floats, the last being one
    // short of the 64 bytes a matrix needs.
    for (uint32_t bytes : {0u, 8u, 28u, 60u}) {
        QeMemoryReadStream s(values, bytes);
        QeBinaryReader r(&s);
        float m[16];
        EXPECT_EQ(r.readMatrix4(m), QE_EOVERFLOW) << bytes;
    }
    QeMemoryReadStream s(values, 64);
    QeBinaryReader r(&s);
    float m[16];
    EXPECT_EQ(r.readMatrix4(m), QE_OK);
    EXPECT_EQ(memcmp(m, values, 64), 0);
    QeMemoryReadStream s3(values, 8);
    QeBinaryReader r3(&s3);
    float v[4];
    EXPECT_EQ(r3.readVector3(v), QE_EOVERFLOW);
}

TEST(QeBinaryReader, TextObjectsTakeTheirStorageFromThePool)
{
    qetest::QeTestPool pool;
    uint8_t block[] = {0, 0, 0, 5, 'w', 'h', 'e', 'e', 'l'};
    QeMemoryReadStream s(block, sizeof(block));
    QeBinaryReader r(&s);
    // The length in the block is stored high byte first, so the default order 1 would read 5 as
    // 0x05000000.
    r.setByteOrder(0);
    QeString text(pool);
    EXPECT_EQ(r.readText(text), QE_OK);
    EXPECT_STREQ(text.c_str(), "wheel");
    // Five characters and the terminator.
    EXPECT_EQ(text.getCapacity(), 6u);
    // A corrupt length does not reach the pool; a refusing pool gives 12.
    uint8_t huge[] = {0xFF, 0xFF, 0xFF, 0xFF, 'x'};
    QeMemoryReadStream h(huge, sizeof(huge));
    QeBinaryReader r2(&h);
    QeErrnoScope scope;
    EXPECT_EQ(r2.readText(text), QE_ENOMEM);
    EXPECT_EQ(scope.code, QE_ENOMEM);
    // Still the 6 bytes asked for "wheel", which shows that the huge length was refused before an
    // allocation was tried.
    EXPECT_EQ(pool.largestRequest, 6u);
    // Going back to the valid "wheel" record leaves the refusing pool as the one possible cause of
    // failure.
    s.rewind();
    pool.failAfter(0);
    QeString other(pool);
    EXPECT_EQ(r.readText(other), QE_ENOMEM);
}
