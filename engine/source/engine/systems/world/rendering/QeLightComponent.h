// The light components: a key directional ("KeyDirLight"), point ("PointLight") and projector
// ("ProjLight") light, each owning one QeRenderLight. They read their values from the template
// when the object is built and re-post their set-up block and the world matrix whenever the
// object moves or a value is edited live. The spot light (services/) shares the base. Update
// thread.
#pragma once
#include "engine/systems/world/components/QeComponentFactory.h"
#include "engine/systems/world/components/QeGameComponent.h"
#include "engine/systems/world/components/QeITransformListener.h"

#include <cstdint>

namespace qevo {

class QeGameObjectScopeChain;
class QeRenderLight;
class QeWorldObjectComponent;
struct QeLiveEditField;
struct QeMatrix4;
struct QeVector4;

class QeLightComponent : public QeGameComponent {
public:
    QeLightComponent() : listener(*this) {}
    ~QeLightComponent() override;
    void* queryInterface(const QeObjectTypeInfo* type) override; // the transform listener
    QEerrno release(QeComponentFactoryList& factories) override; // the render light goes first
    QEerrno onActivate() override;   // shows the light
    QEerrno onDeactivate() override; // hides it

    // Posts the set-up block for `world`, then the matrix itself (four rows).
    void update(const QeMatrix4& world);
    // update from the object's current matrix (the identity without an object).
    void updateFromObject();
    static void onEdited(void* self);

    QeRenderLight* getRenderLight() const { return light; }

protected:
    virtual void postSetup(const QeMatrix4& world) = 0;
    // Base initialise, then the owner and the pool of the render light.
    QEerrno beginInitialise(QeGameObjectBuildContext& context, QeGameObjectAssetResolver& resolver,
                            QeIAllocPool* pool);
    // Makes the render light; 5 when it cannot be made.
    QEerrno createLight(uint32_t kind, uint64_t meshModelId);
    // Reads each field's property of exactly its size; a missing one records 87 (with a trace
    // line) when `required` and reading goes on. The last error, or 0.
    static QEerrno readFields(const QeGameObjectScopeChain& chain, const QeLiveEditField* fields, uint32_t count,
                              bool required);
    // The model id of the light's mesh: the last piece's model when `guid` names a loaded
    // hierarchical model asset, else `guid` itself.
    static uint64_t resolveMesh(QeGameObjectAssetResolver& resolver, uint64_t guid);
    // Exposes the fields and the change callback under `group` on "update-thread".
    QEerrno exposeFields(QeLiveEditLink& link, QeLiveEditPath& path, const char* group, const QeLiveEditField* fields,
                         uint32_t count);

    QeRenderLight* light = nullptr;
    QeIAllocPool* lightPool = nullptr;
    QeWorldObjectComponent* object = nullptr; // owner; null outside a world object

private:
    class Listener : public QeITransformListener {
    public:
        explicit Listener(QeLightComponent& owner) : owner(owner) {}
        void onTransformChanged(const float* worldMatrix) override;
        QeLightComponent& owner;
    };
    Listener listener;
};

class QeKeyDirLightComponent : public QeLightComponent {
public:
    static const QeObjectTypeInfo typeInfo; // "KeyDirLight", parent "GameComp"
    const QeObjectTypeInfo* getTypeInfo() const override;
    // 87 when a value is missing (no render light), 5 when the render light cannot be made.
    QEerrno initialise(QeGameObjectBuildContext& context, QeGameObjectAssetResolver& resolver) override;
    QEerrno exposeToLiveEdit(QeLiveEditLink& link, QeLiveEditPath& path, uint32_t argument) override;

    uint32_t colour = 0xffffffff; // packed RGBA
    uint32_t ambient = 0xffffffff;
    float intensity = 0.0f;
    float specularIntensity = 0.0f;
    uint8_t enableLighting = 0, enableShadowing = 0, enableMoving = 0;

protected:
    void postSetup(const QeMatrix4& world) override; // command 4, 48 bytes

private:
    uint32_t fieldTable(QeLiveEditField* out);
};

// The values the point and spot lights share: a colour attenuated over distance, and a mesh.
class QeAttenuatedLightComponent : public QeLightComponent {
public:
    uint32_t colour = 0xffffffff;
    float intensity = 0.0f;
    float attenuation[3] = {}; // constant, linear, quadratic; posted times 0.01
    uint64_t meshId = 0;       // after resolution
    uint8_t enableLighting = 0, enableMoving = 0;

protected:
    // Zeroes the shared values before a template is read.
    void clearAttenuatedValues();
    // The light's fields in table order: colour, intensity, the attenuation terms, cone_ratio,
    // enable_lighting, enable_shadowing, enable_moving. A light without a cone or shadows passes
    // null for those and its table leaves them out. Returns the count (at most 9).
    uint32_t attenuatedFieldTable(QeLiveEditField* out, float* coneRatio, uint8_t* enableShadowing);
};

class QePointLightComponent : public QeAttenuatedLightComponent {
public:
    static const QeObjectTypeInfo typeInfo; // "PointLight", parent "GameComp"
    const QeObjectTypeInfo* getTypeInfo() const override;
    // 87 when a value is missing (no render light), 5 when the render light cannot be made.
    QEerrno initialise(QeGameObjectBuildContext& context, QeGameObjectAssetResolver& resolver) override;
    QEerrno exposeToLiveEdit(QeLiveEditLink& link, QeLiveEditPath& path, uint32_t argument) override;

protected:
    void postSetup(const QeMatrix4& world) override; // command 7, 80 bytes
};

class QeProjLightComponent : public QeLightComponent {
public:
    static const QeObjectTypeInfo typeInfo; // "ProjLight", parent "GameComp"
    const QeObjectTypeInfo* getTypeInfo() const override;
    // Missing values are no error; 5 when the render light cannot be made.
    QEerrno initialise(QeGameObjectBuildContext& context, QeGameObjectAssetResolver& resolver) override;
    // The first activation posts the parameters instead of showing the light.
    QEerrno onActivate() override;
    QEerrno exposeToLiveEdit(QeLiveEditLink& link, QeLiveEditPath& path, uint32_t argument) override;

    uint64_t meshId = 0;
    uint8_t enableLighting = 0, enableMoving = 0;
    uint8_t firstActivation = 1;

protected:
    void postSetup(const QeMatrix4& world) override; // command 8, 80 bytes
};

// Shared geometry of the light set-ups.
// The matrix applied to the direction (x, y, z, 0), normalised: a zero vector stays zero.
QeVector4 qeLightAxis(const QeMatrix4& world, float x, float y, float z);

extern QeComponentFactoryOf<QeKeyDirLightComponent> g_keyDirLightComponentFactory;
extern QeComponentFactoryOf<QePointLightComponent> g_pointLightComponentFactory;
extern QeComponentFactoryOf<QeProjLightComponent> g_projLightComponentFactory;

} // namespace qevo
