// The test scene: its bundle, camera and spawned objects, and what it posts every frame.
#include "engine/systems/renderer/modules/QeTestSceneModule.h"

#include "architecture/low_level/assets/QeBundleLoader.h"
#include "base/core/QeConfig.h"
#include "base/core/QeObjectTypeInfo.h"
#include "base/core/QeRunFailure.h"
#include "base/core/QeTrace.h"
#include "base/core/maths/QeTransform.h"
#include "base/core/memory/QePoolNew.h"
#include "engine/systems/services/QeApplicationStorage.h"
#include "engine/systems/world/components/QeGameComponentHierarchy.h"
#include "engine/systems/world/objects/QeWorldObjectComponent.h"
#include "engine/systems/world/objects/QeWorldObjectControlModule.h"
#include "engine/systems/world/objects/QeWorldObjectList.h"
#include "engine/systems/world/objects/QeWorldObjectModule.h"
#include "engine/systems/world/rendering/QeLightComponent.h"
#include "engine/systems/world/rendering/QeModelComponent.h"
#include "renderer/device/window/QeWindow.h"
#include "engine/systems/renderer/modules/QeParticleEffectComponent.h"
#include "engine/systems/renderer/modules/QeRendererFrameSyncModule.h"
#include "engine/systems/renderer/modules/QeRendererModule.h"
#include "renderer/scene/interfaces/QeRenderCamera.h"
#include "renderer/scene/interfaces/QeRenderNewModel.h"
#include "renderer/scene/materials/QeRnMaterial.h"
#include "renderer/scene/models/QeRnMeshGroup.h"
#include "renderer/scene/models/QeRnModel.h"
#include "renderer/scene/shadows/QeRenderShadow.h"
#include "tasks/modules/QeApplicationServices.h"
#include "tasks/modules/QeFrameTiming.h"
#include "tasks/modules/QeModuleCreator.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace qevo {

// Drives a small fixed scene as a state machine stepped by update(): ask for the bundle, wait for
// it, build the objects from its templates, then post camera, kart and exhaust on each enabled
// frame. The flags built and failed and the array objects carry the state; failed stops all
// further work, while built drops back to false when the world loses an object, so the scene is
// spawned again from the bundle already loaded. resolveDependencies() and initialise() must run
// before update(), and shutdown() undoes the work in reverse, objects first and bundle last.
const QeObjectTypeInfo QeTestSceneModule::typeInfo("TestScene", "QeTestSceneModule", &QeModule::typeInfo);

namespace {
QeModuleCreatorOf<QeTestSceneModule> s_creator("QeTestSceneModule");

// In the order of QeTestSceneModule::Object; the templates come with the scene's bundle.
const char* const kTemplates[QeTestSceneModule::kObjectCount] = {"TestSceneSky", "TestSceneGround", "TestSceneKart",
                                                                 "TestSceneKeyLight", "TestScenePointLight",
                                                                 "TestSceneSpotLight"};
// Same index as kTemplates and the Object enum, so a new object needs an entry at the same place
// in all three; build() also relies on the models coming first.
const char* const kObjectNames[QeTestSceneModule::kObjectCount] = {"testscene_sky", "testscene_ground",
                                                                   "testscene_kart", "testscene_key_light",
                                                                   "testscene_point_light", "testscene_spot_light"};

const char kCameraName[16] = "camera0";
const float kFieldOfView = 60.0f; // degrees
const float kNearClip = 0.1f;
const float kFarClip = 500.0f;
// Eye and target must differ in x or z. With one straight above the other, the right vector in
// cameraPlacement() has length zero and cannot be normalised.
const float kEye[3] = {0.0f, 2.4f, 5.5f};
const float kTarget[3] = {0.0f, 0.4f, 0.0f};

// Scales in place; the vector must not be zero, because its length is the divisor.
void normalise(float v[3])
{
    const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    for (int i = 0; i < 3; ++i)
        v[i] /= length;
}
} // namespace

const QeObjectTypeInfo* QeTestSceneModule::getTypeInfo() const
{
    return &typeInfo;
}

QeTestSceneModule::~QeTestSceneModule()
{
    shutdown();
}

float QeTestSceneModule::kartYaw(double gameTime)
{
    // Wrapped in double first, so a long run keeps the float's precision.
    return float(std::fmod(gameTime * double(kTurnRate), 2.0 * 3.14159265358979323846));
}

// Builds the axes from the eye and target. Here eye minus target is (0, 2, 5.5) with length about
// 5.85, so back is about (0, 0.342, 0.940), right is (1, 0, 0) and up is about (0, 0.940, -0.342).
void QeTestSceneModule::cameraPlacement(QeMatrix4* out)
{
    float back[3] = {kEye[0] - kTarget[0], kEye[1] - kTarget[1], kEye[2] - kTarget[2]};
    normalise(back);
    // right = world up x back; up = back x right.
    float right[3] = {back[2], 0.0f, -back[0]};
    // The cross product of world up with a tilted back vector is shorter than one (about 0.94
    // here), so it is scaled again. The up vector then needs no scaling, being the product of two
    // perpendicular unit vectors.
    normalise(right);
    const float up[3] = {back[1] * right[2] - back[2] * right[1], back[2] * right[0] - back[0] * right[2],
                         back[0] * right[1] - back[1] * right[0]};
    *out = QeMatrix4{};
    out->row[0] = QeVector4{right[0], right[1], right[2], 0.0f};
    out->row[1] = QeVector4{up[0], up[1], up[2], 0.0f};
    out->row[2] = QeVector4{back[0], back[1], back[2], 0.0f};
    out->row[3] = QeVector4{kEye[0], kEye[1], kEye[2], 1.0f};
}

void QeTestSceneModule::viewProjection(float aspect, QeMatrix4* out)
{
    QeMatrix4 placement, view;
    cameraPlacement(&placement);
    // The placement maps camera to world, so the view matrix is its inverse.
    qeMatrixInverse(&view, placement);
    // Half the vertical angle, in radians: 60 degrees gives 1 / tan(30 degrees), about 1.732. The
    // x scale is this divided by the aspect, about 0.974 at 16:9.
    const float s = 1.0f / std::tan(kFieldOfView * 0.5f * 3.14159265f / 180.0f);
    const float k = 1.0f / (kNearClip - kFarClip);
    QeMatrix4 projection{};
    projection.row[0] = QeVector4{s / aspect, 0.0f, 0.0f, 0.0f};
    projection.row[1] = QeVector4{0.0f, s, 0.0f, 0.0f};
    // The camera looks down negative z, so the -1 makes w the distance ahead. With the next row, a
    // point at z = -0.1 gets depth 0, and one at z = -500 gets 500 / 500 = 1.
    projection.row[2] = QeVector4{0.0f, 0.0f, kFarClip * k, -1.0f};
    projection.row[3] = QeVector4{0.0f, 0.0f, kNearClip * kFarClip * k, 0.0f};
    // Vectors are rows here, with the translation in row 3, so the view comes first in the
    // product; swapping the two would project before moving into camera space.
    qeMatrixMultiply(out, view, projection);
}

QEerrno QeTestSceneModule::resolveDependencies(QeModuleSystem& system)
{
    application = qeFindApplicationServices(&system);
    renderer = static_cast<QeRendererModule*>(qeFindModuleOfType(&system, "RendererModule", QeRendererModule::typeInfo));
    world = static_cast<QeWorldObjectModule*>(qeFindModuleOfType(&system, "WorldObjects", QeWorldObjectModule::typeInfo));
    control = static_cast<QeWorldObjectControlModule*>(
        qeFindModuleOfType(&system, "WorldObjectControl", QeWorldObjectControlModule::typeInfo));
    frameSync = static_cast<QeRendererFrameSyncModule*>(
        qeFindModuleOfType(&system, "RendererFrameSyncModule", QeRendererFrameSyncModule::typeInfo));
    // The frame-sync module is left out of this test because postFrame() manages without it.
    return application != nullptr && renderer != nullptr && world != nullptr && control != nullptr
               ? QE_OK
               : qeSetErrno(QE_EINVAL);
}

QEerrno QeTestSceneModule::initialise()
{
    const QeConfig* config = application != nullptr ? application->getConfig() : nullptr;
    enabled = false;
    // The defaults are set before the config is looked at, so without a config the module stays
    // disabled but still has a valid bundle name.
    snprintf(bundleName, sizeof(bundleName), "testscene");
    if (config != nullptr) {
        config->getBool("TestScene.enabled", &enabled, false);
        config->getString("TestScene.bundle", bundleName, sizeof(bundleName), "testscene");
    }
    return QE_OK;
}

// Returns null when the object is not spawned, has no root, or has a root that is not a component
// hierarchy. The type check comes first because the cast itself checks nothing.
QeGameComponent* QeTestSceneModule::findComponent(Object which, const QeObjectTypeInfo& type) const
{
    QeGameComponent* root = objects[which] != nullptr ? objects[which]->root : nullptr;
    if (root == nullptr || !root->getTypeInfo()->isA(&QeGameComponentHierarchy::typeInfo))
        return nullptr;
    return static_cast<QeGameComponentHierarchy*>(root)->findComponent(&type);
}

// Compares pointers only and never reads through the stored records, since a record that has left
// the world may no longer be valid. All six must be found; one missing object makes the whole
// scene count as gone.
bool QeTestSceneModule::objectsInWorld() const
{
    const QeWorldObjectList* list = world != nullptr ? world->getList() : nullptr;
    if (list == nullptr)
        return false;
    uint32_t found = 0;
    const QeWorldObjectRecordArray& active = list->getActive();
    for (uint32_t i = 0; i < active.size(); ++i)
        for (QeWorldObjectRecord* object : objects)
            if (active[i] == object)
                ++found;
    return found == kObjectCount;
}

// Can run more than once: the camera and shadow survive despawnAll() and are reused, while the
// objects are spawned anew. On an error it returns with some objects possibly spawned, and
// update() then calls despawnAll() to clear them.
QEerrno QeTestSceneModule::build()
{
    if (camera == nullptr)
        camera = qeNewFromPool<QeRenderCamera>(application->getPool("APPLICATION", "IXO_APPLICATION"));
    if (shadow == nullptr)
        shadow = qeNewFromPool<QeRenderShadow>(application->getPool("APPLICATION", "IXO_APPLICATION"));
    if (camera == nullptr || shadow == nullptr)
        return qeSetErrno(QE_ENOMEM);
    for (uint32_t o = 0; o < kObjectCount; ++o) {
        const QEerrno err = control->spawnObjectNamed(kTemplates[o], &objects[o], nullptr, kObjectNames[o]);
        if (err != QE_OK) {
            qeTraceChannel("RENDER", "TestScene: cannot spawn the object \"%s\" (%d)\n", kTemplates[o], int(err));
            return err;
        }
    }
    // A successful spawn does not prove the content arrived, so each of the first three objects
    // must also have a model with its resource. Of the lights, only the key light is checked
    // below.
    for (uint32_t m = 0; m < kModelCount; ++m) {
        auto* component = static_cast<QeModelComponent*>(findComponent(Object(m), QeModelComponent::typeInfo));
        QeRenderNewModel* made = component != nullptr ? component->getNewModel() : nullptr;
        const QeRnModelResource* found = made != nullptr ? made->getModel() : nullptr;
        if (found == nullptr) {
            qeTraceChannel("RENDER", "TestScene: the object \"%s\" has no model from the bundle\n", kTemplates[m]);
            return qeSetErrno(QE_ENOENT);
        }
    }
    const auto* light =
        static_cast<const QeKeyDirLightComponent*>(findComponent(kKeyLight, QeKeyDirLightComponent::typeInfo));
    if (light == nullptr || light->getRenderLight() == nullptr) {
        qeTraceChannel("RENDER", "TestScene: the object \"%s\" has no key light\n", kTemplates[kKeyLight]);
        return qeSetErrno(QE_ENOENT);
    }
    return QE_OK;
}

// Despawns only records still on the active list and just forgets the others, so a stale pointer
// is never handed to the control module. The list is fetched again for each object because a
// despawn may change it.
void QeTestSceneModule::despawnAll()
{
    const QeWorldObjectList* list = world != nullptr ? world->getList() : nullptr;
    // Last first: the light goes before the models it lights.
    for (uint32_t o = kObjectCount; o-- > 0;) {
        bool inWorld = false;
        for (uint32_t i = 0; list != nullptr && objects[o] != nullptr && i < list->getActive().size() && !inWorld; ++i)
            inWorld = list->getActive()[i] == objects[o];
        if (inWorld && control != nullptr)
            control->despawn(objects[o]);
        objects[o] = nullptr;
    }
    // A respawned kart has a new effect component, so its exhaust must be started again. If the
    // rebuild comes after the start time, that happens on the next posted frame.
    exhaustStarted = false;
}

// Needs a built scene: the camera, the shadow and the kart's record are used without null checks,
// which update() ensures by checking and building first.
void QeTestSceneModule::postFrame(double gameTime)
{
    // Posted every frame: a bind made before the pipeline declared "camera0" finds nothing.
    QeMatrix4 placement;
    cameraPlacement(&placement);
    camera->postVector2(kCameraName);
    camera->postVec3(kFieldOfView, kNearClip, kFarClip);
    camera->postMatrix3(placement);
    const QeWindow* window = application->getWindow();
    if (frameSync != nullptr && window != nullptr) {
        const QeWindowDesc& desc = window->getDesc();
        const uint32_t width = desc.fullscreen != 0 ? desc.fullscreenWidth : desc.windowedWidth;
        const uint32_t height = desc.fullscreen != 0 ? desc.fullscreenHeight : desc.windowedHeight;
        QeMatrix4 worldToClip;
        // A window with no width or height would give a zero or undefined aspect, so 16:9 stands
        // in.
        viewProjection(width != 0 && height != 0 ? float(width) / float(height) : 16.0f / 9.0f, &worldToClip);
        frameSync->setViewProjection(worldToClip);
    }

    // The kart's object tells its model component, whose new pose the renderer's flush posts.
    QeGameComponent* root = objects[kKart]->root;
    if (root != nullptr && root->getTypeInfo()->isA(&QeWorldObjectComponent::typeInfo)) {
        QeTransform turn;
        qeTransformFromYaw(&turn, kartYaw(gameTime));
        QeMatrix4 world;
        // This local matrix hides the member named world until the block ends.
        turn.toMatrix(&world);
        static_cast<QeWorldObjectComponent*>(root)->setWorldMatrix(&world.row[0].x, nullptr);
        // The key light's cascade follows the kart.
        shadow->update(world.row[3], 0);
    }
    if (exhaustOn && !exhaustStarted && gameTime >= kExhaustStartTime) {
        auto* exhaust = static_cast<QeParticleEffectComponent*>(findComponent(kKart, QeParticleEffectComponent::typeInfo));
        if (exhaust != nullptr)
            exhaust->start();
        // Set even when the kart has no effect component, so the search is made once per build,
        // not every frame.
        exhaustStarted = true;
    }
}

// Returns QE_OK on every path; a failure is reported through qeFailRun and the failed flag
// instead.
QEerrno QeTestSceneModule::update(const QeFrameTiming& timing)
{
    if (!enabled || failed)
        return QE_OK;
    if (!load) {
        QeApplicationStorage* storage = application->getStorage();
        QeBundleLoader* loader = storage != nullptr ? storage->getBundleLoader() : nullptr;
        if (loader == nullptr)
            return QE_OK; // storage is not up yet
        load = loader->requestLoad(bundleName);
        if (!load) {
            failed = true;
            qeTraceChannel("RENDER", "TestScene: cannot ask for the bundle \"%s\"\n", bundleName);
            qeFailRun("the test scene did not load: cannot ask for the bundle \"%s\"", bundleName);
            return QE_OK;
        }
    }
    // Checked before anything is posted, as postFrame() reads the kart's record. With the bundle
    // already loaded, the rebuild below follows in this same call, so no frame is skipped.
    if (built && !objectsInWorld()) {
        qeTraceChannel("RENDER", "TestScene: the scene's objects left the world; spawning them again\n");
        despawnAll();
        built = false;
    }
    if (!isBuilt()) {
        const QEerrno status = load->status();
        if (status == QE_EINPROGRESS)
            return QE_OK;
        if (status != QE_OK) {
            failed = true;
            qeTraceChannel("RENDER", "TestScene: the bundle \"%s\" did not load (%d)\n", bundleName, int(status));
            qeFailRun("the test scene did not load: the bundle \"%s\" failed with error %d (its line above names the file)",
                      bundleName, int(status));
            return QE_OK;
        }
        if (build() != QE_OK) {
            failed = true;
            // Clears whatever build() managed to spawn before it failed.
            despawnAll();
            qeFailRun("the test scene did not load: its objects could not be built from the bundle \"%s\"", bundleName);
            return QE_OK;
        }
        built = true;
    }
    postFrame(timing.gameTime);
    return QE_OK;
}

// The objects go before the bundle their templates come from. The destructor calls this again
// after an explicit shutdown, which then finds no objects and no load, but still reads the world
// and application, so both must outlive this module.
QEerrno QeTestSceneModule::shutdown()
{
    despawnAll();
    built = false;
    QeIAllocPool* pool = application != nullptr ? application->getPool("APPLICATION", "IXO_APPLICATION") : nullptr;
    if (pool != nullptr) {
        qeDeleteFromPoolAndNull(pool, camera);
        qeDeleteFromPoolAndNull(pool, shadow);
    }
    if (load) {
        QeApplicationStorage* storage = application->getStorage();
        QeBundleLoader* loader = storage != nullptr ? storage->getBundleLoader() : nullptr;
        if (loader != nullptr)
            loader->requestUnload(bundleName);
        load.reset();
    }
    return QE_OK;
}

} // namespace qevo
