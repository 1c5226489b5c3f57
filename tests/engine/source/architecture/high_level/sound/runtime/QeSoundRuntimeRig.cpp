// The run-time rig: recording voices, the fixed clock and the test documents.
#include "QeSoundRuntimeRig.h"

#include "architecture/high_level/sound/descriptions/QeSoundObjectDescription.h"
#include "base/core/QeTime.h"
#include "base/core/memory/QePoolNew.h"
#include "base/core/streams/QeMemoryStream.h"

#include <cstdio>

using namespace qevo;

namespace qetest {

// Null unless a recording scheduler is alive: makeRecordingVoices sets it when the sound system
// builds its scheduler, and the destructor clears it.
QeRecordingVoices* QeRecordingVoices::current = nullptr;
double QeSoundRuntimeRig::now = 100.0;

QeRecordingVoices::~QeRecordingVoices()
{
    // startVoice links each voice and its handle in both directions, so the voices are detached
    // while their storage still exists.
    for (QeSoundVirtualVoice& voice : voices)
        voice.detach();
    current = nullptr;
}

void QeRecordingVoices::startVoice(QeSoundVirtualVoiceHandle& handle, const void* data, uint32_t byteCount, int32_t format,
                                   uint32_t flags, int32_t priority, QeSoundVoiceClip* clip, uint32_t routing)
{
    // A refused start leaves the handle without a voice and adds nothing to starts, so it takes up
    // no index there. A handle that already has a voice is turned away too, which keeps its first
    // link intact.
    if (refuse || handle.voice != nullptr || data == nullptr || byteCount == 0)
        return;
    // The address of this element is kept in the handle and in starts, so voices has to be a
    // container that does not move its elements when it grows.
    voices.emplace_back();
    QeSoundVirtualVoice& voice = voices.back();
    voice.reset();
    voice.data = data;
    voice.byteCount = byteCount;
    voice.format = format;
    voice.flags = flags;
    voice.priority = priority;
    voice.clip = clip;
    voice.routing = routing;
    // The voice is active at once: nothing is scheduled or mixed here, and the priority is only
    // recorded.
    voice.state = QE_SOUND_VOICE_ACTIVE;
    voice.handle = &handle;
    handle.voice = &voice;
    // The order of accepted starts is the index that endVoice, clipOf and clipId take, counted
    // from 0.
    starts.push_back({clip, format, flags, priority, routing, &voice});
}

static QeSoundManager* makeRecordingVoices(const QeSoundManagerMakeArgs& args)
{
    QeRecordingVoices* voices = qeNewFromPool<QeRecordingVoices>(args.general);
    // The sound system creates the scheduler through this callback, so the pointer is published
    // here for the tests to reach it.
    QeRecordingVoices::current = voices;
    return voices;
}

static uint64_t fixedCounter()
{
    // Seconds become ticks of the real counter's frequency, so code that divides by that frequency
    // reads back now. At 1,000,000 ticks a second, 100.0 gives 100,000,000.
    return uint64_t(QeSoundRuntimeRig::now * double(qeReadPerformanceFrequency()));
}

QeSoundRuntimeRig::Installer::Installer(bool recordVoices)
{
    // The clock is static and outlives a rig, so it is set back here; each test then starts at the
    // same time whatever ran before it.
    now = 100.0;
    // Without recordVoices the maker is left alone and only the clock is replaced. The hook has to
    // be set before start() brings the sound system up.
    if (recordVoices)
        qeSoundSetManagerMaker(QeSoundManagerSlot::VoiceScheduler, &makeRecordingVoices);
    qeSetPerformanceCounterSource(&fixedCounter);
}

QeSoundRuntimeRig::Installer::~Installer()
{
    // Both hooks are global and are reset even if only the clock was installed, so that a later
    // test does not inherit them.
    qeSoundSetManagerMaker(QeSoundManagerSlot::VoiceScheduler, nullptr);
    qeSetPerformanceCounterSource(nullptr);
}

QEerrno QeSoundRuntimeRig::Samples::findSample(uint64_t guid, QeSoundSampleAsset** asset, uint32_t* byteCount)
{
    // The bank text lists 0x1111 and 0x6666 only; 0x7777 can be found here but needs a bank that
    // names it. Other guids give QE_ENOENT and leave both outputs untouched.
    const uint64_t known[3] = {0x1111, 0x6666, 0x7777};
    for (uint32_t i = 0; i < 3; ++i) {
        if (guid != known[i])
            continue;
        // Each guid has an asset of its own, but all share the same bytes, so a data pointer does
        // not tell which sample was started.
        assets[i].data = bytes;
        assets[i].byteCount = sizeof(bytes);
        *asset = &assets[i];
        *byteCount = sizeof(bytes);
        return QE_OK;
    }
    return QE_ENOENT;
}

QeSoundRuntimeRig::QeSoundRuntimeRig(bool recordVoices) : installer(recordVoices)
{
    rig.settings.verbosity = QE_SOUND_LOG_ERROR;
    // A fixed seed keeps random choices the same from run to run.
    rig.settings.seed = 7;
}

QeSoundRuntimeRig::~QeSoundRuntimeRig() = default;

static std::string hex(uint32_t value)
{
    char text[16];
    snprintf(text, sizeof(text), "0x%x", value);
    return text;
}

static std::string number(float value)
{
    char text[32];
    // %g drops trailing zeros and keeps six significant digits: -3.0f becomes "-3" and 0.5f
    // becomes "0.5".
    snprintf(text, sizeof(text), "%g", double(value));
    return text;
}

static std::string fiveProperties(float volume)
{
    return soundProperty("volume", number(volume).c_str()) + soundProperty("treble", "0") + soundProperty("pitch", "0") +
           soundProperty("lfe", "0") + soundProperty("send", "0");
}

// childCount is written as given and has to match the number of groups in children.
static std::string mixGroup(uint32_t id, const char* name, float volume, const std::string& children, int childCount)
{
    return "<MixGroup id=\"" + hex(id) + "\" name=\"" + name + "\">" + fiveProperties(volume) + "<Children count=\"" +
           std::to_string(childCount) + "\">" + children + "</Children></MixGroup>";
}

std::string qeRuntimeConfigText()
{
    std::string reverb;
    for (const char* name : {"treble", "bass", "pre-delay", "early", "late", "decay", "damping"})
        reverb += soundProperty(name, "0.5");
    // The ids here are shared with the other builders: the rpm pitch mapping uses parameter 0x21
    // and curve 0x10, state entries use group 0x30, and objects use bus, listener and preset 1.
    // Change them together. The mix group list has count 2 for root and parent, and countTotal 3
    // because it includes the nested child.
    return soundHeader("SoundConfig", "config") +
           "<CurveList count=\"1\"><Curve id=\"0x10\" name=\"line\" count=\"2\">"
           "<Point h1x=\"0\" h1y=\"0\" h2x=\"0.3\" h2y=\"0.333333333\" x=\"0\" y=\"0\"/>"
           "<Point h1x=\"-0.3\" h1y=\"0.666666667\" h2x=\"0\" h2y=\"0\" x=\"1\" y=\"1\"/></Curve></CurveList>"
           "<BusList count=\"1\"><Bus id=\"1\" name=\"reverb\"><EffectsList count=\"1\"><Reverb>" + reverb +
           "</Reverb></EffectsList></Bus></BusList>"
           "<ListenerList count=\"1\"><Listener id=\"1\" name=\"flat\">" + soundProperty("is3D", "false") +
           soundProperty("directionality", "0") + soundProperty("direction", "0") + "</Listener></ListenerList>"
           "<SpatialPresetList count=\"1\"><SpatialPreset id=\"1\" name=\"near\">" + soundProperty("rolloff", "1") +
           soundProperty("minDistance", "0.2") + soundProperty("maxDistance", "2") + soundProperty("radius", "0.5") +
           soundProperty("directionality", "0") + soundProperty("velocity", "1") + "</SpatialPreset></SpatialPresetList>"
           "<GameParameterList count=\"2\"><GameParameter id=\"0x20\" name=\"speed\">" + soundProperty("default", "0") +
           soundProperty("minimum", "0") + soundProperty("maximum", "200") + "</GameParameter>"
           "<GameParameter id=\"0x21\" name=\"rpm\">" + soundProperty("default", "0") + soundProperty("minimum", "0") +
           soundProperty("maximum", "1") + "</GameParameter></GameParameterList>"
           "<MixGroupList count=\"2\" countTotal=\"3\">" + mixGroup(1, "root", 0.0f, "", 0) +
           mixGroup(2, "parent", -3.0f, mixGroup(3, "child", -6.0f, "", 0), 1) + "</MixGroupList>"
           "<StateGroupList count=\"1\"><StateGroup id=\"0x30\" name=\"phase\"><States count=\"2\">"
           "<State id=\"1\" name=\"a\"><Info/><ObjectStates count=\"0\"/></State>"
           "<State id=\"2\" name=\"b\"><Info/><ObjectStates count=\"0\"/></State></States></StateGroup></StateGroupList>"
           "</SoundConfig>";
}

std::string qeRuntimeObjectText(const QeTestObject& object)
{
    std::string pitch = soundProperty("pitch", number(object.pitch).c_str());
    if (object.pitchFollowsRpm)
        pitch = "<Property name=\"pitch\" value=\"" + number(object.pitch) +
                "\"><GameParameterMappingList count=\"1\"><GameParameterMapping><GameParameter id=\"0x21\"/>"
                "<Curve id=\"0x10\"/></GameParameterMapping></GameParameterMappingList></Property>";
    std::string caps = "<InstanceCaps/>";
    if (!object.globalCap.empty()) {
        // globalCap holds the limit, one space, then the behaviour: "3 X" gives limit 3 and
        // behaviour X. The space is required, since without it npos + 1 wraps to 0 and both
        // attributes get the whole text.
        const size_t space = object.globalCap.find(' ');
        caps = "<InstanceCaps><GlobalInstanceCap enabled=\"true\" limit=\"" + object.globalCap.substr(0, space) +
               "\" behaviour=\"" + object.globalCap.substr(space + 1) + "\"/></InstanceCaps>";
    }
    std::string text = "<" + object.kind + " id=\"" + hex(object.id) + "\" name=\"o" + hex(object.id) + "\">" +
                       soundProperty("volume", number(object.volume).c_str()) + soundProperty("treble", "0") + pitch +
                       soundProperty("lfe", "-96.3") + soundProperty("send", "-96.3") +
                       "<BusList count=\"1\"><Bus id=\"1\" name=\"reverb\"/></BusList>" +
                       soundProperty("loopCount", std::to_string(object.loopCount).c_str()) +
                       soundProperty("virtualBehaviour", "Kill") + soundProperty("voicePriority", "Important") + caps +
                       "<Listener id=\"1\" name=\"flat\"/><SpatialPreset id=\"1\" name=\"near\"/><MixGroup id=\"" +
                       hex(object.mixGroup) + "\" name=\"m\"/>";
    // A clip is a leaf: it returns here, so children, weights, selection and tracks set on it are
    // not written.
    if (object.kind == "SoundClip")
        return text + soundProperty("isMusic", "false") + soundProperty("isSampleLooping", object.looping ? "true" : "false") +
               "<Sample guid=\"" + object.sample + "\"/></SoundClip>";
    // Blend takes its tracks as ready-made XML; the other container kinds get a selection mode and
    // one weight entry per element of weights.
    if (object.kind == "Blend") {
        text += object.tracks;
    } else {
        text += "<Selection name=\"selectionMode\" value=\"" + object.selection + "\"/><Weights count=\"" +
                std::to_string(object.weights.size()) + "\">";
        for (uint32_t weight : object.weights)
            text += "<W value=\"" + std::to_string(weight) + "\"/>";
        text += "</Weights>";
    }
    text += "<Children count=\"" + std::to_string(object.children.size()) + "\">";
    for (const QeTestObject& child : object.children)
        text += qeRuntimeObjectText(child);
    return text + "</Children></" + object.kind + ">";
}

// Counts the whole tree for countTotal: two objects, one of them with three childless children,
// give 5.
static size_t countObjects(const std::vector<QeTestObject>& objects)
{
    size_t n = objects.size();
    for (const QeTestObject& object : objects)
        n += countObjects(object.children);
    return n;
}

std::string qeRuntimeEvent(const char* name, const std::string& actions, int count)
{
    // The id is the hash of the name, the same one event() computes, which is how post() finds the
    // event by name.
    return "<Event id=\"" + hex(qeSoundEventNameHash(name)) + "\" name=\"" + name + "\"><ActionList count=\"" +
           std::to_string(count) + "\">" + actions + "</ActionList></Event>";
}

static std::string stateEntry(uint32_t state, uint32_t object, float volume)
{
    return "<State id=\"" + std::to_string(state) + "\"><ObjectStates count=\"1\"><ObjectState id=\"" + hex(object) + "\">" +
           fiveProperties(volume) + "</ObjectState></ObjectStates></State>";
}

std::string qeRuntimeBankText(const std::vector<QeTestObject>& objects, const std::string& extraEvents, uint32_t stateObject,
                              float stateAVolume, float stateBVolume)
{
    std::string text = soundHeader("SoundBank", "runtime") +
                       "<SampleList count=\"2\">"
                       "<Sample byteCount=\"100\" channelCount=\"1\" codec=\"pcm\" guid=\"0x1111\" sampleRate=\"22050\" "
                       "looping=\"0\" name=\"mono\"/>"
                       "<Sample byteCount=\"100\" channelCount=\"6\" codec=\"pcm\" guid=\"0x6666\" sampleRate=\"22050\" "
                       "looping=\"0\" name=\"six\"/></SampleList>"
                       "<SoundObjectList count=\"" + std::to_string(objects.size()) + "\" countTotal=\"" +
                       std::to_string(countObjects(objects)) + "\">";
    std::string events;
    int eventCount = 0;
    for (const QeTestObject& object : objects) {
        text += qeRuntimeObjectText(object);
        // Only top-level objects get an event, named after the id in hex: object 0x101 is played
        // by "play_0x101". Nested objects are reached through their parent.
        const std::string name = "play_" + hex(object.id);
        events += qeRuntimeEvent(name.c_str(),
                                 "<Action actionType=\"Play\" targetType=\"SoundObject\"><TargetList count=\"1\"><SoundObject id=\"" +
                                     hex(object.id) + "\"/></TargetList></Action>",
                                 1);
        ++eventCount;
    }
    // The space in the pattern keeps "<EventList" from being counted as an event.
    for (size_t at = extraEvents.find("<Event "); at != std::string::npos; at = extraEvents.find("<Event ", at + 1))
        ++eventCount;
    text += "</SoundObjectList><EventList count=\"" + std::to_string(eventCount) + "\">" + events + extraEvents + "</EventList>";
    // Object id 0 means no state group. Otherwise states 1 and 2 of group 0x30 each set that
    // object's volume, the other four properties staying 0.
    if (stateObject != 0)
        text += "<StateGroupList count=\"1\"><StateGroup id=\"0x30\"><States count=\"2\">" +
                stateEntry(1, stateObject, stateAVolume) + stateEntry(2, stateObject, stateBVolume) +
                "</States></StateGroup></StateGroupList>";
    return text + "</SoundBank>";
}

bool QeSoundRuntimeRig::start(const std::string& bank)
{
    if (rig.start() != 0)
        return false;
    // The config is loaded before the bank because the bank refers to its curves, parameters, mix
    // groups and states by id.
    const std::string config = qeRuntimeConfigText();
    QeMemoryReadStream configStream(config.data(), uint32_t(config.size()));
    if (qeSoundLoadConfigStream(configStream) != QE_OK)
        return false;
    QeMemoryReadStream bankStream(bank.data(), uint32_t(bank.size()));
    return qeSoundLoadBankStream(bankStream, 1, &samples) == QE_OK;
}

void QeSoundRuntimeRig::frame(double dt)
{
    // Time moves before the update, so the update already sees the new time: the first frame(0.5)
    // runs at 100.5.
    now += dt;
    soundSystemUpdate();
}

QeSoundEventDescriptionHandle QeSoundRuntimeRig::event(const char* name)
{
    QeSoundEventDescriptionHandle handle;
    qeSoundFindEvent(handle, qeSoundEventNameHash(name));
    return handle;
}

QeSoundGameObject& QeSoundRuntimeRig::gameObject()
{
    emitters.emplace_back();
    // A creation error is recorded as a test failure without ending the test. The entry stays in
    // emitters, and the caller gets only a reference.
    EXPECT_EQ(qeSoundCreateGameObject(&emitters.back()), 0);
    return *emitters.back().get();
}

bool QeSoundRuntimeRig::post(QeSoundGameObject& on, const char* name)
{
    QeSoundEventDescriptionHandle handle = event(name);
    return on.playEvent(handle);
}

void QeSoundRuntimeRig::endVoice(size_t index)
{
    // Nothing is removed from starts, so later indexes keep their meaning. An index past the last
    // start throws from at().
    QeSoundVirtualVoice* voice = voices().starts.at(index).voice;
    voice->release();
}

QeSoundClip& QeSoundRuntimeRig::clipOf(size_t index)
{
    return *static_cast<QeSoundClip*>(voices().starts.at(index).clip);
}

uint32_t QeSoundRuntimeRig::clipId(size_t index)
{
    // Tells which object a start came from, for example which child a container picked.
    return clipOf(index).description->id;
}

} // namespace qetest
