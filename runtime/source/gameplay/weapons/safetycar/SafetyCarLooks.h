// What the safety car shows: the car's own model on its object, and the driver and helmet
// objects spawned beside it, all three placed with the car's transform each update. The parts
// the teleport animations hide one by one are the car model's "tyres" and "wheels" (a node per
// wheel, "tyres_fl" ...), "main_body" and "steering_wheel", the driver's model and the helmet's. A car without
// models (tests, a world without the spawner) keeps its state and shows nothing. Update thread.
#pragma once
#include "base/core/maths/QeVector.h"

#include <cstdint>

namespace qevo {
class QeGameComponent;
class QeModelComponent;
class QeMorphemeComponent;
class QeWorldObjectRecord;
} // namespace qevo

namespace game {

class KartModelSpawner;

class SafetyCarLooks {
public:
    static constexpr const char* kDriverTemplate = "SafetyCarDriver";
    static constexpr const char* kHelmetTemplate = "SafetyCarHelmet";
    static constexpr const char* kDriverModel = "iaid://ixo_package/weapons/safety_car_driver.model";
    static constexpr const char* kHelmetModel = "iaid://ixo_package/weapons/safety_car_helmet.model";

    static constexpr uint32_t kCarParts = 10; // four tyres, four wheel caps, the body, the steering wheel

    SafetyCarLooks() = default;
    ~SafetyCarLooks() { release(); }
    SafetyCarLooks(const SafetyCarLooks&) = delete;
    SafetyCarLooks& operator=(const SafetyCarLooks&) = delete;

    // The car's object (its root world object component, `carObject`) and its model component;
    // the driver and helmet from `spawner` once, when there is one.
    void bind(qevo::QeGameComponent* carObject, qevo::QeModelComponent* model, KartModelSpawner* spawner);
    // Despawns the driver and the helmet and forgets the car's object.
    void release();
    // All three objects at `transform` (rows side, up, forward, position), showing every part
    // that `hiddenParts` (SafetyCarPart bits) does not hide.
    void place(const qevo::QeMatrix4& transform, uint32_t hiddenParts);

    bool hasCarModel() const { return carModel != nullptr; }
    bool hasDriver() const { return driver != nullptr; }
    // The driver's network (its object's "Morpheme" component), on which the car seats it; null
    // without a driver or one without a network.
    qevo::QeMorphemeComponent* getDriverNetwork() const;
    bool hasHelmet() const { return helmet != nullptr; }
    // The part group ("tyres", "wheels", "main_body", "steering_wheel") is found and all shown.
    bool isPartShown(const char* name) const;

private:
    void spawnRider(const char* templateName, const char* modelName, qevo::QeWorldObjectRecord** object,
                    qevo::QeModelComponent** model);

    qevo::QeGameComponent* car = nullptr;          // not owned; the car object's root
    qevo::QeModelComponent* carModel = nullptr;    // not owned
    KartModelSpawner* spawner = nullptr;           // not owned; despawns what it spawned
    qevo::QeWorldObjectRecord* driver = nullptr;   // spawned here
    qevo::QeModelComponent* driverModel = nullptr;
    qevo::QeWorldObjectRecord* helmet = nullptr;   // spawned here
    qevo::QeModelComponent* helmetModel = nullptr;
    int32_t parts[kCarParts] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1}; // the car model's, -1 until found
};

} // namespace game
