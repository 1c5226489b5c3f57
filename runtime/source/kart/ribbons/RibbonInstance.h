// The render-thread side of one RibbonEffect: where its emitter is, the ring of recent trail
// points, the mesh built for its template's shape and what its draw records need. Updated once
// a frame by the ribbon renderer; read by the render jobs of that frame after the update.
#pragma once
#include "base/core/QeErrno.h"
#include "base/core/maths/QeVector.h"
#include "kart/ribbons/RibbonPointRing.h"
#include "kart/ribbons/RibbonTemplate.h"

#include <cstdint>

namespace qevo {
class QeFrameBuffer;
class QeIAllocPool;
} // namespace qevo

namespace game {

// One pass of a ribbon's material.
struct RibbonMaterialPass {
    uint32_t passMask;
    uint32_t passId;
    const uint8_t* stateBlock; // the pass's state commands; owned by the material
    uint32_t stateBytes;
};

// What the instances take from a material; registers are -1 when the material lacks them.
struct RibbonMaterialInfo {
    static constexpr uint32_t kMaxPasses = 4;
    RibbonMaterialPass passes[kMaxPasses];
    uint32_t passCount;
    int32_t pointsRegister;      // "m_ribbonPoints"
    int32_t uvRegister;          // "m_uvScroll"
    int32_t orientationRegister; // "m_ribbonOrientation"
};

// The renderer services instances use; the ribbon renderer gives the real one, tests a double.
class RibbonRenderServices {
public:
    virtual ~RibbonRenderServices() = default;
    // False when no material has the asset id of `uri`.
    virtual bool findMaterial(const char* uri, RibbonMaterialInfo* out) = 0;
    // A vertex buffer holding `bytes` of `vertices`; null when none can be made. Services
    // without a device give a non-null token, so CPU runs behave as drawn ones.
    virtual void* createVertexBuffer(const float* vertices, uint32_t bytes) = 0;
    virtual void destroyVertexBuffer(void* buffer) = 0; // accepts null
};

// Everything a render job reads of one instance; copied per frame into the job's records.
struct RibbonDrawBlock {
    const RibbonMaterialInfo* material;
    void* vertexBuffer;
    uint32_t firstTriangle;
    uint32_t triangleCount;
    qevo::QeVector4 side;    // into "m_ribbonOrientation"
    qevo::QeVector4 uvBlock; // u, v, newest point index, fade
    const RibbonPoint* slots;
    RibbonSpan spans[2];
    qevo::QeVector4 boxMin, boxMax;
};

// Ribbon draw-record codes (the renderer's command codes the records use).
enum RibbonRecordCode : uint16_t {
    RIBBON_RECORD_DRAW = 5,
    RIBBON_RECORD_VERTEX_BUFFER = 9,
    RIBBON_RECORD_INDEX_BUFFER = 10,
    RIBBON_RECORD_TOPOLOGY = 11,
    RIBBON_RECORD_END = 40,
    RIBBON_RECORD_SELECT_PASS = 41,
    RIBBON_RECORD_VS_CONSTANTS = 43,
    RIBBON_RECORD_PS_CONSTANTS = 44,
};
constexpr uint32_t kRibbonTopologyTriangleList = 4;
constexpr uint32_t kRibbonTopologyTriangleStrip = 5;

// Writes the block's record into `scratch` for every material pass that meets `viewPassMask`
// with id `passId`, then the end entry. False when the scratch ran out of room.
bool ribbonWriteDrawRecord(const RibbonDrawBlock& block, uint32_t viewPassMask, uint32_t passId,
                           qevo::QeFrameBuffer& scratch);

// The fade by how full the ring is: held over the points a full ring holds, 0..1.
float ribbonLengthFade(uint32_t held, uint32_t slots);

class RibbonInstance {
public:
    RibbonInstance() = default;
    ~RibbonInstance() { release(); }
    RibbonInstance(const RibbonInstance&) = delete;
    RibbonInstance& operator=(const RibbonInstance&) = delete;

    // 0; 2 when the template's material is not found; 12 when the ring or mesh gets no memory.
    qevo::QEerrno initialise(RibbonTemplate& ribbon, RibbonRenderServices& services, qevo::QeIAllocPool& pool);
    void release();

    void setWorldMatrix(const qevo::QeMatrix4& world);
    void start();
    void stop();
    // One frame of dt seconds; nothing while stopped and drawing nothing.
    void update(float dt);

    bool isEmitting() const { return emitting; }
    bool isActive() const { return emitting || triangleCount > 0; }
    const RibbonTemplate* getTemplate() const { return ribbon; }
    const RibbonPointRing& getRing() const { return ring; }
    uint32_t getTriangleCount() const { return triangleCount; }
    uint32_t getFirstTriangle() const { return firstTriangle; }
    uint32_t getMaxTriangles() const { return maxTriangles; }
    float getSpeed() const { return speed; }
    const qevo::QeVector4& getUvBlock() const { return uvBlock; }
    const qevo::QeVector4& getSide() const { return side; }
    uint32_t getOrientationMode() const { return orientationMode; }
    const float* getVertices() const { return vertices; }
    const RibbonShapeValues& getShape() const { return shape; }
    void fillDrawBlock(RibbonDrawBlock* out) const;
    // The template's material looked up again (its pass blocks may have been rebuilt since the
    // last frame); false when it is gone, and the instance then draws nothing.
    bool refreshMaterial();
    // The renderer is disabled: the GPU copy of the mesh goes, the CPU copy stays.
    void releaseGpuBuffer();
    // Enabled again: the mesh is uploaded once more from its CPU copy. False when it cannot be.
    bool restoreGpuBuffer();
    bool hasGpuBuffer() const { return vertexBuffer != nullptr; }
    bool hasMaterial() const { return material.passCount != 0; }

private:
    qevo::QEerrno buildMesh();
    void releaseMesh();
    void measureTravel(float dt, qevo::QeVector4* travel);
    void computeSide(const qevo::QeVector4& travel);
    void scroll(float dt);
    void computeDrawRange();
    float computeFade() const;
    void computeBounds();

    RibbonTemplate* ribbon = nullptr;
    RibbonRenderServices* services = nullptr;
    qevo::QeIAllocPool* pool = nullptr;
    RibbonMaterialInfo material = {};
    RibbonShapeValues shape = {}; // the values the mesh was built from
    bool tube = false;

    bool emitting = false;
    bool firstFrame = false;
    qevo::QeMatrix4 world = {};
    qevo::QeVector4 position = {};
    qevo::QeVector4 previousPosition = {};
    qevo::QeVector4 previousSide = {};
    qevo::QeVector4 side = {};
    RibbonPointRing ring;
    uint32_t pointCounter = 0;
    float time = 0.0f;
    float speed = 0.0f;
    uint32_t orientationMode = RIBBON_ORIENT_TRAVEL;
    float uScroll = 0.0f, vScroll = 0.0f;
    float fade = 1.0f;

    float* vertices = nullptr; // from pool: the mesh as uploaded
    void* vertexBuffer = nullptr;
    uint32_t maxTriangles = 0;
    uint32_t triangleCount = 0;
    uint32_t firstTriangle = 0;
    uint32_t detail = 1;

    qevo::QeVector4 uvBlock = {};
    qevo::QeVector4 boxMin = {}, boxMax = {};
};

} // namespace game
