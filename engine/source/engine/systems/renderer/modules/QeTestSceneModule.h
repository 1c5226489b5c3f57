// The test scene ("TestScene"): the project's own scene for the renderer while the game's flow
// states bring no worlds of their own: a kart-like box turning on a checker ground under a sky
// dome, lit by a key directional light and a point light, with a spot light aimed at the kart that
// casts a shadow once light limits let it be gathered, seen by the camera "camera0" from a
// fixed place. On only while "TestScene.enabled" says so. Update thread: it asks for the bundle
// (with the render set-up asset and the scene's object templates), then, once the bundle is in,
// creates the camera and spawns the sky, the ground, the kart (objects with a "Model" component)
// and the lights (a "KeyDirLight", a "PointLight" and a "SpotLight" component) from their templates; every frame
// it posts the camera (and gives its view-projection to the frame-sync module, which world-space
// debug drawing reads), turns the kart's object at a fixed rate on the game clock and posts the
// kart's position as the shadows' point of interest 0, so fixed steps give the same frames. A
// scene that does not load ends the run (qeFailRun): a frame drawn without it would show nothing.
#pragma once
#include "architecture/low_level/assets/QeBundleRequest.h"
#include "tasks/modules/QeModule.h"

#include <cstdint>

namespace qevo {

class QeApplicationServices;
class QeGameComponent;
class QeObjectTypeInfo;
class QeRenderCamera;
class QeRenderShadow;
class QeRendererFrameSyncModule;
class QeRendererModule;
class QeWorldObjectControlModule;
class QeWorldObjectModule;
class QeWorldObjectRecord;
struct QeMatrix4;

class QeTestSceneModule : public QeModule {
public:
    static const QeObjectTypeInfo typeInfo; // "TestScene", parent "Module"
    const QeObjectTypeInfo* getTypeInfo() const override;

    static constexpr float kTurnRate = 0.6f; // rad/s of game time, about the vertical axis
    // The kart's exhaust starts at this game time, not when the bundle happens to arrive (the
    // loader thread's pace): its puffs then look the same at any later frame in every run.
    static constexpr double kExhaustStartTime = 2.0; // seconds
    // The scene's objects, in spawning order: the three models, then the lights.
    enum Object : uint32_t { kSky, kGround, kKart, kKeyLight, kPointLight, kSpotLight, kObjectCount };
    static constexpr uint32_t kModelCount = 3;

    ~QeTestSceneModule() override;
    // 22 without "Application", "RendererModule", "WorldObjects" or "WorldObjectControl".
    QEerrno resolveDependencies(QeModuleSystem& system) override;
    // Reads "TestScene.enabled" (false) and "TestScene.bundle" ("testscene"). 0.
    QEerrno initialise() override;
    // The load request, then (bundle in) the camera and the objects, then the camera, the kart's
    // turn and, from kExhaustStartTime on, its exhaust. A failed load or spawn is traced once and the scene stays empty. Objects that
    // left the world (a world's stop removes every object) are spawned again. 0.
    QEerrno update(const QeFrameTiming& timing) override;
    QEerrno shutdown() override; // the objects are despawned, the camera goes, then the bundle is unloaded

    bool isEnabled() const { return enabled; }
    bool isBuilt() const { return built; }
    // A spawned object (null before the scene is built), and the first component of `type`
    // under its root.
    QeWorldObjectRecord* getObject(Object which) const { return objects[which]; }
    QeGameComponent* findComponent(Object which, const QeObjectTypeInfo& type) const;
    // The kart's turn at a game time, radians.
    static float kartYaw(double gameTime);
    // Whether the exhaust starts at kExhaustStartTime (on by default). Off keeps its puffs off the
    // kart's faces, for pictures that read them.
    void setExhaustOn(bool on) { exhaustOn = on; }
    // The fixed camera's camera-to-world matrix: rows right, up, back, position.
    static void cameraPlacement(QeMatrix4* out);
    // World to clip space for the fixed camera at a width-over-height aspect: the camera's
    // inverse placement times a right-handed perspective of depth 0 to 1.
    static void viewProjection(float aspect, QeMatrix4* out);

private:
    QEerrno build();
    // Despawns the objects still in the world and forgets the rest.
    void despawnAll();
    bool objectsInWorld() const; // every object is still one of the world's active objects
    void postFrame(double gameTime);

    QeApplicationServices* application = nullptr;
    QeRendererModule* renderer = nullptr;
    QeRendererFrameSyncModule* frameSync = nullptr; // may be null; takes the camera for debug drawing
    QeWorldObjectControlModule* control = nullptr;
    QeWorldObjectModule* world = nullptr;
    bool enabled = false;
    bool failed = false; // the load failed or an object could not be made: traced once
    bool built = false;
    bool exhaustOn = true;
    bool exhaustStarted = false;
    char bundleName[64] = {};
    QeBundleRequestRef load;
    QeRenderCamera* camera = nullptr;                   // owned, from the application's pool
    QeRenderShadow* shadow = nullptr;                   // owned, from the application's pool
    QeWorldObjectRecord* objects[kObjectCount] = {};    // spawned by this module until shutdown
};

} // namespace qevo
