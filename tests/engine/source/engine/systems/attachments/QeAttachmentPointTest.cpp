/*
 * Checks attachment points from their text form to the matrices they give. The parser turns a
 * parameter text into a spec with a kind, a target name and a matrix; the point classes combine
 * such a matrix with a bone or model piece looked up by name. Components put their points into
 * sets held by a registry, which counts users by index, so a component needs an acquired set
 * before it can add a point and gives it back when destroyed. A small bone source and a pool that
 * can be made to fail stand in for the surroundings.
 */
#include "engine/systems/attachments/QeAttachmentPoint.h"

#include "base/core/QeErrno.h"
#include "engine/systems/attachments/QeAttachmentComponent.h"
#include "engine/systems/attachments/QeAttachmentPointParams.h"
#include "engine/systems/attachments/QeAttachmentPointRegistry.h"
#include "engine/systems/attachments/QeAttachmentSystem.h"
#include "engine/systems/attachments/QeIAttachmentBoneSource.h"
#include "engine/systems/world/rendering/QeHierarchicalModelComponent.h"
#include "support/QeTestPool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

using namespace qevo;
using namespace qetest;

namespace {

// Matrices here keep the translation in the fourth row, so element 12 is x, 13 is y and 14 is z.
QeMatrix4 translation(float x, float y, float z)
{
    QeMatrix4 m;
    qeMatrixIdentity(&m);
    m.row[3] = QeVector4{x, y, z, 1};
    return m;
}

// Walks the four rows as 16 floats in a row, so a failure at element 13 means row 3, y.
void expectNear(const QeMatrix4& got, const QeMatrix4& want, const std::string& what)
{
    const float* g = &got.row[0].x;
    const float* w = &want.row[0].x;
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(g[i], w[i], 1e-6f) << what << " element " << i;
}

// Two bones, "Spine" and "Head"; the head's matrix is a translation by (0, 7, 0).
class TwoBones : public QeIAttachmentBoneSource {
public:
    int32_t findBone(const char* name) const override
    {
        return strcasecmp(name, "spine") == 0 ? 0 : strcasecmp(name, "head") == 0 ? 1 : -1;
    }
    // Leaves the output untouched when it returns false, so the calling point has to supply its
    // own fallback matrix.
    bool getBoneMatrix(int32_t bone, QeMatrix4* out) const override
    {
        if (!posed || bone < 0 || bone > 1)
            return false;
        *out = translation(0, bone == 1 ? 7.0f : 0.0f, 0);
        return true;
    }
    bool posed = true;
};

} // namespace

TEST(AttachmentPointParams, ReadsEachWordByItsFirstCharacter)
{
    QeMatrix4 identity;
    qeMatrixIdentity(&identity);
    QeMatrix4 scaled = identity;
    scaled.row[0].x = 2;
    scaled.row[1].y = 0;
    scaled.row[2].z = 3;
    QeMatrix4 scaledThenMoved = translation(1, 2, 3);
    scaledThenMoved.row[0].x = scaledThenMoved.row[1].y = scaledThenMoved.row[2].z = 2;
    // With row vectors, a quarter turn about z sends the x axis to y and the y axis to minus x.
    QeMatrix4 quarterTurnZ = identity;
    quarterTurnZ.row[0] = QeVector4{0, 1, 0, 0};
    quarterTurnZ.row[1] = QeVector4{-1, 0, 0, 0};
    struct Case {
        const char* text;
        bool bones, nodes;
        bool found;
        QeAttachmentPointKind kind;
        const char* target;
        QeMatrix4 matrix;
    };
    // The two flags say whether bone and node words are accepted. Rows that expect nothing found
    // only fill the remaining columns, which the loop skips.
    const Case cases[] = {
        {"o t 1 2 3", false, false, true, QE_ATTACHMENT_POINT_OFFSET, "", translation(1, 2, 3)},
        {"", true, true, false, QE_ATTACHMENT_POINT_OFFSET, "", identity},
        {"  x  y z ", true, true, false, QE_ATTACHMENT_POINT_OFFSET, "", identity},
        {"o", false, false, true, QE_ATTACHMENT_POINT_OFFSET, "", identity},
        {"o t 1 2", false, false, true, QE_ATTACHMENT_POINT_OFFSET, "", identity},
        {"o t 1 x 3 t 4 5 6", false, false, true, QE_ATTACHMENT_POINT_OFFSET, "", translation(4, 5, 6)},
        {"o t 1 2 3 t 4 x", false, false, true, QE_ATTACHMENT_POINT_OFFSET, "", identity},
        {"o t 1 2 3 t 4 5 6", false, false, true, QE_ATTACHMENT_POINT_OFFSET, "", translation(4, 5, 6)},
        {"o s 2 0 3", false, false, true, QE_ATTACHMENT_POINT_OFFSET, "", scaled},
        {"o s 2 abc 3", false, false, true, QE_ATTACHMENT_POINT_OFFSET, "", identity},
        {"o t 1 2 3 s 2 2 2", false, false, true, QE_ATTACHMENT_POINT_OFFSET, "", scaledThenMoved},
        {"o r 0 0 1.5707963", false, false, true, QE_ATTACHMENT_POINT_OFFSET, "", quarterTurnZ},
        {"b Spine", true, false, true, QE_ATTACHMENT_POINT_BONE, "Spine", identity},
        {"b Spine", false, false, false, QE_ATTACHMENT_POINT_OFFSET, "", identity},
        {"b", true, true, false, QE_ATTACHMENT_POINT_OFFSET, "", identity},
        {"b spine o t 1 2 3", false, true, true, QE_ATTACHMENT_POINT_OFFSET, "", translation(1, 2, 3)},
        {"n x12_wheel", false, true, true, QE_ATTACHMENT_POINT_NODE, "x12_wheel", identity},
        {"zz n wheel b head", true, true, true, QE_ATTACHMENT_POINT_NODE, "wheel", identity},
    };
    for (const Case& c : cases) {
        QeAttachmentPointSpec spec;
        EXPECT_EQ(qeAttachmentParsePointParams(c.text, c.bones, c.nodes, &spec), QE_OK);
        EXPECT_EQ(spec.found, c.found) << c.text;
        if (!c.found)
            continue;
        EXPECT_EQ(spec.kind, c.kind) << c.text;
        EXPECT_STREQ(spec.targetName, c.target) << c.text;
        expectNear(spec.matrix, c.matrix, c.text);
    }
}

TEST(AttachmentPointParams, LongTextsAreBounded)
{
    const std::string longName(300, 'q');
    QeAttachmentPointSpec spec;
    EXPECT_EQ(qeAttachmentParsePointParams(("b " + longName).c_str(), true, false, &spec), QE_OK);
    EXPECT_TRUE(spec.found);
    // The 300 characters are cut to 63.
    EXPECT_EQ(strlen(spec.targetName), 63u);
    std::string many;
    for (int i = 0; i < 400; ++i)
        many += "t ";
    EXPECT_EQ(qeAttachmentParsePointParams(("o " + many).c_str(), false, false, &spec), QE_OK);
    // The spec still holds results from the earlier calls, so a null text has to report success
    // and leave nothing found.
    EXPECT_EQ(qeAttachmentParsePointParams(nullptr, true, true, &spec), QE_OK);
    EXPECT_FALSE(spec.found);
}

TEST(AttachmentPoints, EachKindGivesItsMatrix)
{
    QeAttachmentOffsetPoint offset("a_very_long_point_name", translation(1, 2, 3));
    // Names are stored cut to 15 characters and a query is cut the same way, so a longer name with
    // the same first 15 matches while a 14 character prefix does not.
    EXPECT_STREQ(offset.name, "a_very_long_poi");
    EXPECT_TRUE(offset.hasName("a_very_long_point"));
    EXPECT_FALSE(offset.hasName("a_very_long_po"));
    QeMatrix4 m;
    expectNear(*offset.getMatrix(&m), translation(1, 2, 3), "offset");
    offset.setOffset(translation(9, 9, 9)); // offset points keep their matrix
    expectNear(*offset.getMatrix(&m), translation(1, 2, 3), "offset after setOffset");

    TwoBones bones;
    QeAttachmentBonePoint head("head", &bones, "HEAD");
    EXPECT_EQ(head.boneIndex, 1);
    expectNear(*head.getMatrix(&m), translation(0, 7, 0), "bone");
    // The offset is combined with the bone's matrix: (1, 0, 0) and (0, 7, 0) give (1, 7, 0).
    head.setOffset(translation(1, 0, 0));
    expectNear(*head.getMatrix(&m), translation(1, 7, 0), "bone with offset");
    // When the source has no pose the point falls back to its offset alone.
    bones.posed = false;
    expectNear(*head.getMatrix(&m), translation(1, 0, 0), "bone without pose");
    QeAttachmentBonePoint missing("tail", &bones, "tail");
    EXPECT_EQ(missing.boneIndex, -1);
    QeAttachmentBonePoint noSource("none", nullptr, "head");
    expectNear(*noSource.getMatrix(&m), translation(0, 0, 0), "bone without source");

    QeTestPool pool;
    QeHierarchicalModelComponent model;
    ASSERT_EQ(model.setPieceCount(pool, 2), QE_OK);
    model.setPieceName(0, "x12_body");
    model.setPieceName(1, "x_wheel");
    model.pieceMatrices[1] = translation(0, 0, 4);
    // A prefix of x, optional digits and an underscore is ignored on both sides, so "x7_body"
    // finds "x12_body". Without the underscore it is part of the name, and case matters, unlike in
    // the bone source above.
    EXPECT_EQ(model.findPiece("wheel"), 1);
    EXPECT_EQ(model.findPiece("x7_body"), 0);
    EXPECT_EQ(model.findPiece("xbody"), -1);
    EXPECT_EQ(model.findPiece("Wheel"), -1);
    QeAttachmentNodePoint wheel("wheel", &model, "x3_wheel");
    EXPECT_EQ(wheel.nodeIndex, 1);
    expectNear(*wheel.getMatrix(&m), translation(0, 0, 4), "node");
    wheel.setOffset(translation(0, 1, 0));
    expectNear(*wheel.getMatrix(&m), translation(0, 1, 4), "node with offset");
    QeAttachmentNodePoint lost("lost", &model, "roof");
    EXPECT_EQ(lost.nodeIndex, -1);
    expectNear(*lost.getMatrix(&m), translation(0, 0, 0), "missing node");
}

TEST(AttachmentPointRegistry, SetsAreSharedCountedAndReused)
{
    QeTestPool pool;
    QeAttachmentSystem system(pool);
    QeAttachmentPointRegistry& registry = system.registry;
    // Passing -1 asks for a new set; passing an existing index adds a user to that set.
    const int32_t a = registry.acquire(-1);
    const int32_t b = registry.acquire(-1);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 1);
    EXPECT_EQ(registry.acquire(a), a); // shared: two users
    EXPECT_EQ(registry.getSet(a)->useCount, 2);
    registry.release(a);
    EXPECT_EQ(registry.getSet(a)->useCount, 1);
    registry.release(a);
    // Indices are held by users, so an unused set in the middle keeps its slot; removing it would
    // shift the index of b.
    EXPECT_EQ(registry.getSetCount(), 2u); // unused, but not at the end
    EXPECT_EQ(registry.acquire(-1), a);    // reused
    registry.release(a);
    registry.release(b); // both unused now: the list empties from the end
    EXPECT_EQ(registry.getSetCount(), 0u);
    registry.release(5); // no such set

    QeAttachmentPointRegistry orphan(pool, nullptr);
    EXPECT_EQ(orphan.acquire(-1), -1);
    // With allocation made to fail, acquiring reports -1 instead of an index.
    pool.failAfter(0);
    EXPECT_EQ(registry.acquire(-1), -1);
}

TEST(AttachmentComponent, AddsPointsToItsSetAndReleasesItWhenDestroyed)
{
    QeTestPool pool;
    QeAttachmentSystem system(pool);
    QeHierarchicalModelComponent model;
    // The model and bones are declared outside the inner block so that they outlive the points
    // that refer to them.
    TwoBones bones;
    {
        QeAttachmentComponent component(&system.registry);
        EXPECT_EQ(component.addOffsetPoint("o", translation(1, 2, 3)), QE_EFAULT); // no set yet
        component.setIndex = system.registry.acquire(component.setIndex);
        ASSERT_EQ(component.setIndex, 0);
        EXPECT_EQ(component.addOffsetPoint("grip", translation(1, 2, 3)), QE_OK);
        EXPECT_EQ(component.addBonePoint("hat", &bones, "head"), QE_OK);
        // The model has no pieces, yet adding succeeds: an unresolved target is not an error.
        EXPECT_EQ(component.addNodePoint("axle", &model, "wheel"), QE_OK);
        ASSERT_NE(component.findPoint("grip"), nullptr);
        EXPECT_EQ(component.findPoint("hat")->kind, QE_ATTACHMENT_POINT_BONE);
        EXPECT_EQ(component.findPoint("axle")->kind, QE_ATTACHMENT_POINT_NODE);
        EXPECT_EQ(component.findPoint("nothing"), nullptr);
        pool.failAfter(0);
        EXPECT_EQ(component.addOffsetPoint("more", translation(0, 0, 0)), QE_ENOMEM);
        pool.failAfter(-1);
    }
    // Leaving the block destroyed the component, which released the only use of the set and let
    // the list empty.
    EXPECT_EQ(system.registry.getSetCount(), 0u);
}
