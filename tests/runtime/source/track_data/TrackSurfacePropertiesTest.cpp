// Surface blocks: reading a material's "PROPERTIES", the registration on the material list, the
// contact hooks it installs and the lookups.
#include "track_data/TrackSurfaceProperties.h"

#include "base/core/QeErrno.h"
#include "physics/world/world/QePhysicsMaterial.h"
#include "support/QeTestPool.h"
#include "support/QeTestXmlDocument.h"
#include "support/QeTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

using namespace qevo;
using game::TrackSurfaceProperties;
using game::componentDataOf;

namespace {

// The body is empty because the tests compare only the hook's address and no contact is ever made
// here.
void kartHook(QePhysicsContact*) {}
void otherHook(QePhysicsContact*) {}

// The order matters: the last test registers this table with a count of 1 and so takes the KART
// row alone.
const game::TrackSurfaceContactHook s_hooks[] = {{"KART", &kartHook}, {"RICO", &otherHook}};

// The order of the materials is part of the tests, which fetch blocks by entry number: ROAD is
// entry 0 and LONGER is entry 5. LONGER has to be reached that way because its name is not a
// four-character code. Its attributes are malformed on purpose, except the hexadecimal one.
const char* const kMaterials =
    "<MATERIALS>"
    "<MATERIAL name=\"ROAD\" friction=\"1.0\"><PROPERTIES driveable=\"true\" racingLine=\"true\""
    " kickupEffect=\"dust_kickup_road_long_name\" audioSurfaceStartPlayerGUID=\"4000000000\""
    " audioSurfaceCollideAIGUID=\"-7\"/></MATERIAL>"
    "<MATERIAL name=\"GRAS\"><PROPERTIES roughGround=\"true\" kickupEffect=\"grass\"/></MATERIAL>"
    "<MATERIAL name=\"WALL\"><PROPERTIES driveable=\"false\"/></MATERIAL>"
    "<MATERIAL name=\"PADS\"><PROPERTIES speedPad=\"true\" superBoost=\"true\" superSticky=\"true\" ice=\"true\"/></MATERIAL>"
    "<MATERIAL name=\"KART\"/>"
    "<MATERIAL name=\"LONGER\"><PROPERTIES driveable=\"maybe\" speedPad=\"1x\" audioSurfaceStopNpcGUID=\"x\" audioSurfaceStopPlayerGUID=\"99999999999\" audioSurfaceStartNpcGUID=\"0x10\"/></MATERIAL>"
    "</MATERIALS>";

// The members are built in the order they are declared, and the table and the list take the
// addresses of the ones before them, so the pool must stay first and the list last. Destruction
// runs the other way round.
struct Materials {
    Materials() : table(nullptr, &pool), list(&table, &pool, 10) {}
    // The registration is shared by the whole process, as the call takes no list, so it has to be
    // undone after each test. The destructor's body runs before the members are destroyed, so the
    // list still exists at that point.
    ~Materials() { game::unregisterTrackSurfaceData(); }
    qetest::QeTestPool pool;
    QePhysicsMaterialTable table;
    QePhysicsMaterialList list;
};

} // namespace

TEST(TrackSurfaceProperties, ReadFromEachMaterialsProperties)
{
    Materials m;
    // Registration has to come before the read: a list that has been read refuses it, as
    // LookupsWithoutABlock checks.
    ASSERT_TRUE(game::registerTrackSurfaceData(&m.list, s_hooks, 2));
    qetest::QeTestXmlDocument doc(kMaterials);
    ASSERT_EQ(m.list.read(doc.document), QE_OK);

    const TrackSurfaceProperties* road = componentDataOf(m.table.findByName("ROAD"));
    ASSERT_NE(road, nullptr);
    EXPECT_EQ(road->name, int32_t(qePhysicsReadMaterialCode("ROAD")));
    EXPECT_TRUE(road->driveable);
    EXPECT_TRUE(road->racingLine);
    EXPECT_FALSE(road->roughGround);
    EXPECT_TRUE(road->hasKickupEffect);
    EXPECT_STREQ(road->kickupEffect, "dust_kickup_roa") << "cut to 15 characters";
    EXPECT_EQ(std::string(road->kickupEffect).size(), 15u);
    // The value is above 2147483647, the largest signed 32-bit number, so it is compared as
    // unsigned. The -7 on the next line shows that negative text is taken as well.
    EXPECT_EQ(uint32_t(road->audioSurfaceStartPlayer), 4000000000u);
    EXPECT_EQ(road->audioSurfaceCollideAI, -7);
    EXPECT_EQ(road->audioSurfaceStopPlayer, 0);

    struct Case {
        const char* name;
        uint32_t entry;
        bool driveable, rough, pad, boost, sticky, ice;
    };
    const Case cases[] = {
        {"GRAS", 1, true, true, false, false, false, false},    {"WALL", 2, false, false, false, false, false, false},
        {"PADS", 3, true, false, true, true, true, true},       {"KART", 4, true, false, false, false, false, false},
        {"LONGER", 5, true, false, false, false, false, false}, // malformed values keep the defaults
    };
    // ROAD, entry 0, was checked above, so the table starts at entry 1. Only ROAD sets racingLine,
    // which is why one check for false serves every row.
    for (const Case& c : cases) {
        const TrackSurfaceProperties* p = componentDataOf(m.table.getEntry(c.entry));
        ASSERT_NE(p, nullptr) << c.name;
        EXPECT_EQ(p->driveable, c.driveable) << c.name;
        EXPECT_EQ(p->roughGround, c.rough) << c.name;
        EXPECT_EQ(p->speedPad, c.pad) << c.name;
        EXPECT_EQ(p->superBoost, c.boost) << c.name;
        EXPECT_EQ(p->superSticky, c.sticky) << c.name;
        EXPECT_EQ(p->ice, c.ice) << c.name;
        EXPECT_FALSE(p->racingLine) << c.name;
    }
    EXPECT_EQ(componentDataOf(m.table.getEntry(5))->name, 0) << "a name that is not four characters";
    EXPECT_EQ(componentDataOf(m.table.getEntry(5))->audioSurfaceStopNpc, 0);
    EXPECT_EQ(componentDataOf(m.table.getEntry(5))->audioSurfaceStopPlayer, 0) << "beyond 32 bits";
    // Hexadecimal text is accepted: 0x10 is 1 * 16 + 0 = 16, while the plain "x" above leaves the
    // default of 0.
    EXPECT_EQ(componentDataOf(m.table.getEntry(5))->audioSurfaceStartNpc, 16);
}

TEST(TrackSurfaceProperties, AMaterialWithoutPropertiesIsPlainDriveableGround)
{
    Materials m;
    ASSERT_TRUE(game::registerTrackSurfaceData(&m.list, nullptr, 0));
    qetest::QeTestXmlDocument doc("<MATERIALS><MATERIAL name=\"KART\" friction=\"0.5\"/></MATERIALS>");
    ASSERT_EQ(m.list.read(doc.document), QE_OK);
    const TrackSurfaceProperties* p = componentDataOf(m.table.getEntry(0));
    ASSERT_NE(p, nullptr);
    // The expected block is the default one with just the name filled in. Comparing the bytes also
    // covers fields this test does not name, but it compares padding too, so both blocks must have
    // been prepared the same way.
    TrackSurfaceProperties expected;
    expected.setDefaults();
    expected.name = int32_t(qePhysicsReadMaterialCode("KART"));
    EXPECT_TRUE(p->driveable);
    EXPECT_FALSE(p->hasKickupEffect);
    EXPECT_STREQ(p->kickupEffect, "");
    EXPECT_EQ(std::memcmp(p, &expected, sizeof(expected)), 0) << "every other flag false, no sounds";
}

TEST(TrackSurfaceProperties, TheReadInstallsTheContactHooksOnTheirCodes)
{
    Materials m;
    ASSERT_TRUE(game::registerTrackSurfaceData(&m.list, s_hooks, 2));
    qetest::QeTestXmlDocument doc(kMaterials);
    ASSERT_EQ(m.list.read(doc.document), QE_OK);
    EXPECT_EQ(m.table.getContactCallback(m.table.findByName("KART")), &kartHook);
    EXPECT_EQ(m.table.getContactCallback(m.table.findByName("ROAD")), nullptr);

    // A re-read re-reads the blocks and leaves the hooks as they were.
    qetest::QeTestXmlDocument again("<MATERIALS><MATERIAL name=\"ROAD\"><PROPERTIES driveable=\"false\"/></MATERIAL></MATERIALS>");
    // The second document holds ROAD alone and leaves out racingLine, which the first one set. It
    // comes back false, so a reload starts each block from the defaults and does not merge with
    // the old values. KART is not in the document and still keeps its hook.
    m.list.reload(again.document);
    EXPECT_FALSE(componentDataOf(m.table.findByName("ROAD"))->driveable);
    EXPECT_FALSE(componentDataOf(m.table.findByName("ROAD"))->racingLine);
    EXPECT_EQ(m.table.getContactCallback(m.table.findByName("KART")), &kartHook);
}

TEST(TrackSurfaceProperties, LookupsWithoutABlock)
{
    // This part needs a process with no registration in force, so it must stay ahead of the
    // Materials object that registers successfully. The casts on the null pointers choose between
    // the two overloads of the lookup.
    QePhysicsMaterial material;
    material.setDefaults();
    EXPECT_EQ(componentDataOf(&material), nullptr) << "before registration";
    EXPECT_EQ(componentDataOf(static_cast<const QePhysicsMaterial*>(nullptr)), nullptr);
    EXPECT_EQ(componentDataOf(static_cast<const QePhysicsGeom*>(nullptr)), nullptr);
    EXPECT_FALSE(game::registerTrackSurfaceData(nullptr, s_hooks, 2));

    Materials m;
    qetest::QeTestXmlDocument doc(kMaterials);
    ASSERT_EQ(m.list.read(doc.document), QE_OK);
    EXPECT_FALSE(game::registerTrackSurfaceData(&m.list, s_hooks, 2)) << "the list closes once read";
    EXPECT_EQ(componentDataOf(m.table.getEntry(0)), nullptr);

    // This second list was never read, so it still accepts the registration that the first one
    // refused.
    Materials other;
    ASSERT_TRUE(game::registerTrackSurfaceData(&other.list, nullptr, 0));
    other.list.reset(); // the registry forgets its blocks: the slot is out of its range
    EXPECT_EQ(componentDataOf(&material), nullptr);
}

TEST(TrackSurfaceProperties, TheProjectsTrackSurfaces)
{
    std::string text;
    {
        const std::string path = qetest::sourceDir() + "/data/physics/materials.xml";
        FILE* f = std::fopen(path.c_str(), "rb");
        ASSERT_NE(f, nullptr) << path;
        char buffer[4096];
        // Each pass appends just the n bytes that fread delivered, so a short last piece adds no
        // stale buffer content; a count of 0 ends the loop.
        for (size_t n; (n = std::fread(buffer, 1, sizeof(buffer), f)) > 0;)
            text.append(buffer, n);
        std::fclose(f);
    }
    Materials m;
    // A count of 1 registers the KART hook and leaves the RICO row out.
    ASSERT_TRUE(game::registerTrackSurfaceData(&m.list, s_hooks, 1));
    qetest::QeTestXmlDocument doc(text);
    ASSERT_EQ(m.list.read(doc.document), QE_OK);
    struct Case {
        const char* code;
        bool driveable, rough, pad, racingLine;
    };
    // In the project's file the racing line is a material of its own, RLNE, and ROAD does not
    // carry the flag, unlike the ROAD of the inline document above.
    const Case cases[] = {
        {"ROAD", true, false, false, false}, {"GRAS", true, true, false, false}, {"RMBL", true, false, false, false},
        {"WALL", false, false, false, false}, {"PADS", true, false, true, false}, {"RLNE", true, false, false, true},
        {"KART", true, false, false, false},
    };
    for (const Case& c : cases) {
        const TrackSurfaceProperties* p = componentDataOf(m.table.findByName(c.code));
        ASSERT_NE(p, nullptr) << c.code;
        EXPECT_EQ(p->name, int32_t(qePhysicsReadMaterialCode(c.code))) << c.code;
        EXPECT_EQ(p->driveable, c.driveable) << c.code;
        EXPECT_EQ(p->roughGround, c.rough) << c.code;
        EXPECT_EQ(p->speedPad, c.pad) << c.code;
        EXPECT_EQ(p->racingLine, c.racingLine) << c.code;
    }
    EXPECT_STREQ(componentDataOf(m.table.findByName("GRAS"))->kickupEffect, "grass_kickup");
    EXPECT_EQ(m.table.getContactCallback(m.table.findByName("KART")), &kartHook);
}
