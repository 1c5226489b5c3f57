// Configuration documents on arbitrary bytes: loading never crashes or hangs, every getter
// fills its output, and the store gives back every byte it took when released.
#include "base/core/QeConfig.h"
#include "base/core/streams/QeMemoryStream.h"
#include "base/core/xml/QeXmlReader.h"
#include "QeFuzzHeap.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

using namespace qevo;

static void visit(const char* key, const char* value, void* context)
{
    QeConfig& config = *static_cast<QeConfig*>(context);
    int32_t i;
    uint32_t u;
    bool b;
    float f;
    char text[8];
    config.getInt(key, &i, 0);
    config.getSize(key, &u, 0);
    config.getBool(key, &b, false);
    config.getFloat(key, &f, 0.0f);
    config.getString(key, text, sizeof(text), "d");
    if (value == nullptr || memchr(text, 0, sizeof(text)) == nullptr)
        __builtin_trap();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const uint32_t kWorkspaces[] = {768, 4096};
    uint32_t workspace = kWorkspaces[size & 1];
    qefuzz::FuzzHeap<(4u << 20)> pool;
    {
        QeConfig config;
        if (config.init(pool) != QE_OK)
            __builtin_trap();
        // The same bytes twice: the second pass overlays the first.
        for (int pass = 0; pass < 2; ++pass) {
            QeMemoryReadStream in(data, uint32_t(size));
            QeXmlReader reader(&in, &pool, workspace);
            config.loadXml(reader);
        }
        config.forEach(&visit, &config);
    }
    if (pool.getUsedBytes() != 0)
        __builtin_trap();
    return 0;
}
