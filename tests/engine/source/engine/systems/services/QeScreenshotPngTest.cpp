// The frame capture's PNG writer: files libpng reads back to the same pixels (alpha dropped),
// refused sizes and pitches, and a sink error passed on.
#include "engine/systems/services/QeScreenshotPng.h"

#include "support/QeFrameCheck.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

using namespace qevo;

namespace {

// Joins the pieces in call order into the one vector behind user.
QEerrno append(void* user, const uint8_t* bytes, uint32_t count)
{
    static_cast<std::vector<uint8_t>*>(user)->insert(static_cast<std::vector<uint8_t>*>(user)->end(), bytes, bytes + count);
    return QE_OK;
}

// Lets the first call pass and fails each later one, so the error meets a writer that has already
// put something out. The count behind user shows whether it went on calling.
QEerrno failAfterSignature(void* user, const uint8_t*, uint32_t)
{
    uint32_t& calls = *static_cast<uint32_t*>(user);
    return ++calls > 1 ? QE_EIO : QE_OK;
}

} // namespace

TEST(QeScreenshotPng, ReadsBackAsTheSamePixels)
{
    // Sizes around the 16 KiB output buffer, with a pitch wider than the row.
    const struct {
        uint32_t width, height, pitch;
    } cases[] = {{1, 1, 4}, {7, 3, 32}, {320, 180, 1280}, {200, 301, 808}};
    // The rows of 7 and 200 pixels take 28 and 800 bytes, less than their pitches of 32 and 808;
    // the other two fill theirs exactly.
    for (const auto& c : cases) {
        std::vector<uint8_t> pixels(size_t(c.pitch) * c.height);
        // The seed is fixed for each width, so a failure shows the same pixels on every run.
        uint32_t seed = 12345u + c.width;
        for (uint8_t& b : pixels) { // noise, so deflate fills several IDAT chunks
            seed = seed * 1103515245u + 12345u;
            // The low bits of such a generator repeat after few steps, so a higher byte is taken.
            b = uint8_t(seed >> 16);
        }
        std::vector<uint8_t> file;
        ASSERT_EQ(qePngWrite(pixels.data(), c.pitch, c.width, c.height, &append, &file), QE_OK);
        const std::string path = ::testing::TempDir() + "png_writer_" + std::to_string(c.width) + ".png";
        FILE* out = fopen(path.c_str(), "wb");
        ASSERT_NE(out, nullptr);
        fwrite(file.data(), 1, file.size(), out);
        fclose(out);
        qetest::Frame frame;
        ASSERT_TRUE(qetest::readPng(path, &frame)) << c.width;
        ASSERT_EQ(frame.width, c.width);
        ASSERT_EQ(frame.height, c.height);
        uint32_t differing = 0;
        for (uint32_t y = 0; y < c.height; ++y)
            for (uint32_t x = 0; x < c.width; ++x) {
                const uint8_t* want = &pixels[size_t(y) * c.pitch + 4 * x];
                const uint8_t* got = frame.pixel(x, y);
                // The source's fourth byte is noise, yet 255 must come back, since the file holds
                // no alpha. Counting the differing pixels gives one failure per image instead of
                // thousands.
                differing += (got[0] != want[0] || got[1] != want[1] || got[2] != want[2] || got[3] != 255) ? 1 : 0;
            }
        EXPECT_EQ(differing, 0u) << c.width << "x" << c.height;
        remove(path.c_str());
    }
}

TEST(QeScreenshotPng, RefusesBadSizesAndPassesOnSinkErrors)
{
    std::vector<uint8_t> pixels(16 * 4 * 2);
    std::vector<uint8_t> file;
    const struct {
        uint32_t width, height, pitch;
    } bad[] = {{0, 1, 64}, {1, 0, 64}, {16, 2, 63}, {16385, 1, 65540}};
    // Refused are a zero width, a zero height, a pitch one byte short of 16 * 4, and a width of
    // 16385 although its pitch is exact. That last row would be far longer than the 128-byte
    // buffer, so the refusal must come before any pixel is read.
    for (const auto& c : bad)
        EXPECT_EQ(qePngWrite(pixels.data(), c.pitch, c.width, c.height, &append, &file), QE_EINVAL) << c.width;
    EXPECT_EQ(qePngWrite(nullptr, 64, 16, 2, &append, &file), QE_EINVAL);
    EXPECT_TRUE(file.empty());
    uint32_t calls = 0;
    EXPECT_EQ(qePngWrite(pixels.data(), 64, 16, 2, &failAfterSignature, &calls), QE_EIO);
    EXPECT_EQ(calls, 2u) << "nothing written after the failed write";
}
