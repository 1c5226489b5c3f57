// The spline every computer driver, track-following weapon and the track space follow: a chain
// of Catmull-Rom segments through a list of knots, open or closed, with each segment's start
// distance, and a cell table that lists, per track volume, the segments passing through it.
// Invariants: after computeDistances the start distances rise with the segment index and the
// length is their sum; a null or unset segment (refused allocation or knot) is skipped by every
// operation. Segments and the table belong to the spline's pool. Update thread only.
#pragma once
#include "ai/splines/AISplineSegment.h"
#include "base/core/QeErrno.h"
#include "base/core/containers/QeArray.h"
#include "base/core/containers/QeHashMap.h"

namespace qevo {
class QeIAllocPool;
class QeIXmlReader;
} // namespace qevo
namespace ui {
class SegmentedSpline;
}

namespace game {

class TrackVolume;

// What the cell table needs of the track space, which sits above the splines: the volume a point
// falls in, and a route's volume group (its volumes in order). Volumes are identities only.
class AISplineVolumeLookup {
public:
    virtual const TrackVolume* findVolumeAt(const qevo::QeVector4& point) const = 0; // null: none
    virtual bool volumeContains(const TrackVolume* volume, const qevo::QeVector4& point) const = 0;
    virtual uint32_t groupSize(const TrackVolume* volume) const = 0;
    virtual const TrackVolume* groupVolume(const TrackVolume* volume, uint32_t i) const = 0;

protected:
    ~AISplineVolumeLookup() = default;
};

struct SplineQuery {
    qevo::QeVector4 position;
    float acceptRadius = 0.0f;      // m; accepted when the best distance is at most this
    int32_t segmentHint = 0;        // where a forward search starts
    uint32_t searchWindow = ~0u;    // steps before a forward search gives up; all ones: no limit
    const TrackVolume* cell = nullptr; // the volume holding the position, for projectByCell
};

struct SplineSample {
    qevo::QeVector4 point;     // on the spline
    qevo::QeVector4 normal;    // side: unit (-t.z, 0, t.x) of the tangent t
    qevo::QeVector4 direction; // flat direction: unit tangent with y = 0
    qevo::QeVector4 tangent;   // unit tangent
    float squaredDistance;     // from the query position
    float parameter;           // t within the segment
    float distance;            // m along the spline
    float heading;             // atan2(x, z) of the flat direction
    int32_t segment;

    // Vectors zero, squared distance the largest float, the rest 0.
    void reset();
};

class AISpline {
public:
    enum Kind : int32_t { kMain = 0, kShortcut = 1, kPitLane = 2, kTracePath = 3 };

    static constexpr uint32_t kReadNameChars = 15;
    static constexpr uint32_t kTracePathSegments = 32;

    // Knots from the knot spline's control points; `name` cut to kReadNameChars. A refused
    // allocation leaves the spline empty.
    AISpline(qevo::QeIAllocPool& pool, const ui::SegmentedSpline& knots, const char* name, int32_t aiKind,
             TrackVolume* entryVolume, TrackVolume* exitVolume);
    // An empty racing line without volumes.
    explicit AISpline(qevo::QeIAllocPool& pool);
    ~AISpline(); // destroy
    AISpline(const AISpline&) = delete;
    AISpline& operator=(const AISpline&) = delete;

    // An "AI_Spline" element the reader stands in: "name", "count", "closed" and its "Knot"s
    // (x, y, z); a closed line not ending on its first knot gets it again. Earlier content is
    // cleared. 22 for fewer than two knots, the reader's code for a malformed document, 12 when
    // the pool refuses: the spline is then empty. `count` is never trusted to reserve more than
    // the knots present need.
    qevo::QEerrno readElement(qevo::QeIXmlReader& reader);
    // The same line wrapped as "IXOAsset"/"ResourceData"/"Spline"; 83 when a level is missing.
    qevo::QEerrno read(qevo::QeIXmlReader& reader);
    // initFromDocument: readElement with the kind set and no volumes.
    qevo::QEerrno initFromDocument(qevo::QeIXmlReader& reader, int32_t aiKind);
    // An open pit-lane or shortcut spline through the route's points (each 32-byte route point's
    // first 16 bytes, `stride` floats apart).
    qevo::QEerrno initFromRoute(const qevo::QeVector4* points, uint32_t count, const char* name, int32_t aiKind,
                                TrackVolume* entryVolume, TrackVolume* exitVolume);
    // An empty open spline named "trace_path" with room for `capacity` segments.
    qevo::QEerrno initTracePath(uint32_t capacity, int32_t aiKind);

    // n - 1 segments through n points (the first and last reflect their outer control points);
    // distances, turns and cells are left to their own operations. 22 for fewer than two points
    // (nothing changes), 12 when the pool refuses (the spline is then empty).
    qevo::QEerrno build(const qevo::QeVector4* points, uint32_t count);
    void clear();   // segments freed, table emptied, length 0, volumes null
    void destroy(); // clear, and the arrays' and table's storage back to the pool

    void computeDistances();
    void computeSegmentTurn(AISplineSegment& segment) const;
    // Turns of segments first .. first + count - 1 (clamped); true when the range reached the end.
    bool computeTurns(uint32_t first, uint32_t count);
    // Files the segments' sample points under their volumes; true when the range reached the end,
    // false without a lookup.
    bool indexSegments(uint32_t first, uint32_t count);
    qevo::QEerrno addCellSegment(const TrackVolume* volume, AISplineSegment* segment);
    void rebuildIndex();
    void setVolumeLookup(const AISplineVolumeLookup* lookup) { volumes = lookup; } // not owned
    // The route's end volumes; distances and cells are computed again.
    void setRouteVolumes(TrackVolume* entry, TrackVolume* exit);

    // Nearest point of one segment; updates `best` and the sample when nearer. True when the best
    // is within the accept radius.
    bool projectOntoSegment(uint32_t index, const SplineQuery& query, float* best, SplineSample* out) const;
    // Forward search from the hint (see SplineQuery); the sample holds the nearest point seen.
    bool trackPosition(const SplineQuery& query, SplineSample* out) const;
    // The segments of the query's cell, in filing order; false when the cell has no entry.
    bool projectByCell(const SplineQuery& query, SplineSample* out) const;
    // The point `distance` m along; false when empty or past the length. Position, side, flat
    // direction, distance, heading and segment are written.
    bool sampleAtDistance(float distance, SplineSample* out) const;
    qevo::QeVector4 evaluateSegment(uint32_t segment, float t) const; // unit direction
    // p(1) of the last segment (zero when empty); true when the spline is open.
    bool getEndPoint(qevo::QeVector4* out) const;

    // The trace path: a first segment (a, a, b, b); then one (p0, p1 of the last, q, q) each
    // point; the oldest dropped. False when the spline is not empty / empty / has fewer than two.
    bool startWith(const qevo::QeVector4& a, const qevo::QeVector4& b);
    bool appendPoint(const qevo::QeVector4& q);
    bool removeFirstSegment();

    uint32_t getSegmentCount() const { return segments.size(); }
    const AISplineSegment* getSegment(uint32_t i) const { return segments[i]; } // may be null
    // The segments filed under a volume, or null; for tests and debug display.
    const qevo::QeArray<AISplineSegment*>* findCell(const TrackVolume* volume) const;
    uint32_t getCellCount() const { return cells.size(); }
    int32_t getKind() const { return kind; }
    const char* getName() const { return name; }
    float getLength() const { return length; }
    bool isClosed() const { return closed; }
    // For lines built from points (a read line takes the document's flag): searches and walks wrap.
    void setClosed(bool loop) { closed = loop; }
    TrackVolume* getEntryVolume() const { return entryVolume; }
    TrackVolume* getExitVolume() const { return exitVolume; }
    qevo::QeIAllocPool& getPool() const { return *pool; }

private:
    typedef qevo::QeArray<AISplineSegment*> CellSegments;
    typedef qevo::QeHashMap<const TrackVolume*, CellSegments*> CellTable;

    void setName(const char* text);
    void freeSegments();
    void clearCells();
    AISplineSegment* newSegment(const qevo::QeVector4 points[4]);
    qevo::QEerrno appendSegment(const qevo::QeVector4 points[4]);
    void afterTraceChange();
    void fileSamplePoint(AISplineSegment* filed, const qevo::QeVector4& point);
    void renumber(); // after segments move
    void fillSample(const AISplineSegment& segment, int32_t index, float t, SplineSample* out) const;
    struct Nearest;
    // The segment's nearest parameter to q, the point there and its squared distance (returned).
    static float nearestOnSegment(const AISplineSegment& segment, const qevo::QeVector4& q, float* t,
                                  qevo::QeVector4* point);
    static void fillProjection(const AISplineSegment& segment, float t, const qevo::QeVector4& point, float squared,
                               SplineSample* out);

    qevo::QeIAllocPool* pool;
    char name[kReadNameChars + 1];
    TrackVolume* entryVolume = nullptr; // not owned
    TrackVolume* exitVolume = nullptr;  // not owned
    qevo::QeArray<AISplineSegment*> segments; // owned
    qevo::QeArray<float> starts;              // segment start distances, for the distance search
    float length = 0.0f;
    bool closed = false;
    int32_t kind;
    CellTable cells; // values owned
    const AISplineVolumeLookup* volumes = nullptr;
};

} // namespace game
