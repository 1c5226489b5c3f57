// The kart module: the stable kart slots, the component factories, the collision groups, the
// visibility pre-pass and the frame order.
#include "kart/module/KartModule.h"

#include "base/core/QeObjectTypeInfo.h"
#include "base/core/QeTrace.h"
#include "base/core/containers/QeArray.h"
#include "base/core/memory/QeMemoryAllocOnly.h"
#include "base/core/memory/QePoolNew.h"
#include "engine/systems/morpheme/QeAnimMorphemeModule.h"
#include "animation/SplineAnimationComponent.h"
#include "engine/systems/world/components/QeComponentFactory.h"
#include "engine/systems/world/components/QeGameComponentHierarchy.h"
#include "engine/systems/world/objects/QeWorldObjectComponent.h"
#include "game_event_structure/Player.h"
#include "gameplay/base/NetworkRole.h"
#include "kart/animation/KartAnimValues.h"
#include "kart/animation/KartEvents.h"
#include "kart/component/Kart.h"
#include "kart/component/KartComponentTypes.h"
#include "kart/component/KartEffects.h"
#include "kart/module/KartGameServices.h"
#include "kart/module/KartVisibility.h"
#include "kart/physics/KartCollisionGroups.h"
#include "kart/ribbons/RibbonComponent.h"
#include "kart/values/KartTuningValues.h"
#include "physics/world/world/QePhysicsWorld.h"

#include <new>

namespace game {

using namespace qevo;

// Keeps the lists of karts, skins, drivers and spline-jump triggers and runs them in a fixed frame
// order: views, karts, race positions, animation inputs, animation networks, pose reading, jump
// triggers. initialise takes the pools and creates the lists, registerComponentTypes equips the
// factories, and onGameValuesChanged sets the flag that update needs. The lists hold plain
// pointers, so an object must be removed before it is destroyed. A kart keeps its slot number
// until removal; karts beyond the slots go to `unlisted`, where they are updated but have no
// number.
const QeObjectTypeInfo KartModule::typeInfo("KartModule", "KartModule", &GameSubsystem::typeInfo);
static const GameSubsystemPool s_kartModulePools[] = {{"UPDATE", "KARTS"}, {"UPDATE", "SYSTEM_MODULES"}};
const GameSubsystemPools KartModule::pools = {s_kartModulePools, 2};

namespace {

// The objects inside one spline-jump trigger are collected in this much scratch on the stack.
constexpr uint32_t kSplineJumpScratchBytes = 1024;

// The kart an object found inside a zone carries: the object itself or a component under it.
Kart* kartOfObject(QeGameComponent* object)
{
    if (object == nullptr)
        return nullptr;
    const QeObjectTypeInfo* type = object->getTypeInfo();
    if (type->isA(&Kart::typeInfo))
        return static_cast<Kart*>(object);
    // Only a hierarchy has components below it to search. When none of them is a kart, the null
    // result stays null through the cast.
    if (!type->isA(&QeGameComponentHierarchy::typeInfo))
        return nullptr;
    return static_cast<Kart*>(static_cast<QeGameComponentHierarchy*>(object)->findComponent(&Kart::typeInfo));
}

// Karts are made with the game's services, which every kart reads its world and module from.
class KartFactory : public QeComponentFactory {
public:
    KartFactory() : QeComponentFactory("Kart") {}
    QeGameComponent* create() override
    {
        // Memory and construction are separate steps, so a failed allocation gives null instead of
        // running the constructor. destroy mirrors this: destructor first, then the block goes
        // back.
        void* block = allocateBlock(sizeof(Kart), 16);
        return block != nullptr ? new (block) Kart(services) : nullptr;
    }
    QEerrno destroy(QeGameComponent* component) override
    {
        Kart* kart = static_cast<Kart*>(component);
        kart->~Kart();
        return freeBlock(kart);
    }
    KartGameServices* services = nullptr;
};

// These factories are static and so outlive any one module. registerComponentTypes writes the
// current module's pointers into them, and the last module to register wins.
KartFactory s_kartFactory;
QeComponentFactoryOf<KartAnimTTest> s_animTestFactory("KartAnimTTest");
KartAnimComponentFactory<KartSkinComponent> s_skinFactory("KartSkinTest");
QeComponentFactoryOf<KartEvents> s_eventsFactory("KartEvents");
QeComponentFactoryOf<KartDriverEvents> s_driverEventsFactory("KartDriverEvents");
KartAnimComponentFactory<KartDriverComponent> s_driverFactory("KartDriver");
// Its triggers join the list of the module that registered it, so the module tests them each frame.
class SplineJumpTriggerFactory final : public QeComponentFactory {
public:
    SplineJumpTriggerFactory() : QeComponentFactory("SplineJmpTrigr")
    {
        madeType = &KartSplinejumpTriggerComponent::typeInfo;
    }
    QeGameComponent* create() override
    {
        void* block = allocateBlock(sizeof(KartSplinejumpTriggerComponent), alignof(KartSplinejumpTriggerComponent));
        KartSplinejumpTriggerComponent* trigger = block != nullptr ? new (block) KartSplinejumpTriggerComponent() : nullptr;
        // A trigger that finds no room in the list is still returned: the component exists, but no
        // frame tests it.
        if (trigger != nullptr && module != nullptr && module->addSplineJumpTrigger(trigger) != QE_OK)
            qeTraceChannel("GAME", "KartModule: no room for another spline-jump trigger\n");
        return trigger;
    }
    QEerrno destroy(QeGameComponent* component) override
    {
        KartSplinejumpTriggerComponent* trigger = static_cast<KartSplinejumpTriggerComponent*>(component);
        // The trigger leaves the list before anything is torn down, because testSplineJumpTriggers
        // dereferences each entry.
        if (module != nullptr)
            module->removeSplineJumpTrigger(trigger);
        // The children go while the trigger is still a live object, ahead of its destructor.
        releaseChildren(component);
        trigger->~KartSplinejumpTriggerComponent();
        return freeBlock(trigger);
    }
    KartModule* module = nullptr; // the registering module; not owned
};

SplineJumpTriggerFactory s_splineJumpFactory;

// registerComponentTypes walks this list in order and stops at the first refusal, so the entries
// after a refused one stay unregistered.
QeComponentFactory* const s_factories[] = {&s_kartFactory,        &s_animTestFactory, &s_skinFactory,
                                           &s_eventsFactory,      &s_driverEventsFactory, &s_driverFactory,
                                           &s_splineJumpFactory, &g_ribbonComponentFactory};

// The viewport manager's layouts give at most four viewports.
constexpr uint32_t kMaxViews = 4;

} // namespace

KartModule::KartModule() = default;

KartModule::~KartModule()
{
    shutdown();
}

const QeObjectTypeInfo* KartModule::getType() const
{
    return &typeInfo;
}

QEerrno KartModule::initialise()
{
    QEerrno err = takePools(pools, taken);
    if (err != QE_OK)
        return err;
    // `taken` follows the order of s_kartModulePools: index 0 is the pool for karts, index 1 the
    // one for the module's own lists.
    return initialiseWithPools(*taken[0], *taken[1]);
}

QEerrno KartModule::initialiseWithPools(QeIAllocPool& newKartPool, QeIAllocPool& newSystemPool)
{
    kartPool = &newKartPool;
    systemPool = &newSystemPool;
    karts = qeNewFromPool<QeArray<Kart*>>(systemPool, *systemPool);
    unlisted = qeNewFromPool<QeArray<Kart*>>(systemPool, *systemPool);
    animationComponents = qeNewFromPool<QeArray<KartSkinComponent*>>(systemPool, *systemPool);
    driverComponents = qeNewFromPool<QeArray<KartDriverComponent*>>(systemPool, *systemPool);
    splineJumpTriggers = qeNewFromPool<QeArray<KartSplinejumpTriggerComponent*>>(systemPool, *systemPool);
    // One check covers all five allocations. If any failed, shutdown frees the ones that were
    // made.
    if (karts == nullptr || unlisted == nullptr || animationComponents == nullptr || driverComponents == nullptr ||
        splineJumpTriggers == nullptr) {
        shutdown();
        return QE_ENOMEM;
    }
    if (services != nullptr) {
        if (QePhysicsWorld* world = services->getPhysicsWorld())
            kartSetUpCollisionGroups(*world);
    }
    // The console is a developer's tool: without its commands the module still runs.
    if (registerCommands() != QE_OK)
        qeTraceChannel("GAME", "KartModule: the console refused the kart commands\n");
    ribbonCommands.registerCommands();
    return QE_OK;
}

QEerrno KartModule::registerComponentTypes()
{
    // Having no services or no kart pool counts as success, so QE_OK does not prove that the
    // factories were registered.
    if (services == nullptr || kartPool == nullptr)
        return QE_OK;
    // The pointers are set before the loop below, so that a factory is complete by the time the
    // services can use it.
    s_kartFactory.services = services;
    s_skinFactory.services = services;
    s_driverFactory.services = services;
    s_splineJumpFactory.module = this;
    for (QeComponentFactory* factory : s_factories) {
        const QEerrno err = services->registerComponentFactory(*factory, *kartPool);
        if (err != QE_OK)
            return err;
    }
    return QE_OK;
}

void KartModule::onGameValuesChanged()
{
    KartTuningValues& values = kartTuningValues();
    values.refreshRacingLine();
    values.refreshTrackProgress();
    values.refreshFuel();
    values.refreshPickups();
    values.refreshPowerupWarning();
    fetchKartAnimValues();
    logFiles.refresh();
    openLogs();
    // Set last, so that the cached values and log paths have been read before this call lets
    // update do any work.
    active = 1;
}

QEerrno KartModule::update(float timeStep)
{
    if (active == 0 || karts == nullptr)
        return QE_OK;
    // Views are measured before the karts move, so the visibility and detail flags used in this
    // frame come from the positions the last one ended with.
    prepareKarts();
    // A slot can be null. The size is read again on each pass because removeKart empties the array
    // once the last kart is gone.
    for (uint32_t i = 0; i < karts->size(); ++i) {
        if (Kart* kart = (*karts)[i])
            kart->update(timeStep);
    }
    for (uint32_t i = 0; i < unlisted->size(); ++i)
        (*unlisted)[i]->update(timeStep);
    // Race positions are worked out only after the listed and unlisted karts have moved, so that
    // karts are not compared halfway through a step.
    updatePositions();
    if (debug.text != 0)
        if (const Kart* kart = getKart(debug.kart))
            kart->drawDebugText();
    for (uint32_t i = 0; i < animationComponents->size(); ++i)
        (*animationComponents)[i]->update(timeStep);
    // An inactive driver skips this update but still gets its postUpdate below.
    for (uint32_t i = 0; i < driverComponents->size(); ++i) {
        if ((*driverComponents)[i]->active != 0)
            (*driverComponents)[i]->update(timeStep);
    }
    // The networks run between the components' update, which feeds their control parameters,
    // and their post-update, which reads the poses and events the networks gave.
    if (QeAnimMorphemeModule* morpheme = services != nullptr ? services->getMorphemeModule() : nullptr)
        morpheme->update(timeStep);
    for (uint32_t i = 0; i < animationComponents->size(); ++i)
        (*animationComponents)[i]->postUpdate(timeStep);
    for (uint32_t i = 0; i < driverComponents->size(); ++i)
        (*driverComponents)[i]->postUpdate(timeStep);
    // The karts have already been updated at this point, so a jump handed over here is first seen
    // by a kart's update in the next frame.
    testSplineJumpTriggers();
    return QE_OK;
}

// Gathers the floor rays of the karts into one batch and casts them together. The old batch is
// cleared first, and each kart plans its rays under its slot number and the current frame counter.
// Unlisted karts and slots from KartGroundRays::kKarts upwards are left out.
void KartModule::castGroundRaysAhead()
{
    if (!groundRays.isOn() || karts == nullptr)
        return;
    groundRays.clear();
    const uint32_t frame = services != nullptr ? services->getFrameCounter() : 0;
    for (uint32_t i = 0; i < karts->size() && i < KartGroundRays::kKarts; ++i)
        if (const Kart* kart = (*karts)[i])
            kart->physics.planFloorRays(groundRays, i, frame);
    groundRays.cast();
}

QEerrno KartModule::shutdown()
{
    groundRays.clear();
    releaseRace();
    unregisterCommands();
    hitLog.close();
    powerupLog.close();
    // A null pool means the lists were never created. The steps above do not depend on the pool
    // and run in either case.
    if (systemPool == nullptr)
        return QE_OK;
    qeDeleteFromPoolAndNull(systemPool, karts);
    qeDeleteFromPoolAndNull(systemPool, unlisted);
    qeDeleteFromPoolAndNull(systemPool, animationComponents);
    qeDeleteFromPoolAndNull(systemPool, driverComponents);
    // The static factory may belong to another module by now, so it is cleared only if it still
    // points here. Triggers destroyed later then no longer call into this module.
    if (s_splineJumpFactory.module == this)
        s_splineJumpFactory.module = nullptr;
    qeDeleteFromPoolAndNull(systemPool, splineJumpTriggers);
    return QE_OK;
}

// Null stands for a missing array, an index past its end and an empty slot alike, so callers need
// just one check.
Kart* KartModule::getKart(uint32_t index) const
{
    return karts != nullptr && index < karts->size() ? (*karts)[index] : nullptr;
}

// An unlisted kart has no slot and gives kNoKart, the same answer as a kart the module does not
// know.
uint32_t KartModule::indexOfKart(const Kart* kart) const
{
    if (karts == nullptr || kart == nullptr)
        return kNoKart;
    for (uint32_t i = 0; i < karts->size(); ++i) {
        if ((*karts)[i] == kart)
            return i;
    }
    return kNoKart;
}

uint32_t KartModule::countKarts() const
{
    if (karts == nullptr)
        return 0;
    // Unlisted karts count too, and slots can have gaps, so the result is no bound for slot
    // numbers: karts in slots 0 and 3 give 2, yet getKart(3) finds one.
    uint32_t n = unlisted->size();
    for (uint32_t i = 0; i < karts->size(); ++i)
        n += (*karts)[i] != nullptr ? 1 : 0;
    return n;
}

// Gives the slot addKart would fill next, which is the lowest empty one: with karts in 0 and 2 it
// is 1. Before the first kart the array has size 0, so the size test alone makes the answer 0.
uint32_t KartModule::nextFreeIndex() const
{
    if (karts == nullptr)
        return kNoKart;
    for (uint32_t i = 0; i < kMaxKarts; ++i)
        if (i >= karts->size() || (*karts)[i] == nullptr)
            return i;
    return kNoKart;
}

QEerrno KartModule::addKart(Kart* kart, uint32_t* outIndex)
{
    *outIndex = kNoKart;
    if (karts == nullptr)
        return QE_EINVAL;
    // The first kart creates all the slots at once, filled with null. They are never moved
    // afterwards, which keeps slot numbers steady.
    if (karts->isEmpty()) {
        const QEerrno err = karts->resize(kMaxKarts, nullptr);
        if (err != QE_OK)
            return err;
    }
    for (uint32_t i = 0; i < kMaxKarts; ++i) {
        if ((*karts)[i] == nullptr) {
            (*karts)[i] = kart;
            *outIndex = i;
            return QE_OK;
        }
    }
    // Success here still leaves *outIndex at kNoKart. A caller that needs a slot must check the
    // index as well as the result.
    return unlisted->pushBack(kart);
}

void KartModule::removeKart(Kart* kart)
{
    if (karts == nullptr || kart == nullptr)
        return;
    const uint32_t index = indexOfKart(kart);
    // The slot is set to null rather than closed up, since shifting the later karts would change
    // their numbers.
    if (index != kNoKart)
        (*karts)[index] = nullptr;
    else if (unlisted->find(kart) >= 0)
        unlisted->removeValue(kart);
    else
        return; // not ours, or gone already (deactivated, then released)
    if (services != nullptr)
        services->unregisterObject(kart->instanceId);
    // The player's link is cleared only while it points at this kart; a player already given
    // another kart keeps that one.
    if (Player* player = kart->getPlayer()) {
        if (player->getKart() == kart)
            player->setKart(nullptr);
    }
    kart->setPlayer(nullptr);
    // When the last kart goes, both arrays give up their storage. addKart then finds an empty
    // array and builds the slots anew.
    if (countKarts() == 0) {
        karts->setCapacity(0, QE_NO_MAXIMUM);
        unlisted->setCapacity(0, QE_NO_MAXIMUM);
    }
}

void KartModule::requestKartPlacement(uint32_t index, const QeMatrix4& transform)
{
    // A request for an empty slot is dropped here. Otherwise the services get the placement if
    // there are any, and it is applied directly only when there are none.
    if (getKart(index) == nullptr)
        return;
    if (services != nullptr)
        services->sendKartPlacement(index, transform);
    else
        applyKartPlacement(index, transform);
}

void KartModule::applyKartPlacement(uint32_t index, const QeMatrix4& transform)
{
    if (Kart* kart = getKart(index))
        kart->resetForRace(transform, true);
}

void KartModule::resetAllKarts()
{
    // getKart copes with a missing or empty array, so the loop can run over all slot numbers.
    // Unlisted karts are not reset.
    for (uint32_t i = 0; i < kMaxKarts; ++i) {
        if (Kart* kart = getKart(i))
            kart->resetForRestart();
    }
}

void KartModule::updatePositions()
{
    const bool client = services != nullptr && services->getNetworkRole() == network::kNetworkRoleClient;
    // Two passes are needed: each tracker must hold this frame's position before overtakes are
    // looked for. In a single pass the first karts would be compared with others still at last
    // frame's place.
    for (uint32_t i = 0; i < karts->size(); ++i) {
        if (Kart* kart = (*karts)[i])
            kart->positionTracker.update(*this, client);
    }
    for (uint32_t i = 0; i < karts->size(); ++i) {
        if (Kart* kart = (*karts)[i])
            kart->positionTracker.detectOvertakes(*this, client);
    }
}

uint32_t KartModule::getSlotStorage() const
{
    return karts != nullptr ? karts->getCapacity() : 0;
}

static QeVector4 kartPosition(const Kart& kart)
{
    if (kart.worldObject != nullptr) {
        // Elements 12 to 14 of the world matrix are its translation, and w is 1 because this is a
        // point. Without a world object the kart's own transform supplies the same row.
        const float* m = kart.worldObject->worldMatrix;
        return QeVector4{m[12], m[13], m[14], 1.0f};
    }
    return kart.kartTransform.row[3];
}

// Measures the kart against the views once and uses the result twice. The raw distances are stored
// on the kart, while the decision, which viewOverride can influence, also goes to the skin. Its
// two networks share the visible flag but have separate detail flags, so driver and kart can drop
// to low detail independently.
static void prepareKart(Kart& kart, const KartViewFrustum* frustums, uint32_t viewCount, uint32_t viewOverride)
{
    const KartViewDistances distances = kartMeasureViews(kartPosition(kart), frustums, viewCount);
    kart.visibleInAnyView = distances.visible ? 1 : 0;
    kart.nearestViewDistance = distances.nearestVisible;
    kart.nearestHiddenViewDistance = distances.nearestHidden;
    kart.appliedView = kartDecideViewFlags(distances, viewOverride);
    if (KartSkinComponent* skin = kart.skinComponent) {
        skin->kartNetwork.visible = kart.appliedView.visible;
        skin->kartNetwork.lowDetail = kart.appliedView.kartFar;
        skin->driverNetwork.visible = kart.appliedView.visible;
        skin->driverNetwork.lowDetail = kart.appliedView.driverFar;
    }
}

void KartModule::prepareKarts()
{
    // countKarts is also 0 when the arrays do not exist, so the loops below need no null check.
    if (countKarts() == 0)
        return;
    KartViewFrustum frustums[kMaxViews];
    uint32_t viewCount = 0;
    const uint32_t available = services != nullptr ? services->getViewCount() : 0;
    // viewCount advances only for a view that yields a camera, which keeps the frustums packed: if
    // view 1 of three has none, views 0 and 2 fill entries 0 and 1.
    for (uint32_t i = 0; i < available && viewCount < kMaxViews; ++i) {
        KartViewCamera camera;
        if (services->getViewCamera(i, &camera))
            kartBuildViewFrustum(camera, &frustums[viewCount++]);
    }
    for (uint32_t i = 0; i < karts->size(); ++i) {
        if (Kart* kart = (*karts)[i])
            prepareKart(*kart, frustums, viewCount, viewOverride);
    }
    for (uint32_t i = 0; i < unlisted->size(); ++i)
        prepareKart(*(*unlisted)[i], frustums, viewCount, viewOverride);
}

QEerrno KartModule::addAnimationComponent(KartSkinComponent* component)
{
    // The list exists only between initialiseWithPools and shutdown; outside that time adding
    // gives QE_EINVAL and removing does nothing.
    return animationComponents != nullptr ? animationComponents->findOrAppend(component) : QE_EINVAL;
}

void KartModule::removeAnimationComponent(KartSkinComponent* component)
{
    if (animationComponents != nullptr)
        animationComponents->removeValue(component);
}

QEerrno KartModule::addDriverComponent(KartDriverComponent* component)
{
    return driverComponents != nullptr ? driverComponents->findOrAppend(component) : QE_EINVAL;
}

void KartModule::removeDriverComponent(KartDriverComponent* component)
{
    if (driverComponents != nullptr)
        driverComponents->removeValue(component);
}

QEerrno KartModule::addSplineJumpTrigger(KartSplinejumpTriggerComponent* trigger)
{
    return splineJumpTriggers != nullptr ? splineJumpTriggers->findOrAppend(trigger) : QE_EINVAL;
}

void KartModule::removeSplineJumpTrigger(KartSplinejumpTriggerComponent* trigger)
{
    if (splineJumpTriggers != nullptr)
        splineJumpTriggers->removeValue(trigger);
}

uint32_t KartModule::getSplineJumpTriggerCount() const
{
    return splineJumpTriggers != nullptr ? splineJumpTriggers->size() : 0;
}

void KartModule::testSplineJumpTriggers()
{
    if (splineJumpTriggers == nullptr || services == nullptr)
        return;
    for (uint32_t t = 0; t < splineJumpTriggers->size(); ++t) {
        KartSplinejumpTriggerComponent& trigger = *(*splineJumpTriggers)[t];
        // The spline is held as a general component, so its type is tested before the cast below.
        // A trigger with no zone, no spline or another type of component there is passed over.
        if (trigger.triggerZone == nullptr || trigger.spline == nullptr ||
            !trigger.spline->getTypeInfo()->isA(&SplineAnimationComponent::typeInfo))
            continue;
        // The scratch memory lives for one trigger's round only, so no pointer into `inside` may
        // be kept. With 8-byte pointers, 1024 bytes hold at most 128 objects.
        alignas(16) uint8_t bytes[kSplineJumpScratchBytes];
        QeMemoryAllocOnly scratch(bytes, sizeof(bytes), QeAllocDesc("KARTS"));
        QeArray<QeGameComponent*> inside(scratch);
        // A failed collection skips this trigger for the current frame; the next frame tries it
        // again.
        if (services->collectInsideZone(*trigger.triggerZone, inside) != QE_OK)
            continue;
        const PathSpline* path = &static_cast<const SplineAnimationComponent*>(trigger.spline)->getSpline();
        for (QeGameComponent* object : inside) {
            if (Kart* kart = kartOfObject(object))
                handSplineJump(*kart, path, trigger.rideTime);
            else if (object != nullptr)
                services->handSplineJumpToObject(*object, path, trigger.rideTime);
        }
    }
}

void KartModule::handSplineJump(Kart& kart, const PathSpline* path, float rideTime)
{
    // A carried kart goes where its carrier goes: the carrier takes the jump.
    if (kart.bottleRocket != nullptr) {
        kart.bottleRocket->followSpline(kart, path, rideTime);
        return;
    }
    // A kart inside the zone is found again each frame. Comparing the path keeps the jump from
    // restarting while the kart still follows it.
    if (kart.splineFollower == path)
        return;
    kart.followSpline(path, rideTime);
    // Counts only jumps that a kart took itself, not those passed to a carrier or refused as
    // repeats.
    ++splineJumpsHanded;
}

} // namespace game
