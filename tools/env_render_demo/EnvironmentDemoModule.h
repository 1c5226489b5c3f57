// The environment's drawing alone, for a picture: one view ("camera0") standing on no track,
// looking level towards a low sun, with the built-in dry sky, and rain around the view when the
// demo is wet. No track, karts or game: the module loads the renderer's set-up and the bundle
// that carries the environment's materials, posts the camera and a key light (the sun's
// direction) every frame, and hands the environment's frame to the render side at the
// synchronise step, as the game does. With "EnvironmentDemo.views" 2 the screen splits into two
// views one above the other ("camera0" and "camera1", the same place). Post-process values given
// to the demo ("EnvironmentDemo.post0" to "post7", each "<view> <parameter> x y z w") are written
// into that view's scope ("player1", "player2") every frame, as the environment writes its own.
#pragma once
#include "architecture/low_level/assets/QeBundleRequest.h"
#include "gameplay/environment/EnvironmentRenderInterface.h"
#include "tasks/modules/QeModule.h"

#include <cstdint>

namespace qevo {
class QeApplicationServices;
class QeRenderCamera;
class QeRenderLight;
class QeRenderParameterScope;
class QeRendererModule;
} // namespace qevo

namespace envdemo {

class EnvironmentDemoModule : public qevo::QeModule {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "EnvironmentDemo", parent "Module"
    const qevo::QeObjectTypeInfo* getTypeInfo() const override;

    static constexpr uint32_t kBundleCount = 2;
    static constexpr uint32_t kMaxPostValues = 8;
    static constexpr uint32_t kMaxViews = 2;
    static constexpr uint32_t kCaptureAfterFrames = 60; // frames after the bundles arrived

    ~EnvironmentDemoModule() override;
    qevo::QEerrno resolveDependencies(qevo::QeModuleSystem& system) override; // 22 without the renderer
    // Reads "EnvironmentDemo.wet" (false), "EnvironmentDemo.views" (1 or 2) and the post-process values; a value that does not read
    // as a name and four numbers fails the run. 12 when the environment's pool is missing.
    qevo::QEerrno initialise() override;
    qevo::QEerrno update(const qevo::QeFrameTiming& timing) override;
    qevo::QEerrno synchronise() override;
    qevo::QEerrno shutdown() override;

    bool isReady() const { return ready; }
    const game::EnvironmentRenderInterface& getEnvironment() const { return environment; }

private:
    bool requestBundles();
    bool bundlesArrived(); // false while loading; a failed load ends the run
    void writeFrame();     // the environment's pending frame: sky, rain and the view's kart place
    void postView();       // the camera and the key light
    bool readPostValues();
    void writePostValues(); // once the scope is registered, every frame

    struct PostValue {
        uint32_t view;
        char name[52];
        float value[4];
    };

    qevo::QeApplicationServices* application = nullptr;
    qevo::QeRendererModule* renderer = nullptr;
    qevo::QeIAllocPool* pool = nullptr;
    game::EnvironmentRenderInterface environment;
    qevo::QeBundleRequestRef loads[kBundleCount];
    qevo::QeRenderCamera* cameras[kMaxViews] = {}; // owned, from the pool
    qevo::QeRenderLight* light = nullptr;   // owned, from the pool
    qevo::QeRenderParameterScope* scopes[kMaxViews] = {}; // owned, from the pool; only with post values
    PostValue postValues[kMaxPostValues] = {};
    uint32_t postValueCount = 0;
    uint32_t readyFrames = 0;
    uint32_t viewCount = 1;
    bool wet = false;
    bool requested = false;
    bool ready = false;
    bool failed = false;
};

} // namespace envdemo
