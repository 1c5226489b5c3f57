// Debug drawing: one recording context per thread (the update and render tasks own theirs), the
// process-wide list of disabled group names, eight camera matrices, and the playback that turns
// every context's completed stream into vertices and batches once a frame on the render task.
//
// Locking: the QeDebugDraw lock (recursive) guards the context list and both group lists; it is
// taken before any context's lock. Group queries and changes take it too, so the console may
// toggle groups on the update thread while the render task plays back. Playback, submit and the
// device objects belong to the render task alone.
#pragma once
#include <cstdint>

#include "base/core/QeErrno.h"
#include "base/core/threads/QeCriticalSection.h"
#include "base/core/threads/QeTlsSlot.h"
#include "renderer/device/debug/QeDebugDrawContext.h"

namespace qevo {

class QeIAllocPool;
class QeGfxContext;
class QeGfxDX11;
class QeGfxVertexShader;
class QeGfxPixelShader;
class QeGfxVertexLayout;
class QeGfxBoundVertexShader;
class QeGfxVertexBuffer;
class QeGfxMappedVertexBuffer;
class QeGfxBlendState;
class QeGfxRasteriserState;
class QeGfxDepthStencilState;
class QeGfxTexture2D;
class QeGfxSamplerState;
template <class T> class QeArray;

// One vertex of the dynamic buffer; the last two texture floats are never written.
struct QeDebugDrawVertex {
    float x, y, z;
    uint32_t colour;
    float u, v, unused[2];
};
static_assert(sizeof(QeDebugDrawVertex) == 32, "debug-draw vertices are 32 bytes");

// One draw of the frame: the primitive's state, a line (2) or triangle (4) list, its vertices.
struct QeDebugDrawBatch {
    QeDebugDrawState state;
    QeGfxTexture2D* texture;   // text only
    QeGfxSamplerState* sampler; // text only
    uint32_t primitiveType;
    uint32_t first;
    uint32_t count;
};

class QeDebugDraw {
public:
    static QeDebugDraw& instance(); // made on first use

    // Keeps the pool every later allocation comes from, creates the lists and, given a device,
    // the playback's device objects and the font texture (their results are not tested: a missing
    // object fails at the device). Without a device playback still makes batches but writes no
    // vertices. 12 when a list cannot be made; 37 when already initialised.
    QEerrno initialise(QeIAllocPool* pool, QeGfxDX11* device, uint32_t vertexCapacity);
    // Releases everything initialise made; contexts must be destroyed first.
    QEerrno shutdown();
    bool isInitialised() const { return pool != nullptr; }

    // A context for the calling thread with a buffer of `bytes`; null (12 recorded) when the
    // pool refuses or there is none; 1 recorded when the thread slot cannot be written.
    QeDebugDrawContext* createThreadContext(uint32_t bytes, const QeFixedString32& name);
    QEerrno destroyThreadContext(QeDebugDrawContext* context); // 0; null is ignored
    QeDebugDrawContext* getThreadContext(); // the calling thread's, or null
    uint32_t contextCount() const;

    // Every context's recording. On: each gets an empty completed frame; off: only the frame in
    // progress is discarded.
    void setEnabled(bool on);
    void enable() { setEnabled(true); }
    void disable() { setEnabled(false); }

    // Group names are cut to 31 characters and compared byte for byte.
    bool isGroupEnabled(const char* name) const;
    void enableGroup(const char* name);           // drops every entry of the name
    QEerrno disableGroupByName(const char* name); // appends; 12 when the list cannot grow
    uint32_t disabledGroupCount() const;
    const char* disabledGroupAt(uint32_t index) const; // null past the end; valid until the list changes

    // Every batch drawn as wireframe ("dbwf"), whatever its own state says.
    void setWireframe(bool on) { wireframe = on; }
    bool isWireframe() const { return wireframe; }

    // Indices above 7 are ignored (set) or give the identity (get).
    void setCameraMatrix(uint32_t index, const QeMatrix4& matrix);
    QeMatrix4 getCameraMatrix(uint32_t index) const;

    // Render task, once a frame: plays every context's completed stream into this frame's vertex
    // buffer (grown first when the capacity has risen). 0.
    QEerrno render();
    // The playback step of render: every context into `target` (room for the vertex capacity), or
    // with a null target only the batches.
    void playInto(QeDebugDrawVertex* target);
    // Draws this frame's batches into `context`: with a matrix only those of camera index
    // `cameraIndex`, each with that matrix; without one every batch with its own camera matrix.
    // `variant` 0 dims colours to half (the scene), 1 draws them as recorded. 0.
    QEerrno submit(QeGfxContext* context, uint32_t cameraIndex, const QeMatrix4* matrix, uint32_t variant);
    // Ends the render task's frame: the other vertex buffer is used next, and the capacity rises
    // to what this frame needed.
    void endFrame();

    // What the last render made (render thread).
    uint32_t batchCount() const;
    const QeDebugDrawBatch* batchAt(uint32_t index) const;
    uint32_t getVertexCapacity() const { return vertexCapacity; }
    uint32_t getVertexBufferBytes(uint32_t index) const; // 0 when none
    uint32_t cachedMeshCount() const { return meshCount; }
    // Segments and rings of cached mesh `index`, most recently used first.
    bool cachedMeshAt(uint32_t index, uint32_t* segments, uint32_t* rings) const;

private:
    QeDebugDraw();
    ~QeDebugDraw();
    QeDebugDraw(const QeDebugDraw&) = delete;
    QeDebugDraw& operator=(const QeDebugDraw&) = delete;

    struct GroupName {
        char text[32];
    };
    struct Mesh {
        uint32_t segments, rings, pointCount;
        QeVector4* points;
    };
    class Player;
    friend class Player;

    static constexpr uint32_t MESH_CACHE_SIZE = 4;

    void createDeviceObjects();
    void destroyDeviceObjects();
    void setDefaultCameras(uint32_t width, uint32_t height);
    void releaseMeshes();
    // The cached hemisphere for (segments, rings), built on a miss; null when it cannot be.
    const Mesh* findMesh(uint32_t segments, uint32_t rings);
    void playContext(QeDebugDrawContext& context);

    QeIAllocPool* pool;
    QeGfxDX11* device;
    QeTlsSlot slot;
    mutable QeCriticalSection lock;
    QeArray<QeDebugDrawContext*>* contexts;
    QeArray<GroupName>* disabledGroups;
    QeMatrix4 cameras[8];

    // Playback, render task only.
    QeArray<GroupName>* groupStack;
    QeArray<QeDebugDrawBatch>* batches;
    uint8_t currentGroupEnabled;
    uint32_t vertexCapacity;
    bool wireframe = false;
    uint32_t nextVertex; // first + count of the last batch
    QeDebugDrawVertex* vertices; // the mapped buffer while render runs
    QeGfxMappedVertexBuffer* mapped;
    uint32_t bufferIndex;
    Mesh meshes[MESH_CACHE_SIZE + 1]; // most recently used first
    uint32_t meshCount;
    float glyphWidth, glyphHeight, advance, lineHeight;

    QeGfxVertexShader* vertexShaders[2];   // by shader kind
    QeGfxVertexLayout* layouts[2];
    QeGfxBoundVertexShader* boundShaders[2];
    QeGfxPixelShader* pixelShaders[2][2];  // [kind][variant]
    QeGfxVertexBuffer* vertexBuffers[2];
    QeGfxBlendState* blendStates[2];       // by alpha-to-coverage
    QeGfxRasteriserState* rasteriserStates[2]; // by wireframe
    QeGfxDepthStencilState* depthStates[2];    // by depth-test-off
    QeGfxTexture2D* fontTexture;
    QeGfxSamplerState* fontSampler;
};

} // namespace qevo
