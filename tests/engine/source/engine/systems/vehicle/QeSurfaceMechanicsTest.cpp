// Surface mechanics blocks read from MATERIAL elements: defaults with and without MECHANICS,
// surface kinds, clamps and the ramps kept apart.
#include "engine/systems/vehicle/QeSurfaceMechanics.h"

#include "base/core/streams/QeMemoryStream.h"
#include "base/core/xml/QeXmlDocument.h"
#include "base/core/xml/QeXmlReader.h"
#include "base/core/xml/QeXmlTreeNode.h"
#include "support/QeTestPool.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace qevo;

namespace {

// Parses one element and returns the block by value, so the result outlives the document, reader
// and pool, which end with the call. The block is zeroed first, so a non-zero field was written by
// the reading. A parse failure is reported but does not stop the test.
QeSurfaceMechanics readMaterial(const std::string& element)
{
    QeMemoryReadStream in(element.data(), uint32_t(element.size()));
    qetest::QeTestPool pool;
    QeXmlReader reader(&in, &pool, 1024);
    QeXmlDocument doc(pool, reader, 4096);
    EXPECT_EQ(doc.getParseResult(), QE_OK) << element;
    QeSurfaceMechanics m;
    std::memset(&m, 0, sizeof m);
    readSurfaceMechanics(&m, doc.rootElement());
    return m;
}

} // namespace

TEST(QeSurfaceMechanics, KindNames)
{
    struct Case { const char* name; int32_t kind; };
    // Upper and lower case are treated alike. An unknown name, an empty one and a null pointer all
    // give 11, the same kind as DEFAULT.
    const Case cases[] = {{"MUD", 5}, {"mud", 5}, {"Tarmac", 0}, {"DEFAULT", 11}, {"metal", 10},
                          {"LAVA", 11}, {"", 11}, {nullptr, 11}};
    for (const Case& c : cases)
        EXPECT_EQ(qeSurfaceKindFromName(c.name), c.kind) << (c.name ? c.name : "null");
    EXPECT_EQ(readMaterial("<MATERIAL><MECHANICS ffb_surface=\"mud\"/></MATERIAL>").ffbSurface, 5);
    EXPECT_EQ(readMaterial("<MATERIAL><MECHANICS ffb_surface=\"asphalt\"/></MATERIAL>").ffbSurface, 11);
    // With a MECHANICS element, a missing ffb_surface counts as the default kind 11; without the
    // element the field reads 0.
    EXPECT_EQ(readMaterial("<MATERIAL><MECHANICS/></MATERIAL>").ffbSurface, 11);
    EXPECT_EQ(readMaterial("<MATERIAL/>").ffbSurface, 0);
}

TEST(QeSurfaceMechanics, DefaultsWithAndWithoutMechanics)
{
    const QeSurfaceMechanics bare = readMaterial("<MATERIAL name=\"ASPH\"/>");
    EXPECT_FLOAT_EQ(bare.grip, 1.0f);
    // The name on MATERIAL itself is not used: without MECHANICS the block gets this placeholder.
    EXPECT_STREQ(bare.name, "?????");
    EXPECT_EQ(bare.bumpsTimeBased, 1);
    EXPECT_FLOAT_EQ(bare.bumpsWavelength, 0.05f);
    EXPECT_FLOAT_EQ(bare.speedForMaximumSlowdown, 40.0f);
    const QeSurfaceMechanics mud = readMaterial(
        "<MATERIAL><MECHANICS name=\"mud\" grip=\"0.45\" slowdown=\"0.3\" bumpstimebased=\"false\" "
        "dirt_build_up=\"true\" depth=\"0.05\" grip_typo=\"9\" wear=\"oops\"/></MATERIAL>");
    EXPECT_STREQ(mud.name, "mud");
    EXPECT_FLOAT_EQ(mud.grip, 0.45f);
    EXPECT_FLOAT_EQ(mud.slowdown, 0.3f);
    EXPECT_EQ(mud.bumpsTimeBased, 0);
    EXPECT_EQ(mud.dirtBuildUp, 1);
    EXPECT_FLOAT_EQ(mud.depth, 0.05f);
    EXPECT_FLOAT_EQ(mud.wear, 1.0f) << "a malformed number leaves the default";
    // A MECHANICS element without a name gives an empty string, not the placeholder of a bare
    // material.
    EXPECT_STREQ(readMaterial("<MATERIAL><MECHANICS/></MATERIAL>").name, "");
}

TEST(QeSurfaceMechanics, RampsAndClamps)
{
    const QeSurfaceMechanics m = readMaterial(
        "<MATERIAL><MECHANICS ls_ss_no=\"5\" ls_ss_full=\"5\" ls_cs_no=\"5\" ls_cs_full=\"5\" ls_wavelen=\"0\" "
        "bumpsrealproportion=\"2\"/></MATERIAL>");
    // Equal ends are moved 0.1 apart, so neither ramp has zero width. For the steering shake the
    // full speed is raised to 5.1, while for the car shake it is the other end.
    EXPECT_FLOAT_EQ(m.shakeSteerSpeedNo, 5.0f);
    EXPECT_FLOAT_EQ(m.shakeSteerSpeedFull, 5.1f);
    EXPECT_FLOAT_EQ(m.shakeCarSpeedNo, 5.1f);
    EXPECT_FLOAT_EQ(m.shakeCarSpeedFull, 5.0f);
    // A wavelength of 0 is raised to 0.01, so it cannot be stored as zero.
    EXPECT_FLOAT_EQ(m.shakeWavelength, 0.01f);
    EXPECT_FLOAT_EQ(m.bumpsRealProportion, 1.0f);
    struct Case { const char* value; float stored; };
    // The proportion is held between 0 and 1. Infinity ends at the upper limit, but not-a-number,
    // which fails ordinary comparisons, must come out as 0.
    const Case cases[] = {{"-3", 0.0f}, {"0.25", 0.25f}, {"nan", 0.0f}, {"inf", 1.0f}};
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(readMaterial(std::string("<MATERIAL><MECHANICS bumpsrealproportion=\"") + c.value +
                                     "\"/></MATERIAL>")
                            .bumpsRealProportion,
                        c.stored)
            << c.value;
    const std::string longName(100, 'x');
    // A name of 100 letters is cut to 63 and still ends in a terminator.
    EXPECT_EQ(std::strlen(readMaterial("<MATERIAL><MECHANICS name=\"" + longName + "\"/></MATERIAL>").name), 63u);
}
