// The basic, spinner and spline movers: progress into the object's world matrix.
#include "gameplay/trackside/MoverKinds.h"

#include "architecture/low_level/assets/QeXmlAsset.h"
#include "base/core/QeObjectTypeInfo.h"
#include "base/core/QeTrace.h"
#include "base/core/hashing/QeHash.h"
#include "base/core/maths/QeTransform.h"
#include "base/core/values/QeTypedValue.h"
#include "base/core/values/QeValueType.h"
#include "base/core/xml/QeXmlReader.h"
#include "engine/systems/animation/components/QeAnimAttributes.h"
#include "engine/systems/animation/components/QeAnimComponent.h"
#include "engine/systems/animation/components/QeAnimComponentFactory.h"
#include "engine/systems/debug/QeLiveEditLink.h"
#include "engine/systems/event_system/QeEventGraphHost.h"
#include "engine/systems/physics/components/QeStaticPhysicsComponent.h"
#include "engine/systems/world/components/QeGameComponentHierarchy.h"
#include "engine/systems/world/components/QeIPoseContainer.h"
#include "engine/systems/world/builder/QeGameObjectBuildContext.h"
#include "engine/systems/world/builder/QeGameObjectAssetResolver.h"
#include "engine/systems/world/components/QeComponentFactory.h"
#include "engine/systems/world/objects/QeWorldObjectComponent.h"
#include "gameplay/trackside/AnimationMoverComponent.h"
#include "gameplay/trackside/TracksideSystems.h"
#include "gameplay/trackside/MoverAttributes.h"
#include "gameplay/trackside/MoverComponents.h"
#include "gameplay/trackside/MoverPathNodes.h"
#include "renderer/scene/models/QeRnSkeleton.h"

#include <cmath>
#include <cstring>

namespace game {

using namespace qevo;
using namespace attributes;

// Places trackside objects from a mover's progress, a float whose whole part picks a path segment
// and whose fraction is the place within it. The move methods here run the base step first, since
// that settles progress, then build a matrix from settings->startMatrix and the nodes or knots and
// end in placeObject. Without settings they place nothing; without segments they fall back on the
// start matrix. Spline movers need their knots and segmentCount from initialise, setSpline or
// setOwnKnots before they can travel. The static factories at the top hand a manager to each
// mover, so registerMoverKindTypes has to run before they create one.
const QeObjectTypeInfo BasicMoverComponent::typeInfo("MoverBasic", "BasicMoverComponent", &MoverBaseClass::typeInfo);
const QeObjectTypeInfo SpinnerMoverComponent::typeInfo("MoverSpinner", "SpinnerMoverComponent", &MoverBaseClass::typeInfo);
const QeObjectTypeInfo SplineMoverComponent::typeInfo("MoverSpline", "SplineMoverComponent", &MoverBaseClass::typeInfo);

namespace {

constexpr float kPi = 3.1415927f;
constexpr float kOneOver180 = 0.0055555557f;
constexpr float kSlerpLinearFrom = 0.999f; // cosine from which the blend is linear
constexpr const char* kLiveEditGroup = "update-thread";

float degreesToRadians(float degrees)
{
    return degrees * kPi * kOneOver180;
}

// A zero quaternion, or one holding NaN, gives the identity instead of a division by zero; writing
// the test as a negated comparison is what catches NaN.
QeQuaternion normalised(const QeQuaternion& q)
{
    const float length = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    if (!(length > 0.0f))
        return QeQuaternion{0.0f, 0.0f, 0.0f, 1.0f};
    return QeQuaternion{q.x / length, q.y / length, q.z / length, q.w / length};
}

QeVector4 normalised(const QeVector4& v)
{
    // A zero vector comes back unchanged instead of being divided by its length.
    const float length = qeVec3Length(v);
    return length > 0.0f ? qeVec4Scale(v, 1.0f / length) : v;
}

// The world matrix of a node's object; identity for a node without one.
QeMatrix4 nodeMatrix(MoverNodeComponent* node)
{
    // The matrix is read afresh on each call, so a path follows nodes whose own objects move.
    QeMatrix4 m;
    qeMatrixIdentity(&m);
    if (const QeWorldObjectComponent* object = node != nullptr ? WorldObject::ownerOf(*node) : nullptr)
        std::memcpy(&m, object->worldMatrix, sizeof(m));
    return m;
}

// Which segment progress P lies in and how far (P below the segment count).
void splitProgress(float progress, uint32_t* index, float* fraction)
{
    // Progress 2.75 gives index 2 and fraction 0.75. Progress must be zero or more, because
    // converting a negative float to uint32_t is undefined.
    const float whole = std::floor(progress);
    *index = uint32_t(whole);
    *fraction = progress - whole;
}

// Makes the mover kind for the manager that registered the factory.
template <class T>
class MoverKindFactory : public QeComponentFactory {
public:
    explicit MoverKindFactory(const char* name) : QeComponentFactory(name) { madeType = &T::typeInfo; }
    QeGameComponent* create() override
    {
        void* block = allocateBlock(sizeof(T), alignof(T));
        return block != nullptr ? construct(block) : nullptr;
    }
    // Kept apart from create so that a kind with other constructor arguments can specialise this
    // step alone, as AnimationMoverComponent does below.
    T* construct(void* block) { return new (block) T(owner, *pool); }
    QEerrno destroy(QeGameComponent* component) override
    {
        T* mover = static_cast<T*>(component);
        // The manager drops its pointer while the mover still exists; otherwise its list would
        // keep the address of a freed block. Without an owner there is no list to leave.
        if (owner != nullptr)
            owner->removeMover(mover);
        mover->~T();
        return freeBlock(mover);
    }

    MoverManagerSystem* owner = nullptr;
};

MoverKindFactory<BasicMoverComponent> s_basicFactory("MoverBasic");
MoverKindFactory<SpinnerMoverComponent> s_spinnerFactory("MoverSpinner");
MoverKindFactory<SplineMoverComponent> s_splineFactory("MoverSpline");

// The clip plays through the animation module's player list.
template <>
AnimationMoverComponent* MoverKindFactory<AnimationMoverComponent>::construct(void* block)
{
    return new (block) AnimationMoverComponent(owner, *pool, qeAnimComponentFactory().players);
}

MoverKindFactory<AnimationMoverComponent> s_animationFactory("MoverAnimation");

} // namespace

// Each row is where one axis lands, for row vectors multiplied from the left. A quarter turn about
// z, (0, 0, 0.7071, 0.7071), gives row 0 = (0, 1, 0) and row 1 = (-1, 0, 0). Row 3 is not written,
// so the caller must fill in the position.
void moverRotationRows(const QeQuaternion& r, QeMatrix4* out)
{
    const float x = r.x, y = r.y, z = r.z, w = r.w;
    out->row[0] = QeVector4{1.0f - 2.0f * (y * y + z * z), 2.0f * (x * y + z * w), 2.0f * (x * z - y * w), 0.0f};
    out->row[1] = QeVector4{2.0f * (x * y - z * w), 1.0f - 2.0f * (x * x + z * z), 2.0f * (y * z + x * w), 0.0f};
    out->row[2] = QeVector4{2.0f * (x * z + y * w), 2.0f * (y * z - x * w), 1.0f - 2.0f * (x * x + y * y), 0.0f};
}

// The rows are brought to unit length first because scale in them would distort the quaternion;
// this is where the blend and the spinner lose the object's scale.
QeQuaternion moverRotationOf(const QeMatrix4& m)
{
    return normalised(qeQuaternionFromAxes(normalised(m.row[0]), normalised(m.row[1]), normalised(m.row[2])));
}

// Weights the two quaternions by sines of the angle between them. For orientations 90 degrees
// apart at e = 0.5, dot is 0.7071 and theta 45 degrees, both weights are 0.3827 / 0.7071 = 0.5412,
// and the result is a turn of 45 degrees.
QeMatrix4 moverBlendRigid(const QeMatrix4& from, const QeMatrix4& to, float e)
{
    QeQuaternion a = moverRotationOf(from);
    const QeQuaternion b = moverRotationOf(to);
    float dot = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
    // q and -q are the same orientation. Flipping one when the dot product is negative makes the
    // blend take the shorter way round.
    if (dot < 0.0f) {
        a = QeQuaternion{-a.x, -a.y, -a.z, -a.w};
        dot = -dot;
    }
    float wa = 1.0f - e;
    float wb = e;
    // Near-equal orientations keep the plain weights, since s would approach zero as a divisor.
    // The test also keeps a dot that rounding pushed above 1 away from acos, which would return
    // NaN.
    if (dot < kSlerpLinearFrom) {
        const float theta = std::acos(dot);
        const float s = std::sin(theta);
        wa = std::sin((1.0f - e) * theta) / s;
        wb = std::sin(e * theta) / s;
    }
    // Linear weights give a quaternion slightly shorter than one, so the sum is normalised before
    // it becomes rows.
    const QeQuaternion r =
        normalised(QeQuaternion{wa * a.x + wb * b.x, wa * a.y + wb * b.y, wa * a.z + wb * b.z, wa * a.w + wb * b.w});
    QeMatrix4 out;
    moverRotationRows(r, &out);
    const QeVector4& p0 = from.row[3];
    const QeVector4& p1 = to.row[3];
    out.row[3] = QeVector4{p0.x + (p1.x - p0.x) * e, p0.y + (p1.y - p0.y) * e, p0.z + (p1.z - p0.z) * e, 1.0f};
    return out;
}

QeMatrix4 moverPoseChainMatrix(const QeTransform* transforms, uint32_t count, const QeMatrix4& start)
{
    // A count of 0 returns start unchanged.
    QeMatrix4 m = start;
    for (uint32_t i = 0; i < count; ++i) {
        QeMatrix4 t;
        transforms[i].toMatrix(&t);
        qeMatrixMultiply(&m, t, m);
    }
    return m;
}

// ---------------------------------------------------------------------------------------------
// Basic mover

QEerrno BasicMoverComponent::initialise(QeGameObjectBuildContext& context, QeGameObjectAssetResolver& resolver)
{
    const QEerrno result = MoverBaseClass::initialise(context, resolver);
    // Both lookups are done once here and kept for move. They run even when the base initialise
    // failed, and its result is what the caller gets.
    animated = parent != nullptr && parent->findComponent(&QeAnimComponent::typeInfo) != nullptr;
    model = qeAnimFindSiblings(*this).model;
    return result;
}

const QeObjectTypeInfo* BasicMoverComponent::getTypeInfo() const
{
    return &typeInfo;
}

// An index past the path or an empty entry lasts 0 seconds.
float BasicMoverComponent::getSegmentDuration(uint32_t index) const
{
    return index < nodes.size() && nodes[index] != nullptr ? nodes[index]->animationTime : 0.0f;
}

// Node i ends segment i, and segment 0 begins at the start matrix. With three nodes and progress
// 1.25, i is 1 and t is 0.25, so the object goes from node 0 towards node 1, eased by node 1.
void BasicMoverComponent::move(float raceTime)
{
    MoverBaseClass::move(raceTime);
    if (settings == nullptr)
        return;
    QeMatrix4 result = settings->startMatrix;
    const uint32_t count = nodes.size();
    if (segmentCount > 0.0f && count > 0) {
        // The finished path is handled apart: progress equal to segmentCount would otherwise pick
        // a segment past the last node.
        if (progress >= segmentCount) {
            result = nodeMatrix(nodes[count - 1]);
        } else {
            uint32_t i = 0;
            float t = 0.0f;
            splitProgress(progress, &i, &t);
            // Keeps the index inside the list should segmentCount ever exceed the number of nodes.
            if (i >= count)
                i = count - 1;
            const QeMatrix4 from = i == 0 ? settings->startMatrix : nodeMatrix(nodes[i - 1]);
            const QeMatrix4 to = nodeMatrix(nodes[i]);
            result = moverBlendRigid(from, to, nodes[i]->easedFraction(t));
        }
    }
    // A clip moves the object's parts: the collision shape rides its second pose transform.
    const QeRnSkeletonPose* pose = model != nullptr ? model->getPose() : nullptr;
    // The pose needs more than one bone because entry 1 is read below. With count at 0 the result
    // is still the start matrix, so the object itself is placed at its start.
    if (staticShape != nullptr && count == 0 && animated && pose != nullptr && pose->local != nullptr &&
        pose->getBoneCount() > 1) {
        placeObject(result, staticShape);
        const QeMatrix4 shape = moverPoseChainMatrix(&pose->local[1], 1, settings->startMatrix);
        // Must follow placeObject, so that the shape ends the frame on the clip's transform,
        // local[1] x start, and not on the object's.
        staticShape->onTransformChanged(&shape.row[0].x);
        return;
    }
    placeObject(result);
}

// ---------------------------------------------------------------------------------------------
// Spinner

const QeObjectTypeInfo* SpinnerMoverComponent::getTypeInfo() const
{
    return &typeInfo;
}

float SpinnerMoverComponent::getSegmentDuration(uint32_t index) const
{
    return index < nodes.size() && nodes[index] != nullptr ? nodes[index]->animationTime : 0.0f;
}

QEerrno SpinnerMoverComponent::initialise(QeGameObjectBuildContext& context, QeGameObjectAssetResolver& resolver)
{
    // A base failure returns at once and leaves both vectors as they were; after that they are
    // zeroed, so an earlier initialise leaves nothing behind.
    QEerrno result = MoverBaseClass::initialise(context, resolver);
    if (result != QE_OK)
        return result;
    axisVector = QeVector4{};
    offsetVector = QeVector4{};
    keepFirst(&result, readVector(context.scopeChain, "AxisVector", &axisVector));
    const QEerrno offsetRead = readVector(context.scopeChain, "OffsetVector", &offsetVector);
    // An offset error takes precedence over one from the base result or the axis.
    return offsetRead != QE_OK ? offsetRead : result;
}

QEerrno SpinnerMoverComponent::exposeToLiveEdit(QeLiveEditLink& link, QeLiveEditPath& path, uint32_t)
{
    // The link receives the addresses of the members, 16 bytes for four floats. Since move reads
    // both vectors on each call, an edited value shows at the next move.
    const QEerrno axis = link.registerProperty(path, "AxisVector", &axisVector, 16, kLiveEditGroup);
    const QEerrno offset = link.registerProperty(path, "OffsetVector", &offsetVector, 16, kLiveEditGroup);
    return offset != QE_OK ? offset : axis;
}

// Node angles are absolute, in degrees, and the number itself is blended, so whole turns survive:
// a first node at 720 spins the object twice. With angles 90 and 360, progress 1.5 and an eased
// fraction of 0.5, the result is 90 + 270 * 0.5 = 225 degrees, returned in radians.
float SpinnerMoverComponent::currentAngle() const
{
    const uint32_t count = nodes.size();
    // Also taken when segmentCount is NaN; the object then keeps its start orientation.
    if (!(segmentCount > 0.0f) || count == 0)
        return 0.0f;
    if (progress >= segmentCount)
        return degreesToRadians(nodes[count - 1]->angle);
    uint32_t i = 0;
    float t = 0.0f;
    splitProgress(progress, &i, &t);
    if (i >= count)
        i = count - 1;
    const float a0 = i == 0 ? 0.0f : degreesToRadians(nodes[i - 1]->angle);
    const float a1 = degreesToRadians(nodes[i]->angle);
    return a0 + (a1 - a0) * nodes[i]->easedFraction(t);
}

// Rebuilds the placement from the start matrix on each call instead of turning the current one, so
// rounding errors do not add up over a long spin.
void SpinnerMoverComponent::move(float raceTime)
{
    MoverBaseClass::move(raceTime);
    if (settings == nullptr)
        return;
    const QeMatrix4& start = settings->startMatrix;
    const float angle = currentAngle();
    // A quaternion holds half the turn, hence the factor 0.5. The object turns by exactly this
    // angle when the axis has unit length; normalising q afterwards does not restore the angle for
    // other lengths.
    const float s = std::sin(angle * 0.5f);
    const float c = std::cos(angle * 0.5f);
    const QeQuaternion q = normalised(QeQuaternion{axisVector.x * s, axisVector.y * s, axisVector.z * s, c});
    // The spin turns the object about its own placed axes: the start orientation on the left.
    const QeQuaternion r = normalised(qeQuaternionMultiply(moverRotationOf(start), q));
    QeMatrix4 result;
    moverRotationRows(r, &result);
    // The offset is laid along the turned axes, so the object circles its start position. With
    // offset (2, 0, 0) and row 0 turned to (0, 1, 0), it stands 2 units up y from the start.
    QeVector4 position = start.row[3];
    position = qeVec4Add(position, qeVec4Scale(result.row[0], offsetVector.x));
    position = qeVec4Add(position, qeVec4Scale(result.row[1], offsetVector.y));
    position = qeVec4Add(position, qeVec4Scale(result.row[2], offsetVector.z));
    position.w = 1.0f;
    result.row[3] = position;
    placeObject(result);
}

// ---------------------------------------------------------------------------------------------
// Spline mover

SplineMoverComponent::SplineMoverComponent(MoverManagerSystem* manager, QeIAllocPool& pool)
    : MoverBaseClass(manager, pool), knots(pool)
{
}

SplineMoverComponent::~SplineMoverComponent()
{
    dropAsset();
}

const QeObjectTypeInfo* SplineMoverComponent::getTypeInfo() const
{
    return &typeInfo;
}

// Gives back the one reference taken in initialise. Clearing the pointer lets release and the
// destructor both call this without releasing twice.
void SplineMoverComponent::dropAsset()
{
    if (splineAsset != nullptr)
        splineAsset->release();
    splineAsset = nullptr;
}

// Each segment takes the same time whatever its length: 12 seconds over 5 knots is 4 segments of 3
// seconds, so widely spaced knots mean faster travel.
float SplineMoverComponent::getSegmentDuration(uint32_t) const
{
    return segmentCount > 0.0f ? animationTime / segmentCount : 0.0f;
}

// Only the pointer is kept and the mover's own knots stay untouched, so passing null goes back to
// them. Five knots make four segments.
void SplineMoverComponent::setSpline(const QeArray<MoverKnot>* borrowed, float seconds, bool isClosed)
{
    borrowedKnots = borrowed;
    const uint32_t count = borrowed != nullptr ? borrowed->size() : knots.size();
    segmentCount = count > 0 ? float(count - 1) : 0.0f;
    animationTime = seconds;
    closed = isClosed;
    // No knot has this number, so the first knot of the new ride can fire its event.
    lastEventSegment = -1;
    // There are no path nodes to wait for, and the manager does not move a mover whose nodes are
    // unresolved.
    nodesResolved = true;
}

// Copies the knots and leaves animationTime alone, unlike setSpline. source must not point into
// this mover's own array, which is cleared before copying.
QEerrno SplineMoverComponent::setOwnKnots(const MoverKnot* source, uint32_t count, bool isClosed)
{
    knots.clear();
    for (uint32_t i = 0; i < count; ++i)
        if (knots.pushBack(source[i]) != QE_OK) {
            // A partly copied list is not kept.
            knots.clear();
            return qeSetErrno(QE_ENOMEM);
        }
    borrowedKnots = nullptr;
    segmentCount = count > 0 ? float(count - 1) : 0.0f;
    closed = isClosed;
    lastEventSegment = -1;
    nodesResolved = true;
    return QE_OK;
}

// A spline that cannot be resolved or read is traced but does not change the returned result;
// errors from the base and from AnimationTime do.
QEerrno SplineMoverComponent::initialise(QeGameObjectBuildContext& context, QeGameObjectAssetResolver& resolver)
{
    QEerrno result = MoverBaseClass::initialise(context, resolver);
    if (result != QE_OK)
        return result;
    const QeGameObjectScopeChain& scopes = context.scopeChain;
    uint64_t assetId = 0;
    const QeTypedValue* spline = scopes.find("Spline");
    // Both accepted types are read as eight raw bytes, and a zero id counts as no spline.
    if (spline != nullptr && (spline->type() == qeValueTypeAssetGuid() || spline->type() == qeValueTypeUInt64()))
        std::memcpy(&assetId, spline->data(), sizeof(assetId));
    if (assetId != 0) {
        QeXmlAsset* found = qeSafeCast<QeXmlAsset>(resolver.resolve(assetId));
        if (found != nullptr) {
            dropAsset();
            // The mover holds its own reference until dropAsset.
            found->addRef();
            splineAsset = found;
            splineAsset->prepare();
            QeXmlReader& reader = splineAsset->getReader();
            uint32_t segments = 0;
            bool isClosed = false;
            knots.clear();
            QEerrno read = reader.open();
            if (read == QE_OK)
                read = readMoverKnots(reader, knots, &segments, &isClosed);
            reader.close();
            // segmentCount and closed are taken over only from a complete read.
            if (read == QE_OK) {
                segmentCount = float(segments);
                closed = isClosed;
            } else {
                qeTrace("MoverSpline: spline document %016llx unreadable (%d)\n",
                        static_cast<unsigned long long>(assetId), int(read));
            }
        } else {
            qeTrace("MoverSpline: %016llx is not a spline document\n", static_cast<unsigned long long>(assetId));
        }
    }
    keepFirst(&result, readFloat(scopes, "AnimationTime", &animationTime));
    // The remaining properties are looked up before they are read, so an absent one keeps its
    // default and is not an error.
    if (scopes.find("Interpolation") != nullptr)
        readShortName(scopes, "Interpolation", interpolation);
    if (scopes.find("Orientate") != nullptr)
        readBool(scopes, "Orientate", &orientate);
    if (scopes.find("OffsetVector") != nullptr)
        readVector(scopes, "OffsetVector", &offsetVector);
    nodesResolved = true;
    return result;
}

// Returns the storage of the own knots and the asset reference; borrowed knots belong to someone
// else and are only forgotten.
QEerrno SplineMoverComponent::release(QeComponentFactoryList& factories)
{
    knots.clear();
    knots.setCapacity(0, QE_NO_MAXIMUM);
    borrowedKnots = nullptr;
    dropAsset();
    return MoverBaseClass::release(factories);
}

QEerrno SplineMoverComponent::onActivate()
{
    const QEerrno result = MoverBaseClass::onActivate();
    // Spline movers follow knots, never a collection.
    nodesResolved = true;
    // Gives the first oriented move a point to measure its direction from.
    const QeMatrix4 m = currentWorldMatrix();
    previousPosition = QeVector4{m.row[3].x, m.row[3].y, m.row[3].z, 0.0f};
    // Dotting with the rows expresses the offset along the object's axes: with row 0 = (0, 1, 0)
    // and row 1 = (-1, 0, 0), (2, 0, 0) becomes (0, -2, 0). The member is overwritten, and move
    // adds it to the point as it stands.
    offsetVector = QeVector4{qeVec3Dot(offsetVector, m.row[0]), qeVec3Dot(offsetVector, m.row[1]),
                             qeVec3Dot(offsetVector, m.row[2]), 0.0f};
    return result;
}

// Needs at least one knot, which move ensures by asking for two. In linear mode u = 2.25 lies a
// quarter of the way from knot 2 to knot 3.
QeVector4 SplineMoverComponent::pointAt(float u) const
{
    const QeArray<MoverKnot>& k = *activeKnots();
    // Whatever name is not "linear" takes the curve.
    if (std::strncmp(interpolation, "linear", sizeof(interpolation)) != 0)
        return moverSplinePoint(k, closed, u);
    uint32_t i = 0;
    float t = 0.0f;
    splitProgress(u, &i, &t);
    if (i + 1 >= k.size())
        return k[k.size() - 1].position;
    const QeVector4& a = k[i].position;
    const QeVector4& b = k[i + 1].position;
    return QeVector4{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, 0.0f};
}

// Called on each move with the knot last reached; lastEventSegment keeps a knot from firing again
// while the mover is still in its segment.
void SplineMoverComponent::fireKnotEvent(uint32_t knot)
{
    if (int32_t(knot) == lastEventSegment)
        return;
    // Noted before the event check and the callbacks, so knots without an event count as visited
    // too.
    lastEventSegment = int32_t(knot);
    const QeArray<MoverKnot>& k = *activeKnots();
    if (knot >= k.size() || k[knot].hasEvent == 0)
        return;
    const uint32_t id = qeHashDjb2(k[knot].eventName, std::strlen(k[knot].eventName));
    if (knotObserver != nullptr)
        knotObserver(knotObserverContext, *this, id);
    QeEventGraphHost::fireOutputAll(events, id);
}

// Takes position from the knots and, with orientate set, builds the rows from the direction of
// travel. A mover without segments or with fewer than two knots stays at its start, shifted by the
// offset.
void SplineMoverComponent::move(float raceTime)
{
    MoverBaseClass::move(raceTime);
    if (settings == nullptr)
        return;
    QeMatrix4 result = settings->startMatrix;
    QeVector4 point = QeVector4{result.row[3].x, result.row[3].y, result.row[3].z, 0.0f};
    const uint32_t knotCount = activeKnots()->size();
    if (segmentCount > 0.0f && knotCount >= 2) {
        if (progress < segmentCount) {
            uint32_t i = 0;
            float t = 0.0f;
            splitProgress(progress, &i, &t);
            fireKnotEvent(i);
            point = pointAt(progress);
            if (orientate) {
                if (isRunning()) {
                    const QeVector4 dir = normalised(qeVec4Subtract(point, previousPosition));
                    // Travel along z gives side = y x z = x and row 1 = z x x = y, the unrotated
                    // frame. For steep travel y would be nearly parallel to dir and the cross
                    // product close to zero, so z stands in for it.
                    const QeVector4 up = std::fabs(dir.y) > kVerticalTravel ? QeVector4{0.0f, 0.0f, 1.0f, 0.0f}
                                                                           : QeVector4{0.0f, 1.0f, 0.0f, 0.0f};
                    const QeVector4 side = normalised(qeVec3Cross(up, dir));
                    result.row[0] = side;
                    result.row[1] = normalised(qeVec3Cross(dir, side));
                    result.row[2] = dir;
                } else if (progress > 0.0f) {
                    // A stopped mover has no direction of travel, so it keeps the orientation it
                    // has; at progress 0 the start rows remain.
                    const QeMatrix4 now = currentWorldMatrix();
                    result.row[0] = now.row[0];
                    result.row[1] = now.row[1];
                    result.row[2] = now.row[2];
                }
            }
        } else {
            // The last knot begins no segment, so its event can only fire here, on arrival.
            fireKnotEvent(knotCount - 1);
            point = (*activeKnots())[knotCount - 1].position;
            if (orientate) {
                const QeMatrix4 now = currentWorldMatrix();
                result.row[0] = now.row[0];
                result.row[1] = now.row[1];
                result.row[2] = now.row[2];
            }
        }
    }
    // Stored before the offset is added, so the next direction compares two points on the spline.
    previousPosition = point;
    result.row[3] = QeVector4{point.x + offsetVector.x, point.y + offsetVector.y, point.z + offsetVector.z,
                              settings->startMatrix.row[3].w};
    placeObject(result);
}

// The owners are set before the factories join the list, so a mover made from it has its manager.
// The first failure stops the rest and is returned.
QEerrno registerMoverKindTypes(QeComponentFactoryList& list, QeIAllocPool& pool, MoverManagerSystem* manager)
{
    s_basicFactory.owner = manager;
    s_spinnerFactory.owner = manager;
    s_splineFactory.owner = manager;
    s_animationFactory.owner = manager;
    QEerrno err = list.add(s_basicFactory, pool);
    if (err == QE_OK)
        err = list.add(s_spinnerFactory, pool);
    if (err == QE_OK)
        err = list.add(s_splineFactory, pool);
    if (err == QE_OK)
        err = list.add(s_animationFactory, pool);
    return err;
}

// The factories are shared statics, so an owner is cleared only if it is still this manager; one
// that registered later keeps its claim.
void forgetMoverKindOwner(MoverManagerSystem* manager)
{
    if (s_basicFactory.owner == manager)
        s_basicFactory.owner = nullptr;
    if (s_spinnerFactory.owner == manager)
        s_spinnerFactory.owner = nullptr;
    if (s_splineFactory.owner == manager)
        s_splineFactory.owner = nullptr;
    if (s_animationFactory.owner == manager)
        s_animationFactory.owner = nullptr;
}

} // namespace game
