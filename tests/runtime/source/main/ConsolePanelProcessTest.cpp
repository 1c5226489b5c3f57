// The debug console in a drawn race: the input script types into the panel (the back-quote, a
// command and Return, then a command's start and two Tabs), the commands run, and the captured
// frame shows the panel over the lower part of the picture with the completion list above it.
#include "runtime/source/main/GameProgramTestSupport.h"
#include "support/QeFrameCheck.h"
#include "support/QeTestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

struct Box {
    uint32_t x, y, width, height;
};

// Pixels of `box` the console's greens cover: the panel's see-through green, the list's solid one.
uint32_t countGreen(const qetest::Frame& frame, const Box& box, int margin)
{
    uint32_t count = 0;
    for (uint32_t y = box.y; y < box.y + box.height; ++y)
        for (uint32_t x = box.x; x < box.x + box.width; ++x) {
            const uint8_t* p = frame.pixel(x, y); // blue, green, red
            if (int(p[1]) > int(p[2]) + margin && int(p[1]) > int(p[0]) - 10)
                ++count;
        }
    return count;
}

} // namespace

TEST(ConsolePanelProcess, TypedCommandsRunAndThePanelAndItsListAreDrawn)
{
    const std::string folder = qetest::scratchDir("console_panel_race");
    const std::string picture = folder + "/race.png";
    const std::string output = folder + "/output.txt";
    const std::string script = folder + "/typing.txt";
    // Typed while the race loads; the frame is drawn once the race is on.
    qetest::writeFile(script, std::string("1.0 text `\n1.2 text testconsole\n1.4 key_down Return\n1.5 key_up Return\n"
                                          "2.0 text testa\n2.2 key_down Tab\n2.3 key_up Tab\n2.5 key_down Tab\n"
                                          "2.6 key_up Tab\n"));
    std::remove(picture.c_str());
    // In a window (SDL's offscreen one): typed text reaches the keyboard through the window. The
    // test programs' own headless switch is turned off for the child.
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    const pid_t pid = gametest::startGameProgram(qetest::binaryDir() + "/tumblewheel",
                                                 {"-race", "oval", "-laps", "1", "-karts", "2", "-seed", "1",
                                                  "-workers", "2", "-input_script", script, "-capture", "200", picture},
                                                 output, folder, folder, "QE_HEADLESS=0");
    unsetenv("SDL_VIDEODRIVER");
    ASSERT_GT(pid, 0);
    const bool written = qetest::waitForFileText(output, (" written to " + picture).c_str(), 900);
    kill(pid, SIGKILL);
    qetest::waitChildExit(pid, 60);
    const std::string text = qetest::readFile(output);
    ASSERT_TRUE(written) << text;
    EXPECT_NE(text.find("[CONSOLE] 6\n[CONSOLE] 15\n[CONSOLE] 25\n[CONSOLE] somfink\n"), std::string::npos)
        << "Return ran the typed line:\n" << text;
    qetest::Frame shot;
    ASSERT_TRUE(qetest::readPng(picture, &shot)) << picture;
    ASSERT_EQ(shot.width, 1280u);
    ASSERT_EQ(shot.height, 720u);
    qetest::writePng(qetest::framePath("console_panel_race.png"), shot);
    // The panel: the lower 40 % of the picture, tinted green (its texts aside).
    const Box panel = {0, 440, 1280, 270};
    EXPECT_GT(countGreen(shot, panel, 10), panel.width * panel.height / 2) << "no panel over the race";
    // The completion list: a solid green box left of centre, above the panel's top edge.
    const Box list = {185, 372, 150, 50};
    EXPECT_GT(countGreen(shot, list, 80), list.width * list.height / 2) << "no list above the panel";
    // The sky above the list is the race's own.
    const Box sky = {185, 100, 150, 50};
    EXPECT_LT(countGreen(shot, sky, 10), sky.width * sky.height / 10);
}
