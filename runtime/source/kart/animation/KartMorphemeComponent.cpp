// The bone lists hold every bone below each bone in one flat array: a bone is listed under its
// parent and every further ancestor, in rig order, so each list has parents before children and
// a pose change can walk it once.
#include "kart/animation/KartMorphemeComponent.h"

#include "animation/AnimPoseOps.h"
#include "animation/GenericMorphemeComponent.h"
#include "base/core/QeObjectTypeInfo.h"
#include "base/core/maths/QeTransform.h"
#include "base/core/text/QeString.h"
#include "engine/systems/morpheme/QeMorphemeComponent.h"
#include "engine/systems/world/builder/QeGameObjectBuildContext.h"
#include "engine/systems/world/components/QeGameComponentHierarchy.h"
#include "engine/systems/world/objects/QeWorldObjectComponent.h"
#include "engine/systems/world/rendering/QeModelComponent.h"
#include "game_event_structure/Player.h"
#include "kart/component/Kart.h"
#include "kart/module/KartGameServices.h"
#include "renderer/device/debug/QeDebugDraw.h"
#include "renderer/device/debug/QeDebugDrawContext.h"
#include "renderer/scene/models/QeRnSkeleton.h"

#include <cstring>

namespace game {

using namespace qevo;

// Connects an object's animation network to the kart code. Initialise finds the sibling components
// and the root, and onActivate then builds the bone lists from the pose's skeleton, which the
// later pose changes rely on. Each update decides through the animation's update flags whether the
// network steps, unless the network has been switched off. The driver calls go to a second
// network, set from outside, and the debug drawing reads the same pose as the bone functions.
const QeObjectTypeInfo KartMorphemeComponent::typeInfo("KartMorpComp", "KartMorphemeComponent", &QeGameComponent::typeInfo);

static const char kDrawGroup[] = "kart_driver";

KartMorphemeComponent::KartMorphemeComponent(QeIAllocPool& owner, KartGameServices* gameServices)
    : pool(owner), services(gameServices), bones(owner)
{
}

KartModule* KartMorphemeComponent::getKartModule() const
{
    return services != nullptr ? services->getKartModule() : nullptr;
}

KartMorphemeComponent::~KartMorphemeComponent() = default;

const QeObjectTypeInfo* KartMorphemeComponent::getTypeInfo() const
{
    return &typeInfo;
}

void KartMorphemeComponent::setObjectName(const char* name)
{
    // Clearing all 17 bytes first keeps the name terminated, because strncpy adds no zero when the
    // source has 16 characters or more. The zero padding is also what isFaceNetwork compares
    // against.
    memset(objectName, 0, sizeof objectName);
    if (name != nullptr)
        strncpy(objectName, name, 16);
}

QEerrno KartMorphemeComponent::initialise(QeGameObjectBuildContext& context, QeGameObjectAssetResolver& resolver)
{
    const QEerrno err = QeGameComponent::initialise(context, resolver);
    if (err != QE_OK)
        return err;
    setObjectName(context.getInstanceName());
    if (parent != nullptr) {
        model = static_cast<QeModelComponent*>(parent->findComponent(&QeModelComponent::typeInfo));
        animation = static_cast<QeMorphemeComponent*>(parent->findComponent(&QeMorphemeComponent::typeInfo));
    }
    // The world object is looked for at the top of the parent chain, not among the siblings, so
    // nested parts reach the same root as the object that holds them.
    QeGameComponent* root = this;
    while (root->parent != nullptr)
        root = root->parent;
    worldObject = qeSafeCast<QeWorldObjectComponent>(root);
    return QE_OK;
}

QEerrno KartMorphemeComponent::onActivate()
{
    return buildBoneLists();
}

void KartMorphemeComponent::setDriverControlParameter(uint32_t parameterSlot, float value)
{
    if (driverNetwork != nullptr)
        driverNetwork->setControlParameter(parameterSlot, value);
}

bool KartMorphemeComponent::sendDriverSlotRequest(uint32_t requestSlot, bool on)
{
    return driverNetwork != nullptr && driverNetwork->sendRequest(requestSlot, on);
}

void KartMorphemeComponent::setDriverParameterAndSendRequest(uint32_t requestSlot, uint32_t parameterSlot, int32_t value)
{
    if (driverNetwork != nullptr)
        driverNetwork->setParameterAndSendRequest(requestSlot, parameterSlot, value);
}

void KartMorphemeComponent::setRandomDriverParameterAndSendRequest(uint32_t requestSlot, uint32_t parameterSlot, int32_t n)
{
    if (driverNetwork != nullptr)
        driverNetwork->setRandomParameterAndSendRequest(requestSlot, parameterSlot, n);
}

void KartMorphemeComponent::placeDriverAt(const QeMatrix4& transform)
{
    driverPlacement = transform;
    driverPlaced = 1;
}

void KartMorphemeComponent::update(float)
{
    updateNetworkFlags();
}

void KartMorphemeComponent::postUpdate(float) {}

QEerrno KartMorphemeComponent::buildBoneLists()
{
    // With no animation, pose or skeleton the lists are built for 0 bones, so every bone then
    // counts as outside the rig.
    const QeRnSkeleton* skeleton =
        animation != nullptr && animation->getPose() != nullptr ? animation->getPose()->getSkeleton() : nullptr;
    return bones.build(skeleton != nullptr ? skeleton->parents : nullptr, skeleton != nullptr ? skeleton->getBoneCount() : 0);
}

const uint16_t* KartMorphemeComponent::getDescendants(uint32_t bone, uint32_t* count) const
{
    return bones.of(bone, count);
}

int32_t KartMorphemeComponent::getParentBone(uint32_t bone) const
{
    return bones.parentOf(bone);
}

int32_t KartMorphemeComponent::findBone(const char* name) const
{
    return animation != nullptr && animation->getPose() != nullptr ? animFindBone(*animation->getPose(), name) : -1;
}

const QeTransform& KartMorphemeComponent::getBoneTransform(int32_t bone)
{
    return animBoneTransform(*animation->getPose(), uint32_t(bone));
}

void KartMorphemeComponent::applyToBoneAndDescendants(const QeTransform& transform, int32_t bone)
{
    // The negative check lets callers pass findBone's -1 straight in: a bone the rig lacks makes
    // the call do nothing.
    if (animation == nullptr || bone < 0)
        return;
    // A bone without descendant lists has the whole model set recomputed.
    moveBoneWithDescendants(*animation->getPose(), transform, bone, bones);
}

bool KartMorphemeComponent::isFaceNetwork() const
{
    static const char* const kPatterns[] = {"DrvrFace????", "OneBone????"};
    for (const char* pattern : kPatterns) {
        bool same = true;
        // All 16 characters are compared, with zeros wanted past the pattern's 12. "DrvrFace0001"
        // matches; "DrvrFace001" fails because its twelfth character is zero, and "DrvrFace00012"
        // fails because its thirteenth is not.
        for (uint32_t i = 0; i < 16 && same; ++i) {
            const char want = i < strlen(pattern) ? pattern[i] : 0;
            same = want == '?' ? objectName[i] != 0 : objectName[i] == want;
        }
        if (same)
            return true;
    }
    return false;
}

void KartMorphemeComponent::updateNetworkFlags()
{
    Player* player = kart != nullptr ? kart->getPlayer() : nullptr;
    // Returning without touching the flags matters for a switched-off network: the 0 written by
    // switchNetworkOff stays in place.
    if (networkActive == 0 || player == nullptr || animation == nullptr)
        return;
    if (player->getKind() == Player::eTypeProfile) {
        animation->updateFlags = kAllUpdateFlags;
        return;
    }
    uint32_t playerIndex = 0;
    uint32_t frame = 0;
    // Without services both numbers stay 0, so k is 0 and the network gets every bit on every
    // frame. A player found in no slot is treated as index 0.
    if (KartGameServices* owner = kart->owner) {
        for (uint32_t i = 0; i < Kart::kMaxKarts; ++i) {
            if (owner->getPlayerSlot(i) == player) {
                playerIndex = i;
                break;
            }
        }
        frame = owner->getFrameCounter();
    }
    // Integer division puts three neighbouring players in the same phase and the next three in the
    // opposite one, which spreads the cost over frames. Player 4 on frame 10 gives (1 + 10) % 4 =
    // 3, so no bits; on frame 11 it gives 0, so all bits. Player 0 has them the other way round.
    const uint32_t k = (playerIndex / 3 + frame) % 4;
    animation->updateFlags = k == 0 || k == 2 ? kAllUpdateFlags : 0;
}

void KartMorphemeComponent::switchNetworkOff()
{
    // Clearing this as well as the flags is necessary, since the next updateNetworkFlags would
    // otherwise turn the stepping on again.
    networkActive = 0;
    if (animation != nullptr) {
        animation->updateFlags = 0;
        animation->setEnabled(false);
    }
}

void KartMorphemeComponent::switchNetworkOn()
{
    networkActive = 1;
    if (animation != nullptr) {
        animation->updateFlags = kAllUpdateFlags;
        animation->setEnabled(true);
    }
}

void KartMorphemeComponent::debugDraw()
{
    QeDebugDraw& draw = QeDebugDraw::instance();
    QeDebugDrawContext* context = draw.getThreadContext();
    if (context != nullptr && draw.isGroupEnabled(kDrawGroup))
        drawSkeleton(*context);
}

uint32_t KartMorphemeComponent::drawSkeleton(QeDebugDrawContext& context) const
{
    QeRnSkeletonPose* pose = animation != nullptr ? animation->getPose() : nullptr;
    if (pose == nullptr)
        return 0;
    QeMatrix4 world;
    qeMatrixIdentity(&world);
    if (worldObject != nullptr)
        memcpy(&world, worldObject->worldMatrix, sizeof(world));
    return drawPoseSkeleton(context, *pose, world);
}

uint32_t KartMorphemeComponent::drawPoseSkeleton(QeDebugDrawContext& context, QeRnSkeletonPose& poseRef,
                                                 const QeMatrix4& world)
{
    QeRnSkeletonPose* pose = &poseRef;
    const QeRnSkeleton* skeleton = pose->getSkeleton();
    if (skeleton == nullptr)
        return 0;
    // The loop reads pose->model directly, so the model-space transforms have to be brought up to
    // date before it starts.
    pose->updateModelSpace();
    static const uint32_t kAxisColours[3] = {0xff0000ffu, 0xff00ff00u, 0xffff0000u};
    QeVector4 segments[2 * kMaxDrawnSegments];
    uint32_t points = 0;
    context.pushGroup(QeFixedString<32>(kDrawGroup));
    context.resetTransform();
    for (uint32_t b = 0; b < pose->getBoneCount(); ++b) {
        const int16_t parentBone = skeleton->parents[b];
        // Root bones get neither a cross nor a segment; they still appear as the far end of their
        // children's segments.
        if (parentBone < 0)
            continue;
        QeMatrix4 local, placed, parentLocal, parentPlaced;
        pose->model[b].toMatrix(&local);
        // Matrices are row-vector style: the bone's matrix comes first, the world second, and row
        // 3 of the product is the bone's world position while rows 0 to 2 are its axes.
        qeMatrixMultiply(&placed, local, world);
        for (uint32_t axis = 0; axis < 3; ++axis) {
            const QeVector4& r = placed.row[axis];
            const float length = 0.1f;
            const QeVector4 cross[2] = {placed.row[3],
                                        {placed.row[3].x + r.x * length, placed.row[3].y + r.y * length,
                                         placed.row[3].z + r.z * length, 1.0f}};
            context.setColour(kAxisColours[axis]);
            context.drawLines(cross, 2);
        }
        // Only the segments are limited by the array. Bones past the limit still get their axis
        // crosses, as those are drawn at once.
        if (points < 2 * kMaxDrawnSegments) {
            pose->model[uint32_t(parentBone)].toMatrix(&parentLocal);
            qeMatrixMultiply(&parentPlaced, parentLocal, world);
            segments[points++] = placed.row[3];
            segments[points++] = parentPlaced.row[3];
        }
    }
    context.setColour(0xff4080ffu);
    // The segments go out in one call after the loop, as pairs of points from bone to parent, so
    // points is even here and half of it is the number drawn.
    context.drawLines(segments, points);
    context.popGroup();
    return points / 2;
}

} // namespace game
