// The race drawn, from the outside: a headless race that draws every frame and writes one as a
// picture classifies byte for byte as the same race undrawn (the view reads the simulation and
// never writes it), two and four local players each get a view of their own, and a race meant
// for a window refuses to run where there is no display, and each local player's HUD is drawn in
// the race's frames. Four suites, so that CTest runs them side by side: each starts game
// processes of its own.
#include "GameProgramTestSupport.h"
#include "support/QeFrameCheck.h"
#include "support/QeTestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

const std::string kProgram = qetest::binaryDir() + "/tumblewheel";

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

struct Region {
    uint32_t x, y, width, height; // pixels, row 0 at the top
};

// Pixels of `a` and `b` (equal sizes) further apart than 16 in any channel.
uint32_t differingPixels(const qetest::Frame& frame, const Region& a, const Region& b)
{
    uint32_t differing = 0;
    for (uint32_t y = 0; y < a.height; ++y) {
        for (uint32_t x = 0; x < a.width; ++x) {
            const uint8_t* p = frame.pixel(a.x + x, a.y + y);
            const uint8_t* q = frame.pixel(b.x + x, b.y + y);
            for (int c = 0; c < 3; ++c) {
                if (std::abs(int(p[c]) - int(q[c])) > 16) {
                    ++differing;
                    break;
                }
            }
        }
    }
    return differing;
}

// The sky is light in every channel; its hue follows the environment's sets (warm in the start
// sequence, blue in the race). Road, walls and grass are not.
bool isSky(const qetest::Frame& frame, uint32_t x, uint32_t y)
{
    const uint8_t* bgra = frame.pixel(x, y);
    return bgra[0] >= 170 && bgra[1] >= 170 && bgra[2] >= 170;
}

} // namespace

// Two karts, one lap, seed 1, two workers, the computer drivers in both karts: the same inputs.
// The drawn run renders every frame through EGL on the GL device and writes race frame 500 (the
// karts on the straight after the start); both runs go on to the classification.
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
        statuses[i] = qetest::waitChildExit(pids[i], 1500); // a drawn lap under ASan: over 10 minutes on two busy cores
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

// Two players split the screen into two views one above the other, four into quarters: each
// view has its own sky at its top (a single full-screen view has the road there) and shows its
// own kart's grid place, so no two views are alike. The runs end once the picture is written.
TEST(RaceViewSplitScreen, TwoAndFourPlayersEachHaveTheirOwnView)
{
    struct Case {
        const char* players;
        std::vector<Region> views;
    };
    const Case cases[] = {
        {"2", {{0, 0, 1280, 360}, {0, 360, 1280, 360}}},
        {"4", {{0, 0, 640, 360}, {640, 0, 640, 360}, {0, 360, 640, 360}, {640, 360, 640, 360}}},
    };
    std::string folders[2], pictures[2], outputs[2];
    pid_t pids[2];
    for (int i = 0; i < 2; ++i) {
        folders[i] = qetest::scratchDir(i == 0 ? "race_view_players2" : "race_view_players4");
        pictures[i] = folders[i] + "/race.png";
        outputs[i] = folders[i] + "/output.txt";
        std::remove(pictures[i].c_str());
        const std::vector<std::string> arguments = {"-race", "oval", "-laps", "1", "-karts", cases[i].players,
                                                    "-players", cases[i].players, "-headless", "-seed", "1",
                                                    "-workers", "2", "-capture", "470", pictures[i]};
        pids[i] = gametest::startGameProgram(kProgram, arguments, outputs[i], folders[i], folders[i]);
        ASSERT_GT(pids[i], 0);
    }
    bool written[2];
    for (int i = 0; i < 2; ++i) {
        written[i] = qetest::waitForFileText(outputs[i], (" written to " + pictures[i]).c_str(), 600);
        kill(pids[i], SIGKILL);
        qetest::waitChildExit(pids[i], 60);
    }
    for (int i = 0; i < 2; ++i) {
        const std::string text = qetest::readFile(outputs[i]);
        ASSERT_TRUE(written[i]) << text;
        qetest::Frame frame;
        ASSERT_TRUE(qetest::readPng(pictures[i], &frame)) << pictures[i];
        ASSERT_EQ(frame.width, 1280u);
        ASSERT_EQ(frame.height, 720u);
        const std::vector<Region>& views = cases[i].views;
        for (size_t v = 0; v < views.size(); ++v) {
            const Region& view = views[v];
            // Below the HUD's pills, which cover each view's top rows, and above the horizon.
            const uint32_t skyY = view.y + view.height / 5;
            const uint8_t* top = frame.pixel(view.x + view.width / 2, skyY);
            EXPECT_TRUE(isSky(frame, view.x + view.width / 2, skyY))
                << cases[i].players << " players, view " << v << ": bgr " << int(top[0]) << " " << int(top[1])
                << " " << int(top[2]) << " in " << pictures[i];
            for (size_t w = v + 1; w < views.size(); ++w)
                EXPECT_GT(differingPixels(frame, view, views[w]), view.width * view.height / 50)
                    << cases[i].players << " players: views " << v << " and " << w << " alike in " << pictures[i];
        }
    }
}

namespace {

// Pixels of `box` light in every channel: the HUD's white text (the sky and clouds stay below 245).
uint32_t whitePixels(const qetest::Frame& frame, const Region& box)
{
    uint32_t white = 0;
    for (uint32_t y = box.y; y < box.y + box.height; ++y) {
        for (uint32_t x = box.x; x < box.x + box.width; ++x) {
            const uint8_t* p = frame.pixel(x, y);
            white += p[0] >= 245 && p[1] >= 245 && p[2] >= 245 ? 1u : 0u;
        }
    }
    return white;
}

} // namespace

// The race's own frames draw each local player's HUD through the renderer: in every view the lap
// pill at the top right shows the lap count "1/1" in white, and the box of the same size below
// the pill shows none. The pill's place is the split-screen layout's (full screen for one player,
// half size in each quarter for four).
TEST(RaceViewHud, EachViewOfOneAndFourPlayersShowsItsLapCount)
{
    struct Case {
        const char* players;
        std::vector<Region> pills;
        uint32_t leastWhite;
    };
    const Case cases[] = {
        {"1", {{1010, 37, 189, 86}}, 400},
        {"4", {{515, 24, 95, 43}, {1135, 24, 95, 43}, {515, 374, 95, 43}, {1135, 374, 95, 43}}, 100},
    };
    std::string pictures[2], outputs[2];
    pid_t pids[2];
    for (int i = 0; i < 2; ++i) {
        const std::string folder = qetest::scratchDir(i == 0 ? "race_hud_players1" : "race_hud_players4");
        pictures[i] = folder + "/race.png";
        outputs[i] = folder + "/output.txt";
        const std::vector<std::string> arguments = {"-race", "oval", "-laps", "1", "-karts", "4", "-players",
                                                    cases[i].players, "-headless", "-seed", "1", "-workers", "2",
                                                    "-capture", "470", pictures[i]};
        pids[i] = gametest::startGameProgram(kProgram, arguments, outputs[i], folder, folder);
        ASSERT_GT(pids[i], 0);
    }
    bool written[2];
    for (int i = 0; i < 2; ++i) {
        // Four views under ASan on a loaded machine: as long as the drawn lap above may take.
        written[i] = qetest::waitForFileText(outputs[i], (" written to " + pictures[i]).c_str(), 1500);
        kill(pids[i], SIGKILL);
        qetest::waitChildExit(pids[i], 60);
    }
    for (int i = 0; i < 2; ++i) {
        const std::string text = qetest::readFile(outputs[i]);
        ASSERT_TRUE(written[i]) << text;
        EXPECT_NE(text.find("UI draw data: the element and glyph materials are made"), std::string::npos) << text;
        qetest::Frame frame;
        ASSERT_TRUE(qetest::readPng(pictures[i], &frame)) << pictures[i];
        ASSERT_EQ(frame.width, 1280u);
        ASSERT_EQ(frame.height, 720u);
        for (size_t v = 0; v < cases[i].pills.size(); ++v) {
            const Region& pill = cases[i].pills[v];
            const Region below{pill.x, pill.y + pill.height + 10, pill.width, pill.height};
            EXPECT_GE(whitePixels(frame, pill), cases[i].leastWhite)
                << cases[i].players << " players, view " << v << " in " << pictures[i];
            EXPECT_LT(whitePixels(frame, below), 20u)
                << cases[i].players << " players, view " << v << " in " << pictures[i];
        }
    }
}

// A frame past the race's end is never drawn: the run says so and fails rather than leave the
// caller without the picture it asked for.
TEST(RaceViewRefusals, APictureThatNeverComesFailsTheRun)
{
    const std::string folder = qetest::scratchDir("race_view_late");
    const std::string output = folder + "/output.txt";
    const pid_t pid = gametest::startGameProgram(
        kProgram, {"-race", "oval", "-laps", "1", "-karts", "1", "-headless", "-seed", "1", "-capture", "900000",
                   folder + "/never.png"},
        output, folder, folder);
    ASSERT_GT(pid, 0);
    const int status = qetest::waitChildExit(pid, 1500); // a whole drawn lap, as the drawn race above
    const std::string text = qetest::readFile(output);
    EXPECT_EQ(status, 6) << text;
    EXPECT_NE(text.find("RaceView: the race ended before its frame 900000"), std::string::npos) << text;
}

// No DISPLAY, WAYLAND_DISPLAY or SDL_VIDEODRIVER: the race meant for a window says so and exits
// before the engine starts.
TEST(RaceViewRefusals, AWindowRaceWithoutADisplayRefusesToRun)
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
