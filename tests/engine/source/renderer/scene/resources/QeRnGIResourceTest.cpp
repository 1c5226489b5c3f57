// The light-probe lookup: the containing volume's probe, gradients between the x and z
// neighbours (also from other volumes, the first that holds them), the projection and its blend.
#include "renderer/scene/resources/QeRnGIResource.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sys/mman.h>
#include <vector>

using namespace qevo;

namespace {

const float k0 = 0.2820948f;

// A volume of `counts` unit cells starting at world x = `originX`; probe red A0 = base + 10 x i
// (+ zStep x k).
struct Volume {
    Volume(float originX, const float (&n)[3], float base, float zStep = 0.0f)
    {
        memset(&volume, 0, sizeof(volume));
        qeMatrixIdentity(&volume.worldToGrid);
        volume.worldToGrid.row[3].x = -originX;
        for (uint32_t a = 0; a < 3; ++a) {
            volume.spacing[a] = 1.0f;
            volume.counts[a] = n[a];
        }
        const uint32_t probes = uint32_t(n[0] * n[1] * n[2]);
        coefficients.assign(probes * QE_RN_PROBE_COEFFICIENTS, QeVector4{0, 0, 0, 0});
        for (uint32_t i = 0; i < uint32_t(n[0]); ++i)
            for (uint32_t jk = 0; jk < uint32_t(n[1] * n[2]); ++jk) {
                QeVector4* probe = &coefficients[(i * uint32_t(n[1] * n[2]) + jk) * QE_RN_PROBE_COEFFICIENTS];
                probe[0].x = base + 10.0f * float(i) + zStep * float(jk % uint32_t(n[2]));
                probe[8] = QeVector4{99, 99, 99, 99}; // the ninth vector never shows
            }
        volume.coefficients = coefficients.data();
    }
    QeRnLightProbeVolume volume;
    std::vector<QeVector4> coefficients;
};

// Vector 0's w after one lookup into a zeroed block: 0.1 x k0 x red A0.
float redA0(const std::vector<QeRnLightProbeVolume>& volumes, float x, float y, float z, bool* found = nullptr)
{
    QeVector4 block[QE_RN_PROBE_BLOCK_VECTORS] = {};
    const float p[3] = {x, y, z};
    const bool hit = qeRnLightProbeLookup(volumes.data(), uint32_t(volumes.size()), p, block);
    if (found != nullptr)
        *found = hit;
    return block[0].w / (0.1f * k0);
}

} // namespace

TEST(QeRnLightProbeLookup, ProbeGradientsAndVolumes)
{
    const float row[3] = {3, 1, 3};
    Volume main(0.0f, row, 0.0f); // red 0, 10, 20 along x
    const std::vector<QeRnLightProbeVolume> one = {main.volume};
    struct Case {
        const char* what;
        float x, y, z;
        float red;
    } cases[] = {
        {"at the cell's centre x and z: its own probe, whatever y", 1.5f, 0.9f, 1.5f, 10.0f},
        {"towards +x: up the gradient (20 - 0) / 2", 1.9f, 0.5f, 1.5f, 10.0f + 0.4f * 10.0f},
        {"towards -x", 1.2f, 0.5f, 1.5f, 10.0f - 0.3f * 10.0f},
        {"no -x neighbour at i = 0: no x gradient", 0.9f, 0.5f, 0.5f, 0.0f},
        {"on the maximum face: the last probe", 3.0f, 0.5f, 1.5f, 20.0f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(redA0(one, c.x, c.y, c.z), c.red, 1e-4f) << c.what;
    // At i = 0 the -x neighbour lies in no volume: no x gradient, but z keeps its own.
    Volume sloped(0.0f, row, 0.0f, 100.0f);
    EXPECT_NEAR(redA0({sloped.volume}, 0.9f, 0.5f, 1.9f), 100.0f + 0.4f * (200.0f - 0.0f) / 2.0f, 1e-3f);
    bool found = true;
    EXPECT_EQ(redA0(one, 5.0f, 0.5f, 0.5f, &found), 0.0f);
    EXPECT_FALSE(found) << "outside every volume nothing is written";

    // Neighbours outside the current volume come from the first volume that holds them.
    const float cube[3] = {1, 1, 1};
    Volume centre(0.0f, cube, 1.0f), right(1.0f, cube, 10.0f), later(1.0f, cube, 20.0f), left(-1.0f, cube, 0.0f);
    const std::vector<QeRnLightProbeVolume> four = {centre.volume, right.volume, later.volume, left.volume};
    EXPECT_NEAR(redA0(four, 0.9f, 0.5f, 0.5f), 1.0f + 0.4f * (10.0f - 0.0f) / 2.0f, 1e-4f);
}

TEST(QeRnLightProbeLookup, BlendsAtATenthAndSetsTheSeventhW)
{
    const float row[3] = {3, 1, 3};
    Volume main(0.0f, row, 2.0f);
    QeVector4 block[QE_RN_PROBE_BLOCK_VECTORS] = {};
    block[6] = QeVector4{5, 6, 7, 0};
    block[13] = QeVector4{8, 8, 8, 8};
    const float p[3] = {0.5f, 0.5f, 0.5f};
    ASSERT_TRUE(qeRnLightProbeLookup(&main.volume, 1, p, block));
    EXPECT_NEAR(block[0].w, 0.1f * k0 * 2.0f, 1e-6f);
    ASSERT_TRUE(qeRnLightProbeLookup(&main.volume, 1, p, block));
    EXPECT_NEAR(block[0].w, 0.19f * k0 * 2.0f, 1e-6f) << "approaches the projection geometrically";
    EXPECT_EQ(block[1].w, 0.0f) << "green and blue hold nothing";
    EXPECT_EQ(block[5].x, 0.0f) << "the ninth coefficient has no effect";
    EXPECT_EQ(block[6].x, 5.0f);
    EXPECT_EQ(block[6].w, 1.0f);
    EXPECT_EQ(block[13].x, 8.0f) << "vectors past the seventh are not written";
}

// Probe indexes past 2^24 (float) and 32767 (16-bit) still name their own probe. The volume's
// coefficients are reserved, not committed: only the probes the lookup reads take memory.
TEST(QeRnLightProbeLookup, IndexesPastFloatPrecisionNameTheirProbe)
{
    const float counts[3] = {300, 1, 65535};
    const size_t probes = size_t(300) * 65535;
    const size_t bytes = probes * QE_RN_PROBE_COEFFICIENTS * sizeof(QeVector4);
    void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(memory, MAP_FAILED);
    auto* coefficients = static_cast<QeVector4*>(memory);
    const size_t last = size_t(299) * 65535 + 65534; // 19660499: odd, so no float holds it
    coefficients[last * QE_RN_PROBE_COEFFICIENTS].x = 7.0f;
    QeRnLightProbeVolume volume;
    memset(&volume, 0, sizeof(volume));
    qeMatrixIdentity(&volume.worldToGrid);
    for (uint32_t a = 0; a < 3; ++a) {
        volume.spacing[a] = 1.0f;
        volume.counts[a] = counts[a];
    }
    volume.coefficients = coefficients;
    EXPECT_NEAR(redA0({volume}, 299.5f, 0.5f, 65534.5f), 7.0f, 1e-4f);
    munmap(memory, bytes);
}
