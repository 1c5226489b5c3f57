// The drawing side of the video module: three one-channel textures (luma, Cr, Cb) written from the
// player's planes on the update thread, and a full-screen quad whose pixel shader converts them
// to RGB, drawn on the render thread. Device objects are made once; the textures live while a
// video is open.
#pragma once
#include "base/core/QeErrno.h"

#include <cstdint>

namespace qevo {

class QeGfxDX11;
class QeGfxContext;
class QeGfxVertexShader;
class QeGfxPixelShader;
class QeGfxVertexLayout;
class QeGfxBoundVertexShader;
class QeGfxVertexBuffer;
class QeGfxSamplerState;
class QeGfxRasteriserState;
class QeGfxBlendState;
class QeGfxDepthStencilState;
class QeGfxTexture2D;
class QeVideoPlayer;

// One vertex of the quad, 16 bytes: position as two signed normalised 16-bit values, colour as
// four bytes, texture coordinate as two floats.
struct QeVideoVertex {
    int16_t x, y;
    uint32_t colour;
    float u, v;
};
static_assert(sizeof(QeVideoVertex) == 16, "video vertices are 16 bytes");

class QeVideoRenderer {
public:
    static constexpr uint32_t kPlaneCount = 3;
    static constexpr float kGamma = 2.2f;

    QeVideoRenderer(QeGfxDX11& device, QeVideoPlayer& player);
    ~QeVideoRenderer();
    QeVideoRenderer(const QeVideoRenderer&) = delete;
    QeVideoRenderer& operator=(const QeVideoRenderer&) = delete;

    // 0 when every device object was made.
    QEerrno getCreateError() const { return createError; }
    // A texture per plane of the open video, then the first upload: 12 when one cannot be made.
    QEerrno createTextures();
    // Copies the player's current planes into the textures (player open only): 14 without
    // textures, a mapping or a plane.
    QEerrno upload();
    // Stops drawing the textures at once; they are destroyed by destroyReleased, on the thread
    // that draws, so a draw in progress never meets a freed texture.
    void releaseTextures();
    void destroyReleased();
    bool hasTextures() const { return textures[0] != nullptr; }
    // Render thread: the full-screen quad.
    void draw(QeGfxContext& context);

private:
    QeGfxDX11* device;
    QeVideoPlayer* player;
    QEerrno createError = QE_OK;
    static constexpr uint32_t kReleasedRoom = kPlaneCount * 4;
    QeGfxTexture2D* textures[kPlaneCount] = {};
    QeGfxTexture2D* released[kReleasedRoom] = {}; // waiting for destroyReleased
    uint32_t releasedCount = 0;
    QeGfxVertexShader* vertexShader = nullptr;
    QeGfxPixelShader* pixelShader = nullptr;
    QeGfxVertexLayout* layout = nullptr;
    QeGfxBoundVertexShader* boundShader = nullptr;
    QeGfxVertexBuffer* vertices = nullptr;
    QeGfxSamplerState* sampler = nullptr;
    QeGfxRasteriserState* rasteriser = nullptr;
    QeGfxBlendState* blend = nullptr;
    QeGfxDepthStencilState* depth = nullptr;
    int32_t textureSlots[kPlaneCount] = {-1, -1, -1};
    int32_t samplerSlot = -1;
    int32_t gammaRegister = -1;
};

} // namespace qevo
