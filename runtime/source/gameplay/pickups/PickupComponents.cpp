// The pickup base and its kinds.
#include "gameplay/pickups/PickupComponents.h"

#include "architecture/high_level/sound/QeSoundGameObject.h"
#include "base/core/QeObjectTypeInfo.h"
#include "base/core/containers/QeArray.h"
#include "base/core/memory/QeMemoryAllocOnly.h"
#include "engine/systems/physics/components/QeStaticPhysicsComponent.h"
#include "engine/systems/world/builder/QeGameObjectBuildContext.h"
#include "engine/systems/world/components/QeGameComponentHierarchy.h"
#include "engine/systems/world/components/QeIPoseContainer.h"
#include "engine/systems/world/objects/QeWorldObjectComponent.h"
#include "game_event_structure/KartHandlingModifiers.h"
#include "game_event_structure/Player.h"
#include "game_values/GameValue.h"
#include "gameplay/GameModule.h"
#include "gameplay/RenderHelpers.h"
#include "gameplay/base/NetworkRole.h"
#include "gameplay/cameras/CameraTriggerSupport.h"
#include "gameplay/pickups/FuelPickupRules.h"
#include "gameplay/presentation/ModelMaterialValue.h"
#include "gameplay/race/RaceComponentSupport.h"
#include "gameplay/race/RaceSystemVFXSpawner.h"
#include "gameplay/race/RaceSystems.h"
#include "gameplay/track_space/TrackSpaceSystem.h"
#include "track_data/TrackSpace.h"
#include "kart/component/Kart.h"
#include "kart/module/KartGameServices.h"
#include "renderer/scene/models/QeRnSkeleton.h"

#include <cmath>
#include <cstring>

namespace game {

using namespace qevo;

namespace {

// Handling-modifier byte kinds the pickups read.
constexpr int kModifierAutoRepair = 4;
constexpr int kModifierNoPickups = 6;
// Force-feedback effect of a take.
constexpr uint32_t kTakeForceFeedback = 10;
// Shortest button press and release, and fade-in of a floating pickup.
constexpr float kShortestPress = 0.01f;
constexpr uint32_t kFuelReappearEffect = 15; // the visual-effect spawner's lists
constexpr uint32_t kFuelTakenEffect = 16;
constexpr float kShortestRelease = 0.001f;
constexpr float kShortestFade = 0.001f;
// The bob clock restarts before it loses precision.
constexpr float kBobClockLimit = 1e38f;

const QeVector4 kBlack = {0.0f, 0.0f, 0.0f, 1.0f};

QeVector4 colourOf(const float rgba[4])
{
    return QeVector4{rgba[0], rgba[1], rgba[2], rgba[3]};
}

// A kart without a player counts as having no flag, and any non-zero byte counts as set.
bool hasModifierFlag(const Kart& kart, int kind)
{
    const Player* player = kart.getPlayer();
    return player != nullptr && player->getHandlingModifiers().getByteStat(kind) != 0;
}

bool hasNoPickupsFlag(const Kart& kart)
{
    return hasModifierFlag(kart, kModifierNoPickups);
}

// What a power-up pickup gives a kart driven here: a damaged auto-repair kart a repair instead
// of a power-up (nothing while one runs), a no-pickups kart nothing, any other a power-up.
void rewardPowerupTake(RaceSystemPickup& system, Kart& kart)
{
    if (!kart.locallyDriven)
        return;
    if (hasModifierFlag(kart, kModifierAutoRepair) && kart.damage.isDamaged()) {
        system.startPickupRepair(kart);
        return;
    }
    // An auto-repair kart that is undamaged also gets here, so it receives a power-up like any
    // other kart unless its no-pickups flag is set too.
    if (!hasNoPickupsFlag(kart))
        system.givePowerup(kart);
}

} // namespace

PickupButtonValues PickupButtonValues::read()
{
    PickupButtonValues v;
    v.buttonPressedTime = getGameFloat("pickups.pickup_button.button.pressed_time");
    v.buttonReleaseTime = getGameFloat("pickups.pickup_button.button.on_release_time");
    v.buttonDepression = getGameFloat("pickups.pickup_button.button.button_depression");
    v.cylinderActivationTime = getGameFloat("pickups.pickup_button.cylinder.activation_time");
    v.cylinderActiveToNormalTime = getGameFloat("pickups.pickup_button.cylinder.active_to_normal_time");
    v.cylinderPressedTime = getGameFloat("pickups.pickup_button.cylinder.pressed_time");
    v.cylinderMaxEmission = getGameFloat("pickups.pickup_button.cylinder.max_emission");
    v.cylinderNormalEmission = getGameFloat("pickups.pickup_button.cylinder.normal_emission");
    v.objectActivationTime = getGameFloat("pickups.pickup_button.object.activation_time");
    v.objectPressedTime = getGameFloat("pickups.pickup_button.object.pressed_time");
    v.starHeightOffset = getGameFloat("pickups.pickup_button.height_offset.star");
    return v;
}

FloatingPickupValues FloatingPickupValues::read()
{
    FloatingPickupValues v;
    v.spawnTime = getGameFloat("pickups.floating_pickup.spawn_time");
    v.collectTime = getGameFloat("pickups.floating_pickup.collect_time");
    v.bounceSpeed = getGameFloat("pickups.floating_pickup.bounce_speed");
    v.bounceAmount = getGameFloat("pickups.floating_pickup.bounce_amount");
    v.respawnTime = getGameFloat("pickups.floating_pickup.respawn_time");
    return v;
}

// Moves a phase timer on and returns how far through the phase it is. With timer 0.4, dt 0.2 and
// duration 0.5 the timer stops at 0.5 and the result is 1. A duration of 0 returns 1 at once,
// which ends the phase in its first frame and avoids the division. A timer that already stands at
// its duration stays there, which startSettledLook relies on.
float PickupPhase::advance(float& timer, float dt, float duration)
{
    timer = std::fmin(timer + dt, duration);
    if (!(duration > 0.0f))
        return 1.0f;
    const float fraction = timer / duration;
    return fraction < 0.0f ? 0.0f : fraction > 1.0f ? 1.0f : fraction;
}

// ---------------------------------------------------------------- base

const QeObjectTypeInfo PickupComponentBase::typeInfo("PickupComp", "PickupComponentBase", &QeGameComponent::typeInfo);
const QeObjectTypeInfo PowerupPickup::typeInfo("PowerupPickup", "PowerupPickup", &PickupComponentBase::typeInfo);
const QeObjectTypeInfo FloatingPowerupPickup::typeInfo("FloatPowerupPickup", "FloatingPowerupPickup", &PickupComponentBase::typeInfo);
const QeObjectTypeInfo TimeTrialPickup::typeInfo("TimeTrialPickup", "TimeTrialPickup", &PickupComponentBase::typeInfo);
const QeObjectTypeInfo RepairPickup::typeInfo("RepairPickup", "RepairPickup", &PickupComponentBase::typeInfo);
const QeObjectTypeInfo PlayModifierPickup::typeInfo("PlayModPickup", "PlayModifierPickup", &PickupComponentBase::typeInfo);
const QeObjectTypeInfo FuelPickup::typeInfo("FuelPickup", "FuelPickup", &PickupComponentBase::typeInfo);

const QeObjectTypeInfo* PickupComponentBase::getTypeInfo() const
{
    return &typeInfo;
}

// The result is a void pointer, so the cast to ISpawnable must happen here: it moves the address
// to that base's part of the object, and a caller can turn it back only into an ISpawnable
// pointer. Other types get null.
void* PickupComponentBase::queryInterface(const QeObjectTypeInfo* type)
{
    return type == &ISpawnable::typeInfo ? static_cast<ISpawnable*>(this) : nullptr;
}

QEerrno PickupComponentBase::initialise(QeGameObjectBuildContext& context, QeGameObjectAssetResolver& resolver)
{
    const QEerrno err = QeGameComponent::initialise(context, resolver);
    if (err != QE_OK)
        return err;
    // The value is optional. Without it respawnTime keeps what it had, and several kinds replace
    // it in onSpawn with the race system's time anyway.
    if (context.scopeChain.find("respawnTime") != nullptr)
        context.scopeChain.getFloat("respawnTime", &respawnTime);
    return QE_OK;
}

// Looks up the components on the parent object once, so the per-frame code can use the stored
// pointers. Either may be null, and the users of spawnable and trigger test for that. The position
// comes from elements 12 to 14 of the world matrix, its translation, and applySpawnMatrix replaces
// it at spawn.
QEerrno PickupComponentBase::onActivate()
{
    if (parent != nullptr) {
        spawnable = static_cast<SpawnableObjectComponent*>(parent->findComponent(&SpawnableObjectComponent::typeInfo));
        trigger = static_cast<QeStaticPhysicsComponent*>(parent->findComponent(&QeStaticPhysicsComponent::typeInfo));
    }
    bindVisuals();
    if (const QeWorldObjectComponent* transform = findComponentTransform(*this))
        std::memcpy(registeredPosition, &transform->worldMatrix[12], sizeof(registeredPosition));
    return QE_OK;
}

void PickupComponentBase::bindVisuals()
{
    bodyModel = parent != nullptr ? static_cast<QeModelComponent*>(parent->findComponent(&QeModelComponent::typeInfo)) : nullptr;
    cylinderPart = bodyModel != nullptr ? bodyModel->findPart("cylinder") : -1;
    buttonPart = bodyModel != nullptr ? bodyModel->findPart("pickup_button") : -1;
    // The old references are cleared before the early return, so a model without both parts ends
    // with empty references and visualsBound at 0, which turns showEmission and showSlotColours
    // off.
    cylinderColour = cylinderAmount = buttonEmission = buttonColour = QeModelNodeRef();
    visualsBound = 0;
    if (cylinderPart < 0 || buttonPart < 0)
        return;
    // The four binds sit in an array so that each of them runs. Joined directly with || they would
    // stop at the first success and leave the later values unbound. One success is enough to set
    // visualsBound.
    const bool bound[4] = {bindModelPartValue(*bodyModel, cylinderPart, "m_effectColour", &cylinderColour),
                           bindModelPartValue(*bodyModel, cylinderPart, "m_effectAmountCylinder", &cylinderAmount),
                           bindModelPartValue(*bodyModel, buttonPart, "g_emissiveScale", &buttonEmission),
                           bindModelPartValue(*bodyModel, buttonPart, "g_diffuseColour", &buttonColour)};
    visualsBound = bound[0] || bound[1] || bound[2] || bound[3] ? 1 : 0;
}

// Rebinding starts from empty references, so a null model, a null part name or a part that isn't
// found never leaves references into the previous star's model.
void PickupStar::bind(QeModelComponent* starModel, const char* part)
{
    model = starModel;
    colour = amount = QeModelNodeRef();
    const int32_t index = model != nullptr && part != nullptr ? model->findPart(part) : -1;
    if (index < 0)
        return;
    bindModelPartValue(*model, index, "m_effectColour", &colour);
    bindModelPartValue(*model, index, "m_effectAmountStar", &amount);
}

void PickupStar::show(float starAmount) const
{
    if (model != nullptr)
        writeModelMaterialValue(model, amount, QeVector4{starAmount, 1.0f, 1.0f, 1.0f});
}

void PickupStar::paint(const float rgba[4]) const
{
    if (model != nullptr)
        writeModelMaterialValue(model, colour, QeVector4{rgba[0], rgba[1], rgba[2], rgba[3]});
}

// Copies the matrix and moves its translation by height along its own up axis, elements 4 to 6.
// The axis is divided by its length so that scale doesn't change the distance: with up (0, 2, 0)
// and height 3, along is 1.5 and the y position rises by 3. A zero axis leaves a plain copy. The
// two arrays must not overlap, because memcpy doesn't allow it.
void raiseAlongUp(const float matrix[16], float height, float out[16])
{
    std::memcpy(out, matrix, 16 * sizeof(float));
    const float x = matrix[4], y = matrix[5], z = matrix[6];
    const float length = std::sqrt(x * x + y * y + z * z);
    if (!(length > 0.0f))
        return;
    const float along = height / length;
    out[12] += x * along;
    out[13] += y * along;
    out[14] += z * along;
}

// Drops the old star first, so a spawn without a secondary model ends with none. The star is
// placed from the spawnable's world matrix, which is why onSpawn applies the spawn transform
// before calling this.
void PickupComponentBase::takeStar()
{
    star = PickupStar();
    QeModelComponent* model = spawnable != nullptr ? spawnable->getSecondaryModel() : nullptr;
    if (model == nullptr)
        return;
    float at[16];
    raiseAlongUp(spawnable->getWorldMatrix(), buttonValues().starHeightOffset, at);
    spawnable->placeSecondaryObject(at);
    star.bind(model, starPartName());
    paintStar();
}

void PickupComponentBase::showStar()
{
    if (spawnable == nullptr || spawnable->state == SpawnableObjectComponent::kFinished)
        return;
    star.show(starAmount);
    // The star's material darkens with the amount; faded right out it leaves the views.
    const bool seen = starAmount > 0.0f;
    // Visibility is set only when it differs from the flag the model already has, so a star that
    // stays faded or stays shown causes no call each frame. Kinds whose hidesFadedStar returns
    // false keep the star visible at amount 0.
    if (star.model != nullptr && hidesFadedStar() && (star.model->visible != 0) != seen)
        star.model->setVisible(seen);
}

void PickupComponentBase::paintStar()
{
    if (system != nullptr)
        star.paint(system->getColourSlot(uint32_t(colourSlot)).object);
}

void PickupComponentBase::showEmission()
{
    if (visualsBound == 0)
        return;
    const QeVector4 amount = {emission, 1.0f, 1.0f, 1.0f};
    writeModelMaterialValue(bodyModel, cylinderAmount, amount);
    writeModelMaterialValue(bodyModel, buttonEmission, amount);
}

void PickupComponentBase::showSlotColours()
{
    if (visualsBound == 0 || system == nullptr)
        return;
    const PickupColourSlot& slot = system->getColourSlot(uint32_t(colourSlot));
    writeModelMaterialValue(bodyModel, cylinderColour, colourOf(slot.cylinder));
    writeModelMaterialValue(bodyModel, buttonColour, colourOf(slot.button));
}

// Writes buttonDepression into the skeleton pose of the button's bone; the part index serves as
// the bone index, hence the check against the bone count. PickupComponentBase::update doesn't call
// it: the kinds that have a moving button call it afterwards, so that it uses the depression
// worked out in the same frame.
void PickupComponentBase::pressButton()
{
    auto* poses = bodyModel != nullptr && buttonPart >= 0
                      ? static_cast<QeIPoseContainer*>(bodyModel->queryInterface(&QeIPoseContainer::typeInfo))
                      : nullptr;
    QeRnSkeletonPose* pose = poses != nullptr ? poses->getPose() : nullptr;
    const QeRnSkeleton* skeleton = pose != nullptr ? pose->getSkeleton() : nullptr;
    if (skeleton == nullptr || uint32_t(buttonPart) >= pose->getBoneCount())
        return;
    const QeTransform& rest = skeleton->bindTransforms[buttonPart];
    QeMatrix4 axes;
    rest.toMatrix(&axes);
    // Row 1 of the rest transform is the bone's own up axis. It is brought to length 1 so that the
    // depression is a distance whatever the bone's scale, with plain y as the fallback for a zero
    // axis.
    QeVector4 up = axes.row[1];
    const float length = qeVec3Length(up);
    up = length > 0.0f ? qeVec4Scale(up, 1.0f / length) : QeVector4{0.0f, 1.0f, 0.0f, 0.0f};
    QeTransform& local = pose->local[buttonPart];
    // Each call starts again from the rest transform. Moving the current local transform instead
    // would add the depression up frame after frame and sink the button.
    local = rest;
    local.position = qeVec4Add(rest.position, qeVec4Scale(up, -buttonDepression));
    // The order matters: the flags first say that only the local transforms hold, then model space
    // is rebuilt from them, and only then is the container told that the pose changed.
    pose->flags = QeRnSkeletonPose::kLocalValid;
    pose->updateModelSpace();
    poses->onPoseChanged();
}

const QeObjectTypeInfo* PowerupPickup::getTypeInfo() const
{
    return &typeInfo;
}

void PickupComponentBase::reset()
{
    state = kStateAvailable;
    respawnTimer = 0.0f;
}

// Tries the spawn list's point first, then the transform of the pickup's own object, then the
// spawnable's matrix. When none is there it returns false and leaves out unwritten, so callers
// must test the result before using the position.
bool PickupComponentBase::getEffectPosition(float out[3]) const
{
    if (spawnList != nullptr && spawnIndex >= 0 && uint32_t(spawnIndex) < spawnList->count) {
        for (int i = 0; i < 3; ++i)
            out[i] = spawnList->positions[spawnIndex][i];
        return true;
    }
    const QeWorldObjectComponent* transform = findComponentTransform(*this);
    const float* matrix = transform != nullptr ? transform->worldMatrix
                          : spawnable != nullptr ? spawnable->getWorldMatrix()
                                                 : nullptr;
    if (matrix == nullptr)
        return false;
    for (int i = 0; i < 3; ++i)
        out[i] = matrix[12 + i];
    return true;
}

void PickupComponentBase::playEffectAtPickup()
{
    float position[3];
    if (system != nullptr && getEffectPosition(position))
        system->playPickupEffect(position);
}

const PickupButtonValues& PickupComponentBase::buttonValues() const
{
    // Callers keep the result by reference, so the fallback has to outlive the call; a local
    // object would leave them with a dangling reference.
    static const PickupButtonValues none;
    return system != nullptr ? system->getButtonValues() : none;
}

int32_t PickupComponentBase::getNetworkRole() const
{
    // Without a system the pickup counts as offline, so offerKarts handles the contact here
    // instead of sending it.
    return system != nullptr ? system->getNetworkRole() : network::kNetworkRoleOffline;
}

// Also refreshes registeredPosition, which joinTrackSpace lists the pickup under and the floating
// kind hovers around, so it has to run before either uses it.
void PickupComponentBase::applySpawnMatrix()
{
    if (spawnable == nullptr)
        return;
    spawnable->setWorldMatrix(spawnable->spawnTransform);
    std::memcpy(registeredPosition, &spawnable->spawnTransform[12], sizeof(registeredPosition));
}

// Puts the timers at the end of their phases instead of at 0. The first updateAvailable then gets
// a fraction of 1 for each and shows the finished look at once: button up, normal emission, full
// star. Setting activationDone skips the flare that a respawn goes through.
void PickupComponentBase::startSettledLook()
{
    const PickupButtonValues& values = buttonValues();
    buttonTimer = values.buttonReleaseTime;
    cylinderTimer = values.cylinderActiveToNormalTime;
    emissionStart = emission;
    activationDone = 1;
    starTimer = values.objectActivationTime;
}

// The order counts: the spawn matrix comes first because the star and the track-space entry take
// their positions from it. Kinds that override this call it first and then put their own values
// over respawnTime and the timers.
void PickupComponentBase::onSpawn()
{
    applySpawnMatrix();
    takeStar();
    showSlotColours();
    startSettledLook();
    respawnTimer = respawnTime;
    state = kStateAvailable;
    collectingKart = nullptr;
    joinTrackSpace();
}

PickupComponentBase::~PickupComponentBase()
{
    // The track space holds a pointer to this pickup, so the entry must go before the object does.
    // After an earlier onFinish or onDeactivate, listedIn is null and this does nothing.
    leaveTrackSpace();
}

QEerrno PickupComponentBase::onDeactivate()
{
    leaveTrackSpace();
    return QeGameComponent::onDeactivate();
}

namespace {

TrackSpace* raceTrackSpace()
{
    const TrackSpaceSystem* system = TrackSpaceSystem::getInstance();
    return system != nullptr ? system->getTrackSpace(0) : nullptr;
}

} // namespace

void PickupComponentBase::joinTrackSpace()
{
    TrackSpace* space = raceTrackSpace();
    const QeVector4 at = {registeredPosition[0], registeredPosition[1], registeredPosition[2], 0.0f};
    // A pickup already listed in this space at exactly this position stays as it is, so spawning
    // again on the same spot doesn't list it twice. A new position or a new space goes on to list
    // it afresh.
    if (space == nullptr || (space == listedIn && at.x == listedPosition.x && at.y == listedPosition.y &&
                             at.z == listedPosition.z))
        return;
    // The old entry is removed before listedPosition is overwritten, because unregisterPickup is
    // given the position the pickup was listed under.
    leaveTrackSpace();
    listedPosition = at;
    space->registerPickup(this, listedPosition);
    listedIn = space;
}

void PickupComponentBase::leaveTrackSpace()
{
    // A track space gone since (or replaced) took its lists with it.
    if (listedIn != nullptr && listedIn == raceTrackSpace())
        listedIn->unregisterPickup(this, listedPosition);
    listedIn = nullptr;
}

void PickupComponentBase::onFinish()
{
    leaveTrackSpace();
    star = PickupStar();
}

// Unlike onFinish, parking leaves the track-space entry in place. It drops the star and the taker
// and sets the countdown to the full respawn time.
void PickupComponentBase::onPark()
{
    star = PickupStar();
    state = kStateAvailable;
    respawnTimer = respawnTime;
    collectingKart = nullptr;
}

void PickupComponentBase::update(float dt)
{
    switch (state) {
    case kStateAvailable:
        updateAvailable(dt);
        break;
    case kStateCollected:
        updateCollected(dt);
        break;
    default:
        break; // the two inactive states do nothing
    }
    // These write what the state's step has just worked out, so they come after the switch. A take
    // during that step shows its first change in the next frame, as takeFor keeps the current
    // amounts as starting points.
    showEmission();
    showStar();
}

// Runs in two stages after a respawn. First the emission climbs to its maximum over the activation
// time; then it settles to normal while the star fades in. Meanwhile the button rises on its own
// timer through both stages.
void PickupComponentBase::updateAvailable(float dt)
{
    const PickupButtonValues& values = buttonValues();
    if (activationDone == 0) {
        const float f = PickupPhase::advance(cylinderTimer, dt, values.cylinderActivationTime);
        emission = PickupPhase::blend(emissionStart, values.cylinderMaxEmission, f);
        // Written as not-less so that an activation time of 0 finishes in its first frame: the
        // timer stays at 0, and 0 is not less than 0.
        if (!(cylinderTimer < values.cylinderActivationTime)) {
            activationDone = 1;
            // The second stage blends from the values reached here, with its timers back at 0.
            // Without new starting points the emission would jump back to where the first stage
            // began.
            starAmountStart = starAmount;
            emissionStart = emission;
            cylinderTimer = 0.0f;
            starTimer = 0.0f;
        }
    } else {
        const float f = PickupPhase::advance(cylinderTimer, dt, values.cylinderActiveToNormalTime);
        emission = PickupPhase::blend(emissionStart, values.cylinderNormalEmission, f);
        const float s = PickupPhase::advance(starTimer, dt, values.objectActivationTime);
        starAmount = PickupPhase::blend(starAmountStart, 1.0f, s);
    }
    showSlotColours();
    paintStar();
    const float release = values.buttonReleaseTime > 0.0f ? values.buttonReleaseTime : kShortestRelease;
    // The depression runs opposite to the fraction. For a full depression of 0.2 and a release
    // time of 0.5, a timer at 0.25 gives 0.1, and from 0.5 on the button is fully up.
    buttonDepression = values.buttonDepression * (1.0f - PickupPhase::advance(buttonTimer, dt, release));
    // Detection comes last, so a take keeps this frame's emission, star amount and depression as
    // its starting points, and the slot colours just written can't cover the black that takeFor
    // puts on the button.
    detectKarts();
}

// Fades the emission and the star to 0 and pushes the button down, each on its own timer, while
// the respawn countdown runs. The fades and the countdown are independent, so a short respawn time
// can cut a fade off; the next activation then starts from the emission it had reached.
void PickupComponentBase::updateCollected(float dt)
{
    const PickupButtonValues& values = buttonValues();
    respawnTimer = std::fmax(respawnTimer - dt, 0.0f);
    emission = PickupPhase::blend(emissionStart, 0.0f, PickupPhase::advance(cylinderTimer, dt, values.cylinderPressedTime));
    starAmount = PickupPhase::blend(starAmountStart, 0.0f, PickupPhase::advance(starTimer, dt, values.objectPressedTime));
    const float press = values.buttonPressedTime > 0.0f ? values.buttonPressedTime : kShortestPress;
    buttonDepression = PickupPhase::blend(buttonDepressionStart, values.buttonDepression,
                                          PickupPhase::advance(buttonTimer, dt, press));
    if (respawnTimer > 0.0f)
        return;
    // The countdown is loaded here for the next take, because takeFor doesn't set it and
    // updateAvailable doesn't run it down.
    respawnTimer = respawnTime;
    buttonTimer = 0.0f;
    cylinderTimer = 0.0f;
    emissionStart = emission;
    activationDone = 0;
    state = kStateAvailable;
    // Karts are tested in the same frame the pickup returns, so one still standing in the trigger
    // can take it again without waiting for the next update.
    detectKarts();
}

// Looks at the low three bits of the state. The values 0, 2 and 3 pass; 1 is refused as
// ghost-only, and 4 to 7 because bit 2 is set. Karts not driven on this machine are refused too,
// so each machine reports only its own.
bool PickupComponentBase::isKartEligible(const Kart& kart)
{
    const uint32_t control = kart.stateMachine.state;
    const bool ghostOnly = (control & 0x7u) == 0x1u;
    return kart.locallyDriven && !ghostOnly && (control & 0x4u) == 0;
}

uint32_t PickupComponentBase::kartsInside(Kart** out, uint32_t capacity) const
{
    if (trigger == nullptr)
        return 0;
    alignas(16) uint8_t bytes[kTriggerScratchBytes];
    QeMemoryAllocOnly scratch(bytes, sizeof(bytes), QeAllocDesc("unknown"));
    // The array takes its memory from the stack buffer. It is declared after the buffer and the
    // allocator so that it is destroyed before them.
    QeArray<QeGameComponent*> inside(scratch);
    if (trigger->collectInside(inside, kTriggerQueryFlags) != QE_OK)
        return 0;
    uint32_t count = 0;
    for (QeGameComponent* object : inside) {
        Kart* kart = kartOfObject(object);
        // Karts beyond the capacity are dropped, and objects that aren't karts take up no place in
        // the output.
        if (kart != nullptr && count < capacity)
            out[count++] = kart;
    }
    return count;
}

void PickupComponentBase::detectKarts()
{
    if (trigger == nullptr)
        return;
    Kart* karts[16];
    const uint32_t count = kartsInside(karts, 16);
    offerKarts(karts, count);
}

// Offers the pickup to the first kart that passes both tests and ignores the rest for this call. A
// client only reports the contact and keeps its state; the take itself comes through
// onKartContact. The result says that a kart was offered, not that the pickup was taken, since
// onKartContact can still refuse.
bool PickupComponentBase::offerKarts(Kart* const* karts, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i) {
        Kart* kart = karts[i];
        if (kart == nullptr || !isKartEligible(*kart) || !canCollect(*kart))
            continue;
        if (getNetworkRole() == network::kNetworkRoleClient) {
            if (system != nullptr)
                system->sendPickupContact(*this, *kart, true);
        } else {
            onKartContact(*kart);
        }
        return true;
    }
    return false;
}

void PickupComponentBase::onKartContact(Kart& kart)
{
    // On a client the checks are skipped because the host has already decided. Elsewhere the state
    // test stops a second take during the countdown.
    if (getNetworkRole() != network::kNetworkRoleClient &&
        (state != kStateAvailable || kart.deactivated != 0 || kart.bottleRocket != nullptr))
        return;
    takeFor(kart);
}

void PickupComponentBase::takeFor(Kart& kart)
{
    if (kart.owner != nullptr && kart.getPlayer() != nullptr)
        kart.owner->startForceFeedback(*kart.getPlayer(), kTakeForceFeedback, "pickup", 1.0f, 0.0f, 0);
    // The taker is stored before the two hooks run, because onKartPickupAction reads it from
    // collectingKart and not from a parameter.
    collectingKart = &kart;
    onBeforePickupAction();
    // The current look becomes the start of the fade, so a pickup taken halfway through an
    // activation doesn't jump: a star at 0.6 fades from 0.6 to 0. The timers go back to 0 after
    // onBeforePickupAction, which is the last chance to read them.
    emissionStart = emission;
    starAmountStart = starAmount;
    buttonDepressionStart = buttonDepression;
    buttonTimer = cylinderTimer = starTimer = 0.0f;
    state = kStateCollected;
    // The button stays black while the pickup is collected, as updateCollected doesn't write slot
    // colours; the next updateAvailable paints it again.
    if (visualsBound != 0)
        writeModelMaterialValue(bodyModel, buttonColour, kBlack);
    onKartPickupAction();
    // The host passes the take on with false as the last argument, where a client's report in
    // offerKarts uses true.
    if (getNetworkRole() == network::kNetworkRoleHost && system != nullptr)
        system->sendPickupContact(*this, kart, false);
}

// ---------------------------------------------------------------- button power-up pickup

void PowerupPickup::onSpawn()
{
    PickupComponentBase::onSpawn();
    // The system's time replaces the one read by initialise, and the countdown is loaded again
    // because the base has already filled it with the old time.
    if (system != nullptr)
        respawnTime = system->getPowerupRespawnTime();
    respawnTimer = respawnTime;
}

void PowerupPickup::update(float dt)
{
    PickupComponentBase::update(dt);
    pressButton();
}

void PowerupPickup::onBeforePickupAction()
{
    playEffectAtPickup();
}

void PowerupPickup::onKartPickupAction()
{
    Kart* kart = collectingKart;
    if (kart == nullptr || system == nullptr)
        return;
    // The take is announced for any kart, while the reward goes only to one driven on this
    // machine.
    system->announcePickup(*this, *kart, kPickupPowerup, 0);
    rewardPowerupTake(*system, *kart);
}

// ---------------------------------------------------------------- floating pickup

const QeObjectTypeInfo* FloatingPowerupPickup::getTypeInfo() const
{
    return &typeInfo;
}

QEerrno FloatingPowerupPickup::onActivate()
{
    const QEerrno err = PickupComponentBase::onActivate();
    const int32_t body = bodyModel != nullptr ? bodyModel->findPart("pickup_float") : -1;
    // The sphere borrows the base's button references. They are bound after the base's onActivate
    // because bindVisuals clears them.
    if (body >= 0) {
        bindModelPartValue(*bodyModel, body, "m_effectAmountSphere", &buttonEmission);
        bindModelPartValue(*bodyModel, body, "m_effectColour", &buttonColour);
    }
    return err;
}

void FloatingPowerupPickup::showSphere()
{
    writeModelMaterialValue(bodyModel, buttonEmission, QeVector4{sphereAmount, 1.0f, 1.0f, 1.0f});
    if (system != nullptr)
        writeModelMaterialValue(bodyModel, buttonColour, colourOf(system->getColourSlot(uint32_t(colourSlot)).cylinder));
}

// Where the base's reset makes the pickup available at once, this kind goes into the collected
// state and waits a full respawn time first.
void FloatingPowerupPickup::reset()
{
    forceCollected();
}

void FloatingPowerupPickup::forceCollected()
{
    state = kStateCollected;
    respawnTimer = respawnTime;
    collectingKart = nullptr;
}

void FloatingPowerupPickup::onSpawn()
{
    PickupComponentBase::onSpawn();
    if (system != nullptr)
        respawnTime = system->getFloatingValues().respawnTime;
    // Replaces the settled look set by the base: with buttonTimer at 0 the pickup fades in from
    // nothing.
    respawnTimer = 0.0f;
    buttonTimer = 0.0f;
    bobClock = 0.0f;
}

// Replaces the base's version entirely and doesn't go through takeFor, so there is no force
// feedback and buttonTimer is the only fade timer restarted.
void FloatingPowerupPickup::onKartContact(Kart& kart)
{
    // A client applies the host's take as it comes.
    if (getNetworkRole() != network::kNetworkRoleClient && (state != kStateAvailable || kart.deactivated != 0))
        return;
    collectingKart = &kart;
    onBeforePickupAction();
    state = kStateCollected;
    buttonTimer = 0.0f;
    // The countdown starts at 0 when it spawns; its first take waits the respawn time too.
    if (respawnTimer <= 0.0f)
        respawnTimer = respawnTime;
    onKartPickupAction();
    if (getNetworkRole() == network::kNetworkRoleHost && system != nullptr)
        system->sendPickupContact(*this, kart, false);
}

// The pickup stays at its registered height until the fade-in is complete, then follows a sine
// with the angle in radians. With speed 2, amount 0.1 and the clock at 1 second, the height is
// sin(2) * 0.1, about 0.09.
float FloatingPowerupPickup::bobHeight(const FloatingPickupValues& values, float fraction) const
{
    if (fraction < 1.0f)
        return 0.0f;
    return std::sin(values.bounceSpeed * bobClock) * values.bounceAmount;
}

void FloatingPowerupPickup::updateAvailable(float dt)
{
    static const FloatingPickupValues none;
    const FloatingPickupValues& values = system != nullptr ? system->getFloatingValues() : none;
    const float f = PickupPhase::advance(buttonTimer, dt, values.spawnTime > 0.0f ? values.spawnTime : kShortestFade);
    detectKarts();
    // detectKarts may have taken the pickup within this call. Going on would draw the available
    // look over a take that has already restarted buttonTimer, which is also why the fraction is
    // read before detection.
    if (state != kStateAvailable)
        return;
    bobClock += dt;
    if (bobClock > kBobClockLimit)
        bobClock = 0.0f;
    sphereAmount = f;
    starAmount = f;
    showSphere();
    if (spawnable != nullptr) {
        float matrix[16];
        // The matrix is built again from the spawn transform and the registered position each
        // frame, so the bob is an offset from a fixed point and doesn't add up. The star is then
        // placed from the raised matrix and moves with the body.
        std::memcpy(matrix, spawnable->spawnTransform, sizeof(matrix));
        matrix[12] = registeredPosition[0];
        matrix[13] = registeredPosition[1] + bobHeight(values, f);
        matrix[14] = registeredPosition[2];
        spawnable->setWorldMatrix(matrix);
        float above[16];
        raiseAlongUp(matrix, buttonValues().starHeightOffset, above);
        spawnable->placeSecondaryObject(above);
    }
    paintStar();
}

void FloatingPowerupPickup::updateCollected(float dt)
{
    static const FloatingPickupValues none;
    const FloatingPickupValues& values = system != nullptr ? system->getFloatingValues() : none;
    respawnTimer = std::fmax(respawnTimer - dt, 0.0f);
    const float f = PickupPhase::advance(buttonTimer, dt, values.collectTime);
    if (respawnTimer > 0.0f) {
        // Sphere and star fade together over the collect time, which is separate from the
        // countdown: with a collect time of 0.5, a timer at 0.3 gives an amount of 0.4. After that
        // they stay at 0 until the respawn.
        sphereAmount = starAmount = 1.0f - f;
        showSphere();
        return;
    }
    // Both timers are prepared for the next round here: buttonTimer for the fade-in, respawnTimer
    // for the next take. Karts are tested from the next update on, not in this frame.
    buttonTimer = 0.0f;
    respawnTimer = respawnTime;
    state = kStateAvailable;
    bobClock = 0.0f;
}

void FloatingPowerupPickup::onBeforePickupAction()
{
    playEffectAtPickup();
}

void FloatingPowerupPickup::onKartPickupAction()
{
    state = kStateCollected;
    Kart* kart = collectingKart;
    if (kart == nullptr || system == nullptr)
        return;
    system->announcePickup(*this, *kart, kPickupPowerup, 0);
    rewardPowerupTake(*system, *kart);
}

// ---------------------------------------------------------------- time-trial, repair and play-modifier pickups

const QeObjectTypeInfo* TimeTrialPickup::getTypeInfo() const
{
    return &typeInfo;
}

void TimeTrialPickup::onSpawn()
{
    PickupComponentBase::onSpawn();
    if (system != nullptr)
        respawnTime = system->getTimeTrialRespawnTime();
    respawnTimer = respawnTime;
}

void TimeTrialPickup::update(float dt)
{
    PickupComponentBase::update(dt);
    pressButton();
}

void TimeTrialPickup::onBeforePickupAction()
{
    playEffectAtPickup();
}

void TimeTrialPickup::onKartPickupAction()
{
    Kart* kart = collectingKart;
    if (kart == nullptr || system == nullptr)
        return;
    system->announcePickup(*this, *kart, kPickupTimeTrial, 0);
    if (kart->locallyDriven && !hasNoPickupsFlag(*kart))
        system->forcePowerup(*kart, system->getTimeTrialKind());
}

const QeObjectTypeInfo* RepairPickup::getTypeInfo() const
{
    return &typeInfo;
}

// A kart that is undamaged or already being repaired doesn't use the pickup up. offerKarts asks
// this before it takes or reports anything, so the next kart in the trigger still gets its chance.
bool RepairPickup::canCollect(const Kart& kart) const
{
    return kart.damage.isDamaged() && kart.repairing == 0 && kart.currentRepair == nullptr;
}

void RepairPickup::onKartPickupAction()
{
    if (collectingKart != nullptr && system != nullptr)
        system->startPickupRepair(*collectingKart);
}

const QeObjectTypeInfo* PlayModifierPickup::getTypeInfo() const
{
    return &typeInfo;
}

void PlayModifierPickup::onSpawn()
{
    PickupComponentBase::onSpawn();
    respawnTimer = 0.0f;
}

// ---------------------------------------------------------------- fuel pickup

const QeObjectTypeInfo* FuelPickup::getTypeInfo() const
{
    return &typeInfo;
}

float FuelPickup::collect(uint32_t kartIndex, const FuelPickupValues& values, RaceSystemFuel* fuel, RaceSystemVFXSpawner* effects)
{
    // The rules work on a copy of the pickup's fields, so each result has to be written back
    // below. The initialiser goes by position and must follow the member order of FuelPickupState.
    FuelPickupState rules{state, collected, collector, amount, respawnTimer};
    const float fraction = fuelPickupCollect(rules, kartIndex, values);
    state = rules.state;
    collected = rules.collected;
    collector = rules.collector;
    amount = rules.amount;
    respawnTimer = rules.respawnTimer;
    if (fuel != nullptr)
        RaceSystemFuel::refuelKart(fuel->kartAt(kartIndex), fraction);
    float position[3];
    if (effects != nullptr && getEffectPosition(position))
        effectHandle = effects->spawnEffect(kFuelTakenEffect, position);
    playSound(takenSound);
    return fraction;
}

void FuelPickup::playSound(QeSoundEventDescriptionHandle& event)
{
    if (!event.isValid())
        return;
    // The sound object is made at the first valid event, reused for later ones and released in the
    // destructor. If it can't be made, the sound is skipped and the next call tries again.
    if (sound.isEmpty() && qeSoundCreateGameObject(&sound) != QE_OK)
        return;
    float position[4] = {};
    if (getEffectPosition(position))
        sound.get()->setPosition(position);
    sound.get()->playEvent(event);
}

FuelPickup::~FuelPickup()
{
    qeSoundReleaseGameObject(&sound);
}

// Only the collected flag is taken back from the rules' copy; state, amount and countdown stay as
// they were.
bool FuelPickup::release(uint32_t kartIndex)
{
    FuelPickupState rules{state, collected, collector, amount, respawnTimer};
    const bool released = fuelPickupRelease(rules, kartIndex);
    collected = rules.collected;
    return released;
}

bool FuelPickup::releaseKart(Kart& kart)
{
    return release(kart.playerSlot);
}

void FuelPickup::reset()
{
    marker = false;
    PickupComponentBase::reset();
    playSound(reappearSound);
}

void FuelPickup::onSpawn()
{
    PickupComponentBase::onSpawn();
    // The game values are read again at each spawn and kept, so a pickup works with one set of
    // times until it next spawns.
    values = FuelPickupValues::read();
    collected = false;
    // The base leaves buttonTimer at the release time. Here it measures growth, so it must restart
    // at 0, and the size is set to 0 after the base has put in the full-size spawn matrix.
    buttonTimer = 0.0f;
    applySize(0.0f);
    playSound(reappearSound);
}

void FuelPickup::applySize(float scale)
{
    size = scale;
    if (spawnable == nullptr)
        return;
    float m[16];
    std::memcpy(m, spawnable->spawnTransform, sizeof(m));
    // Only the first 12 elements, the three axes, are scaled. The translation stays, so the pickup
    // grows and shrinks about its own position. Starting from the spawn transform each time keeps
    // the scales from multiplying up over the frames.
    for (uint32_t i = 0; i < 12; ++i)
        m[i] *= scale;
    spawnable->setWorldMatrix(m);
}

void FuelPickup::updateAvailable(float dt)
{
    applySize(PickupPhase::advance(buttonTimer, dt, values.spawnTime));
    // Detection follows the growth step, because a take reads buttonTimer and then gives it a new
    // meaning as the shrink timer.
    detectKarts();
}

void FuelPickup::onBeforePickupAction()
{
    // takeFor sets buttonTimer to 0 between this hook and onKartPickupAction, so the growth
    // reached has to be saved here.
    grown = buttonTimer;
}

void FuelPickup::onKartPickupAction()
{
    RaceSystemFuel* fuel = nullptr;
    RaceSystemVFXSpawner* effects = nullptr;
    if (system != nullptr && system->owner != nullptr) {
        fuel = system->owner->findSystem<RaceSystemFuel>();
        effects = system->owner->findSystem<RaceSystemVFXSpawner>();
    }
    // The saved growth goes in before collect, which hands amount to the rules and may get a
    // changed value back; the shrink timer below starts from that result.
    amount = grown;
    const uint32_t slot = collectingKart != nullptr ? collectingKart->playerSlot : 12;
    if (system != nullptr)
        system->countRefuel(slot);
    collect(slot, values, fuel, effects);
    buttonTimer = amount; // the shrink timer, from the size it had
}

bool FuelPickup::isKartInside(const Kart& kart)
{
    Kart* karts[16];
    const uint32_t count = kartsInside(karts, 16);
    for (uint32_t i = 0; i < count; ++i)
        if (karts[i] == &kart)
            return true;
    return false;
}

void FuelPickup::updateCollected(float dt)
{
    Kart* taker = collectingKart;
    // Ends the hold once the locally driven taker has left the trigger. Offline, or when the
    // message can't be sent, the release happens here at once. When sendPickupKartLeft returns
    // true, collected stays set in this call.
    if (collected && taker != nullptr && taker->locallyDriven && !isKartInside(*taker)) {
        const bool online = getNetworkRole() != network::kNetworkRoleOffline;
        if (!online || system == nullptr || !system->sendPickupKartLeft(*this, *taker))
            releaseKart(*taker);
    }
    const float shrunk = PickupPhase::advance(buttonTimer, dt, values.despawnTime);
    applySize(1.0f - shrunk);
    // The countdown waits until the pickup has shrunk away, and then for as long as it is still
    // held with the timer at its full value. With a respawn time of 5 it stands at 5 while the
    // taker stays inside. The comparison is exact on purpose: once the first dt has been taken
    // off, the hold no longer stops it.
    if (shrunk >= 1.0f && !(collected && respawnTimer == values.respawnTime))
        respawnTimer = std::fmax(respawnTimer - dt, 0.0f);
    if (respawnTimer > 0.0f)
        return;
    // The pickup grows again from size 0. Karts are tested from the next update on.
    state = kStateAvailable;
    buttonTimer = 0.0f;
    collectingKart = nullptr;
    applySize(0.0f);
    float position[3];
    if (system != nullptr && system->owner != nullptr && getEffectPosition(position))
        if (RaceSystemVFXSpawner* effects = system->owner->findSystem<RaceSystemVFXSpawner>())
            effects->spawnEffect(kFuelReappearEffect, position);
    playSound(reappearSound);
}

// ---------------------------------------------------------------- factories

static RaceComponentFactory<PowerupPickup, RaceSystemPickup> s_powerupFactory("PowerupPickup");
// The factory names match the first name in each type's typeInfo, so this one is the short
// FloatPowerupPickup and not the class name.
static RaceComponentFactory<FloatingPowerupPickup, RaceSystemPickup> s_floatingFactory("FloatPowerupPickup");
static RaceComponentFactory<TimeTrialPickup, RaceSystemPickup> s_timeTrialFactory("TimeTrialPickup");
static RaceComponentFactory<RepairPickup, RaceSystemPickup> s_repairFactory("RepairPickup");
static RaceComponentFactory<PlayModifierPickup, RaceSystemPickup> s_playModFactory("PlayModPickup");
static RaceComponentFactory<FuelPickup, RaceSystemPickup> s_fuelFactory("FuelPickup");
static RaceComponentFactory<TeamPickup, RaceSystemPickup> s_teamFactory("TeamPickup");

// Registers the factories one after another and stops at the first error, which it returns. Those
// registered before the error are not taken back here.
QEerrno registerPickupComponents(QeComponentFactoryList& list, QeIAllocPool& pool, RaceSystemPickup* system)
{
    QEerrno err = registerRaceComponent(list, pool, s_powerupFactory, system);
    if (err == QE_OK)
        err = registerRaceComponent(list, pool, s_floatingFactory, system);
    if (err == QE_OK)
        err = registerRaceComponent(list, pool, s_timeTrialFactory, system);
    if (err == QE_OK)
        err = registerRaceComponent(list, pool, s_repairFactory, system);
    if (err == QE_OK)
        err = registerRaceComponent(list, pool, s_playModFactory, system);
    if (err == QE_OK)
        err = registerRaceComponent(list, pool, s_fuelFactory, system);
    if (err == QE_OK)
        err = registerRaceComponent(list, pool, s_teamFactory, system);
    return err;
}

} // namespace game
