// The navigation script's run in the game: its host answers from the headless screens, its
// presses are pad buttons the program feeds, its captures are named frame captures.
#include "ui/GameNavRun.h"

#include "base/core/QeConfig.h"
#include "base/core/QeTrace.h"
#include "base/core/memory/QeAllocPool.h"
#include "base/core/text/QeStringUtil.h"
#include "engine/systems/application/QeApplicationMessages.h"
#include "main/RaceSwitches.h"
#include "platform/input/ScriptInput.h"
#include "ui/HeadlessScreens.h"

#include <chrono>
#include <cstdio>
#include <cstring>

namespace ui {

namespace {

enum PadButton : uint16_t {
    kPadNone = 0,
    kPadUp = 0x0001,
    kPadDown = 0x0002,
    kPadLeft = 0x0004,
    kPadRight = 0x0008,
    kPadStart = 0x0010,
    kPadLeftShoulder = 0x0100,
    kPadRightShoulder = 0x0200,
    kPadA = 0x1000,
    kPadB = 0x2000,
    kPadX = 0x4000,
    kPadY = 0x8000,
};

// The pad button the pad's action map gives each menu action, in QeUIMenuAction's order; the
// scroll and cursor actions have none on a pad.
constexpr uint16_t kActionButtons[uint32_t(qevo::QeUIMenuAction::count)] = {
    kPadLeft,  kPadRight, kPadUp,           kPadDown,          kPadA,    kPadA,    kPadB, kPadX,
    kPadY,     kPadStart, kPadStart,        kPadLeftShoulder,  kPadRightShoulder, kPadNone, kPadNone, kPadNone,
};

// The pads the race's computer or line drivers feed for its local players come first.
uint32_t firstFreePad(const qevo::QeConfig& config)
{
    if (!game::isCommandLineRace(&config))
        return 0;
    char drivers[16] = "";
    config.getString("Race.drivers", drivers, sizeof(drivers), "ai");
    if (std::strcmp(drivers, "ai") != 0 && std::strcmp(drivers, "line") != 0 && std::strcmp(drivers, "slow") != 0)
        return 0;
    int32_t players = 1;
    config.getInt("Race.players", &players, 1);
    return players < 1 ? 1u : uint32_t(players);
}

} // namespace

GameNavRun::GameNavRun(HeadlessScreens& screens, w32::ScriptInputBackend* pads, qevo::QeIAllocPool& pool)
    : screens(&screens), pads(pads), pool(&pool)
{
}

GameNavRun::~GameNavRun()
{
    for (uint32_t pad = 0; pad < kPads; ++pad)
        if (padsFed[pad] && pads != nullptr)
            pads->setPadFeed(pad, nullptr, nullptr);
}

bool readNavScriptFile(const char* path, char* text, size_t capacity, NavStep* steps, uint32_t maxSteps,
                       uint32_t* count, NavScriptError* error)
{
    *count = 0;
    *error = NavScriptError{};
    FILE* file = path != nullptr && path[0] != '\0' ? std::fopen(path, "rb") : nullptr;
    if (file == nullptr) {
        std::snprintf(error->message, sizeof(error->message), "cannot read the script");
        return false;
    }
    // One byte past the capacity shows a file too long.
    const size_t length = text != nullptr ? std::fread(text, 1, capacity, file) : 0;
    const bool overLong = length == capacity && std::fgetc(file) != EOF;
    const bool readError = std::ferror(file) != 0 || text == nullptr;
    std::fclose(file);
    if (readError) {
        std::snprintf(error->message, sizeof(error->message), "cannot read the script");
        return false;
    }
    if (overLong) {
        std::snprintf(error->message, sizeof(error->message), "the script is over %zu bytes", capacity);
        return false;
    }
    return parseNavScript(text, length, steps, maxSteps, count, error) == qevo::QE_OK;
}

void formatNavScriptError(const NavScriptError& error, char* out, size_t capacity)
{
    std::snprintf(out, capacity, "ui_nav: line %u: %s", unsigned(error.line), error.message);
}

void GameNavRun::end(int status, const char* message)
{
    over = true;
    if (message != nullptr && message[0] != '\0')
        std::fprintf(stderr, "%s\n", message);
    qevo::qeTraceChannel("UI", "Navigation script over (%d)\n", status);
    if (status != 0)
        game::setRaceExitStatus(status);
    qevo::qePostExitNow();
}

bool GameNavRun::start(const qevo::QeConfig& config)
{
    char path[kPathBytes] = "";
    config.getString("UI.navScript", path, sizeof(path), "");
    config.getString("UI.navOut", outputFolder, sizeof(outputFolder), "");
    firstPad = firstFreePad(config);
    NavScriptError error;
    char* text = static_cast<char*>(pool->allocate(kMaxScriptBytes, 1));
    const bool read = readNavScriptFile(path, text, kMaxScriptBytes, steps, kMaxSteps, &stepCount, &error);
    if (text != nullptr)
        pool->deallocate(text);
    if (!read) {
        char message[sizeof(error.message) + 32];
        formatNavScriptError(error, message, sizeof(message));
        std::fprintf(stderr, "%s\n", message);
        // The run ends from the first frame: an exit asked for while the modules are still
        // starting would come before the loop that hears it.
        failedAtStart = true;
        return false;
    }
    runner = NavScriptRunner(steps, stepCount, *this);
    started = true;
    // The script's first pad is connected from the start, so its first press is not spent on
    // the pad's arrival.
    if (pads != nullptr && firstPad < kPads)
        takePad(firstPad);
    qevo::qeTraceChannel("UI", "Navigation script: %u steps from %s\n", unsigned(stepCount), path);
    return true;
}

void GameNavRun::update(float frameTime)
{
    if (failedAtStart && !over)
        end(NavScriptRunner::kExitFailed, nullptr);
    if (!started || over)
        return;
    const NavRunState state = runner.update(frameTime);
    if (state != NavRunState::running)
        end(runner.exitCode(), runner.getMessage());
}

bool GameNavRun::isScreenShown(const char* screen)
{
    return std::strcmp(screens->shownScreen(), screen) == 0;
}

uint32_t GameNavRun::signalCount(const char* signal)
{
    return screens->reachedCount(signal);
}

void GameNavRun::takePad(uint32_t slot)
{
    pads->getPadFeed(slot, &underFeeds[slot], &underFeedData[slot]);
    pads->setPadFeed(slot, &GameNavRun::feedPad, this);
    padsFed[slot] = true;
}

void GameNavRun::feedPad(void* data, uint32_t user, w32::XInputGamepad* pad)
{
    const GameNavRun* run = static_cast<const GameNavRun*>(data);
    *pad = w32::XInputGamepad{};
    const uint16_t held = user < kPads ? run->buttons[user].load(std::memory_order_relaxed) : 0;
    // A local player's pad the script leaves alone is its race driver's; whoever hands the slot
    // back to the backend removes this feed with it.
    if (held == 0 && user < kPads && run->underFeeds[user] != nullptr) {
        run->underFeeds[user](run->underFeedData[user], user, pad);
        return;
    }
    pad->wButtons = held;
}

void GameNavRun::setAction(qevo::QeUIMenuAction action, uint32_t pad, bool down)
{
    const uint32_t slot = firstPad + pad;
    const uint16_t button = uint32_t(action) < uint32_t(qevo::QeUIMenuAction::count) ? kActionButtons[uint32_t(action)] : 0;
    if (pads == nullptr || slot >= kPads || button == kPadNone) {
        if (!padlessTraced)
            qevo::qeTraceChannel("UI", "Navigation script: %s on pad %u reaches no pad button\n", navActionName(action),
                                 unsigned(pad));
        padlessTraced = true;
        return;
    }
    // From the first press on the slot reads as a connected pad.
    if (!padsFed[slot])
        takePad(slot);
    const uint16_t held = buttons[slot].load(std::memory_order_relaxed);
    buttons[slot].store(down ? uint16_t(held | button) : uint16_t(held & ~button), std::memory_order_relaxed);
}

void GameNavRun::requestCapture(const char* name)
{
    if (outputFolder[0] == '\0') {
        qevo::qeTraceChannel("UI", "Navigation script: capture %s without an output folder\n", name);
        return;
    }
    char path[kPathBytes];
    const int length = std::snprintf(path, sizeof(path), "%s/%s.png", outputFolder, name);
    if (length < 0 || size_t(length) >= sizeof(path) || qevo::qePostCaptureFrameTo(path) != qevo::QE_OK)
        qevo::qeTraceChannel("UI", "Navigation script: capture %s could not be asked for\n", name);
}

const char* GameNavRun::currentScreen()
{
    return screens->shownScreen();
}

double GameNavRun::wallSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

} // namespace ui
