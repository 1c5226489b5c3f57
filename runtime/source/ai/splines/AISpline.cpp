// Segments are built without lengths; distances, turns and cells come from their own steps so
// the AI world can spread them over frames. Distance sampling bisects a copy of the start
// distances, so a query reads one small array and then a segment or two.
#include "ai/splines/AISpline.h"

#include "base/core/QeTrace.h"
#include "base/core/memory/QePoolNew.h"
#include "base/core/values/QeValueBindings.h"
#include "base/core/xml/QeXmlReader.h"
#include "base/core/xml/QeXmlWalk.h"
#include "ui/splines/SegmentedSpline.h"

#include <cfloat>
#include <cmath>
#include <cstring>

using namespace qevo;

namespace game {

namespace {

constexpr uint32_t kCellIndexEntries = 11;      // ten buckets
constexpr uint32_t kTraceCellIndexEntries = 9;  // eight
constexpr uint32_t kMaxCells = 0xFFFF;
constexpr float kCellMaxLoad = 4.0f;
constexpr float kSameKnotDistanceSq = 0.001f;  // a closed line's ends closer than this already meet
constexpr uint32_t kMaxKnots = 65536;           // far beyond any track; bounds a hostile document
constexpr float kZeroDistance = 0.01f;          // a tracked distance below this reads as the start
constexpr float kWalkEnd = 0.001f;              // a rest this short ends the walk at the segment's end
constexpr float kCellStep = 2.0f;               // m between sample points of a segment's cells
constexpr float kCellStepMin = 0.001f, kCellStepMax = 0.25f;
// In the segment's parameter, not metres: computeSegmentTurn compares chords that each span a
// tenth of t.
constexpr float kTurnStep = 0.1f;

const QeVector4 kZero = {0.0f, 0.0f, 0.0f, 0.0f};

} // namespace

// FLT_MAX makes a fresh sample read as infinitely far. The searches write a sample only when they
// found a segment, so what the caller put in it beforehand is what a fruitless search leaves
// there.
void SplineSample::reset()
{
    point = normal = direction = tangent = kZero;
    squaredDistance = FLT_MAX;
    parameter = distance = heading = 0.0f;
    segment = 0;
}

AISpline::AISpline(QeIAllocPool& owner)
    : pool(&owner), segments(owner), starts(owner), kind(kMain), cells(owner, kCellIndexEntries, kMaxCells, kCellMaxLoad, false)
{
    name[0] = '\0';
}

// Copies the knot positions and goes through build, so a failure at any step ends with no
// segments. Distances are computed here, but cells are not: no volume lookup is set yet, so they
// wait for setVolumeLookup and an indexing call.
AISpline::AISpline(QeIAllocPool& owner, const ui::SegmentedSpline& knots, const char* splineName, int32_t aiKind,
                   TrackVolume* entry, TrackVolume* exit)
    : AISpline(owner)
{
    kind = aiKind;
    setName(splineName);
    QeArray<QeVector4> points(owner);
    QEerrno err = points.reserve(knots.getControlPointCount());
    for (uint32_t i = 0; err == QE_OK && i < knots.getControlPointCount(); ++i)
        err = points.pushBack(knots.getControlPoint(i).position);
    if (err == QE_OK && points.size() >= 2)
        build(&points[0], points.size());
    entryVolume = entry;
    exitVolume = exit;
    computeDistances();
}

AISpline::~AISpline()
{
    destroy();
}

void AISpline::setName(const char* text)
{
    name[0] = '\0';
    if (text != nullptr) {
        strncpy(name, text, kReadNameChars);
        // strncpy writes no terminator when the text has kReadNameChars characters or more, so the
        // last byte is set by hand. A null text gives an empty name.
        name[kReadNameChars] = '\0';
    }
}

// The cell lists hold raw pointers to these segments, so the table has to be emptied along with
// them; clear and build do both.
void AISpline::freeSegments()
{
    for (AISplineSegment* segment : segments)
        qeDeleteFromPool(pool, segment);
    segments.clear();
    starts.clear();
}

void AISpline::clearCells()
{
    // The lists belong to the table and must be freed before cells.clear drops the pointers to
    // them. The segments they name are owned by the segments array and are left alone.
    for (CellTable::Node* n = cells.first(); n != cells.end(); n = CellTable::next(n))
        qeDeleteFromPool(pool, n->value.value);
    cells.clear();
}

// Name, kind, closed flag and volume lookup survive, so each init method sets those of them it
// needs after calling this.
void AISpline::clear()
{
    freeSegments();
    clearCells();
    length = 0.0f;
    entryVolume = exitVolume = nullptr;
}

void AISpline::destroy()
{
    clear();
    segments.setCapacity(0, segments.getMaximum());
    starts.setCapacity(0, starts.getMaximum());
    cells.rehash(kCellIndexEntries);
}

AISplineSegment* AISpline::newSegment(const QeVector4 points[4])
{
    AISplineSegment* segment = qeNewFromPool<AISplineSegment>(pool);
    if (segment != nullptr)
        segment->init(points, false);
    return segment;
}

QEerrno AISpline::appendSegment(const QeVector4 points[4])
{
    // The index is the size before the push, so the third segment gets 2. Projections report this
    // index, which must match the place in the array.
    AISplineSegment* segment = newSegment(points);
    // A refused segment still takes its place, so indices keep matching the knots.
    if (segment != nullptr)
        segment->index = segments.size();
    const QEerrno err = segments.pushBack(segment);
    if (err != QE_OK)
        qeDeleteFromPool(pool, segment);
    return err;
}

QEerrno AISpline::build(const QeVector4* points, uint32_t count)
{
    if (points == nullptr || count < 2)
        return QE_EINVAL;
    // Emptying the starts as well makes sampleAtDistance refuse until computeDistances has run on
    // the new chain.
    freeSegments();
    clearCells();
    length = 0.0f;
    QEerrno err = segments.reserve(count - 1);
    for (uint32_t i = 0; err == QE_OK && i + 1 < count; ++i) {
        // Each segment runs from points[i] to points[i + 1], with the neighbours as outer
        // controls. At the ends the missing neighbour is replaced by the end point itself, which
        // setControlPoints turns into a reflection. Points A, B, C, D give (A, A, B, C), (A, B, C,
        // D) and (B, C, D, D).
        const QeVector4 control[4] = {points[i == 0 ? 0 : i - 1], points[i], points[i + 1],
                                      points[i + 2 < count ? i + 2 : i + 1]};
        err = appendSegment(control);
    }
    // A chain cut short would silently end the line early, so a failed push drops the segments
    // already made.
    if (err != QE_OK)
        freeSegments();
    return err;
}

namespace {

// What the child callback carries from knot to knot. The line is stored when a knot is refused
// because the walk goes on over the remaining children and the reader's own line number moves with
// it.
struct KnotRead {
    QeArray<QeVector4>* points;
    uint32_t maxKnots;
    QEerrno err;
    uint32_t line;
};

void readKnot(QeIXmlReader& reader, KnotRead& read)
{
    float x = 0.0f, y = 0.0f, z = 0.0f;
    QeValueBindings<3> b;
    b.add(QE_BIND_FLOAT, "x", &x);
    b.add(QE_BIND_FLOAT, "y", &y);
    b.add(QE_BIND_FLOAT, "z", &z);
    uint32_t found = 0;
    b.parse(reader, &found);
    // 7 is one bit for each of the three bindings, so a knot lacking x, y or z is refused rather
    // than read as 0. Infinite or NaN values are refused too, since they would leave the segments
    // around them unset.
    if (found != 7u || !std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) {
        read.err = QE_EINVAL;
        read.line = reader.lineNumber();
        return;
    }
    // This bound holds whatever "count" says, as a missing or negative count sets no limit of its
    // own.
    if (read.points->size() >= kMaxKnots) {
        read.err = QE_EFBIG;
        read.line = reader.lineNumber();
        return;
    }
    read.err = read.points->pushBack(QeVector4{x, y, z, 0.0f});
}

} // namespace

// Reads the attributes, then the knots, closes the line if asked and builds it. Name and closed
// flag are stored only once the build succeeds. Distances, turns and cells are not computed here,
// so the caller has to run those steps afterwards.
QEerrno AISpline::readElement(QeIXmlReader& reader)
{
    clear();
    char readName[kReadNameChars + 1] = "";
    int32_t count = -1;
    uint8_t closedFlag = 0;
    QeValueBindings<3> b;
    b.add(QE_BIND_TEXT_BUFFER, "name", readName, false, sizeof(readName));
    b.add(QE_BIND_INT, "count", &count);
    b.add(QE_BIND_BOOL, "closed", &closedFlag);
    b.parse(reader, nullptr); // a value that does not convert keeps its default
    QeArray<QeVector4> points(*pool);
    // "count" caps the knots read; it never sizes a reservation.
    KnotRead read = {&points, count >= 0 ? uint32_t(count) : 0xFFFFFFFFu, QE_OK, 0};
    // With count 5 and eight knots the first five are used and the rest passed over without an
    // error. After a refused knot the later ones are ignored, so the first refusal is the one
    // reported.
    QEerrno err = qeXmlForEachChild(reader, [&](const char* child) {
        if (read.err == QE_OK && std::strcmp(child, "Knot") == 0 && points.size() < read.maxKnots)
            readKnot(reader, read);
    });
    if (err != QE_OK) {
        qeTrace("AI spline: malformed document (%d) at line %u\n", int(err), reader.lineNumber());
        return err;
    }
    if (read.err != QE_OK) {
        qeTrace("AI spline \"%s\": knot at line %u refused (%d)\n", readName, read.line, int(read.err));
        return read.err;
    }
    const uint32_t n = points.size();
    // The closing knot is added only when the ends are apart: a gap of 0.05 m squares to 0.0025
    // and repeats the first knot, while 0.02 m squares to 0.0004 and does not. A lone knot has no
    // gap to itself, so it stays alone and is refused below.
    if (closedFlag != 0 && n > 0) {
        const QeVector4 gap = qeVec4Subtract(points[n - 1], points[0]);
        if (!(qeVec3Dot(gap, gap) < kSameKnotDistanceSq))
            err = points.pushBack(points[0]);
    }
    if (err == QE_OK && points.size() < 2) {
        qeTrace("AI spline \"%s\": fewer than two knots\n", readName);
        err = QE_EINVAL;
    }
    if (err == QE_OK)
        err = build(&points[0], points.size());
    if (err == QE_OK) {
        setName(readName);
        closed = closedFlag != 0;
    }
    return err;
}

QEerrno AISpline::read(QeIXmlReader& reader)
{
    clear();
    static const char* const kLevels[] = {"IXOAsset", "ResourceData", "Spline"};
    uint32_t entered = 0;
    QEerrno err = QE_OK;
    for (const char* level : kLevels) {
        QeXmlToken token;
        err = reader.findNamedToken(QE_XML_ELEMENT_START, level, &token);
        if (err != QE_OK) {
            qeTrace("racing line: no \"%s\" element\n", level);
            break;
        }
        ++entered;
    }
    if (err == QE_OK)
        err = readElement(reader);
    // Leaves exactly as many levels as were entered, also when a level was missing or the spline
    // was refused, so the reader is not left deep inside the wrapper.
    for (uint32_t i = 0; i < entered; ++i)
        reader.leaveElement();
    return err;
}

QEerrno AISpline::initFromDocument(QeIXmlReader& reader, int32_t aiKind)
{
    const QEerrno err = readElement(reader);
    kind = aiKind;
    entryVolume = exitVolume = nullptr;
    return err;
}

QEerrno AISpline::initFromRoute(const QeVector4* points, uint32_t count, const char* routeName, int32_t aiKind,
                                TrackVolume* entry, TrackVolume* exit)
{
    // build returns before touching anything when given fewer than two points, so the old content
    // has to go here or it would survive under the new name.
    clear();
    setName(routeName);
    kind = aiKind;
    closed = false;
    const QEerrno err = build(points, count);
    entryVolume = entry;
    exitVolume = exit;
    return err;
}

QEerrno AISpline::initTracePath(uint32_t capacity, int32_t aiKind)
{
    clear();
    setName("trace_path");
    kind = aiKind;
    closed = false;
    // Resized while the table is empty, so no entries have to move.
    cells.rehash(kTraceCellIndexEntries);
    return segments.reserve(capacity);
}

// Must run again after any change to the chain. A null segment takes a start but adds nothing:
// lengths 10, none, 5 give starts 0, 10, 10 and a length of 15. If the reserve fails, starts stays
// empty and sampleAtDistance returns false.
void AISpline::computeDistances()
{
    starts.clear();
    length = 0.0f;
    if (starts.reserve(segments.size()) != QE_OK)
        return;
    for (AISplineSegment* segment : segments) {
        starts.pushBack(length);
        if (segment == nullptr)
            continue;
        segment->startDistance = length;
        length += segment->getLength();
    }
}

// Adds up the angles between successive chords seen from above, so height plays no part. The
// chords point backwards along the curve, which leaves the angles between them the same. Taking
// absolute values means a left bend followed by a right one adds both instead of cancelling.
void AISpline::computeSegmentTurn(AISplineSegment& segment) const
{
    const auto chordAt = [&](float t) {
        return qeVecSetLengthXZ(qeVec4Subtract(segment.evaluate(t - kTurnStep), segment.evaluate(t)), 1.0f);
    };
    QeVector4 previous = chordAt(kTurnStep);
    float turn = 0.0f;
    // Float steps as they accumulate: the last chord ends at t = 0.9.
    for (float t = 2.0f * kTurnStep; t < 1.0f; t += kTurnStep) {
        const QeVector4 chord = chordAt(t);
        turn += std::fabs(qeSignedAngleXZ(previous, chord));
        previous = chord;
    }
    segment.turn = turn;
}

bool AISpline::computeTurns(uint32_t first, uint32_t count)
{
    const uint32_t n = segments.size();
    // Comparing with n - first avoids overflow in first + count, and testing first >= n before it
    // keeps the subtraction from wrapping. With 20 segments, first 15 and count 0xFFFFFFFF the
    // range ends at 20.
    const bool reachedEnd = first >= n || count >= n - first;
    const uint32_t last = reachedEnd ? n : first + count;
    for (uint32_t i = first; i < last; ++i) {
        if (segments[i] != nullptr)
            computeSegmentTurn(*segments[i]);
    }
    return reachedEnd;
}

// Volumes are compared by pointer only. The first segment filed under a volume creates its list;
// filing a segment again moves it to the end.
QEerrno AISpline::addCellSegment(const TrackVolume* volume, AISplineSegment* segment)
{
    CellSegments** list = cells.findValue(volume);
    if (list != nullptr) {
        const int64_t at = (*list)->find(segment); // most recent last, never twice
        if (at >= 0)
            (*list)->eraseAt(uint32_t(at));
        return (*list)->pushBack(segment);
    }
    CellSegments* fresh = qeNewFromPool<CellSegments>(pool, *pool);
    if (fresh == nullptr)
        return QE_ENOMEM;
    QEerrno err = fresh->pushBack(segment);
    if (err == QE_OK)
        err = cells.insert(volume, fresh);
    // Until the insert succeeds the table does not own the list, so it has to be freed here.
    if (err != QE_OK)
        qeDeleteFromPool(pool, fresh);
    return err;
}

// Needs a volume lookup, which indexSegments checks for. A refused allocation only leaves the
// segment out of that cell.
void AISpline::fileSamplePoint(AISplineSegment* filed, const QeVector4& point)
{
    const TrackVolume* volume = volumes->findVolumeAt(point);
    if (volume != nullptr)
        addCellSegment(volume, filed);
    if ((kind != kPitLane && kind != kShortcut) || entryVolume == nullptr)
        return;
    // A branch's own route volumes may overlap the main track's: file it under them too.
    const uint32_t group = volumes->groupSize(entryVolume);
    for (uint32_t i = 0; i < group; ++i) {
        const TrackVolume* candidate = volumes->groupVolume(entryVolume, i);
        if (candidate == nullptr || !volumes->volumeContains(candidate, point))
            continue;
        addCellSegment(candidate, filed);
        // The entry volume itself does not end the scan, but the first match after it does: a
        // point inside group volumes 0, 2 and 3 is filed under 0 and 2.
        if (i > 0)
            break;
    }
}

// Can be called in slices like computeTurns. It only adds, so entries for freed segments must be
// cleared first, as rebuildIndex does.
bool AISpline::indexSegments(uint32_t first, uint32_t count)
{
    if (volumes == nullptr)
        return false;
    const uint32_t n = segments.size();
    const bool reachedEnd = first >= n || count >= n - first;
    const uint32_t last = reachedEnd ? n : first + count;
    for (uint32_t i = first; i < last; ++i) {
        AISplineSegment* segment = segments[i];
        // An unset segment evaluates to the origin and would be filed under whatever volume lies
        // there. Skipping null ones here also lets projectByCell use the lists without a null
        // check.
        if (segment == nullptr || !segment->isSet())
            continue;
        const float segmentLength = segment->getLength();
        // Spaces samples about 2 m apart: a 40 m segment steps t by 0.05. Anything of 8 m or less
        // takes the largest step, 0.25, and so gets four samples. A zero length takes that step
        // too, which avoids dividing by it.
        const float step = qeClampFloat(segmentLength > 0.0f ? kCellStep / segmentLength : kCellStepMax, kCellStepMin,
                                        kCellStepMax);
        // The end point at t = 1 is left out; the next segment files it as its own t = 0.
        for (float t = 0.0f; t < 1.0f; t += step)
            fileSamplePoint(segment, segment->evaluate(t));
    }
    return reachedEnd;
}

void AISpline::rebuildIndex()
{
    clearCells();
    indexSegments(0, segments.size());
}

// The volumes are stored first because fileSamplePoint reads the entry volume while the cells are
// rebuilt.
void AISpline::setRouteVolumes(TrackVolume* entry, TrackVolume* exit)
{
    entryVolume = entry;
    exitVolume = exit;
    computeDistances();
    rebuildIndex();
}

// The list stays valid only until the cells are next cleared, which rebuildIndex and every trace
// path change do.
const QeArray<AISplineSegment*>* AISpline::findCell(const TrackVolume* volume) const
{
    CellSegments* const* list = const_cast<CellTable&>(cells).findValue(volume);
    return list != nullptr ? *list : nullptr;
}

// fillProjection reports the stored index, so it would name the wrong segment once the array has
// shifted.
void AISpline::renumber()
{
    for (uint32_t i = 0; i < segments.size(); ++i) {
        if (segments[i] != nullptr)
            segments[i]->index = i;
    }
}

float AISpline::nearestOnSegment(const AISplineSegment& segment, const QeVector4& q, float* t, QeVector4* point)
{
    *t = segment.refineClosestParameter(q, segment.findClosestParameter(q));
    *point = segment.evaluate(*t);
    const QeVector4 gap = qeVec4Subtract(*point, q);
    return qeVec3Dot(gap, gap);
}

void AISpline::fillProjection(const AISplineSegment& segment, float t, const QeVector4& point, float squared,
                              SplineSample* out)
{
    out->point = point;
    out->parameter = t;
    out->normal = segment.sideAt(t);
    segment.directionsAt(t, &out->direction, &out->tangent);
    out->squaredDistance = squared;
    out->segment = int32_t(segment.index);
    // Distance is taken as linear in t: start 120, length 30 and t = 0.5 give 135.
    // sampleAtDistance divides by the same length, so the two agree with each other even where the
    // curve's speed varies.
    out->distance = segment.startDistance + segment.getLength() * t;
    // With x as the first argument, heading 0 faces +z and a quarter turn faces +x.
    out->heading = std::atan2(out->direction.x, out->direction.z);
}

// Meant to be called over several segments with the same best, which the caller starts at a large
// value. The index must name a segment that is not null. The result judges the best so far, so it
// can be true when this segment was not the nearest.
bool AISpline::projectOntoSegment(uint32_t index, const SplineQuery& query, float* best, SplineSample* out) const
{
    const AISplineSegment& segment = *segments[index];
    float t;
    QeVector4 point;
    const float squared = nearestOnSegment(segment, query.position, &t, &point);
    if (squared <= *best) {
        *best = squared;
        fillProjection(segment, t, point, squared, out);
    }
    return *best <= query.acceptRadius * query.acceptRadius;
}

// The searches keep the nearest segment's parameter and fill the sample once, at the end: the
// sample's directions and heading cost as much as a segment's search.
struct AISpline::Nearest {
    const AISplineSegment* segment = nullptr;
    float t = 0.0f;
    float squared = FLT_MAX;
    QeVector4 point;

    // True when the best so far is within the radius.
    bool consider(const AISplineSegment& candidate, const QeVector4& q, float acceptSquared)
    {
        float at;
        QeVector4 p;
        const float d = nearestOnSegment(candidate, q, &at, &p);
        // Equal distances go to the later candidate, so at a shared knot a forward search tends to
        // the segment that begins there.
        if (d <= squared) {
            segment = &candidate;
            t = at;
            squared = d;
            point = p;
        }
        return squared <= acceptSquared;
    }
    void fill(SplineSample* out) const
    {
        if (segment != nullptr)
            fillProjection(*segment, t, point, squared, out);
    }
};

// Stops at the first segment that brings the best within the radius, which need not be the nearest
// on the line. A segment whose box is already farther than the best is passed over without the
// costly search, but still counts as a step.
bool AISpline::trackPosition(const SplineQuery& query, SplineSample* out) const
{
    const uint32_t n = segments.size();
    const float acceptSquared = query.acceptRadius * query.acceptRadius;
    Nearest nearest;
    bool accepted = false;
    uint32_t index = uint32_t(query.segmentHint);
    for (uint32_t step = 0;;) {
        if (index < n && segments[index] != nullptr && segments[index]->isSet() &&
            !(segments[index]->squaredDistanceLowerBound(query.position) > nearest.squared))
            accepted = nearest.consider(*segments[index], query.position, acceptSquared);
        ++step;
        // The window counts steps beyond the first: 0 tries just the hinted segment, 2 tries
        // three.
        if (accepted || step > query.searchWindow)
            break;
        // A closed line stops after n steps, wrapping past the last segment. An open one stops at
        // its end: with 10 segments and hint 7 it tries 7, 8 and 9. On an open line a hint of -1
        // wraps round to 0 and the search starts at the first segment.
        if (closed ? step >= n : uint32_t(query.segmentHint) + step >= n)
            break;
        index = index + 1 < n ? index + 1 : (closed ? 0 : n - 1);
    }
    nearest.fill(out);
    // This reads the sample even when no segment was found, so the caller must have initialised
    // it.
    if (out->distance < kZeroDistance)
        out->distance = 0.0f;
    return accepted;
}

// True means the cell has a list, not that the point lies within the accept radius; the radius
// only ends the scan early. A caller that cares must look at the sample's squared distance.
bool AISpline::projectByCell(const SplineQuery& query, SplineSample* out) const
{
    if (query.cell == nullptr)
        return false;
    const CellSegments* list = findCell(query.cell);
    if (list == nullptr)
        return false;
    const float acceptSquared = query.acceptRadius * query.acceptRadius;
    Nearest nearest;
    for (AISplineSegment* segment : *list) {
        // A segment that cannot come nearer than the best cannot replace it or be accepted.
        if (segment->squaredDistanceLowerBound(query.position) > nearest.squared)
            continue;
        if (nearest.consider(*segment, query.position, acceptSquared))
            break;
    }
    nearest.fill(out);
    return true;
}

// Parameter, tangent and squared distance are left as they were.
void AISpline::fillSample(const AISplineSegment& segment, int32_t index, float t, SplineSample* out) const
{
    out->point = segment.evaluate(t);
    out->normal = segment.sideAt(t);
    out->direction = segment.flatDirectionAt(t);
    out->distance = segment.startDistance + segment.getLength() * t;
    out->heading = std::atan2(out->direction.x, out->direction.z);
    out->segment = index;
}

bool AISpline::sampleAtDistance(float distance, SplineSample* out) const
{
    // A count that differs from the segments means the chain changed after the last
    // computeDistances, and the starts cannot be used.
    const uint32_t n = starts.size();
    if (n == 0 || n != segments.size())
        return false;
    // The last start distance not above `distance` (segment 0 for anything before the start);
    // halving without a branch on the comparison, which a kart's distances mispredict.
    const float* first = starts.begin();
    uint32_t lo = 0;
    // With starts 0, 10, 25, 40 and distance 27, half is 2 and 25 is not above 27, so lo becomes
    // 2; then 40 is above it and lo stays. The rest is 2 m into segment 2. Among equal starts the
    // last wins, which steps over a null segment.
    for (uint32_t len = n; len > 1;) {
        const uint32_t half = len / 2;
        lo = first[lo + half] > distance ? lo : lo + half;
        len -= half;
    }
    // Distances are not wrapped, so even a closed line refuses one past its length. The negated
    // test also catches NaN: every comparison above fails for it, which carries lo to the last
    // segment.
    if (lo == n - 1 && !(distance <= length))
        return false;
    uint32_t index = lo;
    // Negative for a distance before the start: -1 on a first segment of 10 m gives t = -0.1, a
    // point on the curve extended backwards.
    float rest = distance - starts[lo];
    // Usually ends on the first visit. It moves on when the rest reaches the segment's length or
    // the segment is null, and the bound stops it circling a closed line that has no usable
    // segment.
    for (uint32_t visited = 0; visited <= n; ++visited) {
        const AISplineSegment* segment = segments[index];
        const float segmentLength = segment != nullptr ? segment->getLength() : 0.0f;
        if (segment != nullptr && segmentLength > rest) {
            const float t = rest / segmentLength;
            if (!(t >= 1.0f && rest > 0.0f)) {
                fillSample(*segment, int32_t(index), t, out);
                return true;
            }
        }
        rest -= segmentLength;
        const bool atEnd = index + 1 >= n && !closed;
        // A distance equal to the whole length leaves a rest of 0 and lands here, on the segment's
        // end point. On an open line the last segment also takes whatever rounding leaves over.
        if (segment != nullptr && (std::fabs(rest) < kWalkEnd || atEnd)) {
            fillSample(*segment, int32_t(index), 1.0f, out);
            return true;
        }
        index = index + 1 < n ? index + 1 : 0;
    }
    return false;
}

// Gives the unit direction, not a position. The index must be in range; a null segment gives zero.
QeVector4 AISpline::evaluateSegment(uint32_t segment, float t) const
{
    return segments[segment] != nullptr ? segments[segment]->directionAt(t) : kZero;
}

bool AISpline::getEndPoint(QeVector4* out) const
{
    *out = segments.size() > 0 && segments[segments.size() - 1] != nullptr ? segments[segments.size() - 1]->evaluate(1.0f)
                                                                             : kZero;
    // The result says nothing about the point: an empty open spline returns true with a zero
    // point.
    return !closed;
}

// Appending leaves the earlier segments' shapes alone, so only the last one needs its turn
// computed. Distances and cells are redone in full.
void AISpline::afterTraceChange()
{
    if (segments.size() > 0 && segments[segments.size() - 1] != nullptr)
        computeSegmentTurn(*segments[segments.size() - 1]);
    computeDistances();
    rebuildIndex();
}

bool AISpline::startWith(const QeVector4& a, const QeVector4& b)
{
    if (segments.size() != 0)
        return false;
    // With both ends doubled the outer controls become reflections, and the segment is the
    // straight line from a to b.
    const QeVector4 control[4] = {a, a, b, b};
    appendSegment(control);
    afterTraceChange();
    return true;
}

bool AISpline::appendPoint(const QeVector4& q)
{
    if (segments.size() == 0)
        return false;
    const AISplineSegment* last = segments[segments.size() - 1];
    const QeVector4 start = last != nullptr ? last->evaluate(0.0f) : q;
    const QeVector4 end = last != nullptr ? last->evaluate(1.0f) : q;
    // The last segment's start serves as the outer control, so the new piece leaves its end in a
    // direction that follows from the path so far. Without a last segment all four points are q
    // and the piece has no length.
    const QeVector4 control[4] = {start, end, q, q};
    appendSegment(control);
    afterTraceChange();
    return true;
}

bool AISpline::removeFirstSegment()
{
    // The final segment is kept because appendPoint continues from it.
    if (segments.size() < 2)
        return false;
    // The cells still name the freed segment until rebuildIndex below; clearing them frees the
    // lists without reading the segments. Distances start from 0 at the new first segment: lengths
    // 10, 12, 8 go from starts 0, 10, 22 to 0, 12.
    qeDeleteFromPool(pool, segments[0]);
    segments.eraseAt(0);
    renumber();
    computeDistances();
    rebuildIndex();
    return true;
}

} // namespace game
