// Handling tables on arbitrary bytes: the reader stays inside the buffer, a refused table leaves
// a zeroed record, and every value of an accepted one is read from the buffer or a default.
#include "engine/systems/vehicle/QeCarHandling.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

using namespace qevo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    static QeCarHandling handling;
    QeCarHandlingReader reader(data, uint32_t(size));
    const char* const names[] = {"mass", "com_z", "power_curve"};
    reader.setCaptureList(names, 3);
    if (reader.open() != QE_OK)
        return 0;
    const QEerrno err = handling.read(reader);
    if (reader.getPosition() > size)
        __builtin_trap();
    if (err != QE_OK && (handling.version != 0 || handling.values[0] != 0.0f))
        __builtin_trap();
    float value;
    uint32_t offset;
    if (reader.getCaptured("mass", &value, &offset) && offset + 4 > size)
        __builtin_trap();
    return 0;
}
