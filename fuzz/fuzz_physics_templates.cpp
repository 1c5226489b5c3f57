// Physics property documents (text or binary) on arbitrary bytes, read twice into one library so
// later documents meet the templates of earlier ones: reading, reference resolution and look-ups
// never crash or hang, every resolved reference points at a template of its class, and every
// pool block goes back with the library.
#include "QeFuzzHeap.h"
#include "base/core/streams/QeMemoryStream.h"
#include "base/core/xml/QeXmlDocument.h"
#include "base/core/xml/QeXmlReader.h"
#include "engine/systems/physics/QePhysicsPropertyTemplates.h"

#include <cstddef>
#include <cstdint>

using namespace qevo;

static void checkReference(const QePhysicsProperty* target, const QeObjectTypeInfo& type)
{
    if (target != nullptr && target->getTypeInfo() != &type)
        __builtin_trap();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 65536)
        return 0;
    qefuzz::FuzzHeap<(4u << 20), 64> pool;
    {
        QePhysicsPropertyLibrary library(pool);
        for (int pass = 0; pass < 2; ++pass) {
            QeMemoryReadStream in(data, uint32_t(size));
            QeXmlReader reader(&in, &pool, 4096);
            QeXmlDocument document(pool, reader, 8192);
            if (document.getParseResult() == QE_OK)
                library.readDocument(document);
        }
        for (uint32_t i = 0; i < library.templateCount(); ++i) {
            const QePhysicsProperty* p = library.templateAt(i);
            if (library.findTemplate(p->id) == nullptr)
                __builtin_trap();
            if (p->getTypeInfo() == &QeShapePropTemplate::typeInfo) {
                checkReference(static_cast<const QeShapePropTemplate*>(p)->bodyOverride, QeRigidBodyPropTemplate::typeInfo);
            } else if (p->getTypeInfo() == &QeConstraintPropTemplate::typeInfo) {
                const QeConstraintPropTemplate* c = static_cast<const QeConstraintPropTemplate*>(p);
                checkReference(c->bodyOverride, QeRigidBodyPropTemplate::typeInfo);
                checkReference(c->uprootProps, QeConstraintPropTemplate::typeInfo);
            }
        }
    }
    if (pool.getUsedBytes() != 0)
        __builtin_trap();
    return 0;
}
