// The environment demo's module: bundles, view, key light and the environment's frame.
#include "EnvironmentDemoModule.h"

#include "architecture/low_level/assets/QeBundleLoader.h"
#include "base/core/QeConfig.h"
#include "base/core/QeObjectTypeInfo.h"
#include "base/core/QeRunFailure.h"
#include "base/core/QeTrace.h"
#include "base/core/maths/QeVector.h"
#include "base/core/memory/QePoolNew.h"
#include "engine/systems/application/QeApplicationMessages.h"
#include "engine/systems/renderer/modules/QeRendererModule.h"
#include "engine/systems/services/QeApplicationStorage.h"
#include "renderer/scene/interfaces/QeRenderCamera.h"
#include "renderer/scene/interfaces/QeRenderLight.h"
#include "renderer/scene/interfaces/QeRenderParameterScope.h"
#include "renderer/scene/plugins/QeRnPlugin.h"
#include "tasks/modules/QeApplicationServices.h"
#include "tasks/modules/QeFrameTiming.h"
#include "tasks/modules/QeModuleCreator.h"

#include <cmath>
#include <cstdio>
#include <cstring>

using namespace qevo;

namespace envdemo {

const QeObjectTypeInfo EnvironmentDemoModule::typeInfo("EnvironmentDemo", "EnvironmentDemoModule", &QeModule::typeInfo);

namespace {
// Nothing else here refers to this object; its effect comes from being constructed during static
// initialisation, so it must stay although it looks unused.
QeModuleCreatorOf<EnvironmentDemoModule> s_creator("EnvironmentDemoModule");

// The renderer's set-up (pipeline, post-process descriptions) and a track's render bundle, which
// carries the environment's sky, sun and rain materials.
const char* const kBundles[EnvironmentDemoModule::kBundleCount] = {"renderer_setup", "oval_render"};

// A camera's name is posted as 16 bytes.
const char kCameraNames[EnvironmentDemoModule::kMaxViews][16] = {"camera0", "camera1"};
// Indexed by view, so view 0 is "player1" and view 1 is "player2".
const char* const kScopeNames[EnvironmentDemoModule::kMaxViews] = {"player1", "player2"}; // the views' scopes
const char kSplitLayout[] = "splith"; // two views one above the other
const float kFieldOfView = 60.0f; // degrees
const float kNearClip = 0.1f;
const float kFarClip = 4000.0f;
const float kEyeHeight = 1.5f;
const float kPitch = 0.35f;        // radians upward: the view reaches the upper sky, the horizon low in it
const float kSunElevation = 0.12f; // radians: low ahead, inside the view
const float kSunHeading = 0.45f;   // radians to the right of the view's heading

QeVector4 vec(float x, float y, float z, float w) { return QeVector4{x, y, z, w}; }

// Deliberately empty: writePostValues polls each scope's entry on every update, so no work hangs
// on this callback.
void onScopeReady(void*, const char*, QeRenderParameterScope*) {}

} // namespace

const QeObjectTypeInfo* EnvironmentDemoModule::getTypeInfo() const
{
    return &typeInfo;
}

EnvironmentDemoModule::~EnvironmentDemoModule()
{
    shutdown();
}

// The later steps dereference both pointers without checking them, so a missing service or
// renderer has to stop the module here.
QEerrno EnvironmentDemoModule::resolveDependencies(QeModuleSystem& system)
{
    application = qeFindApplicationServices(&system);
    renderer = static_cast<QeRendererModule*>(
        qeFindModuleOfType(&system, "RendererModule", QeRendererModule::typeInfo));
    return application != nullptr && renderer != nullptr ? QE_OK : qeSetErrno(QE_EINVAL);
}

// The order matters: the view count is settled before cameras, scopes and the frame are sized by
// it, and the pool is handed to the environment before its materials are loaded. An error can
// leave some objects made and others not; shutdown works from the pool pointer rather than from a
// record of success.
QEerrno EnvironmentDemoModule::initialise()
{
    if (const QeConfig* config = application->getConfig())
    {
        config->getBool("EnvironmentDemo.wet", &wet, false);
        int32_t views = 1;
        config->getInt("EnvironmentDemo.views", &views, 1);
        // Anything but 2 falls back to one view, so 0, 3 and -1 all give 1. This keeps viewCount
        // usable as a bound for the per-view arrays.
        viewCount = views == 2 ? 2 : 1;
    }
    pool = application->getPool("APPLICATION", "IXO_APPLICATION");
    if (pool == nullptr || environment.setPool(*pool) != QE_OK)
        return qeSetErrno(QE_ENOMEM);
    // The game's set-up and colour-grading steps do this before a race.
    environment.loadMaterials();
    environment.setAssetsReady();
    for (uint32_t v = 0; v < viewCount; ++v)
        if ((cameras[v] = qeNewFromPool<QeRenderCamera>(pool)) == nullptr)
            return qeSetErrno(QE_ENOMEM);
    light = qeNewFromPool<QeRenderLight>(pool, QeRnLightDesc{0, QE_RN_LIGHT_KEY_DIRECTIONAL, 0});
    if (light == nullptr)
        return qeSetErrno(QE_ENOMEM);
    if (viewCount == 2)
        renderer->selectSceneList(kSplitLayout);
    light->postFlag(true);
    if (!readPostValues())
        return qeSetErrno(QE_EINVAL);
    for (uint32_t i = 0; i < postValueCount; ++i) {
        // The reference aliases the slot in scopes, so the scope is made at the first value that
        // names its view and shared by later ones. Values for views 0, 0 and 1 make two scopes,
        // and a view without values gets none.
        QeRenderParameterScope*& scope = scopes[postValues[i].view];
        if (scope == nullptr &&
            (scope = qeNewFromPool<QeRenderParameterScope>(pool, kScopeNames[postValues[i].view], &onScopeReady, this)) ==
                nullptr)
            return qeSetErrno(QE_ENOMEM);
    }
    // Runs once, after viewCount is known, and has to come before the rain request, which relies
    // on the rain values written here.
    writeFrame();
    // The drop mesh is made on the render side from the rain values handed over with the frame.
    environment.postRainRequest(game::kRainMeshShared);
    return QE_OK;
}

// Reads numbered keys from post0 upwards and stops at the first one that is absent or empty, so
// with post0 and post2 set but no post1, post2 is ignored. A missing configuration counts as
// success with no values. A malformed value fails the run and makes initialise return an error.
bool EnvironmentDemoModule::readPostValues()
{
    const QeConfig* config = application->getConfig();
    for (uint32_t i = 0; config != nullptr && i < kMaxPostValues; ++i) {
        char key[32], text[128] = {};
        std::snprintf(key, sizeof(key), "EnvironmentDemo.post%u", i);
        if (config->getString(key, text, sizeof(text), "") != QE_OK || text[0] == '\0')
            break;
        PostValue& v = postValues[postValueCount];
        char extra = 0;
        // Exactly six conversions must succeed. "0 name 1 0.5 0 1" gives six; leaving out a number
        // gives five, and trailing text fills extra and gives seven. The view must also exist:
        // with one view, a value for view 1 is rejected. That check is what lets other code index
        // scopes by view without testing it again.
        if (std::sscanf(text, "%u %51s %f %f %f %f %c", &v.view, v.name, &v.value[0], &v.value[1], &v.value[2],
                        &v.value[3], &extra) != 6 ||
            v.view >= viewCount) {
            failed = true;
            qeFailRun("the environment demo's post-process value \"%s\" is not a view, a name and four numbers", text);
            return false;
        }
        // The count rises only after the entry has been accepted, so a rejected entry is never
        // seen by the loops over postValueCount.
        ++postValueCount;
    }
    return true;
}

// Called on every update, because a scope may not have its entry yet; such values are skipped and
// tried again on the next update. A name the scope doesn't know is passed over without an error.
void EnvironmentDemoModule::writePostValues()
{
    for (uint32_t i = 0; i < postValueCount; ++i) {
        QeRenderParameterScope* scope = scopes[postValues[i].view];
        if (scope == nullptr || scope->getScopeEntry() == nullptr)
            continue;
        const uint32_t index = scope->getParameterIndex(postValues[i].name);
        if (index != QeRnParameterSystem::NO_PARAMETER)
            scope->setVector(index, postValues[i].value);
    }
}

// False has two meanings here: storage isn't up yet, in which case update asks again next frame,
// or a request was refused, in which case failed is set and update stops trying.
bool EnvironmentDemoModule::requestBundles()
{
    QeApplicationStorage* storage = application->getStorage();
    QeBundleLoader* loader = storage != nullptr ? storage->getBundleLoader() : nullptr;
    if (loader == nullptr)
        return false; // storage is not up yet
    for (uint32_t b = 0; b < kBundleCount; ++b) {
        loads[b] = loader->requestLoad(kBundles[b]);
        if (!loads[b]) {
            failed = true;
            qeFailRun("the environment demo cannot ask for the bundle \"%s\"", kBundles[b]);
            return false;
        }
    }
    requested = true;
    return true;
}

// Polls without blocking. The bundles are checked in order, so an error in the second is reported
// only once the first has finished loading.
bool EnvironmentDemoModule::bundlesArrived()
{
    for (uint32_t b = 0; b < kBundleCount; ++b) {
        const QEerrno status = loads[b]->status();
        if (status == QE_EINPROGRESS)
            return false;
        if (status != QE_OK) {
            failed = true;
            qeFailRun("the environment demo's bundle \"%s\" did not load: error %d", kBundles[b], int(status));
            return false;
        }
    }
    return true;
}

void EnvironmentDemoModule::writeFrame()
{
    game::EnvironmentDefaultBlock defaults;
    game::resetEnvironmentDefaults(&defaults);
    game::EnvironmentRenderFrame& frame = environment.pending();
    // Every sky block starts from the dry sky, even in a wet run; wetness is carried by wetAmount
    // alone.
    for (game::EnvironmentSkyBlock& sky : frame.sky)
        sky = defaults.drySky;
    frame.localPlayerCount = viewCount;
    frame.wetAmount = wet ? 1.0f : 0.0f;
    // The game's "rain_fx" tuning values.
    game::RainValues& rain = frame.rain;
    rain.dropCount = 4096;
    rain.cellX = rain.cellZ = 40.0f;
    rain.cellY = 30.0f;
    rain.dropWidth = 0.04f;
    rain.dropHeight = 0.8f;
    rain.rainSpeed = 25.0f;
    rain.angleSpeed = 40.0f;
    rain.angleLimit = 35.0f;
    rain.revLimit = 10.0f;
    rain.cameraSwing = 10.0f;
    rain.rainFalloff = 0.02f;
    rain.rainAngleSwitch = 20.0f;
    rain.rainCutoff = 0.1f;
    // The rain falls around a kart standing under the camera.
    for (uint32_t v = 0; v < viewCount; ++v) {
        // The position's w is 1, as for a point, and hasInput is set with zero lean, so the rain
        // gets valid but motionless input.
        frame.rainInputs[v].kartPosition = game::EnvironmentVec4{0.0f, 0.0f, 0.0f, 1.0f};
        frame.rainInputs[v].leanInput = 0.0f;
        frame.rainInputs[v].hasInput = true;
    }
}

void EnvironmentDemoModule::postView()
{
    // Rows right, up, back, position; the view looks along -back, pitched up a little.
    const float c = std::cos(kPitch), s = std::sin(kPitch);
    QeMatrix4 placement{};
    // With a pitch of 0.35, c is about 0.94 and s about 0.34. Back is then (0, -0.34, 0.94), so
    // the view looks along (0, 0.34, -0.94), which is ahead and upward. The three axes stay unit
    // length and perpendicular.
    placement.row[0] = vec(1.0f, 0.0f, 0.0f, 0.0f);
    placement.row[1] = vec(0.0f, c, s, 0.0f);
    placement.row[2] = vec(0.0f, -s, c, 0.0f);
    placement.row[3] = vec(0.0f, kEyeHeight, 0.0f, 1.0f);
    for (uint32_t v = 0; v < viewCount; ++v) {
        cameras[v]->postVector2(kCameraNames[v]);
        cameras[v]->postVec3(kFieldOfView, kNearClip, kFarClip);
        cameras[v]->postMatrix3(placement);
    }

    // The key light shines from the sun: its direction points away from it.
    const float ce = std::cos(kSunElevation);
    const QeVector4 towardsSun =
        vec(std::sin(kSunHeading) * ce, std::sin(kSunElevation), -std::cos(kSunHeading) * ce, 0.0f);
    // The layout is fixed by byte offset: direction at 0, colour at 16, ambient at 20, intensity
    // at 24, specular at 28 and flags from 32. Bytes that aren't written stay zero, so the
    // initialiser is needed.
    uint8_t block[48] = {};
    const QeVector4 direction = vec(-towardsSun.x, -towardsSun.y, -towardsSun.z, 0.0f);
    const uint32_t colour = 0xFFF0E8D0u, ambient = 0xFF404850u;
    const float intensity = 1.0f, specular = 0.5f;
    memcpy(block, &direction, 16);
    memcpy(block + 16, &colour, 4);
    memcpy(block + 20, &ambient, 4);
    memcpy(block + 24, &intensity, 4);
    memcpy(block + 28, &specular, 4);
    block[32] = 1; // lighting on, no shadows, not moving
    light->postBlock48(block);
    // The rows of an identity matrix, so the light's own transform adds no rotation or offset to
    // the direction above.
    const QeVector4 world[4] = {vec(1, 0, 0, 0), vec(0, 1, 0, 0), vec(0, 0, 1, 0), vec(0, 0, 0, 1)};
    light->postVectors(0, 4, world);
}

// Moves through requesting, waiting and drawing, with requested and ready as latches, so each
// stage is passed once. Waiting and failure both return QE_OK; failures have already been reported
// through qeFailRun.
QEerrno EnvironmentDemoModule::update(const QeFrameTiming&)
{
    if (failed || cameras[0] == nullptr)
        return QE_OK;
    if (!requested && !requestBundles())
        return QE_OK;
    if (!ready) {
        if (!bundlesArrived())
            return QE_OK;
        ready = true;
        qeTraceChannel("GAME", "EnvironmentDemo: the view is drawn %s\n", wet ? "wet" : "dry");
    }
    // The camera and light values are constant but are posted again on every update once the
    // bundles are in.
    postView();
    writePostValues();
    // Shaders are made at a material's first draw, and the drops fall from the top of their cell
    // at first: the frame a second on is the one kept.
    if (++readyFrames == kCaptureAfterFrames)
        qePostCaptureFrame();
    return QE_OK;
}

QEerrno EnvironmentDemoModule::synchronise()
{
    // Without a plug-in host the environment is still synchronised, with a null scene manager.
    QeRnPluginHost* host = qeRnGetPluginHost();
    environment.synchronise(host != nullptr ? host->getSceneManager() : nullptr, renderer->getDevice(),
                            renderer->getRenderer());
    return QE_OK;
}

// Also called by the destructor, so it has to stand a second run: clearing requested keeps the
// bundles from being unloaded twice.
QEerrno EnvironmentDemoModule::shutdown()
{
    // The pool is null if initialise never got that far, and then there are no cameras, scopes or
    // light to delete.
    if (pool != nullptr) {
        for (uint32_t v = 0; v < kMaxViews; ++v) {
            qeDeleteFromPoolAndNull(pool, cameras[v]);
            qeDeleteFromPoolAndNull(pool, scopes[v]);
        }
        qeDeleteFromPoolAndNull(pool, light);
    }
    if (requested) {
        QeApplicationStorage* storage = application->getStorage();
        QeBundleLoader* loader = storage != nullptr ? storage->getBundleLoader() : nullptr;
        // Unloads in the reverse of the request order. Testing before decrementing lets the
        // unsigned index visit 0 and stop without wrapping: from a count of 2 it takes 1, then 0.
        // With no loader the unloads are skipped, but the request references below are still
        // released.
        for (uint32_t b = kBundleCount; loader != nullptr && b-- > 0;)
            loader->requestUnload(kBundles[b]);
        for (QeBundleRequestRef& load : loads)
            load.reset();
        requested = false;
    }
    return QE_OK;
}

} // namespace envdemo
