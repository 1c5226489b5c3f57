// Live-edit requests from untrusted bytes: the first byte picks a change or a read, the rest is
// the payload, answered by the manager against a registry of one property of each size class.
// The link is never started, so replies stay queued; the queues are emptied after every input.
#include "QeFuzzCHeapPool.h"
#include "base/core/values/QePropertyRegistry.h"
#include "engine/systems/debug/QeLiveEditManager.h"
#include "engine/systems/debug/dnet/DnetCore.h"
#include "engine/systems/debug/dnet/DnetMessageHandler.h"

#include <cstddef>
#include <cstdint>

using namespace qevo;

namespace {

struct Properties : QePropertyProvider {
    bool flag = false;
    float speed = 1.0f;
    double wide = 2.0;
    float vector[4] = {}; // vector3 values take 16 bytes
    float matrix[16] = {};
    QEerrno registerProperty(QePropertyRegistry& registry, const QePropertyId& root, uint32_t) override
    {
        registry.bind(root, "flag", &flag, sizeof(flag), nullptr);
        registry.bind(root, "speed", &speed, sizeof(speed), nullptr);
        registry.bind(root, "wide", &wide, sizeof(wide), nullptr);
        registry.bind(root, "vector", vector, sizeof(vector), nullptr);
        registry.bind(root, "matrix", matrix, sizeof(matrix), nullptr);
        return QE_OK;
    }
};

struct Rig {
    qefuzz::CHeapPool pool;
    Properties properties;
    QePropertyRegistry registry{pool};
    DnetCore link{&pool, 4u, 1u, 16384u, 16384u};
    QeLiveEditManager manager;
    Rig()
    {
        registry.registerGroup(&properties, "car");
        manager.initialise(&pool, &registry, &link, QeLiveEditSettings());
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 1 + QeLiveEditManager::kBufferBytes)
        return 0;
    static Rig rig;
    const char* type = (data[0] & 1) != 0 ? "q.edit.get" : "q.edit.changed";
    rig.manager.answerRequest(DnetMessageTag::make(type, "fuzz"), data + 1, uint32_t(size - 1));
    rig.manager.getHandler()->clearQueues();
    return 0;
}
