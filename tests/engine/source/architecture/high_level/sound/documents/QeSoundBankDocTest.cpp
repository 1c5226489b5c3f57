// The configuration and bank documents through the bank manager: what loads, what a malformed
// document leaves behind, the loaded-bank list, unloading, handles across an unload and the
// runtime-settings pass.
#include "QeSoundDocFixtures.h"

#include "architecture/high_level/sound/QeSoundSettings.h"
#include "architecture/high_level/sound/QeSoundVirtualVoice.h"
#include "architecture/high_level/sound/descriptions/QeSoundActionDescription.h"
#include "architecture/high_level/sound/descriptions/QeSoundBlendDescription.h"
#include "architecture/high_level/sound/descriptions/QeSoundEventDescription.h"
#include "architecture/high_level/sound/descriptions/QeSoundObjectDescription.h"
#include "architecture/high_level/sound/documents/QeSoundConfigReader.h"
#include "architecture/high_level/sound/documents/QeSoundDocumentSet.h"
#include "base/core/QeObjectTypeInfo.h"
#include "base/core/QeTrace.h"
#include "base/core/streams/QeMemoryStream.h"
#include "support/QeTestPool.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace qevo;
using namespace qetest;

namespace {

// Holds a complete document set over two test pools and registers its string table for the debug
// texts. The destructor body runs before the members are destroyed, so the global pointer is
// cleared while the table still exists.
struct SoundDocRig {
    SoundDocRig() : set(general, descriptions) { qeSoundSetStringTable(&set.names); }
    ~SoundDocRig() { qeSoundSetStringTable(nullptr); }

    QEerrno loadConfig(const std::string& text)
    {
        // The stream reads straight from the caller's text, which has to live only until the load
        // returns; temporaries passed as arguments therefore work.
        QeMemoryReadStream stream(text.data(), uint32_t(text.size()));
        return set.banks.loadConfig(stream);
    }
    QEerrno loadBank(const std::string& text, uint64_t assetId)
    {
        QeMemoryReadStream stream(text.data(), uint32_t(text.size()));
        // The fixed samples stand for the sample data already in memory, against which a bank's
        // sample entries are matched.
        return set.banks.loadBank(stream, assetId, &samples);
    }
    // A negative result from findBank means that the table has no entry for the asset. All three
    // tables are asked because a bank fills them one after another and a failure can come after
    // any of them.
    bool nothingOfBank(uint64_t assetId)
    {
        return set.events.table().findBank(assetId) < 0 && set.objects.table().findBank(assetId) < 0 &&
               set.samples.table().findBank(assetId) < 0;
    }

    // The pools come before the set because the set is built on them and must be destroyed first.
    QeTestPool general, descriptions;
    QeSoundFixedSamples samples;
    QeSoundDocumentSet set;
};

// A static list, because the trace hook is a plain function without a context argument. It keeps
// copies of the messages, since the passed text may not outlive the call.
std::vector<std::string> s_traced;
void keepTrace(const char*, const char* message)
{
    s_traced.push_back(message);
}

} // namespace

TEST(sound_docs_config, ReadsEveryList)
{
    SoundDocRig rig;
    ASSERT_EQ(rig.loadConfig(soundConfigText()), QE_OK);
    EXPECT_TRUE(rig.set.banks.isConfigLoaded());
    EXPECT_EQ(rig.set.curves.count(), 1u);
    EXPECT_EQ(rig.set.effects.takenCount(), 1u);
    EXPECT_EQ(rig.set.listeners.count(), 1u);
    EXPECT_EQ(rig.set.spatialPresets.count(), 1u);
    EXPECT_EQ(rig.set.gameParameters.count(), 1u);
    QeSoundMixGroup* sfx = nullptr;
    QeSoundMixGroup* engine = nullptr;
    ASSERT_EQ(rig.set.mixGroups.find(1, &sfx), QE_OK);
    ASSERT_EQ(rig.set.mixGroups.find(2, &engine), QE_OK);
    EXPECT_EQ(sfx->values[QE_SOUND_PITCH], 12.0f) << "a top-level group's pitch is clamped";
    EXPECT_EQ(engine->values[QE_SOUND_PITCH], 20.0f) << "a nested one keeps its pitch";
    // Nesting in the document becomes a parent pointer, so the engine group must point at the very
    // object that was found under id 1.
    EXPECT_EQ(engine->parent, sfx);
    QeSoundStateGroup* phase = rig.set.states.findGroup(0x30);
    ASSERT_NE(phase, nullptr);
    // Asserted before use because the next line reads through the pointer.
    ASSERT_NE(phase->defaultState, nullptr);
    EXPECT_EQ(phase->defaultState->mixGroupStates.size(), 1u);
    EXPECT_STREQ(rig.set.names.idName(0x20), "speed");
    EXPECT_EQ(rig.loadConfig(soundConfigText()), QE_EPERM) << "read once";
}

TEST(sound_docs_config, MalformedConfigurations)
{
    // Each case is one edit of the good configuration: from is replaced by to. When endFrom is
    // set, a second edit renames the closing tag, so that the text stays well formed and the
    // reader's own rule is what refuses it.
    struct Case {
        const char* what;
        std::string from, to;
        QEerrno expect;
        std::string endFrom = "", endTo = ""; // a renamed element's end tag
    };
    // Some neighbouring cases differ only in strictness. An unlisted element without a count is
    // refused, but with count 0 it is skipped along with its content. A curve of one point is
    // refused, while one with no points is accepted and simply not created.
    const Case cases[] = {
        {"nine buses", "<BusList count=\"1\">", "<BusList count=\"9\">", QE_EPERM},
        {"no state groups", "StateGroupList", "Unused", QE_EPERM},
        {"unlisted child without count", "<CurveList", "<Extra/><CurveList", QE_EPERM},
        {"unlisted child with count 0", "<CurveList", "<Extra count=\"0\"><Anything/></Extra><CurveList", QE_OK},
        {"curve of one point", "name=\"linear\" count=\"2\">", "name=\"linear\" count=\"1\">", QE_EPERM},
        {"curve without points", "name=\"linear\" count=\"2\">", "name=\"linear\" count=\"0\">", QE_OK},
        {"point x 1.5", "h2y=\"0.3\" x=\"0\"", "h2y=\"0.3\" x=\"1.5\"", QE_EPERM},
        {"mix group without a child list", "<Children count=\"0\"/></MixGroup>", "</MixGroup>", QE_EPERM},
        {"bus with a lower-case initial", "Bus id=\"1\" name=\"reverb\"><EffectsList count=\"1\"><Reverb>",
         "bus id=\"1\" name=\"reverb\"><EffectsList count=\"1\"><Reverb>", QE_EPERM, "</Bus>", "</bus>"},
        {"mapping to a missing curve", soundProperty("bass", "0.5"),
         "<Property name=\"bass\" value=\"0\"><GameParameterMappingList count=\"1\"><GameParameterMapping>"
         "<GameParameter id=\"0x20\"/><Curve id=\"0x99\"/></GameParameterMapping></GameParameterMappingList></Property>",
         QE_EPERM},
        {"version 14.2", "fileFormatMinorVersion=\"1\"", "fileFormatMinorVersion=\"2\"", QE_EPERM},
        {"wrong root", "<SoundConfig ", "<SoundBank ", QE_ENOENT},
    };
    for (const Case& c : cases) {
        SoundDocRig rig;
        const std::string renamed = soundEditAll(soundConfigText(), c.from, c.to);
        const std::string text = c.endFrom.empty() ? renamed : soundEdit(renamed, c.endFrom, c.endTo);
        // Catches an edit whose pattern no longer occurs in the fixture text. Without it, the
        // cases that expect QE_OK would pass on the unedited document and test nothing.
        ASSERT_NE(text, soundConfigText()) << c.what;
        EXPECT_EQ(rig.loadConfig(text), c.expect) << c.what;
        EXPECT_EQ(rig.set.banks.isConfigLoaded(), c.expect == QE_OK) << c.what;
        // Picks out the two curve cases by their pattern. With one point the load fails but curve
        // 0x10 is still there afterwards; with count 0 the load succeeds and the curve is absent.
        if (c.from.find("count=\"2\"") != std::string::npos) { // a curve without points is not created
            EXPECT_EQ(rig.set.curves.find(0x10) == nullptr, c.to.find("count=\"0\"") != std::string::npos) << c.what;
        }
        // Unloading succeeds only after a successful load, so a failed configuration counts as not
        // loaded, even if parts of it were read.
        EXPECT_EQ(rig.set.banks.unloadConfig(), c.expect == QE_OK ? QE_OK : QE_EPERM) << c.what;
    }
}

TEST(sound_docs_config, AFailedListKeepsWhatWasReadBeforeIt)
{
    SoundDocRig rig;
    // Renaming the state group list makes the load fail late, after the mix groups, listeners and
    // curves have been read.
    const std::string text = soundEditAll(soundConfigText(), "StateGroupList", "Unused");
    ASSERT_EQ(rig.loadConfig(text), QE_EPERM);
    // The lists are not rolled back on failure, so their counts match those of the full
    // configuration.
    EXPECT_EQ(rig.set.mixGroups.count(), 2u);
    EXPECT_EQ(rig.set.listeners.count(), 1u);
    EXPECT_EQ(rig.set.curves.count(), 1u);
    // Bank loading depends on the configuration being marked as loaded, not on whether its lists
    // hold something; they do here, and the bank is still refused.
    EXPECT_EQ(rig.loadBank(soundBankText(), 1), QE_EPERM) << "banks need a loaded configuration";
}

TEST(sound_docs_config, RuntimeSettingsPass)
{
    struct Case {
        const char* what;
        std::string text;
        QEerrno expect;
        int32_t verbosity, voices;
        uint32_t channels;
        int32_t driver;
    };
    const std::string config = soundConfigText();
    // Where a value is not read, the default of the settings shows: verbosity 1, 64 voices, 32
    // channels, driver 0. With "2x4" for the physical voices, the values before it (2 and 48) are
    // already applied, while the channels and the driver after it keep their defaults.
    const Case cases[] = {
        {"whole block", config, QE_OK, 2, 48, 24, QE_SOUND_DRIVER_SOFTWARE},
        {"driver in lower case", soundEdit(config, "\"Software\"", "\"software\""), QE_OK, 2, 48, 24, QE_SOUND_DRIVER_OTHER},
        {"malformed physical voices", soundEdit(config, "value=\"24\"", "value=\"2x4\""), QE_EILSEQ, 2, 48, 32, 0},
        {"another first child", soundEdit(config, "<RuntimeConfig>", "<CurveList count=\"0\"/><RuntimeConfig>"), QE_OK, 1, 64,
         32, 0},
        {"no platform block", soundEdit(config, "<RuntimeConfigWin count=\"1\"><Driver value=\"Software\"/></RuntimeConfigWin>", ""),
         QE_OK, 2, 48, 24, 0},
        {"common block misnamed", soundEdit(config, "<RuntimeConfigCommon count=\"3\">", "<Common count=\"3\">"), QE_EIO, 1, 64,
         32, 0},
        {"version 13.1", soundEdit(config, "fileFormatMajorVersion=\"14\"", "fileFormatMajorVersion=\"13\""), QE_EPERM, 1,
         64, 32, 0},
    };
    for (const Case& c : cases) {
        // The pass needs no document set, only a stream, a pool for its working memory and the
        // settings to fill, so it can run before the sound system exists.
        QeTestPool pool;
        QeSoundSettings settings;
        QeMemoryReadStream stream(c.text.data(), uint32_t(c.text.size()));
        EXPECT_EQ(qeSoundReadRuntimeSettings(stream, pool, settings), c.expect) << c.what;
        EXPECT_EQ(settings.verbosity, c.verbosity) << c.what;
        EXPECT_EQ(settings.voices, c.voices) << c.what;
        EXPECT_EQ(settings.channels, c.channels) << c.what;
        EXPECT_EQ(settings.driver, c.driver) << c.what;
        // The working memory must be given back on the failing paths as well.
        EXPECT_EQ(pool.getLiveCount(), 0) << c.what;
    }
}

TEST(sound_docs_bank, LoadsSamplesObjectsEventsAndStates)
{
    SoundDocRig rig;
    // The configuration has to come first: the bank refers to its buses, states and game
    // parameters by id.
    ASSERT_EQ(rig.loadConfig(soundConfigText()), QE_OK);
    ASSERT_EQ(rig.loadBank(soundBankText(), 0xB1), QE_OK);
    EXPECT_EQ(rig.set.banks.bankCount(), 1u);

    QeSoundObjectDescriptionHandle handle;
    ASSERT_EQ(rig.set.objects.findById(0x100, &handle), QE_OK);
    QeSoundObjectDescription* variety = rig.set.objects.resolve(handle);
    ASSERT_NE(variety, nullptr);
    EXPECT_TRUE(variety->getTypeInfo()->isA(&QeSoundVarietyDescription::typeInfo));
    EXPECT_EQ(variety->childCount(), 1u);
    // The bus with id 1 appears as bit 0 of the mask; shifting by the id itself would give 2.
    EXPECT_EQ(variety->busMask, 1u);
    EXPECT_EQ(variety->priority, uint32_t(QE_SOUND_PRIORITY_IMPORTANT));
    EXPECT_EQ(variety->globalCap.limit, 4);
    // The value from the document is kept in its own field, loaded, which is the one compared
    // here.
    EXPECT_EQ(variety->values[QE_SOUND_VOLUME].loaded, -3.0f);
    EXPECT_STREQ(variety->debugName(), "[SoundObjectDescription ID:0x00000100 Name:\"idle_pick\"]");
    QeSoundObjectDescriptionHandle childHandle = variety->child(0);
    // The cast is unchecked: it relies on the fixture placing a clip as the variety's single
    // child.
    const QeSoundClipDescription* clip = static_cast<QeSoundClipDescription*>(rig.set.objects.resolve(childHandle));
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(clip->parent, variety);
    EXPECT_TRUE(clip->sample.isSet());

    uint16_t bank = 0, index = 0;
    // An event is found by id as a pair of bank and index, and that pair is what resolve() takes.
    ASSERT_EQ(rig.set.events.findEvent(0x5001, &bank, &index), QE_OK);
    QeSoundEventDescription* event = rig.set.events.resolve(bank, index);
    ASSERT_NE(event, nullptr);
    ASSERT_EQ(event->actions.size(), 1u);
    // Non-null only for an action on sound objects, so this also checks that "Play" was given the
    // right kind.
    QeSoundObjectActionDescription* play = event->actions[0]->asObjectAction();
    ASSERT_NE(play, nullptr);
    EXPECT_EQ(play->delayDuration, 0.25f);
    EXPECT_EQ(play->delayEnabled, 1);
    ASSERT_EQ(play->targets.size(), 1u);
    // The event names its target by id 0x100; after loading it holds a handle, which must lead to
    // the same item as the lookup by id above.
    EXPECT_EQ(play->targets[0].itemIndex, handle.itemIndex);

    // The state itself comes from the configuration, and the bank adds its object entry to it.
    // Such entries live outside the bank's own tables and have to be taken out again when a bank
    // goes or fails.
    const QeSoundStateDescription* grid = rig.set.states.findState(1);
    ASSERT_NE(grid, nullptr);
    ASSERT_EQ(grid->objectStates.size(), 1u);
    EXPECT_EQ(grid->objectStates[0].id, 0x101u);
}

TEST(sound_docs_bank, MalformedBanksLeaveNothing)
{
    struct Case {
        const char* what;
        std::string from, to;
    };
    const std::string bank = soundBankText();
    // Must match the fixture's sample element character for character, because it serves as a
    // search pattern as well as a template for more samples.
    const std::string sample = "<Sample byteCount=\"100\" channelCount=\"1\" codec=\"pcm\" guid=\"0x1111\" sampleRate=\"22050\" "
                               "looping=\"1\" name=\"idle\"/>";
    // The four samples get different guids so that the refusal comes from the count and not from a
    // repeated guid. The cases then follow the reading order through samples, objects, states and
    // events, so later ones fail with more already loaded.
    const Case cases[] = {
        {"four samples for three", "<SampleList count=\"1\">" + sample,
         "<SampleList count=\"3\">" + sample + soundEdit(sample, "0x1111", "0x2222") +
             soundEdit(sample, "0x1111", "0x3333") + soundEdit(sample, "0x1111", "0x4444")},
        {"byteCount one byte off", "byteCount=\"100\"", "byteCount=\"101\""},
        {"sample not loaded", "guid=\"0x1111\" sampleRate", "guid=\"0x9999\" sampleRate"},
        {"variety without a child list", "<Children count=\"1\">" + soundClip("0x101", "0x1111") + "</Children></Variety>",
         "</Variety>"},
        {"zero weights", "<W value=\"1\"/>", "<W value=\"0\"/>"},
        {"clip sample misnamed", "<Sample guid=\"0x1111\"/>", "<Sound guid=\"0x1111\"/>"},
        {"unknown bus", "<Bus id=\"1\" name=\"reverb\"/>", "<Bus id=\"7\" name=\"reverb\"/>"},
        {"loop count 101", soundProperty("loopCount", "0"), soundProperty("loopCount", "101")},
        {"cap limit 256", "limit=\"4\"", "limit=\"256\""},
        {"undeclared state group", "<StateGroup id=\"0x30\">", "<StateGroup id=\"0x31\">"},
        {"event target not loaded", "<SoundObject id=\"0x100\"/>", "<SoundObject id=\"0x777\"/>"},
        {"unknown action type", "actionType=\"Play\"", "actionType=\"Pause\""},
        {"negative delay", "duration=\"0.25\"", "duration=\"-1\""},
        {"empty event list", "<EventList count=\"1\">", "<EventList count=\"0\">"},
        {"object id 0", "<Variety id=\"0x100\"", "<Variety id=\"0\""},
    };
    for (const Case& c : cases) {
        SoundDocRig rig;
        ASSERT_EQ(rig.loadConfig(soundConfigText()), QE_OK);
        const std::string text = soundEdit(bank, c.from, c.to);
        ASSERT_NE(text, bank) << c.what;
        // Whatever the inner cause, the caller sees the same QE_EPERM, so the case name in the
        // message is what tells failures apart.
        EXPECT_EQ(rig.loadBank(text, 0xB1), QE_EPERM) << c.what;
        EXPECT_TRUE(rig.nothingOfBank(0xB1)) << c.what;
        EXPECT_EQ(rig.set.banks.bankCount(), 0u) << c.what;
        // Two counts are checked because the manager keeps the number of loaded banks apart from
        // the list of their names.
        EXPECT_EQ(rig.set.banks.listedCount(), 0u) << c.what;
        // State 1 belongs to the configuration and survives the failed bank, so an object entry
        // left in it would refer to an object that no longer exists.
        EXPECT_TRUE(rig.set.states.findState(1)->objectStates.isEmpty()) << c.what;
        // Loading the good bank under the same asset id proves that nothing is left over: a
        // remaining entry would make the id count as already loaded.
        EXPECT_EQ(rig.loadBank(bank, 0xB1), QE_OK) << c.what << ": the same bank loads after the failure";
    }
}

TEST(sound_docs_bank, ReadingRulesInsideObjects)
{
    SoundDocRig rig;
    ASSERT_EQ(rig.loadConfig(soundConfigText()), QE_OK);
    // A clip without its sample child loads without a sample.
    const std::string bank = soundBankText();
    // Leaving the sample element out is allowed, whereas another element in its place is refused,
    // as the "clip sample misnamed" case above shows.
    const std::string noSample = soundEdit(bank, "<Sample guid=\"0x1111\"/>", "");
    ASSERT_EQ(rig.loadBank(noSample, 1), QE_OK);
    QeSoundObjectDescriptionHandle handle;
    ASSERT_EQ(rig.set.objects.findById(0x101, &handle), QE_OK);
    EXPECT_FALSE(static_cast<QeSoundClipDescription*>(rig.set.objects.resolve(handle))->sample.isSet());
    // Each step unloads its bank before the next one loads. The ids repeat between them, so a
    // lookup by id could otherwise find the earlier bank.
    rig.set.banks.unloadBank(1);

    // A target list before the delay: the action keeps the default delay.
    const std::string late = soundEdit(bank, "<Delay enabled=\"true\" duration=\"0.25\"/><TargetList count=\"1\"><SoundObject id=\"0x100\"/></TargetList>",
                                       "<TargetList count=\"1\"><SoundObject id=\"0x100\"/></TargetList><Delay enabled=\"true\" duration=\"0.25\"/>");
    ASSERT_EQ(rig.loadBank(late, 2), QE_OK);
    uint16_t bankIndex = 0, eventIndex = 0;
    ASSERT_EQ(rig.set.events.findEvent(0x5001, &bankIndex, &eventIndex), QE_OK);
    // The text says 0.25, but it comes after the target list; 0.1 is the delay of untouched
    // settings.
    EXPECT_EQ(rig.set.events.resolve(bankIndex, eventIndex)->actions[0]->delayDuration, 0.1f);
    rig.set.banks.unloadBank(2);

    // SetState on a sound object makes no action; the read goes on.
    ASSERT_EQ(rig.loadBank(soundEdit(bank, "actionType=\"Play\"", "actionType=\"SetState\""), 3), QE_OK);
    ASSERT_EQ(rig.set.events.findEvent(0x5001, &bankIndex, &eventIndex), QE_OK);
    // The event exists and is found, with an empty action list: a pair of target and type without
    // an action adds nothing.
    EXPECT_TRUE(rig.set.events.resolve(bankIndex, eventIndex)->actions.isEmpty());
    rig.set.banks.unloadBank(3);

    // A malformed weight that is not the last drops the table; the variety loads.
    const std::string weights = soundEdit(bank, "<Weights count=\"1\"><W value=\"1\"/></Weights>",
                                          "<Weights count=\"2\"><W value=\"x\"/><W value=\"1\"/></Weights>");
    ASSERT_EQ(rig.loadBank(weights, 4), QE_OK);
    ASSERT_EQ(rig.set.objects.findById(0x100, &handle), QE_OK);
    // Null weights mean that the variety has no table at all, so the valid second weight is not
    // kept on its own either.
    EXPECT_EQ(static_cast<QeSoundVarietyDescription*>(rig.set.objects.resolve(handle))->weights, nullptr);
    rig.set.banks.unloadBank(4);

    // Another element ends the sample list; the samples after it are not read.
    const std::string ended = soundEdit(bank, "</SampleList>",
                                        "<Note/><Sample byteCount=\"100\" channelCount=\"1\" codec=\"pcm\" guid=\"0x2222\" "
                                        "sampleRate=\"22050\" looping=\"1\"/></SampleList>");
    ASSERT_EQ(rig.loadBank(ended, 6), QE_OK);
    QeSoundSampleHandle sample;
    // The load above succeeded, so the sample behind the other element was passed over silently
    // rather than refused.
    EXPECT_EQ(rig.set.samples.findByGuid(0x2222, &sample), QE_ENOENT);
    rig.set.banks.unloadBank(6);

    // An empty bank loads.
    ASSERT_EQ(rig.loadBank(soundHeader("SoundBank", "empty") + "</SoundBank>", 5), QE_OK);
    EXPECT_EQ(rig.set.banks.bankCount(), 1u);
}

TEST(sound_docs_bank, BlendTracks)
{
    SoundDocRig rig;
    ASSERT_EQ(rig.loadConfig(soundConfigText()), QE_OK);
    // Builds a bank with one blend and two clips. The count is passed apart from the objects so
    // that a case can announce more than it delivers. The total of 3 is the blend plus its two
    // children. The track names the clips before the child list defines them, so their ids can be
    // resolved only once the children are read.
    auto blend = [](const std::string& trackObjects, uint32_t count) {
        return soundHeader("SoundBank", "blend") +
               "<SampleList count=\"1\"><Sample byteCount=\"100\" channelCount=\"1\" codec=\"pcm\" guid=\"0x1111\" "
               "sampleRate=\"22050\" looping=\"1\"/></SampleList>"
               "<SoundObjectList count=\"1\" countTotal=\"3\"><Blend id=\"0x200\">" + soundObjectCommon() +
               "<BlendTrackList count=\"1\"><BlendTrack id=\"1\"><ControllingGameParameter id=\"0x20\"/>"
               "<BlendTrackObjectList count=\"" + std::to_string(count) + "\">" + trackObjects +
               "</BlendTrackObjectList></BlendTrack></BlendTrackList><Children count=\"2\">" + soundClip("0x201", "0x1111") +
               soundClip("0x202", "0x1111") + "</Children></Blend></SoundObjectList></SoundBank>";
    };
    // The two track objects list their children in different orders, and both must load: the order
    // of position and sound object does not matter.
    const std::string a = "<BlendTrackObject><SoundObject id=\"0x201\"/><Position start=\"0\" stop=\"0.6\"/>"
                          "<AutoPitch enabled=\"true\" referenceValue=\"100\"/></BlendTrackObject>";
    const std::string b = "<BlendTrackObject><Position start=\"0.4\" stop=\"1\"/><SoundObject id=\"0x202\"/>"
                          "<CrossFade start=\"0\" stop=\"1\"/></BlendTrackObject>";
    ASSERT_EQ(rig.loadBank(blend(a + b, 2), 1), QE_OK);
    QeSoundObjectDescriptionHandle handle;
    ASSERT_EQ(rig.set.objects.findById(0x200, &handle), QE_OK);
    const QeSoundBlendDescription* loaded = static_cast<QeSoundBlendDescription*>(rig.set.objects.resolve(handle));
    ASSERT_EQ(loaded->trackCount, 1u);
    const QeSoundBlendTrack& track = loaded->tracks[0];
    ASSERT_EQ(track.objectCount, 2u);
    // The spans [0, 0.6] and [0.4, 1] overlap by 0.2, and 1 / 0.2 gives 5. This shows that loading
    // also completes the track.
    EXPECT_FLOAT_EQ(track.objects[0].fadeOutSlope, 5.0f);
    // The factor is the reciprocal of the normalised reference: 1 / 0.5 = 2.
    EXPECT_FLOAT_EQ(track.objects[0].autoPitchFactor, 2.0f) << "100 of [0, 200] normalises to 0.5";
    // An object without a cross fade has its own marker value, because 0 is what the object with
    // one holds.
    EXPECT_EQ(track.objects[0].crossFade, uint32_t(kSoundCrossFadeNone));
    EXPECT_EQ(track.objects[1].crossFade, 0u);
    rig.set.banks.unloadBank(1);

    const std::string noObject = "<BlendTrackObject><Position start=\"0\" stop=\"1\"/></BlendTrackObject>";
    EXPECT_EQ(rig.loadBank(blend(noObject, 1), 2), QE_EPERM);
    // A reference of 0 normalises to 0 in the range [0, 200], and its reciprocal does not exist,
    // so the track is refused.
    const std::string zeroPitch = soundEdit(a, "referenceValue=\"100\"", "referenceValue=\"0\"");
    EXPECT_EQ(rig.loadBank(blend(zeroPitch, 1), 3), QE_EPERM);
    // The span runs from 0.7 back to 0.5. The first object is kept beside it because spans are
    // checked against a neighbour; a lone one would not show this.
    const std::string backwards = soundEdit(b, "start=\"0.4\" stop=\"1\"", "start=\"0.7\" stop=\"0.5\"");
    EXPECT_EQ(rig.loadBank(blend(a + backwards, 2), 4), QE_EPERM);
    EXPECT_EQ(rig.loadBank(blend(a, 2), 5), QE_EPERM) << "fewer track objects than counted";
}

TEST(sound_docs_manager, UnloadingAndTheBankList)
{
    SoundDocRig rig;
    ASSERT_EQ(rig.loadConfig(soundConfigText()), QE_OK);
    // Object ids repeat across banks (only a bank's own must differ); the event ids differ.
    const char* const names[] = {"one", "two", "three"};
    // A different event id per bank, so that a lookup tells which of the three banks answered.
    const char* const events[] = {"0x5002", "0x5003", "0x5004"};
    for (uint32_t i = 0; i < 3; ++i)
        ASSERT_EQ(rig.loadBank(soundEdit(soundBankText(names[i]), "0x5001", events[i]), 10 + i), QE_OK) << i;
    EXPECT_EQ(rig.loadBank(soundBankText("one"), 10), QE_EEXIST) << "a loaded bank is refused and kept";
    EXPECT_EQ(rig.set.banks.bankCount(), 3u);
    EXPECT_EQ(rig.set.banks.unloadConfig(), QE_EPERM) << "banks are loaded";
    EXPECT_TRUE(rig.set.banks.isConfigLoaded());

    uint16_t bank = 0, index = 0;
    // Taken before the unload on purpose: the same pair is resolved again afterwards, to show that
    // it has not moved.
    ASSERT_EQ(rig.set.events.findEvent(0x5004, &bank, &index), QE_OK);
    // The middle bank goes, which leaves a hole between two loaded ones.
    ASSERT_EQ(rig.set.banks.unloadBank(11), QE_OK);
    ASSERT_EQ(rig.set.banks.listedCount(), 2u);
    EXPECT_STREQ(rig.set.banks.listedBank(0).name, "one");
    // The name list closes the hole and keeps its order, so "three" moves from position 2 to 1.
    // The event table does not move its banks, which is why a list position must not be used as a
    // bank index.
    EXPECT_STREQ(rig.set.banks.listedBank(1).name, "three");
    EXPECT_NE(rig.set.events.resolve(bank, index), nullptr) << "a handle into the third bank stays valid";
    ASSERT_EQ(rig.set.events.findEvent(0x5003, &bank, &index), QE_ENOENT);
    // Bank 1, index 0 is where the unloaded bank had its event. confirm() and getEventName() both
    // accept such a stale pair and answer false and null.
    EXPECT_FALSE(rig.set.events.confirm(1, 0)) << "a handle into the unloaded bank is stale";
    EXPECT_EQ(rig.set.events.getEventName(1, 0), nullptr);

    // Unloading a bank that is not loaded, twice, moves no count.
    rig.set.banks.unloadBank(11);
    rig.set.banks.unloadBank(99);
    EXPECT_EQ(rig.set.banks.bankCount(), 2u);
    rig.set.banks.unloadBank(10);
    EXPECT_EQ(rig.set.banks.unloadConfig(), QE_EPERM) << "one bank is still loaded";
    rig.set.banks.unloadBank(12);
    EXPECT_EQ(rig.set.banks.unloadConfig(), QE_OK);
    // Unlike the buses, the listeners are emptied when the configuration is unloaded.
    EXPECT_EQ(rig.set.listeners.count(), 0u);
    EXPECT_EQ(rig.loadConfig(soundConfigText()), QE_EPERM) << "the buses stay until the system goes: read once per start";
}

TEST(sound_docs_manager, SixtyFiveBanksListSixtyFour)
{
    // The banks are headers without content, since only the counting and the name list matter
    // here.
    SoundDocRig rig;
    ASSERT_EQ(rig.loadConfig(soundConfigText()), QE_OK);
    for (uint32_t i = 0; i < 65; ++i)
        ASSERT_EQ(rig.loadBank(soundHeader("SoundBank", ("bank" + std::to_string(i)).c_str()) + "</SoundBank>", 100 + i), QE_OK);
    // All 65 banks load and are counted; the limit applies to the list of names and not to
    // loading.
    EXPECT_EQ(rig.set.banks.bankCount(), 65u);
    // The list is shared by the whole test program, so earlier messages have to go before the
    // lines are counted.
    s_traced.clear();
    const QeTraceHook previous = qeSetTraceHook(&keepTrace);
    rig.set.banks.printBanks();
    // The previous hook is restored before any assertion, because a failing ASSERT returns at once
    // and would leave this one installed for later tests.
    qeSetTraceHook(previous);
    // One heading and 64 entries. The heading gives the listed number, not the 65 loaded ones.
    ASSERT_EQ(s_traced.size(), 65u);
    EXPECT_EQ(s_traced[0], "[QeSound] 64 banks loaded\n");
    // Entries are numbered from 1, so the last line shows "bank63", the 64th bank loaded. The one
    // after it, "bank64", does not appear.
    EXPECT_EQ(s_traced[64], "[QeSound] 64/64 \"bank63\"\n");
}

TEST(sound_docs_manager, DuplicateEventsResolveToTheLowerBank)
{
    SoundDocRig rig;
    ASSERT_EQ(rig.loadConfig(soundConfigText()), QE_OK);
    ASSERT_EQ(rig.loadBank(soundBankText("first"), 7), QE_OK);
    ASSERT_EQ(rig.loadBank(soundBankText("second"), 8), QE_OK);
    // Both start at 9 so that the bank index 0 expected below must have been written by the lookup
    // and cannot be a leftover initial value.
    uint16_t bank = 9, index = 9;
    // Both banks carry event 0x5001, and loading the second is not refused for it. The first one
    // loaded sits at index 0 and wins the lookup.
    ASSERT_EQ(rig.set.events.findEvent(0x5001, &bank, &index), QE_OK);
    EXPECT_EQ(bank, 0);
    // Id 0 belongs to no event, so the lookup reports it as not found even with banks loaded.
    EXPECT_EQ(rig.set.events.findEvent(0, &bank, &index), QE_ENOENT);
}
