// The chase camera component: its logic stack, its target and the view it writes.
#include "gameplay/cameras/CameraChaseComponent.h"

#include "base/core/QeObjectTypeInfo.h"
#include "base/core/QeTrace.h"
#include "engine/systems/camera/QeCameraLookAt.h"
#include "engine/systems/camera/QeCameraView.h"
#include "engine/systems/world/objects/QeWorldObjectComponent.h"
#include "engine/systems/world/objects/QeWorldObjectList.h"
#include "game_event_structure/Player.h"
#include "game_event_structure/PlayerRaceData.h"
#include "game_values/GameValue.h"
#include "gameplay/cameras/CameraMaths.h"
#include "gameplay/cameras/CameraSystemModule.h"
#include "kart/component/Kart.h"

#include <cmath>
#include <cstring>

namespace game {

using qevo::QeMatrix4;
using qevo::QeQuaternion;
using qevo::QeVector4;

// Builds one camera view per update from a stack of camera logics. Slot 0 holds the chase logic
// and later slots hold overlays; update runs them from the bottom up, each easing the accumulated
// rotation, position and field of view towards its own, and writeView turns the result into the
// view and the component's own pose. The slots are filled without gaps, which the searches and the
// update loop rely on to find the end. The target is set apart from the stack, and readTarget
// gathers its state into a ChaseTarget.
const qevo::QeObjectTypeInfo CameraChaseComponent::typeInfo("CameraChase", "CameraChaseComponent",
                                                            &qevo::QeCameraBehaviourComponent::typeInfo);

namespace {

constexpr float kAtOnce = 9.99999968e37f; // a rate that completes any blend in one frame
constexpr float kPi = 3.1415927f;

// Built-in field-of-view factors of the layouts: one view, the two two-view splits, four views.
constexpr float kLayoutFactors[4] = {1.0f, 0.824999988f, 1.0f, 0.899999976f};
// Indexed by the split layout minus one, while kLayoutFactors is indexed by the layout itself:
// layout 3 is entry 2 here and entry 3 there.
const char* const kSplitFovNames[3] = {"camera.SplitScreen.fov_2h", "camera.SplitScreen.fov_2v",
                                       "camera.SplitScreen.fov_4"};

// Turns a blend length into progress per second: 0.5 s gives 2, so a frame of 0.1 s moves the
// blend by 0.2. Zero is handled apart to avoid the division.
float rateFor(float seconds)
{
    return seconds == 0.0f ? kAtOnce : 1.0f / seconds;
}

} // namespace

CameraChaseComponent::CameraChaseComponent()
{
    qevo::qeMatrixIdentity(&pose);
}

const qevo::QeObjectTypeInfo* CameraChaseComponent::getTypeInfo() const
{
    return &typeInfo;
}

qevo::QEerrno CameraChaseComponent::initialise(qevo::QeGameObjectBuildContext& context,
                                               qevo::QeGameObjectAssetResolver& resolver)
{
    const qevo::QEerrno err = QeCameraBehaviourComponent::initialise(context, resolver);
    if (err != qevo::QE_OK)
        return err;
    // The values are loaded before addLogic because that call activates the logic. With a blend-in
    // of 0 the chase camera starts fully shown.
    chase.loadValues();
    addLogic(&chase, 0.0f, kBlendOutAsIn);
    resolveSplitScreenValues();
    return qevo::QE_OK;
}

void CameraChaseComponent::resolveSplitScreenValues()
{
    revertSplitScreenFov = getGameValue("camera.SplitScreen.revertToPreviousSplitScreenData");
    // The value pointers are kept for layoutFactor to read later. Clearing the traced flags lets a
    // missing value be reported once more after each resolve.
    for (uint32_t i = 0; i < 3; ++i) {
        splitFov[i] = getGameValue(kSplitFovNames[i]);
        splitFovTraced[i] = false;
    }
}

void CameraChaseComponent::addLogic(CameraLogicBase* logic, float blendIn, float blendOut)
{
    uint32_t i = 0;
    while (i < kSlots && slots[i].logic != nullptr)
        ++i;
    // A full stack, a null logic or one that is already on top is ignored without an error. Only
    // the top is compared, so a logic lower down can be added again.
    if (i == kSlots || logic == nullptr || (i > 0 && slots[i - 1].logic == logic))
        return;
    Slot& slot = slots[i];
    slot.logic = logic;
    slot.target = 1.0f;
    slot.inRate = rateFor(blendIn);
    slot.progress = blendIn == 0.0f ? 1.0f : 0.0f;
    // Resolved before the rate is computed, so the marker value itself never reaches rateFor.
    if (blendOut == kBlendOutAsIn)
        blendOut = blendIn;
    slot.outRate = rateFor(blendOut);
    // A logic that hides at once also shows at once, whatever its blend-in.
    if (blendOut == 0.0f)
        slot.progress = 1.0f;
    logic->activate(this);
}

void CameraChaseComponent::resetLogics()
{
    for (const Slot& slot : slots)
        if (slot.logic != nullptr)
            slot.logic->onTargetReset();
}

void CameraChaseComponent::dropOverlayLogics()
{
    // Starts at 1 to keep the chase logic. The overlays vanish at once, and their fields are reset
    // here directly instead of through deactivate.
    for (uint32_t i = 1; i < kSlots; ++i) {
        if (CameraLogicBase* logic = slots[i].logic) {
            logic->camera = nullptr;
            logic->wasRunning = 0;
            logic->running = 0;
        }
        slots[i] = Slot{};
    }
}

void CameraChaseComponent::removeLogic(CameraLogicBase* logic)
{
    // Slot 0 is left out, so the chase logic cannot be removed this way. The overlay is cut
    // without a blend-out; to fade, a logic returns false from its own update.
    for (uint32_t i = 1; i < kSlots; ++i) {
        if (logic != nullptr && slots[i].logic == logic) {
            logic->deactivate();
            removeSlot(i);
            return;
        }
    }
}

void CameraChaseComponent::setTargetObject(qevo::QeWorldObjectComponent* object, const uint8_t id[16])
{
    targetObject = object;
    if (object != nullptr && id != nullptr)
        std::memcpy(targetId, id, sizeof(targetId));
    else
        std::memset(targetId, 0, sizeof(targetId));
}

void CameraChaseComponent::setTargetById(const uint8_t id[16])
{
    // An unchanged id skips the lookup. A failed lookup clears the stored id, so asking again for
    // the same nonzero id searches again and can find an object that appears later.
    if (std::memcmp(id, targetId, sizeof(targetId)) == 0)
        return;
    qevo::QeWorldObjectRecord* record = system != nullptr ? system->findWorldObject(id) : nullptr;
    qevo::QeGameComponent* root = record != nullptr ? record->root : nullptr;
    // The root is held as a plain component, so its type is checked before the static_cast below.
    if (root == nullptr || !root->getTypeInfo()->isA(&qevo::QeWorldObjectComponent::typeInfo)) {
        setTargetObject(nullptr, nullptr);
        return;
    }
    setTargetObject(static_cast<qevo::QeWorldObjectComponent*>(root), id);
}

bool CameraChaseComponent::getTargetMatrix(QeMatrix4* out) const
{
    if (targetObject == nullptr)
        return false;
    ChaseTarget target;
    readTarget(&target);
    *out = target.pose;
    return true;
}

void CameraChaseComponent::readTarget(ChaseTarget* out) const
{
    *out = ChaseTarget();
    if (targetObject == nullptr)
        return;
    // The world matrix serves for targets of every kind. For a kart it is then replaced by the
    // visual transform, while other objects return with the remaining fields at their defaults.
    std::memcpy(&out->pose, targetObject->worldMatrix, sizeof(out->pose));
    const qevo::QeGameComponent* component = targetObject->findComponent(&Kart::typeInfo);
    if (component == nullptr)
        return;
    const Kart& kart = *static_cast<const Kart*>(component);
    kart.getVisualTransform(&out->pose);
    out->isKart = true;
    out->speedRatio = kart.getForwardSpeedFraction();
    out->relativeSpeed = out->speedRatio;
    out->onPathSpline = kart.splineJump != 0;
    out->avoidance = !out->onPathSpline && kart.teleporting == 0;
    out->ridingRocket = kart.bottleRocket != nullptr || kart.rocketRide != 0;
    out->airborne = kart.physics.groundState != 0;
    out->gear = kart.locomotion.getGear();
    out->eliminated = kart.deactivated != 0;
    out->boostKinds = kart.boostKind & ChaseTarget::eBoostKinds;
    if (out->boostKinds != 0) {
        // The kart counts elapsed time up and remaining time down: their sum is the boost's length.
        out->boostDuration = kart.boostElapsed + kart.boostRemaining;
        out->boostStarted = kart.boostFirstFrame != 0;
    }
}

// Eases slot n's logic into the accumulated camera and moves its blend; true when the slot
// now holds another logic (this one left or was dropped) and must be processed again.
bool CameraChaseComponent::blendSlot(uint32_t n, float dt, QeQuaternion* rotation, QeVector4* position,
                                     float* fieldOfView)
{
    Slot& slot = slots[n];
    CameraLogicBase& logic = *slot.logic;
    // A cosine ease: progress 0, 0.25, 0.5 and 1 give weights of about 0, 0.15, 0.5 and 1. It uses
    // the progress from before this frame's step, so an overlay starting at 0 adds nothing in its
    // first frame.
    const float weight = 1.0f - (std::cos(kPi * slot.progress) + 1.0f) * 0.5f;
    // A logic ends itself by returning false. The target then stays at 0, so the blend-out
    // continues even if a later update returns true.
    if (!logic.update(dt))
        slot.target = 0.0f;
    const QeQuaternion logicRotation = qevo::qeQuaternionFromRotationRows(logic.pose);
    const QeVector4& logicPosition = logic.pose.row[3];
    // At full weight the logic replaces whatever lies beneath. This is also how the chase logic in
    // slot 0 overwrites the placeholder start values that update passes in.
    if (weight < 1.0f) {
        *rotation = cameraSlerp(*rotation, logicRotation, weight);
        *position = QeVector4{position->x + (logicPosition.x - position->x) * weight,
                              position->y + (logicPosition.y - position->y) * weight,
                              position->z + (logicPosition.z - position->z) * weight, 0.0f};
        *fieldOfView += (logic.fov - *fieldOfView) * weight;
    } else {
        *rotation = logicRotation;
        *position = QeVector4{logicPosition.x, logicPosition.y, logicPosition.z, 0.0f};
        *fieldOfView = logic.fov;
    }
    // Clamping makes progress land exactly on its target, which the tests for 0 and 1 below depend
    // on: 0.95 with a rate of 2 and a frame of 0.1 s would be 1.15 and becomes 1.
    if (slot.progress < slot.target)
        slot.progress = std::fmin(slot.target, slot.progress + slot.inRate * dt);
    else if (slot.progress > slot.target)
        slot.progress = std::fmax(slot.target, slot.progress - slot.outRate * dt);
    if (slot.progress <= 0.0f) {
        logic.deactivate();
        removeSlot(n);
        return true;
    }
    // A fully blended overlay hides the one beneath it for good; the chase logic is never dropped.
    if (slot.progress == 1.0f && n >= 2) {
        removeSlot(n - 1);
        return true;
    }
    return false;
}

void CameraChaseComponent::removeSlot(uint32_t n)
{
    // Moving the later slots down keeps the stack free of gaps. The last slot is cleared because
    // the shift leaves a copy of it behind.
    for (uint32_t i = n; i + 1 < kSlots; ++i)
        slots[i] = slots[i + 1];
    slots[kSlots - 1] = Slot{};
}

float CameraChaseComponent::layoutFactor() const
{
    if (splitLayout < 1 || splitLayout > 3)
        return 1.0f;
    // The revert switch selects the built-in factors over the tuning values, and it is read on
    // each call, so a change takes effect at the next view written.
    const bool revert = revertSplitScreenFov != nullptr && revertSplitScreenFov->asBool();
    if (revert)
        return kLayoutFactors[splitLayout];
    const uint32_t split = splitLayout - 1;
    const GameValue* factor = splitFov[split];
    if (factor != nullptr && factor->getPayload() != nullptr)
        return factor->asFloat();
    // This runs for each view written, so the flag limits the message to one per layout until the
    // values are resolved again.
    if (!splitFovTraced[split]) {
        splitFovTraced[split] = true;
        qevo::qeTraceChannel("GAME", "CameraChase: no value \"%s\"; the field of view is kept\n", kSplitFovNames[split]);
    }
    return 1.0f;
}

void CameraChaseComponent::writeView(const QeQuaternion& rotation, const QeVector4& position, float fieldOfView,
                                     qevo::QeCameraView* view)
{
    view->position = position;
    view->orientation = rotation;
    cameraRowsFromQuaternion(rotation, &pose);
    pose.row[3] = QeVector4{position.x, position.y, position.z, 1.0f};
    fov = layoutFactor() * fieldOfView;
    // Taken before width is overwritten, so the view keeps its proportions. A view without a width
    // yet gets 0.5625, which is 9/16.
    const float ratio = view->width != 0.0f ? view->height / view->width : 0.5625f;
    // The field of view is horizontal and in degrees. At 90 the half-angle tangent is 1, so a
    // distance difference of 10 gives a width of 20 and, at a ratio of 0.5625, a height of 11.25.
    view->width = 2.0f * std::tan(fov * kPi / 180.0f * 0.5f) * (view->distanceA - view->distanceB);
    view->height = view->width * ratio;
}

qevo::QEerrno CameraChaseComponent::update(double elapsedSeconds, qevo::QeCameraView* view)
{
    const float dt = float(elapsedSeconds);
    // The chase logic must be at the bottom before blending, since it gives the overlays something
    // to blend from. Any other logic found in slot 0 is replaced by it.
    if (slots[0].logic == nullptr)
        addLogic(&chase, 0.0f, kBlendOutAsIn);
    else if (slots[0].logic != &chase) {
        slots[0].logic = &chase;
        chase.activate(this);
    }
    // The driver's look-back button steers the view while the driver races; after the finish,
    // and for karts nobody here drives, the post-event cameras choose.
    if (targetObject != nullptr)
        if (const qevo::QeGameComponent* component = targetObject->findComponent(&Kart::typeInfo)) {
            const Kart& kart = *static_cast<const Kart*>(component);
            const Player* player = kart.getPlayer();
            const bool finished = player != nullptr && player->raceData != nullptr && player->raceData->finished != 0;
            // In the other cases lookingBehind is left as it was, so a value set elsewhere
            // survives this update.
            if (kart.isLocalHuman() && !finished)
                lookingBehind = kart.input.lookBehind != 0;
        }
    QeQuaternion rotation{0.0f, 0.0f, 0.0f, 1.0f};
    QeVector4 position{0.0f, 0.0f, 0.0f, 0.0f};
    float fieldOfView = 0.0f;
    for (uint32_t n = 0; n < kSlots && slots[n].logic != nullptr;) {
        // The index advances only when the slot keeps its logic. Each true result has removed a
        // slot, so the loop still ends.
        if (!blendSlot(n, dt, &rotation, &position, &fieldOfView))
            ++n;
    }
    // Without a view the logics and blends have still advanced, but pose and fov keep their
    // earlier values.
    if (view != nullptr)
        writeView(rotation, position, fieldOfView, view);
    return qevo::QE_OK;
}

} // namespace game
