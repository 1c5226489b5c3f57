// The parameter system's scopes, shader symbols and scope lists.
#include "architecture/low_level/renderer/QeRnParameterSystem.h"

#include "base/core/containers/QeArray.h"
#include "support/QeTestHeap.h"

#include <gtest/gtest.h>

using namespace qevo;

TEST(QeRnParameterSystem, ScopesAreNumberedInDeclarationOrder)
{
    // The system lives in an inner block so that its destructor has run before the live count is
    // read; a block it kept would show there.
    qetest::QeTestHeap pool("parameters", 1u << 20);
    {
        QeRnParameterSystem system(pool);
        ASSERT_NE(system.getDefaultScope(), nullptr);
        EXPECT_STREQ(system.getDefaultScope()->name, "IxoDefaultGlobal");
        EXPECT_EQ(system.addScope("player1"), QE_OK);
        EXPECT_EQ(system.addScope("player2"), QE_OK);
        EXPECT_EQ(system.addScope("player1"), QE_EEXIST);
        // The default scope holds index 0 and player1 index 1. The refused duplicate used up no
        // index, so player2 gets 2.
        EXPECT_EQ(system.findScope("player2")->scopeIndex, 2u);
        EXPECT_EQ(system.findScope("Player2"), nullptr);
        EXPECT_EQ(system.getScopeCount(), 3u);

        EXPECT_EQ(system.registerShaderSymbol("g_shadow"), QE_OK);
        // Unlike a duplicate scope, a repeated symbol is reported as success, and the count stays
        // at 1.
        EXPECT_EQ(system.registerShaderSymbol("g_shadow"), QE_OK);
        EXPECT_EQ(system.getSymbolCount(), 1u);
        EXPECT_FALSE(system.hasSymbol("g_other"));
    }
    EXPECT_EQ(pool.liveCount(), 0u);
}

TEST(QeRnParameterSystem, ScenesShareTheFirstListHoldingTheirScopes)
{
    qetest::QeTestHeap pool("parameters", 1u << 20);
    {
        QeRnParameterSystem system(pool);
        system.addScope("player1");
        system.addScope("player2");
        const char* p1[] = {"player1"};
        const char* p2[] = {"player2"};
        const char* both[] = {"player2", "player1", "nobody"};
        QeRnScopeList* first = system.getScopeList(p1, 1);
        ASSERT_NE(first, nullptr);
        // One name gives two entries, because the default scope is put in front without being
        // asked for.
        EXPECT_EQ(first->entries->size(), 2u);
        EXPECT_EQ((*first->entries)[0], system.getDefaultScope());
        EXPECT_EQ(system.getScopeList(nullptr, 0), first) << "no names: the first list, even [default, player1]";
        // The first list lacks player2, so [default, player2] becomes a new list at index 1.
        QeRnScopeList* second = system.getScopeList(p2, 1);
        EXPECT_NE(second, first);
        EXPECT_EQ(second->listIndex, 1u);
        QeRnScopeList* third = system.getScopeList(both, 3);
        ASSERT_NE(third, nullptr);
        EXPECT_EQ(third->entries->size(), 3u) << "a name that is no scope is left out";
        // The third list holds player2 too, but the search takes the earliest list that fits. Five
        // requests thus leave three lists.
        EXPECT_EQ(system.getScopeList(p2, 1), second);
        EXPECT_EQ(system.getScopeListCount(), 3u);
    }
    EXPECT_EQ(pool.liveCount(), 0u);
}
