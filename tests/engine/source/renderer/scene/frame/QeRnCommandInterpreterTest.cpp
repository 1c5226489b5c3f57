// The scene command buffer interpreter on a recording context: what a buffer runs, the binds
// the draw-state cache filters, the resource table, and a table of malformed buffers that must
// run without touching memory outside them. Also the item builder's refusal past 512 bytes.
#include "renderer/scene/frame/QeRnCommandInterpreter.h"

#include "QeRecordingContext.h"

#include "renderer/scene/frame/QeFrameBuffer.h"
#include "renderer/scene/resources/QeRnResource.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

using namespace qevo;

namespace {

// Payload words and addresses in record order.
struct Payload {
    std::vector<uint8_t> bytes;
    // Appends the word in the byte order of the machine and returns the payload, so the calls of a
    // record can be chained.
    Payload& u(uint32_t v)
    {
        const uint8_t* p = reinterpret_cast<const uint8_t*>(&v);
        bytes.insert(bytes.end(), p, p + 4);
        return *this;
    }
    // Stores the bits of the float, not a converted number.
    Payload& f(float v)
    {
        uint32_t w;
        memcpy(&w, &v, 4);
        return u(w);
    }
    // Appends the address itself, not what it points to. On a 64-bit machine that is 8 bytes, at
    // whatever offset the words before it leave.
    Payload& p(const void* v)
    {
        const uint8_t* q = reinterpret_cast<const uint8_t*>(&v);
        bytes.insert(bytes.end(), q, q + sizeof(v));
        return *this;
    }
};

// The view points into this object's own bytes, so a Buffer must stay where it was built: a copy
// would still refer to the original.
struct Buffer {
    Buffer() { view.setRange(bytes, sizeof(bytes)); }
    // A record that does not fit fails the test here, before a shortened buffer could be run and
    // give a misleading result.
    Buffer& add(uint16_t code, const Payload& payload = Payload(), const void* data = nullptr, uint32_t dataBytes = 0)
    {
        EXPECT_TRUE(view.writeRecord(code, payload.bytes.data(), uint32_t(payload.bytes.size()), data, dataBytes));
        return *this;
    }
    alignas(16) uint8_t bytes[1024] = {};
    QeFrameBuffer view;
};

// Makes recognisable addresses for the expected lines. There is nothing behind them, so they may
// be passed on and printed but not read through.
void* fake(uintptr_t v) { return reinterpret_cast<void*>(v); }

// Runs a buffer in its constructor with a new context and cache, no resource table and a zeroed
// constant area. A size of 0 stands for all bytes written so far.
struct Executed {
    explicit Executed(const Buffer& b, uint32_t size = 0)
    {
        cache.clear(nullptr, 0, objectConstants, sizeof(objectConstants));
        result = qeRnExecuteCommandBytes(context, b.bytes, size != 0 ? size : b.view.used, cache);
    }
    qetest::QeRecordingContext context;
    QeRnDrawStateCache cache;
    alignas(16) uint8_t objectConstants[QeRnDrawStateCache::OBJECT_CONSTANT_BYTES] = {};
    QEerrno result;
};

} // namespace

TEST(QeRnExecuteCommands, ABufferWithOnlyAnEndRecordRunsNothing)
{
    Buffer b;
    // The draw behind the end record must not run; it would leave a line.
    b.add(QE_RN_CMD_END).add(QE_RN_CMD_DRAW, Payload().u(0).u(2));
    Executed run(b);
    EXPECT_EQ(run.result, QE_OK);
    EXPECT_TRUE(run.context.lines.empty());
    // Without setRange() the buffer has no memory, and running it must succeed without reading.
    QeFrameBuffer empty;
    qetest::QeRecordingContext context;
    QeRnDrawStateCache cache;
    cache.clear(nullptr, 0, nullptr, 0);
    EXPECT_EQ(qeRnExecuteCommands(context, empty, cache), QE_OK) << "no base: nothing runs";
}

TEST(QeRnExecuteCommands, DrawsStatesAndInlineConstantsInOrder)
{
    Buffer b;
    // Two registers of four floats, 32 bytes in all. The expected line shows the first register,
    // the count and the first float: 4 2 7.
    const float registers[8] = {7, 0, 0, 0, 8, 0, 0, 0};
    b.add(QE_RN_CMD_VIEWPORT, Payload().u(1).u(2).u(30).u(40).f(0).f(1))
        .add(QE_RN_CMD_CLEAR, Payload().u(0x31).u(0xFF0000FF).f(1).u(0))
        .add(QE_RN_CMD_VS_INLINE, Payload().u(4).u(2), registers, sizeof(registers))
        .add(42 + 100) // not a command: stepped over as one word
        .add(QE_RN_CMD_DRAW_INDEXED, Payload().u(6).u(2).u(uint32_t(-3)))
        .add(QE_RN_CMD_END);
    Executed run(b);
    EXPECT_EQ(run.result, QE_OK);
    // 0x31 prints as 49, and the -3 sent as an unsigned word comes back signed. The draw after the
    // unknown code shows that the interpreter found its place again.
    EXPECT_EQ(run.context.lines, (std::vector<std::string>{"viewport 1 2 30 40 0 1", "clear 49 ff0000ff 1 0",
                                                           "constants vs 4 2 7", "drawIndexed 6 2 -3"}));
}

TEST(QeRnExecuteCommands, TheCacheFiltersRepeatedBindsAndStateBlocks)
{
    // A small buffer of its own, which the main one refers to by address and size.
    Buffer block;
    block.add(QE_RN_CMD_PRIMITIVE_TYPE, Payload().u(4)).add(QE_RN_CMD_END);
    Buffer b;
    // Two identical items. The second adds no line, as the cache already holds its state block,
    // shader and vertex buffer.
    for (int item = 0; item < 2; ++item)
        b.add(QE_RN_CMD_STATE_BLOCK_A, Payload().p(block.bytes).u(block.view.used))
            .add(QE_RN_CMD_PIXEL_SHADER, Payload().p(fake(0x100)))
            .add(QE_RN_CMD_VERTEX_BUFFER, Payload().u(0 | 32 << 8).u(0).u(0).p(fake(0x200)));
    // The same buffer, stride and offset at another slot is still bound there.
    b.add(QE_RN_CMD_VERTEX_BUFFER, Payload().u(1 | 32 << 8).u(0).u(0).p(fake(0x200)));
    // The repeat at slot 3 is filtered, and slot 99 is ignored without turning the result into an
    // error.
    b.add(QE_RN_CMD_PS_TEXTURE_FIRST + 1, Payload().u(3).p(fake(0x300)))
        .add(QE_RN_CMD_PS_TEXTURE_FIRST + 1, Payload().u(3).p(fake(0x300)))
        .add(QE_RN_CMD_PS_TEXTURE_FIRST + 1, Payload().u(99).p(fake(0x300))) // no such slot: nothing
        .add(QE_RN_CMD_END);
    Executed run(b);
    EXPECT_EQ(run.result, QE_OK);
    EXPECT_EQ(run.context.lines,
              (std::vector<std::string>{"primitive 4", "ps 0x100", "vertexBuffer 0 0x200 32 0", "vertexBuffer 1 0x200 32 0",
                                        "texture ps 3 0x300"}));
}

// Covers what needs a table, which the Executed helper does not provide, so the cache is set up by
// hand.
TEST(QeRnExecuteCommands, ResourcesComeFromTheTableAndObjectConstantsFromTheArea)
{
    QeRnTextureBinding shadow{5, static_cast<QeGfxObject*>(fake(0x500)), static_cast<QeGfxSamplerState*>(fake(0x600))};
    // Has no sampler, unlike the entry above.
    QeRnTextureBinding cube{7, static_cast<QeGfxObject*>(fake(0x700))};
    // The empty middle entry and the length of 3 give the two cases below: index 1 is skipped,
    // index 3 is refused.
    QeRnTextureBinding* table[3] = {&shadow, nullptr, &cube};
    const float values[4] = {9, 9, 9, 9};
    Buffer b;
    // The inline data goes to register 2 of the area, which is byte 32, the offset the last record
    // reads from; so the constants line ends in 9.
    b.add(QE_RN_CMD_PS_RESOURCE, Payload().u(2).u(4).u(0))
        .add(QE_RN_CMD_VS_RESOURCE, Payload().u(1).u(0).u(0))
        .add(QE_RN_CMD_VS_RESOURCE, Payload().u(2).u(0).u(2)) // a cube target: no vertex bind
        .add(QE_RN_CMD_PS_RESOURCE, Payload().u(5).u(0).u(1)) // an empty entry
        .add(QE_RN_CMD_PS_RESOURCE, Payload().u(5).u(0).u(3)) // past the table: refused
        .add(QE_RN_CMD_OBJECT_INLINE, Payload().u(16).u(2), values, 16)
        .add(QE_RN_CMD_PS_OBJECT, Payload().u(10).u(32).u(1))
        .add(QE_RN_CMD_END);
    qetest::QeRecordingContext context;
    QeRnDrawStateCache cache;
    alignas(16) uint8_t area[QeRnDrawStateCache::OBJECT_CONSTANT_BYTES] = {};
    cache.clear(table, 3, area, sizeof(area));
    // The refused index makes the result an error, but the records after it still run, as the
    // constants line shows.
    EXPECT_EQ(qeRnExecuteCommandBytes(context, b.bytes, b.view.used, cache), QE_EINVAL);
    EXPECT_EQ(context.lines, (std::vector<std::string>{"texture ps 2 0x500", "sampler ps 4 0x600", "texture vs 1 0x500",
                                                       "sampler vs 1 0x600", "constants ps 10 1 9"}));
}

TEST(QeRnExecuteCommands, MalformedBuffersStayInsideThemselves)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes; // copied to the end of a heap block, so a read past it is caught
        QEerrno expect;
    };
    // Builds the raw bytes: a 4-byte word with the code in its first half, then the words as
    // given. It skips the checks of writeRecord(), so the lengths can be false.
    auto record = [](uint16_t code, std::initializer_list<uint32_t> words) {
        std::vector<uint8_t> out(4, 0);
        memcpy(out.data(), &code, 2);
        for (uint32_t w : words) {
            const uint8_t* p = reinterpret_cast<const uint8_t*>(&w);
            out.insert(out.end(), p, p + 4);
        }
        return out;
    };
    auto join = [](std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const std::vector<uint8_t> draw = record(QE_RN_CMD_DRAW, {0, 1});
    // Running out of bytes between records ends the buffer normally; a record that claims more
    // than there is gives an error. 0x10000000 registers of 16 bytes are 2 to the power of 32,
    // which wraps to 0 in 32 bits, so the length check must not wrap. Reading two registers at
    // byte 1000 would end at 1032, past the area.
    const Case cases[] = {
        {"no end record", join(draw, draw), QE_OK},
        {"a record cut by the end", std::vector<uint8_t>(draw.begin(), draw.end() - 2), QE_EINVAL},
        {"a code cut by the end", {5}, QE_OK},
        {"inline constants longer than the buffer", record(QE_RN_CMD_VS_INLINE, {0, 0x10000000, 0, 0}), QE_EINVAL},
        {"an inline block whose data passes the end", record(QE_RN_CMD_PS_BLOCK_DATA, {0, 0, 64, 0}), QE_EINVAL},
        {"inline object data past the buffer", record(QE_RN_CMD_OBJECT_INLINE, {1024, 1, 0, 0}), QE_EINVAL},
        {"inline object data past the area", record(QE_RN_CMD_OBJECT_INLINE, {16, 64, 0, 0, 1, 2, 3, 4}), QE_EINVAL},
        {"a copy of more than the area holds", record(QE_RN_CMD_OBJECT_COPY, {0x40, 0, 2048}), QE_EINVAL},
        {"object constants read past the area", record(QE_RN_CMD_VS_OBJECT, {0, 1000, 2}), QE_EINVAL},
        {"a select with a huge count", record(QE_RN_CMD_SELECT, {0xFFFFFFFF}), QE_EINVAL},
        {"a texture record past the area", record(QE_RN_CMD_PS_OBJECT_TEXTURE, {0, 0, 1020}), QE_EINVAL},
    };
    for (const Case& c : cases) {
        const size_t size = c.bytes.size();
        std::unique_ptr<uint8_t[]> block(new uint8_t[size]); // ends where the data ends: a read past it is caught
        memcpy(block.get(), c.bytes.data(), size);
        qetest::QeRecordingContext context;
        QeRnDrawStateCache cache;
        // A new area and cache for each case, so no case depends on the one before.
        alignas(16) uint8_t area[QeRnDrawStateCache::OBJECT_CONSTANT_BYTES] = {};
        cache.clear(nullptr, 0, area, sizeof(area));
        cache.trustedBegin = block.get();
        cache.trustedEnd = block.get() + size;
        EXPECT_EQ(qeRnExecuteCommandBytes(context, block.get(), uint32_t(size), cache), c.expect) << c.what;
    }
}

TEST(QeRnExecuteCommands, NestingStopsAtItsDepth)
{
    // Each buffer calls the one before it; the deepest draws.
    Buffer buffers[QE_RN_MAX_COMMAND_NESTING + 2];
    // The draw sits at the bottom, so it is reached only if the whole chain of calls runs.
    buffers[0].add(QE_RN_CMD_DRAW, Payload().u(0).u(1)).add(QE_RN_CMD_END);
    for (uint32_t i = 1; i < QE_RN_MAX_COMMAND_NESTING + 2; ++i)
        buffers[i].add(QE_RN_CMD_CALL, Payload().p(buffers[i - 1].bytes).u(buffers[i - 1].view.used)).add(QE_RN_CMD_END);
    // Buffer i makes i calls in a row, so this one uses the allowed depth in full and the one
    // below goes two further.
    Executed shallow(buffers[QE_RN_MAX_COMMAND_NESTING - 1]);
    EXPECT_EQ(shallow.result, QE_OK);
    EXPECT_EQ(shallow.context.lines.size(), 1u);
    Executed deep(buffers[QE_RN_MAX_COMMAND_NESTING + 1]);
    EXPECT_EQ(deep.result, QE_EINVAL);
    EXPECT_TRUE(deep.context.lines.empty());
    // A self-call ends at the depth too.
    Buffer self;
    // The size is written out because the record is not in the buffer yet: 4 bytes of code word, 8
    // of address and 4 of size. That range holds just the call, so nothing but the depth limit
    // ends it.
    self.add(QE_RN_CMD_CALL, Payload().p(self.bytes).u(4 + 12)).add(QE_RN_CMD_END);
    Executed loop(self);
    EXPECT_EQ(loop.result, QE_EINVAL);
}

// Commits a good builder and a failed one into the same buffer, so the second can be seen to leave
// it as it was.
TEST(QeRnCommandBuilder, ARecordPastItsCapacityLeavesTheItemWithoutCommands)
{
    alignas(16) uint8_t drawBytes[2048];
    QeFrameBuffer drawCalls;
    drawCalls.setRange(drawBytes, sizeof(drawBytes));
    QeRnCommandBuilder fits;
    const uint32_t draw[2] = {0, 2};
    EXPECT_TRUE(fits.write(QE_RN_CMD_DRAW, draw, 8));
    // Values that commit() has to overwrite, so an output left untouched is noticed.
    uint32_t offset = 99, bytes = 99;
    fits.commit(drawCalls, &offset, &bytes);
    EXPECT_EQ(offset, 0u);
    // 4 bytes of code word and 8 of payload.
    EXPECT_EQ(bytes, 12u);

    QeRnCommandBuilder full;
    const float data[128] = {};
    const uint32_t head[2] = {0, 31};
    // 4 + 8 + 31 * 16 = 508 bytes, just inside the limit; the next record needs another 44.
    EXPECT_TRUE(full.write(QE_RN_CMD_VS_INLINE, head, 8, data, 31 * 16));
    EXPECT_FALSE(full.write(QE_RN_CMD_VS_INLINE, head, 8, data, 2 * 16)) << "past 512 bytes";
    EXPECT_FALSE(full.write(QE_RN_CMD_DRAW, draw, 8)) << "a failed builder stays failed";
    full.commit(drawCalls, &offset, &bytes);
    EXPECT_EQ(bytes, 0u);
    // The 12 bytes of the first commit, rounded up to 16.
    EXPECT_EQ(drawCalls.counter.load(), 16u) << "nothing more was stored";
}
