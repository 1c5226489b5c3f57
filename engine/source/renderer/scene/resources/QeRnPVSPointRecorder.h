// Camera positions that fall outside every PVS cell, appended to a text file, one
// "<Pos x=... y=... z=... />" line each, so the set can be extended offline; the program never
// reads the file back. A position is written only when no point written before lies within 2.0
// of it, so a camera that stays put writes once. The list only grows. Render thread only.
#pragma once
#include "base/core/QeErrno.h"
#include "base/core/containers/QeArray.h"
#include "base/core/maths/QeVector.h"

#include <cstdint>

namespace qevo {

class QeIAllocPool;

constexpr uint32_t QE_RN_PVS_MAX_POINTS = 4096;
constexpr float QE_RN_PVS_POINT_SPACING = 2.0f; // world units between written points

class QeRnPVSPointRecorder {
public:
    // Points come from `pool`, at most `maxPoints`. `path` (the file, created by the renderer)
    // is copied; a path of 600 characters or more is kept empty and every record gives 63.
    QeRnPVSPointRecorder(QeIAllocPool& pool, const char* path, uint32_t maxPoints = QE_RN_PVS_MAX_POINTS);

    // 0 when the position was written, or skipped as within 2.0 of a written point; 28 when the
    // list is full, 12 when it cannot grow, 5 when the file cannot be opened or written (the position is not kept, so a
    // later call tries again), 63 as above.
    QEerrno record(const float position[3]);

    uint32_t pointCount() const { return points.size(); }
    const QeVector4& pointAt(uint32_t index) const { return points[index]; }
    bool hasWritten() const { return written; }
    const QeVector4& lastPoint() const { return last; }

private:
    bool nearWrittenPoint(const float position[3]) const;

    QeArray<QeVector4> points; // every written position, w 1
    uint32_t maxPoints;
    QeVector4 last = {0, 0, 0, 1};
    bool written = false;
    char path[600];
};

} // namespace qevo
