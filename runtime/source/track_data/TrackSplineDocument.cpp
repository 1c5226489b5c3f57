// Reading the track-spline document: track-space splines, power-up splines and AI spline
// references, each a list of knots. "count" is only a hint; knots are added one at a time.
#include "track_data/TrackSplines.h"

#include "ai/splines/AISpline.h"
#include "base/core/QeTrace.h"
#include "base/core/memory/QePoolNew.h"
#include "base/core/text/QeStringUtil.h"
#include "base/core/values/QeValueBindings.h"
#include "base/core/xml/QeXmlReader.h"
#include "base/core/xml/QeXmlWalk.h"
#include "track_data/TrackDocumentRead.h"
#include "track_data/TrackSpaceNames.h"
#include "track_data/TrackSpaceProperty.h"
#include "track_data/TrackVolumeList.h"
#include "ui/splines/SegmentedSpline.h"

#include <cmath>
#include <cstring>

using namespace qevo;

namespace game {

// Turns a track-spline document into the refs and power-up splines of a TrackSplineSet.
// readSplines picks out the spline elements, readSpline gathers one element's knots through
// readKnot and files the result in the array its element name calls for, and rebuildSegments
// builds the knot splines once the document has been walked. The set owns what it stores, except
// the AI main spline handed to useAiMainSpline, which its ref only points to.
enum SplineElement { kElementTrackSpline, kElementPowerupSpline, kElementAiSpline, kElementOther };

// Spline element names match in any case, while their "Knot" children are matched exactly. Callers
// skip an element that gives kElementOther.
static SplineElement splineElementOf(const char* name)
{
    if (qeStringCompareNoCase(name, "TrackSpaceSpline") == 0)
        return kElementTrackSpline;
    if (qeStringCompareNoCase(name, "PowerupSpline") == 0)
        return kElementPowerupSpline;
    if (qeStringCompareNoCase(name, "AiSpline") == 0)
        return kElementAiSpline;
    return kElementOther;
}

// The separate x, y and z are a fallback: a position that parses replaces all three. With z="5"
// and position="1,2" the knot lands at (1, 2, 0), because the parse starts from zeros and not from
// the attributes.
static void readKnot(QeIXmlReader& reader, ui::SegmentedSpline& spline)
{
    float x = 0.0f, y = 0.0f, z = 0.0f;
    char position[96] = "", up[96] = "";
    QeValueBindings<5> b;
    b.add(QE_BIND_FLOAT, "x", &x);
    b.add(QE_BIND_FLOAT, "y", &y);
    b.add(QE_BIND_FLOAT, "z", &z);
    b.add(QE_BIND_TEXT_BUFFER, "position", position, false, sizeof(position));
    b.add(QE_BIND_TEXT_BUFFER, "up", up, false, sizeof(up));
    b.parse(reader, nullptr); // a value that does not convert keeps what was bound before it
    QeVector4 p{x, y, z, 0.0f};
    if (position[0] != '\0') {
        QeVector4 given{0.0f, 0.0f, 0.0f, 0.0f};
        if (parseTrackVector(position, &given))
            p = given;
    }
    // Components missing from the text keep this default, so up="1" gives (1, 1, 0), not (1, 0,
    // 0).
    QeVector4 u{0.0f, 1.0f, 0.0f, 0.0f};
    if (up[0] != '\0' && qeStringCompareNoCase(up, "undefined") != 0)
        parseTrackVector(up, &u);
    // Guards the separate x, y and z; parseTrackVector already refuses components that are not
    // finite.
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) {
        qeTrace("track splines: a knot that is not finite is left out\n");
        return;
    }
    spline.addControlPoint(p, u);
}

static int32_t aiKindOfTrackKind(int32_t kind)
{
    return kind == kTrackPit ? AISpline::kPitLane : (kind == kTrackShortcut ? AISpline::kShortcut : AISpline::kMain);
}

// One spline element (the reader on it) into the set.
static void readSpline(QeIXmlReader& reader, SplineElement element, TrackSplineSet& set)
{
    QeIAllocPool& pool = set.getPool();
    char name[64] = "";
    uint32_t count = 0;
    uint8_t closed = 0;
    QeValueBindings<3> b;
    b.add(QE_BIND_TEXT_BUFFER, "name", name, false, sizeof(name));
    b.add(QE_BIND_SIZE, "count", &count);  // read, not used: the knots say how many
    b.add(QE_BIND_BOOL, "closed", &closed); // read, not used: the main track always closes
    b.parse(reader, nullptr);
    const int32_t kind = trackKindOfName(name);
    ui::SegmentedSpline* knots = qeNewFromPool<ui::SegmentedSpline>(&pool, pool);
    // Once made, the ref owns the knots and deletes them with itself. Only when there is no ref do
    // they have to be deleted separately, as below.
    TrackSplineRef* ref = knots != nullptr ? qeNewFromPool<TrackSplineRef>(&pool, pool, kind, trackIndexOfName(name, kind), knots, nullptr) : nullptr;
    if (ref == nullptr) {
        qeDeleteFromPool(&pool, knots);
        qeSetErrno(QE_ENOMEM);
        return;
    }
    // Refs of the other two elements keep -1, which the closing test below relies on.
    if (element == kElementPowerupSpline)
        ref->secondaryIndex = parseTrackSecondaryIndex(name, kind);
    qeXmlForEachChild(reader, [&](const char* child) {
        if (strcmp(child, "Knot") == 0)
            readKnot(reader, *knots);
    });
    const uint32_t n = knots->getControlPointCount();
    // Closes the main loop by repeating the first knot unless the last one is already exactly
    // there: (0,0,0), (10,0,0), (10,0,10) gains a fourth knot at (0,0,0). A single knot is its own
    // last, so nothing is added. A power-up spline with a secondary index stays open.
    if (kind == kTrackMain && ref->secondaryIndex == -1 && n > 0) {
        // Taken by value, because addControlPoint below changes the spline the knot comes from.
        const ui::SplineControlPoint first = knots->getControlPoint(0);
        const QeVector4 last = knots->getControlPoint(n - 1).position;
        if (qeVec3Length(qeVec4Subtract(last, first.position)) != 0.0f)
            knots->addControlPoint(first.position, first.up);
    }
    QEerrno err = QE_OK;
    if (element == kElementTrackSpline) {
        err = set.trackSplines.pushBack(ref);
    } else if (element == kElementAiSpline) {
        err = set.aiSplines.pushBack(ref);
    } else {
        // Has to be made while the ref is alive, since deleting the ref deletes the knots passed
        // here.
        AISpline* spline = qeNewFromPool<AISpline>(&pool, pool, *knots, "powerup_spline", aiKindOfTrackKind(kind),
                                                   nullptr, nullptr);
        if (spline != nullptr && set.powerupSplines.pushBack(spline) == QE_OK) {
            if (set.powerupSplineIndices.pushBack(ref->index) != QE_OK) {
                set.powerupSplines.removeValue(spline); // the two arrays stay in step
                qeDeleteFromPool(&pool, spline);
            }
        } else {
            qeDeleteFromPool(&pool, spline);
        }
        // Not a failure to report: any code other than QE_OK makes the test below delete the ref,
        // and the knots with it.
        err = QE_ENOENT; // the ref was only the knots' carrier
    }
    if (err != QE_OK)
        qeDeleteFromPool(&pool, ref);
}

QEerrno TrackSplineSet::readSplines(QeIXmlReader& reader)
{
    const QEerrno err = readTrackDocument(reader, "track splines", [&](const char* name) {
        if (qeStringCompareNoCase(name, "rootnode") == 0) {
            qeXmlForEachChild(reader, [&](const char* child) {
                const SplineElement e = splineElementOf(child);
                if (e != kElementOther)
                    readSpline(reader, e, *this);
            });
        } else if (splineElementOf(name) == kElementTrackSpline) {
            readSpline(reader, kElementTrackSpline, *this);
        }
    });
    // Runs even when the read failed, so the splines that stay from before the fault get their
    // segments too.
    rebuildSegments();
    return err;
}

QEerrno TrackSplineSet::useAiMainSpline(AISpline* mainSpline)
{
    // The null knot spline makes this ref evaluate the AI spline, makes rebuildSegments pass over
    // it, and leaves mainSpline to its owner when the ref dies.
    TrackSplineRef* ref = qeNewFromPool<TrackSplineRef>(pool, *pool, int32_t(kTrackMain), 0, nullptr, mainSpline);
    if (ref == nullptr)
        return qeSetErrno(QE_ENOMEM);
    const QEerrno err = trackSplines.pushBack(ref);
    if (err != QE_OK)
        qeDeleteFromPool(pool, ref);
    return err;
}

// Segments are released before each build, so this can be called again after knots have changed.
void TrackSplineSet::rebuildSegments()
{
    for (QeArray<TrackSplineRef*>* refs : {&trackSplines, &aiSplines}) {
        for (TrackSplineRef* ref : *refs) {
            if (ref->knotSpline == nullptr)
                continue;
            ref->knotSpline->releaseSegments();
            ref->knotSpline->build();
        }
    }
}

} // namespace game
