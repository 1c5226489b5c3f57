// Volumes from a centre line. With spacing 0 each control point starts a volume, its frame
// facing along the chord between its two neighbours (mitred joints, exact chord lengths); with
// a spacing the centre line is a knot spline sampled at equal distances, the attributes blended
// between the two control points around each sample.
#include "TrackSource.h"

#include "base/core/QeTrace.h"
#include "base/core/memory/QeMemorySystem.h"
#include "base/core/memory/QePoolNew.h"
#include "track_data/TrackSpace.h"
#include "track_data/TrackSpaceProperty.h"
#include "track_data/TrackSplines.h"
#include "track_data/TrackVolume.h"
#include "track_data/TrackVolumeList.h"
#include "ui/splines/SegmentedSpline.h"

#include <cmath>

using namespace qevo;

namespace qetool {

// Scales by the length of x, y and z alone. A zero vector, such as the chord between two
// coincident control points, comes back unchanged, so callers never divide by zero.
static QeVector4 unit(const QeVector4& v)
{
    const float len = qeVec3Length(v);
    return len > 0.0f ? qeVec4Scale(v, 1.0f / len) : v;
}

static QeVector4 positionOf(const TrackPoint& p)
{
    return QeVector4{p.x, p.y, p.z, 1.0f};
}

// Right, up, forward, position (w 1): world up turned by the bank angle about forward
// (a positive angle raises the right side).
static QeMatrix4 frameAt(const QeVector4& position, const QeVector4& forward, float bankDegrees)
{
    // The up vector comes from rotating world up about f by the rotation formula up*c + (f x up)*s
    // + f*(f.up)*(1-c). With f = +Z and a bank of 90 degrees, up becomes (-1, 0, 0) and the right
    // row (0, 1, 0), so the right edge points skyward.
    const QeVector4 f = unit(forward);
    const float angle = bankDegrees * 3.14159265f / 180.0f;
    const QeVector4 worldUp{0.0f, 1.0f, 0.0f, 0.0f};
    const float c = std::cos(angle), s = std::sin(angle);
    QeVector4 up = qeVec4Add(qeVec4Scale(worldUp, c), qeVec4Scale(qeVec3Cross(f, worldUp), s));
    up = qeVec4Add(up, qeVec4Scale(f, qeVec3Dot(f, worldUp) * (1.0f - c)));
    QeMatrix4 m;
    // On a slope the turned up vector is not perpendicular to f, so it only serves to find the
    // right axis. The second cross product then rebuilds an up that is square to both, which keeps
    // the three axes orthonormal.
    m.row[0] = unit(qeVec3Cross(up, f));
    m.row[1] = unit(qeVec3Cross(f, m.row[0]));
    m.row[2] = f;
    m.row[3] = QeVector4{position.x, position.y, position.z, 1.0f};
    return m;
}

// One cut across the road, before it becomes a volume. Widths are signed offsets along the frame's
// right axis, left first, and heights are offsets along its up axis, bottom first.
struct Section {
    QeMatrix4 frame;
    float widths[2];
    float heights[2];
    bool alternativeStart;
};

// Attributes run linearly from a at t = 0 to b at t = 1. Widths of 10 and 14 at t = 0.25 give 11,
// stored as -5.5 and 5.5. The bank is blended as a plain number of degrees, so 350 to 10 goes down
// through 180.
static Section sectionAt(const QeVector4& position, const QeVector4& forward, const TrackPoint& a, const TrackPoint& b,
                         float t)
{
    Section s;
    const float width = a.width + (b.width - a.width) * t;
    s.frame = frameAt(position, forward, a.bank + (b.bank - a.bank) * t);
    s.widths[0] = -0.5f * width;
    s.widths[1] = 0.5f * width;
    // The section reaches one unit below the centre line whatever the point's height.
    s.heights[0] = -1.0f;
    s.heights[1] = a.height + (b.height - a.height) * t;
    // The flag belongs to one control point and cannot be blended, so the caller sets it where it
    // applies.
    s.alternativeStart = false;
    return s;
}

// Shared by both ways of sampling, so that either reports the limit and fails with the same code.
static QEerrno tooManyVolumes()
{
    qeTrace("track source: more than %u volumes in one list\n", kMaxTrackVolumes);
    return qeSetErrno(QE_EINVAL);
}

// Volume starts along the line plus, for an open line, its end section.
static QEerrno sampleSections(const std::vector<TrackPoint>& points, float spacing, bool closed, std::vector<Section>* out)
{
    const size_t n = points.size();
    if (spacing <= 0.0f) {
        const size_t count = n; // an open line's last point is its end section
        if (count > kMaxTrackVolumes)
            return tooManyVolumes();
        for (size_t i = 0; i < count; ++i) {
            // A loop wraps round: with 4 points, point 0 uses points 3 and 1, and point 3 uses
            // points 2 and 0. At the ends of an open line the missing neighbour is the point
            // itself, so the direction is that of the first or last chord alone.
            const size_t prev = i == 0 ? (closed ? n - 1 : 0) : i - 1;
            const size_t next = i + 1 < n ? i + 1 : (closed ? 0 : i);
            const QeVector4 forward = qeVec4Subtract(positionOf(points[next]), positionOf(points[prev]));
            // Passing the same point twice with t = 0 takes its width, height and bank as they
            // are.
            Section s = sectionAt(positionOf(points[i]), forward, points[i], points[i], 0.0f);
            s.alternativeStart = points[i].alternativeStart;
            out->push_back(s);
        }
        return QE_OK;
    }
    // A closed loop gets one knot of lead-in and two of lead-out, so its segments meet smoothly
    // at the start; segments 1 to n are the loop.
    ui::SegmentedSpline spline(qeGetSystemPool());
    const QeVector4 up{0.0f, 1.0f, 0.0f, 0.0f};
    // For a loop the knots are the last point, all n points, then points 0 and 1 again, n + 3 in
    // all. Segment 1 therefore starts at point 0 and segment n runs from the last point back to
    // it.
    if (closed)
        spline.addControlPoint(positionOf(points[n - 1]), up);
    for (const TrackPoint& p : points)
        spline.addControlPoint(positionOf(p), up);
    if (closed) {
        spline.addControlPoint(positionOf(points[0]), up);
        spline.addControlPoint(positionOf(points[1]), up);
    }
    QEerrno err = spline.build();
    if (err != QE_OK)
        return err;
    const uint32_t first = closed ? 1 : 0;
    // An open line of n knots has n - 1 segments, 0 to n - 2, so n must be at least 2 here. The
    // caller checks that.
    const uint32_t last = closed ? uint32_t(n) : uint32_t(n) - 2;
    // Distances on the spline include the lead-in segment of a loop, so the sampled range starts
    // at d0 and not at zero.
    const float d0 = spline.getSegment(first)->startDistance;
    const float d1 = spline.getSegment(last)->startDistance + spline.getSegment(last)->getLength();
    const float total = d1 - d0;
    const float wanted = std::round(total / spacing);
    // Written as a negated comparison so that NaN is turned away too. The check has to precede the
    // casts below, because converting a float that is out of range to an integer is undefined.
    if (!(wanted <= float(kMaxTrackVolumes)))
        return tooManyVolumes();
    // Rounding to a whole count means the spacing is a wish, not a promise: 100 units at a spacing
    // of 8 give 13 volumes of about 7.69 each. A loop gets at least three volumes and an open line
    // at least one.
    const uint32_t count = uint32_t(wanted) < (closed ? 3u : 1u) ? (closed ? 3u : 1u) : uint32_t(wanted);
    const float step = total / float(count);
    uint32_t segment = first;
    uint32_t markedSegment = UINT32_MAX;
    // The pass with k equal to count makes the end section of an open line. A loop leaves before
    // it, since that section would repeat the first one.
    for (uint32_t k = 0; k <= count; ++k) {
        if (closed && k == count)
            break;
        // The end uses d1 itself, because step * count may miss it by a rounding error.
        const float d = k == count ? d1 : d0 + step * float(k);
        // The distances only grow, so the search carries on from the previous segment. A sample
        // exactly on a knot stays in the earlier segment at t = 1, where the blend already gives
        // the later point's values.
        while (segment < last && d > spline.getSegment(segment)->startDistance + spline.getSegment(segment)->getLength())
            ++segment;
        const ui::SplineSegment* s = spline.getSegment(segment);
        float t = s->getLength() > 0.0f ? (d - s->startDistance) / s->getLength() : 0.0f;
        t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
        // Segment and control point numbers differ by the lead-in. The modulo matters for b in a
        // loop's last segment, which blends from the last point back to point 0.
        const TrackPoint& a = points[(segment - first) % n];
        const TrackPoint& b = points[(segment - first + 1) % n];
        Section section = sectionAt(s->evaluate(t), s->evaluateTangent(t), a, b, t);
        // Several samples can fall in the segment after a marked point; only the first of them
        // gets the flag. The end section of an open line starts no volume, so it is left out.
        if (a.alternativeStart && markedSegment != segment && k < count) {
            section.alternativeStart = true;
            markedSegment = segment;
        }
        out->push_back(section);
    }
    return QE_OK;
}

// Turns a loop so that startPoint comes first: five points with start 2 become 2, 3, 4, 0, 1. An
// open line, or an index beyond the list, keeps its order.
static std::vector<TrackPoint> fromStart(const std::vector<TrackPoint>& points, bool closed, uint32_t startPoint)
{
    if (!closed || startPoint == 0 || startPoint >= points.size())
        return points;
    std::vector<TrackPoint> rotated(points.begin() + startPoint, points.end());
    rotated.insert(rotated.end(), points.begin(), points.begin() + startPoint);
    return rotated;
}

// Samples the line into sections and makes one volume from each, in order. An open line's last
// section makes no volume of its own but closes the last one. On failure the volumes made so far
// stay in the list.
QEerrno buildVolumeList(game::TrackSpace& space, game::TrackVolumeList& list, const std::vector<TrackPoint>& input,
                        float spacing, bool closed, uint32_t startPoint)
{
    // Fewer points cannot enclose a loop or give a line a direction, and the sampling relies on
    // this minimum when it indexes points and segments.
    if (input.size() < (closed ? 3u : 2u))
        return qeSetErrno(QE_EINVAL);
    const std::vector<TrackPoint> points = fromStart(input, closed, startPoint);
    std::vector<Section> sections;
    QEerrno err = sampleSections(points, spacing, closed, &sections);
    if (err != QE_OK)
        return err;
    const size_t volumes = closed ? sections.size() : sections.size() - 1;
    game::TrackVolume* v = nullptr;
    for (size_t i = 0; i < volumes; ++i) {
        const Section& s = sections[i];
        v = space.createVolume(list);
        if (v == nullptr)
            return QE_ENOMEM;
        v->setCrossSection(s.frame, s.widths, s.widths, s.heights);
        v->setFlag(game::kVolumeAlternativeStart, s.alternativeStart);
    }
    // Here v is the last volume created. It is set, because an open line yields at least two
    // sections and so at least one volume.
    if (!closed) {
        const Section& end = sections.back();
        err = v->setEndPoint(end.frame, end.widths, end.widths, end.heights);
    }
    list.declaredCount = int32_t(list.getVolumeCount());
    return err;
}

// Stores the authored points as a spline, without resampling them to the volume spacing. It starts
// from the same point as the volume list. A loop's points must not be empty, which buildTrackSpace
// ensures by building the volume list first.
QEerrno buildKnotSpline(game::TrackSplineSet& splines, int32_t kind, int32_t index, const std::vector<TrackPoint>& input,
                        bool closed, uint32_t startPoint)
{
    QeIAllocPool& pool = splines.getPool();
    const std::vector<TrackPoint> points = fromStart(input, closed, startPoint);
    ui::SegmentedSpline* spline = qeNewFromPool<ui::SegmentedSpline>(&pool, pool);
    if (spline == nullptr)
        return qeSetErrno(QE_ENOMEM);
    const QeVector4 up{0.0f, 1.0f, 0.0f, 0.0f};
    QEerrno err = QE_OK;
    for (const TrackPoint& p : points)
        if (err == QE_OK)
            err = spline->addControlPoint(positionOf(p), up);
    // The loop is closed by repeating the first knot; the extra knots used for sampling are not
    // added here.
    if (closed && err == QE_OK)
        err = spline->addControlPoint(positionOf(points[0]), up);
    if (err == QE_OK)
        err = spline->build();
    game::TrackSplineRef* ref = err == QE_OK ? qeNewFromPool<game::TrackSplineRef>(&pool, pool, kind, index, spline, nullptr)
                                             : nullptr;
    // Reached when the spline could not be built or when the ref could not be allocated. No ref
    // holds the spline in either case, so it is deleted here, and err tells the two causes apart.
    if (ref == nullptr) {
        qeDeleteFromPool(&pool, spline);
        return err != QE_OK ? err : qeSetErrno(QE_ENOMEM);
    }
    // The spline has been handed to the ref, so a failed insertion deletes the ref alone.
    err = splines.trackSplines.pushBack(ref);
    if (err != QE_OK)
        qeDeleteFromPool(&pool, ref);
    return err;
}

// The main volumes a shortcut that needs activation leaves from get the AI hint that says so.
static QEerrno markActivatedShortcuts(const TrackSource& source, game::TrackSpace& space)
{
    const game::TrackVolumeList* main = space.findSpline(game::kTrackMain, 0);
    if (main == nullptr)
        return QE_OK;
    for (const TrackBranch& branch : source.branches) {
        if (!branch.needsActivation || branch.kind != game::kTrackShortcut)
            continue;
        for (game::TrackVolume* volume : main->volumes) {
            for (const game::TrackVolume* next : volume->outgoingBranches) {
                // A branch is recognised by its list's kind and index together, the same pair its
                // list was created with.
                if (next->list == nullptr || next->list->kind != branch.kind || next->list->index != branch.index)
                    continue;
                QeIAllocPool& pool = space.getPool();
                game::AiHintProperty* hint = qeNewFromPool<game::AiHintProperty>(&pool, pool);
                if (hint == nullptr)
                    return QE_ENOMEM;
                hint->hint = kAiHintShortcutNeedActivation;
                hint->value = 1.0f;
                const QEerrno err = volume->properties.pushBack(hint);
                if (err != QE_OK) {
                    qeDeleteFromPool(&pool, hint);
                    return err;
                }
                // One hint per volume and branch is enough, so the search through this volume's
                // links stops at the first match.
                break;
            }
        }
    }
    return QE_OK;
}

// Builds the main loop first, then each branch as an open line, and for each of them a volume list
// followed by its knot spline. Linking and the length checks come last, since they need all the
// lists. An error leaves the space partly filled, so the caller must not use it.
QEerrno buildTrackSpace(const TrackSource& source, game::TrackSpace& space, game::TrackSplineSet& splines)
{
    game::TrackVolumeList* main = space.createVolumeList(game::kTrackMain, 0);
    if (main == nullptr)
        return QE_ENOMEM;
    QEerrno err = buildVolumeList(space, *main, source.main, source.spacing, true, source.startPoint);
    if (err == QE_OK)
        err = buildKnotSpline(splines, game::kTrackMain, 0, source.main, true, source.startPoint);
    for (const TrackBranch& branch : source.branches) {
        if (err != QE_OK)
            break;
        game::TrackVolumeList* list = space.createVolumeList(branch.kind, branch.index);
        if (list == nullptr)
            return QE_ENOMEM;
        list->splineFlags = branch.flags;
        err = buildVolumeList(space, *list, branch.points, source.spacing, false, 0);
        if (err == QE_OK)
            err = buildKnotSpline(splines, branch.kind, branch.index, branch.points, false, 0);
    }
    if (err != QE_OK)
        return err;
    space.setSplineSet(&splines);
    space.setRead();
    space.build();
    err = markActivatedShortcuts(source, space);
    if (err != QE_OK)
        return err;
    if (space.getMainLength() > kMaxMainTrackLength) {
        qeTrace("track_builder: the main track is %.1f units long, more than %.0f\n", double(space.getMainLength()),
                double(kMaxMainTrackLength));
        return qeSetErrno(QE_EDOM);
    }
    // A NaN length passes the upper check, as comparing it gives false, and is caught by this
    // negated one.
    if (!(space.getMainLength() >= kMinMainTrackLength)) {
        qeTrace("track_builder: the main track is %g units long, less than %.0f\n", double(space.getMainLength()),
                double(kMinMainTrackLength));
        return qeSetErrno(QE_EDOM);
    }
    return QE_OK;
}

} // namespace qetool
