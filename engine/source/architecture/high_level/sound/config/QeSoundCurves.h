// Curves of the sound configuration: points {x, y, handles} in document order, mapping a
// normalised game parameter onto a property. Records live from the configuration read until
// unloadConfig; descriptions point at them.
#pragma once
#include "architecture/high_level/sound/QeSoundManagers.h"
#include "base/core/containers/QeArray.h"

namespace qevo {

struct QeSoundCurvePoint {
    float x, y;                   // both in [0, 1]
    float handle1x, handle1y;     // in [-1, 1]
    float handle2x, handle2y;
};

class QeSoundCurve {
public:
    QeSoundCurve(QeIAllocPool& pool, uint32_t id) : id(id), points(pool) {}

    // 22 (nothing kept) when a value lies outside its range.
    QEerrno addPoint(const QeSoundCurvePoint& point);
    // Drops every point (a rejected point discards the curve's points).
    void clearPoints() { points.clear(); }
    // The curve at x in [0, 1]: the end points' y at 0 and 1, otherwise the Bezier in y of the
    // first segment holding x. A segment whose two points share x gives the later point's y.
    float evaluate(float x) const;
    const char* debugName() const;

    uint32_t id;
    QeArray<QeSoundCurvePoint> points; // capacity = the document's point count
};

class QeSoundCurveManagerLocal : public QeSoundCurveManager {
public:
    explicit QeSoundCurveManagerLocal(QeIAllocPool& pool);
    ~QeSoundCurveManagerLocal() override;

    QEerrno reserve(uint32_t count) override;
    // A curve {id} with room for pointCount points; 12 when out of memory.
    QEerrno add(uint32_t id, uint32_t pointCount, QeSoundCurve** out) override;
    QeSoundCurve* find(uint32_t id) override;
    void release() override;
    uint32_t count() const { return curves.size(); }

private:
    QeIAllocPool* pool;
    QeArray<QeSoundCurve*> curves; // owned, from pool
};

QeSoundManager* qeSoundMakeCurveManager(const QeSoundManagerMakeArgs& args);

} // namespace qevo
