// body_builder: the scene sources build, and malformed sources (bad kinds, numbers, ranges, files
// outside the data root) are refused with a reason and write nothing; the terrain step of
// ground_builder writes both containers.
#include "builder/BodyBuilder.h"
#include "support/QeTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

// Drives body_builder and ground_builder through their command lines and the body source parser
// through direct calls. The first helper hands back a tool's exit status together with its output;
// the second wraps one shape in a small complete source, so a case spells out only the part under
// test. The accepting test looks at the files the tools leave in a scratch folder. The refusing
// test passes its whole table to parseBodySource in process, then sends one of the same sources
// through the tool to check the exit status and the absent output file.
int run(const char* tool, const std::string& arguments, std::string* out)
{
    // The redirect folds stderr into the captured text, so a refusal's reason can be searched for
    // in out.
    return qetest::runCommand(qetest::toolPath(tool) + " " + arguments + " 2>&1", out);
}

// bodyAttributes lands right behind the name, so it must bring its own leading space: "
// fixed=\"2\"" gives a body tag with both attributes. An empty shape leaves a body without shapes.
std::string body(const std::string& shape, const std::string& bodyAttributes = "")
{
    return "<bodies><set name=\"s\"><body name=\"b\"" + bodyAttributes + ">" + shape + "</body></set></bodies>";
}

} // namespace

TEST(BodyBuilderTool, TheSceneSourcesBuild)
{
    const std::string dir = qetest::scratchDir("body_builder_scenes");
    for (const char* name : {"box_stack", "ramp", "car"}) {
        std::string out;
        const std::string source = qetest::sourcePath((std::string("data/physics/scenes/") + name + ".xml").c_str());
        // The arguments are the source, the data root and the target, in that order. This must be
        // an ASSERT, because file_size below throws when the file was not written.
        ASSERT_EQ(run("body_builder", source + " " + qetest::sourcePath("data") + " " + dir + "/" + name + ".pyrb", &out), 0)
            << out;
        EXPECT_GT(std::filesystem::file_size(dir + "/" + name + ".pyrb"), 100u) << name;
    }
    for (const char* format : {"bigf", "jpak"}) {
        std::string out;
        const std::string target = dir + "/hills." + format;
        ASSERT_EQ(run("ground_builder", std::string("terrain ") + format + " " +
                                            qetest::sourcePath("data/physics/ground/sine_hills.txt") + " " + target,
                      &out),
                  0)
            << out;
        // format is a plain pointer, so one side is made a std::string to compare the text and not
        // the addresses.
        EXPECT_EQ(qetest::readFile(target).substr(0, 4), format == std::string("bigf") ? "BIGF" : "JPAK");
    }
}

TEST(BodyBuilderTool, MalformedSourcesAreRefused)
{
    struct Case {
        std::string source;
        const char* reason; // part of the message
    };
    // The upper ends of the ranges are tested as well: 1e38 and 3e38 both fit a float, yet are
    // refused with the message that zero gets. A capsule's halfLength may be 0, where a cylinder's
    // may not. The first mesh has six numbers, so two vertices, and its triangle asks for index 2;
    // the second has five numbers, which make no whole vertex.
    const Case cases[] = {
        {"<bodies><set><body>", "does not parse"},
        {"<things/>", "root is not <bodies>"},
        {"<bodies><group/></bodies>", "is not a set"},
        {body("<joint/>"), "is not a shape"},
        {body("<shape kind=\"torus\"/>"), "shape kind \"torus\""},
        {body("<shape kind=\"box\" halfExtents=\"1 2\"/>"), "halfExtents"},
        {body("<shape kind=\"sphere\" radius=\"big\"/>"), "\"radius\""},
        {body("<shape kind=\"capsule\" radius=\"1\"/>"), "\"halfLength\""},
        {body("<shape kind=\"sphere\" radius=\"-1\"/>"), "\"radius\" must be above 0"},
        {body("<shape kind=\"sphere\" radius=\"0\"/>"), "\"radius\" must be above 0"},
        {body("<shape kind=\"sphere\" radius=\"1e38\"/>"), "\"radius\" must be above 0"},
        {body("<shape kind=\"capsule\" radius=\"1\" halfLength=\"-0.5\"/>"), "\"halfLength\" must be from 0"},
        {body("<shape kind=\"cylinder\" radius=\"1\" halfLength=\"0\"/>"), "\"halfLength\" must be above 0"},
        {body("<shape kind=\"cone\" radius=\"-2\" halfLength=\"1\"/>"), "\"radius\" must be above 0"},
        {body("<shape kind=\"box\" halfExtents=\"0 0 0\"/>"), "\"halfExtents\" must each be above 0"},
        {body("<shape kind=\"box\" halfExtents=\"1 -1 1\"/>"), "\"halfExtents\" must each be above 0"},
        {body("<shape kind=\"box\" halfExtents=\"1 1 3e38\"/>"), "\"halfExtents\" must each be above 0"},
        {body("<shape kind=\"sphere\" radius=\"1\" group=\"64\"/>"), "\"group\""},
        {body("<shape kind=\"sphere\" radius=\"1\" material=\"ROAD!\"/>"), "not four characters"},
        {body("<shape kind=\"sphere\" radius=\"1\" mass=\"-1\"/>"), "\"mass\""},
        {body("<shape kind=\"sphere\" radius=\"1\" matrix=\"1 0 0\"/>"), "\"matrix\""},
        {body("<shape kind=\"mesh\" vertices=\"0 0 0 1 0 0\" triangles=\"0 1 2\"/>"), "names no vertex"},
        {body("<shape kind=\"mesh\" vertices=\"0 0 0 1 0\" triangles=\"0 0 0\"/>"), "\"vertices\""},
        {body("<shape kind=\"convex\" hull=\"../../etc/passwd\"/>"), "under the data root"},
        {body("<shape kind=\"convex\" hull=\"/etc/passwd\"/>"), "under the data root"},
        {body("<shape kind=\"large\" ground=\"physics/ground/none.txt\"/>"), "cannot read"},
        {body("<shape kind=\"convex\" hull=\"physics/ground/sine_hills.txt\"/>"), "sine_hills.txt"},
        {body("", " fixed=\"2\""), "\"fixed\""},
        {"<bodies><set><body/><joint first=\"1\"/></set></bodies>", "\"first\""},
        {"<bodies><set><body/><joint second=\"-2\"/></set></bodies>", "\"second\""},
    };
    for (const Case& c : cases) {
        qetool::BodySource out;
        std::string error;
        EXPECT_FALSE(qetool::parseBodySource(c.source, qetest::sourcePath("data"), &out, &error)) << c.source;
        // Only a fragment is searched for, so the wording around it can change; the fragment still
        // ties the refusal to the intended fault and not to another one in the same source.
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.source << ": " << error;
    }
    // The tool writes nothing for a refused source.
    const std::string dir = qetest::scratchDir("body_builder_refused");
    // Index 4 is the torus case, which the check for "torus" below relies on. A case added before
    // it shifts the index.
    qetest::writeFile(dir + "/bad.xml", cases[4].source);
    std::string out;
    EXPECT_EQ(run("body_builder", dir + "/bad.xml " + qetest::sourcePath("data") + " " + dir + "/bad.pyrb", &out), 1);
    EXPECT_NE(out.find("torus"), std::string::npos) << out;
    EXPECT_FALSE(std::filesystem::exists(dir + "/bad.pyrb"));
}
