// Channel groups: reading, time ranges and the five interpolations. A channel without keys (or
// whose keys did not pass the checks) is skipped by evaluation.
#include "engine/systems/animation/keyframes/QeKeyframeChannelGroup.h"

#include "base/core/QeTrace.h"
#include "base/core/memory/QePoolNew.h"
#include "engine/systems/animation/keyframes/QeKeyframeBinding.h"
#include "engine/systems/animation/keyframes/QeKeyframeGroupEditor.h"
#include "engine/systems/animation/keyframes/QeKeyframePackageValues.h"
#include "engine/systems/animation/keyframes/QeKeyframeSemantic.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <new>

namespace qevo {

// Stores keyframe channels and evaluates them at a given time into an output block with four
// floats and one weight per slot. read and rebuildFromEditor replace the group's block, a header
// with its channel records; evaluate walks these records through forEachChannel, which takes the
// slot from a binding, finds the key span and leaves the blending to a lambda for the group's
// kind. Records filled by read point into the caller's data, which must therefore outlive their
// use. Names must be released before the block, because their indices are stored in it.
static const char* const kKindNames[5] = {"rotation_euler", "rotation_quaternion", "scale", "translation",
                                          "parameter"};

const char* qeKeyframeSemanticKindName(uint32_t kind) { return kind < 5 ? kKindNames[kind] : nullptr; }

QEerrno QeKeyframeOutputBlock::init(uint32_t slots)
{
    release();
    QeIAllocPool* pool = qeKeyframePool();
    if (pool == nullptr)
        return qeSetErrno(QE_ENOMEM);
    // At least one slot is allocated, so a block for 0 slots still gets valid pointers while
    // slotCount stays 0.
    uint32_t n = slots == 0 ? 1 : slots;
    // Each slot takes 16 bytes of values and 4 of weight: 10 slots need 160 and 40 bytes.
    values = static_cast<float*>(pool->allocate(16 * n, 128));
    weights = static_cast<float*>(pool->allocate(4 * n, 128));
    // Both pointers were null before the allocations, so release frees just the one that
    // succeeded.
    if (values == nullptr || weights == nullptr) {
        release();
        return qeSetErrno(QE_ENOMEM);
    }
    memset(values, 0, 16 * n);
    // A weight of 0 marks a slot that no channel has written; evaluation sets it to 1.
    memset(weights, 0, 4 * n);
    slotCount = slots;
    return QE_OK;
}

void QeKeyframeOutputBlock::release()
{
    QeIAllocPool* pool = qeKeyframePool();
    if (values != nullptr)
        pool->deallocate(values);
    if (weights != nullptr)
        pool->deallocate(weights);
    values = nullptr;
    weights = nullptr;
    slotCount = 0;
}

// Floats per key, indexed by group kind. A Bezier component takes 5, its value and two control
// points of value and time, so the four components of a Bezier vector take 20.
static const uint32_t kKeyFloats[5] = {1, 4, 4, 5, 20};

uint32_t QeKeyframeChannelGroup::keyFloats() const { return kKeyFloats[kind]; }

QeKeyframeChannelGroup::~QeKeyframeChannelGroup()
{
    releaseNames();
    QeKeyframeChannelGroup::release();
}

void QeKeyframeChannelGroup::releaseNames()
{
    if (block == nullptr)
        return;
    for (uint32_t i = 0; i < block->channelCount; ++i) {
        qeKeyframeSemanticRelease(block->records[i].semantic);
        // Reset so that a second call does not give the same reference back twice.
        block->records[i].semantic = -1;
    }
}

// Frees the block only. Callers run releaseNames first, or the name references would be lost with
// the records.
void QeKeyframeChannelGroup::release()
{
    if (block != nullptr)
        qeKeyframePool()->deallocate(block);
    block = nullptr;
    blockSize = 0;
}

void QeKeyframeChannelGroup::getTimeRange(float* minTime, float* maxTime) const
{
    *minTime = block != nullptr ? block->minTime : 0.0f;
    *maxTime = block != nullptr ? block->maxTime : 0.0f;
}

uint32_t QeKeyframeChannelGroup::channelCount() const { return block != nullptr ? block->channelCount : 0; }

const QeKeyframeChannelRecord* QeKeyframeChannelGroup::record(uint32_t channel) const
{
    return channel < channelCount() ? &block->records[channel] : nullptr;
}

int32_t QeKeyframeChannelGroup::channelSemantic(uint32_t channel) const
{
    const QeKeyframeChannelRecord* r = record(channel);
    return r != nullptr ? r->semantic : -1;
}

uint32_t QeKeyframeChannelGroup::channelKind(uint32_t channel) const
{
    const QeKeyframeChannelRecord* r = record(channel);
    // The fallback 0 is also a real kind, so it does not tell a caller that the channel is out of
    // range.
    return r != nullptr ? r->kind : 0;
}

// Checks that `count` floats at byte offset `offset` lie in the data and are float-aligned.
static bool floatsFit(const void* data, uint32_t dataSize, uint32_t offset, uint64_t count)
{
    // Tests the final address rather than the offset, since the data itself may start unaligned.
    // Null data fails even for 0 floats.
    if (data == nullptr || (reinterpret_cast<uintptr_t>(data) + offset) % alignof(float) != 0)
        return false;
    // Worked out in 64 bits, because a count of 0x40000000 times 4 would wrap to 0 in 32. Ten
    // floats at offset 16 need 56 data bytes.
    return uint64_t(offset) + count * 4u <= dataSize;
}

// An unreadable channel list or a failed allocation returns before the old block is touched. Later
// errors do not stop the reading: the last one is returned, and the group then holds whatever
// could be read.
QEerrno QeKeyframeChannelGroup::read(const QeValuePackage& package, uint32_t setOffset, const void* data,
                                     uint32_t dataSize)
{
    QeValueListBlock list;
    QEerrno err = qeKeyframeReadList(package, setOffset, "channels", &list);
    if (err != 0)
        return err;
    QEerrno last = QE_OK;
    float minTime = 0.0f, maxTime = 0.0f;
    if ((err = qeKeyframeReadFloat(package, setOffset, "mintime", &minTime)) != 0)
        last = err;
    if ((err = qeKeyframeReadFloat(package, setOffset, "maxtime", &maxTime)) != 0)
        last = err;

    // Summed in 64 bits and compared with the limit before it is narrowed for the allocation.
    uint64_t bytes = sizeof(QeKeyframeGroupHeader) + uint64_t(list.count) * sizeof(QeKeyframeChannelRecord);
    QeIAllocPool* pool = qeKeyframePool();
    void* memory = bytes <= 0xFFFFFFF0u && pool != nullptr ? pool->allocate(uint32_t(bytes), 16) : nullptr;
    if (memory == nullptr)
        return qeSetErrno(QE_ENOMEM);
    releaseNames();
    release();
    block = static_cast<QeKeyframeGroupHeader*>(memory);
    blockSize = uint32_t(bytes);
    block->channelCount = list.count;
    // The records follow the header directly in the same allocation, so freeing the block frees
    // both.
    block->records = reinterpret_cast<QeKeyframeChannelRecord*>(block + 1);
    block->minTime = minTime;
    block->maxTime = maxTime;

    bool scalar = kind == QE_KEYFRAME_LINEAR_SCALAR || kind == QE_KEYFRAME_BEZIER_SCALAR;
    for (uint32_t i = 0; i < list.count; ++i) {
        QeKeyframeChannelRecord& r = block->records[i];
        // Written before anything can skip the rest of the loop: a channel that fails below keeps
        // 0 keys and is passed over by evaluation.
        r = QeKeyframeChannelRecord{-1, 0, 0, 0, nullptr, nullptr};
        uint32_t channelSet = 0;
        if ((err = qeKeyframeListSet(list, i, &channelSet)) != 0) {
            last = err;
            continue;
        }
        const char* name = nullptr;
        if ((err = qeKeyframeReadText(package, channelSet, "name", &name)) != 0)
            last = err;
        if (name != nullptr) {
            r.semantic = qeKeyframeSemanticAcquire(name);
            // Selects which of the slot's four floats this channel writes; the vector and
            // quaternion kinds write all four.
            if (scalar)
                r.component = qeKeyframeNameComponent(name);
        }
        if ((err = qeKeyframeReadU32(package, channelSet, "semantic", &r.kind)) != 0)
            last = err;
        uint32_t keyCount = 0, keyOffset = 0, timesOffset = 0;
        QEerrno keyErr = QE_OK;
        if ((err = qeKeyframeReadU32(package, channelSet, "keycount", &keyCount)) != 0)
            keyErr = err;
        if ((err = qeKeyframeReadU32(package, channelSet, "keyptr", &keyOffset)) != 0)
            keyErr = err;
        if ((err = qeKeyframeReadU32(package, channelSet, "timesptr", &timesOffset)) != 0)
            keyErr = err;
        // All three numbers are needed to find the keys. Without them the channel keeps its name
        // and kind but gets no keys.
        if (keyErr != 0) {
            last = keyErr;
            continue;
        }
        // Both arrays are checked before a pointer is stored. Ten Bezier vector keys need 10 times
        // (40 bytes) and 200 value floats (800 bytes).
        if (!floatsFit(data, dataSize, timesOffset, keyCount) ||
            !floatsFit(data, dataSize, keyOffset, uint64_t(keyCount) * keyFloats())) {
            qeTraceChannel("ANIM", "keyframe channel %u: %u keys outside the %u data bytes\n", i, keyCount, dataSize);
            last = qeSetErrno(QE_EFAULT);
            continue;
        }
        const uint8_t* base = static_cast<const uint8_t*>(data);
        // Count and pointers are set together, so a record with keys has both its arrays.
        r.keyCount = keyCount;
        r.times = reinterpret_cast<const float*>(base + timesOffset);
        r.values = reinterpret_cast<const float*>(base + keyOffset);
    }
    return last;
}

QEerrno QeKeyframeChannelGroup::createEditor(QeKeyframeGroupEditor** out) const
{
    QeIAllocPool* pool = qeKeyframePool();
    // The editor is told the size of one key in bytes, for example 16 for a quaternion.
    QeKeyframeGroupEditor* editor =
        pool != nullptr ? qeNewFromPool<QeKeyframeGroupEditor>(pool, *pool, kind, 4 * keyFloats()) : nullptr;
    if (editor == nullptr)
        return qeSetErrno(QE_ENOMEM);
    *out = editor;
    return QE_OK;
}

QEerrno QeKeyframeChannelGroup::destroyEditor(QeKeyframeGroupEditor* editor) const
{
    qeDeleteFromPool(qeKeyframePool(), editor);
    return QE_OK;
}

// Copies every channel into the editor, replacing its content. Rows and key counts are set before
// the keys that go into them, and running out of memory for keys leaves the editor empty.
QEerrno QeKeyframeChannelGroup::loadEditor(QeKeyframeGroupEditor& editor) const
{
    editor.clear();
    uint32_t n = channelCount();
    if (editor.setRowCount(n) != QE_OK)
        return QE_ENOMEM;
    for (uint32_t c = 0; c < n; ++c) {
        const QeKeyframeChannelRecord& r = block->records[c];
        editor.setRowSemantic(c, r.semantic);
        editor.setRowKind(c, r.kind);
        if (editor.setKeyCount(c, r.keyCount) != QE_OK) {
            editor.clear();
            return qeSetErrno(QE_ENOMEM);
        }
        uint32_t bytes = 4 * keyFloats();
        for (uint32_t k = 0; k < r.keyCount; ++k) {
            // The source advances in floats while the size is in bytes: key 3 of a quaternion
            // channel starts at float 12 and is 16 bytes long.
            editor.setKeyValue(c, k, r.values + k * keyFloats(), bytes);
            editor.setKeyTime(c, k, r.times[k]);
        }
    }
    return QE_OK;
}

QEerrno QeKeyframeChannelGroup::rebuildFromEditor(const QeKeyframeGroupEditor& editor)
{
    // Evaluation derives the key layout from the group's kind, so keys baked for another kind
    // would be misread.
    if (editor.groupKind() != uint32_t(kind))
        return qeSetErrno(QE_EINVAL);
    uint32_t bytes = editor.bakedSize();
    void* memory = qeKeyframePool()->allocate(bytes, editor.blockAlignment());
    if (memory == nullptr)
        return qeSetErrno(QE_ENOMEM);
    // Baked while the old block still exists, so a name used by both blocks keeps a reference
    // throughout.
    editor.bake(memory);
    releaseNames(); // the baked records hold their own references
    release();
    block = static_cast<QeKeyframeGroupHeader*>(memory);
    blockSize = bytes;
    return QE_OK;
}

// The size table, the range check, the switch and kKeyFloats all depend on the order of the kinds
// and must change together when a kind is added.
QeKeyframeChannelGroup* QeKeyframeChannelGroup::create(uint32_t kind)
{
    static const uint32_t sizes[5] = {sizeof(QeKeyframeLinearScalarGroup), sizeof(QeKeyframeLinearVectorGroup),
                                      sizeof(QeKeyframeQuatSlerpGroup), sizeof(QeKeyframeBezierScalarGroup),
                                      sizeof(QeKeyframeBezierVectorGroup)};
    if (kind > QE_KEYFRAME_BEZIER_VECTOR) {
        qeSetErrno(QE_EINVAL);
        return nullptr;
    }
    QeIAllocPool* pool = qeKeyframePool();
    void* place = pool != nullptr ? pool->allocate(sizes[kind], 16) : nullptr;
    if (place == nullptr) {
        qeSetErrno(QE_ENOMEM);
        return nullptr;
    }
    switch (kind) {
    case QE_KEYFRAME_LINEAR_SCALAR: return new (place) QeKeyframeLinearScalarGroup();
    case QE_KEYFRAME_LINEAR_VECTOR: return new (place) QeKeyframeLinearVectorGroup();
    case QE_KEYFRAME_QUAT_SLERP: return new (place) QeKeyframeQuatSlerpGroup();
    case QE_KEYFRAME_BEZIER_SCALAR: return new (place) QeKeyframeBezierScalarGroup();
    // After the range check, only the Bezier vector kind is left for this case.
    default: return new (place) QeKeyframeBezierVectorGroup();
    }
}

void qeKeyframeChannelGroupDestroy(QeKeyframeChannelGroup* group)
{
    qeDeleteFromPool(qeKeyframePool(), group);
}

static const uint32_t kLinearSpanKeys = 8;

// Needs at least two keys with times in ascending order; forEachChannel does not call it for a
// single key. The result satisfies times[lo] < time <= times[lo + 1] inside the range, and beyond
// either end the fraction is clamped to the nearest key.
void qeKeyframeFindSpan(const float* times, uint32_t n, float time, uint32_t* index, float* fraction)
{
    // hi ends as the first key from 1 on that the time is not after (a NaN time is after none),
    // else the last. Short channels walk to it, which predicts well; long ones halve the range
    // with one comparison a step, which the compiler makes a conditional move.
    uint32_t lo = 0;
    uint32_t hi = n - 1;
    if (n <= kLinearSpanKeys) {
        hi = 1;
        // With times 0, 1, 3 and time 2, hi stops at 2 and lo becomes 1, which gives the fraction
        // (2 - 1) / 2 = 0.5.
        while (hi < n - 1 && time > times[hi])
            ++hi;
        lo = hi - 1;
    }
    // Skipped after the short walk, which leaves hi just above lo. For 10 keys and a time between
    // keys 6 and 7, the range goes from 0-9 to 4-9, 6-9 and 6-7.
    while (hi - lo != 1) {
        const uint32_t mid = lo + (hi - lo) / 2;
        const bool after = time > times[mid];
        lo = after ? mid : lo;
        hi = after ? hi : mid;
    }
    float span = times[hi] - times[lo];
    // Two keys at the same time have no span to divide by, so the value steps from the first to
    // the second at that time.
    float f = span > 0.0f ? (time - times[lo]) / span : (time >= times[hi] ? 1.0f : 0.0f);
    // Written as a negated test so that a NaN fraction also becomes 0.
    if (!(f > 0.0f))
        f = 0.0f;
    else if (f > 1.0f)
        f = 1.0f;
    *index = lo;
    *fraction = f;
}

// The slot a channel drives, or -1.
static int32_t slotOf(const QeKeyframeBinding* binding, uint32_t channel, const QeKeyframeOutputBlock& out)
{
    if (binding == nullptr || channel >= binding->count)
        return -1;
    int32_t s = binding->slots[channel];
    // The output block may have fewer slots than the row the binding was made for; such channels
    // are skipped instead of writing past its end.
    return s >= 0 && uint32_t(s) < out.slotCount ? s : -1;
}

// Shared walk: for each bound channel with keys, marks its slot and hands the span to `write`.
template <class Write>
static void forEachChannel(const QeKeyframeGroupHeader* block, const QeKeyframeBinding* binding, float time,
                           QeKeyframeOutputBlock& out, Write write)
{
    if (block == nullptr)
        return;
    for (uint32_t c = 0; c < block->channelCount; ++c) {
        const QeKeyframeChannelRecord& r = block->records[c];
        int32_t s = slotOf(binding, c, out);
        if (s < 0 || r.keyCount == 0)
            continue;
        // Set only for channels that go on to write, so an unbound or keyless channel leaves its
        // slot's weight alone.
        out.weights[s] = 1.0f;
        uint32_t span = 0;
        float f = 0.0f;
        // A single key leaves span and fraction at 0, and the lambdas then avoid reading a
        // following key.
        if (r.keyCount >= 2)
            qeKeyframeFindSpan(r.times, r.keyCount, time, &span, &f);
        write(r, out.values + 4 * s, span, f, time);
    }
}

void QeKeyframeLinearScalarGroup::evaluate(const QeKeyframeBinding* binding, float time,
                                           QeKeyframeOutputBlock& out) const
{
    forEachChannel(block, binding, time, out,
                   [](const QeKeyframeChannelRecord& r, float* slot, uint32_t i, float f, float) {
                       if (r.keyCount == 1)
                           slot[r.component & 3] = r.values[0];
                       else
                           slot[r.component & 3] = (1.0f - f) * r.values[i] + f * r.values[i + 1];
                   });
}

void QeKeyframeLinearVectorGroup::evaluate(const QeKeyframeBinding* binding, float time,
                                           QeKeyframeOutputBlock& out) const
{
    forEachChannel(block, binding, time, out,
                   [](const QeKeyframeChannelRecord& r, float* slot, uint32_t i, float f, float) {
                       const float* a = r.values + 4 * i;
                       // a[k + 4] is the same component of the next key, which does not exist when
                       // there is only one.
                       for (uint32_t k = 0; k < 4; ++k)
                           slot[k] = r.keyCount == 1 ? a[k] : (1.0f - f) * a[k] + f * a[k + 4];
                   });
}

// The odd polynomial for sin used by the blend, so results match the data tools.
static float polySin(float y)
{
    // The series y - y^3/6 + y^5/120 - y^7/5040 with slightly adjusted coefficients; for y = 1 it
    // gives about 0.84147.
    float y2 = y * y;
    return y - y * y2 * 0.16666657f + y * y2 * y2 * 0.008332208f - y * y2 * y2 * y2 * 0.00019516895f;
}

void QeKeyframeQuatSlerpGroup::evaluate(const QeKeyframeBinding* binding, float time,
                                        QeKeyframeOutputBlock& out) const
{
    forEachChannel(block, binding, time, out,
                   [](const QeKeyframeChannelRecord& r, float* slot, uint32_t i, float f, float) {
                       const float* q0 = r.values + 4 * i;
                       if (r.keyCount == 1) {
                           memcpy(slot, q0, 16);
                           return;
                       }
                       const float* q1 = q0 + 4;
                       float d = q0[0] * q1[0] + q0[1] * q1[1] + q0[2] * q1[2] + q0[3] * q1[3];
                       float a = 1.0f - f, b = f;
                       // For nearly equal keys the sine of the angle approaches 0 and would be a
                       // poor divisor, so the linear weights are kept. At a right angle and f =
                       // 0.5, both weights become about 0.7071.
                       if (d < 0.999f) {
                           // Rounding can push the dot product just below -1, where acosf returns
                           // NaN. The upper end needs no clamp because of the test above.
                           float theta = acosf(d < -1.0f ? -1.0f : d);
                           float s = polySin(theta);
                           a = polySin((1.0f - f) * theta) / s;
                           b = polySin(f * theta) / s;
                       }
                       for (uint32_t k = 0; k < 4; ++k)
                           slot[k] = a * q0[k] + b * q1[k];
                   });
}

static float cbrtSigned(float v) { return v < 0.0f ? -cbrtf(-v) : cbrtf(v); }

// Finds the real roots of c0 + c1 u + c2 u^2 + c3 u^3. c3 must not be 0, as everything is divided
// by it. The roots come in no fixed order and may lie outside 0 to 1, so the caller has to choose.
uint32_t qeKeyframeSolveCubic(float c0, float c1, float c2, float c3, float roots[3])
{
    const float eps = 0.0005f;
    float a2 = c2 / c3, a1 = c1 / c3, a0 = c0 / c3;
    // Substituting u = x - a2 / 3 removes the square term and leaves x^3 + 3 p3 x + 2 q2 = 0. The
    // sign of d then tells how many real roots there are.
    float q2 = (2.0f / 27.0f * a2 * a2 * a2 - a2 * a1 / 3.0f + a0) / 2.0f;
    float p3 = (a1 - a2 * a2 / 3.0f) / 3.0f;
    float d = q2 * q2 + p3 * p3 * p3;
    uint32_t n;
    if (fabsf(d) < eps) {
        if (fabsf(q2) < eps) {
            roots[0] = 0.0f;
            n = 1;
        } else {
            // A double root: q2 = -1 and p3 = -1 give m = 1 and the roots 2 and -1, as in (x -
            // 2)(x + 1)^2.
            float m = cbrtSigned(-q2);
            roots[0] = 2.0f * m;
            roots[1] = -m;
            n = 2;
        }
    } else if (d < 0.0f) {
        // Three real roots, found by trigonometry. For u^3 - 6u^2 + 11u - 6, q2 is 0 and p3 is
        // -1/3, so phi is 30 degrees and x is 1, 0 and -1; the shift by 2 below makes them 3, 2
        // and 1.
        float phi = acosf(-q2 / sqrtf(-p3 * p3 * p3)) / 3.0f;
        float r = 2.0f * sqrtf(-p3);
        const float third = 3.14159265358979f / 3.0f;
        roots[0] = r * cosf(phi);
        roots[1] = -r * cosf(phi + third);
        roots[2] = -r * cosf(phi - third);
        n = 3;
    } else {
        float sd = sqrtf(d);
        // One real root. x^3 + 3x - 4 has q2 = -2, p3 = 1 and d = 5, so this is about 1.618 -
        // 0.618 = 1.
        roots[0] = cbrtSigned(sd - q2) - cbrtSigned(sd + q2);
        n = 1;
    }
    // Undoes the substitution, turning each x back into u.
    for (uint32_t i = 0; i < n; ++i)
        roots[i] -= a2 / 3.0f;
    return n;
}

// Time and value are both cubics of a curve parameter u. The time cubic is solved for the u that
// reaches `time`, and the value cubic is then evaluated there.
float qeKeyframeBezier(float t0, float y0, float outTime, float outValue, float inTime, float inValue, float t1,
                       float y1, float time, float fraction)
{
    float c1 = 3.0f * (outTime - t0);
    float c2 = 3.0f * (inTime - 2.0f * outTime + t0);
    float c3 = (t1 - t0) - c2 - c1;
    // Subtracting the wanted time here makes the solution a root of the polynomial.
    float c0 = t0 - time;
    float a = 3.0f * (outValue - y0);
    float b = 3.0f * (inValue - outValue) - a;
    float c = (y1 - y0) - b - a;
    float u;
    // With control times at thirds, such as 0, 1, 2, 3, c2 and c3 are 0 and u equals the fraction,
    // where the solver would divide by 0. Fractions 0 and 1, which include clamped times, go
    // straight to the end values.
    if ((fabsf(c3) < 0.0005f && fabsf(c2 / 3.0f) < 0.0005f) || fraction == 0.0f || fraction == 1.0f) {
        u = fraction;
    } else {
        float roots[3];
        uint32_t n = qeKeyframeSolveCubic(c0, c1, c2, c3, roots);
        // Stays at the segment's end when no root lies within 0 to 1; if several do, the last one
        // found is used.
        u = 1.0f;
        for (uint32_t i = 0; i < n; ++i) {
            if (roots[i] >= 0.0f && roots[i] <= 1.0f)
                u = roots[i];
        }
    }
    return ((c * u + b) * u + a) * u + y0;
}

// One Bezier component: keys of `stride` floats, this component's 5 floats at `at` within each.
static float bezierComponent(const QeKeyframeChannelRecord& r, uint32_t stride, uint32_t at, uint32_t i, float f,
                             float time)
{
    // For a vector key of 20 floats, component 2 of key 3 starts at float 20 * 3 + 10 = 70.
    const float* k0 = r.values + stride * i + at;
    if (r.keyCount == 1)
        return k0[0];
    // The segment uses the left key's out-controls and the right key's in-controls; the other two
    // belong to the neighbouring segments.
    const float* k1 = k0 + stride;
    // key: value, in-control value, in-control time, out-control value, out-control time
    return qeKeyframeBezier(r.times[i], k0[0], k0[4], k0[3], k1[2], k1[1], r.times[i + 1], k1[0], time, f);
}

void QeKeyframeBezierScalarGroup::evaluate(const QeKeyframeBinding* binding, float time,
                                           QeKeyframeOutputBlock& out) const
{
    forEachChannel(block, binding, time, out,
                   [](const QeKeyframeChannelRecord& r, float* slot, uint32_t i, float f, float t) {
                       slot[r.component & 3] = bezierComponent(r, 5, 0, i, f, t);
                   });
}

void QeKeyframeBezierVectorGroup::evaluate(const QeKeyframeBinding* binding, float time,
                                           QeKeyframeOutputBlock& out) const
{
    forEachChannel(block, binding, time, out,
                   [](const QeKeyframeChannelRecord& r, float* slot, uint32_t i, float f, float t) {
                       // Each component has its own control times, so the curve is solved four
                       // times and u can differ between components.
                       for (uint32_t k = 0; k < 4; ++k)
                           slot[k] = bezierComponent(r, 20, 5 * k, i, f, t);
                   });
}

} // namespace qevo
