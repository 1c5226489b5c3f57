// hull_builder: point sets that would overflow the stored floats or make the incremental hull's
// work grow with points times faces are refused with a reason, and the tool writes nothing.
#include "builder/HullBuilder.h"
#include "support/QeTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

namespace {

// `count` points spread over a unit sphere (a golden-angle spiral): every one is a hull vertex.
std::string spherePoints(uint32_t count)
{
    std::string text;
    for (uint32_t i = 0; i < count; ++i) {
        // The half step keeps y strictly between -1 and 1, so r is never zero and no two points
        // share a pole. With count 4, y runs 0.75, 0.25, -0.25, -0.75.
        const double y = 1.0 - 2.0 * (i + 0.5) / count, r = std::sqrt(1.0 - y * y), a = 2.399963229728653 * i;
        text += std::to_string(r * std::cos(a)) + " " + std::to_string(y) + " " + std::to_string(r * std::sin(a)) + "\n";
    }
    return text;
}

const char* const kCube = "0 0 0\n1 0 0\n0 1 0\n1 1 0\n0 0 1\n1 0 1\n0 1 1\n1 1 1\n";

} // namespace

TEST(HullBuilderTool, OutOfBoundPointSetsAreRefused)
{
    struct Case {
        const char* name;
        std::string text;
        const char* reason;
    };
    const Case cases[] = {
        {"a point at 1e38", std::string(kCube) + "1e38 0 0\n", "line 9: coordinates must lie within"},
        {"a point at -1e30", std::string(kCube) + "0 -1e30 0\n", "coordinates must lie within"},
        {"too many points", [] {
             std::string text;
             // The <= writes one point more than the limit. All of them coincide, yet the count
             // has to be the reason given. The expected message spells the limit out, so changing
             // the constant means changing that text too.
             for (uint32_t i = 0; i <= qetool::HULL_MAX_POINTS; ++i)
                 text += "0.5 0.5 0.5\n";
             return text;
         }(),
         "more than 65536 points"},
        {"too many hull vertices", spherePoints(qetool::HULL_MAX_VERTICES + 50), "more than 1024 vertices"},
        {"flat", "0 0 0\n1 0 0\n0 1 0\n1 1 0\n", "one plane"},
    };
    for (const Case& c : cases) {
        std::vector<double> points;
        qetool::HullMesh mesh;
        std::string error;
        // Either stage may refuse. The && skips the build when parsing fails, so error still holds
        // the parser's reason when it is searched below.
        EXPECT_FALSE(qetool::parseHullPoints(c.text, &points, &error) && qetool::buildConvexHull(points, &mesh, &error))
            << c.name;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.name << ": " << error;
    }
    const std::string dir = qetest::scratchDir("hull_builder_refused");
    qetest::writeFile(dir + "/big.txt", std::string(kCube) + "1e38 0 0\n");
    std::string out;
    // The shell redirection folds stderr into out, so the message is found whichever stream
    // carries it.
    EXPECT_EQ(qetest::runCommand(qetest::toolPath("hull_builder") + " " + dir + "/big.txt " + dir + "/big.hull 2>&1", &out), 1);
    EXPECT_NE(out.find("hull_builder: "), std::string::npos) << out;
    EXPECT_FALSE(std::filesystem::exists(dir + "/big.hull"));
}

TEST(HullBuilderTool, HullsUpToTheBoundsBuild)
{
    std::vector<double> points;
    qetool::HullMesh mesh;
    std::string error;
    ASSERT_TRUE(qetool::parseHullPoints(spherePoints(qetool::HULL_MAX_VERTICES), &points, &error)) << error;
    ASSERT_TRUE(qetool::buildConvexHull(points, &mesh, &error)) << error;
    // vertices is a flat array with three numbers a vertex. Equality with the limit shows that no
    // sphere point was dropped or merged.
    EXPECT_EQ(mesh.vertices.size() / 3, qetool::HULL_MAX_VERTICES);
    // Alternate corners of a cube form a tetrahedron, the smallest solid hull, with every
    // coordinate at magnitude 100000, which must still be accepted.
    const std::string corner = "100000 100000 100000\n-100000 -100000 100000\n-100000 100000 -100000\n100000 -100000 -100000\n";
    ASSERT_TRUE(qetool::parseHullPoints(corner, &points, &error)) << error;
    EXPECT_TRUE(qetool::buildConvexHull(points, &mesh, &error)) << error;
}
