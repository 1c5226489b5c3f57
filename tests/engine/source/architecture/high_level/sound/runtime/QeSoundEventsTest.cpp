// Events, actions and states at run time, and the configuration-level values that shape each
// sound: delays and property transitions on the fixed clock, global posts, state fades, game
// parameters and spatial values.
#include "QeSoundRuntimeRig.h"

#include "architecture/high_level/sound/config/QeSoundCurves.h"
#include "architecture/high_level/sound/config/QeSoundEffects.h"
#include "architecture/high_level/sound/config/QeSoundGameParameters.h"
#include "architecture/high_level/sound/config/QeSoundListeners.h"
#include "architecture/high_level/sound/descriptions/QeSoundObjectDescription.h"
#include "architecture/high_level/sound/runtime/QeSoundEventManager.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace qevo;
using namespace qetest;

// Builds banks as text, starts a rig with them, posts events by name and moves the clock by hand
// through rig.frame, so that values can be read between updates. Results are read in two places:
// the values of the sound object, and the recorded voice, which the tests read after a frame. The
// helpers below supply endless clips and the markup of single-target actions. The curve and effect
// tests need no rig and build their objects straight on a test pool.
static QeTestObject eventsClip(uint32_t id)
{
    QeTestObject clip;
    clip.id = id;
    // The clip repeats until it is stopped, so a sound posted by a test is still there after many
    // frames.
    clip.loopCount = -1;
    return clip;
}

// Writes one action for exactly one sound object. The settings go in unescaped ahead of the target
// list, so they must be complete elements or an empty string.
static std::string action(const char* type, const char* settings, uint32_t target)
{
    // The longest id is "0x" with eight hex digits, which takes 11 characters with the terminator.
    char id[16];
    snprintf(id, sizeof(id), "0x%x", target);
    return std::string("<Action actionType=\"") + type + "\" targetType=\"SoundObject\">" + settings +
           "<TargetList count=\"1\"><SoundObject id=\"" + id + "\"/></TargetList></Action>";
}

// Reads the level in dB from the first sound of the game object, which must have at least one, as
// the pointer is used unchecked.
static float volumeOf(QeSoundGameObject& emitter)
{
    return emitter.getSound(0)->values[QE_SOUND_VOLUME];
}

// An event with two actions, the first delayed 0.5 s: the second runs at once, the first on the
// first update at least 0.5 s after the post.
TEST(sound_events_actions, DelayedActionRunsOnTheFirstUpdateAfterItsDelay)
{
    QeSoundRuntimeRig rig;
    // The delayed action comes first in the list, so seeing 0x102 start first shows that a waiting
    // action does not hold up those after it. The last argument matches the number of actions
    // joined here.
    const std::string events = qeRuntimeEvent(
        "pair", action("Play", "<Delay enabled=\"true\" duration=\"0.5\"/>", 0x101) + action("Play", "", 0x102), 2);
    ASSERT_TRUE(rig.start(qeRuntimeBankText({eventsClip(0x101), eventsClip(0x102)}, events)));
    QeSoundGameObject& emitter = rig.gameObject();
    ASSERT_TRUE(rig.post(emitter, "pair"));
    ASSERT_EQ(rig.voices().starts.size(), 1u);
    EXPECT_EQ(rig.clipId(0), 0x102u);
    // The steps add up to 0.49 s, just short of the delay. The 0.02 s frame after them brings the
    // clock to 0.51 s and lets the action run.
    const double steps[] = {0.2, 0.29};
    for (double step : steps) {
        rig.frame(step);
        EXPECT_EQ(rig.voices().starts.size(), 1u) << "not yet";
    }
    rig.frame(0.02);
    ASSERT_EQ(rig.voices().starts.size(), 2u);
    EXPECT_EQ(rig.clipId(1), 0x101u);
}

// SetVolume on a -3 dB sound: amplitude is interpolated, so halfway through -3 -> -9 dB the level
// is 20 log10((10^(-3/20) + 10^(-9/20)) / 2) = -5.49 dB; a target below -200 dB ends at the
// noise floor; without a transition the value lands at once.
TEST(sound_events_actions, PropertyTransitionsInterpolateAmplitude)
{
    struct Case {
        const char* settings;
        double at;       // seconds after the post
        float expected;  // dB
    };
    // The relative -6 is added to the clip's -3 dB, giving -9 dB, and is read halfway, at the end
    // and past the end, where it must hold. The floor expected for -250 is -60 dB. A transition of
    // length 0 must act like none at all.
    const Case cases[] = {
        {"<FinalValue relative=\"true\" value=\"-6\"/><Transition enabled=\"true\" length=\"1\"/>", 0.5, -5.49f},
        {"<FinalValue relative=\"true\" value=\"-6\"/><Transition enabled=\"true\" length=\"1\"/>", 1.0, -9.0f},
        {"<FinalValue relative=\"true\" value=\"-6\"/><Transition enabled=\"true\" length=\"1\"/>", 1.5, -9.0f},
        {"<FinalValue relative=\"false\" value=\"-250\"/><Transition enabled=\"true\" length=\"1\"/>", 1.2, -60.0f},
        {"<FinalValue relative=\"false\" value=\"-20\"/>", 0.0, -20.0f},
        {"<FinalValue relative=\"false\" value=\"-20\"/><Transition enabled=\"true\" length=\"0\"/>", 0.0, -20.0f},
    };
    for (const Case& c : cases) {
        // Each case gets its own rig, because the fade leaves the sound at a different level from
        // the -3 dB the expected values start from.
        QeSoundRuntimeRig rig;
        const std::string events = qeRuntimeEvent("fade", action("SetVolume", c.settings, 0x101), 1);
        ASSERT_TRUE(rig.start(qeRuntimeBankText({eventsClip(0x101)}, events)));
        QeSoundGameObject& emitter = rig.gameObject();
        ASSERT_TRUE(rig.post(emitter, "play_0x101"));
        ASSERT_EQ(volumeOf(emitter), -3.0f);
        ASSERT_TRUE(rig.post(emitter, "fade"));
        double done = 0.0;
        // The small margin absorbs rounding: ten additions of 0.1 give slightly less than 1.0,
        // which would otherwise cost an eleventh frame.
        while (done + 1e-9 < c.at) {
            rig.frame(0.1);
            done += 0.1;
        }
        // A case at 0 s skips the loop, so this is its only update after the post. It adds no time
        // and so does not move the fades of the other cases.
        rig.frame(0.0);
        EXPECT_NEAR(volumeOf(emitter), c.expected, 0.01) << c.settings << " at " << c.at;
        EXPECT_NEAR(rig.voices().starts[0].voice->volume, c.expected, 0.01) << "the voice follows";
    }
}

// Play needs a game object: posted globally it does nothing. StopAll posted globally stops every
// sound and empties both queues.
TEST(sound_events_actions, GlobalPlayFailsAndGlobalStopAllClearsEverything)
{
    QeSoundRuntimeRig rig;
    // Both the delay and the transition last 5 s, so each is still queued when the stop is posted.
    // StopAll names no targets.
    const std::string events =
        qeRuntimeEvent("later", action("Play", "<Delay enabled=\"true\" duration=\"5\"/>", 0x102), 1) +
        qeRuntimeEvent("slow", action("SetVolume", "<FinalValue relative=\"false\" value=\"-30\"/><Transition enabled=\"true\" length=\"5\"/>", 0x101), 1) +
        qeRuntimeEvent("silence", "<Action actionType=\"StopAll\" targetType=\"SoundObject\"><TargetList count=\"0\"/></Action>", 1);
    ASSERT_TRUE(rig.start(qeRuntimeBankText({eventsClip(0x101), eventsClip(0x102)}, events)));
    QeSoundEventDescriptionHandle play = rig.event("play_0x101");
    // The return value tells only whether the event could be posted, not whether its actions
    // worked, so the missing voice has to be checked separately.
    EXPECT_EQ(qeSoundPostEvent(play), 0) << "the post is valid";
    EXPECT_TRUE(rig.voices().starts.empty()) << "its Play action failed";

    QeSoundGameObject& first = rig.gameObject();
    QeSoundGameObject& second = rig.gameObject();
    ASSERT_TRUE(rig.post(first, "play_0x101"));
    ASSERT_TRUE(rig.post(second, "play_0x101"));
    ASSERT_TRUE(rig.post(first, "later"));
    ASSERT_TRUE(rig.post(first, "slow"));
    // The queue counts are read through the concrete manager class. It is held by reference, so
    // the later reads see the queues as they are then.
    const QeSoundEventManagerLocal& manager = static_cast<const QeSoundEventManagerLocal&>(*qeSoundGetManagers().events);
    EXPECT_EQ(manager.delayedCount(), 1u);
    EXPECT_EQ(manager.transitionCount(), 1u);
    QeSoundEventDescriptionHandle silence = rig.event("silence");
    ASSERT_EQ(qeSoundPostEvent(silence), 0);
    // No frame has run since the post, so the queues must be emptied by the post itself. The
    // sounds are counted only after a further frame.
    EXPECT_EQ(manager.delayedCount(), 0u);
    EXPECT_EQ(manager.transitionCount(), 0u);
    rig.frame(0.02);
    EXPECT_EQ(first.getSoundCount(), 0u);
    EXPECT_EQ(second.getSoundCount(), 0u);
    // Six seconds pass the 5 s delay, so a delayed Play left in the queue would show up as a third
    // start.
    rig.frame(6.0);
    EXPECT_EQ(rig.voices().starts.size(), 2u) << "the dropped delayed Play never ran";
}

// State 1 ("a") offsets the clip by 0 dB, state 2 ("b") by -12 dB. The clip's level is its base
// (-3 dB plus the state it started in) plus the running fade's share.
TEST(sound_events_states, SwitchesFadeAndRebaseFromWhereTheyAre)
{
    QeSoundRuntimeRig rig;
    // The last three arguments name the clip that carries the states and its offsets in states 1
    // and 2.
    ASSERT_TRUE(rig.start(qeRuntimeBankText({eventsClip(0x101)}, "", 0x101, 0.0f, -12.0f)));
    // The state is set without a fade and a frame is run before the post, so the clip starts with
    // state 1 in force.
    ASSERT_EQ(qeSoundSetState(1, 0x30, 0.0f), 0);
    rig.frame(0.1);
    QeSoundGameObject& emitter = rig.gameObject();
    ASSERT_TRUE(rig.post(emitter, "play_0x101"));
    const QeSoundVirtualVoice& voice = *rig.voices().starts.at(0).voice;
    rig.frame(0.1);
    EXPECT_NEAR(voice.volume, -3.0f, 1e-3);

    ASSERT_EQ(qeSoundSetState(2, 0x30, 2.0f), 0);
    // Ten frames make 1 s of the 2 s fade. State offsets move linearly in dB, -3 + 0.5 x -12 = -9,
    // unlike the property transitions, whose amplitude midpoint would be about -7.1 dB.
    for (int i = 0; i < 10; ++i)
        rig.frame(0.1);
    EXPECT_NEAR(voice.volume, -9.0f, 1e-3) << "halfway to b";

    ASSERT_EQ(qeSoundSetState(1, 0x30, 2.0f), 0) << "back to a from the midpoint";
    rig.frame(0.1);
    // The new fade covers the 6 dB from -9 to -3 in 2 s. One frame is 0.1 / 2 = 0.05 of it, which
    // gives -8.7 dB. Starting from b would have made the level jump towards -15 dB.
    EXPECT_NEAR(voice.volume, -9.0f + 6.0f * 0.05f, 1e-3) << "fading up from -9 dB, not from b";
    // With the frame already run this makes 2.1 s, past the end of the fade.
    for (int i = 0; i < 20; ++i)
        rig.frame(0.1);
    EXPECT_NEAR(voice.volume, -3.0f, 1e-3);

    ASSERT_EQ(qeSoundSetState(2, 0x30, 0.0f), 0);
    rig.frame(0.1);
    EXPECT_NEAR(voice.volume, -15.0f, 1e-3);
    ASSERT_EQ(qeSoundSetState(-1, 0x30, 0.0f), 0) << "no state: the group's offsets go";
    rig.frame(0.1);
    EXPECT_NEAR(voice.volume, -3.0f, 1e-3);

    struct Refusal {
        int32_t state;
        uint32_t group;
        QEerrno code;
    };
    // One pair has a known state in an unknown group, the other an unknown state in a known group.
    // Both get the same code.
    const Refusal refusals[] = {{1, 0x99, QE_ENOENT}, {77, 0x30, QE_ENOENT}};
    for (const Refusal& r : refusals)
        EXPECT_EQ(qeSoundSetState(r.state, r.group, 0.0f), r.code) << r.state << " in " << r.group;
}

// A sound started while a state is in force starts with its offsets.
TEST(sound_events_states, StartsTakeTheCurrentStatesOffsets)
{
    QeSoundRuntimeRig rig;
    ASSERT_TRUE(rig.start(qeRuntimeBankText({eventsClip(0x101)}, "", 0x101, 0.0f, -12.0f)));
    ASSERT_EQ(qeSoundSetState(2, 0x30, 0.0f), 0);
    rig.frame(0.1);
    QeSoundGameObject& emitter = rig.gameObject();
    ASSERT_TRUE(rig.post(emitter, "play_0x101"));
    // The value is read straight after the post with no frame between, so the -12 dB must already
    // be in the sound when it starts: -3 - 12 = -15.
    EXPECT_NEAR(volumeOf(emitter), -15.0f, 1e-3);
}

// Follows parameter 0x20, whose range runs from 0 to 200, first in the global set and then in a
// game object's set. The object's set reads through to the global value until the object sets its
// own, and a later global set takes that override away again.
TEST(sound_values_parameters, ValuesClampAndGameObjectsFollowTheGlobalValueAgain)
{
    QeSoundRuntimeRig rig;
    ASSERT_TRUE(rig.start(qeRuntimeBankText({eventsClip(0x101)}, "")));
    QeSoundGameParameterSet& globals = *qeSoundGetManagers().gameParameters;
    ASSERT_EQ(qeSoundSetGameParameter(0x20, 250.0f), 0);
    float value = 0.0f, normalised = 0.0f;
    ASSERT_EQ(globals.getValue(0x20, &value), 0);
    ASSERT_EQ(globals.getNormalised(0x20, &normalised), 0);
    EXPECT_EQ(value, 200.0f);
    EXPECT_EQ(normalised, 1.0f);
    float raw = 50.0f;
    // Converts the caller's number in place, 50 / 200 = 0.25, and so needs no stored value.
    ASSERT_EQ(globals.normalise(0x20, &raw), 0);
    EXPECT_EQ(raw, 0.25f);
    EXPECT_EQ(qeSoundSetGameParameter(0x99, 1.0f), QE_ENOENT);

    QeSoundGameObject& emitter = rig.gameObject();
    QeSoundGameParameterSet& own = emitter.getParameters();
    ASSERT_EQ(own.getValue(0x20, &value), 0);
    EXPECT_EQ(value, 200.0f) << "follows the global value";
    ASSERT_EQ(emitter.setGameParameter(0x20, 40.0f), 0);
    ASSERT_EQ(own.getValue(0x20, &value), 0);
    EXPECT_EQ(value, 40.0f) << "its own copy";
    ASSERT_EQ(globals.getValue(0x20, &value), 0);
    EXPECT_EQ(value, 200.0f) << "the global value untouched";
    // No frame runs before the next read, so the override must already have lost its effect by
    // then.
    ASSERT_EQ(qeSoundSetGameParameter(0x20, 100.0f), 0);
    ASSERT_EQ(own.getValue(0x20, &value), 0);
    EXPECT_EQ(value, 100.0f) << "the copy went with the global set";
    EXPECT_EQ(emitter.setGameParameter(0x99, 1.0f), QE_ENOENT);
}

// Checks the two ends of a curve by exact comparison. Each must return the stored y untouched,
// although both points also carry non-zero numbers behind their x and y that could bend the
// result.
TEST(sound_values_curves, EndPointsGiveTheirYAndMappingsGiveOffsets)
{
    // The pool is declared before the curve built on it, so it is destroyed after it.
    QeTestPool pool;
    QeSoundCurve curve(pool, 1);
    ASSERT_EQ(curve.addPoint({0.0f, 0.25f, 0.0f, 0.0f, 0.0f, 0.9f}), 0);
    ASSERT_EQ(curve.addPoint({1.0f, 0.75f, 0.0f, 0.1f, 0.0f, 0.0f}), 0);
    EXPECT_EQ(curve.evaluate(0.0f), 0.25f);
    EXPECT_EQ(curve.evaluate(1.0f), 0.75f);
}

// Spatial distances scale with the game object's distance scale.
TEST(sound_values_spatial, PresetRatiosTimesTheDistanceScale)
{
    QeSoundRuntimeRig rig;
    ASSERT_TRUE(rig.start(qeRuntimeBankText({eventsClip(0x101)}, "")));
    QeSoundGameObject& emitter = rig.gameObject();
    emitter.setDistanceScale(50.0f);
    ASSERT_TRUE(rig.post(emitter, "play_0x101"));
    float values[6];
    ASSERT_EQ(emitter.getSound(0)->spatialValues(values), 0);
    EXPECT_FLOAT_EQ(values[1], 10.0f) << "minimum distance 0.2 x 50";
    EXPECT_FLOAT_EQ(values[2], 100.0f) << "maximum distance 2 x 50";
    EXPECT_FLOAT_EQ(values[3], 25.0f) << "radius 0.5 x 50";
    QeSoundVoiceSpatial spatial;
    // Asks the clip for what its voice would be given. The distances arrive scaled even though the
    // sound is not positional.
    rig.clipOf(0).getSpatial(spatial);
    EXPECT_FALSE(spatial.positional) << "the listener is 2D";
    EXPECT_FLOAT_EQ(spatial.minDistance, 10.0f);
}

// The remaining action kinds: a mix group's property, the listener a sound is heard by, a global
// instance-cap limit and a listener's direction.
TEST(sound_events_actions, MixGroupListenerCapAndDirectionActions)
{
    QeSoundRuntimeRig rig;
    QeTestObject capped = eventsClip(0x102);
    // With a cap of one that fails new starts, the second start below is refused until the limit
    // action has run.
    capped.globalCap = "1 Just_Fail";
    const std::string events =
        qeRuntimeEvent("group_down",
                       "<Action actionType=\"SetVolume\" targetType=\"MixGroup\"><FinalValue relative=\"true\" value=\"-10\"/>"
                       "<TargetList count=\"1\"><MixGroup id=\"0x1\"/></TargetList></Action>", 1) +
        qeRuntimeEvent("listen", "<Action actionType=\"SetListener\" targetType=\"SoundObject\"><Listener id=\"1\"/>"
                                 "<TargetList count=\"1\"><SoundObject id=\"0x101\"/></TargetList></Action>", 1) +
        qeRuntimeEvent("listen_nowhere", "<Action actionType=\"SetListener\" targetType=\"SoundObject\"><Listener id=\"9\"/>"
                                         "<TargetList count=\"1\"><SoundObject id=\"0x101\"/></TargetList></Action>", 1) +
        qeRuntimeEvent("two", "<Action actionType=\"SetGlobalInstanceCapLimit\" targetType=\"SoundObject\"><Limit value=\"2\"/>"
                              "<TargetList count=\"1\"><SoundObject id=\"0x102\"/></TargetList></Action>", 1) +
        qeRuntimeEvent("turn", "<Action actionType=\"SetListenerDirection\" targetType=\"Listener\">"
                               "<FinalValue relative=\"false\" value=\"1\"/><Transition enabled=\"true\" length=\"2\"/>"
                               "<TargetList count=\"1\"><Listener id=\"1\"/></TargetList></Action>", 1);
    ASSERT_TRUE(rig.start(qeRuntimeBankText({eventsClip(0x101), capped}, events)));
    QeSoundGameObject& emitter = rig.gameObject();
    ASSERT_TRUE(rig.post(emitter, "play_0x101"));
    rig.frame(0.02);
    const QeSoundVirtualVoice& voice = *rig.voices().starts.at(0).voice;
    EXPECT_NEAR(voice.volume, -3.0f, 1e-3);
    ASSERT_TRUE(rig.post(emitter, "group_down"));
    rig.frame(0.02);
    EXPECT_NEAR(voice.volume, -13.0f, 1e-3) << "the root group's base went to -10 dB";

    QeSoundObject& sound = *emitter.getSound(0);
    // The binding is cleared by hand so that the two events can be told apart: the unknown
    // listener must leave it null and the known one must fill it.
    sound.listener = nullptr;
    ASSERT_TRUE(rig.post(emitter, "listen_nowhere"));
    EXPECT_EQ(sound.listener, nullptr) << "an unknown listener binds nothing";
    ASSERT_TRUE(rig.post(emitter, "listen"));
    ASSERT_NE(sound.listener, nullptr);
    EXPECT_EQ(sound.listener->getId(), 1u);

    QeSoundGameObject& first = rig.gameObject();
    QeSoundGameObject& second = rig.gameObject();
    ASSERT_TRUE(rig.post(first, "play_0x102"));
    // The result of the post is not checked, since the start is meant to be refused. The sound
    // count tells what happened.
    rig.post(second, "play_0x102");
    EXPECT_EQ(second.getSoundCount(), 0u) << "capped at one";
    QeSoundEventDescriptionHandle two = rig.event("two");
    ASSERT_EQ(qeSoundPostEvent(two), 0) << "the limit needs no game object";
    // The first object's sound still holds one place, so a limit of two leaves room for exactly
    // this one.
    rig.post(second, "play_0x102");
    EXPECT_EQ(second.getSoundCount(), 1u) << "capped at two now";

    QeSoundListenerDescription* listener = sound.listener;
    QeSoundEventDescriptionHandle turn = rig.event("turn");
    ASSERT_EQ(qeSoundPostEvent(turn), 0);
    // One second of the 2 s turn from 0 to 1 gives 0.5. The 1.5 s frame after it overshoots the
    // end, and the direction must stop at exactly 1.
    rig.frame(1.0);
    EXPECT_NEAR(listener->getDirection(), 0.5f, 1e-3) << "half way through the turn";
    rig.frame(1.5);
    EXPECT_NEAR(listener->getDirection(), 1.0f, 1e-6);
}

// Effect modulation: each reverb setting mapped onto a game parameter takes the curve's output c
// by its own scale.
TEST(sound_values_effects, ReverbSettingsFollowTheirCurves)
{
    QeTestPool pool;
    // The curve joins (0, 0) to (1, 1) and gives 0.5 at its middle, so the parameter's normalised
    // 0.5 comes out as c = 0.5.
    QeSoundCurve line(pool, 0x10);
    ASSERT_EQ(line.addPoint({0.0f, 0.0f, 0.0f, 0.0f, 0.3f, 1.0f / 3.0f}), 0);
    ASSERT_EQ(line.addPoint({1.0f, 1.0f, -0.3f, 2.0f / 3.0f, 0.0f, 0.0f}), 0);
    QeSoundGameParameterSetLocal globals(pool);
    ASSERT_EQ(globals.add(0x20, 50.0f, 0.0f, 100.0f), 0); // normalised 0.5
    QeSoundEffectManagerLocal effects(pool);
    effects.globals = &globals;
    // Room for the record is reserved before it is taken.
    ASSERT_EQ(effects.reserve(1), 0);
    QeSoundReverbEffect* reverb = nullptr;
    ASSERT_EQ(effects.takeNextRecord(&reverb), 0);
    struct Case {
        uint32_t slot;
        float value; // at c = 0.5
    };
    // At c = 0.5 the pre-delay and decay equal c itself while the others land elsewhere, so a
    // scale applied to the wrong setting would show.
    const Case cases[] = {
        {QE_SOUND_REVERB_TREBLE, -48.15f}, {QE_SOUND_REVERB_LATE, -48.15f}, {QE_SOUND_REVERB_PRE_DELAY, 0.5f},
        {QE_SOUND_REVERB_DECAY, 0.5f},     {QE_SOUND_REVERB_DAMPING, 1.05f}, {9, 4.25f},
    };
    for (const Case& c : cases) {
        // The mapping tables are filled by hand, one entry each, all tying the same parameter to
        // the same curve. The settings then differ only by their own scales.
        QeSoundMappingTable& table = reverb->mappings[c.slot];
        table.entries = static_cast<QeSoundMappingEntry*>(pool.allocate(sizeof(QeSoundMappingEntry), 8));
        table.entries[0] = QeSoundMappingEntry{0x20, &line};
        table.count = 1;
    }
    // The entries above came from this pool, so the record is given the same one as its allocator.
    reverb->allocator = &pool;
    // A single call updates every mapped setting, so all the tables must be filled before it.
    effects.modulate();
    for (const Case& c : cases)
        EXPECT_NEAR(reverb->parameters[c.slot], c.value, 1e-3) << "setting " << c.slot;
    EXPECT_NEAR(reverb->parameters[QE_SOUND_REVERB_BASS], 0.0f, 1e-6) << "an unmapped setting keeps its value";
}
