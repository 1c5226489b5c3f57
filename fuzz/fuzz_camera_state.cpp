// A camera's saved state (the "camc" chunk) read back from untrusted bytes, then one frame of
// the camera over whatever was read.
#include "base/core/streams/QeLengthValueStream.h"
#include "base/core/streams/QeMemoryStream.h"
#include "engine/systems/camera/QeCameraComponent.h"

#include <cstddef>
#include <cstdint>

using namespace qevo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 16))
        return 0;
    QeMemoryReadStream in(data, uint32_t(size));
    QeLengthValueReader reader;
    reader.setStream(&in);
    QeCameraComponent camera;
    if (camera.serialiseState(reader) == QE_OK)
        camera.update(1.0 / 60.0);
    return 0;
}
