// Tool-link messages to the screenshot endpoint from untrusted bytes: a type name up to the first
// NUL, then little-endian 32-bit values; then one capture over the null device, whose bytes and
// completion go to a link that drops them.
#include "QeFuzzHeap.h"
#include "engine/systems/debug/dnet/DnetCore.h"
#include "engine/systems/debug/dnet/DnetEndpoint.h"
#include "engine/systems/services/QeScreenshotModule.h"
#include "renderer/device/gfx/QeGfxDX11.h"
#include "renderer/device/gfx/QeGfxNullBackend.h"
#include "tasks/console/QeDebugConsole.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

using namespace qevo;

namespace {

class DroppingLink : public DnetCore {
public:
    DroppingLink() : DnetCore(nullptr, 1, 1, 0, 0) {}
    QEerrno send(const char*, uint32_t, const void*, uint32_t) override { return QE_OK; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096)
        return 0;
    static qefuzz::FuzzHeap<1u << 20> devicePool;
    static QeGfxNullBackend backend;
    static QeGfxDX11* device = [] {
        QeDebugConsole::initialise();
        QeGfxDeviceDesc desc;
        qeGfxDefaultDeviceDesc(&desc);
        desc.width = 5;
        desc.height = 3;
        return new QeGfxDX11(devicePool, backend, desc);
    }();
    char type[17] = {};
    size_t at = 0;
    while (at < size && data[at] != 0 && at < 16) {
        type[at] = char(data[at]);
        ++at;
    }
    at = at < size ? at + 1 : size;
    uint32_t values[64];
    uint32_t count = 0;
    for (; at + 4 <= size && count < 64; at += 4)
        memcpy(&values[count++], data + at, 4); // the host is little-endian, like the link

    qefuzz::FuzzHeap<1u << 16> pool;
    DroppingLink link;
    QeScreenshotModule module;
    module.setPool(&pool);
    module.setDevice(device);
    if (module.initialise() != QE_OK || module.attachToolLink(&link) != QE_OK)
        return 0;
    module.getEndpoint()->deliver(DnetMessage{type, values, count});
    module.capture();
    module.shutdown();
    return 0;
}
