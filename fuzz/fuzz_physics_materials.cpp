// Material documents (text or binary) on arbitrary bytes: the first read, a reload of the same
// document and look-ups never crash, hang or write past an entry's user blocks, and every pool
// block goes back.
#include "QeFuzzHeap.h"
#include "base/core/streams/QeMemoryStream.h"
#include "base/core/xml/QeXmlDocument.h"
#include "base/core/xml/QeXmlReader.h"
#include "physics/world/world/QePhysicsMaterial.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

using namespace qevo;

// Fill the whole block, so a block placed past its entry shows up under AddressSanitizer.
static void fillSmall(void* block, const QeIXmlTreeNode*)
{
    std::memset(block, 0x5a, 56);
}
static void fillLarge(void* block, const QeIXmlTreeNode*)
{
    std::memset(block, 0xa5, 160);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 65536)
        return 0;
    qefuzz::FuzzHeap<(4u << 20), 64> pool;
    {
        QeMemoryReadStream in(data, uint32_t(size));
        QeXmlReader reader(&in, &pool, 768);
        QeXmlDocument document(pool, reader, 8192);
        QePhysicsMaterialTable table(nullptr, &pool);
        QePhysicsMaterialList list(&table, &pool, 10);
        list.registerUserBlock(56, fillSmall, fillSmall);
        list.registerUserBlock(160, fillLarge, nullptr);
        list.read(document);
        list.reload(document);
        list.setContactCallback(qePhysicsReadMaterialCode("ROAD"), nullptr);
        QePhysicsMaterial* first = table.findByCode(qePhysicsReadMaterialCode("ROAD"));
        if (first == nullptr)
            __builtin_trap();
        for (uint32_t i = 0; i < table.getCount(); ++i) {
            char name[5] = {};
            std::memcpy(name, &table.getEntry(i)->code, 4);
            table.findByName(name);
        }
    }
    if (pool.getUsedBytes() != 0)
        __builtin_trap();
    return 0;
}
