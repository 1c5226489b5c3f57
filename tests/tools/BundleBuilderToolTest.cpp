// bundle_builder with sources that try to leave the output folder, and with dependency chains
// far deeper than the call stack.
#include "support/QeTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

// Runs bundle_builder on small sources written into scratch folders and judges it by its exit
// status, its message and the files on disk. The helper uses one folder both for the source and as
// the data root, and sends the bundles to out/bundles below it; tests that need other roots or
// options put the command together themselves. The refusal tests for names and links first plant
// files where an escaping write or delete would hit, then check that those files are still there.
// Successful builds are checked by what they wrote, printed or removed.
std::string build(const std::string& dir, const std::string& source, std::string* out)
{
    // The stream is a temporary, destroyed at the end of the statement, so the text is flushed and
    // the file closed before the tool opens it.
    std::ofstream(dir + "/source.xml") << source;
    // The arguments are the source, the data root and the bundles root. Folding stderr into the
    // output lets the tests search for the refusal message.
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
    // The output goes two levels down, to out/bundles, so a name that climbs one step still lands
    // inside the scratch folder, where the planted files can show the damage.
    const std::string dir = qetest::scratchDir("bundle_builder_escape");
    struct Case {
        std::string bundle;
        const char* section;
    };
    // The long name passes the checks only if they look at it before the loader's 259-character
    // cut turns its last step into "..".
    const Case cases[] = {{"..", "syst"},     {".", "syst"},       {"a/../..", "syst"},
                          {"/abs", "syst"},   {"a//b", "syst"},    {"..\\\\up", "syst"},
                          {"ok", "../x"},     {"ok", ".../"},      {"ok", "a\\\\b."},
                          {"core/" + std::string(251, 'a') + "/..x", "syst"}};
    // The long name has 5 + 251 + 1 + 3 = 260 characters. Cutting it to 259 drops the final x and
    // leaves ".." as its last step, which would climb back into core.
    for (const Case& c : cases) {
        // The planted files are written anew for each case, so damage done by one case is not
        // reported again by the next. create_directories accepts folders that already exist.
        std::filesystem::create_directories(dir + "/out/bundles/other");
        std::ofstream(dir + "/out/bundles/other/_toc.bundle") << "keep";
        std::ofstream(dir + "/out/sibling.txt") << "keep";
        std::string out;
        const std::string status = build(dir,
                                         std::string("<bundle name=\"") + c.bundle + "\"><asset name=\"iaid://p\" type=\"GVDB\" section=\"" +
                                             c.section + "\"/></bundle>",
                                         &out);
        EXPECT_EQ(status, "1") << c.bundle << " " << c.section << ": " << out;
        // core is the first step of the long name. Its absence shows that the name was refused
        // before any folder was made for it.
        EXPECT_FALSE(std::filesystem::exists(dir + "/out/bundles/core")) << c.bundle;
        // The prefix shows that the tool itself reported the refusal, which a bare exit status
        // would not.
        EXPECT_NE(out.find("bundle_builder: "), std::string::npos) << out;
        // sibling.txt lies beside the bundles root, where the bundle name ".." would reach; the
        // other bundle lies inside that root, where "." would reach.
        EXPECT_TRUE(std::filesystem::exists(dir + "/out/sibling.txt")) << c.bundle;
        EXPECT_TRUE(std::filesystem::exists(dir + "/out/bundles/other/_toc.bundle")) << c.bundle;
    }
    // A plain nested name is still a bundle folder of its own.
    std::string out;
    EXPECT_EQ(build(dir, "<bundle name=\"Tracks/Oval\"><asset name=\"iaid://p\" type=\"GVDB\" section=\"syst\"/></bundle>", &out), "0")
        << out;
    // The folder is looked for in lower case although the source says Tracks/Oval: the tool folds
    // the bundle name, and on a file system that tells case apart only the folded path exists.
    EXPECT_TRUE(std::filesystem::exists(dir + "/out/bundles/tracks/oval/_toc.bundle"));
    // A successful build must also leave the neighbouring bundle alone, not only a refused one.
    EXPECT_TRUE(std::filesystem::exists(dir + "/out/bundles/other/_toc.bundle"));
}

// Data and temp files come from under the data root only: no ".." step, no absolute name and no
// link that leads out of it.
TEST(BundleBuilderTool, DataFromOutsideTheDataRootIsRefused)
{
    const std::string dir = qetest::scratchDir("bundle_builder_data");
    std::filesystem::create_directories(dir + "/data/values");
    std::ofstream(dir + "/data/values/a.bin") << "inside";
    std::ofstream(dir + "/outside.bin") << "outside";
    // This path has no ".." and is not absolute, so its text gives nothing away; the link has to
    // be resolved to see that it leaves the data root.
    std::filesystem::create_symlink(dir + "/outside.bin", dir + "/data/values/link.bin");
    // Here the link is a folder in the middle of the path, so checking only the last step for a
    // link would not catch "etc/passwd".
    std::filesystem::create_symlink("/etc", dir + "/data/etc");
    // Both the data and the temp attribute are covered, since each names a file to read.
    // "values/../../outside.bin" starts inside the root, then climbs from values to data and from
    // data to the scratch folder, where outside.bin does exist. A missing file therefore cannot be
    // the cause of that refusal.
    const char* const attributes[] = {
        "data=\"../../../../etc/passwd\"", "data=\"/etc/passwd\"", "data=\"../outside.bin\"",
        "data=\"values/link.bin\"",        "data=\"etc/passwd\"",  "temp=\"values/../../outside.bin\"",
        "temp=\"values/link.bin\"",
    };
    for (const char* attribute : attributes) {
        std::ofstream(dir + "/source.xml") << "<bundle name=\"b\"><asset name=\"iaid://p\" type=\"GVDB\" section=\"syst\" "
                                           << attribute << "/></bundle>";
        std::string out;
        EXPECT_EQ(qetest::runCommand(qetest::toolPath("bundle_builder") + " " + dir + "/source.xml " + dir + "/data " + dir +
                                         "/bundles 2>&1",
                                     &out),
                  1)
            << attribute;
        EXPECT_NE(out.find("is not a file under the data root"), std::string::npos) << attribute << ": " << out;
        // The refusal has to come before the bundle's folder is created, so that no half-built
        // bundle is left behind.
        EXPECT_FALSE(std::filesystem::exists(dir + "/bundles/b")) << attribute;
    }
    // The counterpart to the refusals: the same asset with a file inside the root builds, so the
    // cases above fail for their paths and not for the rest of the source.
    std::ofstream(dir + "/source.xml") << "<bundle name=\"b\"><asset name=\"iaid://p\" type=\"GVDB\" section=\"syst\" "
                                          "data=\"values/a.bin\"/></bundle>";
    std::string out;
    EXPECT_EQ(qetest::runCommand(qetest::toolPath("bundle_builder") + " " + dir + "/source.xml " + dir + "/data " + dir +
                                     "/bundles 2>&1",
                                 &out),
              0)
        << out;
    // With a single asset, the section file is exactly the bytes of its data, with nothing added
    // in front or behind.
    EXPECT_EQ(qetest::readFile(dir + "/bundles/b/syst.bundle"), "inside");
}

// The value may be decimal or hexadecimal, but the whole text must be the number, without a sign
// and without anything after it, and the result must be a power of two from 1 to 65536.
TEST(BundleBuilderTool, AlignmentIsAPowerOfTwoWrittenWhole)
{
    const std::string dir = qetest::scratchDir("bundle_builder_alignment");
    struct Case {
        const char* alignment;
        int status;
    };
    // 0x100000010 and 4294967312 are the same number, 2^32 + 16; cut to 32 bits it would pass as
    // 16. 131072 is a power of two but twice the limit, and the last value does not fit 64 bits.
    // 16x would pass if reading stopped at the first character that is no digit.
    const Case cases[] = {{"16", 0},   {"0x10", 0},  {"65536", 0}, {"0x100000010", 1}, {"4294967312", 1},
                          {"abc", 1},  {"16x", 1},   {"-16", 1},   {"0", 1},           {"3", 1},
                          {"131072", 1}, {"+16", 1}, {"99999999999999999999999", 1}};
    for (const Case& c : cases) {
        std::string out;
        const std::string status = build(dir,
                                         std::string("<bundle name=\"b\"><asset name=\"iaid://p\" type=\"GVDB\" section=\"syst\" "
                                                     "alignment=\"") +
                                             c.alignment + "\"/></bundle>",
                                         &out);
        EXPECT_EQ(status, std::to_string(c.status)) << c.alignment << ": " << out;
        if (c.status != 0) {
            // All the refusals share one message, whether the text is no number, too large or no
            // power of two.
            EXPECT_NE(out.find("is not a power of two up to 65536"), std::string::npos) << c.alignment << ": " << out;
        }
    }
}

// With the bundles root equal to the data root, a rebuild replaces the bundle's own section files
// and leaves every other file of its folder alone.
TEST(BundleBuilderTool, ARebuildRemovesOnlyItsOwnSectionFiles)
{
    // The bundle is named values, like the folder its data comes from, so the tool's output and
    // its own input share one folder.
    const std::string dir = qetest::scratchDir("bundle_builder_rebuild");
    std::filesystem::create_directories(dir + "/data/values/deeper");
    std::ofstream(dir + "/data/values/used.bin") << "used";
    std::ofstream(dir + "/data/values/unused.xml") << "keep";
    // This file has the extension of a section file but lies one folder deeper, so it would be
    // lost if old sections were cleared through the subfolders as well.
    std::ofstream(dir + "/data/values/deeper/keep.bundle") << "keep";
    const std::string both = "<bundle name=\"values\"><asset name=\"iaid://a\" type=\"GVDB\" section=\"syst\" "
                             "data=\"values/used.bin\"/><asset name=\"iaid://b\" type=\"GVDB\" section=\"vram\" "
                             "data=\"values/used.bin\"/></bundle>";
    const std::string one = "<bundle name=\"values\"><asset name=\"iaid://a\" type=\"GVDB\" section=\"syst\" "
                            "data=\"values/used.bin\"/></bundle>";
    // The order matters: the first build writes syst.bundle and vram.bundle, and the second, which
    // no longer has a vram asset, must take the old vram.bundle away.
    for (const std::string& source : {both, one}) {
        std::ofstream(dir + "/source.xml") << source;
        std::string out;
        ASSERT_EQ(qetest::runCommand(qetest::toolPath("bundle_builder") + " " + dir + "/source.xml " + dir + "/data " + dir +
                                         "/data 2>&1",
                                     &out),
                  0)
            << out;
    }
    // used.bin is read by both builds. Clearing the folder before the second one would destroy the
    // data it needs.
    EXPECT_EQ(qetest::readFile(dir + "/data/values/used.bin"), "used");
    EXPECT_EQ(qetest::readFile(dir + "/data/values/unused.xml"), "keep");
    EXPECT_EQ(qetest::readFile(dir + "/data/values/deeper/keep.bundle"), "keep");
    EXPECT_TRUE(std::filesystem::exists(dir + "/data/values/syst.bundle"));
    EXPECT_FALSE(std::filesystem::exists(dir + "/data/values/vram.bundle")) << "the old section is gone";
}

// A bundle folder that is a link would put the bundle wherever the link points.
TEST(BundleBuilderTool, ALinkedBundleFolderIsRefused)
{
    const std::string dir = qetest::scratchDir("bundle_builder_link");
    std::filesystem::create_directories(dir + "/out/bundles");
    std::filesystem::create_directories(dir + "/elsewhere");
    std::ofstream(dir + "/elsewhere/_toc.bundle") << "keep";
    // The link stands exactly where bundle b would be written, and its target already holds a
    // _toc.bundle that writing through the link would replace.
    std::filesystem::create_directory_symlink(dir + "/elsewhere", dir + "/out/bundles/b");
    std::string out;
    EXPECT_EQ(build(dir, "<bundle name=\"b\"><asset name=\"iaid://p\" type=\"GVDB\" section=\"syst\"/></bundle>", &out), "1")
        << out;
    EXPECT_EQ(qetest::readFile(dir + "/elsewhere/_toc.bundle"), "keep");
}

// A chain of 20,000 dependencies is ordered without recursion; a cycle is reported by name.
TEST(BundleBuilderTool, DeepChainsAreOrderedAndCyclesNamed)
{
    const std::string dir = qetest::scratchDir("bundle_builder_deep");
    const int depth = 20000;
    std::string source = "<bundle name=\"deep\">";
    // Each asset depends on the one after it, so the order in the source is the exact reverse of
    // the order the tool has to print.
    for (int i = 0; i < depth; ++i) {
        source += "<asset name=\"iaid://a" + std::to_string(i) + "\" type=\"GVDB\" section=\"syst\">";
        // The last asset gets no dependency. Without this test it would name an asset that does
        // not exist.
        if (i + 1 < depth)
            source += "<dependency name=\"iaid://a" + std::to_string(i + 1) + "\"/>";
        source += "</asset>";
    }
    source += "</bundle>";
    std::ofstream(dir + "/source.xml") << source;
    std::string out;
    // With --order the tool prints the asset names one to a line, dependencies first. The lines
    // below take that output apart, so a failed run has to stop the test here.
    ASSERT_EQ(qetest::runCommand(qetest::toolPath("bundle_builder") + " --order " + dir + "/source.xml " + dir + " " + dir +
                                     "/bundles 2>&1",
                                 &out),
              0);
    // The last of the chain comes first, the head last.
    EXPECT_EQ(out.substr(0, out.find('\n')), "iaid://a" + std::to_string(depth - 1));
    // The output ends in a newline at size - 1. Searching backwards from size - 2 skips it and
    // finds the newline before the last line, so the substring is that whole line with its ending.
    EXPECT_EQ(out.substr(out.rfind('\n', out.size() - 2) + 1), "iaid://a0\n");

    // x leads into the cycle but is not part of it: y needs z and z needs y. The message must
    // start at y and leave x out.
    const std::string cycle = "<bundle name=\"c\">"
                              "<asset name=\"iaid://x\" type=\"GVDB\" section=\"syst\"><dependency name=\"iaid://y\"/></asset>"
                              "<asset name=\"iaid://y\" type=\"GVDB\" section=\"syst\"><dependency name=\"iaid://z\"/></asset>"
                              "<asset name=\"iaid://z\" type=\"GVDB\" section=\"syst\"><dependency name=\"iaid://y\"/></asset>"
                              "</bundle>";
    EXPECT_EQ(build(dir, cycle, &out), "1");
    EXPECT_NE(out.find("dependency cycle: iaid://y -> iaid://z -> iaid://y"), std::string::npos) << out;
}
