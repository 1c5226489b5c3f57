// One whole sound frame (soundSystemUpdate) with 500 playing clips: 20 clip descriptions, one in
// each of 20 mix groups (ten chains of two), each played on 25 game objects, every clip's pitch
// and every mix group's volume mapped through a curve onto a game parameter that changes every
// frame, and one state group fading between two states that offset all 20 descriptions. 512
// virtual voices share 192 channels. Against a plain loop making the alSourcef (gain, pitch) and
// alSource3f (position) calls on the 192 sources the voices use. Both on OpenAL Soft's null
// output. Goal: at most 3 times the plain loop.
#include <benchmark/benchmark.h>

#include <AL/al.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "architecture/high_level/sound/QeSoundGameObject.h"
#include "QeBenchSoundSources.h"
#include "architecture/high_level/sound/QeSoundManagers.h"
#include "architecture/high_level/sound/QeSoundSettings.h"
#include "architecture/high_level/sound/QeSoundSystem.h"
#include "architecture/high_level/sound/descriptions/QeSoundSampleAsset.h"
#include "architecture/high_level/sound/documents/QeSoundSampleSource.h"
#include "architecture/high_level/sound/internal/win/QeSoundDevice.h"
#include "base/core/memory/QeMemorySystem.h"
#include "base/core/streams/QeMemoryStream.h"

using namespace qevo;

namespace {

// Builds a whole sound scene from generated XML, then times either its update or a bare loop over
// its sources. configText writes the curve, parameter, mix groups and states that bankText refers
// to by id, so the configuration is loaded first. SoundScene starts the sound system, loads both
// documents, creates 500 game objects that each play one event, and starts the state fade; ok
// tells whether the checked steps worked, and both benchmarks skip when it is false. The ids in
// the constants are also spelled out inside the XML strings, so a change must be made in both
// places.
const uint32_t kChannels = 192;
const uint32_t kVoices = 512;
// Counts the mix groups and also the clips, events and object states, which go one to a group. It
// has to be even, because configText builds the groups in pairs.
const uint32_t kGroups = 20;
const uint32_t kEmittersPerClip = 25;
const uint32_t kSampleBytes = 44100; // a second of 22050 Hz mono PCM
const uint64_t kSampleGuid = 0x5A5A;
const uint32_t kParameter = 0x20;
const uint32_t kStateGroup = 0x30;

std::string property(const char* name, const std::string& value, const std::string& mapping = "")
{
    if (mapping.empty())
        return "<Property name=\"" + std::string(name) + "\" value=\"" + value + "\"/>";
    return "<Property name=\"" + std::string(name) + "\" value=\"" + value + "\">" + mapping + "</Property>";
}

// Ties a property to game parameter 0x20 through curve 0x10; configText defines both under these
// ids.
const std::string kMapping = "<GameParameterMappingList count=\"1\"><GameParameterMapping><GameParameter id=\"0x20\"/>"
                             "<Curve id=\"0x10\"/></GameParameterMapping></GameParameterMappingList>";

std::string header(const char* root)
{
    return std::string("<") + root + " fileFormatMajorVersion=\"14\" fileFormatMinorVersion=\"1\" toolVersion=\"bench\" name=\"bench\">";
}

// children is the finished XML of the nested groups, and childCount must say how many of them
// stand directly in it. Each group's volume carries the mapping, so a clip in an inner group has
// two mapped volumes above it.
std::string mixGroup(uint32_t id, const std::string& children, uint32_t childCount)
{
    return "<MixGroup id=\"" + std::to_string(id) + "\" name=\"g\">" + property("volume", "-1", kMapping) +
           property("treble", "0") + property("pitch", "0") + property("lfe", "0") + property("send", "0") +
           "<Children count=\"" + std::to_string(childCount) + "\">" + children + "</Children></MixGroup>";
}

std::string configText()
{
    std::string groups;
    // Each round makes an outer group with one inner group: chain 3 gives 106 holding 107. The ten
    // rounds cover ids 100 to 119, the ones the clips name, so even clips sit in outer groups and
    // odd ones in inner groups.
    for (uint32_t chain = 0; chain < kGroups / 2; ++chain)
        groups += mixGroup(100 + 2 * chain, mixGroup(101 + 2 * chain, "", 0), 1);
    // In the mix group list, count is the 10 outer groups and countTotal all 20. The two states
    // are declared with no object states here; the bank brings those.
    return header("SoundConfig") +
           "<CurveList count=\"1\"><Curve id=\"0x10\" name=\"c\" count=\"3\">"
           "<Point h1x=\"0\" h1y=\"0\" h2x=\"0.2\" h2y=\"0.1\" x=\"0\" y=\"0\"/>"
           "<Point h1x=\"-0.2\" h1y=\"0.3\" h2x=\"0.2\" h2y=\"0.6\" x=\"0.5\" y=\"0.5\"/>"
           "<Point h1x=\"-0.2\" h1y=\"0.9\" h2x=\"0\" h2y=\"0\" x=\"1\" y=\"1\"/></Curve></CurveList>"
           "<BusList count=\"0\"/>"
           "<ListenerList count=\"1\"><Listener id=\"1\" name=\"l\">" + property("is3D", "true") +
           property("directionality", "0.5") + property("direction", "0") + "</Listener></ListenerList>"
           "<SpatialPresetList count=\"1\"><SpatialPreset id=\"1\" name=\"p\">" + property("rolloff", "1") +
           property("minDistance", "0.05") + property("maxDistance", "5") + property("radius", "0.02") +
           property("directionality", "0") + property("velocity", "1") + "</SpatialPreset></SpatialPresetList>"
           "<GameParameterList count=\"1\"><GameParameter id=\"0x20\" name=\"x\">" + property("default", "0") +
           property("minimum", "0") + property("maximum", "1") + "</GameParameter></GameParameterList>"
           "<MixGroupList count=\"" + std::to_string(kGroups / 2) + "\" countTotal=\"" + std::to_string(kGroups) + "\">" +
           groups + "</MixGroupList>"
           "<StateGroupList count=\"1\"><StateGroup id=\"0x30\" name=\"s\"><States count=\"2\">"
           "<State id=\"1\" name=\"a\"><Info/><ObjectStates count=\"0\"/></State>"
           "<State id=\"2\" name=\"b\"><Info/><ObjectStates count=\"0\"/></State></States></StateGroup></StateGroupList>"
           "</SoundConfig>";
}

std::string bankText()
{
    std::string objects, events, states[2];
    for (uint32_t i = 0; i < kGroups; ++i) {
        // The number is written in decimal, 0x1003 as 4099, while the parameter, curve and sample
        // ids stand in the text as hexadecimal with a 0x prefix.
        const std::string id = std::to_string(0x1000 + i);
        objects += "<SoundClip id=\"" + id + "\" name=\"c\">" + property("volume", "-3") + property("treble", "0") +
                   property("pitch", "0", kMapping) + property("lfe", "-96.3") + property("send", "-96.3") +
                   "<BusList count=\"0\"/>" + property("loopCount", "-1") + property("virtualBehaviour", "Resume") +
                   property("voicePriority", "Important") + "<InstanceCaps/><Listener id=\"1\" name=\"l\"/>"
                   "<SpatialPreset id=\"1\" name=\"p\"/><MixGroup id=\"" + std::to_string(100 + i) + "\" name=\"g\"/>" +
                   property("isMusic", "false") + property("isSampleLooping", "true") + "<Sample guid=\"0x5a5a\"/></SoundClip>";
        events += "<Event id=\"" + std::to_string(0x2000 + i) + "\" name=\"e\"><ActionList count=\"1\">"
                  "<Action actionType=\"Play\" targetType=\"SoundObject\"><TargetList count=\"1\"><SoundObject id=\"" + id +
                  "\"/></TargetList></Action></ActionList></Event>";
        // States 1 and 2 differ in volume alone, 0 against -12, and list every clip, so a fade
        // between them touches all 20 descriptions.
        for (int s = 0; s < 2; ++s)
            states[s] += "<ObjectState id=\"" + id + "\">" + property("volume", s == 0 ? "0" : "-12") + property("treble", "0") +
                         property("pitch", "0") + property("lfe", "0") + property("send", "0") + "</ObjectState>";
    }
    const std::string count = std::to_string(kGroups);
    return header("SoundBank") +
           "<SampleList count=\"1\"><Sample byteCount=\"" + std::to_string(kSampleBytes) +
           "\" channelCount=\"1\" codec=\"pcm\" guid=\"0x5a5a\" sampleRate=\"22050\" looping=\"1\" name=\"s\"/></SampleList>"
           "<SoundObjectList count=\"" + count + "\" countTotal=\"" + count + "\">" + objects + "</SoundObjectList>"
           "<EventList count=\"" + count + "\">" + events + "</EventList>"
           "<StateGroupList count=\"1\"><StateGroup id=\"0x30\"><States count=\"2\">"
           "<State id=\"1\"><ObjectStates count=\"" + count + "\">" + states[0] + "</ObjectStates></State>"
           "<State id=\"2\"><ObjectStates count=\"" + count + "\">" + states[1] + "</ObjectStates></State>"
           "</States></StateGroup></StateGroupList></SoundBank>";
}

class OneSample : public QeSoundSampleSource {
public:
    OneSample() : bytes(kSampleBytes, 0)
    {
        // asset points into bytes, so bytes must not be resized and the object must not be copied
        // or moved once the bank has been loaded with it.
        asset.data = bytes.data();
        asset.byteCount = kSampleBytes;
    }
    QEerrno findSample(uint64_t guid, QeSoundSampleAsset** out, uint32_t* byteCount) override
    {
        if (guid != kSampleGuid)
            return QE_ENOENT;
        *out = &asset;
        *byteCount = kSampleBytes;
        return QE_OK;
    }
    std::vector<uint8_t> bytes;
    QeSoundSampleAsset asset;
};

struct SoundScene {
    SoundScene()
        : general(QeAllocDesc("IXO_SOUND_GENERAL")), descriptions(QeAllocDesc("IXO_SOUND_META_DATA")),
          instances(QeAllocDesc("IXO_SOUND_INSTANCES")), emitters(kGroups * kEmittersPerClip)
    {
        settings.channels = kChannels;
        settings.voices = int32_t(kVoices);
        settings.verbosity = 2;
        settings.seed = 1;
        soundSystemInitialise(settings, nullptr, general, descriptions, instances, nullptr);
        // The channel count is compared again after the start, so the scene fails rather than run
        // with a number other than 192.
        ok = qeSoundTakeStatus() == 0 && settings.channels == kChannels;
        const std::string config = configText(), bank = bankText();
        QeMemoryReadStream configStream(config.data(), uint32_t(config.size()));
        QeMemoryReadStream bankStream(bank.data(), uint32_t(bank.size()));
        ok = ok && qeSoundLoadConfigStream(configStream) == QE_OK && qeSoundLoadBankStream(bankStream, 1, &samples) == QE_OK;
        // The loop ends at the first failure. Object 123 plays event 0x2003, as 123 % 20 = 3, and
        // stands at x = 23 - 25 = -2 and z = -20; 25 objects share each event.
        for (uint32_t i = 0; ok && i < emitters.size(); ++i) {
            QeSoundEventDescriptionHandle event;
            ok = qeSoundFindEvent(event, 0x2000 + i % kGroups) == QE_OK && qeSoundCreateGameObject(&emitters[i]) == QE_OK;
            const float where[4] = {float(i % 50) - 25.0f, 0.0f, -float(i / 50) * 10.0f, 0.0f};
            if (ok) {
                emitters[i].get()->setPosition(where);
                ok = emitters[i].get()->playEvent(event) && emitters[i].get()->getSoundCount() == 1;
            }
        }
        // State 1 is set with no fade time and an update is run on it before state 2 is asked for,
        // so the fade starts from a settled state.
        ok = ok && qeSoundSetState(1, kStateGroup, 0.0f) == QE_OK;
        soundSystemUpdate();
        ok = ok && qeSoundSetState(2, kStateGroup, 1.0e6f) == QE_OK; // fading for the whole run
        soundSystemUpdate();
    }
    ~SoundScene()
    {
        // Runs before the members are destroyed, so the memory systems and the sample bytes still
        // exist while the sound system shuts down. Each benchmark run builds its own scene and
        // starts the system anew.
        soundSystemShutdown();
    }

    QeMemorySystem general, descriptions, instances;
    QeSoundSettings settings;
    OneSample samples;
    std::vector<QeSoundGameObjectRef> emitters;
    bool ok = false;
};

void BM_SoundFrame(benchmark::State& state)
{
    SoundScene scene;
    if (!scene.ok) {
        state.SkipWithError("the scene did not start (null device, documents or 500 sounds)");
        return;
    }
    uint32_t frame = 0;
    for (auto _ : state) {
        // The value steps from 0.00 to 0.99 and starts over after 100 frames, staying within the
        // parameter's range of 0 to 1. It differs from the previous frame's value, so the mapped
        // pitches and volumes have to be worked out again.
        qeSoundSetGameParameter(kParameter, float(frame++ % 100) / 100.0f);
        soundSystemUpdate();
    }
    // Read after the loop, so the counters show the voices as the last frame left them.
    const QeSoundVoiceStats stats = qeSoundGetManagers().voiceScheduler->getStats();
    state.counters["active"] = double(stats.active);
    state.counters["candidates"] = double(stats.candidates);
}
BENCHMARK(BM_SoundFrame);

// The same sources under the same device, set directly: gain, position and pitch per source.
void BM_PlainLoop(benchmark::State& state)
{
    // The scene supplies the open device and the sources, and must stay alive until the loop has
    // ended.
    SoundScene scene;
    if (!scene.ok) {
        state.SkipWithError("the scene did not start (null device, documents or 500 sounds)");
        return;
    }
    benchPlainSourceLoop(state, kChannels);
}
BENCHMARK(BM_PlainLoop);

} // namespace

int main(int argc, char** argv)
{
    // Must come before the first scene opens the device, hence a written-out main in place of the
    // usual macro. The last argument, 0, keeps a value already set in the environment, so another
    // output can be chosen from outside.
    setenv("ALSOFT_DRIVERS", "null", 0);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
