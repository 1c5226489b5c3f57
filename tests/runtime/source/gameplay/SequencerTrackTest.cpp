// Sequencer track records read from "Track" elements, and podium registration.
#include "gameplay/trackside/SequencerTrack.h"

#include "base/core/memory/QePoolNew.h"
#include "engine/source/base/core/xml/QeXmlTestUtil.h"
#include "gameplay/trackside/SequencerMarker.h"
#include "gameplay/trackside/SequencerSystem.h"
#include "runtime/source/gameplay/GameSystemTestHeaps.h"
#include "support/QeTestPool.h"

#include <gtest/gtest.h>

#include <string>

using namespace game;

namespace {

// Opens the document and enters its root, the track element; false when it does not open.
bool enterTrack(qetest::XmlDoc& doc)
{
    // SequencerTrack::read is called only after the root's start token has been consumed here.
    if (doc.reader.open() != qevo::QE_OK)
        return false;
    qevo::QeXmlToken token;
    return doc.reader.nextToken(&token) == qevo::QE_OK && token.type == qevo::QE_XML_ELEMENT_START;
}

} // namespace

TEST(SequencerTrack, ConstructionDefaults)
{
    qetest::QeTestPool pool;
    SequencerTrack track(pool);
    // -1 is also the result for an unknown type name, so a fresh track and one of unknown type
    // look alike.
    EXPECT_EQ(track.type, -1);
    EXPECT_EQ(track.animTrackId, -1);
    EXPECT_STREQ(track.name, "");
    EXPECT_EQ(track.markers.size(), 0u);
    EXPECT_EQ(track.spawn, nullptr);
    EXPECT_EQ(track.boneIndex, -1);
}

TEST(SequencerTrack, TypeNamesIgnoreCase)
{
    struct Case {
        const char* name;
        int32_t type;
    };
    // Apart from case the whole name must match: "eTrackUIx" begins with a valid name and still
    // gives -1, as do the empty string and null.
    const Case cases[] = {{"eTrackAnimation", 0}, {"etrackcamera", 1}, {"ETRACKVFX", 2}, {"eTrackRendering", 3},
                          {"eTrackUI", 4},       {"eTrackSound", -1}, {"", -1},          {"eTrackUIx", -1}};
    for (const Case& c : cases)
        EXPECT_EQ(SequencerTrack::typeOfName(c.name), c.type) << c.name;
    EXPECT_EQ(SequencerTrack::typeOfName(nullptr), -1);
}

TEST(SequencerTrack, ReadsAttributesAndMarkers)
{
    struct Case {
        const char* what;
        const char* document;
        int32_t type;
        int32_t animTrackId;
        const char* name;
        // Markers are told apart by their times, listed in document order.
        std::vector<float> markerTimes;
    };
    // Held in a named string because the table below keeps only its c_str() pointer, which must
    // stay valid through the loop.
    const std::string longNameDocument = "<Track name=\"" + std::string(100, 'n') + "\"/>";
    const Case cases[] = {
        {"lower-case type", "<Track type=\"etrackcamera\" anim_track_id=\"4\" name=\"cam\"/>", 1, 4, "cam", {}},
        {"no anim_track_id", "<Track type=\"eTrackVFX\" name=\"fx\"/>", 2, -1, "fx", {}},
        {"no attributes", "<Track/>", -1, -1, "", {}},
        {"markers among other children",
         "<Track type=\"eTrackUI\"><Marker time=\"1.5\" type=\"MarkerUIMessage\"/><Other time=\"9\"/>"
         "<marker time=\"2.5\" type=\"markerfadein\"/></Track>",
         4, -1, "", {1.5f, 2.5f}},
        {"unknown track type still reads markers",
         "<Track type=\"eTrackSmell\"><Marker type=\"MarkerVFXPlay\" time=\"3\"/></Track>", -1, -1, "", {3.0f}},
        {"long name is cut", longNameDocument.c_str(), -1, -1, "", {}},
        {"bad marker value leaves that marker out",
         "<Track><Marker type=\"MarkerFadeOut\" time=\"x\"/><Marker type=\"MarkerFadeOut\" time=\"4\"/></Track>", -1, -1,
         "", {4.0f}},
        {"unknown marker type is dropped",
         "<Track><Marker type=\"MarkerSmell\" time=\"1\"/><Marker time=\"2\"/><Marker type=\"MarkerCamera\" time=\"3\"/>"
         "</Track>",
         -1, -1, "", {3.0f}},
    };
    for (const Case& c : cases) {
        qetest::XmlDoc doc(c.document, 2048);
        ASSERT_TRUE(enterTrack(doc)) << c.what;
        qetest::QeTestPool pool;
        {
            // The track lives in an inner scope so that its destructor has returned the markers
            // before the pool's live count is read.
            SequencerTrack track(pool);
            EXPECT_EQ(track.read(doc.reader), qevo::QE_OK) << c.what;
            EXPECT_EQ(track.type, c.type) << c.what;
            EXPECT_EQ(track.animTrackId, c.animTrackId) << c.what;
            // The document gives 100 characters and 63 are kept, so this row is compared with a
            // built string instead of the table's empty name.
            if (std::string(c.what) == "long name is cut")
                EXPECT_EQ(std::string(track.name), std::string(63, 'n'));
            else
                EXPECT_STREQ(track.name, c.name) << c.what;
            // Fatal on a mismatch, because the loop below indexes both lists with one counter.
            ASSERT_EQ(track.markers.size(), c.markerTimes.size()) << c.what;
            for (uint32_t i = 0; i < track.markers.size(); ++i)
                EXPECT_EQ(track.markers[i]->time, c.markerTimes[i]) << c.what << " " << i;
        }
        EXPECT_EQ(pool.getLiveCount(), 0) << c.what << ": every marker went back to the pool";
    }
}

TEST(SequencerTrack, ABadAnimTrackIdFailsTheTrack)
{
    qetest::XmlDoc doc("<Track anim_track_id=\"seven\" name=\"x\"><Marker type=\"MarkerVFXPlay\" time=\"1\"/></Track>", 2048);
    ASSERT_TRUE(enterTrack(doc));
    qetest::QeTestPool pool;
    SequencerTrack track(pool);
    // A bad number on the track fails the whole read, while a bad number on a marker costs only
    // that marker. The name and the marker are well formed here, yet neither is stored.
    EXPECT_EQ(track.read(doc.reader), qevo::QE_EIO);
    EXPECT_STREQ(track.name, "");
    EXPECT_EQ(track.markers.size(), 0u);
}

// Each kind keeps the attributes of its own row only; the camera URI keeps 255 characters.
TEST(SequencerTrack, MarkerAttributesByKind)
{
    const std::string longUri(300, 'u');
    const std::string document = "<Track><Marker type=\"MarkerAnimationPlay\" time=\"1\" camera=\"cam2\" length=\"2\" animID=\"7\""
                                 " randomMin=\"0\" randomMax=\"3\" relative_track_id=\"3\"/>"
                                 "<Marker type=\"markercamera\" time=\"2\" camera=\"" +
                                 longUri + "\" length=\"2.5\" animID=\"7\" relative_track_id=\"3\"/></Track>";
    qetest::XmlDoc doc(document.c_str(), 4096);
    ASSERT_TRUE(enterTrack(doc));
    qetest::QeTestPool pool;
    SequencerTrack track(pool);
    track.read(doc.reader);
    ASSERT_EQ(track.markers.size(), 2u);
    // The document also gives this marker a camera, a length and a relative track. They do not
    // belong to its kind, so those fields keep their defaults of "", 0 and -1.
    const SequencerMarker& play = *track.markers[0];
    EXPECT_EQ(play.markerType, eMarkerAnimationPlay);
    EXPECT_STREQ(play.camera, "");
    EXPECT_EQ(play.length, 0.0f);
    EXPECT_EQ(play.animId, 7);
    EXPECT_EQ(play.randomMin, 0);
    EXPECT_EQ(play.randomMax, 3);
    EXPECT_EQ(play.relativeTrackId, -1);
    // The reverse of the marker before: camera, length and relative track are kept, while the
    // animID of 7 is ignored and animId stays -1. Of the 300 characters in the URI, 255 remain.
    const SequencerMarker& shot = *track.markers[1];
    EXPECT_EQ(shot.markerType, eMarkerCamera);
    EXPECT_EQ(std::string(shot.camera), std::string(255, 'u'));
    EXPECT_EQ(shot.length, 2.5f);
    EXPECT_EQ(shot.animId, -1);
    EXPECT_EQ(shot.relativeTrackId, 3);
}

TEST(SequencerTrack, ClearThenReadReusesTheRecord)
{
    qetest::QeTestPool pool;
    SequencerTrack track(pool);
    {
        qetest::XmlDoc doc("<Track type=\"eTrackCamera\" name=\"a\"><Marker type=\"MarkerCamera\" time=\"1\"/>"
                           "<Marker type=\"MarkerCamera\" time=\"2\"/></Track>",
                           2048);
        ASSERT_TRUE(enterTrack(doc));
        track.read(doc.reader);
    }
    ASSERT_EQ(track.markers.size(), 2u);
    // Gives back the markers and the list's own memory, so the pool's live count reaches 0 while
    // the track itself is still alive.
    track.clear();
    EXPECT_EQ(track.markers.size(), 0u);
    EXPECT_EQ(track.markers.getCapacity(), 0u);
    EXPECT_EQ(pool.getLiveCount(), 0);
    {
        // The document is destroyed before the checks, so the name and the markers must be held by
        // the track and not point into the XML text.
        qetest::XmlDoc doc(
            "<Track type=\"eTrackAnimation\" anim_track_id=\"2\" name=\"b\"><Marker type=\"MarkerAnimationPlay\" time=\"5\"/></Track>",
            2048);
        ASSERT_TRUE(enterTrack(doc));
        track.read(doc.reader);
    }
    EXPECT_EQ(track.type, 0);
    EXPECT_EQ(track.animTrackId, 2);
    EXPECT_STREQ(track.name, "b");
    ASSERT_EQ(track.markers.size(), 1u);
    EXPECT_EQ(track.markers[0]->time, 5.0f);
}

TEST(SequencerTrack, MarkersThatCannotBeKeptAreLeftOut)
{
    qetest::QeTestPool pool;
    SequencerTrack track(pool);
    qetest::XmlDoc doc("<Track><Marker type=\"MarkerVFXPlay\" time=\"1\"/><Marker type=\"MarkerVFXPlay\" time=\"2\"/>"
                       "<Marker type=\"MarkerVFXPlay\" time=\"3\"/></Track>",
                       2048);
    ASSERT_TRUE(enterTrack(doc));
    pool.failAfter(1); // the first marker, then nothing more
    // Running out of memory for markers is not an error of the track: the read goes on to the end
    // and reports QE_OK.
    EXPECT_EQ(track.read(doc.reader), qevo::QE_OK);
    // Zero is accepted too, since the single allocation that succeeds need not be enough if the
    // list also has to grow.
    EXPECT_LE(track.markers.size(), 1u);
    // Ends the forced failures. The count after clear() then shows that no half-made marker was
    // left behind.
    pool.failAfter(-1);
    track.clear();
    EXPECT_EQ(pool.getLiveCount(), 0);
}

TEST(SequencerSystem, PodiumsRegister)
{
    // Declared before the system so that the heaps are destroyed after it.
    gametest::GameSystemTestHeaps heaps;
    heaps.setUp({"SEQUENCER", "SYSTEM_MODULES"});
    SequencerSystem system;
    EXPECT_EQ(system.registerPodium(nullptr), qevo::QE_EFAULT) << "before initialise";
    // The memory contexts must be set before initialise().
    system.setMemoryContexts(&heaps.table);
    ASSERT_EQ(system.initialise(), qevo::QE_OK);
    PodiumComponent* podium = reinterpret_cast<PodiumComponent*>(&system); // only its address is kept
    EXPECT_EQ(system.registerPodium(podium), qevo::QE_OK);
    // Registering does not look for duplicates: the same address given twice counts as two
    // podiums.
    EXPECT_EQ(system.registerPodium(podium), qevo::QE_OK);
    EXPECT_EQ(system.getPodiumCount(), 2u);
    EXPECT_EQ(system.shutdown(), qevo::QE_OK);
    // Shutdown empties the list, so no podium address is carried into a later initialise().
    EXPECT_EQ(system.getPodiumCount(), 0u);
}
