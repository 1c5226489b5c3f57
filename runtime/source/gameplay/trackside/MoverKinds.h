// The mover kinds: each advances progress through MoverBaseClass::move, then turns it into the
// object's world matrix. A basic mover glides from node to node (position and orientation), a
// spinner turns about its own axis by the nodes' angles, a spline mover runs along a spline
// document's knots in a fixed total time. Update thread.
#pragma once
#include "base/core/containers/QeArray.h"
#include "base/core/maths/QeVector.h"
#include "gameplay/trackside/MoverBaseClass.h"
#include "gameplay/trackside/MoverSplineKnots.h"

#include <cstdint>

namespace qevo {
class QeIPoseContainer;
class QeXmlAsset;
struct QeTransform;
} // namespace qevo

namespace game {

// Rotation rows of a quaternion (x, y, z, w) as the mover kinds build them.
void moverRotationRows(const qevo::QeQuaternion& r, qevo::QeMatrix4* out);
// The unit quaternion of a matrix's rotation rows.
qevo::QeQuaternion moverRotationOf(const qevo::QeMatrix4& m);
// The rigid blend at e of two placements: spherical blend of the orientations (linear from a
// cosine of 0.999 on), linear blend of the positions; scale is dropped.
qevo::QeMatrix4 moverBlendRigid(const qevo::QeMatrix4& from, const qevo::QeMatrix4& to, float e);

// A pose chain on a start placement: T(count - 1) x ... x T(0) x start, each transform as its
// matrix (a point goes through the last transform first).
qevo::QeMatrix4 moverPoseChainMatrix(const qevo::QeTransform* transforms, uint32_t count, const qevo::QeMatrix4& start);

class BasicMoverComponent : public MoverBaseClass {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "MoverBasic", parent "MoverBaseClass"
    BasicMoverComponent(MoverManagerSystem* manager, qevo::QeIAllocPool& pool) : MoverBaseClass(manager, pool) {}
    const qevo::QeObjectTypeInfo* getTypeInfo() const override;
    // A mover without nodes whose object plays a keyframe clip keeps its collision shape on the
    // clip's second pose transform.
    qevo::QEerrno initialise(qevo::QeGameObjectBuildContext& context, qevo::QeGameObjectAssetResolver& resolver) override;
    void move(float raceTime) override;
    float getSegmentDuration(uint32_t index) const override; // node index's AnimationTime

private:
    bool animated = false; // the object has a keyframe clip ("Anim")
    qevo::QeIPoseContainer* model = nullptr;
};

class SpinnerMoverComponent : public MoverBaseClass {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "MoverSpinner", parent "MoverBaseClass"
    SpinnerMoverComponent(MoverManagerSystem* manager, qevo::QeIAllocPool& pool) : MoverBaseClass(manager, pool) {}
    const qevo::QeObjectTypeInfo* getTypeInfo() const override;
    // "AxisVector" (87, reading goes on) and "OffsetVector" (87 at once).
    qevo::QEerrno initialise(qevo::QeGameObjectBuildContext& context, qevo::QeGameObjectAssetResolver& resolver) override;
    qevo::QEerrno exposeToLiveEdit(qevo::QeLiveEditLink& link, qevo::QeLiveEditPath& path, uint32_t argument) override;
    void move(float raceTime) override;
    float getSegmentDuration(uint32_t index) const override;
    // The spin in radians at the present progress.
    float currentAngle() const;

    qevo::QeVector4 axisVector = {};   // x, y, z in the object's placed axes
    qevo::QeVector4 offsetVector = {}; // from the start position, in the turned axes
};

class SplineMoverComponent : public MoverBaseClass {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "MoverSpline", parent "MoverBaseClass"
    static constexpr float kVerticalTravel = 0.9f; // |dir.y| above it: the frame is built from z

    SplineMoverComponent(MoverManagerSystem* manager, qevo::QeIAllocPool& pool);
    ~SplineMoverComponent() override;
    const qevo::QeObjectTypeInfo* getTypeInfo() const override;
    // The knots of "Spline" (a spline document; other assets are refused), then "AnimationTime"
    // (87), "Interpolation", "Orientate" and "OffsetVector". Collections are ignored.
    qevo::QEerrno initialise(qevo::QeGameObjectBuildContext& context, qevo::QeGameObjectAssetResolver& resolver) override;
    qevo::QEerrno release(qevo::QeComponentFactoryList& factories) override;
    // The offset turned into the object's frame; the previous point is the object's position.
    qevo::QEerrno onActivate() override;
    void move(float raceTime) override;
    float getSegmentDuration(uint32_t index) const override; // AnimationTime / segments
    // Rides knots the mover does not own (the bottle rocket's); they must outlive the ride.
    void setSpline(const qevo::QeArray<MoverKnot>* knots, float seconds, bool isClosed);
    // Own knots (spline documents read elsewhere, tests).
    qevo::QEerrno setOwnKnots(const MoverKnot* knots, uint32_t count, bool isClosed);
    uint32_t getKnotCount() const { return activeKnots()->size(); }

    // Receives each knot event's djb2 id as it fires; the event goes to the event graphs too.
    typedef void (*KnotEventObserver)(void* context, const SplineMoverComponent& mover, uint32_t eventId);
    KnotEventObserver knotObserver = nullptr;
    void* knotObserverContext = nullptr;

    qevo::QeVector4 offsetVector = {};
    qevo::QeVector4 previousPosition = {};
    char interpolation[16] = "linear";
    float animationTime = 1.0f; // s for the whole spline at speed 1
    bool closed = false;
    bool orientate = true;

private:
    const qevo::QeArray<MoverKnot>* activeKnots() const { return borrowedKnots != nullptr ? borrowedKnots : &knots; }
    void fireKnotEvent(uint32_t knot);
    qevo::QeVector4 pointAt(float u) const;
    void dropAsset();

    qevo::QeArray<MoverKnot> knots;
    const qevo::QeArray<MoverKnot>* borrowedKnots = nullptr;
    qevo::QeXmlAsset* splineAsset = nullptr;
};

// Registers "MoverBasic", "MoverSpinner", "MoverSpline" and "MoverAnimation" made for `manager`
// from `pool`.
qevo::QEerrno registerMoverKindTypes(qevo::QeComponentFactoryList& list, qevo::QeIAllocPool& pool,
                                     MoverManagerSystem* manager);
// The factories stop naming `manager` (it shuts down).
void forgetMoverKindOwner(MoverManagerSystem* manager);

} // namespace game
