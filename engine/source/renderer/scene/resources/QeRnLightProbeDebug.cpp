/*
 * Draws a sphere at each grid point of the light-probe volumes in the data it is given. The entry
 * point sets up the debug group and colour, then has each volume turn its grid points into world
 * positions through the inverted volume matrix. Sphere counts are added up per volume, and the
 * draw state copied at the start is put back at the end.
 */
#include "renderer/scene/resources/QeRnLightProbeDebug.h"

#include "base/core/text/QeString.h"
#include "renderer/device/debug/QeDebugDrawContext.h"
#include "renderer/scene/resources/QeRnGIResource.h"

namespace qevo {

namespace {

// NaN fails both comparisons and gives 0, and the range test comes before the cast because
// converting an out-of-range float is undefined. Fractions are cut off: 2.9 gives 2.
uint32_t probesAlong(float count)
{
    // The loader keeps counts within 0 to 65535; resources built in code are held to the same.
    return count >= 1.0f && count <= 65535.0f ? uint32_t(count) : 0u;
}

uint32_t drawVolume(QeDebugDrawContext& context, const QeRnLightProbeVolume& volume, float radius)
{
    QeMatrix4 toWorld;
    if (!qeMatrixInverse(&toWorld, volume.worldToGrid))
        return 0;
    const uint32_t nx = probesAlong(volume.counts[0]), ny = probesAlong(volume.counts[1]),
                   nz = probesAlong(volume.counts[2]);
    uint32_t drawn = 0;
    for (uint32_t i = 0; i < nx; ++i)
        for (uint32_t j = 0; j < ny; ++j)
            for (uint32_t k = 0; k < nz; ++k) {
                const float g[3] = {float(i) * volume.spacing[0], float(j) * volume.spacing[1],
                                    float(k) * volume.spacing[2]};
                float world[4];
                // The grid position is a row vector with an implied fourth component of 1, so row
                // 3 of the inverse is added whole as the translation.
                for (uint32_t c = 0; c < 4; ++c)
                    world[c] = g[0] * (&toWorld.row[0].x)[c] + g[1] * (&toWorld.row[1].x)[c] +
                               g[2] * (&toWorld.row[2].x)[c] + (&toWorld.row[3].x)[c];
                // Dividing by w keeps a matrix with a projective part correct; a w of zero is
                // replaced by 1 to avoid the division by zero.
                const float w = world[3] != 0.0f ? world[3] : 1.0f;
                context.resetTransform();
                context.setScale(QeVector4{radius, radius, radius, 1.0f});
                context.setPosition(QeVector4{world[0] / w, world[1] / w, world[2] / w, 1.0f});
                context.drawSphere();
                ++drawn;
            }
    return drawn;
}

} // namespace

uint32_t qeRnDrawLightProbes(QeDebugDrawContext& context, const QeRnGIResource& gi, float radius)
{
    context.pushGroup(QeFixedString32(QE_RN_LIGHT_PROBE_GROUP));
    const QeDebugDrawState saved = context.state;
    context.resetTransform();
    // Set once for all volumes, so this relies on the transform resets in drawVolume leaving the
    // colour alone.
    context.setColour(QE_RN_LIGHT_PROBE_COLOUR);
    uint32_t drawn = 0;
    for (uint32_t v = 0; v < gi.volumeCount; ++v)
        drawn += drawVolume(context, gi.volumes[v], radius);
    // The state was copied after the group was pushed, so it is restored before the group is
    // popped.
    context.state = saved;
    context.popGroup();
    return drawn;
}

} // namespace qevo
