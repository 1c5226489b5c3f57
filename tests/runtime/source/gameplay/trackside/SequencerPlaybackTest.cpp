// The sequencer's documents and playback: sequences read from a document, selection by trigger,
// the marker timeline of begin, update and end, the camera shots, the podium drivers, and "Skip".
#include "architecture/low_level/assets/QeXmlAsset.h"
#include "base/core/hashing/QeMd5.h"
#include "base/core/values/QeValueList.h"
#include "base/core/values/QeValueType.h"
#include "engine/systems/world/builder/QeGameObjectAssetResolver.h"
#include "engine/systems/world/builder/QeGameObjectBuildContext.h"
#include "engine/systems/world/builder/QeGameObjectTemplate.h"
#include "engine/source/base/core/xml/QeXmlTestUtil.h"
#include "gameplay/trackside/GameSequencerServices.h"
#include "gameplay/trackside/SequencerComponent.h"
#include "gameplay/trackside/SequencerMarker.h"
#include "gameplay/trackside/SequencerSequence.h"
#include "gameplay/trackside/SequencerServices.h"
#include "gameplay/trackside/SequencerSpawnComponent.h"
#include "gameplay/trackside/SequencerSystem.h"
#include "gameplay/trackside/SequencerTrack.h"
#include "renderer/scene/models/QeRnSkeleton.h"
#include "runtime/source/gameplay/GameSystemTestHeaps.h"
#include "support/QeTestPool.h"
#include "ui/controls/ScreenFade.h"
#include "ui/controls/SequencerControl.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

using namespace game;

namespace {

// Every call the sequencer makes, one line each, with the sequence's elapsed time where a marker
// is concerned.
class RecordingServices : public SequencerServices {
public:
    void sendMessage(const char* name) override { log("message " + std::string(name)); }
    void sendTrackAnimation(int32_t track, int32_t anim, int32_t lo, int32_t hi) override
    {
        log("animation " + std::to_string(track) + " " + std::to_string(anim) + " " + std::to_string(lo) + " " +
            std::to_string(hi));
    }
    void sendSetPosition(int32_t track, const qevo::QeMatrix4& position) override
    {
        log("position " + std::to_string(track) + " x " + std::to_string(int(position.row[3].x)));
    }
    void startPodiumNames() override { log("names on"); }
    void stopPodiumNames() override { log("names off"); }
    int32_t scriptedPodiumKart(int32_t place) override { return place == scriptedPlace ? 7 : -1; }
    bool animatePodiumStep(float, int32_t place, int32_t kart, int32_t step) override
    {
        log("step " + std::to_string(place) + " kart " + std::to_string(kart) + " " + std::to_string(step));
        return step >= 2;
    }
    SequencerCameraId spawnCamera(uint32_t index, uint64_t animation, const qevo::QeMatrix4&) override
    {
        spawnedAnimations.push_back(animation);
        log("spawn " + std::to_string(index));
        return 100 + index;
    }
    void startCamera(SequencerCameraId id, const qevo::QeMatrix4&) override { log("start camera " + std::to_string(id)); }
    void showCamera(SequencerCameraId id) override { log("show " + std::to_string(id)); }
    void despawnCamera(SequencerCameraId id) override { log("despawn " + std::to_string(id)); }
    void restoreGameCamera() override { log("game camera"); }
    uint32_t getViewportLayout() override { return layout; }
    void setViewportLayout(uint32_t value) override
    {
        layout = value;
        log("layout " + std::to_string(value));
    }
    void fadeIn() override { log("fade in"); }
    void fadeOut() override { log("fade out"); }
    bool skipPressed() override { return skip; }
    bool isOnline() override { return online; }
    void setPreRace(bool on) override { log(on ? "prerace on" : "prerace off"); }
    void sequenceCameraCut(int32_t kind, int32_t count) override
    {
        log("cut " + std::to_string(kind) + " " + std::to_string(count));
    }
    void setKartDetail(bool low) override { log(low ? "karts low" : "karts full"); }
    void hideEventBoard() override { log("hide_event_board"); }
    void markerStarted(uint32_t track, uint32_t marker, const SequencerMarker&, float elapsed) override
    {
        char line[64];
        std::snprintf(line, sizeof line, "%.2f started %u.%u", double(elapsed), track, marker);
        log(line);
    }
    void markerFinished(uint32_t track, uint32_t marker, const SequencerMarker&, float elapsed) override
    {
        char line[64];
        std::snprintf(line, sizeof line, "%.2f finished %u.%u", double(elapsed), track, marker);
        log(line);
    }

    size_t count(const std::string& line) const
    {
        size_t n = 0;
        for (const std::string& l : lines)
            n += l == line ? 1 : 0;
        return n;
    }
    void log(const std::string& line) { lines.push_back(line); }

    std::vector<std::string> lines;
    std::vector<uint64_t> spawnedAnimations;
    int32_t scriptedPlace = -1;
    uint32_t layout = 3;
    bool skip = false;
    bool online = false;
};

struct SequencerFixture {
    explicit SequencerFixture(const std::string& document)
    {
        heaps.setUp({"SEQUENCER", "SYSTEM_MODULES"});
        system.setMemoryContexts(&heaps.table);
        EXPECT_EQ(system.initialise(), qevo::QE_OK);
        system.setServices(&services);
        qetest::XmlDoc doc(document, 8192);
        EXPECT_EQ(doc.reader.open(), qevo::QE_OK);
        loaded = system.loadSequences(doc.reader);
    }
    ~SequencerFixture() { system.shutdown(); }

    // Begins kind's sequence and polls it with `dt` until it finishes (at most `limit` frames);
    // the number of polls.
    int play(int32_t kind, float dt, int limit = 1000)
    {
        ui::SequencerControl control(&system, nullptr);
        control.setKind(kind);
        control.start(false);
        int frames = 0;
        while (frames < limit) {
            ++frames;
            system.update(dt);
            if (control.update(dt))
                break;
        }
        return frames;
    }

    gametest::GameSystemTestHeaps heaps;
    SequencerSystem system;
    RecordingServices services;
    qevo::QEerrno loaded = qevo::QE_OK;
};

// Seven shots of one second each, a driver, a fade: the shape of a grid intro.
const char* const kGrid = "<Sequencer><Sequence name=\"grid\" trigger=\"eTriggerStartRace\" length=\"8\">"
                          "<Track type=\"eTrackCamera\" name=\"cams\">"
                          "<Marker type=\"MarkerCamera\" time=\"0\" length=\"1\" camera=\"iaid://cam/a\"/>"
                          "<Marker type=\"MarkerCamera\" time=\"1\" length=\"1\" camera=\"iaid://cam/b\"/>"
                          "<Marker type=\"MarkerCamera\" time=\"2\" length=\"1\"/>"
                          "<Marker type=\"MarkerCamera\" time=\"3\" length=\"1\"/>"
                          "<Marker type=\"MarkerCamera\" time=\"4\" length=\"1\"/>"
                          "<Marker type=\"MarkerCamera\" time=\"5\" length=\"1\" relative_track_id=\"2\"/>"
                          "<Marker type=\"MarkerCamera\" time=\"6\" length=\"1\"/>"
                          "</Track>"
                          "<Track type=\"eTrackAnimation\" anim_track_id=\"2\"><Marker type=\"MarkerAnimationPlay\" time=\"0.5\""
                          " animID=\"4\"/></Track>"
                          "<Track type=\"eTrackUI\"><Marker type=\"MarkerFadeOut\" time=\"6.5\"/></Track>"
                          "</Sequence></Sequencer>";

} // namespace

TEST(SequencerDocument, SequencesReadByTheirAttributes)
{
    const std::string longName(300, 'n');
    struct Case {
        const char* what;
        std::string sequence; // one "Sequence" element
        bool kept;
        const char* name;
        int32_t length;
        int32_t trigger;
        uint8_t skippable;
        uint32_t tracks;
    };
    const Case cases[] = {
        {"all attributes", "<Sequence name=\"s\" length=\"12\" trigger=\"eTriggerEndRace_P3\" skip=\"false\"/>", true, "s", 12,
         4, 0, 0},
        {"length 010 is decimal", "<Sequence length=\"010\"/>", true, "", 10, -1, 1, 0},
        {"no length", "<Sequence trigger=\"eTriggerStartRace\"/>", true, "", SequencerSequence::kNoLength, 0, 1, 0},
        {"bad length fails the sequence", "<Sequence length=\"ten\"/>", false, "", 0, 0, 0, 0},
        {"bad skip fails the sequence", "<Sequence skip=\"maybe\"/>", false, "", 0, 0, 0, 0},
        {"trigger names are exact", "<Sequence trigger=\"etriggerstartrace\"/>", true, "", -1, -1, 1, 0},
        {"a 300-character name is cut", "<Sequence name=\"" + longName + "\"/>", true, nullptr, -1, -1, 1, 0},
        {"tracks in any case, others skipped",
         "<Sequence><TRACK type=\"eTrackUI\"/><Other/><track type=\"eTrackVFX\"/></Sequence>", true, "", -1, -1, 1, 2},
        {"a track with a bad number is dropped",
         "<Sequence><Track anim_track_id=\"x\"/><Track type=\"eTrackVFX\"/></Sequence>", true, "", -1, -1, 1, 1},
    };
    for (const Case& c : cases) {
        SequencerFixture f("<sequencer><Junk/>" + c.sequence + "</sequencer>");
        EXPECT_EQ(f.loaded, qevo::QE_OK) << c.what;
        ASSERT_EQ(f.system.getSequenceCount(), c.kept ? 1u : 0u) << c.what;
        if (!c.kept)
            continue;
        const SequencerSequence& s = *f.system.getSequence(0);
        EXPECT_EQ(std::string(s.name), c.name != nullptr ? std::string(c.name) : std::string(63, 'n')) << c.what;
        EXPECT_EQ(s.length, c.length) << c.what;
        EXPECT_EQ(s.trigger, c.trigger) << c.what;
        EXPECT_EQ(s.skippable, c.skippable) << c.what;
        EXPECT_EQ(s.tracks.size(), c.tracks) << c.what;
    }
}

TEST(SequencerDocument, ADocumentWithAnotherRootLoadsNothing)
{
    SequencerFixture f("<Sequences><Sequence/></Sequences>");
    EXPECT_EQ(f.loaded, qevo::QE_EIO);
    EXPECT_EQ(f.system.getSequenceCount(), 0u);
}

// The last sequence of a trigger wins; a sequence whose trigger matched no name is never chosen.
TEST(SequencerPlayback, SelectFindsTheLastSequenceOfItsTrigger)
{
    SequencerFixture f("<Sequencer><Sequence name=\"a\" trigger=\"eTriggerStartRace\"/><Sequence name=\"odd\" trigger=\"x\"/>"
                       "<Sequence name=\"p1\" trigger=\"eTriggerEndRace_P1\"/><Sequence name=\"b\" trigger=\"eTriggerStartRace\"/>"
                       "<Sequence name=\"nowin\" trigger=\"eTriggerEndRaceNoWin\"/></Sequencer>");
    struct Case {
        int32_t kind;
        const char* name; // null: none selected
    };
    const Case cases[] = {{0, "b"}, {2, "p1"}, {3, nullptr}, {1, nullptr}, {-1, nullptr}, {7, nullptr}};
    for (const Case& c : cases) {
        f.system.select(c.kind);
        const SequencerSequence* s = f.system.getSelected();
        if (c.name == nullptr)
            EXPECT_EQ(s, nullptr) << c.kind;
        else
            EXPECT_STREQ(s != nullptr ? s->name : "", c.name) << c.kind;
    }
}

// A marker at time 0 waits for the first update with a positive step; the sixth shot of a grid
// intro hides the event board; begin and end each tell the race flow once; a second play of the
// same sequence gives the same timeline.
TEST(SequencerPlayback, TheGridTimelinePlaysTheSameTwice)
{
    SequencerFixture f(kGrid);
    ui::SequencerControl control(&f.system, nullptr);
    std::vector<std::string> signals;
    control.setSignalSink([](void* self, const char* signal) { static_cast<std::vector<std::string>*>(self)->push_back(signal); },
                          &signals);
    control.start(false);
    EXPECT_EQ(f.services.count("message RACE_FLOW_GRID_BEGIN"), 1u);
    EXPECT_EQ(f.services.count("spawn 0") + f.services.count("spawn 6"), 2u) << "a camera object for every shot";
    ASSERT_EQ(f.services.spawnedAnimations.size(), 7u);
    EXPECT_EQ(f.services.spawnedAnimations[0], qevo::hashStringMd5("iaid://cam/a"));
    EXPECT_EQ(f.services.count("layout 0"), 1u);
    f.system.update(0.0f);
    EXPECT_FALSE(control.update(0.0f));
    EXPECT_EQ(f.services.count("0.00 started 0.0"), 0u) << "no marker starts on a zero step";
    f.system.update(0.25f);
    control.update(0.25f);
    EXPECT_EQ(f.services.count("0.25 started 0.0"), 1u);
    int frames = 0;
    while (!control.update(0.25f) && frames < 100) {
        f.system.update(0.25f);
        ++frames;
    }
    EXPECT_LT(frames, 100);
    EXPECT_EQ(f.services.count("hide_event_board"), 1u);
    EXPECT_EQ(signals, (std::vector<std::string>{"hide_event_board", "finished"}));
    EXPECT_EQ(f.services.count("message RACE_FLOW_GRID_END"), 1u);
    EXPECT_EQ(f.services.count("layout 3"), 1u) << "the saved layout comes back";
    EXPECT_EQ(f.services.count("animation 2 4 -1 -1"), 1u);
    EXPECT_EQ(f.services.count("prerace on"), 1u) << "only the shot relative to a track";
    EXPECT_EQ(f.system.getCameraMarkerCount(), 0);

    f.services.lines.clear();
    f.play(0, 0.25f);
    const std::vector<std::string> first = f.services.lines;
    f.services.lines.clear();
    f.play(0, 0.25f);
    EXPECT_EQ(f.services.lines, first);
    EXPECT_EQ(f.services.count("hide_event_board"), 1u);
}

// A shot is shown on its first update and despawned once its length has passed; ending the
// sequence gives viewport 0 the game camera back.
TEST(SequencerPlayback, AShotLivesForItsLength)
{
    SequencerFixture f("<Sequencer><Sequence trigger=\"eTriggerStartRace\"><Track type=\"eTrackCamera\">"
                       "<Marker type=\"MarkerCamera\" time=\"1\" length=\"2\"/></Track></Sequence></Sequencer>");
    f.play(0, 0.5f);
    const std::vector<std::string> want = {
        "spawn 0",          "layout 0",      "message RACE_FLOW_GRID_BEGIN", "karts low",         "start camera 100",
        "cut 0 1",          "prerace off",   "1.50 started 0.0",             "show 100",          "despawn 100",
        "3.50 finished 0.0", "prerace off",  "game camera",                  "layout 3",          "message RACE_FLOW_GRID_END",
        "game camera",      "karts full"};
    EXPECT_EQ(f.services.lines, want);
}

// A podium place whose driver the sequencer steps is stepped until the step reports it done; the
// other places get the driver animation's message; a track id outside 0-11 names nobody.
TEST(SequencerPlayback, PodiumDriversAreSteppedOrAsked)
{
    SequencerFixture f("<Sequencer><Sequence trigger=\"eTriggerEndRace_P1\">"
                       "<Track type=\"eTrackAnimation\" anim_track_id=\"0\"><Marker type=\"MarkerAnimationPlay\" randomMin=\"0\""
                       " randomMax=\"3\"/></Track>"
                       "<Track type=\"eTrackAnimation\" anim_track_id=\"1\"><Marker type=\"MarkerAnimationPlay\" animID=\"2\"/></Track>"
                       "<Track type=\"eTrackAnimation\" anim_track_id=\"12\"><Marker type=\"MarkerAnimationPlay\"/></Track>"
                       "<Track type=\"eTrackAnimation\"><Marker type=\"MarkerAnimationPlay\"/></Track>"
                       "</Sequence></Sequencer>");
    f.services.scriptedPlace = 0;
    f.play(2, 0.1f);
    EXPECT_EQ(f.services.count("step 0 kart 7 0"), 1u);
    EXPECT_EQ(f.services.count("step 0 kart 7 2"), 1u);
    EXPECT_EQ(f.services.count("step 0 kart 7 3"), 0u) << "stepping stops once finished";
    EXPECT_EQ(f.services.count("animation 1 2 -1 -1"), 1u);
    EXPECT_EQ(f.services.count("animation 0 -1 0 3"), 0u);
    size_t messages = 0;
    for (const std::string& line : f.services.lines)
        messages += line.rfind("animation ", 0) == 0 ? 1 : 0;
    EXPECT_EQ(messages, 1u) << "ids 12 and -1 send nothing";
    EXPECT_EQ(f.services.count("names on"), 1u);
    EXPECT_EQ(f.services.count("names off"), 1u) << "the names come down at the end";
    EXPECT_EQ(f.services.count("message RACE_FLOW_PODIUM_END"), 1u);
}

// "Skip" ends a skippable grid intro on the poll it is pressed; a podium fades out and ends on the
// first poll after the fade time; online, or in a sequence that cannot be skipped, it is ignored.
TEST(SequencerPlayback, SkipByKindAndSession)
{
    struct Case {
        const char* what;
        const char* trigger;
        const char* skip;
        bool online;
        int framesAfterPress; // polls from the press to the end, the press's own counted
        bool fades;
    };
    const Case cases[] = {
        {"grid", "eTriggerStartRace", "true", false, 1, false},
        {"podium", "eTriggerEndRace_P1", "true", false, 6, true},
        {"online grid", "eTriggerStartRace", "true", true, 0, false},
        {"online podium", "eTriggerEndRace_P1", "true", true, 0, false},
        {"not skippable", "eTriggerStartRace", "0", false, 0, false},
    };
    for (const Case& c : cases) {
        SequencerFixture f(std::string("<Sequencer><Sequence trigger=\"") + c.trigger + "\" skip=\"" + c.skip +
                           "\"><Track type=\"eTrackVFX\"><Marker type=\"MarkerVFXPlay\" time=\"100\"/></Track>"
                           "</Sequence></Sequencer>");
        f.services.online = c.online;
        const int32_t kind = std::string(c.trigger) == "eTriggerStartRace" ? 0 : 2;
        ui::SequencerControl control(&f.system, nullptr);
        control.setKind(kind);
        control.start(false);
        for (int i = 0; i < 4; ++i) {
            f.system.update(0.125f);
            ASSERT_FALSE(control.update(0.125f)) << c.what;
        }
        f.services.skip = true;
        int polls = 0;
        bool ended = false;
        while (!ended && polls < 20) {
            ++polls;
            f.system.update(0.125f);
            ended = control.update(0.125f);
            f.services.skip = false;
        }
        if (c.framesAfterPress == 0)
            EXPECT_FALSE(ended) << c.what;
        else
            EXPECT_EQ(polls, c.framesAfterPress) << c.what;
        EXPECT_EQ(f.services.count("fade out"), c.fades ? 1u : 0u) << c.what;
        EXPECT_FALSE(f.system.isSkipping()) << c.what;
    }
}

TEST(SequencerPlayback, ASequenceWithoutTracksEndsAtItsFirstPollAndNoneSelectedIsOver)
{
    SequencerFixture f("<Sequencer><Sequence trigger=\"eTriggerStartRace\"/></Sequencer>");
    EXPECT_EQ(f.play(0, 0.1f), 1);
    f.system.select(5);
    EXPECT_TRUE(f.system.updatePlayback(0.1f));
}

// Set pieces bind the tracks of their name, before or after the document loads; a podium sequence
// places its drivers at the bound tracks and its shots at the first animation track's set piece;
// once the last set piece leaves, no track keeps one.
TEST(SequencerPlayback, SetPiecesPlaceTheDriversAndTheShots)
{
    SequencerSpawnComponent view(nullptr);
    view.setTrackName("podium_view");
    qevo::QeMatrix4 viewAt = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {40, 2, 7, 1}}};
    view.setWorldTransform(viewAt);
    SequencerSpawnComponent place(nullptr);
    place.setTrackName("place_2");
    qevo::QeMatrix4 placeAt = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {55, 0, 0, 1}}};
    place.setWorldTransform(placeAt);

    struct CameraTransforms : RecordingServices {
        SequencerCameraId spawnCamera(uint32_t index, uint64_t, const qevo::QeMatrix4& transform) override
        {
            xs.push_back(int(transform.row[3].x));
            return 1 + index;
        }
        std::vector<int> xs;
    };
    CameraTransforms services;
    SequencerFixture f("<Sequencer><Sequence trigger=\"eTriggerEndRace_P1\">"
                       "<Track type=\"eTrackCamera\"><Marker type=\"MarkerCamera\" length=\"1\"/>"
                       "<Marker type=\"MarkerCamera\" time=\"1\" length=\"1\" relative_track_id=\"1\"/></Track>"
                       "<Track type=\"eTrackAnimation\" name=\"podium_view\"/>"
                       "<Track type=\"eTrackAnimation\" anim_track_id=\"1\" name=\"place_2\"/>"
                       "<Track type=\"eTrackAnimation\" anim_track_id=\"2\" name=\"place_3\"/>"
                       "</Sequence></Sequencer>");
    f.system.setServices(&services);
    ASSERT_EQ(f.system.addSpawn(&view), qevo::QE_OK); // after the load
    f.system.select(2);
    f.system.sendPodiumPositions();
    f.system.begin();
    EXPECT_EQ(services.xs, (std::vector<int>{40, 40})) << "a podium's shots stand at the first animation track's set piece";
    EXPECT_EQ(services.count("position 1 x 55"), 0u) << "place_2 has no set piece yet";
    f.system.endPlayback();

    ASSERT_EQ(f.system.addSpawn(&place), qevo::QE_OK);
    services.lines.clear();
    f.system.sendPodiumPositions();
    EXPECT_EQ(services.lines, (std::vector<std::string>{"position 1 x 55"})) << "the view's track names no driver";

    f.system.removeSpawn(&view);
    f.system.removeSpawn(&place);
    EXPECT_EQ(f.system.getSpawnCount(), 0u);
    services.lines.clear();
    f.system.sendPodiumPositions();
    EXPECT_TRUE(services.lines.empty()) << "the last set piece gone, every track forgot its own";
}

// A set piece placed by its model's bones: each track stands where the bone of its name stands
// (its bind transform through every ancestor's, then the object's world), and a track no bone
// names keeps no set piece.
TEST(SequencerPlayback, ASetPieceByItsBonesPlacesEachTrackAtItsBone)
{
    qetest::QeTestPool pool;
    qevo::QeRnSkeleton skeleton(pool);
    ASSERT_EQ(skeleton.setBoneCount(3), qevo::QE_OK);
    const char* const names[3] = {"root", "place_1", "place_2"};
    for (uint32_t i = 0; i < 3; ++i)
        skeleton.names[i] = names[i];
    skeleton.parents[0] = -1;
    skeleton.parents[1] = 0;
    skeleton.parents[2] = 1;
    for (uint32_t i = 0; i < 3; ++i)
        skeleton.bindTransforms[i] = qevo::QeTransform{{0, 0, 0, 0}, {0, 0, 0, 1}, {1, 1, 1, 0}};
    // The root turns a quarter about y and stands 1 m up; each place 2 m along its parent's x.
    skeleton.bindTransforms[0].rotation = qevo::QeQuaternion{0.0f, 0.70710678f, 0.0f, 0.70710678f};
    skeleton.bindTransforms[0].position = qevo::QeVector4{0, 1, 0, 0};
    skeleton.bindTransforms[1].position = qevo::QeVector4{2, 0, 0, 0};
    skeleton.bindTransforms[2].position = qevo::QeVector4{2, 0, 0, 0};

    SequencerSpawnComponent podium(nullptr);
    podium.setTrackName("podium");
    podium.setUseEntityBones(true);
    podium.setSkeleton(&skeleton);
    podium.setWorldTransform(qevo::QeMatrix4{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {100, 0, 0, 1}}});
    SequencerFixture f("<Sequencer><Sequence trigger=\"eTriggerEndRace_P1\">"
                       "<Track type=\"eTrackAnimation\" anim_track_id=\"0\" name=\"place_1\"/>"
                       "<Track type=\"eTrackAnimation\" anim_track_id=\"1\" name=\"place_2\"/>"
                       "<Track type=\"eTrackAnimation\" anim_track_id=\"2\" name=\"podium\"/>"
                       "</Sequence></Sequencer>");
    ASSERT_EQ(f.system.addSpawn(&podium), qevo::QE_OK);
    const SequencerSequence* sequence = f.system.getSequence(0);
    ASSERT_NE(sequence, nullptr);
    struct Case {
        int32_t bone;
        float x, y, z; // where the track stands
    };
    // The quarter turn about y takes the bones' x onto -z: place 1 at (0, 1, -2), place 2 at
    // (0, 1, -4), each 100 m along the world's x.
    const Case cases[] = {{1, 100, 1, -2}, {2, 100, 1, -4}};
    for (uint32_t t = 0; t < 2; ++t) {
        const SequencerTrack& track = *sequence->tracks[t];
        EXPECT_EQ(track.spawn, &podium) << track.name;
        EXPECT_EQ(track.boneIndex, cases[t].bone) << track.name;
        EXPECT_NEAR(track.position.row[3].x, cases[t].x, 1e-4f) << track.name;
        EXPECT_NEAR(track.position.row[3].y, cases[t].y, 1e-4f) << track.name;
        EXPECT_NEAR(track.position.row[3].z, cases[t].z, 1e-4f) << track.name;
    }
    const SequencerTrack& unnamed = *sequence->tracks[2];
    EXPECT_EQ(unnamed.spawn, nullptr) << "no bone is named \"podium\", the set piece's own track name";
    f.system.removeSpawn(&podium);
    EXPECT_EQ(sequence->tracks[0]->spawn, nullptr);
}

// A scene's fade markers and a skipped podium's fade reach the program's screen fader (the full
// screen control that holds the slot); without one they are only traced.
TEST(SequencerFades, TheScenesFadesCoverAndUncoverTheProgramsScreenFader)
{
    GameSequencerServices services(nullptr);
    ASSERT_EQ(ui::programScreenFader(), nullptr);
    services.fadeOut(); // nothing to reach
    ui::UIFullScreenControl control(nullptr);
    control.becomeProgramFader();
    ASSERT_EQ(ui::programScreenFader(), &control.getFader());
    services.fadeOut();
    EXPECT_EQ(control.getFader().step(ui::ScreenFader::kFadeSeconds), 255);
    services.fadeIn();
    EXPECT_EQ(control.getFader().step(ui::ScreenFader::kFadeSeconds * 0.5f), 127) << "half way back";
    EXPECT_EQ(control.getFader().step(ui::ScreenFader::kFadeSeconds * 0.5f), 0);
}

namespace {

// The one asset a world of the test's making holds.
class OneAssetResolver final : public qevo::QeGameObjectAssetResolver {
public:
    OneAssetResolver(uint64_t id, qevo::QeDSTAsset* asset) : QeGameObjectAssetResolver(nullptr), id(id), asset(asset) {}
    qevo::QeDSTAsset* resolve(uint64_t assetId) override { return assetId == id ? asset : nullptr; }

private:
    uint64_t id;
    qevo::QeDSTAsset* asset;
};

} // namespace

// The track's "Sequencer" object reads its document into the sequence set, where the set pieces
// already active find their tracks; deactivated, it unloads the whole set and lets the document
// go. An object whose "sequencerData" names no XML document loads nothing and still builds.
TEST(SequencerComponentDocument, TheTracksDocumentLoadsWithTheObjectAndLeavesWithIt)
{
    SequencerFixture f("<Sequencer/>");
    ASSERT_EQ(f.system.getSequenceCount(), 0u);
    SequencerSpawnComponent view(nullptr);
    view.setTrackName("podium_view");
    ASSERT_EQ(f.system.addSpawn(&view), qevo::QE_OK);

    std::string text = "<sequencer><Sequence name=\"podium\" trigger=\"eTriggerEndRace_P1\">"
                             "<Track type=\"eTrackAnimation\" name=\"podium_view\" anim_track_id=\"0\"/></Sequence>"
                             "<Sequence name=\"grid\" trigger=\"eTriggerStartRace\"/></sequencer>";
    qetest::QeTestPool pool;
    qevo::QeXmlAsset document(qevo::QeDataBlock{text.data(), uint32_t(text.size())}, &pool, 4096);
    constexpr uint64_t kDocumentId = 0x5E9;

    struct Case {
        const char* id; // the property's text; null: no property
        uint32_t sequences;
    };
    for (const Case c : {Case{nullptr, 0}, Case{"7", 0}, Case{"1513", 2}}) {
        qevo::QeValueList* defaults = qevo::QeValueList::create(pool);
        qevo::QeGameObjectTemplate objectTemplate{};
        objectTemplate.defaults = defaults;
        qevo::QeIValueTree* scope = nullptr;
        ASSERT_EQ(defaults->createChild(0, 0, &scope), qevo::QE_OK);
        ASSERT_EQ(defaults->addChild("c", scope), qevo::QE_OK);
        if (c.id != nullptr) {
            ASSERT_EQ(scope->setFromText(SequencerComponent::kDocumentProperty, qevo::qeValueTypeUInt64(), c.id), qevo::QE_OK);
        }
        SequencerComponent component(&f.system);
        component.name.set("c");
        qevo::QeGameObjectBuildContext context;
        context.objectTemplate = &objectTemplate;
        context.instanceName = "sequencer";
        OneAssetResolver resolver(kDocumentId, &document);
        EXPECT_EQ(component.initialise(context, resolver), qevo::QE_OK) << (c.id != nullptr ? c.id : "no property");
        EXPECT_EQ(f.system.getSequenceCount(), c.sequences) << (c.id != nullptr ? c.id : "no property");
        if (c.sequences != 0) {
            EXPECT_EQ(document.getRefCount(), 1u);
            EXPECT_EQ(f.system.getWorldDocumentCount(), 1u);
            EXPECT_EQ(f.system.getSequence(0)->tracks[0]->spawn, &view) << "the active set piece binds to the new track";
            component.onDeactivate();
            EXPECT_EQ(f.system.getSequenceCount(), 0u);
            EXPECT_EQ(f.system.getWorldDocumentCount(), 0u);
            EXPECT_EQ(document.getRefCount(), 0u);
            EXPECT_EQ(component.getDocument(), nullptr);
        }
        defaults->destroy();
    }
    f.system.removeSpawn(&view);
}
