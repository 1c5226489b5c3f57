// The oval race in this process, started the way the game's command line starts it and drawn
// headless through EGL at 1280x720: the game's race switches, platform client and layer,
// display-mode query and the engine's start-up chain, then frames one at a time. The run works
// in a scratch folder beside a link to the tree's built data, as the game's run folders do.
// One start per process: the game's switches, platform client and layer are process-wide.
#pragma once
#include "QeBenchFrameReplay.h"

#include <unistd.h>

#include <filesystem>
#include <string>

#include "base/core/QeFrameProfile.h"
#include "base/core/QeObjectTypeInfo.h"
#include "engine/systems/application/QeApplicationModule.h"
#include "engine/systems/application/QeRenderTask.h"
#include "gameplay/GameModule.h"
#include "gameplay/GameRenderModule.h"
#include "gameplay/base/GameSubsystem.h"
#include "gameplay/view/RaceViewSystem.h"
#include "main/DisplaySettings.h"
#include "main/GamePlatformServices.h"
#include "main/RaceSwitches.h"
#include "platform/steam/SteamApi.h"
#include "platform/win32/W32System.h"
#include "renderer/device/window/QeWindow.h"
#include "engine/systems/renderer/modules/QeRendererModule.h"
#include "tasks/modules/QeApplicationServices.h"
#include "tasks/modules/QeModuleSystem.h"

namespace {

// The game's answers to the engine's platform hooks; they carry the race switches into the
// configuration, as the program's own static object does.
game::GamePlatformServices s_platformServices;

// The command line of the measured race. "-capture" makes the headless race draw, as `make
// race-frame` does; its picture (race frame 500) is taken before the samples, so its read-back
// is not timed.
const char* const kRaceLine[] = {"tumblewheel", "-race",    "oval", "-laps",    "1",   "-karts",
                                 "12",          "-headless", "-seed", "1",        "-workers", "2",
                                 "-capture",    "500",       "race_frame.png"};
// Race frames counted from the grid: the race clock starts near frame 453 for seed 1, so from
// here the karts are racing and the chase camera follows slot 0 down the straight.
constexpr uint32_t kFirstSampledFrame = 520;

class RaceApp {
public:
    RaceApp()
    {
        char pattern[] = "/tmp/qe_bench_race_XXXXXX";
        if (mkdtemp(pattern) == nullptr)
            abort();
        root = pattern;
        std::error_code linked;
        std::filesystem::create_directory_symlink(std::filesystem::path(QE_BINARY_DIR) / "data", root + "/data", linked);
        dataLinked = !linked;
        setenv("XDG_RUNTIME_DIR", root.c_str(), 1);
        setenv("XDG_DATA_HOME", (root + "/xdg_data").c_str(), 1);
        char cwd[4096];
        previous = getcwd(cwd, sizeof cwd) != nullptr ? cwd : ".";
        if (chdir(root.c_str()) != 0)
            abort();
    }
    ~RaceApp()
    {
        if (engineStarted)
            app.cleanUp();
        if (layerStarted)
            w32::layerStop();
        if (clientStarted)
            steam::SteamAPI_Shutdown();
        qeSetDisplayModeQuery(nullptr, nullptr);
        if (chdir(previous.c_str()) != 0)
            abort();
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }

    // Starts the race and runs it to kFirstSampledFrame; the error text or empty.
    std::string start()
    {
        if (!dataLinked)
            return "no link to the tree's data in the scratch folder";
        std::string error = startGame();
        if (error.empty())
            error = findModules();
        if (error.empty())
            error = runToFirstSample();
        return error;
    }

    // One frame of the engine; false once the run has ended (the race classified).
    bool runFrame() { return app.runFrames(1) == 1; }
    uint32_t getRaceFrame() const { return gameModule->getFrameCount(); }
    // The picture the game wrote of race frame 500.
    std::string getPicturePath() const { return root + "/race_frame.png"; }

    TimedUpdateTask updateTask;
    QeRenderTask renderTask;
    QeApplication2 app;
    QeRendererModule* rendererModule = nullptr; // set by start
    game::GameModule* gameModule = nullptr;     // set by start

private:
    // The steps of the game's entry for a headless command-line race, then the engine's start-up
    // chain; the engine stays in this folder (no program path to change to).
    std::string startGame()
    {
        const int count = int(sizeof(kRaceLine) / sizeof(kRaceLine[0]));
        game::RaceSwitches race;
        if (game::parseRaceSwitches(count, kRaceLine, &race) != QE_OK ||
            game::resolveCaptureFile(&race, root.c_str()) != QE_OK)
            return "the race switches were refused";
        game::setRunRaceSwitches(race);
        qeFrameProfileInit();
        clientStarted = steam::SteamAPI_Init();
        if (!clientStarted)
            return "the platform client did not start";
        layerStarted = w32::layerStart() == 0;
        if (!layerStarted)
            return "the platform layer did not start";
        qeSetDisplayModeQuery(&game::queryDisplayMode, nullptr);
        engineStarted = true; // a failed start-up is cleaned up too
        if (app.initialise(&updateTask, &renderTask, 0, nullptr) != QE_OK)
            return "engine start-up failed";
        QeWindow* window = app.getApplicationModule()->getWindow();
        if (window == nullptr || window->getDevice() == nullptr)
            return "no OpenGL 4.5 context (EGL surfaceless)";
        return {};
    }

    std::string findModules()
    {
        QeModuleSystem* modules = app.getModuleSystem();
        rendererModule = static_cast<QeRendererModule*>(
            qeFindModuleOfType(modules, "RendererModule", QeRendererModule::typeInfo));
        gameModule = static_cast<game::GameModule*>(qeFindModuleOfType(modules, "GameModule", game::GameModule::typeInfo));
        auto* render = static_cast<game::GameRenderModule*>(
            qeFindModuleOfType(modules, "GameRenderModule", game::GameRenderModule::typeInfo));
        for (uint32_t i = 0; render != nullptr && i < render->getSystemCount(); ++i) {
            game::GameSubsystem* system = render->getSystemAt(i);
            if (system != nullptr && system->getType()->isA(&game::RaceViewSystem::typeInfo))
                raceView = static_cast<game::RaceViewSystem*>(system);
        }
        if (rendererModule == nullptr || rendererModule->getRenderer() == nullptr || gameModule == nullptr)
            return "no renderer or game module";
        if (raceView == nullptr || !raceView->isEnabled())
            return "the race is not drawn (no race view)";
        return {};
    }

    // Loading counts frames too, and the count starts again at the grid: the race view being
    // built says the count is the race's.
    std::string runToFirstSample()
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(600);
        while (!(raceView->isBuilt() && getRaceFrame() >= kFirstSampledFrame)) {
            if (std::chrono::steady_clock::now() > deadline)
                return "the race did not reach its sampled frames in time";
            if (!runFrame())
                return "the run ended before the race's sampled frames";
        }
        return {};
    }

    game::RaceViewSystem* raceView = nullptr;
    std::string root, previous;
    bool dataLinked = false, clientStarted = false, layerStarted = false, engineStarted = false;
};

} // namespace
