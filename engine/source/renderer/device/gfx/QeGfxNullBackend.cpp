// The null backend: handles are a counter, and each call is one log line.
#include "renderer/device/gfx/QeGfxNullBackend.h"

#include "base/core/text/QeStringUtil.h"
#include "renderer/device/shader_reflection/QeGfxShaderReflection.h"

#include <cstdarg>
#include <cstring>
#include <new>

namespace qevo {

// Imitates a rendering device without drawing anything, turning calls into text for a log sink.
// Creation methods describe their request in a local buffer and pass it to one shared helper,
// which first applies an armed refusal, then the validity check, and only then hands out a number
// as the handle. Writes, reads and the display mode change consult the same refusal, while state,
// copy and draw calls just log. Creations, added references and releases meet in one counter that
// shows leaks. Install the sink before the calls of interest, as nothing is stored for later.
QEerrno qeGfxCreateNullBackend(QeGfxBackend** out)
{
    // The nothrow form returns null instead of throwing, so running out of memory becomes an error
    // code and *out stays untouched.
    QeGfxNullBackend* backend = new (std::nothrow) QeGfxNullBackend();
    if (backend == nullptr)
        return qeSetErrno(QE_ENOMEM);
    *out = backend;
    return QE_OK;
}

// Handles start at 1 because 0 means no object: addRef and release skip it, and createView rejects
// it as a texture.
QeGfxNullBackend::QeGfxNullBackend()
    : sink(nullptr), sinkContext(nullptr), refusedTimes(0), nextHandle(1), liveReferences(0)
{
    refusedCall[0] = '\0';
}

// The context pointer is handed back unchanged with each line. A null sink turns logging off,
// while handles, reference counts and refusals go on working.
void QeGfxNullBackend::setLogSink(QeGfxCallLogSink newSink, void* context)
{
    sink = newSink;
    sinkContext = context;
}

// A new call replaces the earlier name and count, even if some refusals were still pending. Only
// names that reach refused() have an effect: the creations, writeBuffer, writeTexture, readTexture
// and setDisplayMode. Arming a name such as "draw" changes nothing.
void QeGfxNullBackend::refuse(const char* call, uint32_t times)
{
    qeStringCopy(refusedCall, call, sizeof(refusedCall));
    refusedTimes = times;
}

void QeGfxNullBackend::log(const char* format, ...)
{
    // Returning before any formatting keeps calls cheap when nobody listens.
    if (sink == nullptr)
        return;
    char line[256];
    va_list args;
    va_start(args, format);
    qeStringFormatV(line, sizeof(line), format, args);
    va_end(args);
    // The line lives on this function's stack, so a sink that wants to keep it must copy the text.
    sink(sinkContext, line);
}

// Not a pure query, since a match uses up one refusal; each backend call must ask just once. After
// refuse("writeBuffer", 2) the next two writeBuffer calls fail and the third succeeds, while calls
// with other names in between leave the count alone.
bool QeGfxNullBackend::refused(const char* call)
{
    if (refusedTimes == 0 || strcmp(call, refusedCall) != 0)
        return false;
    --refusedTimes;
    log("%s refused", call);
    return true;
}

// On failure neither *out nor the counters change, so a failed creation uses no handle number and
// needs no release.
QEerrno QeGfxNullBackend::create(const char* call, bool valid, QeGfxHandle* out, const char* detail)
{
    // Refusal comes before validity, so an armed refusal is used up even by a request that would
    // have been invalid.
    if (refused(call))
        return QE_EFAULT;
    if (!valid) {
        log("%s %s invalid", call, detail);
        return QE_EFAULT;
    }
    *out = nextHandle++;
    ++liveReferences;
    log("%s %s -> #%llu", call, detail, static_cast<unsigned long long>(*out));
    return QE_OK;
}

// The subresource lines are logged ahead of the createTexture line, and they appear even when the
// creation is then refused or found invalid.
QEerrno QeGfxNullBackend::createTexture(const QeGfxNativeTextureDesc& desc, const QeGfxSubresourceData* initial,
                                        uint32_t initialCount, QeGfxHandle* out)
{
    static const char* const shapes[] = {"1D", "2D", "3D", "cube"};
    char detail[160];
    // The mask keeps the index inside the four names whatever the shape value is.
    qeStringFormat(detail, sizeof(detail), "%s %ux%ux%u mips=%u samples=%u %s usage=%u bind=%u data=%u",
                   shapes[desc.shape & 3], desc.width, desc.height, desc.depth, desc.mipLevels, desc.sampleCount,
                   qeGfxFormatName(desc.format), desc.usage, desc.bindFlags, initial != nullptr ? initialCount : 0);
    // Offsets are measured from the first entry's data instead of being printed as addresses, so
    // the log is the same from run to run. They match the packed layout of qeGfxBuildInitialData,
    // for example 0, 64 and 80 for a 4x4 four-byte format with 3 levels.
    for (uint32_t i = 0; initial != nullptr && i < initialCount; ++i) // each entry one line, so layouts can be checked
        log("  subresource %u offset=%lld row=%u slice=%u", i,
            static_cast<long long>(static_cast<const uint8_t*>(initial[i].data) - static_cast<const uint8_t*>(initial[0].data)),
            initial[i].rowPitch, initial[i].slicePitch);
    const bool valid = desc.format != QE_GFX_FORMAT_UNKNOWN && desc.width > 0 && desc.height > 0 && desc.depth > 0;
    return create("createTexture", valid, out, detail);
}

// The initial contents are not kept; the log only tells whether there were some. A size of 0 is
// the one invalid case.
QEerrno QeGfxNullBackend::createBuffer(const QeGfxNativeBufferDesc& desc, const void* initial, QeGfxHandle* out)
{
    char detail[96];
    qeStringFormat(detail, sizeof(detail), "%u usage=%u bind=%u data=%d", desc.byteSize, desc.usage, desc.bindFlags,
                   initial != nullptr ? 1 : 0);
    return create("createBuffer", desc.byteSize > 0, out, detail);
}

QEerrno QeGfxNullBackend::createView(QeGfxHandle texture, const QeGfxNativeViewDesc& desc, QeGfxHandle* out)
{
    char detail[128];
    qeStringFormat(detail, sizeof(detail), "#%llu kind=%u dim=%u %s mip=%u slice=%u+%u",
                   static_cast<unsigned long long>(texture), desc.kind, desc.dimension, qeGfxFormatName(desc.format),
                   desc.mip, desc.firstSlice, desc.sliceCount);
    // A view needs a nonzero texture handle and a known format. The handle is not looked up, since
    // the backend keeps no list of live objects.
    return create("createView", texture != 0 && desc.format != QE_GFX_FORMAT_UNKNOWN, out, detail);
}

// Creation is logged as valid for any shader, so only an armed refusal makes it fail. Stage 0 is
// logged as vertex and any other as pixel.
QEerrno QeGfxNullBackend::createShader(const QeGfxShaderReflection& shader, QeGfxHandle* out)
{
    return create("createShader", true, out, shader.getStage() == 0 ? "vertex" : "pixel");
}

QEerrno QeGfxNullBackend::createInputLayout(const QeGfxNativeInputElement* elements, uint32_t count,
                                            const QeGfxShaderReflection&, QeGfxHandle* out)
{
    // One line per element before the creation line, with the semantic and its index joined: a
    // semantic "TEXCOORD" with index 1 reads TEXCOORD1.
    for (uint32_t i = 0; i < count; ++i)
        log("  element %s%u %s slot=%u offset=%u %s", elements[i].semantic, elements[i].semanticIndex,
            qeGfxFormatName(elements[i].format), elements[i].slot, elements[i].offset,
            elements[i].perInstance ? "instance" : "vertex");
    char detail[32];
    qeStringFormat(detail, sizeof(detail), "%u", count);
    return create("createInputLayout", true, out, detail);
}

QEerrno QeGfxNullBackend::createSampler(const QeGfxNativeSamplerDesc& desc, QeGfxHandle* out)
{
    char detail[128];
    qeStringFormat(detail, sizeof(detail), "filter=0x%x address=%u,%u,%u aniso=%u cmp=%u lod=%g", desc.filter,
                   desc.address[0], desc.address[1], desc.address[2], desc.maxAnisotropy, desc.comparison,
                   double(desc.minLod));
    // Validity comes from a check on the descriptor, as for the other three state objects below,
    // so a bad state fails here without a GPU.
    return create("createSampler", qeGfxValidSampler(desc), out, detail);
}

QEerrno QeGfxNullBackend::createRasteriser(const QeGfxNativeRasteriserDesc& desc, QeGfxHandle* out)
{
    char detail[96];
    qeStringFormat(detail, sizeof(detail), "fill=%u cull=%u bias=%d slope=%g", desc.fill, desc.cull, desc.depthBias,
                   double(desc.slopeScaledDepthBias));
    return create("createRasteriser", qeGfxValidRasteriser(desc), out, detail);
}

QEerrno QeGfxNullBackend::createBlend(const QeGfxNativeBlendDesc& desc, QeGfxHandle* out)
{
    char detail[96];
    // The first three numbers are the colour source, destination and operation; the three after
    // the slash are the same for alpha.
    qeStringFormat(detail, sizeof(detail), "enable=%d %u %u %u / %u %u %u mask=%u", desc.enable ? 1 : 0, desc.src,
                   desc.dst, desc.op, desc.srcAlpha, desc.dstAlpha, desc.opAlpha, desc.writeMask);
    return create("createBlend", qeGfxValidBlend(desc), out, detail);
}

QEerrno QeGfxNullBackend::createDepthStencil(const QeGfxNativeDepthStencilDesc& desc, QeGfxHandle* out)
{
    char detail[64];
    qeStringFormat(detail, sizeof(detail), "depth=%d write=%d func=%u stencil=%d", desc.depthEnable ? 1 : 0,
                   desc.depthWrite ? 1 : 0, desc.depthFunc, desc.stencilEnable ? 1 : 0);
    return create("createDepthStencil", qeGfxValidDepthStencil(desc), out, detail);
}

// Only the format decides validity; the size is just logged. The new back buffer counts as one
// live reference like any other creation.
QEerrno QeGfxNullBackend::createBackBuffer(uint32_t width, uint32_t height, QeGfxFormat format, QeGfxHandle* out)
{
    char detail[64];
    qeStringFormat(detail, sizeof(detail), "%ux%u %s", width, height, qeGfxFormatName(format));
    return create("createBackBuffer", format != QE_GFX_FORMAT_UNKNOWN, out, detail);
}

// Each call needs a matching release for getLiveReferences to return to 0.
void QeGfxNullBackend::addRef(QeGfxHandle handle)
{
    if (handle == 0)
        return;
    ++liveReferences;
    log("addRef #%llu", static_cast<unsigned long long>(handle));
}

// Nothing is destroyed here, only counted. The counter is signed, so releasing more often than
// creating and adding shows up as a negative number.
void QeGfxNullBackend::release(QeGfxHandle handle)
{
    if (handle == 0)
        return;
    --liveReferences;
    log("release #%llu", static_cast<unsigned long long>(handle));
}

// A refused write returns before the capture, so getLastWrite still reports the previous
// successful one.
QEerrno QeGfxNullBackend::writeBuffer(QeGfxHandle buffer, const void* data, uint32_t bytes, bool discard)
{
    if (refused("writeBuffer"))
        return QE_EFAULT;
    lastWriteBuffer = buffer;
    // Keeps at most kLastWriteRoom bytes: a write of 5000 keeps 4096, while the log line still
    // shows 5000. Null data records a length of 0, and the older bytes in lastWrite then no longer
    // count.
    lastWriteBytes = data != nullptr ? (bytes < kLastWriteRoom ? bytes : kLastWriteRoom) : 0;
    if (lastWriteBytes != 0)
        memcpy(lastWrite, data, lastWriteBytes);
    log("writeBuffer #%llu %u %s", static_cast<unsigned long long>(buffer), bytes, discard ? "discard" : "no-overwrite");
    return QE_OK;
}

// Only the pitches are logged; unlike writeBuffer, the contents are not captured.
QEerrno QeGfxNullBackend::writeTexture(QeGfxHandle texture, uint32_t subresource, const QeGfxSubresourceData& data)
{
    if (refused("writeTexture"))
        return QE_EFAULT;
    log("writeTexture #%llu sub=%u row=%u slice=%u", static_cast<unsigned long long>(texture), subresource,
        data.rowPitch, data.slicePitch);
    return QE_OK;
}

QEerrno QeGfxNullBackend::readTexture(QeGfxHandle texture, uint32_t subresource, void* out, uint32_t rowPitch, uint32_t slicePitch)
{
    if (refused("readTexture"))
        return QE_EFAULT;
    // Clears slicePitch bytes, so out must have at least that much room. Zeros make the result of
    // a read predictable.
    memset(out, 0, slicePitch);
    log("readTexture #%llu sub=%u row=%u slice=%u", static_cast<unsigned long long>(texture), subresource, rowPitch,
        slicePitch);
    return QE_OK;
}

// Copies have no result to return, so they cannot be refused; each side is logged as handle and
// subresource.
void QeGfxNullBackend::copySubresource(QeGfxHandle dst, uint32_t dstSubresource, QeGfxHandle src, uint32_t srcSubresource)
{
    log("copySubresource #%llu:%u <- #%llu:%u", static_cast<unsigned long long>(dst), dstSubresource,
        static_cast<unsigned long long>(src), srcSubresource);
}

void QeGfxNullBackend::copyResource(QeGfxHandle dst, QeGfxHandle src)
{
    log("copyResource #%llu <- #%llu", static_cast<unsigned long long>(dst), static_cast<unsigned long long>(src));
}

void QeGfxNullBackend::resolveSubresource(QeGfxHandle dst, uint32_t dstSubresource, QeGfxHandle src, QeGfxFormat format)
{
    log("resolveSubresource #%llu:%u <- #%llu %s", static_cast<unsigned long long>(dst), dstSubresource,
        static_cast<unsigned long long>(src), qeGfxFormatName(format));
}

void QeGfxNullBackend::resetState()
{
    log("resetState");
}

// Reads four colour views every time, so the array must hold four handles even when fewer targets
// are bound.
void QeGfxNullBackend::setTargets(const QeGfxHandle* colourViews, QeGfxHandle depthView)
{
    log("setTargets #%llu #%llu #%llu #%llu depth #%llu", static_cast<unsigned long long>(colourViews[0]),
        static_cast<unsigned long long>(colourViews[1]), static_cast<unsigned long long>(colourViews[2]),
        static_cast<unsigned long long>(colourViews[3]), static_cast<unsigned long long>(depthView));
}

void QeGfxNullBackend::setViewport(float x, float y, float width, float height, float minDepth, float maxDepth)
{
    log("setViewport %g %g %g %g %g %g", double(x), double(y), double(width), double(height), double(minDepth),
        double(maxDepth));
}

void QeGfxNullBackend::setScissor(int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    log("setScissor %d %d %d %d", left, top, right, bottom);
}

// Reads all four components, so rgba must point to four floats.
void QeGfxNullBackend::clearColour(QeGfxHandle view, const float* rgba)
{
    log("clearColour #%llu %g %g %g %g", static_cast<unsigned long long>(view), double(rgba[0]), double(rgba[1]),
        double(rgba[2]), double(rgba[3]));
}

void QeGfxNullBackend::clearDepthStencil(QeGfxHandle view, uint32_t flags, float depth, uint8_t stencil)
{
    log("clearDepthStencil #%llu flags=%u %g %u", static_cast<unsigned long long>(view), flags, double(depth), stencil);
}

void QeGfxNullBackend::setVertexBuffer(uint32_t slot, QeGfxHandle buffer, uint32_t stride, uint32_t offset)
{
    log("setVertexBuffer %u #%llu %u %u", slot, static_cast<unsigned long long>(buffer), stride, offset);
}

void QeGfxNullBackend::setIndexBuffer(QeGfxHandle buffer, bool sixteenBit)
{
    log("setIndexBuffer #%llu %s", static_cast<unsigned long long>(buffer), sixteenBit ? "16" : "32");
}

void QeGfxNullBackend::setInputLayout(QeGfxHandle layout)
{
    log("setInputLayout #%llu", static_cast<unsigned long long>(layout));
}

void QeGfxNullBackend::setRasteriser(QeGfxHandle state)
{
    log("setRasteriser #%llu", static_cast<unsigned long long>(state));
}

// The factor array is read in full, so it must hold four floats and may not be null while a sink
// is installed or not, as the arguments are evaluated before log() checks the sink.
void QeGfxNullBackend::setBlend(QeGfxHandle state, const float* factor, uint32_t sampleMask)
{
    log("setBlend #%llu %g %g %g %g 0x%x", static_cast<unsigned long long>(state), double(factor[0]), double(factor[1]),
        double(factor[2]), double(factor[3]), sampleMask);
}

void QeGfxNullBackend::setDepthStencil(QeGfxHandle state, uint32_t stencilRef)
{
    log("setDepthStencil #%llu %u", static_cast<unsigned long long>(state), stencilRef);
}

// Any stage other than QE_GFX_STAGE_VERTEX is written as ps, here and in the constant buffer,
// sampler and texture calls.
void QeGfxNullBackend::setShader(QeGfxStage stage, QeGfxHandle shader)
{
    log("setShader %s #%llu", stage == QE_GFX_STAGE_VERTEX ? "vs" : "ps", static_cast<unsigned long long>(shader));
}

void QeGfxNullBackend::setConstantBuffer(QeGfxStage stage, uint32_t slot, QeGfxHandle buffer)
{
    log("setConstantBuffer %s %u #%llu", stage == QE_GFX_STAGE_VERTEX ? "vs" : "ps", slot,
        static_cast<unsigned long long>(buffer));
}

void QeGfxNullBackend::setSampler(QeGfxStage stage, uint32_t slot, QeGfxHandle sampler)
{
    log("setSampler %s %u #%llu", stage == QE_GFX_STAGE_VERTEX ? "vs" : "ps", slot,
        static_cast<unsigned long long>(sampler));
}

void QeGfxNullBackend::setTexture(QeGfxStage stage, uint32_t slot, QeGfxHandle view)
{
    log("setTexture %s %u #%llu", stage == QE_GFX_STAGE_VERTEX ? "vs" : "ps", slot, static_cast<unsigned long long>(view));
}

void QeGfxNullBackend::draw(uint32_t topology, uint32_t vertexCount, uint32_t startVertex, uint32_t instanceCount)
{
    log("draw %u %u %u %u", topology, vertexCount, startVertex, instanceCount);
}

// The order of the numbers is topology, index count, start index, base vertex and instance count;
// the base vertex is signed and may be negative.
void QeGfxNullBackend::drawIndexed(uint32_t topology, uint32_t indexCount, uint32_t startIndex, int32_t baseVertex,
                                   uint32_t instanceCount)
{
    log("drawIndexed %u %u %u %d %u", topology, indexCount, startIndex, baseVertex, instanceCount);
}

void QeGfxNullBackend::present(uint32_t interval)
{
    log("present %u", interval);
}

// Copies no more than max entries and returns how many were written: max 2 gives the first two
// modes, and max 0 leaves out untouched.
uint32_t QeGfxNullBackend::getDisplayModes(QeGfxDisplayMode* out, uint32_t max)
{
    static const QeGfxDisplayMode modes[] = {{1280, 720, 60}, {1920, 1080, 60}, {1920, 1080, 50}};
    // The 3 has to match the number of entries in modes.
    const uint32_t count = max < 3 ? max : 3;
    for (uint32_t i = 0; i < count; ++i)
        out[i] = modes[i];
    return count;
}

uint32_t QeGfxNullBackend::getGammaRange(float* minimum, float* maximum)
{
    *minimum = 0.0f;
    *maximum = 1.0f;
    // The return value is the number of control points in the ramp, the same four that
    // setGammaRamp logs.
    return 4;
}

QEerrno QeGfxNullBackend::setDisplayMode(uint32_t, uint32_t, bool)
{
    // Reports success without a log line unless refused, and the size and fullscreen arguments
    // have no effect. A refusal is also recorded as the error number.
    return refused("setDisplayMode") ? qeSetErrno(QE_EFAULT) : QE_OK;
}

// The first point is read unconditionally, so count must be at least 1. Missing points are logged
// as 0, and those past the fourth are left out: two points 0 and 1 give "setGammaRamp 2 0 1 0 0".
void QeGfxNullBackend::setGammaRamp(const float* points, uint32_t count)
{
    log("setGammaRamp %u %g %g %g %g", count, double(points[0]), double(count > 1 ? points[1] : 0.0f),
        double(count > 2 ? points[2] : 0.0f), double(count > 3 ? points[3] : 0.0f));
}

} // namespace qevo
