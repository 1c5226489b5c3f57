// Recording and replay of deferred command lists. A record is a fixed call header followed by
// its data (constant copies), both 8-byte aligned; the list is read back in recording order.
#include "renderer/device/gfx/QeGfxDeferredContext.h"

#include "base/core/QeAssert.h"
#include "base/core/QeTrace.h"
#include "renderer/device/gfx/QeGfxDX11.h"
#include "renderer/device/gfx/QeGfxObjectsDX11.h"

#include <cstring>

namespace qevo {

// Each type info is given the address of its parent's, so the three here link the DX11 context
// through QeGfxDeferredContext and QeGfxContext up to QeGfxObject.
const QeObjectTypeInfo QeGfxContext::typeInfo("GfxContext", "QeGfxContext", &QeGfxObject::typeInfo);
const QeObjectTypeInfo* QeGfxContext::getTypeInfo() const
{
    return &typeInfo;
}
const QeObjectTypeInfo QeGfxDeferredContext::typeInfo("GfxDContext", "QeGfxDeferredContext", &QeGfxContext::typeInfo);
const QeObjectTypeInfo* QeGfxDeferredContext::getTypeInfo() const
{
    return &typeInfo;
}
const QeObjectTypeInfo QeGfxDeferredContextDX11::typeInfo("GfxDContextDX11", "QeGfxDeferredContextDX11",
                                                          &QeGfxDeferredContext::typeInfo);
const QeObjectTypeInfo* QeGfxDeferredContextDX11::getTypeInfo() const
{
    return &typeInfo;
}

namespace {

// Written into Call::op by the recording methods and switched on by replay. A new value needs a
// case there as well, otherwise replay asserts and gives up with QE_EINVAL.
enum Op : uint32_t {
    OP_BEGIN,
    OP_RESET,
    OP_CLEAR,
    OP_DRAW,
    OP_VERTEX_BUFFER,
    OP_INDEX_BUFFER,
    OP_PRIMITIVE,
    OP_RASTERISER,
    OP_VIEWPORT,
    OP_SCISSOR,
    OP_BLEND,
    OP_DEPTH_STENCIL,
    OP_VERTEX_SHADER,
    OP_PIXEL_SHADER,
    OP_BLOCK_DATA,
    OP_CONSTANTS,
    OP_SAMPLER,
    OP_TEXTURE,
};

// begin moves to recording and a successful finish to closed; releaseCommands, or a finish that
// drops an overflowed list, goes back to idle. replay accepts only the closed state.
enum State : uint32_t {
    STATE_IDLE = 0,
    STATE_RECORDING = 1,
    STATE_CLOSED = 2,
};

// Next multiple of 8: 13 becomes 20 & ~7 = 16, while 16 stays 16.
uint32_t roundUp8(uint32_t bytes)
{
    return (bytes + 7u) & ~7u;
}

} // namespace

// One layout serves every op, so what a slot means is settled by the recording method and the
// matching case in replay; change the two together.
struct QeGfxDeferredContextDX11::Call {
    uint32_t op;
    uint32_t extra; // bytes of data after the record, rounded to 8
    // Signed arguments are stored as their bit pattern and cast back in replay, so a base vertex
    // of -1 is held as 0xFFFFFFFF and comes out as -1.
    uint32_t u[6];
    float f[2];
    // A bare pointer: recording takes no reference, so the object has to stay alive until the list
    // has been replayed.
    const void* object;
};

QeGfxDeferredContextDX11::QeGfxDeferredContextDX11(uint8_t* memory, uint32_t bytes)
    : statistics(), commands(memory), capacity(bytes), used(0), state(STATE_IDLE), overflowed(false)
{
}

// Appends a zeroed record and moves used past it and its data, which the caller then fills in. A
// null result means nothing was appended.
QeGfxDeferredContextDX11::Call* QeGfxDeferredContextDX11::record(uint32_t op, uint32_t extra)
{
    // Summed in 64 bits so the capacity test cannot be defeated by wrap-around. With 8-byte
    // pointers a Call is 48 bytes, so one constant register (16 bytes) needs 64.
    const uint64_t need = roundUp8(sizeof(Call)) + uint64_t(roundUp8(extra));
    // Overflow sticks: once one call fails to fit, later and smaller ones are refused too, so the
    // list never continues past a gap.
    if (overflowed || commands == nullptr || used + need > capacity) {
        overflowed = true;
        return nullptr;
    }
    Call* call = reinterpret_cast<Call*>(commands + used);
    // Slots an op does not use read as zero or null, even where an earlier list left bytes in the
    // same memory.
    memset(call, 0, sizeof(Call));
    call->op = op;
    // Stored already rounded, because replay adds it as it is to reach the next record.
    call->extra = roundUp8(extra);
    used += uint32_t(need);
    return call;
}

// Starts a new list over whatever the memory held and clears an earlier overflow.
void QeGfxDeferredContextDX11::begin(QeGfxRenderTargetSetup* setup)
{
    used = 0;
    overflowed = false;
    state = STATE_RECORDING;
    // Always the first record, so replay resets the device and binds the targets before any other
    // call. If even this does not fit, finish reports it.
    if (Call* call = record(OP_BEGIN, 0))
        call->object = setup;
}

// Most recording methods cannot report a full list, so the overflow surfaces here. The whole list
// is dropped, since replaying part of it would draw with calls missing.
QEerrno QeGfxDeferredContextDX11::finish()
{
    // Tested before the overflow flag, which record also sets when there is no memory; the caller
    // thus gets QE_EFAULT rather than QE_ENOMEM.
    if (commands == nullptr)
        return qeSetErrno(QE_EFAULT);
    if (overflowed) {
        qeTrace("[QeGfxDeferredContext] command list past its %u bytes; dropped\n", capacity);
        used = 0;
        state = STATE_IDLE;
        return qeSetErrno(QE_ENOMEM);
    }
    state = STATE_CLOSED;
    return QE_OK;
}

// Only the bookkeeping is reset; the memory stays with the context for the next begin.
void QeGfxDeferredContextDX11::releaseCommands()
{
    used = 0;
    overflowed = false;
    state = STATE_IDLE;
}

void QeGfxDeferredContextDX11::resetState()
{
    record(OP_RESET, 0);
}

void QeGfxDeferredContextDX11::clear(uint32_t flags, uint32_t packedColour, float depth, uint32_t stencil)
{
    if (Call* call = record(OP_CLEAR, 0)) {
        call->u[0] = flags;
        call->u[1] = packedColour;
        call->u[2] = stencil;
        call->f[0] = depth;
    }
}

// Shared by the four draw methods. An instance count of 0 stands for a draw without instancing and
// is handed to issueDraw unchanged.
void QeGfxDeferredContextDX11::recordDraw(bool indexed, uint32_t start, uint32_t primitiveCount, int32_t baseVertex,
                                          uint32_t instances)
{
    Call* call = record(OP_DRAW, 0);
    // Leaves before the counters, so a draw that did not fit is not counted.
    if (call == nullptr)
        return;
    call->u[0] = indexed ? 1 : 0;
    call->u[1] = start;
    call->u[2] = primitiveCount;
    call->u[3] = uint32_t(baseVertex);
    call->u[4] = instances;
    statistics.drawCalls += 1;
    // 100 primitives with 3 instances add 300; without instancing (0) they add 100.
    statistics.primitives += primitiveCount * (instances != 0 ? instances : 1);
}

void QeGfxDeferredContextDX11::draw(uint32_t startVertex, uint32_t primitiveCount)
{
    recordDraw(false, startVertex, primitiveCount, 0, 0);
}

void QeGfxDeferredContextDX11::drawIndexed(uint32_t startIndex, uint32_t primitiveCount, int32_t baseVertex)
{
    recordDraw(true, startIndex, primitiveCount, baseVertex, 0);
}

void QeGfxDeferredContextDX11::drawInstanced(uint32_t startVertex, uint32_t primitiveCount, uint32_t instanceCount)
{
    recordDraw(false, startVertex, primitiveCount, 0, instanceCount);
}

void QeGfxDeferredContextDX11::drawIndexedInstanced(uint32_t startIndex, uint32_t primitiveCount, int32_t baseVertex,
                                                    uint32_t instanceCount)
{
    recordDraw(true, startIndex, primitiveCount, baseVertex, instanceCount);
}

// Only a null buffer is refused here. A full list still returns QE_OK and shows up in finish,
// unlike the constant setters, which return QE_ENOMEM at once.
QEerrno QeGfxDeferredContextDX11::setVertexBuffer(QeGfxVertexStream stream)
{
    if (stream.buffer == nullptr)
        return qeSetErrno(QE_EINVAL);
    if (Call* call = record(OP_VERTEX_BUFFER, 0)) {
        call->u[0] = stream.slot;
        call->u[1] = stream.stride;
        call->u[2] = stream.offset;
        call->object = stream.buffer;
    }
    return QE_OK;
}

QEerrno QeGfxDeferredContextDX11::setIndexBuffer(QeGfxIndexBuffer* buffer)
{
    if (buffer == nullptr)
        return qeSetErrno(QE_EINVAL);
    if (Call* call = record(OP_INDEX_BUFFER, 0))
        call->object = buffer;
    return QE_OK;
}

void QeGfxDeferredContextDX11::setPrimitiveType(uint32_t type)
{
    if (Call* call = record(OP_PRIMITIVE, 0))
        call->u[0] = type;
}

// A null state is recorded like any other and reaches the device as null; the same holds for the
// blend, depth-stencil, shader, sampler and texture setters.
void QeGfxDeferredContextDX11::setRasteriserState(QeGfxRasteriserState* rasteriser)
{
    if (Call* call = record(OP_RASTERISER, 0))
        call->object = rasteriser;
}

void QeGfxDeferredContextDX11::setViewport(int32_t x, int32_t y, int32_t width, int32_t height, float minDepth, float maxDepth)
{
    if (Call* call = record(OP_VIEWPORT, 0)) {
        call->u[0] = uint32_t(x);
        call->u[1] = uint32_t(y);
        call->u[2] = uint32_t(width);
        call->u[3] = uint32_t(height);
        call->f[0] = minDepth;
        call->f[1] = maxDepth;
    }
}

void QeGfxDeferredContextDX11::setScissorRect(int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    if (Call* call = record(OP_SCISSOR, 0)) {
        call->u[0] = uint32_t(left);
        call->u[1] = uint32_t(top);
        call->u[2] = uint32_t(right);
        call->u[3] = uint32_t(bottom);
    }
}

void QeGfxDeferredContextDX11::setBlendState(QeGfxBlendState* blend, uint32_t packedBlendFactor)
{
    if (Call* call = record(OP_BLEND, 0)) {
        call->u[0] = packedBlendFactor;
        call->object = blend;
    }
}

void QeGfxDeferredContextDX11::setDepthStencilState(QeGfxDepthStencilState* depthStencil, uint32_t stencilRef)
{
    if (Call* call = record(OP_DEPTH_STENCIL, 0)) {
        call->u[0] = stencilRef;
        call->object = depthStencil;
    }
}

void QeGfxDeferredContextDX11::setVertexShader(QeGfxBoundVertexShader* shader)
{
    if (Call* call = record(OP_VERTEX_SHADER, 0))
        call->object = shader;
}

void QeGfxDeferredContextDX11::setPixelShader(QeGfxPixelShader* shader)
{
    if (Call* call = record(OP_PIXEL_SHADER, 0))
        call->object = shader;
}

QEerrno QeGfxDeferredContextDX11::setStageConstantBlockData(QeGfxStage stage, QeGfxConstantBlock* block, const void* data)
{
    if (block == nullptr || data == nullptr)
        return qeSetErrno(QE_EINVAL);
    // The block decides the size, at 16 bytes per float4 register: a block of 4 registers copies
    // 64 bytes, so data must hold at least that many.
    const uint32_t bytes = block->getRegisterCount() * 16;
    Call* call = record(OP_BLOCK_DATA, bytes);
    if (call == nullptr)
        return qeSetErrno(QE_ENOMEM);
    call->u[0] = stage;
    call->object = block;
    memcpy(call + 1, data, bytes); // the caller may reuse its data once the call returns
    return QE_OK;
}

QEerrno QeGfxDeferredContextDX11::setStageConstants(QeGfxStage stage, uint32_t start, const float* data, uint32_t count)
{
    // The 64-bit sum keeps a huge start from wrapping: 0xFFFFFFFF + 2 would be 1 in 32 bits and
    // pass. Null data is accepted only with a count of 0.
    if (uint64_t(start) + count > QE_GFX_CONSTANT_REGISTERS || (data == nullptr && count != 0))
        return qeSetErrno(QE_EINVAL);
    Call* call = record(OP_CONSTANTS, count * 16);
    if (call == nullptr)
        return qeSetErrno(QE_ENOMEM);
    call->u[0] = stage;
    call->u[1] = start;
    call->u[2] = count;
    if (count != 0)
        memcpy(call + 1, data, size_t(count) * 16);
    return QE_OK;
}

void QeGfxDeferredContextDX11::setStageSampler(QeGfxStage stage, uint32_t slot, QeGfxSamplerState* sampler)
{
    if (Call* call = record(OP_SAMPLER, 0)) {
        call->u[0] = stage;
        call->u[1] = slot;
        call->object = sampler;
    }
}

void QeGfxDeferredContextDX11::setStageTexture(QeGfxStage stage, uint32_t slot, const QeGfxObject* object)
{
    if (Call* call = record(OP_TEXTURE, 0)) {
        call->u[0] = stage;
        call->u[1] = slot;
        call->object = object;
    }
}

// Walks the records in order and issues each on the device. The list is left unchanged and closed,
// so going back to idle takes a separate releaseCommands. Results of the device calls are not
// checked, and one that fails does not stop the rest.
QEerrno QeGfxDeferredContextDX11::replay(QeGfxDX11& device) const
{
    if (state != STATE_CLOSED)
        return qeSetErrno(QE_EINVAL);
    uint32_t offset = 0;
    while (offset < used) {
        const Call* call = reinterpret_cast<const Call*>(commands + offset);
        // Holds constants only for the two constant ops; for the others it already points past the
        // record and must not be read.
        const void* data = call + 1;
        // Same step as in record: with 8-byte pointers, a record carrying 64 bytes of constants
        // advances by 48 + 64 = 112.
        offset += roundUp8(sizeof(Call)) + call->extra;
        void* object = const_cast<void*>(call->object); // recorded from the caller's non-const pointers
        // Read for every op but meaningful only for the constant, sampler and texture ops;
        // elsewhere u[0] holds something else and stage goes unused.
        const QeGfxStage stage = QeGfxStage(call->u[0]);
        switch (call->op) {
        case OP_BEGIN:
            device.resetState();
            // Cast back first to the base type begin stored, then down to the DX11 class; going
            // straight from void* could give a wrong address if the two differ.
            device.bindSetup(static_cast<QeGfxRenderTargetSetupDX11*>(static_cast<QeGfxRenderTargetSetup*>(object)));
            break;
        case OP_RESET:
            device.resetState();
            break;
        case OP_CLEAR:
            device.clear(call->u[0], call->u[1], call->f[0], call->u[2]);
            break;
        case OP_DRAW:
            device.issueDraw(call->u[0] != 0, call->u[1], call->u[2], int32_t(call->u[3]), call->u[4]);
            break;
        case OP_VERTEX_BUFFER:
            // Follows the field order of QeGfxVertexStream: slot, buffer, stride, offset.
            device.setVertexBuffer({call->u[0], static_cast<QeGfxVertexBuffer*>(object), call->u[1], call->u[2]});
            break;
        case OP_INDEX_BUFFER:
            device.setIndexBuffer(static_cast<QeGfxIndexBuffer*>(object));
            break;
        case OP_PRIMITIVE:
            device.setPrimitiveType(call->u[0]);
            break;
        case OP_RASTERISER:
            device.setRasteriserState(static_cast<QeGfxRasteriserState*>(object));
            break;
        case OP_VIEWPORT:
            device.setViewport(int32_t(call->u[0]), int32_t(call->u[1]), int32_t(call->u[2]), int32_t(call->u[3]),
                               call->f[0], call->f[1]);
            break;
        case OP_SCISSOR:
            device.setScissorRect(int32_t(call->u[0]), int32_t(call->u[1]), int32_t(call->u[2]), int32_t(call->u[3]));
            break;
        case OP_BLEND:
            device.setBlendState(static_cast<QeGfxBlendState*>(object), call->u[0]);
            break;
        case OP_DEPTH_STENCIL:
            device.setDepthStencilState(static_cast<QeGfxDepthStencilState*>(object), call->u[0]);
            break;
        case OP_VERTEX_SHADER:
            device.setVertexShader(static_cast<QeGfxBoundVertexShader*>(object));
            break;
        case OP_PIXEL_SHADER:
            device.setPixelShader(static_cast<QeGfxPixelShader*>(object));
            break;
        case OP_BLOCK_DATA:
            device.setStageConstantBlockData(stage, static_cast<QeGfxConstantBlock*>(object), data);
            break;
        case OP_CONSTANTS:
            device.setStageConstants(stage, call->u[1], static_cast<const float*>(data), call->u[2]);
            break;
        case OP_SAMPLER:
            device.setStageSampler(stage, call->u[1], static_cast<QeGfxSamplerState*>(object));
            break;
        case OP_TEXTURE:
            device.setStageTexture(stage, call->u[1], static_cast<const QeGfxObject*>(object));
            break;
        // Stops at an unknown op; the calls already issued stay in effect on the device.
        default:
            QE_ASSERT(false);
            return qeSetErrno(QE_EINVAL);
        }
    }
    return QE_OK;
}

} // namespace qevo
