// Node distances are recomputed whole whenever the end volumes change; sampling searches them
// by bisection, so a query costs O(log nodes) and allocates nothing.
#include "ai/splines/AISpline.h"

#include "ui/splines/SegmentedSpline.h"

#include <cmath>
#include <cstring>

using namespace qevo;

namespace game {

void SplineSample::reset()
{
    point = normal = direction = tangent = QeVector4{0.0f, 0.0f, 0.0f, 0.0f};
    distance = 0.0f;
}

AISpline::AISpline(QeIAllocPool& pool, const ui::SegmentedSpline& knots, const char* splineName, int32_t aiKind,
                   TrackVolume* start, TrackVolume* end)
    : nodes(pool), distances(pool), kind(aiKind), length(0.0f), startVolume(start), endVolume(end)
{
    name[0] = '\0';
    if (splineName != nullptr) {
        strncpy(name, splineName, sizeof(name) - 1);
        name[sizeof(name) - 1] = '\0';
    }
    for (uint32_t i = 0; i < knots.getControlPointCount(); ++i) {
        if (nodes.pushBack(knots.getControlPoint(i).position) != QE_OK) {
            nodes.clear();
            break;
        }
    }
    computeDistances();
}

void AISpline::setTrackVolumes(TrackVolume* start, TrackVolume* end)
{
    startVolume = start;
    endVolume = end;
    computeDistances();
}

void AISpline::computeDistances()
{
    distances.clear();
    length = 0.0f;
    if (distances.reserve(nodes.size()) != QE_OK)
        return;
    for (uint32_t i = 0; i < nodes.size(); ++i) {
        if (i > 0)
            length += qeVec3Length(qeVec4Subtract(nodes[i], nodes[i - 1]));
        distances.pushBack(length);
    }
}

static QeVector4 unitOrZero(const QeVector4& v)
{
    const float len = qeVec3Length(v);
    return len > 0.0f ? qeVec4Scale(v, 1.0f / len) : QeVector4{0.0f, 0.0f, 0.0f, 0.0f};
}

bool AISpline::sampleAtDistance(float distance, SplineSample* out) const
{
    out->reset();
    const uint32_t n = distances.size();
    if (n < 2)
        return false;
    float d = distance < 0.0f ? 0.0f : (distance > length ? length : distance);
    if (!(d == d))
        d = 0.0f;
    uint32_t lo = 0;
    uint32_t hi = n - 1;
    while (hi - lo > 1) {
        const uint32_t mid = (lo + hi) / 2;
        if (distances[mid] <= d)
            lo = mid;
        else
            hi = mid;
    }
    const float span = distances[hi] - distances[lo];
    const float t = span > 0.0f ? (d - distances[lo]) / span : 0.0f;
    const QeVector4 step = qeVec4Subtract(nodes[hi], nodes[lo]);
    out->point = qeVec4Add(nodes[lo], qeVec4Scale(step, t));
    out->tangent = unitOrZero(step);
    out->normal = unitOrZero(QeVector4{-out->tangent.z, 0.0f, out->tangent.x, 0.0f});
    out->direction = unitOrZero(QeVector4{out->tangent.x, 0.0f, out->tangent.z, 0.0f});
    out->distance = d;
    return true;
}

} // namespace game
