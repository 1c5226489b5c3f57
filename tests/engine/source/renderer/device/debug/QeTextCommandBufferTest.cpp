// Text commands: what printing writes and when the state goes with it, a full buffer cutting a
// print, appending one buffer to another, decoding malformed bytes, and printing from threads.
#include "renderer/device/debug/QeTextCommandBuffer.h"

#include "support/QeTestPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using namespace qevo;

namespace {

// Every command of the buffer as one line of text, e.g. "0 1 ff0000ff 0" or "1 0.5 0.25 hi".
std::vector<std::string> commands(QeTextCommandBuffer& buffer)
{
    std::vector<std::string> out;
    QeTextCommand c;
    uint32_t at = 0;
    // The reader moves `at` past a command only when it decodes whole, so after the loop `at`
    // marks the first byte it could not read. The check below relies on that: a broken or cut
    // record leaves `at` short of getUsed().
    while (qeReadTextCommand(buffer.getData(), buffer.getUsed(), &at, &c)) {
        char line[256];
        if (c.code == QE_TEXT_STATE)
            snprintf(line, sizeof(line), "0 %g %x %u", c.state.scale, c.state.colour, c.state.alignment);
        else if (c.code == QE_TEXT_PIXELS)
            snprintf(line, sizeof(line), "3 %u %u %s", c.pixelX, c.pixelY, c.text);
        else
            snprintf(line, sizeof(line), "%u %g %g %s", c.code, c.x, c.y, c.text);
        out.push_back(line);
    }
    EXPECT_EQ(at, buffer.getUsed()) << "every byte written decodes";
    return out;
}

using Lines = std::vector<std::string>;

} // namespace

TEST(QeTextCommandBuffer, StateIsWrittenOnlyWhenItChanged)
{
    qetest::QeTestPool pool;
    QeTextCommandBuffer buffer(pool, 256);
    ASSERT_EQ(buffer.getCreateError(), QE_OK);
    EXPECT_EQ(buffer.printAt("a", 0.5f, 0.25f), QE_OK);
    EXPECT_EQ(buffer.printAtScreen("b", 0.0f, 1.0f), QE_OK);
    EXPECT_EQ(buffer.printAtPixels("c", 7, 9), QE_OK);
    buffer.setColour(0xFFFFFFFFu);
    buffer.setSize(1.0f);
    buffer.setAlignment(0);
    buffer.setState(QeDebugTextStyle{1.0f, 0xFFFFFFFFu, 0});
    // The four setters above repeat the values the buffer starts with. State is compared when a
    // print needs it, not when it is set, so this print goes out without a state command.
    buffer.printAt("d", 0, 0);
    EXPECT_EQ(commands(buffer), (Lines{"1 0.5 0.25 a", "2 0 1 b", "3 7 9 c", "1 0 0 d"}))
        << "the default state, set again, is not written";
    buffer.rewind();
    // The four bytes are packed with the first argument lowest: 0x10, 0x20 << 8, 0x30 << 16 and
    // 0x40 << 24 give 0x40302010.
    EXPECT_EQ(buffer.setColour(0x10, 0x20, 0x30, 0x40), 0x40302010u);
    buffer.setAlignment(2);
    buffer.printAt("e", 0, 0);
    buffer.printAt("f", 0, 0);
    buffer.setState(QeDebugTextStyle{2.0f, 0x40302010u, 2}); // a size change only
    buffer.printAt("g", 0, 0);
    EXPECT_EQ(commands(buffer), (Lines{"0 1 40302010 2", "1 0 0 e", "1 0 0 f", "0 2 40302010 2", "1 0 0 g"}));
    // A rewind keeps the buffer's own state but forgets what was written. The record that carried
    // size 2 is gone with the old bytes, so the next print has to write it again.
    buffer.rewind();
    buffer.printAt("h", 0, 0);
    EXPECT_EQ(commands(buffer), (Lines{"0 2 40302010 2", "1 0 0 h"})) << "after a rewind the own state goes first";
}

TEST(QeTextCommandBuffer, PrintWithStateDoesNotLeakIntoLaterPrints)
{
    qetest::QeTestPool pool;
    QeTextCommandBuffer buffer(pool, 256);
    buffer.setColour(0xFF0000FFu);
    buffer.printAt("red", 0, 0);
    // The given style applies to this one print. The red state is not written back here but by the
    // next plain print, which finds that the last written state differs from the buffer's own.
    buffer.printAtWithState("white", 0, 0, QeDebugTextStyle{1.0f, 0xFFFFFFFFu, 0});
    buffer.printAt("red again", 0, 0);
    const QeDebugTextStyle style = {1.0f, 0xFF000000u, 1};
    buffer.drawText("black", 0, 0, &style);
    buffer.drawText("own", 0, 0, nullptr);
    EXPECT_EQ(commands(buffer), (Lines{"0 1 ff0000ff 0", "1 0 0 red", "0 1 ffffffff 0", "1 0 0 white", "0 1 ff0000ff 0",
                                       "1 0 0 red again", "0 1 ff000000 1", "1 0 0 black", "0 1 ff0000ff 0", "1 0 0 own"}));
    EXPECT_EQ(buffer.getState().colour, 0xFF0000FFu);
    // Entries are prints: the ten commands above hold five texts and five states. getText counts
    // the same way from 0, so 3 is "black" and 5 is past the end.
    EXPECT_EQ(buffer.getEntryCount(), 5u);
    EXPECT_STREQ(buffer.getText(3), "black");
    EXPECT_EQ(buffer.getText(5), nullptr);
}

TEST(QeTextCommandBuffer, FullBufferCutsThePrintAndKeepsTheEndByte)
{
    qetest::QeTestPool pool;
    QeTextCommandBuffer buffer(pool, 32); // 31 usable bytes: one header of 9, then 22 for text and zero
    EXPECT_EQ(buffer.printAt("0123456789", 0, 0), QE_OK);
    EXPECT_EQ(buffer.getUsed(), 20u);
    // 20 bytes are used, so 11 of the 31 remain: 9 for the header, one for "a" and one for its
    // zero. The cut print is kept and still reported as an overflow.
    EXPECT_EQ(buffer.printAt("abcdefghij", 0, 0), QE_EOVERFLOW);
    EXPECT_EQ(buffer.getUsed(), 31u) << "the last byte stays free";
    EXPECT_EQ(commands(buffer), (Lines{"1 0 0 0123456789", "1 0 0 a"})) << "the cut text keeps its zero";
    EXPECT_EQ(buffer.printAt("x", 0, 0), QE_EOVERFLOW);
    // Colour 0 differs from the default, so this print would need a state command too. Neither
    // part may be written, or the reader would meet a state that belongs to no text.
    EXPECT_EQ(buffer.printAtWithState("x", 0, 0, QeDebugTextStyle{1, 0, 0}), QE_EOVERFLOW);
    EXPECT_EQ(buffer.getUsed(), 31u) << "nothing of a print that has no room for its header";
    buffer.rewind();
    EXPECT_EQ(buffer.printAt("next frame", 0, 0), QE_OK);
    EXPECT_EQ(commands(buffer), (Lines{"1 0 0 next frame"}));
}

TEST(QeTextCommandBuffer, AppendCopiesAndEmptiesTheOther)
{
    qetest::QeTestPool pool;
    QeTextCommandBuffer screen(pool, 100);
    QeTextCommandBuffer osd(pool, 64);
    screen.setColour(0xFF00FF00u);
    screen.printAt("mine", 0, 0);
    osd.printAtWithState("osd", 0.5f, 0.5f, QeDebugTextStyle{1, 0xFF000000u, 0});
    EXPECT_EQ(screen.append(osd, false), QE_OK);
    EXPECT_EQ(osd.getUsed(), 26u) << "kept when not asked to rewind";
    // The appended bytes end in the other buffer's black state, so the green one must be written
    // again although this buffer's own state never changed.
    screen.printAt("mine again", 0, 0);
    EXPECT_EQ(commands(screen),
              (Lines{"0 1 ff00ff00 0", "1 0 0 mine", "0 1 ff000000 0", "1 0.5 0.5 osd", "0 1 ff00ff00 0", "1 0 0 mine again"}));
    // The screen holds 27 bytes of its own first print, 26 appended and 33 of the second: 86 of 99
    // usable, which leaves 13.
    EXPECT_EQ(screen.append(osd, true), QE_EOVERFLOW) << "26 bytes do not fit; nothing is copied";
    EXPECT_EQ(osd.getUsed(), 0u) << "emptied all the same, so the giver starts the next frame clean";
    EXPECT_EQ(screen.append(osd, true), QE_OK) << "an empty buffer adds nothing";
    EXPECT_EQ(screen.append(screen, true), QE_EINVAL);
}

TEST(QeTextCommandBuffer, NoMemoryDropsEveryPrint)
{
    qetest::QeTestPool pool;
    pool.failAfter(0);
    QeTextCommandBuffer buffer(pool, 64);
    EXPECT_EQ(buffer.getCreateError(), QE_ENOMEM);
    // Without memory a print reports success and writes nothing, so the failure shows in
    // getCreateError and not in the prints.
    EXPECT_EQ(buffer.printAt("x", 0, 0), QE_OK);
    EXPECT_EQ(buffer.getUsed(), 0u);
    EXPECT_EQ(buffer.getEntryCount(), 0u);
}

TEST(QeTextCommandBuffer, MalformedCommandsStopTheReader)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    // A state takes 13 bytes and a text header 9, so the second and third cases end inside their
    // fixed part. The fourth has a full header but no zero before the end. The last has ten bytes,
    // so it is refused for its code and not for its length.
    const Case cases[] = {
        {"empty", {}},
        {"state cut short", {0, 0, 0, 0x80, 0x3F, 1, 2}},
        {"position cut short", {1, 0, 0, 0, 0}},
        {"text without its zero", {2, 0, 0, 0, 0, 0, 0, 0, 0, 'a', 'b'}},
        {"unknown code", {9, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        QeTextCommand command;
        uint32_t at = 0;
        EXPECT_FALSE(qeReadTextCommand(c.bytes.data(), uint32_t(c.bytes.size()), &at, &command)) << c.what;
        EXPECT_EQ(at, 0u) << c.what;
    }
    const uint8_t end[] = {4};
    QeTextCommand command;
    uint32_t at = 0;
    // An end command is a single byte with no position or text, and reading it succeeds like any
    // other command.
    EXPECT_TRUE(qeReadTextCommand(end, 1, &at, &command));
    EXPECT_EQ(command.code, QE_TEXT_END);
}

TEST(QeTextCommandBuffer, ThreadsPrintWhileTheTextIsHandedOver)
{
    qetest::QeTestPool pool;
    // Small on purpose for the check below: when the printers outrun the hand-overs it fills up
    // and prints get cut. The screen buffer is larger than this one's whole content and is rewound
    // before each append, so the append has room.
    QeTextCommandBuffer osd(pool, 4096);
    QeTextCommandBuffer screen(pool, 0x10000);
    std::atomic<uint32_t> running{4};
    std::vector<std::thread> printers;
    for (uint32_t t = 0; t < 4; ++t)
        printers.emplace_back([&, t] {
            const QeDebugTextStyle style = {1.0f, 0xFF000000u | t, 0};
            for (uint32_t i = 0; i < 2000; ++i) {
                // The four threads share this colour, so the colour a plain print gets depends on
                // timing. The check therefore looks at texts and leaves the states alone.
                osd.setColour(0xFF000000u | i);
                osd.printAt("plain", 0.1f, 0.2f);
                osd.printAtWithState("styled", 0.3f, 0.4f, style);
            }
            --running;
        });
    uint32_t handOvers = 0;
    auto handOver = [&] {
        screen.rewind();
        screen.append(osd, true);
        ++handOvers;
        // Whatever arrived decodes to whole commands; a print cut by the full buffer keeps a prefix.
        QeTextCommand c;
        uint32_t at = 0;
        while (qeReadTextCommand(screen.getData(), screen.getUsed(), &at, &c))
            ASSERT_TRUE(c.code == QE_TEXT_STATE || strncmp(c.text, "plain", strlen(c.text)) == 0 ||
                        strncmp(c.text, "styled", strlen(c.text)) == 0);
        ASSERT_EQ(at, screen.getUsed());
    };
    while (running.load() != 0)
        ASSERT_NO_FATAL_FAILURE(handOver());
    for (std::thread& t : printers)
        t.join();
    // The loop may see the count reach 0 after prints that its last pass did not collect. With the
    // threads joined, this pass takes what is left, and the buffer must then be empty.
    handOver();
    EXPECT_EQ(osd.getUsed(), 0u);
    EXPECT_GT(handOvers, 0u);
}
