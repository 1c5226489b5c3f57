// The ghost store: what a lap records, how a played lap moves, lap comparison, and buffers from
// outside that are refused and leave the store as it was.
#include "gameplay/ghosts/GhostStore.h"

#include "base/core/maths/QeTransform.h"
#include "support/QeTestPool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

using namespace game;
using namespace qevo;

namespace {

// World matrix of a kart at the given place. Left at its default, the yaw is the same in every
// frame, so after the first sample a moving kart writes positions only.
QeMatrix4 placed(float x, float y, float z, float yaw = 0.0f)
{
    QeTransform transform;
    qeTransformFromYaw(&transform, yaw);
    transform.position = QeVector4{x, y, z, 1.0f};
    QeMatrix4 matrix;
    transform.toMatrix(&matrix);
    return matrix;
}

struct GhostStoreFixture : ::testing::Test {
    // A fatal failure here keeps the test body from running on a store that was not initialised.
    void SetUp() override { ASSERT_EQ(store.initialise(), QE_OK); }

    // Records a lap of `samples` frames 1/15 s apart along x (speed m/s), then completes it.
    void recordLap(uint32_t frames, float speed, float lapTime)
    {
        // Starting afresh lets one test record several laps in a row.
        store.restartRecording();
        for (uint32_t i = 0; i < frames; ++i) {
            const float t = float(i) / 15.0f;
            const QeMatrix4 m = placed(speed * t, 0.0f, 0.0f);
            store.record(t, &m, false);
        }
        const QeMatrix4 end = placed(speed * lapTime, 0.0f, 0.0f);
        // The closing record marks the buffer complete and stores the lap time in its header. It
        // has to come before completeLap, which offers the finished lap to the played and the
        // saved buffer.
        store.record(lapTime, &end, true);
        store.completeLap(lapTime, "me");
    }

    // Declared before the store that is built on it, so it is also destroyed after it.
    qetest::QeTestPool pool;
    GhostStore store{pool, nullptr, 0};
};

// A hand-made buffer of position samples (time, x), complete with `lapTime`.
std::vector<uint8_t> positionBuffer(const std::vector<std::pair<float, float>>& samples, float lapTime)
{
    // Always the full buffer size, however few samples it holds, because the check refuses any
    // other length the tests try, even one byte less.
    std::vector<uint8_t> buffer(kGhostBufferBytes, 0);
    uint32_t offset = kGhostHeaderBytes;
    for (const auto& [time, x] : samples) {
        // A position-only sample takes 20 bytes: the channel mask, the time, then x, y and z, each
        // four bytes wide.
        ghostStoreU32(&buffer[offset], 1u << kGhostChannelPosition);
        ghostStoreFloat(&buffer[offset + 4], time);
        ghostStoreFloat(&buffer[offset + 8], x);
        ghostStoreFloat(&buffer[offset + 12], 0.0f);
        ghostStoreFloat(&buffer[offset + 16], 0.0f);
        offset += 20;
    }
    GhostBufferHeader header;
    header.state = kGhostBufferComplete;
    header.time = lapTime;
    header.lapTimeMs = uint32_t(lapTime * 1000.0f);
    // The used size counts the header too, so three samples give kGhostHeaderBytes + 60. It is
    // known only after the loop, which is why the header is written last.
    header.usedBytes = offset;
    ghostWriteHeader(buffer.data(), header);
    return buffer;
}

// Reads the played lap through its index, so callers run rebuildPlayIndex first; until then a
// newly received lap does not show.
float playedX(GhostStore& store, float time)
{
    GhostPose pose;
    store.evaluatePose(time, &pose);
    return pose.position.x;
}

} // namespace

TEST_F(GhostStoreFixture, AStandingKartWritesOnlyItsFirstSample)
{
    const QeMatrix4 still = placed(3.0f, 1.0f, -2.0f, 0.5f);
    // Ten seconds at 60 Hz, far longer than any channel's interval, so only the lack of movement
    // can hold back further samples.
    for (uint32_t frame = 0; frame < 600; ++frame)
        store.record(float(frame) / 60.0f, &still, false);
    ASSERT_EQ(store.getRecordCount(), 1u);
    const uint8_t* buffer = store.getRecordBuffer();
    EXPECT_EQ(ghostLoadU32(buffer + kGhostHeaderBytes), 3u); // position and rotation
    // Eight bytes of mask and time, 12 of position and 4 of rotation: 24 for a sample with both
    // channels.
    EXPECT_EQ(ghostReadHeader(buffer).usedBytes, kGhostHeaderBytes + 8 + 12 + 4);
    EXPECT_EQ(ghostReadHeader(buffer).state, kGhostBufferRecording);
}

TEST_F(GhostStoreFixture, ChannelsKeepTheirOwnIntervals)
{
    // Moving and turning every frame at 50 Hz: a rotation at least 1/15 s after the last one
    // (every fourth frame, 0.08 s), a position at least 2/15 s after (every seventh, 0.14 s).
    for (uint32_t frame = 0; frame <= 100; ++frame) {
        const float t = float(frame) / 50.0f;
        const QeMatrix4 m = placed(10.0f * t, 0.0f, 0.0f, t);
        store.record(t, &m, false);
    }
    uint32_t positions = 0;
    uint32_t rotations = 0;
    for (uint32_t i = 0; i < store.getRecordCount(); ++i) {
        // A sample holds whichever channels were due, so the masks are counted rather than the
        // samples. Frame 28, for instance, is a multiple of both 4 and 7 and carries both bits.
        const uint32_t mask = ghostLoadU32(store.getRecordBuffer() + store.getRecordSampleOffset(i));
        positions += mask & 1u;
        rotations += (mask >> 1) & 1u;
    }
    EXPECT_EQ(positions, 15u); // frames 0, 7, ... 98
    EXPECT_EQ(rotations, 26u); // frames 0, 4, ... 100
}

TEST_F(GhostStoreFixture, ALapThatFillsTheBufferStillCompletes)
{
    // Moving and turning each sample: 8 + 12 + 4 bytes, so the bytes fill before the index does.
    float t = 0.0f;
    // Steps of 0.14 s are longer than both channel intervals, so every call is due to write 24
    // bytes. 3000 of them need 72,000 bytes, more than the buffer has, yet stay below the 3072
    // samples of the index.
    for (uint32_t i = 0; i < 3000; ++i) {
        t = float(i) * 0.14f;
        const QeMatrix4 m = placed(float(i), 0.0f, 0.0f, float(i) * 0.1f);
        store.record(t, &m, false);
    }
    EXPECT_TRUE(store.isBufferFull());
    // The minus one leaves at least one byte free: a sample that would end exactly at the buffer's
    // end is not counted as stored.
    const uint32_t kept = (kGhostBufferBytes - kGhostHeaderBytes - 1) / 24;
    EXPECT_EQ(store.getRecordCount(), kept);
    const QeMatrix4 end = placed(5000.0f, 0.0f, 0.0f);
    // With the buffer full, the closing record appends no sample. It only updates the header, so
    // the used size below still equals the kept samples.
    store.record(450.0f, &end, true);
    const GhostBufferHeader header = ghostReadHeader(store.getRecordBuffer());
    EXPECT_EQ(header.state, kGhostBufferComplete);
    EXPECT_EQ(header.time, 450.0f);
    EXPECT_EQ(header.usedBytes, kGhostHeaderBytes + kept * 24);
    EXPECT_EQ(header.usedBytes, store.getWriteCursor());
    store.completeLap(450.0f, "me");
    store.rebuildPlayIndex();
    EXPECT_EQ(store.getPlayCount(), kept);
    // The replay stops at the last stored sample.
    EXPECT_FLOAT_EQ(playedX(store, 449.0f), float(kept - 1));
    // The saved copy of a full lap must pass the same check as a buffer from outside.
    EXPECT_EQ(ghostCheckBuffer(store.getSaveBuffer(), kGhostBufferBytes), QE_OK);
}

TEST_F(GhostStoreFixture, NoMoreThan3072SamplesAreAppended)
{
    // Position only after the first sample: 20 bytes each, so the index fills first.
    for (uint32_t i = 0; i < 3200; ++i) {
        const QeMatrix4 m = placed(float(i), 0.0f, 0.0f);
        store.record(float(i) * 0.14f, &m, false);
    }
    // 3072 samples need 24 + 3071 x 20 = 61,444 bytes besides the header, which is why the buffer
    // is not full when the index is.
    EXPECT_EQ(store.getRecordCount(), kGhostMaxSamples);
    EXPECT_FALSE(store.isBufferFull());
}

TEST_F(GhostStoreFixture, PlaybackInterpolatesAndHoldsAtTheEnds)
{
    struct Case {
        const char* name;
        std::vector<std::pair<float, float>> samples;
        float time;
        float expectX;
    };
    // Catmull-Rom through 0, 1, 4, 9 at t = 0.5 of the middle segment:
    // 0.5 * (2*1 + (4-0)*0.5 + (0 - 5 + 16 - 9)*0.25 + (3 - 0 - 12 + 9)*0.125) = 2.25.
    const Case cases[] = {
        {"two samples: linear", {{0.0f, 0.0f}, {1.0f, 10.0f}}, 0.25f, 2.5f},
        {"four samples: Catmull-Rom", {{0.0f, 0.0f}, {1.0f, 1.0f}, {2.0f, 4.0f}, {3.0f, 9.0f}}, 1.5f, 2.25f},
        {"before the first sample", {{1.0f, 5.0f}, {2.0f, 7.0f}}, 0.0f, 5.0f},
        {"after the last sample", {{1.0f, 5.0f}, {2.0f, 7.0f}}, 9.0f, 7.0f},
        {"one sample", {{1.0f, 5.0f}}, 3.0f, 5.0f},
        {"equal times play the later sample", {{1.0f, 3.0f}, {1.0f, 6.0f}}, 1.0f, 6.0f},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> buffer = positionBuffer(c.samples, 3.0f);
        // Each case replaces the one before it although all have the same lap time, so loading
        // does not depend on the lap being faster.
        ASSERT_EQ(store.loadBuffer(buffer.data(), kGhostBufferBytes, "file"), QE_OK) << c.name;
        store.rebuildPlayIndex();
        const float x = playedX(store, c.time);
        // Two samples at the same time form a segment of zero length; dividing by that length
        // would give a NaN or an infinity.
        EXPECT_TRUE(std::isfinite(x)) << c.name;
        EXPECT_NEAR(x, c.expectX, 1e-5f) << c.name;
    }
}

TEST_F(GhostStoreFixture, TheRecordedLapReplaysWhereTheKartWent)
{
    recordLap(300, 12.0f, 20.0f);
    store.rebuildPlayIndex();
    ASSERT_TRUE(store.play(3.0f, nullptr, nullptr));
    EXPECT_TRUE(store.isGhostVisible());
    // 3 s at 12 m/s. At constant speed the curve through evenly spaced samples is the straight
    // line itself, so the result holds between samples too.
    EXPECT_NEAR(store.getGhostMatrix().row[3].x, 36.0f, 1e-3f);
    EXPECT_STREQ(store.getOwnerName(), "me");
    EXPECT_FALSE(store.isDownloaded());
}

TEST_F(GhostStoreFixture, LapsReplaceThePlayedAndTheSavedLapOnlyWhenFaster)
{
    // The frames cover less than 2 s; it is the 40 s lap time that counts in the comparison. The
    // first lap fills both buffers.
    recordLap(30, 10.0f, 40.0f);
    EXPECT_EQ(ghostReadHeader(store.getPlayBuffer()).lapTimeMs, 40000u);
    EXPECT_EQ(ghostReadHeader(store.getSaveBuffer()).lapTimeMs, 40000u);
    recordLap(30, 10.0f, 45.0f); // slower: both stay
    EXPECT_EQ(ghostReadHeader(store.getPlayBuffer()).lapTimeMs, 40000u);
    EXPECT_EQ(ghostReadHeader(store.getSaveBuffer()).lapTimeMs, 40000u);
    // A slower ghost is played (downloaded), but the saved lap is still the 40 s one.
    const std::vector<uint8_t> slowGhost = positionBuffer({{0.0f, 0.0f}, {1.0f, 1.0f}}, 50.0f);
    ASSERT_EQ(store.setPendingDownload(slowGhost.data(), kGhostBufferBytes, "rival"), QE_OK);
    // The rebuild makes the pending ghost the played lap. Without it the next lap would still be
    // measured against the 40 s one and replace nothing.
    store.rebuildPlayIndex();
    recordLap(30, 10.0f, 45.0f); // beats the played 50 s lap only
    EXPECT_EQ(ghostReadHeader(store.getPlayBuffer()).lapTimeMs, 45000u);
    EXPECT_EQ(ghostReadHeader(store.getSaveBuffer()).lapTimeMs, 40000u);
}

TEST_F(GhostStoreFixture, AReceivedGhostShowsAtTheNextRebuild)
{
    recordLap(30, 10.0f, 40.0f);
    store.rebuildPlayIndex();
    // This ghost starts at x = 100 and the own lap at 0, so the position at time 0 tells which of
    // the two is playing.
    const std::vector<uint8_t> ghost = positionBuffer({{0.0f, 100.0f}, {1.0f, 200.0f}}, 30.0f);
    ASSERT_EQ(store.setPendingDownload(ghost.data(), kGhostBufferBytes, "rival"), QE_OK);
    EXPECT_NEAR(playedX(store, 0.0f), 0.0f, 1e-5f); // still the own lap
    EXPECT_FALSE(store.isDownloaded());
    // The samples, the owner's name and the downloaded flag all change over together at this call.
    store.rebuildPlayIndex();
    EXPECT_TRUE(store.isDownloaded());
    EXPECT_STREQ(store.getOwnerName(), "rival");
    EXPECT_NEAR(playedX(store, 0.0f), 100.0f, 1e-5f);
}

TEST_F(GhostStoreFixture, MalformedBuffersAreRefusedAndChangeNothing)
{
    recordLap(60, 10.0f, 40.0f);
    store.rebuildPlayIndex();
    // Full copies of both buffers, so that a refused buffer which altered even one byte would be
    // noticed.
    const std::vector<uint8_t> savedBefore(store.getSaveBuffer(), store.getSaveBuffer() + kGhostBufferBytes);
    const std::vector<uint8_t> playedBefore(store.getPlayBuffer(), store.getPlayBuffer() + kGhostBufferBytes);
    const std::vector<uint8_t> good = positionBuffer({{0.0f, 1.0f}, {1.0f, 2.0f}, {2.0f, 3.0f}}, 3.0f);
    // The unaltered buffer has to pass first; only then does each refusal below come from the one
    // word that was changed.
    ASSERT_EQ(ghostCheckBuffer(good.data(), kGhostBufferBytes), QE_OK);
    struct Case {
        const char* name;
        uint32_t offset;
        uint32_t value;
        GhostCheckFailure expect;
    };
    // Start of the second sample, after one of 20 bytes. Its time lies 4 bytes in and its x 8
    // bytes in.
    const uint32_t second = kGhostHeaderBytes + 20;
    const uint32_t nan = 0x7fc00000u;
    // The bits of 0.5f, written as a raw word like the NaN. As the third sample's time it falls
    // below the second's 1.0.
    const uint32_t halfSecond = 0x3f000000u;
    const Case cases[] = {
        {"state 2", kGhostOffsetState, 2, kGhostCheckBadState},
        {"state -2", kGhostOffsetState, 0xfffffffeu, kGhostCheckBadState},
        {"usedBytes over 65,536", kGhostOffsetUsedBytes, kGhostBufferBytes + 1, kGhostCheckBadUsedBytes},
        {"usedBytes inside the header", kGhostOffsetUsedBytes, 8, kGhostCheckBadUsedBytes},
        {"NaN lap time", kGhostOffsetTime, nan, kGhostCheckBadTime},
        {"unknown mask bit", second, 0x41, kGhostCheckBadMask},
        {"empty mask", second, 0, kGhostCheckBadMask},
        {"cut sample", kGhostOffsetUsedBytes, kGhostHeaderBytes + 3 * 20 - 4, kGhostCheckCutSample},
        {"NaN sample time", second + 4, nan, kGhostCheckBadSampleTime},
        {"falling sample time", second + 4 + 20, halfSecond, kGhostCheckBadSampleTime},
        {"NaN position", second + 8, nan, kGhostCheckBadPosition},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bad = good;
        ghostStoreU32(&bad[c.offset], c.value);
        // Starts as the passing value, so the check must set the reason itself for the comparison
        // to hold.
        GhostCheckFailure why = kGhostCheckOk;
        EXPECT_EQ(ghostCheckBuffer(bad.data(), kGhostBufferBytes, &why), QE_EFTYPE) << c.name;
        EXPECT_EQ(why, c.expect) << c.name;
        // Both ways into the store are tried with the same bad buffer, and each must refuse it
        // before touching the saved or the played lap.
        EXPECT_EQ(store.loadBuffer(bad.data(), kGhostBufferBytes, "bad"), QE_EFTYPE) << c.name;
        EXPECT_EQ(store.setPendingDownload(bad.data(), kGhostBufferBytes, "bad"), QE_EFTYPE) << c.name;
        EXPECT_EQ(memcmp(store.getSaveBuffer(), savedBefore.data(), kGhostBufferBytes), 0) << c.name;
        EXPECT_EQ(memcmp(store.getPlayBuffer(), playedBefore.data(), kGhostBufferBytes), 0) << c.name;
    }
    // The content is valid here; the length alone, one byte short, gets it refused.
    EXPECT_EQ(ghostCheckBuffer(good.data(), kGhostBufferBytes - 1), QE_EFTYPE);
    EXPECT_FALSE(store.hasPendingDownload());
    // The name "bad" passed with every refused buffer must not have replaced the owner of the
    // played lap.
    EXPECT_STREQ(store.getOwnerName(), "me");
}
