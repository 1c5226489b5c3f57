// The program without a display runs the game's flow from the scripted input: boot screens,
// the front end (skipped to a quick race), the race world's load and the race's first state,
// until the script's "quit" ends the run cleanly; with "-uiscript" a command-line race goes on
// through its results back to the front end, and on into a second race that loads only what the
// first gave back.
#include "GameProgramTestSupport.h"
#include "support/QeFrameCheck.h"
#include "support/QeTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

TEST(GameFlowProcess, TheDemoScriptRunsFromBootToALoadedRace)
{
    const std::string folder = qetest::scratchDir("game_flow_demo");
    const std::string output = folder + "/output.txt";
    const std::string program = qetest::binaryDir() + "/tumblewheel";
    const pid_t pid = gametest::startGameProgram(program, {}, output, folder, folder);
    ASSERT_GT(pid, 0);
    // The script waits for each screen and for the race, then quits 4.5 s later: a slow
    // machine only makes the waits longer.
    EXPECT_EQ(qetest::waitChildExit(pid, 900), 0);
    const std::string text = qetest::readFile(output);
    const char* const expected[] = {
        "Qevo Engine",
        "Running...",
        "Boot script ran",
        "Flow: StateBoot entered",
        "Flow point BootComplete",
        "Flow: StateEnusureFeWorldLoaded entered",
        "Flow: loading world frontend_world",
        "Flow: StateSetup entered",
        "Front end skipped: dev_single on ",
        "Flow point feComplete",
        "Flow: StateEnusureWorldLoaded entered",
        "Flow: loading world ",
        "Flow: loading set 6",
        "Flow: loading set 7",
        "Flow: loading set 5",
        "Flow point loading_complete",
        "Flow: StateRace entered",
        "Flow: StatePre entered",
        "Flow: waiting to enter the race",
        "Flow: StateIn entered",
        "Unloading successful.",
        "Clean up...",
        "Clean up ok.",
    };
    size_t at = 0;
    for (const char* line : expected) {
        const size_t found = text.find(line, at);
        ASSERT_NE(found, std::string::npos) << "\"" << line << "\" missing or out of order in:\n" << text;
        at = found + 1;
    }
    EXPECT_EQ(text.find("Flow: the race world failed to load"), std::string::npos) << text;
    // One press moves one screen: every point fires once.
    EXPECT_EQ(text.find("Flow point BootComplete", text.find("Flow point BootComplete") + 1), std::string::npos);
}

// Each line of `expected` in `text` after the one before it.
static void expectInOrder(const std::string& text, const std::vector<const char*>& expected)
{
    size_t at = 0;
    for (const char* line : expected) {
        const size_t found = text.find(line, at);
        ASSERT_NE(found, std::string::npos) << "\"" << line << "\" missing or out of order in:\n" << text;
        at = found + 1;
    }
}

TEST(GameFlowProcess, AUIScriptPlaysAQuickRaceFromBootThroughItsResultsBackToTheFrontEnd)
{
    const std::string folder = qetest::scratchDir("game_flow_ui_script");
    const std::string output = folder + "/output.txt";
    const std::string program = qetest::binaryDir() + "/tumblewheel";
    const std::string script = qetest::sourceDir() + "/tests/ui/quick_race.txt";
    const pid_t pid = gametest::startGameProgram(
        program, {"-headless", "-uiscript", script, "-race", "oval", "-laps", "1", "-karts", "2", "-seed", "1"}, output,
        folder, folder);
    ASSERT_GT(pid, 0);
    EXPECT_EQ(qetest::waitChildExit(pid, 900), 0);
    const std::string text = qetest::readFile(output);
    expectInOrder(text, {
                            "Input: scripted from " ,
                            "Screen BootComplete waits for a press (visit 1)",
                            "Flow point BootComplete",
                            "Flow: StateSetup entered",
                            "Screen feComplete waits for a press (visit 1)",
                            // Down, Down, Up, Up on the main menu's list, then its Select.
                            "Screen main_menu shown",
                            "Main menu: Championship focused",
                            "Main menu: Career focused",
                            "Main menu: Championship focused",
                            "Main menu: Single Race focused",
                            "Main menu: Single Race chosen",
                            "Front end: player_join",
                            "Front end: frontend",
                            "Front end: driver_select",
                            "Flow point feComplete",
                            "Screen loading_complete waits for a press (visit 1)",
                            "Flow point loading_complete",
                            "Flow: StateIn entered",
                            "Race oval: 1 laps, 2 karts",
                            "Kart state hash ",
                            "Screen PostRaceFinished waits for a press (visit 1)",
                            "Flow point PostRaceFinished",
                            "Flow: StateEnusureFeWorldLoaded entered",
                            "Flow: StateSetup entered",
                            "Screen feComplete waits for a press (visit 2)",
                            "Clean up ok.",
                        });
    // The four points in order, each once: the script quits at the front end's second visit.
    // The list's one Select chose once.
    for (const char* point : {"Flow point BootComplete", "Flow point feComplete", "Flow point loading_complete",
                              "Flow point PostRaceFinished", "Main menu: Single Race chosen"}) {
        const size_t first = text.find(point);
        ASSERT_NE(first, std::string::npos) << point;
        EXPECT_EQ(text.find(point, first + 1), std::string::npos) << point << " twice";
    }
}

// "-ui_nav": the navigation script plays the same screens on a pad of the program's own and ends
// the run itself at the front end's second visit; without an output folder its captures are
// only named (a drawn race would take the run many minutes).
TEST(GameFlowProcess, ANavigationScriptPlaysAQuickRaceThroughTheScreensAndNamesItsCaptures)
{
    const std::string folder = qetest::scratchDir("game_flow_ui_nav");
    const std::string output = folder + "/output.txt";
    const std::string program = qetest::binaryDir() + "/tumblewheel";
    const std::string script = qetest::sourceDir() + "/tests/fe/nav/boot_to_race.nav";
    const pid_t pid = gametest::startGameProgram(program,
                                                 {"-headless", "-ui_nav", script, "-race", "oval", "-laps", "1",
                                                  "-karts", "2", "-seed", "1"},
                                                 output, folder, folder);
    ASSERT_GT(pid, 0);
    EXPECT_EQ(qetest::waitChildExit(pid, 900), 0);
    const std::string text = qetest::readFile(output);
    expectInOrder(text, {
                            "Navigation script: 30 steps from ",
                            "Screen boot shown",
                            "Screen title shown",
                            "Flow point BootComplete",
                            "Screen profile_select shown",
                            "Screen main_menu shown",
                            "Screen player_join shown",
                            "Front end: frontend",
                            "Screen frontend shown",
                            "Front end: driver_select",
                            "Screen driver_select shown",
                            "Flow point feComplete",
                            "Screen loading shown",
                            "Flow point loading_complete",
                            "Race oval: 1 laps, 2 karts",
                            "Screen results shown",
                            "Navigation script: capture results without an output folder",
                            "Post race: unlock_stamps",
                            "Screen unlock_stamps shown",
                            "Flow point PostRaceFinished",
                            "Screen main_menu shown",
                            "Screen feComplete waits for a press (visit 2)",
                            "Navigation script over (0)",
                            "Clean up ok.",
                        });
    // The project's screens and the headless stand-ins hear the same presses: each point once.
    for (const char* point : {"Flow point BootComplete", "Flow point feComplete", "Flow point loading_complete",
                              "Flow point PostRaceFinished"}) {
        const size_t first = text.find(point);
        ASSERT_NE(first, std::string::npos) << point;
        EXPECT_EQ(text.find(point, first + 1), std::string::npos) << point << " twice";
    }
}

namespace {

struct MenuBox {
    uint32_t x, y, width, height;
};

// Pixels of `box` within 16 of the colour 0xRRGGBB on every channel.
uint32_t menuPixelsOfColour(const qetest::Frame& frame, const MenuBox& box, uint32_t rgb)
{
    const int want[3] = {int(rgb & 0xFF), int((rgb >> 8) & 0xFF), int(rgb >> 16)}; // blue, green, red
    uint32_t count = 0;
    for (uint32_t y = box.y; y < box.y + box.height; ++y) {
        for (uint32_t x = box.x; x < box.x + box.width; ++x) {
            const uint8_t* p = frame.pixel(x, y);
            bool near = true;
            for (int c = 0; c < 3; ++c)
                near = near && std::abs(int(p[c]) - want[c]) <= 16;
            count += near ? 1u : 0u;
        }
    }
    return count;
}

// Pixels of `box` whose green stands well above their red and blue: player 1's light.
uint32_t greenPixels(const qetest::Frame& frame, const MenuBox& box)
{
    uint32_t count = 0;
    for (uint32_t y = box.y; y < box.y + box.height; ++y)
        for (uint32_t x = box.x; x < box.x + box.width; ++x) {
            const uint8_t* p = frame.pixel(x, y); // blue, green, red
            count += int(p[1]) > int(p[0]) + 60 && int(p[1]) > int(p[2]) + 60 ? 1u : 0u;
        }
    return count;
}

// Runs the menu script `name` of tests/fe/nav on the one-lap oval of two karts, its captures
// written to `folder`; the program's output.
std::string runOvalMenuScript(const std::string& folder, const char* name)
{
    const std::string output = folder + "/output.txt";
    const std::string script = qetest::sourceDir() + "/tests/fe/nav/" + name;
    const pid_t pid = gametest::startGameProgram(qetest::binaryDir() + "/tumblewheel",
                                                 {"-headless", "-ui_nav", script, "-ui_nav_out", folder, "-race", "oval",
                                                  "-laps", "1", "-karts", "2", "-seed", "1"},
                                                 output, folder, folder);
    EXPECT_GT(pid, 0);
    if (pid > 0) {
        EXPECT_EQ(qetest::waitChildExit(pid, 900), 0);
    }
    return qetest::readFile(output);
}

} // namespace

// The navigation script's captures of the menus up to a loaded race: each shows its screen drawn
// by the renderer from the screen's layout, the title's text colour filling the title's box and
// none of it in a box the layout leaves empty (the background is the layout's blue, not black).
// The title screen's "press start" panel covers its layout box, (-2.6, -2.1) to (2.6, -1.2) at
// 86.1 pixels a unit about the centre, with no background showing through, while the strip above
// it is background.
TEST(GameFlowProcess, TheNavigationScriptsCapturesShowTheMenusDrawn)
{
    const std::string folder = qetest::scratchDir("game_flow_ui_nav_menus");
    const std::string text = runOvalMenuScript(folder, "menus.nav");
    EXPECT_NE(text.find("UI draw data: the element and glyph materials are made"), std::string::npos) << text;
    struct Capture {
        const char* name;
        MenuBox title;
        uint32_t leastPixels;
        MenuBox empty;
        bool blueBackground;
    };
    const uint32_t kTitleColour = 0xFFC040;
    const Capture captures[] = {
        {"title", {230, 140, 820, 90}, 8000, {230, 380, 820, 80}, true},    // "TUMBLEWHEEL"
        {"profile_select", {400, 20, 480, 80}, 3000, {400, 120, 480, 60}, true}, // "PROFILE"
        {"main_menu", {400, 20, 480, 80}, 4000, {400, 560, 480, 60}, true}, // "MAIN MENU"
        {"player_join", {400, 20, 480, 80}, 3000, {626, 140, 28, 400}, true}, // "PLAYERS", the gap between the quadrants
        {"frontend", {400, 20, 480, 80}, 4000, {400, 660, 480, 50}, true},  // "QUICK RACE"
        {"loading", {500, 175, 280, 70}, 1500, {0, 450, 400, 150}, false},  // "Loading" over the track
    };
    for (const Capture& capture : captures) {
        const std::string path = folder + "/" + capture.name + ".png";
        EXPECT_NE(text.find("written to " + path), std::string::npos) << text;
        qetest::Frame frame;
        ASSERT_TRUE(qetest::readPng(path, &frame)) << path;
        ASSERT_EQ(frame.width, 1280u);
        ASSERT_EQ(frame.height, 720u);
        EXPECT_GE(menuPixelsOfColour(frame, capture.title, kTitleColour), capture.leastPixels) << path;
        EXPECT_EQ(menuPixelsOfColour(frame, capture.empty, kTitleColour), 0u) << path;
        if (capture.blueBackground) {
            EXPECT_GE(menuPixelsOfColour(frame, {0, 0, 40, 40}, 0x324D75), 1600u) << path << ": the corner";
        }
        if (std::strcmp(capture.name, "title") == 0) {
            const MenuBox pressStart = {420, 467, 440, 70}; // inside the panel by 4 pixels
            const MenuBox above = {420, 400, 440, 50};
            EXPECT_EQ(menuPixelsOfColour(frame, pressStart, 0x324D75), 0u) << path << ": the press start panel";
            EXPECT_GE(menuPixelsOfColour(frame, pressStart, 0xFFFFFF), 1000u) << path << ": the press start text";
            EXPECT_EQ(menuPixelsOfColour(frame, above, 0x324D75), above.width * above.height) << path;
        }
        if (std::strcmp(capture.name, "player_join") == 0) {
            // The lead's light in the first quadrant shows player 1's green; the second quadrant's
            // light, nobody's yet, none.
            EXPECT_GE(greenPixels(frame, {96, 186, 20, 20}), 150u) << path << ": the lead's light";
            EXPECT_EQ(greenPixels(frame, {716, 186, 20, 20}), 0u) << path << ": the second quadrant's light";
        }
    }
    expectInOrder(text, {"Screen profile_select shown", "signed in as the lead", "Screen main_menu shown",
                         "Screen player_join shown", "Player join: 1 local players", "Screen frontend shown"});
}

// The demo's navigation script with no race on the command line: the title's press, the main
// menu's first mode, the race set-up's and the driver select's presses race the quick race on
// the set-up's track, on the script's own pad and fixed step, computer drivers filling the field
// of twelve behind the player on the grid; the captures are only named without an output folder.
TEST(GameFlowProcess, TheDemoNavigationScriptPlaysTheMenusIntoARaceWithoutOneOnTheCommandLine)
{
    const std::string folder = qetest::scratchDir("game_flow_demo_nav");
    const std::string output = folder + "/output.txt";
    const std::string program = qetest::binaryDir() + "/tumblewheel";
    const std::string script = qetest::sourceDir() + "/data/ui/nav/demo.nav";
    const pid_t pid = gametest::startGameProgram(program, {"-headless", "-ui_nav", script}, output, folder, folder);
    ASSERT_GT(pid, 0);
    EXPECT_EQ(qetest::waitChildExit(pid, 900), 0);
    const std::string text = qetest::readFile(output);
    expectInOrder(text, {
                            "Navigation script: 24 steps from ",
                            "Screen title shown",
                            "Flow point BootComplete",
                            "Screen profile_select shown",
                            "Profile: ",
                            "signed in as the lead",
                            "Screen main_menu shown",
                            "Front end: player_join",
                            "Screen player_join shown",
                            "Player join: 1 local players",
                            "Front end: frontend",
                            "Screen frontend shown",
                            "Screen driver_select shown",
                            "Front end skipped: dev_single on ",
                            "Flow point feComplete",
                            "Screen loading shown",
                            "Flow point loading_complete",
                            "Menu race field: 12 karts",
                            "Grid: 0 ",
                            "Flow: StateIn entered",
                            "Navigation script over (0)",
                            "Clean up ok.",
                        });
    EXPECT_EQ(text.find("SkipFE: skip_fe_finished"), std::string::npos) << text;
}

// The developer's shortcut: with "UI.skipFE" in the run's own configuration and no race on the
// command line, the title brings up the race's groups, makes the race of the "UI.skipFE..."
// settings (figure8, not the quick race's first track, over its four laps, which the event the
// flow applies later keeps) and tells the flow the boot is over; the front end passes without a
// press and the race is entered. The script captures the title and
// the loading screen on the way.
TEST(GameFlowProcess, TheShortcutOnTheTitleTakesARunWithoutARaceIntoTheRaceOfItsSettings)
{
    namespace fs = std::filesystem;
    const std::string folder = qetest::scratchDir("game_flow_skip_fe");
    const std::string output = folder + "/output.txt";
    const std::string home = folder + "/home";
    // The program reads its configuration's user layer beside itself, in data_win/system/.
    std::error_code error;
    fs::remove(fs::path(folder) / "tumblewheel", error);
    fs::remove(fs::path(folder) / "data", error);
    fs::create_directories(home);
    fs::create_directories(fs::path(folder) / "data_win" / "system");
    fs::create_hard_link(fs::path(qetest::binaryDir()) / "tumblewheel", fs::path(folder) / "tumblewheel", error);
    if (error)
        fs::copy_file(fs::path(qetest::binaryDir()) / "tumblewheel", fs::path(folder) / "tumblewheel", error);
    ASSERT_FALSE(error) << error.message();
    fs::create_directory_symlink(fs::path(qetest::binaryDir()) / "data", fs::path(folder) / "data", error);
    ASSERT_FALSE(error) << error.message();
    qetest::writeFile(folder + "/data_win/system/config_user.xml",
                      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<config>\n  <configset name=\"UI\">\n"
                      "    <property name=\"skipFE\" value=\"true\"/>\n"
                      "    <property name=\"skipFEWorld\" value=\"figure8\"/>\n"
                      "    <property name=\"skipFELapsToWin\" value=\"4\"/>\n"
                      "  </configset>\n</config>\n");
    const std::string script = qetest::sourceDir() + "/tests/fe/nav/skip_fe.nav";
    const pid_t pid = gametest::startGameProgram(folder + "/tumblewheel", {"-headless", "-ui_nav", script, "-ui_nav_out", folder},
                                                 output, home, home);
    ASSERT_GT(pid, 0);
    EXPECT_EQ(qetest::waitChildExit(pid, 900), 0);
    const std::string text = qetest::readFile(output);
    expectInOrder(text, {
                            "Screen title shown",
                            "Entry point title",
                            "SkipFE: skip_fe_finished, 1 players on figure8",
                            "Flow point BootComplete",
                            "Front end skipped: the title's shortcut chose the race",
                            "Flow point feComplete",
                            "Flow: the event's race: figure8, mode 0, 4 laps, class 2",
                            "Flow: loading world figure8",
                            "Flow point loading_complete",
                            "Flow: StateIn entered",
                            "Navigation script over (0)",
                            "Clean up ok.",
                        });
    EXPECT_EQ(text.find("Flow point BootComplete", text.find("Flow point BootComplete") + 1), std::string::npos);
    qetest::Frame title;
    ASSERT_TRUE(qetest::readPng(folder + "/title.png", &title));
    ASSERT_EQ(title.width, 1280u);
    ASSERT_EQ(title.height, 720u);
    const MenuBox pressStart = {420, 467, 440, 70};
    EXPECT_EQ(menuPixelsOfColour(title, pressStart, 0x324D75), 0u) << "the press start panel";
    EXPECT_GE(menuPixelsOfColour(title, pressStart, 0xFFFFFF), 1000u) << "the press start text";
    qetest::Frame loading;
    ASSERT_TRUE(qetest::readPng(folder + "/loading.png", &loading));
    ASSERT_EQ(loading.width, 1280u);
    ASSERT_EQ(loading.height, 720u);
    EXPECT_GE(menuPixelsOfColour(loading, {500, 175, 280, 70}, 0xFFC040), 1500u) << "\"Loading\"";
}

namespace {

// A menu's rows as its layout places their highlight frames: `rows` frames of `width` by 0.6
// units, the first with its lower left corner at (left, bottom), each next one `pitch` units
// lower. The screen draws 86.1 pixels a unit about its centre (640, 360).
struct MenuRows {
    float left, bottom, width, pitch;
    uint32_t rows;
};

constexpr float kPixelsPerUnit = 86.1f; // of a 1280 x 720 frame, at the layouts' depth

MenuBox highlightBox(const MenuRows& menu, uint32_t row)
{
    constexpr float kFrameHeight = 0.6f;
    constexpr uint32_t kInset = 4; // pixels: the frame's edges are blended
    const float top = menu.bottom - float(row) * menu.pitch + kFrameHeight;
    return {uint32_t(640.0f + menu.left * kPixelsPerUnit) + kInset, uint32_t(360.0f - top * kPixelsPerUnit) + kInset,
            uint32_t(menu.width * kPixelsPerUnit) - 2 * kInset, uint32_t(kFrameHeight * kPixelsPerUnit) - 2 * kInset};
}

// The help bar's slot (0-4): its icon, 0.5 wide from x = -7.1 + 2.9 slot, or its label, 2.2 wide
// from 0.6 further; both inside the bar's height.
MenuBox helpSlotBox(uint32_t slot, bool label)
{
    const float left = -7.1f + 2.9f * float(slot) + (label ? 0.6f : 0.0f);
    constexpr uint32_t kTop = 650, kHeight = 42; // pixels
    return {uint32_t(640.0f + left * kPixelsPerUnit) + 2, kTop, uint32_t((label ? 2.2f : 0.5f) * kPixelsPerUnit) - 4,
            kHeight};
}

// The box where a frame `scale` times as large as 1280 x 720 shows `box`: the layouts scale with
// the frame about its top left corner's origin.
MenuBox scaledBox(const MenuBox& box, float scale)
{
    return {uint32_t(float(box.x) * scale), uint32_t(float(box.y) * scale), uint32_t(float(box.width) * scale),
            uint32_t(float(box.height) * scale)};
}

} // namespace

// The options script walks the front end's menus on its pad: the title's press opens the main
// menu, Down moves its highlight to the next mode, Options opens the options screen, Right and
// Select change the resolution (the next frame is drawn at the new size) and the options control
// changes it back when nobody keeps it, Down moves that highlight to the second row and Back
// returns to the main menu, still on Options. In every
// capture the highlight frame's colour (as drawn over the blue background) covers the focused
// row's frame box, text aside, while in every other row's box only a few edge pixels of the white
// text blended over the blue come near it. The main menu's and the options' help bars show their
// hints with the pad's icons.
TEST(MenuNavProcess, TheOptionsScriptsCapturesShowTheHighlightFollowingThePad)
{
    const std::string folder = qetest::scratchDir("game_flow_ui_nav_options");
    const std::string text = runOvalMenuScript(folder, "options.nav");
    expectInOrder(text, {"Screen main_menu shown", "Front end: options", "Screen options shown",
                         "Options: resolution 1920 x 1080", "Options: display change to 1920 x 1080",
                         "Front end: main_menu", "Screen main_menu shown", "Navigation script over (0)"});
    // The change drawn at its size; after the revert the frames are back at 1280 by 720 with the
    // screen saying so under the rows.
    qetest::Frame changed;
    ASSERT_TRUE(qetest::readPng(folder + "/options_confirm.png", &changed));
    EXPECT_EQ(changed.width, 1920u);
    EXPECT_EQ(changed.height, 1080u);
    qetest::Frame reverted;
    ASSERT_TRUE(qetest::readPng(folder + "/options.png", &reverted));
    EXPECT_GE(menuPixelsOfColour(reverted, {300, 560, 680, 55}, 0x8AD0FF), 300u) << "\"Display mode restored\"";
    EXPECT_EQ(text.find("Flow point feComplete"), std::string::npos) << "the menus moved the flow on:\n" << text;
    const MenuRows mainMenu = {-2.6f, 1.85f, 5.2f, 0.65f, 7};
    const MenuRows videoRows = {-6.0f, 0.85f, 12.0f, 0.75f, 4};
    const uint32_t kHighlight = 0x636B89;
    struct Capture {
        const char* name;
        const MenuRows* menu;
        uint32_t focused;
    };
    const Capture captures[] = {
        {"main_menu", &mainMenu, 0},
        {"main_menu_down", &mainMenu, 1},
        {"options", &videoRows, 0},
        {"options_down", &videoRows, 1},
        {"main_menu_back", &mainMenu, 4},
    };
    for (const Capture& capture : captures) {
        const std::string path = folder + "/" + capture.name + ".png";
        qetest::Frame frame;
        ASSERT_TRUE(qetest::readPng(path, &frame)) << path;
        ASSERT_EQ(frame.width, 1280u);
        ASSERT_EQ(frame.height, 720u);
        for (uint32_t row = 0; row < capture.menu->rows; ++row) {
            const MenuBox box = highlightBox(*capture.menu, row);
            const uint32_t lit = menuPixelsOfColour(frame, box, kHighlight);
            if (row == capture.focused)
                EXPECT_GE(lit, box.width * box.height / 2) << path << ": row " << row;
            else
                EXPECT_LE(lit, box.width * box.height / 100) << path << ": row " << row; // text edges only
        }
    }
    // Each screen's help bar: its hints' labels in the first slots, the pad's A (green) and B (red)
    // icons where its hints use them, and nothing over the bar past them.
    constexpr uint32_t kLabel = 0xC0D0FF, kPadA = 0x3CC85A, kPadB = 0xE6463C, kNone = 0;
    const struct {
        const char* name;
        uint32_t hints;
        uint32_t icons[5]; // the face colour of each slot's icon, kNone for the cross or no icon
    } bars[] = {{"main_menu", 2, {kNone, kPadA}}, {"options", 4, {kNone, kNone, kPadA, kPadB}}};
    for (const auto& bar : bars) {
        const std::string path = folder + "/" + bar.name + ".png";
        qetest::Frame frame;
        ASSERT_TRUE(qetest::readPng(path, &frame)) << path;
        for (uint32_t slot = 0; slot < 5; ++slot) {
            const MenuBox icon = helpSlotBox(slot, false);
            const uint32_t text = menuPixelsOfColour(frame, helpSlotBox(slot, true), kLabel);
            if (slot >= bar.hints) {
                EXPECT_EQ(text, 0u) << path << ": slot " << slot;
                EXPECT_EQ(menuPixelsOfColour(frame, icon, kHighlight), icon.width * icon.height) << path << ": slot " << slot;
                continue;
            }
            EXPECT_GE(text, 40u) << path << ": slot " << slot;
            if (bar.icons[slot] != kNone) {
                EXPECT_GE(menuPixelsOfColour(frame, icon, bar.icons[slot]), 200u) << path << ": slot " << slot;
            }
        }
    }
    // The changed frame is drawn whole at its size, past the old 1280 x 720 corner too: the
    // resolution row's highlight to its right end, and the help bar with its hints' labels and
    // its bare end.
    constexpr float kModeScale = 1.5f; // 1920 x 1080 over 1280 x 720
    constexpr uint32_t kPastOldWidth = 1300;
    const MenuBox row = scaledBox(highlightBox(videoRows, 0), kModeScale);
    const MenuBox rowEnd = {kPastOldWidth, row.y, row.x + row.width - kPastOldWidth, row.height};
    EXPECT_GE(menuPixelsOfColour(changed, rowEnd, kHighlight), rowEnd.width * rowEnd.height / 3) << "the row's right end";
    for (uint32_t slot = 0; slot < 4; ++slot)
        EXPECT_GE(menuPixelsOfColour(changed, scaledBox(helpSlotBox(slot, true), kModeScale), kLabel), 90u)
            << "the help bar's label " << slot;
    const MenuBox barEnd = scaledBox(helpSlotBox(4, false), kModeScale);
    EXPECT_EQ(menuPixelsOfColour(changed, barEnd, kHighlight), barEnd.width * barEnd.height) << "the help bar's end";
}

// The sound-tab script: Button3 opens the options' sound tab, Left takes the music a step down and
// Right on the vocals turns them off, the voice chat goes off and on again and its method changes,
// Select on the last row restores the sound defaults; on the controls tab Right turns the
// vibration off and the defaults row on again. Each change reaches the lead's saved options. The
// tabs' captures show the focused row's highlight, the voice method's value only while the voice
// chat is on, and the help bar keeps the video tab's hints.
TEST(MenuNavProcess, TheSoundAndControlsTabsPressesReachTheLeadsOptions)
{
    const std::string folder = qetest::scratchDir("game_flow_ui_nav_options_sound");
    const std::string text = runOvalMenuScript(folder, "options_sound.nav");
    expectInOrder(text, {"Screen options shown", "Options: the lead's options: music 1.00, effects 1.00, vocals 1, vibration 1",
                         "Options: the sound tab", "Options: the lead's options: music 0.90, effects 1.00, vocals 1, vibration 1",
                         "Options: the lead's options: music 0.90, effects 1.00, vocals 0, vibration 1, voice chat 1, push to talk 1",
                         "Options: the lead's options: music 0.90, effects 1.00, vocals 0, vibration 1, voice chat 0, push to talk 1",
                         "Options: the lead's options: music 0.90, effects 1.00, vocals 0, vibration 1, voice chat 1, push to talk 1",
                         "Options: the lead's options: music 0.90, effects 1.00, vocals 0, vibration 1, voice chat 1, push to talk 0",
                         "Options: the sound defaults",
                         "Options: the lead's options: music 1.00, effects 1.00, vocals 1, vibration 1, voice chat 1, push to talk 1",
                         "Options: the controls tab",
                         "Options: the lead's options: music 1.00, effects 1.00, vocals 1, vibration 0",
                         "Options: the controls defaults",
                         "Options: the lead's options: music 1.00, effects 1.00, vocals 1, vibration 1",
                         "Front end: main_menu", "Navigation script over (0)"});
    const MenuRows soundRows = {-6.0f, 0.85f, 12.0f, 0.75f, 6};
    const MenuRows controlsRows = {-6.0f, 0.85f, 12.0f, 0.75f, 2};
    const uint32_t kHighlight = 0x636B89;
    const struct {
        const char* name;
        const MenuRows* menu;
        uint32_t focused;
    } captures[] = {
        {"options_sound", &soundRows, 0},
        {"options_music_down", &soundRows, 0},
        {"options_vocals_off", &soundRows, 2},
        {"options_voice_off", &soundRows, 3},
        {"options_voice_on", &soundRows, 3},
        {"options_sound_defaults", &soundRows, 5},
        {"options_controls", &controlsRows, 0},
        {"options_controls_defaults", &controlsRows, 1},
    };
    constexpr uint32_t kLabel = 0xC0D0FF;
    for (const auto& capture : captures) {
        const std::string path = folder + "/" + capture.name + ".png";
        qetest::Frame frame;
        ASSERT_TRUE(qetest::readPng(path, &frame)) << path;
        for (uint32_t row = 0; row < capture.menu->rows; ++row) {
            const MenuBox box = highlightBox(*capture.menu, row);
            const uint32_t lit = menuPixelsOfColour(frame, box, kHighlight);
            if (row == capture.focused)
                EXPECT_GE(lit, box.width * box.height / 2) << path << ": row " << row;
            else
                EXPECT_LE(lit, box.width * box.height / 100) << path << ": row " << row;
        }
        // The video tab's rows are hidden: the end of its resolution's value ("720"), past every
        // value of the other tabs, draws no text.
        const MenuBox firstRow = highlightBox(soundRows, 0);
        EXPECT_EQ(menuPixelsOfColour(frame, {960, firstRow.y, 70, firstRow.height}, 0x8AD0FF), 0u) << path;
        for (uint32_t slot = 0; slot < 5; ++slot)
            EXPECT_EQ(menuPixelsOfColour(frame, helpSlotBox(slot, true), kLabel) >= 40u, slot < 4) << path << ": slot " << slot;
    }
    // The voice method's value (the right part of its row) is hidden with the voice chat off and
    // shown again once it is back on.
    const MenuBox methodRow = highlightBox(soundRows, 4); // the voice method's row
    const MenuBox methodValue = {660, methodRow.y, methodRow.x + methodRow.width - 660, methodRow.height};
    for (const auto& [name, shown] : {std::pair{"options_voice_off", false}, std::pair{"options_voice_on", true}}) {
        const std::string path = folder + "/" + name + ".png";
        qetest::Frame frame;
        ASSERT_TRUE(qetest::readPng(path, &frame)) << path;
        const uint32_t valuePixels = menuPixelsOfColour(frame, methodValue, 0x8AD0FF);
        if (shown)
            EXPECT_GE(valuePixels, 150u) << path;
        else
            EXPECT_EQ(valuePixels, 0u) << path;
    }
}

// Pixels of `box` whose red stands well above their green and blue: player 2's light.
static uint32_t redPixels(const qetest::Frame& frame, const MenuBox& box)
{
    uint32_t count = 0;
    for (uint32_t y = box.y; y < box.y + box.height; ++y)
        for (uint32_t x = box.x; x < box.x + box.width; ++x) {
            const uint8_t* p = frame.pixel(x, y); // blue, green, red
            count += int(p[2]) > int(p[1]) + 60 && int(p[2]) > int(p[0]) + 60 ? 1u : 0u;
        }
    return count;
}

// Pixels of `box` dark on every channel: a light picture's dark ring, drawn whole.
static uint32_t darkPixels(const qetest::Frame& frame, const MenuBox& box)
{
    uint32_t count = 0;
    for (uint32_t y = box.y; y < box.y + box.height; ++y)
        for (uint32_t x = box.x; x < box.x + box.width; ++x) {
            const uint8_t* p = frame.pixel(x, y);
            count += p[0] < 70 && p[1] < 70 && p[2] < 70 ? 1u : 0u;
        }
    return count;
}

// The players script: the lead signs in on the title's pad (the profile screen's sign-in control
// making its profile) and waits in the first quadrant of
// the player join; the second pad's Select joins it in the second quadrant (player 2's light
// lit there), its Back takes it out (the light goes out), the lead's Back returns to the main
// menu and, on the join's second visit, the lead's Select goes on alone to the quick race. The lights are the generated "PlayerLed.N" pictures: player 1's green centre at
// (106, 196), the second quadrant's at (726, 196).
TEST(MenuNavProcess, ASecondPadJoinsItsQuadrantAndLeavesItAgain)
{
    const std::string folder = qetest::scratchDir("game_flow_ui_nav_players");
    const std::string output = folder + "/output.txt";
    const std::string program = qetest::binaryDir() + "/tumblewheel";
    const std::string script = qetest::sourceDir() + "/tests/fe/nav/players.nav";
    const pid_t pid =
        gametest::startGameProgram(program, {"-headless", "-ui_nav", script, "-ui_nav_out", folder}, output, folder, folder);
    ASSERT_GT(pid, 0);
    EXPECT_EQ(qetest::waitChildExit(pid, 900), 0);
    const std::string text = qetest::readFile(output);
    expectInOrder(text, {"Screen profile_select shown", "signed in as the lead", "Screen main_menu shown",
                         "Screen player_join shown", "Player join: quadrant 2 joined on device place ",
                         "Player join: quadrant 2 left from device place ", "Front end: main_menu",
                         "Player join: 1 local players", "Front end skipped: dev_single on ", "Flow point feComplete",
                         "Navigation script over (0)"});
    // Only the lead's last Select moved the flow on.
    EXPECT_EQ(text.find("Flow point feComplete"), text.rfind("Flow point feComplete")) << text;
    // The profile screen's sign-in control signed the lead in through the save system, which made
    // the new lead's profile in the run's user folder.
    bool profileMade = false;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        profileMade = profileMade || (entry.path().filename() == "profile" && entry.path().parent_path().filename() == "profile");
    EXPECT_TRUE(profileMade) << "no profile under " << folder;
    // The main menu's save control saves it again each time the menu opens.
    EXPECT_NE(text.find("Save: the profile save answered 0", text.find("Screen main_menu shown")), std::string::npos) << text;
    const MenuBox leadLight = {96, 186, 20, 20};
    const MenuBox secondLight = {716, 186, 20, 20};
    struct Capture {
        const char* name;
        bool secondJoined;
    };
    for (const Capture& capture : {Capture{"player_join_lead", false}, Capture{"player_join_two", true},
                                   Capture{"player_join_left", false}}) {
        const std::string path = folder + "/" + capture.name + ".png";
        qetest::Frame frame;
        ASSERT_TRUE(qetest::readPng(path, &frame)) << path;
        ASSERT_EQ(frame.width, 1280u);
        EXPECT_GE(greenPixels(frame, leadLight), 150u) << path << ": the lead's light";
        if (capture.secondJoined)
            EXPECT_GE(redPixels(frame, secondLight), 150u) << path << ": player 2's light";
        else
            EXPECT_EQ(redPixels(frame, secondLight), 0u) << path << ": the second quadrant's light";
        // Every quadrant's light is drawn over its panel, not faded under it.
        for (const MenuBox& light : {MenuBox{64, 156, 80, 80}, MenuBox{686, 156, 80, 80}, MenuBox{64, 408, 80, 80},
                                     MenuBox{686, 408, 80, 80}})
            EXPECT_GE(darkPixels(frame, light), 1000u) << path << ": the light at " << light.x << ", " << light.y;
    }
}

// A refused line ends the run before the engine starts; a wait that runs out ends it with the
// line and the screen up. Both exit 2 with "ui_nav: line N: ...".
TEST(GameFlowProcess, ANavigationScriptThatFailsEndsTheRunWithItsLine)
{
    struct Case {
        const char* name;
        const char* script;
        const char* message;
    };
    const Case cases[] = {
        {"bad_line", "wait_screen boot 300\npress sideways\n", "ui_nav: line 2: unknown menu action"},
        {"timed_out", "# nothing shows the results before a race\nwait_screen results 1\n",
         "ui_nav: line 2: timed out waiting for screen 'results'"},
    };
    for (const Case& c : cases) {
        const std::string folder = qetest::scratchDir((std::string("game_flow_ui_nav_") + c.name).c_str());
        const std::string output = folder + "/output.txt";
        const std::string script = folder + "/script.nav";
        qetest::writeFile(script, c.script);
        const pid_t pid = gametest::startGameProgram(qetest::binaryDir() + "/tumblewheel",
                                                     {"-headless", "-ui_nav", script, "-race", "oval", "-laps", "1",
                                                      "-karts", "2"},
                                                     output, folder, folder);
        ASSERT_GT(pid, 0);
        EXPECT_EQ(qetest::waitChildExit(pid, 600), 2) << c.name;
        const std::string text = qetest::readFile(output);
        EXPECT_NE(text.find(c.message), std::string::npos) << c.name << ":\n" << text;
    }
}

namespace {

// The part of `text` from the `visit`-th (1-based) `from` to the `to` after it; empty when either
// is missing.
std::string visitSpan(const std::string& text, const char* from, const char* to, int visit)
{
    size_t at = std::string::npos;
    for (int i = 0; i < visit; ++i) {
        at = text.find(from, at == std::string::npos ? 0 : at + 1);
        if (at == std::string::npos)
            return "";
    }
    const size_t end = text.find(to, at);
    return end == std::string::npos ? "" : text.substr(at, end - at);
}

size_t countOf(const std::string& text, const std::string& what)
{
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++count;
    return count;
}

// The steps' rows for what they hold: "asset group" or "world", then (un)loaded "<name>". Each
// load row's name in `*twice` when it was still held from before.
void walkHeldRows(const std::string& text, std::vector<std::string>* twice)
{
    std::set<std::string> held;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        for (const char* kind : {"asset group ", "world "}) {
            const size_t at = line.find(std::string("Loading set: ") + kind);
            if (at == std::string::npos)
                continue;
            const std::string rest = line.substr(at + std::strlen("Loading set: ") + std::strlen(kind));
            const bool loaded = rest.rfind("loaded \"", 0) == 0;
            const bool unloaded = rest.rfind("unloaded \"", 0) == 0;
            if (!loaded && !unloaded)
                continue;
            const size_t open = rest.find('"');
            const std::string name = kind + rest.substr(open + 1, rest.find('"', open + 1) - open - 1);
            if (unloaded)
                held.erase(name);
            else if (!held.insert(name).second)
                twice->push_back(name);
        }
    }
}

} // namespace

// The flow's own "race again": after the first race's results the front end comes back and the
// script races the same track again. Each race loads each of its presentation steps once; what
// stays loaded between races (the boot's groups, the kept weapon templates, the kart assets'
// variant) is not asked for again, and nothing is loaded while it is still held.
TEST(RaceAgainProcess, ASecondRaceThroughTheMenusLoadsEachStepOnceAndNothingTheFirstStillHolds)
{
    const std::string folder = qetest::scratchDir("race_again");
    const std::string output = folder + "/output.txt";
    const std::string script = qetest::sourceDir() + "/tests/ui/two_races.txt";
    const pid_t pid = gametest::startGameProgram(
        qetest::binaryDir() + "/tumblewheel",
        {"-headless", "-uiscript", script, "-race", "oval", "-laps", "1", "-karts", "2", "-seed", "1"}, output, folder,
        folder);
    ASSERT_GT(pid, 0);
    EXPECT_EQ(qetest::waitChildExit(pid, 1200), 0);
    const std::string text = qetest::readFile(output);
    ASSERT_EQ(countOf(text, "Race oval: 1 laps"), 2u) << text;
    ASSERT_EQ(countOf(text, "Flow point loading_complete"), 2u) << text;

    std::vector<std::string> twice;
    walkHeldRows(text, &twice);
    EXPECT_TRUE(twice.empty()) << "loaded while still held: " << (twice.empty() ? "" : twice.front()) << "\n" << text;

    // Every step of the race's sets writes its row once in each race's load.
    const char* const eachRace[] = {
        "asset group loaded \"ui_track_oval\"",  "asset group loaded \"oval_colourgrading\"",
        "player groups loaded:",                  "world loaded \"oval\"",
        "asset group loaded \"ui_scenes_ingame\"", "asset group loaded \"spawning_objects\"",
        "asset group loaded \"sequence_cameras\"", "asset group loaded \"grid_kart_assets\"",
        "colour grading applied",                 "Flow: loading set 7",
        "Flow: loading set 5",
    };
    std::string races[2];
    for (int race = 0; race < 2; ++race) {
        races[race] = visitSpan(text, "Flow point feComplete", "Flow point loading_complete", race + 1);
        ASSERT_FALSE(races[race].empty()) << "race " << race + 1 << "\n" << text;
        for (const char* row : eachRace)
            EXPECT_EQ(countOf(races[race], row), 1u) << "race " << race + 1 << ": " << row << "\n" << races[race];
    }
    EXPECT_EQ(countOf(races[0], "asset group loaded \"weapon_templates\""), 1u) << races[0];
    EXPECT_EQ(countOf(races[0], "kart assets loaded: kart_assets_standard"), 1u) << races[0];
    EXPECT_EQ(countOf(races[1], "asset group kept loaded: weapon_templates"), 1u) << races[1];
    EXPECT_EQ(countOf(races[1], "kart assets kept loaded: kart_assets_standard"), 1u) << races[1];
    // The boot's groups stay for the whole run: no race loads them.
    const std::string boot = text.substr(0, text.find("Flow point BootComplete"));
    for (const char* group : {"\"application\"", "\"generic_particles\"", "\"sound\"", "\"ribbons\"",
                              "\"tyremarks_materials\"", "\"kart_assets\""}) {
        const std::string row = std::string("asset group loaded ") + group;
        EXPECT_EQ(countOf(boot, row), 1u) << row << "\n" << boot;
        EXPECT_EQ(countOf(text, row), 1u) << row << " loaded again";
    }
}
