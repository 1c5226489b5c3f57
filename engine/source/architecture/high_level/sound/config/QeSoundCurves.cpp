// Curves and their manager.
#include "architecture/high_level/sound/config/QeSoundCurves.h"

#include "architecture/high_level/sound/config/QeSoundMapping.h"
#include "architecture/high_level/sound/config/QeSoundReserve.h"
#include "architecture/high_level/sound/documents/QeSoundDebugText.h"
#include "base/core/memory/QeAllocPool.h"
#include "base/core/memory/QePoolNew.h"

namespace qevo {

// Stores curves as lists of points in the unit square and evaluates them as joined cubic segments.
// addPoint() checks each value's range but not the order of the points, while evaluate() searches
// them in the order they were added, so they should arrive by rising x. The manager allocates the
// curves, owns them and finds them by id.
static bool inRange(float value, float low, float high)
{
    return value >= low && value <= high; // NaN is outside
}

QEerrno QeSoundCurve::addPoint(const QeSoundCurvePoint& point)
{
    const bool valid = inRange(point.x, 0.0f, 1.0f) && inRange(point.y, 0.0f, 1.0f) &&
                       inRange(point.handle1x, -1.0f, 1.0f) && inRange(point.handle1y, -1.0f, 1.0f) &&
                       inRange(point.handle2x, -1.0f, 1.0f) && inRange(point.handle2y, -1.0f, 1.0f);
    if (!valid)
        return qeSetErrno(QE_EINVAL);
    return points.pushBack(point);
}

static float lerp(float a, float b, float t)
{
    return a + (b - a) * t;
}

float QeSoundCurve::evaluate(float x) const
{
    const uint32_t n = points.size();
    if (n == 0)
        return 0.0f;
    if (x == 0.0f)
        return points[0].y;
    if (x == 1.0f)
        return points[n - 1].y;
    for (uint32_t b = 0; b + 1 < n; ++b) {
        const QeSoundCurvePoint& p0 = points[b];
        const QeSoundCurvePoint& p1 = points[b + 1];
        if (!(p0.x <= x && x <= p1.x))
            continue;
        const float span = p1.x - p0.x;
        if (span == 0.0f)
            return p1.y;
        const float t = (x - p0.x) / span;
        // Repeated blending gives a cubic Bezier in y, with the two facing handles as absolute y
        // values. For y values 0, 0, 1, 1 and t = 0.25, a, m, c are 0, 0.25, 1 and the result is
        // 0.15625.
        const float a = lerp(p0.y, p0.handle2y, t), m = lerp(p0.handle2y, p1.handle1y, t), c = lerp(p1.handle1y, p1.y, t);
        return lerp(lerp(a, m, t), lerp(m, c, t), t);
    }
    return points[n - 1].y;
}

const char* QeSoundCurve::debugName() const
{
    return qeSoundIdText("SoundCurve", id);
}

// Clearing the entries makes a second call on the same table harmless.
void qeSoundFreeMappingTable(QeIAllocPool& pool, QeSoundMappingTable& table)
{
    if (table.entries != nullptr)
        pool.deallocate(table.entries);
    table.entries = nullptr;
    table.count = 0;
}

QeSoundCurveManagerLocal::QeSoundCurveManagerLocal(QeIAllocPool& allocator) : pool(&allocator), curves(allocator) {}

QeSoundCurveManagerLocal::~QeSoundCurveManagerLocal()
{
    release();
}

QEerrno QeSoundCurveManagerLocal::reserve(uint32_t count)
{
    return qeSoundReserve(curves, count);
}

QEerrno QeSoundCurveManagerLocal::add(uint32_t id, uint32_t pointCount, QeSoundCurve** out)
{
    QeSoundCurve* curve = qeNewFromPool<QeSoundCurve>(pool, *pool, id);
    if (curve == nullptr)
        return qeSetErrno(QE_ENOMEM);
    // If either step fails the curve is deleted here, as the list does not own it yet, and `out`
    // is not written.
    if (qeSoundReserve(curve->points, pointCount) != QE_OK || curves.pushBack(curve) != QE_OK) {
        qeDeleteFromPool(pool, curve);
        return qeSetErrno(QE_ENOMEM);
    }
    *out = curve;
    return QE_OK;
}

// With duplicate ids the curve added first is returned.
QeSoundCurve* QeSoundCurveManagerLocal::find(uint32_t id)
{
    for (QeSoundCurve* curve : curves)
        if (curve->id == id)
            return curve;
    return nullptr;
}

void QeSoundCurveManagerLocal::release()
{
    for (QeSoundCurve* curve : curves)
        qeDeleteFromPool(pool, curve);
    // Clearing drops the deleted pointers, so the destructor's own release() finds nothing after
    // an earlier one.
    curves.clear();
}

// The manager object comes from the general pool, its curves from the descriptions pool.
QeSoundManager* qeSoundMakeCurveManager(const QeSoundManagerMakeArgs& args)
{
    return qeNewFromPool<QeSoundCurveManagerLocal>(args.general, *args.descriptions);
}

} // namespace qevo
