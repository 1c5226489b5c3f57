// Run-time sound objects played through the real managers: repeats, variety selection, instance
// caps, the properties a voice receives, device formats and bank unloads. Voices are recorded;
// ending one stands for the end of its sample.
#include "QeSoundRuntimeRig.h"

#include "architecture/high_level/sound/descriptions/QeSoundObjectDescription.h"
#include "architecture/high_level/sound/documents/QeSoundDocEnums.h"
#include "architecture/high_level/sound/internal/win/QeSoundChannels.h"
#include "architecture/high_level/sound/runtime/QeSoundObjectManager.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace qevo;
using namespace qetest;

static QeTestObject clipObject(uint32_t id, int loopCount)
{
    QeTestObject clip;
    clip.id = id;
    clip.loopCount = loopCount;
    return clip;
}

// A clip with loop count n plays n + 1 times; -1 repeats until stopped; a stop during the first
// play ends it without repeats.
TEST(sound_objects_repeat, LoopCountGivesPlaysAndStopEndsRepeats)
{
    struct Case {
        int loopCount;
        int voicesEnded;    // sample ends before the check
        bool stopFirst;     // stop during the first play
        size_t starts;      // voices started in all
        bool stillPlaying;
    };
    const Case cases[] = {
        {2, 3, false, 3, false},
        {-1, 5, false, 6, true},
        {-1, 1, true, 1, false},
        {3, 1, true, 1, false},
    };
    for (const Case& c : cases) {
        QeSoundRuntimeRig rig;
        ASSERT_TRUE(rig.start(qeRuntimeBankText({clipObject(0x101, c.loopCount)}, "")));
        QeSoundGameObject& emitter = rig.gameObject();
        ASSERT_TRUE(rig.post(emitter, "play_0x101"));
        if (c.stopFirst)
            emitter.getSound(0)->stop();
        for (int i = 0; i < c.voicesEnded; ++i) {
            if (rig.voices().starts.size() > size_t(i))
                rig.endVoice(size_t(i));
            rig.frame(0.02);
        }
        EXPECT_EQ(rig.voices().starts.size(), c.starts) << "loop count " << c.loopCount;
        EXPECT_EQ(emitter.getSoundCount() == 1, c.stillPlaying) << "loop count " << c.loopCount;
    }
}

static QeTestObject varietyObject(const char* mode, std::vector<uint32_t> weights)
{
    QeTestObject variety;
    variety.kind = "Variety";
    variety.id = 0x200;
    variety.selection = mode;
    variety.weights = weights;
    for (uint32_t i = 0; i < weights.size(); ++i)
        variety.children.push_back(clipObject(0x201 + i, 0));
    return variety;
}

// The selection memory lives in the description, so consecutive instances share one sequence.
TEST(sound_objects_variety, SelectionModesPickAcrossInstances)
{
    struct Case {
        const char* mode;
        std::vector<uint32_t> weights;
        std::vector<uint32_t> picks; // child ids of five starts
    };
    const Case cases[] = {
        {"RandomNoRepeat", {0, 5, 0}, {0x202, 0x202, 0x202, 0x202, 0x202}},
        {"Sequential", {1, 1, 1}, {0x201, 0x202, 0x203, 0x201, 0x202}},
    };
    for (const Case& c : cases) {
        QeSoundRuntimeRig rig;
        ASSERT_TRUE(rig.start(qeRuntimeBankText({varietyObject(c.mode, c.weights)}, "")));
        for (size_t i = 0; i < c.picks.size(); ++i) {
            QeSoundGameObject& emitter = rig.gameObject();
            ASSERT_TRUE(rig.post(emitter, "play_0x200")) << c.mode << " " << i;
            ASSERT_EQ(rig.voices().starts.size(), i + 1);
            EXPECT_EQ(rig.clipId(i), c.picks[i]) << c.mode << " start " << i;
        }
    }
}

TEST(sound_objects_variety, RandomNoRepeatWithTwoEqualWeightsAlternatesAndShuffleDoesNotStart)
{
    QeSoundRuntimeRig rig;
    QeTestObject shuffle = varietyObject("Shuffle", {1, 1});
    shuffle.id = 0x300;
    for (QeTestObject& child : shuffle.children)
        child.id += 0x100;
    ASSERT_TRUE(rig.start(qeRuntimeBankText({varietyObject("RandomNoRepeat", {1, 1}), shuffle}, "")));
    QeSoundGameObject& emitter = rig.gameObject();
    for (size_t i = 0; i < 6; ++i) {
        ASSERT_TRUE(rig.post(emitter, "play_0x200"));
        ASSERT_EQ(rig.voices().starts.size(), i + 1);
        if (i > 0) {
            EXPECT_NE(rig.clipId(i), rig.clipId(i - 1)) << "start " << i;
        }
        rig.endVoice(i);
        rig.frame(0.02);
    }
    rig.post(emitter, "play_0x300");
    EXPECT_EQ(emitter.getSoundCount(), 0u) << "a shuffled variety fails to start";
    EXPECT_EQ(rig.voices().starts.size(), 6u);
}

// Three starts on three game objects of a clip capped at 2 globally.
TEST(sound_objects_caps, GlobalCapStealsTheOldestOrFailsTheThirdStart)
{
    struct Case {
        const char* cap;
        bool thirdPlays;
        bool firstPlays;
    };
    const Case cases[] = {{"2 Steal_Oldest", true, false}, {"2 Just_Fail", false, true}};
    for (const Case& c : cases) {
        QeSoundRuntimeRig rig;
        QeTestObject clip = clipObject(0x101, 0);
        clip.globalCap = c.cap;
        ASSERT_TRUE(rig.start(qeRuntimeBankText({clip}, "")));
        QeSoundGameObject& first = rig.gameObject();
        QeSoundGameObject& second = rig.gameObject();
        QeSoundGameObject& third = rig.gameObject();
        ASSERT_TRUE(rig.post(first, "play_0x101"));
        ASSERT_TRUE(rig.post(second, "play_0x101"));
        rig.post(third, "play_0x101");
        rig.frame(0.02);
        EXPECT_EQ(third.getSoundCount() == 1, c.thirdPlays) << c.cap;
        EXPECT_EQ(first.getSoundCount() == 1, c.firstPlays) << c.cap;
        EXPECT_EQ(second.getSoundCount(), 1u) << c.cap;
    }
}

// What a voice receives: base + modifier summed over the clip, its parents and its mix-group
// chain, the pitch as a ratio clamped to [0.5, 2].
TEST(sound_objects_properties, VoiceGetsTheSummedPropertiesEveryFrame)
{
    struct Case {
        float pitch;     // the clip's base, semitones
        float rpm;       // mapped through y = x: 24 rpm - 12 semitones
        uint32_t group;  // mix group
        float volume;    // expected, dB
        float ratio;     // expected pitch ratio
    };
    const Case cases[] = {
        {12.0f, 1.0f, 1, -3.0f, 2.0f},   // +24 semitones: ratio 2.0 (clamped from 4)
        {0.0f, 0.5f, 1, -3.0f, 1.0f},    // the curve's middle: no offset
        {0.0f, 0.0f, 1, -3.0f, 0.5f},    // -12 semitones
        {0.0f, 0.5f, 3, -12.0f, 1.0f},   // -6 dB group under a -3 dB parent: -9 more
        {-12.0f, 0.0f, 1, -3.0f, 0.5f},  // -24: clamped to 0.5
    };
    for (const Case& c : cases) {
        QeSoundRuntimeRig rig;
        QeTestObject clip = clipObject(0x101, 0);
        clip.pitch = c.pitch;
        clip.pitchFollowsRpm = true;
        clip.mixGroup = c.group;
        ASSERT_TRUE(rig.start(qeRuntimeBankText({clip}, "")));
        ASSERT_EQ(qeSoundSetGameParameter(0x21, c.rpm), 0);
        QeSoundGameObject& emitter = rig.gameObject();
        ASSERT_TRUE(rig.post(emitter, "play_0x101"));
        for (int frame = 0; frame < 2; ++frame) {
            rig.frame(0.02);
            const QeSoundVirtualVoice& voice = *rig.voices().starts.at(0).voice;
            EXPECT_NEAR(voice.volume, c.volume, 1e-3) << "group " << c.group << " frame " << frame;
            EXPECT_NEAR(voice.pitch, c.ratio, 1e-3) << "pitch " << c.pitch << " rpm " << c.rpm;
        }
    }
}

// Multichannel PCM plays in the device's multichannel formats instead of as mono.
TEST(sound_objects_formats, SamplesMapToDeviceFormats)
{
    struct Case {
        uint32_t codec, channels;
        int32_t format;
    };
    const Case cases[] = {
        {QE_SOUND_CODEC_PCM, 1, QE_SOUND_FORMAT_PCM16_MONO},     {QE_SOUND_CODEC_PCM, 2, QE_SOUND_FORMAT_PCM16_STEREO},
        {QE_SOUND_CODEC_PCM, 4, QE_SOUND_FORMAT_PCM16_QUAD},     {QE_SOUND_CODEC_PCM, 6, QE_SOUND_FORMAT_PCM16_51},
        {QE_SOUND_CODEC_PCM, 8, QE_SOUND_FORMAT_PCM16_71},       {QE_SOUND_CODEC_ULAW, 1, QE_SOUND_FORMAT_MULAW_MONO},
        {QE_SOUND_CODEC_ULAW, 4, QE_SOUND_FORMAT_MULAW_QUAD},    {QE_SOUND_CODEC_ULAW, 6, 0},
        {QE_SOUND_CODEC_ULAW, 8, 0},                             {QE_SOUND_CODEC_ADPCM, 2, QE_SOUND_FORMAT_IMA4_STEREO},
        {QE_SOUND_CODEC_ADPCM, 6, 0},                            {QE_SOUND_CODEC_OGG_VORBIS, 2, QE_SOUND_FORMAT_OGG_VORBIS},
    };
    for (const Case& c : cases)
        EXPECT_EQ(qeSoundDeviceFormat(c.codec, c.channels), c.format) << c.codec << " x" << c.channels;

    QeSoundRuntimeRig rig;
    QeTestObject six = clipObject(0x101, 0);
    six.sample = "0x6666";
    ASSERT_TRUE(rig.start(qeRuntimeBankText({six}, "")));
    ASSERT_TRUE(rig.post(rig.gameObject(), "play_0x101"));
    ASSERT_EQ(rig.voices().starts.size(), 1u);
    EXPECT_EQ(rig.voices().starts[0].format, QE_SOUND_FORMAT_PCM16_51);
    EXPECT_EQ((rig.voices().starts[0].flags >> QE_SOUND_SAMPLE_CHANNELS_SHIFT) & 7u, 5u);
}

// A bank unloaded under playing sounds stops and destroys them first; its events then read
// invalid and the tree is gone from the game object and the manager.
TEST(sound_objects_lifetime, BankUnloadStopsItsSoundsFirst)
{
    QeSoundRuntimeRig rig;
    ASSERT_TRUE(rig.start(qeRuntimeBankText({clipObject(0x101, -1), varietyObject("Random", {1, 1})}, "")));
    QeSoundGameObject& emitter = rig.gameObject();
    ASSERT_TRUE(rig.post(emitter, "play_0x101"));
    ASSERT_TRUE(rig.post(emitter, "play_0x200"));
    QeSoundEventDescriptionHandle play = rig.event("play_0x101");
    rig.frame(0.02);
    ASSERT_EQ(emitter.getSoundCount(), 2u);
    ASSERT_EQ(qeSoundBeginBankUnload(1), 0);
    rig.frame(0.02);
    EXPECT_EQ(emitter.getSoundCount(), 2u) << "still playing until the unload ends";
    rig.post(emitter, "play_0x200");
    EXPECT_EQ(emitter.getSoundCount(), 2u) << "no new starts while unloading";
    ASSERT_EQ(qeSoundUnloadBank(1), 0);
    EXPECT_EQ(emitter.getSoundCount(), 0u);
    for (const QeVoiceStart& start : rig.voices().starts)
        EXPECT_EQ(start.voice->handle, nullptr) << "every voice let go";
    const QeSoundObjectManagerLocal& objects = static_cast<const QeSoundObjectManagerLocal&>(*qeSoundGetManagers().objects);
    EXPECT_EQ(objects.objectCount(), 0u);
    EXPECT_FALSE(play.isValid());
    rig.frame(0.02);
}

// Finished trees are reused: any finished clip serves any clip description.
TEST(sound_objects_lifetime, FinishedTreesAreReused)
{
    QeSoundRuntimeRig rig;
    ASSERT_TRUE(rig.start(qeRuntimeBankText({clipObject(0x101, 0), clipObject(0x102, 0)}, "")));
    QeSoundGameObject& emitter = rig.gameObject();
    const QeSoundObjectManagerLocal& objects = static_cast<const QeSoundObjectManagerLocal&>(*qeSoundGetManagers().objects);
    ASSERT_TRUE(rig.post(emitter, "play_0x101"));
    QeSoundObject* first = emitter.getSound(0);
    rig.endVoice(0);
    rig.frame(0.02);
    EXPECT_EQ(emitter.getSoundCount(), 0u);
    EXPECT_EQ(objects.inactiveCount(), 1u);
    ASSERT_TRUE(rig.post(emitter, "play_0x102"));
    EXPECT_EQ(emitter.getSound(0), first) << "the finished clip took the new description";
    EXPECT_EQ(emitter.getSound(0)->description->id, 0x102u);
    EXPECT_EQ(objects.objectCount(), 1u);
}

// The QeSoundVirtualVoice of the object id that still holds one, or null.
static const QeSoundVirtualVoice* liveVoice(QeSoundRuntimeRig& rig, uint32_t id)
{
    for (size_t i = rig.voices().starts.size(); i-- > 0;)
        if (rig.voices().starts[i].voice->handle != nullptr && rig.clipId(i) == id)
            return rig.voices().starts[i].voice;
    return nullptr;
}

// A blend over "rpm" with child 0x401 on [0, 0.6] and 0x402 on [0.4, 1]: inside the overlap both
// play with the equal-power gain 20 log10(cos(x pi / 2)), x the distance into the fade as a
// fraction of it; outside it one plays at 0 dB and the other is stopped. Levels are the clip's
// -3 dB, the blend's -3 dB and the cross-fade.
TEST(sound_objects_blend, TrackStartsLevelsAndStopsChildrenByTheParameter)
{
    QeTestObject blend;
    blend.kind = "Blend";
    blend.id = 0x400;
    blend.tracks = "<BlendTrackList count=\"1\"><BlendTrack id=\"1\" name=\"rpm\"><ControllingGameParameter id=\"0x21\"/>"
                   "<BlendTrackObjectList count=\"2\">"
                   "<BlendTrackObject><SoundObject id=\"0x401\"/><Position start=\"0\" stop=\"0.6\"/></BlendTrackObject>"
                   "<BlendTrackObject><SoundObject id=\"0x402\"/><Position start=\"0.4\" stop=\"1\"/></BlendTrackObject>"
                   "</BlendTrackObjectList></BlendTrack></BlendTrackList>";
    blend.children = {clipObject(0x401, -1), clipObject(0x402, -1)};
    QeSoundRuntimeRig rig;
    ASSERT_TRUE(rig.start(qeRuntimeBankText({blend}, "")));
    struct Step {
        float rpm;
        bool lowPlays, highPlays;
        float lowLevel, highLevel; // dB
    };
    const float half = 20.0f * std::log10(std::cos(0.25f * float(M_PI))); // x = 0.5: -3.01 dB
    const Step steps[] = {
        {0.2f, true, false, -6.0f, 0.0f},
        {0.5f, true, true, -6.0f + half, -6.0f + half},
        {0.5f, true, true, -6.0f + half, -6.0f + half}, // the same value again: the cached segment
        {0.8f, false, true, 0.0f, -6.0f},
        {0.2f, true, false, -6.0f, 0.0f},
    };
    ASSERT_EQ(qeSoundSetGameParameter(0x21, steps[0].rpm), 0);
    QeSoundGameObject& emitter = rig.gameObject();
    ASSERT_TRUE(rig.post(emitter, "play_0x400"));
    for (const Step& step : steps) {
        ASSERT_EQ(qeSoundSetGameParameter(0x21, step.rpm), 0);
        rig.frame(0.02);
        rig.frame(0.02); // a stopped child lets its voice go; the next frame finishes it
        const QeSoundVirtualVoice* low = liveVoice(rig, 0x401);
        const QeSoundVirtualVoice* high = liveVoice(rig, 0x402);
        ASSERT_EQ(low != nullptr, step.lowPlays) << "rpm " << step.rpm;
        ASSERT_EQ(high != nullptr, step.highPlays) << "rpm " << step.rpm;
        if (low != nullptr) {
            EXPECT_NEAR(low->volume, step.lowLevel, 0.01) << "rpm " << step.rpm;
        }
        if (high != nullptr) {
            EXPECT_NEAR(high->volume, step.highLevel, 0.01) << "rpm " << step.rpm;
        }
        EXPECT_EQ(emitter.getSoundCount(), 1u) << "the blend plays on";
    }
    emitter.getSound(0)->stop();
    rig.frame(0.02);
    rig.frame(0.02);
    EXPECT_EQ(emitter.getSoundCount(), 0u) << "stopping the blend stops its children and it";
}

// Hundreds of sounds at once on the system's own scheduler and the null device: every start
// plays and frames run with more sounds than channels.
TEST(sound_objects_lifetime, HundredsOfSoundsPlayAtOnce)
{
    QeSoundRuntimeRig rig(false);
    rig.rig.settings.voices = 512;
    rig.rig.settings.channels = 64;
    std::vector<QeTestObject> clips;
    for (uint32_t i = 0; i < 20; ++i) {
        clips.push_back(clipObject(0x101 + i, -1));
        clips.back().looping = true;
        clips.back().mixGroup = 1 + i % 3;
        clips.back().pitchFollowsRpm = true;
    }
    ASSERT_TRUE(rig.start(qeRuntimeBankText(clips, "", 0x101, 0.0f, -12.0f)));
    std::vector<QeSoundGameObject*> emitters;
    for (uint32_t i = 0; i < 300; ++i) {
        emitters.push_back(&rig.gameObject());
        char name[32];
        snprintf(name, sizeof(name), "play_0x%x", 0x101 + i % 20);
        ASSERT_TRUE(rig.post(*emitters.back(), name));
        ASSERT_EQ(emitters.back()->getSoundCount(), 1u) << "sound " << i;
    }
    ASSERT_EQ(qeSoundSetState(2, 0x30, 10.0f), 0);
    for (int frame = 0; frame < 5; ++frame) {
        ASSERT_EQ(qeSoundSetGameParameter(0x21, 0.2f * float(frame)), 0);
        rig.frame(0.02);
    }
    for (QeSoundGameObject* emitter : emitters)
        EXPECT_EQ(emitter->getSoundCount(), 1u);
}
