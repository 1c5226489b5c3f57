// The graphics device: creates and destroys every graphics object kind from its own pool,
// maps and unmaps resources, resolves and copies, answers size and support queries, binds and
// closes target set-ups, executes deferred contexts and is itself the immediate context.
// Native work goes to a QeGfxBackend (null or OpenGL). Everything here runs on the render
// thread and takes no locks; only deferred contexts are recorded elsewhere.
//
// Ownership: callers destroy each object they created exactly once, with destroy of its kind;
// a set-up must not outlive its targets, a bound vertex shader its shader and layout, and a
// mapped object must be unmapped before it is destroyed.
#pragma once
#include "base/core/containers/QeArray.h"
#include "renderer/device/gfx/QeGfxContext.h"
#include "renderer/device/gfx/QeGfxFormats.h"

#include <cstdint>

namespace qevo {

class QeGfxResourceStatistics;

class QeConfig;
class QeFixedBlockPool;
class QeGfxBackend;
class QeGfxRenderTargetSetupDX11;
class QeGfxDeferredContextDX11;
class QeIAllocPool;
struct QeGfxNativeTexture;
struct QeGfxMapping;

// The device interface kind; the device's class is QeGfxDX11.
class QeGfx : public QeGfxContext {
public:
    static const QeObjectTypeInfo typeInfo; // "Gfx"
    const QeObjectTypeInfo* getTypeInfo() const override;
};

constexpr uint32_t QE_GFX_POOL_COUNT = 34;       // one per object kind; the two back buffers share a size
constexpr uint32_t QE_GFX_POOL_SETTING_COUNT = 33;

// Called with (user word, width, height, effective width, effective height).
typedef void (*QeGfxResizeCallback)(void* user, uint32_t width, uint32_t height, uint32_t effectiveWidth,
                                    uint32_t effectiveHeight);

struct QeGfxDeviceDesc {
    uint32_t poolSizes[QE_GFX_POOL_SETTING_COUNT]; // blocks per kind, in pool-table order
    uint32_t width, height;                        // back buffer
    float targetAspect;
    uint8_t fullscreen;
    uint8_t aspectCorrection;
    void* window;
    uint32_t presentInterval;
    QeGfxFormat backBufferFormat;
    QeGfxResizeCallback preResize;
    void* preResizeUser;
    QeGfxResizeCallback postResize;
    void* postResizeUser;
};

// 16 blocks of every kind, 1280 x 720 B8G8R8A8, 16:9, windowed, present interval 1.
void qeGfxDefaultDeviceDesc(QeGfxDeviceDesc* desc);
// Reads the "Renderer.Gfx.max..." settings (default 16 each) into desc->poolSizes.
void qeGfxReadPoolSettings(const QeConfig& config, QeGfxDeviceDesc* desc);
// Name and setting of pool i (0 .. 33), in table order.
const char* qeGfxPoolName(uint32_t pool);

// {bytes, 4}; targets report error 1 and {0, 0}.
struct QeGfxMemoryRequirement {
    uint64_t bytes;
    uint32_t alignment;
};

// Told of every closed set-up: its four colour targets and its depth target (absent ones null).
class QeGfxRenderTargetListener {
public:
    virtual ~QeGfxRenderTargetListener() {}
    virtual void onRenderTargetSetupClosed(QeGfxObject* const* colour, QeGfxObject* depth) = 0;
};

class QeGfxDX11 final : public QeGfx {
public:
    static const QeObjectTypeInfo typeInfo; // "GfxDX11"
    const QeObjectTypeInfo* getTypeInfo() const override;

    // Builds the pools and the back buffer. A failure is kept in getCreateError (14 refused by
    // the backend, 12 no memory); the device is then usable only as far as it got.
    QeGfxDX11(QeIAllocPool& allocator, QeGfxBackend& backend, const QeGfxDeviceDesc& desc);
    ~QeGfxDX11() override;
    QeGfxDX11(const QeGfxDX11&) = delete;
    QeGfxDX11& operator=(const QeGfxDX11&) = delete;
    QEerrno getCreateError() const { return createError; }

    // Immediate context.
    void resetState() override;
    void clear(uint32_t flags, uint32_t packedColour, float depth, uint32_t stencil) override;
    void draw(uint32_t startVertex, uint32_t primitiveCount) override;
    void drawIndexed(uint32_t startIndex, uint32_t primitiveCount, int32_t baseVertex) override;
    void drawInstanced(uint32_t startVertex, uint32_t primitiveCount, uint32_t instanceCount) override;
    void drawIndexedInstanced(uint32_t startIndex, uint32_t primitiveCount, int32_t baseVertex, uint32_t instanceCount) override;
    QEerrno setVertexBuffer(QeGfxVertexStream stream) override;
    QEerrno setIndexBuffer(QeGfxIndexBuffer* buffer) override;
    void setPrimitiveType(uint32_t type) override;
    void setRasteriserState(QeGfxRasteriserState* state) override;
    void setViewport(int32_t x, int32_t y, int32_t width, int32_t height, float minDepth, float maxDepth) override;
    void setScissorRect(int32_t left, int32_t top, int32_t right, int32_t bottom) override;
    void setBlendState(QeGfxBlendState* state, uint32_t packedBlendFactor) override;
    void setDepthStencilState(QeGfxDepthStencilState* state, uint32_t stencilRef) override;
    void setVertexShader(QeGfxBoundVertexShader* shader) override;
    void setPixelShader(QeGfxPixelShader* shader) override;
    QEerrno setStageConstantBlockData(QeGfxStage stage, QeGfxConstantBlock* block, const void* data) override;
    QEerrno setStageConstants(QeGfxStage stage, uint32_t start, const float* data, uint32_t count) override;
    void setStageSampler(QeGfxStage stage, uint32_t slot, QeGfxSamplerState* sampler) override;
    void setStageTexture(QeGfxStage stage, uint32_t slot, const QeGfxObject* object) override;

    // Replays the context's list here, adds its statistics into the device's and zeroes them,
    // then clears state and makes the open set-up current again with its full viewport. A set-up
    // must be open. 22 for a null context or none open; 12 when its recording ran out of memory.
    QEerrno executeDeferredContext(QeGfxDeferredContext* context);
    // Optionally resets state, binds the set-up's views, sets its full viewport; current and open.
    void setRenderTargetSetup(QeGfxRenderTargetSetup* setup, bool resetState);
    // Closes the open set-up (views stay bound) and tells the listener.
    void endRenderTargetSetup();
    QeGfxBackBuffer* getBackBuffer() const; // the virtual back buffer while aspect correction is on
    QeGfxBackBuffer* getOutputBuffer() const { return backBuffer; } // what present shows (screenshots, read-back)

    // Multisample resolves from the MSAA target's one subresource.
    void resolve(QeGfxMSAARenderTarget* source, QeGfxBackBuffer* destination);
    void resolve(QeGfxMSAARenderTarget* source, QeGfxRenderTargetCube* destination, uint32_t face, uint32_t mip);
    void resolve(QeGfxMSAARenderTarget* source, QeGfxRenderTarget2D* destination, uint32_t slice, uint32_t mip);
    void resolve(QeGfxMSAARenderTarget* source, QeGfxRenderTarget2D* destination, uint32_t subresource);
    // Copies; faces are 1-6. The 2D target has one slice: slice must be 0.
    void copy(QeGfxRenderTarget2D* source, QeGfxCPUTexture2D* destination, uint32_t subresource);
    void copy(QeGfxRenderTarget2D* source, QeGfxRenderTargetCube* destination, uint32_t slice, uint32_t mip);
    void copy(QeGfxRenderTarget2D* source, QeGfxCPUTexture2D* destination, uint32_t slice, uint32_t mip);
    void copy(QeGfxRenderTargetCube* source, QeGfxRenderTargetCube* destination, uint32_t face, uint32_t mip);
    void copy(QeGfxBackBuffer* source, QeGfxCPUTexture2D* destination);

    QeGfxMemoryRequirement getMemoryRequirement(const QeGfxTexture1DDesc& desc) const;
    QeGfxMemoryRequirement getMemoryRequirement(const QeGfxTexture2DDesc& desc) const;
    QeGfxMemoryRequirement getMemoryRequirement(const QeGfxTexture3DDesc& desc) const;
    QeGfxMemoryRequirement getMemoryRequirement(const QeGfxTextureCubeDesc& desc) const;
    QeGfxMemoryRequirement getMemoryRequirement(const QeGfxRenderTarget2DDesc& desc) const;
    QeGfxMemoryRequirement getMemoryRequirement(const QeGfxRenderTarget3DDesc& desc) const;
    QeGfxMemoryRequirement getMemoryRequirement(const QeGfxRenderTargetCubeDesc& desc) const;
    QeGfxMemoryRequirement getMemoryRequirement(const QeGfxRenderTargetDepthDesc& desc) const;
    QeGfxMemoryRequirement getMemoryRequirement(const QeGfxDepthStencilTargetDesc& desc) const;
    QeGfxMemoryRequirement getMemoryRequirement(const QeGfxMSAARenderTargetDesc& desc) const;
    QeGfxMemoryRequirement getMemoryRequirement(const QeGfxMSAADepthStencilTargetDesc& desc) const;
    QeGfxMemoryRequirement getMemoryRequirement(const QeGfxVertexBufferDesc& desc) const;
    QeGfxMemoryRequirement getMemoryRequirement(const QeGfxIndexBufferDesc& desc) const;

    // False when bit 24 of the format code (buffers: of the word after the byte size) is set;
    // depth render targets are always supported.
    bool isSupported(const QeGfxTexture1DDesc& desc) const;
    bool isSupported(const QeGfxTexture2DDesc& desc) const;
    bool isSupported(const QeGfxTexture3DDesc& desc) const;
    bool isSupported(const QeGfxTextureCubeDesc& desc) const;
    bool isSupported(const QeGfxRenderTarget2DDesc& desc) const;
    bool isSupported(const QeGfxRenderTarget3DDesc& desc) const;
    bool isSupported(const QeGfxRenderTargetCubeDesc& desc) const;
    bool isSupported(const QeGfxRenderTargetDepthDesc& desc) const;
    bool isSupported(const QeGfxDepthStencilTargetDesc& desc) const;
    bool isSupported(const QeGfxMSAARenderTargetDesc& desc) const;
    bool isSupported(const QeGfxMSAADepthStencilTargetDesc& desc) const;
    bool isSupported(const QeGfxVertexBufferDesc& desc) const;
    bool isSupported(const QeGfxIndexBufferDesc& desc) const;

    // Creations return the object or null with the code recorded: 22 bad description or missing
    // data, 14 refused by the backend, 12 no memory. Targets and set-ups join the resize lists.
    QeGfxDeferredContext* createDeferredContext();
    QeGfxTexture1D* createTexture1D(const QeGfxTexture1DDesc& desc, const QeGfxInitialData* data);
    QeGfxTexture2D* createTexture2D(const QeGfxTexture2DDesc& desc, const QeGfxInitialData* data);
    QeGfxTexture3D* createTexture3D(const QeGfxTexture3DDesc& desc, const QeGfxInitialData* data);
    QeGfxTextureCube* createTextureCube(const QeGfxTextureCubeDesc& desc, const QeGfxInitialData* data);
    QeGfxCPUTexture2D* createCPUTexture2D(const QeGfxCPUTexture2DDesc& desc);
    QeGfxRenderTarget2D* createRenderTarget2D(const QeGfxRenderTarget2DDesc& desc);
    QeGfxRenderTarget3D* createRenderTarget3D(const QeGfxRenderTarget3DDesc& desc);
    QeGfxRenderTargetCube* createRenderTargetCube(const QeGfxRenderTargetCubeDesc& desc);
    QeGfxRenderTargetDepth* createRenderTargetDepth(const QeGfxRenderTargetDepthDesc& desc);
    QeGfxDepthStencilTarget* createDepthStencilTarget(const QeGfxDepthStencilTargetDesc& desc);
    QeGfxMSAARenderTarget* createMSAARenderTarget(const QeGfxMSAARenderTargetDesc& desc);
    QeGfxMSAADepthStencilTarget* createMSAADepthStencilTarget(const QeGfxMSAADepthStencilTargetDesc& desc);
    // Set-ups are returned even when their views could not be created (14 recorded).
    QeGfxRenderTargetSetup* createRenderTargetSetup(const QeGfxRenderTargetSetupDesc2D& desc);
    QeGfxRenderTargetSetup* createRenderTargetSetup(const QeGfxRenderTargetSetupDesc3D& desc);
    QeGfxRenderTargetSetup* createRenderTargetSetup(const QeGfxRenderTargetSetupDesc2DDepth& desc);
    QeGfxRenderTargetSetup* createRenderTargetSetup(const QeGfxRenderTargetSetupDescCube& desc);
    QeGfxRenderTargetSetup* createRenderTargetSetup(const QeGfxRenderTargetSetupDescMSAA& desc);
    QeGfxRenderTargetSetup* createRenderTargetSetup(const QeGfxRenderTargetSetupDescBackBuffer& desc);
    QeGfxVSConstantBlock* createVSConstantBlock(const QeGfxConstantBlockEntry* entries, uint32_t count);
    QeGfxPSConstantBlock* createPSConstantBlock(const QeGfxConstantBlockEntry* entries, uint32_t count);
    QeGfxVertexBuffer* createVertexBuffer(const QeGfxVertexBufferDesc& desc, const QeGfxInitialData* data);
    QeGfxIndexBuffer* createIndexBuffer(const QeGfxIndexBufferDesc& desc, const QeGfxInitialData* data);
    // Bytecode is a shader container (QeGfxShaderFormat.h); 22 when it is malformed.
    QeGfxVertexShader* createVertexShader(const void* bytecode, uint32_t size);
    QeGfxPixelShader* createPixelShader(const void* bytecode, uint32_t size);
    // Fewer than 64 elements, each input the shader reads matched.
    QeGfxVertexLayout* createVertexLayout(const QeGfxVertexElement* elements, uint32_t count, QeGfxVertexShader* shader);
    QeGfxBoundVertexShader* createBoundVertexShader(QeGfxVertexShader* shader, QeGfxVertexLayout* layout);
    QeGfxSamplerState* createSamplerState(const QeGfxSamplerStateDesc& desc);
    QeGfxRasteriserState* createRasteriserState(const QeGfxRasteriserStateDesc& desc);
    QeGfxBlendState* createBlendState(const QeGfxBlendStateDesc& desc);
    QeGfxDepthStencilState* createDepthStencilState(const QeGfxDepthStencilStateDesc& desc);

    // Null is ignored; registered objects leave their list first.
    void destroy(QeGfxDeferredContext* object);
    void destroy(QeGfxTexture1D* object);
    void destroy(QeGfxTexture2D* object);
    void destroy(QeGfxTexture3D* object);
    void destroy(QeGfxTextureCube* object);
    void destroy(QeGfxCPUTexture2D* object);
    void destroy(QeGfxRenderTarget2D* object);
    void destroy(QeGfxRenderTarget3D* object);
    void destroy(QeGfxRenderTargetCube* object);
    void destroy(QeGfxRenderTargetDepth* object);
    void destroy(QeGfxDepthStencilTarget* object);
    void destroy(QeGfxMSAARenderTarget* object);
    void destroy(QeGfxMSAADepthStencilTarget* object);
    void destroy(QeGfxRenderTargetSetup* object);
    void destroy(QeGfxVSConstantBlock* object);
    void destroy(QeGfxPSConstantBlock* object);
    void destroy(QeGfxVertexBuffer* object);
    void destroy(QeGfxIndexBuffer* object);
    void destroy(QeGfxVertexShader* object);
    void destroy(QeGfxPixelShader* object);
    void destroy(QeGfxVertexLayout* object);
    void destroy(QeGfxBoundVertexShader* object);
    void destroy(QeGfxSamplerState* object);
    void destroy(QeGfxRasteriserState* object);
    void destroy(QeGfxBlendState* object);
    void destroy(QeGfxDepthStencilState* object);

    // The view points at CPU memory the object owns until unmap, which hands the data to the
    // backend. Null (code recorded) when the resource cannot be mapped.
    QeGfxMappedTexture1D* map(const QeGfxMapRequestTexture1D& request);
    QeGfxMappedTexture2D* map(const QeGfxMapRequestTexture2D& request);
    QeGfxMappedTexture3D* map(const QeGfxMapRequestTexture3D& request);
    QeGfxMappedTextureCube* map(const QeGfxMapRequestTextureCube& request);
    QeGfxMappedCPUTexture2D* map(const QeGfxMapRequestCPUTexture2D& request);
    QeGfxMappedVertexBuffer* map(const QeGfxMapRequestVertexBuffer& request);
    QeGfxMappedIndexBuffer* map(const QeGfxMapRequestIndexBuffer& request);
    // 22 for null; else the backend's result of taking the data.
    QEerrno unmap(QeGfxMappedTexture1D* view);
    QEerrno unmap(QeGfxMappedTexture2D* view);
    QEerrno unmap(QeGfxMappedTexture3D* view);
    QEerrno unmap(QeGfxMappedTextureCube* view);
    QEerrno unmap(QeGfxMappedCPUTexture2D* view);
    QEerrno unmap(QeGfxMappedVertexBuffer* view);
    QEerrno unmap(QeGfxMappedIndexBuffer* view);

    const QeGfxDrawStatistics& getDrawStatistics() const { return statistics; }
    void resetDrawStatistics(); // the eight counters, draw calls to the float
    // The renderer's stage times (QeRnFrameProfile's stages; past the ninth ignored).
    void setStageTime(uint32_t stage, float value)
    {
        if (stage < 9)
            statistics.stageTimes[stage] = value;
    }
    // Keeps the resource statistics of the objects made from now on, `perList` entries a kind;
    // 12 when the allocator refuses, 37 when kept already.
    QEerrno keepResourceStatistics(uint32_t perList);
    QeGfxResourceStatistics* getResourceStatistics() const { return resourceStatistics; } // null unless kept
    void setRenderTargetListener(QeGfxRenderTargetListener* listener) { targetListener = listener; }
    // While aspect correction is on, first draws the virtual back buffer onto the real one
    // (scaled and centred, black bars), then presents.
    void present();
    // A frame nobody looks at (headless, no read-back waiting for it) is submitted whole, but its
    // draws and clears stop here: resources, uploads and copies still reach the backend, and the
    // draw statistics count what was submitted. A reader of the back buffer that finds the frame
    // unseen asks for a seen one; whoever sets the next frame's state takes the request.
    void setFrameUnseen(bool unseen) { frameUnseen = unseen; }
    bool isFrameUnseen() const { return frameUnseen; }
    void requestSeenFrame() { seenFrameRequested = true; }
    bool takeSeenFrameRequest()
    {
        const bool requested = seenFrameRequested;
        seenFrameRequested = false;
        return requested;
    }
    // Full screen only: a ramp of t^(1.5 - gamma) over the output's control points, where t is
    // i / n placed in the output's range as (max - min) x i / n + min.
    void setGamma(float gamma);

    uint32_t getFeatureLevel() const { return featureLevel; } // compare with 0xb000
    void setFeatureLevel(uint32_t level) { featureLevel = level; } // for devices reporting below 11_0
    // Distinct sizes the output reports, in its order.
    uint32_t getDisplayModeCount() const { return displayModes.size(); }
    QEerrno getDisplayMode(uint32_t index, uint32_t* widthHeight) const; // 34 past the list
    // Picks the closest listed size in full screen and sets the output's mode and state; 14 when
    // the output refuses (the state stays as it was).
    QEerrno setDisplayMode(uint32_t width, uint32_t height, bool fullscreen);
    bool isFullScreen() const { return fullscreen; } // the swap chain's state
    // New back-buffer size: aspect correction, then every registered target whose kept size
    // differs from its texture gets a new one, set-ups follow, scaleBias is recomputed. 14 when a
    // texture could not be made (the resize goes on).
    QEerrno resize(uint32_t width, uint32_t height, bool fullscreen, bool aspectCorrection);
    // Registered targets given a new size since their texture was made get a new one now (set-ups
    // follow), so sizes set from the post-resize hook hold from the next frame; 14 as resize.
    QEerrno applyTargetSizes();
    bool isAspectCorrectionActive() const { return aspectCorrectionActive; }
    const float* getScaleBias() const { return scaleBias; } // four values
    float getAspectCorrectionTerm() const { return correction; }
    // Appends one line per pool, in table order, to the text in buffer (cut at size).
    void reportPoolUsage(char* buffer, uint32_t size) const;
    QeGfxBackend& getBackend() const { return *backend; }
    bool isRegisteredTarget(const QeGfxObject* target) const;
    bool isRegisteredSetup(const QeGfxRenderTargetSetup* setup) const;

    void setBrightness(uint32_t value) { brightness = value; }
    uint32_t getBrightness() const { return brightness; }

    // Bytes of command memory each deferred context gets at creation (default 256 KiB).
    void setDeferredCommandBytes(uint32_t bytes) { deferredCommandBytes = bytes; }

private:
    friend class QeGfxDeferredContextDX11;

    struct GlobalsState {
        float shadow[QE_GFX_CONSTANT_REGISTERS * 4];
        QeGfxHandle buffer;
        uint32_t size;
        uint32_t slot;
        bool dirty;
    };

    void createPresentation(const QeGfxDeviceDesc& desc);
    void destroyPresentation();
    void bindSetup(QeGfxRenderTargetSetupDX11* setup);
    void issueDraw(bool indexed, uint32_t start, uint32_t primitiveCount, int32_t baseVertex, uint32_t instances);
    void uploadGlobals(QeGfxStage stage);
    void bindConstantTable(QeGfxStage stage, const struct QeGfxConstantBindingDX11* table, uint32_t count);

    template <class T>
    T* newObject(uint32_t pool);
    template <class T>
    void deleteObject(uint32_t pool, T* object);
    // Creates the native texture (immutable: from the initial data; dynamic and staging: with
    // CPU memory) and its shader view unless viewDimension is QE_GFX_NO_VIEW.
    QEerrno createTextureNative(const struct QeGfxNativeTextureDesc& desc, const QeGfxInitialData* data,
                                QeGfxFormat viewFormat, uint32_t viewDimension, QeGfxNativeTexture* out);
    template <class T, class Desc>
    T* createTextureObject(uint32_t pool, const Desc& desc, const struct QeGfxNativeTextureDesc& native,
                           const QeGfxInitialData* data, QeGfxFormat viewFormat, uint32_t viewDimension, bool target);
    template <class T>
    void destroyTextureObject(uint32_t pool, T* object, bool target);
    // The object's entry in the resource statistics (when kept) as it is made and destroyed.
    void trackResource(uint32_t pool, const void* desc, uint64_t bytes);
    void untrackResource(uint32_t pool, const void* desc);
    void releaseTexture(QeGfxNativeTexture& native);
    void registerTarget(QeGfxObject* target);
    void unregisterTarget(QeGfxObject* target);
    QeGfxRenderTargetSetupDX11* newSetup();
    QeGfxRenderTargetSetup* finishSetup(QeGfxRenderTargetSetupDX11* setup);
    QEerrno createSetupViews(QeGfxRenderTargetSetupDX11& setup);
    void releaseSetupViews(QeGfxRenderTargetSetupDX11& setup);
    void releaseAllSetupViews();
    QEerrno createAllSetupViews(); // 14 when one set-up's views could not be made
    // Resize steps, in the order resize runs them.
    struct ResizeRow;
    void updateAspectCorrection(uint32_t width, uint32_t height, bool correct);
    QEerrno recreateBackBuffer(uint32_t width, uint32_t height);
    QEerrno resizeTargets(QeArray<ResizeRow>& rows); // a row per target given a new texture
    void retargetSetups(const QeArray<ResizeRow>& rows, const ResizeRow& backRow);
    void updateScaleBias(uint32_t height, uint32_t effectiveHeight);
    template <class T>
    T* createConstantBlock(uint32_t pool, QeArray<QeGfxConstantBlock*>& list, const QeGfxConstantBlockEntry* entries,
                           uint32_t count);
    template <class T>
    void destroyConstantBlock(uint32_t pool, QeArray<QeGfxConstantBlock*>& list, T* block);
    template <class T>
    T* createShader(uint32_t pool, QeGfxStage stage, const void* bytecode, uint32_t size);
    template <class T>
    void destroyShader(uint32_t pool, T* shader);
    template <class T, class Desc>
    T* createBuffer(uint32_t pool, const Desc& desc, uint32_t bind, const QeGfxInitialData* data);
    template <class T>
    void destroyBuffer(uint32_t pool, T* buffer);
    template <class T, class Desc, class NativeDesc>
    T* createState(uint32_t pool, const Desc& desc, const NativeDesc& native,
                   QEerrno (QeGfxBackend::*create)(const NativeDesc&, QeGfxHandle*));
    template <class T>
    void destroyState(uint32_t pool, T* state);
    template <class View, class Texture>
    View* mapTexture(uint32_t pool, QeGfxObject* object, uint32_t mode);
    template <class View, class Buffer>
    View* mapBuffer(uint32_t pool, QeGfxObject* object, uint32_t mode);
    template <class View>
    View* mapView(uint32_t pool, QeGfxObject* object, QeGfxHandle resource, uint8_t* data, uint32_t* mappedCount,
                  const QeGfxMapping& mapping);
    template <class View>
    QEerrno unmapView(uint32_t pool, View* view);

    QeIAllocPool* allocator;
    QeGfxBackend* backend;
    QEerrno createError;
    QeFixedBlockPool* pools[QE_GFX_POOL_COUNT];
    QeGfxBackBuffer* backBuffer;
    QeGfxFormat backBufferFormat;
    uint32_t presentInterval;
    QeGfxRenderTargetSetupDX11* openSetup;
    QeGfxRenderTargetSetupDX11* currentSetup;
    QeGfxBackBuffer* virtualBackBuffer;       // backed by virtualTarget
    QeGfxRenderTarget2D* virtualTarget;
    QeGfxRenderTargetSetup* backBufferSetup;  // renders into the real back buffer
    bool aspectCorrectionActive;
    uint32_t virtualWidth, virtualHeight;
    float targetAspect;
    float correction; // g: 1 - aspect / target aspect in corrected full screen, else 0
    float scaleBias[4];
    bool fullscreen;
    QeGfxVSConstantBlock* scaleBiasBlock;
    QeGfxVertexShader* copyVertexShader;
    QeGfxPixelShader* copyPixelShader;
    QeGfxHandle copySampler;
    QeGfxResizeCallback preResize, postResize;
    void* preResizeUser;
    void* postResizeUser;
    QeArray<QeGfxDisplayMode> displayModes;
    QeArray<QeGfxObject*> targets; // resolution-dependent targets, in registration order
    QeArray<QeGfxRenderTargetSetupDX11*> setups;
    QeArray<QeGfxConstantBlock*> vsBlocks;
    QeArray<QeGfxConstantBlock*> psBlocks;
    uint32_t primitiveType;
    GlobalsState globals[2]; // vertex, pixel
    QeGfxDrawStatistics statistics;
    QeGfxResourceStatistics* resourceStatistics = nullptr; // from allocator
    QeGfxRenderTargetListener* targetListener;
    uint32_t featureLevel;
    uint32_t deferredCommandBytes;
    uint32_t brightness; // as the display options send it
    bool frameUnseen = false;
    bool seenFrameRequested = false;
};

} // namespace qevo
