// The device's objects over the null backend: type records, size and support queries,
// creation refusals, initial data, mapping, destruction and the pool report.
#include "renderer/device/gfx/QeGfxDX11.h"

#include "QeGfxTestDevice.h"
#include "renderer/device/gfx/QeGfxObjectsDX11.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <vector>

using namespace qevo;

namespace {

// Adds a shorthand for a plain colour target of a given size. The caller owns the result and
// destroys it through the device.
class QeGfxDevice : public qetest::GfxDeviceTest {
protected:
    QeGfxRenderTarget2D* makeTarget(uint32_t w, uint32_t h)
    {
        return device->createRenderTarget2D({0, w, h, 1, 0x2000, 0});
    }
};

} // namespace

TEST_F(QeGfxDevice, TypeRecordsTellKindsApart)
{
    EXPECT_EQ(device->getCreateError(), QE_OK);
    EXPECT_STREQ(device->getTypeInfo()->getShortName(), "GfxDX11");
    // The device is itself a context by its type record, which is why the context tests can pass
    // it wherever a QeGfxContext is expected.
    EXPECT_TRUE(device->getTypeInfo()->isA(&QeGfxContext::typeInfo));
    EXPECT_EQ(device->getFeatureLevel(), 0xb000u);

    QeGfxRenderTarget2D* target = makeTarget(8, 8);
    ASSERT_NE(target, nullptr);
    EXPECT_STREQ(target->getTypeInfo()->getShortName(), "GfxRT2DDX11");
    EXPECT_EQ(target->getTypeInfo()->getParent(), &QeGfxRenderTarget2D::typeInfo);
    // The pointer is first reduced to the common base, so the cast has nothing but the type record
    // to go by. The next line asks for a sibling kind and must get null.
    EXPECT_NE(qeSafeCast<QeGfxRenderTarget2DDX11>(static_cast<QeGfxObject*>(target)), nullptr);
    EXPECT_EQ(qeSafeCast<QeGfxTexture2D>(static_cast<QeGfxObject*>(target)), nullptr);
    EXPECT_EQ(target->getDesc().width, 8u);
    EXPECT_STREQ(QeGfxVSConstantBlockDX11::typeInfo.getParent()->getParent()->getShortName(), "GfxCBlock");
    device->destroy(target);
}

TEST_F(QeGfxDevice, MemoryRequirementsAndSupport)
{
    // A mip count of 0 asks for the full chain, nine levels here. At 8 bytes per 4x4 block they
    // take 32768, 8192, 2048, 512, 128 and 32 bytes, then 8 for each of the last three: 43704.
    const QeGfxMemoryRequirement bc1 = device->getMemoryRequirement(QeGfxTexture2DDesc{0, 256, 256, 0, 0x1009, 0, 0});
    EXPECT_EQ(bc1.bytes, 43704u);
    EXPECT_EQ(bc1.alignment, 4u);
    // Three levels are asked for, but a 2x2 texture has two. Each still takes a whole block, so
    // the answer is 2 x 8.
    EXPECT_EQ(device->getMemoryRequirement(QeGfxTexture2DDesc{0, 2, 2, 3, 0x1009, 0, 0}).bytes, 16u);
    EXPECT_EQ(device->getMemoryRequirement(QeGfxTextureCubeDesc{0, 4, 0, 0x1001, 0}).bytes, (64u + 16 + 4) * 6);
    EXPECT_EQ(device->getMemoryRequirement(QeGfxVertexBufferDesc{0, 1000, 1}).bytes, 1000u);
    {
        QeErrnoScope scope;
        // This kind has no size to report. The answer is all zeros with an error code, so a caller
        // that looks at the bytes alone would take it for an empty resource.
        const QeGfxMemoryRequirement none = device->getMemoryRequirement(QeGfxDepthStencilTargetDesc{0, 64, 64, 0x5001});
        EXPECT_EQ(scope.code, QE_EPERM);
        EXPECT_EQ(none.bytes, 0u);
        EXPECT_EQ(none.alignment, 0u);
    }
    // Support depends on the kind as well as the format: the same format code is refused for a
    // colour target and accepted for a depth one on the next line.
    EXPECT_FALSE(device->isSupported(QeGfxRenderTarget2DDesc{0, 64, 64, 1, 0x1003003, 0}));
    EXPECT_TRUE(device->isSupported(QeGfxRenderTargetDepthDesc{0, 64, 64, 0x1003003}));
    EXPECT_TRUE(device->isSupported(QeGfxTexture2DDesc{0, 64, 64, 1, 0x1001, 0, 0}));
    EXPECT_FALSE(device->isSupported(QeGfxIndexBufferDesc{0, 64, 0x1000000, 0}));
}

TEST_F(QeGfxDevice, CreationRefusals)
{
    static const uint8_t bytes[1024] = {};
    const QeGfxInitialData data = {sizeof(bytes), bytes};
    struct Case {
        const char* what;
        // The code tells where a case stopped: QE_EINVAL comes from the device's own checks,
        // QE_EFAULT from a description that got as far as the native side and was turned down
        // there.
        QEerrno expect;
        // A plain function pointer, so the lambdas below cannot capture anything and receive the
        // device and the data as arguments. Each returns whether an object came out, and most
        // destroy the result first, so an unexpected success is not left behind.
        bool (*attempt)(QeGfxDX11& device, const QeGfxInitialData& data);
    };
    const Case cases[] = {
        {"dynamic 2D texture with 2 mips", QE_EINVAL,
         [](QeGfxDX11& d, const QeGfxInitialData&) {
             QeGfxTexture2D* t = d.createTexture2D({0, 8, 8, 2, 0x1001, QE_GFX_FLAG_DYNAMIC, 0}, nullptr);
             d.destroy(t);
             return t != nullptr;
         }},
        {"immutable 2D texture without data", QE_EINVAL,
         [](QeGfxDX11& d, const QeGfxInitialData&) {
             // The size is right for the texture but the pointer is null, so the pointer has to be
             // checked apart from the size.
             QeGfxInitialData none = {64, nullptr};
             QeGfxTexture2D* t = d.createTexture2D({0, 4, 4, 1, 0x1001, 0, 0}, &none);
             d.destroy(t);
             return t != nullptr;
         }},
        {"immutable 2D texture whose block is short", QE_EINVAL,
         [](QeGfxDX11& d, const QeGfxInitialData& data) {
             // 4 x 4 texels of 4 bytes need 64 bytes; 63 is the nearest size that must fail.
             QeGfxInitialData shortData = {63, data.data};
             QeGfxTexture2D* t = d.createTexture2D({0, 4, 4, 1, 0x1001, 0, 0}, &shortData);
             d.destroy(t);
             return t != nullptr;
         }},
        {"immutable vertex buffer without data", QE_EINVAL,
         [](QeGfxDX11& d, const QeGfxInitialData&) {
             QeGfxVertexBuffer* b = d.createVertexBuffer({0, 64, 0}, nullptr);
             d.destroy(b);
             return b != nullptr;
         }},
        {"unknown sampler filter", QE_EINVAL,
         [](QeGfxDX11& d, const QeGfxInitialData&) {
             QeGfxSamplerState* s = d.createSamplerState({9, 1, 1, 1, 0.0f, 1, 0.0f, 1});
             d.destroy(s);
             return s != nullptr;
         }},
        {"unknown sampler address", QE_EINVAL,
         [](QeGfxDX11& d, const QeGfxInitialData&) {
             QeGfxSamplerState* s = d.createSamplerState({1, 1, 4, 1, 0.0f, 1, 0.0f, 1});
             d.destroy(s);
             return s != nullptr;
         }},
        {"unknown comparison code becomes an invalid native value", QE_EFAULT,
         [](QeGfxDX11& d, const QeGfxInitialData&) {
             QeGfxSamplerState* s = d.createSamplerState({1, 1, 1, 1, 0.0f, 1, 0.0f, 9});
             d.destroy(s);
             return s != nullptr;
         }},
        {"unknown blend factor", QE_EFAULT,
         [](QeGfxDX11& d, const QeGfxInitialData&) {
             QeGfxBlendState* b = d.createBlendState({0, 0, 1, 14, 1, 1, 1, 1, 1, 0xF});
             d.destroy(b);
             return b != nullptr;
         }},
        {"unknown depth comparison", QE_EFAULT,
         [](QeGfxDX11& d, const QeGfxInitialData&) {
             QeGfxDepthStencilState* s = d.createDepthStencilState({1, 1, 0, 0, 0xFF, 0xFF, {1, 1, 1, 8}, {1, 1, 1, 8}});
             d.destroy(s);
             return s != nullptr;
         }},
        {"texture format without a native format", QE_EFAULT,
         [](QeGfxDX11& d, const QeGfxInitialData& data) {
             QeGfxTexture2D* t = d.createTexture2D({0, 4, 4, 1, 0x1002, 0, 0}, &data);
             d.destroy(t);
             return t != nullptr;
         }},
        {"bound vertex shader without its parts", QE_EINVAL,
         [](QeGfxDX11& d, const QeGfxInitialData&) { return d.createBoundVertexShader(nullptr, nullptr) != nullptr; }},
        {"vertex layout without a shader", QE_EINVAL,
         [](QeGfxDX11& d, const QeGfxInitialData&) {
             QeGfxVertexElement element = {0, 1, 0, 10, 0, 1};
             return d.createVertexLayout(&element, 1, nullptr) != nullptr;
         }},
        {"malformed shader container", QE_EINVAL,
         [](QeGfxDX11& d, const QeGfxInitialData& data) {
             // The data is 16 zero bytes, which do not form a shader container.
             return d.createVertexShader(data.data, 16) != nullptr;
         }},
    };
    for (const Case& c : cases) {
        // A new scope for each case keeps the error of one from passing for the error of the next.
        QeErrnoScope scope;
        EXPECT_FALSE(c.attempt(*device, data)) << c.what;
        EXPECT_EQ(scope.code, c.expect) << c.what;
    }

    // The counterparts of the refused cases: with one level, or as a buffer, a dynamic resource
    // may start without data, since its content arrives later through a mapping.
    QeGfxTexture2D* dynamic = device->createTexture2D({0, 8, 8, 1, 0x1001, QE_GFX_FLAG_DYNAMIC, 0}, nullptr);
    EXPECT_NE(dynamic, nullptr);
    device->destroy(dynamic);
    QeGfxVertexBuffer* dynamicBuffer = device->createVertexBuffer({0, 64, QE_GFX_FLAG_DYNAMIC}, nullptr);
    EXPECT_NE(dynamicBuffer, nullptr);
    device->destroy(dynamicBuffer);
}

TEST_F(QeGfxDevice, RefusedNativeCreationGivesNoObject)
{
    // The two calls stop creation at different depths. When the view is refused the texture
    // already exists, so it must be released again for the reference count to match.
    const char* const calls[] = {"createTexture", "createView"};
    for (const char* call : calls) {
        const int liveBefore = pool.getLiveCount();
        const int64_t referencesBefore = backend.getLiveReferences();
        backend.refuse(call, 1);
        QeErrnoScope scope;
        QeGfxRenderTarget2D* target = makeTarget(16, 16);
        EXPECT_EQ(target, nullptr) << call;
        EXPECT_EQ(scope.code, QE_EFAULT) << call;
        EXPECT_EQ(pool.getLiveCount(), liveBefore) << call << ": nothing of the target stays";
        EXPECT_EQ(backend.getLiveReferences(), referencesBefore) << call;
        EXPECT_FALSE(device->isRegisteredTarget(target));
    }
    // A set-up whose views are refused is still returned.
    QeGfxRenderTarget2D* target = makeTarget(16, 16);
    backend.refuse("createView", 1);
    QeErrnoScope scope;
    // Here the outcome differs from a target's: the caller gets an object together with an error
    // code and still has to destroy it. A null check alone does not show that its views are
    // missing.
    QeGfxRenderTargetSetup* setup = device->createRenderTargetSetup(QeGfxRenderTargetSetupDesc2D{0, {target}, nullptr, 0});
    EXPECT_NE(setup, nullptr);
    EXPECT_EQ(scope.code, QE_EFAULT);
    device->destroy(setup);
    device->destroy(target);
}

TEST_F(QeGfxDevice, VertexLayouts)
{
    std::vector<uint8_t> code = shaderBytes("reflection.vs.qsh");
    QeGfxVertexShader* vs = device->createVertexShader(code.data(), uint32_t(code.size()));
    ASSERT_NE(vs, nullptr);
    const QeGfxVertexElement elements[] = {
        {0, 1, 0, 10, 0, 1},  // POSITION, per vertex
        {0, 2, 0, 9, 16, 1},  // NORMAL
        {1, 5, 0, 8, 0, 0},   // TEXCOORD0 from stream 1, step 0: per instance
    };
    take();
    QeGfxVertexLayout* layout = device->createVertexLayout(elements, 3, vs);
    ASSERT_NE(layout, nullptr);
    // The backend logs the elements, indented, ahead of the call that creates the layout, so the
    // first three lines are the three elements in order.
    std::vector<std::string> lines = take();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "  element POSITION0 R32G32B32A32_FLOAT slot=0 offset=0 vertex");
    EXPECT_EQ(lines[2], "  element TEXCOORD0 R32G32_FLOAT slot=1 offset=0 instance");
    EXPECT_EQ(layout->getElementCount(), 3u);
    EXPECT_EQ(layout->getElement(2)->stream, 1u);

    std::vector<QeGfxVertexElement> many(64, elements[0]);
    QeErrnoScope scope;
    // Sixty-four elements are over the limit and refused by the device itself. The short layout
    // after it reaches the backend, so the same scope moves on from QE_EINVAL to QE_EFAULT.
    EXPECT_EQ(device->createVertexLayout(many.data(), 64, vs), nullptr);
    EXPECT_EQ(scope.code, QE_EINVAL);
    EXPECT_EQ(device->createVertexLayout(elements, 2, vs), nullptr); // the shader reads TEXCOORD0
    EXPECT_EQ(scope.code, QE_EFAULT);

    QeGfxBoundVertexShader* bound = device->createBoundVertexShader(vs, layout);
    ASSERT_NE(bound, nullptr);
    EXPECT_EQ(bound->getVertexShader(), vs);
    EXPECT_EQ(bound->getVertexLayout(), layout);
    // The bound shader hands back the very pointers it was given, so it is destroyed before the
    // layout and the shader they point to.
    device->destroy(bound);
    device->destroy(layout);
    device->destroy(vs);
}

TEST_F(QeGfxDevice, ShadersBindRegisteredBlocksAndOwnGlobals)
{
    const QeGfxConstantBlockEntry lighting[] = {{"ambient", 1}, {"sunColour", 1}, {"sunMatrix", 4}};
    // The block has to exist before the shader is created, because creation is when the shader's
    // constant buffers are matched with registered blocks. Its size is the sum of the entries: 1 +
    // 1 + 4 registers.
    QeGfxVSConstantBlock* block = device->createVSConstantBlock(lighting, 3);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->getRegisterCount(), 6u);
    EXPECT_EQ(block->getBaseRegister(), -1);
    EXPECT_STREQ(block->getEntry(2)->name, "sunMatrix");
    const QeGfxHandle blockBuffer = static_cast<QeGfxVSConstantBlockDX11*>(block)->buffer;

    std::vector<uint8_t> code = shaderBytes("reflection.vs.qsh");
    take();
    QeGfxVertexShader* vs = device->createVertexShader(code.data(), uint32_t(code.size()));
    ASSERT_NE(vs, nullptr);
    const std::string addRef = "addRef #" + std::to_string(blockBuffer);
    EXPECT_TRUE(logged(addRef)) << "the shader holds a reference on the block's buffer";
    EXPECT_EQ(vs->getConstantRegister("modelviewproj"), 0);
    EXPECT_EQ(vs->getConstantRegister("worldMatrix"), -1); // column-major
    EXPECT_EQ(vs->getTextureSlot("g_diffuse"), 2);
    EXPECT_EQ(vs->getSamplerSlot("g_linear"), 1);
    // Textures and samplers are looked up separately, so a name known as a texture is not found as
    // a sampler.
    EXPECT_EQ(vs->getSamplerSlot("g_diffuse"), -1);

    const QeGfxVertexShaderDX11* native = static_cast<const QeGfxVertexShaderDX11*>(vs);
    uint32_t globals = 0, bound = 0;
    // Of the shader's bindings, exactly one must own a globals buffer, recognised by a size other
    // than 0, and exactly one must share the block's buffer.
    for (uint32_t i = 0; i < native->bindingCount; ++i) {
        globals += native->bindings[i].globalsSize != 0 ? 1 : 0;
        bound += native->bindings[i].buffer == blockBuffer ? 1 : 0;
    }
    EXPECT_EQ(globals, 1u);
    EXPECT_EQ(bound, 1u);
    EXPECT_EQ(native->bytecodeSize, code.size());

    // The pixel fixture's buffer has one variable more than the block: unbound.
    std::vector<uint8_t> psCode = shaderBytes("reflection.ps.qsh");
    QeGfxPixelShader* ps = device->createPixelShader(psCode.data(), uint32_t(psCode.size()));
    ASSERT_NE(ps, nullptr);
    const QeGfxPixelShaderDX11* psNative = static_cast<const QeGfxPixelShaderDX11*>(ps);
    // A block is matched as a whole. With one variable too many the buffer stays 0 and creation
    // still succeeds, so a mismatch shows up nowhere but in the binding.
    for (uint32_t i = 0; i < psNative->bindingCount; ++i)
        EXPECT_EQ(psNative->bindings[i].buffer, 0u);
    {
        QeErrnoScope scope;
        EXPECT_EQ(device->createPixelShader(code.data(), uint32_t(code.size())), nullptr); // a vertex container
        EXPECT_EQ(scope.code, QE_EINVAL);
    }
    device->destroy(ps);
    // The shader goes before the block here, though its own reference on the buffer means that it
    // does not depend on the block to keep the buffer alive.
    device->destroy(vs);
    device->destroy(block);
}

TEST_F(QeGfxDevice, InitialDataReachesTheBackendPerSubresource)
{
    // One face is 8 x 8 x 4 = 256 bytes plus 4 x 4 x 4 = 64 for the second level, 320 in all, and
    // there are six faces.
    static uint8_t bytes[(256 + 64) * 6];
    take();
    const QeGfxInitialData data = {sizeof(bytes), bytes};
    QeGfxTextureCube* cube = device->createTextureCube({0, 8, 2, 0x1001, 0}, &data);
    ASSERT_NE(cube, nullptr);
    std::vector<std::string> lines = take();
    ASSERT_GE(lines.size(), 13u);
    // Subresources run face by face, each with its levels in order. Number 2 is the second face's
    // first level at 320; number 11 is the last face's second level at 5 x 320 + 256 = 1856.
    EXPECT_EQ(lines[2], "  subresource 2 offset=320 row=32 slice=256");
    EXPECT_EQ(lines[11], "  subresource 11 offset=1856 row=16 slice=64");
    EXPECT_EQ(lines[12].rfind("createTexture cube 8x8x1 mips=2", 0), 0u) << lines[12];

    // One byte less than the six faces need. The check comes before any native call, which the log
    // confirms below.
    const QeGfxInitialData shortData = {sizeof(bytes) - 1, bytes};
    QeErrnoScope scope;
    EXPECT_EQ(device->createTextureCube({0, 8, 2, 0x1001, 0}, &shortData), nullptr);
    EXPECT_EQ(scope.code, QE_EINVAL);
    EXPECT_FALSE(logged("createTexture")) << "a short block never reaches the backend";
    device->destroy(cube);
}

TEST_F(QeGfxDevice, MappingHandsOutObjectMemory)
{
    QeGfxTextureCube* cube = device->createTextureCube({0, 4, 1, 0x1001, QE_GFX_FLAG_DYNAMIC}, nullptr);
    ASSERT_NE(cube, nullptr);
    const QeGfxHandle texture = static_cast<QeGfxTextureCubeDX11*>(cube)->native.texture;
    // Faces are numbered from 1 in a request, so face 3 has index 2. That is also why 7 is refused
    // further down.
    QeGfxMappedTextureCube* face3 = device->map(QeGfxMapRequestTextureCube{cube, 3, 0});
    ASSERT_NE(face3, nullptr);
    EXPECT_EQ(static_cast<QeGfxMappedTextureCubeDX11*>(face3)->mapping.subresource, 2u); // 2 x one level
    EXPECT_EQ(face3->getRowPitch(), 16u);
    // Four rows of 16 bytes. The write goes to memory on the CPU side, and the backend sees
    // nothing of it until unmap sends the whole face.
    memset(face3->getData(), 0xAB, 64);
    take();
    EXPECT_EQ(device->unmap(face3), QE_OK);
    EXPECT_EQ(take()[0], "writeTexture #" + std::to_string(texture) + " sub=2 row=16 slice=64");

    QeGfxVertexBuffer* buffer = device->createVertexBuffer({0, 48, QE_GFX_FLAG_DYNAMIC}, nullptr);
    ASSERT_NE(buffer, nullptr);
    // Mode 0 replaces the content, which the backend logs as a discard. The flag promises not to
    // touch data still in use and is passed on as such.
    const uint32_t modes[] = {0, QE_GFX_MAP_NO_OVERWRITE};
    const char* const expect[] = {" 48 discard", " 48 no-overwrite"};
    for (uint32_t i = 0; i < 2; ++i) {
        QeGfxMappedVertexBuffer* view = device->map(QeGfxMapRequestVertexBuffer{buffer, modes[i]});
        ASSERT_NE(view, nullptr);
        take();
        EXPECT_EQ(device->unmap(view), QE_OK);
        const std::string line = take()[0];
        EXPECT_NE(line.find(expect[i]), std::string::npos) << line;
    }

    QeGfxCPUTexture2D* readBack = device->createCPUTexture2D({0, 4, 4, 1, 0x8001});
    ASSERT_NE(readBack, nullptr);
    take();
    // For a read, the copy from the backend happens while mapping, so the data is there when the
    // pointer is handed out. Unmapping then has nothing to send.
    QeGfxMappedCPUTexture2D* read = device->map(QeGfxMapRequestCPUTexture2D{readBack, QE_GFX_MAP_READ});
    ASSERT_NE(read, nullptr);
    EXPECT_TRUE(logged("readTexture"));
    EXPECT_EQ(read->getRowPitch(), 16u);
    take();
    EXPECT_EQ(device->unmap(read), QE_OK);
    EXPECT_FALSE(logged("writeTexture")) << "a read mapping writes nothing back";

    // Immutable resources have no CPU copy to hand out; refused writes come back as 14.
    static const uint8_t texels[64] = {};
    const QeGfxInitialData data = {sizeof(texels), texels};
    QeGfxTexture2D* immutable = device->createTexture2D({0, 4, 4, 1, 0x1001, 0, 0}, &data);
    {
        QeErrnoScope scope;
        EXPECT_EQ(device->map(QeGfxMapRequestTexture2D{immutable, 0}), nullptr);
        EXPECT_EQ(scope.code, QE_EFAULT);
        EXPECT_EQ(device->map(QeGfxMapRequestTextureCube{cube, 7, 0}), nullptr);
        EXPECT_EQ(scope.code, QE_EINVAL);
    }
    QeGfxMappedVertexBuffer* view = device->map(QeGfxMapRequestVertexBuffer{buffer, 0});
    // Refused between the two calls on purpose: mapping a buffer for writing does not write it, so
    // the error can surface only at unmap.
    backend.refuse("writeBuffer", 1);
    EXPECT_EQ(device->unmap(view), QE_EFAULT);

    // Unlike destroy, unmap reports a null view as an error. The casts choose the overload, since
    // a bare nullptr would fit several.
    EXPECT_EQ(device->unmap(static_cast<QeGfxMappedTexture2D*>(nullptr)), QE_EINVAL);
    EXPECT_EQ(device->unmap(static_cast<QeGfxMappedIndexBuffer*>(nullptr)), QE_EINVAL);
    device->destroy(immutable);
    device->destroy(readBack);
    device->destroy(buffer);
    device->destroy(cube);
}

TEST_F(QeGfxDevice, DestroyIgnoresNullAndLeavesLists)
{
    take();
    // destroy is overloaded by kind and a bare nullptr would be ambiguous, hence the casts. The
    // empty log shows that null stops before the backend.
    device->destroy(static_cast<QeGfxTexture2D*>(nullptr));
    device->destroy(static_cast<QeGfxRenderTarget2D*>(nullptr));
    device->destroy(static_cast<QeGfxRenderTargetSetup*>(nullptr));
    device->destroy(static_cast<QeGfxVSConstantBlock*>(nullptr));
    device->destroy(static_cast<QeGfxVertexShader*>(nullptr));
    device->destroy(static_cast<QeGfxSamplerState*>(nullptr));
    device->destroy(static_cast<QeGfxDeferredContext*>(nullptr));
    EXPECT_TRUE(take().empty());

    QeGfxRenderTarget2D* kept = makeTarget(32, 32);
    QeGfxRenderTarget2D* gone = makeTarget(64, 64);
    QeGfxDepthStencilTarget* depth = device->createDepthStencilTarget({0, 64, 64, 0x5001});
    ASSERT_TRUE(kept && gone && depth);
    EXPECT_TRUE(device->isRegisteredTarget(gone));
    EXPECT_TRUE(device->isRegisteredTarget(depth));
    QeGfxRenderTargetSetup* setup = device->createRenderTargetSetup(QeGfxRenderTargetSetupDesc2D{0, {gone}, depth, 0});
    EXPECT_TRUE(device->isRegisteredSetup(setup));
    device->destroy(setup);
    // The pointer no longer refers to an object here, so the query may compare it with the list
    // but must not look behind it. The same goes for `gone` below.
    EXPECT_FALSE(device->isRegisteredSetup(setup));
    device->destroy(gone);
    EXPECT_FALSE(device->isRegisteredTarget(gone));
    EXPECT_TRUE(device->isRegisteredTarget(kept));
    device->destroy(depth);
    device->destroy(kept);
}

TEST_F(QeGfxDevice, PoolsFallBackToTheDeviceAllocator)
{
    // The fixture gives Texture2D four blocks; the fifth and sixth come from the allocator.
    static const uint8_t texels[64] = {};
    const QeGfxInitialData data = {sizeof(texels), texels};
    std::vector<QeGfxTexture2D*> textures;
    for (int i = 0; i < 6; ++i) {
        textures.push_back(device->createTexture2D({0, 4, 4, 1, 0x1001, 0, 0}, &data));
        ASSERT_NE(textures.back(), nullptr);
    }
    char report[4096] = "";
    device->reportPoolUsage(report, sizeof(report));
    EXPECT_NE(strstr(report, "  QeGfxTexture2D "), nullptr);
    std::istringstream lines(report);
    std::string line;
    // The first line belongs to the QeGfxTexture1D pool and is skipped. The second is the one
    // wanted.
    std::getline(lines, line);
    std::getline(lines, line);
    char name[32];
    int block = 0, used = 0, total = 0, bytes = 0;
    // A line holds the name, the block size, used/total and the bytes. The width 31 leaves room
    // for the ending zero in the 32 characters of `name`.
    ASSERT_EQ(sscanf(line.c_str(), "%31s %d %d/%d %d", name, &block, &used, &total, &bytes), 5) << line;
    EXPECT_STREQ(name, "QeGfxTexture2D");
    EXPECT_EQ(used, 4) << "blocks passed on to the allocator are not counted";
    EXPECT_EQ(total, 4);
    EXPECT_EQ(bytes, 4 * block);
    // Four of these textures lie in pool blocks and two came from the allocator, so destroy has to
    // return each to the place it was taken from.
    for (QeGfxTexture2D* texture : textures)
        device->destroy(texture);
}

TEST_F(QeGfxDevice, PoolReportListsEveryPoolInOrder)
{
    char report[8192] = "";
    device->reportPoolUsage(report, sizeof(report));
    std::istringstream lines(report);
    std::string line;
    std::vector<std::string> names;
    while (std::getline(lines, line)) {
        ASSERT_EQ(line.compare(0, 2, "  "), 0) << line;
        // After two blanks the name has a field of 20 characters: up to 19 of the name, padded
        // with blanks, and one blank that is always there to part it from the numbers.
        names.push_back(line.substr(2, 20));
    }
    ASSERT_EQ(names.size(), QE_GFX_POOL_COUNT);
    EXPECT_EQ(names[0], "QeGfxTexture1D      ");
    EXPECT_EQ(names[11], "QeGfxMSAADepthStenc ") << "cut to 19 characters";
    EXPECT_EQ(names[12], "QeGfxBackbuffer     ");
    EXPECT_EQ(names[13], "QeGfxVirtualBackbuf ");
    EXPECT_EQ(names[27], "QeGfxMappedTexture1 "); // 20 characters are one too many as well
    EXPECT_EQ(names[33], "QeGfxMappedIndexBuf ");
    // The back buffer's block is in use.
    EXPECT_NE(std::string(report).find("QeGfxBackbuffer"), std::string::npos);

    char tiny[40] = "";
    device->reportPoolUsage(tiny, sizeof(tiny));
    // The cut keeps the ending zero inside the buffer: 39 characters and the zero fill the 40
    // bytes.
    EXPECT_EQ(strlen(tiny), sizeof(tiny) - 1) << "cut at the buffer's capacity";
}

namespace {

struct ResizeSeen {
    uint32_t calls = 0;
    uint32_t values[5] = {};
};

// The hook has no object of its own, so the device passes back the `user` pointer from its
// descriptor. The effective size is what is drawn to, which can be lower than the window's when
// aspect correction is on.
void onResize(void* user, uint32_t width, uint32_t height, uint32_t effectiveWidth, uint32_t effectiveHeight)
{
    ResizeSeen* seen = static_cast<ResizeSeen*>(user);
    ++seen->calls;
    seen->values[0] = width, seen->values[1] = height, seen->values[2] = effectiveWidth, seen->values[3] = effectiveHeight;
}

} // namespace

TEST_F(QeGfxDevice, AspectCorrectionAndScaleBias)
{
    struct Case {
        const char* what;
        uint32_t width, height;
        bool fullscreen, correction;
        bool active;
        float scaleBias[4];
        float g;
    };
    // The term is 1 minus the ratio of the screen's aspect to 16:9. For 1280x1024 that is 1 - 1.25
    // / 1.7777778 = 0.296875.
    const float g = 1.0f - 1.25f / 1.7777778f;
    // A 16:9 picture 1280 wide is 720 high, so stretching over 1024 lines gives 1.4222. The offset
    // (s2 - 1) / 2 = 0.2111 centres it. In full screen the term is taken off the scale first,
    // which gives 1.1253 and an offset of 0.0627.
    const float s2 = 1024.0f / 720.0f;
    const Case cases[] = {
        {"16:9 needs nothing", 1920, 1080, false, false, false, {1, 1, 0, 0}, 0},
        {"5:4 windowed: letterboxed", 1280, 1024, false, false, true, {1, s2, 0, (s2 - 1) / 2}, 0},
        {"5:4 full screen with the flag", 1280, 1024, true, true, true, {1, s2 - g, 0, (s2 - g - 1) / 2}, g},
        {"16:9 full screen with the flag", 1280, 720, true, true, false, {1, 1, 0, 0}, 0},
    };
    for (const Case& c : cases) {
        // The same device goes through all the sizes, so correction must also switch off again
        // when a 16:9 size follows a 5:4 one.
        EXPECT_EQ(device->resize(c.width, c.height, c.fullscreen, c.correction), QE_OK) << c.what;
        EXPECT_EQ(device->isAspectCorrectionActive(), c.active) << c.what;
        EXPECT_NEAR(device->getAspectCorrectionTerm(), c.g, 1e-6) << c.what;
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(device->getScaleBias()[i], c.scaleBias[i], 1e-5) << c.what << " value " << i;
        const QeGfxBackBuffer* drawn = device->getBackBuffer();
        EXPECT_EQ(drawn->getWidth(), c.width) << c.what;
        EXPECT_EQ(drawn->getHeight(), c.active ? c.width * 9 / 16 : c.height) << c.what;
        // While correction is on, drawing goes to a virtual back buffer of 16:9 height and the
        // output buffer stays separate. Otherwise both getters return the same object.
        EXPECT_EQ(drawn == device->getOutputBuffer(), !c.active) << c.what;
    }
    // Present draws the virtual back buffer only while correction is on, uncounted.
    device->resetDrawStatistics();
    device->resize(1280, 1024, false, false);
    take();
    device->present();
    std::vector<std::string> lines = take();
    ASSERT_GE(lines.size(), 2u);
    // One triangle, 3 vertices from 0, carries the virtual back buffer to the output just before
    // it is shown. It is the device's own work and must not appear in the draw statistics.
    EXPECT_EQ(lines[lines.size() - 2].rfind("draw 4 3 0 0", 0), 0u);
    EXPECT_EQ(lines.back(), "present 1");
    EXPECT_EQ(device->getDrawStatistics().drawCalls, 0u);
    device->resize(1920, 1080, false, false);
    take();
    device->present();
    EXPECT_EQ(take(), std::vector<std::string>{"present 1"});
}

TEST_F(QeGfxDevice, ResizeRemakesRegisteredTargetsOnly)
{
    ResizeSeen seen;
    // The hook is part of the descriptor and is fixed when a device is created, so the fixture's
    // device is replaced by one that has it.
    delete device;
    QeGfxDeviceDesc desc;
    qeGfxDefaultDeviceDesc(&desc);
    desc.postResize = &onResize;
    desc.postResizeUser = &seen;
    device = new QeGfxDX11(pool, backend, desc);
    EXPECT_EQ(device->getCreateError(), QE_OK);
    EXPECT_EQ(seen.calls, 1u) << "creation resizes once";

    QeGfxRenderTarget2D* kept = makeTarget(32, 32);
    QeGfxRenderTarget2D* grown = makeTarget(32, 32);
    QeGfxRenderTarget2D* gone = makeTarget(16, 16);
    QeGfxRenderTargetSetup* setup = device->createRenderTargetSetup(QeGfxRenderTargetSetupDesc2D{0, {grown}, nullptr, 0});
    const QeGfxHandle keptTexture = static_cast<QeGfxRenderTarget2DDX11*>(kept)->native.texture;
    const QeGfxHandle goneTexture = static_cast<QeGfxRenderTarget2DDX11*>(gone)->native.texture;
    // setSize records the size and leaves the texture alone. The new texture comes with the next
    // resize, which is why the creation is looked for in that log.
    static_cast<QeGfxRenderTarget2DDX11*>(grown)->setSize(100, 50);
    static_cast<QeGfxRenderTarget2DDX11*>(gone)->setSize(200, 200);
    // Destroyed with a new size still waiting. The resize goes through the registered targets, so
    // this one must have left the list or its old size request would be acted on.
    device->destroy(gone);
    take();
    EXPECT_EQ(device->resize(1920, 1080, false, false), QE_OK);
    const std::vector<std::string> lines = take();
    size_t made = 0;
    for (const std::string& line : lines) {
        // Searching backwards from position 0 tests whether the line starts with the text, without
        // looking through the rest. The count must be exactly 1, so the target is not remade
        // twice.
        made += line.rfind("createTexture 2D 100x50x1", 0) == 0 ? 1 : 0;
        EXPECT_EQ(line.rfind("createTexture 2D 200x200", 0), std::string::npos) << "a destroyed target is not touched";
        EXPECT_NE(line, "release #" + std::to_string(goneTexture));
    }
    EXPECT_EQ(made, 1u);
    EXPECT_EQ(static_cast<QeGfxRenderTarget2DDX11*>(kept)->native.texture, keptTexture) << "unchanged size, same texture";
    const QeGfxRenderTargetSetupDX11* native = static_cast<const QeGfxRenderTargetSetupDX11*>(setup);
    // The set-up refers to its target's texture, so it has to pick up the new handle, size and
    // views, or it would go on drawing to the released one.
    EXPECT_EQ(native->colourTextures[0], static_cast<QeGfxRenderTarget2DDX11*>(grown)->native.texture);
    EXPECT_EQ(native->width, 100u);
    EXPECT_EQ(native->height, 50u);
    EXPECT_NE(native->colourViews[0], 0u) << "views made again";
    EXPECT_EQ(seen.calls, 2u);
    EXPECT_EQ(seen.values[0], 1920u);
    EXPECT_EQ(seen.values[3], 1080u);
    device->destroy(setup);
    device->destroy(grown);
    device->destroy(kept);
}

namespace {

// What a scene reload does from the post-resize hook: its target takes the back buffer's size.
struct FollowingTarget {
    QeGfxDX11* device = nullptr;
    QeGfxRenderTarget2DDX11* target = nullptr;
    // Starts as a failure, so if the hook never gets to apply the sizes the first check on it
    // fails.
    QEerrno applied = QE_EFAULT;
};

void followBackBuffer(void* user, uint32_t width, uint32_t height, uint32_t, uint32_t)
{
    // Creating a device already runs the hook once, when neither the target nor the device has
    // been filled in yet. Such a call has to return without doing anything.
    FollowingTarget* follow = static_cast<FollowingTarget*>(user);
    if (follow->target == nullptr)
        return;
    follow->target->setSize(width, height);
    // Called while the device is still inside resize, so applyTargetSizes has to work from within
    // the hook. Without it the new size would only be noted.
    follow->applied = follow->device->applyTargetSizes();
}

} // namespace

// A target sized from the post-resize hook has its new texture before the next frame, with the
// set-ups over it; with no size changed nothing is made again.
TEST_F(QeGfxDevice, SizesSetAfterAResizeTakeEffectAtOnce)
{
    FollowingTarget follow;
    delete device;
    QeGfxDeviceDesc desc;
    qeGfxDefaultDeviceDesc(&desc);
    desc.postResize = &followBackBuffer;
    desc.postResizeUser = &follow;
    device = new QeGfxDX11(pool, backend, desc);
    ASSERT_EQ(device->getCreateError(), QE_OK);
    // These can be set only after creation, since the device and the target do not exist before.
    // From here on, each resize changes the target through the hook.
    follow.device = device;
    follow.target = static_cast<QeGfxRenderTarget2DDX11*>(makeTarget(1280, 720));
    QeGfxRenderTargetSetup* setup =
        device->createRenderTargetSetup(QeGfxRenderTargetSetupDesc2D{0, {follow.target}, nullptr, 0});
    ASSERT_NE(setup, nullptr);
    const QeGfxRenderTargetSetupDX11* native = static_cast<const QeGfxRenderTargetSetupDX11*>(setup);

    const QeGfxHandle before = follow.target->native.texture;
    take();
    EXPECT_EQ(device->applyTargetSizes(), QE_OK);
    // Any line at all means that something was made again, so each one is reported with its text
    // instead of just a wrong count.
    for (const std::string& line : take())
        ADD_FAILURE() << "no size changed, yet: " << line;
    EXPECT_EQ(follow.target->native.texture, before);

    // The sizes go up, back to the starting size and up again, so shrinking is covered as well as
    // growing.
    const struct {
        uint32_t width, height;
    } modes[] = {{1920, 1080}, {1280, 720}, {2560, 1440}};
    for (const auto& mode : modes) {
        EXPECT_EQ(device->resize(mode.width, mode.height, false, false), QE_OK);
        EXPECT_EQ(follow.applied, QE_OK) << mode.width;
        EXPECT_EQ(follow.target->native.nativeDesc.width, mode.width);
        EXPECT_EQ(follow.target->native.nativeDesc.height, mode.height);
        EXPECT_EQ(native->colourTextures[0], follow.target->native.texture) << mode.width;
        EXPECT_EQ(native->width, mode.width);
        EXPECT_EQ(native->height, mode.height);
        EXPECT_NE(native->colourViews[0], 0u) << "views made again";
    }
    // No hook is involved this time: the size set by hand waits until applyTargetSizes is called,
    // and the set-up over the target follows in the same call.
    follow.target->setSize(64, 32); // a size set outside any resize
    EXPECT_EQ(device->applyTargetSizes(), QE_OK);
    EXPECT_EQ(follow.target->native.nativeDesc.width, 64u);
    EXPECT_EQ(native->height, 32u);
    device->destroy(setup);
    device->destroy(follow.target);
    // The device keeps the address of `follow`, so the pointer is cleared to stop a later hook
    // call from resizing a destroyed target.
    follow.target = nullptr;
}

TEST_F(QeGfxDevice, DisplayModesAndGamma)
{
    // The null output lists 1920x1080 at two refresh rates: one entry.
    ASSERT_EQ(device->getDisplayModeCount(), 2u);
    uint32_t mode[2] = {};
    EXPECT_EQ(device->getDisplayMode(1, mode), QE_OK);
    EXPECT_EQ(mode[0], 1920u);
    EXPECT_EQ(mode[1], 1080u);
    // With two modes the valid numbers are 0 and 1, so the count itself is the first one out of
    // range.
    EXPECT_EQ(device->getDisplayMode(2, mode), QE_ERANGE);

    take();
    device->setGamma(1.0f);
    EXPECT_TRUE(take().empty()) << "windowed: no ramp";
    // A ramp is sent only in full screen, so the same gamma that had no effect above is set again
    // after the switch. The switch itself leaves no line in the log.
    device->setDisplayMode(1280, 720, true);
    device->setGamma(1.0f); // t^0.5 at t = 0, 1/4, 2/4, 3/4
    // The first number is the count of ramp entries, followed by the values: the square roots of
    // 0, 0.25, 0.5 and 0.75.
    EXPECT_EQ(take(), std::vector<std::string>{"setGammaRamp 4 0 0.5 0.707107 0.866025"});
}
