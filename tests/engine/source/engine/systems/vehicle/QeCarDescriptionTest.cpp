// Vehicle descriptions read from small QED documents: section defaults, overrides, the cage
// measured on the collision mesh and the refused documents.
#include "engine/systems/vehicle/QeCarDescription.h"

#include "base/core/QeErrno.h"
#include "base/core/streams/QeMemoryStream.h"
#include "base/core/xml/QeXmlDocument.h"
#include "base/core/xml/QeXmlReader.h"
#include "base/core/xml/QeXmlTreeNode.h"
#include "support/QeTestPool.h"

#include <gtest/gtest.h>

#include <string>

using namespace qevo;

namespace {

// Wraps the body in a QED root, parses it and hands the root to read(). A missing root gives
// QE_EINVAL, which keeps it apart from the QE_ERANGE of a refused value. The document and its pool
// are gone on return, so callers look only at out.
QEerrno readDescription(const std::string& body, QeCarDescription& out)
{
    const std::string text = "<QED>" + body + "</QED>";
    QeMemoryReadStream in(text.data(), uint32_t(text.size()));
    qetest::QeTestPool pool;
    QeXmlReader reader(&in, &pool, 1024);
    QeXmlDocument doc(pool, reader, 16384);
    EXPECT_EQ(doc.getParseResult(), QE_OK) << text;
    const QeIXmlTreeNode* root = doc.rootElement();
    EXPECT_NE(root, nullptr);
    return root != nullptr ? out.read(*root) : QE_EINVAL;
}

// For documents that must be accepted. A failure is recorded but the description is returned all
// the same, so the caller's own checks still run.
QeCarDescription readQed(const std::string& body)
{
    QeCarDescription d;
    EXPECT_EQ(readDescription(body, d), QE_OK) << body;
    return d;
}

// A unit box from (-1, 0, -2) to (1, 1, 2), its twelve triangles.
std::string boxMesh()
{
    // The bits of i choose the corner: bit 0 gives x, bit 1 gives y and bit 2 gives z, so point 5
    // is (1, 0, 2). The fourth number, 7, is there to be replaced when the mesh is read.
    std::string mesh = "<GEOMETRY id=\"collision_main\">";
    for (int i = 0; i < 8; ++i)
        mesh += "<POINT pos=\"" + std::to_string(i & 1 ? 1 : -1) + " " + std::to_string(i & 2 ? 1 : 0) + " " +
                std::to_string(i & 4 ? 2 : -2) + " 7\"/>";
    // Two triangles to a side, in the order z -2, z 2, y 0, y 1, x -1, x 1. The cage test needs
    // the sides closed, because it drops segments onto them.
    static const int faces[12][3] = {{0, 1, 3}, {0, 3, 2}, {4, 6, 7}, {4, 7, 5}, {0, 4, 5}, {0, 5, 1},
                                     {2, 3, 7}, {2, 7, 6}, {0, 2, 6}, {0, 6, 4}, {1, 5, 7}, {1, 7, 3}};
    for (const auto& f : faces)
        mesh += "<TRIANGLE points=\"" + std::to_string(f[0]) + " " + std::to_string(f[1]) + " " +
                std::to_string(f[2]) + "\"/>";
    return mesh + "</GEOMETRY>";
}

} // namespace

TEST(QeCarDescription, SectionDefaultsAndOverrides)
{
    // An empty root separates two sorts of default: those that hold without any element, and those
    // that are set only once their element appears, such as the ground clearance.
    const QeCarDescription empty = readQed("");
    EXPECT_EQ(empty.subdivX, 1);
    EXPECT_EQ(empty.subdivZ, 1);
    EXPECT_FLOAT_EQ(empty.groundClearance, 0.0f) << "no COLLISION: the 0.17 default is not set";
    EXPECT_FLOAT_EQ(empty.damageMultiple, 1.0f);
    EXPECT_FLOAT_EQ(empty.normalMapRamp, 20.0f);
    EXPECT_FLOAT_EQ(empty.crackCosTheta, 0.9998477f);
    EXPECT_EQ(empty.wiperDetachesWithWindscreen, 0);

    const QeCarDescription fems = readQed("<FEMS m_normalMapDistance=\"0.2\" m_normalMapDistanceFull=\"0.1\" "
                                       "m_damage_multiple=\"2\" max_compression_factor=\"3\"/>");
    EXPECT_FLOAT_EQ(fems.normalMapDistanceFull, 0.1f);
    EXPECT_FLOAT_EQ(fems.damageMultiple, 1.0f) << "no editor flag: the multiple stays 1";
    EXPECT_FLOAT_EQ(fems.maxCompressionFactor, 1.0f);
    // The flag stands after the multiple in the element and still takes effect, so the order of
    // the attributes does not matter.
    const QeCarDescription editor = readQed("<FEMS m_damage_multiple=\"2\" m_enableEditorExtraParameters=\"1\"/>");
    EXPECT_FLOAT_EQ(editor.damageMultiple, 2.0f);

    const QeCarDescription wheels = readQed("<WHEELS m_front_r=\"0.3\" m_rear_r=\"0.35\" m_rear_alloy_r=\"0.2\" "
                                         "m_front_z=\"1.3\" m_rear_l_width=\"0.25\"/>");
    // Without an alloy radius the rim is 0.8 of the wheel: 0.3 x 0.8 = 0.24. The rear gives its
    // own 0.2, which is used in place of 0.35 x 0.8 = 0.28.
    EXPECT_FLOAT_EQ(wheels.wheels.frontRimRadius, 0.24f);
    EXPECT_FLOAT_EQ(wheels.wheels.rearRimRadius, 0.2f);
    EXPECT_FLOAT_EQ(wheels.wheels.frontPosition[2], 1.3f);
    EXPECT_FLOAT_EQ(wheels.wheels.rearLeftWidth, 0.25f);
    EXPECT_FLOAT_EQ(wheels.wheels.frontLeftWidth, 3.0f);

    // Every TARGETSETS in turn: the last one, without "editor", clears the flag.
    EXPECT_EQ(readQed("<TARGETSETS editor=\"1\"/><TARGETSETS/>").editorFlag, 0);
    // A fraction such as 0.6 sets the flag to 1; cutting it to a whole number would have given 0.
    EXPECT_EQ(readQed("<TARGETSETS/><TARGETSETS editor=\"0.6\"/>").editorFlag, 1);

    const QeCarDescription collision =
        readQed("<COLLISION m_subdivX=\"3\" m_subdivZ=\"0x3\" m_cs_wheels_require_boxes=\"2\" "
             "m_subdivX_pos=\"0.1 0.2\" m_groundClearence=\"0.2\"/><PARTS m_smashLightCluster=\"0.3\"/>"
             "<SIMPLECOLL m_numPlanes=\"2\" m_active=\"1\" p1_y=\"1\" p1_d=\"-0.5\"/>");
    EXPECT_EQ(collision.subdivX, 3);
    // The value was written as "0x3", so whole numbers are also read in hexadecimal.
    EXPECT_EQ(collision.subdivZ, 3);
    EXPECT_EQ(collision.wheelsRequireBoxes, 2);
    EXPECT_FLOAT_EQ(collision.subdivXPositions[1], 0.2f);
    // Only two positions were given, so the third keeps its default of 0.75.
    EXPECT_FLOAT_EQ(collision.subdivXPositions[2], 0.75f);
    EXPECT_FLOAT_EQ(collision.groundClearance, 0.2f);
    EXPECT_FLOAT_EQ(collision.smashLightCluster, 0.3f);
    // Nothing in the PARTS element names this flag. Its default of 1 comes with the element
    // itself, while the empty document above leaves it 0.
    EXPECT_EQ(collision.wiperDetachesWithWindscreen, 1);
    EXPECT_EQ(collision.planeCount, 2u);
    // The attribute prefix is the plane's index from 0, so p1_ fills the second plane.
    EXPECT_FLOAT_EQ(collision.planes[1].normal[1], 1.0f);
    EXPECT_FLOAT_EQ(collision.planes[1].distance, -0.5f);
}

TEST(QeCarDescription, StrengthBoxesAndMeshLimits)
{
    // The first geometry has another id and a box without attributes. If it were read too, box 0
    // would not have the crush of 0.5 checked below.
    std::string boxes = "<FEMS><GEOMETRY id=\"other\"><BOX/></GEOMETRY><GEOMETRY id=\"strength_main\">";
    for (int i = 0; i < 40; ++i)
        boxes += "<BOX crush=\"0.5\" size=\"1 2\"/>";
    boxes += "</GEOMETRY></FEMS>";
    const QeCarDescription d = readQed(boxes);
    // 40 boxes are given and 32 kept. The surplus is dropped without an error, unlike a plane
    // count that is too high, which refuses the document.
    EXPECT_EQ(d.strengthBoxCount, 32u);
    EXPECT_FLOAT_EQ(d.strengthBoxes[0].crush, 0.5f);
    EXPECT_FLOAT_EQ(d.strengthBoxes[0].size[1], 2.0f);
    // The size has only two numbers, so the third keeps the default of 0.1.
    EXPECT_FLOAT_EQ(d.strengthBoxes[0].size[2], 0.1f);
    // Element 5 lies on the diagonal of a 4 x 4 matrix, so a box without a transform has 1 there
    // and not 0.
    EXPECT_FLOAT_EQ(d.strengthBoxes[0].transform[5], 1.0f);
    EXPECT_FLOAT_EQ(d.strengthBoxes[0].damage, 1.0f);

    const QeCarDescription mesh = readQed("<COLLISION>" + boxMesh() + "</COLLISION>");
    ASSERT_EQ(mesh.hullPointCount, 8u);
    EXPECT_FLOAT_EQ(mesh.hullPoints[7][3], 1.0f) << "the fourth component becomes 1";
    EXPECT_EQ(mesh.hullTriangleCount, 12u);
}

TEST(QeCarDescription, CageMeasuredOnTheMesh)
{
    // The roof height of 9 is a decoy: with no active simple planes the cage is measured on the
    // mesh, and the 1 found below replaces it.
    const QeCarDescription d = readQed("<COLLISION m_cs_roof_y=\"9\">" + boxMesh() + "</COLLISION>");
    EXPECT_FLOAT_EQ(d.cage[QE_CAGE_BOTTOM_Y], 0.0f);
    EXPECT_FLOAT_EQ(d.cage[QE_CAGE_ROOF_Y], 1.0f);
    EXPECT_FLOAT_EQ(d.cage[QE_CAGE_FRONT_CENTRE_Z], 2.0f);
    // Left is the side of positive x, so the mesh's largest x is the left edge and its smallest
    // the right one.
    EXPECT_FLOAT_EQ(d.cage[QE_CAGE_LEFT_X], 1.0f);
    EXPECT_FLOAT_EQ(d.cage[QE_CAGE_RIGHT_X], -1.0f);
    // The front mid segment drops onto the top face at y 1; the roof segments meet the ends.
    EXPECT_NEAR(d.cage[QE_CAGE_FRONT_MID_Y], 1.0f, 1e-5f);
    EXPECT_NEAR(d.cage[QE_CAGE_ROOF_FRONT_Z], 2.0f, 1e-5f);
    EXPECT_NEAR(d.cage[QE_CAGE_ROOF_REAR_Z], -2.0f, 1e-5f);
    EXPECT_NEAR(d.cage[QE_CAGE_ROOF_LEFT_X], 1.0f, 1e-5f);
    // A corner segment meets the side at x 1 > 0: max(2 - 1 x 0.1 / 1, 0) = 1.9.
    EXPECT_NEAR(d.cage[QE_CAGE_FRONT_LEFT_Z], 1.9f, 1e-5f);
    // Active simple planes keep the values the document gives.
    const QeCarDescription kept =
        readQed("<SIMPLECOLL m_active=\"1\"/><COLLISION m_cs_roof_y=\"9\">" + boxMesh() + "</COLLISION>");
    EXPECT_FLOAT_EQ(kept.cage[QE_CAGE_ROOF_Y], 9.0f);
}

TEST(QeCarDescription, RefusedDocuments)
{
    struct Case { const char* name; std::string body; };
    // Sub-division accepts 1 and 3 but not the 2 between them, so it is no plain range check. NaN
    // fails every ordered comparison, so a test for too small or too large alone would let it
    // pass. The mesh for index 8 has three points, which makes 0 to 2 its valid indexes.
    const Case cases[] = {
        {"33 planes", "<SIMPLECOLL m_numPlanes=\"33\"/>"},
        {"negative planes", "<SIMPLECOLL m_numPlanes=\"-1\"/>"},
        {"wheel width 5", "<WHEELS m_front_l_width=\"5\"/>"},
        {"wheel width NaN", "<WHEELS m_rear_r_width=\"nan\"/>"},
        {"negative wheel width", "<WHEELS m_rear_l_width=\"-0.1\"/>"},
        {"sub-division 2", "<COLLISION m_subdivX=\"2\"/>"},
        {"sub-division 4", "<COLLISION m_subdivZ=\"4\"/>"},
        {"triangle index 8 of 8 points", "<COLLISION><GEOMETRY id=\"collision_main\"><POINT/><POINT/><POINT/>"
                                         "<TRIANGLE points=\"0 1 8\"/></GEOMETRY></COLLISION>"},
        {"negative triangle index", "<COLLISION><GEOMETRY id=\"collision_main\"><POINT/>"
                                    "<TRIANGLE points=\"0 -1 0\"/></GEOMETRY></COLLISION>"},
    };
    for (const Case& c : cases) {
        // A new description for each case, so nothing left by an earlier document can affect the
        // next.
        QeCarDescription d;
        QeErrnoScope scope;
        EXPECT_EQ(readDescription(c.body, d), QE_ERANGE) << c.name;
        // A refused plane count must not stay behind in the description, where a loop over the
        // planes would run past the array.
        EXPECT_EQ(d.planeCount, 0u) << c.name;
    }
}

TEST(QeCarDescription, DetachablePartsAndTheBodysBendingKeys)
{
    // An empty document has no parts, but the FEMS values checked next have their defaults even
    // so.
    const QeCarDescription none = readQed("");
    EXPECT_EQ(none.detachablePartCount, 0u);
    EXPECT_FLOAT_EQ(none.wheelMountDamage, 1.0f) << "FEMS defaults hold without the element";
    EXPECT_FLOAT_EQ(none.dentPerSpeed, 0.03f);

    std::string parts = "<PARTS><PART anchor=\"0.5 0.4 2\" release=\"0.2\"/><PART anchor=\"1 2\"/>"
                        "<PART release=\"0.3\"/>";
    // With the three parts above this makes 23, seven more than the 16 that are kept.
    for (int i = 0; i < 20; ++i)
        parts += "<PART anchor=\"9 9 9\"/>";
    parts += "</PARTS>";
    const QeCarDescription d =
        readQed("<FEMS m_wheel_mount_damage=\"2.5\" m_dent_per_speed=\"0.05\"/>" + parts);
    EXPECT_FLOAT_EQ(d.wheelMountDamage, 2.5f);
    EXPECT_FLOAT_EQ(d.dentPerSpeed, 0.05f);
    // Fatal on purpose, since the cases below read parts up to index 15.
    ASSERT_EQ(d.detachablePartCount, QE_CAR_MAX_DETACHABLE_PARTS) << "parts past 16 are ignored";
    struct Case {
        uint32_t part;
        float x, y, z, release;
    };
    // Part 1 gives two of its three coordinates and part 2 no anchor at all; both are kept and
    // still take up a slot. Part 15 is the last one kept.
    const Case cases[] = {
        {0, 0.5f, 0.4f, 2.0f, 0.2f},
        {1, 1.0f, 2.0f, 0.0f, 0.1f}, // a short anchor keeps 0 for what it lacks; the default release
        {2, 0.0f, 0.0f, 0.0f, 0.3f},
        {15, 9.0f, 9.0f, 9.0f, 0.1f},
    };
    for (const Case& c : cases) {
        const QeCarDescription::DetachablePart& p = d.detachableParts[c.part];
        EXPECT_FLOAT_EQ(p.anchor[0], c.x) << c.part;
        EXPECT_FLOAT_EQ(p.anchor[1], c.y) << c.part;
        EXPECT_FLOAT_EQ(p.anchor[2], c.z) << c.part;
        EXPECT_FLOAT_EQ(p.releaseDistance, c.release) << c.part;
    }
}

TEST(QeCarDescription, WindowPanesAndTheAllGoneFlag)
{
    // The PARTS element is present but does not name the flag, so this checks the default that
    // comes with the element.
    const QeCarDescription none = readQed("<PARTS/>");
    EXPECT_EQ(none.windowCount, 0u);
    EXPECT_EQ(none.flagWhenAllGone, 0) << "the flag is asked for, never assumed";
    std::string window = "<WINDOW crackCosTheta=\"0.99\"><PANE corners=\"1 2 3 4 5 6 7 8 9\"/><PANE corners=\"1 2\"/>";
    // Together with the two panes above this makes 12, four more than the 8 that are kept.
    for (int i = 0; i < 10; ++i)
        window += "<PANE corners=\"0 0 0 1 0 0 0 1 0\"/>";
    window += "</WINDOW>";
    const QeCarDescription d = readQed(window + "<PARTS m_flag_when_all_gone=\"1\"/>");
    EXPECT_FLOAT_EQ(d.crackCosTheta, 0.99f);
    // Only the crack angle was given, so the smash angle keeps its own default and is not derived
    // from the other.
    EXPECT_FLOAT_EQ(d.smashCosTheta, 0.9993908f);
    ASSERT_EQ(d.windowCount, QE_CAR_MAX_WINDOWS) << "panes past 8 are ignored";
    // The nine numbers are three corners of x, y and z, indexed by pane, corner and axis. The
    // seventh number is therefore corner 2's x, and the sixth is corner 1's z.
    EXPECT_FLOAT_EQ(d.windowCorners[0][2][0], 7.0f);
    EXPECT_FLOAT_EQ(d.windowCorners[0][1][2], 6.0f);
    EXPECT_FLOAT_EQ(d.windowCorners[1][0][1], 2.0f);
    EXPECT_FLOAT_EQ(d.windowCorners[1][2][2], 0.0f) << "a short pane keeps 0 for what it lacks";
    EXPECT_EQ(d.flagWhenAllGone, 1);
}
