// Ribbon instances: the per-frame trail update and the draw records of one instance.
#include "kart/ribbons/RibbonInstance.h"

#include "base/core/memory/QeAllocPool.h"
#include "kart/ribbons/RibbonMesh.h"
#include "renderer/scene/frame/QeFrameBuffer.h"

#include <cmath>
#include <cstring>

namespace game {

using qevo::QeVector4;

namespace {

// Simulates one ribbon and turns it into draw records. Each update derives speed and a side vector
// from the emitter's movement, pushes a point into the ring or drops the oldest, then works out
// the triangle range, fade and bounding box from what the ring holds. The mesh itself is static
// and is rebuilt only when the template reports a change; the points reach the shader as
// constants. A draw block copies the frame's results, and the record writer turns it into commands
// for each matching material pass. An instance must be initialised before it is started, and start
// and the world matrix should precede the update that uses them.
constexpr float kDegreesToRadians = 3.14159265f / 180.0f;
// Added above and below each sampled point, so even a flat, level trail gets a box with some
// height.
constexpr float kBoxHeightMargin = 0.5f;

float clamp01(float v)
{
    return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}

// Rotates v about the unit axis k by `angle` (Rodrigues); a zero axis leaves v times cos(angle).
QeVector4 rotateAbout(const QeVector4& v, const QeVector4& k, float angle)
{
    const float c = std::cos(angle), s = std::sin(angle);
    const QeVector4 cross = qevo::qeVec3Cross(k, v);
    const float along = qevo::qeVec3Dot(k, v) * (1.0f - c);
    return QeVector4{v.x * c + cross.x * s + k.x * along, v.y * c + cross.y * s + k.y * along,
                     v.z * c + cross.z * s + k.z * along, 0.0f};
}

// A zero vector comes back as zero instead of dividing by zero. An emitter that stands still
// therefore has a zero travel direction, and rotateAbout then only scales its input by cos(angle).
QeVector4 normalised(const QeVector4& v)
{
    const float length = qevo::qeVec3Length(v);
    return length > 0.0f ? QeVector4{v.x / length, v.y / length, v.z / length, 0.0f} : QeVector4{0, 0, 0, 0};
}

} // namespace

// The divisor is slots - 1, so the fade reaches 1 one point short of the slot count: 5 held of 11
// slots gives 0.5. Fewer than two slots give 0, which also avoids a zero divisor.
float ribbonLengthFade(uint32_t held, uint32_t slots)
{
    return slots > 1 ? clamp01(float(held) / float(slots - 1)) : 0.0f;
}

// The old state is released before the new services and pool are stored, so the old buffer and
// vertices go back to where they came from. The shape must be read before the ring and mesh are
// made, as both are sized from it. After a failure the instance keeps what it had already obtained
// until release() or the next initialise().
qevo::QEerrno RibbonInstance::initialise(RibbonTemplate& from, RibbonRenderServices& with, qevo::QeIAllocPool& memory)
{
    release();
    ribbon = &from;
    services = &with;
    pool = &memory;
    if (!services->findMaterial(ribbon->getMaterialName(), &material))
        return qevo::QE_ENOENT;
    shape = ribbon->readShape();
    tube = ribbon->isTube();
    if (ring.initialise(memory, uint32_t(shape.cpCount)) != qevo::QE_OK)
        return qevo::QE_ENOMEM;
    if (buildMesh() != qevo::QE_OK)
        return qevo::QE_ENOMEM;
    orientationMode = ribbonOrientationMode(ribbon->camAxisText(), RIBBON_ORIENT_TRAVEL);
    qevo::qeMatrixIdentity(&world);
    position = previousPosition = world.row[3];
    return qevo::QE_OK;
}

// Clearing both emitting and triangleCount makes isActive() false, so later updates return at
// once.
void RibbonInstance::release()
{
    ring.release();
    releaseMesh();
    emitting = false;
    triangleCount = 0;
}

// Builds from the current shape and tube members, so callers set those first. The new vertices and
// buffer are both obtained before the old mesh is released, so a failure leaves the old mesh and
// its triangle limits in place. With 10 points and a detail of 2, a strip has 20 pairs, 40
// vertices and 1440 bytes.
qevo::QEerrno RibbonInstance::buildMesh()
{
    const RibbonMeshSize size = ribbonMeshSize(shape, tube);
    const uint32_t bytes = size.pairs * 2 * kRibbonVertexStride;
    float* fresh = static_cast<float*>(pool->allocate(bytes, 16));
    if (fresh == nullptr)
        return qevo::QE_ENOMEM;
    ribbonBuildMesh(*ribbon, shape, tube, fresh);
    void* buffer = services->createVertexBuffer(fresh, bytes);
    if (buffer == nullptr) {
        pool->deallocate(fresh);
        return qevo::QE_ENOMEM;
    }
    releaseMesh();
    vertices = fresh;
    vertexBuffer = buffer;
    maxTriangles = size.maxTriangles;
    detail = size.detail;
    return qevo::QE_OK;
}

void RibbonInstance::releaseMesh()
{
    if (services != nullptr)
        services->destroyVertexBuffer(vertexBuffer);
    vertexBuffer = nullptr;
    if (vertices != nullptr)
        pool->deallocate(vertices);
    vertices = nullptr;
    maxTriangles = 0;
}

bool RibbonInstance::refreshMaterial()
{
    if (ribbon == nullptr || services == nullptr)
        return false;
    if (services->findMaterial(ribbon->getMaterialName(), &material))
        return true;
    // An empty info has no passes, so hasMaterial() turns false and the record writer's pass loop
    // has nothing to visit.
    material = RibbonMaterialInfo{};
    return false;
}

void RibbonInstance::releaseGpuBuffer()
{
    if (services != nullptr)
        services->destroyVertexBuffer(vertexBuffer);
    vertexBuffer = nullptr;
}

// Returns true without uploading when a buffer already exists, so repeated calls are harmless;
// without a CPU copy there is nothing to upload and the result is false.
bool RibbonInstance::restoreGpuBuffer()
{
    if (vertexBuffer != nullptr || vertices == nullptr || services == nullptr)
        return vertexBuffer != nullptr;
    const RibbonMeshSize size = ribbonMeshSize(shape, tube);
    vertexBuffer = services->createVertexBuffer(vertices, size.pairs * 2 * kRibbonVertexStride);
    return vertexBuffer != nullptr;
}

void RibbonInstance::setWorldMatrix(const qevo::QeMatrix4& matrix)
{
    world = matrix;
    position = matrix.row[3];
}

// Has no effect while already emitting. Otherwise the ring is emptied, so whatever remained of a
// trail still shrinking after stop() vanishes at once, and scroll and point numbering begin again
// from zero.
void RibbonInstance::start()
{
    if (emitting)
        return;
    emitting = true;
    firstFrame = true;
    if (ring.getSlotCount() != uint32_t(shape.cpCount))
        ring.resize(uint32_t(shape.cpCount));
    ring.clear();
    uScroll = vScroll = 0.0f;
    fade = 1.0f;
    pointCounter = 0;
}

// Only ends emission. Later updates take one point a frame off the trail, and the instance stays
// active until no triangles are left.
void RibbonInstance::stop()
{
    emitting = false;
}

void RibbonInstance::measureTravel(float dt, QeVector4* travel)
{
    position = world.row[3];
    if (firstFrame) {
        previousPosition = position;
        speed = 0.0f;
        *travel = QeVector4{0.0f, 0.0f, 1.0f, 0.0f};
        firstFrame = false;
        return;
    }
    const QeVector4 delta = qevo::qeVec4Subtract(position, previousPosition);
    const float distance = qevo::qeVec3Length(delta);
    // A frame without time has no speed, rather than a division by zero.
    speed = dt > 0.0f ? distance / dt : 0.0f;
    *travel = normalised(delta);
}

// With a fixed axis mode, world up is turned about the emitter's own X, Y or Z axis; the
// subtraction maps the mode to matrix row 0, 1 or 2. In other modes the emitter's up row is turned
// about the direction of travel, which is why measureTravel runs first. An orientation of 0
// degrees leaves the starting vector unchanged.
void RibbonInstance::computeSide(const QeVector4& travel)
{
    const float angle = shape.orientation * kDegreesToRadians;
    if (orientationMode >= RIBBON_ORIENT_X && orientationMode <= RIBBON_ORIENT_Z) {
        const QeVector4 axis = normalised(world.row[orientationMode - RIBBON_ORIENT_X]);
        side = rotateAbout(QeVector4{0.0f, 1.0f, 0.0f, 0.0f}, axis, angle);
    } else {
        side = rotateAbout(world.row[1], travel, angle);
    }
}

// Uses the speed measured this frame. With a u rate of 2, dt 0.5, a modifier of 0.1 and speed 20,
// the step is 2 * 0.5 * 0.1 * 20 = 2. The offsets accumulate without wrapping until start() resets
// them.
void RibbonInstance::scroll(float dt)
{
    float u = ribbon->getCached().uScroll * dt;
    float v = ribbon->getCached().vScroll * dt;
    if (ribbon->uSpeedModEnabled())
        u *= ribbon->uSpeedMod() * speed;
    if (ribbon->vSpeedModEnabled())
        v *= ribbon->vSpeedMod() * speed;
    uScroll += u;
    vScroll += v;
}

// A short trail draws the end of the mesh, since the builders give the last pairs the lowest point
// coordinates. With 10 points, detail 1 and 5 held, 8 of 18 triangles are drawn from triangle 10;
// that triangle starts at vertex 10, whose coordinate is 4, or held - 1. Fewer than two points
// span no surface. The clamp also keeps the unsigned subtraction for firstTriangle from wrapping.
void RibbonInstance::computeDrawRange()
{
    const uint32_t held = ring.getHeld();
    triangleCount = held < 2 ? 0 : 2 * held * detail - 2;
    // A tube's buffer leaves its last ring of pairs unwritten: never draw into it.
    if (triangleCount > maxTriangles)
        triangleCount = maxTriangles;
    firstTriangle = maxTriangles - triangleCount;
}

// The speed-based fade takes precedence over the length-based one. A speed of 15 with a divisor of
// 30 gives 0.5, and a divisor of zero or less means fully opaque.
float RibbonInstance::computeFade() const
{
    if (ribbon->alphaModEnabled()) {
        const float divisor = ribbon->alphaMod();
        return divisor > 0.0f ? clamp01(speed / divisor) : 1.0f;
    }
    if (ribbon->lengthAlpha())
        return ribbonLengthFade(ring.getHeld(), ring.getSlotCount());
    return 1.0f;
}

void RibbonInstance::computeBounds()
{
    const uint32_t held = ring.getHeld();
    // Longer trails are sampled instead of walked in full: 12 held gives a step of 3 and visits
    // offsets 0, 3, 6, 9 and 12. The minimum of 1 keeps the loop advancing when held / 4 would be
    // 0.
    const uint32_t step = held < 5 ? 1 : held / 4;
    // The box starts inside out, so the first sampled point replaces both corners.
    boxMin = QeVector4{1e30f, 1e30f, 1e30f, 1.0f};
    boxMax = QeVector4{-1e30f, -1e30f, -1e30f, 1.0f};
    for (uint32_t fromNewest = 0; fromNewest <= held; fromNewest += step) {
        const RibbonPoint& p = ring.at(held - fromNewest);
        const float halfWidth = std::fabs(ribbon->width.sample(fromNewest) * shape.widthScale);
        const float dx = std::fabs(p.sideX) * halfWidth, dy = std::fabs(p.sideY) * halfWidth,
                    dz = std::fabs(p.sideZ) * halfWidth;
        boxMin.x = std::fmin(boxMin.x, p.x - dx);
        boxMin.y = std::fmin(boxMin.y, p.y - dy - kBoxHeightMargin);
        boxMin.z = std::fmin(boxMin.z, p.z - dz);
        boxMax.x = std::fmax(boxMax.x, p.x + dx);
        boxMax.y = std::fmax(boxMax.y, p.y + dy + kBoxHeightMargin);
        boxMax.z = std::fmax(boxMax.z, p.z + dz);
    }
}

// The order matters: speed feeds the scroll and fade, the side goes into the new point, and the
// spans, draw range, fade and bounds must see the ring after its change. A stopped instance still
// gets here while it has triangles, which lets its trail run out.
void RibbonInstance::update(float dt)
{
    if (ribbon == nullptr || !isActive())
        return;
    QeVector4 travel;
    measureTravel(dt, &travel);
    computeSide(travel);
    time += dt;
    if (ribbon->isChanged()) {
        // The shape and tube flag are replaced before buildMesh because it reads the members, so
        // the old values are kept to go back to if it fails.
        const RibbonShapeValues previous = shape;
        const bool previousTube = tube;
        shape = ribbon->readShape();
        tube = ribbon->isTube();
        if (buildMesh() != qevo::QE_OK) {
            shape = previous; // the old mesh stays, with the shape it was built from
            tube = previousTube;
        } else if (ring.resize(uint32_t(shape.cpCount)) != qevo::QE_OK) {
            shape.cpCount = int32_t(ring.getSlotCount());
        }
        orientationMode = ribbonOrientationMode(ribbon->camAxisText(), orientationMode);
    }
    scroll(dt);
    if (emitting) {
        RibbonPoint point = {position.x, position.y, position.z, float(pointCounter++), side.x, side.y, side.z, 0.0f};
        ring.push(point);
    } else {
        // As the held count falls below 2, triangleCount becomes 0 and isActive() ends the
        // updates.
        ring.dropOldest();
    }
    previousPosition = position;
    previousSide = side;
    ring.computeSpans();
    computeDrawRange();
    fade = computeFade();
    const uint32_t held = ring.getHeld();
    // The guard keeps held - 1 from wrapping on an empty ring; 5 held points give 4 as the newest
    // index.
    uvBlock = QeVector4{uScroll, vScroll, float(held > 0 ? held - 1 : 0), fade};
    computeBounds();
}

// The material and slots are pointers into this instance, so the block holds good only until the
// instance is next changed or released. The remaining values are copies.
void RibbonInstance::fillDrawBlock(RibbonDrawBlock* out) const
{
    out->material = &material;
    out->vertexBuffer = vertexBuffer;
    out->firstTriangle = firstTriangle;
    out->triangleCount = triangleCount;
    out->side = side;
    out->uvBlock = uvBlock;
    out->slots = ring.getSlots();
    out->spans[0] = ring.getSpan(0);
    out->spans[1] = ring.getSpan(1);
    out->boxMin = boxMin;
    out->boxMax = boxMax;
}

// The header carries the first register and the count of 16-byte registers, so 96 bytes become 6.
// `bytes` should be a multiple of 16, as the division drops a remainder.
static bool writeConstants(qevo::QeFrameBuffer& scratch, uint32_t reg, const void* data, uint32_t bytes)
{
    const uint32_t words[2] = {reg, bytes / 16};
    return scratch.writeRecord(RIBBON_RECORD_VS_CONSTANTS, words, sizeof(words), data, bytes);
}

// For each matching pass the state is selected first, then constants, topology and vertex buffer,
// and the draw comes last so that it sees them all. Once a write fails, `ok` stops the later ones
// and the result is false, leaving a partial record in the scratch. When no pass matches, only the
// end entry is written.
bool ribbonWriteDrawRecord(const RibbonDrawBlock& block, uint32_t viewPassMask, uint32_t passId,
                           qevo::QeFrameBuffer& scratch)
{
    const RibbonMaterialInfo& material = *block.material;
    bool ok = true;
    for (uint32_t p = 0; ok && p < material.passCount; ++p) {
        const RibbonMaterialPass& pass = material.passes[p];
        if ((pass.passMask & viewPassMask) == 0 || pass.passId != passId)
            continue;
        // The pointer and byte count are packed without padding, 12 bytes with 8-byte pointers,
        // where a struct would usually be padded to 16. Copying avoids an unaligned store.
        uint8_t select[sizeof(void*) + 4];
        std::memcpy(select, &pass.stateBlock, sizeof(void*));
        std::memcpy(select + sizeof(void*), &pass.stateBytes, 4);
        ok = scratch.writeRecord(RIBBON_RECORD_SELECT_PASS, select, sizeof(select), nullptr, 0);
        if (ok && material.orientationRegister >= 0)
            ok = writeConstants(scratch, uint32_t(material.orientationRegister), &block.side, 16);
        if (ok && material.uvRegister >= 0)
            ok = writeConstants(scratch, uint32_t(material.uvRegister), &block.uvBlock, 16);
        if (ok && material.pointsRegister >= 0) {
            const uint8_t* slots = reinterpret_cast<const uint8_t*>(block.slots);
            const RibbonSpan& first = block.spans[0];
            ok = writeConstants(scratch, uint32_t(material.pointsRegister), slots + first.start * sizeof(RibbonPoint),
                                first.bytes);
            // The points may lie in two separate runs of the slot array. The second is written to
            // the registers right after the first, so a first run of 96 bytes puts it at
            // pointsRegister + 6 and the shader sees one continuous array.
            const RibbonSpan& second = block.spans[1];
            if (ok && second.bytes != 0)
                ok = writeConstants(scratch, uint32_t(material.pointsRegister) + first.bytes / 16,
                                    slots + second.start * sizeof(RibbonPoint), second.bytes);
        }
        const uint32_t topology = kRibbonTopologyTriangleStrip;
        ok = ok && scratch.writeRecord(RIBBON_RECORD_TOPOLOGY, &topology, 4, nullptr, 0);
        // The stride sits from bit 8 up in the first word, 36 << 8 = 9216, and the buffer pointer
        // starts at byte 12. The bytes between stay zero from the initialiser.
        uint8_t bind[12 + sizeof(void*)] = {};
        const uint32_t strideWord = kRibbonVertexStride << 8;
        std::memcpy(bind, &strideWord, 4);
        std::memcpy(bind + 12, &block.vertexBuffer, sizeof(void*));
        ok = ok && scratch.writeRecord(RIBBON_RECORD_VERTEX_BUFFER, bind, sizeof(bind), nullptr, 0);
        const uint32_t draw[2] = {block.firstTriangle, block.triangleCount};
        ok = ok && scratch.writeRecord(RIBBON_RECORD_DRAW, draw, sizeof(draw), nullptr, 0);
    }
    return ok && scratch.writeRecord(RIBBON_RECORD_END, nullptr, 0, nullptr, 0);
}

} // namespace game
