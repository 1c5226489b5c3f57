// The race drawn: its bundle, its spawned objects and what it posts every frame.
#include "gameplay/view/RaceViewSystem.h"

#include "architecture/low_level/assets/QeBundleLoader.h"
#include "base/core/QeConfig.h"
#include "base/core/QeObjectTypeInfo.h"
#include "base/core/QeTrace.h"
#include "base/core/maths/QeVector.h"
#include "base/core/memory/QePoolNew.h"
#include "engine/systems/application/QeApplicationMessages.h"
#include "engine/systems/services/QeApplicationStorage.h"
#include "engine/systems/world/components/QeGameComponentHierarchy.h"
#include "engine/systems/world/objects/QeWorldObjectComponent.h"
#include "engine/systems/world/objects/QeWorldObjectControlModule.h"
#include "engine/systems/world/objects/QeWorldObjectList.h"
#include "engine/systems/world/objects/QeWorldObjectModule.h"
#include "engine/systems/world/rendering/QeModelComponent.h"
#include "game_event_structure/Player.h"
#include "gameplay/GameModule.h"
#include "gameplay/race/RaceManagerSystem.h"
#include "gameplay/view/RaceViewCamera.h"
#include "kart/component/Kart.h"
#include "main/RaceSwitches.h"
#include "renderer/device/window/QeWindow.h"
#include "renderer/scene/interfaces/QeRenderCamera.h"
#include "renderer/scene/interfaces/QeRenderNewModel.h"
#include "renderer/scene/materials/QeRnMaterial.h"
#include "renderer/scene/models/QeRnMeshGroup.h"
#include "renderer/scene/models/QeRnModel.h"
#include "tasks/modules/QeApplicationServices.h"

#include <cstdio>

namespace game {

using namespace qevo;

const QeObjectTypeInfo RaceViewSystem::typeInfo("RaceViewSystem", "RaceViewSystem", &GameRenderSubsystem::typeInfo);

namespace {

const char* const kSceneTemplates[RaceViewSystem::kSceneObjectCount] = {"RaceViewTrack", "RaceViewSky",
                                                                         "RaceViewKeyLight"};
const char* const kSceneNames[RaceViewSystem::kSceneObjectCount] = {"raceview_track", "raceview_sky",
                                                                     "raceview_key_light"};
const char* const kKartTemplates[RaceViewSystem::kKartPartCount] = {"RaceViewKart", "RaceViewDriver"};
const char* const kKartNames[RaceViewSystem::kKartPartCount] = {"raceview_kart_%u", "raceview_driver_%u"};

const char kCameraName[16] = "camera0";
const float kFieldOfView = 60.0f; // degrees
const float kNearClip = 0.1f;
const float kFarClip = 500.0f;

QeGameComponent* findComponent(const QeWorldObjectRecord* object, const QeObjectTypeInfo& type)
{
    QeGameComponent* root = object != nullptr ? object->root : nullptr;
    if (root == nullptr || !root->getTypeInfo()->isA(&QeGameComponentHierarchy::typeInfo))
        return nullptr;
    return static_cast<QeGameComponentHierarchy*>(root)->findComponent(&type);
}

void setObjectMatrix(QeWorldObjectRecord* object, const QeMatrix4& matrix)
{
    QeGameComponent* root = object != nullptr ? object->root : nullptr;
    if (root != nullptr && root->getTypeInfo()->isA(&QeWorldObjectComponent::typeInfo))
        static_cast<QeWorldObjectComponent*>(root)->setWorldMatrix(&matrix.row[0].x, nullptr);
}

// The materials' tints go into each cell's own constants, where the shaders read them. An object
// without a model (a light) has nothing to copy.
void copyMaterialTints(const QeWorldObjectRecord* object)
{
    auto* component = static_cast<QeModelComponent*>(findComponent(object, QeModelComponent::typeInfo));
    QeRenderNewModel* made = component != nullptr ? component->getNewModel() : nullptr;
    const QeRnModelResource* model = made != nullptr ? made->getModel() : nullptr;
    if (model == nullptr)
        return;
    for (uint32_t lod = 0; lod < model->lodCount; ++lod)
        for (uint32_t node = 0; node < model->nodeCount; ++node) {
            const QeRnMeshGroupResource* group = model->getMeshGroup(lod, node);
            if (group == nullptr || group->meshCount == 0 || group->meshes[0].material == nullptr)
                continue;
            const QeRnMaterialResource& material = *group->meshes[0].material;
            const int32_t tint = material.findVector("g_tint");
            if (tint >= 0)
                QeRnModelParameters::setByName(*made, lod, node, "g_tint",
                                               reinterpret_cast<const QeVector4*>(material.vectors + 4 * tint), 1);
        }
}

} // namespace

RaceViewSystem::RaceViewSystem(QeIAllocPool& cameraPool) : pool(&cameraPool)
{
    runWhilePaused = 1;
}

RaceViewSystem::~RaceViewSystem()
{
    shutdown();
}

const QeObjectTypeInfo* RaceViewSystem::getType() const
{
    return &typeInfo;
}

QEerrno RaceViewSystem::initialise()
{
    if (owner == nullptr)
        return qeSetErrno(QE_EINVAL);
    application = owner->getApplication();
    control = static_cast<QeWorldObjectControlModule*>(owner->getWorldObjectControl());
    const QeConfig* config = application != nullptr ? application->getConfig() : nullptr;
    enabled = false;
    snprintf(bundleName, sizeof(bundleName), "race_view");
    if (config != nullptr) {
        config->getBool("RaceView.enabled", &enabled, false);
        config->getString("RaceView.bundle", bundleName, sizeof(bundleName), "race_view");
        config->getSize("RaceView.captureFrame", &captureFrame, 0);
        config->getString("Race.track", trackName, sizeof(trackName), "");
    }
    active = enabled && control != nullptr ? 1 : 0;
    return QE_OK;
}

bool RaceViewSystem::windowMissing() const
{
    bool headlessRun = false;
    if (const QeConfig* config = application->getConfig())
        config->getBool("Window.headless", &headlessRun, false);
    const QeWindow* window = application->getWindow();
    return !headlessRun && (window == nullptr || window->isHeadless());
}

bool RaceViewSystem::bundleReady()
{
    if (!load) {
        QeApplicationStorage* storage = application->getStorage();
        QeBundleLoader* loader = storage != nullptr ? storage->getBundleLoader() : nullptr;
        if (loader == nullptr)
            return false; // storage is not up yet
        load = loader->requestLoad(bundleName);
        if (!load) {
            failed = true;
            qeTraceChannel("RENDER", "RaceView: cannot ask for the bundle \"%s\"\n", bundleName);
            return false;
        }
    }
    const QEerrno status = load->status();
    if (status == QE_EINPROGRESS)
        return false;
    if (status != QE_OK) {
        failed = true;
        qeTraceChannel("RENDER", "RaceView: the bundle \"%s\" did not load (%d)\n", bundleName, int(status));
        return false;
    }
    return true;
}

uint32_t RaceViewSystem::gatherKarts(const RaceManagerSystem& race, const Kart** out) const
{
    uint32_t count = 0;
    for (uint32_t slot = 0; slot < RaceManagerSystem::kSlots && count < kMaxKarts; ++slot) {
        const Player* player = race.getPlayer(slot);
        if (player == nullptr || player->raceData == nullptr)
            continue;
        if (player->getKart() == nullptr)
            return 0; // the grid is still being spawned
        out[count++] = player->getKart();
    }
    return count;
}

QEerrno RaceViewSystem::spawn(const char* templateName, const char* name, QeWorldObjectRecord** out)
{
    const QEerrno err = control->spawnObjectNamed(templateName, out, nullptr, name);
    if (err != QE_OK)
        qeTraceChannel("RENDER", "RaceView: cannot spawn the object \"%s\" (%d)\n", templateName, int(err));
    else
        copyMaterialTints(*out);
    return err;
}

QEerrno RaceViewSystem::spawnTrack()
{
    // A track's own model when its bundle brings one, else the common ground.
    char own[96];
    snprintf(own, sizeof(own), "%s_%s", kSceneTemplates[kTrack], trackName);
    if (trackName[0] != '\0' && control->spawnObjectNamed(own, &scene[kTrack], nullptr, kSceneNames[kTrack]) == QE_OK) {
        copyMaterialTints(scene[kTrack]);
        return QE_OK;
    }
    return spawn(kSceneTemplates[kTrack], kSceneNames[kTrack], &scene[kTrack]);
}

QEerrno RaceViewSystem::build(const Kart* const* raceKarts, uint32_t count)
{
    if (camera == nullptr)
        camera = qeNewFromPool<QeRenderCamera>(pool);
    if (camera == nullptr)
        return qeSetErrno(QE_ENOMEM);
    QEerrno err = spawnTrack();
    for (uint32_t o = kSky; o < kSceneObjectCount && err == QE_OK; ++o)
        err = spawn(kSceneTemplates[o], kSceneNames[o], &scene[o]);
    for (uint32_t k = 0; k < count && err == QE_OK; ++k) {
        for (uint32_t part = 0; part < kKartPartCount && err == QE_OK; ++part) {
            char name[32];
            snprintf(name, sizeof(name), kKartNames[part], unsigned(k));
            err = spawn(kKartTemplates[part], name, &karts[k][part]);
        }
        kartCount = k + 1;
    }
    if (err == QE_OK)
        followKarts(raceKarts, count);
    return err;
}

void RaceViewSystem::followKarts(const Kart* const* raceKarts, uint32_t count)
{
    for (uint32_t k = 0; k < count && k < kartCount; ++k)
        for (QeWorldObjectRecord* part : karts[k])
            setObjectMatrix(part, raceKarts[k]->renderTransform);
}

void RaceViewSystem::postCamera(const QeMatrix4& placement)
{
    // Posted every frame: a bind made before the pipeline declared "camera0" finds nothing.
    camera->postVector2(kCameraName);
    camera->postVec3(kFieldOfView, kNearClip, kFarClip);
    camera->postMatrix3(placement);
}

void RaceViewSystem::keepSkyAround(const QeMatrix4& placement)
{
    // The dome's horizon a little under the view, so the ground's edge meets the sky.
    QeMatrix4 sky = {};
    sky.row[0] = QeVector4{kSkyScale, 0.0f, 0.0f, 0.0f};
    sky.row[1] = QeVector4{0.0f, kSkyScale, 0.0f, 0.0f};
    sky.row[2] = QeVector4{0.0f, 0.0f, kSkyScale, 0.0f};
    sky.row[3] = QeVector4{placement.row[3].x, -20.0f, placement.row[3].z, 1.0f};
    setObjectMatrix(scene[kSky], sky);
}

void RaceViewSystem::requestCaptureWhenDue(bool gridSpawned)
{
    // The game's frame count starts again at the grid; before the grid it counts the loading.
    if (captureFrame == 0 || captureRequested || !gridSpawned || owner->getFrameCount() != captureFrame)
        return;
    captureRequested = true;
    qeTraceChannel("RENDER", "RaceView: race frame %u asked for%s\n", unsigned(captureFrame),
                   built ? "" : " before the scene was built");
    qePostCaptureFrame();
}

QEerrno RaceViewSystem::update(float)
{
    if (!enabled || failed)
        return QE_OK;
    if (windowMissing()) {
        failed = true;
        fprintf(stderr, "%s\n", kNoDisplayMessage);
        setRaceExitStatus(eRaceExitNoDisplay);
        qePostExitNow();
        return QE_OK;
    }
    RaceManagerSystem* race = owner->getRaceManager();
    const Kart* raceKarts[kMaxKarts] = {};
    const uint32_t count = race != nullptr ? gatherKarts(*race, raceKarts) : 0;
    if (!built && count > 0 && bundleReady()) {
        if (build(raceKarts, count) != QE_OK) {
            failed = true;
            despawnAll();
            return QE_OK;
        }
        built = true;
    }
    if (!startTraced && race != nullptr && count > 0 && race->raceTime > 0.0f) {
        // The frame to name for a picture some seconds into the race.
        startTraced = true;
        qeTraceChannel("RENDER", "RaceView: the race clock started at race frame %u\n", unsigned(owner->getFrameCount()));
    }
    if (built && count > 0) {
        followKarts(raceKarts, count);
        QeMatrix4 placement;
        placeViewBehindKart(raceKarts[0]->renderTransform, raceKarts[0]->input.lookBehind != 0, &placement);
        keepSkyAround(placement);
        postCamera(placement);
    }
    requestCaptureWhenDue(count > 0);
    return QE_OK;
}

void RaceViewSystem::despawnAll()
{
    const QeWorldObjectModule* world = owner != nullptr ? static_cast<QeWorldObjectModule*>(owner->getWorldObjects()) : nullptr;
    const QeWorldObjectList* list = world != nullptr ? world->getList() : nullptr;
    // An object that left the world (a world's stop removes every object) is only forgotten.
    auto despawnOne = [&](QeWorldObjectRecord*& object) {
        bool inWorld = false;
        for (uint32_t i = 0; list != nullptr && object != nullptr && i < list->getActive().size() && !inWorld; ++i)
            inWorld = list->getActive()[i] == object;
        if (inWorld && control != nullptr)
            control->despawn(object);
        object = nullptr;
    };
    for (uint32_t k = kartCount; k-- > 0;)
        for (QeWorldObjectRecord*& part : karts[k])
            despawnOne(part);
    kartCount = 0;
    // Last first: the light goes before the models it lights.
    for (uint32_t o = kSceneObjectCount; o-- > 0;)
        despawnOne(scene[o]);
}

QEerrno RaceViewSystem::shutdown()
{
    if (captureFrame != 0 && enabled && !captureRequested && !failed) {
        qeTraceChannel("RENDER", "RaceView: the race ended before its frame %u\n", unsigned(captureFrame));
        setRaceExitStatus(eRaceExitNoPicture);
    }
    despawnAll();
    built = false;
    qeDeleteFromPoolAndNull(pool, camera);
    if (load) {
        QeApplicationStorage* storage = application != nullptr ? application->getStorage() : nullptr;
        QeBundleLoader* loader = storage != nullptr ? storage->getBundleLoader() : nullptr;
        if (loader != nullptr)
            loader->requestUnload(bundleName);
        load.reset();
    }
    enabled = false;
    return QE_OK;
}

} // namespace game
