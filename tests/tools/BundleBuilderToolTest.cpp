// bundle_builder with sources that try to leave the output folder, and with dependency chains
// far deeper than the call stack.
#include "support/QeTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

std::string build(const std::string& dir, const std::string& source, std::string* out)
{
    std::ofstream(dir + "/source.xml") << source;
    const int status = qetest::runCommand(qetest::toolPath("bundle_builder") + " " + dir + "/source.xml " + dir + " " +
                                              dir + "/out/bundles 2>&1",
                                          out);
    return std::to_string(status);
}

} // namespace

// Names that would make the tool write or delete outside the bundle it builds are refused, and
// everything beside the output folder survives.
TEST(BundleBuilderTool, NamesThatLeaveTheOutputFolderAreRefused)
{
    const std::string dir = qetest::scratchDir("bundle_builder_escape");
    struct Case {
        const char* bundle;
        const char* section;
    };
    const Case cases[] = {{"..", "syst"}, {".", "syst"}, {"a/../..", "syst"}, {"/abs", "syst"}, {"a//b", "syst"},
                          {"..\\\\up", "syst"}, {"ok", "../x"}, {"ok", ".../"}, {"ok", "a\\\\b."}};
    for (const Case& c : cases) {
        std::filesystem::create_directories(dir + "/out/bundles/other");
        std::ofstream(dir + "/out/bundles/other/_toc.bundle") << "keep";
        std::ofstream(dir + "/out/sibling.txt") << "keep";
        std::string out;
        const std::string status = build(dir,
                                         std::string("<bundle name=\"") + c.bundle + "\"><asset name=\"iaid://p\" type=\"GVDB\" section=\"" +
                                             c.section + "\"/></bundle>",
                                         &out);
        EXPECT_EQ(status, "1") << c.bundle << " " << c.section << ": " << out;
        EXPECT_NE(out.find("bundle_builder: "), std::string::npos) << out;
        EXPECT_TRUE(std::filesystem::exists(dir + "/out/sibling.txt")) << c.bundle;
        EXPECT_TRUE(std::filesystem::exists(dir + "/out/bundles/other/_toc.bundle")) << c.bundle;
    }
    // A plain nested name is still a bundle folder of its own.
    std::string out;
    EXPECT_EQ(build(dir, "<bundle name=\"Tracks/Oval\"><asset name=\"iaid://p\" type=\"GVDB\" section=\"syst\"/></bundle>", &out), "0")
        << out;
    EXPECT_TRUE(std::filesystem::exists(dir + "/out/bundles/tracks/oval/_toc.bundle"));
    EXPECT_TRUE(std::filesystem::exists(dir + "/out/bundles/other/_toc.bundle"));
}

// A chain of 20,000 dependencies is ordered without recursion; a cycle is reported by name.
TEST(BundleBuilderTool, DeepChainsAreOrderedAndCyclesNamed)
{
    const std::string dir = qetest::scratchDir("bundle_builder_deep");
    const int depth = 20000;
    std::string source = "<bundle name=\"deep\">";
    for (int i = 0; i < depth; ++i) {
        source += "<asset name=\"iaid://a" + std::to_string(i) + "\" type=\"GVDB\" section=\"syst\">";
        if (i + 1 < depth)
            source += "<dependency name=\"iaid://a" + std::to_string(i + 1) + "\"/>";
        source += "</asset>";
    }
    source += "</bundle>";
    std::ofstream(dir + "/source.xml") << source;
    std::string out;
    ASSERT_EQ(qetest::runCommand(qetest::toolPath("bundle_builder") + " --order " + dir + "/source.xml " + dir + " " + dir +
                                     "/bundles 2>&1",
                                 &out),
              0);
    // The last of the chain comes first, the head last.
    EXPECT_EQ(out.substr(0, out.find('\n')), "iaid://a" + std::to_string(depth - 1));
    EXPECT_EQ(out.substr(out.rfind('\n', out.size() - 2) + 1), "iaid://a0\n");

    const std::string cycle = "<bundle name=\"c\">"
                              "<asset name=\"iaid://x\" type=\"GVDB\" section=\"syst\"><dependency name=\"iaid://y\"/></asset>"
                              "<asset name=\"iaid://y\" type=\"GVDB\" section=\"syst\"><dependency name=\"iaid://z\"/></asset>"
                              "<asset name=\"iaid://z\" type=\"GVDB\" section=\"syst\"><dependency name=\"iaid://y\"/></asset>"
                              "</bundle>";
    EXPECT_EQ(build(dir, cycle, &out), "1");
    EXPECT_NE(out.find("dependency cycle: iaid://y -> iaid://z -> iaid://y"), std::string::npos) << out;
}
