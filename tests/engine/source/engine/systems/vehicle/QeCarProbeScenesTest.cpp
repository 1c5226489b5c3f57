// car_probe's driving scenes with the box car, run as the program: every value finite, the same
// CSV with one and four workers, each scene's figure (0-100 km/h and the top speed, the braking
// distance, the circle's radius, grass against asphalt, the hold on the slope), and every
// quarter second matching the reviewed golden tests/car_probe/golden/<scene>.csv within a
// tolerance.
// QE_CAR_PROBE_WRITE_GOLDENS=1 writes the goldens instead (review them before committing).
#include "support/QeTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#if defined(QE_CAR_PROBE)

namespace {

constexpr double kSeconds = 11.0;  // the scenes start at 1 s: ten seconds of each
constexpr double kFrom = 1.0;
constexpr int kGoldenEvery = 15;   // frames: a golden row each quarter second
constexpr double kAbsolute = 2e-3; // the tolerance: absolute plus relative to the golden value
constexpr double kRelative = 2e-3;

struct Csv {
    std::vector<std::string> columns;
    std::vector<std::vector<std::string>> rows;

    size_t column(const char* name) const
    {
        for (size_t c = 0; c < columns.size(); ++c)
            if (columns[c] == name)
                return c;
        ADD_FAILURE() << "no column " << name;
        return 0;
    }
    double value(size_t row, const char* name) const { return std::atof(rows[row][column(name)].c_str()); }
};

std::vector<std::string> split(const std::string& line)
{
    std::vector<std::string> fields;
    std::stringstream in(line);
    for (std::string field; std::getline(in, field, ',');)
        fields.push_back(field);
    return fields;
}

Csv parse(const std::string& text)
{
    Csv csv;
    std::stringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (csv.columns.empty())
            csv.columns = split(line);
        else
            csv.rows.push_back(split(line));
    }
    return csv;
}

std::string runProbe(const std::string& scene, int workers, double seconds = kSeconds)
{
    const std::string command = std::string(QE_CAR_PROBE) + " boxcar " + scene + " --seconds " +
                                std::to_string(seconds) + " --workers " + std::to_string(workers) + " --data " +
                                qetest::binaryDir() + "/data 2>/dev/null";
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            out.append(buffer, n);
        EXPECT_EQ(pclose(pipe), 0) << command;
    } else {
        ADD_FAILURE() << "cannot run " << command;
    }
    return out;
}

std::string goldenPath(const std::string& scene)
{
    return qetest::sourcePath(("tests/car_probe/golden/" + scene + ".csv").c_str());
}

// The head and every kGoldenEvery-th row.
std::string goldenRows(const std::string& text)
{
    std::stringstream in(text), out;
    std::string line;
    for (int n = 0; std::getline(in, line); ++n)
        if (n == 0 || n % kGoldenEvery == 0)
            out << line << "\n";
    return out.str();
}

bool isNumber(const std::string& field, double* value)
{
    char* end = nullptr;
    *value = std::strtod(field.c_str(), &end);
    return !field.empty() && end != nullptr && *end == '\0';
}

void expectMatchesGolden(const std::string& scene, const std::string& output)
{
    const std::string rows = goldenRows(output);
    if (std::getenv("QE_CAR_PROBE_WRITE_GOLDENS") != nullptr) {
        std::ofstream(goldenPath(scene), std::ios::binary) << rows;
        return;
    }
    std::ifstream in(goldenPath(scene), std::ios::binary);
    ASSERT_TRUE(in.good()) << goldenPath(scene);
    const std::string golden((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const Csv want = parse(golden), got = parse(rows);
    ASSERT_EQ(got.columns, want.columns) << scene;
    ASSERT_EQ(got.rows.size(), want.rows.size()) << scene;
    int reported = 0;
    for (size_t r = 0; r < want.rows.size() && reported < 5; ++r) {
        ASSERT_EQ(got.rows[r].size(), want.rows[r].size()) << scene << " row " << r;
        for (size_t c = 0; c < want.rows[r].size(); ++c) {
            double expected = 0.0, actual = 0.0;
            const bool number = isNumber(want.rows[r][c], &expected);
            const bool same = number ? isNumber(got.rows[r][c], &actual) &&
                                           std::fabs(actual - expected) <= kAbsolute + kRelative * std::fabs(expected)
                                     : got.rows[r][c] == want.rows[r][c];
            if (!same && reported++ < 5)
                ADD_FAILURE() << scene << " at " << want.rows[r][0] << " s, " << want.columns[c] << ": "
                              << got.rows[r][c] << " against the golden " << want.rows[r][c];
        }
    }
}

// The scene's CSV, checked finite, alike with one and four workers and against its golden.
Csv runScene(const std::string& scene)
{
    const std::string one = runProbe(scene, 1);
    const std::string four = runProbe(scene, 4);
    EXPECT_EQ(one, four) << scene << ": the workers changed the run";
    EXPECT_EQ(one.find("nan"), std::string::npos) << scene;
    EXPECT_EQ(one.find("inf"), std::string::npos) << scene;
    expectMatchesGolden(scene, one);
    Csv csv = parse(one);
    EXPECT_EQ(csv.rows.size(), size_t(kSeconds * 60.0 + 0.5)) << scene;
    return csv;
}

size_t rowAt(const Csv& csv, double time)
{
    const size_t row = size_t(time * 60.0 + 0.5) - 1;
    return row < csv.rows.size() ? row : csv.rows.size() - 1;
}

} // namespace

TEST(CarProbeScenes, TheBoxCarsFiguresHoldAndMatchTheReviewedGoldens)
{
    const Csv accel = runScene("accel");
    const Csv brake = runScene("brake");
    const Csv circle = runScene("circle");
    const Csv grass = runScene("grass");
    const Csv hold = runScene("hold");
    ASSERT_FALSE(accel.rows.empty() || brake.rows.empty() || circle.rows.empty() || grass.rows.empty() ||
                 hold.rows.empty());

    // Full throttle: 100 km/h within 4 to 8 s, the gears up one at a time.
    double hundred = -1.0;
    int gear = 0;
    for (size_t r = 0; r < accel.rows.size(); ++r) {
        if (hundred < 0.0 && accel.value(r, "vz") >= 100.0 / 3.6)
            hundred = accel.value(r, "time") - kFrom;
        const int next = int(accel.value(r, "gear"));
        EXPECT_TRUE(next == gear || next == gear + 1) << "gear " << gear << " to " << next;
        gear = next;
    }
    EXPECT_GE(hundred, 4.0);
    EXPECT_LE(hundred, 8.0);
    // The top speed (180 to 260 km/h), reached within a minute and a half on the rig's long road.
    const Csv minute = parse(runProbe("accel", 1, 90.0));
    double top = 0.0;
    for (size_t r = 0; r < minute.rows.size(); ++r)
        top = std::fmax(top, minute.value(r, "vz") * 3.6);
    EXPECT_GE(top, 180.0);
    EXPECT_LE(top, 260.0);

    // Full braking from 100 km/h stops within 30 to 60 m of where it began, and stays stopped.
    const size_t launch = rowAt(brake, kFrom);
    double stop = -1.0;
    for (size_t r = launch + 1; r < brake.rows.size() && stop < 0.0; ++r)
        if (std::fabs(brake.value(r, "vz")) < 0.01)
            stop = brake.value(r, "z") - brake.value(launch, "z");
    EXPECT_GE(stop, 30.0);
    EXPECT_LE(stop, 60.0);
    EXPECT_NEAR(brake.value(brake.rows.size() - 1, "vz"), 0.0, 0.01);

    // The 60 km/h circle: its radius (speed over yaw rate) within 10 % of its mean from half a
    // second after the turn-in to the end.
    std::vector<double> radii;
    for (size_t r = rowAt(circle, kFrom + 0.5); r < circle.rows.size(); ++r) {
        const double vx = circle.value(r, "vx"), vz = circle.value(r, "vz");
        radii.push_back(std::sqrt(vx * vx + vz * vz) / std::fabs(circle.value(r, "wy")));
    }
    double mean = 0.0;
    for (double radius : radii)
        mean += radius / double(radii.size());
    for (double radius : radii)
        EXPECT_NEAR(radius, mean, 0.1 * mean);

    // Grass: slower than asphalt at every second of the drive.
    for (double t = kFrom + 1.0; t <= kSeconds; t += 1.0)
        EXPECT_LT(grass.value(rowAt(grass, t), "vz"), accel.value(rowAt(accel, t), "vz")) << t << " s";
    EXPECT_EQ(grass.rows.back()[grass.column("surface")], "grass");

    // The brake holds the car on the slope: it moves less than 5 cm in the ten seconds.
    const size_t settled = rowAt(hold, kFrom), last = hold.rows.size() - 1;
    const double dx = hold.value(last, "x") - hold.value(settled, "x");
    const double dy = hold.value(last, "y") - hold.value(settled, "y");
    const double dz = hold.value(last, "z") - hold.value(settled, "z");
    EXPECT_LT(std::sqrt(dx * dx + dy * dy + dz * dz), 0.05);
}

#endif
