// Geometry handles and the part of the internal geometry every kind shares. The handle sits in
// the geometry's pool block right behind the geometry; each points at the other.
#pragma once
#include <cstdint>

#include "architecture/low_level/physics/QePhysicsObject.h"
#include "architecture/low_level/physics/QePhysicsReports.h"

namespace qevo {

class QePhysicsGeom;
struct QePhysicsMaterial;

struct QePhysicsGeometry {
    QePhysicsGeom* handle = nullptr;
    QePhysicsMaterial* material = nullptr; // never null once built
};

class QePhysicsGeom : public QePhysicsObject {
public:
    QePhysicsGeom(void* userData, QePhysicsGeometry* geometry)
        : QePhysicsObject(userData, geometry), contactCallback(nullptr), contactCallbackData(nullptr),
          geometry(geometry)
    {
    }
    virtual uint32_t getKind() const = 0;

    // Called after each sub-step for every contact of the geometry, on the update thread.
    void setContactCallback(QePhysicsContactCallback callback, void* data)
    {
        contactCallback = callback;
        contactCallbackData = data;
    }

    QePhysicsContactCallback contactCallback;
    void* contactCallbackData;
    QePhysicsGeometry* geometry;

protected:
    ~QePhysicsGeom() = default;
};

} // namespace qevo

namespace qevo {

// Bytes the largest kind of each geometry pool takes with its handle, each rounded up to 16:
// the element sizes of the world's small and large geometry pools.
uint32_t qePhysicsSmallGeomBlockSize();
uint32_t qePhysicsLargeGeomBlockSize();

} // namespace qevo
