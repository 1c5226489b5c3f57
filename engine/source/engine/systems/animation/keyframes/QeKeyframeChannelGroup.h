// Keyframe channel groups: one block of channel records of one interpolation kind, read from an
// animation packet's value package. Key times and values stay in the packet's data area (checked
// against its size when read), so that area must outlive the group. Read-only after loading;
// evaluation takes no lock and allocates nothing.
#pragma once
#include "base/core/QeErrno.h"

#include <cstdint>

namespace qevo {

struct QeValuePackage;
struct QeKeyframeBinding;
class QeKeyframeGroupEditor;

enum QeKeyframeGroupKind : uint32_t {
    QE_KEYFRAME_LINEAR_SCALAR = 0,
    QE_KEYFRAME_LINEAR_VECTOR = 1,
    QE_KEYFRAME_QUAT_SLERP = 2,
    QE_KEYFRAME_BEZIER_SCALAR = 3,
    QE_KEYFRAME_BEZIER_VECTOR = 4,
};

// Semantic kinds of channels (0 to 11); the first five have names.
const uint32_t QE_KEYFRAME_SEMANTIC_KINDS = 12;
const char* qeKeyframeSemanticKindName(uint32_t kind); // null for kinds without a name

// Values and weights of the output slots of one target row: 4 floats and 1 weight per slot,
// both arrays 128-byte aligned, owned by the block (keyframe pool).
struct QeKeyframeOutputBlock {
    uint32_t slotCount = 0;
    float* values = nullptr;
    float* weights = nullptr;

    QeKeyframeOutputBlock() = default;
    QeKeyframeOutputBlock(const QeKeyframeOutputBlock&) = delete;
    QeKeyframeOutputBlock& operator=(const QeKeyframeOutputBlock&) = delete;
    ~QeKeyframeOutputBlock() { release(); }
    QEerrno init(uint32_t slots); // zeroed; 12 when out of memory
    void release();
};

struct QeKeyframeChannelRecord {
    int32_t semantic;  // table index holding one reference
    uint32_t kind;     // semantic kind
    uint32_t component; // scalar groups: the slot component written
    uint32_t keyCount;
    const float* times;
    const float* values; // keyCount keys of the group's key size
};

struct QeKeyframeGroupHeader {
    uint32_t channelCount;
    QeKeyframeChannelRecord* records; // directly after the header
    float minTime;
    float maxTime;
};

class QeKeyframeChannelGroup {
public:
    virtual ~QeKeyframeChannelGroup();
    // A new empty editor of this group's key layout (keyframe pool); 12 when out of memory.
    virtual QEerrno createEditor(QeKeyframeGroupEditor** out) const;
    virtual QEerrno destroyEditor(QeKeyframeGroupEditor* editor) const;
    // Replaces the editor's rows by this group's channels and keys; 12 when out of memory.
    virtual QEerrno loadEditor(QeKeyframeGroupEditor& editor) const;
    // Replaces the block by the editor's baked rows (key data then lives in the block); 12 when
    // out of memory, the group unchanged; 22 for an editor of another kind.
    virtual QEerrno rebuildFromEditor(const QeKeyframeGroupEditor& editor);
    // Reads the group from the value set at `setOffset` of `package`; key data lies in `data`
    // (`dataSize` bytes). 12 when out of memory (nothing kept); a missing value gives 3 and a
    // channel whose keys lie outside the data gives 14 with that channel left without keys; the
    // read goes on and the last such code is the result.
    virtual QEerrno read(const QeValuePackage& package, uint32_t setOffset, const void* data, uint32_t dataSize);
    // Writes every bound channel at `time` into `out` (weights of driven slots become 1).
    virtual void evaluate(const QeKeyframeBinding* binding, float time, QeKeyframeOutputBlock& out) const = 0;
    virtual void getTimeRange(float* minTime, float* maxTime) const;
    virtual uint32_t channelCount() const;
    virtual int32_t channelSemantic(uint32_t channel) const; // table index (no reference taken)
    virtual uint32_t channelKind(uint32_t channel) const;
    // Frees the block without releasing its names.
    virtual void release();

    QeKeyframeGroupKind groupKind() const { return kind; }
    uint32_t keyFloats() const; // floats per key value
    const QeKeyframeChannelRecord* record(uint32_t channel) const;

    // A new group of that kind from the keyframe pool; null for an unknown kind (22 recorded) or
    // when out of memory (12). Destroy with qeKeyframeChannelGroupDestroy.
    static QeKeyframeChannelGroup* create(uint32_t kind);

protected:
    explicit QeKeyframeChannelGroup(QeKeyframeGroupKind k) : kind(k), block(nullptr), blockSize(0) {}
    void releaseNames();

    QeKeyframeGroupKind kind;
    QeKeyframeGroupHeader* block; // keyframe pool, alignment 16
    uint32_t blockSize;
};

void qeKeyframeChannelGroupDestroy(QeKeyframeChannelGroup* group);

class QeKeyframeLinearScalarGroup final : public QeKeyframeChannelGroup {
public:
    QeKeyframeLinearScalarGroup() : QeKeyframeChannelGroup(QE_KEYFRAME_LINEAR_SCALAR) {}
    void evaluate(const QeKeyframeBinding* binding, float time, QeKeyframeOutputBlock& out) const override;
};
class QeKeyframeLinearVectorGroup final : public QeKeyframeChannelGroup {
public:
    QeKeyframeLinearVectorGroup() : QeKeyframeChannelGroup(QE_KEYFRAME_LINEAR_VECTOR) {}
    void evaluate(const QeKeyframeBinding* binding, float time, QeKeyframeOutputBlock& out) const override;
};
class QeKeyframeQuatSlerpGroup final : public QeKeyframeChannelGroup {
public:
    QeKeyframeQuatSlerpGroup() : QeKeyframeChannelGroup(QE_KEYFRAME_QUAT_SLERP) {}
    void evaluate(const QeKeyframeBinding* binding, float time, QeKeyframeOutputBlock& out) const override;
};
class QeKeyframeBezierScalarGroup final : public QeKeyframeChannelGroup {
public:
    QeKeyframeBezierScalarGroup() : QeKeyframeChannelGroup(QE_KEYFRAME_BEZIER_SCALAR) {}
    void evaluate(const QeKeyframeBinding* binding, float time, QeKeyframeOutputBlock& out) const override;
};
class QeKeyframeBezierVectorGroup final : public QeKeyframeChannelGroup {
public:
    QeKeyframeBezierVectorGroup() : QeKeyframeChannelGroup(QE_KEYFRAME_BEZIER_VECTOR) {}
    void evaluate(const QeKeyframeBinding* binding, float time, QeKeyframeOutputBlock& out) const override;
};

// Span of `time` among n >= 2 ascending key times: *index of the span's first key and *fraction
// in [0, 1]. Before the first key: span 0, fraction 0; after the last: span n - 2, fraction 1.
void qeKeyframeFindSpan(const float* times, uint32_t n, float time, uint32_t* index, float* fraction);
// Real roots of c3 u^3 + c2 u^2 + c1 u + c0 (c3 not 0) into roots[3]; returns 1 to 3.
uint32_t qeKeyframeSolveCubic(float c0, float c1, float c2, float c3, float roots[3]);
// Cubic Bezier key segment evaluated at `time`: P0 = (t0, y0), P1 = (outTime, outValue) of the
// key, P2 = (inTime, inValue) of the next key, P3 = (t1, y1); `fraction` is the span fraction.
float qeKeyframeBezier(float t0, float y0, float outTime, float outValue, float inTime, float inValue, float t1,
                       float y1, float time, float fraction);

} // namespace qevo
