// Hand-written sound documents for the document tests: one configuration and one bank that read
// cleanly, with every list present, and a sample source of fixed sizes. Malformed cases are made
// by replacing one piece of text.
#pragma once
#include "architecture/high_level/sound/documents/QeSoundSampleSource.h"

#include <cstdint>
#include <map>
#include <string>

namespace qetest {

// Puts `name` before `value`, the order the plain property readers need: with `value` first they
// report QE_ENOMSG. Both texts go in unescaped, so callers must pass nothing that XML would treat
// as markup, such as a quote or an ampersand.
inline std::string soundProperty(const char* name, const char* value)
{
    // The first literal is made a std::string because two character pointers cannot be joined with
    // +.
    return std::string("<Property name=\"") + name + "\" value=\"" + value + "\"/>";
}

// Leaves the root element open, so the caller has to append the matching closing tag. It carries
// version 14.1 together with `toolVersion` and `name`, since enterRoot refuses a root that lacks
// either attribute.
inline std::string soundHeader(const char* root, const char* name)
{
    return std::string("<") + root + " fileFormatMajorVersion=\"14\" fileFormatMinorVersion=\"1\" toolVersion=\"test\" name=\"" +
           name + "\">";
}

// Keeps the five in the order they are read. Properties are positional, so swapping two of them
// makes a reader meet the wrong name and fail with QE_ENOENT. Only the pitch varies between
// callers.
inline std::string fiveMixProperties(const char* pitch)
{
    return soundProperty("volume", "0") + soundProperty("treble", "0") + soundProperty("pitch", pitch) +
           soundProperty("lfe", "0") + soundProperty("send", "0");
}

// Curve 0x10, bus 1 (one reverb), listener 1, preset 1, parameter 0x20 in [0, 200], mix groups
// 1 "sfx" (pitch 20) with child 2 "engine" (pitch 20), state group 0x30 with states 1 and 2.
inline std::string soundConfigText()
{
    // The seven reverb properties differ only in name, so they are gathered here first and spliced
    // into the Reverb element below.
    std::string reverb;
    for (const char* name : {"treble", "bass", "pre-delay", "early", "late", "decay", "damping"})
        reverb += soundProperty(name, "0.5");
    // Each `count` is written by hand and must follow the children it describes. `countTotal` also
    // takes in nested elements: the mix group list has one group at the top and one below it,
    // hence 1 and 2. The ids matter outside this text too, because soundObjectCommon refers to bus
    // 1, listener 1, preset 1 and mix group 2.
    return soundHeader("SoundConfig", "config") +
           "<RuntimeConfig><RuntimeConfigCommon count=\"3\"><VerbosityLevel value=\"Error\"/>"
           "<MaxVirtualVoices value=\"48\"/><MaxPhysicalVoices value=\"24\"/></RuntimeConfigCommon>"
           "<RuntimeConfigWin count=\"1\"><Driver value=\"Software\"/></RuntimeConfigWin></RuntimeConfig>"
           "<CurveList count=\"1\"><Curve id=\"0x10\" name=\"linear\" count=\"2\">"
           "<Point h1x=\"0\" h1y=\"0\" h2x=\"0\" h2y=\"0.3\" x=\"0\" y=\"0\"/>"
           "<Point h1x=\"0\" h1y=\"0.7\" h2x=\"0\" h2y=\"0\" x=\"1\" y=\"1\"/></Curve></CurveList>"
           "<BusList count=\"1\"><Bus id=\"1\" name=\"reverb\"><EffectsList count=\"1\"><Reverb>" + reverb +
           "</Reverb></EffectsList></Bus></BusList>"
           "<ListenerList count=\"1\"><Listener id=\"1\" name=\"main\">" + soundProperty("is3D", "true") +
           soundProperty("directionality", "0") + soundProperty("direction", "0") + "</Listener></ListenerList>"
           "<SpatialPresetList count=\"1\"><SpatialPreset id=\"1\" name=\"near\">" + soundProperty("rolloff", "1") +
           soundProperty("minDistance", "0.1") + soundProperty("maxDistance", "2") + soundProperty("radius", "0.5") +
           soundProperty("directionality", "0") + soundProperty("velocity", "1") + "</SpatialPreset></SpatialPresetList>"
           "<GameParameterList count=\"1\"><GameParameter id=\"0x20\" name=\"speed\">" + soundProperty("default", "0") +
           soundProperty("minimum", "0") + soundProperty("maximum", "200") + "</GameParameter></GameParameterList>"
           "<MixGroupList count=\"1\" countTotal=\"2\"><MixGroup id=\"1\" name=\"sfx\">" + fiveMixProperties("20") +
           "<Children count=\"1\"><MixGroup id=\"2\" name=\"engine\">" + fiveMixProperties("20") +
           "<Children count=\"0\"/></MixGroup></Children></MixGroup></MixGroupList>"
           "<StateGroupList count=\"1\"><StateGroup id=\"0x30\" name=\"race_phase\"><States count=\"2\">"
           "<State id=\"1\" name=\"grid\"><Info/><ObjectStates count=\"1\"><ObjectState id=\"1\">" + fiveMixProperties("0") +
           "</ObjectState></ObjectStates></State>"
           "<State id=\"2\" name=\"racing\"><Info/><ObjectStates count=\"0\"/></State></States></StateGroup></StateGroupList>"
           "</SoundConfig>";
}

// The thirteen common children of a sound object.
inline std::string soundObjectCommon()
{
    // The ids and names used here are the ones soundConfigText declares, so changing either side
    // alone breaks the link between bank and configuration.
    return soundProperty("volume", "-3") + soundProperty("treble", "0") + soundProperty("pitch", "0") +
           soundProperty("lfe", "-96") + soundProperty("send", "-96") +
           "<BusList count=\"1\"><Bus id=\"1\" name=\"reverb\"/></BusList>" + soundProperty("loopCount", "0") +
           soundProperty("virtualBehaviour", "Kill") + soundProperty("voicePriority", "Important") +
           "<InstanceCaps><GlobalInstanceCap enabled=\"true\" limit=\"4\" behaviour=\"Steal_Oldest\"/></InstanceCaps>"
           "<Listener id=\"1\" name=\"main\"/><SpatialPreset id=\"1\" name=\"near\"/><MixGroup id=\"2\" name=\"engine\"/>";
}

// The common children come first, then the parts particular to a clip. `sampleGuid` should name an
// entry of the bank's sample list, as 0x1111 does in soundBankText.
inline std::string soundClip(const char* id, const char* sampleGuid)
{
    return std::string("<SoundClip id=\"") + id + "\">" + soundObjectCommon() + soundProperty("isMusic", "false") +
           soundProperty("isSampleLooping", "true") + "<Sample guid=\"" + sampleGuid + "\"/></SoundClip>";
}

// Sample 0x1111 (100 bytes); variety 0x100 over clip 0x101; event 0x5001 playing the variety;
// object states of state 1.
inline std::string soundBankText(const char* name = "engine")
{
    // One variety stands at the top of the object list and its clip is nested in it, which gives
    // `count` 1 and `countTotal` 2. The variety has one weight for its one child. State group 0x30
    // and state 1 repeat ids from soundConfigText.
    return soundHeader("SoundBank", name) +
           "<SampleList count=\"1\"><Sample byteCount=\"100\" channelCount=\"1\" codec=\"pcm\" guid=\"0x1111\" "
           "sampleRate=\"22050\" looping=\"1\" name=\"idle\"/></SampleList>"
           "<SoundObjectList count=\"1\" countTotal=\"2\"><Variety id=\"0x100\" name=\"idle_pick\">" + soundObjectCommon() +
           "<Selection name=\"selectionMode\" value=\"Random\"/><Weights count=\"1\"><W value=\"1\"/></Weights>"
           "<Children count=\"1\">" + soundClip("0x101", "0x1111") + "</Children></Variety></SoundObjectList>"
           "<EventList count=\"1\"><Event id=\"0x5001\" name=\"engine_start\"><ActionList count=\"1\">"
           "<Action actionType=\"Play\" targetType=\"SoundObject\"><Delay enabled=\"true\" duration=\"0.25\"/>"
           "<TargetList count=\"1\"><SoundObject id=\"0x100\"/></TargetList></Action></ActionList></Event></EventList>"
           "<StateGroupList count=\"1\"><StateGroup id=\"0x30\"><States count=\"1\"><State id=\"1\"><ObjectStates count=\"1\">"
           "<ObjectState id=\"0x101\">" + fiveMixProperties("0") + "</ObjectState></ObjectStates></State></States>"
           "</StateGroup></StateGroupList></SoundBank>";
}

// Replaces the first `from` with `to`; the text must hold it.
inline std::string soundEdit(std::string text, const std::string& from, const std::string& to)
{
    // Only the first match changes. The bank holds the common properties twice, so editing the -3
    // volume alters the variety and leaves its clip as it was.
    const size_t at = text.find(from);
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

// Replaces every `from` with `to`.
inline std::string soundEditAll(std::string text, const std::string& from, const std::string& to)
{
    // The search resumes behind the inserted text, so a `to` that contains `from` is not replaced
    // again: turning "1" into "11" still ends. `from` must not be empty, as an empty text matches
    // everywhere.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

class QeSoundFixedSamples : public qevo::QeSoundSampleSource {
public:
    // The asset pointer is just the guid recast as an address. It serves to tell samples apart and
    // must not be dereferenced.
    qevo::QEerrno findSample(uint64_t guid, qevo::QeSoundSampleAsset** asset, uint32_t* byteCount) override
    {
        const auto found = sizes.find(guid);
        // An unknown guid leaves both outputs untouched.
        if (found == sizes.end())
            return qevo::QE_ENOENT;
        *asset = reinterpret_cast<qevo::QeSoundSampleAsset*>(uintptr_t(guid));
        *byteCount = found->second;
        return qevo::QE_OK;
    }
    // The 100 bytes of 0x1111 agree with the `byteCount` in soundBankText. The map is public, so a
    // test can change a size or remove a guid to make the two disagree.
    std::map<uint64_t, uint32_t> sizes{{0x1111, 100}, {0x2222, 100}, {0x3333, 100}, {0x4444, 100}};
};

} // namespace qetest
