// The device's frame: pools, the immediate context's state machine ("$Globals" shadows with
// lazy upload, primitive counts, clears, statistics), target set-up binding and deferred
// context execution. Resource creation, mapping and copies are in QeGfxDX11Resources.cpp.
#include "renderer/device/gfx/QeGfxDX11.h"

#include "base/core/QeConfig.h"
#include "base/core/QeTrace.h"
#include "base/core/memory/QeFixedBlockPool.h"
#include "base/core/text/QeStringUtil.h"
#include "renderer/device/gfx/QeGfxBackend.h"
#include "renderer/device/gfx/QeGfxDX11Internal.h"
#include "renderer/device/gfx/QeGfxResourceStatistics.h"
#include "renderer/device/gfx/QeGfxDeferredContext.h"
#include "renderer/device/gfx/QeGfxObjectsDX11.h"

#include <cstring>

namespace qevo {

// The last argument points at the parent's type info, so the kinds form a chain: QeGfxDX11 to
// QeGfx to QeGfxContext. A class inserted between them has to be linked in here as well.
const QeObjectTypeInfo QeGfx::typeInfo("Gfx", "QeGfx", &QeGfxContext::typeInfo);
const QeObjectTypeInfo* QeGfx::getTypeInfo() const
{
    return &typeInfo;
}
const QeObjectTypeInfo QeGfxDX11::typeInfo("GfxDX11", "QeGfxDX11", &QeGfx::typeInfo);
const QeObjectTypeInfo* QeGfxDX11::getTypeInfo() const
{
    return &typeInfo;
}

namespace {

// One row per object kind: the name used in reports, the configuration key for the number of
// blocks, and the bytes of one block.
struct PoolEntry {
    const char* name;
    const char* setting;
    uint32_t blockSize;
};

// A pool number indexes this table and the pools array alike, so the rows must stay in the order
// of the pool numbers. Block sizes are those of the concrete DX11 classes, because these are what
// gets constructed in the blocks. Both back-buffer rows name the same setting, which is why there
// are 34 rows but 33 settings.
const PoolEntry poolTable[QE_GFX_POOL_COUNT] = {
    {"QeGfxTexture1D", "Renderer.Gfx.maxTexture1D", sizeof(QeGfxTexture1DDX11)},
    {"QeGfxTexture2D", "Renderer.Gfx.maxTexture2D", sizeof(QeGfxTexture2DDX11)},
    {"QeGfxTexture3D", "Renderer.Gfx.maxTexture3D", sizeof(QeGfxTexture3DDX11)},
    {"QeGfxTextureCube", "Renderer.Gfx.maxTextureCube", sizeof(QeGfxTextureCubeDX11)},
    {"QeGfxCPUTexture2D", "Renderer.Gfx.maxCPUTexture2D", sizeof(QeGfxCPUTexture2DDX11)},
    {"QeGfxRenderTarget2D", "Renderer.Gfx.maxRenderTarget2D", sizeof(QeGfxRenderTarget2DDX11)},
    {"QeGfxRenderTarget3D", "Renderer.Gfx.maxRenderTarget3D", sizeof(QeGfxRenderTarget3DDX11)},
    {"QeGfxRenderTargetDepth", "Renderer.Gfx.maxRenderTargetDepth", sizeof(QeGfxRenderTargetDepthDX11)},
    {"QeGfxRenderTargetCube", "Renderer.Gfx.maxRenderTargetCube", sizeof(QeGfxRenderTargetCubeDX11)},
    {"QeGfxDepthStencilTarget", "Renderer.Gfx.maxDepthStencilTarget", sizeof(QeGfxDepthStencilTargetDX11)},
    {"QeGfxMSAARenderTarget", "Renderer.Gfx.maxMSAARenderTarget", sizeof(QeGfxMSAARenderTargetDX11)},
    {"QeGfxMSAADepthStencilTarget", "Renderer.Gfx.maxMSAADepthStencilTarget", sizeof(QeGfxMSAADepthStencilTargetDX11)},
    {"QeGfxBackbuffer", "Renderer.Gfx.maxBackBuffer", sizeof(QeGfxBackBufferDX11)},
    {"QeGfxVirtualBackbuffer", "Renderer.Gfx.maxBackBuffer", sizeof(QeGfxBackBufferDX11)},
    {"QeGfxRenderTargetSetup", "Renderer.Gfx.maxRenderTargetSetup", sizeof(QeGfxRenderTargetSetupDX11)},
    {"QeGfxVertexLayout", "Renderer.Gfx.maxVertexLayout", sizeof(QeGfxVertexLayoutDX11)},
    {"QeGfxVertexBuffer", "Renderer.Gfx.maxVertexBuffer", sizeof(QeGfxVertexBufferDX11)},
    {"QeGfxIndexBuffer", "Renderer.Gfx.maxIndexBuffer", sizeof(QeGfxIndexBufferDX11)},
    {"QeGfxVSConstantBlock", "Renderer.Gfx.maxVSConstantBlock", sizeof(QeGfxVSConstantBlockDX11)},
    {"QeGfxPSConstantBlock", "Renderer.Gfx.maxPSConstantBlock", sizeof(QeGfxPSConstantBlockDX11)},
    {"QeGfxVertexShader", "Renderer.Gfx.maxVertexShader", sizeof(QeGfxVertexShaderDX11)},
    {"QeGfxBoundVertexShader", "Renderer.Gfx.maxBoundVertexShader", sizeof(QeGfxBoundVertexShaderDX11)},
    {"QeGfxPixelShader", "Renderer.Gfx.maxPixelShader", sizeof(QeGfxPixelShaderDX11)},
    {"QeGfxSamplerState", "Renderer.Gfx.maxSamplerState", sizeof(QeGfxSamplerStateDX11)},
    {"QeGfxRasterState", "Renderer.Gfx.maxRasterState", sizeof(QeGfxRasteriserStateDX11)},
    {"QeGfxBlendState", "Renderer.Gfx.maxBlendState", sizeof(QeGfxBlendStateDX11)},
    {"QeGfxDepthStencilState", "Renderer.Gfx.maxDepthStencilState", sizeof(QeGfxDepthStencilStateDX11)},
    {"QeGfxMappedTexture1D", "Renderer.Gfx.maxMappedTexture1D", sizeof(QeGfxMappedTexture1DDX11)},
    {"QeGfxMappedTexture2D", "Renderer.Gfx.maxMappedTexture2D", sizeof(QeGfxMappedTexture2DDX11)},
    {"QeGfxMappedTexture3D", "Renderer.Gfx.maxMappedTexture3D", sizeof(QeGfxMappedTexture3DDX11)},
    {"QeGfxMappedTextureCube", "Renderer.Gfx.maxMappedTextureCube", sizeof(QeGfxMappedTextureCubeDX11)},
    {"QeGfxMappedCPUTexture2D", "Renderer.Gfx.maxMappedCPUTexture2D", sizeof(QeGfxMappedCPUTexture2DDX11)},
    {"QeGfxMappedVertexBuffer", "Renderer.Gfx.maxMappedVertexBuffer", sizeof(QeGfxMappedVertexBufferDX11)},
    {"QeGfxMappedIndexBuffer", "Renderer.Gfx.maxMappedIndexBuffer", sizeof(QeGfxMappedIndexBufferDX11)},
};

// The two back-buffer pools share one setting, so pools after them read the setting before.
uint32_t settingOfPool(uint32_t pool)
{
    // Rows up to the real back buffer, row 12, map to themselves. The virtual back buffer, row 13,
    // falls back to setting 12, row 14 reads setting 13, and the last row, 33, reads setting 32,
    // the end of poolSizes.
    return pool <= QE_GFX_POOL_BACK_BUFFER ? pool : pool - 1;
}

float clampUnit(float value)
{
    // The first test is written as a negation because comparisons with NaN are false; asking value
    // <= 0 instead would let NaN through to the viewport.
    return !(value > 0.0f) ? 0.0f : value > 1.0f ? 1.0f : value; // NaN gives 0
}

} // namespace

uint32_t qeGfxNormalisePrimitiveType(uint32_t type)
{
    // Zero and anything above 4 become 5, so code that stores the result holds only 1 to 5.
    return type >= 1 && type <= 4 ? type : QE_GFX_PRIMITIVE_TRIANGLE_STRIP;
}

// Lists use separate vertices for each primitive, while strips share them. Ten primitives need 10
// vertices as points, 20 as a line list, 11 as a line strip, 30 as a triangle list and 12 as a
// triangle strip.
uint32_t qeGfxVertexCount(uint32_t primitiveType, uint32_t primitives)
{
    switch (primitiveType) {
    case 1:
        return primitives;
    case 2:
        return 2 * primitives;
    case 3:
        return primitives + 1;
    case 4:
        return 3 * primitives;
    default:
        return primitives + 2;
    }
}

void qeGfxDefaultDeviceDesc(QeGfxDeviceDesc* desc)
{
    // Zeroing first leaves the window, both resize callbacks with their user words, fullscreen and
    // aspectCorrection empty; only fields with another default are set below.
    memset(desc, 0, sizeof(*desc));
    for (uint32_t& size : desc->poolSizes)
        size = 16;
    desc->width = 1280;
    desc->height = 720;
    desc->targetAspect = 16.0f / 9.0f;
    desc->presentInterval = 1;
    desc->backBufferFormat = QE_GFX_FORMAT_B8G8R8A8_UNORM;
}

void qeGfxReadPoolSettings(const QeConfig& config, QeGfxDeviceDesc* desc)
{
    for (uint32_t pool = 0; pool < QE_GFX_POOL_COUNT; ++pool) {
        // The virtual back buffer has no setting of its own. Its row would read the same key into
        // the same element as the real back buffer, so it is skipped.
        if (pool != QE_GFX_POOL_VIRTUAL_BACK_BUFFER)
            config.getSize(poolTable[pool].setting, &desc->poolSizes[settingOfPool(pool)], 16);
    }
}

const char* qeGfxPoolName(uint32_t pool)
{
    return pool < QE_GFX_POOL_COUNT ? poolTable[pool].name : "";
}

// Builds in dependency order: pools, the back buffer from its pool, a clean state, then the
// presentation objects. A failure in the first two steps records createError and returns early,
// leaving later members null or zero. The destructor still runs on such a device, so it tests what
// it releases.
QeGfxDX11::QeGfxDX11(QeIAllocPool& deviceAllocator, QeGfxBackend& deviceBackend, const QeGfxDeviceDesc& desc)
    : allocator(&deviceAllocator), backend(&deviceBackend), createError(QE_OK), pools(), backBuffer(nullptr),
      backBufferFormat(desc.backBufferFormat), presentInterval(desc.presentInterval), openSetup(nullptr),
      currentSetup(nullptr), virtualBackBuffer(nullptr), virtualTarget(nullptr), backBufferSetup(nullptr),
      aspectCorrectionActive(false), virtualWidth(1), virtualHeight(1), targetAspect(desc.targetAspect), correction(0.0f),
      scaleBias{1.0f, 1.0f, 0.0f, 0.0f}, fullscreen(desc.fullscreen != 0), scaleBiasBlock(nullptr), copyVertexShader(nullptr),
      copyPixelShader(nullptr), copySampler(0), preResize(desc.preResize), postResize(desc.postResize),
      preResizeUser(desc.preResizeUser), postResizeUser(desc.postResizeUser), displayModes(deviceAllocator), targets(deviceAllocator),
      setups(deviceAllocator), vsBlocks(deviceAllocator), psBlocks(deviceAllocator),
      primitiveType(QE_GFX_PRIMITIVE_TRIANGLE_LIST), globals(), statistics(), targetListener(nullptr),
      featureLevel(0xb000), deferredCommandBytes(256 * 1024), brightness(0)
{
    // Pools are made in table order, so if memory runs out at one of them, it and those after it
    // stay null. The destructor and reportPoolUsage rely on null meaning never built.
    for (uint32_t pool = 0; pool < QE_GFX_POOL_COUNT; ++pool) {
        void* memory = allocator->allocate(sizeof(QeFixedBlockPool), alignof(QeFixedBlockPool));
        if (memory == nullptr) {
            createError = qeSetErrno(QE_ENOMEM);
            return;
        }
        const PoolEntry& entry = poolTable[pool];
        // The pool object is constructed in memory from the allocator, so the destructor has to
        // call ~QeFixedBlockPool itself before giving that memory back.
        pools[pool] = new (memory) QeFixedBlockPool(*allocator, entry.blockSize, desc.poolSizes[settingOfPool(pool)],
                                                    QeAllocDesc(entry.name));
    }
    QeGfxBackBufferDX11* buffer = newObject<QeGfxBackBufferDX11>(QE_GFX_POOL_BACK_BUFFER);
    if (buffer == nullptr) {
        createError = qeSetErrno(QE_ENOMEM);
        return;
    }
    // Stored before the native texture is requested, so that the destructor returns the object to
    // its pool even when the backend refuses the texture.
    backBuffer = buffer;
    buffer->format = desc.backBufferFormat;
    buffer->width = desc.width;
    buffer->height = desc.height;
    if (backend->createBackBuffer(desc.width, desc.height, desc.backBufferFormat, &buffer->texture) != QE_OK) {
        createError = qeSetErrno(QE_EFAULT);
        return;
    }
    // Deferred contexts are our own command lists, never the driver's.
    qeTrace("[QeGfxDX11] featureThreading.DriverCommandLists = %s\n", "False");
    // The members already start out zeroed; this call brings the backend to the same starting
    // state before the presentation objects are made.
    resetState();
    createPresentation(desc);
}

// Takes things down against the order of construction. Presentation objects and the back buffer go
// first because they live in pool blocks, and the pools go last.
QeGfxDX11::~QeGfxDX11()
{
    destroyPresentation();
    if (backBuffer != nullptr) {
        QeGfxBackBufferDX11* buffer = static_cast<QeGfxBackBufferDX11*>(backBuffer);
        backend->release(buffer->texture);
        deleteObject(QE_GFX_POOL_BACK_BUFFER, buffer);
    }
    // A null first pool means that construction stopped before anything was built, so there is no
    // state to reset.
    if (pools[0] != nullptr)
        resetState();
    if (resourceStatistics != nullptr) {
        resourceStatistics->~QeGfxResourceStatistics();
        allocator->deallocate(resourceStatistics);
        resourceStatistics = nullptr;
    }
    for (QeFixedBlockPool*& pool : pools) {
        if (pool != nullptr) {
            pool->~QeFixedBlockPool();
            allocator->deallocate(pool);
            pool = nullptr;
        }
    }
}

// Context operations of the immediate context.

void QeGfxDX11::resetState()
{
    // Backend and mirror are cleared together. If only the backend were reset, a later draw could
    // upload into a constant buffer recorded before the reset, and clear could use views that are
    // no longer bound. openSetup is left alone, which executeDeferredContext relies on.
    backend->resetState();
    memset(globals, 0, sizeof(globals));
    primitiveType = QE_GFX_PRIMITIVE_TRIANGLE_LIST;
    currentSetup = nullptr; // no views stay bound
}

void QeGfxDX11::clear(uint32_t flags, uint32_t packedColour, float depth, uint32_t stencil)
{
    // Clears act on the views of the set-up bound last, even after endRenderTargetSetup, since
    // closing leaves currentSetup in place. With none current there is nothing to clear.
    if (currentSetup == nullptr || frameUnseen)
        return;
    float rgba[4];
    qeGfxUnpackColour(packedColour, rgba);
    // Bits for absent targets are ignored, so a caller may pass 0xF for a set-up with a single
    // colour target.
    for (uint32_t i = 0; i < 4; ++i) {
        if ((flags & (1u << i)) != 0 && currentSetup->colourViews[i] != 0)
            backend->clearColour(currentSetup->colourViews[i], rgba);
    }
    // Flags 0x21 clear colour target 0 and, as (0x21 >> 4) & 3 is 2, stencil only; 0x31 gives 3,
    // depth and stencil together.
    const uint32_t depthFlags = (flags >> 4) & 3;
    if (currentSetup->depthView != 0 && depthFlags != 0)
        backend->clearDepthStencil(currentSetup->depthView, depthFlags, depth, uint8_t(stencil));
}

// Sends a stage's shadow to the buffer of its shader just before a draw, so many setStageConstants
// calls between two draws cost one write.
void QeGfxDX11::uploadGlobals(QeGfxStage stage)
{
    GlobalsState& state = globals[stage];
    // While no shader has supplied a buffer the dirty flag stays set, and the values wait in the
    // shadow.
    if (!state.dirty || state.buffer == 0 || state.size == 0)
        return;
    // Cleared before the write, so a failed write is not repeated at each following draw; the next
    // change of constants or shader marks the stage dirty again.
    state.dirty = false;
    // A "$Globals" larger than the shadow uploads what the shadow holds; never read past it.
    const uint32_t bytes = state.size < sizeof(state.shadow) ? state.size : uint32_t(sizeof(state.shadow));
    if (backend->writeBuffer(state.buffer, state.shadow, bytes, true) != QE_OK)
        return; // a failed upload is skipped; the draw goes ahead
    // This is where a "$Globals" buffer gets bound, as bindConstantTable merely records it. A
    // shader change sets dirty, so its buffer reaches the slot at the next drawn draw call.
    backend->setConstantBuffer(stage, state.slot, state.buffer);
}

// Common end of the four draw calls. Plain draws pass 0 instances, and the statistics count them
// as a single copy.
void QeGfxDX11::issueDraw(bool indexed, uint32_t start, uint32_t primitiveCount, int32_t baseVertex, uint32_t instances)
{
    // An unseen frame leaves the changed globals dirty: the next drawn frame uploads them.
    if (!frameUnseen) {
        uploadGlobals(QE_GFX_STAGE_VERTEX);
        uploadGlobals(QE_GFX_STAGE_PIXEL);
        // Callers count primitives but the backend takes vertices or indices, so the count depends
        // on the primitive type in force now, not on the one set when the buffers were bound.
        const uint32_t count = qeGfxVertexCount(primitiveType, primitiveCount);
        if (indexed)
            backend->drawIndexed(primitiveType, count, start, baseVertex, instances);
        else
            backend->draw(primitiveType, count, start, instances);
    }
    // Counted for unseen frames too, so the figures describe what was submitted. Ten primitives in
    // 3 instances add 1 draw call and 30 primitives.
    statistics.drawCalls += 1;
    statistics.primitives += primitiveCount * (instances != 0 ? instances : 1);
}

void QeGfxDX11::draw(uint32_t startVertex, uint32_t primitiveCount)
{
    issueDraw(false, startVertex, primitiveCount, 0, 0);
}

void QeGfxDX11::drawIndexed(uint32_t startIndex, uint32_t primitiveCount, int32_t baseVertex)
{
    issueDraw(true, startIndex, primitiveCount, baseVertex, 0);
}

void QeGfxDX11::drawInstanced(uint32_t startVertex, uint32_t primitiveCount, uint32_t instanceCount)
{
    issueDraw(false, startVertex, primitiveCount, 0, instanceCount);
}

void QeGfxDX11::drawIndexedInstanced(uint32_t startIndex, uint32_t primitiveCount, int32_t baseVertex, uint32_t instanceCount)
{
    issueDraw(true, startIndex, primitiveCount, baseVertex, instanceCount);
}

QEerrno QeGfxDX11::setVertexBuffer(QeGfxVertexStream stream)
{
    // Unlike the state, sampler and shader setters, where null unbinds, a null buffer is refused
    // and the earlier binding stays.
    if (stream.buffer == nullptr)
        return qeSetErrno(QE_EINVAL);
    backend->setVertexBuffer(stream.slot, static_cast<QeGfxVertexBufferDX11*>(stream.buffer)->buffer, stream.stride,
                             stream.offset);
    return QE_OK;
}

QEerrno QeGfxDX11::setIndexBuffer(QeGfxIndexBuffer* buffer)
{
    if (buffer == nullptr)
        return qeSetErrno(QE_EINVAL);
    QeGfxIndexBufferDX11* native = static_cast<QeGfxIndexBufferDX11*>(buffer);
    backend->setIndexBuffer(native->buffer, native->desc.indexSize == 1);
    return QE_OK;
}

void QeGfxDX11::setPrimitiveType(uint32_t type)
{
    // resetState puts this back to triangle lists, so a strip type has to be set again after every
    // reset.
    primitiveType = qeGfxNormalisePrimitiveType(type); // the backend takes it with each draw
}

void QeGfxDX11::setRasteriserState(QeGfxRasteriserState* state)
{
    backend->setRasteriser(state != nullptr ? static_cast<QeGfxRasteriserStateDX11*>(state)->state : 0);
}

void QeGfxDX11::setViewport(int32_t x, int32_t y, int32_t width, int32_t height, float minDepth, float maxDepth)
{
    backend->setViewport(float(x), float(y), float(width), float(height), clampUnit(minDepth), clampUnit(maxDepth));
}

void QeGfxDX11::setScissorRect(int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    backend->setScissor(left, top, right, bottom);
}

void QeGfxDX11::setBlendState(QeGfxBlendState* state, uint32_t packedBlendFactor)
{
    float factor[4];
    qeGfxUnpackColour(packedBlendFactor, factor);
    backend->setBlend(state != nullptr ? static_cast<QeGfxBlendStateDX11*>(state)->state : 0, factor, 0xFFFFFFFFu);
}

void QeGfxDX11::setDepthStencilState(QeGfxDepthStencilState* state, uint32_t stencilRef)
{
    backend->setDepthStencil(state != nullptr ? static_cast<QeGfxDepthStencilStateDX11*>(state)->state : 0, stencilRef);
}

// Runs through the constant buffers a shader declares. Entries with a globalsSize hand their
// buffer to the stage's shadow for lazy upload; the others hold constant blocks and are bound at
// once, their contents being written separately by setStageConstantBlockData. An entry with
// neither is skipped.
void QeGfxDX11::bindConstantTable(QeGfxStage stage, const QeGfxConstantBindingDX11* table, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i) {
        const QeGfxConstantBindingDX11& entry = table[i];
        if (entry.globalsSize != 0) {
            // The shadow is kept, so values set before the shader reach its buffer at the next draw.
            GlobalsState& state = globals[stage];
            state.buffer = entry.buffer;
            state.size = entry.globalsSize;
            state.slot = entry.bindSlot;
            // A new buffer has not received the shadow yet, so it must be uploaded even if no
            // constant changed since the last draw.
            state.dirty = true;
        } else if (entry.buffer != 0) {
            backend->setConstantBuffer(stage, entry.bindSlot, entry.buffer);
        }
    }
}

void QeGfxDX11::setVertexShader(QeGfxBoundVertexShader* shader)
{
    // Unbinds layout and shader together. The stage's shadow and recorded buffer are kept; only
    // resetState clears them.
    if (shader == nullptr) {
        backend->setInputLayout(0);
        backend->setShader(QE_GFX_STAGE_VERTEX, 0);
        return;
    }
    // Shader and layout are read through the bound object at this moment, so both must still exist
    // whenever it is set.
    QeGfxBoundVertexShaderDX11* bound = static_cast<QeGfxBoundVertexShaderDX11*>(shader);
    QeGfxVertexShaderDX11* vs = static_cast<QeGfxVertexShaderDX11*>(bound->shader);
    backend->setInputLayout(static_cast<QeGfxVertexLayoutDX11*>(bound->layout)->layout);
    backend->setShader(QE_GFX_STAGE_VERTEX, vs->shader);
    bindConstantTable(QE_GFX_STAGE_VERTEX, vs->bindings, vs->bindingCount);
}

void QeGfxDX11::setPixelShader(QeGfxPixelShader* shader)
{
    if (shader == nullptr) {
        backend->setShader(QE_GFX_STAGE_PIXEL, 0);
        return;
    }
    QeGfxPixelShaderDX11* ps = static_cast<QeGfxPixelShaderDX11*>(shader);
    backend->setShader(QE_GFX_STAGE_PIXEL, ps->shader);
    bindConstantTable(QE_GFX_STAGE_PIXEL, ps->bindings, ps->bindingCount);
}

QEerrno QeGfxDX11::setStageConstantBlockData(QeGfxStage stage, QeGfxConstantBlock* block, const void* data)
{
    (void)stage; // a block's buffer is bound by the shaders that use it
    if (block == nullptr || data == nullptr)
        return qeSetErrno(QE_EINVAL);
    const QeGfxHandle buffer = qeGfxConstantBlockBuffer(block);
    // Each register is 16 bytes, four floats, so a block of 5 registers reads 80 bytes from data.
    // The caller has to supply the whole block, as there is no partial update.
    const uint32_t bytes = block->getRegisterCount() * 16;
    // Written immediately rather than at the next draw, and in unseen frames as well.
    if (backend->writeBuffer(buffer, data, bytes, true) != QE_OK)
        return qeSetErrno(QE_ENOMEM);
    return QE_OK;
}

QEerrno QeGfxDX11::setStageConstants(QeGfxStage stage, uint32_t start, const float* data, uint32_t count)
{
    // Added in 64 bits because a 32-bit sum could wrap: start 0xFFFFFFFF with count 2 would give 1
    // and pass the test. Start 254 with count 2 is the last pair that fits.
    if (uint64_t(start) + count > QE_GFX_CONSTANT_REGISTERS || (data == nullptr && count != 0))
        return qeSetErrno(QE_EINVAL);
    GlobalsState& state = globals[stage];
    // The shadow is an array of floats, so register 10 begins at float 40, and 2 registers copy 32
    // bytes. Registers outside the range keep their earlier values and go up again with the next
    // upload.
    memcpy(state.shadow + start * 4, data, size_t(count) * 16);
    state.dirty = true;
    return QE_OK;
}

void QeGfxDX11::setStageSampler(QeGfxStage stage, uint32_t slot, QeGfxSamplerState* sampler)
{
    backend->setSampler(stage, slot, sampler != nullptr ? static_cast<QeGfxSamplerStateDX11*>(sampler)->state : 0);
}

void QeGfxDX11::setStageTexture(QeGfxStage stage, uint32_t slot, const QeGfxObject* object)
{
    backend->setTexture(stage, slot, qeGfxShaderViewOf(object));
}

// Set-ups and deferred work.

void QeGfxDX11::bindSetup(QeGfxRenderTargetSetupDX11* setup)
{
    // Binding four zero handles takes the earlier targets off the output when there is no set-up,
    // rather than leaving them bound.
    static const QeGfxHandle none[4] = {};
    backend->setTargets(setup != nullptr ? setup->colourViews : none, setup != nullptr ? setup->depthView : 0);
    // Without a set-up there is no size to use, so the viewport stays as it was.
    if (setup != nullptr)
        setViewport(0, 0, int32_t(setup->width), int32_t(setup->height), 0.0f, 1.0f);
    currentSetup = setup;
}

void QeGfxDX11::setRenderTargetSetup(QeGfxRenderTargetSetup* setup, bool reset)
{
    // The reset must come before the binding, because it clears currentSetup and unbinds the
    // views. The parameter is not called resetState here, as that name would hide the method.
    if (reset)
        resetState();
    bindSetup(static_cast<QeGfxRenderTargetSetupDX11*>(setup));
    // A null set-up therefore leaves none open, and executeDeferredContext and
    // endRenderTargetSetup will then find nothing to work on.
    openSetup = currentSetup;
}

void QeGfxDX11::endRenderTargetSetup()
{
    QE_ASSERT(openSetup != nullptr);
    if (openSetup == nullptr)
        return;
    // openSetup is cleared before the listener is told, so a set-up opened from within the
    // callback stays open after this method returns.
    QeGfxRenderTargetSetupDX11* closed = openSetup;
    openSetup = nullptr;
    if (targetListener != nullptr)
        targetListener->onRenderTargetSetupClosed(closed->colour, closed->depth);
}

QeGfxBackBuffer* QeGfxDX11::getBackBuffer() const
{
    // Falls back to the real back buffer when correction is on but no virtual one exists.
    return aspectCorrectionActive && virtualBackBuffer != nullptr ? virtualBackBuffer : backBuffer;
}

// Replays a recorded list into the open set-up's frame. Whatever replay returns, the statistics
// are merged, the command memory is released and the open set-up is bound again, so a context is
// used up by one call.
QEerrno QeGfxDX11::executeDeferredContext(QeGfxDeferredContext* context)
{
    // An open set-up is required because the replay changes bindings and there must be one to
    // return to afterwards.
    if (context == nullptr || openSetup == nullptr)
        return qeSetErrno(QE_EINVAL);
    QeGfxDeferredContextDX11* deferred = static_cast<QeGfxDeferredContextDX11*>(context);
    // The replay goes through this context's own operations; its draws were counted when they
    // were recorded, so the device's counters are kept and the recorded ones added instead.
    const QeGfxDrawStatistics kept = statistics;
    const QEerrno err = deferred->replay(*this);
    // With 100 draws counted before and 40 recorded, the replay may raise the counter to 140; it
    // goes back to 100 here and the recorded 40 are added once, giving 140.
    statistics = kept;
    QeGfxDrawStatistics& recorded = deferred->statistics;
    statistics.drawCalls += recorded.drawCalls;
    statistics.primitives += recorded.primitives;
    for (uint32_t i = 0; i < 5; ++i)
        statistics.counters[i] += recorded.counters[i];
    statistics.value += recorded.value;
    // Zeroed once added, so that the next execution of this context does not count the same draws
    // again.
    recorded.drawCalls = recorded.primitives = 0;
    memset(recorded.counters, 0, sizeof(recorded.counters));
    recorded.value = 0.0f;
    deferred->releaseCommands();
    QeGfxRenderTargetSetupDX11* open = openSetup;
    // Drops everything the list left behind. Only the set-up and its viewport are restored, so the
    // caller must set shaders, buffers, states and constants again before drawing.
    resetState();
    bindSetup(open);
    return err;
}

void QeGfxDX11::resetDrawStatistics()
{
    // The stage times in the same structure are left as they are; setStageTime overwrites them one
    // by one.
    statistics.drawCalls = statistics.primitives = 0;
    memset(statistics.counters, 0, sizeof(statistics.counters));
    statistics.value = 0.0f;
}

// The text is appended, so buffer must already hold a terminated string, if only an empty one.
void QeGfxDX11::reportPoolUsage(char* buffer, uint32_t size) const
{
    for (uint32_t i = 0; i < QE_GFX_POOL_COUNT; ++i) {
        QeFixedBlockPool* pool = pools[i];
        // Pools the constructor never reached have no line in the report.
        if (pool == nullptr)
            continue;
        char name[20]; // 19 characters and the terminator, as the report's column holds
        qeStringFormat(name, sizeof(name), "%s", poolTable[i].name);
        const uint32_t block = pool->getBlockSize();
        char line[128];
        // Used and total are byte figures divided by the block size, giving blocks; the last
        // column is the pool's total in bytes.
        qeStringFormat(line, sizeof(line), "  %-20s %5d %6d/%6d %6d\n", name, int(block), int(pool->getUsedBytes() / block),
                       int(pool->getSize() / block), int(pool->getSize()));
        qeStringAppend(buffer, line, size);
    }
}

bool QeGfxDX11::isRegisteredTarget(const QeGfxObject* target) const
{
    // The list holds non-const pointers, so the const is cast away just for the lookup; the target
    // is not changed.
    return targets.find(const_cast<QeGfxObject*>(target)) >= 0;
}

bool QeGfxDX11::isRegisteredSetup(const QeGfxRenderTargetSetup* setup) const
{
    // Compared as base pointers: the set-up may have been destroyed already.
    for (uint32_t i = 0; i < setups.size(); ++i) {
        if (static_cast<const QeGfxRenderTargetSetup*>(setups[i]) == setup)
            return true;
    }
    return false;
}

} // namespace qevo
