// A headless stage for cars: a physics world with the project's materials (their MECHANICS
// blocks registered as the vehicle module registers them), a ground of one or two surfaces, cars
// built from their handling table and description files, and a worker set "handling" of N
// threads. step() runs a frame in the order of the physics update stages. Shared by car_probe
// and the vehicle tests.
#pragma once
#include "base/core/QeErrno.h"
#include "base/core/maths/QeVector.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace qevo {
class QeCar;
class QeIAllocPool;
class QeCarDescription;
struct QeCarHandling;
class QePhysicsMaterialList;
class QePhysicsWorld;
class QeStorageManager;
}

namespace carrig {

// Flat: asphalt 400 m wide and 10 km long, enough to reach the top speed. Wall: flat asphalt
// with a wall across the road, its near face at z = kWallFaceZ. Ramp: flat
// asphalt, then a slope rising 1 in kRampRise from z = kRampFootZ. Grass: flat grass.
enum class Ground { Flat, Split, Ramp, Wall, Grass };
constexpr float kWallFaceZ = 40.0f;
constexpr float kRampFootZ = 10.0f;
constexpr float kRampRise = 0.1f;

struct CarFiles {
    std::vector<uint8_t> handling;    // CTF bytes
    std::vector<uint8_t> description; // QED document, text or BXML
    std::vector<uint8_t> lattice;     // a lattice state record the car is created with; empty: none
    // Without a record: above 0, the car gets a lattice of this spacing (m) over its description's
    // lattice box (qeCarLatticeRecordFromDescription).
    float latticeSpacing = 0.0f;
    // Damage parameter documents by the name the car asks for ("cars/<name>.hdm",
    // "cars/standard.hdm"), text or BXML; none: the car's damage parameters stay 0.
    std::map<std::string, std::vector<uint8_t>> damageDocuments;
    // Without damage documents, the storage the car reads its damage files through; may be null.
    qevo::QeStorageManager* storage = nullptr;
};

class CarRig {
public:
    // materialsXml: the text of a MATERIALS document. workers 0 runs the car jobs inline.
    CarRig(const std::string& materialsXml, Ground ground, uint32_t workers);
    ~CarRig();
    CarRig(const CarRig&) = delete;
    CarRig& operator=(const CarRig&) = delete;

    bool isValid() const;
    qevo::QePhysicsWorld* world();
    // Reads both files and builds a car at `position` (identity orientation); null with *err set
    // when a file is refused or the world is full.
    qevo::QeCar* addCar(const CarFiles& files, const qevo::QeVector4& position, qevo::QEerrno* err,
                        uint8_t simplified = 0);
    qevo::QeIAllocPool* pool();
    // The world's material table, read from the materials document.
    qevo::QePhysicsMaterialList* materials();
    // A new car in place of `car`, from the files it was built from and `handling`, at the old
    // car's place and motion with its gearbox mode and damage levels; the old car is gone. Null
    // with *err set when the new one is refused (the old one is gone then too) or `car` is not
    // the rig's.
    qevo::QeCar* rebuildCar(qevo::QeCar* car, const qevo::QeCarHandling& handling, qevo::QEerrno* err);
    void removeCar(qevo::QeCar* car);
    // One frame: car list update (jobs), step begins, bodies synchronised, step ends, listeners.
    void step(float dt);

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};

// The file's bytes; empty when it cannot be read.
std::vector<uint8_t> readFile(const std::string& path);

} // namespace carrig
