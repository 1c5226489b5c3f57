// Node distances are recomputed whole whenever the end volumes change; sampling searches them
// by bisection, so a query costs O(log nodes) and allocates nothing.
#include "ai/splines/AISpline.h"

#include "base/core/QeTrace.h"
#include "base/core/values/QeValueBindings.h"
#include "base/core/xml/QeXmlReader.h"
#include "base/core/xml/QeXmlWalk.h"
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

AISpline::AISpline(QeIAllocPool& pool)
    : nodes(pool), distances(pool), kind(kMain), length(0.0f), startVolume(nullptr), endVolume(nullptr)
{
    name[0] = '\0';
}

void AISpline::clear()
{
    nodes.clear();
    distances.clear();
    length = 0.0f;
    name[0] = '\0';
}

QEerrno AISpline::build(const QeVector4* points, uint32_t count)
{
    nodes.clear();
    QEerrno err = count < 2 || points == nullptr ? QE_EINVAL : nodes.reserve(count);
    for (uint32_t i = 0; err == QE_OK && i < count; ++i)
        err = nodes.pushBack(QeVector4{points[i].x, points[i].y, points[i].z, 0.0f});
    if (err != QE_OK)
        nodes.clear();
    computeDistances();
    if (err == QE_OK && distances.size() != nodes.size())
        err = QE_ENOMEM;
    if (err != QE_OK)
        clear();
    return err;
}

namespace {

constexpr float kSameNodeDistanceSq = 0.001f; // a closed line's ends closer than this already meet

struct RacingLineRead {
    QeArray<QeVector4>* points;
    uint32_t maxKnots;
    QEerrno err;
};

// The knots, capped by the document's count; no more is reserved than the knots need, whatever
// count says.
QEerrno readRacingLineKnots(QeIXmlReader& reader, RacingLineRead& read)
{
    return qeXmlForEachChild(reader, [&](const char* child) {
        if (read.err != QE_OK || std::strcmp(child, "Knot") != 0 || read.points->size() >= read.maxKnots)
            return;
        float x = 0.0f, y = 0.0f, z = 0.0f;
        QeValueBindings<3> b;
        b.add(QE_BIND_FLOAT, "x", &x);
        b.add(QE_BIND_FLOAT, "y", &y);
        b.add(QE_BIND_FLOAT, "z", &z);
        b.parse(reader, nullptr);
        read.err = read.points->pushBack(QeVector4{x, y, z, 0.0f});
    });
}

QEerrno readRacingLine(QeIXmlReader& reader, QeArray<QeVector4>& points, char* nameOut, uint32_t nameBytes)
{
    char readName[AISpline::kReadNameChars + 1] = "";
    int32_t count = -1;
    uint8_t closed = 0;
    QeValueBindings<3> b;
    b.add(QE_BIND_TEXT_BUFFER, "name", readName, false, sizeof(readName));
    b.add(QE_BIND_INT, "count", &count);
    b.add(QE_BIND_BOOL, "closed", &closed);
    b.parse(reader, nullptr); // a value that does not convert keeps its default
    strncpy(nameOut, readName, nameBytes - 1);
    nameOut[nameBytes - 1] = '\0';
    RacingLineRead read = {&points, count >= 0 ? uint32_t(count) : 0xFFFFFFFFu, QE_OK};
    QEerrno err = readRacingLineKnots(reader, read);
    if (err != QE_OK) {
        qeTrace("racing line: malformed document (%d) at line %u\n", int(err), reader.lineNumber());
        return err;
    }
    if (read.err != QE_OK)
        return read.err;
    const uint32_t n = points.size();
    if (closed != 0 && n > 0) {
        const QeVector4 gap = qeVec4Subtract(points[n - 1], points[0]);
        if (!(qeVec3Dot(gap, gap) < kSameNodeDistanceSq))
            err = points.pushBack(points[0]);
    }
    return err;
}

} // namespace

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
    char readName[sizeof(name)] = "";
    QeArray<QeVector4> points(nodes.getPool());
    if (err == QE_OK)
        err = readRacingLine(reader, points, readName, sizeof(readName));
    for (uint32_t i = 0; i < entered; ++i)
        reader.leaveElement();
    if (err == QE_OK)
        err = build(points.size() > 0 ? &points[0] : nullptr, points.size());
    if (err == QE_OK)
        strcpy(name, readName);
    return err;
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
