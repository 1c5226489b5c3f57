// Located forms of the runtime's objects and the bounded reader every locate function uses.
// A located object holds pointers into its bytes; all counts and ranges were checked when it
// was located, so readers of these structures do not check again.
#pragma once
#include "platform/anim_network/AnNetwork.h"

#include <cstring>

namespace an {

// Reads little-endian words from a byte range; the first read past the end clears ok and every
// later read gives 0, so a parser can read a whole header and check ok once.
struct AnReader {
    const uint8_t* data;
    size_t size;
    size_t pos;
    bool ok;

    AnReader(const void* bytes, size_t length) : data(static_cast<const uint8_t*>(bytes)), size(length), pos(0), ok(true) {}
    bool has(size_t n) const { return ok && n <= size - pos; }
    uint32_t u32()
    {
        if (!has(4)) {
            ok = false;
            return 0;
        }
        uint32_t v = uint32_t(data[pos]) | uint32_t(data[pos + 1]) << 8 | uint32_t(data[pos + 2]) << 16 |
                     uint32_t(data[pos + 3]) << 24;
        pos += 4;
        return v;
    }
    float f32()
    {
        uint32_t bits = u32();
        float v;
        memcpy(&v, &bits, 4);
        return v;
    }
    // Skips n items of `itemSize` bytes, refusing counts whose byte size would overflow.
    const uint8_t* take(size_t n, size_t itemSize)
    {
        if (!ok || (itemSize != 0 && n > (size - pos) / itemSize)) {
            ok = false;
            return nullptr;
        }
        const uint8_t* p = data + pos;
        pos += n * itemSize;
        return p;
    }
};

bool anFinite(float v);

struct AnRig {
    uint32_t boneCount;
    const int32_t* parents;      // in the bytes
    const float* defaultPose;    // 7 floats a bone: translation, rotation
    const AnStringTable* names;  // bone names, id = bone index
};

struct AnState {
    uint32_t animation; // index into the animation set
    float rate;
    uint32_t loop;
};
struct AnParam {
    uint32_t kind; // 0 float, 1 vector
    float initial[3];
};
// kConditionEnd: the from state (a played-once state) has played its clip to the end.
enum : uint32_t { kConditionRequest = 0, kConditionFloat = 1, kConditionEnd = 2 };
enum : uint32_t { kCompareGreater = 0, kCompareLess = 1, kCompareGreaterEqual = 2, kCompareLessEqual = 3 };
struct AnTransition {
    int32_t from; // state index, -1 from any state
    uint32_t to;
    float blend;  // seconds
    uint32_t condition;
    uint32_t subject; // message id or parameter index; 0 for an end
    uint32_t mode;    // request: 1 on, 0 off; float: kCompare...; 0 for an end
    float value;
};

struct AnNetworkDef {
    uint32_t rigId;
    const AnRig* rig;
    uint32_t defaultState;
    uint32_t stateCount;
    uint32_t paramCount;
    uint32_t transitionCount;
    uint32_t animationCount;
    const AnState* states;
    const AnParam* params;
    const AnTransition* transitions;
    const uint32_t* animationIds;
    const AnAnimation** animations; // resolved through the handler; owned by this located form
    const AnStringTable* nodeNames;
    const AnStringTable* messageNames;
    const AnStringTable* eventNames;
    uint32_t nodeCount() const { return 2 + stateCount + paramCount; }
    uint32_t stateNode(uint32_t s) const { return 2 + s; }
    uint32_t paramNode(uint32_t p) const { return 2 + stateCount + p; }
};

struct AnClipEvent {
    float time;
    uint32_t userId;
    uint32_t nameId;
};
struct AnClipDurationEvent {
    float start;
    float length;
    uint32_t userId;
    uint32_t nameId;
};
struct AnTrack {
    const float* translation; // 3 floats a sample
    const float* rotation;    // 4 floats a sample
    uint32_t translationStep; // 0 for a constant track, 3 otherwise
    uint32_t rotationStep;    // 0 or 4
};
struct AnAnimation {
    uint32_t boneCount;
    uint32_t sampleCount;
    float sampleRate;
    float duration;
    bool hasRoot;
    AnTrack root;
    const AnTrack* tracks; // after this structure, in the same block
    uint32_t eventCount;
    const AnClipEvent* events;
    uint32_t durationCount;
    const AnClipDurationEvent* durations;
};

// Normalised lerp from a to b by w, the short way round; a when the result degenerates.
void anBlendRotation(const float a[4], const float b[4], float w, float out[4]);
// Samples a track at a fractional sample position (index, fraction); rotation nlerped.
void anSampleTrack(const AnTrack& track, uint32_t index, float fraction, float translation[3], float rotation[4]);
// Sample index and fraction of clip time t in [0, duration].
void anSamplePosition(const AnAnimation* animation, float t, uint32_t* index, float* fraction);

} // namespace an
