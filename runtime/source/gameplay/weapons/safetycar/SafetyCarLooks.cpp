// The safety car's models: the car object's own, the driver's and the helmet's.
#include "gameplay/weapons/safetycar/SafetyCarLooks.h"

#include "base/core/QeObjectTypeInfo.h"
#include "base/core/hashing/QeMd5.h"
#include "engine/systems/morpheme/QeMorphemeComponent.h"
#include "engine/systems/world/components/QeGameComponentHierarchy.h"
#include "engine/systems/world/objects/QeWorldObjectComponent.h"
#include "engine/systems/world/objects/QeWorldObjectList.h"
#include "engine/systems/world/rendering/QeModelComponent.h"
#include "gameplay/weapons/safetycar/SafetyCarSupport.h"
#include "kart/component/KartEffectModels.h"

#include <string_view>

namespace game {

using namespace qevo;

namespace {

// The car model's parts by the name the teleport hides them by: the tyres and the wheel caps
// one node per wheel (fl, fr, br, bl), each on its wheel bone.
struct CarPartName {
    // The group is the name isPartShown() compares, the node the name searched for in the model,
    // and the bit the one tested in the hidden parts.
    const char* group;
    const char* node;
    uint32_t bit;
};
// The row number is also the index into the found parts. Tyres and wheel caps share one bit, so
// hiding the tyres hides eight nodes together.
const CarPartName s_parts[SafetyCarLooks::kCarParts] = {
    {"tyres", "tyres_fl", kSafetyCarTyres},     {"tyres", "tyres_fr", kSafetyCarTyres},
    {"tyres", "tyres_br", kSafetyCarTyres},     {"tyres", "tyres_bl", kSafetyCarTyres},
    {"wheels", "wheels_fl", kSafetyCarTyres},   {"wheels", "wheels_fr", kSafetyCarTyres},
    {"wheels", "wheels_br", kSafetyCarTyres},   {"wheels", "wheels_bl", kSafetyCarTyres},
    {"main_body", "main_body", kSafetyCarBody}, {"steering_wheel", "steering_wheel", kSafetyCarSteeringWheel},
};

// The root's type is checked before the cast; a null root, or one of another type, is left where
// it is.
void placeObject(QeGameComponent* root, const QeMatrix4& transform)
{
    if (root != nullptr && root->getTypeInfo()->isA(&QeWorldObjectComponent::typeInfo))
        static_cast<QeWorldObjectComponent*>(root)->setWorldMatrix(&transform.row[0].x, nullptr);
}

} // namespace

void SafetyCarLooks::bind(QeGameComponent* carObject, QeModelComponent* model, KartModelSpawner* modelSpawner)
{
    car = carObject;
    carModel = model;
    for (uint32_t i = 0; i < kCarParts; ++i)
        parts[i] = carModel != nullptr ? carModel->findPart(s_parts[i].node) : -1;
    // The car binds its looks at each launch, but the kept spawner marks the riders as made, so
    // later launches reuse them until release(). A bind without a spawner leaves the way open for
    // a later one.
    if (spawner == nullptr && modelSpawner != nullptr) {
        spawner = modelSpawner;
        spawnRider(kDriverTemplate, kDriverModel, &driver, &driverModel);
        spawnRider(kHelmetTemplate, kHelmetModel, &helmet, &helmetModel);
    }
}

void SafetyCarLooks::spawnRider(const char* templateName, const char* modelName, QeWorldObjectRecord** object,
                                QeModelComponent** model)
{
    const KartModelDescription desc = {templateName, hashStringMd5(modelName), 0, 0};
    // A failed spawn leaves both pointers null, which place() and release() test, so the car
    // drives on without that rider.
    if (spawner->spawnModelObject(desc, object, model) != QE_OK) {
        *object = nullptr;
        *model = nullptr;
    }
}

void SafetyCarLooks::release()
{
    if (spawner != nullptr) {
        // The riders must be despawned before the spawner is forgotten, because only the spawner
        // that made them is asked to remove them.
        for (QeWorldObjectRecord* object : {driver, helmet})
            if (object != nullptr)
                spawner->despawnModelObject(object);
    }
    spawner = nullptr;
    driver = helmet = nullptr;
    driverModel = helmetModel = carModel = nullptr;
    car = nullptr;
    for (int32_t& part : parts)
        part = -1;
}

void SafetyCarLooks::place(const QeMatrix4& transform, uint32_t hiddenParts)
{
    placeObject(car, transform);
    for (uint32_t i = 0; i < kCarParts && carModel != nullptr; ++i) {
        // The parts come with the model's asset, which may load after the bind.
        if (parts[i] < 0)
            parts[i] = carModel->findPart(s_parts[i].node);
        // The bits name what is hidden, so 0 shows everything; onReset() of the car relies on that
        // to bring back parts a cut-short teleport had hidden.
        const bool shown = (hiddenParts & s_parts[i].bit) == 0;
        // The render model hears a change only, posted at once.
        if (parts[i] >= 0 && carModel->isPartVisible(parts[i]) != shown) {
            carModel->setPartVisible(parts[i], shown);
            carModel->setMeshVisible(uint32_t(parts[i]), shown);
        }
    }
    // Object and model are tested separately: the first carries the position, the second the
    // visibility, and either may be missing.
    if (driver != nullptr)
        placeObject(driver->root, transform);
    if (driverModel != nullptr)
        driverModel->setVisible((hiddenParts & kSafetyCarDriver) == 0);
    if (helmet != nullptr)
        placeObject(helmet->root, transform);
    if (helmetModel != nullptr)
        helmetModel->setVisible((hiddenParts & kSafetyCarHelmet) == 0);
}

QeMorphemeComponent* SafetyCarLooks::getDriverNetwork() const
{
    QeGameComponent* root = driver != nullptr ? driver->root : nullptr;
    // The network is looked up among the components of a hierarchy, so a root of another type has
    // none to offer.
    if (root == nullptr || !root->getTypeInfo()->isA(&QeGameComponentHierarchy::typeInfo))
        return nullptr;
    return static_cast<QeMorphemeComponent*>(
        static_cast<QeGameComponentHierarchy*>(root)->findComponent(&QeMorphemeComponent::typeInfo));
}

bool SafetyCarLooks::isPartShown(const char* name) const
{
    // Stays false when no node of the group was found, so an unknown name or an unloaded model
    // answers false, not "all shown".
    bool found = false;
    for (uint32_t i = 0; i < kCarParts; ++i) {
        // The string view compares the characters, not the pointers. Nodes not found yet are
        // skipped, and the group is judged by the rest.
        if (carModel == nullptr || parts[i] < 0 || std::string_view(s_parts[i].group) != name)
            continue;
        if (!carModel->isPartVisible(parts[i]))
            return false;
        found = true;
    }
    return found;
}

} // namespace game
