// The light components' shared steps and the key directional, point and projector set-ups.
// Set-up blocks are written field by field at fixed offsets: they are the render side's layout.
#include "engine/systems/world/rendering/QeLightComponent.h"

#include "engine/systems/debug/QeLiveEditLink.h"
#include "base/core/QeObjectTypeInfo.h"
#include "base/core/QeTrace.h"
#include "base/core/maths/QeVector.h"
#include "base/core/memory/QePoolNew.h"
#include "engine/systems/world/builder/QeGameObjectBuildContext.h"
#include "engine/systems/world/objects/QeWorldObjectComponent.h"
#include "engine/systems/world/rendering/QeHierarchicalModelAsset.h"
#include "renderer/scene/interfaces/QeRenderLight.h"

#include <cmath>
#include <cstring>

namespace qevo {

// Turns a light component's stored values and its object's world matrix into a set-up block for a
// render light. Initialise runs in a fixed order: the shared first step stores the owner and the
// pool, the values are read, and only then is the light created from that pool. Afterwards
// transform changes and live edits meet in one update, which has the light kind fill and post its
// block and then posts the four matrix rows. The component owns the render light, whose pointer
// stays null when creation failed.
const QeObjectTypeInfo QeKeyDirLightComponent::typeInfo("KeyDirLight", "QeKeyDirLightComponent",
                                                        &QeGameComponent::typeInfo);
const QeObjectTypeInfo QePointLightComponent::typeInfo("PointLight", "QePointLightComponent", &QeGameComponent::typeInfo);
const QeObjectTypeInfo QeProjLightComponent::typeInfo("ProjLight", "QeProjLightComponent", &QeGameComponent::typeInfo);

// Each initialise takes the pool from its own factory here, so that pool must be set first; with a
// null pool createLight returns QE_EIO.
QeComponentFactoryOf<QeKeyDirLightComponent> g_keyDirLightComponentFactory("KeyDirLight");
QeComponentFactoryOf<QePointLightComponent> g_pointLightComponentFactory("PointLight");
QeComponentFactoryOf<QeProjLightComponent> g_projLightComponentFactory("ProjLight");

namespace {

const char* const kThread = "update-thread";

// No bounds check: the caller keeps offset + bytes within its block.
void put(uint8_t* block, uint32_t offset, const void* value, uint32_t bytes) { memcpy(block + offset, value, bytes); }
void putFloat(uint8_t* block, uint32_t offset, float value) { put(block, offset, &value, 4); }

float length3(const QeVector4& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

QeVector4 sub(const QeVector4& a, const QeVector4& b) { return QeVector4{a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w}; }

QeVector4 divideByW(const QeVector4& v) { return QeVector4{v.x / v.w, v.y / v.w, v.z / v.w, 1.0f}; }

} // namespace

// The input has w = 0, so the object's position does not affect the axis. Dividing by the length
// removes the scale: under a uniform scale of 2, (0, -1, 0) becomes (0, -2, 0) and returns as (0,
// -1, 0). An axis scaled to nothing returns the zero vector instead of dividing by zero.
QeVector4 qeLightAxis(const QeMatrix4& world, float x, float y, float z)
{
    const QeVector4 v = qeMatrixTransformVector(world, QeVector4{x, y, z, 0.0f});
    const float length = length3(v);
    if (length == 0.0f)
        return QeVector4{0.0f, 0.0f, 0.0f, 0.0f};
    return QeVector4{v.x / length, v.y / length, v.z / length, 0.0f}; // an infinite axis gives NaNs
}

// Covers a component destroyed without release; after release the pointer is already null.
QeLightComponent::~QeLightComponent() { qeDeleteFromPoolAndNull(lightPool, light); }

void* QeLightComponent::queryInterface(const QeObjectTypeInfo* type)
{
    // The listener is a member, not a base class, so the pointer handed out is valid only as long
    // as this component.
    return type == &QeITransformListener::typeInfo ? static_cast<QeITransformListener*>(&listener) : nullptr;
}

QEerrno QeLightComponent::release(QeComponentFactoryList& factories)
{
    qeDeleteFromPoolAndNull(lightPool, light);
    return QeGameComponent::release(factories);
}

QEerrno QeLightComponent::onActivate()
{
    if (light != nullptr)
        light->postFlag(true);
    return QE_OK;
}

QEerrno QeLightComponent::onDeactivate()
{
    if (light != nullptr)
        light->postFlag(false);
    return QE_OK;
}

void QeLightComponent::Listener::onTransformChanged(const float* worldMatrix)
{
    QeMatrix4 world;
    // The source must hold a whole QeMatrix4, 16 floats laid out row by row.
    memcpy(&world, worldMatrix, sizeof(world));
    owner.update(world);
}

void QeLightComponent::update(const QeMatrix4& world)
{
    // The postSetup overrides use the light unchecked, so this test is what lets updates arrive
    // when no light was created. Call postSetup through here.
    if (light == nullptr)
        return;
    postSetup(world);
    light->postVectors(0, 4, world.row);
}

void QeLightComponent::updateFromObject()
{
    QeMatrix4 world;
    if (object != nullptr)
        memcpy(&world, object->worldMatrix, sizeof(world));
    else
        qeMatrixIdentity(&world);
    update(world);
}

// The pointer must be the QeLightComponent that exposeFields registered, since the cast from void*
// cannot check it.
void QeLightComponent::onEdited(void* self) { static_cast<QeLightComponent*>(self)->updateFromObject(); }

QEerrno QeLightComponent::beginInitialise(QeGameObjectBuildContext& context, QeGameObjectAssetResolver& resolver,
                                          QeIAllocPool* pool)
{
    // The owner and the pool are stored even if the base step fails; callers must still test the
    // returned error before going on.
    const QEerrno err = QeGameComponent::initialise(context, resolver);
    object = WorldObject::ownerOf(*this);
    lightPool = pool;
    return err;
}

QEerrno QeLightComponent::createLight(uint32_t kind, uint64_t meshModelId)
{
    const QeRnLightDesc desc = {0, kind, meshModelId};
    light = lightPool != nullptr ? qeNewFromPool<QeRenderLight>(lightPool, desc) : nullptr;
    return light != nullptr ? QE_OK : qeSetErrno(QE_EIO);
}

// Reads on after a failure, so one pass reports every missing required value. The result is the
// last error met, not the first: a missing first field followed by a different failure on the
// third returns the third's. With `required` false a missing attribute is no error, so callers set
// defaults beforehand.
QEerrno QeLightComponent::readFields(const QeGameObjectScopeChain& chain, const QeLiveEditField* fields,
                                     uint32_t count, bool required)
{
    QEerrno result = QE_OK;
    for (uint32_t i = 0; i < count; ++i) {
        const QEerrno err = chain.getSized(fields[i].name, fields[i].address, fields[i].size);
        if (err == QE_ENOATTR && required)
            result = QeGameObjectBuildContext::reportMissing(QE_ENOATTR, fields[i].name, "light value");
        else if (err != QE_OK && err != QE_ENOATTR)
            result = err;
    }
    return result;
}

// The guid may name a hierarchical model asset, in which case its last piece supplies the mesh: of
// three pieces, index 2. Otherwise the guid itself serves as the model id. The empty test also
// keeps the unsigned count - 1 from wrapping.
uint64_t QeLightComponent::resolveMesh(QeGameObjectAssetResolver& resolver, uint64_t guid)
{
    const QeHierarchicalModelAsset* asset = qeFindHierarchicalModelAsset(resolver, guid);
    if (asset == nullptr || asset->getPieceCount() == 0)
        return guid;
    return asset->getPieces()[asset->getPieceCount() - 1].modelId;
}

QEerrno QeLightComponent::exposeFields(QeLiveEditLink& link, QeLiveEditPath& path, const char* group,
                                       const QeLiveEditField* fields, uint32_t count)
{
    // Both registrations are attempted whatever the first returns; if both fail, the properties'
    // error wins.
    QEerrno result = link.registerChangeCallback(path, group, &onEdited, this, kThread);
    const QEerrno err = link.registerProperties(path, fields, count, kThread);
    return err != QE_OK ? err : result;
}

// Key directional light.

const QeObjectTypeInfo* QeKeyDirLightComponent::getTypeInfo() const { return &typeInfo; }

// `out` needs room for seven entries. The three switches must stay last, because exposeToLiveEdit
// cuts them off by count.
uint32_t QeKeyDirLightComponent::fieldTable(QeLiveEditField* out)
{
    const QeLiveEditField fields[] = {
        {"colour", &colour, 4},
        {"ambient", &ambient, 4},
        {"intensity", &intensity, 4},
        {"specular_intensity", &specularIntensity, 4},
        {"enable_lighting", &enableLighting, 1},
        {"enable_shadowing", &enableShadowing, 1},
        {"enable_moving", &enableMoving, 1},
    };
    memcpy(out, fields, sizeof(fields));
    return uint32_t(sizeof(fields) / sizeof(fields[0]));
}

QEerrno QeKeyDirLightComponent::initialise(QeGameObjectBuildContext& context, QeGameObjectAssetResolver& resolver)
{
    QEerrno err = beginInitialise(context, resolver, g_keyDirLightComponentFactory.pool);
    if (err != QE_OK)
        return err;
    colour = ambient = 0;
    intensity = specularIntensity = 0.0f;
    enableLighting = enableShadowing = enableMoving = 0;
    QeLiveEditField fields[8];
    // Every field is required here, and a failed read returns before any light is created.
    err = readFields(context.scopeChain, fields, fieldTable(fields), true);
    if (err != QE_OK)
        return err;
    return createLight(QE_RN_LIGHT_KEY_DIRECTIONAL, 0);
}

void QeKeyDirLightComponent::postSetup(const QeMatrix4& world)
{
    // Zeroed first, so the bytes after the last switch, 35 to 47, go out as zeros.
    uint8_t block[48] = {};
    const QeVector4 direction = qeLightAxis(world, 0.0f, -1.0f, 0.0f);
    put(block, 0, &direction, 16);
    put(block, 16, &colour, 4);
    put(block, 20, &ambient, 4);
    putFloat(block, 24, intensity);
    putFloat(block, 28, specularIntensity);
    block[32] = enableLighting;
    block[33] = enableShadowing;
    block[34] = enableMoving;
    light->postBlock48(block);
}

QEerrno QeKeyDirLightComponent::exposeToLiveEdit(QeLiveEditLink& link, QeLiveEditPath& path, uint32_t)
{
    QeLiveEditField fields[8];
    const uint32_t count = fieldTable(fields);
    // 7 - 3 leaves colour, ambient and the two intensities.
    return exposeFields(link, path, "light", fields, count - 3); // the switches are not edited
}

// The point and spot lights' shared values.

void QeAttenuatedLightComponent::clearAttenuatedValues()
{
    colour = 0;
    intensity = 0.0f;
    attenuation[0] = attenuation[1] = attenuation[2] = 0.0f;
    meshId = 0;
    enableLighting = enableMoving = 0;
}

// A null pointer leaves its entry out: seven entries with both null, nine with both given. Callers
// size their arrays by these counts, so a new entry here means enlarging them too.
uint32_t QeAttenuatedLightComponent::attenuatedFieldTable(QeLiveEditField* out, float* coneRatio,
                                                          uint8_t* enableShadowing)
{
    uint32_t count = 0;
    out[count++] = QeLiveEditField{"colour", &colour, 4};
    out[count++] = QeLiveEditField{"intensity", &intensity, 4};
    out[count++] = QeLiveEditField{"attenuation_const", &attenuation[0], 4};
    out[count++] = QeLiveEditField{"attenuation_linear", &attenuation[1], 4};
    out[count++] = QeLiveEditField{"attenuation_quadratic", &attenuation[2], 4};
    if (coneRatio != nullptr)
        out[count++] = QeLiveEditField{"cone_ratio", coneRatio, 4};
    out[count++] = QeLiveEditField{"enable_lighting", &enableLighting, 1};
    if (enableShadowing != nullptr)
        out[count++] = QeLiveEditField{"enable_shadowing", enableShadowing, 1};
    out[count++] = QeLiveEditField{"enable_moving", &enableMoving, 1};
    return count;
}

// Point light.

const QeObjectTypeInfo* QePointLightComponent::getTypeInfo() const { return &typeInfo; }

QEerrno QePointLightComponent::initialise(QeGameObjectBuildContext& context, QeGameObjectAssetResolver& resolver)
{
    QEerrno err = beginInitialise(context, resolver, g_pointLightComponentFactory.pool);
    if (err != QE_OK)
        return err;
    clearAttenuatedValues();
    uint64_t guid = 0;
    QeLiveEditField fields[8];
    fields[0] = QeLiveEditField{"light_mesh_guid", &guid, 8};
    // The guid takes slot 0 and the shared table the other seven, which fills the array exactly.
    err = readFields(context.scopeChain, fields, 1 + attenuatedFieldTable(fields + 1, nullptr, nullptr), true);
    if (err != QE_OK)
        return err;
    meshId = resolveMesh(resolver, guid);
    return createLight(QE_RN_LIGHT_POINT, meshId);
}

void QePointLightComponent::postSetup(const QeMatrix4& world)
{
    uint8_t block[80] = {};
    const QeVector4 direction = qeLightAxis(world, 0.0f, -1.0f, 0.0f);
    const QeVector4 right = qeLightAxis(world, 1.0f, 0.0f, 0.0f);
    put(block, 0, &world.row[3], 16);
    put(block, 16, &direction, 16);
    put(block, 32, &right, 16);
    put(block, 48, &colour, 4);
    // All three coefficients, the constant one included, are sent at a hundredth of the stored
    // value: 50 goes out as 0.5, at offsets 52, 56 and 60.
    for (uint32_t i = 0; i < 3; ++i)
        putFloat(block, 52 + 4 * i, attenuation[i] * 0.01f);
    putFloat(block, 64, intensity);
    putFloat(block, 68, length3(world.row[1])); // the radius follows the object's Y scale
    block[72] = enableLighting;
    block[73] = enableMoving;
    light->postBlock80b(block);
}

QEerrno QePointLightComponent::exposeToLiveEdit(QeLiveEditLink& link, QeLiveEditPath& path, uint32_t)
{
    QeLiveEditField fields[7];
    return exposeFields(link, path, "pointlight", fields, attenuatedFieldTable(fields, nullptr, nullptr));
}

// Projector light.

const QeObjectTypeInfo* QeProjLightComponent::getTypeInfo() const { return &typeInfo; }

QEerrno QeProjLightComponent::initialise(QeGameObjectBuildContext& context, QeGameObjectAssetResolver& resolver)
{
    QEerrno err = beginInitialise(context, resolver, g_projLightComponentFactory.pool);
    if (err != QE_OK)
        return err;
    uint64_t guid = 0;
    enableLighting = enableMoving = 0;
    const QeLiveEditField fields[] = {
        {"light_mesh_guid", &guid, 8}, {"enable_lighting", &enableLighting, 1}, {"enable_moving", &enableMoving, 1}};
    // These values are optional: the zeros set above are the defaults, and the light is created
    // whatever the read returns.
    readFields(context.scopeChain, fields, 3, false);
    meshId = resolveMesh(resolver, guid);
    return createLight(QE_RN_LIGHT_PROJECTOR, meshId);
}

QEerrno QeProjLightComponent::onActivate()
{
    // The first activation posts the set-up and the matrix but no flag. Clearing firstActivation
    // sends later activations through the base class, which pairs them with onDeactivate's flag.
    if (firstActivation == 0)
        return QeLightComponent::onActivate();
    // Until its first activation the projector stays hidden; that one places it instead.
    firstActivation = 0;
    updateFromObject();
    return QE_OK;
}

void QeProjLightComponent::postSetup(const QeMatrix4& world)
{
    uint8_t block[80] = {};
    const QeVector4 direction = qeLightAxis(world, 0.0f, -1.0f, 0.0f);
    const QeVector4 right = qeLightAxis(world, 1.0f, 0.0f, 0.0f);
    const QeVector4* r = world.row;
    // The object's local point (0, -1, 0) in world space. Rows are combined before the divide by
    // w, so a matrix with a projective part is handled too.
    const QeVector4 centre = divideByW(sub(r[3], r[1]));
    // a, b and c are the world distances from that centre along the local X, Y and Z axes. For a
    // plain matrix scaled by 2, 4 and 5 they are 2, 4 and 5, and the block receives 0.5, 0.25 and
    // 0.2. No axis may have zero length, as each distance is a divisor.
    const float a = length3(sub(divideByW(sub(sub(r[3], r[1]), r[0])), centre));
    const float b = length3(sub(divideByW(r[3]), centre));
    const float c = length3(sub(divideByW(sub(sub(r[3], r[1]), r[2])), centre));
    const float scale[4] = {1.0f / a, 1.0f / b, 1.0f / c, 0.0f};
    put(block, 0, &r[3], 16);
    put(block, 16, &direction, 16);
    put(block, 32, &right, 16);
    put(block, 48, scale, 16);
    putFloat(block, 64, b);
    block[68] = enableLighting;
    block[69] = enableMoving;
    // This block is as long as the point light's but laid out differently from offset 48 on, so
    // postBlock80 and postBlock80b cannot be swapped.
    light->postBlock80(block);
}

QEerrno QeProjLightComponent::exposeToLiveEdit(QeLiveEditLink& link, QeLiveEditPath& path, uint32_t)
{
    // The mesh is not editable: its guid is resolved once, in initialise, and not kept.
    const QeLiveEditField fields[] = {{"enable_lighting", &enableLighting, 1}, {"enable_moving", &enableMoving, 1}};
    return exposeFields(link, path, "projlight", fields, 2);
}

} // namespace qevo
