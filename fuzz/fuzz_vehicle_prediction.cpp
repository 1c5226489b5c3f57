// Car state records on arbitrary bits, tagged or not: the reader refuses what is short, of
// another tag or not finite without touching its output; an accepted record lies inside the
// record's ranges, writes again and reads back the same.
#include "base/core/streams/QeBitStream.h"
#include "engine/systems/vehicle/QeCarPrediction.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

using namespace qevo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096)
        return 0;
    QeBitStream in;
    in.attachBits(data, uint32_t(size * 8));
    QeCarPrediction record;
    std::memset(&record, 0x5a, sizeof record);
    const QeCarPrediction untouched = record;
    if (qeCarReadPrediction(in, &record) != QE_OK) {
        if (std::memcmp(&record, &untouched, sizeof record) != 0)
            __builtin_trap();
        return 0;
    }
    const float limits[] = {5.0f, 5.0f, 5.0f, 100.0f, 50.0f, 100.0f};
    const float values[] = {record.angular[0], record.angular[1], record.angular[2],
                            record.linear[0],  record.linear[1],  record.linear[2]};
    for (int i = 0; i < 6; ++i)
        if (!(std::fabs(values[i]) <= limits[i] + 0.01f))
            __builtin_trap();
    if (!(record.throttle >= -0.01f && record.throttle <= 1.01f) || !(std::fabs(record.steering) <= 1.01f) ||
        record.handbrake > 1)
        __builtin_trap();
    const QeQuaternion q = qeNetUnpackQuaternion(record.orientation);
    if (!std::isfinite(q.x + q.y + q.z + q.w))
        __builtin_trap();
    uint8_t buffer[512];
    QeBitStream out;
    out.attach(buffer, sizeof buffer, in.isTagged());
    if (qeCarWritePrediction(out, record) != QE_OK)
        __builtin_trap();
    QeBitStream again;
    again.attachBits(buffer, out.getWritePosition());
    QeCarPrediction second;
    if (qeCarReadPrediction(again, &second) != QE_OK || second.orientation != record.orientation ||
        std::memcmp(second.position, record.position, sizeof record.position) != 0)
        __builtin_trap();
    return 0;
}
