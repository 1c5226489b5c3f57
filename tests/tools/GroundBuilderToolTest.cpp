// ground_builder: the sample sources build into tile blocks of both kinds listed in their tile
// files, decode back to text, and a refused source writes nothing.
#include "support/QeTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>

namespace {

// Runs the tool through a shell, which splits the arguments at spaces, so a path containing one
// would arrive as two. Error output is merged into `out`, letting the tests match refusal messages
// there; the return value is compared with the expected exit code.
int run(const std::string& arguments, std::string* out)
{
    return qetest::runCommand(qetest::toolPath("ground_builder") + " " + arguments + " 2>&1", out);
}

} // namespace

TEST(GroundBuilderTool, SampleSourcesBuildAndDecode)
{
    const std::string dir = qetest::scratchDir("ground_builder_samples");
    for (const char* name : {"sine_hills", "track_piece"}) {
        const std::string source = qetest::sourcePath((std::string("data/physics/ground/") + name + ".txt").c_str());
        for (const char* mode : {"quadtree", "kdtree"}) {
            std::string out;
            const std::string prefix = dir + "/" + name + "_" + mode;
            ASSERT_EQ(run(std::string(mode) + " " + source + " " + prefix, &out), 0) << out;
            // The list holds one file name per line, relative to the folder it lies in, so the
            // decode below joins each name to `dir` and not to `prefix`.
            std::istringstream tiles(qetest::readFile(prefix + ".tiles"));
            std::string tile;
            int count = 0;
            while (std::getline(tiles, tile)) {
                ++count;
                ASSERT_EQ(run("decode " + dir + "/" + tile, &out), 0) << out;
                // Searching backwards from position 0 can match only at the very start, so this is
                // a prefix test: the same words further on give npos, not 0.
                EXPECT_EQ(out.rfind(std::string(mode) + " extent ", 0), 0u) << out.substr(0, 80);
                // Kd tiles name the materials their triangles use.
                EXPECT_NE(out.find(std::string(mode) == "quadtree" ? "\nmaterials RMBL TRAK\n" : "\nmaterials "),
                          std::string::npos);
                EXPECT_NE(out.find("\ntriangle "), std::string::npos);
            }
            // Also guards the loop above: an empty or unreadable list would decode nothing and
            // otherwise pass.
            EXPECT_GT(count, 1) << name << " is cut into tiles";
        }
    }
}

TEST(GroundBuilderTool, RefusedSourcesWriteNothing)
{
    const std::string dir = qetest::scratchDir("ground_builder_refused");
    // The folder must start empty for the check below to mean anything; the source text is kept
    // beside it, not in it.
    std::filesystem::remove_all(dir + "/out");
    std::filesystem::create_directories(dir + "/out");
    // One vertex makes 0 the sole valid index, so corners 1 and 2 of the triangle are out of
    // range.
    qetest::writeFile(dir + "/bad.txt", std::string("materials TRAK\nvertex 0 0 0\ntriangle 0 1 2 0 0\n"));
    std::string out;
    EXPECT_EQ(run("quadtree " + dir + "/bad.txt " + dir + "/out/bad", &out), 1);
    EXPECT_NE(out.find("out of range"), std::string::npos) << out;
    EXPECT_TRUE(std::filesystem::is_empty(dir + "/out"));
    EXPECT_EQ(run("decode " + dir + "/bad.txt", &out), 1) << "text is no block";
    EXPECT_EQ(run("", &out), 2);
}

// Sizes that would overflow a float-to-int conversion or walk billions of tiles are refused with
// one line, in every build mode, before anything is written.
TEST(GroundBuilderTool, OutOfScaleSourcesAreRefused)
{
    const std::string dir = qetest::scratchDir("ground_builder_scale");
    const std::string triangle = "materials TRAK\nvertex 0 0 0\nvertex 10 0 0\nvertex 0 0 10\ntriangle 0 1 2 0 0\n";
    struct Case {
        std::string source;
        const char* message;
    };
    // The shared triangle spans 10 units in X and Z, so tiles of 0.001 mean about 10,000 a side,
    // 100 million in all, and 1e-30 gives a count no int32 holds. In the last case each height
    // fits a float, but their difference, 6e38, does not.
    const Case cases[] = {
        {"tile 1e-30\n" + triangle, "tiles a side"},
        {"tile 0.001\n" + triangle, "tiles a side"},
        {"materials TRAK\nheightfield 2 2 1 0 0\n0 1e38\n0 0\n", "of the origin"},
        {"materials TRAK\nheightfield 2 2 1e30 0 0\n0 0\n0 0\n", "of the origin"},
        {"materials TRAK\nheightfield 2 2 1 -1e30 0\n0 0\n0 0\n", "of the origin"},
        {"materials TRAK\nvertex 1e30 0 0\nvertex -1e30 0 0\nvertex 0 0 1e30\ntriangle 0 1 2 0 0\n", "of the origin"},
        {"materials TRAK\nvertex 0 3e38 0\nvertex 1 -3e38 0\nvertex 0 0 1\ntriangle 0 1 2 0 0\n", "of the origin"},
    };
    for (const Case& c : cases) {
        qetest::writeFile(dir + "/big.txt", c.source);
        for (const char* mode : {"quadtree ", "kdtree ", "terrain bigf "}) {
            // Emptied for each mode, so a file left by one build cannot fail the next mode's
            // check.
            std::filesystem::remove_all(dir + "/out");
            std::filesystem::create_directories(dir + "/out");
            std::string out;
            EXPECT_EQ(run(mode + dir + "/big.txt " + dir + "/out/big", &out), 1) << mode << c.source;
            EXPECT_NE(out.find(c.message), std::string::npos) << mode << c.source << " -> " << out;
            EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
            EXPECT_TRUE(std::filesystem::is_empty(dir + "/out")) << mode << c.source;
        }
    }
    // The largest tile count allowed still builds.
    qetest::writeFile(dir + "/edge.txt", "tile 1\n" + triangle);
    std::string out;
    // The output folder still exists here because the loop's last pass recreated it.
    EXPECT_EQ(run("kdtree " + dir + "/edge.txt " + dir + "/out/edge", &out), 0) << out;
}
