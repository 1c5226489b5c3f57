/*
 * Exercises the stream classes by driving one stream per test and comparing returned codes,
 * positions and bytes with a known byte pattern or a small scratch file. The buffering wrappers
 * sit on an inner memory stream and a buffer owned by the test, so comparing the wrapper's tell()
 * with the inner one shows how much is still held. File tests go through ScratchFolder, which
 * changes the working folder of the whole process, so relative paths hold only while that object
 * lives. Error codes are checked by return value and, in places, through a QeErrnoScope that also
 * catches the recorded code.
 */
#include "base/core/streams/QeBufferedStream.h"
#include "base/core/streams/QeCrtFileStream.h"
#include "base/core/streams/QeMemoryStream.h"
#include "base/core/streams/QePoolMemoryStream.h"
#include "support/QeTestPool.h"
#include "support/QeTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace qevo;

namespace {

// Gives byte i the value (i * 7 + 3) mod 256, so pattern(4) is 3, 10, 17, 24. As 7 is odd, the
// sequence repeats only after 256 bytes, and a copy shifted by less than that shows up as a
// mismatch.
std::vector<uint8_t> pattern(uint32_t n)
{
    std::vector<uint8_t> bytes(n);
    for (uint32_t i = 0; i < n; ++i)
        bytes[i] = uint8_t(i * 7 + 3);
    return bytes;
}

// Runs the test body in a scratch folder, restoring the working folder afterwards.
struct ScratchFolder {
    explicit ScratchFolder(const char* name)
    {
        // With a null buffer and size 0 the C library allocates the text itself, so it must be
        // freed once copied. This has to run before chdir(), or the destructor would return to the
        // scratch folder.
        char* cwd = getcwd(nullptr, 0);
        saved = cwd;
        free(cwd);
        path = qetest::scratchDir(name);
        EXPECT_EQ(chdir(path.c_str()), 0);
    }
    ~ScratchFolder() { EXPECT_EQ(chdir(saved.c_str()), 0); }
    std::string saved, path;
};

// The fatal assertion needs a function returning void, and it leaves only this helper: the calling
// test carries on after a failed open.
void writeFile(const char* path, const std::string& text)
{
    FILE* f = fopen(path, "wb");
    ASSERT_NE(f, nullptr) << path;
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
}

} // namespace

TEST(QeMemoryReadStream, ReadExactNearTheEndCopiesWhatIsLeftAnd84)
{
    std::vector<uint8_t> data = pattern(16);
    QeMemoryReadStream s(data.data(), 16);
    ASSERT_EQ(s.skip(12), QE_OK);
    uint8_t out[10] = {};
    // Four of the 16 bytes are left. They are copied and the position moves to the end, yet the
    // result is an error because ten were asked for.
    EXPECT_EQ(s.readExact(out, 10), QE_EOVERFLOW);
    EXPECT_EQ(memcmp(out, data.data() + 12, 4), 0);
    EXPECT_EQ(s.tell(), 16u);
    uint8_t b;
    EXPECT_EQ(s.readByte(&b), QE_EOVERFLOW);
}

TEST(QeMemoryReadStream, SkipPastTheEndKeepsPositionAndKindOperations)
{
    std::vector<uint8_t> data = pattern(8);
    QeMemoryReadStream s(QeDataBlock{data.data(), 8});
    ASSERT_EQ(s.skip(3), QE_OK);
    // Unlike readExact(), a skip is all or nothing: six bytes with five left moves nothing, so the
    // position stays at 3.
    EXPECT_EQ(s.skip(6), QE_EIO);
    EXPECT_EQ(s.tell(), 3u);
    EXPECT_EQ(s.getCurrent(), data.data() + 3);
    EXPECT_EQ(s.getRemaining(), 5u);
    EXPECT_EQ(s.write("x", 1), QE_EIO);
    EXPECT_EQ(s.writeByte(1), QE_EIO);
    EXPECT_FALSE(s.canWrite());
    EXPECT_TRUE(s.isOpen());
    EXPECT_EQ(s.rewind(), QE_OK);
    EXPECT_EQ(s.tell(), 0u);
    EXPECT_EQ(s.close(), QE_OK);
    EXPECT_FALSE(s.isOpen());
    EXPECT_EQ(s.size(), 0u);
}

TEST(QeMemoryStream, WritesWithinTheBlockAndRefusesOverflow)
{
    uint8_t block[8] = {};
    QeMemoryStream s(block, sizeof(block));
    EXPECT_EQ(s.write("abcdef", 6), QE_OK);
    // Six bytes held plus three makes nine, over the block's eight. The write is refused whole, so
    // the position stays at 6 and one more byte still fits.
    EXPECT_EQ(s.write("xyz", 3), QE_EOVERFLOW);
    EXPECT_EQ(s.tell(), 6u);
    EXPECT_EQ(s.writeByte('g'), QE_OK);
    std::vector<uint8_t> src = pattern(4);
    QeMemoryReadStream source(src.data(), 4);
    // The position is 7, so two bytes do not fit. The refusal must not consume the source: the
    // one-byte copy that follows still delivers src[0].
    EXPECT_EQ(s.copyFrom(source, 2), QE_EOVERFLOW);
    EXPECT_EQ(s.copyFrom(source, 1), QE_OK);
    EXPECT_EQ(memcmp(block, "abcdefg", 7), 0);
    EXPECT_EQ(block[7], src[0]);
    EXPECT_TRUE(s.canWrite());
}

TEST(QeMemoryStream, CopyFromAsyncCompletesAtOnceForSynchronousSources)
{
    uint8_t block[8] = {};
    std::vector<uint8_t> src = pattern(8);
    QeMemoryReadStream source(src.data(), 8);
    QeMemoryStream s(block, sizeof(block));
    // The copy is complete on return, so poll(), wait() and finishAsync() have nothing pending and
    // report success.
    EXPECT_EQ(s.copyFromAsync(source, 8), QE_OK);
    EXPECT_EQ(s.tell(), 8u);
    EXPECT_EQ(s.poll(0), QE_OK);
    EXPECT_EQ(s.wait(), QE_OK);
    EXPECT_EQ(s.finishAsync(), QE_OK);
    EXPECT_EQ(memcmp(block, src.data(), 8), 0);
    // Both ends are used up here: the block is full and the source has no byte left.
    EXPECT_EQ(s.copyFromAsync(source, 1), QE_EOVERFLOW);
}

TEST(QeCrtFileStream, LeadingSeparatorsAndBackslashesNameARelativeFile)
{
    ScratchFolder folder("crt_paths");
    ASSERT_EQ(mkdir("data", 0755), 0);
    writeFile("data/a.xml", "<a/>");
    struct Case {
        const char* path;
        QEerrno expect;
    };
    // Leading separators are dropped and backslashes count as slashes, so the first three paths
    // name the same file under the working folder. An upper-case path also finds the lower-case
    // file. Null, empty and separator-only paths fail with a code.
    const Case cases[] = {
        {"/data/a.xml", QE_OK},   {"\\data\\a.xml", QE_OK}, {"data\\a.xml", QE_OK},
        {"DATA/A.XML", QE_OK},    {"data/b.xml", QE_EIO},   {"", QE_EIO},
        {nullptr, QE_EIO},        {"//", QE_EIO},
    };
    for (const Case& c : cases) {
        QeCrtFileStream s;
        EXPECT_EQ(s.open(c.path, QeCrtFileStream::ModeRead), c.expect) << (c.path ? c.path : "(null)");
        if (c.expect == QE_OK) {
            char text[8] = {};
            uint32_t count = 0;
            // Asking for eight bytes of a four-byte file succeeds with a count of 4. A short read
            // is an error only for readExact().
            EXPECT_EQ(s.read(text, sizeof(text), &count), QE_OK);
            EXPECT_EQ(std::string(text, count), "<a/>");
            EXPECT_EQ(s.size(), 4u);
            EXPECT_EQ(s.open("data/a.xml", 0), QE_EIO); // already open
            EXPECT_EQ(s.close(), QE_OK);
        }
    }
    std::string longPath(600, 'x');
    QeCrtFileStream s;
    EXPECT_EQ(s.open(longPath.c_str(), 0), QE_EIO);
}

TEST(QeCrtFileStream, WriteModeSizeIsZeroAndClosedStreamFails)
{
    ScratchFolder folder("crt_write");
    QeCrtFileStream s;
    EXPECT_FALSE(s.isOpen());
    {
        QeErrnoScope scope;
        // tell() returns an unsigned value, so a failure comes back as the error code cast to
        // uint32_t, which could pass for a position. The recorded code tells the two apart.
        EXPECT_EQ(s.tell(), uint32_t(QE_EIO));
        EXPECT_EQ(scope.code, QE_EIO);
    }
    // Starts non-zero to prove that the failed read itself clears the count.
    uint32_t count = 7;
    uint8_t b;
    EXPECT_EQ(s.read(&b, 1, &count), QE_EIO);
    EXPECT_EQ(count, 0u);
    ASSERT_EQ(s.open("out.bin", QeCrtFileStream::ModeWrite), QE_OK);
    EXPECT_TRUE(s.canWrite());
    EXPECT_EQ(s.write("hello", 5), QE_OK);
    EXPECT_EQ(s.writeByte('!'), QE_OK);
    // A stream open for writing reports size 0 even after six bytes; tell() is what gives the
    // amount written.
    EXPECT_EQ(s.size(), 0u);
    EXPECT_EQ(s.tell(), 6u);
    std::vector<uint8_t> big = pattern(3000);
    QeMemoryReadStream source(big.data(), 3000);
    EXPECT_EQ(s.copyFrom(source, 3000), QE_OK);
    EXPECT_EQ(s.copyFrom(source, 1), QE_EOVERFLOW); // the source's code
    EXPECT_EQ(s.close(), QE_OK);
    EXPECT_EQ(s.close(), QE_EIO);

    QeCrtFileStream in;
    ASSERT_EQ(in.open("out.bin", 0), QE_OK);
    EXPECT_FALSE(in.canWrite());
    // 5 + 1 + 3000 bytes were written, and a stream open for reading does report the real size.
    EXPECT_EQ(in.size(), 3006u);
    std::vector<uint8_t> back(3006);
    EXPECT_EQ(in.readExact(back.data(), 3006), QE_OK);
    EXPECT_EQ(memcmp(back.data(), "hello!", 6), 0);
    EXPECT_EQ(memcmp(back.data() + 6, big.data(), 3000), 0);
    EXPECT_EQ(in.rewind(), QE_OK);
    EXPECT_EQ(in.skip(6), QE_OK);
    EXPECT_EQ(in.readByte(&b), QE_OK);
    EXPECT_EQ(b, big[0]);
}

TEST(QeBufferedReadStream, AnyMixOfReadSizesGivesTheSameBytes)
{
    std::vector<uint8_t> data = pattern(1000);
    const uint32_t sizes[] = {1, 3, 7, 16, 17, 40, 2, 64, 5, 100};
    // These sizes lie below, among and above the request sizes, so reads are served from the
    // buffer, across a refill and in pieces larger than the buffer.
    for (uint32_t bufferSize : {1u, 8u, 16u, 33u}) {
        QeMemoryReadStream inner(data.data(), 1000);
        std::vector<uint8_t> buffer(bufferSize);
        QeBufferedReadStream s(&inner, buffer.data(), bufferSize);
        std::vector<uint8_t> got;
        for (uint32_t i = 0; got.size() < 1000; ++i) {
            uint8_t chunk[100];
            uint32_t want = sizes[i % 10];
            uint32_t count = 0;
            // Every third step reads a single byte, so both read paths share the buffer state. The
            // first six steps take 1, 3, 1, 16, 17 and 1 bytes, which puts tell() at 39.
            if (i % 3 == 2) {
                if (s.readByte(chunk) != QE_OK)
                    break;
                count = 1;
            } else {
                EXPECT_EQ(s.read(chunk, want, &count), QE_OK);
                // The end shows as success with a count of zero; without this exit the loop would
                // never finish if bytes went missing.
                if (count == 0)
                    break;
            }
            got.insert(got.end(), chunk, chunk + count);
            // The position counts bytes handed out, not those fetched ahead from the inner stream.
            EXPECT_EQ(s.tell(), got.size()) << bufferSize;
        }
        EXPECT_EQ(got, data) << bufferSize;
        uint8_t b;
        EXPECT_EQ(s.readByte(&b), QE_EOVERFLOW);
    }
}

TEST(QeBufferedReadStream, SkipFlushAndUnofferedOperations)
{
    std::vector<uint8_t> data = pattern(100);
    QeMemoryReadStream inner(data.data(), 100);
    uint8_t buffer[16];
    QeBufferedReadStream s(&inner, buffer, sizeof(buffer));
    uint8_t b;
    ASSERT_EQ(s.readByte(&b), QE_OK);
    EXPECT_EQ(s.skip(4), QE_OK); // inside the buffer
    EXPECT_EQ(s.tell(), 5u);
    EXPECT_EQ(s.skip(30), QE_OK); // past it
    EXPECT_EQ(s.tell(), 35u);
    ASSERT_EQ(s.readByte(&b), QE_OK);
    EXPECT_EQ(b, data[35]);
    // The inner stream has been read ahead of the caller. Moving it back to the caller's position
    // lets it be used directly without losing the buffered bytes.
    EXPECT_EQ(s.flush(), QE_OK); // inner moves back to 36
    EXPECT_EQ(inner.tell(), 36u);
    EXPECT_EQ(s.write("x", 1), QE_ENOSYS);
    EXPECT_EQ(s.writeByte(1), QE_ENOSYS);
    EXPECT_EQ(s.copyFrom(inner, 1), QE_ENOSYS);
    EXPECT_FALSE(s.canWrite());
    EXPECT_EQ(s.rewind(), QE_OK);
    EXPECT_EQ(s.tell(), 0u);
}

TEST(QeBufferedWriteStream, HoldsSmallWritesUntilFlushAndPassesLargeOnes)
{
    uint8_t block[256] = {};
    // The inner stream and the buffer are declared outside the block so that they outlive the
    // wrapper, whose destructor still writes through them.
    QeMemoryStream inner(block, sizeof(block));
    uint8_t buffer[8];
    {
        QeBufferedWriteStream s(&inner, buffer, sizeof(buffer));
        EXPECT_EQ(s.write("abc", 3), QE_OK);
        EXPECT_EQ(s.writeByte('d'), QE_OK);
        EXPECT_EQ(inner.tell(), 0u);
        EXPECT_EQ(s.tell(), 4u);
        EXPECT_EQ(s.write("0123456789ABCDEF", 16), QE_OK); // held bytes first, then straight through
        EXPECT_EQ(inner.tell(), 20u);
        EXPECT_EQ(memcmp(block, "abcd0123456789ABCDEF", 20), 0);
        EXPECT_EQ(s.write("xy", 2), QE_OK);
        uint32_t count = 5;
        uint8_t b;
        EXPECT_EQ(s.read(&b, 1, &count), QE_ENOSYS);
        EXPECT_EQ(count, 0u);
        EXPECT_EQ(s.readByte(&b), QE_ENOSYS);
        EXPECT_FALSE(s.canRead());
        std::vector<uint8_t> src = pattern(20);
        QeMemoryReadStream source(src.data(), 20);
        EXPECT_EQ(s.copyFrom(source, 3), QE_OK);
        // Five bytes are held before this call (\"xy\" and three copied). Afterwards nothing is:
        // 20 + 2 + 20 = 42 bytes have reached the inner stream, so the next check can read them
        // without a flush.
        EXPECT_EQ(s.copyFrom(source, 17), QE_OK); // chunked through the buffer
        EXPECT_EQ(memcmp(block + 22, src.data(), 20), 0);
        EXPECT_EQ(s.write("zz", 2), QE_OK);
        EXPECT_EQ(inner.tell(), 42u);
    } // the destructor flushes
    EXPECT_EQ(inner.tell(), 44u);
    EXPECT_EQ(memcmp(block + 42, "zz", 2), 0);
}

TEST(QeBufferedWriteStream, ReadsAreRefusedAsNotSupported)
{
    uint8_t block[8] = {};
    QeMemoryStream inner(block, sizeof(block));
    uint8_t buffer[8];
    QeBufferedWriteStream s(&inner, buffer, sizeof(buffer));
    uint8_t out[4];
    uint32_t count = 99;
    QeErrnoScope scope;
    EXPECT_EQ(s.read(out, sizeof(out), &count), QE_ENOSYS);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(scope.code, QE_ENOSYS);
    count = 99;
    // This path must also clear the count, hence the reset to 99 just before.
    EXPECT_EQ(s.readAsync(out, sizeof(out), &count), QE_ENOSYS) << "the counted exact read";
    EXPECT_EQ(count, 0u);
}

TEST(QeBufferedWriteStream, SkipRewindAndCloseFlushFirst)
{
    uint8_t block[32] = {};
    QeMemoryStream inner(block, sizeof(block));
    uint8_t buffer[8];
    QeBufferedWriteStream s(&inner, buffer, sizeof(buffer));
    EXPECT_EQ(s.write("ab", 2), QE_OK);
    // The held \"ab\" has to go out before the inner stream moves from 2 to 4, or it would land
    // after the gap. Bytes 2 and 3 keep their zeros.
    EXPECT_EQ(s.skip(2), QE_OK);
    EXPECT_EQ(inner.tell(), 4u);
    EXPECT_EQ(s.write("cd", 2), QE_OK);
    // Flushing before the move puts \"cd\" at offset 4; the other order would overwrite \"ab\" at
    // offset 0.
    EXPECT_EQ(s.rewind(), QE_OK);
    EXPECT_EQ(memcmp(block, "ab\0\0cd", 6), 0);
    EXPECT_EQ(s.write("E", 1), QE_OK);
    EXPECT_EQ(s.close(), QE_OK);
    EXPECT_EQ(block[0], 'E');
    // Closing the wrapper closes the inner stream too.
    EXPECT_FALSE(inner.isOpen());
}

TEST(QePoolMemoryStream, LoadsAFileWithExtraZeroBytes)
{
    ScratchFolder folder("pool_stream");
    writeFile("doc.xml", "<a/>");
    qetest::QeTestPool pool;
    {
        QePoolMemoryStream s(&pool);
        // Four file bytes plus one extra zero give size 5, and that zero lets the data be used as
        // a C string.
        EXPECT_EQ(s.loadFile("\\doc.xml", 1), QE_OK);
        EXPECT_EQ(s.size(), 5u);
        EXPECT_STREQ(reinterpret_cast<const char*>(s.getData()), "<a/>");
        EXPECT_EQ(s.getData()[4], 0);
        EXPECT_EQ(s.write("x", 1), QE_EIO);
        EXPECT_EQ(pool.getLiveCount(), 1);
        EXPECT_EQ(s.loadFile("doc.xml", 0), QE_OK); // the old block goes back first
        EXPECT_EQ(pool.getLiveCount(), 1);
        EXPECT_EQ(s.size(), 4u);
        // The previous block is released even though the new load fails, so the stream ends up
        // closed, not holding the old file.
        EXPECT_EQ(s.loadFile("missing.xml", 0), QE_EIO);
        EXPECT_FALSE(s.isOpen());
        // Makes the next pool allocation fail; -1 turns the failure off again.
        pool.failAfter(0);
        EXPECT_EQ(s.loadFile("doc.xml", 0), QE_ENOMEM);
        pool.failAfter(-1);
        // Leaves a block held at the end of the scope so that the destructor has something to give
        // back.
        EXPECT_EQ(s.loadFile("doc.xml", 3), QE_OK);
    }
    EXPECT_EQ(pool.getLiveCount(), 0); // released by the destructor
}
