// The spot light's values, cone geometry and set-up block.
#include "engine/systems/services/QeSpotLightComponent.h"

#include "engine/systems/debug/QeLiveEditLink.h"
#include "base/core/QeObjectTypeInfo.h"
#include "base/core/maths/QeVector.h"
#include "engine/systems/world/builder/QeGameObjectBuildContext.h"
#include "renderer/scene/interfaces/QeRenderLight.h"

#include <cmath>
#include <cstring>

namespace qevo {

// Builds a spot light from component data and derives its shape from the object's world matrix.
// initialise resets the values, reads them through a field table and then creates the render light
// with its mesh; live edit registers the same table, so both work on the same members. postSetup
// takes the outer angle and range from coneOf and posts everything to the light as one block.
const QeObjectTypeInfo QeSpotLightComponent::typeInfo("SpotLight", "QeSpotLightComponent", &QeGameComponent::typeInfo);

QeComponentFactoryOf<QeSpotLightComponent> g_spotLightComponentFactory("SpotLight");

namespace {

// Divides by w, so the result is a position with w = 1 even when the matrix yields another w.
QeVector4 pointOf(const QeMatrix4& world, float x, float y, float z)
{
    const QeVector4 p = qeMatrixTransformPoint(world, QeVector4{x, y, z, 1.0f});
    return QeVector4{p.x / p.w, p.y / p.w, p.z / p.w, 1.0f};
}

float length3(float x, float y, float z) { return std::sqrt(x * x + y * y + z * z); }

} // namespace

const QeObjectTypeInfo* QeSpotLightComponent::getTypeInfo() const { return &typeInfo; }

QEerrno QeSpotLightComponent::initialise(QeGameObjectBuildContext& context, QeGameObjectAssetResolver& resolver)
{
    QEerrno err = beginInitialise(context, resolver, g_spotLightComponentFactory.pool);
    if (err != QE_OK)
        return err;
    clearAttenuatedValues();
    coneRatio = 0.0f;
    enableShadowing = 0;
    uint64_t guid = 0;
    // Holds the shared table's entries plus the mesh guid, appended at index count; the guid is a
    // local because only the resolved mesh id is kept.
    QeLiveEditField fields[10];
    const uint32_t count = attenuatedFieldTable(fields, &coneRatio, &enableShadowing);
    fields[count] = QeLiveEditField{"light_mesh_guid", &guid, 8};
    // Names longer than 15 characters match on their first 15 ("attenuation_quadrat...").
    err = readFields(context.scopeChain, fields, count + 1, true);
    if (err != QE_OK)
        return err;
    meshId = resolveMesh(resolver, guid);
    return createLight(QE_RN_LIGHT_SPOT, meshId);
}

// Measures the transformed axis and edge points from the transformed origin. An identity matrix
// gives (0, -1, 0) and (1, -1, 0), so the cosine is 1 / 1.414, the outer angle 0.785 and the range
// 1; scaling x by 2 gives 1 / 2.236 and about 1.107.
void QeSpotLightComponent::coneOf(const QeMatrix4& world, float* outerAngle, float* range)
{
    const QeVector4 p = pointOf(world, 0.0f, 0.0f, 0.0f);
    const QeVector4 a = pointOf(world, 0.0f, -1.0f, 0.0f);
    const QeVector4 b = pointOf(world, std::tan(float(M_PI) / 4.0f), -1.0f, 0.0f);
    const float ax = a.x - p.x, ay = a.y - p.y, az = a.z - p.z;
    const float bx = b.x - p.x, by = b.y - p.y, bz = b.z - p.z;
    const float la = length3(ax, ay, az), lb = length3(bx, by, bz);
    float cosine = (ax * bx + ay * by + az * bz) / (la * lb);
    // Rounding may step just past 1 for a straight cone; acos would give NaN there.
    cosine = cosine > 1.0f ? 1.0f : (cosine < -1.0f ? -1.0f : cosine);
    *outerAngle = std::acos(cosine);
    *range = la;
}

void QeSpotLightComponent::postSetup(const QeMatrix4& world)
{
    uint8_t block[96] = {};
    const QeVector4 direction = qeLightAxis(world, 0.0f, -1.0f, 0.0f);
    const QeVector4 right = qeLightAxis(world, 1.0f, 0.0f, 0.0f);
    const QeVector4 position = pointOf(world, 0.0f, 0.0f, 0.0f);
    float outer = 0.0f, range = 0.0f;
    coneOf(world, &outer, &range);
    // A coneRatio of 0.5 with an outer angle of 0.785 gives an inner angle of about 0.393.
    const float inner = coneRatio * outer;
    float values[9];
    for (uint32_t i = 0; i < 3; ++i)
        values[i] = attenuation[i] * 0.01f;
    values[3] = outer;
    values[4] = inner;
    values[5] = intensity;
    values[6] = range;
    // Position is at byte 0, direction at 16, right at 32, colour at 48, seven floats at 52 to 79,
    // then three flag bytes; the rest stays zero.
    memcpy(block, &position, 16);
    memcpy(block + 16, &direction, 16);
    memcpy(block + 32, &right, 16);
    memcpy(block + 48, &colour, 4);
    memcpy(block + 52, values, 7 * 4);
    block[80] = enableLighting;
    block[81] = enableShadowing;
    block[82] = enableMoving;
    light->postBlock96(block);
}

QEerrno QeSpotLightComponent::exposeToLiveEdit(QeLiveEditLink& link, QeLiveEditPath& path, uint32_t)
{
    QeLiveEditField fields[9];
    return exposeFields(link, path, "spotlight", fields, attenuatedFieldTable(fields, &coneRatio, &enableShadowing));
}

} // namespace qevo
