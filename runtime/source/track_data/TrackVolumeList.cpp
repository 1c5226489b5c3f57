// Linking one list: neighbours, the six bounding planes and the running distances. A plane is
// oriented so that the volume's centre lies on its inner side, whatever the corner order gave.
#include "track_data/TrackVolumeList.h"

#include "base/core/maths/QeFrustum.h"
#include "base/core/memory/QePoolNew.h"
#include "track_data/TrackSpace.h"
#include "track_data/TrackSpaceProperty.h"
#include "track_data/TrackVolume.h"

#include <cmath>

using namespace qevo;

namespace game {

// Holds the volumes of one spline and turns their cross-sections into geometry that can be
// queried. appendVolume takes the volumes in order along the spline; linkVolumes then sets the
// neighbours, builds the planes through boundingPlane and adds up the start distances. Run it
// after the cross-sections and end points are set, and again when they change, because it computes
// planes and lengths once from the values it finds.
static const float kInsideEpsilon = 1.0f / 8388608.0f; // 2^-23

TrackVolumeList::TrackVolumeList(QeIAllocPool& owningPool, TrackSpace* space, int32_t listKind, int32_t listIndex)
    : owner(space), kind(listKind), index(listIndex), declaredCount(0), startVolumeId(0), endVolumeId(0),
      startDistance(0.0f), endDistance(0.0f), distanceRatio(1.0f), crossesStartLine(false), crossingDistance(0.0f),
      ratioBeforeCrossing(0.0f), ratioAfterCrossing(0.0f), firstOffMain(nullptr), lastOffMain(nullptr),
      splineFlags(0), propertyFlags(0), volumes(owningPool), properties(owningPool), trackSpline(nullptr), powerupSpline(nullptr),
      aiSplineRef(nullptr), pool(&owningPool)
{
}

TrackVolumeList::~TrackVolumeList()
{
    destroyTrackProperties(properties);
    // Volumes go back to the list's own pool, so appendVolume must be given volumes allocated from
    // that pool.
    for (TrackVolume* v : volumes)
        qeDeleteFromPool(pool, v);
}

const char* TrackVolumeList::getKindName() const
{
    static const char* const names[3] = {"main", "pit", "shortcut"};
    return kind >= 0 && kind < 3 ? names[kind] : "unknown";
}

QEerrno TrackVolumeList::appendVolume(TrackVolume* volume)
{
    // Branch volumes keep the id they came with, including the -1 of a join volume. On the main
    // track the highest id given is 32766; the next volume is refused before it is stored.
    if (kind == kTrackMain) {
        if (volumes.size() >= 0x7FFFu)
            return qeSetErrno(QE_ERANGE); // ids are 16-bit
        volume->id = static_cast<int16_t>(volumes.size());
    }
    return volumes.pushBack(volume);
}

// Through a, b and the midpoint m of c and e; reversed (m, b, a) when the centre lies outside.
static QeVector4 boundingPlane(const QeVector4& a, const QeVector4& b, const QeVector4& c, const QeVector4& e,
                               const QeVector4& centre)
{
    // Four corners need not lie in one plane, so the midpoint of the last two stands in for both.
    const QeVector4 m = qeVec4Scale(qeVec4Add(c, e), 0.5f);
    QeVector4 n = qeVec3Cross(qeVec4Subtract(b, a), qeVec4Subtract(m, a));
    float len = qeVec3Length(n);
    n = len > 0.0f ? qeVec4Scale(n, 1.0f / len) : n;
    n.w = qeVec3Dot(n, a);
    // A positive ratio means the centre is on the outer side. The small tolerance keeps rounding
    // from flipping a plane that passes through the centre; the reversed point order below gives
    // the opposite normal.
    if (qeVecPlaneDistanceRatio(n, centre) > kInsideEpsilon) {
        n = qeVec3Cross(qeVec4Subtract(b, m), qeVec4Subtract(a, m));
        len = qeVec3Length(n);
        n = len > 0.0f ? qeVec4Scale(n, 1.0f / len) : n;
        n.w = qeVec3Dot(n, m);
    }
    return n;
}

static float fourComponentDistance(const QeVector4& a, const QeVector4& b)
{
    const float x = a.x - b.x, y = a.y - b.y, z = a.z - b.z, w = a.w - b.w;
    return std::sqrt(x * x + y * y + z * z + w * w);
}

void TrackVolumeList::linkVolumes()
{
    const uint32_t n = volumes.size();
    const bool loop = kind == kTrackMain;
    const bool design = owner != nullptr && owner->getLayer() == 0;
    for (uint32_t i = 0; i < n; ++i) {
        TrackVolume* v = volumes[i];
        // A main track of one volume becomes its own neighbour. A branch's first prev is set to
        // null here, so its link to the join volume has to be made after this call.
        v->prev = i > 0 ? volumes[i - 1] : (loop ? volumes[n - 1] : nullptr);
        v->next = i + 1 < n ? volumes[i + 1] : (loop ? volumes[0] : nullptr);
    }
    for (uint32_t i = 0; i < n; ++i) {
        TrackVolume* v = volumes[i];
        QeMatrix4 middle;
        v->getMiddle(&middle);
        const QeVector4 centre = middle.row[3];
        if (v->endPoint != nullptr || v->next != nullptr) {
            QeVector4 c[4], e[4];
            for (int k = 0; k < 4; ++k) {
                c[k] = v->corners[k];
                e[k] = v->getEndCorner(k);
            }
            v->planes[0] = boundingPlane(c[2], c[1], c[0], c[3], centre);
            v->planes[1] = boundingPlane(e[1], e[2], e[3], e[0], centre);
            v->planes[2] = boundingPlane(e[0], e[3], c[3], c[0], centre);
            v->planes[3] = boundingPlane(c[1], c[2], e[2], e[1], centre);
            v->planes[4] = boundingPlane(c[3], e[3], e[2], c[2], centre);
            v->planes[5] = boundingPlane(c[1], e[1], e[0], c[0], centre);
            if (design) {
                QeVector4 t[4], u[4];
                for (int k = 0; k < 4; ++k) {
                    t[k] = v->getTopCorner(k);
                    u[k] = v->getEndTopCorner(k);
                }
                // The cast is unchecked: a list whose owner has layer 0 must hold only
                // DesignTrackVolume objects.
                DesignTrackVolume* d = static_cast<DesignTrackVolume*>(v);
                d->topSidePlanes[0] = boundingPlane(t[3], u[3], u[2], t[2], centre);
                d->topSidePlanes[1] = boundingPlane(t[1], u[1], u[0], t[0], centre);
            }
        }
        v->length = fourComponentDistance(v->startFrame.row[3], v->getEndTransform().row[3]);
        // Uses the previous volume's finished values, so the loop must run in list order: lengths
        // 10, 15 and 5 give starts 0, 10 and 25.
        v->startDistance = i == 0 ? 0.0f : volumes[i - 1]->startDistance + volumes[i - 1]->length;
    }
}

} // namespace game
