// The project's own module list against the whole program: every class it names is linked in
// (their creators register from the libraries above the module system) and every schedule names
// a listed module.
#include "tasks/modules/QeModuleSystem.h"

#include "engine/source/tasks/modules/QeModuleSystemDocument.h"
#include "support/QeTestSupport.h"
#include "tasks/modules/QeModuleContext.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

using namespace qevo;

TEST(QeModuleSystem, ProjectModuleFileLoads)
{
    std::ifstream file(qetest::sourcePath("data/system/modules.xml"));
    ASSERT_TRUE(file.good());
    std::stringstream text;
    text << file.rdbuf();
    qetest::ModuleSystemDocument f(text.str());
    // Every listed class is linked into this program and every schedule names a listed module.
    EXPECT_EQ(f.load(), QE_OK);
    for (const char* context : {"FRONTEND", "LOADING", "INGAME", "PAUSED"}) {
        QeModuleContextSet set(f.system.getPool());
        EXPECT_EQ(f.system.contextSetFromName(context, &set), QE_OK) << context;
    }
}

// On the OpenGL device every device call must come from the thread its context is current on:
// the main thread, which updates the renderer modules. A module that makes device objects or
// writes textures in its own update is scheduled there too, never on the update thread.
TEST(QeModuleSystem, ModulesThatUseTheDeviceUpdateOnTheMainThread)
{
    std::ifstream file(qetest::sourcePath("data/system/modules.xml"));
    ASSERT_TRUE(file.good());
    std::stringstream read;
    read << file.rdbuf();
    const std::string text = read.str();
    const auto section = [&](const char* name) {
        const std::string open = std::string("<") + name + ">";
        const std::string close = std::string("</") + name + ">";
        const size_t begin = text.find(open);
        const size_t end = text.find(close);
        return begin == std::string::npos || end == std::string::npos ? std::string() : text.substr(begin, end - begin);
    };
    const std::string mainThread = section("mainThread");
    const std::string updateThread = section("updateThread");
    ASSERT_FALSE(mainThread.empty());
    ASSERT_FALSE(updateThread.empty());
    for (const char* module : {"CoreRenderer", "RendererModule", "ScreenshotModule", "VideoModule"}) {
        const std::string entry = std::string("<update module=\"") + module + "\"/>";
        EXPECT_NE(mainThread.find(entry), std::string::npos) << module;
        EXPECT_EQ(updateThread.find(entry), std::string::npos) << module;
    }
}
