// Configuration records: game-parameter ranges (the empty range included), listener turns on a
// fixed clock, curve points and evaluation, effect records and bus look-ups, state-group
// completion and the managers' look-ups.
#include "architecture/high_level/sound/QeSoundLog.h"
#include "architecture/high_level/sound/config/QeSoundCurves.h"
#include "architecture/high_level/sound/config/QeSoundEffects.h"
#include "architecture/high_level/sound/config/QeSoundGameParameters.h"
#include "architecture/high_level/sound/config/QeSoundListeners.h"
#include "architecture/high_level/sound/config/QeSoundMixGroups.h"
#include "architecture/high_level/sound/config/QeSoundSpatialPresets.h"
#include "architecture/high_level/sound/config/QeSoundStates.h"
#include "base/core/QeObjectTypeInfo.h"
#include "base/core/QeTime.h"
#include "support/QeTestPool.h"

#include <cmath>
#include <gtest/gtest.h>
#include <string>

using namespace qevo;
using namespace qetest;

namespace {

uint64_t s_counter = 0;
uint64_t fixedCounter()
{
    return s_counter;
}

// Fixes the performance counter while it lives.
struct FixedClock {
    // The time is set before the source is installed, so the first read through it already gets
    // the requested moment.
    explicit FixedClock(double seconds)
    {
        set(seconds);
        previous = qeSetPerformanceCounterSource(&fixedCounter);
    }
    ~FixedClock() { qeSetPerformanceCounterSource(previous); }
    void set(double seconds) { s_counter = uint64_t(seconds * double(qeReadPerformanceFrequency())); }
    QePerformanceCounterSource previous;
};

// Holds only the latest message, as each one overwrites the last. A test clears it before the step
// it watches, or it would find text from an earlier case.
std::string s_lastLog;
void keepLog(QeSoundLogLevel, const char* text)
{
    s_lastLog = text;
}

} // namespace

TEST(sound_docs_records, GameParameterRanges)
{
    struct Case {
        float defaultValue, minimum, maximum;
        float value, scale, normalised;
    };
    // The default is first clamped to the range: 5 on 0..2 becomes 2, with scale 1 / 2 and
    // normalised value (2 - 0) * 0.5 = 1. For 150 on 100..200 the scale is 0.01 and the normalised
    // value (150 - 100) * 0.01 = 0.5.
    const Case cases[] = {
        {5.0f, 0.0f, 2.0f, 2.0f, 0.5f, 1.0f},
        {-1.0f, 0.0f, 4.0f, 0.0f, 0.25f, 0.0f},
        {150.0f, 100.0f, 200.0f, 150.0f, 0.01f, 0.5f},
        // An empty range: scale 0, never a NaN.
        {3.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f},
    };
    const QeSoundLogSink previous = qeSoundSetLogSink(&keepLog);
    for (const Case& c : cases) {
        s_lastLog.clear();
        QeSoundGameParameter parameter(0x51, c.defaultValue, c.minimum, c.maximum);
        EXPECT_FLOAT_EQ(parameter.value, c.value);
        EXPECT_FLOAT_EQ(parameter.scale, c.scale);
        EXPECT_FLOAT_EQ(parameter.normalisedValue, c.normalised);
        // The two sides must agree, so the test demands a message naming the parameter for the
        // empty range and also none for a proper one.
        EXPECT_EQ(s_lastLog.find("GameParameter ID:0x00000051") != std::string::npos, c.minimum == c.maximum);
        // A later change of value has to keep the rule as well: on the empty range, dividing by
        // maximum minus minimum would be a division by zero.
        parameter.setValue(1e9f);
        EXPECT_FALSE(std::isnan(parameter.normalisedValue));
    }
    qeSoundSetLogSink(previous);
}

TEST(sound_docs_records, ListenerDirection)
{
    const float pi = 3.14159265358979f;
    // A fixed 10 s gives the start and end times of a turn exact expected values.
    FixedClock clock(10.0);
    struct Case {
        const char* what;
        float from, angle;
        bool absolute;
        float duration;
        float direction, target;
        uint8_t flags;
        float rate;
    };
    // A timed turn leaves the direction where it was and records the target. From 0.1 to 0.5 in 2
    // s the rate is 0.4 / 2 = 0.2. Turning down has the same positive rate, because the sign is
    // carried by the increasing flag alone.
    const Case cases[] = {
        {"absolute at once", 0.0f, pi / 2, true, 0.0f, pi / 2, 0.0f, 0, 0.0f},
        {"absolute turn", 0.1f, 0.5f, true, 2.0f, 0.1f, 0.5f, QE_SOUND_TURN_INCREASING | QE_SOUND_TURN_ACTIVE, 0.2f},
        {"turn down", 0.5f, 0.1f, true, 2.0f, 0.5f, 0.1f, QE_SOUND_TURN_ACTIVE, 0.2f},
        // Across pi the shorter way round is taken: 3.0 to -3.0 is +0.283 rad, increasing.
        {"wrapped turn", 3.0f, -3.0f, true, 1.0f, 3.0f, -3.0f, QE_SOUND_TURN_INCREASING | QE_SOUND_TURN_ACTIVE, 2 * pi - 6.0f},
        {"relative", 0.5f, 1.0f, false, 0.0f, 1.5f, 0.0f, 0, 0.0f},
        // Relative past pi: s = 3.0 + 1.0 = 4.0 is reflected to 2 * 1.0 - 4.0 = -2.0, the
        // document format's rule, not the -2.283 a wrap would give.
        {"relative past pi", 3.0f, 1.0f, false, 0.0f, -2.0f, 0.0f, 0, 0.0f},
        {"relative below -pi", -3.0f, -1.0f, false, 0.0f, 2.0f, 0.0f, 0, 0.0f},
    };
    for (const Case& c : cases) {
        QeSoundListenerDescription listener(1, true, 0.0f, c.from);
        listener.setDirection(c.angle, c.absolute, c.duration);
        EXPECT_FLOAT_EQ(listener.direction, c.direction) << c.what;
        EXPECT_EQ(listener.turnFlags, c.flags) << c.what;
        // Without a duration no turn is set up, so the target and rate columns of those cases are
        // fillers and must not be compared.
        if (c.duration == 0.0f)
            continue;
        EXPECT_FLOAT_EQ(listener.turnTargetAngle, c.target) << c.what;
        EXPECT_NEAR(listener.turnRate, c.rate, 1e-5f) << c.what;
        EXPECT_DOUBLE_EQ(listener.turnStartTime, 10.0) << c.what;
        EXPECT_DOUBLE_EQ(listener.turnEndTime, 10.0 + c.duration) << c.what;
        EXPECT_FLOAT_EQ(listener.turnStartAngle, c.from) << c.what;
    }
    // Starts a turn that is still running when the second call sets the direction at once. An
    // active flag left over would mean the old turn was still in force.
    QeSoundListenerDescription turning(1, true, 0.0f, 0.0f);
    turning.setDirection(1.0f, true, 2.0f);
    turning.setDirection(0.3f, true, 0.0f);
    EXPECT_EQ(turning.turnFlags & QE_SOUND_TURN_ACTIVE, 0) << "setting at once stops the turn";
}

TEST(sound_docs_records, ManagersFindTheFirstRecordOfAnId)
{
    // Outlives the inner block, so the managers are destroyed before the live count is read and
    // anything they failed to give back is counted.
    QeTestPool pool;
    {
        QeSoundListenerManagerLocal listeners(pool);
        ASSERT_EQ(listeners.reserve(2), QE_OK);
        ASSERT_EQ(listeners.add(4, true, 0.5f, 0.0f), QE_OK);
        // A duplicate id is accepted, not refused. The two records differ in their 3D flag, which
        // lets the look-up below show which of them it returned.
        ASSERT_EQ(listeners.add(4, false, 0.0f, 0.0f), QE_OK);
        QeSoundListenerDescription* listener = nullptr;
        ASSERT_EQ(listeners.find(4, &listener), QE_OK);
        EXPECT_TRUE(listener->getIs3D());
        EXPECT_EQ(listeners.find(5, &listener), QE_ENOENT);

        QeSoundSpatialPresetManagerLocal presets(pool);
        ASSERT_EQ(presets.add(QeSoundSpatialPreset{9, 1.0f, 0.1f, 2.0f, 0.5f, 0.0f, 1.0f}), QE_OK);
        QeSoundSpatialPreset* preset = nullptr;
        ASSERT_EQ(presets.find(9, &preset), QE_OK);
        EXPECT_EQ(preset->maxDistanceRatio, 2.0f);
        EXPECT_EQ(presets.find(8, &preset), QE_ENOENT);

        QeSoundMixGroupManagerLocal groups(pool);
        QeSoundMixGroup* sfx = nullptr;
        QeSoundMixGroup* engine = nullptr;
        ASSERT_EQ(groups.add(1, nullptr, &sfx), QE_OK);
        // The parent is passed as the pointer the first add returned, so that record must stay at
        // its address when another group is added. The parent check below relies on it.
        ASSERT_EQ(groups.add(2, sfx, &engine), QE_OK);
        QeSoundMixGroup* found = nullptr;
        ASSERT_EQ(groups.find(2, &found), QE_OK);
        EXPECT_EQ(found->parent, sfx);
        EXPECT_TRUE(found->getTypeInfo()->isA(&QeSoundObjectCommonProperties::typeInfo));

        // Released by hand to show that look-ups then find nothing. The presets and groups are
        // left to their destructors, so the live count covers both ways of freeing.
        listeners.release();
        EXPECT_EQ(listeners.find(4, &listener), QE_ENOENT);
    }
    EXPECT_EQ(pool.getLiveCount(), 0);
}

TEST(sound_docs_records, EffectRecordsAndBuses)
{
    QeTestPool pool;
    QeSoundEffectManagerLocal effects(pool);
    // A refused reservation must leave the manager as it was, since the next line still expects to
    // make its first one.
    EXPECT_EQ(effects.reserve(9), QE_EINVAL);
    ASSERT_EQ(effects.reserve(3), QE_OK);
    EXPECT_EQ(effects.reserve(1), QE_EINVAL) << "a second reservation";
    // Bus 0x100 is given to records 0 and 2, so the look-up has a duplicate to choose from.
    const uint32_t buses[] = {0x100, 0x200, 0x100};
    for (uint32_t bus : buses) {
        QeSoundReverbEffect* record = nullptr;
        ASSERT_EQ(effects.takeNextRecord(&record), QE_OK);
        record->busId = bus;
    }
    QeSoundReverbEffect* record = nullptr;
    // All three reserved records are taken by now, and the manager does not grow to supply a
    // fourth.
    EXPECT_EQ(effects.takeNextRecord(&record), QE_EINVAL);
    ASSERT_EQ(effects.findByBus(0x100, &record), QE_OK);
    EXPECT_EQ(record->recordNumber, 0u) << "the lower record number wins";
    EXPECT_EQ(record->busBit, 1u);
    ASSERT_EQ(effects.findByBus(0x200, &record), QE_OK);
    EXPECT_EQ(record->busBit, 2u);
    // The loop wrote nothing but the bus id, so these values are the defaults a record holds when
    // it is taken.
    EXPECT_FLOAT_EQ(record->parameters[QE_SOUND_REVERB_DECAY], 2.3f);
    EXPECT_FLOAT_EQ(record->parameters[QE_SOUND_REVERB_PRE_DELAY], 0.1f);
    EXPECT_EQ(effects.findByBus(0x300, &record), QE_ENOENT);
    // Numbers start at 0, so 3 is the first one out of range. That is an invalid argument, unlike
    // a bus nobody uses, which is simply not found.
    EXPECT_EQ(effects.findByNumber(3, &record), QE_EINVAL);

    // Without an effect manager every look-up gives the one default effect.
    QeSoundEffectManager placeholder;
    ASSERT_EQ(placeholder.findByBus(0x100, &record), QE_OK);
    EXPECT_FLOAT_EQ(record->parameters[QE_SOUND_REVERB_DAMPING], 0.9f);
    // The look-up succeeds although the count is 0, so a success from the base manager does not
    // mean that a record was configured.
    EXPECT_EQ(placeholder.recordCount(), 0u);
}

TEST(sound_docs_records, CurvePointsAndEvaluation)
{
    QeTestPool pool;
    QeSoundCurve curve(pool, 3);
    EXPECT_EQ(curve.addPoint({1.5f, 0.0f, 0, 0, 0, 0}), QE_EINVAL);
    EXPECT_EQ(curve.addPoint({0.0f, 0.0f, 0, 0, 0, -1.5f}), QE_EINVAL);
    // Comparisons with NaN are false, so a range check written as "below the minimum or above the
    // maximum" would let this point in.
    EXPECT_EQ(curve.addPoint({NAN, 0.0f, 0, 0, 0, 0}), QE_EINVAL);
    EXPECT_EQ(curve.points.size(), 0u);
    ASSERT_EQ(curve.addPoint({0.0f, 0.0f, 0, 0, 0, 1.0f / 3}), QE_OK);
    // The fourth value of a point is the handle height toward the point before it and the sixth
    // the one toward the point after. The 1/6 here and the 1/3 of the first point shape the
    // segment evaluated below.
    ASSERT_EQ(curve.addPoint({0.5f, 0.5f, 0, 1.0f / 6, 0, 0.75f}), QE_OK);
    ASSERT_EQ(curve.addPoint({1.0f, 1.0f, 0, 0.9f, 0, 0}), QE_OK);
    EXPECT_FLOAT_EQ(curve.evaluate(0.0f), 0.0f);
    EXPECT_FLOAT_EQ(curve.evaluate(1.0f), 1.0f);
    // t = 0.5 on the first segment: (y0 + 3 * handle2y + 3 * handle1y + y1) / 8 = (0 + 1 + 0.5 + 0.5) / 8.
    EXPECT_NEAR(curve.evaluate(0.25f), 0.25f, 1e-6f);

    // Two points at one x: the later point's y, never a division by nothing.
    QeSoundCurve step(pool, 4);
    ASSERT_EQ(step.addPoint({0.2f, 0.1f, 0, 0, 0, 0}), QE_OK);
    ASSERT_EQ(step.addPoint({0.2f, 0.6f, 0, 0, 0, 0}), QE_OK);
    ASSERT_EQ(step.addPoint({1.0f, 1.0f, 0, 0, 0, 0}), QE_OK);
    EXPECT_FLOAT_EQ(step.evaluate(0.2f), 0.6f);
}

TEST(sound_docs_records, StateGroupsGetDefaultStates)
{
    QeTestPool pool;
    {
        QeSoundStateManagerLocal states(pool);
        QeSoundStateGroup* group = nullptr;
        ASSERT_EQ(states.createGroup(40, &group), QE_OK);
        QeSoundStateDescription* a = nullptr;
        QeSoundStateDescription* b = nullptr;
        ASSERT_EQ(states.createState(*group, 1, &a), QE_OK);
        ASSERT_EQ(states.createState(*group, 2, &b), QE_OK);
        // A refused duplicate must leave b pointing at the state made just before, because the
        // following lines write through it and compare it with a look-up.
        EXPECT_EQ(states.createState(*group, 2, &b), QE_EEXIST);
        a->objectStates.pushBack({5, -6.0f, 0, 0, 0, 0});
        a->objectStates.pushBack({7, -3.0f, 0, 0, 0, 0});
        b->objectStates.pushBack({9, -1.0f, 0, 0, 0, 0});
        a->mixGroupStates.pushBack({100, 2.0f, 0, 0, 0, 0});

        // The refusal must also come before any default state is made, as the next call is the one
        // expected to create it.
        EXPECT_EQ(states.completeGroups(false), QE_ENOMEM) << "a bank may not create a default state";
        ASSERT_EQ(states.completeGroups(true), QE_OK);
        const QeSoundStateDescription* fallback = group->defaultState;
        ASSERT_NE(fallback, nullptr);
        EXPECT_EQ(fallback->id, kSoundDefaultStateId);
        // The entries come from the group's first state: objects 5 and 7 are there, while 9, which
        // only the second state names, is not. The ids are copied but the volumes are not, so -6
        // dB becomes 0.
        ASSERT_EQ(fallback->objectStates.size(), 2u);
        EXPECT_EQ(fallback->objectStates[0].id, 5u);
        EXPECT_EQ(fallback->objectStates[1].id, 7u);
        EXPECT_EQ(fallback->objectStates[0].volume, 0.0f);
        ASSERT_EQ(fallback->mixGroupStates.size(), 1u);
        EXPECT_EQ(fallback->mixGroupStates[0].id, 100u);
        EXPECT_EQ(states.findState(2), b);
        EXPECT_EQ(states.findState(kSoundDefaultStateId), nullptr) << "default states are not looked up by id";
        EXPECT_EQ(states.findGroup(40), group);
        // The same argument that failed above passes now because the default state exists.
        ASSERT_EQ(states.completeGroups(false), QE_OK) << "complete groups pass the bank check";
        EXPECT_EQ(fallback->objectStates.size(), 2u) << "a filled default stays as it is";
        states.release();
        // After the release the pointers to the group and its states must not be used any more, so
        // the check goes through the id.
        EXPECT_EQ(states.findState(2), nullptr);
    }
    EXPECT_EQ(pool.getLiveCount(), 0);
}
