// The program with a boot script that starts the test world: both loader callbacks report, and
// an interrupt stops the world and releases it before the application cleans up.
#include "engine/source/engine/systems/application/QeApplicationTestSupport.h"
#include "support/QeTestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>

TEST(QeWorldControlProcess, TheBootScriptStartsTheWorldAndAnInterruptUnloadsIt)
{
    apptest::FixtureFolder folder("world_control_run");
    folder.write("data/system/config.xml", apptest::kFixedTimeConfig);
    for (const char* file : {"data/system/asset_groups.xml", "data/system/bundle_dependencies.xml"})
        folder.write(file, qetest::readFile(qetest::sourcePath(file)).c_str());
    // The copy below creates the bundle's own folder but not missing parents, so the bundles
    // folder has to exist first.
    std::filesystem::create_directories(folder.path() + "/data/bundles");
    std::filesystem::copy(qetest::binaryDir() + "/data/bundles/world", folder.path() + "/data/bundles/world",
                          std::filesystem::copy_options::recursive);
    folder.write("data/system/boot_script.lua", "__world:startGame(\"testworld\")\n");
    const std::string program = apptest::placeProgram(folder);
    const std::string output = folder.path() + "/output.txt";
    const int pid = apptest::launchProgram(program, output);
    // Stop here on a failed launch: kill with 0 or a negative pid would signal a whole process
    // group instead of one child.
    ASSERT_GT(pid, 0);
    const bool loaded = qetest::waitForFileText(output, "Streaming loading successful.");
    // The interrupt goes out even when the wait gave up, so the child is still told to end and its
    // output can be shown with the failed check.
    kill(pid, SIGINT);
    const int status = qetest::waitChildExit(pid);
    const std::string text = qetest::readFile(output);
    EXPECT_TRUE(loaded) << text;
    EXPECT_EQ(status, 0) << text;
    const size_t manual = text.find("Manual loading successful.");
    const size_t unloaded = text.find("Unloading successful.");
    const size_t cleanUp = text.find("Clean up...");
    EXPECT_NE(manual, std::string::npos) << text;
    EXPECT_NE(unloaded, std::string::npos) << text;
    EXPECT_NE(cleanUp, std::string::npos) << text;
    // A missing unload line gives npos, the largest size_t, and fails here too; a missing clean-up
    // line would pass this comparison, which is why each is checked on its own first.
    EXPECT_LT(unloaded, cleanUp) << text;
}
