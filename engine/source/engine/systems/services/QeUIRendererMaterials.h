// The UI's element and glyph materials on the graphics device: the element shaders bound to the
// mesh vertex (position, normal, uv), alpha blending without depth, no culling, the untextured
// panel's texture, a white one for a plain colour, or a picture's, and where the instance
// constants go, read from the shaders' reflection; the distance-field glyph shaders over each font page,
// the glyph instance layout the render fonts take, and a glyph's quad. Made and destroyed on the
// render thread; read by the UI sort jobs while frames draw.
#pragma once
#include "engine/systems/services/QeUIRendererRecords.h"

namespace qevo {

class QeGfxBlendState;
class QeGfxObject;
class QeGfxBoundVertexShader;
class QeGfxDX11;
class QeGfxDepthStencilState;
class QeGfxPixelShader;
class QeGfxRasteriserState;
class QeGfxSamplerState;
class QeGfxTexture2D;
class QeGfxVertexLayout;
class QeGfxVertexShader;
struct QeGfxInitialData;
struct QeGfxTexture2DDesc;
struct QeUIDrawInfo;

// The mesh vertex the UI shaders read.
struct QeUIMeshVertex {
    float position[3];
    float normal[3];
    float uv[2];
};

class QeUIRendererMaterials {
public:
    // Instance constants of an element item: the model, the tint, the load fill.
    static constexpr uint16_t kModelOffset = 0;
    static constexpr uint16_t kTintOffset = 64;
    static constexpr uint16_t kFillOffset = 80;
    static constexpr uint16_t kElementConstantBytes = 96;

    // Instance constants of a glyph item, in the order the render font's layout command lists
    // them (QeUIRenderFontObject): each colour and value one register, the matrices four.
    enum GlyphOffset : uint16_t {
        kGlyphModel = 0,
        kGlyphModelRotation = 64,
        kGlyphTint = 128,
        kGlyphOutline = 144,
        kGlyphInside = 160,
        kGlyphLowLight = 176,
        kGlyphHighLight = 192,
        kGlyphDropShadow = 208,
        kGlyphDropOffset = 224,
        kGlyphBoldness = 240,
        kGlyphOutlineBoldness = 256,
        kGlyphSoftness = 272,
        kGlyphOutlineSoftness = 288,
        kGlyphStringFade = 304,
        kGlyphStaticControl = 320,
        kGlyphConstantBytes = 336
    };
    static constexpr uint32_t kGlyphLayoutWords = 16;
    static constexpr uint32_t kMaxGlyphPages = 16;
    static constexpr uint32_t kMaxPictures = 128;
    static constexpr uint32_t kMaxTargets = 32; // render targets and texture objects

    QeUIRendererMaterials() = default;
    QeUIRendererMaterials(const QeUIRendererMaterials&) = delete;
    QeUIRendererMaterials& operator=(const QeUIRendererMaterials&) = delete;
    ~QeUIRendererMaterials(); // destroy() must have run while the device lived

    // From the built element shaders (vertex and pixel bytes). The renderer's scene constant block
    // must exist before, so "g_sceneViewProjection" is read from it. 22 when a shader lacks a
    // constant the material needs, 12 when the device refuses an object (nothing of the material
    // is kept then; the blend, depth, rasteriser and sampler states both materials share stay
    // until destroy).
    QEerrno createElement(QeGfxDX11& device, const void* vertexCode, uint32_t vertexBytes, const void* pixelCode,
                          uint32_t pixelBytes, uint32_t stageId);
    // From the built glyph shaders, as createElement; pages are added after.
    QEerrno createGlyph(QeGfxDX11& device, const void* vertexCode, uint32_t vertexBytes, const void* pixelCode,
                        uint32_t pixelBytes, uint32_t stageId);
    // A font page of distance values, one byte a texel, top row first, as the glyph material's
    // texture: `*index` names its material. 22 before createGlyph or for an empty page, 28 past
    // kMaxGlyphPages, 12 when the device refuses the texture.
    QEerrno addGlyphPage(QeGfxDX11& device, const uint8_t* distances, uint32_t width, uint32_t height,
                         uint32_t* index);
    // A picture, 32-bit blue-green-red-alpha texels authored as seen (sampled as sRGB), top row
    // first, as the element material's texture with every mip level: `*index` names its
    // material. 22 before createElement or for an empty picture, 28 past kMaxPictures, 12 when
    // the device refuses it.
    QEerrno addPicture(QeGfxDX11& device, const uint8_t* texels, uint32_t width, uint32_t height, uint32_t* index);
    uint32_t getPictureCount() const { return pictureCount; }
    // The element material over a texture the renderer lends (a render target or a texture
    // object) in slot `index` (kMaxTargets of them),
    // written again over each target given; with a null target it draws the untextured panel, so
    // a slot never names a target that is gone. 22 before createElement or past the slots.
    QEerrno bindTarget(uint32_t index, const QeGfxObject* target);
    const QeUIRendererMaterial& getTarget(uint32_t index) const { return targets[index].material; }
    const QeUIRendererMaterial& getPicture(uint32_t index) const { return pictures[index].material; }
    void destroy(QeGfxDX11& device); // both materials, their pages and pictures
    // Lets go of every object without the device (its context is gone with the render thread
    // at the end of a run, where the device takes them with it).
    void forget();

    const QeUIRendererMaterial& getElement() const { return element; }
    const QeUIRendererMaterial& getPlainElement() const { return plainElement; }
    uint32_t getGlyphPageCount() const { return glyphPageCount; }
    const QeUIRendererMaterial& getGlyphPage(uint32_t index) const { return glyphPages[index].material; }
    // The render font's layout command payload for the glyph material: the instance size, then
    // each parameter's offset.
    static void glyphLayoutWords(int32_t words[kGlyphLayoutWords]);
    // The element layout and material block of a geometry's draw info, and with `plainBlock` the
    // block that draws it in a plain colour (the draw info's plainMaterials); the blocks outlive
    // `info`.
    void describeElement(QeUIDrawInfo& info, QeUIMaterialBlock& block, uint32_t passMask,
                         QeUIMaterialBlock* plainBlock = nullptr) const;
    // A rectangle from (x0, y0) to (x1, y1) at depth z, uv 0..1 from the top left: four vertices
    // and two triangles on the device; false when the device refuses them.
    static bool createRectangle(QeGfxDX11& device, float x0, float y0, float x1, float y1, float z,
                                QeUIRendererMesh& out);
    // A glyph's picture `width` by `height` (em units) in the glyph model's x-z plane, its top
    // left at the origin and z up as the glyph model matrix expects; uv (u0, v0, u1, v1) from
    // the top left of the font page.
    static bool createGlyphQuad(QeGfxDX11& device, float width, float height, const float uv[4],
                                QeUIRendererMesh& out);
    static void destroyMesh(QeGfxDX11& device, QeUIRendererMesh& mesh);

private:
    // A material over a texture of its own: a glyph page or a picture.
    struct TexturedMaterial {
        QeUIRendererMaterial material;
        alignas(16) uint8_t stateBytes[256] = {};
        QeGfxTexture2D* texture = nullptr;
    };
    typedef TexturedMaterial GlyphPage;
    QEerrno createSharedStates(QeGfxDX11& device);
    // The element material's state over `texture`, closed by the end record.
    bool writeElementState(QeFrameBuffer& state, const QeGfxObject* texture) const;
    // The same of the glyph material.
    bool writeGlyphState(QeFrameBuffer& state, const QeGfxObject* texture) const;
    // The slot's state over `texture` and its material, the glyph's or the element's; false
    // when the state does not fit (the slot is then left as it was but its state bytes).
    bool writeTexturedState(TexturedMaterial& slot, const QeGfxObject* texture, bool glyphPage) const;
    // A texture of the slot's own and its material over it; nothing is kept on failure (12).
    QEerrno makeTexturedMaterial(QeGfxDX11& device, TexturedMaterial& slot, const QeGfxTexture2DDesc& desc,
                                 const QeGfxInitialData& data, bool glyphPage);
    // Two triangles over four corners.
    static bool createMesh(QeGfxDX11& device, const QeUIMeshVertex (&corners)[4], QeUIRendererMesh& out);
    void destroyGlyph(QeGfxDX11& device);
    void destroyElement(QeGfxDX11& device);

    QeUIRendererMaterial element;
    alignas(16) uint8_t stateBytes[256] = {};
    QeGfxVertexShader* vertexShader = nullptr;
    QeGfxPixelShader* pixelShader = nullptr;
    QeGfxVertexLayout* layout = nullptr;
    QeGfxBoundVertexShader* bound = nullptr;
    QeGfxBlendState* blend = nullptr;
    QeGfxDepthStencilState* depth = nullptr;
    QeGfxRasteriserState* rasteriser = nullptr;
    QeGfxSamplerState* sampler = nullptr;
    QeGfxTexture2D* panel = nullptr;
    QeUIRendererMaterial plainElement; // the element's shaders and states over `white`
    alignas(16) uint8_t plainStateBytes[256] = {};
    QeGfxTexture2D* white = nullptr;
    int32_t elementTextureSlot = -1;
    int32_t elementSamplerSlot = -1;
    int32_t elementModifierRegister = -1;
    TexturedMaterial pictures[kMaxPictures];
    uint32_t pictureCount = 0;
    TexturedMaterial targets[kMaxTargets]; // their textures are the renderer's: never destroyed here

    QeGfxVertexShader* glyphVertexShader = nullptr;
    QeGfxPixelShader* glyphPixelShader = nullptr;
    QeGfxVertexLayout* glyphLayout = nullptr;
    QeGfxBoundVertexShader* glyphBound = nullptr;
    QeUIRendererMaterial glyph; // registers and stage every page's material copies
    int32_t glyphTextureSlot = -1;
    int32_t glyphSamplerSlot = -1;
    GlyphPage glyphPages[kMaxGlyphPages];
    uint32_t glyphPageCount = 0;
};

} // namespace qevo
