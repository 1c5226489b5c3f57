// Run-time sound objects: one playing (or ready) instance of a sound-object description, in a
// tree of the description's shape. A clip plays one sample on a virtual voice; a variety starts
// one child per start; a blend plays children chosen and cross-faded by a game parameter. The
// value a voice hears of each property is the sum of base + modifier over the clip and its
// ancestors; modifiers are rebuilt every frame (curves, mix groups, states) and cleared at the
// end of each update. Objects are made and destroyed only by the object manager; a description
// outlives its objects because a bank's objects are destroyed before the bank goes.
// Sound update thread only.
#pragma once
#include "architecture/high_level/sound/QeSoundManagers.h"
#include "architecture/high_level/sound/QeSoundVirtualVoice.h"
#include "architecture/high_level/sound/config/QeSoundMixGroups.h"
#include "base/core/containers/QeArray.h"

namespace qevo {

class QeSoundObjectManagerLocal;
class QeSoundSampleDescription;
class QeSoundClipDescription;
class QeSoundVarietyDescription;
class QeSoundBlendDescription;

enum QeSoundPlayState : int32_t { QE_SOUND_STOPPED = 0, QE_SOUND_PLAYING = 1 };

// The loop counter of an object whose stop was asked for: it must not repeat.
static const int8_t kSoundNoRepeat = -2;

enum class QeSoundObjectKind : uint8_t { Clip, Variety, Blend };

class QeSoundObject : public QeSoundObjectCommonProperties {
public:
    static const QeObjectTypeInfo typeInfo; // SndObject, parent SndCommonProps
    const QeObjectTypeInfo* getTypeInfo() const override;

    QeSoundObject(QeSoundObjectManagerLocal& manager, QeSoundObjectKind kind);
    ~QeSoundObject() override;
    QeSoundObject(const QeSoundObject&) = delete;
    QeSoundObject& operator=(const QeSoundObject&) = delete;

    // `initial` holds five modifiers, or is null for none. False when it does not start.
    virtual bool start(const float* initial) = 0;
    // Stops at the end of a fade of `seconds` to `target` dB; nothing repeats.
    virtual bool fadeAndStop(float seconds, float target) = 0;
    virtual bool stop() = 0;
    // One frame of a playing object; false when a step failed.
    virtual bool update() = 0;
    virtual void debugRender(uint32_t flags) { (void)flags; }
    virtual uint32_t childCount() const { return 0; }
    virtual QeSoundObject* child(uint32_t index) const { (void)index; return nullptr; }
    virtual bool addChild(QeSoundObject* object) { (void)object; return false; }
    // A child went to `state` (QeSoundPlayState).
    virtual void childStateChanged(QeSoundObject& child, int32_t state) { (void)child; (void)state; }

    // "[SoundObject <name>]" in one of ten rotating buffers.
    const char* debugName() const;
    bool isPlaying() const { return playState == QE_SOUND_PLAYING; }
    // Points the object at another description (a reused tree); mappings flag recomputed.
    void bind(QeSoundObjectDescription& description, const QeSoundObjectDescriptionHandle& handle);
    // The sum of base + modifier of this object and every ancestor.
    void sumProperties(float out[QE_SOUND_PROPERTY_COUNT]) const;
    // The listener for this and every descendant.
    void setListenerDeep(QeSoundListenerDescription* newListener);
    void setPositionDeep(const float where[4]);
    void setDistanceScaleDeep(float scale);
    void setBusesDeep(uint32_t buses);
    // Rolloff, distances (scaled), radius, directionality, doppler scale; 2 without a preset.
    QEerrno spatialValues(float out[6]) const;

    QeSoundObjectKind kind;
    QeSoundObject* parent; // null at the top
    QeSoundObjectDescription* description;
    QeSoundObjectDescriptionHandle descriptionHandle;
    int32_t playState; // QeSoundPlayState
    float position[4];
    float distanceScale;
    int8_t loopCounter; // repeats done, or kSoundNoRepeat
    QeSoundGameParameterSet* parameters; // the game object's, or null
    const void* instanceKey;             // the game object, for per-game-object caps
    QeSoundStateManager* states;
    mutable QeSoundListenerDescription* listener; // bound, or the description's kept at first use
    uint32_t enabledBuses;
    bool hasMappings;
    bool registered; // in the caps and the object registry

protected:
    // Base values from the description (random spread, limits) plus the state offsets.
    void prepareBaseProperties();
    // Curve outputs of the game parameters added to the modifiers.
    void applyMappings();
    // Live-tuned values (tuned - loaded) added to the modifiers.
    void applyLiveTuning();
    void clearModifiers();
    // The first part of every kind's start from stopped.
    void beginPlay(const float* initial);
    bool shouldRepeat() const;
    // Counts the repeat and starts again without initial modifiers; false when it does not.
    bool repeat();
    // Stopped for good: out of the caps and registry, listener cleared, parent told.
    void finish();
    // Playing: into the caps and registry, parent told.
    void becomePlaying();
    bool capsAllow();

    QeSoundObjectManagerLocal* manager;
};

class QeSoundClip : public QeSoundObject, public QeSoundVoiceClip {
public:
    static const QeObjectTypeInfo typeInfo; // SndClip, parent SndObject
    const QeObjectTypeInfo* getTypeInfo() const override;

    explicit QeSoundClip(QeSoundObjectManagerLocal& manager);
    ~QeSoundClip() override;

    bool start(const float* initial) override;
    bool fadeAndStop(float seconds, float target) override;
    bool stop() override;
    bool update() override;
    void debugRender(uint32_t flags) override;

    // The voice-user side.
    const char* getName() const override { return debugName(); }
    const char* getSampleName() const override;
    int32_t getVirtualMode() const override;
    void getSpatial(QeSoundVoiceSpatial& out) const override;

    // Writes the summed properties into the voice (or the shared null voice).
    void pushProperties();
    QeSoundVirtualVoice* getVoice() const { return voiceHandle.voice; }

    QeSoundVirtualVoiceHandle voiceHandle;

private:
    void releaseSampleUse();
    QeSoundSampleDescription* sample; // the sample whose use count this clip holds, or null
};

class QeSoundVariety : public QeSoundObject {
public:
    static const QeObjectTypeInfo typeInfo; // SndVariety, parent SndObject
    const QeObjectTypeInfo* getTypeInfo() const override;

    QeSoundVariety(QeSoundObjectManagerLocal& manager, QeIAllocPool& pool);

    bool start(const float* initial) override;
    bool fadeAndStop(float seconds, float target) override;
    bool stop() override;
    bool update() override;
    void debugRender(uint32_t flags) override;
    uint32_t childCount() const override { return children.size(); }
    QeSoundObject* child(uint32_t index) const override;
    bool addChild(QeSoundObject* object) override;
    void childStateChanged(QeSoundObject& child, int32_t state) override;

    QeArray<QeSoundObject*> children;
    int32_t selected; // -1 none

private:
    int32_t selectChild();
};

// One track's state: a (child, active) pair per track object and the objects visited last.
struct QeSoundBlendTrackState {
    QeSoundObject** children; // one per track object (null when no child has its id)
    uint8_t* active;
    uint32_t count;
    int16_t visited[3];
    uint32_t segment; // cached segment index
    float lastValue;  // the parameter value of the last evaluation, -1 at start
};

class QeSoundBlend : public QeSoundObject {
public:
    static const QeObjectTypeInfo typeInfo; // SndBlend, parent SndObject
    const QeObjectTypeInfo* getTypeInfo() const override;

    QeSoundBlend(QeSoundObjectManagerLocal& manager, QeIAllocPool& pool);
    ~QeSoundBlend() override;

    bool start(const float* initial) override;
    bool fadeAndStop(float seconds, float target) override;
    bool stop() override;
    bool update() override;
    void debugRender(uint32_t flags) override;
    uint32_t childCount() const override { return children.size(); }
    QeSoundObject* child(uint32_t index) const override;
    bool addChild(QeSoundObject* object) override;
    void childStateChanged(QeSoundObject& child, int32_t state) override;

    // The track states of the description's tracks; 12 out of memory.
    QEerrno buildTrackStates();
    // Runs every track with its parameter's normalised value; false when a parameter is missing.
    bool evaluateTracks();

    QeArray<QeSoundObject*> children;
    QeSoundBlendTrackState* tracks; // one per description track, from pool
    uint32_t trackCount;

private:
    void freeTrackStates();
    void runTrack(uint32_t trackIndex, float value);
    bool anyChildPlaying() const;
    QeIAllocPool* pool;
};

// Voice gain of an equal-power cross-fade position x in [0, 1]: 0 dB at 0, the noise floor at 1.
float qeSoundCrossFadeDecibels(float x);
// 10^(semitones / 39.86), clamped to [0.5, 2].
float qeSoundPitchRatio(float semitones);
// The device format of a sample (codec, channels); 0 when the device cannot play it.
int32_t qeSoundDeviceFormat(uint32_t codec, uint32_t channels);

} // namespace qevo
