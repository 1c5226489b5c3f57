// The test scene ("TestScene"): the project's own scene for the renderer while the game's flow
// states bring no worlds of their own: a kart-like box turning on a checker ground under a sky
// dome, seen by the camera "camera0" from a fixed place. On only while "TestScene.enabled" says
// so. Update thread: it asks for the bundle (with the render set-up asset), then creates the
// camera and one new model per model once the bundle is in, and every frame posts the camera and
// the poses; the kart turns at a fixed rate on the game clock, so fixed steps give the same frames.
#pragma once
#include "architecture/low_level/assets/QeBundleRequest.h"
#include "engine/systems/modules/QeModule.h"

#include <cstdint>

namespace qevo {

class QeApplicationServices;
class QeRenderCamera;
class QeRenderNewModel;
class QeRendererModule;
struct QeMatrix4;

class QeTestSceneModule : public QeModule {
public:
    static const QeObjectTypeInfo typeInfo; // "TestScene", parent "Module"
    const QeObjectTypeInfo* getTypeInfo() const override;

    static constexpr float kTurnRate = 0.6f; // rad/s of game time, about the vertical axis
    static constexpr uint32_t kModelCount = 3;  // sky, ground, kart

    ~QeTestSceneModule() override;
    QEerrno resolveDependencies(QeModuleSystem& system) override; // 22 without "Application" or "RendererModule"
    // Reads "TestScene.enabled" (false) and "TestScene.bundle" ("testscene"). 0.
    QEerrno initialise() override;
    // The load request, then (bundle in) the interfaces, then the camera and poses. A failed load
    // is traced once and the scene stays empty. 0.
    QEerrno update(const QeFrameTiming& timing) override;
    QEerrno shutdown() override; // the interfaces go, then the bundle is unloaded

    bool isEnabled() const { return enabled; }
    bool isBuilt() const { return models[0] != nullptr; }
    // The kart's turn at a game time, radians.
    static float kartYaw(double gameTime);
    // The fixed camera's camera-to-world matrix: rows right, up, back, position.
    static void cameraPlacement(QeMatrix4* out);

private:
    QEerrno build();
    void postFrame(double gameTime);

    QeApplicationServices* application = nullptr;
    QeRendererModule* renderer = nullptr;
    bool enabled = false;
    bool failed = false; // the load failed or a model was missing: traced once
    char bundleName[64] = {};
    QeBundleRequestRef load;
    QeRenderCamera* camera = nullptr;                 // owned, from the renderer's interface pool
    QeRenderNewModel* models[kModelCount] = {};       // owned
};

} // namespace qevo
