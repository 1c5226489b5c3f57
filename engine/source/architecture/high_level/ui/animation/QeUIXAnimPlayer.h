// Element animation slots and the UI system's XAnim player list. A slot (`QeUIXAnimPlayer`) is a
// play head over one keyframe channel set: XAnim commands and controls set its time, target and
// direction, and the list samples every moving player once a frame into the slot's translation,
// rotation, scale and named tracks, where the element update walk reads them. Players live in
// the element's slot array; the list holds pointers in two dense arrays (playing and idle), each
// player knowing its index in the one it is on. Update thread only; nothing here locks.
#pragma once
#include "base/core/QeErrno.h"
#include "base/core/containers/QeArray.h"
#include "base/core/maths/QeVector.h"

#include <cstdint>

namespace qevo {

class QeIAllocPool;
struct QeUIKeyframeChannelSet;
struct QeUIKeyframeOutputs;

// One kind-4 channel of a slot's set, named after the instance constant it drives.
struct QeUINamedTrack {
    const char* name;  // the channel's name (owned by the channel set)
    const char* key;   // the name again, as hashed
    uint32_t hash;     // djb2 of the name
    float value[4];    // last sampled value
};

// An animation slot and its player (one per "anims" entry of an element's layout record).
struct QeUIXAnimPlayer {
    uint64_t assetId;                          // the animation asset the slot names
    const QeUIKeyframeChannelSet* keyframes;   // null while unbound (no such asset)
    int32_t listIndex;                         // place in the playing or idle array; -1 in neither
    QeUIKeyframeOutputs* outputs;              // where evaluation writes (UI allocator, with the slot)
    int32_t direction;                         // 1 forward, -1 backward, 0 stopped
    float speed;                               // eases towards the direction at 7.5 per second
    float time;                                // seconds
    float loopStart;
    float target;
    float lastEvaluated;                       // -1 forces an evaluation
    uint8_t changed;                           // the last frame's evaluation moved the outputs
    uint8_t idle;                              // listIndex refers to the idle array
    uint8_t loop;
    QeVector4 translation;                     // w 0
    QeVector4 rotation;                        // quaternion (x, y, z, w)
    QeVector4 scale;                           // w 0
    uint32_t namedTrackCount;                  // 0: the slot drives the element's transform
    QeUINamedTrack* namedTracks;               // UI allocator, with the slot
};

// Unbound, in no array, stopped, evaluation forced.
void qeUIInitAnimationSlot(QeUIXAnimPlayer* slot, uint64_t assetId);
// One frame of play-head movement (no evaluation); see QeUIXAnimPlayerList::start.
void qeUIXAnimAdvanceTime(QeUIXAnimPlayer& player, float dt);
// scale x rotation with the translation as row 3 (row vectors).
void qeUIXAnimPlayerTransform(const QeUIXAnimPlayer& player, QeMatrix4* out);

// Where an instance constant driven by a named track lives in a constant block.
enum class QeUIInstanceConstantType : uint8_t { packedColour = 0, scalar = 1, vector = 2, clampedVector = 3 };
struct QeUIInstanceConstant {
    uint32_t hash;                 // djb2 of the constant's name
    QeUIInstanceConstantType type;
    int32_t offset;                // bytes into the block; -1: not in the block
};
// Writes `value` at block + offset as the descriptor's type; an offset of -1 writes nothing.
void qeUIWriteInstanceConstant(const QeUIInstanceConstant& descriptor, void* block, const float value[4]);

// Finds the channel set of an animation asset id; null when there is none or it is no animation.
typedef const QeUIKeyframeChannelSet* (*QeUIFindAnimation)(void* context, uint64_t assetId);

class QeUIXAnimPlayerList {
public:
    static constexpr uint32_t kCapacity = 3000; // players in each array

    explicit QeUIXAnimPlayerList(QeIAllocPool& pool);
    QeUIXAnimPlayerList(const QeUIXAnimPlayerList&) = delete;
    QeUIXAnimPlayerList& operator=(const QeUIXAnimPlayerList&) = delete;
    // Reserves both arrays and registers the element colour record's constants; 12.
    QEerrno initialise();

    void setAnimationLookup(QeUIFindAnimation find, void* context);
    const QeUIKeyframeChannelSet* findAnimation(uint64_t assetId) const;

    // Binds the slot to its asset's channel set (time at the set's start, target at its end) and
    // enters it in the playing array when there is room. *drivesTransform: the set has no named
    // channels. 2 when the asset is missing (the slot stays unbound), 12 when out of memory
    // (nothing kept). `allocator` gives the output table and the named tracks.
    QEerrno bind(QeUIXAnimPlayer& slot, QeIAllocPool& allocator, bool* drivesTransform);
    // Takes the slot off its array and frees what bind allocated; the slot keeps its asset id.
    void release(QeUIXAnimPlayer& slot, QeIAllocPool& allocator);

    // Puts the player on the playing array (from the idle one; off both when full), forces an
    // evaluation and sets its direction towards the target; a forward speed is kept while the
    // direction turns backward (and the reverse), so the play head eases through zero.
    void start(QeUIXAnimPlayer& player);
    // Samples every playing player; a stopped player whose frame changed nothing moves to the idle
    // array.
    // The last non-zero sampling code (0).
    QEerrno advance(float dt);
    // Advances and evaluates one player; 0.
    static QEerrno sample(QeUIXAnimPlayer& player, float dt);

    uint32_t playingCount() const { return playing.size(); }
    uint32_t idleCount() const { return idle.size(); }
    QeUIXAnimPlayer* playingAt(uint32_t index) const { return playing[index]; }
    QeUIXAnimPlayer* idleAt(uint32_t index) const { return idle[index]; }

    // 12 when the table cannot grow.
    QEerrno addInstanceConstant(const char* name, QeUIInstanceConstantType type, int32_t offset);
    // The first descriptor with that name hash; null when none.
    const QeUIInstanceConstant* findInstanceConstant(uint32_t hash) const;
    // Every named track of the slots into the block; true when at least one value was written.
    bool applyNamedTracks(const QeUIXAnimPlayer* slots, uint32_t slotCount, void* block) const;

private:
    static bool isOn(const QeArray<QeUIXAnimPlayer*>& array, const QeUIXAnimPlayer& player);
    static void takeOff(QeArray<QeUIXAnimPlayer*>& array, QeUIXAnimPlayer& player);

    QeArray<QeUIXAnimPlayer*> playing; // at most kCapacity
    QeArray<QeUIXAnimPlayer*> idle;    // at most kCapacity
    QeArray<QeUIInstanceConstant> constants;
    QeUIFindAnimation findFunction = nullptr;
    void* findContext = nullptr;
};

} // namespace qevo
