/*
 * Appends camera positions to a text file and keeps each in memory; that list, not the file,
 * decides whether a new position is far enough away. record tests path, distance and capacity, and
 * only then opens the file. The list changes only after a successful close.
 */
#include "renderer/scene/resources/QeRnPVSPointRecorder.h"

#include "base/core/QeTrace.h"

#include <cstdio>
#include <cstring>

namespace qevo {

QeRnPVSPointRecorder::QeRnPVSPointRecorder(QeIAllocPool& pool, const char* filePath, uint32_t maxPoints) : points(pool), maxPoints(maxPoints)
{    path[0] = '\0';
    if (filePath != nullptr && strlen(filePath) < sizeof(path))
        memcpy(path, filePath, strlen(filePath) + 1);
}

bool QeRnPVSPointRecorder::nearWrittenPoint(const float p[3]) const
{
    // The last point is in the list too: one scan covers both tests.
    const float limit = QE_RN_PVS_POINT_SPACING * QE_RN_PVS_POINT_SPACING;
    for (uint32_t i = 0; i < points.size(); ++i) {
        const float dx = p[0] - points[i].x, dy = p[1] - points[i].y, dz = p[2] - points[i].z;
        // Squares are compared, limit included: 2.0 apart gives 4.0 <= 4.0 and counts as near, 2.1
        // gives 4.41 and does not.
        if (dx * dx + dy * dy + dz * dz <= limit)
            return true;
    }
    return false;
}

QEerrno QeRnPVSPointRecorder::record(const float p[3])
{
    if (path[0] == '\0')
        return qeSetErrno(QE_ENAMETOOLONG);
    if (written && nearWrittenPoint(p))
        return QE_OK;
    // Room first, so that every line in the file has its point in the list.
    if (points.size() >= maxPoints)
        return qeSetErrno(QE_ENOSPC);
    const QEerrno room = points.reserve(points.size() + 1);
    if (room != QE_OK)
        return room;
    FILE* file = fopen(path, "ab");
    if (file == nullptr) {
        qeTrace("PVS points: cannot open %s\n", path);
        return qeSetErrno(QE_EIO);
    }
    const bool wrote = fprintf(file, "<Pos x=\"%f\" y=\"%f\" z=\"%f\" />\n", p[0], p[1], p[2]) > 0;
    // Buffered text may fail only at the close, so its result counts too. fclose stands first so
    // that a failed print still closes the handle.
    if (fclose(file) != 0 || !wrote) {
        qeTrace("PVS points: cannot write %s\n", path);
        return qeSetErrno(QE_EIO);
    }
    last = QeVector4{p[0], p[1], p[2], 1.0f};
    points.pushBack(last);
    written = true;
    return QE_OK;
}

} // namespace qevo
