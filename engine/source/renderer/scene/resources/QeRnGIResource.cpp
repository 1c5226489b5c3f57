/*
 * Holds the clean-up and name search of global-illumination data, and computes an object's
 * light-probe coefficients from a set of volumes. A lookup takes a world position into each
 * volume's grid, picks the probe of the cell it falls in, finds four neighbours along grid x and
 * z, and turns their differences into gradients. The adjusted coefficients are then projected and
 * blended into the caller's block. The lookup keeps no state of its own; what carries over between
 * calls is the block, whose previous contents are part of the result.
 */
#include "renderer/scene/resources/QeRnGIResource.h"

#include "base/core/memory/QeAllocPool.h"
#include "renderer/device/gfx/QeGfxDX11.h"

#include <cmath>
#include <cstring>

namespace qevo {

const QeObjectTypeInfo QeRnGIResource::typeInfo("RnGIRes", "QeRnGIResource", &QeRnResource::typeInfo);

// Returns the loaded tables to the pool the resource came from. The sampler needs the device to be
// destroyed, so releaseGpuObjects has to run before this.
QeRnGIResource::~QeRnGIResource()
{
    for (void* table : owned)
        if (table != nullptr)
            pool->deallocate(table);
}

void QeRnGIResource::releaseGpuObjects(QeGfxDX11& device)
{
    if (sampler != nullptr)
        device.destroy(sampler);
    // Cleared so that a second call finds nothing to destroy.
    sampler = nullptr;
}

// Linear search in which the first match wins. The comparison covers the 32 name bytes and the
// terminator, so a longer name sharing the first 32 characters does not match. A null name gives
// null.
const QeRnGIEntry* QeRnGIResource::findEntry(const char* name) const
{
    for (uint32_t i = 0; name != nullptr && i < entryCount; ++i)
        if (strncmp(entries[i].name, name, sizeof(entries[i].name)) == 0)
            return &entries[i];
    return nullptr;
}

namespace {

struct Probe {
    int32_t volume = -1;
    const QeVector4* coefficients = nullptr;
    float centre[3] = {}; // world space
};

void transformPoint(const QeMatrix4& m, const float in[3], float out[3])
{
    float r[4];
    for (uint32_t c = 0; c < 4; ++c)
        r[c] = in[0] * (&m.row[0].x)[c] + in[1] * (&m.row[1].x)[c] + in[2] * (&m.row[2].x)[c] + (&m.row[3].x)[c];
    // A w of zero is replaced by 1 so the division stays defined; an affine matrix gives w = 1 and
    // leaves the point as it is.
    const float w = r[3] != 0.0f ? r[3] : 1.0f;
    out[0] = r[0] / w;
    out[1] = r[1] / w;
    out[2] = r[2] / w;
}

bool inside(const QeRnLightProbeVolume& v, const float q[3])
{
    // Both faces count as inside: 4 probes at spacing 2 accept 0 to 8. The negated test also turns
    // away NaN, which fails each comparison.
    for (uint32_t a = 0; a < 3; ++a)
        if (!(q[a] >= 0.0f && q[a] <= v.counts[a] * v.spacing[a]))
            return false;
    return true;
}

// The probe of the cell holding grid position q. A position on the maximum face takes the last
// probe along that axis.
bool probeAt(const QeRnLightProbeVolume& v, int32_t volumeIndex, const float q[3], Probe* out)
{
    uint32_t cell[3], counts[3];
    for (uint32_t a = 0; a < 3; ++a) {
        // The range test comes before the conversion because converting a NaN or out-of-range
        // float to an integer is undefined. Such a count becomes 0 and the volume gives no probe.
        counts[a] = v.counts[a] >= 1.0f && v.counts[a] <= 65535.0f ? uint32_t(v.counts[a]) : 0u;
        if (counts[a] == 0 || !(v.spacing[a] > 0.0f))
            return false;
        float t = q[a] / v.spacing[a];
        t = t < 0.0f ? 0.0f : (t > v.counts[a] ? v.counts[a] : t);
        const uint32_t i = t >= 0.0f ? uint32_t(t) : 0u; // NaN: the first probe
        cell[a] = i < counts[a] ? i : counts[a] - 1;
    }
    // In integers: a float index loses probes past 2^24, a 16-bit one past 32767.
    const uint64_t probes = uint64_t(counts[0]) * counts[1] * counts[2];
    // Probes run along z first, then y, then x. With counts 4, 3, 2 the cell (1, 2, 1) is probe (1
    // * 3 + 2) * 2 + 1 = 11, whose coefficients start at vector 99.
    const uint64_t index = (uint64_t(cell[0]) * counts[1] + cell[1]) * counts[2] + cell[2];
    if (index >= probes || probes > 0xFFFFFFFFu || v.coefficients == nullptr)
        return false;
    out->volume = volumeIndex;
    out->coefficients = v.coefficients + uint64_t(QE_RN_PROBE_COEFFICIENTS) * index;
    QeMatrix4 toWorld;
    if (!qeMatrixInverse(&toWorld, v.worldToGrid))
        return false;
    float centre[3];
    for (uint32_t a = 0; a < 3; ++a)
        centre[a] = float(cell[a]) * v.spacing[a] + 0.5f * v.spacing[a];
    transformPoint(toWorld, centre, out->centre);
    return true;
}

// Central difference between the -side and the +side probe, zero unless both exist.
void gradient(const Probe& minus, const Probe& plus, QeVector4* out)
{
    // Zeroed first, so that each early return leaves a gradient that adds nothing to the centre
    // probe.
    memset(static_cast<void*>(out), 0, sizeof(QeVector4) * QE_RN_PROBE_COEFFICIENTS);
    if (minus.volume < 0 || plus.volume < 0)
        return;
    const float dx = plus.centre[0] - minus.centre[0], dy = plus.centre[1] - minus.centre[1],
                dz = plus.centre[2] - minus.centre[2];
    // The divisor is the world distance between the two probes, not the grid spacing. Coefficients
    // 1 and 3 on probes 4 units apart give 0.5 per unit. Coinciding probes leave zero.
    const float distance = std::sqrt(dx * dx + dy * dy + dz * dz);
    if (!(distance > 0.0f))
        return;
    for (uint32_t n = 0; n < QE_RN_PROBE_COEFFICIENTS; ++n) {
        const float* a = &plus.coefficients[n].x;
        const float* b = &minus.coefficients[n].x;
        float* g = &out[n].x;
        for (uint32_t c = 0; c < 4; ++c)
            g[c] = (a[c] - b[c]) / distance;
    }
}

} // namespace

bool qeRnLightProbeLookup(const QeRnLightProbeVolume* volumes, uint32_t volumeCount, const float p[3], QeVector4* block,
                          float blend)
{
    int32_t found = -1;
    float q[3];
    // Stops at the first volume that contains p, so q still holds the position in that volume's
    // grid when the loop ends. Where volumes overlap, their order decides.
    for (uint32_t v = 0; v < volumeCount && found < 0; ++v) {
        transformPoint(volumes[v].worldToGrid, p, q);
        if (inside(volumes[v], q))
            found = int32_t(v);
    }
    Probe centre;
    if (found < 0 || !probeAt(volumes[found], found, q, &centre))
        return false;
    const QeRnLightProbeVolume& volume = volumes[found];

    // Neighbours +x, -x, +z, -z around the cell's grid-space centre; none along y.
    float cellCentre[3];
    // Finds the same cell as probeAt, in grid units. With 4 probes at spacing 2, q = 8 gives t =
    // 4, which is held to cell 3 with its centre at 7.
    for (uint32_t a = 0; a < 3; ++a) {
        float t = q[a] / volume.spacing[a];
        t = t < 0.0f ? 0.0f : (t > volume.counts[a] ? volume.counts[a] : t);
        float i = std::floor(t);
        i = i < volume.counts[a] ? i : volume.counts[a] - 1.0f;
        cellCentre[a] = i * volume.spacing[a] + 0.5f * volume.spacing[a];
    }
    const float steps[4][3] = {{volume.spacing[0], 0, 0}, {-volume.spacing[0], 0, 0}, {0, 0, volume.spacing[2]},
                               {0, 0, -volume.spacing[2]}};
    Probe neighbours[4];
    float positions[4][3];
    bool missing = false;
    for (uint32_t n = 0; n < 4; ++n) {
        for (uint32_t a = 0; a < 3; ++a)
            positions[n][a] = cellCentre[a] + steps[n][a];
        if (!inside(volume, positions[n]) || !probeAt(volume, found, positions[n], &neighbours[n]))
            missing = true;
    }
    // A neighbour past the volume's edge may lie in another volume, so its position goes back to
    // world space and the volumes are searched in order. One that no volume contains keeps volume
    // -1, and its gradient stays zero.
    if (missing) {
        QeMatrix4 toWorld;
        const bool invertible = qeMatrixInverse(&toWorld, volume.worldToGrid);
        for (uint32_t n = 0; n < 4 && invertible; ++n) {
            if (neighbours[n].volume >= 0)
                continue;
            float world[3];
            transformPoint(toWorld, positions[n], world);
            for (uint32_t v = 0; v < volumeCount; ++v) {
                float g[3];
                transformPoint(volumes[v].worldToGrid, world, g);
                if (inside(volumes[v], g)) {
                    probeAt(volumes[v], int32_t(v), g, &neighbours[n]);
                    break;
                }
            }
        }
    }
    QeVector4 gx[QE_RN_PROBE_COEFFICIENTS], gz[QE_RN_PROBE_COEFFICIENTS];
    // Steps 0 and 1 are +x and -x, 2 and 3 are +z and -z; gradient takes the minus side first.
    gradient(neighbours[1], neighbours[0], gx);
    gradient(neighbours[3], neighbours[2], gz);
    const float dx = p[0] - centre.centre[0], dz = p[2] - centre.centre[2];
    float A[QE_RN_PROBE_COEFFICIENTS][3];
    for (uint32_t n = 0; n < QE_RN_PROBE_COEFFICIENTS; ++n)
        for (uint32_t c = 0; c < 3; ++c)
            A[n][c] = (&centre.coefficients[n].x)[c] + (&gx[n].x)[c] * dx + (&gz[n].x)[c] * dz;

    const float k0 = 0.2820948f, k1 = 0.32573497f, k2 = 0.27313709f, k3 = 0.08410441f;
    for (uint32_t ch = 0; ch < 3; ++ch) {
        const QeVector4 first = {-k1 * A[3][ch], -k1 * A[1][ch], k1 * A[2][ch], k0 * A[0][ch] - k3 * A[6][ch]};
        const QeVector4 second = {k2 * A[4][ch], -k2 * A[5][ch], 3.0f * k3 * A[6][ch], -k2 * A[7][ch]};
        const QeVector4* projected[2] = {&first, &second};
        for (uint32_t h = 0; h < 2; ++h) {
            // `first` fills vectors 0 to 2 and `second` vectors 3 to 5, one per colour channel.
            float* out = &block[3 * h + ch].x;
            const float* in = &projected[h]->x;
            // The old value is read here, so the block must hold valid floats before its first
            // lookup. At blend 0.1 an old 1.0 and a new 2.0 give 1.1; a blend of 1 takes the new
            // projection alone.
            for (uint32_t c = 0; c < 4; ++c)
                out[c] = (1.0f - blend) * out[c] + blend * in[c];
        }
    }
    block[6].w = 1.0f;
    return true;
}

} // namespace qevo
