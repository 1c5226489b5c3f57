// Volume accessors, cross-sections and the distance measures. The end cross-section is always
// read through the end point or the next volume, so a change to a neighbour is seen at once.
#include "track_data/TrackVolume.h"

#include "base/core/maths/QeFrustum.h"
#include "base/core/memory/QePoolNew.h"
#include "renderer/device/debug/QeDebugDraw.h"
#include "renderer/device/debug/QeDebugDrawContext.h"
#include "track_data/TrackSpace.h"
#include "track_data/TrackSpaceProperty.h"
#include "track_data/TrackVolumeList.h"

#include <cmath>

using namespace qevo;

namespace game {

// Answers questions about one track volume: where its two cross-sections lie, whether a point is
// inside it and how far along the track a transform stands. setCrossSection and setEndPoint store
// a frame with widths and heights and derive the corners through computeTrackCorners; the getEnd
// functions read the end point, else the next volume, else the volume itself. Distance runs from
// getFraction through getLocalDistance to getTrackDistance, which maps a branch onto the main
// track. Planes, length and startDistance stay zero until TrackVolumeList::linkVolumes fills them,
// so contains and the distance calls need it first.
void computeTrackCorners(const QeMatrix4& frame, const float widths[2], const float heights[2], QeVector4 out[4])
{
    // Corners go round the section, so consecutive indices share an edge: widths {-5, 5} and
    // heights {0, 3} put corners 0 to 3 at (right, up) (-5, 3), (-5, 0), (5, 0), (5, 3).
    // linkVolumes picks its face points by these indices.
    static const int widthSide[4] = {0, 0, 1, 1};
    static const int heightSide[4] = {1, 0, 0, 1};
    for (int i = 0; i < 4; ++i) {
        QeVector4 c = qeVec4Add(frame.row[3], qeVec4Scale(frame.row[0], widths[widthSide[i]]));
        out[i] = qeVec4Add(c, qeVec4Scale(frame.row[1], heights[heightSide[i]]));
    }
}

TrackVolume::TrackVolume(QeIAllocPool& owningPool, TrackVolumeList* owner)
    : planes{}, corners{}, list(owner), prev(nullptr), next(nullptr), endPoint(nullptr), pool(&owningPool),
      incomingBranches(owningPool), outgoingBranches(owningPool), trackObjects(owningPool),
      raceItems{QeArray<void*>(owningPool), QeArray<void*>(owningPool), QeArray<void*>(owningPool)}, properties(owningPool),
      startDistance(0.0f), length(0.0f), widths{0.0f, 0.0f}, heights{0.0f, 0.0f}, ignoredPlane(-1), id(0)
{
    qeMatrixIdentity(&startFrame);
}

TrackVolume::~TrackVolume()
{
    destroyTrackProperties(properties);
    qeDeleteFromPool(pool, endPoint);
}

TrackSpace* TrackVolume::getOwner() const
{
    return list != nullptr ? list->owner : nullptr;
}

int32_t TrackVolume::getKind() const
{
    return list != nullptr ? list->kind : kTrackKindUnknown;
}

int32_t TrackVolume::getIndex() const
{
    return list != nullptr ? list->index : -1;
}

const QeMatrix4& TrackVolume::getEndTransform() const
{
    if (endPoint != nullptr)
        return endPoint->frame;
    // The last volume of a branch has no next after linking. Without an end point it answers its
    // own start, which gives it length 0 and makes getFraction return 0.
    return next != nullptr ? next->startFrame : startFrame;
}

float TrackVolume::getEndWidth(int side) const
{
    if (endPoint != nullptr)
        return endPoint->widths[side];
    return next != nullptr ? next->widths[side] : widths[side];
}

float TrackVolume::getEndTopWidth(int side) const
{
    if (endPoint != nullptr)
        return endPoint->topWidths[side];
    return next != nullptr ? next->getTopWidth(side) : getTopWidth(side);
}

float TrackVolume::getEndHeight(int side) const
{
    if (endPoint != nullptr)
        return endPoint->heights[side];
    return next != nullptr ? next->heights[side] : heights[side];
}

const QeVector4& TrackVolume::getEndCorner(int i) const
{
    if (endPoint != nullptr)
        return endPoint->corners[i];
    return next != nullptr ? next->corners[i] : corners[i];
}

const QeVector4& TrackVolume::getEndTopCorner(int i) const
{
    if (endPoint != nullptr)
        return endPoint->topCorners[i];
    return next != nullptr ? next->getTopCorner(i) : getTopCorner(i);
}

// A design volume fills the array exactly: 6 faces and 2 upper side faces of 4 points make 32, so
// another face needs a larger kMaxDebugPoints.
uint32_t TrackVolume::getDebugQuads(QeVector4 out[kMaxDebugPoints]) const
{
    if (endPoint == nullptr && next == nullptr)
        return 0;
    QeVector4 c[4], e[4];
    for (int k = 0; k < 4; ++k) {
        c[k] = corners[k];
        e[k] = getEndCorner(k);
    }
    // The point quadruples of the six bounding planes, in plane order.
    const QeVector4 faces[6][4] = {{c[2], c[1], c[0], c[3]}, {e[1], e[2], e[3], e[0]}, {e[0], e[3], c[3], c[0]},
                                   {c[1], c[2], e[2], e[1]}, {c[3], e[3], e[2], c[2]}, {c[1], e[1], e[0], c[0]}};
    uint32_t n = 0;
    for (const auto& face : faces)
        for (const QeVector4& p : face)
            out[n++] = p;
    if (hasTopCorners()) {
        QeVector4 t[4], u[4];
        for (int k = 0; k < 4; ++k) {
            t[k] = getTopCorner(k);
            u[k] = getEndTopCorner(k);
        }
        // The corner order matches the one linkVolumes uses for topSidePlanes; keep both in step,
        // or the drawing no longer shows the planes as built.
        const QeVector4 sides[2][4] = {{t[3], u[3], u[2], t[2]}, {t[1], u[1], u[0], t[0]}};
        for (const auto& face : sides)
            for (const QeVector4& p : face)
                out[n++] = p;
    }
    return n;
}

void TrackVolume::drawDebug() const
{
    static const char* const kGroup = "track_space.volume";
    QeDebugDraw& draw = QeDebugDraw::instance();
    if (!draw.isGroupEnabled(kGroup))
        return;
    QeDebugDrawContext* context = draw.getThreadContext();
    if (context == nullptr)
        return;
    QeVector4 points[kMaxDebugPoints];
    const uint32_t n = getDebugQuads(points);
    if (n == 0)
        return;
    // Alpha 0.4; red in the lowest byte.
    const int32_t kind = getKind();
    // With red lowest, pit comes out green, shortcut blue, and the main track or an unknown kind
    // yellow (red plus green).
    const uint32_t rgb = kind == kTrackPit ? 0x00ff00u : kind == kTrackShortcut ? 0xff0000u : 0x00ffffu;
    const QeDebugDrawState saved = context->state;
    context->pushGroup(QeFixedString32(kGroup));
    context->resetTransform();
    context->setColour((102u << 24) | rgb);
    context->drawQuads(points, n);
    context->popGroup();
    context->state = saved;
}

// Also moves the end of the previous volume when that has no end point, since it reads this start.
// Planes and lengths of both keep their old values until linkVolumes runs again.
void TrackVolume::setCrossSection(const QeMatrix4& frame, const float w[2], const float topW[2], const float h[2])
{
    startFrame = frame;
    for (int side = 0; side < 2; ++side) {
        widths[side] = w[side];
        heights[side] = h[side];
        setTopWidth(side, topW[side]);
    }
    computeTrackCorners(frame, widths, heights, corners);
    QeVector4 top[4];
    computeTrackCorners(frame, topW, heights, top);
    for (int i = 0; i < 4; ++i)
        setTopCorner(i, top[i]);
}

QEerrno TrackVolume::setEndPoint(const QeMatrix4& frame, const float w[2], const float topW[2], const float h[2])
{
    // A repeated call overwrites the existing end point in place. When the pool cannot supply one,
    // nothing has been changed yet and the volume still ends at its neighbour.
    if (endPoint == nullptr) {
        endPoint = qeNewFromPool<TrackVolumeEndPoint>(pool);
        if (endPoint == nullptr)
            return qeSetErrno(QE_ENOMEM);
    }
    endPoint->frame = frame;
    for (int side = 0; side < 2; ++side) {
        endPoint->widths[side] = w[side];
        endPoint->topWidths[side] = topW[side];
        endPoint->heights[side] = h[side];
    }
    computeTrackCorners(frame, w, h, endPoint->corners);
    computeTrackCorners(frame, topW, h, endPoint->topCorners);
    return QE_OK;
}

bool TrackVolume::contains(const QeVector4& point) const
{
    // The cast turns -1 into 4294967295, which matches no plane index from 0 to 5, so all six
    // planes are tested.
    return qeVecInsidePlanesExcept(point, planes, 6, static_cast<uint32_t>(ignoredPlane));
}

static QeVector4 unitOrZero(const QeVector4& v)
{
    // A zero length yields the zero vector instead of a division by zero; getFraction relies on
    // that to recognise a volume without extent.
    const float len = qeVec3Length(v);
    return len > 0.0f ? qeVec4Scale(v, 1.0f / len) : QeVector4{0.0f, 0.0f, 0.0f, 0.0f};
}

// Slides the position along the axis onto the start face and onto the end face, then takes its
// place between the two hits, so the faces need not be parallel. Normals point outward: with the
// axis along z, faces at 0 and 10 and a position at 4, dStart is 4 with cosStart -1, dEnd is 6
// with cosEnd 1, the hits are 0 and 10 and the result is 0.4.
float TrackVolume::getFraction(const QeMatrix4& transform) const
{
    const QeVector4& p = transform.row[3];
    const QeVector4 nStart = unitOrZero(planes[kPlaneStart]);
    const QeVector4 nEnd = unitOrZero(planes[kPlaneEnd]);
    const float dStart = -qeVecPlaneDistanceRatio(planes[kPlaneStart], p);
    const float dEnd = -qeVecPlaneDistanceRatio(planes[kPlaneEnd], p);
    const QeVector4 axis = unitOrZero(qeVec4Subtract(getEndTransform().row[3], startFrame.row[3]));
    // Start and end in one place: the volume has no extent along the track to measure in.
    if (axis.x == 0.0f && axis.y == 0.0f && axis.z == 0.0f)
        return 0.0f;
    const float cosStart = qeVec3Dot(nStart, axis);
    const float cosEnd = qeVec3Dot(nEnd, axis);
    if (cosStart == 0.0f)
        return dStart;
    if (cosEnd == 0.0f)
        return dEnd;
    const QeVector4 hStart = qeVec4Add(p, qeVec4Scale(axis, dStart / cosStart));
    const QeVector4 hEnd = qeVec4Add(p, qeVec4Scale(axis, dEnd / cosEnd));
    const QeVector4 span = qeVec4Subtract(hEnd, hStart);
    const float spanSq = qeVec3Dot(span, span);
    // Coinciding face points (a volume without extent along its axis) have no fraction.
    if (!(spanSq > 0.0f))
        return 0.0f;
    return qeVec3Dot(qeVec4Subtract(p, hStart), span) / spanSq;
}

float TrackVolume::getLocalDistance(const QeMatrix4& transform) const
{
    return getFraction(transform) * length;
}

float TrackVolume::getTrackDistance(const QeMatrix4& transform) const
{
    TrackSpace* space = getOwner();
    if (list == nullptr || space == nullptr)
        return 0.0f;
    // A join volume is measured on the main volume at startVolumeId, not along its own spline.
    // Using that id as a list position works because appendVolume makes main ids equal positions.
    if (id == -1) {
        const TrackVolumeList* main = space->findSpline(kTrackMain, 0);
        if (main == nullptr || list->startVolumeId < 0 || uint32_t(list->startVolumeId) >= main->getVolumeCount())
            return 0.0f;
        const TrackVolume* v = main->getVolume(uint32_t(list->startVolumeId));
        return v->startDistance + v->getLocalDistance(transform);
    }
    const float c = startDistance + getLocalDistance(transform);
    if (list->kind == kTrackMain)
        return c;
    const float mainLength = space->getMainLength();
    if (list->crossesStartLine) {
        // The branch is mapped in two pieces because main-track distance restarts at the start
        // line. With main length 1000, startDistance 900, crossingDistance 50 and ratios 2 before
        // and 1.5 after, 25 along the branch gives 950, and 70 gives (70 - 50) * 1.5 = 30.
        if (c < list->crossingDistance) {
            float r = c * list->ratioBeforeCrossing + list->startDistance;
            return r > mainLength ? r - mainLength : r;
        }
        return (c - list->crossingDistance) * list->ratioAfterCrossing;
    }
    const float r = c * list->distanceRatio + list->startDistance;
    // Wraps once: a sum of 1010 on a main track of 1000 becomes 10, while a sum of exactly 1000 is
    // kept.
    return r > mainLength ? r - mainLength : r;
}

void TrackVolume::getMiddle(QeMatrix4* out) const
{
    qeMatrixLerp(out, startFrame, getEndTransform(), 0.5f);
}

DesignTrackVolume::DesignTrackVolume(QeIAllocPool& pool, TrackVolumeList* owner)
    : TrackVolume(pool, owner), topSidePlanes{}, topCorners{}, topWidths{0.0f, 0.0f}, flags(0)
{
}

void DesignTrackVolume::setFlag(TrackVolumeFlag flag, bool on)
{
    // The flag is a bit number, not a mask: kVolumeUnderCover (2) changes the bit of value 4 and
    // leaves the others.
    flags = on ? (flags | (1u << flag)) : (flags & ~(1u << flag));
}

int32_t TrackVolume::countProperties(int32_t kind) const
{
    return countTrackProperties(properties, kind);
}

TrackSpaceProperty* TrackVolume::findProperty(int32_t kind, int32_t nth) const
{
    return findTrackProperty(properties, kind, nth);
}

TrackSpaceProperty* TrackVolume::getProperty(int32_t i) const
{
    return i >= 0 && uint32_t(i) < properties.size() ? properties[uint32_t(i)] : nullptr;
}

const RenderingProperty* TrackVolume::findRendering(int32_t renderingType) const
{
    const RenderingProperty* r = findTrackRendering(properties, renderingType);
    if (r == nullptr && list != nullptr)
        r = findTrackRendering(list->properties, renderingType);
    const TrackSpace* space = getOwner();
    if (r == nullptr && space != nullptr)
        r = findTrackRendering(space->getGlobalProperties(), renderingType);
    return r;
}

QEerrno TrackVolume::addProperty(TrackSpaceProperty* property)
{
    return addTrackProperty(properties, property);
}

} // namespace game
