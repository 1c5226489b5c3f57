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
