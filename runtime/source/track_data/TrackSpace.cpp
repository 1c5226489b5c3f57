// Track-space content and queries. Every search is a linear scan over volumes; a caller that
// knows last frame's volume passes it as the hint, and the walk from it usually hits within a
// step or two.
#include "track_data/TrackSpace.h"

#include "base/core/memory/QePoolNew.h"
#include "track_data/TrackObject.h"
#include "track_data/TrackSplines.h"
#include "track_data/TrackVolume.h"
#include "track_data/TrackVolumeList.h"
#include "ui/splines/SegmentedSpline.h"

#include <cmath>

using namespace qevo;

namespace game {

// Starts empty with read and built false, which makes getTransformAtDistance refuse until both are
// set. The layer given here decides which volume class newVolumeOfLayer creates.
TrackSpace::TrackSpace(QeIAllocPool& owner, int32_t spaceLayer)
    : pool(&owner), splineSet(nullptr), designLayer(nullptr), globalProperties(owner), volumeLists(owner), objectGroups(owner),
      raceObjects(owner), hats(owner), segmentMap(owner, 10, 65535, 4.0f, true), layer(spaceLayer), read(false), built(false)
{
}

TrackSpace::~TrackSpace()
{
    // The segment map is keyed by volume addresses, and clear does not touch it, so it is emptied
    // before the volume lists go.
    clearBuild();
    clear();
}

// Keeps a new object through `append`, or destroys it when it cannot be kept; null (12
// recorded) when there was no object or no room.
template <class T, class Append>
static T* keepOrDestroy(QeIAllocPool* pool, T* object, Append append)
{
    if (object == nullptr) {
        qeSetErrno(QE_ENOMEM);
        return nullptr;
    }
    if (append(object) != QE_OK) {
        qeDeleteFromPool(pool, object);
        return nullptr;
    }
    return object;
}

// Layer 0 gets design volumes and every other layer art volumes. The volume receives its list's
// address here but is not in the list until createVolume appends it.
TrackVolume* TrackSpace::newVolumeOfLayer(TrackVolumeList& list)
{
    if (layer == 0)
        return qeNewFromPool<DesignTrackVolume>(pool, *pool, &list);
    return qeNewFromPool<ArtTrackVolume>(pool, *pool, &list);
}

// Kind and index are not checked against existing lists. With duplicates findSpline returns the
// one created first, and the scans visit lists in creation order.
TrackVolumeList* TrackSpace::createVolumeList(int32_t kind, int32_t index)
{
    return keepOrDestroy(pool, qeNewFromPool<TrackVolumeList>(pool, *pool, this, kind, index),
                         [this](TrackVolumeList* l) { return volumeLists.pushBack(l); });
}

TrackVolume* TrackSpace::createVolume(TrackVolumeList& list)
{
    return keepOrDestroy(pool, newVolumeOfLayer(list), [&list](TrackVolume* v) { return list.appendVolume(v); });
}

TrackObjectGroup* TrackSpace::createObjectGroup()
{
    return keepOrDestroy(pool, qeNewFromPool<TrackObjectGroup>(pool, *pool),
                         [this](TrackObjectGroup* g) { return objectGroups.pushBack(g); });
}

// Deletes the lists and groups, then empties the arrays that would still hold their addresses.
// Race objects and hats are not deleted, only forgotten. The segment map and the built flag are
// left to clearBuild.
void TrackSpace::clear()
{
    destroyTrackProperties(globalProperties);
    for (TrackVolumeList* list : volumeLists)
        qeDeleteFromPool(pool, list);
    volumeLists.clear();
    for (TrackObjectGroup* group : objectGroups)
        qeDeleteFromPool(pool, group);
    objectGroups.clear();
    raceObjects.clear();
    hats.clear();
    read = false;
}

void TrackSpace::clearBuild()
{
    segmentMap.clear();
    built = false;
}

// Candidates alternate forward (from hint.next) and backward (from the hint): next, hint,
// next of next, prev ... until the cursors meet or both run out. The step cap only guards
// against links that form no ring (a hint from another model); a ring always meets first.
template <class Test>
TrackVolume* TrackSpace::walkFromHint(TrackVolume* hint, Test test) const
{
    // In a ring 0 to 5 with hint 2 the order is 3, 2, 4, 1, 5, 0. Both cursors then stand on 0, so
    // the walk ends with each volume tested once.
    TrackVolume* forward = hint->next;
    TrackVolume* backward = hint;
    uint32_t total = 0;
    for (TrackVolumeList* list : volumeLists)
        total += list->getVolumeCount();
    // On an open chain one cursor runs out and its turns still use up steps, so the other advances
    // every second step. Hence twice the volume count.
    uint32_t steps = 2 * total + 4;
    bool forwardTurn = true;
    while ((forward != nullptr || backward != nullptr) && steps-- > 0) {
        // A reference, so the advance below moves whichever of the two cursors has the turn.
        TrackVolume*& cursor = forwardTurn ? forward : backward;
        if (cursor != nullptr) {
            if (test(cursor))
                return cursor;
            // Compared before the advance, since moving the cursor would part the two again and
            // the walk would go round a second time.
            const bool met = backward == forward;
            cursor = forwardTurn ? cursor->next : cursor->prev;
            if (met)
                break;
        }
        forwardTurn = !forwardTurn;
    }
    return nullptr;
}

TrackVolume* TrackSpace::volumeContains(const QeVector4& point, TrackVolume* volume) const
{
    return volume != nullptr && volume->contains(point) ? volume : nullptr;
}

// Tries the hint's neighbourhood first, then scans the other lists in creation order.
// mainTrackOnly filters just that scan, so the walk can still return a volume of the hint's own
// kind.
TrackVolume* TrackSpace::findVolumeAt(const QeVector4& point, TrackVolume* hint, bool mainTrackOnly) const
{
    // Without a hint this kind is meant to match no list, so that the scan skips none on its
    // account.
    int32_t hintKind = kTrackKindUnknown - 1;
    int32_t hintIndex = 0;
    if (hint != nullptr) {
        TrackVolume* hit = walkFromHint(hint, [&](const TrackVolume* v) { return v->contains(point); });
        if (hit != nullptr)
            return hit;
        hintKind = hint->getKind();
        hintIndex = hint->getIndex();
    }
    for (TrackVolumeList* list : volumeLists) {
        // The walk has already been through the hint's own list, so it is not scanned again.
        if ((list->kind == hintKind && list->index == hintIndex) || (mainTrackOnly && list->kind != kTrackMain))
            continue;
        for (TrackVolume* v : list->volumes)
            if (v->contains(point))
                return v;
    }
    return nullptr;
}

// An index of -1 accepts any list of the kind. The hint is used only if it fits the requested kind
// and index; otherwise the walk could return a volume from the wrong spline.
TrackVolume* TrackSpace::findVolumeOnSpline(const QeVector4& point, TrackVolume* hint, int32_t kind, int32_t index) const
{
    if (hint != nullptr && hint->getKind() == kind && (index == -1 || hint->getIndex() == index)) {
        TrackVolume* hit = walkFromHint(hint, [&](const TrackVolume* v) { return v->contains(point); });
        if (hit != nullptr)
            return hit;
    }
    if (index != -1)
        return findVolumeInList(point, kind, index);
    for (TrackVolumeList* list : volumeLists) {
        if (list->kind != kind)
            continue;
        for (TrackVolume* v : list->volumes)
            if (v->contains(point))
                return v;
    }
    return nullptr;
}

TrackVolume* TrackSpace::findVolumeInList(const QeVector4& point, int32_t kind, int32_t index) const
{
    TrackVolumeList* list = findSpline(kind, index);
    if (list == nullptr)
        return nullptr;
    for (TrackVolume* v : list->volumes)
        if (v->contains(point))
            return v;
    return nullptr;
}

TrackVolumeList* TrackSpace::findSpline(int32_t kind, int32_t index) const
{
    for (TrackVolumeList* list : volumeLists)
        if (list->kind == kind && list->index == index)
            return list;
    return nullptr;
}

int32_t TrackSpace::getVolumeCount(int32_t kind, int32_t index) const
{
    const TrackVolumeList* list = findSpline(kind, index);
    return list != nullptr ? int32_t(list->getVolumeCount()) : 0;
}

TrackVolume* TrackSpace::getVolume(int32_t kind, int32_t index, int32_t i) const
{
    const TrackVolumeList* list = findSpline(kind, index);
    // The sign is tested before the cast, which would turn a negative i into a huge unsigned
    // value.
    if (list == nullptr || i < 0 || uint32_t(i) >= list->getVolumeCount())
        return nullptr;
    return list->getVolume(uint32_t(i));
}

// Relies on the volumes being stored in track order: with starts 0, 40 and 90 and a last length of
// 30, the result is 120. A missing or empty list gives 0.
float TrackSpace::getSplineLength(int32_t kind, int32_t index) const
{
    const TrackVolumeList* list = findSpline(kind, index);
    if (list == nullptr || list->volumes.isEmpty())
        return 0.0f;
    const TrackVolume* last = list->volumes[list->getVolumeCount() - 1];
    return last->startDistance + last->length;
}

// Uses only the position row to find the volume, then passes it the whole transform. A result of 0
// can also mean that no volume contains the position.
float TrackSpace::getTrackDistanceAt(const QeMatrix4& transform, TrackVolume* hint) const
{
    const TrackVolume* v = findVolumeAt(transform.row[3], hint, false);
    return v != nullptr ? v->getTrackDistance(transform) : 0.0f;
}

// The distance is not wrapped here, so one before the start or past the end of the main spline
// gives null.
TrackVolume* TrackSpace::findVolumeAtDistance(float distance, TrackVolume* hint) const
{
    const TrackVolumeList* main = findSpline(kTrackMain, 0);
    if (main == nullptr)
        return nullptr;
    auto spans = [distance](const TrackVolume* v) {
        // Both ends count, so a distance on a joint fits two volumes. At 40, between spans 0 to 40
        // and 40 to 90, the scan returns the first, while a walk hinted with the first tests its
        // successor before it.
        return v->startDistance <= distance && distance <= v->startDistance + v->length;
    };
    if (hint != nullptr && hint->getKind() == kTrackMain && hint->getIndex() == 0) {
        TrackVolume* hit = walkFromHint(hint, spans);
        if (hit != nullptr)
            return hit;
    }
    for (TrackVolume* v : main->volumes)
        if (spans(v))
            return v;
    return nullptr;
}

// Interpolates between the start and end transforms of the volume spanning the wrapped distance.
// On failure out holds the identity.
bool TrackSpace::getTransformAtDistance(QeMatrix4* out, float distance, TrackVolume* hint) const
{
    qeMatrixIdentity(out);
    if (!read || !built)
        return false;
    const float mainLength = getMainLength();
    // fmod rather than repeated subtraction: a huge distance, an infinite one or a zero length
    // would never leave the loop.
    if (!std::isfinite(distance) || !std::isfinite(mainLength) || !(mainLength > 0.0f))
        return false;
    // For a length of 120, a distance of 250 becomes 10. fmod keeps the sign, so -30 stays -30 and
    // the next step lifts it to 90.
    distance = std::fmod(distance, mainLength);
    if (distance < 0.0f)
        distance += mainLength;
    // Adding the length to a tiny negative remainder can round to exactly the length, which the
    // half-open spans below would not match.
    if (distance >= mainLength)
        distance = 0.0f;
    auto spans = [distance](const TrackVolume* v) {
        // Half-open, unlike findVolumeAtDistance, so a joint belongs to the later volume. A volume
        // of zero length can never match, which keeps the division for t from having a zero
        // divisor.
        return v->startDistance <= distance && distance < v->startDistance + v->length;
    };
    const TrackVolume* hit = hint != nullptr ? walkFromHint(hint, spans) : nullptr;
    if (hit == nullptr) {
        for (TrackVolumeList* list : volumeLists) {
            if (list->kind != kTrackMain)
                continue;
            for (TrackVolume* v : list->volumes) {
                if (spans(v)) {
                    hit = v;
                    break;
                }
            }
            // Only the first main list is searched, whether or not it had a match.
            break;
        }
    }
    if (hit == nullptr)
        return false;
    // For a volume starting at 90 with length 30, distance 97.5 gives t = 0.25.
    const float t = (distance - hit->startDistance) / hit->length;
    qeMatrixLerp(out, hit->getStartTransform(), hit->getEndTransform(), t);
    return true;
}

// Segments of one volume are map nodes with equal keys, read as a run until the key changes. At
// most capacity entries are written, and a result equal to capacity may mean that more were left
// out.
uint32_t TrackSpace::getSegmentsOfVolume(const TrackVolume* volume, const ui::SplineSegment** out, uint32_t capacity) const
{
    uint32_t n = 0;
    for (SegmentMap::Node* node = segmentMap.find(volume); node != segmentMap.end() && node->value.key == volume;
         node = SegmentMap::next(node)) {
        if (n < capacity)
            out[n] = node->value.value;
        ++n;
    }
    return n < capacity ? n : capacity;
}

static float squaredDistance(const QeVector4& a, const QeVector4& b)
{
    const QeVector4 d = qeVec4Subtract(a, b);
    return qeVec3Dot(d, d);
}

// Finds the nearest point in two passes: ten samples on each of the volume's segments, then
// half-unit steps around the best one. outFraction is the share of the whole spline's length, not
// of the segment. When it returns false, out is untouched and the fraction is 0.
bool TrackSpace::projectOntoSpline(const TrackVolume* volume, const QeVector4& point, QeMatrix4* out,
                                   float* outFraction) const
{
    *outFraction = 0.0f;
    if (volume == nullptr || volume->list == nullptr || volume->list->trackSpline == nullptr)
        return false;
    const ui::SegmentedSpline* spline = volume->list->trackSpline->knotSpline;
    if (spline == nullptr)
        return false;
    const float total = spline->getTotalLength();
    float best = 1.0e38f;
    const ui::SplineSegment* bestSegment = nullptr;
    float low = 0.0f;
    float high = 0.0f;
    for (SegmentMap::Node* node = segmentMap.find(volume); node != segmentMap.end() && node->value.key == volume;
         node = SegmentMap::next(node)) {
        const ui::SplineSegment* s = node->value.value;
        // Samples run from t = 0 to 0.9; the end of a segment is reached only by the fine pass.
        for (int i = 0; i < 10; ++i) {
            const float t = 0.1f * float(i);
            const float d = squaredDistance(s->evaluate(t), point);
            if (d < best) {
                best = d;
                bestSegment = s;
                *outFraction = total > 0.0f ? (s->startDistance + t * s->length) / total : 0.0f;
                // Brackets the best sample by one coarse step each way. For a segment starting at
                // 20 with length 10 and best t 0.3, the fine pass covers 22 to 24.
                low = (t - 0.1f) * s->length + s->startDistance;
                high = (t + 0.1f) * s->length + s->startDistance;
            }
        }
    }
    if (bestSegment == nullptr)
        return false;
    // Clamped to the ends of the spline, not of the segment.
    low = low < 0.0f ? 0.0f : (low > total ? total : low);
    high = high < 0.0f ? 0.0f : (high > total ? total : high);
    const float segLength = bestSegment->length;
    // The second condition ends the loop once d is so large that adding 0.5 rounds back to d; it
    // would otherwise never finish.
    for (float d = low; d < high && d + 0.5f != d; d += 0.5f) {
        const float t = segLength > 0.0f ? (d - bestSegment->startDistance) / segLength : 0.0f;
        const float dd = squaredDistance(bestSegment->evaluate(t), point);
        if (dd <= best) {
            best = dd;
            *outFraction = total > 0.0f ? d / total : 0.0f;
        }
    }
    // Turns the winning fraction back into a parameter on the best segment for the tangent and up
    // vectors.
    const float t = segLength > 0.0f ? (*outFraction * total - bestSegment->startDistance) / segLength : 0.0f;
    // The position is the caller's point, not the nearest point on the spline; only the
    // orientation comes from the spline.
    out->row[3] = point;
    out->row[3].w = 0.0f;
    out->row[2] = bestSegment->evaluateTangent(t);
    out->row[1] = bestSegment->upAt(t);
    out->row[0] = qeVec3Cross(out->row[1], out->row[2]);
    // The spline's up need not be perpendicular to the tangent, so it is rebuilt from tangent and
    // right once right is known.
    out->row[1] = qeVec3Cross(out->row[2], out->row[0]);
    return true;
}

// An item can be listed in one main volume and one shortcut volume. Each list only supplies its
// kind, as index -1 searches all lists of that kind. A position outside every such volume lists
// nothing and reports nothing.
void TrackSpace::registerRaceItem(TrackRaceItem kind, void* item, const QeVector4& position)
{
    for (TrackVolumeList* list : volumeLists) {
        if (list->kind != kTrackMain && list->kind != kTrackShortcut)
            continue;
        TrackVolume* v = findVolumeOnSpline(position, nullptr, list->kind, -1);
        // Several shortcut lists find the same volume; it lists the item once.
        if (v != nullptr)
            v->raceItems[kind].findOrAppend(item);
    }
}

// Finds the volume again from the position, so it must be the one used to register.
void TrackSpace::unregisterRaceItem(TrackRaceItem kind, void* item, const QeVector4& position)
{
    for (TrackVolumeList* list : volumeLists) {
        if (list->kind != kTrackMain && list->kind != kTrackShortcut)
            continue;
        TrackVolume* v = findVolumeOnSpline(position, nullptr, list->kind, -1);
        if (v != nullptr && v->raceItems[kind].find(item) >= 0)
            v->raceItems[kind].removeValue(item);
        else
            qeSetErrno(QE_ENOENT);
    }
}

// Hats are kept per track space, not per volume, so no position is needed. The caller must check
// the result: TrackTarget counts a hat as listed only on QE_OK.
QEerrno TrackSpace::registerHat(TrackHat* hat)
{
    return hats.findOrAppend(hat);
}

void TrackSpace::unregisterHat(TrackHat* hat)
{
    if (hats.find(hat) >= 0)
        hats.removeValue(hat);
    else
        qeSetErrno(QE_ENOENT);
}

// Appends without looking for duplicates, so registering a component twice lists it twice.
QEerrno TrackSpace::registerRaceObject(void* component)
{
    return raceObjects.pushBack(component);
}

QEerrno TrackSpace::unregisterRaceObject(void* component)
{
    return raceObjects.removeValue(component);
}

} // namespace game
