// The build turns read volumes into the searchable model: search order, linking, branch joins
// with their distance mapping, track objects per volume and, in the design layer, the map from
// volumes to the knot-spline segments through them. A failed list append records 12 and the
// build goes on without that element.
#include "track_data/TrackSpace.h"

#include "ai/splines/AISpline.h"
#include "base/core/QeTrace.h"
#include "base/core/memory/QePoolNew.h"
#include "renderer/device/debug/QeDebugDraw.h"
#include "track_data/TrackObject.h"
#include "track_data/TrackSplines.h"
#include "track_data/TrackVolume.h"
#include "track_data/TrackVolumeList.h"
#include "ui/splines/SegmentedSpline.h"
#include "utils/OrientedBox.h"

#include <cmath>

using namespace qevo;

namespace game {

// Moves the first shortcut list that is not main and carries the flag to the end of the search order.
static void moveShortcutToEnd(QeArray<TrackVolumeList*>& lists, TrackSplineFlag flag)
{
    for (uint32_t i = 0; i < lists.size(); ++i) {
        TrackVolumeList* list = lists[i];
        if (list->kind == kTrackShortcut && !list->hasFlag(kSplineMain) && list->hasFlag(flag)) {
            lists.eraseAt(i);
            lists.pushBack(list); // capacity is already there: the erase freed a slot
            // Stops at once: the erase moved the next list into slot i, which the loop would then
            // step over.
            return;
        }
    }
}

// The vip list is moved second so that it ends up behind the contains_vip list. For example main,
// V, C, A becomes main, V, A, C and then main, A, C, V. Swapping the two calls would change which
// list a search reaches first where both cover a point.
void TrackSpace::orderVolumeLists()
{
    moveShortcutToEnd(volumeLists, kSplineContainsVip);
    moveShortcutToEnd(volumeLists, kSplineVip);
}

// AI kinds number pit lane and shortcut the other way round.
static int32_t trackKindOfAiKind(int32_t aiKind)
{
    // Kinds other than the two named ones count as main.
    return aiKind == AISpline::kShortcut ? kTrackShortcut : (aiKind == AISpline::kPitLane ? kTrackPit : kTrackMain);
}

// Uses the id as a position in the list. A missing list, a negative id or one past the end gives
// null.
static TrackVolume* volumeAtId(const TrackVolumeList* list, int32_t id)
{
    return list != nullptr && id >= 0 && uint32_t(id) < list->getVolumeCount() ? list->getVolume(uint32_t(id)) : nullptr;
}

// Needs a non-empty list, with the main lists already measured. It finds the main-track volumes
// that hold the branch's two ends, links to them, maps branch distance to main distance, picks the
// stretch off the main track and puts a join volume in front last.
void TrackSpace::joinBranch(TrackVolumeList& list, float mainLength)
{
    TrackVolume* first = list.volumes[0];
    TrackVolume* last = list.volumes[list.getVolumeCount() - 1];
    TrackVolume* start = findVolumeAt(first->getStartTransform().row[3], nullptr, true);
    TrackVolume* end = findVolumeAt(last->getEndTransform().row[3], nullptr, true);
    // A branch with a loose end would be joined to nothing; its distances would be meaningless.
    if (start == nullptr || end == nullptr) {
        qeTrace("TrackSpace: %s_%d skipped: its %s lies in no main-track volume\n", list.getKindName(), list.index,
                start == nullptr ? "start" : "end");
        // Nothing has been written yet, so a skipped branch keeps its links and ids as they were
        // and gets no join volume.
        return;
    }
    // The branch has one volume before it, but several branches may leave the same main volume, so
    // that side holds an array. If the array cannot grow, the code is recorded and the join goes
    // on.
    first->prev = start;
    if (start->outgoingBranches.pushBack(first) != QE_OK)
        qeSetErrno(QE_ENOMEM);
    list.startVolumeId = start->id;
    // Main distance of the branch's start: a start volume at 400 with the branch leaving 12 along
    // it gives 412.
    list.startDistance = start->startDistance + start->getLocalDistance(first->getStartTransform());

    last->next = end;
    if (end->incomingBranches.pushBack(last) != QE_OK)
        qeSetErrno(QE_ENOMEM);
    list.endVolumeId = end->id;
    list.endDistance = end->startDistance + end->getLocalDistance(last->getEndTransform());

    const float branchLength = getSplineLength(list.kind, list.index);
    // A branch that starts further along than it ends passes the start line, so its span wraps.
    // With a main length of 5000, a start at 4800 and an end at 300, the span is 500; a branch 400
    // long then has a ratio of 1.25.
    const bool crosses = list.startDistance > list.endDistance;
    const float span = crosses ? mainLength + list.endDistance - list.startDistance : list.endDistance - list.startDistance;
    list.distanceRatio = branchLength != 0.0f ? span / branchLength : 0.0f;
    if (crosses) {
        for (TrackVolume* v : list.volumes) {
            if (!v->isAlternativeStart())
                continue;
            // The first volume flagged as alternative start marks where the line is crossed, and
            // each side gets its own ratio. In the example above, a crossing 100 along the branch
            // gives 200 / 100 = 2 before it and 300 / 300 = 1 after it. The zero checks cover a
            // crossing at either end of the branch.
            list.crossesStartLine = true;
            list.crossingDistance = v->startDistance;
            const float after = branchLength - list.crossingDistance;
            list.ratioBeforeCrossing =
                list.crossingDistance != 0.0f ? (mainLength - list.startDistance) / list.crossingDistance : 0.0f;
            list.ratioAfterCrossing = after != 0.0f ? list.endDistance / after : 0.0f;
            break;
        }
    }

    // Judged by the volume's middle alone, so a volume that only overlaps the main track at one
    // end still counts as off it.
    auto offMain = [this](const TrackVolume* v) {
        QeMatrix4 middle;
        v->getMiddle(&middle);
        return findVolumeAt(middle.row[3], nullptr, true) == nullptr;
    };
    // Stands when no middle is off the main track; with the last volume below, the whole branch is
    // then the stretch.
    list.firstOffMain = first;
    for (TrackVolume* v : list.volumes) {
        if (offMain(v)) {
            list.firstOffMain = v;
            break;
        }
    }
    list.lastOffMain = last;
    // Tests before it decrements, so the unsigned index does not wrap below zero.
    for (uint32_t i = list.getVolumeCount(); i-- > 0;) {
        if (offMain(list.volumes[i])) {
            list.lastOffMain = list.volumes[i];
            break;
        }
    }
    // With a single volume off the track, the stretch is widened to its neighbours. For a branch
    // of one volume these are the main-track volumes linked above.
    if (list.firstOffMain == list.lastOffMain) {
        TrackVolume* only = list.firstOffMain;
        if (only->prev != nullptr)
            list.firstOffMain = only->prev;
        if (only->next != nullptr)
            list.lastOffMain = only->next;
    }
    // Must come last: it shifts the list by one and replaces the prev link of the first volume.
    // The start volume's outgoing branch still points at the old first volume.
    createJoinVolume(list, *start);
}

// Copies the main volume the branch leaves from into the front of the branch. Null on failure,
// with the branch's links untouched, because they change only after the insert.
TrackVolume* TrackSpace::createJoinVolume(TrackVolumeList& list, TrackVolume& source)
{
    TrackVolume* join = newVolumeOfLayer(list);
    if (join == nullptr) {
        qeSetErrno(QE_ENOMEM);
        return nullptr;
    }
    float topWidths[2] = {source.getTopWidth(0), source.getTopWidth(1)};
    join->setCrossSection(source.getStartTransform(), source.widths, topWidths, source.heights);
    // Corners and planes are taken from the source itself, so the copy has exactly its shape
    // whatever the cross-section call derived.
    for (int i = 0; i < 4; ++i) {
        join->setCorner(i, source.getCorner(i));
        join->setTopCorner(i, source.getTopCorner(i));
    }
    for (int i = 0; i < 6; ++i)
        join->planes[i] = source.planes[i];
    // The casts hold because the join is made in this layer's class and the source was found in
    // this same layer.
    if (layer == 0) {
        DesignTrackVolume* d = static_cast<DesignTrackVolume*>(join);
        const DesignTrackVolume& s = static_cast<const DesignTrackVolume&>(source);
        d->topSidePlanes[0] = s.topSidePlanes[0];
        d->topSidePlanes[1] = s.topSidePlanes[1];
        d->flags = s.flags;
    }
    const float endWidths[2] = {source.getEndWidth(0), source.getEndWidth(1)};
    const float endTopWidths[2] = {source.getEndTopWidth(0), source.getEndTopWidth(1)};
    const float endHeights[2] = {source.getEndHeight(0), source.getEndHeight(1)};
    // The end point is touched only on success, since the corners are written straight into it.
    if (join->setEndPoint(source.getEndTransform(), endWidths, endTopWidths, endHeights) == QE_OK) {
        for (int i = 0; i < 4; ++i) {
            join->endPoint->corners[i] = source.getEndCorner(i);
            join->endPoint->topCorners[i] = source.getEndTopCorner(i);
        }
    }
    // The id marks a volume that stands for no position in the list. A source 30 long gives a join
    // from -30 to 0, so the distances of the branch's own volumes need no shift.
    join->id = -1;
    join->startDistance = -source.length;
    join->length = source.length;
    join->ignoredPlane = source.ignoredPlane;
    // The first copy that fails skips the rest; the join is still used.
    if (join->trackObjects.assign(source.trackObjects) != QE_OK || join->raceItems[kRaceItemPickup].assign(source.raceItems[kRaceItemPickup]) != QE_OK ||
        join->raceItems[kRaceItemTrophy].assign(source.raceItems[kRaceItemTrophy]) != QE_OK)
        qeSetErrno(QE_ENOMEM);
    if (list.volumes.insertAt(0, join) != QE_OK) {
        qeDeleteFromPool(pool, join);
        return nullptr;
    }
    TrackVolume* oldFirst = list.volumes[1];
    // The source's own next link is left alone, so a walk along the main track does not turn into
    // the branch.
    join->prev = &source;
    join->next = oldFirst;
    oldFirst->prev = join;
    return join;
}

// Scale in the frame's axes is dropped, so size comes only from the half extents. A zero axis
// stays zero instead of being divided by its length.
static OrientedBox boxOfFrame(const QeMatrix4& frame, float hx, float hy, float hz)
{
    OrientedBox box;
    box.centre = frame.row[3];
    for (int i = 0; i < 3; ++i) {
        const float len = qeVec3Length(frame.row[i]);
        box.axes[i] = len > 0.0f ? qeVec4Scale(frame.row[i], 1.0f / len) : frame.row[i];
    }
    box.halfExtents[0] = hx;
    box.halfExtents[1] = hy;
    box.halfExtents[2] = hz;
    return box;
}

// Tests each object against the volumes of every list. It runs after the joins, so join volumes
// are tested too.
void TrackSpace::recordTrackObjects()
{
    for (TrackObjectGroup* group : objectGroups) {
        for (const TrackObject& object : group->objects) {
            // One unit of dimension is 5 in half extent: a dimension of 2 gives a box 20 across.
            const OrientedBox objectBox = boxOfFrame(object.frame, 5.0f * object.dimensions.x, 5.0f * object.dimensions.y,
                                                     5.0f * object.dimensions.z);
            for (TrackVolumeList* list : volumeLists) {
                for (TrackVolume* v : list->volumes) {
                    QeMatrix4 middle;
                    v->getMiddle(&middle);
                    // The box is symmetric, so the wider side counts for both: widths of -8 and 12
                    // give a half width of 12.
                    const OrientedBox volumeBox =
                        boxOfFrame(middle, qeMaxFloat(-v->widths[0], v->widths[1]),
                                   qeMaxFloat(-v->heights[0], v->heights[1]), v->length * 0.5f);
                    // The volume keeps the object's address inside its group's array, so the
                    // groups must not change after the build.
                    if (orientedBoxesOverlap(objectBox, volumeBox) && v->trackObjects.pushBack(&object) != QE_OK)
                        qeSetErrno(QE_ENOMEM);
                }
            }
        }
    }
}

void TrackSpace::buildSegmentMap()
{
    uint32_t total = 0;
    for (TrackVolumeList* list : volumeLists)
        total += list->getVolumeCount();
    segmentMap.rehash(total);
    const ui::SplineSegment* listed[64];
    for (TrackVolumeList* list : volumeLists) {
        const ui::SegmentedSpline* spline = list->trackSpline != nullptr ? list->trackSpline->knotSpline : nullptr;
        if (spline == nullptr)
            continue;
        for (uint32_t s = 0; s < spline->getSegmentCount(); ++s) {
            const ui::SplineSegment* segment = spline->getSegment(s);
            for (int i = 0; i < 10; ++i) {
                // A volume gets the segment when one of ten points, at 0.0, 0.1 and so on up to
                // 0.9 along it, lies inside.
                const TrackVolume* v = findVolumeOnSpline(segment->evaluate(0.1f * float(i)), nullptr, list->kind, list->index);
                if (v == nullptr)
                    continue;
                const uint32_t n = getSegmentsOfVolume(v, listed, 64);
                // Neighbouring points often fall in the same volume, and the map keeps duplicates,
                // so without this check one segment could be entered up to ten times.
                bool present = false;
                for (uint32_t k = 0; k < n && !present; ++k)
                    present = listed[k] == segment;
                if (!present) {
                    QEerrno err = segmentMap.insert(v, segment);
                    if (err != QE_OK)
                        qeSetErrno(err);
                }
            }
        }
    }
}

// The order of steps matters: lists are sorted and linked first, main lists get their distances
// before branches are joined against them, and objects and segments come last, when the join
// volumes exist. A second run would put another join volume in front of each joined branch.
void TrackSpace::build()
{
    QeDebugDraw& draw = QeDebugDraw::instance();
    if (draw.isInitialised() && draw.isGroupEnabled("track_space.volumes"))
        draw.disableGroupByName("track_space.volumes");

    orderVolumeLists();

    TrackSpace* design = designLayer != nullptr ? designLayer : this;
    for (TrackVolumeList* list : volumeLists) {
        list->linkVolumes();
        if (splineSet == nullptr)
            continue;
        for (TrackSplineRef* ref : splineSet->trackSplines) {
            // A list with index -1 takes the first spline of its kind.
            if (ref->kind == list->kind && (list->index == -1 || ref->index == list->index)) {
                list->trackSpline = ref;
                break;
            }
        }
        for (uint32_t i = 0; i < splineSet->powerupSplines.size(); ++i) {
            AISpline* spline = splineSet->powerupSplines[i];
            // The index array may be shorter than the spline array; a spline without an entry
            // counts as -1 and so fits only a list with index -1.
            const int32_t recordedIndex = i < splineSet->powerupSplineIndices.size() ? splineSet->powerupSplineIndices[i] : -1;
            if (trackKindOfAiKind(spline->getKind()) != list->kind || recordedIndex != list->index)
                continue;
            list->powerupSpline = spline;
            const TrackVolumeList* designList = design->findSpline(list->kind, list->index);
            const int32_t startId = designList != nullptr ? designList->startVolumeId : -1;
            const int32_t endId = designList != nullptr ? designList->endVolumeId : -1;
            spline->setRouteVolumes(volumeAtId(designList, startId), volumeAtId(designList, endId));
            break;
        }
        for (TrackSplineRef* ref : splineSet->aiSplines) {
            if (ref->kind == list->kind && ref->index == list->index) {
                list->aiSplineRef = ref;
                break;
            }
        }
    }

    for (TrackVolumeList* list : volumeLists) {
        if (list->kind != kTrackMain || list->volumes.isEmpty())
            continue;
        list->startVolumeId = 0;
        list->endVolumeId = int32_t(list->getVolumeCount()) - 1;
        list->startDistance = 0.0f;
        list->endDistance = getSplineLength(list->kind, list->index);
        list->distanceRatio = 1.0f;
        list->crossesStartLine = false;
        list->crossingDistance = list->ratioBeforeCrossing = list->ratioAfterCrossing = 0.0f;
    }

    // Stays valid through the loop, because the joins add volumes to pit and shortcut lists only.
    const float mainLength = getMainLength();
    for (TrackVolumeList* list : volumeLists) {
        if ((list->kind == kTrackPit || list->kind == kTrackShortcut) && !list->volumes.isEmpty())
            joinBranch(*list, mainLength);
    }

    recordTrackObjects();
    if (layer == 0)
        buildSegmentMap();
    built = true;
}

} // namespace game
