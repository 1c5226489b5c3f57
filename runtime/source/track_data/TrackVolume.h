// One convex volume of the track space: a cross-section at its start frame, the next volume's
// (or its end point's) cross-section at its end, six bounding planes and its distance along its
// spline. Layer 0 volumes (DesignTrackVolume) add top widths, top side planes and flags; layer 1
// volumes (ArtTrackVolume) answer those from their base values.
// Invariant after the build: on the main track id equals the position in the list.
#pragma once
#include "base/core/QeErrno.h"
#include "base/core/containers/QeArray.h"
#include "base/core/maths/QeVector.h"

#include <cstdint>

namespace qevo {
class QeIAllocPool;
}

namespace game {

class TrackPickup;
class TrackPointsGate;
class TrackSpace;
class TrackSpaceProperty;
class TrackTrophy;
class TrackVolumeList;
struct RenderingProperty;
struct TrackObject;

enum TrackVolumeFlag : uint32_t {
    kVolumeNoReset = 0,
    kVolumeNoWrongWay,
    kVolumeUnderCover,
    kVolumeRacingLine,
    kVolumeUnsafeToMaterialise,
    kVolumeAlternativeStart,
    kVolumeFlagCount
};

// Planes: 0 start face, 1 end face, 2 top, 3 bottom, 4 positive side, 5 negative side.
enum : int32_t { kPlaneStart = 0, kPlaneEnd, kPlaneTop, kPlaneBottom, kPlanePositiveSide, kPlaneNegativeSide };

// The end cross-section a volume carries instead of taking the next volume's start.
struct alignas(16) TrackVolumeEndPoint {
    qevo::QeMatrix4 frame; // right, up, forward, position
    qevo::QeVector4 corners[4];
    qevo::QeVector4 topCorners[4];
    float widths[2];
    float topWidths[2];
    float heights[2];
};

// Corners from a frame: 0 (w0, h1), 1 (w0, h0), 2 (w1, h0), 3 (w1, h1); position + right w + up h, w 0.
void computeTrackCorners(const qevo::QeMatrix4& frame, const float widths[2], const float heights[2],
                         qevo::QeVector4 out[4]);

class alignas(16) TrackVolume {
public:
    // Arrays come from `pool`, which must outlive the volume.
    TrackVolume(qevo::QeIAllocPool& pool, TrackVolumeList* owner);
    virtual ~TrackVolume();
    TrackVolume(const TrackVolume&) = delete;
    TrackVolume& operator=(const TrackVolume&) = delete;

    TrackSpace* getOwner() const;
    int32_t getKind() const;
    int32_t getIndex() const;

    const qevo::QeMatrix4& getStartTransform() const { return startFrame; }
    // The end point's frame, else the next volume's start frame (own start without either).
    const qevo::QeMatrix4& getEndTransform() const;
    float getWidth(int side) const { return widths[side]; }
    float getEndWidth(int side) const;
    virtual float getTopWidth(int side) const { return widths[side]; }
    float getEndTopWidth(int side) const;
    float getHeight(int side) const { return heights[side]; }
    float getEndHeight(int side) const;
    const qevo::QeVector4& getCorner(int i) const { return corners[i]; }
    const qevo::QeVector4& getEndCorner(int i) const;
    virtual const qevo::QeVector4& getTopCorner(int i) const { return corners[i]; }
    const qevo::QeVector4& getEndTopCorner(int i) const;
    void setWidth(int side, float value) { widths[side] = value; }
    virtual void setTopWidth(int, float) {}
    void setHeight(int side, float value) { heights[side] = value; }
    void setCorner(int i, const qevo::QeVector4& value) { corners[i] = value; }
    virtual void setTopCorner(int, const qevo::QeVector4&) {}
    const qevo::QeVector4& getPlane(int i) const { return planes[i]; }
    // Design volumes: top side plane `side`; art volumes: plane 5 for side 1, plane 4 otherwise.
    virtual const qevo::QeVector4& getSidePlane(int side) const { return planes[side == 1 ? 5 : 4]; }
    virtual bool getFlag(TrackVolumeFlag) const { return false; }
    virtual void setFlag(TrackVolumeFlag, bool) {}
    bool isNoReset() const { return getFlag(kVolumeNoReset); }
    bool isNoWrongWay() const { return getFlag(kVolumeNoWrongWay); }
    bool isUnderCover() const { return getFlag(kVolumeUnderCover); }
    bool isRacingLine() const { return getFlag(kVolumeRacingLine); }
    bool isUnsafeToMaterialise() const { return getFlag(kVolumeUnsafeToMaterialise); }
    bool isAlternativeStart() const { return getFlag(kVolumeAlternativeStart); }
    int32_t getIgnoredPlane() const { return ignoredPlane; }
    void setIgnoredPlane(int32_t index) { ignoredPlane = index; }

    // Sets the start frame and cross-section and computes the corners (and top corners).
    void setCrossSection(const qevo::QeMatrix4& frame, const float widths[2], const float topWidths[2],
                         const float heights[2]);
    // Gives the volume its own end cross-section (owned); 12 when the pool cannot supply it.
    qevo::QEerrno setEndPoint(const qevo::QeMatrix4& frame, const float widths[2], const float topWidths[2],
                        const float heights[2]);

    // True when the point is on the inner side of every plane but the ignored one.
    bool contains(const qevo::QeVector4& point) const;
    // Distance of the transform's position from the start face, along the volume.
    float getLocalDistance(const qevo::QeMatrix4& transform) const;
    float getFraction(const qevo::QeMatrix4& transform) const; // not clamped
    float getSplineDistance(const qevo::QeMatrix4& transform) const { return getLocalDistance(transform) + startDistance; }
    float getTrackDistance(const qevo::QeMatrix4& transform) const; // main-track distance

    // Start and end frames blended at one half: the volume's middle.
    void getMiddle(qevo::QeMatrix4* out) const;

    // Debug drawing: the faces of the plane construction (and the two upper side faces when the
    // end cross-section has top corners), four points each, into `out`; the point count, 0 when
    // the volume has no end cross-section.
    static constexpr uint32_t kMaxDebugPoints = 32;
    uint32_t getDebugQuads(qevo::QeVector4 out[kMaxDebugPoints]) const;
    // Records the faces on the calling thread's debug-draw context in the group
    // "track_space.volume", coloured by kind; nothing while that group is disabled.
    void drawDebug() const;
    virtual bool hasTopCorners() const { return false; }

    // Property records (flags, end point and ignored plane are kept elsewhere).
    int32_t countProperties(int32_t kind) const; // kind -1 counts all
    TrackSpaceProperty* findProperty(int32_t kind, int32_t nth) const; // null when fewer
    TrackSpaceProperty* getProperty(int32_t i) const;                 // null out of range
    // The first rendering record of that type in the volume, then its list, then the track.
    const RenderingProperty* findRendering(int32_t renderingType) const;
    qevo::QEerrno addProperty(TrackSpaceProperty* property); // owned from now; 12 (destroyed) when full

    qevo::QeMatrix4 startFrame;
    qevo::QeVector4 planes[6];   // (n, d): inside when (n . p - d) / (n . n) <= 2^-23
    qevo::QeVector4 corners[4];
    TrackVolumeList* list;       // owner
    TrackVolume* prev;           // wraps on the main track; a branch's first prev is its join volume
    TrackVolume* next;
    TrackVolumeEndPoint* endPoint; // owned, or null
    qevo::QeIAllocPool* pool;
    qevo::QeArray<TrackVolume*> incomingBranches; // last volumes of branches that rejoin here
    qevo::QeArray<TrackVolume*> outgoingBranches; // first volumes of branches that leave here
    qevo::QeArray<const TrackObject*> trackObjects; // filled by the build; not owned
    qevo::QeArray<void*> raceItems[3]; // registered pickups, trophies, points gates; not owned
    // The pickups, trophies and points gates listed here (TrackSpace::registerPickup,
    // registerTrophy and registerPointsGate list TrackPickup, TrackTrophy and TrackPointsGate records).
    uint32_t getPickupCount() const { return raceItems[0].size(); }
    const TrackPickup* getPickup(uint32_t i) const { return static_cast<const TrackPickup*>(raceItems[0][i]); }
    uint32_t getTrophyCount() const { return raceItems[1].size(); }
    const TrackTrophy* getTrophy(uint32_t i) const { return static_cast<const TrackTrophy*>(raceItems[1][i]); }
    uint32_t getPointsGateCount() const { return raceItems[2].size(); }
    const TrackPointsGate* getPointsGate(uint32_t i) const
    {
        return static_cast<const TrackPointsGate*>(raceItems[2][i]);
    }
    qevo::QeArray<TrackSpaceProperty*> properties; // owned
    float startDistance; // along its own spline
    float length;
    float widths[2];     // side 0 <= 0
    float heights[2];    // side 0 <= 0
    int32_t ignoredPlane; // -1 none
    int16_t id;          // -1 marks a join volume
};

class DesignTrackVolume : public TrackVolume {
public:
    DesignTrackVolume(qevo::QeIAllocPool& pool, TrackVolumeList* owner);

    float getTopWidth(int side) const override { return topWidths[side]; }
    const qevo::QeVector4& getTopCorner(int i) const override { return topCorners[i]; }
    void setTopWidth(int side, float value) override { topWidths[side] = value; }
    void setTopCorner(int i, const qevo::QeVector4& value) override { topCorners[i] = value; }
    const qevo::QeVector4& getSidePlane(int side) const override { return topSidePlanes[side]; }
    bool hasTopCorners() const override { return true; }
    bool getFlag(TrackVolumeFlag flag) const override { return (flags >> flag) & 1u; }
    void setFlag(TrackVolumeFlag flag, bool on) override;

    qevo::QeVector4 topSidePlanes[2]; // 0 positive side, 1 negative side; containment ignores them
    qevo::QeVector4 topCorners[4];
    float topWidths[2];
    uint32_t flags; // bit per TrackVolumeFlag
};

class ArtTrackVolume : public TrackVolume {
public:
    ArtTrackVolume(qevo::QeIAllocPool& pool, TrackVolumeList* owner) : TrackVolume(pool, owner) {}
};

} // namespace game
