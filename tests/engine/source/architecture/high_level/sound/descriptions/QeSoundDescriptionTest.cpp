// Sound descriptions: blend-track fades and segments, variety weights, the child rules of each
// kind, action kinds and their checks, sample formats, and the debug texts with the string
// table behind them.
#include "architecture/high_level/sound/descriptions/QeSoundActionDescription.h"
#include "architecture/high_level/sound/descriptions/QeSoundBlendDescription.h"
#include "architecture/high_level/sound/descriptions/QeSoundEventDescription.h"
#include "architecture/high_level/sound/descriptions/QeSoundSampleDescription.h"
#include "architecture/high_level/sound/documents/QeSoundStringTable.h"
#include "base/core/QeObjectTypeInfo.h"
#include "support/QeTestPool.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace qevo;
using namespace qetest;

namespace {

// A stretch of the track as a start and a stop; the cases in this file keep both within 0 to 1.
struct Span {
    float start, stop;
};

// A completed track of the given spans.
struct TrackRig {
    // Copies the spans in order into the track and completes it once. The allocation check is an
    // EXPECT because the fatal ASSERT macros return from the function, which a constructor does
    // not allow. The outcome of complete() is stored rather than checked, so a test can also
    // expect a refusal.
    explicit TrackRig(std::initializer_list<Span> spans)
    {
        EXPECT_EQ(track.allocateObjects(pool, uint32_t(spans.size())), QE_OK);
        uint32_t i = 0;
        for (const Span& span : spans) {
            track.objects[i].start = span.start;
            track.objects[i].stop = span.stop;
            ++i;
        }
        result = track.complete();
    }
    // Declared before the track so that it is destroyed after it: the track's objects come from
    // this pool.
    QeTestPool pool;
    QeSoundBlendTrack track;
    QEerrno result;
};

} // namespace

TEST(sound_docs_blend, FadesBetweenNeighbours)
{
    struct Case {
        const char* what;
        std::vector<Span> spans;
        // Per object: fade-in end, fade-in slope, fade-out start, fade-out slope.
        std::vector<std::vector<float>> fades;
    };
    // Fades come from neighbours alone, so an outer edge has slope 0 even in the overlap case.
    // There, object 0 starts to fade out at 0.4, where object 1 starts, and object 1 is fully in
    // at 0.6, where object 0 stops.
    const Case cases[] = {
        // Overlap [0.4, 0.6]: each fades over 0.2, slope 1 / 0.2 = 5.
        {"overlap", {{0.0f, 0.6f}, {0.4f, 1.0f}}, {{0.0f, 0.0f, 0.4f, 5.0f}, {0.6f, 5.0f, 1.0f, 0.0f}}},
        // Apart: no fades (min/max give the stop and start themselves, slope 0).
        {"apart", {{0.2f, 0.4f}, {0.6f, 1.0f}}, {{0.2f, 0.0f, 0.4f, 0.0f}, {0.6f, 0.0f, 1.0f, 0.0f}}},
        {"alone", {{0.3f, 0.7f}}, {{0.3f, 0.0f, 0.7f, 0.0f}}},
    };
    for (const Case& c : cases) {
        QeTestPool pool;
        QeSoundBlendTrack track;
        ASSERT_EQ(track.allocateObjects(pool, uint32_t(c.spans.size())), QE_OK);
        for (uint32_t i = 0; i < c.spans.size(); ++i) {
            track.objects[i].start = c.spans[i].start;
            track.objects[i].stop = c.spans[i].stop;
        }
        ASSERT_EQ(track.complete(), QE_OK) << c.what;
        for (uint32_t i = 0; i < c.spans.size(); ++i) {
            const QeSoundBlendTrackObject& o = track.objects[i];
            // Compared with a tolerance of a few float steps: 0.6f minus 0.4f is not exactly 0.2,
            // so the slope derived from it comes out very close to 5 rather than equal to it.
            EXPECT_FLOAT_EQ(o.fadeInEnd, c.fades[i][0]) << c.what << " " << i;
            EXPECT_FLOAT_EQ(o.fadeInSlope, c.fades[i][1]) << c.what << " " << i;
            EXPECT_FLOAT_EQ(o.fadeOutStart, c.fades[i][2]) << c.what << " " << i;
            EXPECT_FLOAT_EQ(o.fadeOutSlope, c.fades[i][3]) << c.what << " " << i;
        }
    }
}

TEST(sound_docs_blend, SegmentsAndGaps)
{
    // [0.2, 0.4] and [0.6, 1.0]: lead, gap to 0.2, object 0, gap to 0.6, object 1.
    TrackRig gaps({{0.2f, 0.4f}, {0.6f, 1.0f}});
    ASSERT_EQ(gaps.result, QE_OK);
    const QeSoundBlendTrack& t = gaps.track;
    ASSERT_EQ(t.segmentCount, 5u);
    // Index -1 marks a segment without an object, which covers both the lead and the gaps.
    const int16_t objects[] = {-1, -1, 0, -1, 1};
    const float ends[] = {0.0f, 0.2f, 0.4f, 0.6f, 1.0f};
    // The last breakpoint is the next float above 1 (1 plus 2 to the power of -23), while the
    // segment's end stays 1. A position of exactly 1.0 is therefore still below the last
    // breakpoint.
    const float breakpoints[] = {0.0f, 0.2f, 0.4f, 0.6f, 1.0f + 1.0f / 8388608.0f};
    for (uint32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(t.segments[i].objectIndex, objects[i]) << i;
        EXPECT_FLOAT_EQ(t.segments[i].end, ends[i]) << i;
        // Exact on purpose: the tolerance of EXPECT_FLOAT_EQ would accept 1.0 for the last
        // breakpoint and miss the one-step difference from the segment's end.
        EXPECT_EQ(t.breakpoints[i], breakpoints[i]) << i;
    }
    EXPECT_EQ(t.segments[1].previous, nullptr) << "a gap before the first object links nowhere";
    // A gap between two objects links back to the segment of the object before it, here object 0
    // at segment 2.
    EXPECT_EQ(t.segments[3].previous, &t.segments[2]);

    // The first object starts at 0 and the second starts before the first stops, so there is no
    // uncovered stretch that would need a gap segment.
    TrackRig joined({{0.0f, 0.6f}, {0.4f, 1.0f}});
    ASSERT_EQ(joined.result, QE_OK);
    ASSERT_EQ(joined.track.segmentCount, 3u) << "lead and the two objects, no gap";
    EXPECT_EQ(joined.track.segments[1].objectIndex, 0);
    EXPECT_EQ(joined.track.segments[2].objectIndex, 1);

    // The first span has no length. With a neighbour present that is out of range, so a start
    // equal to its stop is refused just like one beyond it.
    TrackRig backwards({{0.5f, 0.5f}, {0.6f, 1.0f}});
    EXPECT_EQ(backwards.result, QE_ERANGE);
    TrackRig lone({{0.5f, 0.5f}});
    EXPECT_EQ(lone.result, QE_OK) << "a lone object has no neighbour to be checked against";
}

TEST(sound_docs_variety, WeightTables)
{
    struct Case {
        std::vector<uint32_t> weights;
        QEerrno expect;
        uint32_t sum, nonZero;
    };
    // Weights that are all zero are refused, since nothing could ever be picked, and leave the
    // counts at 0. For {0, 3, 1} the sum is 4 and two weights are non-zero. An empty table is
    // accepted but stores nothing.
    const Case cases[] = {
        {{0, 0, 0}, QE_EINVAL, 0, 0},
        {{0, 3, 1}, QE_OK, 4, 2},
        {{}, QE_OK, 0, 0},
    };
    for (const Case& c : cases) {
        QeTestPool pool;
        {
            // The inner scope ends the description's life before the pool is asked for its live
            // count, so the count also proves that the destructor gives the weights back.
            QeSoundVarietyDescription variety(pool, 1);
            EXPECT_EQ(variety.setWeights(c.weights.data(), uint32_t(c.weights.size())), c.expect);
            EXPECT_EQ(variety.weightSum, c.sum);
            EXPECT_EQ(variety.nonZeroWeights, c.nonZero);
            if (c.expect == QE_OK && !c.weights.empty()) {
                // Weights can be set once; a second call is refused even with the same values. The
                // count of 3 is fixed here, so a new accepted case with weights needs at least
                // three of them.
                EXPECT_EQ(variety.setWeights(c.weights.data(), 3), QE_EALREADY);
            }
            else
                EXPECT_EQ(variety.weights, nullptr);
        }
        EXPECT_EQ(pool.getLiveCount(), 0);
    }
    QeTestPool pool;
    QeSoundVarietyDescription variety(pool, 1);
    // A null pointer is refused when the count says there are weights to read, unlike the empty
    // case above, which passes with count 0.
    EXPECT_EQ(variety.setWeights(nullptr, 2), QE_EINVAL);
    EXPECT_EQ(variety.setSelectionMode(3), QE_OK);
    // Modes run up to 3. The refused 4 must leave the mode set just before it in place, which the
    // next check reads back.
    EXPECT_EQ(variety.setSelectionMode(4), QE_EINVAL);
    EXPECT_EQ(variety.selectionMode, 3u);
    // A new description has made no choice yet, and -1 cannot be mistaken for the index of a
    // child.
    EXPECT_EQ(variety.lastChoice, -1);
}

TEST(sound_docs_variety, ChildrenByKind)
{
    QeTestPool pool;
    QeSoundClipDescription clip(pool, 1);
    QeSoundVarietyDescription top(pool, 2), middle(pool, 3);
    // One handle value serves for all attachments in this test: the parent rules are checked on
    // the description pointers, so the handle only has to be recognisable when it is read back.
    QeSoundObjectDescriptionHandle h;
    h.bankIndex = 0;
    h.itemIndex = 4;
    EXPECT_EQ(clip.childCount(), 0u);
    // A clip is a leaf: adding and removing answer QE_ENOSYS, and asking for a child gives an
    // unset handle instead of failing.
    EXPECT_EQ(clip.addChild(h), QE_ENOSYS);
    EXPECT_EQ(clip.removeChild(h), QE_ENOSYS);
    EXPECT_FALSE(clip.child(0).isSet());
    EXPECT_TRUE(clip.getTypeInfo()->isA(&QeSoundSourceDescription::typeInfo));
    EXPECT_FALSE(top.getTypeInfo()->isA(&QeSoundSourceDescription::typeInfo));

    // Attaching does two things together: the parent stores the child's handle, and the child
    // points back to the parent. The checks below cover both sides.
    ASSERT_EQ(qeSoundAttachChild(&top, &middle, h), QE_OK);
    EXPECT_EQ(middle.parent, &top);
    EXPECT_EQ(top.childCount(), 1u);
    EXPECT_EQ(top.child(0).itemIndex, 4);
    // An index past the last child gives an unset handle, so callers can test the result with
    // isSet().
    EXPECT_FALSE(top.child(1).isSet());
    EXPECT_EQ(qeSoundAttachChild(&top, &middle, h), QE_EPERM) << "already has a parent";
    // Here middle already hangs below top, so accepting this would close a loop and a walk up the
    // parents would never end.
    EXPECT_EQ(qeSoundAttachChild(&middle, &top, h), QE_EPERM) << "an ancestor of its parent";
    EXPECT_EQ(qeSoundAttachChild(&middle, &middle, h), QE_EPERM) << "its own parent";
    EXPECT_EQ(qeSoundAttachChild(&clip, &top, h), QE_ENOSYS) << "a clip has no children";
    EXPECT_EQ(top.parent, nullptr) << "a refused attachment leaves the child alone";
    EXPECT_EQ(qeSoundAttachChild(nullptr, &clip, h), QE_EINVAL);

    QeSoundObjectDescriptionHandle other = h;
    other.itemIndex = 9;
    // Removal matches by the handle's value. This one differs only in its item index, so it is not
    // found and the real child stays for the next line to remove.
    EXPECT_EQ(top.removeChild(other), QE_ENOENT);
    EXPECT_EQ(top.removeChild(h), QE_OK);
    EXPECT_EQ(top.childCount(), 0u);
}

TEST(sound_docs_actions, KindFollowsTargetAndType)
{
    struct Case {
        QeSoundTargetType target;
        QeSoundActionType type;
        const char* kind; // "object", "value", "mix", "state", "listener" or "none"
    };
    // The same type can lead to different results: SetState gives a state action on a state target
    // but no action on a sound object.
    const Case cases[] = {
        {QeSoundTargetType::SoundObject, QeSoundActionType::Play, "object"},
        {QeSoundTargetType::SoundObject, QeSoundActionType::SetWetSend, "object"},
        {QeSoundTargetType::SoundObject, QeSoundActionType::SetListener, "value"},
        {QeSoundTargetType::SoundObject, QeSoundActionType::SetGlobalInstanceCapLimit, "value"},
        {QeSoundTargetType::SoundObject, QeSoundActionType::SetState, "none"},
        {QeSoundTargetType::SoundObject, QeSoundActionType::None, "none"},
        {QeSoundTargetType::SoundObject, QeSoundActionType::SetListenerDirection, "none"},
        {QeSoundTargetType::MixGroup, QeSoundActionType::Stop, "mix"},
        {QeSoundTargetType::State, QeSoundActionType::SetState, "state"},
        {QeSoundTargetType::Listener, QeSoundActionType::SetListenerDirection, "listener"},
    };
    QeTestPool pool;
    QeSoundActionSettings settings;
    // The two values differ so that the check below shows which setting the value action took: 12
    // for SetListener, 3 for the instance cap.
    settings.listenerId = 12;
    settings.limit = 3;
    for (const Case& c : cases) {
        QeSoundActionDescription* action = nullptr;
        // A pair of target and type that has no action is not an error: the call returns QE_OK and
        // the pointer stays null, which the test names "none".
        ASSERT_EQ(qeSoundCreateAction(pool, c.target, c.type, settings, 2, &action), QE_OK) << c.kind;
        // The first accessor that returns non-null decides the kind. An action that answers to
        // none of them gives "?", which matches no case and so fails.
        const std::string kind = action == nullptr                   ? "none"
                                 : action->asObjectAction() != nullptr ? "object"
                                 : action->asObjectValueAction() != nullptr ? "value"
                                 : action->asMixGroupAction() != nullptr    ? "mix"
                                 : action->asStateAction() != nullptr       ? "state"
                                 : action->asListenerAction() != nullptr    ? "listener"
                                                                            : "?";
        EXPECT_EQ(kind, c.kind) << int(c.type);
        if (QeSoundObjectValueActionDescription* value = action != nullptr ? action->asObjectValueAction() : nullptr) {
            EXPECT_EQ(value->value, c.type == QeSoundActionType::SetListener ? 12u : 3u);
        }
        if (action != nullptr) {
            // Object and mix-group actions share the property action as a base; value, state and
            // listener actions must answer null here.
            EXPECT_EQ(action->asPropertyAction() != nullptr, kind == "object" || kind == "mix");
            EXPECT_EQ(action->delayDuration, 0.1f);
        }
        // Runs for the "none" cases too, so destroying a null action has to be harmless.
        qeSoundDestroyAction(pool, action);
    }
    EXPECT_EQ(pool.getLiveCount(), 0);
}

TEST(sound_docs_actions, RefusedSettings)
{
    QeTestPool pool;
    struct Case {
        QeSoundTargetType target;
        QeSoundActionType type;
        float delay, transition;
        QEerrno expect;
    };
    // The transition is checked only for actions that have one, so the same -1 is refused for
    // SetVolume and accepted for SetListener. The cast value 13 is an error, unlike the known
    // types above that merely yield no action.
    const Case cases[] = {
        {QeSoundTargetType::SoundObject, QeSoundActionType::Play, -0.5f, 0.0f, QE_EINVAL},
        {QeSoundTargetType::MixGroup, QeSoundActionType::SetVolume, 0.0f, -1.0f, QE_EINVAL},
        {QeSoundTargetType::SoundObject, QeSoundActionType::SetListener, 0.0f, -1.0f, QE_OK}, // no transition there
        {QeSoundTargetType::SoundObject, QeSoundActionType(13), 0.0f, 0.0f, QE_EINVAL},
    };
    for (const Case& c : cases) {
        QeSoundActionSettings settings;
        settings.delayDuration = c.delay;
        settings.transitionLength = c.transition;
        QeSoundActionDescription* action = nullptr;
        EXPECT_EQ(qeSoundCreateAction(pool, c.target, c.type, settings, 1, &action), c.expect) << int(c.type);
        qeSoundDestroyAction(pool, action);
    }
    // From here the next allocation fails. This comes last because the cases above share the pool
    // and need it to work.
    pool.failAfter(0);
    QeSoundActionDescription* action = nullptr;
    EXPECT_EQ(qeSoundCreateAction(pool, QeSoundTargetType::State, QeSoundActionType::SetState, QeSoundActionSettings(), 1, &action),
              QE_ENOMEM);
    EXPECT_EQ(action, nullptr);
}

TEST(sound_docs_samples, FormatWordAndChecks)
{
    // A made-up, non-null address. No asset lies there, so set() and the getters may compare and
    // store the pointer but must not read through it.
    QeSoundSampleAsset* asset = reinterpret_cast<QeSoundSampleAsset*>(uintptr_t(0x1000));
    struct Case {
        QeSoundSampleAsset* asset;
        int32_t codec;
        uint32_t rate, channels;
        QEerrno expect;
    };
    // Pairs around the limits: a rate of 8000 passes and 7999 does not, 52001 is too high, 2 and 8
    // channels pass and 3 does not.
    const Case cases[] = {
        {asset, 48, 44100, 2, QE_OK}, {asset, 0, 8000, 8, QE_OK},    {asset, 0, 7999, 1, QE_EINVAL},
        {asset, 0, 52001, 1, QE_EINVAL}, {asset, 0, 22050, 3, QE_EINVAL}, {nullptr, 0, 22050, 1, QE_EINVAL},
        {asset, -1, 22050, 1, QE_EINVAL},
    };
    for (const Case& c : cases) {
        QeSoundSampleDescription sample;
        EXPECT_EQ(sample.set(0xABCDull, c.asset, c.codec, c.rate, c.channels, true), c.expect) << c.rate;
        if (c.expect != QE_OK) {
            // A refused set() must leave the sample empty, with no half-written fields.
            EXPECT_TRUE(sample.isEmpty());
            continue;
        }
        EXPECT_EQ(sample.sampleRate(), c.rate);
        EXPECT_EQ(sample.channelCount(), c.channels);
        EXPECT_TRUE(sample.looping());
        // The codec goes in signed, so that a negative one can be refused, and comes out unsigned.
        EXPECT_EQ(sample.codec(), uint32_t(c.codec));
    }
}

TEST(sound_docs_debug_text, NamesFromTheStringTable)
{
    QeTestPool pool;
    QeSoundStringTable names(pool, pool, 64);
    // The debug texts look names up through this global pointer on each call. That is why a name
    // added after the clip was created shows in its next text, and why the pointer is reset before
    // the table goes out of scope.
    qeSoundSetStringTable(&names);
    QeSoundClipDescription clip(pool, 0x2A);
    EXPECT_STREQ(clip.debugName(), "[SoundObjectDescription ID:0x0000002a Name:\"<unknown/description>\"]");
    ASSERT_EQ(names.addIdName(0x2A, "horn"), QE_OK);
    EXPECT_STREQ(clip.debugName(), "[SoundObjectDescription ID:0x0000002a Name:\"horn\"]");
    QeSoundEventDescription event(pool);
    event.id = 7;
    EXPECT_STREQ(event.debugName(), "[EventDescription ID:0x00000007 Name:\"<unknown/description>\"]");
    QeSoundSampleDescription sample;
    sample.guid = 0x1122334455667788ull;
    // A null asset name prints as "unknown". Samples also have their own placeholder, ending in
    // "asset", where ids use "description".
    EXPECT_STREQ(sample.debugName(nullptr),
                 "[SampleDescription GUID:0x1122334455667788 AssetName:\"unknown\" Name:\"<unknown/asset>\"]");
    ASSERT_EQ(names.addGuidName(sample.guid, "engine_idle"), QE_OK);
    EXPECT_STREQ(sample.debugName("data/sound/engine_idle.wav"),
                 "[SampleDescription GUID:0x1122334455667788 AssetName:\"data/sound/engine_idle.wav\" Name:\"engine_idle\"]");
    qeSoundSetStringTable(nullptr);
    EXPECT_STREQ(clip.debugName(), "[SoundObjectDescription ID:0x0000002a Name:\"<unknown/description>\"]")
        << "without a string table no name is known";
}

TEST(sound_docs_debug_text, TenTextsAreHeldAtOnce)
{
    QeTestPool pool;
    std::vector<QeSoundEventDescription*> events;
    // These are pointers into shared buffers, not copies, so a later debugName() call can change
    // what an earlier one points to.
    const char* texts[11];
    for (uint32_t i = 0; i < 11; ++i) {
        events.push_back(new QeSoundEventDescription(pool));
        events.back()->id = i + 1;
        texts[i] = events.back()->debugName();
    }
    // The eleventh text took the first one's buffer: documented, not a fault.
    EXPECT_STREQ(texts[0], "[EventDescription ID:0x0000000b Name:\"<unknown/description>\"]");
    // The second text is the oldest one still intact; a twelfth call would overwrite it next.
    EXPECT_STREQ(texts[1], "[EventDescription ID:0x00000002 Name:\"<unknown/description>\"]");
    EXPECT_EQ(texts[0], texts[10]);
    for (QeSoundEventDescription* event : events)
        delete event;
}

TEST(sound_docs_strings, TextsAreSharedAndBindingsReplaced)
{
    QeTestPool pool;
    QeSoundStringTable names(pool, pool, 32);
    ASSERT_EQ(names.addIdName(1, "engine_start"), QE_OK);
    const uint32_t used = names.usedBytes();
    ASSERT_EQ(names.addIdName(2, "engine_start"), QE_OK);
    EXPECT_EQ(names.usedBytes(), used) << "an equal text is stored once";
    // Compares addresses, not characters: both ids must lead to the same stored text.
    EXPECT_EQ(names.idName(1), names.idName(2));
    // Rebinding id 1 must not write into the text it shared with id 2, so id 2 still reads
    // "engine_start" below.
    ASSERT_EQ(names.addIdName(1, "engine_stop"), QE_OK);
    EXPECT_STREQ(names.idName(1), "engine_stop");
    EXPECT_STREQ(names.idName(2), "engine_start");
    EXPECT_EQ(names.idName(3), nullptr);
    for (uint32_t i = 0; i < 200; ++i) // grows well past its first 32 bytes
        ASSERT_EQ(names.addGuidName(i, ("sample_" + std::to_string(i)).c_str()), QE_OK);
    // Read after the growth, so lookups must survive the move to larger storage. Guids 1 and 2
    // were bound in the loop as well, yet id 2 keeps its own text: ids and guids are separate key
    // spaces.
    EXPECT_STREQ(names.guidName(150), "sample_150");
    EXPECT_STREQ(names.idName(2), "engine_start");
}

TEST(sound_docs_strings, AFullPoolBindsThePlaceholder)
{
    // Two pools, so that the forced failure hits the text storage alone while the binding itself
    // can still be made from the general pool.
    QeTestPool general, strings;
    QeSoundStringTable names(general, strings, 32);
    strings.failAfter(0);
    EXPECT_EQ(names.addIdName(5, "a name far longer than the thirty-two bytes of the pool"), QE_ENOMEM);
    // The id is bound to a placeholder after the failure, so a reader gets printable text here and
    // not the null of an id that was never added.
    EXPECT_STREQ(names.idName(5), "<unknown/invalid-string-id>");
    // Released by hand because the table is still alive when the live count is read on the next
    // line.
    names.release();
    EXPECT_EQ(strings.getLiveCount(), 0);
}
