// Factories of textures, index and vertex buffers, shader passes and the placeholder.
#include "renderer/scene/resources/QeRnGfxBufferResources.h"

#include "base/core/QeConfig.h"
#include "base/core/QeTrace.h"
#include "base/core/memory/QeFixedBlockPool.h"
#include "base/core/memory/QePoolNew.h"
#include "renderer/device/gfx/QeGfxDX11.h"
#include "renderer/device/gfx/QeGfxObjects.h"
#include "renderer/device/shader_reflection/QeGfxShaderReflection.h"
#include "renderer/scene/resources/QeRnAssetBytes.h"
#include "renderer/scene/resources/QeRnResource.h"
#include "renderer/scene/resources/QeRnResourceFactories.h"

#include <cinttypes>
#include <cstring>
#include <new>

namespace qevo {

namespace {

// ShaderFactory compares the device's level with this for equality: a match takes the second
// variant of a shader asset, any other level the first.
const uint32_t kFeatureLevel11 = 0xb000;

typedef QeRnAssetBytes Bytes;

// Traces the reason, sets QE_EFTYPE and returns null, so a create method can return the call
// directly. The create methods use it only before they make a resource or device object, which is
// why it has nothing to undo.
QeRnResource* refuse(const char* kind, uint64_t assetId, const char* why)
{
    qeTrace("%s asset 0x%016" PRIx64 " refused: %s\n", kind, assetId, why);
    qeSetErrno(QE_EFTYPE);
    return nullptr;
}

// Block count of a pool: the setting, or 16 without a configuration. Zero and negative settings
// give 0, since a plain cast would turn -1 into 4294967295 blocks.
uint32_t capacity(const QeConfig* config, const char* setting)
{
    int32_t value = 16;
    if (config != nullptr)
        config->getInt(setting, &value, 16);
    return value > 0 ? uint32_t(value) : 0u;
}

// The fixed-block pool of one kind, named after its class.
struct KindPool {
    // `size` is the size of the one class the pool serves, so `make` has to be called with that
    // same class.
    KindPool(QeIAllocPool& allocator, const QeConfig* config, const char* name, const char* setting, uint32_t size)
        : pool(allocator, size, capacity(config, setting), QeAllocDesc(name))
    {
    }
    // An object of R over the pool, or null with 12.
    template <class R, class... Args>
    R* make(Args... args)
    {
        void* block = pool.allocate(sizeof(R), alignof(R));
        if (block == nullptr) {
            qeSetErrno(QE_ENOMEM);
            return nullptr;
        }
        // The resource receives the address of this pool as its own pool, which is where discard
        // returns the block. The KindPool must therefore stay at its address and outlive the
        // objects made from it.
        return new (block) R(&pool, args...);
    }
    QeFixedBlockPool pool;
};

// Ends the resource and frees its block but leaves device objects alone. A caller whose resource
// may hold some calls releaseGpuObjects first. The pool is read before the destructor because the
// field is gone after it.
void discard(QeRnResource* resource)
{
    QeIAllocPool* from = resource->pool;
    resource->~QeRnResource();
    from->deallocate(resource);
}

// Registers a made resource; on failure its device objects go and nothing stays.
QeRnResource* enter(const QeRnCreationContext& context, QeRnResource* resource, const char* name)
{
    // A null or empty name registers the resource by asset id alone. Of the factories here only
    // ShaderFactory passes a name.
    const QEerrno err = name != nullptr && name[0] != '\0'
                            ? context.manager->registerName(context.assetId(), resource, name)
                            : context.manager->registerResource(context.assetId(), resource);
    if (err == QE_OK)
        return resource;
    // Device objects go while the resource still holds their pointers, then the resource itself.
    // The error is set last, so the caller sees the registration's failure and not one left by the
    // clean-up.
    resource->releaseGpuObjects(*context.device);
    discard(resource);
    qeSetErrno(err);
    return nullptr;
}

// The device object first, then the resource holding it from the kind's pool; null with 12 when
// either cannot be had (the device object goes again).
template <class R, class Object>
R* hold(QeGfxDX11& device, KindPool& from, Object* object)
{
    // Lets callers pass the result of a device create call straight in: a null object is reported
    // here as out of memory, before a pool block is taken.
    if (object == nullptr) {
        qeSetErrno(QE_ENOMEM);
        return nullptr;
    }
    // From here the resource holds the device object. If the pool is full nobody does, so the
    // object is destroyed at once.
    R* resource = from.make<R>(object);
    if (resource == nullptr)
        device.destroy(object);
    return resource;
}

// Common part of the factories: the type code, data alignment, load-block flag and the list of
// object pools are fixed at construction, and each derived class adds its own create.
class KindFactory : public QeRnResourceFactory {
public:
    KindFactory(const char* code, uint32_t alignment, bool loadBlock) : alignment(alignment), loadBlock(loadBlock)
    {
        // Copies two letters and the terminator, so a code must be exactly two characters long.
        memcpy(this->code, code, 3);
    }
    uint32_t getDataAlignment() const override { return alignment; }
    const char* getTypeCode() const override { return code; }
    bool needsLoadBlock() const override { return loadBlock; }
    uint32_t getObjectPools(const QeFixedBlockPool** out, uint32_t room) const override
    {
        // Writes at most `room` pointers and returns how many were written, not how many exist:
        // the four texture pools with room for 2 give 2.
        uint32_t n = 0;
        for (; n < listedCount && n < room; ++n)
            out[n] = &listed[n].pool;
        return n;
    }

protected:
    // The kind's object pools, members of the derived factory, for the pool tables.
    void listPools(const KindPool* first, uint32_t count)
    {
        // Keeps a pointer to the derived factory's members, not a copy. The derived constructor
        // calls this from its body because the pools do not exist yet while the base is being
        // constructed.
        listed = first;
        listedCount = count;
    }

private:
    const KindPool* listed = nullptr;
    uint32_t listedCount = 0;
    char code[3];
    uint32_t alignment;
    bool loadBlock;
};

// ---- textures

class TextureFactory final : public KindFactory {
public:
    // The pools stand in the order of the header's type number: type 1 uses pools[0] and type 4
    // uses pools[3]. Each has its own limit in the configuration.
    TextureFactory(QeIAllocPool& allocator, const QeConfig* config)
        : KindFactory("TX", 4096, true),
          pools{{allocator, config, "QeRnTexture1DResource", "Renderer.Resource.maxTexture1D",
                 sizeof(QeRnTexture1DResource)},
                {allocator, config, "QeRnTexture2DResource", "Renderer.Resource.maxTexture2D",
                 sizeof(QeRnTexture2DResource)},
                {allocator, config, "QeRnTexture3DResource", "Renderer.Resource.maxTexture3D",
                 sizeof(QeRnTexture3DResource)},
                {allocator, config, "QeRnTextureCubeResource", "Renderer.Resource.maxTextureCube",
                 sizeof(QeRnTextureCubeResource)}}
    {
        listPools(pools, 4);
    }

    QeRnResource* create(const QeRnCreationContext& context) override
    {
        const Bytes h{context.header.address, context.header.size};
        const uint64_t id = context.assetId();
        if (h.size < 28)
            return refuse("Texture", id, "header shorter than 28 bytes");
        const uint32_t type = h.word(4), format = h.word(8), width = h.word(12), height = h.word(16),
                       depth = h.word(20), mips = h.word(24);
        if (type < 1 || type > 4)
            return refuse("Texture", id, "unknown texture type");
        const QeGfxFormat gfxFormat = qeGfxTextureFormat(format);
        // Dimensions a type does not use count as 1: height for types 1 and 4, depth for anything
        // but type 3. A cube whose header gives a height is thus still sized from its width. An
        // unknown format gives 0, which is refused below.
        const uint64_t expected = gfxFormat == QE_GFX_FORMAT_UNKNOWN
                                      ? 0
                                      : qeGfxTextureByteSize(gfxFormat, width, type == 1 || type == 4 ? 1 : height,
                                                             type == 3 ? depth : 1, mips, type == 4);
        // The size has to match exactly, surplus data included, so the dimensions and mip count
        // given to the device agree with the texels behind the pointer.
        if (expected == 0 || expected != context.dataSize)
            return refuse("Texture", id, "texel data does not match the dimensions, format and mip count");
        const QeGfxInitialData data{context.dataSize, context.data()};
        QeGfxDX11& device = *context.device;
        QeRnResource* resource = nullptr;
        // Types outside 1 to 4 were refused above, so the default case is type 4, the cube.
        switch (type) {
        case 1:
            resource = hold<QeRnTexture1DResource>(device, pools[0],
                                                   device.createTexture1D({id, width, mips, format, 0}, &data));
            break;
        case 2:
            resource = hold<QeRnTexture2DResource>(
                device, pools[1], device.createTexture2D({id, width, height, mips, format, 0, 0}, &data));
            break;
        case 3:
            resource = hold<QeRnTexture3DResource>(
                device, pools[2], device.createTexture3D({id, width, height, depth, mips, format, 0}, &data));
            break;
        default:
            resource = hold<QeRnTextureCubeResource>(device, pools[3],
                                                     device.createTextureCube({id, width, mips, format, 0}, &data));
            break;
        }
        return resource != nullptr ? enter(context, resource, nullptr) : nullptr;
    }

private:
    KindPool pools[4];
};

// ---- index buffers ("IB"; "SI" reads its contents by address)

class IndexBufferFactory final : public KindFactory {
public:
    // One class serves both codes. `system` selects the type code, the pool's name and its limit,
    // and turns the load block off; create runs the same way for both.
    IndexBufferFactory(QeIAllocPool& allocator, const QeConfig* config, bool system)
        : KindFactory(system ? "SI" : "IB", 4, !system),
          objects(allocator, config, system ? "QeRnGfxSystemIndexBufferResource" : "QeRnGfxIndexBufferResource",
                  system ? "Renderer.Resource.maxSystemIndexBuffer" : "Renderer.Resource.maxIndexBuffer",
                  sizeof(QeRnIndexBufferResource))
    {
        listPools(&objects, 1);
    }
    QeRnResource* create(const QeRnCreationContext& context) override
    {
        const Bytes h{context.header.address, context.header.size};
        const uint64_t id = context.assetId();
        if (h.size < 16)
            return refuse("Index buffer", id, "header shorter than 16 bytes");
        const uint32_t bytes = h.word(8), indexSize = h.word(12);
        // The header's size may be smaller than the data, and only that many bytes go to the
        // device: 600 of a 1024-byte block, for example. Zero is refused.
        if (bytes == 0 || bytes > context.dataSize)
            return refuse("Index buffer", id, "byte size past the data");
        const QeGfxInitialData data{bytes, context.data()};
        QeRnIndexBufferResource* resource = hold<QeRnIndexBufferResource>(
            *context.device, objects, context.device->createIndexBuffer({id, bytes, indexSize, 0}, &data));
        return resource != nullptr ? enter(context, resource, nullptr) : nullptr;
    }

private:
    KindPool objects;
};

// ---- vertex buffers ("VB"; "SV" reads its contents by address)

class VertexBufferFactory final : public KindFactory {
public:
    // As with index buffers, `system` changes the code, pool name, limit and load-block flag but
    // not the path through create.
    VertexBufferFactory(QeIAllocPool& allocator, const QeConfig* config, bool system)
        : KindFactory(system ? "SV" : "VB", 4, !system),
          objects(allocator, config, system ? "QeRnGfxSystemVertexBufferResource" : "QeRnGfxVertexBufferResource",
                  system ? "Renderer.Resource.maxSystemVertexBuffer" : "Renderer.Resource.maxVertexBuffer",
                  sizeof(QeRnVertexBufferResource))
    {
        listPools(&objects, 1);
    }
    QeRnResource* create(const QeRnCreationContext& context) override
    {
        const Bytes h{context.header.address, context.header.size};
        const uint64_t id = context.assetId();
        if (h.size < 16)
            return refuse("Vertex buffer", id, "header shorter than 16 bytes");
        // n counts the streams of the main buffer and m those of an optional second buffer. The
        // main contents come from the asset's data, the second buffer's from inside the header
        // block.
        const uint32_t bytes = h.word(8), n = h.half(12), m = h.half(14);
        uint32_t secondOffset = 0, secondSize = 0;
        // The stream table follows the fixed fields, which are 8 bytes longer when a second buffer
        // adds its offset and size.
        const uint64_t table = m > 0 ? 24 : 16;
        if (m > 0) {
            if (!h.has(16, 8))
                return refuse("Vertex buffer", id, "second buffer fields past the header");
            secondOffset = h.word(16);
            secondSize = h.word(20);
            if (secondSize == 0 || !h.has(secondOffset, secondSize))
                return refuse("Vertex buffer", id, "second buffer outside the asset");
        }
        // The table holds one 4-byte record offset per stream, main streams first. With n = 2 and
        // m = 1 it takes 12 bytes from offset 24, so the header must reach 36.
        if (n == 0 || !h.has(table, 4ull * (n + m)))
            return refuse("Vertex buffer", id, "stream table outside the asset");
        if (bytes == 0 || bytes > context.dataSize)
            return refuse("Vertex buffer", id, "byte size past the data");
        // Every stream record and every range it gives must lie inside the asset and its buffer.
        for (uint32_t k = 0; k < n + m; ++k) {
            const uint32_t record = h.word(table + 4ull * k);
            // The very last record is longer when there is a second buffer: the word at +24 is
            // read from it once the arrays are built, so 28 bytes are required instead of 16.
            const bool last = k == n + m - 1;
            if (!h.has(record, last && m > 0 ? 28 : 16))
                return refuse("Vertex buffer", id, "stream record outside the asset");
            const uint32_t limit = k < n ? bytes : secondSize;
            // The order test starts afresh with the second buffer, whose offsets count from its
            // own beginning.
            const uint32_t first = k < n ? 0 : n;
            const uint32_t offset = h.word(uint64_t(record) + 8);
            // Offsets within one buffer may repeat but not fall: 0, 4096, 4096 passes and 0, 4800,
            // 4096 is refused. An offset equal to the buffer's size is accepted. The previous
            // record can be read here because the round before checked it.
            if (offset > limit || (k > first && offset < h.word(uint64_t(h.word(table + 4ull * (k - 1))) + 8)))
                return refuse("Vertex buffer", id, "vertex range outside its buffer");
        }

        const QeGfxInitialData data{bytes, context.data()};
        QeRnVertexBufferResource* resource = hold<QeRnVertexBufferResource>(
            *context.device, objects, context.device->createVertexBuffer({id, bytes, 0}, &data));
        if (resource == nullptr)
            return nullptr;
        // Set before the first array is allocated, so a resource discarded half-filled already
        // names the pool its arrays came from.
        resource->arrays = context.allocator;
        if (!readRanges(h, table, 0, n, *context.allocator, &resource->strides, &resource->offsets) ||
            (m > 0 && (!readRanges(h, table, n, m, *context.allocator, &resource->secondStrides,
                                   &resource->secondOffsets) ||
                       !makeSecond(context, h, secondOffset, secondSize, resource)))) {
            // The resource is not registered yet, so it is taken apart here: device objects, then
            // the resource, then the error code.
            resource->releaseGpuObjects(*context.device);
            discard(resource);
            qeSetErrno(QE_ENOMEM);
            return nullptr;
        }
        // The counts are set only after both arrays of each buffer are filled.
        resource->rangeCount = n;
        resource->secondRangeCount = m;
        if (m > 0)
            resource->secondLastWord = h.word(uint64_t(h.word(table + 4ull * (n + m - 1))) + 24);
        // Registered only once both device buffers exist.
        return enter(context, resource, nullptr);
    }

private:
    static bool readRanges(const Bytes& h, uint64_t table, uint32_t first, uint32_t count, QeIAllocPool& from,
                           uint32_t** strides, uint32_t** offsets)
    {
        // One block serves both arrays: strides first, offsets behind them. For 3 streams it has
        // 24 bytes, with strides in words 0 to 2 and offsets in words 3 to 5. `offsets` points
        // into the block and must not be freed by itself.
        uint32_t* block = static_cast<uint32_t*>(from.allocate(8 * count, 4));
        if (block == nullptr)
            return false;
        for (uint32_t k = 0; k < count; ++k) {
            const uint64_t record = h.word(table + 4ull * (first + k));
            block[k] = h.word(record + 12);
            block[count + k] = h.word(record + 8);
        }
        *strides = block;
        *offsets = block + count;
        return true;
    }
    static bool makeSecond(const QeRnCreationContext& context, const Bytes& h, uint32_t offset, uint32_t size,
                           QeRnVertexBufferResource* resource)
    {
        // Rounds up to a multiple of 16: 20 becomes 32 and 32 stays. The copy is zeroed first, so
        // the padding that goes to the device has defined contents.
        const uint32_t rounded = (size + 15u) & ~15u;
        void* copy = context.allocator->allocate(rounded, 16);
        if (copy == nullptr)
            return false;
        memset(copy, 0, rounded);
        memcpy(copy, h.base + offset, size);
        // Stored before the device buffer is created, so the copy belongs to the resource even if
        // that step fails.
        resource->secondContents = copy;
        const QeGfxInitialData data{rounded, copy};
        resource->secondBuffer = context.device->createVertexBuffer({context.assetId(), rounded, 0}, &data);
        return resource->secondBuffer != nullptr;
    }
    KindPool objects;
};

// ---- shader passes ("SH")

class ShaderFactory final : public KindFactory {
public:
    ShaderFactory(QeIAllocPool& allocator, const QeConfig* config)
        : KindFactory("SH", 4, true),
          objects(allocator, config, "QeRnShaderResource", "Renderer.Resource.maxShader", sizeof(QeRnShaderResource))
    {
        listPools(&objects, 1);
    }

    // Checks the entire layout first, then creates objects. A variant has two leading words, the
    // second giving its body size, then a 32-byte name, the vertex code size, the distance to the
    // pixel record, the vertex code, the pixel record, three optional state blocks and the sampler
    // table.
    QeRnResource* create(const QeRnCreationContext& context) override
    {
        const Bytes all{context.header.address, context.header.size};
        const uint64_t id = context.assetId();
        if (!all.has(0, 8))
            return refuse("Shader", id, "header shorter than 8 bytes");
        uint64_t start = 0;
        // The second variant starts where the first ends: a first body of 1000 bytes puts it at
        // 1008.
        if (context.device->getFeatureLevel() == kFeatureLevel11)
            start = 8ull + all.word(4);
        if (!all.has(start, 8) || !all.has(start + 8, all.word(start + 4)))
            return refuse("Shader", id, "variant outside the asset");
        // A view of the chosen variant alone. Offsets from here on count from its start, and `has`
        // stops at its end even though the asset may go on.
        const Bytes v{all.base + start, 8ull + all.word(start + 4)};
        if (!v.has(8, 40))
            return refuse("Shader", id, "variant shorter than its fixed fields");
        char name[33];
        memcpy(name, v.base + 8, 32);
        name[32] = '\0';
        const uint32_t vsSize = v.word(40);
        // The stored distance counts from the start of the vertex code at 48, so 512 places the
        // pixel record at 560.
        const uint64_t pixelRecord = 48ull + v.word(44);
        // A pass without a vertex shader gets its own error code and no trace line, unlike the
        // layout failures.
        if (vsSize == 0) {
            qeSetErrno(QE_EDOOFUS);
            return nullptr;
        }
        if (!v.has(48, vsSize) || !v.has(pixelRecord, 8))
            return refuse("Shader", id, "byte code or pixel record outside the variant");
        // The pixel code sits in an area that may be larger than the code. What follows is found
        // from the area: 300 bytes of code in an area of 512 put the first state block at
        // pixelRecord + 520. A code size of 0 means no pixel shader.
        const uint32_t psSize = v.word(pixelRecord), area = v.word(pixelRecord + 4);
        if (psSize > area || !v.has(pixelRecord + 8, area))
            return refuse("Shader", id, "pixel byte-code area outside the variant");
        uint64_t at = pixelRecord + 8 + area;
        // Rasteriser, depth-stencil and blend, in asset order. The last two counts include the
        // stencil reference and the blend factor that follow the descriptions.
        const uint32_t blockWords[3] = {6, 15, 11};
        // Zero marks an absent block. It cannot be a real position, since the blocks come after
        // the pixel record, which starts at 48 or later.
        uint64_t blocks[3] = {0, 0, 0};
        for (uint32_t b = 0; b < 3; ++b) {
            if (!v.has(at, 4))
                return refuse("Shader", id, "state block outside the variant");
            // Each block begins with a presence word. An absent one takes just those 4 bytes; a
            // present rasteriser block takes 4 + 24 = 28.
            const bool present = v.word(at) != 0;
            at += 4;
            if (present) {
                if (!v.has(at, 4ull * blockWords[b]))
                    return refuse("Shader", id, "state block outside the variant");
                blocks[b] = at;
                at += 4ull * blockWords[b];
            }
        }
        // The count is read in the second test only after the first has shown it is there. The
        // 64-bit factor keeps a large count from wrapping the product.
        if (!v.has(at, 4) || !v.has(at + 4, 64ull * v.word(at)))
            return refuse("Shader", id, "sampler table outside the variant");
        const uint32_t samplerCount = v.word(at);
        const uint64_t samplerTable = at + 4;
        // Done before the pass is made, so bad byte code can be refused with nothing to release.
        if (!validContainer(*context.allocator, v.base + 48, vsSize) ||
            (psSize != 0 && !validContainer(*context.allocator, v.base + pixelRecord + 8, psSize)))
            return refuse("Shader", id, "byte code is not a shader container");

        QeRnShaderResource* pass = objects.make<QeRnShaderResource>();
        if (pass == nullptr)
            return nullptr;
        pass->arrays = context.allocator;
        QeGfxDX11& device = *context.device;
        // Each step runs only while `ok` holds, so the first failure skips the rest and reaches
        // the single clean-up below. A state without a block in the asset keeps the pointer the
        // constructor gave it.
        bool ok = (pass->vertexShader = device.createVertexShader(v.base + 48, vsSize)) != nullptr;
        if (ok && psSize != 0)
            ok = (pass->pixelShader = device.createPixelShader(v.base + pixelRecord + 8, psSize)) != nullptr;
        if (ok && blocks[0] != 0)
            ok = (pass->rasteriser = device.createRasteriserState(qeRnReadRasteriserBlock(v, blocks[0]))) != nullptr;
        if (ok && blocks[1] != 0) {
            ok = (pass->depthStencil = device.createDepthStencilState(qeRnReadDepthStencilBlock(v, blocks[1]))) != nullptr;
            // Word 14 of the block, just past the 14 words the reader takes: 14 * 4 = 56.
            pass->stencilReference = v.word(blocks[1] + 56);
        }
        if (ok && blocks[2] != 0) {
            ok = (pass->blend = device.createBlendState(qeRnReadBlendBlock(v, blocks[2]))) != nullptr;
            // Word 10, after the ten words of the blend description.
            pass->blendFactor = v.real(blocks[2] + 40);
        }
        if (ok && samplerCount != 0)
            ok = makeSamplers(device, v, samplerTable, samplerCount, pass);
        // Whatever was created so far is released while the pass still holds it. A failed creation
        // of any kind is reported as out of memory.
        if (!ok) {
            pass->releaseGpuObjects(device);
            discard(pass);
            qeSetErrno(QE_ENOMEM);
            return nullptr;
        }
        // The pass is registered under its name as well; an empty name field leaves it with the
        // asset id only.
        return enter(context, pass, name);
    }

private:
    // Tests byte code by building its reflection and dropping it at once. Any error from that step
    // counts as invalid, whatever its cause.
    static bool validContainer(QeIAllocPool& pool, const uint8_t* code, uint32_t size)
    {
        QeGfxShaderReflection* reflection = nullptr;
        if (QeGfxShaderReflection::create(pool, code, size, &reflection) != QE_OK)
            return false;
        QeGfxShaderReflection::destroy(reflection);
        return true;
    }
    // A sampler's register by its name, in the pixel shader first; samplers neither uses are skipped.
    static bool makeSamplers(QeGfxDX11& device, const Bytes& v, uint64_t table, uint32_t count,
                             QeRnShaderResource* pass)
    {
        // Room for every record in the table, although samplerCount ends up smaller when some are
        // skipped. Loops over the array have to use samplerCount, as the entries past it are not
        // filled in.
        pass->samplers = static_cast<QeRnSamplerBinding*>(
            pass->arrays->allocate(uint32_t(sizeof(QeRnSamplerBinding) * count), alignof(QeRnSamplerBinding)));
        if (pass->samplers == nullptr)
            return false;
        for (uint32_t k = 0; k < count; ++k) {
            const uint64_t entry = table + 64ull * k;
            char name[33];
            memcpy(name, v.base + entry, 32);
            name[32] = '\0';
            // A pass may have no pixel shader; the lookup then goes straight to the vertex shader,
            // which exists by this point.
            int32_t slot = pass->pixelShader != nullptr ? pass->pixelShader->getSamplerSlot(name) : -1;
            if (slot < 0)
                slot = pass->vertexShader->getSamplerSlot(name);
            if (slot < 0)
                continue;
            const QeGfxSamplerStateDesc d = qeRnReadSamplerRecord(v, entry);
            QeGfxSamplerState* state = device.createSamplerState(d);
            if (state == nullptr)
                return false;
            // The count grows only once a state exists, so if a later one fails it covers exactly
            // the states made up to then.
            pass->samplers[pass->samplerCount++] = QeRnSamplerBinding{uint32_t(slot), state};
        }
        return true;
    }
    KindPool objects;
};

// ---- placeholder ("DY")

class DummyFactory final : public KindFactory {
public:
    DummyFactory(QeIAllocPool& allocator, const QeConfig* config)
        : KindFactory("DY", 4, true),
          objects(allocator, config, "QeRnDummyResource", "Renderer.Resource.maxDummy", sizeof(QeRnDummyResource))
    {
        listPools(&objects, 1);
    }
    // Reads neither header nor data and creates no device object, so the only failures are a full
    // pool and a refused registration.
    QeRnResource* create(const QeRnCreationContext& context) override
    {
        QeRnDummyResource* resource = objects.make<QeRnDummyResource>();
        return resource != nullptr ? enter(context, resource, nullptr) : nullptr;
    }

private:
    KindPool objects;
};

} // namespace

QeRnResourceFactory* qeRnCreateDummyFactory(QeIAllocPool& allocator, const QeConfig* config)
{
    return qeNewFromPool<DummyFactory>(&allocator, allocator, config);
}

// Must be given the allocator the factory was created from. It does not unregister the factory, so
// that has to happen beforehand if a manager knows it.
void qeRnDestroyResourceFactory(QeIAllocPool& allocator, QeRnResourceFactory* factory)
{
    qeDeleteFromPool(&allocator, factory);
}

// Builds the six factories, then registers them in array order. A failure does not stop the loop:
// the remaining factories are still registered, and createError keeps the first error for the
// caller to check, as the constructor returns none.
QeRnGfxBufferResources::QeRnGfxBufferResources(QeRnResourceFactories& manager, QeIAllocPool& allocator,
                                               const QeConfig* config)
    : manager(&manager), allocator(&allocator), factories(), createError(QE_OK)
{
    factories[0] = qeNewFromPool<TextureFactory>(&allocator, allocator, config);
    factories[1] = qeNewFromPool<IndexBufferFactory>(&allocator, allocator, config, false);
    factories[2] = qeNewFromPool<VertexBufferFactory>(&allocator, allocator, config, false);
    factories[3] = qeNewFromPool<IndexBufferFactory>(&allocator, allocator, config, true);
    factories[4] = qeNewFromPool<VertexBufferFactory>(&allocator, allocator, config, true);
    factories[5] = qeNewFromPool<ShaderFactory>(&allocator, allocator, config);
    for (QeRnResourceFactory* factory : factories) {
        // A factory that could not be allocated counts as out of memory and is not offered to the
        // manager.
        const QEerrno err = factory != nullptr ? manager.registerFactory(factory) : QE_ENOMEM;
        if (err != QE_OK && createError == QE_OK)
            createError = err;
    }
}

QeRnGfxBufferResources::~QeRnGfxBufferResources()
{
    for (QeRnResourceFactory*& factory : factories) {
        // Unregistered before it is deleted, so the manager does not keep a pointer to a freed
        // factory. The manager and the allocator must both outlive this object.
        if (factory != nullptr)
            manager->unregisterFactory(factory);
        qeDeleteFromPool(allocator, factory);
        factory = nullptr;
    }
}

} // namespace qevo
