// Track-space and track-spline documents: how names, volumes, knots, objects and properties
// become the model, and what malformed documents do.
#include "runtime/source/track_data/TrackDocumentFixture.h"

#include "ai/splines/AISpline.h"
#include "base/core/QeErrno.h"
#include "game_values/GameValue.h"
#include "track_data/TrackObject.h"
#include "track_data/TrackSpaceProperty.h"
#include "track_data/TrackVolume.h"
#include "track_data/TrackVolumeList.h"
#include "ui/splines/SegmentedSpline.h"

#include <cmath>

using namespace qevo;
using namespace game;

namespace {

// Feeds small XML strings to the track-space and track-spline readers and checks the model they
// leave behind. The text helpers nest: properties go inside a volume, volumes inside a list, and
// lists inside a trackspace. Cases that need a frame from a spline read the spline document first,
// while volumes from volumeAt bring their own. The two tables of malformed documents use a fresh
// space or spline set for each entry, so nothing carries over from one to the next.
std::string trackspace(const std::string& body)
{
    return "<Trackspace>" + body + "</Trackspace>";
}

// A volume with its own frame at z, facing +z, 20 wide and 10 high.
std::string volumeAt(float z, const std::string& extra = "", const std::string& children = "")
{
    char text[160];
    // The text takes 82 characters for z = 0, so it fits the buffer with room for a longer number.
    // The trailing space lets extra begin directly with an attribute name.
    snprintf(text, sizeof(text), "<Volume position='0,0,%g' direction='0,0,1' wNeg='10' wPos='10' hNeg='1' hPos='10' ", z);
    return text + extra + ">" + children + "</Volume>";
}

// Here extra lands in the list's own tag as attributes. Child elements such as SplineProperties
// are passed in front of the volumes instead.
std::string mainList(const std::string& volumes, const std::string& extra = "")
{
    return "<VolumeList name='main' type='maintrack' " + extra + ">" + volumes + "</VolumeList>";
}

std::string property(const char* type, const std::string& child = "")
{
    return std::string("<Property type='") + type + "'>" + child + "</Property>";
}

// Finds a single name, compared with its case, and keeps the last name asked for so that a test
// can see the spelling used. The returned pointer is just an address to compare: it refers to a
// char and must not be dereferenced.
struct FakeFinder final : TrackWorldObjectFinder {
    QeWorldObjectRecord* findObject(const char* name) override
    {
        asked = name;
        return strcmp(name, "Cam_1") == 0 ? reinterpret_cast<QeWorldObjectRecord*>(&camera) : nullptr;
    }
    std::string asked;
    char camera = 0;
};

} // namespace

TEST(TrackSplineNames, KindIndexAndSecondaryIndex)
{
    struct Case {
        const char* name;
        int32_t kind, index, secondary;
    };
    // A name without a number gives index 0, and one without a secondary number gives -1. So
    // pit_0_secondary_2 gives kind 1, index 0 and secondary 2, while the digits of pit_99999999999
    // stop at 0x7FFFFFFF instead of wrapping. An unknown word still yields its number: lane_1 has
    // kind -1 and index 1. The 1 in main_1_secondary is not taken as an index.
    const Case cases[] = {
        {"maintrack", 0, 0, -1}, {"main", 0, 0, -1},        {"pits", 1, 0, -1},          {"pit_2", 1, 2, -1},
        {"shortcut", 2, 0, -1},  {"shortcut_2", 2, 2, -1},  {"lane_1", -1, 1, -1},       {"", -1, 0, -1},
        {"main_secondary_1", 0, 0, 1}, {"pit_0_secondary_2", 1, 0, 2}, {"pit_0_SECONDARY_7", 1, 0, 7},
        {"main_1_secondary", 0, 0, -1}, {"pit_99999999999", 1, 0x7FFFFFFF, -1},
    };
    for (const Case& c : cases) {
        // The kind found here is passed on, since both other parsers take it as input.
        const int32_t kind = trackKindOfName(c.name);
        EXPECT_EQ(kind, c.kind) << c.name;
        EXPECT_EQ(trackIndexOfName(c.name, kind), c.index) << c.name;
        EXPECT_EQ(parseTrackSecondaryIndex(c.name, kind), c.secondary) << c.name;
    }
}

TEST_F(TrackDocumentFixture, VolumeListsTakeKindFromTypeAndIndexFromName)
{
    ASSERT_EQ(readSplines(straightSplineDocument()), QE_OK);
    // The last list is named pit_3, which by name alone would be kind 1, but the kind is taken
    // from the type attribute and there is none.
    ASSERT_EQ(readDesign(trackspace(mainList(volumeAt(0)) +
                                    "<VolumeList name='pit_2' type='pits'>" + volumeAt(0) + "</VolumeList>"
                                    "<VolumeList name='x' type='lane'>" + volumeAt(0) + volumeAt(5) + "</VolumeList>"
                                    "<VolumeList name='pit_3'>" + volumeAt(0) + "</VolumeList>")),
              QE_OK);
    ASSERT_EQ(design.getListCount(), 2u) << "an unknown or missing type drops the list with its volumes";
    EXPECT_EQ(design.getList(0)->kind, 0);
    EXPECT_EQ(design.getList(0)->index, 0);
    EXPECT_EQ(design.getList(1)->kind, 1);
    EXPECT_EQ(design.getList(1)->index, 2);
    EXPECT_TRUE(design.isRead());
}

TEST_F(TrackDocumentFixture, VolumeWidthsHeightsAndFrames)
{
    ASSERT_EQ(readSplines(straightSplineDocument()), QE_OK);
    // The four volumes differ in what gives their frame: the first two have position and
    // direction, the third a transform along the spline, and the fourth a position without a
    // direction, which is not enough.
    ASSERT_EQ(readDesign(trackspace(mainList(
                  "<Volume position='1,2,3' direction='0,0,1' wNeg='4' wPos='6' twNeg='3' hNeg='-2' hPos='8'/>"
                  "<Volume position='0,0,10' direction='0,0,1' wNeg='-4' wPos='5' twPos='2'/>"
                  "<Volume transform='0.25' wNeg='1' wPos='1'/>"
                  "<Volume position='1,1,1' wNeg='1' wPos='1'/>"))),
              QE_OK);
    const TrackVolumeList* list = design.getList(0);
    ASSERT_EQ(list->getVolumeCount(), 4u);
    const TrackVolume* a = list->getVolume(0);
    // The negative side is stored below zero whichever sign the document uses, so wNeg 4 becomes
    // -4 here and hNeg -2 stays -2 further down.
    EXPECT_EQ(a->getWidth(0), -4.0f);
    EXPECT_EQ(a->getWidth(1), 6.0f);
    EXPECT_EQ(a->getTopWidth(0), -3.0f);
    EXPECT_EQ(a->getTopWidth(1), 6.0f) << "twNeg without twPos: the top positive width is wPos";
    EXPECT_EQ(a->getHeight(0), -2.0f);
    EXPECT_EQ(a->getStartTransform().row[3].z, 3.0f);
    EXPECT_EQ(a->getStartTransform().row[3].w, 1.0f);
    // No up is given, and the result matches +y: (0,1,0) x (0,0,1) = (1,0,0).
    EXPECT_EQ(a->getStartTransform().row[0].x, 1.0f) << "right = up x forward";
    const TrackVolume* b = list->getVolume(1);
    EXPECT_EQ(b->getWidth(0), -4.0f) << "wNeg 4 and -4 both give -4";
    // Without twNeg the top takes the bottom's -4, while twPos 2 stands beside wPos 5 on the other
    // side.
    EXPECT_EQ(b->getTopWidth(0), -4.0f);
    EXPECT_EQ(b->getTopWidth(1), 2.0f);
    // Without both position and direction the frame comes from the list's spline.
    QeMatrix4 expect;
    // Starting from the identity gives a defined value to whatever evaluate might leave unwritten.
    qeMatrixIdentity(&expect);
    ASSERT_TRUE(splines.trackSplines[0]->evaluate(0.25f, &expect));
    // The expected frame is computed, not written as a number: the main spline is closed back to
    // its first knot, so a quarter of the way round need not be z = 25.
    EXPECT_EQ(list->getVolume(2)->getStartTransform().row[3].z, expect.row[3].z);
    QeMatrix4 start;
    qeMatrixIdentity(&start);
    ASSERT_TRUE(splines.trackSplines[0]->evaluate(0.0f, &start));
    EXPECT_EQ(list->getVolume(3)->getStartTransform().row[3].z, start.row[3].z) << "position alone: the spline's frame";
    // The document asks for x = 1 but the spline runs along x = 0, so this shows that the given
    // position was ignored.
    EXPECT_NE(list->getVolume(3)->getStartTransform().row[3].x, 1.0f);
}

TEST_F(TrackDocumentFixture, VolumeWithoutItsSplineIsNotMade)
{
    ASSERT_EQ(readSplines(straightSplineDocument()), QE_OK);
    // The first volume needs the spline of shortcut 4, which the document does not have, and is
    // dropped. The second has its own position and direction and is kept.
    ASSERT_EQ(readDesign(trackspace("<VolumeList name='shortcut_4' type='shortcut'><Volume transform='0.5'/>" +
                                    volumeAt(3) + "</VolumeList>")),
              QE_OK);
    // The list itself does not depend on the spline, so it stays even when one of its volumes is
    // refused.
    ASSERT_EQ(design.getListCount(), 1u);
    EXPECT_EQ(design.getList(0)->getVolumeCount(), 1u);
}

TEST_F(TrackDocumentFixture, KnotsAndTheClosingKnot)
{
    // Several rules share this text. The count of 999999 is not taken as the number of knots,
    // element names match in any case, an up of 'undefined' does not fail the read, and the
    // unknown element Other adds nothing.
    ASSERT_EQ(readSplines("<rootnode>"
                          "<TrackSpaceSpline name='main' count='999999'><Knot x='1' y='2' z='3' position='7,8,9'/>"
                          "<Knot x='10'/><Knot x='10' z='10' up='undefined'/></TrackSpaceSpline>"
                          "<trackspacespline name='shortcut_1'><Knot/><Knot z='5'/></trackspacespline>"
                          "<AiSpline name='main'><Knot/><Knot x='5'/><Knot/></AiSpline>"
                          "<PowerupSpline name='pit_3'><Knot/><Knot z='5'/></PowerupSpline>"
                          "<PowerupSpline name='main_secondary_1'><Knot/><Knot z='5'/></PowerupSpline>"
                          "<Other name='main'><Knot/></Other>"
                          "</rootnode>"
                          "<TrackSpaceSpline name='pit_1'><Knot/><Knot x='3'/></TrackSpaceSpline>"),
              QE_OK);
    ASSERT_EQ(splines.trackSplines.size(), 3u);
    const ui::SegmentedSpline* main = splines.trackSplines[0]->knotSpline;
    // Three knots are read and a copy of the first is appended, so point 3 repeats point 0 at (7,
    // 8, 9).
    ASSERT_EQ(main->getControlPointCount(), 4u) << "the main loop is closed with its first knot";
    EXPECT_EQ(main->getControlPoint(0).position.x, 7.0f) << "position wins over x, y, z";
    EXPECT_EQ(main->getControlPoint(3).position.z, 9.0f);
    EXPECT_GT(main->getSegmentCount(), 0u) << "segments are rebuilt after the document";
    EXPECT_EQ(splines.trackSplines[1]->kind, 2);
    EXPECT_EQ(splines.trackSplines[1]->index, 1);
    EXPECT_EQ(splines.trackSplines[1]->knotSpline->getControlPointCount(), 2u) << "branches stay open";
    EXPECT_EQ(splines.trackSplines[2]->kind, 1) << "a top-level spline outside a rootnode is read too";
    ASSERT_EQ(splines.aiSplines.size(), 1u);
    // This loop runs x = 0, 5, 0 and already ends where it starts, so the count stays at the three
    // knots read.
    EXPECT_EQ(splines.aiSplines[0]->knotSpline->getControlPointCount(), 3u) << "no duplicate closing knot";
    ASSERT_EQ(splines.powerupSplines.size(), 2u);
    EXPECT_EQ(splines.powerupSplines[0]->getKind(), AISpline::kPitLane);
    // The indices are kept in an array parallel to the splines: entry 0 is the 3 of pit_3.
    EXPECT_EQ(splines.powerupSplineIndices[0], 3);
    EXPECT_EQ(splines.powerupSplines[1]->getKind(), AISpline::kMain);
    // The knots lie at z = 0 and z = 5. A closing knot would add the way back and make it longer
    // than 5.
    EXPECT_EQ(splines.powerupSplines[1]->getLength(), 5.0f) << "a secondary main power-up spline is not closed";
}

TEST_F(TrackDocumentFixture, ObjectsByTypeInAnyCase)
{
    // The record holds two keys. The test below expects minimumSpeed in slot 1 and nothing in slot
    // 2, whose key is not in the record.
    loadValues("collection track_space pJump\n  record big\n    aiAvoid bool true\n    minimumSpeed float 12\n  end\nend\n");
    ASSERT_EQ(readDesign(trackspace("<ObjectList numObjects='0xFFFFFFFF'>"
                                    "<Object type='boost pad' position='1,2,3' at='0,0,1' up='0,1,0' dimensions='1,2,3'/>"
                                    "<Object type='Trampoline'/>"
                                    "<Object type='JUMP'><ObjectTemplate template_name='big' template_type='pJump'/></Object>"
                                    "<Object type='Obstacle'><ObjectTemplate template_name='none' template_type='pJump'/></Object>"
                                    "</ObjectList>")),
              QE_OK);
    ASSERT_EQ(design.getObjectGroupCount(), 1u);
    const TrackObjectGroup* group = design.getObjectGroup(0);
    // 0xFFFFFFFF does not fit a signed 32-bit count and is held at the largest value, while the
    // objects kept are counted on their own.
    EXPECT_EQ(group->declaredCount, 0x7FFFFFFF) << "the count is kept as a hint";
    // Four objects are written and the unknown Trampoline is dropped, so the later ones move up:
    // JUMP is at index 1 and Obstacle at 2.
    ASSERT_EQ(group->objects.size(), 3u);
    EXPECT_EQ(group->objects[0].type, kTrackObjectBoostPad);
    EXPECT_EQ(group->objects[0].frame.row[3].z, 3.0f);
    EXPECT_EQ(group->objects[0].frame.row[0].x, 1.0f);
    EXPECT_EQ(group->objects[0].dimensions.y, 2.0f);
    EXPECT_EQ(group->objects[1].type, kTrackObjectJump);
    ASSERT_NE(group->objects[1].values[1], nullptr);
    EXPECT_EQ(group->objects[1].values[1]->asFloat(), 12.0f);
    EXPECT_EQ(group->objects[1].values[2], nullptr) << "a key the record lacks stays unbound";
    // The object is kept all the same; a template that finds nothing just leaves its values null.
    EXPECT_EQ(group->objects[2].values[0], nullptr) << "a template naming no record binds nothing";
}

TEST_F(TrackDocumentFixture, VolumeFlagsAndListFlags)
{
    // The same four volumes go to both layers, so a difference in the flags can come only from the
    // layer. The last one has no property and serves as the plain case.
    const std::string volumes = volumeAt(0, "", property("NO_RESET") + property("Under_Cover") + property("alternative_start")) +
                                volumeAt(10, "", property("plane_ignore", "<Property_PlaneIgnore plane_id='3'/>")) +
                                volumeAt(20, "", property("plane_ignore", "<Property_PlaneIgnore plane_id='0'/>")) + volumeAt(30);
    // SplineProperty and Property entries set separate flags: the first are asked for with
    // hasFlag, the second with hasPropertyFlag. The unknown 'sideways' is skipped without failing
    // the read.
    const std::string listProps = "<SplineProperties><SplineProperty type='VIP'/><SplineProperty type='boost2'/>"
                                  "<SplineProperty type='sideways'/>" + property("alternative_start") +
                                  property("racing_line") + "</SplineProperties>";
    ASSERT_EQ(readDesign(trackspace(mainList(listProps + volumes))), QE_OK);
    ASSERT_EQ(readArt(trackspace(mainList(volumes))), QE_OK);
    const TrackVolume* d = design.getList(0)->getVolume(0);
    EXPECT_TRUE(d->isNoReset());
    EXPECT_TRUE(d->isUnderCover());
    EXPECT_TRUE(d->isAlternativeStart());
    EXPECT_FALSE(d->isRacingLine());
    EXPECT_FALSE(art.getList(0)->getVolume(0)->isNoReset()) << "NO_RESET on an art volume does nothing";
    // The document counts planes from one and the model from zero, so plane_id 3 becomes 2. An id
    // of 0 becomes -1.
    EXPECT_EQ(design.getList(0)->getVolume(1)->getIgnoredPlane(), 2);
    EXPECT_EQ(design.getList(0)->getVolume(2)->getIgnoredPlane(), -1);
    const TrackVolumeList* list = design.getList(0);
    EXPECT_TRUE(list->hasFlag(kSplineVip));
    EXPECT_TRUE(list->hasFlag(kSplineBoost2));
    EXPECT_FALSE(list->hasFlag(kSplineBoost));
    EXPECT_TRUE(list->hasPropertyFlag(kVolumeRacingLine));
    EXPECT_FALSE(list->hasPropertyFlag(kVolumeAlternativeStart)) << "alternative_start is no list property";

    // plane_id 3 ignores the top: after the build a point above the volume is still inside.
    design.build();
    // The point lies between the frames at z = 10 and z = 20, and its y of 50 is far above hPos
    // 10, so just the top plane could shut it out.
    const TrackVolume* v = design.getList(0)->getVolume(1);
    EXPECT_TRUE(v->contains(QeVector4{0.0f, 50.0f, 15.0f, 1.0f}));
    EXPECT_FALSE(design.getList(0)->getVolume(3)->contains(QeVector4{0.0f, 50.0f, 35.0f, 1.0f}));
}

TEST_F(TrackDocumentFixture, EndPointTakesItsFirstWidthFromWPos)
{
    ASSERT_EQ(readSplines(straightSplineDocument()), QE_OK);
    ASSERT_EQ(readDesign(trackspace(
                  "<VolumeList name='pit_0' type='pit'>" +
                  volumeAt(0, "", property("end_point", "<Property_EndPoint position='0,0,9' at='0,0,1' wPos='3' wNeg='7' twNeg='2' hNeg='1' hPos='4'/>")) +
                  volumeAt(20, "", property("end_point", "<Property_EndPoint transform='1' wPos='1' wNeg='1'/>")) +
                  "</VolumeList>")),
              QE_OK);
    const TrackVolume* v = design.getList(0)->getVolume(0);
    ASSERT_NE(v->endPoint, nullptr);
    // The sides are the reverse of a volume's own: wPos 3 is negated into slot 0 and wNeg 7 goes
    // unsigned into slot 1, where a volume puts wNeg in slot 0. Sharing one reader between the two
    // would swap the end point's sides.
    EXPECT_EQ(v->endPoint->widths[0], -3.0f);
    EXPECT_EQ(v->endPoint->widths[1], 7.0f);
    EXPECT_EQ(v->endPoint->topWidths[0], -3.0f) << "twPos defaults to wPos";
    // The top widths follow the same reversed order, so twNeg 2 lands in slot 1.
    EXPECT_EQ(v->endPoint->topWidths[1], 2.0f);
    EXPECT_EQ(v->endPoint->frame.row[3].z, 9.0f);
    // The end point decides where the volume ends: z = 9, and not z = 20 where the next volume
    // starts.
    EXPECT_EQ(v->getEndTransform().row[3].z, 9.0f);
    const TrackVolume* w = design.getList(0)->getVolume(1);
    ASSERT_NE(w->endPoint, nullptr);
    QeMatrix4 end;
    // The pit spline is the second in the document, hence trackSplines[1]. Branches are not
    // closed, so 1 is its far end and not its start again.
    ASSERT_TRUE(splines.trackSplines[1]->evaluate(1.0f, &end));
    EXPECT_EQ(w->endPoint->frame.row[3].z, end.row[3].z) << "without position and at: the pit spline's end";
}

TEST_F(TrackDocumentFixture, PropertyRecordsAndTheirValidity)
{
    loadValues("collection track_space pCameraType\n  record chase\n    typeId int 2\n  end\nend\n");
    // Of these eleven properties five are dropped: the camera type whose record is missing, the
    // corner without an id, the unknown hint 'fastest', the pit warning without a name, and the
    // unknown type 'shiny'.
    const std::string props =
        property("racing_line_approach", "<Property_RacingLineApproach approach='Hairpin_Right'/>") +
        property("camera_up", "<Property_CameraUp upVector='0,0,1'/>") +
        property("camera_type", "<Property_CameraType template_name='chase' template_type='pCameraType'/>") +
        property("camera_type", "<Property_CameraType template_name='missing' template_type='pCameraType'/>") +
        property("own_the_corner", "<Property_OwnTheCorner corner_id='4'/>") +
        property("own_the_corner", "<Property_OwnTheCorner/>") +
        property("ai_hint", "<Property_AiHint template_name='MAXSPEED' value='0.5'/>") +
        property("ai_hint", "<Property_AiHint template_name='fastest' value='0.5'/>") +
        property("pit_warning", "<Property_PitWarning pit_warning_name='Sign' priority='0x10'/>") +
        property("pit_warning", "<Property_PitWarning priority='3'/>") + property("shiny");
    ASSERT_EQ(readDesign(trackspace(mainList(volumeAt(0, "", props)))), QE_OK);
    const TrackVolume* v = design.getList(0)->getVolume(0);
    // A type of -1 counts the properties of every type.
    ASSERT_EQ(v->countProperties(-1), 6) << "invalid records are dropped";
    // The second argument picks the nth property of the type asked for. The cast is right only
    // while the class matches that type, so the two have to be changed together.
    EXPECT_EQ(static_cast<ApproachProperty*>(v->findProperty(kPropertyRacingLineApproach, 0))->approach, 9);
    EXPECT_EQ(static_cast<CameraUpProperty*>(v->findProperty(kPropertyCameraUp, 0))->upVector.z, 1.0f);
    EXPECT_EQ(static_cast<CameraTypeProperty*>(v->findProperty(kPropertyCameraType, 0))->typeId->asInt(), 2);
    EXPECT_EQ(v->countProperties(kPropertyCameraType), 1);
    EXPECT_EQ(static_cast<CornerProperty*>(v->findProperty(kPropertyOwnTheCorner, 0))->cornerId, 4);
    EXPECT_EQ(static_cast<AiHintProperty*>(v->findProperty(kPropertyAiHint, 0))->hint, 1);
    // The number may be written in hexadecimal: 0x10 is read as 16.
    EXPECT_EQ(static_cast<PitWarningProperty*>(v->findProperty(kPropertyPitWarning, 0))->priority, 16u);
    EXPECT_EQ(v->findProperty(kPropertyAiHint, 1), nullptr);
    // Six properties have indices 0 to 5, so 6 is the first one past the end.
    EXPECT_EQ(v->getProperty(6), nullptr);
    EXPECT_EQ(v->getProperty(-1), nullptr);
}

TEST_F(TrackDocumentFixture, NamedObjectsShareOneNameTableEntry)
{
    // The first two names differ only in case. no_reset is a volume flag and makes no global
    // record, which leaves three properties and two names.
    const std::string global = "<GlobalProperties>" +
                               property("post_event_camera", "<Property_PostEventCamera camera_name='Cam$1'/>") +
                               property("post_event_camera", "<Property_PostEventCamera camera_name='cam$1'/>") +
                               property("post_event_camera", "<Property_PostEventCamera camera_name='Crane'/>") +
                               property("no_reset") + "</GlobalProperties>";
    ASSERT_EQ(readDesign(trackspace(global)), QE_OK);
    ASSERT_EQ(design.getGlobalProperties().size(), 3u);
    EXPECT_EQ(names.getCount(), 2u);
    EXPECT_STREQ(names.getName(0), "Cam$1") << "spelled as first stored";
    auto* a = static_cast<PostEventCameraProperty*>(design.getGlobalProperties()[0]);
    auto* b = static_cast<PostEventCameraProperty*>(design.getGlobalProperties()[1]);
    EXPECT_EQ(a->nameIndex, b->nameIndex);
    FakeFinder finder;
    EXPECT_NE(a->getCamera(finder), nullptr);
    // The table keeps the name with its '$', and the lookup turns that into '_' before asking the
    // finder.
    EXPECT_EQ(finder.asked, "Cam_1");
    // The finder compares case, so a lookup of cam_1 would fail. b succeeds because it shares the
    // entry first stored as Cam$1.
    EXPECT_EQ(b->getCamera(finder), a->getCamera(finder));
    EXPECT_EQ(static_cast<PostEventCameraProperty*>(design.getGlobalProperties()[2])->getCamera(finder), nullptr);
}

TEST(TrackSpaceNameTable, CutsLongNamesAndFoldsAsciiOnly)
{
    TrackSpaceNameTable table(qeGetSystemPool());
    const std::string longName(100, 'n');
    const int32_t i = table.internName(longName.c_str());
    // A name of 100 characters is cut to 63.
    EXPECT_EQ(strlen(table.getName(i)), 63u);
    // The two names first differ after character 100, past the cut, so both are stored as the same
    // 63 characters and share an entry.
    EXPECT_EQ(table.internName((longName + "tail").c_str()), i) << "compared as stored";
    // These are the UTF-8 bytes of an upper-case and a lower-case accented word. The differing
    // bytes, 0x89 and 0xA9, are 0x20 apart just like ASCII letter cases, so a fold applied to
    // bytes outside A to Z would wrongly merge them.
    EXPECT_NE(table.internName("\xC3\x89t\xC3\xA9"), table.internName("\xC3\xA9t\xC3\xA9")) << "no locale folding";
    EXPECT_EQ(table.internName("ABC"), table.internName("abc"));
    // A null name is not stored; -1 is the index that stands for no name.
    EXPECT_EQ(table.internName(nullptr), -1);
    EXPECT_EQ(table.getName(99), nullptr);
    table.clear();
    EXPECT_EQ(table.getCount(), 0u);
}

TEST_F(TrackDocumentFixture, RenderingLookupWalksVolumeListAndTrack)
{
    // One record named 'day' is made in each of the five groups, so that a rendering property can
    // resolve its five names.
    loadValues("collection track_space pRenderingLighting\n  record day\n    lightScale float 1\n  end\nend\n"
               "collection track_space pRenderingAtmospherics\n  record day\n    \"Fog Start Low\" float 1\n  end\nend\n"
               "collection track_space pRenderingSky\n  record day\n    \"Sun Size\" float 1\n  end\nend\n"
               "collection track_space pRenderingPostProcess\n  record day\n    \"Eye Adaption\" float 1\n  end\nend\n"
               "collection track_space pRenderingMisc\n  record day\n    waterColourDark colour 1\n  end\nend\n");
    const std::string all = "Sky_Name='day' Lighting_Name='day' Atmospherics_Name='day' PostProcess_Name='day'";
    // Passing false for misc leaves out Misc_Name and so makes a record that is incomplete in just
    // one of its five parts.
    auto rendering = [&](const char* type, bool misc) {
        return property("rendering", std::string("<Property_Rendering type='") + type + "' " + all +
                                         (misc ? " Misc_Name='day'" : "") + "/>");
    };
    // Each level holds a different valid type: the list wet_weather, the volume standard, and the
    // global properties pre_race. A type found from the volume therefore tells which level
    // answered.
    ASSERT_EQ(readDesign(trackspace(mainList("<SplineProperties>" + rendering("wet_weather", true) + "</SplineProperties>" +
                                             volumeAt(0, "", rendering("standard", true) + rendering("lightning", false))) +
                                    "<GlobalProperties>" + rendering("pre_race", true) + rendering("bogus", true) +
                                    "</GlobalProperties>")),
              QE_OK);
    const TrackVolume* v = design.getList(0)->getVolume(0);
    EXPECT_EQ(v->countProperties(kPropertyRendering), 1) << "without Misc_ the record is dropped";
    ASSERT_NE(v->findRendering(kRenderingStandard), nullptr);
    // The pointers are compared because the lookup returns the record owned by the list or the
    // layer itself.
    EXPECT_EQ(v->findRendering(kRenderingWetWeather), design.getList(0)->properties[0]);
    EXPECT_EQ(v->findRendering(kRenderingPreRace), design.getGlobalProperties()[0]);
    // The lightning record was dropped as incomplete, and neither the list nor the global
    // properties offer another.
    EXPECT_EQ(v->findRendering(kRenderingLightning), nullptr);
    EXPECT_EQ(design.getGlobalProperties().size(), 1u) << "an unknown rendering type is invalid";
    // Three valid records hold three references to each shared record; the dropped ones none.
    for (int32_t k = 0; k < kEnvironmentKindCount; ++k) {
        EXPECT_EQ(environment.getCount(k), 1u) << k;
        EXPECT_EQ(v->findRendering(kRenderingStandard)->settings.records[k]->refCount, 3) << k;
    }
    // The volume goes with its list, so v must not be used after this.
    design.clear();
    for (int32_t k = 0; k < kEnvironmentKindCount; ++k)
        EXPECT_EQ(environment.getCount(k), 0u) << "freed with the last release";
}

TEST_F(TrackDocumentFixture, DefaultVolumesOnTheSplines)
{
    ASSERT_EQ(readSplines(straightSplineDocument()), QE_OK);
    // No design document is read here; the lists come from the splines alone, one for the main and
    // one for pit_0. Generating them also marks the layer as read.
    design.generateDefaultVolumes();
    EXPECT_TRUE(design.isRead());
    ASSERT_EQ(design.getListCount(), 2u);
    EXPECT_EQ(design.getVolumeCount(0, 0), 150);
    EXPECT_EQ(design.getVolumeCount(1, 0), 15);
    const TrackVolumeList* pit = design.findSpline(1, 0);
    EXPECT_EQ(pit->declaredCount, 15);
    // Only the last volume of the branch closes it: index 14 of the 15 has an end point and its
    // neighbour 13 has none.
    EXPECT_EQ(pit->getVolume(14)->endPoint != nullptr, true);
    EXPECT_EQ(pit->getVolume(13)->endPoint, nullptr);
    EXPECT_EQ(pit->getVolume(0)->getWidth(0), -20.0f);
    EXPECT_EQ(pit->getVolume(0)->getTopWidth(1), 15.0f);
    EXPECT_EQ(pit->getVolume(0)->getHeight(0), -5.0f);
    // The build has to accept generated lists just as it does lists read from a document.
    design.build();
    EXPECT_TRUE(design.isBuilt());
}

TEST_F(TrackDocumentFixture, DefaultVolumesOnTheAiMainSplineReachFiveAboveFifteenBelow)
{
    ui::SegmentedSpline line(qeGetSystemPool());
    // Four points at x = 0, 100, 200 and 300, with y = 0 throughout, so the height of a corner is
    // also its distance from the line.
    for (int i = 0; i < 4; ++i)
        line.addControlPoint(QeVector4{float(i) * 100.0f, 0.0f, 0.0f, 0.0f}, QeVector4{0.0f, 1.0f, 0.0f, 0.0f});
    AISpline ai(qeGetSystemPool(), line, "main", AISpline::kMain, nullptr, nullptr);
    // No spline document is read, so this AI spline becomes the main spline that the volumes are
    // laid on.
    ASSERT_EQ(splines.useAiMainSpline(&ai), QE_OK);
    design.generateDefaultVolumes();
    ASSERT_EQ(design.getVolumeCount(0, 0), 150);
    const TrackVolume* v = design.getVolume(0, 0, 10);
    // The start values lie beyond the corners expected here, so the first corner replaces both.
    // Taking the extremes avoids depending on which corner numbers are the upper ones.
    float top = -1e9f, bottom = 1e9f;
    for (int i = 0; i < 4; ++i) {
        top = std::fmax(top, v->getCorner(i).y);
        bottom = std::fmin(bottom, v->getCorner(i).y);
    }
    EXPECT_NEAR(top, 5.0f, 1e-4f);
    EXPECT_NEAR(bottom, -15.0f, 1e-4f);
}

TEST_F(TrackDocumentFixture, ArtLayerWithoutDocumentStaysEmptyAndUnreadable)
{
    EXPECT_FALSE(art.isRead());
    const char bad[] = "<Trackspace";
    EXPECT_NE(readArt(bad), QE_OK);
    // So isRead says that a read was tried, not that it worked; the returned code tells that.
    EXPECT_TRUE(art.isRead()) << "read is set also when the document cannot be opened";
    EXPECT_EQ(art.getListCount(), 0u);
}

TEST_F(TrackDocumentFixture, AttributeThatDoesNotParseStopsTheRestAndKeepsEarlierValues)
{
    // The scope has to exist before the read. readDesign returns QE_OK in spite of the bad
    // attribute, and the fault shows up only in the code caught here.
    QeErrnoScope scope;
    ASSERT_EQ(readDesign(trackspace(mainList("<Volume position='0,0,0' direction='0,0,1' wNeg='3' wPos='x' hPos='7'/>"))), QE_OK);
    EXPECT_EQ(scope.code, QE_EIO);
    const TrackVolume* v = design.getList(0)->getVolume(0);
    EXPECT_EQ(v->getWidth(0), -3.0f) << "bound before the fault";
    // The faulty wPos leaves the width at its initial 0, and hPos='7' is not reached although it
    // is well formed.
    EXPECT_EQ(v->getWidth(1), 0.0f);
    EXPECT_EQ(v->getHeight(1), 0.0f) << "after the fault: not bound";
}

TEST_F(TrackDocumentFixture, MalformedDocumentsNeitherCrashNorGrow)
{
    ASSERT_EQ(readSplines(straightSplineDocument()), QE_OK);
    const std::string longText(1000, 'a');  // cut by the fixed buffers
    const std::string hugeText(5000, 'a');  // past the reader's workspace
    // The expected counts apply to failed reads too, since what was made before the fault stays in
    // the space.
    struct Case {
        std::string text;
        bool ok;
        uint32_t lists;
        uint32_t volumes; // of the first list
    };
    // Oversized counts do not change how many volumes are made. Elements in the wrong place are
    // skipped: a list nested in a list leaves the outer one with 0 volumes, and a foreign root
    // yields no list while still reading well. A 1000-character type loses only its property, but
    // 5000 characters exceed the 2048 workspace and fail the read after the volume was made. In
    // the document cut at 120, the list's tag ends at character 54 and the volume's tag needs over
    // 80 more, so no volume is complete.
    const Case cases[] = {
        {trackspace(mainList(volumeAt(0), "numVolumes='0xFFFFFFFF'")), true, 1, 1},
        {trackspace(mainList(volumeAt(0), "numVolumes='99999999999999'")), true, 1, 1},
        {trackspace(mainList(volumeAt(0) + "<Volume position='nan,0,0' direction='0,0,1' wNeg='inf'/>")), true, 1, 1},
        {trackspace(mainList("<Unknown><Volume/></Unknown>" + volumeAt(0))), true, 1, 1},
        {trackspace(volumeAt(0) + mainList("<VolumeList name='main' type='main'>" + volumeAt(0) + "</VolumeList>")), true, 1, 0},
        {"<Other>" + mainList(volumeAt(0)) + "</Other>", true, 0, 0},
        {trackspace(mainList(volumeAt(0, "id='70000' up='" + longText + "'"))), true, 1, 1},
        {trackspace(mainList(volumeAt(0, "", property(longText.c_str())))), true, 1, 1},
        {trackspace(mainList(volumeAt(0, "", property(hugeText.c_str())))), false, 1, 1},
        {trackspace(mainList(volumeAt(0) + volumeAt(10))).substr(0, 120), false, 1, 0},
        {"<Trackspace><VolumeList name='main' type='main'><Volume></VolumeList></Trackspace>", false, 1, 1},
        {"<<<<<", false, 0, 0},
    };
    for (const Case& c : cases) {
        TrackSpace space(qeGetSystemPool(), 0);
        // The bare Volume in the case with a missing end tag has no frame of its own. It counts as
        // made only because the main spline is there to place it.
        space.setSplineSet(&splines);
        const QEerrno err = read(c.text, &space, nullptr);
        // Only success or failure is compared, not the exact code. The text is cut to 200
        // characters to keep the message short for the 5000-character case.
        EXPECT_EQ(err == QE_OK, c.ok) << c.text.substr(0, 200) << " -> " << err;
        EXPECT_TRUE(space.isRead());
        EXPECT_EQ(space.getListCount(), c.lists) << c.text.substr(0, 200);
        if (c.lists > 0 && space.getListCount() > 0) {
            EXPECT_EQ(space.getList(0)->getVolumeCount(), c.volumes) << c.text.substr(0, 200);
        }
        // Building and clearing are part of the test, as they must cope with lists left empty or
        // half read by a failed document.
        space.build();
        space.clear();
    }
}

TEST_F(TrackDocumentFixture, MalformedSplineDocuments)
{
    struct Case {
        std::string text;
        bool ok;
        uint32_t splines;
    };
    // A count of '4G' does no harm, a stray Knot outside a spline is skipped, and a spline without
    // a name is still made. A document that breaks off keeps the spline it had begun. The AiSpline
    // case expects 0 because the count covers track splines alone.
    const Case cases[] = {
        {"<rootnode><TrackSpaceSpline name='main' count='4G'><Knot/><Knot z='1'/></TrackSpaceSpline></rootnode>", true, 1},
        {"<rootnode><TrackSpaceSpline name='main'><Knot x='nan'/><Knot x='1e39'/><Knot z='1'/></TrackSpaceSpline></rootnode>", true, 1},
        {"<rootnode><Knot/><TrackSpaceSpline><Knot><Knot/></Knot></TrackSpaceSpline></rootnode>", true, 1},
        {"<rootnode><TrackSpaceSpline name='main'><Knot/>", false, 1},
        {"<rootnode><AiSpline name='main'></rootnode>", false, 0},
        {"", false, 0},
    };
    for (const Case& c : cases) {
        TrackSplineSet set(qeGetSystemPool());
        const QEerrno err = read(c.text, nullptr, &set);
        EXPECT_EQ(err == QE_OK, c.ok) << c.text << " -> " << err;
        EXPECT_EQ(set.trackSplines.size(), c.splines) << c.text;
        // The case with 'nan' and 1e39 is the one aimed at here: 1e39 is past the largest float,
        // about 3.4e38, and would become infinite if stored. Both values are written to x, so x is
        // what is checked.
        for (const TrackSplineRef* ref : set.trackSplines) {
            for (uint32_t i = 0; i < ref->knotSpline->getControlPointCount(); ++i)
                EXPECT_TRUE(std::isfinite(ref->knotSpline->getControlPoint(i).position.x)) << c.text;
        }
    }
}
