// The team pickup: its growth and bob, who sees which part, what a take gives, and its return to
// the pool.
#include "gameplay/pickups/PickupComponents.h"

#include "architecture/high_level/sound/QeSoundGameObject.h"
#include "base/core/QeObjectTypeInfo.h"
#include "engine/systems/world/components/QeGameComponentHierarchy.h"
#include "engine/systems/world/components/QeIPoseContainer.h"
#include "engine/systems/world/objects/QeWorldObjectComponent.h"
#include "engine/systems/world/objects/QeWorldObjectList.h"
#include "engine/systems/world/rendering/QeModelComponent.h"
#include "game_event_structure/Player.h"
#include "game_event_structure/PlayerRaceData.h"
#include "game_values/GameValue.h"
#include "gameplay/GameModule.h"
#include "gameplay/RenderHelpers.h"
#include "gameplay/base/NetworkRole.h"
#include "gameplay/pickups/PickupSystems.h"
#include "gameplay/presentation/ModelMaterialValue.h"
#include "gameplay/powerups/PowerupSystem.h"
#include "gameplay/powerups/PowerupType.h"
#include "gameplay/powerups/PowerupUseRequest.h"
#include "gameplay/race/RaceSystemVFXSpawner.h"
#include "gameplay/race/RaceSystems.h"
#include "gameplay/weapons/types/TrapSupport.h"
#include "kart/component/Kart.h"
#include "kart/module/KartModule.h"
#include "osd/HudSystems.h"
#include "audio/SoundCueTable.h"
#include "renderer/scene/interfaces/QeRenderInterface.h"
#include "renderer/scene/models/QeRnSkeleton.h"

#include <cmath>
#include <cstring>

namespace game {

using namespace qevo;

namespace {

// Runs a pickup that belongs to one team: its own side is rewarded for taking it, and the others
// are trapped. onSpawn resets the reused object, and updateAvailable idles until setTeam gives it
// a non-zero team. It then grows, and looks for karts once fully grown. A kart's contact or the
// end of its life moves it to kStateCollected, where updateCollected shrinks it and finishes the
// spawnable. Both phases count on buttonTimer, so whatever switches the state restarts that timer.
// Two viewport masks decide who sees which part and star.
constexpr uint32_t kEnemyTakeEffect = 13; // the visual-effect spawner's list
constexpr float kBobClockLimit = 1e38f;
// Replaces a spawn time of zero or less, so the growth is always given a positive duration.
constexpr float kShortestGrowth = 0.001f;

// A kart state that refuses a trap: bit 0 alone of the low three, or bit 2.
bool refusesTrap(const Kart& kart)
{
    // Low bits reading 1, 4, 5, 6 or 7 refuse the trap; 0, 2 and 3 do not. So bit 1 set beside bit
    // 0 lifts the refusal, unless bit 2 is set too.
    const uint32_t control = kart.stateMachine.state;
    return (control & 0x7u) == 0x1u || (control & 0x4u) != 0;
}

} // namespace

TeamPickupValues TeamPickupValues::read()
{
    TeamPickupValues v;
    v.spawnTime = getGameFloat("pickups.team_pickup.spawn_time");
    v.collectTime = getGameFloat("pickups.team_pickup.collect_time");
    v.friendlyHeightOffset = getGameFloat("pickups.team_pickup.friendly_height_offset");
    v.enemyHeightOffset = getGameFloat("pickups.team_pickup.enemy_height_offset");
    v.starHeightOffsetEnemy = getGameFloat("pickups.team_pickup.star_height_offset_enemy");
    v.starHeightOffsetFriendly = getGameFloat("pickups.team_pickup.star_height_offset_friendly");
    v.bounceSpeed = getGameFloat("pickups.team_pickup.bounce_speed");
    v.bounceAmount = getGameFloat("pickups.team_pickup.bounce_amount");
    v.scaleMultiplier = getGameFloat("pickups.team_pickup.scale_multiplier");
    v.lifeTime = getGameFloat("pickups.team_pickup.life_time");
    return v;
}

// Loads the curve again on each call. A curve without points gives 1, so the pickup then stands at
// full size from the start.
float TeamPickupValues::growthScale(float fraction)
{
    TrapCurve curve;
    curve.load(getGameValue("weapon.oilsplat.onSpawn.scaleGraph"));
    return curve.count != 0 ? curve.evaluate(fraction) : 1.0f;
}

const QeObjectTypeInfo TeamPickup::typeInfo("TeamPickup", "TeamPickup", &PickupComponentBase::typeInfo);

const QeObjectTypeInfo* TeamPickup::getTypeInfo() const
{
    return &typeInfo;
}

// The handle can still be empty here, because playGameSound makes the sound object only when the
// first valid cue is played.
TeamPickup::~TeamPickup()
{
    qeSoundReleaseGameObject(&sound);
}

// Shifts the index by one so that 0 can mean no team: teamIndex 0 gives 1, while -1, a null player
// or missing race data gives 0.
uint32_t TeamPickup::teamOf(const Player* player)
{
    const PlayerRaceData* data = player != nullptr ? player->raceData : nullptr;
    return data != nullptr && data->teamIndex >= 0 ? uint32_t(data->teamIndex) + 1 : 0;
}

QEerrno TeamPickup::onActivate()
{
    const QEerrno err = PickupComponentBase::onActivate();
    model = bodyModel;
    // Without a model both parts are -1, which showParts and showBody test for before they use
    // them as an index.
    floatPart = model != nullptr ? model->findPart("pickup_float") : -1;
    lockedPart = model != nullptr ? model->findPart("pickup_locked") : -1;
    if (model != nullptr) {
        // Each part has its own amount and colour binding; showBody later writes the same values
        // to both pairs.
        bindModelPartValue(*model, floatPart, "m_effectAmountSphere", &cylinderAmount);
        bindModelPartValue(*model, floatPart, "m_effectColour", &cylinderColour);
        bindModelPartValue(*model, lockedPart, "m_effectAmountSphere", &buttonEmission);
        bindModelPartValue(*model, lockedPart, "m_effectColour", &buttonColour);
    }
    // Until setTeam narrows the masks, every player sees both parts.
    friendlyMask = enemyMask = qeRnGetAllPlayersMask();
    showParts();
    SpawnableObjectMaker* maker = spawnable != nullptr && spawnable->system != nullptr ? spawnable->system->getObjectMaker() : nullptr;
    // The friendly star is the spawnable's secondary object; this makes a second one from the same
    // model for the other side. The null test stops a repeated activation from making another.
    if (enemyStarObject == nullptr && maker != nullptr && spawnable->hasSecondaryModel != 0) {
        enemyStarObject = maker->makeModelObject(spawnable->secondaryModel, spawnable->getWorldMatrix());
        // A root that is not a hierarchy leaves the star bound to no model, but the object is
        // still remembered so that removeEnemyStar can remove it.
        auto* root = enemyStarObject != nullptr ? qeSafeCast<QeGameComponentHierarchy>(enemyStarObject->root) : nullptr;
        enemyStar.bind(root != nullptr ? static_cast<QeModelComponent*>(root->findComponent(&QeModelComponent::typeInfo)) : nullptr,
                       "pickup_star");
        const float off[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        enemyStar.paint(off);
        writeModelMaterialValue(enemyStar.model, enemyStar.amount, QeVector4{0.0f, 0.0f, 0.0f, 1.0f});
    }
    return err;
}

// Resets the star together with the object, because its model pointer would otherwise outlive the
// object it came from.
void TeamPickup::removeEnemyStar()
{
    SpawnableObjectMaker* maker = spawnable != nullptr && spawnable->system != nullptr ? spawnable->system->getObjectMaker() : nullptr;
    if (enemyStarObject != nullptr && maker != nullptr)
        maker->removeModelObject(enemyStarObject);
    enemyStarObject = nullptr;
    enemyStar = PickupStar();
}

QEerrno TeamPickup::onDeactivate()
{
    removeEnemyStar();
    return PickupComponentBase::onDeactivate();
}

// Sets the strength of both stars and, with `place`, moves them. The shrinking phase passes false,
// so the stars fade where they last stood.
void TeamPickup::showStars(float amount, bool place)
{
    static const TeamPickupValues none;
    const TeamPickupValues& values = system != nullptr ? system->getTeamValues() : none;
    // Swings between plus and minus bounceAmount. With speed 2, amount 0.5 and the clock at 0.785,
    // the sine is about 1 and the wave about 0.5.
    const float wave = std::sin(values.bounceSpeed * bobClock) * values.bounceAmount;
    float at[16];
    // Both stars ride the same wave and so bob in step; only their height offsets differ.
    if (place && spawnable != nullptr && star.model != nullptr) {
        raiseAlongUp(localTransform, wave + values.starHeightOffsetFriendly, at);
        spawnable->placeSecondaryObject(at);
    }
    QeGameComponent* root = place && enemyStarObject != nullptr ? enemyStarObject->root : nullptr;
    // The type is tested first because the cast below is unchecked and only a world object root
    // takes a world matrix.
    if (root != nullptr && root->getTypeInfo()->isA(&QeWorldObjectComponent::typeInfo)) {
        raiseAlongUp(localTransform, wave + values.starHeightOffsetEnemy, at);
        static_cast<QeWorldObjectComponent*>(root)->setWorldMatrix(at, nullptr);
    }
    starAmount = amount;
    enemyStar.show(amount);
    paintStar();
}

// Writes the materials first, then poses the two parts in the skeleton. `growing` is false while
// the pickup shrinks, and the floating part then keeps its last pose.
void TeamPickup::showBody(bool growing)
{
    if (model == nullptr)
        return;
    const QeVector4 amount = {sphereAmount, 1.0f, 1.0f, 1.0f};
    writeModelMaterialValue(model, cylinderAmount, amount);
    writeModelMaterialValue(model, buttonEmission, amount);
    if (system != nullptr) {
        const float* rgba = system->getColourSlot(uint32_t(colourSlot)).button;
        const QeVector4 colour = {rgba[0], rgba[1], rgba[2], rgba[3]};
        writeModelMaterialValue(model, cylinderColour, colour);
        writeModelMaterialValue(model, buttonColour, colour);
    }
    auto* poses = static_cast<QeIPoseContainer*>(model->queryInterface(&QeIPoseContainer::typeInfo));
    QeRnSkeletonPose* pose = poses != nullptr ? poses->getPose() : nullptr;
    const QeRnSkeleton* skeleton = pose != nullptr ? pose->getSkeleton() : nullptr;
    const uint32_t bones = pose != nullptr ? pose->getBoneCount() : 0;
    // The part index serves as the bone index too, hence the test against the bone count. Without
    // a usable pose the material values above have still been written.
    if (skeleton == nullptr || lockedPart < 0 || uint32_t(lockedPart) >= bones)
        return;
    static const TeamPickupValues none;
    const TeamPickupValues& values = system != nullptr ? system->getTeamValues() : none;
    // The model's own up axis is the pickup's: its object keeps the local transform.
    const QeVector4 up = {0.0f, 1.0f, 0.0f, 0.0f};
    // Taken before the locked part is overwritten: the floating part gets this older rotation and
    // scale, so it trails the locked part by one update.
    const QeTransform before = pose->local[lockedPart];
    QeTransform& locked = pose->local[lockedPart];
    const QeTransform& lockedRest = skeleton->bindTransforms[lockedPart];
    // Starts from the bind transform each time, so the height offset and scale do not pile up from
    // one update to the next.
    locked = lockedRest;
    locked.position = qeVec4Add(lockedRest.position, qeVec4Scale(up, values.enemyHeightOffset));
    locked.scale = qeVec4Scale(lockedRest.scale, lockedScale);
    if (growing && floatPart >= 0 && uint32_t(floatPart) < bones) {
        QeTransform& floating = pose->local[floatPart];
        floating.rotation = before.rotation;
        floating.scale = before.scale;
        floating.position = qeVec4Add(skeleton->bindTransforms[floatPart].position, qeVec4Scale(up, values.friendlyHeightOffset));
    }
    // Only the local transforms were edited. Model space has to be rebuilt from them before the
    // container is told that the pose changed.
    pose->flags = QeRnSkeletonPose::kLocalValid;
    pose->updateModelSpace();
    poses->onPoseChanged();
}

void TeamPickup::showParts()
{
    if (model != nullptr && floatPart >= 0)
        model->queueCommand(uint32_t(floatPart), friendlyMask);
    if (model != nullptr && lockedPart >= 0)
        model->queueCommand(uint32_t(lockedPart), enemyMask);
    if (star.model != nullptr)
        star.model->setRenderMask(friendlyMask);
    if (enemyStar.model != nullptr)
        enemyStar.model->setRenderMask(enemyMask);
}

// The object comes from a pool, so whatever its last use left behind is reset here. Team 0 holds
// it still until a team is set.
void TeamPickup::onSpawn()
{
    PickupComponentBase::onSpawn();
    friendlyMask = enemyMask = qeRnGetAllPlayersMask();
    showParts();
    team = 0;
    taken = 0;
    bobClock = 0.0f;
    buttonTimer = 0.0f;
    respawnTimer = 0.0f;
    sphereAmount = starAmount = 0.0f;
    // The starting scale is the curve's value at 0, which need not be zero.
    lockedScale = floatScale = TeamPickupValues::growthScale(0.0f);
    if (spawnable != nullptr)
        std::memcpy(localTransform, spawnable->spawnTransform, sizeof(localTransform));
    playGameSound(kDropSound);
    // Without a system the life is 0, and the first update with a team then ends it at once.
    lifeTimer = system != nullptr ? system->getTeamValues().lifeTime : 0.0f;
}

// A take and a run-out life both end here; `taken` tells them apart, so the expiry sound plays
// only when nobody took the pickup.
void TeamPickup::onFinish()
{
    if (taken == 0) {
        playGameSound(kExpirySound);
        starAmount = 0.0f;
        star.show(0.0f);
        enemyStar.show(0.0f);
    }
    PickupComponentBase::onFinish();
}

// Rebuilds both masks from the local profile players. With team 1, a team 1 player in viewport 0
// and a team 2 player in viewport 1, friendly becomes 1 and enemy 2. A player without a team
// counts as an enemy, and a viewport without such a player is in neither mask.
void TeamPickup::setTeam(uint32_t value)
{
    team = value;
    uint32_t friendly = 0, enemy = 0;
    KartModule* karts = system != nullptr ? system->getKartModule() : nullptr;
    for (uint32_t i = 0; karts != nullptr && i < KartModule::kMaxKarts; ++i) {
        const Kart* kart = karts->getKart(i);
        const Player* player = kart != nullptr ? kart->getPlayer() : nullptr;
        if (player == nullptr || player->getKind() != Player::eTypeProfile)
            continue;
        const int32_t viewport = player->getLocalIndex();
        // Keeps the shift below within the viewports; a negative index would make it undefined.
        if (viewport < 0 || viewport >= int32_t(kViewports))
            continue;
        const uint32_t playerTeam = teamOf(player);
        (playerTeam != 0 && playerTeam == team ? friendly : enemy) |= 1u << uint32_t(viewport);
    }
    friendlyMask = friendly;
    enemyMask = enemy;
    showParts();
}

// Puts the pickup kDropBehind along the kart's own negative z axis, so the spot follows the kart's
// heading and tilt, and the pickup keeps the kart's rotation. The kart is remembered so that
// updateCollected can clear its link to this pickup.
void TeamPickup::dropBehindKart(Kart& kart)
{
    droppingKart = &kart;
    const QeMatrix4& body = kart.kartTransform;
    QeMatrix4 at = body;
    at.row[3] = qeMatrixTransformPoint(body, QeVector4{0.0f, 0.0f, -kDropBehind, 1.0f});
    std::memcpy(localTransform, &at, sizeof(localTransform));
    std::memcpy(registeredPosition, &at.row[3], sizeof(registeredPosition));
    if (spawnable != nullptr)
        spawnable->setWorldMatrix(localTransform);
}

// With the dropping kart forgotten, updateCollected leaves that kart's link alone, and with team 0
// a pickup action gives nothing.
void TeamPickup::clearTeam()
{
    state = kStateCollected;
    respawnTimer = respawnTime;
    collectingKart = nullptr;
    team = 0;
    droppingKart = nullptr;
}

void TeamPickup::onKartContact(Kart& kart)
{
    // As the floating kind's: the checks on the host and offline only; the bob restarts and the
    // pickup stays where it stands while it shrinks.
    if (getNetworkRole() != network::kNetworkRoleClient && (state != kStateAvailable || kart.deactivated != 0))
        return;
    // Set before the action below, which reads the kart from here.
    collectingKart = &kart;
    onBeforePickupAction();
    state = kStateCollected;
    // The growth has used up this timer; the shrink must count from zero.
    buttonTimer = 0.0f;
    bobClock = 0.0f;
    taken = 1;
    if (spawnable != nullptr)
        std::memcpy(localTransform, spawnable->getWorldMatrix(), sizeof(localTransform));
    onKartPickupAction();
    // Only the host passes the contact on; offline and client games end here.
    if (getNetworkRole() == network::kNetworkRoleHost && system != nullptr)
        system->sendPickupContact(*this, kart, false);
}

void TeamPickup::updateAvailable(float dt)
{
    if (team == 0)
        return;
    static const TeamPickupValues none;
    const TeamPickupValues& values = system != nullptr ? system->getTeamValues() : none;
    // Repeated every update, so the masks follow a player whose team or viewport changes.
    setTeam(team);
    lifeTimer -= dt;
    // A run-out life takes the same shrinking path as a take, but `taken` stays 0 and onFinish
    // plays the expiry sound.
    if (lifeTimer <= 0.0f) {
        state = kStateCollected;
        buttonTimer = 0.0f;
        bobClock = 0.0f;
        return;
    }
    const float d = PickupPhase::advance(buttonTimer, dt, values.spawnTime > 0.0f ? values.spawnTime : kShortestGrowth);
    bobClock += dt;
    if (bobClock > kBobClockLimit)
        bobClock = 0.0f;
    // Must come before the new scale is worked out: the floating part takes the locked part's
    // previous value.
    floatScale = lockedScale;
    lockedScale = TeamPickupValues::growthScale(d);
    sphereAmount = d;
    showStars(d, true);
    showBody(true);
    // Karts are looked for only at full growth, so a kart dropping the pickup does not meet it
    // while it is still growing.
    if (d >= 1.0f)
        lookForKarts();
}

void TeamPickup::updateCollected(float dt)
{
    static const TeamPickupValues none;
    const TeamPickupValues& values = system != nullptr ? system->getTeamValues() : none;
    const float f = PickupPhase::advance(buttonTimer, dt, values.collectTime);
    if (f < 1.0f) {
        // Shrinks in a straight line, not by the growth curve. At f = 0.25 with multiplier 1.2 the
        // scale is 0.9 and the sphere amount 0.75.
        lockedScale = (1.0f - f) * values.scaleMultiplier;
        sphereAmount = 1.0f - f;
        showStars(1.0f - f, false);
        showBody(false);
        return;
    }
    // The kart may have dropped another pickup since, so its link is cleared only if it still
    // points to this one.
    if (droppingKart != nullptr && droppingKart->powerupHolder.dropped == this)
        droppingKart->powerupHolder.dropped = nullptr;
    collectingKart = nullptr;
    // Finishes the object only while it is spawned, so one that has already left that state is not
    // finished again.
    if (spawnable != nullptr && spawnable->state == SpawnableObjectComponent::kSpawned)
        spawnable->finish();
}

// Decides between reward and trap by the taker's team. Needs collectingKart and a non-zero team;
// otherwise it returns without touching the state.
void TeamPickup::onKartPickupAction()
{
    Kart* kart = collectingKart;
    const Player* player = kart != nullptr ? kart->getPlayer() : nullptr;
    if (player == nullptr || team == 0 || system == nullptr)
        return;
    system->announcePickup(*this, *kart, kPickupTeam, droppingKart != nullptr ? droppingKart->playerSlot : 0);
    float position[3];
    if (teamOf(player) == team) {
        // Counted on each machine that runs the action, while the powerup is given only where the
        // kart is driven.
        system->countTeamReward();
        if (kart->locallyDriven)
            system->givePowerup(*kart);
        if (getEffectPosition(position))
            system->playPickupEffect(position);
    } else if (kart->canBeHit != 0 && !refusesTrap(*kart) && kart->locallyDriven) {
        RaceSystemPowerup* rules = system->owner != nullptr ? system->owner->findSystem<RaceSystemPowerup>() : nullptr;
        PowerupSystem* powerups = rules != nullptr ? rules->getPowerupSystem() : nullptr;
        PowerupUseRequest request;
        // The trapped kart is named as the user of its own bubble trap, not the kart that dropped
        // the pickup.
        request.setUser(kart, kart->playerSlot);
        request.kind = request.displayKind = kPowerupBubbleTrap;
        if (system->owner != nullptr && getEffectPosition(position))
            if (RaceSystemVFXSpawner* effects = system->owner->findSystem<RaceSystemVFXSpawner>())
                effects->spawnEffect(kEnemyTakeEffect, position);
        if (powerups != nullptr)
            powerups->sendPowerupEffect(*kart, request, QeVector4{0.0f, 0.0f, 0.0f, 0.0f});
        system->countTeamTrap();
    }
    // Reached also when an enemy kart could not be trapped: the pickup is used up all the same.
    state = kStateCollected;
}

void TeamPickup::playGameSound(uint32_t cue)
{
    const HudAudioSystem* audio =
        system != nullptr && system->owner != nullptr ? system->owner->findSystem<HudAudioSystem>() : nullptr;
    SoundCueTable* cues = audio != nullptr ? audio->getCueTable() : nullptr;
    if (cues == nullptr)
        return;
    QeSoundEventDescriptionHandle event = cues->getCue(cue);
    // The cue is tested first, so an invalid one does not create a sound object. The object is
    // made once and reused for later cues.
    if (!event.isValid() || (sound.isEmpty() && qeSoundCreateGameObject(&sound) != QE_OK))
        return;
    float position[4] = {};
    // Placed before the event starts, so that the sound begins at the pickup. Without a position
    // the object stays where it last was.
    if (getEffectPosition(position))
        sound.get()->setPosition(position);
    sound.get()->playEvent(event);
}

} // namespace game
