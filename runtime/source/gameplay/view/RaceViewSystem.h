// The race drawn ("RaceViewSystem", on while "RaceView.enabled" says so): it asks for the bundle
// "race_view" (the render set-up asset, the models and the object templates), and once the race's
// karts are on the grid spawns the scene from templates: the track ("RaceViewTrack_<track>", else
// "RaceViewTrack"), the sky ("RaceViewSky"), the key light ("RaceViewKeyLight") and for every kart
// its body ("RaceViewKart") and driver ("RaceViewDriver"), objects with a "Model" component. Each
// frame it copies every kart's drawn matrix onto its two objects, keeps the sky around the view and
// posts the scene camera "camera0" behind slot 0's kart. It reads the race and never writes it:
// the simulation steps the same with or without it. With "RaceView.captureFrame" N it asks for
// the picture of the race's frame N (counted from the grid, 1 the grid's frame). A drawn race
// whose window could not open ends the run with "Tumblewheel: no display; use -headless".
// Update thread only; it runs while the game is paused.
#pragma once
#include "architecture/low_level/assets/QeBundleRequest.h"
#include "gameplay/base/GameSubsystem.h"

namespace qevo {
class QeApplicationServices;
class QeRenderCamera;
class QeWorldObjectControlModule;
class QeWorldObjectRecord;
struct QeMatrix4;
} // namespace qevo

namespace game {

class Kart;
class RaceManagerSystem;

class RaceViewSystem final : public GameRenderSubsystem {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "RaceViewSystem", parent GameRenderSubsystem
    const qevo::QeObjectTypeInfo* getType() const override;

    static constexpr uint32_t kMaxKarts = 12;
    static constexpr float kSkyScale = 9.0f; // the 50 m dome as 450 m, inside the 500 m far clip
    // The scene's own objects, in spawning order; the karts' come after.
    enum SceneObject : uint32_t { kTrack, kSky, kKeyLight, kSceneObjectCount };
    enum KartPart : uint32_t { kKartBody, kKartDriver, kKartPartCount };

    // The camera comes from `pool`, which outlives the system.
    explicit RaceViewSystem(qevo::QeIAllocPool& pool);
    ~RaceViewSystem() override;

    // Reads "RaceView.enabled" (false), "RaceView.bundle" ("race_view"), "RaceView.captureFrame"
    // (0) and "Race.track". 22 without an owner; active only when enabled.
    qevo::QEerrno initialise() override;
    // The window check, the load, the scene once the grid is there, then the frame's matrices,
    // camera and capture request. A failed load or spawn is traced once and nothing more is drawn.
    qevo::QEerrno update(float timeStep) override;
    // The objects still in the world are despawned, the camera goes, the bundle is unloaded.
    qevo::QEerrno shutdown() override;

    bool isEnabled() const { return enabled; }
    bool isBuilt() const { return built; }
    uint32_t getKartCount() const { return kartCount; }
    qevo::QeWorldObjectRecord* getSceneObject(SceneObject which) const { return scene[which]; }
    qevo::QeWorldObjectRecord* getKartObject(uint32_t kart, KartPart part) const { return karts[kart][part]; }
    bool isCaptureRequested() const { return captureRequested; }

private:
    bool windowMissing() const;
    bool bundleReady();
    // Every slot's kart of the race, in slot order, once every player has one; 0 before.
    uint32_t gatherKarts(const RaceManagerSystem& race, const Kart** out) const;
    qevo::QEerrno spawn(const char* templateName, const char* name, qevo::QeWorldObjectRecord** out);
    qevo::QEerrno spawnTrack();
    qevo::QEerrno build(const Kart* const* raceKarts, uint32_t count);
    void followKarts(const Kart* const* raceKarts, uint32_t count);
    void postCamera(const qevo::QeMatrix4& placement);
    void keepSkyAround(const qevo::QeMatrix4& placement);
    void requestCaptureWhenDue(bool gridSpawned);
    void despawnAll();

    qevo::QeIAllocPool* pool;
    qevo::QeApplicationServices* application = nullptr;
    qevo::QeWorldObjectControlModule* control = nullptr;
    bool enabled = false;
    bool failed = false;
    bool built = false;
    bool captureRequested = false;
    bool startTraced = false;
    uint32_t captureFrame = 0;
    char bundleName[64] = {};
    char trackName[64] = {};
    qevo::QeBundleRequestRef load;
    qevo::QeRenderCamera* camera = nullptr; // owned, from pool
    qevo::QeWorldObjectRecord* scene[kSceneObjectCount] = {};     // spawned here until shutdown
    qevo::QeWorldObjectRecord* karts[kMaxKarts][kKartPartCount] = {}; // by race slot order
    uint32_t kartCount = 0;
};

} // namespace game
