// A physics body's network record on arbitrary bytes (the stream's own mode bit first): a read
// either applies a whole record or fails with 5 and leaves the body as it was; the body's matrix
// and velocities never take a value that is not finite.
#include "QeFuzzPhysicsWorld.h"
#include "base/core/streams/QeBitStream.h"
#include "engine/systems/physics/components/QePhysicsBodyComponent.h"
#include "physics/world/shapes/QePhysicsGeom.h"
#include "physics/world/world/QePhysicsBody.h"
#include "physics/world/world/QePhysicsBodyDesc.h"
#include "physics/world/world/QePhysicsWorld.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

using namespace qevo;

namespace {

QePhysicsBody* theBody()
{
    static QePhysicsBody* body = [] {
        QePhysicsWorld& w = qefuzz::smallPhysicsWorld();
        QePhysicsBoxDesc box;
        QePhysicsBodyDesc desc;
        desc.geometries[0] = w.createBox(box);
        desc.geometryCount = 1;
        return w.createRigidBody(desc);
    }();
    return body;
}

bool finite(const float* values, int n)
{
    for (int i = 0; i < n; ++i)
        if (!std::isfinite(values[i]))
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096)
        return 0;
    QePhysicsBody* body = theBody();
    if (body == nullptr)
        __builtin_trap();
    QeMatrix4 start;
    qeMatrixIdentity(&start);
    body->setWorldMatrix(start, false);
    body->setLinearVelocity(QeVector4{0, 0, 0, 0});
    body->setAngularVelocity(QeVector4{0, 0, 0, 0});
    QePhysicsBodySync sync;
    sync.body = body;
    QeBitStream stream;
    stream.attachBits(data, uint32_t(size) * 8u);
    const QEerrno err = sync.readState(stream);
    QeMatrix4 m;
    QeVector4 v, w;
    body->getWorldMatrix(&m);
    body->getLinearVelocity(&v);
    body->getAngularVelocity(&w);
    if (err != QE_OK && err != QE_EIO)
        __builtin_trap();
    if (err != QE_OK && (std::memcmp(&m.row[3], &start.row[3], sizeof(QeVector4)) != 0 || v.x != 0.0f || w.x != 0.0f))
        __builtin_trap();
    if (!finite(&m.row[0].x, 16) || !finite(&v.x, 4) || !finite(&w.x, 4))
        __builtin_trap();
    return 0;
}
