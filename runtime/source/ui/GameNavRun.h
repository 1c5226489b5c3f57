// A navigation script played in the game ("-ui_nav FILE", setting "UI.navScript"): the script is
// read whole at start-up, then one step of it runs each game frame against the headless screens.
// Its presses hold buttons of pads the program feeds itself (the pads after those the computer
// or line drivers feed for the local players; without a race on the command line the players'
// own pads, the line driver driving each while the script holds nothing), its captures go to "<UI.navOut>/<name>.png" on
// the next frame drawn. The run ends the program with the script: 0 at its end or "quit", 2
// with "ui_nav: line N: ..." on stderr for a line the parser refused or a wait that timed out.
// Update thread.
#pragma once
#include "ui/NavScriptRunner.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace qevo {
class QeConfig;
class QeIAllocPool;
} // namespace qevo

namespace w32 {
class ScriptInputBackend;
struct XInputGamepad;
typedef void (*ScriptPadFeed)(void* data, uint32_t user, XInputGamepad* pad);
} // namespace w32

namespace ui {

class HeadlessScreens;

// Reads the script file at `path` through `text` (`capacity` bytes; a longer file is refused)
// into at most `maxSteps` steps. False with `error` filled (line 0 for the file itself).
bool readNavScriptFile(const char* path, char* text, size_t capacity, NavStep* steps, uint32_t maxSteps,
                       uint32_t* count, NavScriptError* error);
// "ui_nav: line N: <what>" for a refused script.
void formatNavScriptError(const NavScriptError& error, char* out, size_t capacity);

class GameNavRun final : public NavHost {
public:
    static constexpr uint32_t kMaxSteps = 256;
    static constexpr uint32_t kMaxScriptBytes = 64u << 10;
    static constexpr uint32_t kPads = 4; // the program's own pad slots
    static constexpr uint32_t kPathBytes = 260;

    // `pads` null: presses reach no pad (traced once); `pool` holds the file's text while it is read.
    GameNavRun(HeadlessScreens& screens, w32::ScriptInputBackend* pads, qevo::QeIAllocPool& pool);
    ~GameNavRun() override; // gives the pads back
    GameNavRun(const GameNavRun&) = delete;
    GameNavRun& operator=(const GameNavRun&) = delete;

    // Reads the script "UI.navScript" names. False when it cannot be read or a line is refused:
    // the message is on stderr, and the first update sets the exit status 2 and ends the program.
    bool start(const qevo::QeConfig& config);
    // One frame of the script; once it is over, the program is asked to end (once).
    void update(float frameTime);
    bool isOver() const { return over; }

    bool isScreenShown(const char* screen) override;
    uint32_t signalCount(const char* signal) override;
    void setAction(qevo::QeUIMenuAction action, uint32_t pad, bool down) override;
    void requestCapture(const char* name) override;
    const char* currentScreen() override;
    double wallSeconds() override;

private:
    static void feedPad(void* data, uint32_t user, w32::XInputGamepad* pad);
    void takePad(uint32_t slot); // the script's feed on the slot, over the one it had
    void end(int status, const char* message);

    HeadlessScreens* screens;
    w32::ScriptInputBackend* pads;
    qevo::QeIAllocPool* pool;
    NavStep steps[kMaxSteps];
    uint32_t stepCount = 0;
    NavScriptRunner runner{steps, 0, *this}; // over `steps` once read
    bool started = false;
    bool failedAtStart = false;
    uint32_t firstPad = 0; // the script's pad 0
    bool padsFed[kPads] = {};
    // The feeds the slots had before the script took them (the race's line driver on a local
    // player's pad): they drive the pad while the script holds nothing on it.
    w32::ScriptPadFeed underFeeds[kPads] = {};
    void* underFeedData[kPads] = {};
    std::atomic<uint16_t> buttons[kPads] = {}; // read by the pad feed on the input's thread
    char outputFolder[kPathBytes] = "";
    bool padlessTraced = false;
    bool over = false;
};

} // namespace ui
