// The Kart component: set-up and tear-down, the resets, the transform listeners and the speed
// readers.
#include "kart/component/Kart.h"
#include "track_data/TrackSurfaceProperties.h"

#include "base/core/QeObjectTypeInfo.h"
#include "base/core/values/QeTypedValue.h"
#include "base/core/values/QeValueType.h"
#include "databases/DatabasesSystem.h"
#include "databases/DriverInfoDatabaseEntry.h"
#include "databases/KartInfoDatabaseEntry.h"
#include "databases/RaceKartClass.h"
#include "engine/systems/world/builder/QeGameObjectBuildContext.h"
#include "engine/systems/world/components/QeComponentFactory.h"
#include "engine/systems/world/objects/QeWorldObjectComponent.h"
#include "engine/systems/world/rendering/QeModelComponent.h"
#include "game_event_structure/Player.h"
#include "game_values/GameValue.h"
#include "game_values/GameValueDivide.h"
#include "kart/animation/KartEvents.h"
#include "kart/component/KartComponentTypes.h"
#include "kart/module/KartGameServices.h"
#include "kart/module/KartMessages.h"
#include "kart/module/KartModule.h"
#include "kart/values/KartGlobalValues.h"
#include "kart/values/KartLabels.h"
#include "kart/values/KartValueBinding.h"
#include "physics/world/queries/QePhysicsRayHit.h"
#include "physics/world/shapes/QePhysicsGeom.h"
#include "physics/world/world/QePhysicsReports.h"
#include "physics/world/world/QePhysicsWorld.h"
#include "track_data/TrackSpace.h"
#include "track_data/TrackVolume.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

namespace game {

using namespace qevo;

const QeObjectTypeInfo Kart::typeInfo("Kart", "Kart", &QeGameComponent::typeInfo);

namespace {

constexpr uint32_t kCopyCatBit = 0x1; // carries one more bit, stored with the player

// An integer or boolean template attribute; `fallback` when absent or of another size.
int32_t readIntAttribute(const QeGameObjectBuildContext& context, const char* name, int32_t fallback)
{
    const QeTypedValue* value = context.scopeChain.find(name);
    if (value == nullptr || value->data() == nullptr)
        return fallback;
    switch (value->type()->size()) {
    case 1:
        // Read as unsigned: a stored byte of 0xFF gives 255, not -1.
        return *static_cast<const uint8_t*>(value->data());
    case 4: {
        int32_t v;
        // Copied bytewise because the attribute's storage is untyped, with no promise of int
        // alignment.
        std::memcpy(&v, value->data(), 4);
        return v;
    }
    default:
        return fallback;
    }
}

// Returns 0 for an attribute that is absent or not 8 bytes wide; initialise treats 0 as no
// material given.
uint64_t readAssetAttribute(const QeGameObjectBuildContext& context, const char* name)
{
    const QeTypedValue* value = context.scopeChain.find(name);
    if (value == nullptr || value->data() == nullptr || value->type()->size() != 8)
        return 0;
    uint64_t id;
    std::memcpy(&id, value->data(), 8);
    return id;
}

// The source must hold a full matrix of floats; nothing here checks its length.
void matrixFromFloats(QeMatrix4* out, const float* m)
{
    std::memcpy(out, m, sizeof(QeMatrix4));
}

// Walks the four rows as 16 floats in a row, so it relies on QeMatrix4 having no padding. Only a
// NaN differs from itself; infinities pass. A build that assumes no NaNs could remove the test.
bool hasNaN(const QeMatrix4& m)
{
    const float* f = &m.row[0].x;
    for (int i = 0; i < 16; ++i) {
        if (f[i] != f[i])
            return true;
    }
    return false;
}

QeGameComponent* findSibling(const QeGameComponent& self, const QeObjectTypeInfo* type)
{
    // A null type is accepted so that a lookup by name, as for "Input" in initialise, can be
    // passed straight in.
    if (type == nullptr || self.parent == nullptr)
        return nullptr;
    return self.parent->findComponent(type);
}

} // namespace

// Sets identity matrices and the back pointers of the parts that refer to their kart. Player,
// handling and body follow in initialise, which also needs the physics world fetched here.
Kart::Kart(KartGameServices* services) : owner(services)
{
    qeMatrixIdentity(&bodyOffset);
    qeMatrixIdentity(&startTransform);
    qeMatrixIdentity(&kartTransform);
    qeMatrixIdentity(&renderTransform);
    qeMatrixIdentity(&lastGroundedTransform);
    audio.kart = this;
    trackProgress.kart = this;
    positionTracker.kart = this;
    physicsWorld = owner != nullptr ? owner->getPhysicsWorld() : nullptr;
    for (float& countdown : opponentCountdown)
        countdown = -1.0f;
}

// Covers a kart destroyed without release. After a release both calls run a second time, so they
// must stay harmless when repeated.
Kart::~Kart()
{
    locomotion.detach();
    physics.destroy();
}

const QeObjectTypeInfo* Kart::getTypeInfo() const
{
    return &typeInfo;
}

// Each cast moves the pointer to that base's own part of the object. Since the result is a void
// pointer, returning plain this could hand the caller the wrong address.
void* Kart::queryInterface(const QeObjectTypeInfo* type)
{
    if (type == &QeITransformListener::typeInfo)
        return static_cast<QeITransformListener*>(this);
    if (type == &IParentTransformListener::typeInfo)
        return static_cast<IParentTransformListener*>(this);
    return nullptr;
}

// Numbers start at 1: 1 is powerupHolder, 10 stateMachine and 11 materialState, while 0 and 12
// give null. The attach, reset and release lists use these numbers and do not test for null, so a
// changed order here must be carried into each of them.
KartBehaviour* Kart::getBehaviour(uint32_t n)
{
    KartBehaviour* const behaviours[kBehaviourCount] = {&powerupHolder,     &hudMarker,  &damage,
                                                        &fuelTank,          &flagHolder, &racingLineBattery,
                                                        &carriedHat,        &tutorialHints, &powerupWarning,
                                                        &stateMachine,      &materialState};
    return n >= 1 && n <= kBehaviourCount ? behaviours[n - 1] : nullptr;
}

static void attachBehaviours(Kart& kart, std::initializer_list<uint32_t> order)
{
    for (uint32_t n : order)
        kart.getBehaviour(n)->attach(kart);
}

static void resetBehaviours(Kart& kart, std::initializer_list<uint32_t> order)
{
    for (uint32_t n : order)
        kart.getBehaviour(n)->reset();
}

static const DatabaseStore* contentStore()
{
    const DatabasesSystem* databases = DatabasesSystem::getInstance();
    return databases != nullptr ? databases->getStore() : nullptr;
}

// The driver's kart, its kart-info entry, and that entry's team key: null when the entry or its
// field is missing, "" when the field has no text.
void Kart::resolveKartInfo(QeGameObjectBuildContext& context, const char** teamKey)
{
    *teamKey = nullptr;
    // Goes from driver index to driver entry, to the first kart name listed there, to that kart's
    // entry. A missing attribute means driver 0. Any break in the chain returns with kartInfoIndex
    // unchanged and no team key.
    const int32_t driverIndex = readIntAttribute(context, "driverIndex", 0);
    const DatabaseStore* store = contentStore();
    if (store == nullptr || driverIndex < 0)
        return;
    const DriverInfoDatabaseEntry* driver = static_cast<const DriverInfoDatabaseEntry*>(
        store->getAt(&DriverInfoDatabaseEntry::typeInfo, uint32_t(driverIndex)));
    if (driver == nullptr || driver->kartNames.isEmpty())
        return;
    const int index = store->indexOf(&KartInfoDatabaseEntry::typeInfo, driver->kartNames[0]);
    if (index < 0)
        return;
    kartInfoIndex = index;
    const KartInfoDatabaseEntry* entry =
        static_cast<const KartInfoDatabaseEntry*>(store->getAt(&KartInfoDatabaseEntry::typeInfo, uint32_t(index)));
    if (entry->teamModifier != nullptr) {
        const char* key = entry->teamModifier->asText();
        *teamKey = key != nullptr ? key : "";
    }
}

// Each stage feeds the next: joining the module gives an index, the index finds the player, the
// player and the kart entry choose modifiers and handling, and the handling goes to locomotion and
// physics before the behaviours attach. A failing base call returns before the kart has joined
// anything.
QEerrno Kart::initialise(QeGameObjectBuildContext& context, QeGameObjectAssetResolver& resolver)
{
    QEerrno err = QeGameComponent::initialise(context, resolver);
    if (err != QE_OK)
        return err;
    // Must come before registerObject below, which registers the kart under this id.
    if (context.objectId != nullptr)
        std::memcpy(instanceId, context.objectId, sizeof(instanceId));

    KartModule* module = owner != nullptr ? owner->getKartModule() : nullptr;
    if (module != nullptr) {
        uint32_t index = KartModule::kNoKart;
        if (module->addKart(this, &index) == QE_OK) {
            owner->registerObject(instanceId, this);
            positionTracker.reset(index);
            // bindPlayer asks the module for the kart's index, so it can only work once addKart
            // has succeeded.
            if (index != KartModule::kNoKart)
                bindPlayer();
        }
    }

    const char* teamKey = nullptr;
    resolveKartInfo(context, &teamKey);
    modelComponent = static_cast<QeModelComponent*>(findSibling(*this, &QeModelComponent::typeInfo));
    skinComponent = static_cast<KartSkinComponent*>(findSibling(*this, &KartSkinComponent::typeInfo));
    // The body material belongs to the model parts set-up; the wheels take theirs here.
    bodyMaterialId = readAssetAttribute(context, "materialUri");
    wheelMaterialId = readAssetAttribute(context, "WheelMaterialURI");
    if (wheelMaterialId != 0)
        setWheelMaterial(modelComponent, wheelMaterialId, false);

    const uint32_t raceMode = owner != nullptr ? owner->getRaceMode() : 0;
    // Without an owner, powerups count as in play and the race mode as 0.
    const bool powerupsInPlay = owner == nullptr || owner->arePowerupsInPlay();
    // A null key means that no entry or field was found. Time trials and races without powerups
    // also leave teamModifierBits as it was.
    if (teamKey != nullptr && powerupsInPlay && raceMode != kRaceModeTimeTrial) {
        const uint32_t bits = teamModifierBitOfKey(teamKey);
        if (bits == kCopyCatBit)
            teamModifierBits = (player != nullptr ? player->copyCatBits : 0) | kCopyCatBit;
        else if (bits != 0)
            teamModifierBits = bits;
    }

    // Any nonzero value selects the AI handling record, whatever kart the driver has.
    spawnedWithAiRecord = readIntAttribute(context, "aiOverride", 0) != 0;
    bindHandlingFromDatabase(spawnedWithAiRecord);
    locomotion.attach(*this, handling);
    // Physics gets the address of handling, which is a member and so lives as long as the kart.
    // The link precedes create, as it does when onBodyMoved builds a new body.
    physics.link(this, &handling, physicsWorld);
    physics.create();
    // The order of the lists is deliberate in shape, not numeric: these five go on before the
    // input is set up, 8, 7 and 9 after it, and 6, 11 and 10 after the contact listener is added.
    attachBehaviours(*this, {1, 2, 3, 4, 5});
    input.kart = this;
    input.inputComponent = findSibling(*this, qeFindTypeInfo("Input"));
    if (player != nullptr && owner != nullptr)
        owner->assignPlayerInput(*this);
    input.idleTime = 0.0f;
    input.enabled = 1;
    attachBehaviours(*this, {8, 7, 9});
    physics.addContactListener(&Kart::onContactReaction, nullptr);
    attachBehaviours(*this, {6, 11, 10});

    // Climbs to the topmost parent. Only a world object there, or a type derived from it, is kept;
    // otherwise worldObject stays unset here and setWorldTransform skips the publishing step.
    QeGameComponent* root = this;
    while (root->parent != nullptr)
        root = root->parent;
    if (root->getTypeInfo()->isA(&QeWorldObjectComponent::typeInfo))
        worldObject = static_cast<QeWorldObjectComponent*>(root);
    idleKickFlagged = 0;
    onPodium = 0;
    takeBlobs();
    // Without an attachment helper the effect set stays idle.
    if (AttachmentHelper* helper = owner != nullptr ? owner->getAttachmentHelper(*this) : nullptr)
        vfx.initialise(*this, module != nullptr ? &module->getParticleEffects() : nullptr, helper);
    return QE_OK;
}

QEerrno Kart::release(QeComponentFactoryList& factories)
{
    // A kart released without leaving the world must not stay behind in the list.
    if (KartModule* module = owner != nullptr ? owner->getKartModule() : nullptr)
        module->removeKart(this);
    // The reverse of the order in which initialise attached these eight. Numbers 10 and 11 are
    // detached further down, after the body is gone, and 6 in onDeactivate.
    for (uint32_t n : {9u, 7u, 8u, 5u, 4u, 3u, 2u, 1u})
        getBehaviour(n)->detach();
    releaseBlobs();
    // The body goes with the kart: left in the world it would report to a freed listener.
    physics.destroy();
    physics.reset();
    locomotion.detach();
    stateMachine.detach();
    materialState.detach();
    // The player may have been given another kart since; clearing without this test would cut that
    // newer link.
    if (player != nullptr && player->getKart() == this)
        player->setKart(nullptr);
    player = nullptr;
    // Valid slots lie below kMaxKarts, so this value stands for no slot.
    playerSlot = kMaxKarts;
    return QeGameComponent::release(factories);
}

QEerrno Kart::onActivate()
{
    // From here the body's steps arrive at onStepped, which moves the kart. A body made later
    // needs the same assignment, as in onBodyMoved.
    if (physics.body != nullptr)
        physics.body->listener = this;
    lifeTime = 0.0f;
    statsTime = 0.0f;
    // The model, made after the kart in its object, has its meshes by now.
    setMaterialInstanceParameters(modelComponent, bodyMaterialId, wheelMaterialId);
    for (float& countdown : opponentCountdown)
        countdown = -1.0f;
    return QE_OK;
}

// Takes the kart out of play but keeps its body, switched off, until release destroys it. Release
// removes the kart from the module again, so removeKart must accept a kart no longer in the list.
QEerrno Kart::onDeactivate()
{
    racingLineBattery.detach();
    if (physics.body != nullptr)
        physics.body->setActive(false);
    if (KartModule* module = owner != nullptr ? owner->getKartModule() : nullptr)
        module->removeKart(this);
    return QE_OK;
}

static QeVector4 unitOf(const QeVector4& v)
{
    const float length = std::sqrt(qeVec3Dot(v, v));
    // A zero vector comes back as zero instead of dividing by its length.
    return length > 0.0f ? QeVector4{v.x / length, v.y / length, v.z / length, 0.0f} : QeVector4{};
}

// The body matrix that puts the kart at `transform` (kart = bodyOffset x body).
static void bodyMatrixFor(const Kart& kart, const QeMatrix4& transform, QeMatrix4* out)
{
    QeMatrix4 inverse;
    // Since kart = bodyOffset x body, the body is the offset's inverse times the kart, which
    // onBodyMoved undoes. An offset that cannot be inverted is ignored and the body put at the
    // kart's own transform.
    if (qeMatrixInverse(&inverse, kart.bodyOffset))
        qeMatrixMultiply(out, inverse, transform);
    else
        *out = transform;
}

// Handles a move made from outside: the new matrix goes back through the offset into the physics
// body, so the next step starts from there. kartTransform is not written here but in
// setWorldTransform.
void Kart::onTransformChanged(const float* worldMatrix)
{
    QeMatrix4 m;
    matrixFromFloats(&m, worldMatrix);
    // Only the first transform becomes the start that resetToStart returns to; later moves leave
    // it alone.
    if (firstTransformPending != 0) {
        startTransform = m;
        lastGroundedTransform = m; // a respawn before the first save puts the kart back here
        firstTransformPending = 0;
    }
    QeMatrix4 bodyMatrix;
    bodyMatrixFor(*this, m, &bodyMatrix);
    physics.setBodyMatrix(bodyMatrix);
    renderTransform = m;
}

void Kart::onStepped(QePhysicsBody*)
{
    onBodyMoved();
}

// Turns the body's matrix into the kart's and publishes it. A body matrix with a NaN is kept from
// setWorldTransform, where it would spread to the world object; the body is rebuilt and the kart
// placed afresh instead.
void Kart::onBodyMoved()
{
    QeMatrix4 bodyMatrix;
    physics.getBodyMatrix(&bodyMatrix);
    if (hasNaN(bodyMatrix)) {
        // The old body goes first: it cannot be moved back into a sane state.
        physics.destroy();
        physics.reset();
        physics.link(this, &handling, physicsWorld);
        // Creation can fail, so the listener is set only on a real body. Without it the new body's
        // steps would not reach the kart.
        if (physics.create() != nullptr)
            physics.body->listener = this;
        placeAtRespawnPoint();
        return;
    }
    QeMatrix4 transform;
    qeMatrixMultiply(&transform, bodyOffset, bodyMatrix);
    setWorldTransform(transform);
}

// Gathers the motion of whatever carries a kart simulated here. The amounts are added, not stored,
// so several changes build up in locomotion, and carriedMotion marks that there is something to
// use.
void Kart::onParentTransformChanged(const QeMatrix4& previous, const QeMatrix4& current)
{
    if (!locallyDriven)
        return;
    locomotion.carriedTranslation =
        qeVec4Add(locomotion.carriedTranslation, qeVec4Subtract(current.row[3], previous.row[3]));
    const QeVector4 turnY = qeVec3Cross(previous.row[1], qeVec4Subtract(current.row[1], previous.row[1]));
    // The cross product of an old axis with its change gives the turn as a vector. A turn of 0.1
    // rad about the parent's Y leaves row 1 unchanged, and row 2 yields a vector along Y of length
    // sin 0.1, about 0.0998.
    const QeVector4 turnZ = qeVec3Cross(previous.row[2], qeVec4Subtract(current.row[2], previous.row[2]));
    locomotion.carriedRotation = qeVec4Add(locomotion.carriedRotation, qeVec4Add(turnY, turnZ));
    locomotion.carriedMotion = 1;
}

// kartTransform keeps what the physics gave, while renderTransform is what the world object shows.
// The two differ only for a locally driven kart, and only in rotation, as the position row is
// shared.
void Kart::setWorldTransform(const QeMatrix4& transform)
{
    kartTransform = transform;
    renderTransform = transform;
    if (locallyDriven) {
        // Shown tilted to the suspension's up, heading with the body.
        const QeVector4 side = unitOf(qeVec3Cross(suspensionUp, transform.row[2]));
        // Rebuilds three perpendicular axes from the up vector. With up (0,1,0) and heading
        // (0,0,1), side is (1,0,0), forward is (0,0,1) again and the kart stands level.
        const QeVector4 forward = unitOf(qeVec3Cross(side, suspensionUp));
        renderTransform.row[0] = side;
        renderTransform.row[1] = unitOf(qeVec3Cross(forward, side));
        renderTransform.row[2] = forward;
    }
    if (worldObject != nullptr)
        worldObject->setWorldMatrix(&renderTransform.row[0].x, static_cast<QeITransformListener*>(this));
}

// Ends rides, boosts and suppression, resets physics and locomotion, then puts body and kart at
// the given transform. The resets run first and the placing last, so the new position is what
// remains. silent leaves out the message, as both restart paths do.
void Kart::resetForRace(const QeMatrix4& transform, bool silent)
{
    onPodium = 0;
    clearSplineRide(); // a placed kart leaves any ride it was on
    rocketRide = 0;
    onTrackObject = 0;
    suppressCount = 0;
    hitReactionRemaining = -1.0f;
    boostKind = 0;
    boostRemaining = 0.0f;
    boostElapsed = 0.0f;
    physics.reset();
    locomotion.reset();
    QeMatrix4 bodyMatrix;
    bodyMatrixFor(*this, transform, &bodyMatrix);
    physics.setBodyMatrix(bodyMatrix);
    setWorldTransform(transform);
    // Counts modulo 4, so 3 is followed by 0; compare it for change, not for size.
    resetCount = (resetCount + 1) & 3;
    if (!silent)
        kartSendMessage(*this, "KARTRESETTRIGGERED");
}

// A time trial restarts the kart where it stands, while any other mode sends it back to its start
// transform through resetToStart.
void Kart::resetForRestart()
{
    rocketRide = 0;
    trackProgress.reset();
    KartModule* kartModule = owner != nullptr ? owner->getKartModule() : nullptr;
    positionTracker.reset(kartModule != nullptr ? kartModule->indexOfKart(this) : KartModule::kNoKart);
    resetBehaviours(*this, {3, 1, 2, 3, 4, 5, 7});
    shielded = 0;
    const uint32_t raceMode = owner != nullptr ? owner->getRaceMode() : 0;
    if (raceMode == kRaceModeTimeTrial) {
        // The world object's matrix is preferred as the current place; kartTransform serves when
        // there is no world object.
        QeMatrix4 current = kartTransform;
        if (worldObject != nullptr)
            matrixFromFloats(&current, worldObject->worldMatrix);
        resetForRace(current, true);
        carriedHat.reset();
    } else {
        racingLineBattery.reset();
        physics.reset();
        resetToStart();
    }
    if (inBubble != 0) {
        // Cleared together so that a bubble from before the restart neither holds nor shows.
        inBubble = 0;
        bubbleShown = 0;
    }
}

void Kart::resetToStart()
{
    if (suppressCount != 0)
        --suppressCount;
    if (owner != nullptr) {
        KartModule* module = owner->getKartModule();
        kartSendForceVisibility(*this, module != nullptr ? module->indexOfKart(this) : KartModule::kNoKart, true);
    }
    justRestarted = 1;
    idleFromNetwork = 0;
    idleReported = 0;
    stateMachine.reset();
    materialState.reset();
    // Set after the reset, so the default material is chosen from a clean material state.
    materialState.setMaterial(KartMaterialState::kDefault);
    // startTransform holds the first transform the kart received; before any arrived it is the
    // identity from the constructor.
    resetForRace(startTransform, true);
    resetBehaviours(*this, {7, 6});
    audio.reset();
    locomotion.frozen = 0;
    damage.reset();
}

void Kart::bindPlayer()
{
    KartModule* module = owner != nullptr ? owner->getKartModule() : nullptr;
    const uint32_t index = module != nullptr ? module->indexOfKart(this) : KartModule::kNoKart;
    // A kart not in the module's list keeps the binding it has. Past this test owner cannot be
    // null either, since a valid index needs a module and the module came from the owner.
    if (index == KartModule::kNoKart)
        return;
    Player* found = nullptr;
    for (uint32_t slot = 0; slot < kMaxKarts; ++slot) {
        Player* candidate = owner->getPlayerSlot(slot);
        // The search runs through every slot, so if two players name the same kart index the last
        // one wins, and playerSlot goes with it.
        if (candidate != nullptr && candidate->assignedKartIndex == index) {
            found = candidate;
            playerSlot = slot;
        }
    }
    player = found;
    if (found != nullptr)
        found->setKart(this);
}

// Raises and drops nest: two raises need two drops before the count is 0 again. A drop too many is
// ignored, so the count does not pass below zero.
void Kart::changeSuppressCount(bool decrement)
{
    if (!decrement)
        ++suppressCount;
    else if (suppressCount > 0)
        --suppressCount;
}

void Kart::resetPodiumDisplay()
{
    displayAltered = false;
    for (float& scale : displayScales)
        scale = 1.0f;
}

void Kart::requestCatchUp(float value)
{
    catchUpRequest = kCatchUpRequestWord;
    // The strongest request wins: 0.3 followed by 0.2 stays 0.3. fmax also ignores a NaN when the
    // other value is a number.
    catchUpValue = std::fmax(catchUpValue, value);
}

void Kart::setWheelMaterial(QeModelComponent* model, uint64_t material, bool flag)
{
    // Callers pass the result of a component search, which may be null; the kart then keeps
    // running without a wheel material.
    if (model == nullptr)
        return;
    for (const char* part : kKartWheelParts)
        model->setPartMaterial(model->findPart(part), material, flag);
}

void setMaterialParameter(QeModelComponent* model, const char* name, const QeVector4* values, uint32_t count)
{
    if (model != nullptr)
        model->setParameter(model->findParameter(name), values, count);
}

// Rewrites the report from this kart's side, hands it to the contact listeners, and then chooses
// the sound by what was hit.
void Kart::onBodyContact(const QePhysicsContactReport& report, float value, int)
{
    // The report's normal runs from B towards A; a kart that is B turns it round.
    const bool kartIsA = KartPhysics::kartOfGeometry(report.geomA) == this;
    KartContactInfo contact;
    contact.other = kartIsA ? report.geomB : report.geomA;
    contact.point = report.point;
    // Listeners get a normal that points towards this kart on either side of the pair: a report of
    // (0,1,0) with the kart as B arrives as (0,-1,0).
    contact.normal = kartIsA ? report.normal : QeVector4{-report.normal.x, -report.normal.y, -report.normal.z, 0.0f};
    contact.otherUserData = contact.other != nullptr ? contact.other->userData : nullptr;
    contact.impulse = report.impulse;
    contact.value = value;
    // A listener may remove itself; each slot is read as the walk reaches it.
    for (const KartPhysics::Slot& slot : physics.contactListeners) {
        if (slot.function != nullptr)
            slot.function(*this, slot.data, contact);
    }
    // Contact sounds. Walls (surfaces a kart cannot drive on) sound as objects with collision
    // sounds of their own, without the terrain message.
    const TrackSurfaceProperties* surface = componentDataOf(contact.other);
    // Geometry without surface data, such as a plain object, takes the other branch along with
    // driveable ground; only a surface marked as not driveable sounds as a wall.
    if (surface != nullptr && !surface->driveable)
        audio.onBodyContact(nullptr, KartAudio::wallEvent(true), KartAudio::wallEvent(false), true);
    else
        audio.onBodyContact(KartPhysics::kartOfGeometry(contact.other), 0, 0, true);
}

// Sets the transform down on the ground below it: takes the track's up direction, casts a ray
// against it and aligns the axes to the surface that was hit. With no hit, t stays exactly as it
// came in.
void Kart::snapTransformToGround(QeMatrix4& t)
{
    // The transform's own up serves where no track volume is found.
    QeVector4 up = t.row[1];
    const TrackSpace* space = owner != nullptr ? owner->getTrackSpace() : nullptr;
    TrackVolume* hint = trackProgress.volume != nullptr ? trackProgress.volume : trackProgress.previousVolume;
    const QeVector4 position = QeVector4{t.row[3].x, t.row[3].y, t.row[3].z, 1.0f};
    if (TrackVolume* volume = space != nullptr ? space->findVolumeAt(position, hint, false) : nullptr) {
        float u = volume->getFraction(t);
        // Beyond either end of the volume the nearer end's frame is used: a fraction of 1.2
        // becomes 1 and -0.1 becomes 0.
        u = u < 0.0f ? 0.0f : (u > 1.0f ? 1.0f : u);
        QeMatrix4 frame;
        qeMatrixLerp(&frame, volume->getStartTransform(), volume->getEndTransform(), u);
        up = frame.row[1];
    }
    // Casts 40 units along the track's down, not the world's, so that banked or steep track is
    // still met.
    const QeVector4 end = qeVec4AddPoint(position, qeVec4Scale(up, -40.0f));
    QePhysicsRayHit hit;
    if (!QePhysicsWorld::rayCastStatic(position, end, &hit) || hit.geometry == nullptr)
        return;
    const QeVector4 n = hit.normal;
    // Crossing the surface normal with the old forward axis keeps the heading and changes only
    // pitch and roll.
    const QeVector4 side = unitOf(qeVec3Cross(n, t.row[2]));
    const QeVector4 forward = unitOf(qeVec3Cross(side, n));
    const QeVector4 newUp = unitOf(qeVec3Cross(forward, side));
    const float lift = KartPhysics::setDownHeight();
    t.row[0] = side;
    t.row[1] = newUp;
    t.row[2] = forward;
    // Raised along the normal, not the world's Y, so the clearance is the same on a slope. A hit
    // at height 5 on flat ground with a lift of 0.5 puts the kart at 5.5.
    t.row[3] = QeVector4{hit.point.x + n.x * lift, hit.point.y + n.y * lift, hit.point.z + n.z * lift, 1.0f};
}

// The AI record is chosen by its fixed name; otherwise the name comes from the entry that
// resolveKartInfo found, so that must have run first. The player and the race's kart class go into
// the binding too.
void Kart::bindHandlingFromDatabase(bool useAiRecord)
{
    const char* name = "";
    if (useAiRecord) {
        name = "AI";
    } else if (const DatabaseStore* store = contentStore()) {
        const KartInfoDatabaseEntry* entry = kartInfoIndex >= 0
            ? static_cast<const KartInfoDatabaseEntry*>(store->getAt(&KartInfoDatabaseEntry::typeInfo, uint32_t(kartInfoIndex)))
            : nullptr;
        if (entry != nullptr && entry->name != nullptr && entry->name->asText() != nullptr)
            name = entry->name->asText();
    }
    handling.bind(player, raceKartClass(), name);
}

float Kart::getBoostedTopSpeed() const
{
    // The modifier is a factor on the top speed: 20 with a factor of 1.25 gives 25.
    return handling.getTopSpeed() * kartValueFloat(kartGlobalValues().getModifier(KART_MODIFIER_BOOST_MEDIUM).maxSpeed);
}

static float bodySpeed(const KartPhysics& physics)
{
    const QeVector4& v = physics.linearVelocity;
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

static float clampUnit(float f)
{
    return f < 0.0f ? 0.0f : (f > 1.0f ? 1.0f : f);
}

// Signed, negative in reverse. A kart driven here gives only its speed along its own forward axis,
// so sideways sliding does not count; any other gives the full length of its velocity, signed by
// isReversing.
float Kart::getSpeed() const
{
    if (locallyDriven)
        return locomotion.localVelocity.z;
    const float speed = bodySpeed(physics);
    return isReversing() ? -speed : speed;
}

// Has no sign. A kart driven here is held to 1 at most, while any other may pass it: 24 at a top
// speed of 20 gives 1 for the first and 1.2 for the second.
float Kart::getSpeedFraction() const
{
    const float top = handling.getTopSpeed();
    if (locallyDriven)
        return clampUnit(divideByTuning(std::fabs(getSpeed()), top));
    return divideByTuning(bodySpeed(physics), top);
}

float Kart::getDirectionalSpeedFraction() const
{
    // Reversing is measured against its own limit, made positive first: a speed of -5 with a
    // backward maximum of -10 gives 0.5, not 5 over the forward top speed.
    const float limit = isReversing() ? std::fabs(handling.getMaximumSpeedBackwards()) : handling.getTopSpeed();
    const float fraction = divideByTuning(std::fabs(getSpeed()), limit);
    return locallyDriven ? clampUnit(fraction) : fraction;
}

float Kart::getForwardSpeedFraction() const
{
    const float top = handling.getTopSpeed();
    // The signed speed goes into the clamp, so a kart driven here reads 0 while reversing: -5 over
    // 20 is -0.25, cut to 0.
    if (locallyDriven)
        return clampUnit(divideByTuning(getSpeed(), top));
    return divideByTuning(bodySpeed(physics), top);
}

void Kart::setExternalVelocity(const QeVector4& v)
{
    // Replaces the velocity instead of adding to it, and clears w whatever the caller passed.
    locomotion.worldVelocity = QeVector4{v.x, v.y, v.z, 0.0f};
}

void Kart::applyMoverSlow()
{
    // Only lengthens: a hazard with more time left keeps it, and repeated contact does not add up.
    if (hazardTime < kMoverSlowTime)
        hazardTime = kMoverSlowTime;
}

// Sends the kart straight away from the shape's centre in the horizontal plane. With offsets 3 and
// 4 the length is 5, so a strength of 10 gives the velocity (6, 0, 8).
void Kart::pushBackFromMover(const QeVector4& shapeCentre, float strength)
{
    QeMatrix4 body;
    getBodyTransform(&body);
    const float dx = body.row[3].x - shapeCentre.x;
    const float dz = body.row[3].z - shapeCentre.z;
    const float length = std::sqrt(dx * dx + dz * dz);
    // Written as negated comparisons so that a NaN also returns here. A kart exactly over the
    // centre has no direction to be pushed in and keeps its velocity.
    if (!(length > 0.0f) || !(strength > 0.0f))
        return;
    setExternalVelocity(QeVector4{dx / length * strength, 0.0f, dz / length * strength, 0.0f});
}

} // namespace game
