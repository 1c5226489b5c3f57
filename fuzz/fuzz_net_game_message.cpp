// A received network game message on arbitrary bytes: the first byte gives the bit count's low
// part, the rest is the packet. No crash, no hang, nothing applied from a refused packet, and
// every message goes back to the pool.
#include "gameplay/network/NetMessageDispatcher.h"

#include "QeFuzzHeap.h"
#include "base/core/memory/QePoolNew.h"
#include "base/core/streams/QeBitStream.h"

#include <cstddef>
#include <cstdint>

namespace {

void check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

// A placement-like message: a kart index, a ranged signed value, a quantised float and a byte
// block, so every reader of the stream is reached.
struct Message : game::NetGameMessage {
    bool write(qevo::QeBitStream& stream) const override
    {
        return stream.writeRanged(kart, 0, 11, false) && stream.writeRangedSigned(offset, -100, 100) &&
               stream.writeQuantizedFloat(value, -10.0f, 10.0f, 0.01f) && stream.writeBytes(bytes, count);
    }
    bool read(qevo::QeBitStream& stream) override
    {
        count = sizeof(bytes);
        return stream.readRanged(&kart, 0, 11, false) && stream.readRangedSigned(&offset, -100, 100) &&
               stream.readQuantizedFloat(&value, -10.0f, 10.0f, 0.01f) && stream.readBytes(bytes, &count);
    }
    uint32_t kart = 0;
    int32_t offset = 0;
    float value = 0.0f;
    uint8_t bytes[16] = {};
    uint32_t count = 0;
};

game::NetGameMessage* create(qevo::QeIAllocPool& pool)
{
    return qevo::qeNewFromPool<Message>(&pool);
}

void destroy(qevo::QeIAllocPool& pool, game::NetGameMessage* message)
{
    qevo::qeDeleteFromPool(&pool, static_cast<Message*>(message));
}

void apply(void* context, const game::NetGameMessage& message, uint32_t)
{
    const Message& m = static_cast<const Message&>(message);
    check(m.kart <= 11 && m.offset >= -100 && m.offset <= 100 && m.count <= sizeof(m.bytes));
    ++*static_cast<int*>(context);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    qefuzz::FuzzHeap<1u << 16> heap;
    int applied = 0;
    {
        game::NetMessageDispatcher dispatcher(heap);
        dispatcher.registerType({3, 16, &create, &destroy, &apply, &applied, true});
        dispatcher.registerType({0, 0, &create, &destroy, &apply, &applied, false});
        const uint32_t bits = uint32_t(size - 1) * 8 - (size > 1 ? data[0] % 8 : 0);
        const qevo::QEerrno err = dispatcher.receive(data + 1, bits, 1);
        check(err == qevo::QE_OK ? applied == 1 : applied == 0);
    }
    return 0;
}
