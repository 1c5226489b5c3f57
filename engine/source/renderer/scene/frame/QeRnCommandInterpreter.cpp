// The interpreter's dispatch. Every field is read through Record, which knows the bytes left in
// the view, so a record whose payload passes the end is never read: the view stops there.
#include "renderer/scene/frame/QeRnCommandInterpreter.h"

#include "base/core/QeTrace.h"
#include "renderer/device/gfx/QeGfxContext.h"
#include "renderer/scene/frame/QeFrameBuffer.h"
#include "renderer/scene/resources/QeRnResource.h"

#include <cstring>

namespace qevo {

namespace {

// Walks a packed command buffer and turns its records into graphics-context calls. run reads a
// code, step sizes the record before its group reads the payload, then offers it to drawState,
// constants, flow and bindings until one takes it. flow re-enters run for nested buffers, which
// share the caller's cache and result, so their binds stay in force afterwards. Unchanged cached
// binds are skipped, so the cache must be cleared before first use and whenever other code changes
// the context's bindings. A refused record sets the result but the walk goes on; a cut one stops
// its view.
const uint32_t kPointer = sizeof(void*);

// `to` must be a power of two for the mask to work: roundUp(20, 16) is 35 with its low four bits
// dropped, 32.
uint32_t roundUp(uint32_t value, uint32_t to) { return (value + to - 1) & ~(to - 1); }

// One record: its payload starts 4 bytes after `at`; `end` is the view's size.
struct Record {
    const uint8_t* base;
    uint32_t at;
    uint32_t end;
    // Added in 64 bits so that a large size cannot wrap and pass. A 12-byte payload at 8 needs an
    // end of at least 24.
    bool fits(uint32_t payloadBytes) const { return uint64_t(at) + 4 + payloadBytes <= end; }
    uint32_t word(uint32_t offset) const
    {
        // memcpy because neither the base nor the offset is known to be aligned. There is no
        // bounds check here, so fits must already have passed for these bytes.
        uint32_t v;
        memcpy(&v, base + at + 4 + offset, 4);
        return v;
    }
    template <class T>
    T* pointer(uint32_t offset) const
    {
        // Pointers are stored at native width, so a buffer replays only in a process with the
        // pointer size it was written for.
        T* p;
        memcpy(&p, base + at + 4 + offset, sizeof(p));
        return p;
    }
    // Where aligned data starts after `fixed` payload bytes.
    uint32_t dataAt(uint32_t fixed) const { return roundUp(at + 4 + fixed, 16); }
};

// Fixed payload bytes of each code; aligned data is added by measureRecord where a record has
// some. False for a word that is no command.
bool fixedPayloadBytes(uint16_t code, uint32_t* fixedOut)
{
    // Sizes leave out the 4-byte record header. They must agree with the offsets the command
    // groups pass to word and pointer: too small a size would let a group read past the view.
    uint32_t fixed = 0;
    switch (code) {
    case QE_RN_CMD_CLEAR: fixed = 16; break;
    case QE_RN_CMD_DRAW: fixed = 8; break;
    case QE_RN_CMD_DRAW_INDEXED: case QE_RN_CMD_DRAW_INSTANCED: fixed = 12; break;
    case QE_RN_CMD_DRAW_INDEXED_INSTANCED: fixed = 16; break;
    case QE_RN_CMD_VERTEX_BUFFER: fixed = 12 + kPointer; break;
    case QE_RN_CMD_INDEX_BUFFER: case QE_RN_CMD_RASTERISER: case QE_RN_CMD_VERTEX_SHADER: case QE_RN_CMD_PIXEL_SHADER:
    case QE_RN_CMD_DEFAULT_LIGHT: fixed = kPointer; break;
    case QE_RN_CMD_PRIMITIVE_TYPE: fixed = 4; break;
    case QE_RN_CMD_VIEWPORT: fixed = 24; break;
    case QE_RN_CMD_SCISSOR: fixed = 16; break;
    case QE_RN_CMD_BLEND: case QE_RN_CMD_DEPTH_STENCIL: fixed = kPointer + 4; break;
    case QE_RN_CMD_VS_BLOCK: case QE_RN_CMD_PS_BLOCK: fixed = 2 * kPointer; break;
    case QE_RN_CMD_VS_CONSTANTS: case QE_RN_CMD_PS_CONSTANTS: fixed = 8 + kPointer; break;
    case QE_RN_CMD_CALL: case QE_RN_CMD_STATE_BLOCK_A: case QE_RN_CMD_STATE_BLOCK_B: case QE_RN_CMD_OBJECT_COPY:
    case QE_RN_CMD_JUMP: fixed = kPointer + 4; break;
    case QE_RN_CMD_UNUSED: case QE_RN_CMD_END: case QE_RN_CMD_END_ALT: fixed = 0; break;
    case QE_RN_CMD_VS_INLINE: case QE_RN_CMD_PS_INLINE: case QE_RN_CMD_OBJECT_INLINE: fixed = 8; break;
    case QE_RN_CMD_VS_OBJECT: case QE_RN_CMD_PS_OBJECT: case QE_RN_CMD_PS_RESOURCE: case QE_RN_CMD_VS_RESOURCE:
    case QE_RN_CMD_PS_OBJECT_TEXTURE: case QE_RN_CMD_VS_OBJECT_TEXTURE: fixed = 12; break;
    case QE_RN_CMD_SELECT: fixed = 4; break;
    case QE_RN_CMD_PS_BLOCK_DATA: case QE_RN_CMD_VS_BLOCK_DATA: fixed = kPointer + 4; break;
    default:
        // Samplers and textures are accepted as one code range per stage, with a 4-byte slot
        // followed by the object pointer.
        if ((code >= QE_RN_CMD_VS_SAMPLER && code <= QE_RN_CMD_VS_TEXTURE_LAST) ||
            (code >= QE_RN_CMD_PS_SAMPLER && code <= QE_RN_CMD_PS_TEXTURE_LAST)) {
            fixed = 4 + kPointer;
            break;
        }
        return false;
    }
    *fixedOut = fixed;
    return true;
}

// One object serves all nesting levels of a replay, so a fault deep inside is still in result when
// the outermost run returns.
struct Interpreter {
    QeGfxContext& context;
    QeRnDrawStateCache& cache;
    QEerrno result = QE_OK;

    // Only notes the failure; the calling code must leave the record itself. Nothing sets result
    // back to QE_OK, so one refused record decides the return value even if later ones succeed.
    void fault(const char* what, uint16_t code)
    {
        qeTraceChannel("RENDER", "QeRnExecuteCommands: %s (command %u)\n", what, unsigned(code));
        result = QE_EINVAL;
    }
    // The size is compared with what remains after v, not added to v, so a huge size cannot wrap.
    // In a range from 100 to 200, address 180 may take up to 20 bytes.
    bool trusted(const uint8_t* p, uint64_t size) const
    {
        if (cache.trustedBegin == nullptr)
            return true;
        // Compared as numbers: an address read from a buffer may be anything.
        const uintptr_t v = reinterpret_cast<uintptr_t>(p);
        const uintptr_t begin = reinterpret_cast<uintptr_t>(cache.trustedBegin);
        const uintptr_t end = reinterpret_cast<uintptr_t>(cache.trustedEnd);
        return v >= begin && v <= end && size <= end - v;
    }
    // A nested buffer with the same cache, one level deeper.
    void nested(const uint8_t* p, uint32_t size, uint32_t depth, uint16_t code)
    {
        // The outermost view is depth 0, so with a limit of 8 a call made at depth 7 is refused.
        // This is also what ends a buffer that calls itself.
        if (depth + 1 >= QE_RN_MAX_COMMAND_NESTING) {
            fault("nested too deep", code);
            return;
        }
        if (p == nullptr || size == 0)
            return;
        if (!trusted(p, size)) {
            fault("nested buffer outside the trusted range", code);
            return;
        }
        run(p, size, depth + 1);
    }
    // A slot beyond the cache is dropped without a fault. A null object is an ordinary value:
    // after clear it differs from the all-ones entry, so it is sent once and filtered from then
    // on.
    void bindTexture(QeGfxStage stage, uint32_t slot, const QeGfxObject* object)
    {
        uintptr_t* cached = stage == QE_GFX_STAGE_PIXEL ? cache.psTextures : cache.vsTextures;
        if (slot >= QeRnDrawStateCache::SLOTS)
            return;
        if (cached[slot] == reinterpret_cast<uintptr_t>(object))
            return;
        context.setStageTexture(stage, slot, object);
        cached[slot] = reinterpret_cast<uintptr_t>(object);
    }
    void bindSampler(QeGfxStage stage, uint32_t slot, QeGfxSamplerState* sampler)
    {
        uintptr_t* cached = stage == QE_GFX_STAGE_PIXEL ? cache.psSamplers : cache.vsSamplers;
        if (slot >= QeRnDrawStateCache::SLOTS || cached[slot] == reinterpret_cast<uintptr_t>(sampler))
            return;
        context.setStageSampler(stage, slot, sampler);
        cached[slot] = reinterpret_cast<uintptr_t>(sampler);
    }
    // Commands 52 to 56: a texture record to a texture slot; its sampler to the sampler slot
    // (pixel) or to the texture slot (vertex), filtered per texture slot.
    void bindRecord(bool pixel, uint32_t textureSlot, int32_t samplerSlot, const QeRnTextureBinding& record)
    {
        // An empty record leaves the slot's earlier texture bound, unlike a direct texture
        // command, which passes null on.
        if (record.object == nullptr || record.kind == 0 || record.kind > 8)
            return;
        const QeGfxStage stage = pixel ? QE_GFX_STAGE_PIXEL : QE_GFX_STAGE_VERTEX;
        // The vertex stage takes 1D or cube, 2D or 3D textures, 2D and depth targets only.
        if (!pixel && record.kind != 1 && record.kind != 2 && record.kind != 5 && record.kind != 8)
            return;
        bindTexture(stage, textureSlot, record.object);
        // A negative sampler slot means the record brings only a texture. The sampler is still
        // considered when bindTexture skipped an unchanged texture.
        if (samplerSlot < 0 || record.sampler == nullptr || textureSlot >= QeRnDrawStateCache::SLOTS)
            return;
        uintptr_t* cached = pixel ? cache.psSamplers : cache.vsSamplers;
        if (cached[textureSlot] == reinterpret_cast<uintptr_t>(record.sampler))
            return;
        context.setStageSampler(stage, pixel ? uint32_t(samplerSlot) : textureSlot, record.sampler);
        cached[textureSlot] = reinterpret_cast<uintptr_t>(record.sampler);
    }
    // Tests against the area's capacity, not objectConstantSize, so bytes that no copy has filled
    // also pass. In 1024 bytes, offset 1008 leaves room for exactly 16. A null area fails even for
    // zero bytes.
    bool objectRange(uint32_t offset, uint64_t bytes) const
    {
        return cache.objectConstants != nullptr && uint64_t(offset) + bytes <= cache.objectConstantCapacity;
    }

    // Returns at an end record, at the end of the view, or at a record cut by the end.
    void run(const uint8_t* base, uint32_t size, uint32_t depth);
    // The record's end and where its aligned data starts; false when it does not lie inside the
    // view. *next is the following record.
    bool measureRecord(const Record& r, uint16_t code, uint32_t fixed, uint32_t* next, uint32_t* data);
    // False when the record cannot be read whole (the view stops); *next is the following record.
    bool step(Record& r, uint16_t code, uint32_t depth, uint32_t* next, bool* end);
    // The command groups; each but the last returns false for a code outside its group.
    // inline_ is the record's aligned data.
    bool drawState(const Record& r, uint16_t code);
    bool constants(const Record& r, uint16_t code, const uint8_t* inline_);
    bool flow(const Record& r, uint16_t code, const uint8_t* inline_, uint32_t depth, bool* end);
    void bindings(const Record& r, uint16_t code);
};

// Works in two stages: the fixed payload must fit before the size words inside it may be read,
// then the whole record is tested. Inline constants at 16 with 3 registers have a payload ending
// at 28, data from 32 and an end at 80.
bool Interpreter::measureRecord(const Record& r, uint16_t code, uint32_t fixed, uint32_t* next, uint32_t* dataOut)
{
    if (!r.fits(fixed))
        return false;
    // Kept in 64 bits: 0x10000000 registers of 16 bytes would come to 0 in 32 bits and pass as an
    // empty record.
    uint64_t recordEnd = uint64_t(r.at) + 4 + fixed;
    // Records with aligned data: its size, then a check that it lies inside the view.
    uint64_t dataBytes = 0;
    if (code == QE_RN_CMD_VS_INLINE || code == QE_RN_CMD_PS_INLINE)
        dataBytes = uint64_t(r.word(4)) * 16;
    else if (code == QE_RN_CMD_PS_BLOCK_DATA || code == QE_RN_CMD_VS_BLOCK_DATA)
        dataBytes = r.word(kPointer);
    else if (code == QE_RN_CMD_OBJECT_INLINE)
        dataBytes = r.word(0);
    else if (code == QE_RN_CMD_SELECT)
        dataBytes = uint64_t(r.word(0)) * (kPointer + 4);
    uint32_t data = 0;
    // Select entries follow their count directly, without alignment. Two entries with 8-byte
    // pointers in a record at 0 occupy bytes 8 to 31.
    if (code == QE_RN_CMD_SELECT) {
        recordEnd += dataBytes;
        data = r.at + 8;
    } else if (dataBytes != 0 || code == QE_RN_CMD_VS_INLINE || code == QE_RN_CMD_PS_INLINE ||
               code == QE_RN_CMD_PS_BLOCK_DATA || code == QE_RN_CMD_VS_BLOCK_DATA || code == QE_RN_CMD_OBJECT_INLINE) {
        // Padding counts even when the data is empty: an inline-constant record at 0 with no
        // registers still ends at 16. Alignment is by offset in the view, not by address.
        data = r.dataAt(fixed);
        recordEnd = data + dataBytes;
    }
    if (recordEnd > r.end)
        return false;
    *next = roundUp(uint32_t(recordEnd), 4);
    *dataOut = data;
    return true;
}

bool Interpreter::step(Record& r, uint16_t code, uint32_t depth, uint32_t* next, bool* end)
{
    uint32_t fixed = 0;
    if (!fixedPayloadBytes(code, &fixed)) {
        *next = r.at + 4; // not a command: stepped over as one word
        return true;
    }
    uint32_t data = 0;
    if (!measureRecord(r, code, fixed, next, &data))
        return false;
    // Without aligned data the third argument is just the view's base, so a group may use it only
    // for codes measureRecord gives data. A code that has a size but no case in a group would fall
    // through to bindings and be taken for a texture bind.
    if (!drawState(r, code) && !constants(r, code, r.base + data) && !flow(r, code, r.base + data, depth, end))
        bindings(r, code);
    return true;
}

bool Interpreter::drawState(const Record& r, uint16_t code)
{
    switch (code) {
    case QE_RN_CMD_CLEAR: {
        // The depth is stored as a float at payload offset 8. Its bits are copied, since word
        // would give an integer that then converts by value.
        float depthValue;
        memcpy(&depthValue, r.base + r.at + 12, 4);
        context.clear(r.word(0), r.word(4), depthValue, r.word(12));
        break;
    }
    case QE_RN_CMD_DRAW: context.draw(r.word(0), r.word(4)); break;
    case QE_RN_CMD_DRAW_INDEXED: context.drawIndexed(r.word(0), r.word(4), int32_t(r.word(8))); break;
    case QE_RN_CMD_DRAW_INSTANCED: context.drawInstanced(r.word(0), r.word(4), r.word(8)); break;
    case QE_RN_CMD_DRAW_INDEXED_INSTANCED:
        context.drawIndexedInstanced(r.word(0), r.word(4), int32_t(r.word(8)), r.word(12));
        break;
    case QE_RN_CMD_VERTEX_BUFFER: {
        const uint32_t slotStride = r.word(0);
        QeGfxVertexBuffer* buffer = r.pointer<QeGfxVertexBuffer>(12);
        // The low byte is the slot and the upper 24 bits the stride: 0x2001 is slot 1 with stride
        // 32.
        const uintptr_t slot = slotStride & 0xFF, stride = slotStride >> 8, offset = r.word(4);
        // The slot is compared too: the same buffer at another slot must still be bound there.
        if (cache.vertexBuffer == reinterpret_cast<uintptr_t>(buffer) && cache.vertexStride == stride &&
            cache.vertexOffset == offset && cache.vertexSlot == slot)
            break;
        // The cache holds one vertex stream, not one per slot, so records that alternate between
        // two slots are sent each time.
        context.setVertexBuffer(QeGfxVertexStream{uint32_t(slot), buffer, uint32_t(stride), uint32_t(offset)});
        cache.vertexBuffer = reinterpret_cast<uintptr_t>(buffer);
        cache.vertexStride = stride;
        cache.vertexOffset = offset;
        cache.vertexSlot = slot;
        break;
    }
    case QE_RN_CMD_INDEX_BUFFER: {
        QeGfxIndexBuffer* buffer = r.pointer<QeGfxIndexBuffer>(0);
        if (cache.indexBuffer != reinterpret_cast<uintptr_t>(buffer)) {
            context.setIndexBuffer(buffer);
            cache.indexBuffer = reinterpret_cast<uintptr_t>(buffer);
        }
        break;
    }
    case QE_RN_CMD_PRIMITIVE_TYPE: context.setPrimitiveType(r.word(0)); break;
    // Not cached, and neither are the viewport, scissor, blend and depth-stencil states: each such
    // record reaches the context.
    case QE_RN_CMD_RASTERISER: context.setRasteriserState(r.pointer<QeGfxRasteriserState>(0)); break;
    case QE_RN_CMD_VIEWPORT: {
        float depths[2];
        memcpy(depths, r.base + r.at + 20, 8);
        context.setViewport(int32_t(r.word(0)), int32_t(r.word(4)), int32_t(r.word(8)), int32_t(r.word(12)), depths[0],
                            depths[1]);
        break;
    }
    case QE_RN_CMD_SCISSOR:
        context.setScissorRect(int32_t(r.word(0)), int32_t(r.word(4)), int32_t(r.word(8)), int32_t(r.word(12)));
        break;
    case QE_RN_CMD_BLEND: context.setBlendState(r.pointer<QeGfxBlendState>(0), r.word(kPointer)); break;
    case QE_RN_CMD_DEPTH_STENCIL:
        context.setDepthStencilState(r.pointer<QeGfxDepthStencilState>(0), r.word(kPointer));
        break;
    case QE_RN_CMD_VERTEX_SHADER: {
        QeGfxBoundVertexShader* shader = r.pointer<QeGfxBoundVertexShader>(0);
        if (cache.vertexShader != reinterpret_cast<uintptr_t>(shader)) {
            context.setVertexShader(shader);
            cache.vertexShader = reinterpret_cast<uintptr_t>(shader);
        }
        break;
    }
    case QE_RN_CMD_PIXEL_SHADER: {
        QeGfxPixelShader* shader = r.pointer<QeGfxPixelShader>(0);
        if (cache.pixelShader != reinterpret_cast<uintptr_t>(shader)) {
            context.setPixelShader(shader);
            cache.pixelShader = reinterpret_cast<uintptr_t>(shader);
        }
        break;
    }
    default: return false;
    }
    return true;
}

bool Interpreter::constants(const Record& r, uint16_t code, const uint8_t* inline_)
{
    switch (code) {
    case QE_RN_CMD_VS_BLOCK: case QE_RN_CMD_PS_BLOCK:
        context.setStageConstantBlockData(code == QE_RN_CMD_VS_BLOCK ? QE_GFX_STAGE_VERTEX : QE_GFX_STAGE_PIXEL,
                                          r.pointer<QeGfxConstantBlock>(0), r.pointer<const void>(kPointer));
        break;
    case QE_RN_CMD_VS_CONSTANTS: case QE_RN_CMD_PS_CONSTANTS:
        context.setStageConstants(code == QE_RN_CMD_VS_CONSTANTS ? QE_GFX_STAGE_VERTEX : QE_GFX_STAGE_PIXEL, r.word(0),
                                  r.pointer<const float>(4), r.word(4 + kPointer));
        break;
    case QE_RN_CMD_VS_INLINE: case QE_RN_CMD_PS_INLINE: {
        float registers[4 * 16];
        const uint32_t count = r.word(4);
        // Copied out so the context reads aligned floats; count is bounded by the view above.
        for (uint32_t done = 0; done < count; done += 16) {
            // The local array holds 16 registers, so a count of 40 goes out as 16, 16 and 8, at
            // the start register plus 0, 16 and 32.
            const uint32_t n = count - done < 16 ? count - done : 16;
            memcpy(registers, inline_ + uint64_t(done) * 16, n * 16u);
            context.setStageConstants(code == QE_RN_CMD_VS_INLINE ? QE_GFX_STAGE_VERTEX : QE_GFX_STAGE_PIXEL,
                                      r.word(0) + done, registers, n);
        }
        break;
    }
    case QE_RN_CMD_VS_OBJECT: case QE_RN_CMD_PS_OBJECT: {
        const uint32_t offset = r.word(4), count = r.word(8);
        // The offset is in bytes, the count in 16-byte registers. A refused record breaks instead
        // of returning false, so the later groups do not try it.
        if (!objectRange(offset, uint64_t(count) * 16)) {
            fault("object constants outside the area", code);
            break;
        }
        context.setStageConstants(code == QE_RN_CMD_VS_OBJECT ? QE_GFX_STAGE_VERTEX : QE_GFX_STAGE_PIXEL, r.word(0),
                                  reinterpret_cast<const float*>(cache.objectConstants + offset), count);
        break;
    }
    case QE_RN_CMD_OBJECT_COPY: {
        const uint8_t* source = r.pointer<const uint8_t>(0);
        const uint32_t bytes = r.word(kPointer);
        // The copy replaces the area from its start. A null source is refused even when bytes is
        // 0.
        if (!objectRange(0, bytes) || source == nullptr || !trusted(source, bytes)) {
            fault("object constant copy refused", code);
            break;
        }
        memcpy(cache.objectConstants, source, bytes);
        cache.objectConstantSize = bytes;
        break;
    }
    case QE_RN_CMD_OBJECT_INLINE: {
        const uint32_t bytes = r.word(0), reg = r.word(4);
        // The write begins at a register: reg 2 with 32 bytes fills bytes 32 to 63. The product is
        // 64-bit so that a large reg cannot wrap to a small offset.
        if (!objectRange(0, uint64_t(reg) * 16 + bytes)) {
            fault("object constants outside the area", code);
            break;
        }
        memcpy(cache.objectConstants + uint64_t(reg) * 16, inline_, bytes);
        break;
    }
    case QE_RN_CMD_PS_BLOCK_DATA: case QE_RN_CMD_VS_BLOCK_DATA:
        context.setStageConstantBlockData(code == QE_RN_CMD_VS_BLOCK_DATA ? QE_GFX_STAGE_VERTEX : QE_GFX_STAGE_PIXEL,
                                          r.pointer<QeGfxConstantBlock>(0), inline_);
        break;
    case QE_RN_CMD_DEFAULT_LIGHT:
        if (cache.defaultLight != nullptr)
            context.setStageConstantBlockData(QE_GFX_STAGE_PIXEL, r.pointer<QeGfxConstantBlock>(0), cache.defaultLight);
        break;
    default: return false;
    }
    return true;
}

bool Interpreter::flow(const Record& r, uint16_t code, const uint8_t* inline_, uint32_t depth, bool* end)
{
    switch (code) {
    case QE_RN_CMD_CALL: case QE_RN_CMD_JUMP:
        // A call resumes here with the next record. A jump ends this view afterwards, even if its
        // target was empty or refused, and it uses up a nesting level just as a call does.
        nested(r.pointer<const uint8_t>(0), r.word(kPointer), depth, code);
        *end = code == QE_RN_CMD_JUMP;
        break;
    case QE_RN_CMD_UNUSED: break;
    case QE_RN_CMD_END: case QE_RN_CMD_END_ALT: *end = true; break;
    case QE_RN_CMD_STATE_BLOCK_A: case QE_RN_CMD_STATE_BLOCK_B: {
        const uint8_t* block = r.pointer<const uint8_t>(0);
        uintptr_t& last = code == QE_RN_CMD_STATE_BLOCK_A ? cache.stateBlockA : cache.stateBlockB;
        // Only the address is compared, so the same block with another size or new contents is
        // skipped until a different block comes between.
        if (last != reinterpret_cast<uintptr_t>(block)) {
            // Noted before the block runs, so a block that names itself again is not re-entered,
            // and a refused one is not retried while it stays the last.
            last = reinterpret_cast<uintptr_t>(block);
            nested(block, r.word(kPointer), depth, code);
        }
        break;
    }
    case QE_RN_CMD_SELECT: {
        const uint32_t count = r.word(0);
        for (uint32_t i = 0; i < count; ++i) {
            // Entries are packed: with 8-byte pointers each takes 12 bytes and entry 2 starts at
            // 24, so its fields may be unaligned and are copied out.
            const uint8_t* pair = inline_ + uint64_t(i) * (kPointer + 4);
            const QeFrameBuffer* view;
            uint32_t key;
            memcpy(&view, pair, kPointer);
            memcpy(&key, pair + kPointer, 4);
            if (key != cache.selectionKey)
                continue;
            // The view object itself is range-checked before its fields are read; nested then
            // checks the bytes it points to. The first entry with the key ends the search even if
            // nothing runs, and that raises no fault here.
            if (view != nullptr && trusted(reinterpret_cast<const uint8_t*>(view), sizeof(QeFrameBuffer)))
                nested(view->base, view->used, depth, code);
            break;
        }
        break;
    }
    default: return false;
    }
    return true;
}

// Resource and object-texture records, then the texture and sampler ranges.
void Interpreter::bindings(const Record& r, uint16_t code)
{
    switch (code) {
    case QE_RN_CMD_PS_RESOURCE: case QE_RN_CMD_VS_RESOURCE: {
        const uint32_t index = r.word(8);
        if (cache.resourceTable == nullptr || index >= cache.resourceCount) {
            fault("resource index outside the table", code);
            break;
        }
        // A null entry at a valid index is skipped quietly; only an index outside the table is a
        // fault.
        if (const QeRnTextureBinding* record = cache.resourceTable[index])
            bindRecord(code == QE_RN_CMD_PS_RESOURCE, r.word(0), int32_t(r.word(4)), *record);
        break;
    }
    case QE_RN_CMD_PS_OBJECT_TEXTURE: case QE_RN_CMD_VS_OBJECT_TEXTURE: {
        const uint32_t offset = r.word(8);
        if (!objectRange(offset, sizeof(QeRnTextureBinding))) {
            fault("texture record outside the object constants", code);
            break;
        }
        QeRnTextureBinding record;
        // Copied out because the offset may not suit the record's alignment. The bytes are
        // whatever the object constants hold now, so the command that writes the record there must
        // come earlier.
        memcpy(static_cast<void*>(&record), cache.objectConstants + offset, sizeof(record));
        bindRecord(code == QE_RN_CMD_PS_OBJECT_TEXTURE, r.word(0), int32_t(r.word(4)), record);
        break;
    }
    default: {
        // Only sampler and texture codes arrive here, the other accepted codes having been taken
        // before. The stage test for textures relies on the vertex codes lying below the pixel
        // codes.
        const uint32_t slot = r.word(0);
        if (code == QE_RN_CMD_VS_SAMPLER || code == QE_RN_CMD_PS_SAMPLER)
            bindSampler(code == QE_RN_CMD_VS_SAMPLER ? QE_GFX_STAGE_VERTEX : QE_GFX_STAGE_PIXEL, slot,
                        r.pointer<QeGfxSamplerState>(4));
        else
            bindTexture(code <= QE_RN_CMD_VS_TEXTURE_LAST ? QE_GFX_STAGE_VERTEX : QE_GFX_STAGE_PIXEL, slot,
                        r.pointer<const QeGfxObject>(4));
        break;
    }
    }
}

void Interpreter::run(const uint8_t* base, uint32_t size, uint32_t depth)
{
    Record r = {base, 0, size};
    // Two bytes are enough to read a code. With two or three left, an unknown code ends the view
    // quietly, while a command lacks its full header and is faulted as cut.
    while (uint64_t(r.at) + 2 <= size) {
        uint16_t code;
        memcpy(&code, base + r.at, 2);
        uint32_t next = 0;
        bool end = false;
        if (!step(r, code, depth, &next, &end)) {
            // Stops this view only; a buffer that called it goes on with its next record.
            fault("record cut by the end of its buffer", code);
            return;
        }
        if (end)
            return;
        r.at = next;
    }
}

} // namespace

void QeRnDrawStateCache::clear(QeRnTextureBinding* const* table, uint32_t tableCount, uint8_t* constants, uint32_t capacity)
{
    // All ones stands for "nothing known", so the first bind is sent even when it is null. This
    // must come first, as it also overwrites the fields set below.
    memset(static_cast<void*>(this), 0xFF, sizeof(*this));
    resourceTable = table;
    resourceCount = table != nullptr ? tableCount : 0;
    objectConstants = constants;
    objectConstantCapacity = constants != nullptr ? capacity : 0;
    objectConstantSize = 0;
    selectionKey = 0;
    defaultLight = nullptr;
    trustedBegin = nullptr;
    trustedEnd = nullptr;
}

QEerrno qeRnExecuteCommandBytes(QeGfxContext& context, const uint8_t* base, uint32_t size, QeRnDrawStateCache& cache)
{
    if (base == nullptr || size == 0)
        return QE_OK;
    Interpreter interpreter{context, cache};
    // The cache is not cleared here, so known binds carry over from one call to the next until the
    // caller clears it.
    interpreter.run(base, size, 0);
    return interpreter.result;
}

QEerrno qeRnExecuteCommands(QeGfxContext& context, const QeFrameBuffer& view, QeRnDrawStateCache& cache)
{
    // The walk is bounded by the capacity, whereas a select entry's view is bounded by used.
    // Records that stop short of the capacity need an end record, or the bytes after them are read
    // as commands.
    return qeRnExecuteCommandBytes(context, view.base, view.capacity, cache);
}

} // namespace qevo
