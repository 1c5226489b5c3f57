// The Vis and Fill routines: per view, cull and depth-sort each emitter's particles, reserve its
// draw and add a visible item per scene; per frame, write each drawn emitter's billboards as
// half floats and its small command block. View space looks down -Z, so "towards the camera"
// is +Z there.
#include "renderer/scene/particles/QeRnParticleVis.h"

#include "base/core/QeTrace.h"
#include "base/core/maths/QeFrustum.h"
#include "base/core/maths/QeHalfFloat.h"
#include "renderer/scene/frame/QeFrameBuffer.h"
#include "renderer/scene/frame/QeRnVisibleList.h"
#include "renderer/scene/particles/QeRnParticleDesc.h"
#include "renderer/scene/particles/QeRnParticleEffectInstance.h"
#include "tasks/jobs/QeJob.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace qevo {

namespace {

// Size is a half extent, so the corner of a square billboard lies sqrt(2) times the size from its
// centre: size 1 reaches 1.4142.
constexpr float kRadiusScale = 1.4142f; // a square billboard's corner reach
// Advanced particles fainter than this are dropped before the sort, so they take no room in the
// output, vertex or index memory.
constexpr float kMinAlpha = 0.01f;
// Two unit axes whose dot product exceeds this, in either direction, are less than about 26
// degrees apart and too close to span a steady billboard plane.
constexpr float kParallelCosine = 0.9f;
// Particles are built in groups of this many, which bounds the stack arrays in fillEmitter: an
// advanced group needs 16 * 4 * 12 = 768 floats, a simple one 384.
constexpr uint32_t kFillGroup = 16;
constexpr uint32_t kVerticesPerParticle = 4;
constexpr uint32_t kTriangleList = 4;
constexpr uint32_t kBlendFactorAll = 0xFFFFFFFFu;

// Even values face the camera and odd ones use the emitter's own facing, while each pair of values
// shares one source for the up axis. A value outside the list behaves like the first one, since
// billboardAxes starts from camera facing and view up.
enum OrientationMode : uint32_t {
    FACE_CAMERA_VIEW_UP = 0,
    FIXED_FACING_VIEW_UP = 1,
    FACE_CAMERA_VELOCITY_UP = 2,
    FIXED_FACING_VELOCITY_UP = 3,
    FACE_CAMERA_FIXED_UP = 4,
    FIXED_FACING_FIXED_UP = 5,
};

// The first index is the header's kind and the second follows the order in which reserveDraw makes
// its reservations: output record, SCB block, visible slot. Changing that order means reordering
// these lines too.
const char* const kVisWarnings[2][3] = {
    {"Couldn't allocate an output buffer for the Simple Vis Job, meaning there will be some particle emitters not being "
     "rendered!\nIncrease the size of the particle shared buffer.\n",
     "Couldn't allocate an SCB buffer in the Simple Vis Job, meaning there will be some particle emitters not being "
     "rendered!\nIncrease the size of the particle system's SCB buffer.\n",
     "Couldn't allocate an Simple Fill Job Header in the Simple Vis Job, meaning there will be some particle emitters "
     "not being rendered!\nIncrease the max amount of visible Simple Emitters.\n"},
    {"Couldn't allocate an output buffer for the Advanced Vis Job, meaning there will be some particle emitters not "
     "being rendered!\nIncrease the size of the particle shared buffer.\n",
     "Couldn't allocate an SCB buffer in the Advanced Vis Job, meaning there will be some particle emitters not being "
     "rendered!\nIncrease the size of the particle system's SCB buffer.\n",
     "Couldn't allocate an Advanced Fill Job Header in the Advanced Vis Job, meaning there will be some particle "
     "emitters not being rendered!\nIncrease the max amount of visible Advanced Emitters.\n"},
};

// Sorting moves these 8-byte pairs and leaves the particles where they are. The index counts
// through the emitter's live particles across all its blocks.
struct DepthIndex {
    float depth;
    uint32_t index;
};

// The cast is unchecked, so the caller must ask for the type that was bound: in both job kinds
// binding 0 is the header and binding 1 the array of entries.
template <class T>
T* bindingAddress(const QeJob* job, uint32_t index)
{
    return reinterpret_cast<T*>(job->bindings[index].address);
}

// Planes whose value is positive inside, whichever way the frustum was built.
void insidePlanes(const QeFrustum& f, QeVector4 planes[6])
{
    // The mean of the eight corners lies inside the convex frustum, so its sign against a plane
    // tells which side is inside.
    float c[3] = {0.0f, 0.0f, 0.0f};
    for (const QeVector4& corner : f.corners) {
        c[0] += corner.x * 0.125f;
        c[1] += corner.y * 0.125f;
        c[2] += corner.z * 0.125f;
    }
    for (uint32_t i = 0; i < 6; ++i) {
        const QeVector4& p = f.planes[i];
        // For example, plane (1, 0, 0, -5) with the centre at x = 2 gives -3, so it is negated to
        // (-1, 0, 0, 5), which gives +3 there.
        const float s = p.x * c[0] + p.y * c[1] + p.z * c[2] + p.w >= 0.0f ? 1.0f : -1.0f;
        planes[i] = QeVector4{p.x * s, p.y * s, p.z * s, p.w * s};
    }
}

// Comparing against the radius needs planes with unit normals. The test is conservative: a sphere
// beyond a frustum edge can still pass all six planes, which costs a draw but loses nothing
// visible. A sphere that only touches a plane from outside is rejected.
bool sphereInside(const QeVector4 planes[6], const QeVector4& c, float radius)
{
    for (uint32_t i = 0; i < 6; ++i)
        if (planes[i].x * c.x + planes[i].y * c.y + planes[i].z * c.z + planes[i].w <= -radius)
            return false;
    return true;
}

// The quotient picks the block and the remainder the slot in it. With 32 particles to a block,
// index 70 would be slot 6 of the third block. The stride must belong to the same particle kind as
// the bytes.
const uint8_t* particleBytes(const uint8_t* base, const uint32_t* offsets, uint32_t index, uint32_t stride)
{
    return base + offsets[index / QE_RN_PARTICLES_PER_BLOCK] + (index % QE_RN_PARTICLES_PER_BLOCK) * stride;
}

// Points are loaded with w = 1 and directions with w = 0.
QeVector4 loadVector(const float v[3], float w) { return QeVector4{v[0], v[1], v[2], w}; }

// What the routines need of either description kind.
struct EmitterLook {
    // Tells which of the two pointers is set; the other is null, so every accessor has to branch
    // on it before reading.
    bool simple;
    const QeRnSimpleEmitterDesc* s;
    const QeRnAdvancedEmitterDesc* a;
    uint32_t flags() const { return simple ? s->flags : a->flags; }
    float stretch() const { return simple ? s->stretch : a->stretch; }
    // An advanced emitter has no separate limit here: it is culled at the squared distance where
    // its fade ends.
    float drawDistanceSquared() const { return simple ? s->maxDrawDistanceSquared : a->fadeEndSquared; }
    uint32_t orientation() const { return simple ? s->orientationMode : a->orientationMode; }
    uint32_t axisPreference() const { return simple ? s->axisPreference : a->axisPreference; }
    const QeVector4& fixedUp() const { return simple ? s->fixedUp : a->fixedUp; }
    const QeVector4& fixedFacing() const { return simple ? s->fixedFacing : a->fixedFacing; }
    const QeRnParticleBinding& binding() const { return simple ? s->look.binding : a->look.binding; }
};

// The descriptor arrives untyped, so the flag must match what it really is. The job's template
// argument supplies it.
EmitterLook lookOf(const void* desc, bool simple)
{
    return EmitterLook{simple, simple ? static_cast<const QeRnSimpleEmitterDesc*>(desc) : nullptr,
                       simple ? nullptr : static_cast<const QeRnAdvancedEmitterDesc*>(desc)};
}

// The particle's state as the routines read it, in its own space.
struct ParticleView {
    QeVector4 position;
    QeVector4 velocity;
    float age; // 0 to 1
    float random;
    float rotation;
};

// Brings both storage formats to one form, so that culling and filling share the code that
// follows. Simple particles pack age in 16 bits and random in 8, where 65535 and 255 stand for
// 1.0, and they get a rotation of zero.
ParticleView readParticle(const uint8_t* bytes, bool simple)
{
    if (simple) {
        const QeRnSimpleParticle& p = *reinterpret_cast<const QeRnSimpleParticle*>(bytes);
        return ParticleView{loadVector(p.position, 1.0f), loadVector(p.velocity, 0.0f), float(p.age) / 65535.0f,
                            float(p.random) / 255.0f, 0.0f};
    }
    const QeRnAdvancedParticle& p = *reinterpret_cast<const QeRnAdvancedParticle*>(bytes);
    return ParticleView{loadVector(p.position, 1.0f), loadVector(p.velocity, 0.0f), p.age, p.random, p.rotation};
}

// The results reach from the centre to an edge, not across the billboard: writeCorners goes from
// minus to plus, so a size of 0.5 gives a width of 1. The curves depend only on age and random, so
// the Vis and the Fill get the same size for an unchanged particle.
void sizeOf(const EmitterLook& look, const ParticleView& p, float* sizeX, float* sizeY)
{
    if (look.simple) {
        *sizeX = *sizeY = look.s->size;
        return;
    }
    const QeRnAdvancedEmitterDesc& d = *look.a;
    *sizeX = d.sizeX.evaluate(d.firstCurve, d.curveCount, p.age, p.random);
    *sizeY = d.sizeY.evaluate(d.firstCurve, d.curveCount, p.age, p.random);
}

// Leaves out the distance fade, which fillEmitter applies on top. The Vis culls on this value
// alone.
float alphaOf(const QeRnAdvancedEmitterDesc& d, const ParticleView& p)
{
    return d.alpha.evaluate(d.firstCurve, d.curveCount, p.age, p.random);
}

// Emitter space to view space; particles in world space skip the emitter matrix.
void particleToView(QeMatrix4* out, const QeMatrix4& world, const QeMatrix4& view, bool local)
{
    // Going to the world first and then to the view lets the Fill take each particle across with a
    // single matrix.
    if (local)
        qeMatrixMultiply(out, world, view);
    else
        *out = view;
}

// Sorts the kept particles and reserves the output, the SCB block and the visible-list slot.
// Null after a failed reservation (its line is written; the job ends).
QeRnVisOutput* reserveDraw(const QeRnVisHeader& h, uint32_t visible, uint8_t** scbBlock)
{
    // The kind must be 0 or 1, as it indexes the warnings directly.
    const char* const* lines = kVisWarnings[h.kind];
    uint8_t* record = h.shared->reserve(QeRnVisOutput::bytesFor(visible));
    if (record == nullptr) {
        qeSetErrno(QE_ENOMEM);
        qeTraceChannel("WARN", "%s", lines[0]);
        return nullptr;
    }
    *scbBlock = h.scb->reserve(h.scbBlockBytes);
    if (*scbBlock == nullptr) {
        qeSetErrno(QE_ENOMEM);
        qeTraceChannel("WARN", "%s", lines[1]);
        return nullptr;
    }
    // Taken after the other two, so a failure in either of them leaves no slot behind without a
    // record.
    uint8_t* slot = h.visibleEmitters->reserve(QE_RN_PFX_VISIBLE_SLOT_BYTES);
    if (slot == nullptr) {
        qeSetErrno(QE_ENOMEM);
        qeTraceChannel("WARN", "%s", lines[2]);
        return nullptr;
    }
    QeRnVisOutput* output = reinterpret_cast<QeRnVisOutput*>(record);
    // The slot is published last, once the record is complete: the Fill reads it after the wait.
    memset(slot, 0, QE_RN_PFX_VISIBLE_SLOT_BYTES);
    // The slot holds just the record's address in its first bytes; the rest stays zero.
    memcpy(slot, &output, sizeof(output));
    return output;
}

// Gives each scene its own short command run and one sorted item. The run does not hold the draw
// itself: it calls the emitter's SCB block, which the Fill writes later, so the address must stay
// valid until the commands are executed.
void addVisibleItems(const QeRnVisHeader& h, const QeRnVisEntry& entry, const EmitterLook& look, float depthSquared,
                     uint8_t* scbBlock)
{
    const QeRnParticleBinding& binding = look.binding();
    QeRnCommandBuilder commands;
    for (uint32_t s = 0; s < h.descCount; ++s) {
        const QeRnSceneVisDesc& scene = h.descs[s];
        QeRnVisibleList* list = h.lists != nullptr ? h.lists[s] : nullptr;
        if (list == nullptr)
            continue;
        // The builder is reused from scene to scene; without the clear, a scene would also replay
        // the calls of the one before.
        commands.clear();
        // Coarse test against the whole view first; the loop below then matches each pass with the
        // scene's own bits.
        if ((h.view.passBits & binding.passMask) != 0)
            for (uint32_t i = 0; i < binding.passCount && i < QE_RN_PARTICLE_BINDING_PASSES; ++i) {
                if ((binding.passBits[i] & scene.passBits) == 0 || binding.blocks[i].buffer == nullptr)
                    continue;
                // Both commands take the same packed payload, a pointer followed directly by a
                // 4-byte length, so the array is refilled for the second one.
                uint8_t call[sizeof(void*) + 4];
                const uint8_t* block = binding.blocks[i].buffer;
                memcpy(call, &block, sizeof(block));
                memcpy(call + sizeof(block), &binding.blocks[i].length, 4);
                commands.write(QE_RN_CMD_STATE_BLOCK_A, call, sizeof(call));
                memcpy(call, &scbBlock, sizeof(scbBlock));
                memcpy(call + sizeof(scbBlock), &h.scbBlockBytes, 4);
                commands.write(QE_RN_CMD_CALL, call, sizeof(call));
            }
        // Written even when no pass matched, so the item's command range is terminated in every
        // case.
        commands.write(QE_RN_CMD_END_ALT, nullptr, 0);
        QeRnVisibleItem item = {};
        // Billboards blend and write no depth: sorted as reverse items they come after the scene's
        // surfaces, far to near, instead of among them by depth, where a surface drawn later
        // would paint over them.
        QeRnSortKeyDesc key = {scene.sortKind, 1, depthSquared, uint16_t(entry.number), 0, 0};
        qeMakeRenderSortKey(&item.key, key);
        QeFrameBuffer drawCalls;
        // The commands go into the scene's own draw-call memory, and the item keeps only their
        // offset and size there.
        drawCalls.shareFrom(scene.drawCalls);
        commands.commit(drawCalls, &item.commandOffset, &item.commandBytes);
        list->append(item); // a full list skips this scene
    }
}

// Runs the cheap tests on the whole emitter first, then culls particle by particle into pairs,
// sorts them, and only then reserves memory, so an emitter with nothing in view takes none. The
// pairs array is scratch shared by the job's emitters and must hold the largest live count among
// them.
template <bool Simple>
void visEmitter(const QeRnVisHeader& h, const QeVector4 planes[6], const QeRnVisEntry& entry, DepthIndex* pairs,
                bool* stop)
{
    const QeRnSimEntry& e = entry.particles;
    // All blocks but the last are full. With three blocks the count is two full blocks plus
    // lastCount. The zero test keeps blockCount - 1 from wrapping.
    const uint32_t live = e.blockCount == 0 ? 0 : (e.blockCount - 1) * QE_RN_PARTICLES_PER_BLOCK + e.lastCount;
    if (live == 0)
        return;
    const uint32_t viewMask = e.emitter->viewMask;
    // An empty mask means the emitter is shown in every view.
    if (viewMask != 0 && (viewMask & h.sceneIdWord) == 0)
        return;
    const EmitterLook look = lookOf(e.desc, Simple);
    const QeVector4 centre = qeMatrixTransformPoint(h.view.view, entry.world.row[3]);
    // Measured from the camera to the emitter's origin. The same value later orders the whole
    // emitter against other items in the scene lists.
    const float depthSquared = qeVec3Dot(centre, centre);
    if (depthSquared > look.drawDistanceSquared())
        return;
    const bool local = (look.flags() & QE_RN_EMITTER_LOCAL_SPACE) != 0;
    const uint32_t stride = Simple ? QE_RN_SIMPLE_PARTICLE_BYTES : QE_RN_ADVANCED_PARTICLE_BYTES;
    uint32_t kept = 0;
    for (uint32_t i = 0; i < live; ++i) {
        const ParticleView p = readParticle(particleBytes(h.blockBase, e.blockOffsets, i, stride), Simple);
        float sizeX, sizeY;
        sizeOf(look, p, &sizeX, &sizeY);
        // Simple emitters have no alpha curve, and their look.a is null, so the kind has to be
        // tested first.
        if (!Simple && alphaOf(*look.a, p) < kMinAlpha)
            continue;
        // Culling happens in world space, where the planes are, so local particles are moved there
        // first.
        const QeVector4 world = local ? qeMatrixTransformPoint(entry.world, p.position) : p.position;
        // Takes the longer side and the full velocity stretch whatever the orientation, so the
        // sphere covers the billboard at any rotation. Speed 2, stretch 0.5 and sizes 0.1 and 0.3
        // give (1 + 1) * 0.3 * 1.4142 = 0.85.
        const float radius = (1.0f + qeVec3Length(p.velocity) * look.stretch()) * qeMaxFloat(sizeX, sizeY) * kRadiusScale;
        if (!sphereInside(planes, world, radius))
            continue;
        const QeVector4 inView = qeMatrixTransformPoint(h.view.view, world);
        // Visible points have negative z in view space; the absolute value makes a larger number
        // mean farther away.
        pairs[kept++] = DepthIndex{std::fabs(inView.z), i};
    }
    if (kept == 0)
        return;
    // Farthest first, because blended billboards must be painted from back to front. Depths 3, 9
    // and 5 become 9, 5, 3.
    std::sort(pairs, pairs + kept, [](const DepthIndex& a, const DepthIndex& b) { return a.depth > b.depth; });
    uint8_t* scbBlock = nullptr;
    QeRnVisOutput* out = reserveDraw(h, kept, &scbBlock);
    if (out == nullptr) {
        *stop = true;
        return;
    }
    out->view = h.view.view;
    out->emitter = e.emitter;
    out->desc = e.desc;
    // The record carries the block offsets but not the particles, which the Fill reads in place.
    // Their memory must stay unchanged until the Fill is done.
    out->blockBase = h.blockBase;
    out->blockCount = e.blockCount;
    out->lastCount = e.lastCount;
    memcpy(out->blockOffsets, e.blockOffsets, sizeof(out->blockOffsets));
    out->visibleCount = kept;
    out->viewNumber = h.view.poiIndex;
    out->kind = h.kind;
    out->self = out;
    out->world = entry.world;
    // Each particle makes two triangles, hence 2 * kept primitives. The binding's address leads
    // into the emitter's descriptor, not into the local look, so it stays good for as long as the
    // descriptor does.
    out->draw = QeRnParticleDrawRecord{nullptr, nullptr, 0, 0, 0, 2 * kept, &look.binding(), scbBlock, h.scbBlockBytes};
    // Indices are stored in 16 bits, so an emitter's live particles must number no more than
    // 65536.
    uint16_t* indices = out->indices();
    for (uint32_t i = 0; i < kept; ++i)
        indices[i] = uint16_t(pairs[i].index);
    QeFrameBuffer block;
    block.setRange(scbBlock, h.scbBlockBytes);
    qeRnWriteEnd(block); // a block the Fill never writes draws nothing
    addVisibleItems(h, entry, look, depthSquared, scbBlock);
}

template <bool Simple>
void visJob(const QeJob* job, void* workspace)
{
    const QeRnVisHeader& h = *bindingAddress<const QeRnVisHeader>(job, 0);
    const QeRnVisEntry* entries = bindingAddress<const QeRnVisEntry>(job, 1);
    QeVector4 planes[6];
    // The planes depend only on the view, so they are prepared once for all emitters of the job.
    insidePlanes(h.view.frustum, planes);
    DepthIndex* pairs = static_cast<DepthIndex*>(workspace);
    bool stop = false;
    // A failed reservation ends the job: the remaining emitters are left out, and the warning
    // appears once instead of once for each of them.
    for (uint32_t i = 0; i < h.emitterCount && !stop; ++i)
        visEmitter<Simple>(h, planes, entries[i], pairs, &stop);
}

// The billboard's axes in view space (orientation modes, then the near-parallel fix).
void billboardAxes(const EmitterLook& look, const QeMatrix4& toView, const QeVector4& velocityInView, QeVector4* up,
                   QeVector4* right)
{
    const uint32_t mode = look.orientation();
    // Both fixed directions pass through the same matrix as the particles, so for a local emitter
    // they turn with it.
    const bool fixedFacing = mode == FIXED_FACING_VIEW_UP || mode == FIXED_FACING_VELOCITY_UP || mode == FIXED_FACING_FIXED_UP;
    QeVector4 facing = fixedFacing ? qeMatrixTransformVector(toView, look.fixedFacing()) : QeVector4{0.0f, 0.0f, 1.0f, 0.0f};
    QeVector4 u = QeVector4{0.0f, 1.0f, 0.0f, 0.0f};
    if (mode == FACE_CAMERA_VELOCITY_UP || mode == FIXED_FACING_VELOCITY_UP)
        u = velocityInView;
    else if (mode == FACE_CAMERA_FIXED_UP || mode == FIXED_FACING_FIXED_UP)
        u = qeMatrixTransformVector(toView, look.fixedUp());
    const float fl = qeVec3Length(facing), ul = qeVec3Length(u);
    // A zero vector, such as the velocity of a resting particle used as up, falls back to the view
    // axis instead of dividing by zero.
    facing = fl > 0.0f ? qeVec4Scale(facing, 1.0f / fl) : QeVector4{0.0f, 0.0f, 1.0f, 0.0f};
    u = ul > 0.0f ? qeVec4Scale(u, 1.0f / ul) : QeVector4{0.0f, 1.0f, 0.0f, 0.0f};
    if (std::fabs(qeVec3Dot(facing, u)) > kParallelCosine) {
        // Keep the preferred axis; the other becomes a perpendicular one.
        QeVector4& replaced = look.axisPreference() != 0 ? facing : u;
        const QeVector4& kept = look.axisPreference() != 0 ? u : facing;
        // The helper must not be parallel to the kept axis. If |x| is below 0.9, the cross product
        // with the X axis is at least 0.43 long; otherwise |y| is at most 0.44 and the Y axis
        // serves, so the division below is sound.
        const QeVector4 helper = std::fabs(kept.x) < 0.9f ? QeVector4{1.0f, 0.0f, 0.0f, 0.0f} : QeVector4{0.0f, 1.0f, 0.0f, 0.0f};
        const QeVector4 perpendicular = qeVec3Cross(kept, helper);
        replaced = qeVec4Scale(perpendicular, 1.0f / qeVec3Length(perpendicular));
    }
    // With facing (0, 0, 1) and up (0, 1, 0) this gives right (1, 0, 0). Up is then rebuilt from
    // facing and right, which squares it to both even when the input axes were not perpendicular.
    const QeVector4 r = qeVec3Cross(u, facing);
    const float rl = qeVec3Length(r);
    *right = rl > 0.0f ? qeVec4Scale(r, 1.0f / rl) : QeVector4{1.0f, 0.0f, 0.0f, 0.0f};
    *up = qeVec3Cross(facing, *right);
}

QeVector4 rotateAbout(const QeVector4& v, const QeVector4& axis, float angle)
{
    // Rodrigues; v is perpendicular to the axis here, so the axis term drops out.
    const float c = std::cos(angle), s = std::sin(angle);
    // The cross product is v turned by a quarter about the axis, so cosine and sine blend the two
    // without changing the length.
    return qeVec4Add(qeVec4Scale(v, c), qeVec4Scale(qeVec3Cross(axis, v), s));
}

// One channel of the piecewise HSL curve: a rise from p to q over the first sixth, level at q up
// to a half, a fall back to p by two thirds, then level at p.
float hslChannel(float p, float q, float t)
{
    // Wraps the hue into 0 to 1, as the red and blue offsets of a third can leave that range: -1/3
    // becomes 2/3.
    t -= std::floor(t);
    if (t < 1.0f / 6.0f)
        return p + (q - p) * 6.0f * t;
    if (t < 0.5f)
        return q;
    if (t < 2.0f / 3.0f)
        return p + (q - p) * (2.0f / 3.0f - t) * 6.0f;
    return p;
}

// Hue is a fraction of a full turn. Hue 0, saturation 1 and lightness 0.5 give q = 1 and p = 0,
// and the three channels come out as 1, 0, 0: pure red.
void hslToRgb(const float hsl[3], float rgb[3])
{
    const float h = hsl[0], s = hsl[1], l = hsl[2];
    // Without saturation the hue has no effect and the result is a grey of the given lightness.
    if (s <= 0.0f) {
        rgb[0] = rgb[1] = rgb[2] = l;
        return;
    }
    const float q = l < 0.5f ? l * (1.0f + s) : l + s - l * s;
    const float p = 2.0f * l - q;
    rgb[0] = hslChannel(p, q, h + 1.0f / 3.0f);
    rgb[1] = hslChannel(p, q, h);
    rgb[2] = hslChannel(p, q, h - 1.0f / 3.0f);
}

// The four corners: (0,0) -U-V, (1,0) +U-V, (0,1) -U+V, (1,1) +U+V.
template <uint32_t Values>
void writeCorners(float* out, const QeVector4& centre, const QeVector4& u, const QeVector4& v, const float* extra)
{
    static const float corners[4][2] = {{0.0f, 0.0f}, {1.0f, 0.0f}, {0.0f, 1.0f}, {1.0f, 1.0f}};
    for (uint32_t k = 0; k < 4; ++k) {
        // Maps a texture coordinate of 0 or 1 to -1 or +1 along the axis.
        const float su = corners[k][0] * 2.0f - 1.0f, sv = corners[k][1] * 2.0f - 1.0f;
        float* vertex = out + k * Values;
        vertex[0] = centre.x + su * u.x + sv * v.x;
        vertex[1] = centre.y + su * u.y + sv * v.y;
        vertex[2] = centre.z + su * u.z + sv * v.z;
        vertex[3] = 1.0f;
        vertex[4] = corners[k][0];
        vertex[5] = corners[k][1];
        for (uint32_t x = 6; x < Values; ++x)
            vertex[x] = extra[x - 6];
    }
}

// Writes the state and the draw from the start of the block, over the end record that visEmitter
// left there, and closes it with a new one. The block must be large enough for all records,
// including the two optional ones.
bool writeScbBlock(const QeRnVisOutput& out, const QeRnFillHeader& h)
{
    const QeRnParticleDrawRecord& d = out.draw;
    QeFrameBuffer block;
    block.setRange(d.scbBlock, d.scbBlockBytes);
    uint8_t payload[16 + sizeof(void*)];
    bool ok = block.writeRecord(QE_RN_CMD_PRIMITIVE_TYPE, &kTriangleList, 4, nullptr, 0);
    // The slot number, 0, sits in the low byte and the stride above it: a stride of 24 packs as
    // 0x1800.
    const uint32_t slotStride[3] = {0u | d.vertexStride << 8, d.vertexOffset, 0u};
    memcpy(payload, slotStride, 12);
    memcpy(payload + 12, &d.vertexBuffer, sizeof(void*));
    ok = ok && block.writeRecord(QE_RN_CMD_VERTEX_BUFFER, payload, 12 + sizeof(void*), nullptr, 0);
    ok = ok && block.writeRecord(QE_RN_CMD_INDEX_BUFFER, &d.indexBuffer, sizeof(void*), nullptr, 0);
    // Rasteriser and blend go together: a null rasteriser leaves out both, and the state already
    // set stays in force.
    if (h.rasteriser != nullptr) {
        ok = ok && block.writeRecord(QE_RN_CMD_RASTERISER, &h.rasteriser, sizeof(void*), nullptr, 0);
        memcpy(payload, &h.blend, sizeof(void*));
        memcpy(payload + sizeof(void*), &kBlendFactorAll, 4);
        ok = ok && block.writeRecord(QE_RN_CMD_BLEND, payload, sizeof(void*) + 4, nullptr, 0);
    }
    const uint32_t draw[3] = {d.firstIndex, d.primitiveCount, 0u};
    ok = ok && block.writeRecord(QE_RN_CMD_DRAW_INDEXED, draw, 12, nullptr, 0);
    return ok && qeRnWriteEnd(block) == QE_OK;
}

// Turns one Vis record into vertices and indices in the order the Vis sorted them, then writes the
// command block last, once offsets and counts are known. Space for all visible particles is
// reserved up front, so the groups below can write straight to their final places.
template <bool Simple>
void fillEmitter(const QeRnFillHeader& h, QeRnVisOutput& out)
{
    constexpr uint32_t values = Simple ? 6 : 12;
    constexpr uint32_t stride = Simple ? QE_RN_PFX_SIMPLE_VERTEX_STRIDE : QE_RN_PFX_ADVANCED_VERTEX_STRIDE;
    const uint32_t visible = out.visibleCount;
    uint8_t* indexAt = h.indexRegion->reserve(visible * QE_RN_PFX_INDEX_BYTES_PER_PARTICLE);
    // Tried only when the index space was granted, so a failure there does not use up vertex
    // memory.
    uint8_t* vertexAt = indexAt != nullptr ? h.vertexRegion->reserve(visible * kVerticesPerParticle * stride) : nullptr;
    if (indexAt == nullptr || vertexAt == nullptr) {
        qeSetErrno(QE_ENOMEM); // the block keeps its end record: the emitter is not drawn
        return;
    }
    QeRnParticleDrawRecord& d = out.draw;
    d.vertexStride = stride;
    d.vertexOffset = uint32_t(vertexAt - h.vertexRegion->memory);
    // Counted in 16-bit indices, not bytes: byte offset 192 is first index 96.
    d.firstIndex = uint32_t(indexAt - h.indexRegion->memory) / 2;
    const EmitterLook look = lookOf(out.desc, Simple);
    const bool local = (look.flags() & QE_RN_EMITTER_LOCAL_SPACE) != 0;
    QeMatrix4 toView;
    particleToView(&toView, out.world, out.view, local);
    const uint32_t particleStride = Simple ? QE_RN_SIMPLE_PARTICLE_BYTES : QE_RN_ADVANCED_PARTICLE_BYTES;
    const uint32_t mode = look.orientation();
    const bool velocityUp = mode == FACE_CAMERA_VELOCITY_UP || mode == FIXED_FACING_VELOCITY_UP;
    // Groups are built here as floats and packed afterwards in one call for the whole group.
    float vertices[kFillGroup * kVerticesPerParticle * values];
    uint16_t indices[kFillGroup * 6];
    const uint16_t* order = out.indices();
    for (uint32_t first = 0; first < visible; first += kFillGroup) {
        // The last group may be short: 20 particles make groups of 16 and 4.
        const uint32_t n = visible - first < kFillGroup ? visible - first : kFillGroup;
        for (uint32_t k = 0; k < n; ++k) {
            const ParticleView p = readParticle(particleBytes(out.blockBase, out.blockOffsets, order[first + k], particleStride), Simple);
            const QeVector4 centre = qeMatrixTransformPoint(toView, p.position);
            const QeVector4 velocity = qeMatrixTransformVector(toView, p.velocity);
            QeVector4 up, right;
            billboardAxes(look, toView, velocity, &up, &right);
            float sizeX, sizeY;
            sizeOf(look, p, &sizeX, &sizeY);
            // Stretch applies only when up follows the velocity, and only along that axis;
            // otherwise the billboard would lengthen in a direction unrelated to its motion.
            const float stretch = velocityUp ? 1.0f + qeVec3Length(velocity) * look.stretch() : 1.0f;
            float extra[6] = {};
            QeVector4 u, v, at = centre;
            if (Simple) {
                // U runs along up and V along right, so the first texture coordinate grows upwards
                // on the billboard.
                u = qeVec4Scale(up, sizeX * stretch);
                v = qeVec4Scale(right, sizeY);
            } else {
                const QeRnAdvancedEmitterDesc& a = *look.a;
                // Recovers the facing axis that billboardAxes used, as right, up and facing are
                // perpendicular unit vectors.
                const QeVector4 facing = qeVec3Cross(right, up);
                const QeVector4 rotatedUp = rotateAbout(up, facing, p.rotation);
                const QeVector4 rotatedRight = rotateAbout(right, facing, p.rotation);
                u = qeVec4Scale(rotatedUp, sizeX * stretch);
                v = qeVec4Scale(rotatedRight, sizeY);
                // The pivot is measured in half sizes along the rotated axes, so the billboard
                // turns about the particle's position rather than its own middle. A pivotX of 1
                // moves the middle by a full sizeX.
                at = qeVec4AddPoint(at, qeVec4Add(qeVec4Scale(rotatedUp, a.pivotX * sizeX), qeVec4Scale(rotatedRight, a.pivotY * sizeY)));
                float hsl[3];
                a.colour.evaluate(p.age, p.random, hsl);
                // The advanced vertex continues with random, age, red, green, blue and alpha, in
                // that order.
                extra[0] = p.random;
                extra[1] = p.age;
                hslToRgb(hsl, &extra[2]);
                const float d2 = qeVec3Dot(centre, centre);
                const float fadeRange = a.fadeEndSquared - a.fadeStartSquared;
                // Linear in squared distance: with squared limits 100 and 400, a squared distance
                // of 250 gives a fade of 0.5. An empty range means no fade and avoids the
                // division.
                const float fade = fadeRange > 0.0f ? std::min(1.0f, std::max(0.0f, (d2 - a.fadeStartSquared) / fadeRange)) : 0.0f;
                extra[5] = alphaOf(a, p) * (1.0f - fade);
            }
            writeCorners<values>(&vertices[k * kVerticesPerParticle * values], at, u, v, extra);
            // Vertex numbers start at zero for each emitter, because the vertex buffer is bound at
            // the emitter's own offset. Particle 18 owns vertices 72 to 75 and the triangles 72,
            // 73, 75 and 72, 75, 74, which share a diagonal.
            const uint16_t b = uint16_t(kVerticesPerParticle * (first + k));
            const uint16_t tri[6] = {b, uint16_t(b + 1), uint16_t(b + 3), b, uint16_t(b + 3), uint16_t(b + 2)};
            memcpy(&indices[k * 6], tri, sizeof(tri));
        }
        // Two bytes for each value, written without gaps, so the stride must equal twice the value
        // count: 12 bytes for 6 values, 24 for 12. Otherwise later groups would not line up with
        // earlier ones.
        qeFloatToHalfArray(vertexAt + first * kVerticesPerParticle * stride, 2, vertices, 4, n * kVerticesPerParticle * values);
        memcpy(indexAt + first * QE_RN_PFX_INDEX_BYTES_PER_PARTICLE, indices, n * QE_RN_PFX_INDEX_BYTES_PER_PARTICLE);
    }
    writeScbBlock(out, h);
}

template <bool Simple>
void fillJob(const QeJob* job)
{
    const QeRnFillHeader& h = *bindingAddress<const QeRnFillHeader>(job, 0);
    const QeRnFillEntry* entries = bindingAddress<const QeRnFillEntry>(job, 1);
    // Unlike the Vis, this carries on after a failed reservation, since a smaller emitter further
    // on may still fit.
    for (uint32_t i = 0; i < h.emitterCount; ++i)
        fillEmitter<Simple>(h, *entries[i].output);
}

} // namespace

// Claims a range by advancing a shared counter, so several jobs can reserve at once without a
// lock. A refused request leaves the counter alone. Sizes are not rounded, so callers must ask for
// sizes that keep the next range aligned.
uint8_t* QeRnParticleFrameBuffer::reserve(uint32_t bytes)
{
    if (memory == nullptr)
        return nullptr;
    std::atomic<uint32_t>& count = *counterAddress;
    uint32_t at = count.load(std::memory_order_relaxed);
    do {
        // The sum is taken in 64 bits: 0xFFFFFFF0 + 0x20 would wrap to 0x10 in 32 bits and pass
        // the test. A failed exchange reloads the counter, so the limit is checked again on every
        // try.
        if (uint64_t(at) + bytes > size)
            return nullptr;
    } while (!count.compare_exchange_weak(at, at + bytes, std::memory_order_relaxed));
    return memory + at;
}

// Room for one pair per particle, with the count rounded up to a multiple of four: 5 particles
// give 8 pairs, 64 bytes.
uint32_t qeRnVisWorkspaceBytes(uint32_t largest) { return uint32_t(sizeof(DepthIndex)) * ((largest + 3) & ~3u); }

// The template argument fixes the particle layout and descriptor type for the whole job, so the
// bound header and entries must be of the same kind.
void qeRnSimpleVisJob(const QeJob* job, void* workspace) { visJob<true>(job, workspace); }
void qeRnAdvancedVisJob(const QeJob* job, void* workspace) { visJob<false>(job, workspace); }
void qeRnSimpleFillJob(const QeJob* job, void*) { fillJob<true>(job); }
void qeRnAdvancedFillJob(const QeJob* job, void*) { fillJob<false>(job); }

} // namespace qevo
