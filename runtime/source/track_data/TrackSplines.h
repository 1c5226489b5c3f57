// The curves of a track: a reference to the track-space spline of a kind and index (a knot
// spline, or the AI main spline when a track has no spline document), and the set of them the
// track space links its volume lists to.
#pragma once
#include "base/core/containers/QeArray.h"
#include "base/core/maths/QeVector.h"

#include <cstdint>

namespace qevo {
class QeIAllocPool;
class QeIXmlReader;
}
namespace ui {
class SegmentedSpline;
}

namespace game {

class AISpline;

class TrackSplineRef {
public:
    // Exactly one curve should be set: `knotSpline` (owned) or `aiSpline` (not owned).
    TrackSplineRef(qevo::QeIAllocPool& pool, int32_t kind, int32_t index, ui::SegmentedSpline* knotSpline,
                   AISpline* aiSpline);
    ~TrackSplineRef();
    TrackSplineRef(const TrackSplineRef&) = delete;
    TrackSplineRef& operator=(const TrackSplineRef&) = delete;

    // False without a curve. On an AI spline the frame's up row points down (forward x normal).
    bool evaluate(float fraction, qevo::QeMatrix4* out) const;
    // Nearest fraction of the knot spline; 0 on an AI spline.
    float getDistanceAt(const qevo::QeMatrix4& transform) const;
    float getLength() const;
    bool evaluateAtDistance(float distance, qevo::QeMatrix4* out) const;

    qevo::QeIAllocPool* pool;
    int32_t kind;
    int32_t index;
    int32_t secondaryIndex; // -1 none
    ui::SegmentedSpline* knotSpline;
    AISpline* aiSpline;
};

// Owned by the track-space system in the game; tests and tools own it directly.
class TrackSplineSet {
public:
    explicit TrackSplineSet(qevo::QeIAllocPool& pool);
    ~TrackSplineSet(); // destroys the refs and the power-up splines
    TrackSplineSet(const TrackSplineSet&) = delete;
    TrackSplineSet& operator=(const TrackSplineSet&) = delete;
    qevo::QeIAllocPool& getPool() const { return *pool; }

    // Opens the reader on its stream and reads a track-spline document ("rootnode") into the
    // set, then rebuilds every knot spline's segments. The reader's code when the document
    // cannot be opened or is malformed (the splines read before the fault stay); 0 otherwise.
    qevo::QEerrno readSplines(qevo::QeIXmlReader& reader);
    // Without a document: one main-track ref (0, 0) on the track's AI main spline (not owned).
    qevo::QEerrno useAiMainSpline(AISpline* mainSpline);
    void rebuildSegments(); // every knot spline of trackSplines and aiSplines
    void clear();           // destroys every ref and power-up spline

    qevo::QeArray<TrackSplineRef*> trackSplines;   // owned
    qevo::QeArray<AISpline*> powerupSplines;       // owned
    qevo::QeArray<int32_t> powerupSplineIndices;   // the index each power-up spline was read for
    qevo::QeArray<TrackSplineRef*> aiSplines;      // owned

private:
    qevo::QeIAllocPool* pool;
};

} // namespace game
