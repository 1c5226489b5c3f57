// Ragdoll documents ('RGDX') on arbitrary bytes, read into a small world through a document
// asset's reader: a read gives 0, one of the document's codes or one of the reader's; a good one lists parts that all
// have bodies, joints between listed parts and bone maps of existing parts, and takes the three
// switches. Clearing gives every world object and heap block back, after a failure too.
#include "QeFuzzHeap.h"
#include "QeFuzzPhysicsWorld.h"
#include "architecture/low_level/assets/QeXmlAsset.h"
#include "base/core/streams/QeStream.h"
#include "engine/systems/physics/qe_physics_asset_factory/QePhysicsRagDollAsset.h"
#include "physics/world/world/QePhysicsPool.h"
#include "physics/world/world/QePhysicsWorld.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

using namespace qevo;

namespace {

bool knownCode(QEerrno err)
{
    switch (err) {
    case QE_OK:
    case QE_EIO:
    case QE_ENOMEM:
    case QE_EFAULT:
    case QE_EINVAL:
    case QE_EILSEQ:
    case QE_EOVERFLOW: // the reader's: a record larger than its workspace
    case QE_ENOATTR:
    case QE_EDOOFUS:
        return true;
    default:
        return false;
    }
}

bool listed(const QePhysicsRagDollAsset& ragDoll, const QePhysicsRagDollPart* part)
{
    for (uint32_t i = 0; i < ragDoll.getPartCount(); ++i)
        if (ragDoll.partAt(i) == part)
            return true;
    return false;
}

void check(QePhysicsRagDollAsset& ragDoll)
{
    for (uint32_t i = 0; i < ragDoll.getPartCount(); ++i)
        if (ragDoll.partAt(i)->body == nullptr)
            __builtin_trap();
    for (uint32_t i = 0; i < ragDoll.getJointCount(); ++i) {
        const QePhysicsRagDollJoint* joint = ragDoll.jointAt(i);
        if (joint->joint == nullptr || !listed(ragDoll, joint->parentPart) || !listed(ragDoll, joint->childPart))
            __builtin_trap();
    }
    for (uint32_t i = 0; i < ragDoll.getBoneMaps().size(); ++i)
        if (ragDoll.getBoneMaps()[i].bodyPartId >= ragDoll.getPartCount())
            __builtin_trap();
    if (ragDoll.setPartsActive(true) != QE_OK || ragDoll.setPartsGeometryFlag(false) != QE_OK ||
        ragDoll.setPartsQueryable(false) != QE_OK)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    QePhysicsWorld& w = qefuzz::smallPhysicsWorld();
    const uint32_t bodies = w.getBodyPool()->getCount(), joints = w.getJointPool()->getCount();
    const uint32_t geometries = w.getSmallGeomPool()->getCount();
    std::vector<uint8_t> bytes(data, data + size);
    qefuzz::FuzzHeap<(16u << 20), 64> pool;
    {
        QeXmlAsset document(QeDataBlock{bytes.data(), uint32_t(bytes.size())}, &pool, 65536);
        QePhysicsRagDollAsset ragDoll(pool, w, 0);
        const QeVector4 offset = {0.0f, 1.0f, 5.0f, 0.0f};
        document.prepare();
        const QEerrno err = ragDoll.read(document.getReader(), &offset);
        if (!knownCode(err)) {
            fprintf(stderr, "unexpected code %d\n", int(err));
            __builtin_trap();
        }
        if (err == QE_OK)
            check(ragDoll);
        ragDoll.clear();
    }
    if (w.getBodyPool()->getCount() != bodies || w.getJointPool()->getCount() != joints ||
        w.getSmallGeomPool()->getCount() != geometries)
        __builtin_trap();
    if (pool.getUsedBytes() != 0)
        __builtin_trap();
    return 0;
}
