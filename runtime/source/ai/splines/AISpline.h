// The AI's racing-line spline, as the track space needs it: nodes taken from a
// knot spline's control points, joined by straight pieces, with cumulative distances, and
// sampling by distance. Invariant: distances[i] is the polyline length up to node i.
#pragma once
#include "base/core/QeErrno.h"
#include "base/core/containers/QeArray.h"
#include "base/core/maths/QeVector.h"

namespace qevo {
class QeIAllocPool;
class QeIXmlReader;
} // namespace qevo
namespace ui {
class SegmentedSpline;
}

namespace game {

class TrackVolume;

struct SplineSample {
    qevo::QeVector4 point;
    qevo::QeVector4 normal;    // horizontal unit normal (-t.z, 0, t.x) of the tangent t
    qevo::QeVector4 direction; // horizontal unit tangent (t.x, 0, t.z)
    qevo::QeVector4 tangent;   // unit tangent
    float distance;

    void reset();
};

class AISpline {
public:
    enum Kind : int32_t { kMain = 0, kShortcut = 1, kPitLane = 2 };

    static constexpr uint32_t kReadNameChars = 15; // a racing line's name as its document gives it

    // Nodes are the knot spline's control points; `name` is copied (at most 31 characters).
    // A failed allocation leaves the spline empty (length 0) with the error recorded.
    AISpline(qevo::QeIAllocPool& pool, const ui::SegmentedSpline& knots, const char* name, int32_t aiKind,
             TrackVolume* startVolume, TrackVolume* endVolume);
    // An empty main spline without volumes, for read or build.
    explicit AISpline(qevo::QeIAllocPool& pool);

    // Racing lines: the document's "IXOAsset"/"ResourceData"/"Spline" knots as (x, y, z),
    // unchanged, and its "name" (cut to kReadNameChars). The knots present make the nodes, at most
    // "count" of them when the document gives a count of 0 or more; a closed line whose last
    // node is not within squared distance 0.001 of the first gets the first again. The reader
    // is open and at the top level and is left there. 83 when a level is missing, the reader's
    // code when the document is malformed, 22 for fewer than two nodes, 12 when the pool is
    // exhausted: the spline is then empty.
    qevo::QEerrno read(qevo::QeIXmlReader& reader);
    // The nodes from `count` points (w set to 0), with their distances. 22 for fewer than two,
    // 12 when the pool is exhausted: the spline is then empty.
    qevo::QEerrno build(const qevo::QeVector4* points, uint32_t count);
    void clear();
    uint32_t getNodeCount() const { return nodes.size(); }
    const qevo::QeVector4& getNode(uint32_t i) const { return nodes[i]; }
    // Sums the node distances again (the preparation of the computer drivers' splines does).
    void recomputeDistances() { computeDistances(); }

    int32_t getKind() const { return kind; }
    const char* getName() const { return name; }
    float getLength() const { return length; }
    TrackVolume* getStartVolume() const { return startVolume; }
    TrackVolume* getEndVolume() const { return endVolume; }
    // Stores the volumes where the spline starts and ends and recomputes the node distances.
    void setTrackVolumes(TrackVolume* start, TrackVolume* end);
    // The sample at a distance clamped to [0, length]; false for a spline of fewer than two nodes.
    bool sampleAtDistance(float distance, SplineSample* out) const;

private:
    void computeDistances();

    qevo::QeArray<qevo::QeVector4> nodes;
    qevo::QeArray<float> distances;
    char name[32];
    int32_t kind;
    float length;
    TrackVolume* startVolume; // not owned
    TrackVolume* endVolume;   // not owned
};

} // namespace game
