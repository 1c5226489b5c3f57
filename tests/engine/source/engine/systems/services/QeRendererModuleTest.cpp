/*
 * Checks that the renderer module keeps its own copy of a layout name, cut to 31 characters, and
 * that setting a name, even an empty one, raises a changed flag that the caller clears.
 */
#include "engine/systems/services/QeRendererModule.h"

#include <gtest/gtest.h>

#include <string>

using namespace qevo;

TEST(QeRendererModule, LayoutNameIsCopiedCutAndMarkedChanged)
{
    struct Case {
        std::string name;
        std::string kept;
    };
    const Case cases[] = {
        {"fullscreen", "fullscreen"},
        {"", ""},
        {std::string(31, 'a'), std::string(31, 'a')},
        {std::string(40, 'b'), std::string(31, 'b')},
    };
    for (const Case& c : cases) {
        QeRendererModule renderer;
        EXPECT_FALSE(renderer.isLayoutChanged());
        std::string source = c.name;
        // Cutting is not an error: the name of 40 letters also returns QE_OK.
        EXPECT_EQ(renderer.setLayoutName(source.c_str()), QE_OK);
        source.assign(source.size(), 'x'); // the module keeps its own copy
        EXPECT_EQ(renderer.getLayoutName(), c.kept);
        EXPECT_TRUE(renderer.isLayoutChanged());
        renderer.clearLayoutChanged();
        EXPECT_FALSE(renderer.isLayoutChanged());
    }
}
