// The device's resource operations: creation of every object kind from its description and
// initial data, destruction, map and unmap over CPU memory the objects own, resolves, copies,
// and the size and support queries. Every creation validates first, then takes its block, so
// a refused description changes nothing.
#include "renderer/device/gfx/QeGfxDX11.h"

#include "base/core/QeAssert.h"
#include "base/core/QeTrace.h"
#include "base/core/text/QeStringUtil.h"
#include "renderer/device/gfx/QeGfxBackend.h"
#include "renderer/device/gfx/QeGfxDX11Internal.h"
#include "renderer/device/gfx/QeGfxResourceStatistics.h"
#include "renderer/device/gfx/QeGfxDeferredContext.h"
#include "renderer/device/gfx/QeGfxObjectsDX11.h"
#include "renderer/device/shader_reflection/QeGfxShaderBinding.h"
#include "renderer/device/shader_reflection/QeGfxShaderReflection.h"

#include <cfloat>
#include <cstring>
#include <type_traits>

namespace qevo {

namespace {

// Sizes the stack array of native elements in createVertexLayout. That method refuses a count of
// 64 or more, so 63 is the largest layout accepted and the array cannot be overrun. The test and
// the array both use this constant and must keep doing so.
constexpr uint32_t QE_GFX_MAX_VERTEX_ELEMENTS = 64; // a layout holds fewer

// Starts from one sample, because most callers want a plain texture. The two MSAA creators
// overwrite sampleCount on the returned description before they pass it on. Shapes without a depth
// pass 1 for it. A cube also passes 1, since its six faces are derived from the shape later.
QeGfxNativeTextureDesc nativeTexture(QeGfxTextureShape shape, uint32_t width, uint32_t height, uint32_t depth,
                                     uint32_t levels, QeGfxFormat format, uint32_t usage, uint32_t bind)
{
    QeGfxNativeTextureDesc desc;
    desc.shape = shape;
    desc.width = width;
    desc.height = height;
    desc.depth = depth;
    desc.mipLevels = levels;
    desc.sampleCount = 1;
    desc.format = format;
    desc.usage = usage;
    desc.bindFlags = bind;
    return desc;
}

// Looks at the pointers alone. Whether there are enough bytes is decided later: createBuffer
// compares byteSize itself, while textures hand it to qeGfxBuildInitialData.
bool hasData(const QeGfxInitialData* data)
{
    return data != nullptr && data->data != nullptr;
}

// Immutable resources need data; dynamic textures exactly one mip.
QEerrno checkTextureInputs(uint32_t flags, uint32_t mipCount, const QeGfxInitialData* data)
{
    // The condition picks one of two tests by the dynamic flag. A dynamic texture is refused for a
    // mipCount of 0 as well as for 2, because the requested number is compared before
    // qeGfxMipLevels turns it into a level count. A dynamic texture that comes with data passes,
    // but the data is not used: createTextureNative gives the backend no initial data for that
    // usage.
    if ((flags & QE_GFX_FLAG_DYNAMIC) != 0 ? mipCount != 1 : !hasData(data))
        return qeSetErrno(QE_EINVAL);
    return QE_OK;
}

// The usage chosen here also decides whether the texture can be mapped. A dynamic one gets CPU
// memory in createTextureNative. An immutable one gets none, and mapView refuses an object without
// it.
uint32_t textureUsage(uint32_t flags)
{
    return (flags & QE_GFX_FLAG_DYNAMIC) != 0 ? QE_GFX_USAGE_DYNAMIC : QE_GFX_USAGE_IMMUTABLE;
}

QeGfxMemoryRequirement requirement(uint64_t bytes)
{
    return {bytes, 4};
}

// Asking has a side effect, the recorded QE_EPERM. For that reason createTextureObject sizes
// targets with targetBytes and does not ask for their requirement, so that creating a target with
// success leaves no error behind.
QeGfxMemoryRequirement targetRequirement()
{
    qeSetErrno(QE_EPERM);
    return {0, 0};
}

// Tests a single bit of the code. Anything without that bit passes, so a true answer does not mean
// that the creation will accept the rest of the description.
bool supported(uint32_t code)
{
    return (code & QE_GFX_FORMAT_UNSUPPORTED) == 0;
}

// The closing 1 is the slice count, so a set-up's view covers one mip of one slice or face. The
// shader view built in createTextureNative uses the same field for its six cube faces.
QeGfxNativeViewDesc targetView(uint32_t kind, uint32_t dimension, QeGfxFormat format, uint32_t mip, uint32_t slice)
{
    return {kind, dimension, format, mip, slice, 1};
}

} // namespace

// Creation of textures and targets.

QEerrno QeGfxDX11::createTextureNative(const QeGfxNativeTextureDesc& desc, const QeGfxInitialData* data,
                                       QeGfxFormat viewFormat, uint32_t viewDimension, QeGfxNativeTexture* out)
{
    // Fills the native part step by step: description and pitches, then the initial data table or
    // the CPU memory, then the backend texture, then the shader view. The returns before the first
    // backend call happen while nothing is held, so the caller has just the object itself to
    // delete. Failures from the backend go through releaseTexture at the end.
    const uint32_t faces = desc.shape == QE_GFX_SHAPE_CUBE ? 6 : 1;
    out->format = desc.format;
    out->levels = desc.mipLevels;
    out->nativeDesc = desc;
    out->viewFormat = viewFormat;
    out->viewDimension = viewDimension;
    // The comparison with the unknown format comes first, so qeGfxBytesPerBlock is not asked about
    // it. When the size of a block is not known, the pitches keep their defaults and no CPU memory
    // is taken, but the texture is still offered to the backend.
    const bool known = desc.format != QE_GFX_FORMAT_UNKNOWN && qeGfxBytesPerBlock(desc.format) != 0;
    if (known) {
        const uint32_t block = qeGfxBlockSize(desc.format);
        // Pitches count blocks, not pixels. With a block size of 4 and 8 bytes a block, a 256 x
        // 256 texture has 64 blocks a row, so the row pitch is 512 and the slice pitch 64 * 512 =
        // 32768. A width or height smaller than one block counts as one block. The product is
        // taken in 64 bits so that a huge width is detected instead of wrapping.
        const uint64_t rowPitch = uint64_t(desc.width / block > 0 ? desc.width / block : 1) * qeGfxBytesPerBlock(desc.format);
        const uint64_t rows = desc.height / block > 0 ? desc.height / block : 1;
        // A row pitch beyond 32 bits skips the multiplication and takes the largest value, so this
        // product cannot itself overflow 64 bits. The test below then refuses it.
        const uint64_t slicePitch = rowPitch <= 0xFFFFFFFFu ? rowPitch * rows : ~0ull;
        if (rowPitch > 0xFFFFFFFFu || slicePitch > 0xFFFFFFFFu)
            return qeSetErrno(QE_EINVAL); // no level 0 that large fits the 32-bit pitches
        out->rowPitch = uint32_t(rowPitch);
        out->slicePitch = uint32_t(slicePitch);
    }
    QEerrno err = QE_OK;
    // Immutable usage reaches this point through the four sampled texture creators, which call
    // checkTextureInputs first. That is why data is dereferenced here without a null test. A new
    // caller that passes immutable usage has to make the same check.
    if (desc.usage == QE_GFX_USAGE_IMMUTABLE && known) {
        QeGfxSubresourceData table[QE_GFX_MAX_SUBRESOURCES];
        uint32_t count = 0;
        err = qeGfxBuildInitialData(desc.format, desc.shape, desc.width, desc.height, desc.depth, desc.mipLevels,
                                    data->data, data->byteSize, table, &count);
        if (err != QE_OK)
            return err;
        err = backend->createTexture(desc, table, count, &out->texture);
    } else {
        // Targets use the default usage and so have no CPU memory. For a dynamic 64 x 64 cube at 4
        // bytes a pixel the slice pitch is 16384 and the block is 6 * 16384 = 98304 bytes. A 64 x
        // 64 x 16 volume of the same format takes 16 * 16384 = 262144. The total is checked again
        // because each slice may fit 32 bits while their sum does not.
        if (known && (desc.usage == QE_GFX_USAGE_DYNAMIC || desc.usage == QE_GFX_USAGE_STAGING)) {
            // Map hands out this memory: every face (or 3D slice) of level 0.
            const uint64_t bytes = uint64_t(out->slicePitch) * (desc.shape == QE_GFX_SHAPE_3D ? desc.depth : faces);
            if (bytes > 0xFFFFFFFFu)
                return qeSetErrno(QE_EINVAL);
            out->cpuMemory = static_cast<uint8_t*>(allocator->allocate(uint32_t(bytes), 16));
            if (out->cpuMemory == nullptr)
                return qeSetErrno(QE_ENOMEM);
            // Unmapping uploads this memory as it stands, so clearing it makes bytes that the
            // caller never writes arrive as zeros and not as leftovers of an earlier allocation.
            memset(out->cpuMemory, 0, size_t(bytes));
        }
        err = backend->createTexture(desc, nullptr, 0, &out->texture);
    }
    // The view starts at mip 0 and slice 0 and spans six slices for a cube, one otherwise. Its
    // format is passed separately because a sampled depth target has a texture format and a view
    // format that are chosen apart.
    if (err == QE_OK && viewDimension != QE_GFX_NO_VIEW) {
        const QeGfxNativeViewDesc view = {QE_GFX_VIEW_SHADER, viewDimension, viewFormat, 0, 0, faces};
        err = backend->createView(out->texture, view, &out->shaderView);
    }
    // The texture may exist here without its view, or the CPU memory without either.
    // releaseTexture copes with such a half-filled structure. Whatever the backend answered, the
    // caller sees QE_EFAULT.
    if (err != QE_OK) {
        releaseTexture(*out);
        return qeSetErrno(QE_EFAULT);
    }
    return QE_OK;
}

// Shared by normal destruction and by a failed creation. An open mapping would keep a pointer into
// cpuMemory and another to mappedCount, and unmapView uses both, hence the assertion. Resetting
// the structure at the end clears the handles, so a second call finds nothing to release twice.
void QeGfxDX11::releaseTexture(QeGfxNativeTexture& native)
{
    QE_ASSERT_MSG(native.mappedCount == 0, "a mapped object is destroyed");
    backend->release(native.shaderView);
    backend->release(native.texture);
    allocator->deallocate(native.cpuMemory);
    native = QeGfxNativeTexture();
}

// Bytes a texture or target takes, for the resource statistics; CPU textures are not counted.
template <class Desc>
static uint64_t trackedBytes(const QeGfxDX11& device, const Desc& desc)
{
    // The type of the description selects the getMemoryRequirement overload, so each sampled
    // texture kind is counted with its own dimensions and mip count.
    return device.getMemoryRequirement(desc).bytes;
}
// Being no template, this overload is preferred over the one above for CPU textures, which
// therefore never ask for a getMemoryRequirement overload of their own. The 0 is then dropped by
// trackResource, since the CPU texture pool has no row in the table of trackedKind.
static uint64_t trackedBytes(const QeGfxDX11&, const QeGfxCPUTexture2DDesc&)
{
    return 0;
}

// Targets are counted at four bytes a pixel and sample: their memory requirement is not known
// (the device answers none), and their formats' sizes would record errors for depth formats.
static uint64_t targetBytes(const QeGfxNativeTextureDesc& native)
{
    // Zero depth or sample count is treated as 1, so that it does not wipe out the product. A 1920
    // x 1080 target with 4 samples counts 1920 * 1080 * 4 * 4 = 33177600 bytes, and a cube of size
    // 512 counts 512 * 512 * 6 * 4 = 6291456. Mips below level 0 are not added.
    const uint64_t faces = native.shape == QE_GFX_SHAPE_CUBE ? 6 : 1;
    const uint64_t depth = native.depth != 0 ? native.depth : 1;
    const uint64_t samples = native.sampleCount != 0 ? native.sampleCount : 1;
    return uint64_t(native.width) * native.height * depth * faces * samples * 4;
}

// Which statistics list and kind an object of a pool belongs to; false for the kinds not kept.
static bool trackedKind(uint32_t pool, QeGfxResourceList* list, uint32_t* kind)
{
    // Rows map a pool to the list and the kind under which its objects are shown. Depth and MSAA
    // targets are entered as 2D render targets. A pool without a row is ignored by both
    // trackResource and untrackResource. Shaders have no row because createShader and
    // destroyShader count their bytes separately. The outputs are written only when a row matches.
    static const struct {
        uint32_t pool;
        QeGfxResourceList list;
        uint32_t kind;
    } kTable[] = {
        {QE_GFX_POOL_TEXTURE1D, QE_GFX_RESOURCES_TEXTURES, QE_GFX_RESOURCE_1D},
        {QE_GFX_POOL_TEXTURE2D, QE_GFX_RESOURCES_TEXTURES, QE_GFX_RESOURCE_2D},
        {QE_GFX_POOL_TEXTURE3D, QE_GFX_RESOURCES_TEXTURES, QE_GFX_RESOURCE_3D},
        {QE_GFX_POOL_TEXTURE_CUBE, QE_GFX_RESOURCES_TEXTURES, QE_GFX_RESOURCE_CUBE},
        {QE_GFX_POOL_RENDER_TARGET2D, QE_GFX_RESOURCES_RENDER_TARGETS, QE_GFX_RESOURCE_2D},
        {QE_GFX_POOL_RENDER_TARGET3D, QE_GFX_RESOURCES_RENDER_TARGETS, QE_GFX_RESOURCE_3D},
        {QE_GFX_POOL_RENDER_TARGET_DEPTH, QE_GFX_RESOURCES_RENDER_TARGETS, QE_GFX_RESOURCE_2D},
        {QE_GFX_POOL_RENDER_TARGET_CUBE, QE_GFX_RESOURCES_RENDER_TARGETS, QE_GFX_RESOURCE_CUBE},
        {QE_GFX_POOL_DEPTH_STENCIL_TARGET, QE_GFX_RESOURCES_RENDER_TARGETS, QE_GFX_RESOURCE_2D},
        {QE_GFX_POOL_MSAA_RENDER_TARGET, QE_GFX_RESOURCES_RENDER_TARGETS, QE_GFX_RESOURCE_2D},
        {QE_GFX_POOL_MSAA_DEPTH_STENCIL_TARGET, QE_GFX_RESOURCES_RENDER_TARGETS, QE_GFX_RESOURCE_2D},
        {QE_GFX_POOL_VERTEX_BUFFER, QE_GFX_RESOURCES_VERTEX_BUFFERS, QE_GFX_RESOURCE_BUFFER},
        {QE_GFX_POOL_INDEX_BUFFER, QE_GFX_RESOURCES_INDEX_BUFFERS, QE_GFX_RESOURCE_BUFFER},
    };
    for (const auto& row : kTable) {
        if (row.pool == pool) {
            *list = row.list;
            *kind = row.kind;
            return true;
        }
    }
    return false;
}

// Statistics are off until this is called, and a second call is refused with QE_EALREADY. Objects
// created earlier are not entered afterwards, yet untrackResource will still ask for their removal
// when they are destroyed. The statistics object is therefore asked to remove descriptions it was
// never given.
QEerrno QeGfxDX11::keepResourceStatistics(uint32_t perList)
{
    if (resourceStatistics != nullptr)
        return qeSetErrno(QE_EALREADY);
    void* memory = allocator->allocate(sizeof(QeGfxResourceStatistics), alignof(QeGfxResourceStatistics));
    if (memory == nullptr)
        return qeSetErrno(QE_ENOMEM);
    QeGfxResourceStatistics* kept = new (memory) QeGfxResourceStatistics();
    const QEerrno err = kept->initialise(*allocator, perList);
    // The member is set only after initialise succeeds, so trackResource never meets a half-built
    // object. On failure the destructor is run by hand, because the memory came from the device
    // allocator through placement new.
    if (err != QE_OK) {
        kept->~QeGfxResourceStatistics();
        allocator->deallocate(memory);
        return err;
    }
    resourceStatistics = kept;
    return QE_OK;
}

// The key of an entry is the address of the description stored inside the object, not the caller's
// own copy. It stays valid for as long as the object sits in its pool block, and untrackResource
// must be given the same address.
void QeGfxDX11::trackResource(uint32_t pool, const void* desc, uint64_t bytes)
{
    QeGfxResourceList list;
    uint32_t kind;
    if (resourceStatistics == nullptr || !trackedKind(pool, &list, &kind))
        return;
    // The entry holds 32 bits, so a larger size is shown as the maximum: 5 GiB becomes 4294967295
    // and not the 1 GiB that plain truncation would give.
    const uint32_t clamped = bytes > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(bytes);
    resourceStatistics->add(list, QeGfxResourceEntry{kind, desc, 0, clamped}); // a full list leaves it out
}

// Has to run before the object goes back to its pool. Otherwise the entry would point into a freed
// block, and the next object placed in that block would have the same key.
void QeGfxDX11::untrackResource(uint32_t pool, const void* desc)
{
    QeGfxResourceList list;
    uint32_t kind;
    if (resourceStatistics != nullptr && trackedKind(pool, &list, &kind))
        resourceStatistics->remove(list, desc);
}

// The common path of the texture and target creators: take a block, copy the description, build
// the native part, then list and count the object. Listing and counting come last, so a failed
// creation has nothing to take back from either. The target flag chooses both the listing and the
// way bytes are counted, and destroyTextureObject must be given the same value.
template <class T, class Desc>
T* QeGfxDX11::createTextureObject(uint32_t pool, const Desc& desc, const QeGfxNativeTextureDesc& native,
                                  const QeGfxInitialData* data, QeGfxFormat viewFormat, uint32_t viewDimension, bool target)
{
    T* object = newObject<T>(pool);
    if (object == nullptr)
        return nullptr;
    object->desc = desc;
    const QEerrno err = createTextureNative(native, data, viewFormat, viewDimension, &object->native);
    // The error is recorded after the object is deleted, so that it is the last one set when the
    // caller looks. No backend resource is left at this point, because createTextureNative has
    // already undone its own work.
    if (err != QE_OK) {
        deleteObject(pool, object);
        qeSetErrno(err);
        return nullptr;
    }
    if (target)
        registerTarget(object);
    trackResource(pool, &object->desc, target ? targetBytes(native) : trackedBytes(*this, desc));
    return object;
}

// Undoes createTextureObject and must receive the same pool and target flag. The object leaves the
// target list and the statistics while it is still whole. Then its native resources go, and its
// block goes last because the calls before it still read from it. Null is accepted and ignored.
template <class T>
void QeGfxDX11::destroyTextureObject(uint32_t pool, T* object, bool target)
{
    if (object == nullptr)
        return;
    if (target)
        unregisterTarget(object);
    untrackResource(pool, &object->desc);
    releaseTexture(object->native);
    deleteObject(pool, object);
}

// A failed listing does not fail the creation. The caller gets a usable target together with a
// recorded QE_ENOMEM, so success has to be judged by the returned pointer and not by the error
// number.
void QeGfxDX11::registerTarget(QeGfxObject* target)
{
    if (targets.pushBack(target) != QE_OK)
        qeSetErrno(QE_ENOMEM); // the target is kept, unlisted
}

// Is also called for a target whose listing failed, in which case the list holds no such value.
void QeGfxDX11::unregisterTarget(QeGfxObject* target)
{
    targets.removeValue(target);
}

// Height and depth are passed as 1, both to the description and to qeGfxMipLevels, so the number
// of levels depends on the width alone. The inputs are checked before any block is taken. The 2D,
// 3D and cube versions below follow the same order.
QeGfxTexture1D* QeGfxDX11::createTexture1D(const QeGfxTexture1DDesc& desc, const QeGfxInitialData* data)
{
    if (checkTextureInputs(desc.flags, desc.mipCount, data) != QE_OK)
        return nullptr;
    const QeGfxFormat format = qeGfxTextureFormat(desc.format);
    const QeGfxNativeTextureDesc native = nativeTexture(QE_GFX_SHAPE_1D, desc.width, 1, 1, qeGfxMipLevels(desc.width, 1, 1, desc.mipCount),
                                                        format, textureUsage(desc.flags), QE_GFX_BIND_SHADER_RESOURCE);
    return createTextureObject<QeGfxTexture1DDX11>(QE_GFX_POOL_TEXTURE1D, desc, native, data, format, QE_GFX_VIEW_1D, false);
}

QeGfxTexture2D* QeGfxDX11::createTexture2D(const QeGfxTexture2DDesc& desc, const QeGfxInitialData* data)
{
    if (checkTextureInputs(desc.flags, desc.mipCount, data) != QE_OK)
        return nullptr;
    const QeGfxFormat format = qeGfxTextureFormat(desc.format);
    const QeGfxNativeTextureDesc native =
        nativeTexture(QE_GFX_SHAPE_2D, desc.width, desc.height, 1, qeGfxMipLevels(desc.width, desc.height, 1, desc.mipCount),
                      format, textureUsage(desc.flags), QE_GFX_BIND_SHADER_RESOURCE);
    return createTextureObject<QeGfxTexture2DDX11>(QE_GFX_POOL_TEXTURE2D, desc, native, data, format, QE_GFX_VIEW_2D, false);
}

// Depth takes part in the level count as well as width and height. A dynamic volume gets CPU
// memory for its whole depth, and a mapping steps from slice to slice by depthPitch.
QeGfxTexture3D* QeGfxDX11::createTexture3D(const QeGfxTexture3DDesc& desc, const QeGfxInitialData* data)
{
    if (checkTextureInputs(desc.flags, desc.mipCount, data) != QE_OK)
        return nullptr;
    const QeGfxFormat format = qeGfxTextureFormat(desc.format);
    const QeGfxNativeTextureDesc native = nativeTexture(
        QE_GFX_SHAPE_3D, desc.width, desc.height, desc.depth,
        qeGfxMipLevels(desc.width, desc.height, desc.depth, desc.mipCount), format, textureUsage(desc.flags),
        QE_GFX_BIND_SHADER_RESOURCE);
    return createTextureObject<QeGfxTexture3DDX11>(QE_GFX_POOL_TEXTURE3D, desc, native, data, format, QE_GFX_VIEW_3D, false);
}

// One size serves as width and height, and the depth stays 1. The factor six enters in
// createTextureNative, which derives the faces from the cube shape.
QeGfxTextureCube* QeGfxDX11::createTextureCube(const QeGfxTextureCubeDesc& desc, const QeGfxInitialData* data)
{
    if (checkTextureInputs(desc.flags, desc.mipCount, data) != QE_OK)
        return nullptr;
    const QeGfxFormat format = qeGfxTextureFormat(desc.format);
    const QeGfxNativeTextureDesc native =
        nativeTexture(QE_GFX_SHAPE_CUBE, desc.size, desc.size, 1, qeGfxMipLevels(desc.size, desc.size, 1, desc.mipCount),
                      format, textureUsage(desc.flags), QE_GFX_BIND_SHADER_RESOURCE);
    return createTextureObject<QeGfxTextureCubeDX11>(QE_GFX_POOL_TEXTURE_CUBE, desc, native, data, format, QE_GFX_VIEW_CUBE, false);
}

// A staging texture with no bind flags and no shader view, so shaders cannot use it. It takes no
// initial data. Its contents arrive through the copy methods or through a mapping that writes.
QeGfxCPUTexture2D* QeGfxDX11::createCPUTexture2D(const QeGfxCPUTexture2DDesc& desc)
{
    const QeGfxFormat format = qeGfxCPUTextureFormat(desc.format);
    const QeGfxNativeTextureDesc native =
        nativeTexture(QE_GFX_SHAPE_2D, desc.width, desc.height, 1, qeGfxMipLevels(desc.width, desc.height, 1, desc.mipCount),
                      format, QE_GFX_USAGE_STAGING, 0);
    return createTextureObject<QeGfxCPUTexture2DDX11>(QE_GFX_POOL_CPU_TEXTURE2D, desc, native, nullptr, format,
                                                      QE_GFX_NO_VIEW, false);
}

// Bound both for rendering and for sampling, with one format for the texture and its shader view.
// Default usage means that no CPU copy exists. To read the pixels back, the target is copied into
// a CPU texture, which is then mapped.
QeGfxRenderTarget2D* QeGfxDX11::createRenderTarget2D(const QeGfxRenderTarget2DDesc& desc)
{
    const QeGfxFormat format = qeGfxRenderTargetFormat(desc.format);
    const QeGfxNativeTextureDesc native =
        nativeTexture(QE_GFX_SHAPE_2D, desc.width, desc.height, 1, qeGfxMipLevels(desc.width, desc.height, 1, desc.mipCount),
                      format, QE_GFX_USAGE_DEFAULT, QE_GFX_BIND_SHADER_RESOURCE | QE_GFX_BIND_RENDER_TARGET);
    return createTextureObject<QeGfxRenderTarget2DDX11>(QE_GFX_POOL_RENDER_TARGET2D, desc, native, nullptr, format,
                                                        QE_GFX_VIEW_2D, true);
}

QeGfxRenderTarget3D* QeGfxDX11::createRenderTarget3D(const QeGfxRenderTarget3DDesc& desc)
{
    const QeGfxFormat format = qeGfxRenderTargetFormat(desc.format);
    const QeGfxNativeTextureDesc native = nativeTexture(
        QE_GFX_SHAPE_3D, desc.width, desc.height, desc.depth,
        qeGfxMipLevels(desc.width, desc.height, desc.depth, desc.mipCount), format, QE_GFX_USAGE_DEFAULT,
        QE_GFX_BIND_SHADER_RESOURCE | QE_GFX_BIND_RENDER_TARGET);
    return createTextureObject<QeGfxRenderTarget3DDX11>(QE_GFX_POOL_RENDER_TARGET3D, desc, native, nullptr, format,
                                                        QE_GFX_VIEW_3D, true);
}

QeGfxRenderTargetCube* QeGfxDX11::createRenderTargetCube(const QeGfxRenderTargetCubeDesc& desc)
{
    const QeGfxFormat format = qeGfxRenderTargetFormat(desc.format);
    const QeGfxNativeTextureDesc native =
        nativeTexture(QE_GFX_SHAPE_CUBE, desc.size, desc.size, 1, qeGfxMipLevels(desc.size, desc.size, 1, desc.mipCount),
                      format, QE_GFX_USAGE_DEFAULT, QE_GFX_BIND_SHADER_RESOURCE | QE_GFX_BIND_RENDER_TARGET);
    return createTextureObject<QeGfxRenderTargetCubeDX11>(QE_GFX_POOL_RENDER_TARGET_CUBE, desc, native, nullptr, format,
                                                          QE_GFX_VIEW_CUBE, true);
}

// One engine format yields three native ones: one for the texture, one for sampling it through the
// shader view made here, and depthView, which is looked up again when the target is put into a
// set-up. Direct3D 11 needs this separation for a depth texture that is also read by shaders.
// There is always a single mip level.
QeGfxRenderTargetDepth* QeGfxDX11::createRenderTargetDepth(const QeGfxRenderTargetDepthDesc& desc)
{
    const QeGfxDepthFormats formats = qeGfxDepthTargetFormats(desc.format);
    const QeGfxNativeTextureDesc native = nativeTexture(QE_GFX_SHAPE_2D, desc.width, desc.height, 1, 1, formats.texture,
                                                        QE_GFX_USAGE_DEFAULT,
                                                        QE_GFX_BIND_SHADER_RESOURCE | QE_GFX_BIND_DEPTH_STENCIL);
    return createTextureObject<QeGfxRenderTargetDepthDX11>(QE_GFX_POOL_RENDER_TARGET_DEPTH, desc, native, nullptr,
                                                           formats.shaderView, QE_GFX_VIEW_2D, true);
}

// Not bound as a shader resource, so no view is made and the unknown view format passed along is
// never used. Code that wants to sample depth needs createRenderTargetDepth instead.
QeGfxDepthStencilTarget* QeGfxDX11::createDepthStencilTarget(const QeGfxDepthStencilTargetDesc& desc)
{
    const QeGfxNativeTextureDesc native = nativeTexture(QE_GFX_SHAPE_2D, desc.width, desc.height, 1, 1,
                                                        qeGfxDepthStencilFormat(desc.format), QE_GFX_USAGE_DEFAULT,
                                                        QE_GFX_BIND_DEPTH_STENCIL);
    return createTextureObject<QeGfxDepthStencilTargetDX11>(QE_GFX_POOL_DEPTH_STENCIL_TARGET, desc, native, nullptr,
                                                            QE_GFX_FORMAT_UNKNOWN, QE_GFX_NO_VIEW, true);
}

QeGfxMSAARenderTarget* QeGfxDX11::createMSAARenderTarget(const QeGfxMSAARenderTargetDesc& desc)
{
    QeGfxNativeTextureDesc native = nativeTexture(QE_GFX_SHAPE_2D, desc.width, desc.height, 1, 1,
                                                  qeGfxMSAAColourFormat(desc.format), QE_GFX_USAGE_DEFAULT,
                                                  QE_GFX_BIND_RENDER_TARGET);
    // Has to be set before createTextureObject, since the backend texture and the byte count in
    // targetBytes are both made from this description. The target has one mip and no shader view.
    // Its pixels reach other textures through the resolve methods.
    native.sampleCount = desc.sampleCount;
    return createTextureObject<QeGfxMSAARenderTargetDX11>(QE_GFX_POOL_MSAA_RENDER_TARGET, desc, native, nullptr,
                                                          QE_GFX_FORMAT_UNKNOWN, QE_GFX_NO_VIEW, true);
}

QeGfxMSAADepthStencilTarget* QeGfxDX11::createMSAADepthStencilTarget(const QeGfxMSAADepthStencilTargetDesc& desc)
{
    QeGfxNativeTextureDesc native = nativeTexture(QE_GFX_SHAPE_2D, desc.width, desc.height, 1, 1,
                                                  qeGfxMSAADepthFormat(desc.format), QE_GFX_USAGE_DEFAULT,
                                                  QE_GFX_BIND_DEPTH_STENCIL);
    // Replaces the single sample from nativeTexture, as for the MSAA colour target, so that the
    // texture and its counted bytes agree with the description.
    native.sampleCount = desc.sampleCount;
    return createTextureObject<QeGfxMSAADepthStencilTargetDX11>(QE_GFX_POOL_MSAA_DEPTH_STENCIL_TARGET, desc, native,
                                                                nullptr, QE_GFX_FORMAT_UNKNOWN, QE_GFX_NO_VIEW, true);
}

// Each destroy overload names the pool its creator used, because a block must go back to the pool
// it came from. The cast keeps a null pointer null, and destroyTextureObject then ignores it.
// Sampled and CPU textures pass false since they were never put in the target list.
void QeGfxDX11::destroy(QeGfxTexture1D* object)
{
    destroyTextureObject(QE_GFX_POOL_TEXTURE1D, static_cast<QeGfxTexture1DDX11*>(object), false);
}
void QeGfxDX11::destroy(QeGfxTexture2D* object)
{
    destroyTextureObject(QE_GFX_POOL_TEXTURE2D, static_cast<QeGfxTexture2DDX11*>(object), false);
}
void QeGfxDX11::destroy(QeGfxTexture3D* object)
{
    destroyTextureObject(QE_GFX_POOL_TEXTURE3D, static_cast<QeGfxTexture3DDX11*>(object), false);
}
void QeGfxDX11::destroy(QeGfxTextureCube* object)
{
    destroyTextureObject(QE_GFX_POOL_TEXTURE_CUBE, static_cast<QeGfxTextureCubeDX11*>(object), false);
}
void QeGfxDX11::destroy(QeGfxCPUTexture2D* object)
{
    destroyTextureObject(QE_GFX_POOL_CPU_TEXTURE2D, static_cast<QeGfxCPUTexture2DDX11*>(object), false);
}
// From here on the overloads pass true, matching their creators, so that the object is taken out
// of the target list before it is deleted. With false, the list would keep a pointer to a freed
// block.
void QeGfxDX11::destroy(QeGfxRenderTarget2D* object)
{
    destroyTextureObject(QE_GFX_POOL_RENDER_TARGET2D, static_cast<QeGfxRenderTarget2DDX11*>(object), true);
}
void QeGfxDX11::destroy(QeGfxRenderTarget3D* object)
{
    destroyTextureObject(QE_GFX_POOL_RENDER_TARGET3D, static_cast<QeGfxRenderTarget3DDX11*>(object), true);
}
void QeGfxDX11::destroy(QeGfxRenderTargetCube* object)
{
    destroyTextureObject(QE_GFX_POOL_RENDER_TARGET_CUBE, static_cast<QeGfxRenderTargetCubeDX11*>(object), true);
}
void QeGfxDX11::destroy(QeGfxRenderTargetDepth* object)
{
    destroyTextureObject(QE_GFX_POOL_RENDER_TARGET_DEPTH, static_cast<QeGfxRenderTargetDepthDX11*>(object), true);
}
void QeGfxDX11::destroy(QeGfxDepthStencilTarget* object)
{
    destroyTextureObject(QE_GFX_POOL_DEPTH_STENCIL_TARGET, static_cast<QeGfxDepthStencilTargetDX11*>(object), true);
}
void QeGfxDX11::destroy(QeGfxMSAARenderTarget* object)
{
    destroyTextureObject(QE_GFX_POOL_MSAA_RENDER_TARGET, static_cast<QeGfxMSAARenderTargetDX11*>(object), true);
}
void QeGfxDX11::destroy(QeGfxMSAADepthStencilTarget* object)
{
    destroyTextureObject(QE_GFX_POOL_MSAA_DEPTH_STENCIL_TARGET, static_cast<QeGfxMSAADepthStencilTargetDX11*>(object), true);
}

// Target set-ups.

QeGfxRenderTargetSetupDX11* QeGfxDX11::newSetup()
{
    return newObject<QeGfxRenderTargetSetupDX11>(QE_GFX_POOL_RENDER_TARGET_SETUP);
}

// Tries each view even after one has failed, so a set-up can end up with part of its views. Slots
// with no texture are skipped. The textures and view descriptions remain stored in the set-up, so
// views dropped by releaseSetupViews can be made again from them.
QEerrno QeGfxDX11::createSetupViews(QeGfxRenderTargetSetupDX11& setup)
{
    QEerrno err = QE_OK;
    for (uint32_t i = 0; i < 4; ++i) {
        if (setup.colourTextures[i] != 0 &&
            backend->createView(setup.colourTextures[i], setup.colourViewDescs[i], &setup.colourViews[i]) != QE_OK)
            err = QE_EFAULT;
    }
    if (setup.depthTexture != 0 && backend->createView(setup.depthTexture, setup.depthViewDesc, &setup.depthView) != QE_OK)
        err = QE_EFAULT;
    return err != QE_OK ? qeSetErrno(err) : QE_OK;
}

// Zeroing the handles lets this run twice without releasing a view twice. The texture handles and
// view descriptions are left alone, since createSetupViews works from them.
void QeGfxDX11::releaseSetupViews(QeGfxRenderTargetSetupDX11& setup)
{
    for (QeGfxHandle& view : setup.colourViews) {
        backend->release(view);
        view = 0;
    }
    backend->release(setup.depthView);
    setup.depthView = 0;
}

// The last step of each createRenderTargetSetup overload. A set-up that got this far is returned
// in any case, so a failure to list it or to create a view shows only in the recorded error. The
// views are created here and not in setColour or setDepth, after the slots have been filled.
QeGfxRenderTargetSetup* QeGfxDX11::finishSetup(QeGfxRenderTargetSetupDX11* setup)
{
    if (setups.pushBack(setup) != QE_OK)
        qeSetErrno(QE_ENOMEM); // returned unlisted
    createSetupViews(*setup);   // a failure is recorded; the set-up is still returned
    return setup;
}

namespace {

// One colour slot of a set-up; the set-up takes the size of its last present target.
void setColour(QeGfxRenderTargetSetupDX11* setup, uint32_t slot, QeGfxObject* object, const QeGfxNativeTexture& native,
               const QeGfxNativeViewDesc& view, uint32_t width, uint32_t height)
{
    // Stores the target's pointer and texture handle as they are and adds no reference to either.
    // From native only the texture is read, which lets the back buffer overload pass a temporary
    // that holds nothing else.
    setup->colour[slot] = object;
    setup->colourTextures[slot] = native.texture;
    setup->colourViewDescs[slot] = view;
    setup->width = width;
    setup->height = height;
}

// Called after the colour slots, so a depth target that is present decides the size of the set-up.
// With a 1024 x 1024 colour target and a 512 x 512 depth target, the set-up is 512 x 512.
void setDepth(QeGfxRenderTargetSetupDX11* setup, QeGfxObject* object, const QeGfxNativeTexture& native,
              const QeGfxNativeViewDesc& view, uint32_t width, uint32_t height)
{
    setup->depth = object;
    setup->depthTexture = native.texture;
    setup->depthViewDesc = view;
    setup->width = width;
    setup->height = height;
}

// Depth is optional: with null, the set-up keeps its default depth fields, and createSetupViews
// makes no depth view as long as the texture handle is zero. The view uses the texture's own
// format, which works here because this kind of target has no separate shader format.
void setDepthStencil(QeGfxRenderTargetSetupDX11* setup, QeGfxDepthStencilTarget* target)
{
    if (target == nullptr)
        return;
    QeGfxDepthStencilTargetDX11* dst = static_cast<QeGfxDepthStencilTargetDX11*>(target);
    setDepth(setup, dst, dst->native, targetView(QE_GFX_VIEW_DEPTH, QE_GFX_VIEW_2D, dst->native.format, 0, 0),
             dst->desc.width, dst->desc.height);
}

} // namespace

QeGfxRenderTargetSetup* QeGfxDX11::createRenderTargetSetup(const QeGfxRenderTargetSetupDesc2D& desc)
{
    QeGfxRenderTargetSetupDX11* setup = newSetup();
    if (setup == nullptr)
        return nullptr;
    // Empty slots are skipped without moving the others up, so a target in colour[2] stays in slot
    // 2 even when slots 0 and 1 are null. The mip applies to the colour targets alone. A
    // depth-stencil target has just one level and is always viewed at mip 0.
    for (uint32_t i = 0; i < 4; ++i) {
        if (QeGfxRenderTarget2DDX11* rt = static_cast<QeGfxRenderTarget2DDX11*>(desc.colour[i]))
            setColour(setup, i, rt, rt->native, targetView(QE_GFX_VIEW_COLOUR, QE_GFX_VIEW_2D, rt->native.format, desc.mip, 0),
                      rt->desc.width, rt->desc.height);
    }
    setDepthStencil(setup, desc.depthStencil);
    return finishSetup(setup);
}

QeGfxRenderTargetSetup* QeGfxDX11::createRenderTargetSetup(const QeGfxRenderTargetSetupDesc3D& desc)
{
    QeGfxRenderTargetSetupDX11* setup = newSetup();
    if (setup == nullptr)
        return nullptr;
    // Each colour view shows one depth slice, firstSlice, of the chosen mip, and the same slice
    // number is used for the four targets. This kind of set-up has no depth part.
    for (uint32_t i = 0; i < 4; ++i) {
        if (QeGfxRenderTarget3DDX11* rt = static_cast<QeGfxRenderTarget3DDX11*>(desc.colour[i]))
            setColour(setup, i, rt, rt->native,
                      targetView(QE_GFX_VIEW_COLOUR, QE_GFX_VIEW_3D, rt->native.format, desc.mip, desc.firstSlice),
                      rt->desc.width, rt->desc.height);
    }
    return finishSetup(setup);
}

QeGfxRenderTargetSetup* QeGfxDX11::createRenderTargetSetup(const QeGfxRenderTargetSetupDesc2DDepth& desc)
{
    QeGfxRenderTargetSetupDX11* setup = newSetup();
    if (setup == nullptr)
        return nullptr;
    for (uint32_t i = 0; i < 4; ++i) {
        if (QeGfxRenderTarget2DDX11* rt = static_cast<QeGfxRenderTarget2DDX11*>(desc.colour[i]))
            setColour(setup, i, rt, rt->native, targetView(QE_GFX_VIEW_COLOUR, QE_GFX_VIEW_2D, rt->native.format, 0, 0),
                      rt->desc.width, rt->desc.height);
    }
    // The depth view needs a format of its own here, because native.format is the one chosen for a
    // texture that is also sampled. It is derived again from the engine format in the target's
    // description, so it follows from the same call that createRenderTargetDepth used.
    if (QeGfxRenderTargetDepthDX11* depth = static_cast<QeGfxRenderTargetDepthDX11*>(desc.depth))
        setDepth(setup, depth, depth->native,
                 targetView(QE_GFX_VIEW_DEPTH, QE_GFX_VIEW_2D, qeGfxDepthTargetFormats(depth->desc.format).depthView, 0, 0),
                 depth->desc.width, depth->desc.height);
    return finishSetup(setup);
}

QeGfxRenderTargetSetup* QeGfxDX11::createRenderTargetSetup(const QeGfxRenderTargetSetupDescCube& desc)
{
    // Faces are numbered from 1 to 6 by callers and from 0 to 5 in the native view, so face 3
    // becomes array slice 2. Zero has to be refused because desc.face - 1 would wrap round to a
    // huge slice. The check runs before a block is taken, so there is nothing to give back.
    if (desc.face < 1 || desc.face > 6) {
        qeSetErrno(QE_EINVAL);
        return nullptr;
    }
    QeGfxRenderTargetSetupDX11* setup = newSetup();
    if (setup == nullptr)
        return nullptr;
    for (uint32_t i = 0; i < 4; ++i) {
        if (QeGfxRenderTargetCubeDX11* rt = static_cast<QeGfxRenderTargetCubeDX11*>(desc.colour[i]))
            setColour(setup, i, rt, rt->native,
                      targetView(QE_GFX_VIEW_COLOUR, QE_GFX_VIEW_2D_ARRAY, rt->native.format, desc.mip, desc.face - 1),
                      rt->desc.size, rt->desc.size);
    }
    setDepthStencil(setup, desc.depthStencil);
    return finishSetup(setup);
}

QeGfxRenderTargetSetup* QeGfxDX11::createRenderTargetSetup(const QeGfxRenderTargetSetupDescMSAA& desc)
{
    QeGfxRenderTargetSetupDX11* setup = newSetup();
    if (setup == nullptr)
        return nullptr;
    // Multisampled targets have a single mip and slice, so their views are always at 0, 0. Colour
    // and depth both need the multisample view dimension to match their textures.
    for (uint32_t i = 0; i < 4; ++i) {
        if (QeGfxMSAARenderTargetDX11* rt = static_cast<QeGfxMSAARenderTargetDX11*>(desc.colour[i]))
            setColour(setup, i, rt, rt->native, targetView(QE_GFX_VIEW_COLOUR, QE_GFX_VIEW_2D_MS, rt->native.format, 0, 0),
                      rt->desc.width, rt->desc.height);
    }
    if (QeGfxMSAADepthStencilTargetDX11* depth = static_cast<QeGfxMSAADepthStencilTargetDX11*>(desc.depthStencil))
        setDepth(setup, depth, depth->native, targetView(QE_GFX_VIEW_DEPTH, QE_GFX_VIEW_2D_MS, depth->native.format, 0, 0),
                 depth->desc.width, depth->desc.height);
    return finishSetup(setup);
}

QeGfxRenderTargetSetup* QeGfxDX11::createRenderTargetSetup(const QeGfxRenderTargetSetupDescBackBuffer& desc)
{
    QeGfxRenderTargetSetupDX11* setup = newSetup();
    if (setup == nullptr)
        return nullptr;
    // A back buffer keeps its texture, format and size directly and has no QeGfxNativeTexture, so
    // a temporary one carries the handle into setColour. A null back buffer leaves slot 0 empty,
    // and the set-up is still made.
    if (QeGfxBackBufferDX11* buffer = static_cast<QeGfxBackBufferDX11*>(desc.backBuffer)) {
        QeGfxNativeTexture native;
        native.texture = buffer->texture;
        setColour(setup, 0, buffer, native, targetView(QE_GFX_VIEW_COLOUR, QE_GFX_VIEW_2D, buffer->format, 0, 0),
                  buffer->width, buffer->height);
    }
    setDepthStencil(setup, desc.depthStencil);
    return finishSetup(setup);
}

void QeGfxDX11::destroy(QeGfxRenderTargetSetup* object)
{
    if (object == nullptr)
        return;
    QeGfxRenderTargetSetupDX11* setup = static_cast<QeGfxRenderTargetSetupDX11*>(object);
    // The set-up is removed from the device's list and from its open and current pointers before
    // it is freed, so none of them is left pointing at a block that the pool can hand out again.
    // The targets themselves are not touched. Only the views made for this set-up are released.
    setups.removeValue(setup);
    if (openSetup == setup)
        openSetup = nullptr;
    if (currentSetup == setup)
        currentSetup = nullptr;
    releaseSetupViews(*setup);
    deleteObject(QE_GFX_POOL_RENDER_TARGET_SETUP, setup);
}

// Constant blocks.

template <class T>
T* QeGfxDX11::createConstantBlock(uint32_t pool, QeArray<QeGfxConstantBlock*>& list, const QeGfxConstantBlockEntry* entries,
                                  uint32_t count)
{
    // The block keeps its own copy of the entries and of their names in one allocation: the entry
    // array first, then the strings one after the other. A single deallocate of entries therefore
    // frees both. Null entries are accepted when the count is 0.
    if (entries == nullptr && count != 0) {
        qeSetErrno(QE_EINVAL);
        return nullptr;
    }
    // A register is 16 bytes. Take two entries, "world" with 4 registers and "tint" with 1. They
    // give 5 registers and so an 80 byte buffer, while the names need 6 + 5 = 11 bytes with their
    // terminators on top of the two entries. Both sums are kept in 64 bits so that the limit below
    // can catch a total that would wrap in 32.
    uint64_t registers = 0;
    uint64_t bytes = uint64_t(count) * sizeof(QeGfxConstantBlockEntry);
    for (uint32_t i = 0; i < count; ++i) {
        registers += entries[i].registerCount;
        bytes += qeStringLength(entries[i].name) + 1;
    }
    if (registers * 16 > 0xFFFFFFFFu || bytes > 0xFFFFFFFFu) {
        qeSetErrno(QE_EINVAL);
        return nullptr;
    }
    T* block = newObject<T>(pool);
    if (block == nullptr)
        return nullptr;
    block->allocator = allocator;
    block->byteSize = uint32_t(registers * 16);
    // At least one byte is requested, so a null answer means that memory ran out and not that the
    // block has no entries.
    block->entries = static_cast<QeGfxConstantBlockEntry*>(allocator->allocate(uint32_t(bytes ? bytes : 1), 8));
    if (block->entries == nullptr) {
        deleteObject(pool, block);
        qeSetErrno(QE_ENOMEM);
        return nullptr;
    }
    // The strings begin directly behind the last entry. In the example above, "world" lies at the
    // start of this area and "tint" six bytes later.
    char* names = reinterpret_cast<char*>(block->entries + count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t length = qeStringLength(entries[i].name);
        // memcpy must not be given a null pointer even for zero bytes, so a null name is replaced
        // by an empty literal.
        memcpy(names, entries[i].name != nullptr ? entries[i].name : "", length);
        names[length] = '\0';
        block->entries[i] = {names, entries[i].registerCount};
        names += length + 1;
    }
    block->entryCount = count;
    const QeGfxNativeBufferDesc native = {block->byteSize, QE_GFX_USAGE_DYNAMIC, QE_GFX_BIND_CONSTANT_BUFFER};
    // The block is not in the list yet, so a backend failure is undone by freeing the entries and
    // the object. The error is recorded after that.
    if (backend->createBuffer(native, nullptr, &block->buffer) != QE_OK) {
        allocator->deallocate(block->entries);
        deleteObject(pool, block);
        qeSetErrno(QE_EFAULT);
        return nullptr;
    }
    // The order of this list matters. createShader matches a shader's constant buffers against it
    // and takes the first block that fits, so a block has to be created before the shaders that
    // are to use it. A block that could not be listed still works as an object, but no shader will
    // find it.
    if (list.pushBack(block) != QE_OK)
        qeSetErrno(QE_ENOMEM); // returned unlisted
    return block;
}

template <class T>
void QeGfxDX11::destroyConstantBlock(uint32_t pool, QeArray<QeGfxConstantBlock*>& list, T* block)
{
    if (block == nullptr)
        return;
    // Leaves the list first, so that shaders created later cannot match it. The release gives up
    // the block's own reference on the buffer. Shaders already bound to it took one of their own
    // in createShader and keep the buffer alive until they are destroyed.
    list.removeValue(block);
    backend->release(block->buffer);
    allocator->deallocate(block->entries);
    deleteObject(pool, block);
}

// Vertex and pixel blocks have separate lists, because a shader is matched only against the blocks
// of its own stage. The destroy overloads must name the same list and pool.
QeGfxVSConstantBlock* QeGfxDX11::createVSConstantBlock(const QeGfxConstantBlockEntry* entries, uint32_t count)
{
    return createConstantBlock<QeGfxVSConstantBlockDX11>(QE_GFX_POOL_VS_CONSTANT_BLOCK, vsBlocks, entries, count);
}

QeGfxPSConstantBlock* QeGfxDX11::createPSConstantBlock(const QeGfxConstantBlockEntry* entries, uint32_t count)
{
    return createConstantBlock<QeGfxPSConstantBlockDX11>(QE_GFX_POOL_PS_CONSTANT_BLOCK, psBlocks, entries, count);
}

void QeGfxDX11::destroy(QeGfxVSConstantBlock* object)
{
    destroyConstantBlock(QE_GFX_POOL_VS_CONSTANT_BLOCK, vsBlocks, static_cast<QeGfxVSConstantBlockDX11*>(object));
}

void QeGfxDX11::destroy(QeGfxPSConstantBlock* object)
{
    destroyConstantBlock(QE_GFX_POOL_PS_CONSTANT_BLOCK, psBlocks, static_cast<QeGfxPSConstantBlockDX11*>(object));
}

// Vertex and index buffers.

template <class T, class Desc>
T* QeGfxDX11::createBuffer(uint32_t pool, const Desc& desc, uint32_t bind, const QeGfxInitialData* data)
{
    // An immutable buffer must come with at least byteSize bytes: for a 256 byte buffer, 128 bytes
    // of data are refused and 512 are accepted, the description still setting the size. A dynamic
    // buffer needs no data, and any it gets is not used, because its contents come through map and
    // unmap.
    const bool dynamic = (desc.flags & QE_GFX_FLAG_DYNAMIC) != 0;
    if (!dynamic && (!hasData(data) || data->byteSize < desc.byteSize)) {
        qeSetErrno(QE_EINVAL);
        return nullptr;
    }
    T* buffer = newObject<T>(pool);
    if (buffer == nullptr)
        return nullptr;
    buffer->desc = desc;
    // A dynamic buffer of size 0 gets no CPU memory, and mapView refuses to map an object without
    // it. The memory is cleared because unmapping uploads the whole buffer, including the bytes
    // the caller did not write.
    if (dynamic && desc.byteSize != 0) {
        buffer->cpuMemory = static_cast<uint8_t*>(allocator->allocate(desc.byteSize, 16));
        if (buffer->cpuMemory == nullptr) {
            deleteObject(pool, buffer);
            qeSetErrno(QE_ENOMEM);
            return nullptr;
        }
        memset(buffer->cpuMemory, 0, desc.byteSize);
    }
    const QeGfxNativeBufferDesc native = {desc.byteSize, dynamic ? uint32_t(QE_GFX_USAGE_DYNAMIC) : uint32_t(QE_GFX_USAGE_IMMUTABLE), bind};
    // On failure the CPU memory has to be freed here, as deleteObject runs only the destructor and
    // returns the block to its pool. For an immutable buffer cpuMemory was never assigned.
    if (backend->createBuffer(native, dynamic ? nullptr : data->data, &buffer->buffer) != QE_OK) {
        allocator->deallocate(buffer->cpuMemory);
        deleteObject(pool, buffer);
        qeSetErrno(QE_EFAULT);
        return nullptr;
    }
    trackResource(pool, &buffer->desc, desc.byteSize);
    return buffer;
}

template <class T>
void QeGfxDX11::destroyBuffer(uint32_t pool, T* buffer)
{
    if (buffer == nullptr)
        return;
    // An open mapping holds pointers to this buffer's CPU memory and to its counter, and unmapView
    // writes through the latter, so views have to be unmapped before the buffer is destroyed. The
    // statistics entry goes first because its key is the address of the description inside the
    // buffer.
    QE_ASSERT_MSG(buffer->mappedCount == 0, "a mapped buffer is destroyed");
    untrackResource(pool, &buffer->desc);
    backend->release(buffer->buffer);
    allocator->deallocate(buffer->cpuMemory);
    deleteObject(pool, buffer);
}

QeGfxVertexBuffer* QeGfxDX11::createVertexBuffer(const QeGfxVertexBufferDesc& desc, const QeGfxInitialData* data)
{
    return createBuffer<QeGfxVertexBufferDX11>(QE_GFX_POOL_VERTEX_BUFFER, desc, QE_GFX_BIND_VERTEX_BUFFER, data);
}

QeGfxIndexBuffer* QeGfxDX11::createIndexBuffer(const QeGfxIndexBufferDesc& desc, const QeGfxInitialData* data)
{
    return createBuffer<QeGfxIndexBufferDX11>(QE_GFX_POOL_INDEX_BUFFER, desc, QE_GFX_BIND_INDEX_BUFFER, data);
}

void QeGfxDX11::destroy(QeGfxVertexBuffer* object)
{
    destroyBuffer(QE_GFX_POOL_VERTEX_BUFFER, static_cast<QeGfxVertexBufferDX11*>(object));
}

void QeGfxDX11::destroy(QeGfxIndexBuffer* object)
{
    destroyBuffer(QE_GFX_POOL_INDEX_BUFFER, static_cast<QeGfxIndexBufferDX11*>(object));
}

// Shaders, layouts and bound vertex shaders.

template <class T>
T* QeGfxDX11::createShader(uint32_t pool, QeGfxStage stage, const void* bytecode, uint32_t size)
{
    // Reflection is read before any block is taken, since the stage check depends on it. Until it
    // is stored in the shader, this function owns the reflection and frees it on each return.
    // After that destroyShader does so.
    if (bytecode == nullptr) {
        qeSetErrno(QE_EINVAL);
        return nullptr;
    }
    QeGfxShaderReflection* reflection = nullptr;
    QEerrno err = QeGfxShaderReflection::create(*allocator, bytecode, size, &reflection);
    if (err != QE_OK)
        return nullptr;
    // Catches a pixel shader passed to createVertexShader and the reverse. Going on would match
    // the constants against the block list of the wrong stage.
    if (reflection->getStage() != uint32_t(stage)) {
        qeTrace("[QeGfxDX11] shader container of the other stage\n");
        QeGfxShaderReflection::destroy(reflection);
        qeSetErrno(QE_EINVAL);
        return nullptr;
    }
    T* shader = newObject<T>(pool);
    if (shader == nullptr) {
        QeGfxShaderReflection::destroy(reflection);
        return nullptr;
    }
    shader->allocator = allocator;
    shader->reflection = reflection;
    // From here on there are no early returns. Each later step runs only while err is still QE_OK,
    // and one clean-up at the end undoes whatever was built.
    err = backend->createShader(*reflection, &shader->shader) != QE_OK ? QE_EFAULT : QE_OK;

    // The constant-binding table: "$Globals" gets a buffer of its own, other buffers the first
    // registered block of the stage that matches them.
    QeArray<QeGfxConstantBlock*>& list = stage == QE_GFX_STAGE_VERTEX ? vsBlocks : psBlocks;
    const uint32_t resources = reflection->getBoundResourceCount();
    const uint32_t blocks = list.size();
    const uint64_t scratchBytes = uint64_t(resources) * sizeof(QeGfxConstantBinding) + uint64_t(blocks) * sizeof(QeGfxConstantBlockShape);
    // One scratch block: the block shapes (8-byte aligned) first, then the table.
    QeGfxConstantBlockShape* shapes = nullptr;
    // A shader without bound resources needs no table, so both pointers stay null. When just one
    // of the two allocations succeeds, it is still freed: shapes below, and bindings by
    // destroyShader.
    if (err == QE_OK && resources != 0) {
        shader->bindings = static_cast<QeGfxConstantBindingDX11*>(allocator->allocate(resources * sizeof(QeGfxConstantBindingDX11), 8));
        shapes = static_cast<QeGfxConstantBlockShape*>(allocator->allocate(uint32_t(scratchBytes), 8));
        err = shader->bindings == nullptr || shapes == nullptr ? QE_ENOMEM : QE_OK;
    }
    if (err == QE_OK && resources != 0) {
        // The table starts right behind the last shape. With 3 registered blocks and 2 resources,
        // the block holds three shapes and then two bindings. A shape is the start of a block's
        // entry array and its length, so no entries are copied.
        QeGfxConstantBinding* table = reinterpret_cast<QeGfxConstantBinding*>(shapes + blocks);
        for (uint32_t b = 0; b < blocks; ++b)
            shapes[b] = {list[b]->getEntry(0), list[b]->getEntryCount()};
        qeGfxBuildConstantBindings(*reflection, shapes, blocks, table);
        for (uint32_t r = 0; r < resources; ++r) {
            QeGfxConstantBindingDX11& entry = shader->bindings[r];
            // The entry is cleared and counted before its buffer is made. destroyShader releases
            // exactly bindingCount entries, so a failure half-way releases the buffers already
            // held and does not touch the entries that were never written.
            entry = {0, table[r].bindSlot, table[r].globalsSize};
            shader->bindingCount = r + 1;
            // There are three outcomes. A size other than zero means a buffer owned by this
            // shader. Otherwise a block index of 0 or more shares that block's buffer. A negative
            // index leaves the handle at 0, so the entry keeps its slot but holds no buffer.
            if (table[r].globalsSize != 0) {
                const QeGfxNativeBufferDesc native = {table[r].globalsSize, QE_GFX_USAGE_DYNAMIC, QE_GFX_BIND_CONSTANT_BUFFER};
                if (backend->createBuffer(native, nullptr, &entry.buffer) != QE_OK) {
                    err = QE_EFAULT;
                    break;
                }
            } else if (table[r].block >= 0) {
                entry.buffer = qeGfxConstantBlockBuffer(list[uint32_t(table[r].block)]);
                // The added reference makes both cases alike for destroyShader, which releases
                // each entry once, and it lets the shader go on using the buffer after the
                // constant block is destroyed.
                backend->addRef(entry.buffer);
            }
        }
    }
    // Runs after success and failure alike, and with null when the shader has no resources. The
    // shapes and the table are needed only while the bindings are filled.
    allocator->deallocate(shapes);
    // Compiled for vertex shaders only. destroyShader frees the copy under the same condition, so
    // the two have to change together.
    if constexpr (std::is_same_v<T, QeGfxVertexShaderDX11>) {
        if (err == QE_OK) {
            shader->bytecode = static_cast<uint8_t*>(allocator->allocate(size, 8));
            err = shader->bytecode == nullptr ? QE_ENOMEM : QE_OK;
            if (err == QE_OK) {
                memcpy(shader->bytecode, bytecode, size);
                shader->bytecodeSize = size;
            }
        }
    }
    if (err != QE_OK) {
        // destroyShader serves as the roll-back for a partly built shader. Its bytes have not been
        // added to the statistics yet. The error is recorded afterwards so that it is the last one
        // set.
        destroyShader(pool, shader);
        qeSetErrno(err);
        return nullptr;
    }
    if (resourceStatistics != nullptr) {
        // The size is remembered in the shader, so destruction subtracts just what was added. A
        // shader created before keepResourceStatistics has nothing recorded and must not lower the
        // total.
        shader->statisticsBytes = size;
        resourceStatistics->addShaderBytes(stage == QE_GFX_STAGE_VERTEX, size);
    }
    return shader;
}

template <class T>
void QeGfxDX11::destroyShader(uint32_t pool, T* shader)
{
    if (shader == nullptr)
        return;
    // The same counter takes a negative amount to subtract. The size is widened to a signed 64-bit
    // value first, because negating it as an unsigned number would give a huge positive one.
    if (resourceStatistics != nullptr && shader->statisticsBytes != 0)
        resourceStatistics->addShaderBytes(pool == QE_GFX_POOL_VERTEX_SHADER, -int64_t(shader->statisticsBytes));
    for (uint32_t i = 0; i < shader->bindingCount; ++i)
        backend->release(shader->bindings[i].buffer); // its own "$Globals" buffer, or its reference on a block's
    backend->release(shader->shader);
    QeGfxShaderReflection::destroy(shader->reflection);
    allocator->deallocate(shader->bindings);
    if constexpr (std::is_same_v<T, QeGfxVertexShaderDX11>)
        allocator->deallocate(shader->bytecode);
    deleteObject(pool, shader);
}

QeGfxVertexShader* QeGfxDX11::createVertexShader(const void* bytecode, uint32_t size)
{
    return createShader<QeGfxVertexShaderDX11>(QE_GFX_POOL_VERTEX_SHADER, QE_GFX_STAGE_VERTEX, bytecode, size);
}

QeGfxPixelShader* QeGfxDX11::createPixelShader(const void* bytecode, uint32_t size)
{
    return createShader<QeGfxPixelShaderDX11>(QE_GFX_POOL_PIXEL_SHADER, QE_GFX_STAGE_PIXEL, bytecode, size);
}

void QeGfxDX11::destroy(QeGfxVertexShader* object)
{
    destroyShader(QE_GFX_POOL_VERTEX_SHADER, static_cast<QeGfxVertexShaderDX11*>(object));
}

void QeGfxDX11::destroy(QeGfxPixelShader* object)
{
    destroyShader(QE_GFX_POOL_PIXEL_SHADER, static_cast<QeGfxPixelShaderDX11*>(object));
}

QeGfxVertexLayout* QeGfxDX11::createVertexLayout(const QeGfxVertexElement* elements, uint32_t count, QeGfxVertexShader* shader)
{
    // An empty layout is allowed, and its elements may then be null. The upper limit protects the
    // fixed array below: 63 elements fit the rule, 64 are refused.
    if (count >= QE_GFX_MAX_VERTEX_ELEMENTS || shader == nullptr || (elements == nullptr && count != 0)) {
        qeSetErrno(QE_EINVAL);
        return nullptr;
    }
    const QeGfxVertexShaderDX11* vs = static_cast<const QeGfxVertexShaderDX11*>(shader);
    // The elements are checked against the inputs of this particular shader before anything is
    // allocated, so a mismatch leaves nothing to undo.
    if (qeGfxCheckInputSignature(*vs->reflection, elements, count) != QE_OK)
        return nullptr;
    // Translates the engine's semantic and format codes for the backend. The last field is a flag:
    // a step of 1 gives false, while any other step, such as 0 or 2, gives true.
    QeGfxNativeInputElement native[QE_GFX_MAX_VERTEX_ELEMENTS];
    for (uint32_t i = 0; i < count; ++i)
        native[i] = {qeGfxVertexSemanticName(elements[i].semantic), elements[i].semanticIndex,
                     qeGfxVertexElementFormat(elements[i].format), elements[i].stream, elements[i].offset,
                     elements[i].step != 1};
    QeGfxVertexLayoutDX11* layout = newObject<QeGfxVertexLayoutDX11>(QE_GFX_POOL_VERTEX_LAYOUT);
    if (layout == nullptr)
        return nullptr;
    layout->allocator = allocator;
    // The layout keeps its own copy of the engine elements, so the caller's array need not outlive
    // this call. The native array is needed only until createInputLayout returns and stays on the
    // stack.
    if (count != 0) {
        layout->elements = static_cast<QeGfxVertexElement*>(allocator->allocate(count * sizeof(QeGfxVertexElement), 8));
        if (layout->elements == nullptr) {
            deleteObject(QE_GFX_POOL_VERTEX_LAYOUT, layout);
            qeSetErrno(QE_ENOMEM);
            return nullptr;
        }
        memcpy(layout->elements, elements, count * sizeof(QeGfxVertexElement));
    }
    layout->count = count;
    // The reflection goes along because Direct3D 11 creates an input layout against the input
    // signature of a vertex shader. On failure the copied elements are freed separately, since
    // deleteObject does not do it.
    if (backend->createInputLayout(native, count, *vs->reflection, &layout->layout) != QE_OK) {
        allocator->deallocate(layout->elements);
        deleteObject(QE_GFX_POOL_VERTEX_LAYOUT, layout);
        qeSetErrno(QE_EFAULT);
        return nullptr;
    }
    return layout;
}

void QeGfxDX11::destroy(QeGfxVertexLayout* object)
{
    if (object == nullptr)
        return;
    QeGfxVertexLayoutDX11* layout = static_cast<QeGfxVertexLayoutDX11*>(object);
    backend->release(layout->layout);
    allocator->deallocate(layout->elements);
    deleteObject(QE_GFX_POOL_VERTEX_LAYOUT, layout);
}

// Just pairs two existing objects: it creates nothing in the backend and takes no reference on
// either. Destroying the pair leaves both the shader and the layout in place.
QeGfxBoundVertexShader* QeGfxDX11::createBoundVertexShader(QeGfxVertexShader* shader, QeGfxVertexLayout* layout)
{
    if (shader == nullptr || layout == nullptr) {
        qeSetErrno(QE_EINVAL);
        return nullptr;
    }
    QeGfxBoundVertexShaderDX11* bound = newObject<QeGfxBoundVertexShaderDX11>(QE_GFX_POOL_BOUND_VERTEX_SHADER);
    if (bound == nullptr)
        return nullptr;
    bound->shader = shader;
    bound->layout = layout;
    return bound;
}

void QeGfxDX11::destroy(QeGfxBoundVertexShader* object)
{
    if (object != nullptr)
        deleteObject(QE_GFX_POOL_BOUND_VERTEX_SHADER, static_cast<QeGfxBoundVertexShaderDX11*>(object));
}

// States.

template <class T, class Desc, class NativeDesc>
T* QeGfxDX11::createState(uint32_t pool, const Desc& desc, const NativeDesc& native,
                          QEerrno (QeGfxBackend::*create)(const NativeDesc&, QeGfxHandle*))
{
    // The four state kinds differ only in their descriptions and in the backend method, which
    // arrives as a member pointer and is called on the device's backend. The engine description is
    // stored in the object. The native one is used for this call and then dropped.
    T* state = newObject<T>(pool);
    if (state == nullptr)
        return nullptr;
    state->desc = desc;
    if ((backend->*create)(native, &state->state) != QE_OK) {
        deleteObject(pool, state);
        qeSetErrno(QE_EFAULT);
        return nullptr;
    }
    return state;
}

// Must be given the pool that the state was created from. Null is ignored.
template <class T>
void QeGfxDX11::destroyState(uint32_t pool, T* state)
{
    if (state == nullptr)
        return;
    backend->release(state->state);
    deleteObject(pool, state);
}

QeGfxSamplerState* QeGfxDX11::createSamplerState(const QeGfxSamplerStateDesc& desc)
{
    // Indexed by the filter code minus one, so code 1 gives 0x0 and code 8 gives 0x55. The range
    // check below has to come before the lookup, as a code of 0 or 9 would read outside the table.
    static const uint32_t filters[] = {0x0, 0x1, 0x4, 0x5, 0x11, 0x14, 0x15, 0x55};
    const uint32_t addresses[] = {desc.addressU, desc.addressV, desc.addressW};
    bool valid = desc.filter >= 1 && desc.filter <= 8;
    for (uint32_t address : addresses)
        valid = valid && address >= 1 && address <= 3;
    if (!valid) {
        qeTrace("[QeGfxDX11] sampler filter %u or address %u/%u/%u unknown\n", desc.filter, desc.addressU,
                desc.addressV, desc.addressW);
        qeSetErrno(QE_EINVAL);
        return nullptr;
    }
    QeGfxNativeSamplerDesc native = {};
    native.filter = filters[desc.filter - 1];
    for (uint32_t i = 0; i < 3; ++i)
        native.address[i] = addresses[i]; // wrap, mirror, clamp keep their numbers
    native.mipLodBias = desc.mipLodBias;
    // Clamped to 1 to 16: 0 becomes 1 and 32 becomes 16. The lowest mip level is clamped to 0 to
    // 13 in the next line. Its test is written as "not greater than zero" so that a NaN, which
    // fails every comparison, also ends up as 0.
    native.maxAnisotropy = desc.maxAnisotropy == 0 ? 1 : desc.maxAnisotropy > 16 ? 16 : desc.maxAnisotropy;
    native.minLod = !(desc.minLod > 0.0f) ? 0.0f : desc.minLod > 13.0f ? 13.0f : desc.minLod;
    native.maxLod = FLT_MAX;
    if (desc.comparison == 1) {
        native.comparison = 1; // never; ignored without a comparison filter
    } else if (desc.comparison >= 2 && desc.comparison <= 8) {
        native.comparison = desc.comparison;
        // Adding 0x80 turns the filter into its comparison form in Direct3D 11: filter code 8 with
        // comparison 4 gives 0x55 + 0x80 = 0xD5. No value in the table has that bit set already,
        // so the addition cannot carry.
        native.filter += 0x80;
    } // any other comparison code stays 0, which the backend refuses
    return createState<QeGfxSamplerStateDX11>(QE_GFX_POOL_SAMPLER_STATE, desc, native, &QeGfxBackend::createSampler);
}

QeGfxRasteriserState* QeGfxDX11::createRasteriserState(const QeGfxRasteriserStateDesc& desc)
{
    QeGfxNativeRasteriserDesc native = {};
    // Unlike sampler codes, unknown codes are not refused here. Any fill mode other than 1 becomes
    // 3, and a cull mode other than 2 or 3 becomes 1. Front face direction, depth clipping, bias
    // clamp and line smoothing are fixed, so a caller cannot choose them.
    native.fill = desc.fillMode == 1 ? 2 : 3;
    native.cull = desc.cullMode == 2 ? 2 : desc.cullMode == 3 ? 3 : 1;
    native.frontClockwise = true;
    native.depthBias = int32_t(desc.depthBias);
    native.depthBiasClamp = 0.0f;
    native.slopeScaledDepthBias = desc.slopeScaledDepthBias;
    native.depthClip = true;
    native.scissor = desc.scissorEnable != 0;
    native.multisample = desc.multisampleEnable != 0;
    native.antialiasedLines = false;
    return createState<QeGfxRasteriserStateDX11>(QE_GFX_POOL_RASTER_STATE, desc, native, &QeGfxBackend::createRasteriser);
}

namespace {

// The engine's numbering differs from the native one in the upper codes, so they cannot be passed
// through: 7 becomes 9, 8 becomes 10, 9 becomes 7 and 10 becomes 8. Codes 1 to 6 keep their
// numbers.
uint32_t nativeBlendFactor(uint32_t code)
{
    static const uint32_t factors[] = {1, 2, 3, 4, 5, 6, 9, 10, 7, 8, 14, 15, 11};
    return code >= 1 && code <= 13 ? factors[code - 1] : 0; // 0: invalid, refused by the backend
}

// The five operations have the same numbers on both sides. Anything else becomes 0, the same mark
// for an invalid code that nativeBlendFactor uses.
uint32_t nativeBlendOp(uint32_t code)
{
    return code >= 1 && code <= 5 ? code : 0;
}

} // namespace

QeGfxBlendState* QeGfxDX11::createBlendState(const QeGfxBlendStateDesc& desc)
{
    QeGfxNativeBlendDesc native = {};
    native.alphaToCoverage = desc.alphaToCoverage != 0;
    native.enable = desc.blendEnable != 0;
    native.src = nativeBlendFactor(desc.srcBlend);
    native.dst = nativeBlendFactor(desc.dstBlend);
    native.op = nativeBlendOp(desc.blendOp);
    native.srcAlpha = nativeBlendFactor(desc.srcBlendAlpha);
    native.dstAlpha = nativeBlendFactor(desc.dstBlendAlpha);
    native.opAlpha = nativeBlendOp(desc.blendOpAlpha);
    // Keeps the four low bits, one for each colour channel, so a mask of 0xFF is passed on as 0xF.
    native.writeMask = desc.writeMask & 0xF;
    return createState<QeGfxBlendStateDX11>(QE_GFX_POOL_BLEND_STATE, desc, native, &QeGfxBackend::createBlend);
}

QeGfxDepthStencilState* QeGfxDX11::createDepthStencilState(const QeGfxDepthStencilStateDesc& desc)
{
    // The comparison and stencil operation codes are passed on unchanged, with no table and no
    // range check on this side, so it is up to createDepthStencil to refuse a bad one. The enable
    // words are reduced to true or false.
    QeGfxNativeDepthStencilDesc native = {};
    native.depthEnable = desc.depthEnable != 0;
    native.depthWrite = desc.depthWrite != 0;
    native.depthFunc = desc.depthComparison;
    native.stencilEnable = desc.stencilEnable != 0;
    native.readMask = desc.stencilReadMask;
    native.writeMask = desc.stencilWriteMask;
    native.frontFail = desc.front.failOp;
    native.frontDepthFail = desc.front.depthFailOp;
    native.frontPass = desc.front.passOp;
    native.frontFunc = desc.front.comparison;
    native.backFail = desc.back.failOp;
    native.backDepthFail = desc.back.depthFailOp;
    native.backPass = desc.back.passOp;
    native.backFunc = desc.back.comparison;
    return createState<QeGfxDepthStencilStateDX11>(QE_GFX_POOL_DEPTH_STENCIL_STATE, desc, native,
                                                   &QeGfxBackend::createDepthStencil);
}

void QeGfxDX11::destroy(QeGfxSamplerState* object)
{
    destroyState(QE_GFX_POOL_SAMPLER_STATE, static_cast<QeGfxSamplerStateDX11*>(object));
}
void QeGfxDX11::destroy(QeGfxRasteriserState* object)
{
    destroyState(QE_GFX_POOL_RASTER_STATE, static_cast<QeGfxRasteriserStateDX11*>(object));
}
void QeGfxDX11::destroy(QeGfxBlendState* object)
{
    destroyState(QE_GFX_POOL_BLEND_STATE, static_cast<QeGfxBlendStateDX11*>(object));
}
void QeGfxDX11::destroy(QeGfxDepthStencilState* object)
{
    destroyState(QE_GFX_POOL_DEPTH_STENCIL_STATE, static_cast<QeGfxDepthStencilStateDX11*>(object));
}

// Deferred contexts: not pooled; the context and its command memory are one device-allocator block.

QeGfxDeferredContext* QeGfxDX11::createDeferredContext()
{
    // The context's size is rounded up to a multiple of 16, so the command memory behind it has
    // the alignment of the block itself. A context of 200 bytes, for example, would put the
    // commands at offset 208.
    const uint32_t header = (uint32_t(sizeof(QeGfxDeferredContextDX11)) + 15u) & ~15u;
    const uint64_t bytes = uint64_t(header) + deferredCommandBytes;
    // The sum is made in 64 bits. A total that does not fit the allocator's 32-bit size is treated
    // like a failed allocation and reported as QE_ENOMEM.
    void* memory = bytes <= 0xFFFFFFFFu ? allocator->allocate(uint32_t(bytes), 16) : nullptr;
    if (memory == nullptr) {
        qeSetErrno(QE_ENOMEM);
        return nullptr;
    }
    return new (memory) QeGfxDeferredContextDX11(static_cast<uint8_t*>(memory) + header, deferredCommandBytes);
}

void QeGfxDX11::destroy(QeGfxDeferredContext* object)
{
    if (object == nullptr)
        return;
    QeGfxDeferredContextDX11* context = static_cast<QeGfxDeferredContextDX11*>(object);
    // The context was built with placement new, so its destructor is called by hand. One
    // deallocate then frees the command memory too, since both lie in the same block. The cast
    // back to the concrete class gives the address at which the block starts.
    context->~QeGfxDeferredContextDX11();
    allocator->deallocate(context);
}

// Map and unmap: the view points at the object's own CPU memory; unmap hands it to the backend.

template <class View>
View* QeGfxDX11::mapView(uint32_t pool, QeGfxObject* object, QeGfxHandle resource, uint8_t* data, uint32_t* mappedCount,
                         const QeGfxMapping& mapping)
{
    // Mapping never waits for or touches the backend's own memory: the view points at the object's
    // CPU copy, and writes reach the resource when unmapView uploads them.
    if (resource == 0 || data == nullptr) {
        qeSetErrno(QE_EFAULT); // no native resource, or one the CPU cannot write (immutable)
        return nullptr;
    }
    View* view = newObject<View>(pool);
    if (view == nullptr)
        return nullptr;
    // The caller's mapping brings the pitches, size, mode and write-back kind, and the fields that
    // tie it to the object are filled in here. The added reference keeps the resource alive for
    // the upload at unmap. The counter is reached through a pointer because it lives in the mapped
    // object. Several views may be open at once, and they share the same memory.
    view->mapping = mapping;
    view->mapping.object = object;
    view->mapping.resource = resource;
    view->mapping.data = data;
    view->mapping.mappedCount = mappedCount;
    backend->addRef(resource);
    ++*mappedCount;
    return view;
}

template <class View>
QEerrno QeGfxDX11::unmapView(uint32_t pool, View* view)
{
    if (view == nullptr)
        return qeSetErrno(QE_EINVAL);
    // This refers to data inside the view, so everything that reads it has to come before
    // deleteObject.
    const QeGfxMapping& m = view->mapping;
    QEerrno err = QE_OK;
    // A view opened for reading alone has neither write-back kind and uploads nothing. For buffers
    // the whole mapped size is written, and the last argument is false only in no-overwrite mode.
    if (m.writeBack == QE_GFX_WRITE_BACK_TEXTURE)
        err = backend->writeTexture(m.resource, m.subresource, {m.data, m.rowPitch, m.depthPitch});
    else if (m.writeBack == QE_GFX_WRITE_BACK_BUFFER)
        err = backend->writeBuffer(m.resource, m.data, m.bytes, m.mode != QE_GFX_MAP_NO_OVERWRITE);
    // Runs even when the upload failed: the reference, the counter and the view are given up in
    // any case. The caller must not unmap the same view again after an error.
    backend->release(m.resource);
    --*m.mappedCount;
    deleteObject(pool, view);
    return err != QE_OK ? qeSetErrno(QE_EFAULT) : QE_OK;
}

namespace {

// Takes the pitches of level 0, so the subresource passed in has to be a level 0 one. The byte
// count covers one slice or face. For a volume the data goes on beyond it, one depthPitch for each
// further slice.
QeGfxMapping textureMapping(const QeGfxNativeTexture& native, uint32_t subresource, uint32_t mode)
{
    QeGfxMapping mapping;
    mapping.rowPitch = native.rowPitch;
    mapping.depthPitch = native.slicePitch;
    mapping.bytes = native.slicePitch;
    mapping.subresource = subresource;
    mapping.mode = mode;
    mapping.writeBack = QE_GFX_WRITE_BACK_TEXTURE;
    return mapping;
}

} // namespace

template <class View, class Texture>
View* QeGfxDX11::mapTexture(uint32_t pool, QeGfxObject* object, uint32_t mode)
{
    if (object == nullptr) {
        qeSetErrno(QE_EINVAL);
        return nullptr;
    }
    // Maps level 0 from the start of the CPU memory. An immutable texture has none, which mapView
    // detects, so no separate test of the usage is needed.
    QeGfxNativeTexture& native = static_cast<Texture*>(object)->native;
    return mapView<View>(pool, object, native.texture, native.cpuMemory, &native.mappedCount, textureMapping(native, 0, mode));
}

template <class View, class Buffer>
View* QeGfxDX11::mapBuffer(uint32_t pool, QeGfxObject* object, uint32_t mode)
{
    if (object == nullptr) {
        qeSetErrno(QE_EINVAL);
        return nullptr;
    }
    Buffer* buffer = static_cast<Buffer*>(object);
    // The pitches keep their defaults, as a buffer has no rows. The size is that of the whole
    // buffer, so an unmap uploads all of it however little was changed.
    QeGfxMapping mapping;
    mapping.bytes = buffer->desc.byteSize;
    mapping.mode = mode;
    mapping.writeBack = QE_GFX_WRITE_BACK_BUFFER;
    return mapView<View>(pool, object, buffer->buffer, buffer->cpuMemory, &buffer->mappedCount, mapping);
}

QeGfxMappedTexture1D* QeGfxDX11::map(const QeGfxMapRequestTexture1D& request)
{
    return mapTexture<QeGfxMappedTexture1DDX11, QeGfxTexture1DDX11>(QE_GFX_POOL_MAPPED_TEXTURE1D, request.object, request.mode);
}

QeGfxMappedTexture2D* QeGfxDX11::map(const QeGfxMapRequestTexture2D& request)
{
    return mapTexture<QeGfxMappedTexture2DDX11, QeGfxTexture2DDX11>(QE_GFX_POOL_MAPPED_TEXTURE2D, request.object, request.mode);
}

QeGfxMappedTexture3D* QeGfxDX11::map(const QeGfxMapRequestTexture3D& request)
{
    return mapTexture<QeGfxMappedTexture3DDX11, QeGfxTexture3DDX11>(QE_GFX_POOL_MAPPED_TEXTURE3D, request.object, request.mode);
}

QeGfxMappedTextureCube* QeGfxDX11::map(const QeGfxMapRequestTextureCube& request)
{
    // Faces count from 1 to 6, as in the set-ups. Face 4 has index 3: its data begins at 3 *
    // slicePitch, and its subresource is 3 * levels, which is 3 for a dynamic cube with its single
    // mip.
    if (request.object == nullptr || request.face < 1 || request.face > 6) {
        qeSetErrno(QE_EINVAL);
        return nullptr;
    }
    QeGfxTextureCubeDX11* texture = static_cast<QeGfxTextureCubeDX11*>(request.object);
    QeGfxNativeTexture& native = texture->native;
    const uint32_t face = request.face - 1;
    // The null test has to be made before the offset is added. Otherwise an immutable cube would
    // produce a pointer that is not null for faces 2 to 6 and would pass the check in mapView.
    uint8_t* data = native.cpuMemory != nullptr ? native.cpuMemory + size_t(face) * native.slicePitch : nullptr;
    return mapView<QeGfxMappedTextureCubeDX11>(QE_GFX_POOL_MAPPED_TEXTURE_CUBE, texture, native.texture, data,
                                               &native.mappedCount,
                                               textureMapping(native, native.levels * face, request.mode));
}

QeGfxMappedCPUTexture2D* QeGfxDX11::map(const QeGfxMapRequestCPUTexture2D& request)
{
    if (request.object == nullptr) {
        qeSetErrno(QE_EINVAL);
        return nullptr;
    }
    QeGfxCPUTexture2DDX11* texture = static_cast<QeGfxCPUTexture2DDX11*>(request.object);
    QeGfxNativeTexture& native = texture->native;
    QeGfxMapping mapping = textureMapping(native, 0, request.mode);
    // The two reading modes first fetch level 0 from the backend into the CPU memory, because a
    // copy into this texture changes only the native side. In the other modes the memory keeps
    // what the last mapping left there. A view for reading alone is not written back at unmap.
    const bool read = request.mode == QE_GFX_MAP_READ || request.mode == QE_GFX_MAP_READ_WRITE;
    if (request.mode == QE_GFX_MAP_READ)
        mapping.writeBack = QE_GFX_WRITE_BACK_NONE;
    // With no texture or no memory the read is skipped, and mapView below reports the error. A
    // failed read returns before a view is taken, so no reference or count has to be undone.
    if (read && native.texture != 0 && native.cpuMemory != nullptr &&
        backend->readTexture(native.texture, 0, native.cpuMemory, native.rowPitch, native.slicePitch) != QE_OK) {
        qeSetErrno(QE_EFAULT);
        return nullptr;
    }
    return mapView<QeGfxMappedCPUTexture2DDX11>(QE_GFX_POOL_MAPPED_CPU_TEXTURE2D, texture, native.texture,
                                                native.cpuMemory, &native.mappedCount, mapping);
}

QeGfxMappedVertexBuffer* QeGfxDX11::map(const QeGfxMapRequestVertexBuffer& request)
{
    return mapBuffer<QeGfxMappedVertexBufferDX11, QeGfxVertexBufferDX11>(QE_GFX_POOL_MAPPED_VERTEX_BUFFER, request.object,
                                                                         request.mode);
}

QeGfxMappedIndexBuffer* QeGfxDX11::map(const QeGfxMapRequestIndexBuffer& request)
{
    return mapBuffer<QeGfxMappedIndexBufferDX11, QeGfxIndexBufferDX11>(QE_GFX_POOL_MAPPED_INDEX_BUFFER, request.object,
                                                                       request.mode);
}

// Each overload gives the view back to the pool that the matching map took it from. The cast keeps
// null as null, and unmapView answers that with QE_EINVAL.
QEerrno QeGfxDX11::unmap(QeGfxMappedTexture1D* view)
{
    return unmapView(QE_GFX_POOL_MAPPED_TEXTURE1D, static_cast<QeGfxMappedTexture1DDX11*>(view));
}
QEerrno QeGfxDX11::unmap(QeGfxMappedTexture2D* view)
{
    return unmapView(QE_GFX_POOL_MAPPED_TEXTURE2D, static_cast<QeGfxMappedTexture2DDX11*>(view));
}
QEerrno QeGfxDX11::unmap(QeGfxMappedTexture3D* view)
{
    return unmapView(QE_GFX_POOL_MAPPED_TEXTURE3D, static_cast<QeGfxMappedTexture3DDX11*>(view));
}
QEerrno QeGfxDX11::unmap(QeGfxMappedTextureCube* view)
{
    return unmapView(QE_GFX_POOL_MAPPED_TEXTURE_CUBE, static_cast<QeGfxMappedTextureCubeDX11*>(view));
}
QEerrno QeGfxDX11::unmap(QeGfxMappedCPUTexture2D* view)
{
    return unmapView(QE_GFX_POOL_MAPPED_CPU_TEXTURE2D, static_cast<QeGfxMappedCPUTexture2DDX11*>(view));
}
QEerrno QeGfxDX11::unmap(QeGfxMappedVertexBuffer* view)
{
    return unmapView(QE_GFX_POOL_MAPPED_VERTEX_BUFFER, static_cast<QeGfxMappedVertexBufferDX11*>(view));
}
QEerrno QeGfxDX11::unmap(QeGfxMappedIndexBuffer* view)
{
    return unmapView(QE_GFX_POOL_MAPPED_INDEX_BUFFER, static_cast<QeGfxMappedIndexBufferDX11*>(view));
}

// Resolves and copies (render thread; null objects are ignored).

void QeGfxDX11::resolve(QeGfxMSAARenderTarget* source, QeGfxBackBuffer* destination)
{
    if (source == nullptr || destination == nullptr)
        return;
    // The back buffer has one subresource to write, number 0, and supplies the format for the
    // resolve, as the destination does in the other overloads.
    QeGfxBackBufferDX11* bb = static_cast<QeGfxBackBufferDX11*>(destination);
    backend->resolveSubresource(bb->texture, 0, static_cast<QeGfxMSAARenderTargetDX11*>(source)->native.texture, bb->format);
}

void QeGfxDX11::resolve(QeGfxMSAARenderTarget* source, QeGfxRenderTargetCube* destination, uint32_t face, uint32_t mip)
{
    if (source == nullptr || destination == nullptr || face < 1 || face > 6)
        return;
    const QeGfxNativeTexture& dst = static_cast<QeGfxRenderTargetCubeDX11*>(destination)->native;
    // Subresources run through the mips of one face before the next face begins. Face 3, mip 1 of
    // a cube with 5 levels is 1 + 2 * 5 = 11. A face outside 1 to 6 is ignored without an error.
    backend->resolveSubresource(dst.texture, mip + (face - 1) * dst.levels,
                                static_cast<QeGfxMSAARenderTargetDX11*>(source)->native.texture, dst.format);
}

void QeGfxDX11::resolve(QeGfxMSAARenderTarget* source, QeGfxRenderTarget2D* destination, uint32_t slice, uint32_t mip)
{
    // The destination is tested here because its level count is read to form the subresource
    // number. A null source is left to the overload that does the work.
    if (destination != nullptr)
        resolve(source, destination, mip + slice * static_cast<QeGfxRenderTarget2DDX11*>(destination)->native.levels);
}

void QeGfxDX11::resolve(QeGfxMSAARenderTarget* source, QeGfxRenderTarget2D* destination, uint32_t subresource)
{
    if (source == nullptr || destination == nullptr)
        return;
    const QeGfxNativeTexture& dst = static_cast<QeGfxRenderTarget2DDX11*>(destination)->native;
    backend->resolveSubresource(dst.texture, subresource, static_cast<QeGfxMSAARenderTargetDX11*>(source)->native.texture,
                                dst.format);
}

void QeGfxDX11::copy(QeGfxRenderTarget2D* source, QeGfxCPUTexture2D* destination, uint32_t subresource)
{
    if (source == nullptr || destination == nullptr)
        return;
    // The same subresource number is used on both sides, so it names the same mip in each when
    // both textures have a level of that number.
    backend->copySubresource(static_cast<QeGfxCPUTexture2DDX11*>(destination)->native.texture, subresource,
                             static_cast<QeGfxRenderTarget2DDX11*>(source)->native.texture, subresource);
}

void QeGfxDX11::copy(QeGfxRenderTarget2D* source, QeGfxRenderTargetCube* destination, uint32_t slice, uint32_t mip)
{
    if (source == nullptr || destination == nullptr)
        return;
    QE_ASSERT(slice == 0); // a 2D target has one slice; the first face of the cube is written
    const QeGfxNativeTexture& src = static_cast<QeGfxRenderTarget2DDX11*>(source)->native;
    backend->copySubresource(static_cast<QeGfxRenderTargetCubeDX11*>(destination)->native.texture, mip, src.texture,
                             mip + slice * src.levels);
}

void QeGfxDX11::copy(QeGfxRenderTarget2D* source, QeGfxCPUTexture2D* destination, uint32_t slice, uint32_t mip)
{
    if (source == nullptr || destination == nullptr)
        return;
    // With slice 0 the source subresource is simply the mip. The destination always uses the mip
    // alone.
    QE_ASSERT(slice == 0);
    const QeGfxNativeTexture& src = static_cast<QeGfxRenderTarget2DDX11*>(source)->native;
    backend->copySubresource(static_cast<QeGfxCPUTexture2DDX11*>(destination)->native.texture, mip, src.texture,
                             mip + slice * src.levels);
}

void QeGfxDX11::copy(QeGfxRenderTargetCube* source, QeGfxRenderTargetCube* destination, uint32_t face, uint32_t mip)
{
    if (source == nullptr || destination == nullptr || face < 1 || face > 6)
        return;
    const QeGfxNativeTexture& src = static_cast<QeGfxRenderTargetCubeDX11*>(source)->native;
    const QeGfxNativeTexture& dst = static_cast<QeGfxRenderTargetCubeDX11*>(destination)->native;
    // Each side is numbered with its own level count, because the two cubes may have different mip
    // chains. For face 2, mip 1, a source with 4 levels gives 5 and a destination with 6 levels
    // gives 7.
    backend->copySubresource(dst.texture, mip + (face - 1) * dst.levels, src.texture, mip + (face - 1) * src.levels);
}

void QeGfxDX11::copy(QeGfxBackBuffer* source, QeGfxCPUTexture2D* destination)
{
    if (source == nullptr || destination == nullptr)
        return;
    // Copies the whole resource and not one subresource. Direct3D 11 requires both to have the
    // same dimensions and compatible formats for this, so the CPU texture has to be created to
    // match the back buffer.
    backend->copyResource(static_cast<QeGfxCPUTexture2DDX11*>(destination)->native.texture,
                          static_cast<QeGfxBackBufferDX11*>(source)->texture);
}

// Size and support queries.

QeGfxMemoryRequirement QeGfxDX11::getMemoryRequirement(const QeGfxTexture1DDesc& desc) const
{
    // The size is computed from the description alone, so it can be asked before anything is
    // created. The final argument is true only for cubes. trackedBytes uses these overloads for
    // the statistics of sampled textures.
    return requirement(qeGfxTextureByteSize(qeGfxTextureFormat(desc.format), desc.width, 1, 1, desc.mipCount, false));
}
QeGfxMemoryRequirement QeGfxDX11::getMemoryRequirement(const QeGfxTexture2DDesc& desc) const
{
    return requirement(qeGfxTextureByteSize(qeGfxTextureFormat(desc.format), desc.width, desc.height, 1, desc.mipCount, false));
}
QeGfxMemoryRequirement QeGfxDX11::getMemoryRequirement(const QeGfxTexture3DDesc& desc) const
{
    return requirement(
        qeGfxTextureByteSize(qeGfxTextureFormat(desc.format), desc.width, desc.height, desc.depth, desc.mipCount, false));
}
QeGfxMemoryRequirement QeGfxDX11::getMemoryRequirement(const QeGfxTextureCubeDesc& desc) const
{
    return requirement(qeGfxTextureByteSize(qeGfxTextureFormat(desc.format), desc.size, desc.size, 1, desc.mipCount, true));
}
// The target overloads ignore their description: each returns zeros and records QE_EPERM. A caller
// has to look at the error, not take 0 for a real size.
QeGfxMemoryRequirement QeGfxDX11::getMemoryRequirement(const QeGfxRenderTarget2DDesc&) const
{
    return targetRequirement();
}
QeGfxMemoryRequirement QeGfxDX11::getMemoryRequirement(const QeGfxRenderTarget3DDesc&) const
{
    return targetRequirement();
}
QeGfxMemoryRequirement QeGfxDX11::getMemoryRequirement(const QeGfxRenderTargetCubeDesc&) const
{
    return targetRequirement();
}
QeGfxMemoryRequirement QeGfxDX11::getMemoryRequirement(const QeGfxRenderTargetDepthDesc&) const
{
    return targetRequirement();
}
QeGfxMemoryRequirement QeGfxDX11::getMemoryRequirement(const QeGfxDepthStencilTargetDesc&) const
{
    return targetRequirement();
}
QeGfxMemoryRequirement QeGfxDX11::getMemoryRequirement(const QeGfxMSAARenderTargetDesc&) const
{
    return targetRequirement();
}
QeGfxMemoryRequirement QeGfxDX11::getMemoryRequirement(const QeGfxMSAADepthStencilTargetDesc&) const
{
    return targetRequirement();
}
QeGfxMemoryRequirement QeGfxDX11::getMemoryRequirement(const QeGfxVertexBufferDesc& desc) const
{
    return requirement(desc.byteSize);
}
QeGfxMemoryRequirement QeGfxDX11::getMemoryRequirement(const QeGfxIndexBufferDesc& desc) const
{
    return requirement(desc.byteSize);
}

// The answer depends on the format code alone. Width, height and mip count are not looked at, so a
// supported description can still be refused by the create method.
bool QeGfxDX11::isSupported(const QeGfxTexture1DDesc& desc) const
{
    return supported(desc.format);
}
bool QeGfxDX11::isSupported(const QeGfxTexture2DDesc& desc) const
{
    return supported(desc.format);
}
bool QeGfxDX11::isSupported(const QeGfxTexture3DDesc& desc) const
{
    return supported(desc.format);
}
bool QeGfxDX11::isSupported(const QeGfxTextureCubeDesc& desc) const
{
    return supported(desc.format);
}
bool QeGfxDX11::isSupported(const QeGfxRenderTarget2DDesc& desc) const
{
    return supported(desc.format);
}
bool QeGfxDX11::isSupported(const QeGfxRenderTarget3DDesc& desc) const
{
    return supported(desc.format);
}
bool QeGfxDX11::isSupported(const QeGfxRenderTargetCubeDesc& desc) const
{
    return supported(desc.format);
}
// Has no code to test against the unsupported bit and so answers true for any description, unlike
// the other target kinds.
bool QeGfxDX11::isSupported(const QeGfxRenderTargetDepthDesc&) const
{
    return true;
}
bool QeGfxDX11::isSupported(const QeGfxDepthStencilTargetDesc& desc) const
{
    return supported(desc.format);
}
bool QeGfxDX11::isSupported(const QeGfxMSAARenderTargetDesc& desc) const
{
    return supported(desc.format);
}
bool QeGfxDX11::isSupported(const QeGfxMSAADepthStencilTargetDesc& desc) const
{
    return supported(desc.format);
}
bool QeGfxDX11::isSupported(const QeGfxVertexBufferDesc& desc) const
{
    return supported(desc.flags); // the word after the byte size
}
bool QeGfxDX11::isSupported(const QeGfxIndexBufferDesc& desc) const
{
    return supported(desc.indexSize);
}

} // namespace qevo
