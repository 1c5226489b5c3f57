// The graphics object kinds callers hold: every GPU resource and pipeline state is one of
// these, created and destroyed only through the device (QeGfxDX11), each kind from its own
// pool. Callers see queries only; whatever changes GPU state goes through a context. Kinds are
// told apart by type records (QeObjectTypeInfo), never by RTTI.
#pragma once
#include "base/core/QeObjectTypeInfo.h"
#include "renderer/device/gfx/QeGfxDescriptions.h"

#include <cstdint>

namespace qevo {

// Declares the abstract kinds through which callers hold graphics resources, pipeline states and
// mapped views. Each kind adds read-only queries to the common base, and the device's DX11 classes
// derive from the kinds and answer those queries from their own fields. A static record together
// with the virtual getTypeInfo identifies the concrete class behind a base pointer, which is how
// code gets from a kind to its native handles. A class that leaves out the override would report
// its parent's record and be taken for the parent.
class QeGfxObject {
public:
    static const QeObjectTypeInfo typeInfo; // "GfxObject"
    // Virtual, so that destroying an object through a base pointer also runs the destructor of the
    // device's class and its members.
    virtual ~QeGfxObject() {}
    // Not pure: the base has a record of its own, and each kind and device class overrides this to
    // return the address of its own static record.
    virtual const QeObjectTypeInfo* getTypeInfo() const;

    uint32_t reserved = 0; // not used by the device
};

class QeGfxTexture1D : public QeGfxObject {
public:
    static const QeObjectTypeInfo typeInfo; // "GfxTex1D"
    const QeObjectTypeInfo* getTypeInfo() const override;
    // Pure, so the kind cannot be constructed by itself. The device's class returns a reference to
    // the description stored inside the object, which must not be used once the object is
    // destroyed.
    virtual const QeGfxTexture1DDesc& getDesc() const = 0;
};

class QeGfxTexture2D : public QeGfxObject {
public:
    static const QeObjectTypeInfo typeInfo; // "GfxTex2D"
    const QeObjectTypeInfo* getTypeInfo() const override;
    virtual const QeGfxTexture2DDesc& getDesc() const = 0;
};

class QeGfxTexture3D : public QeGfxObject {
public:
    static const QeObjectTypeInfo typeInfo; // "GfxTex3D"
    const QeObjectTypeInfo* getTypeInfo() const override;
    virtual const QeGfxTexture3DDesc& getDesc() const = 0;
};

class QeGfxTextureCube : public QeGfxObject {
public:
    static const QeObjectTypeInfo typeInfo; // "GfxTexCube"
    const QeObjectTypeInfo* getTypeInfo() const override;
    virtual const QeGfxTextureCubeDesc& getDesc() const = 0;
};

// A texture whose memory the CPU reads back through a mapped view. It has a description like the
// other textures, but qeGfxShaderViewOf gives 0 for it.
class QeGfxCPUTexture2D : public QeGfxObject {
public:
    static const QeObjectTypeInfo typeInfo; // "GfxTexCPU"
    const QeObjectTypeInfo* getTypeInfo() const override;
    virtual const QeGfxCPUTexture2DDesc& getDesc() const = 0;
};

// Sized targets take a new size at any time; the native texture follows at the next resize or
// applyTargetSizes.
class QeGfxRenderTarget2D : public QeGfxObject {
public:
    static const QeObjectTypeInfo typeInfo; // "GfxRT2D"
    const QeObjectTypeInfo* getTypeInfo() const override;
    // Reports the requested size, which can be ahead of the native texture. After setSize(1920,
    // 1080) on a target created at 1280 x 720, the description says 1920 x 1080 at once, while the
    // native texture stays 1280 x 720 until the sizes are applied.
    virtual const QeGfxRenderTarget2DDesc& getDesc() const = 0;
};

class QeGfxRenderTarget3D : public QeGfxObject {
public:
    static const QeObjectTypeInfo typeInfo; // "GfxRT3D"
    const QeObjectTypeInfo* getTypeInfo() const override;
    // Resizing sets the depth along with width and height, so all three can differ from the native
    // texture until the sizes are applied.
    virtual const QeGfxRenderTarget3DDesc& getDesc() const = 0;
};

class QeGfxRenderTargetDepth : public QeGfxObject {
public:
    static const QeObjectTypeInfo typeInfo; // "GfxRTDepth"
    const QeObjectTypeInfo* getTypeInfo() const override;
    virtual const QeGfxRenderTargetDepthDesc& getDesc() const = 0;
};

// Its size is one number, the edge shared by the square faces, so setSize in the device's class
// takes a single value.
class QeGfxRenderTargetCube : public QeGfxObject {
public:
    static const QeObjectTypeInfo typeInfo; // "GfxRTCube"
    const QeObjectTypeInfo* getTypeInfo() const override;
    virtual const QeGfxRenderTargetCubeDesc& getDesc() const = 0;
};

// Not interchangeable with QeGfxRenderTargetDepth: that kind yields a shader view from
// qeGfxShaderViewOf, this one yields 0.
class QeGfxDepthStencilTarget : public QeGfxObject {
public:
    static const QeObjectTypeInfo typeInfo; // "GfxDST"
    const QeObjectTypeInfo* getTypeInfo() const override;
    virtual const QeGfxDepthStencilTargetDesc& getDesc() const = 0;
};

class QeGfxMSAARenderTarget : public QeGfxObject {
public:
    static const QeObjectTypeInfo typeInfo; // "GfxMSAART"
    const QeObjectTypeInfo* getTypeInfo() const override;
    virtual const QeGfxMSAARenderTargetDesc& getDesc() const = 0;
};

class QeGfxMSAADepthStencilTarget : public QeGfxObject {
public:
    static const QeObjectTypeInfo typeInfo; // "GfxMSAADST"
    const QeObjectTypeInfo* getTypeInfo() const override;
    virtual const QeGfxMSAADepthStencilTargetDesc& getDesc() const = 0;
};

// Has no description to return; width and height are those of the native texture, so unlike the
// sized targets it never reports a size still to be applied.
class QeGfxBackBuffer : public QeGfxObject {
public:
    static const QeObjectTypeInfo typeInfo; // "GfxBB"
    const QeObjectTypeInfo* getTypeInfo() const override;
    virtual uint32_t getWidth() const = 0;
    virtual uint32_t getHeight() const = 0;
};

// Offers callers nothing beyond its record. The device's class holds up to four colour targets and
// one depth target without owning them, so the targets must outlive the setup.
class QeGfxRenderTargetSetup : public QeGfxObject {
public:
    static const QeObjectTypeInfo typeInfo; // "GfxRTSetup"
    const QeObjectTypeInfo* getTypeInfo() const override;
};

class QeGfxVertexLayout : public QeGfxObject {
public:
    static const QeObjectTypeInfo typeInfo; // "GfxVL"
    const QeObjectTypeInfo* getTypeInfo() const override;
    // Returns null once the index reaches the count: with 3 elements, index 2 is the last one and
    // index 3 gives null. The pointer leads into the layout's own copy and lasts no longer than
    // that copy.
    virtual const QeGfxVertexElement* getElement(uint32_t index) const = 0;
    virtual uint32_t getElementCount() const = 0;
};

class QeGfxVertexBuffer : public QeGfxObject {
public:
    static const QeObjectTypeInfo typeInfo; // "GfxVB"
    const QeObjectTypeInfo* getTypeInfo() const override;
    virtual const QeGfxVertexBufferDesc& getDesc() const = 0;
};

class QeGfxIndexBuffer : public QeGfxObject {
public:
    static const QeObjectTypeInfo typeInfo; // "GfxIB"
    const QeObjectTypeInfo* getTypeInfo() const override;
    virtual const QeGfxIndexBufferDesc& getDesc() const = 0;
};

// Common base of the vertex and pixel blocks, so that qeGfxConstantBlockBuffer can take either.
// Their records name this one as parent, one step further from QeGfxObject than the other kinds.
class QeGfxConstantBlock : public QeGfxObject {
public:
    static const QeObjectTypeInfo typeInfo; // "GfxCBlock"
    const QeObjectTypeInfo* getTypeInfo() const override;
    // Null for an index at or past getEntryCount.
    virtual const QeGfxConstantBlockEntry* getEntry(uint32_t index) const = 0;
    virtual uint32_t getEntryCount() const = 0;
    // The device's blocks return -1 in every case, so callers cannot use this to find where a
    // block is bound.
    virtual int32_t getBaseRegister() const = 0;    // -1: no fixed register
    // One register is a float4 of 16 bytes, so a block of 64 bytes reports 4.
    virtual uint32_t getRegisterCount() const = 0; // byte size / 16
};

class QeGfxVSConstantBlock : public QeGfxConstantBlock {
public:
    static const QeObjectTypeInfo typeInfo; // "GfxVSCBlock"
    const QeObjectTypeInfo* getTypeInfo() const override;
};

class QeGfxPSConstantBlock : public QeGfxConstantBlock {
public:
    static const QeObjectTypeInfo typeInfo; // "GfxPSCBlock"
    const QeObjectTypeInfo* getTypeInfo() const override;
};

// Shader queries: the float4 register of a global, the bind point of a sampler or texture; -1 when absent.
class QeGfxVertexShader : public QeGfxObject {
public:
    static const QeObjectTypeInfo typeInfo; // "GfxVS"
    const QeObjectTypeInfo* getTypeInfo() const override;
    // Also -1 when the shader carries no reflection data, so a negative result does not prove that
    // the name is missing from the source.
    virtual int32_t getConstantRegister(const char* name) const = 0;
    virtual int32_t getGlobalsRegister(const char* name) const = 0; // "$Globals" only
    virtual int32_t getSamplerSlot(const char* name) const = 0;
    virtual int32_t getTextureSlot(const char* name) const = 0;
};

// Pairs a vertex shader with a vertex layout. Direct3D 11 validates an input layout against the
// shader's input signature, so a layout is tied to the shaders whose inputs it matches. Neither
// part is owned; both must stay alive while the pair is in use.
class QeGfxBoundVertexShader : public QeGfxObject {
public:
    static const QeObjectTypeInfo typeInfo; // "GfxBVS"
    const QeObjectTypeInfo* getTypeInfo() const override;
    virtual QeGfxVertexShader* getVertexShader() const = 0;
    virtual QeGfxVertexLayout* getVertexLayout() const = 0;
};

// Declares the same four queries as QeGfxVertexShader, with no shared base between them.
// QeGfxShaderDX11 overrides them for both kinds, so a changed signature has to be changed in both
// classes and in that template.
class QeGfxPixelShader : public QeGfxObject {
public:
    static const QeObjectTypeInfo typeInfo; // "GfxPS"
    const QeObjectTypeInfo* getTypeInfo() const override;
    virtual int32_t getConstantRegister(const char* name) const = 0;
    virtual int32_t getGlobalsRegister(const char* name) const = 0; // "$Globals" only
    virtual int32_t getSamplerSlot(const char* name) const = 0;
    virtual int32_t getTextureSlot(const char* name) const = 0;
};

// Direct3D 11 state objects cannot be altered after creation, so a different setting means another
// object. The same holds for the rasteriser, blend and depth-stencil states below.
class QeGfxSamplerState : public QeGfxObject {
public:
    static const QeObjectTypeInfo typeInfo; // "GfxSState"
    const QeObjectTypeInfo* getTypeInfo() const override;
    virtual const QeGfxSamplerStateDesc& getDesc() const = 0;
};

class QeGfxRasteriserState : public QeGfxObject {
public:
    static const QeObjectTypeInfo typeInfo; // "GfxRState"
    const QeObjectTypeInfo* getTypeInfo() const override;
    virtual const QeGfxRasteriserStateDesc& getDesc() const = 0;
};

class QeGfxBlendState : public QeGfxObject {
public:
    static const QeObjectTypeInfo typeInfo; // "GfxBState"
    const QeObjectTypeInfo* getTypeInfo() const override;
    virtual const QeGfxBlendStateDesc& getDesc() const = 0;
};

class QeGfxDepthStencilState : public QeGfxObject {
public:
    static const QeObjectTypeInfo typeInfo; // "GfxDSState"
    const QeObjectTypeInfo* getTypeInfo() const override;
    virtual const QeGfxDepthStencilStateDesc& getDesc() const = 0;
};

// Mapped views: CPU memory the mapped object owns, valid until unmap.
class QeGfxMappedTexture1D : public QeGfxObject {
public:
    static const QeObjectTypeInfo typeInfo; // "GfxMTex1D"
    const QeObjectTypeInfo* getTypeInfo() const override;
    // No pitch query is needed, since a one-dimensional level is a single row.
    virtual void* getData() const = 0;
};

class QeGfxMappedTexture2D : public QeGfxObject {
public:
    static const QeObjectTypeInfo typeInfo; // "GfxMTex2D"
    const QeObjectTypeInfo* getTypeInfo() const override;
    virtual void* getData() const = 0;
    // Bytes from one row to the next, which may exceed the bytes of texels in a row. Step by this
    // value: with a pitch of 256, row 3 starts at byte 768.
    virtual uint32_t getRowPitch() const = 0;
};

class QeGfxMappedTexture3D : public QeGfxObject {
public:
    static const QeObjectTypeInfo typeInfo; // "GfxMTex3D"
    const QeObjectTypeInfo* getTypeInfo() const override;
    virtual void* getData() const = 0;
    virtual uint32_t getRowPitch() const = 0;
    // Bytes from one depth slice to the next. With a row pitch of 256 and a depth pitch of 4096,
    // row 3 of slice 2 starts at 2 * 4096 + 3 * 256 = 8960.
    virtual uint32_t getDepthPitch() const = 0;
};

// Has no depth pitch because a view covers one subresource, and in Direct3D 11 each face and mip
// level is a subresource of its own.
class QeGfxMappedTextureCube : public QeGfxObject {
public:
    static const QeObjectTypeInfo typeInfo; // "GfxMTexCube"
    const QeObjectTypeInfo* getTypeInfo() const override;
    virtual void* getData() const = 0;
    virtual uint32_t getRowPitch() const = 0;
};

// A read-only mapping of this kind is marked so that unmap writes nothing back; changes made to
// its memory do not reach the texture.
class QeGfxMappedCPUTexture2D : public QeGfxObject {
public:
    static const QeObjectTypeInfo typeInfo; // "GfxMTexCPU"
    const QeObjectTypeInfo* getTypeInfo() const override;
    virtual void* getData() const = 0;
    virtual uint32_t getRowPitch() const = 0;
};

// Buffers are plain runs of bytes, so there is no pitch; the stride between vertices has to come
// from elsewhere.
class QeGfxMappedVertexBuffer : public QeGfxObject {
public:
    static const QeObjectTypeInfo typeInfo; // "GfxMVB"
    const QeObjectTypeInfo* getTypeInfo() const override;
    virtual void* getData() const = 0;
};

class QeGfxMappedIndexBuffer : public QeGfxObject {
public:
    static const QeObjectTypeInfo typeInfo; // "GfxMIB"
    const QeObjectTypeInfo* getTypeInfo() const override;
    // For a dynamic buffer this is the CPU shadow, not GPU memory, so what is written here is
    // handed to the backend at unmap.
    virtual void* getData() const = 0;
};

} // namespace qevo
