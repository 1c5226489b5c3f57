// Packed attribute blocks: entries made from the input's (id, type code) pairs, then looked up,
// written and read by id and type. Building refuses codes past the table; a walk never leaves the
// block, and a value read back is the value written.
#include "QeFuzzUISystem.h"
#include "architecture/high_level/ui/QeUIAttributes.h"

#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static qefuzz::CHeapPool pool;
    std::vector<uint32_t> ids;
    std::vector<qevo::QeUIAttributeType> types;
    bool refused = false;
    for (size_t at = 0; at + 2 <= size && ids.size() < 256; at += 2) {
        ids.push_back(data[at] % 16);
        const uint8_t code = data[at + 1] % 20;
        refused = refused || code > uint8_t(qevo::QeUIAttributeType::other);
        types.push_back(qevo::QeUIAttributeType(code));
    }
    uint8_t* block = nullptr;
    const qevo::QEerrno err = qevo::qeUIBuildAttributes(pool, ids.data(), types.data(), uint32_t(ids.size()), &block);
    if (ids.empty() || refused) {
        qefuzz::check(err != qevo::QE_OK && block == nullptr);
        return 0;
    }
    qefuzz::check(err == qevo::QE_OK);
    uint32_t expected = 4;
    for (qevo::QeUIAttributeType type : types)
        expected += 8 + qevo::qeUIAttributeBytes(type);
    qefuzz::check(qevo::qeUIAttributesSize(block) == expected);
    for (uint32_t id = 0; id < 17; ++id) {
        for (uint32_t code = 0; code <= uint32_t(qevo::QeUIAttributeType::other); ++code) {
            const qevo::QeUIAttributeType type = qevo::QeUIAttributeType(code);
            const uint8_t* found = qevo::qeUIFindAttribute(block, id, type);
            if (found == nullptr)
                continue;
            qefuzz::check(found > block && found + qevo::qeUIAttributeBytes(type) <= block + expected);
            uint8_t value[64];
            memset(value, int(id + code), sizeof(value));
            qefuzz::check(qevo::qeUISetAttribute(block, id, type, value) == qevo::QE_OK);
            qefuzz::check(memcmp(qevo::qeUIFindAttribute(block, id, type), value, qevo::qeUIAttributeBytes(type)) == 0);
        }
    }
    uint32_t unsignedValue = 0;
    float floatValue = 0.0f;
    qevo::qeUIGetUIntAttribute(block, 3, &unsignedValue);
    qevo::qeUIGetFloatAttribute(block, 3, &floatValue);
    pool.deallocate(block);
    return 0;
}
