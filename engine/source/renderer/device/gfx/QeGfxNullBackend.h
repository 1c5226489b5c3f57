// The backend without a GPU: creations succeed with fresh handles, reads give zeros, and every
// call is written as one text line to an installed log sink. A named call can be refused, so
// the device's failure paths run without a driver. Render thread only, like every backend.
#pragma once
#include "renderer/device/gfx/QeGfxBackend.h"

namespace qevo {

// Receives each call as one line without a line break, e.g. "drawIndexed 4 30 0 0 0".
typedef void (*QeGfxCallLogSink)(void* context, const char* line);

// A new null backend in *out, made with new (qeGfxDestroyBackend deletes it); 12 without memory.
QEerrno qeGfxCreateNullBackend(QeGfxBackend** out);

class QeGfxNullBackend final : public QeGfxBackend {
public:
    QeGfxNullBackend();

    void setLogSink(QeGfxCallLogSink sink, void* context);
    // The next `times` calls named `call` ("createTexture", "writeBuffer" ...) return 14;
    // times 0 ends the refusal. One call name at a time.
    void refuse(const char* call, uint32_t times);
    // Handles created plus references added, less releases: 0 when everything was let go.
    int64_t getLiveReferences() const { return liveReferences; }
    // The bytes of the last buffer write (its first kLastWriteRoom), so tests can read what a
    // constant upload held; *buffer and *bytes: the buffer written and the bytes kept.
    static constexpr uint32_t kLastWriteRoom = 4096;
    const uint8_t* getLastWrite(QeGfxHandle* buffer, uint32_t* bytes) const
    {
        *buffer = lastWriteBuffer;
        *bytes = lastWriteBytes;
        return lastWrite;
    }

    const char* getName() const override { return "null"; }
    QEerrno createTexture(const QeGfxNativeTextureDesc& desc, const QeGfxSubresourceData* initial,
                          uint32_t initialCount, QeGfxHandle* out) override;
    QEerrno createBuffer(const QeGfxNativeBufferDesc& desc, const void* initial, QeGfxHandle* out) override;
    QEerrno createView(QeGfxHandle texture, const QeGfxNativeViewDesc& desc, QeGfxHandle* out) override;
    QEerrno createShader(const QeGfxShaderReflection& shader, QeGfxHandle* out) override;
    QEerrno createInputLayout(const QeGfxNativeInputElement* elements, uint32_t count,
                              const QeGfxShaderReflection& vertexShader, QeGfxHandle* out) override;
    QEerrno createSampler(const QeGfxNativeSamplerDesc& desc, QeGfxHandle* out) override;
    QEerrno createRasteriser(const QeGfxNativeRasteriserDesc& desc, QeGfxHandle* out) override;
    QEerrno createBlend(const QeGfxNativeBlendDesc& desc, QeGfxHandle* out) override;
    QEerrno createDepthStencil(const QeGfxNativeDepthStencilDesc& desc, QeGfxHandle* out) override;
    QEerrno createBackBuffer(uint32_t width, uint32_t height, QeGfxFormat format, QeGfxHandle* out) override;
    void addRef(QeGfxHandle handle) override;
    void release(QeGfxHandle handle) override;

    QEerrno writeBuffer(QeGfxHandle buffer, const void* data, uint32_t bytes, bool discard) override;
    QEerrno writeTexture(QeGfxHandle texture, uint32_t subresource, const QeGfxSubresourceData& data) override;
    QEerrno readTexture(QeGfxHandle texture, uint32_t subresource, void* out, uint32_t rowPitch, uint32_t slicePitch) override;
    void copySubresource(QeGfxHandle dst, uint32_t dstSubresource, QeGfxHandle src, uint32_t srcSubresource) override;
    void copyResource(QeGfxHandle dst, QeGfxHandle src) override;
    void resolveSubresource(QeGfxHandle dst, uint32_t dstSubresource, QeGfxHandle src, QeGfxFormat format) override;

    void resetState() override;
    void setTargets(const QeGfxHandle* colourViews, QeGfxHandle depthView) override;
    void setViewport(float x, float y, float width, float height, float minDepth, float maxDepth) override;
    void setScissor(int32_t left, int32_t top, int32_t right, int32_t bottom) override;
    void clearColour(QeGfxHandle view, const float* rgba) override;
    void clearDepthStencil(QeGfxHandle view, uint32_t flags, float depth, uint8_t stencil) override;
    void setVertexBuffer(uint32_t slot, QeGfxHandle buffer, uint32_t stride, uint32_t offset) override;
    void setIndexBuffer(QeGfxHandle buffer, bool sixteenBit) override;
    void setInputLayout(QeGfxHandle layout) override;
    void setRasteriser(QeGfxHandle state) override;
    void setBlend(QeGfxHandle state, const float* factor, uint32_t sampleMask) override;
    void setDepthStencil(QeGfxHandle state, uint32_t stencilRef) override;
    void setShader(QeGfxStage stage, QeGfxHandle shader) override;
    void setConstantBuffer(QeGfxStage stage, uint32_t slot, QeGfxHandle buffer) override;
    void setSampler(QeGfxStage stage, uint32_t slot, QeGfxHandle sampler) override;
    void setTexture(QeGfxStage stage, uint32_t slot, QeGfxHandle view) override;
    void draw(uint32_t topology, uint32_t vertexCount, uint32_t startVertex, uint32_t instanceCount) override;
    void drawIndexed(uint32_t topology, uint32_t indexCount, uint32_t startIndex, int32_t baseVertex,
                     uint32_t instanceCount) override;
    void present(uint32_t interval) override;
    // 1280x720 at 60 Hz, 1920x1080 at 60 and 50 Hz; a four-point gamma ramp over [0, 1].
    uint32_t getDisplayModes(QeGfxDisplayMode* out, uint32_t max) override;
    uint32_t getGammaRange(float* minimum, float* maximum) override;
    void setGammaRamp(const float* points, uint32_t count) override;
    QEerrno setDisplayMode(uint32_t width, uint32_t height, bool fullscreen) override; // not logged

private:
    void log(const char* format, ...) __attribute__((format(printf, 2, 3)));
    bool refused(const char* call);
    // Logs the creation and hands out the next handle, or 14 when refused or `valid` is false.
    QEerrno create(const char* call, bool valid, QeGfxHandle* out, const char* detail);

    QeGfxCallLogSink sink;
    void* sinkContext;
    char refusedCall[32];
    uint32_t refusedTimes;
    QeGfxHandle nextHandle;
    int64_t liveReferences;
    QeGfxHandle lastWriteBuffer = 0;
    uint32_t lastWriteBytes = 0;
    uint8_t lastWrite[kLastWriteRoom] = {};
};

} // namespace qevo
