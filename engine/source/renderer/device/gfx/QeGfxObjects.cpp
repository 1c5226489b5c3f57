// Type records of the object kinds and the device's classes, and the shader queries.
#include "renderer/device/gfx/QeGfxObjects.h"

#include "renderer/device/gfx/QeGfxObjectsDX11.h"
#include "renderer/device/shader_reflection/QeGfxShaderReflection.h"

namespace qevo {

// Each class: its record (short name, class name, parent record) and the query returning it.
#define QE_GFX_TYPE(cls, shortName, parent)                                                   \
    const QeObjectTypeInfo cls::typeInfo(shortName, #cls, &parent);                           \
    const QeObjectTypeInfo* cls::getTypeInfo() const { return &typeInfo; }

// Gives the graphics classes one static type record each, plus the virtual query returning its
// address, so an object's exact class can be read through a base pointer. Parents stand above
// their children: object kinds link towards QeGfxObject's record and the device's classes link to
// their kind's, so a parent record defined here is constructed before the records that point at
// it. The shader templates further down pass name lookups on to the shader's reflection data. The
// two functions at the end compare record addresses to find the device class, cast to it and read
// a native handle.
QE_GFX_TYPE(QeGfxObject, "GfxObject", QeObjectTypeInfo::nullClass)
QE_GFX_TYPE(QeGfxTexture1D, "GfxTex1D", QeGfxObject::typeInfo)
QE_GFX_TYPE(QeGfxTexture2D, "GfxTex2D", QeGfxObject::typeInfo)
QE_GFX_TYPE(QeGfxTexture3D, "GfxTex3D", QeGfxObject::typeInfo)
QE_GFX_TYPE(QeGfxTextureCube, "GfxTexCube", QeGfxObject::typeInfo)
QE_GFX_TYPE(QeGfxCPUTexture2D, "GfxTexCPU", QeGfxObject::typeInfo)
QE_GFX_TYPE(QeGfxRenderTarget2D, "GfxRT2D", QeGfxObject::typeInfo)
QE_GFX_TYPE(QeGfxRenderTarget3D, "GfxRT3D", QeGfxObject::typeInfo)
QE_GFX_TYPE(QeGfxRenderTargetDepth, "GfxRTDepth", QeGfxObject::typeInfo)
QE_GFX_TYPE(QeGfxRenderTargetCube, "GfxRTCube", QeGfxObject::typeInfo)
QE_GFX_TYPE(QeGfxDepthStencilTarget, "GfxDST", QeGfxObject::typeInfo)
QE_GFX_TYPE(QeGfxMSAARenderTarget, "GfxMSAART", QeGfxObject::typeInfo)
QE_GFX_TYPE(QeGfxMSAADepthStencilTarget, "GfxMSAADST", QeGfxObject::typeInfo)
QE_GFX_TYPE(QeGfxBackBuffer, "GfxBB", QeGfxObject::typeInfo)
QE_GFX_TYPE(QeGfxRenderTargetSetup, "GfxRTSetup", QeGfxObject::typeInfo)
QE_GFX_TYPE(QeGfxVertexLayout, "GfxVL", QeGfxObject::typeInfo)
QE_GFX_TYPE(QeGfxVertexBuffer, "GfxVB", QeGfxObject::typeInfo)
QE_GFX_TYPE(QeGfxIndexBuffer, "GfxIB", QeGfxObject::typeInfo)
QE_GFX_TYPE(QeGfxConstantBlock, "GfxCBlock", QeGfxObject::typeInfo)
QE_GFX_TYPE(QeGfxVSConstantBlock, "GfxVSCBlock", QeGfxConstantBlock::typeInfo)
QE_GFX_TYPE(QeGfxPSConstantBlock, "GfxPSCBlock", QeGfxConstantBlock::typeInfo)
QE_GFX_TYPE(QeGfxVertexShader, "GfxVS", QeGfxObject::typeInfo)
QE_GFX_TYPE(QeGfxBoundVertexShader, "GfxBVS", QeGfxObject::typeInfo)
QE_GFX_TYPE(QeGfxPixelShader, "GfxPS", QeGfxObject::typeInfo)
QE_GFX_TYPE(QeGfxSamplerState, "GfxSState", QeGfxObject::typeInfo)
QE_GFX_TYPE(QeGfxRasteriserState, "GfxRState", QeGfxObject::typeInfo)
QE_GFX_TYPE(QeGfxBlendState, "GfxBState", QeGfxObject::typeInfo)
QE_GFX_TYPE(QeGfxDepthStencilState, "GfxDSState", QeGfxObject::typeInfo)
QE_GFX_TYPE(QeGfxMappedTexture1D, "GfxMTex1D", QeGfxObject::typeInfo)
QE_GFX_TYPE(QeGfxMappedTexture2D, "GfxMTex2D", QeGfxObject::typeInfo)
QE_GFX_TYPE(QeGfxMappedTexture3D, "GfxMTex3D", QeGfxObject::typeInfo)
QE_GFX_TYPE(QeGfxMappedTextureCube, "GfxMTexCube", QeGfxObject::typeInfo)
QE_GFX_TYPE(QeGfxMappedCPUTexture2D, "GfxMTexCPU", QeGfxObject::typeInfo)
QE_GFX_TYPE(QeGfxMappedVertexBuffer, "GfxMVB", QeGfxObject::typeInfo)
QE_GFX_TYPE(QeGfxMappedIndexBuffer, "GfxMIB", QeGfxObject::typeInfo)

QE_GFX_TYPE(QeGfxTexture1DDX11, "GfxTex1DDX11", QeGfxTexture1D::typeInfo)
QE_GFX_TYPE(QeGfxTexture2DDX11, "GfxTex2DDX11", QeGfxTexture2D::typeInfo)
QE_GFX_TYPE(QeGfxTexture3DDX11, "GfxTex3DDX11", QeGfxTexture3D::typeInfo)
QE_GFX_TYPE(QeGfxTextureCubeDX11, "GfxTexCubeDX11", QeGfxTextureCube::typeInfo)
QE_GFX_TYPE(QeGfxCPUTexture2DDX11, "GfxTexCPUDX11", QeGfxCPUTexture2D::typeInfo)
QE_GFX_TYPE(QeGfxRenderTarget2DDX11, "GfxRT2DDX11", QeGfxRenderTarget2D::typeInfo)
QE_GFX_TYPE(QeGfxRenderTarget3DDX11, "GfxRT3DDX11", QeGfxRenderTarget3D::typeInfo)
QE_GFX_TYPE(QeGfxRenderTargetDepthDX11, "GfxRTDepthDX11", QeGfxRenderTargetDepth::typeInfo)
QE_GFX_TYPE(QeGfxRenderTargetCubeDX11, "GfxRTCubeDX11", QeGfxRenderTargetCube::typeInfo)
QE_GFX_TYPE(QeGfxDepthStencilTargetDX11, "GfxDSTDX11", QeGfxDepthStencilTarget::typeInfo)
QE_GFX_TYPE(QeGfxMSAARenderTargetDX11, "GfxMSAARTDX11", QeGfxMSAARenderTarget::typeInfo)
QE_GFX_TYPE(QeGfxMSAADepthStencilTargetDX11, "GfxMSAADSTDX11", QeGfxMSAADepthStencilTarget::typeInfo)
QE_GFX_TYPE(QeGfxBackBufferDX11, "GfxBBDX11", QeGfxBackBuffer::typeInfo)
QE_GFX_TYPE(QeGfxRenderTargetSetupDX11, "GfxRTSetupDX11", QeGfxRenderTargetSetup::typeInfo)
QE_GFX_TYPE(QeGfxVertexLayoutDX11, "GfxVLDX11", QeGfxVertexLayout::typeInfo)
QE_GFX_TYPE(QeGfxVertexBufferDX11, "GfxVBDX11", QeGfxVertexBuffer::typeInfo)
QE_GFX_TYPE(QeGfxIndexBufferDX11, "GfxIBDX11", QeGfxIndexBuffer::typeInfo)
QE_GFX_TYPE(QeGfxVSConstantBlockDX11, "GfxVSCBlockDX11", QeGfxVSConstantBlock::typeInfo)
QE_GFX_TYPE(QeGfxPSConstantBlockDX11, "GfxPSCBlockDX11", QeGfxPSConstantBlock::typeInfo)
QE_GFX_TYPE(QeGfxVertexShaderDX11, "GfxVSDX11", QeGfxVertexShader::typeInfo)
QE_GFX_TYPE(QeGfxBoundVertexShaderDX11, "GfxBVSDX11", QeGfxBoundVertexShader::typeInfo)
QE_GFX_TYPE(QeGfxPixelShaderDX11, "GfxPSDX11", QeGfxPixelShader::typeInfo)
QE_GFX_TYPE(QeGfxSamplerStateDX11, "GfxSStateDX11", QeGfxSamplerState::typeInfo)
QE_GFX_TYPE(QeGfxRasteriserStateDX11, "GfxRStateDX11", QeGfxRasteriserState::typeInfo)
QE_GFX_TYPE(QeGfxBlendStateDX11, "GfxBStateDX11", QeGfxBlendState::typeInfo)
QE_GFX_TYPE(QeGfxDepthStencilStateDX11, "GfxDSStateDX11", QeGfxDepthStencilState::typeInfo)
QE_GFX_TYPE(QeGfxMappedTexture1DDX11, "GfxMTex1DDX11", QeGfxMappedTexture1D::typeInfo)
QE_GFX_TYPE(QeGfxMappedTexture2DDX11, "GfxMTex2DDX11", QeGfxMappedTexture2D::typeInfo)
QE_GFX_TYPE(QeGfxMappedTexture3DDX11, "GfxMTex3DDX11", QeGfxMappedTexture3D::typeInfo)
QE_GFX_TYPE(QeGfxMappedTextureCubeDX11, "GfxMTexCubeDX11", QeGfxMappedTextureCube::typeInfo)
QE_GFX_TYPE(QeGfxMappedCPUTexture2DDX11, "GfxMTexCPUDX11", QeGfxMappedCPUTexture2D::typeInfo)
QE_GFX_TYPE(QeGfxMappedVertexBufferDX11, "GfxMVBDX11", QeGfxMappedVertexBuffer::typeInfo)
QE_GFX_TYPE(QeGfxMappedIndexBufferDX11, "GfxMIBDX11", QeGfxMappedIndexBuffer::typeInfo)

template <class Kind>
int32_t QeGfxShaderDX11<Kind>::getConstantRegister(const char* name) const
{
    // A shader without reflection data answers -1, the same value callers get for an absent name,
    // so they need no separate check for that state.
    return reflection != nullptr ? reflection->getConstantRegister(name) : -1;
}

// Kept apart from getConstantRegister because this lookup covers the "$Globals" buffer alone; a
// name found by the other query may therefore give -1 here.
template <class Kind>
int32_t QeGfxShaderDX11<Kind>::getGlobalsRegister(const char* name) const
{
    return reflection != nullptr ? reflection->getGlobalsRegister(name) : -1;
}

// Samplers and textures are looked up separately, since Direct3D 11 numbers them in separate
// register spaces: s0 and t0 can both exist in one shader and both give slot 0.
template <class Kind>
int32_t QeGfxShaderDX11<Kind>::getSamplerSlot(const char* name) const
{
    return reflection != nullptr ? reflection->getSamplerSlot(name) : -1;
}

// Slot 0 is a valid answer, so callers must test for a negative result and not for zero.
template <class Kind>
int32_t QeGfxShaderDX11<Kind>::getTextureSlot(const char* name) const
{
    return reflection != nullptr ? reflection->getTextureSlot(name) : -1;
}

// The template's four queries are defined in this source file, not in the header, so other files
// cannot instantiate them. These two lines emit them for the two shader kinds; using the template
// with a further kind needs a line here too, or the link fails.
template class QeGfxShaderDX11<QeGfxVertexShader>;
template class QeGfxShaderDX11<QeGfxPixelShader>;

// Needs a non-null block, as the record is read at once. The cast to a device class is required
// because the buffer field lives in a template base that differs for the vertex and the pixel
// block, so QeGfxConstantBlock has no common field to read.
QeGfxHandle qeGfxConstantBlockBuffer(const QeGfxConstantBlock* block)
{
    // Both block classes keep their buffer alike; the record tells which one this is.
    if (block->getTypeInfo() == &QeGfxVSConstantBlockDX11::typeInfo)
        return static_cast<const QeGfxVSConstantBlockDX11*>(block)->buffer;
    // Reached for any record other than the vertex block's, without a second comparison: the
    // caller must pass one of the two device blocks. A third block class would need its own branch
    // above this line.
    return static_cast<const QeGfxPSConstantBlockDX11*>(block)->buffer;
}

// The eight device classes tested here each derive from a different instantiation of
// QeGfxResourceDX11, so their native members share no base that one cast could reach. That is why
// there is one branch per class. A new kind with a shader view needs a branch as well, otherwise
// it falls through to 0.
QeGfxHandle qeGfxShaderViewOf(const QeGfxObject* object)
{
    // Null gives 0, the same as an object without a view, so an empty texture slot can be passed
    // straight in.
    if (object == nullptr)
        return 0;
    // The query is virtual, so this is the record of the concrete device class and not of the kind
    // the caller holds.
    const QeObjectTypeInfo* type = object->getTypeInfo();
    // Comparing addresses is an exact class test. It is enough because the device's classes are
    // final, so no subclass with another record can turn up.
    if (type == &QeGfxTexture1DDX11::typeInfo)
        return static_cast<const QeGfxTexture1DDX11*>(object)->native.shaderView;
    if (type == &QeGfxTexture2DDX11::typeInfo)
        return static_cast<const QeGfxTexture2DDX11*>(object)->native.shaderView;
    if (type == &QeGfxTexture3DDX11::typeInfo)
        return static_cast<const QeGfxTexture3DDX11*>(object)->native.shaderView;
    if (type == &QeGfxTextureCubeDX11::typeInfo)
        return static_cast<const QeGfxTextureCubeDX11*>(object)->native.shaderView;
    // Targets keep a shader view of their own next to the native texture, which lets a rendered
    // image be read by a later shader like an ordinary texture.
    if (type == &QeGfxRenderTarget2DDX11::typeInfo)
        return static_cast<const QeGfxRenderTarget2DDX11*>(object)->native.shaderView;
    if (type == &QeGfxRenderTarget3DDX11::typeInfo)
        return static_cast<const QeGfxRenderTarget3DDX11*>(object)->native.shaderView;
    if (type == &QeGfxRenderTargetCubeDX11::typeInfo)
        return static_cast<const QeGfxRenderTargetCubeDX11*>(object)->native.shaderView;
    // The depth render target has a branch, but QeGfxDepthStencilTargetDX11 has none and ends at
    // the 0 below.
    if (type == &QeGfxRenderTargetDepthDX11::typeInfo)
        return static_cast<const QeGfxRenderTargetDepthDX11*>(object)->native.shaderView;
    // Also the result for CPU textures, depth-stencil targets and both MSAA kinds, although those
    // classes carry a native.shaderView field too.
    return 0;
}

} // namespace qevo
