// The steering request solver's weights, bank replacement and resolve.
#include "ai/AISteeringSolver.h"

#include "ai/splines/AIVectorMath.h"
#include "game_values/GameValueDivide.h"

#include <cfloat>
#include <cmath>

namespace game {

using qevo::QeMatrix4;
using qevo::QeVector4;

namespace {

// Turns points to avoid and points to drive through into one sideways offset for a kart.
// beginFrame builds the kart's frame and empties both banks; an added request is measured in that
// frame and, if its weight is large enough, competes for one of the four places in its bank.
// resolve then finds the side each slot lies on, combines the weights of a bank and lays them
// along its side axis, repulsion negative and attraction positive. readOffset needs a resolve
// first, since adding leaves a slot's side at 0. rescan measures the kept slots again from another
// viewpoint.
constexpr float kPi = 3.14159265358979f;
constexpr float kSmallest = 1.1920929e-7f; // 2^-23
constexpr float kLeastWeight = 0.001f;
constexpr float kLeastDistance = 0.00001f;
constexpr float kInLineFloor = 0.00001f;

QeMatrix4 identity()
{
    QeMatrix4 m;
    qevo::qeMatrixIdentity(&m);
    return m;
}

// The height difference beyond the slot's vertical tolerance.
float heightGap(float y, float flexibility)
{
    // With a flexibility of 2, a y of 5 gives 3, a y of -5 gives -3 and a y of 1 gives 0.
    if (y - flexibility > 0.0f)
        return y - flexibility;
    if (y + flexibility < 0.0f)
        return y + flexibility;
    return 0.0f;
}

} // namespace

float qeExpApprox(float x)
{
    // The powers are built up once and shared by the later terms; x = 2 gives about 7.381 where
    // the true exponential is 7.389.
    const float x2 = x * x, x3 = x2 * x, x4 = x3 * x;
    const float value = 1.0f + x + x2 / 2.0f + x3 / 6.0f + x4 / 24.0f + x4 * x / 120.0f + x4 * x2 / 720.0f +
                        x4 * x3 / 5040.0f;
    // For a large negative x the x⁷ term wins and the sum goes below zero. The floor keeps the
    // result positive, so the callers' 2 / (value + 1) stays between 0 and 2.
    return value < kSmallest ? kSmallest : value;
}

void SteeringRequest::set(const QeVector4& point, float size, int32_t importance, float response, float sensitive,
                          float flexible, bool flagged)
{
    target = point;
    radius = size;
    priority = importance;
    maxResponse = response;
    sensitivity = sensitive;
    flexibility = flexible;
    flag = flagged;
}

void SteeringSlot::clear()
{
    target = local = QeVector4{0.0f, 0.0f, 0.0f, 0.0f};
    weight = angle = side = radius = sensitivity = flexibility = 0.0f;
    priority = flags = 0;
    maxResponse = FLT_MAX;
}

// The raw angle factor of a target at a right angle to the heading. Dividing by it makes the
// factor 1 at π/2, above 1 nearer the heading and below 1 behind. For an offset angle of π/4 it is
// 2 / (7.381 + 1), about 0.239, so a target dead ahead gets 1 / 0.239, about 4.19.
float AISteeringSolver::normaliserOf(float angle)
{
    return 2.0f / (qeExpApprox(divideByTuning(kPi / 2.0f, angle)) + 1.0f);
}

AISteeringSolver::AISteeringSolver()
{
    for (SteeringSlot& slot : repel)
        slot.clear();
    for (SteeringSlot& slot : attract)
        slot.clear();
    repelAngle = attractAngle = kPi / 4.0f;
    repelNormaliser = attractNormaliser = normaliserOf(kPi / 4.0f);
    clear();
    // clear resets result but not queryResult, so the copy has to come after it.
    queryResult = result;
}

void AISteeringSolver::clear()
{
    position = {0.0f, 0.0f, 0.0f, 0.0f};
    ahead = rawForward = forward = {0.0f, 0.0f, 1.0f, 0.0f};
    up = {0.0f, 1.0f, 0.0f, 0.0f};
    selfRadius = 1.0f;
    repelSide = attractSide = {1.0f, 0.0f, 0.0f, 0.0f};
    kartFrame = worldToKart = identity();
    repelCount = attractCount = 0;
    repelRequests = attractRequests = 0;
    result = {0.0f, 0.0f, 0.0f, 0.0f};
}

void AISteeringSolver::beginFrame(const SteeringFrame& frame)
{
    position = frame.position;
    ahead = frame.ahead;
    up = frame.up;
    selfRadius = frame.selfRadius;
    rawForward = qevo::qeVec4Subtract(ahead, position);
    forward = qeUnitOrZero(rawForward);
    // The axes come from two cross products, so the frame stays at right angles even when the
    // given up leans against the heading. Up +y and forward +z give a side of +x.
    const QeVector4 side = qeUnitOrZero(qevo::qeVec3Cross(up, forward));
    const QeVector4 kartUp = qeUnitOrZero(qevo::qeVec3Cross(forward, side));
    kartFrame.row[0] = side;
    kartFrame.row[1] = kartUp;
    kartFrame.row[2] = forward;
    kartFrame.row[3] = QeVector4{position.x, position.y, position.z, 1.0f};
    // The frame is a rotation and a move: its inverse is the transposed rotation after the move back.
    worldToKart = identity();
    // Each pass fills one column with an axis and its offset. A kart at z = 5 facing +z gets -5 in
    // the last row, so a point at z = 8 reads as 3 ahead.
    for (int axis = 0; axis < 3; ++axis) {
        const QeVector4& row = kartFrame.row[axis];
        (&worldToKart.row[0].x)[axis] = row.x;
        (&worldToKart.row[1].x)[axis] = row.y;
        (&worldToKart.row[2].x)[axis] = row.z;
        (&worldToKart.row[3].x)[axis] = -qevo::qeVec3Dot(row, position);
    }
    repelSide = attractSide = qeUnitOrZero(side);
    repelCount = attractCount = 0;
    result = {0.0f, 0.0f, 0.0f, 0.0f};
    const float repelRadians = frame.repelAngleDegrees * (1.0f / 180.0f) * kPi;
    // An angle and its normaliser have to change together, or a target at a right angle would no
    // longer have a factor of 1. The exponential is worked out again just when the tuning has
    // moved.
    if (std::fabs(repelRadians - repelAngle) > kSmallest) {
        repelAngle = repelRadians;
        repelNormaliser = normaliserOf(repelAngle);
    }
    const float attractRadians = frame.attractAngleDegrees * (1.0f / 180.0f) * kPi;
    if (std::fabs(attractRadians - attractAngle) > kSmallest) {
        attractAngle = attractRadians;
        attractNormaliser = normaliserOf(attractAngle);
    }
}

int32_t AISteeringSolver::addRepel(const SteeringRequest& request)
{
    return add(request, true);
}

int32_t AISteeringSolver::addAttract(const SteeringRequest& request)
{
    return add(request, false);
}

int32_t AISteeringSolver::add(const SteeringRequest& request, bool isRepel)
{
    int32_t& requests = isRepel ? repelRequests : attractRequests;
    int32_t& most = isRepel ? mostRepelRequests : mostAttractRequests;
    // Requests are counted before the drop tests, so the maximum shows what was offered and not
    // what was kept. beginFrame leaves these counters running; clear is what sets them back to 0.
    if (++requests > most)
        most = requests;
    SteeringSlot fresh;
    fresh.clear();
    fresh.target = request.target;
    fresh.priority = request.priority;
    fresh.radius = request.radius;
    fresh.maxResponse = request.maxResponse;
    fresh.sensitivity = request.sensitivity;
    fresh.flexibility = request.flexibility;
    fresh.flags = isRepel ? (request.flag ? kSlotRepel | kSlotRequestFlag : kSlotRepel) : kSlotAttract;
    // The weight is tested before the bank is touched, so a request too weak to matter cannot push
    // out a held slot, whatever its priority.
    if (evaluate(fresh) == kDropped)
        return kDropped;
    SteeringSlot* bank = isRepel ? repel : attract;
    uint32_t& count = isRepel ? repelCount : attractCount;
    if (count < kBankSize) {
        bank[count++] = fresh;
        return kStored;
    }
    const int32_t replaced = findReplaceableSlot(bank, count, fresh);
    if (replaced < 0)
        return kDropped;
    bank[replaced] = fresh;
    return kStored;
}

int32_t AISteeringSolver::evaluate(SteeringSlot& slot) const
{
    // Both radii 0 leave the weights' slope 0/0: such a request has no size to steer round.
    if (slot.radius + selfRadius == 0.0f) {
        slot.weight = 0.0f;
        return kDropped;
    }
    placeSlot(slot, worldToKart, position, forward);
    return std::fabs(slot.weight) < kLeastWeight ? kDropped : kStored;
}

void AISteeringSolver::placeSlot(SteeringSlot& slot, const QeMatrix4& toFrame, const QeVector4& from,
                                 const QeVector4& ahead) const
{
    // The w of 1 lets the matrix apply its translation row; the stored local position gets w = 0
    // again.
    const QeVector4 point = {slot.target.x, slot.target.y, slot.target.z, 1.0f};
    const QeVector4 local = qevo::qeMatrixTransformPoint(toFrame, point);
    slot.local = QeVector4{local.x, local.y, local.z, 0.0f};
    const QeVector4 toTarget = qevo::qeVec4Subtract(slot.target, from);
    // Rounding can carry the dot product of two unit vectors just past 1, where acos has no value,
    // hence the clamp.
    const float cosine = qeClampFloat(qevo::qeVec3Dot(qeUnitOrZero(toTarget), ahead), -1.0f, 1.0f);
    float angle = std::acos(cosine);
    const bool isRepel = (slot.flags & kSlotRepel) != 0;
    if (isRepel) {
        const float distance = std::fmax(qevo::qeVec3Length(toTarget), kLeastDistance);
        // An obstacle is measured to its edge: the half angle it fills comes off, so radius 2 at
        // distance 2 takes off π/4. The later clamp to 0 makes one that covers the heading count
        // as dead ahead.
        angle -= std::atan(slot.radius / distance);
    }
    slot.angle = qeClampFloat(angle, 0.0f, kPi);
    // The weights read slot.local and slot.angle, so both have to be written before this line.
    slot.weight = isRepel ? repelWeight(slot) : attractWeight(slot);
}

float AISteeringSolver::repelWeight(const SteeringSlot& slot) const
{
    const float self = selfRadius;
    const float radius = slot.radius;
    const float combined = self + radius;
    const float x = slot.local.x, y = slot.local.y, z = slot.local.z;
    const bool alongside = -combined < z && z < combined;
    const bool behind = z < 0.0f && !alongside;
    const float stretch = behind ? 1.0f : slot.sensitivity;
    float angular = 1.0f;
    // A sensitivity above 0 switches the angle factor off for a slot that is not behind. Otherwise
    // the factor scales the distance along z: above 1 draws the target nearer, below 1 pushes it
    // away.
    if (!(slot.sensitivity > 0.0f && !behind))
        angular = divideByTuning(2.0f / (qeExpApprox(divideByTuning(slot.angle, repelAngle)) + 1.0f), repelNormaliser);
    // A slot alongside may not be pushed further away by its angle, which would weaken an obstacle
    // right next to the kart.
    if (alongside && angular < 1.0f)
        angular = 1.0f;
    // The gap between the two bodies along z, 0 while they overlap. With self 1, radius 2 and
    // sensitivity 1, a z of 4 leaves a gap of 1; a sensitivity of 2 closes it.
    const float gapZ = z >= 0.0f ? std::fmax(0.0f, z - radius - self * stretch) : std::fmin(0.0f, z + radius + self * stretch);
    const float gapY = heightGap(y, slot.flexibility);
    const float scaledZ = divideByTuning(gapZ, angular);
    const float distance = std::sqrt(x * x + gapY * gapY + scaledZ * scaledZ);
    // radius - combined is minus the kart's own radius, so the slope is -1 and the weight is
    // combined less distance. With self 1 and radius 2, a distance of 1 weighs 2 and a distance of
    // 3 or more weighs 0.
    const float slope = divideByTuning(self, radius - combined);
    const float weight = qeClampFloat(slope * distance - slope * combined, 0.0f, combined);
    return weight > slot.maxResponse ? slot.maxResponse : weight;
}

float AISteeringSolver::attractWeight(const SteeringSlot& slot) const
{
    const float self = selfRadius;
    const float radius = slot.radius;
    const float combined = self + radius;
    const float cap = std::fmin(radius, 2.0f * self);
    // The weight is cap up to a distance of radius and falls in a straight line to 0 at combined.
    // With self 1 and radius 3 the cap is 2 and the slope -2, so a distance of 3.5 weighs 8 - 7 =
    // 1.
    const float slope = divideByTuning(cap, radius - combined);
    const float offset = -slope * combined;
    const float angular = divideByTuning(2.0f / (qeExpApprox(divideByTuning(slot.angle, attractAngle)) + 1.0f),
                                         attractNormaliser);
    const float z = divideByTuning(slot.local.z, angular);
    const float gapY = heightGap(slot.local.y, slot.flexibility);
    const float distance = std::sqrt(slot.local.x * slot.local.x + gapY * gapY + z * z);
    float weight = qeClampFloat(slope * distance + offset, 0.0f, cap);
    if (weight > 0.0f) {
        const float nearest = std::fmin(distance, std::fabs(slot.local.x));
        // A target within the kart's own half width needs little steering: with self 1 and x 0.25,
        // inLine is 0.75 and a quarter of the weight is left.
        const float inLine = std::fmax(0.0f, divideByTuning(self - nearest, self));
        weight *= 1.0f - inLine;
        // The floor lies below kLeastWeight, so evaluate drops a new request this much in line; a
        // slot measured again by rescan stays in its bank with it.
        weight = weight < kInLineFloor ? kInLineFloor : (weight > slot.maxResponse ? slot.maxResponse : weight);
    }
    return weight;
}

int32_t AISteeringSolver::findReplaceableSlot(const SteeringSlot* bank, uint32_t count, const SteeringSlot& fresh) const
{
    // The search starts from the new slot and moves to a held one that is less important, or as
    // important but lighter. A new slot of priority 3 and weight 1 against held (2, 0.5), (3, 0.4)
    // and (5, 2) ends on the last. On a full tie the new slot remains the candidate and is
    // dropped.
    const SteeringSlot* candidate = &fresh;
    int32_t found = -1;
    for (uint32_t i = 0; i < count; ++i) {
        const SteeringSlot& held = bank[i];
        if (held.priority > candidate->priority || (held.priority == candidate->priority && held.weight < candidate->weight)) {
            candidate = &held;
            found = int32_t(i);
        }
    }
    return found;
}

float AISteeringSolver::resolveBank(SteeringSlot* bank, uint32_t count, int32_t alongsideFlag, int32_t* right,
                                    int32_t* left, int32_t combine) const
{
    for (uint32_t i = 0; i < count; ++i) {
        SteeringSlot& slot = bank[i];
        // A target exactly in line, x = 0, counts as left.
        slot.side = slot.local.x > 0.0f ? 1.0f : -1.0f;
        if (slot.radius + selfRadius >= std::fabs(slot.local.z)) {
            slot.flags |= alongsideFlag;
            ++*(slot.side > 0.0f ? right : left);
        }
    }
    return combineBank(bank, count, 0, combine);
}

float AISteeringSolver::combineBank(const SteeringSlot* bank, uint32_t count, int32_t onlyFlag, int32_t combine)
{
    float strongestRight = 0.0f, strongestLeft = 0.0f, sum = 0.0f;
    for (uint32_t i = 0; i < count; ++i) {
        const SteeringSlot& slot = bank[i];
        if (onlyFlag != 0 && (slot.flags & onlyFlag) == 0)
            continue;
        if (slot.side > 0.0f)
            strongestRight = std::fmax(strongestRight, slot.weight);
        else
            strongestLeft = std::fmax(strongestLeft, slot.weight);
        sum += slot.side * slot.weight;
    }
    // With weights 2 and 1 on the right and 1.5 on the left, the sum is 1.5, the difference 0.5
    // and the stronger side 2. On a tie the stronger side is the left.
    if (combine == kCombineSum)
        return sum;
    if (combine == kCombineDifference)
        return strongestRight - strongestLeft;
    return strongestRight > strongestLeft ? strongestRight : -strongestLeft;
}

QeVector4 AISteeringSolver::readOffset(int32_t selection, int32_t combine)
{
    QeVector4 offset = {0.0f, 0.0f, 0.0f, 0.0f};
    if ((selection & (kSelectRepel | kSelectRepelAlongside)) != 0) {
        // A whole-bank bit overrides its alongside bit: an only of 0 lets every slot through. The
        // alongside flags are set by resolve.
        const int32_t only = (selection & kSelectRepel) != 0 ? 0 : kSlotRepelAlongside;
        offset = qevo::qeVec4Subtract(offset, qevo::qeVec4Scale(repelSide, combineBank(repel, repelCount, only, combine)));
    }
    if ((selection & (kSelectAttract | kSelectAttractAlongside)) != 0) {
        const int32_t only = (selection & kSelectAttract) != 0 ? 0 : kSlotAttractAlongside;
        offset = qevo::qeVec4Add(offset, qevo::qeVec4Scale(attractSide, combineBank(attract, attractCount, only, combine)));
    }
    offset.w = 0.0f;
    queryResult = offset;
    return offset;
}

void AISteeringSolver::rescan(const QeVector4& from, const QeVector4& target, const QeVector4& frameUp, int32_t selection)
{
    // The alongside bits by themselves measure nothing again and leave result as it was.
    if ((selection & (kSelectRepel | kSelectAttract)) == 0)
        return;
    const QeVector4 ahead = qeUnitOrZero(qevo::qeVec4Subtract(target, from));
    const QeVector4 side = qeUnitOrZero(qevo::qeVec3Cross(frameUp, ahead));
    const QeVector4 frameRows[3] = {side, qeUnitOrZero(qevo::qeVec3Cross(ahead, side)), ahead};
    QeMatrix4 toFrame = identity();
    for (int axis = 0; axis < 3; ++axis) {
        const QeVector4& row = frameRows[axis];
        (&toFrame.row[0].x)[axis] = row.x;
        (&toFrame.row[1].x)[axis] = row.y;
        (&toFrame.row[2].x)[axis] = row.z;
        (&toFrame.row[3].x)[axis] = -qevo::qeVec3Dot(row, from);
    }
    // A bank that is not selected keeps its positions, weights and side axis, yet still takes part
    // in the resolve at the end. The kart's own frame is not changed, so later requests are still
    // measured from the kart.
    if ((selection & kSelectRepel) != 0) {
        repelSide = side;
        for (uint32_t i = 0; i < repelCount; ++i)
            placeSlot(repel[i], toFrame, from, ahead);
    }
    if ((selection & kSelectAttract) != 0) {
        attractSide = side;
        for (uint32_t i = 0; i < attractCount; ++i)
            placeSlot(attract[i], toFrame, from, ahead);
    }
    resolve(kCombineSum);
}

void AISteeringSolver::resolve(int32_t combine)
{
    result = {0.0f, 0.0f, 0.0f, 0.0f};
    repelRight = repelLeft = attractRight = attractLeft = 0;
    const float away = resolveBank(repel, repelCount, kSlotRepelAlongside, &repelRight, &repelLeft, combine);
    // Subtracting turns an obstacle on the positive side into an offset toward the other; the
    // attraction below is added and so leads to its target.
    result = qevo::qeVec4Subtract(result, qevo::qeVec4Scale(repelSide, away));
    const float toward = resolveBank(attract, attractCount, kSlotAttractAlongside, &attractRight, &attractLeft, combine);
    result = qevo::qeVec4Add(result, qevo::qeVec4Scale(attractSide, toward));
}

} // namespace game
