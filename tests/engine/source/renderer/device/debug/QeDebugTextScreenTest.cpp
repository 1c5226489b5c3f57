// The debug text screen on the null device: where the glyph quads land (title-safe area,
// alignment, line feeds, pixel positions), which glyph and colour they get, measuring, and what a
// full command buffer or a full blitter do to a frame.
#include "renderer/device/debug/QeDebugTextScreen.h"

#include "renderer/device/blitter/QeBlitter.h"
#include "renderer/device/gfx/QeGfxDX11.h"
#include "renderer/device/gfx/QeGfxNullBackend.h"
#include "support/QeTestPool.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace qevo;

namespace {

constexpr float W = 1280.0f, H = 720.0f; // the null device's back buffer
// The size of one pixel in normalised coordinates, used both for expected distances and as the
// tolerance of position checks.
constexpr float PIXEL_X = 1.0f / W, PIXEL_Y = 1.0f / H;

// One quad as the blitter queued it, with y growing upwards. Positions were rounded to 16 bits, so
// they are compared with a tolerance and not exactly.
struct Glyph {
    float left, bottom, right, top; // normalised, as the 16-bit positions give them back
    float u, v;                     // at the bottom-left corner
    uint32_t colour;
};

// Printing collects text in the screen's buffer, render turns it into quads in the blitter, and
// flush empties the blitter. The tests read the quads between the last two steps, since nothing is
// left to read after the flush.
class QeDebugTextScreenTest : public ::testing::Test {
protected:
    QeDebugTextScreenTest()
    {
        QeGfxDeviceDesc desc;
        qeGfxDefaultDeviceDesc(&desc);
        device = new QeGfxDX11(pool, backend, desc);
        blitter = new QeBlitter(pool, *device, 4096, 512, 64);
        screen = QeDebugTextScreen::create(pool, device, 0x3000);
    }
    ~QeDebugTextScreenTest() override
    {
        // Released in the reverse order of creation, because the screen and the blitter were made
        // with the device. The pool and the backend's references are counted last.
        QeDebugTextScreen::destroy(screen);
        delete blitter;
        delete device;
        EXPECT_EQ(pool.getLiveCount(), 0);
        EXPECT_EQ(backend.getLiveReferences(), 0);
    }
    // Renders the frame's text and returns its quads; the blitter is flushed for the next frame.
    std::vector<Glyph> frame(QEerrno expected = QE_OK)
    {
        EXPECT_EQ(screen->render(*blitter), expected);
        std::vector<Glyph> out;
        const QeBlitVertex* v = blitter->getQueuedVertices();
        // A quad is four vertices, with vertex 0 at the bottom left and vertex 2 at the top right,
        // so these two give the whole rectangle.
        for (uint32_t q = 0; v != nullptr && q < blitter->getQueuedQuads(); ++q, v += 4)
            out.push_back({v[0].x / 32767.0f, v[0].y / 32767.0f, v[2].x / 32767.0f, v[2].y / 32767.0f, v[0].u, v[0].v,
                           v[0].colour});
        blitter->flush(device);
        return out;
    }

    qetest::QeTestPool pool;
    QeGfxNullBackend backend;
    QeGfxDX11* device = nullptr;
    QeBlitter* blitter = nullptr;
    QeDebugTextScreen* screen = nullptr;
};

} // namespace

TEST_F(QeDebugTextScreenTest, FontFromTheEmbeddedImageAndMetrics)
{
    ASSERT_NE(screen, nullptr);
    EXPECT_NE(screen->getFontTexture(), nullptr);
    EXPECT_EQ(screen->getCellHeight(), 16.0f);
    EXPECT_EQ(screen->getLineHeight(), 16.0f);
    EXPECT_EQ(screen->getGlyphCount(), 97u);
    screen->printAtScreen("A", 0.5f, 0.5f);
    const std::vector<Glyph> g = frame();
    ASSERT_EQ(g.size(), 1u);
    EXPECT_EQ(blitter->getRun(0).texture, nullptr) << "runs are reset by the flush";
    EXPECT_NEAR(g[0].right - g[0].left, 8 * PIXEL_X, 1e-4f);
    EXPECT_NEAR(g[0].top - g[0].bottom, 16 * PIXEL_Y, 1e-4f);
    // 'A' is glyph 34: column 2, row 2 of the 8 x 16 cells, sampled at texel centres.
    EXPECT_FLOAT_EQ(g[0].u, (16 + 0.5f) / 128.0f);
    // Row 2 covers image rows 32 to 47, so its lower edge is at 48. The coordinate counts up from
    // the bottom of the image, hence the subtraction from 1.
    EXPECT_FLOAT_EQ(g[0].v, 1.0f - (48 + 0.5f) / 128.0f);
}

// The 85% area leaves a margin of (1 - 0.85) / 2 = 0.075 on each side. So x = 0 lands at 0.075 and
// y = 1 at 0.925, where the text hangs below y. The line feed makes no quad, which leaves 3 + 4 =
// 7.
TEST_F(QeDebugTextScreenTest, TitleSafeTextHangsBelowY)
{
    screen->printAt("Top\nnext", 0.0f, 1.0f);
    const std::vector<Glyph> g = frame();
    ASSERT_EQ(g.size(), 7u);
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_NEAR(g[i].top, 0.925f, PIXEL_Y) << "the first line ends at the top of the 85% area";
    EXPECT_NEAR(g[0].left, 0.075f, PIXEL_X);
    EXPECT_NEAR(g[3].top, g[0].top - 16 * PIXEL_Y, 1e-4f);
    screen->setTitleSafe(false);
    screen->printAt("T", 0.0f, 0.5f);
    const std::vector<Glyph> plain = frame();
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_NEAR(plain[0].bottom, 0.5f, PIXEL_Y) << "without the area the text stands on y";
}

// Four letters of 8 pixels are 32 / 1280 = 0.025 wide, so right alignment to 0.8 starts both lines
// at 0.775. The shorter line begins at the same margin and does not reach 0.8. Centred text comes
// out in the same place for x = 0.1 and x = 0.9.
TEST_F(QeDebugTextScreenTest, AlignmentRightEndsTheLongestLineAtXAndCentredIgnoresX)
{
    screen->setAlignment(1);
    screen->printAtScreen("ab\nabcd", 0.8f, 0.5f);
    std::vector<Glyph> g = frame();
    ASSERT_EQ(g.size(), 6u);
    EXPECT_NEAR(g[5].right, 0.8f, PIXEL_X) << "the end of the longest line";
    EXPECT_NEAR(g[2].left, g[0].left, 1e-5f) << "each line starts at the same margin";
    screen->setAlignment(2);
    screen->printAtScreen("abcd", 0.1f, 0.5f);
    screen->printAtScreen("abcd", 0.9f, 0.4f);
    g = frame();
    ASSERT_EQ(g.size(), 8u);
    EXPECT_FLOAT_EQ(g[0].left, g[4].left);
    EXPECT_NEAR((g[0].left + g[3].right) / 2.0f, 0.5f, PIXEL_X);
}

TEST_F(QeDebugTextScreenTest, GlyphsLineFeedsPixelsAndColours)
{
    screen->setColour(0xFF0000FFu);
    // 0xC8 is 200, above the last code 127, and must be read as unsigned: as a signed char it
    // would be -56 and index before the table. 0x7F is the last code that has an entry.
    screen->printAtScreen("a\nb\xC8\x7F", 0.3f, 0.5f);
    screen->printAtPixels("c", 100, 50);
    const std::vector<Glyph> g = frame();
    ASSERT_EQ(g.size(), 5u);
    EXPECT_FLOAT_EQ(g[1].left, g[0].left) << "a line feed returns to x";
    EXPECT_NEAR(g[1].bottom, g[0].bottom - 16 * PIXEL_Y, 1e-4f);
    EXPECT_FLOAT_EQ(g[2].u, 0.5f / 128.0f) << "a code above the character count draws glyph 0";
    EXPECT_FLOAT_EQ(g[2].v, 1.0f - 16.5f / 128.0f);
    EXPECT_FLOAT_EQ(g[3].u, (0 + 0.5f) / 128.0f) << "127 is in the table: glyph 96, column 0 of row 6";
    EXPECT_FLOAT_EQ(g[3].v, 1.0f - (112 + 0.5f) / 128.0f);
    // Pixel positions refer to pixel centres, so 100 becomes 100.5 pixels.
    EXPECT_NEAR(g[4].left, 100.5f * PIXEL_X, 1e-4f);
    EXPECT_NEAR(g[4].bottom, 50.5f * PIXEL_Y, 1e-4f);
    for (const Glyph& q : g)
        EXPECT_EQ(q.colour, 0xFF0000FFu);
}

// The result is the longest line's width as a fraction of the given screen width. For "ab\nabcd\n"
// at scale 2 that is 4 * 8 * 2 = 64 pixels, and the closing line feed adds nothing. Null and empty
// text both measure 0.
TEST_F(QeDebugTextScreenTest, MeasureText)
{
    EXPECT_EQ(screen->measureText("", 1280, 720, 1.0f), 0.0f);
    EXPECT_EQ(screen->measureText(nullptr, 1280, 720, 1.0f), 0.0f);
    EXPECT_FLOAT_EQ(screen->measureText("abc", 1280, 720, 1.0f), 24.0f / 1280.0f);
    EXPECT_FLOAT_EQ(screen->measureText("ab\nabcd\n", 1280, 720, 2.0f), 64.0f / 1280.0f);
    EXPECT_FLOAT_EQ(screen->measureText("\xFF", 640, 720, 1.0f), 8.0f / 640.0f) << "glyph 0";
}

TEST_F(QeDebugTextScreenTest, FullBuffersCutTheFrameAndTheNextFrameDraws)
{
    // With 24 bytes, 13 of the 16 letters fit. The print that is cut reports the overflow itself,
    // so render still returns QE_OK for what was kept.
    QeDebugTextScreen* small = QeDebugTextScreen::create(pool, device, 24);
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(small->printAtScreen("0123456789abcdef", 0.1f, 0.1f), QE_EOVERFLOW);
    // The buffer is still full, so this print adds no letters, and the count of 13 below confirms
    // it.
    EXPECT_EQ(small->printAtScreen("more", 0.1f, 0.1f), QE_EOVERFLOW);
    EXPECT_EQ(small->render(*blitter), QE_OK);
    EXPECT_EQ(blitter->getQueuedQuads(), 13u) << "what fitted of the first print";
    blitter->flush(device);
    // Rendering has emptied the buffer, so there is room again without a separate reset.
    EXPECT_EQ(small->printAtScreen("next", 0.1f, 0.1f), QE_OK);
    EXPECT_EQ(small->render(*blitter), QE_OK);
    EXPECT_EQ(blitter->getQueuedQuads(), 4u);
    blitter->flush(device);
    QeDebugTextScreen::destroy(small);

    QeBlitter tiny(pool, *device, 2, 1, 64);
    screen->printAtScreen("abcde", 0.1f, 0.1f);
    // Five letters meet room for three quads. The error comes back from render, the three quads
    // stay queued, and the text is dropped all the same, so the next render finds nothing to draw.
    EXPECT_EQ(screen->render(tiny), QE_ENOMEM) << "the blitter takes three quads";
    EXPECT_EQ(tiny.getQueuedQuads(), 3u);
    tiny.flush(device);
    EXPECT_EQ(screen->render(tiny), QE_OK) << "an empty buffer draws nothing";
    EXPECT_EQ(tiny.getQueuedQuads(), 0u);
}

// With a null device there is no font to draw with. render must still succeed and empty the
// buffer, otherwise text would pile up from frame to frame until prints overflowed.
TEST_F(QeDebugTextScreenTest, WithoutADeviceItOnlyCollects)
{
    QeDebugTextScreen* osd = QeDebugTextScreen::create(pool, nullptr, 256);
    ASSERT_NE(osd, nullptr);
    EXPECT_EQ(osd->getFontTexture(), nullptr);
    osd->printAt("line", 0, 0);
    EXPECT_EQ(osd->render(*blitter), QE_OK);
    EXPECT_EQ(blitter->getQueuedQuads(), 0u);
    EXPECT_EQ(osd->getUsed(), 0u) << "the frame's text is dropped";
    QeDebugTextScreen::destroy(osd);
    // One allocation is let through and the next is refused, so creation fails half way. The live
    // count in the fixture's destructor shows that the first block was given back.
    pool.failAfter(1);
    EXPECT_EQ(QeDebugTextScreen::create(pool, nullptr, 256), nullptr) << "no buffer";
    pool.failAfter(-1);
}
