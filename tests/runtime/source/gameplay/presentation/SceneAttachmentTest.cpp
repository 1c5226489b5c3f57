// A scene attachment answers its selected node's position while the index names a node.
#include "gameplay/presentation/SceneAttachment.h"

#include "support/QeTestPool.h"

#include <gtest/gtest.h>

using game::SceneAttachment;
using game::SceneAttachmentNode;

TEST(SceneAttachment, TheSelectedNodeWhilePresentElseTheObjectsOwnPosition)
{
    qetest::QeTestPool pool;
    qevo::QeArray<SceneAttachmentNode> nodes(pool);
    // The x values differ from each other and from the object's -5, so x alone tells which
    // position was returned.
    for (float x : {10.0f, 20.0f}) {
        SceneAttachmentNode node;
        node.position = qevo::QeVector4{x, 1.0f, 2.0f, 1.0f};
        ASSERT_EQ(nodes.pushBack(node), qevo::QE_OK);
    }
    SceneAttachment object;
    object.worldPosition = qevo::QeVector4{-5.0f, 0.0f, 0.0f, 1.0f};
    // Comparing addresses shows that the object's own field is returned, not a copy of it.
    EXPECT_EQ(object.getWorldPosition(), &object.worldPosition) << "no node list";
    object.nodes = &nodes;
    struct Case {
        uint32_t selected;
        float x;
    };
    // With two nodes, 2 is the first index past the end. 0xFFFFFFFF would pass for -1 in a signed
    // comparison, yet must fall back too.
    const Case cases[] = {{0, 10.0f}, {1, 20.0f}, {2, -5.0f}, {0xFFFFFFFF, -5.0f}};
    for (const Case& c : cases) {
        object.selectedNode = c.selected;
        EXPECT_EQ(object.getWorldPosition()->x, c.x) << c.selected;
    }
    object.selectedNode = 2;
    EXPECT_EQ(object.getWorldPosition(), &object.worldPosition) << "an index equal to the node count";
}
