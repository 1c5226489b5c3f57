// The named pipeline objects the render-pipeline script declares and the scene manager owns:
// render targets and their sets, sampler contexts, cameras, viewports, callbacks, conditions,
// techniques, scene lists and scenes. Records live in the scene manager's object pool; every
// pointer a scene holds points at records of the same manager. Render thread only.
#pragma once
#include "base/core/maths/QeVector.h"
#include "base/core/text/QeString.h"
#include "renderer/scene/frame/QeFrameBuffer.h"

#include <atomic>
#include <cstdint>

namespace qevo {

class QeGfxDX11;
class QeGfxObject;
class QeGfxRenderTargetSetup;
class QeRnRegionPool;
class QeRnTextureResource;

enum QeRnRenderTargetKind : uint32_t {
    QE_RN_TARGET_BACK_BUFFER = 0,
    QE_RN_TARGET_2D = 1,
    QE_RN_TARGET_3D = 2,
    QE_RN_TARGET_DEPTH = 3,
    QE_RN_TARGET_CUBE = 4,
    QE_RN_TARGET_DEPTH_STENCIL = 5,
    QE_RN_TARGET_MSAA = 6,
    QE_RN_TARGET_MSAA_DEPTH_STENCIL = 7,
};

struct QeRnRenderTarget {
    QeFixedString32 name;
    QeGfxObject* object = nullptr; // null until created
    uint32_t kind = QE_RN_TARGET_2D;
    uint32_t width = 0, height = 0, depth = 1;
    uint32_t mipCount = 1;
    uint32_t msaaLevel = 1;
    uint32_t format = 0;
    QeFixedString32 shaderSymbol;      // published to shaders under this name; empty: not published
    QeRnRegionPool* regionPool = nullptr; // post-process intermediates only
    uint8_t createdFlag = 0;
    uint32_t placement[2] = {0, 0};
    QeRnTextureResource* publishedTexture = nullptr; // owned; made by the parameter system's build
    int32_t scopeIndex = 0; // -1: published nowhere

    QeRnRenderTarget() = default;
    ~QeRnRenderTarget(); // frees the published resource
    QeRnRenderTarget(const QeRnRenderTarget&) = delete;
    QeRnRenderTarget& operator=(const QeRnRenderTarget&) = delete;
    void setup(uint32_t kind, uint32_t width, uint32_t height, uint32_t depth, uint32_t format, uint32_t msaaLevel,
               uint32_t mipCount, const char* shaderSymbol, int32_t scopeIndex);
};

struct QeRnRenderTargetSet {
    QeFixedString32 name;
    QeRnRenderTarget* colour[4] = {};
    QeRnRenderTarget* depth = nullptr;
    uint32_t width = 0, height = 0; // the largest of the present targets
    uint32_t clearColour = 0xFFFFFFFFu;
    float clearDepth = 1.0f;
    uint32_t clearStencil = 0;
    uint8_t restoreColour[4] = {};
    uint8_t restoreDepth = 0;
    QeGfxRenderTargetSetup* setupObject = nullptr; // null until created

    void setColourTarget(QeRnRenderTarget* target, uint32_t index, bool restore); // index > 3 ignored
    void setDepthTarget(QeRnRenderTarget* target, bool restore);
    void updateSize();
};

struct QeRnGlobalSamplerContext {
    QeFixedString32 name;
};

struct alignas(16) QeRnSceneCamera {
    QeFixedString32 name;
    float nearMin = 0.0f, nearMax = 1e20f;
    float farMin = 0.0f, farMax = 1e20f;
    float fovMin = 0.0f, fovMax = 175.0f;
    float fov = 45.0f; // degrees; 0 selects orthographic
    float pixelAspect = 1.0f;
    float nearClip = 0.0f, farClip = 0.0f; // no defined value before a projection is set: 0
    float orthoTop = 1.0f, orthoLeft = -1.0f, orthoBottom = -1.0f, orthoRight = 1.0f;
    QeMatrix4 projection;    // identity
    QeMatrix4 view;          // world-to-camera, derived by updateProjection
    QeMatrix4 cameraToWorld; // placement: rows right, up, direction, position

    QeRnSceneCamera();
    // Each value clamped into its limits.
    void setPerspective(float fovDegrees, float nearValue, float farValue, float aspect);
    // Stored as given; field of view 0.
    void setOrthographic(float left, float top, float right, float bottom, float nearValue, float farValue);
    void setViewMatrix(const QeMatrix4& placement) { cameraToWorld = placement; }
    void updateProjection();
    // The projection with its first element divided by `aspect`.
    void getProjection(QeMatrix4* out, float aspect) const;
};

struct QeRnViewport {
    float left = 0.0f, top = 0.0f, width = 1.0f, height = 1.0f; // fractions of the set's size
    int32_t pixelLeft = 0, pixelTop = 0, pixelWidth = 0, pixelHeight = 0; // used when pixelWidth != 0

    void set(float l, float t, float w, float h);
    void setFromEdges(float l, float t, float r, float b) { set(l, t, r - l, b - t); }
};

typedef void (*QeRnSceneCallbackFunction)(void* context, struct QeRnScene* scene);

struct QeRnSceneCallback {
    QeFixedString32 name;
    QeRnSceneCallbackFunction function = nullptr;
    void* context = nullptr;
};

struct QeRnSceneCondition {
    QeFixedString32 name;
    uint8_t enabled = 1;
};

struct QeRnSceneTechnique {
    QeFixedString32 name;
    uint32_t passBit = 0; // 0 when the name is no pass
};

struct alignas(16) QeRnScene {
    static constexpr uint32_t MAX_TECHNIQUES = 4;

    QeFixedString32 name;
    QeRnScene* next = nullptr;
    QeRnSceneCondition* condition = nullptr;
    QeRnSceneCallback* callback = nullptr;
    QeRnSceneCamera* camera = nullptr;
    QeRnSceneCamera* poiCamera = nullptr;
    QeRnViewport* viewport = nullptr;
    QeRnRenderTargetSet* targetSet = nullptr;
    QeRnRenderTarget* resolveTarget = nullptr;
    QeRnSceneTechnique* techniques[MAX_TECHNIQUES] = {};
    uint32_t techniqueCount = 0;
    uint32_t samplerContext = 0;
    void* scopeList = nullptr;
    QeFrameBuffer drawCalls;     // this frame's, main scenes only
    QeFrameBuffer sceneCommands; // the scene buffer, made with the scene
    uint32_t drawCallBufferSize = 0; // 0: the renderer's default
    uint32_t pixelX = 0, pixelY = 0, pixelWidth = 0, pixelHeight = 0;
    float aspect = 1.0f;
    uint32_t sortType = 0;
    uint32_t sceneTypeMask = 0;
    uint32_t sceneIdMask[4] = {};
    uint32_t userData = 0;
    float costFactor = 0.0f;
    uint8_t clearColour[4] = {1, 1, 1, 1};
    uint8_t clearDepth = 1, clearStencil = 1, begin = 1, end = 1;

    struct Setup {
        QeRnSceneCondition* condition = nullptr;
        QeRnSceneCallback* callback = nullptr;
        QeRnSceneCamera* camera = nullptr;
        QeRnSceneCamera* poiCamera = nullptr; // null: the camera
        QeRnViewport* viewport = nullptr;
        QeRnRenderTargetSet* targetSet = nullptr;
        QeRnRenderTarget* resolveTarget = nullptr;
        QeRnSceneTechnique* techniques[MAX_TECHNIQUES] = {};
        uint32_t techniqueCount = 0;
        uint32_t drawCallBufferSize = 0;
        uint32_t sceneTypeMask = 0;
        uint32_t sceneIdMask[4] = {};
        uint32_t samplerContext = 0;
        void* scopeList = nullptr;
        uint32_t sortType = 0;
        uint32_t userData = 0;
        uint8_t clearColour[4] = {1, 1, 1, 1};
        uint8_t clearDepth = 1, clearStencil = 1, begin = 1, end = 1;
    };
    void setup(const Setup& s);
    void updatePixelRectangle();
    // The multisample resolve into the resolve target, when both sides are of a resolvable kind.
    void resolve(QeGfxDX11& device);
};

struct QeRnSceneList {
    QeFixedString32 name;
    QeRnScene* first = nullptr;

    QeRnScene* last() const;
    // after null: at the head.
    void insertAfter(QeRnScene* scene, QeRnScene* after);
};

} // namespace qevo
