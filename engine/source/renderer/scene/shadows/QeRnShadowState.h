// Shadow maps at draw time: the binding of one map to its targets, sampler, rasteriser state and
// shadow camera; the cascade and spot shadow cameras; and the shadow state of one main-scene
// camera, which collects what each map rendered this frame (map i = the i-th binding rendered)
// into the constants every shadow-receiving draw of that camera uploads. The provider is the
// shadow plugin's face towards these objects. Render thread; scene jobs only read the constants,
// which are complete before they start.
#pragma once
#include "base/core/QeErrno.h"
#include "base/core/maths/QeVector.h"

#include <cstdint>

namespace qevo {

class QeFrameBuffer;
class QeGfxConstantBlock;
class QeGfxRasteriserState;
class QeGfxSamplerState;
class QeGfxObject;
class QeRnShadowPreFilterChain;
class QeRnShadowState;
class QeRnShadowView;
struct QeRnLightData;
struct QeRnRenderTarget;
struct QeRnRenderTargetSet;
struct QeRnScene;
struct QeRnSceneCamera;

class QeRnShadowProvider {
public:
    virtual ~QeRnShadowProvider();
    // The key directional light (the default one while there is none).
    virtual const QeRnLightData& getKeyLight() const = 0;
    // The state of a main-scene camera; null when the camera has none.
    virtual QeRnShadowState* findState(const QeRnSceneCamera* camera) = 0;
    // Seconds since the previous frame, for the views' fades.
    virtual double getFrameSeconds() const = 0;
};

// Texture-binding kinds of the spot records, by the sampled target's kind.
enum QeRnShadowTextureKind : uint32_t {
    QE_RN_SHADOW_TEXTURE_2D = 5,
    QE_RN_SHADOW_TEXTURE_CUBE = 7,
    QE_RN_SHADOW_TEXTURE_DEPTH = 8,
};

// What the light pass records hand to light draws for a spot map; zero with an identity matrix
// when the map is not a spot map.
struct alignas(16) QeRnShadowSpotRecord {
    uint32_t bindingKind; // QeRnShadowTextureKind
    QeGfxObject* texture; // the sampled target's texture
    QeVector4 pointOfInterest;
    QeVector4 mapDim;
    QeVector4 depthAdjust;
    QeMatrix4 worldToShadow;
};

class QeRnShadowCamera {
public:
    virtual ~QeRnShadowCamera();
    // Places `camera` for this frame and computes the world-to-shadow matrix; `aspect` is the
    // shadow scene's, `sampled` the target the receivers read.
    virtual void update(QeRnSceneCamera& camera, float aspect, const QeRnRenderTarget& sampled, QeRnShadowState& state) = 0;
    virtual void accept(QeRnShadowState& visitor) const = 0;
    virtual void setPointsOfInterest(const QeVector4*) {}

    QeMatrix4 worldToShadow; // row vectors: a world point to shadow texture space
};

// An orthographic map of the key light, `extent` world units wide, centred on a point of
// interest and snapped to whole texels so the map does not shimmer as the point moves.
class QeRnCascadeShadowCamera : public QeRnShadowCamera {
public:
    QeRnCascadeShadowCamera(float extent, float second);
    void update(QeRnSceneCamera& camera, float aspect, const QeRnRenderTarget& sampled, QeRnShadowState& state) override;
    void accept(QeRnShadowState& visitor) const override;
    void setPointsOfInterest(const QeVector4* points) override;

    QeVector4 pointsOfInterest[4];
    QeVector4 usedPoint;    // the point this map centred on
    float halfExtent;
    QeMatrix4 viewToShadow; // the main camera's view space to shadow texture space
    float extent;
    float second;
};

// A perspective map of the spot light that the view's cursor gives it this frame.
class QeRnSpotShadowCamera : public QeRnShadowCamera {
public:
    QeRnSpotShadowCamera();
    void update(QeRnSceneCamera& camera, float aspect, const QeRnRenderTarget& sampled, QeRnShadowState& state) override;
    void accept(QeRnShadowState& visitor) const override;

    float fade = 1.0f;
    const QeRnLightData* light = nullptr; // the light mapped this frame; null: none
};

// The index a cascade camera's name picks among the four points of interest: the digit after
// "shadowCamera"; -1 for any other name (the cascade then centres on the origin).
int32_t qeRnShadowCameraPointIndex(const char* cameraName);
// The clip-space-to-texture-space matrix: x' = 0.5 x + 0.5 w, y' = 0.5 w - 0.5 y.
void qeRnShadowTextureMatrix(QeMatrix4* out);

struct QeRnShadowMapBinding {
    QeRnShadowProvider* provider = nullptr;
    QeRnRenderTarget* map = nullptr;
    QeRnRenderTarget* sampled = nullptr; // the pre-filtered target when there is one, else map
    QeRnRenderTargetSet* mapSet = nullptr;
    QeRnRenderTargetSet* sampledSet = nullptr;
    float width = 0.0f, height = 0.0f, inverseWidth = 0.0f, inverseHeight = 0.0f; // of map
    QeRnShadowCamera* camera = nullptr; // owned
    QeGfxRasteriserState* rasteriser = nullptr;
    QeGfxSamplerState* sampler = nullptr;
    QeRnShadowPreFilterChain* chain = nullptr; // the pre-filter's; null: the map is sampled as drawn
    float depthRange = 0.01f; // far - near of the shadow camera once drawn

    // The shadow scene's set-up: its camera placed, the state of the camera it serves filled.
    void render(QeRnScene& scene);
    QEerrno emitRasteriserState(QeFrameBuffer& buffer) const;
};

struct alignas(16) QeRnShadowConstants {
    // The vertex block's data.
    QeMatrix4 worldToShadow[4];
    QeVector4 pointOfInterest[4];
    // The pixel block's data.
    QeVector4 mapDim[4];      // height, width, 1 / height, 1 / width
    QeVector4 depthAdjust[4]; // z: half extent or fade; w: far - near
    QeMatrix4 viewToShadow[4];
    const QeRnRenderTarget* sampled[4];
    QeGfxSamplerState* samplers[4];
    uint32_t kinds[4]; // QeRnShadowKind
    uint32_t count;    // maps filled this frame
};

class QeRnShadowState {
public:
    static constexpr uint32_t VERTEX_BYTES = 320;
    static constexpr uint32_t PIXEL_BYTES = 128;

    // `view` and `gBufferDepth` may be null; the view is the caller's.
    QeRnShadowState(QeRnShadowProvider& provider, QeRnShadowView* view, float aspect, QeRnRenderTarget* gBufferDepth);

    // Start of a frame: constants and count cleared.
    void clearFrame();
    // Start of the main scene: the aspect taken, the spot records rebuilt from this frame's maps,
    // the view's cursor rewound and the count cleared. 1 when a spot map's target cannot be bound.
    QEerrno beginScene(const QeRnScene& scene);
    // Commands 51 and 50 with the vertex and pixel block data.
    QEerrno writeConstants(QeFrameBuffer& buffer, QeGfxConstantBlock* vertexBlock, QeGfxConstantBlock* pixelBlock) const;

    void acceptBinding(const QeRnShadowMapBinding& binding);
    void acceptCascade(const QeRnCascadeShadowCamera& camera);
    void acceptSpot(const QeRnSpotShadowCamera& camera);
    void endMap()
    {
        if (constants.count < 4)
            ++constants.count;
    }

    QeRnShadowProvider& getProvider() const { return provider; }
    QeRnShadowView* getView() const { return view; }
    const QeRnShadowConstants& getConstants() const { return constants; }
    const QeRnShadowSpotRecord* getSpotRecords() const { return spotRecords; }
    float getAspect() const { return aspect; }
    QeRnRenderTarget* getGBufferDepth() const { return gBufferDepth; }

private:
    QeRnShadowProvider& provider;
    QeRnShadowSpotRecord spotRecords[4];
    QeRnShadowConstants constants;
    float aspect;
    QeRnShadowView* view;
    QeRnRenderTarget* gBufferDepth;
};

} // namespace qevo
