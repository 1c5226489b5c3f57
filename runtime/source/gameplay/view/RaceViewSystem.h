// The race drawn ("RaceViewSystem", on while "RaceView.enabled" says so): it asks for the bundle
// "renderer_setup" (the render set-up asset whose arrival loads the pipeline). The track's world brings
// its scenery, sky and sun, every kart object its kart and driver models, and the game cameras
// place each local player's view.
// It reads the race and never writes it:
// the simulation steps the same with or without it. With "RaceView.captureFrame" N it asks for
// the picture of the race's frame N (counted from the grid, 1 the grid's frame). A drawn race
// whose window could not open ends the run with "Tumblewheel: no display; use -headless".
// Update thread only; it runs while the game is paused.
#pragma once
#include "architecture/low_level/assets/QeBundleRequest.h"
#include "gameplay/base/GameSubsystem.h"

namespace qevo {
class QeApplicationServices;
} // namespace qevo

namespace game {

class RaceManagerSystem;

class RaceViewSystem final : public GameRenderSubsystem {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "RaceViewSystem", parent GameRenderSubsystem
    const qevo::QeObjectTypeInfo* getType() const override;

    RaceViewSystem();
    ~RaceViewSystem() override;

    // Reads "RaceView.enabled" (false), "RaceView.bundle" ("renderer_setup"), "RaceView.captureFrame"
    // (0). 22 without an owner; active only when enabled.
    qevo::QEerrno initialise() override;
    // The window check, the load, then once the grid is there the capture request. A failed load
    // is traced once.
    qevo::QEerrno update(float timeStep) override;
    // The bundle is unloaded.
    qevo::QEerrno shutdown() override;

    bool isEnabled() const { return enabled; }
    bool isBuilt() const { return built; } // the bundle is in and the grid is there
    bool isCaptureRequested() const { return captureRequested; }

private:
    bool windowMissing() const;
    bool bundleReady();
    // Every racing player has a kart (and there is one at least).
    static bool gridSpawned(const RaceManagerSystem& race);
    void requestCaptureWhenDue(bool gridSpawned);

    qevo::QeApplicationServices* application = nullptr;
    bool enabled = false;
    bool failed = false;
    bool built = false;
    bool captureRequested = false;
    bool startTraced = false;
    uint32_t captureFrame = 0;
    char bundleName[64] = {};
    qevo::QeBundleRequestRef load;
};

} // namespace game
