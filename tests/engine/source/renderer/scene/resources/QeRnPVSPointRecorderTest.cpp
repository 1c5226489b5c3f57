// The PVS point recorder: which camera positions reach the file, the lines it writes, a full
// list and a file that cannot be opened.
#include "renderer/scene/resources/QeRnPVSPointRecorder.h"

#include "support/QeTestPool.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

using namespace qevo;

namespace {

// Gives each test an empty file of its own and removes it afterwards.
class PVSPointRecorderTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The process id and test name keep runs in parallel from writing to the same file.
        path = testing::TempDir() + "pvs_recorder_" + std::to_string(getpid()) + "_" +
               testing::UnitTest::GetInstance()->current_test_info()->name() + ".xml";
        FILE* file = fopen(path.c_str(), "wb"); // the renderer creates it empty
        ASSERT_NE(file, nullptr);
        fclose(file);
    }
    void TearDown() override { remove(path.c_str()); }
    // Opens the file afresh on every call while the recorder is still alive, so a line counts only
    // if record() has got it to the file by the time it returns.
    std::string contents() const
    {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    qetest::QeTestPool pool;
    std::string path;
};

} // namespace

// A position is written only when it is more than 2.0 from every point already written. A skipped
// position still returns QE_OK, so the file's contents are what tell the two apart.
TEST_F(PVSPointRecorderTest, WritesAPositionOnlyAwayFromEveryWrittenPoint)
{
    const std::string first = "<Pos x=\"10.000000\" y=\"1.000000\" z=\"-4.000000\" />\n";
    const std::string second = "<Pos x=\"13.000000\" y=\"1.000000\" z=\"-4.000000\" />\n";
    // The steps run in order on one recorder. At x = 12 nothing is stored, so x = 13 is measured
    // from 10 and not from 12. The step back to x = 9 is 4.0 from the last point but 1.0 from the
    // first, which shows that the whole list is compared.
    const struct {
        const char* what;
        float p[3];
        std::string file; // after the call
    } steps[] = {
        {"the first position", {10, 1, -4}, first},
        {"the camera stays still", {10, 1, -4}, first},
        {"again", {10, 1, -4}, first},
        {"moved by 1.5", {11.5f, 1, -4}, first},
        {"moved by 2.0 exactly: not more than 2.0", {12, 1, -4}, first},
        {"moved by 3.0", {13, 1, -4}, first + second},
        {"back within 2.0 of the first point", {9, 1, -4}, first + second},
        {"within 2.0 of the first point in y", {10, 2.9f, -4}, first + second},
    };
    QeRnPVSPointRecorder recorder(pool, path.c_str());
    EXPECT_FALSE(recorder.hasWritten());
    for (const auto& s : steps) {
        EXPECT_EQ(recorder.record(s.p), QE_OK) << s.what;
        EXPECT_EQ(contents(), s.file) << s.what;
    }
    ASSERT_EQ(recorder.pointCount(), 2u);
    EXPECT_EQ(recorder.pointAt(0).x, 10.0f);
    EXPECT_EQ(recorder.lastPoint().x, 13.0f);
    // The w of 1 is filled in by the recorder, as positions come in with three components.
    EXPECT_EQ(recorder.lastPoint().w, 1.0f);
}

TEST_F(PVSPointRecorderTest, AFullListOrAMissingFileWritesNothing)
{
    {
        // Room for one point. The second position is 10 away and would be written if the list had
        // space, so QE_ENOSPC comes from the limit alone.
        QeRnPVSPointRecorder recorder(pool, path.c_str(), 1);
        const float a[3] = {0, 0, 0}, b[3] = {10, 0, 0};
        EXPECT_EQ(recorder.record(a), QE_OK);
        EXPECT_EQ(recorder.record(b), QE_ENOSPC);
        EXPECT_EQ(recorder.pointCount(), 1u);
        EXPECT_EQ(contents(), "<Pos x=\"0.000000\" y=\"0.000000\" z=\"0.000000\" />\n");
    }
    // The braces end the recorder's life first, so its list must be back in the pool by now.
    EXPECT_EQ(pool.getLiveCount(), 0);

    const std::string missing = testing::TempDir() + "no_such_folder_for_pvs_points/points.xml";
    QeRnPVSPointRecorder lost(pool, missing.c_str());
    const float p[3] = {1, 2, 3};
    EXPECT_EQ(lost.record(p), QE_EIO);
    // The point is not kept when its line could not be written. If it were, the same position
    // would later be skipped as too near and never reach the file.
    EXPECT_EQ(lost.pointCount(), 0u) << "a later call tries again";
    EXPECT_FALSE(lost.hasWritten());

    const std::string longPath(700, 'a');
    // The path's length is reported by record(), as the constructor has no result to return.
    QeRnPVSPointRecorder tooLong(pool, longPath.c_str());
    EXPECT_EQ(tooLong.record(p), QE_ENAMETOOLONG);
}
