// The sound system with its real managers, a fixed clock and a recording voice scheduler: every
// voice a clip asks for is recorded and handed out, and a test ends one to stand for the end of
// its sample. The configuration and bank are small documents written here; sample assets are
// 100 silent bytes each.
#pragma once
#include "../QeSoundRig.h"
#include "../documents/QeSoundDocFixtures.h"

#include "architecture/high_level/sound/QeSoundGameObject.h"
#include "architecture/high_level/sound/QeSoundManagers.h"
#include "architecture/high_level/sound/QeSoundVirtualVoice.h"
#include "architecture/high_level/sound/descriptions/QeSoundSampleAsset.h"
#include "architecture/high_level/sound/runtime/QeSoundObject.h"

#include <deque>
#include <string>
#include <vector>

namespace qetest {

struct QeVoiceStart {
    qevo::QeSoundVoiceClip* clip;
    int32_t format;
    uint32_t flags;
    int32_t priority;
    uint32_t routing;
    qevo::QeSoundVirtualVoice* voice;
};

class QeRecordingVoices : public qevo::QeSoundVoiceScheduler {
public:
    ~QeRecordingVoices() override;
    void startVoice(qevo::QeSoundVirtualVoiceHandle& handle, const void* data, uint32_t byteCount, int32_t format,
                    uint32_t flags, int32_t priority, qevo::QeSoundVoiceClip* clip, uint32_t routing) override;

    std::deque<qevo::QeSoundVirtualVoice> voices;
    std::vector<QeVoiceStart> starts;
    bool refuse = false;
    static QeRecordingVoices* current;
};

// What one object of the test bank is.
struct QeTestObject {
    std::string kind = "SoundClip"; // or "Variety"
    uint32_t id = 0;
    float volume = -3.0f;
    float pitch = 0.0f;
    bool pitchFollowsRpm = false;  // pitch mapped to parameter 0x21 through the line curve
    int loopCount = 0;
    std::string globalCap;         // "" none, else "limit behaviour"
    uint32_t mixGroup = 1;         // 1 root, 2 parent (-3 dB), 3 child (-6 dB) of 2
    std::string sample = "0x1111"; // clips
    bool looping = false;          // clips: isSampleLooping
    std::string tracks;            // blends: the whole "BlendTrackList" element
    std::string selection;         // varieties: mode, weights and children below
    std::vector<uint32_t> weights;
    std::vector<QeTestObject> children;
};

// Game parameters 0x20 "speed" [0, 200] and 0x21 "rpm" [0, 1]; curve 0x10 the line y = x;
// listener 1 (2D), preset 1 (minimum-distance ratio 0.2); mix groups 1 "root" 0 dB, 2 "parent"
// -3 dB with child 3 "child" -6 dB; state group 0x30 with states 1 "a" and 2 "b".
std::string qeRuntimeConfigText();
// The objects, an event "play_<id>" for each top-level object (playing it), the extra events
// (whole <Event> elements) and, when given, object states of state 1 and 2 for object stateObject.
std::string qeRuntimeBankText(const std::vector<QeTestObject>& objects, const std::string& extraEvents,
                              uint32_t stateObject = 0, float stateAVolume = 0.0f, float stateBVolume = 0.0f);
std::string qeRuntimeEvent(const char* name, const std::string& actions, int count);
// One object element (with its children).
std::string qeRuntimeObjectText(const QeTestObject& object);

class QeSoundRuntimeRig {
public:
    // Without recordVoices the system's own voice scheduler plays on the null device.
    explicit QeSoundRuntimeRig(bool recordVoices = true);
    ~QeSoundRuntimeRig();

    // Starts the system and loads the configuration and the bank; false on any failure.
    bool start(const std::string& bank);
    // Advances the clock by dt seconds and runs one system frame.
    void frame(double dt);
    qevo::QeSoundEventDescriptionHandle event(const char* name);
    // A new game object (owned by the rig).
    qevo::QeSoundGameObject& gameObject();
    // Posts the event named on the game object; the result of playEvent.
    bool post(qevo::QeSoundGameObject& on, const char* name);
    // Ends voice `index` of the recorded starts, as the end of its sample would.
    void endVoice(size_t index);
    // The run-time clip that owns a recorded voice.
    qevo::QeSoundClip& clipOf(size_t index);
    uint32_t clipId(size_t index);
    QeRecordingVoices& voices() { return *QeRecordingVoices::current; }
    static double now;

    // Members in this order: the system (rig) goes first, then what it pointed at.
    struct Installer {
        explicit Installer(bool recordVoices);
        ~Installer();
    } installer;
    class Samples : public qevo::QeSoundSampleSource {
    public:
        qevo::QEerrno findSample(uint64_t guid, qevo::QeSoundSampleAsset** asset, uint32_t* byteCount) override;
        uint8_t bytes[100] = {};
        qevo::QeSoundSampleAsset assets[3];
    } samples;
    std::deque<qevo::QeSoundGameObjectRef> emitters;
    QeSoundRig rig;
};

} // namespace qetest
