// The program with the project's module list, settings and default action maps, driven by an
// input script that connects a pad: the trace shows the devices the run found and their slots.
#include "engine/source/engine/systems/application/QeApplicationTestSupport.h"
#include "support/QeTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const char* const kMaps[] = {"defaultKeyboardActionMap.xml", "defaultMouseActionMap.xml", "defaultPadActionMap.xml",
                             "defaultDIActionMap.xml"};

} // namespace

TEST(QeInputModuleProcess, TheKeyboardTakesSlotZeroAndAConnectedPadSlotOne)
{
    apptest::FixtureFolder folder("input_module_run");
    // The maps and config.xml are copied from the source tree, so a change to the project's own
    // files can make this test fail.
    for (const char* map : kMaps) {
        const std::string relative = std::string("data/system/") + map;
        folder.write(relative.c_str(), qetest::readFile(qetest::sourcePath(relative.c_str())).c_str());
    }
    folder.write("data/system/config.xml", qetest::readFile(qetest::sourcePath("data/system/config.xml")).c_str());
    const std::string script = folder.path() + "/pad.script";
    // The pad connects 0.2 s into the run, not at its start. The quit at 2.0 s lets the program
    // end by itself, which waitChildExit below relies on.
    folder.write("pad.script", "0.2 pad_connect 0\n2.0 quit\n");
    // The script's path goes into a separate user file, so the project's config.xml is used
    // unchanged.
    const std::string user = "<?xml version=\"1.0\"?>\n<config>\n  <configset name=\"Input\"><property "
                             "name=\"scriptFile\" value=\"" + script + "\"/></configset>\n</config>\n";
    folder.write("data/system/config_user.xml", user.c_str());
    const std::string program = apptest::placeProgram(folder);
    const std::string output = folder.path() + "/output.txt";
    const int pid = apptest::launchProgram(program, output);
    ASSERT_GT(pid, 0);
    const int status = qetest::waitChildExit(pid);
    // The output is read only after the child has exited, so the text is complete.
    const std::string text = qetest::readFile(output);
    EXPECT_EQ(status, 0) << text;
    const size_t keyboard = text.find("Input: keyboard 0 given to player slot 0");
    const size_t bound = text.find("InputSystem: xinput_pad 0 bound to the default map");
    const size_t pad = text.find("Input: xinput_pad 0 given to player slot 1");
    // These checks are needed beside the order check below: find returns npos, the largest size_t,
    // for a missing text, so a missing pad line alone would still pass as "later".
    EXPECT_NE(keyboard, std::string::npos) << text;
    EXPECT_NE(bound, std::string::npos) << text;
    EXPECT_NE(pad, std::string::npos) << text;
    EXPECT_LT(bound, pad) << "the pad is bound to the default map before it takes a slot";
    EXPECT_NE(text.find("Clean up ok."), std::string::npos) << text;
}
