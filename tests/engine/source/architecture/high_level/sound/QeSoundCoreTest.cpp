// The sound system's facade and game objects: event ids, finding events, creating, destroying
// and releasing game objects through their words, what reaches the sounds a game object plays,
// retiring game objects, the settings it clamps and its start and tear-down.
#include "QeSoundRecorder.h"
#include "QeSoundRig.h"

#include "architecture/high_level/sound/QeSoundGameObject.h"
#include "architecture/high_level/sound/QeSoundManagers.h"
#include "architecture/high_level/sound/internal/win/QeSoundDevice.h"
#include "base/core/QeTime.h"
#include "base/core/maths/QeRandom.h"

#include <gtest/gtest.h>
#include <string>

using namespace qevo;
using namespace qetest;

TEST(sound_core_facade, EventIdsAreCaseBlindSignedByteDjb2OfAtMost255Characters)
{
    // The two sides of the length limit: 255 characters are still hashed, 256 give the same id 0
    // as a null name.
    const std::string longest(255, 'a'), tooLong(256, 'a');
    struct Case {
        const char* name;
        uint32_t id;
    };
    // djb2: h = 5381, h = h * 33 + c with c a signed byte.
    const Case cases[] = {
        {"a", 5381u * 33u + 97u},
        {"A", 5381u * 33u + 97u},
        {"ab", (5381u * 33u + 97u) * 33u + 98u},
        {"\xE9", 5381u * 33u - 23u}, // 0xE9 is -23 as a signed byte
        {"", 5381u},
        {nullptr, 0u},
        {tooLong.c_str(), 0u},
    };
    for (const Case& c : cases)
        EXPECT_EQ(qeSoundEventNameHash(c.name), c.id) << (c.name != nullptr ? c.name : "(null)");
    EXPECT_EQ(qeSoundEventNameHash("Engine_Start"), qeSoundEventNameHash("engine_start"));
    EXPECT_NE(qeSoundEventNameHash(longest.c_str()), 0u);
}

TEST(sound_core_facade, FindEventFillsTheHandleOrLeavesIt)
{
    // Declared before the rig so that it outlives it: the sound system is shut down while the
    // recorder still exists.
    QeSoundRecorder recorder;
    QeSoundRig rig;
    ASSERT_EQ(rig.start(), 0);
    const uint32_t engineStart = qeSoundEventNameHash("engine_start");
    recorder.addEvent(engineStart, 1, 7, "engine_start");

    QeSoundEventDescriptionHandle event;
    // Marker values that differ from the event's real place, bank 1 and index 7, so a failed
    // search that wrote to the handle would show.
    event.bankIndex = 3;
    event.eventIndex = 4;
    // An overlong name hashes to 0, and a search for that id fails just like one for an unknown
    // name.
    EXPECT_EQ(qeSoundFindEvent(event, qeSoundEventNameHash(std::string(256, 'a').c_str())), QE_ENOENT);
    EXPECT_EQ(qeSoundFindEvent(event, qeSoundEventNameHash("horn")), QE_ENOENT);
    EXPECT_EQ(event.bankIndex, 3);
    EXPECT_EQ(event.eventIndex, 4);

    ASSERT_EQ(qeSoundFindEvent(event, engineStart), QE_OK);
    EXPECT_EQ(event.bankIndex, 1);
    EXPECT_EQ(event.eventIndex, 7);
    EXPECT_TRUE(event.isValid());
    EXPECT_STREQ(event.getName(), "engine_start");
    EXPECT_EQ(qeSoundPostEvent(event), QE_OK);
    ASSERT_EQ(recorder.posts.size(), 1u);
    // An event posted without a game object is passed on with a null one; compare playEvent in the
    // placement test.
    EXPECT_EQ(recorder.posts[0].gameObject, nullptr);

    // The caller still holds the handle when the bank goes. From then on it must read as invalid
    // with both indices at 0xFFFF, give a fixed text as its name instead of reaching into the
    // bank, and be refused when posted.
    recorder.unloadBank(1);
    EXPECT_FALSE(event.isValid()) << "its bank went";
    EXPECT_EQ(event.bankIndex, 0xFFFF);
    EXPECT_EQ(event.eventIndex, 0xFFFF);
    EXPECT_STREQ(event.getName(), "<invalid sound event description handle>");
    EXPECT_EQ(qeSoundPostEvent(event), QE_EINVAL);
}

TEST(sound_core_facade, CallsBeforeInitialiseHaveNoEffect)
{
    // There is no rig in this test, so each call meets a system that was never started.
    QeSoundGameObjectRef word;
    QeSoundEventDescriptionHandle event;
    // Indices of 0 look like a real place, yet with no bank loaded the handle must count as
    // invalid.
    event.bankIndex = 0;
    event.eventIndex = 0;
    EXPECT_NE(qeSoundCreateGameObject(&word), QE_OK);
    EXPECT_TRUE(word.isEmpty());
    EXPECT_EQ(qeSoundDestroyGameObject(&word), QE_EINVAL);
    // Release accepts an empty word and destroy does not, whether or not the system is running.
    EXPECT_EQ(qeSoundReleaseGameObject(&word), QE_OK);
    EXPECT_EQ(qeSoundPostEvent(event), QE_EINVAL);
    EXPECT_EQ(qeSoundFindEvent(event, qeSoundEventNameHash("engine_start")), QE_ENOENT);
    EXPECT_FALSE(event.isValid());
    soundSystemUpdate();
    qeSoundDebugReport();
    EXPECT_EQ(qeSoundQueryTeardownStatus(), QE_ENOSYS) << "no banks: clean";
    // The managers can be reached before a start; the failed create must not have left an object
    // in them.
    EXPECT_EQ(qeSoundGetManagers().gameObjects->getCount(QeSoundGameObjectManager::All), 0u);
}

TEST(sound_core_game_objects, WordsCreateDestroyAndRelease)
{
    QeSoundRig rig;
    ASSERT_EQ(rig.start(), 0);
    QeSoundGameObjectRef word, empty;
    ASSERT_EQ(qeSoundCreateGameObject(&word), QE_OK);
    QeSoundGameObject* made = word.get();
    ASSERT_NE(made, nullptr);
    // Creating into a full word is refused, since overwriting it would lose the only reference the
    // caller has to the first object.
    EXPECT_EQ(qeSoundCreateGameObject(&word), QE_EINVAL);
    EXPECT_EQ(word.get(), made) << "a full word is left as it was";
    EXPECT_EQ(made->getDistanceScale(), 100.0f);

    EXPECT_EQ(qeSoundDestroyGameObject(&empty), QE_EINVAL);
    EXPECT_EQ(qeSoundReleaseGameObject(&empty), QE_OK);
    QeSoundGameObjectRef stranger;
    // Points at something that is not a game object. Destroy has to look the address up among its
    // own objects and answer QE_ENOENT; following the pointer would read an unrelated word as an
    // object.
    stranger.object = reinterpret_cast<QeSoundGameObject*>(&empty);
    EXPECT_EQ(qeSoundDestroyGameObject(&stranger), QE_ENOENT);

    EXPECT_EQ(qeSoundReleaseGameObject(&word), QE_OK);
    EXPECT_TRUE(word.isEmpty());
    soundSystemUpdate(); // silent: freed at the next update
    EXPECT_EQ(qeSoundGetManagers().gameObjects->getCount(QeSoundGameObjectManager::Retiring), 0u);
    EXPECT_EQ(qeSoundGetManagers().gameObjects->getCount(QeSoundGameObjectManager::All), 0u);
}

TEST(sound_core_game_objects, DestroyedWhilePlayingRetiresUntilItsLastSoundStops)
{
    QeSoundRecorder recorder;
    QeSoundRig rig;
    ASSERT_EQ(rig.start(), 0);
    QeSoundGameObjectManager& manager = *qeSoundGetManagers().gameObjects;
    QeSoundGameObjectRef word;
    ASSERT_EQ(qeSoundCreateGameObject(&word), QE_OK);
    QeSoundObjectDescriptionHandle description;
    description.bankIndex = 0;
    description.itemIndex = 2;
    ASSERT_TRUE(word.get()->play(description));
    ASSERT_TRUE(word.get()->play(description));
    EXPECT_EQ(manager.getCount(QeSoundGameObjectManager::Active), 1u);
    // Taken while the object and both its sounds are alive, as the mark the count must fall below
    // at the end.
    const int liveWhilePlaying = rig.instances.getLiveCount();

    // Destroying empties the caller's word at once, but the object itself moves from the active to
    // the retiring list because its sounds still play.
    ASSERT_EQ(qeSoundDestroyGameObject(&word), QE_OK);
    EXPECT_TRUE(word.isEmpty()) << "cleared at once";
    EXPECT_EQ(manager.getCount(QeSoundGameObjectManager::Retiring), 1u);
    EXPECT_EQ(manager.getCount(QeSoundGameObjectManager::Active), 0u);

    // Ends the first sound by hand. The update then retires that sound alone, and the object stays
    // until the second one has ended too.
    recorder.sounds[0]->playing = false;
    soundSystemUpdate();
    EXPECT_TRUE(recorder.sounds[0]->inactive);
    EXPECT_EQ(manager.getCount(QeSoundGameObjectManager::Retiring), 1u) << "one sound still plays";
    EXPECT_FALSE(recorder.sounds[1]->inactive);
    recorder.sounds[1]->playing = false;
    soundSystemUpdate();
    EXPECT_EQ(manager.getCount(QeSoundGameObjectManager::Retiring), 0u);
    EXPECT_LT(rig.instances.getLiveCount(), liveWhilePlaying) << "the object went back to its pool";
}

TEST(sound_core_game_objects, PlacementReachesEverySoundPlayedNowOrLater)
{
    QeSoundRecorder recorder;
    QeSoundRig rig;
    ASSERT_EQ(rig.start(), 0);
    QeSoundGameObjectRef word;
    ASSERT_EQ(qeSoundCreateGameObject(&word), QE_OK);
    QeSoundGameObject& object = *word.get();
    // The 9 in w is there to be dropped: the object takes x, y and z and keeps its own w of 0.
    const float before[4] = {1.0f, 2.0f, 3.0f, 9.0f};
    object.setPosition(before);
    EXPECT_EQ(object.getPosition()[3], 0.0f) << "w is kept";
    // Bus calls change single bits rather than replace the mask: 0x5 without 0x1 leaves 0x4, and
    // enabling 0x2 later gives 0x6.
    object.enableBuses(0x5);
    object.disableBuses(0x1);
    object.setDistanceScale(40.0f);
    QeSoundObjectDescriptionHandle description;
    description.bankIndex = 0;
    description.itemIndex = 0;
    // A new sound takes over the position, buses and distance scale the object already holds,
    // though all were set before it existed.
    ASSERT_TRUE(object.play(description));
    // Refers to the sound and not to its entry in the list, so it stays good when a second sound
    // is added below.
    const QeFakeSound& sound = *recorder.sounds[0];
    EXPECT_EQ(sound.position[2], 3.0f);
    EXPECT_EQ(sound.buses, 0x4u);
    EXPECT_EQ(sound.distanceScale, 40.0f);
    EXPECT_EQ(sound.instanceKey, &object);

    const float after[4] = {5.0f, 6.0f, 7.0f, 1.0f};
    object.setPosition(after);
    EXPECT_EQ(sound.position[0], 5.0f);
    EXPECT_EQ(sound.position[3], 1.0f) << "the whole vector goes to the sounds";
    object.enableBuses(0x2);
    EXPECT_EQ(sound.buses, 0x6u);

    // From here new sounds fail to start. The object must drop such a sound, so its count stays at
    // 1.
    recorder.soundsStart = false;
    EXPECT_FALSE(object.play(description));
    EXPECT_TRUE(recorder.sounds[1]->inactive) << "a sound that does not start is retired";
    EXPECT_EQ(object.getSoundCount(), 1u);
    EXPECT_FALSE(object.play(QeSoundObjectDescriptionHandle()));

    QeSoundEventDescriptionHandle event;
    // The id is a plain number here, not a hash of the name: the search goes by id alone.
    recorder.addEvent(11, 0, 3, "horn");
    ASSERT_EQ(qeSoundFindEvent(event, 11), QE_OK);
    EXPECT_TRUE(object.playEvent(event));
    ASSERT_EQ(recorder.posts.size(), 1u);
    EXPECT_EQ(recorder.posts[0].gameObject, &object);
    // The event carries the object's latest position, whose y is 6.
    EXPECT_EQ(recorder.posts[0].position[1], 6.0f);
    EXPECT_EQ(object.setGameParameter(99, 1.0f), QE_ENOENT) << "no parameter sets yet";
    EXPECT_EQ(qeSoundReleaseGameObject(&word), QE_OK);
}

TEST(sound_core_settings, NoiseFloorIsClampedInPlace)
{
    struct Case {
        float given, used;
    };
    // The allowed range is -70 to -30: values outside move to the nearer end, and -70 itself is
    // kept.
    const Case cases[] = {{-90.0f, -70.0f}, {-10.0f, -30.0f}, {-50.0f, -50.0f}, {-70.0f, -70.0f}};
    for (const Case& c : cases) {
        // A new rig for each case, because a start while the system is already running does
        // nothing and would not read the new floor.
        QeSoundRig rig;
        rig.settings.noiseFloor = c.given;
        ASSERT_EQ(rig.start(), 0);
        // The clamped value is written back into the caller's settings, and the facade and the
        // device must agree with it.
        EXPECT_EQ(rig.settings.noiseFloor, c.used) << c.given;
        EXPECT_EQ(qeSoundGetNoiseFloor(), c.used) << c.given;
        EXPECT_EQ(qeSoundGetDevice().gainFloor, c.used) << c.given;
    }
}

static int64_t fixedUtcTime()
{
    return 1700000017; // 2023-11-14 22:13:37 UTC
}

TEST(sound_core_settings, RandomIsSeededFromTheUtcSecondsAndStartsOnceUntilShutDown)
{
    // The time source is global, so the earlier one is kept and put back after the rig in the
    // inner scope has shut down.
    const QeTimeSource previous = qeSetTimeSource(&fixedUtcTime);
    {
        QeSoundRig rig;
        ASSERT_EQ(rig.start(), 0);
        QeRandom expected;
        // 37 is the seconds part of 22:13:37, not the whole time value. The first numbers only
        // match if the start itself draws none from the generator.
        expected.seed(37);
        EXPECT_EQ(qeSoundRandom().next(), expected.next());
        const uint32_t channels = qeSoundGetDevice().channelCount;
        rig.start();
        EXPECT_EQ(qeSoundGetDevice().channelCount, channels) << "a second initialise does nothing";
        EXPECT_TRUE(qeSoundIsInitialised());
    }
    qeSetTimeSource(previous);
    QeSoundRig again;
    EXPECT_EQ(again.start(), 0) << "starts again after a shut-down";
    EXPECT_TRUE(qeSoundIsInitialised());
}

TEST(sound_core_settings, ManagersThatCannotBeMadeLeaveTheSystemDownAndNothingBehind)
{
    QeSoundRig rig;
    // The first allocation from the general allocator fails; -1 below turns the failures off
    // again.
    rig.general.failAfter(0);
    EXPECT_EQ(rig.start(), QE_ENOMEM);
    EXPECT_FALSE(qeSoundIsInitialised());
    // Shutting down after a failed start must do no harm, and the same rig must be able to start
    // afterwards.
    soundSystemShutdown();
    EXPECT_EQ(qeSoundGetDevice().device, nullptr);
    rig.general.failAfter(-1);
    EXPECT_EQ(rig.start(), 0);
}
