// The UI's element material on the graphics device: the element shaders bound to the mesh vertex
// (position, normal, uv), alpha blending without depth, no culling, the untextured panel's
// texture (elements name no texture of their own yet) and where the instance constants go, read
// from the shaders' reflection. Made and destroyed on the render thread; read by the UI sort jobs
// while frames draw.
#pragma once
#include "engine/systems/services/QeUIRendererRecords.h"

namespace qevo {

class QeGfxBlendState;
class QeGfxBoundVertexShader;
class QeGfxDX11;
class QeGfxDepthStencilState;
class QeGfxPixelShader;
class QeGfxRasteriserState;
class QeGfxSamplerState;
class QeGfxTexture2D;
class QeGfxVertexLayout;
class QeGfxVertexShader;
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

    QeUIRendererMaterials() = default;
    QeUIRendererMaterials(const QeUIRendererMaterials&) = delete;
    QeUIRendererMaterials& operator=(const QeUIRendererMaterials&) = delete;
    ~QeUIRendererMaterials(); // destroy() must have run while the device lived

    // From the built element shaders (vertex and pixel bytes). The renderer's scene constant block
    // must exist before, so "g_sceneViewProjection" is read from it. 22 when a shader lacks a
    // constant the material needs, 12 when the device refuses an object (nothing is kept then).
    QEerrno createElement(QeGfxDX11& device, const void* vertexCode, uint32_t vertexBytes, const void* pixelCode,
                          uint32_t pixelBytes, uint32_t stageId);
    void destroy(QeGfxDX11& device);

    const QeUIRendererMaterial& getElement() const { return element; }
    // The element layout and material block of a geometry's draw info; `block` outlives `info`.
    void describeElement(QeUIDrawInfo& info, QeUIMaterialBlock& block, uint32_t passMask) const;
    // A rectangle from (x0, y0) to (x1, y1) at depth z, uv 0..1 from the top left: four vertices
    // and two triangles on the device; false when the device refuses them.
    static bool createRectangle(QeGfxDX11& device, float x0, float y0, float x1, float y1, float z,
                                QeUIRendererMesh& out);
    static void destroyMesh(QeGfxDX11& device, QeUIRendererMesh& mesh);

private:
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
};

} // namespace qevo
