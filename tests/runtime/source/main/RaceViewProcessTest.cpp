// The race drawn, from the outside: a headless race that draws every frame and writes one as a
// picture classifies byte for byte as the same race undrawn (the view reads the simulation and
// never writes it), and a race meant for a window refuses to run where there is no display.
#include "GameProgramTestSupport.h"
#include "support/QeTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

const std::string kProgram = std::string(QE_BINARY_DIR) + "/tumblewheel";

// A PNG's width and height from its header; false for anything else.
bool pngSize(const std::string& bytes, uint32_t* width, uint32_t* height)
{
    if (bytes.size() < 24 || bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 || bytes.compare(12, 4, "IHDR") != 0)
        return false;
    auto be32 = [&](size_t at) {
        return uint32_t(uint8_t(bytes[at])) << 24 | uint32_t(uint8_t(bytes[at + 1])) << 16 |
               uint32_t(uint8_t(bytes[at + 2])) << 8 | uint32_t(uint8_t(bytes[at + 3]));
    };
    *width = be32(16);
    *height = be32(20);
    return true;
}

} // namespace

// Two karts, one lap, seed 1, two workers, the line driver in slot 0: the same inputs. The drawn
// run renders every frame through EGL on the GL device and writes race frame 500 (the karts on
// the straight after the start); both runs go on to the classification.
TEST(RaceViewProcess, ADrawnRaceClassifiesAsTheHeadlessOne)
{
    const std::vector<std::string> race = {"-race", "oval", "-laps", "1", "-karts", "2", "-headless", "-seed", "1",
                                           "-workers", "2"};
    const std::string folders[2] = {qetest::scratchDir("race_view_undrawn"), qetest::scratchDir("race_view_drawn")};
    const std::string picture = folders[1] + "/race.png";
    std::remove(picture.c_str());
    std::vector<std::string> drawn = race;
    drawn.insert(drawn.end(), {"-capture", "500", picture});
    const std::vector<std::string>* arguments[2] = {&race, &drawn};
    std::string outputs[2];
    pid_t pids[2];
    for (int i = 0; i < 2; ++i) {
        outputs[i] = folders[i] + "/output.txt";
        pids[i] = gametest::startGameProgram(kProgram, *arguments[i], outputs[i], folders[i], folders[i]);
        ASSERT_GT(pids[i], 0);
    }
    int statuses[2];
    for (int i = 0; i < 2; ++i)
        statuses[i] = qetest::waitChildExit(pids[i], 300);
    const std::string undrawnText = qetest::readFile(outputs[0]);
    const std::string drawnText = qetest::readFile(outputs[1]);
    EXPECT_EQ(statuses[0], 0) << undrawnText;
    EXPECT_EQ(statuses[1], 0) << drawnText;
    EXPECT_NE(undrawnText.find("Kart state hash "), std::string::npos) << undrawnText;
    EXPECT_EQ(gametest::resultLines(drawnText), gametest::resultLines(undrawnText));
    EXPECT_NE(drawnText.find("RaceView: race frame 500 asked for\n"), std::string::npos) << drawnText;
    EXPECT_EQ(undrawnText.find("RaceView:"), std::string::npos) << "the batch race draws nothing";
    uint32_t width = 0, height = 0;
    ASSERT_TRUE(pngSize(qetest::readFile(picture), &width, &height)) << drawnText;
    EXPECT_EQ(width, 1280u);
    EXPECT_EQ(height, 720u);
}

// A frame past the race's end is never drawn: the run says so and fails rather than leave the
// caller without the picture it asked for.
TEST(RaceViewProcess, APictureThatNeverComesFailsTheRun)
{
    const std::string folder = qetest::scratchDir("race_view_late");
    const std::string output = folder + "/output.txt";
    const pid_t pid = gametest::startGameProgram(
        kProgram, {"-race", "oval", "-laps", "1", "-karts", "1", "-headless", "-seed", "1", "-capture", "900000",
                   folder + "/never.png"},
        output, folder, folder);
    ASSERT_GT(pid, 0);
    const int status = qetest::waitChildExit(pid, 300);
    const std::string text = qetest::readFile(output);
    EXPECT_EQ(status, 6) << text;
    EXPECT_NE(text.find("RaceView: the race ended before its frame 900000"), std::string::npos) << text;
}

// No DISPLAY, WAYLAND_DISPLAY or SDL_VIDEODRIVER: the race meant for a window says so and exits
// before the engine starts.
TEST(RaceViewProcess, AWindowRaceWithoutADisplayRefusesToRun)
{
    const char* names[] = {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"};
    std::string kept[3];
    bool had[3];
    for (int i = 0; i < 3; ++i) {
        const char* value = getenv(names[i]);
        had[i] = value != nullptr;
        kept[i] = value != nullptr ? value : "";
        unsetenv(names[i]);
    }
    const std::string folder = qetest::scratchDir("race_view_no_display");
    const std::string output = folder + "/output.txt";
    const pid_t pid =
        gametest::startGameProgram(kProgram, {"-race", "oval", "-laps", "1", "-seed", "1"}, output, folder, folder);
    for (int i = 0; i < 3; ++i)
        if (had[i])
            setenv(names[i], kept[i].c_str(), 1);
    ASSERT_GT(pid, 0);
    const int status = qetest::waitChildExit(pid, 60);
    const std::string text = qetest::readFile(output);
    EXPECT_EQ(status, 5) << text;
    EXPECT_NE(text.find("Tumblewheel: no display; use -headless"), std::string::npos) << text;
    EXPECT_EQ(text.find("Running..."), std::string::npos) << text;
}
