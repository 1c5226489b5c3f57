// Saved script values from untrusted bytes: the first byte picks the form (state, network
// untagged, network tagged), the rest is read into a namespace's "store"; whatever was accepted
// is written back in both forms and must read back unchanged in size.
#include "QeFuzzHeap.h"
#include "base/core/memory/QeMemorySystem.h"
#include "base/core/streams/QeBitStream.h"
#include "base/core/streams/QeLengthValueStream.h"
#include "base/core/streams/QeMemoryStream.h"
#include "engine/systems/script/QeScriptStore.h"
#include "engine/systems/script/QeScriptSystemModule.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

using namespace qevo;

namespace {

// One Lua state serves every input: each input replaces the namespace's store or keeps it.
struct Scripts {
    Scripts()
    {
        module.setPool(&pool);
        if (module.initialise() != QE_OK || module.loadNamespace("store = {}", 10, "ns") != QE_OK)
            abort();
    }
    QeMemorySystem pool{QeAllocDesc("fuzz_scripts")};
    QeScriptSystemModule module;
};

uint32_t writeState(lua_State* L, uint8_t* buffer, uint32_t size)
{
    QeMemoryStream memory(buffer, size);
    QeLengthValueWriter writer;
    writer.setStream(&memory);
    return qeScriptWriteStore(L, "ns", writer) == QE_OK ? memory.tell() : 0u;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1u << 16))
        return 0;
    static Scripts* shared = new Scripts();
    qefuzz::FuzzHeap<(4u << 20)> heap;
    lua_State* L = shared->module.lockState();
    const uint8_t form = data[0] % 3;
    QEerrno err;
    if (form == 0) {
        QeMemoryReadStream in(data + 1, uint32_t(size - 1));
        QeLengthValueReader reader;
        reader.setStream(&in);
        err = qeScriptReadStore(L, "ns", reader, heap);
    } else {
        QeBitStream in;
        in.attachBits(data + 1, uint32_t(size - 1) * 8u);
        err = qeScriptReadNetStore(L, "ns", in, heap);
    }
    if (err == QE_OK) {
        static uint8_t first[1u << 17], second[1u << 17];
        const uint32_t length = writeState(L, first, sizeof(first));
        QeMemoryReadStream again(first, length);
        QeLengthValueReader reader;
        reader.setStream(&again);
        if (length == 0 || qeScriptReadStore(L, "ns", reader, heap) != QE_OK ||
            writeState(L, second, sizeof(second)) != length)
            abort();
        uint8_t bits[2048];
        QeBitStream out;
        out.attach(bits, sizeof(bits), form == 2);
        const QEerrno sent = qeScriptWriteNetStore(L, "ns", out);
        if (sent != QE_OK && sent != QE_EOVERFLOW)
            abort();
    }
    shared->module.unlockState();
    return 0;
}
