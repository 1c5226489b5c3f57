// track_builder's test-track generator and build on tracks too small or too large: a main track
// must be from 1 to 8000 units long, so a generated or hand-made track outside that is refused
// with one line and a non-zero status, never built with "main length 0.000".
#include "support/QeTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

// Error output is merged into the captured text because the refusal messages are what the tests
// look for.
int runTrackBuilder(const std::string& arguments, std::string* out)
{
    return qetest::runCommand(qetest::toolPath("track_builder") + " " + arguments + " 2>&1", out);
}

// The size is spliced in as text, so a form such as 1e-30 reaches the tool's parser unchanged. It
// must carry no sign, since the third point puts a minus in front of it. The corners lie at (size,
// 0), (0, size) and (-size, 0) in x and z: for 50 the straight sides add up to about 241 units,
// for 0.0001 to about 0.0005.
std::string trianglePoints(const char* size)
{
    return std::string("<track name=\"tiny\" spacing=\"0\">\n  <main start=\"0\">\n") + "    <point x=\"" + size +
           "\" y=\"0\" z=\"0\" width=\"20\" height=\"10\" bank=\"0\"/>\n" + "    <point x=\"0\" y=\"0\" z=\"" + size +
           "\" width=\"20\" height=\"10\" bank=\"0\"/>\n" + "    <point x=\"-" + size +
           "\" y=\"0\" z=\"0\" width=\"20\" height=\"10\" bank=\"0\"/>\n  </main>\n</track>\n";
}

} // namespace

TEST(TrackBuilderTool, GeneratedLengthsOutsideTheTrackLimitsAreRefused)
{
    const std::string dir = qetest::scratchDir("track_builder_lengths");
    struct Case {
        const char* options;
        int status;
        const char* message;
    };
    // The accepted row has to stay last, because the build after the loop reads the file it leaves
    // behind. Its empty message is found in any output, so that row is really judged by its status
    // and its file.
    const Case cases[] = {
        {"--length 1e-30", 1, "--length wants a number from 1 to 8000, not 1e-30"},
        {"--length 0.5", 1, "--length wants a number from 1 to 8000"},
        {"--length 9000", 1, "--length wants a number from 1 to 8000"},
        {"--length nan", 1, "--length wants a number from 1 to 8000"},
        {"--length x", 1, "--length wants a number"},
        {"--volumes 2", 1, "--volumes wants a number from 3 to 4096"},
        {"--volumes 1e9", 1, "--volumes wants a number from 3 to 4096"},
        {"--length 10 --volumes 3", 0, ""},
    };
    for (const Case& c : cases) {
        // Without this, a file left by an earlier run could pass for output of a refused one.
        std::filesystem::remove(dir + "/t.xml");
        std::string out;
        EXPECT_EQ(runTrackBuilder(std::string("generate ") + c.options + " " + dir + "/t.xml", &out), c.status) << c.options;
        EXPECT_NE(out.find(c.message), std::string::npos) << c.options << ": " << out;
        EXPECT_EQ(std::filesystem::exists(dir + "/t.xml"), c.status == 0) << c.options;
    }
    // The t.xml built here is the one from the last case, generated with --length 10, so the
    // length asked for must come back from the build.
    std::string out;
    EXPECT_EQ(runTrackBuilder("build " + dir + "/t.xml", &out), 0) << out;
    EXPECT_NE(out.find("main length 10.0"), std::string::npos) << out;
}

TEST(TrackBuilderTool, AHandMadeTrackOfNoLengthIsRefused)
{
    const std::string dir = qetest::scratchDir("track_builder_tiny");
    struct Case {
        const char* size;
        int status;
    };
    const Case cases[] = {{"1e-30", 1}, {"0.0001", 1}, {"50", 0}};
    for (const Case& c : cases) {
        qetest::writeFile(dir + "/tiny.xml", trianglePoints(c.size));
        std::string out;
        EXPECT_EQ(runTrackBuilder("build " + dir + "/tiny.xml", &out), c.status) << c.size << ": " << out;
        // A refused track must say so and must not report a length at all, not even one of zero.
        if (c.status != 0) {
            EXPECT_EQ(out.find("main length"), std::string::npos) << out;
            EXPECT_NE(out.find("cannot build"), std::string::npos) << out;
        }
    }
}
