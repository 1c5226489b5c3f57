// The vehicle simulation module ("PhysicsVehicle"). It only takes the tool link, for its editor channel.
#pragma once
#include "tasks/modules/QeModule.h"

namespace qevo {

class DnetCore;

class QePhysicsVehicleModule : public QeModule {
public:
    static const QeObjectTypeInfo typeInfo; // "VehicleModule", parent "Module"
    const QeObjectTypeInfo* getTypeInfo() const override;

    // The engine application hands over the tool link (null when it is off) after start-up.
    void setToolLink(DnetCore* link) { toolLink = link; }
    DnetCore* getToolLink() const { return toolLink; }

private:
    DnetCore* toolLink = nullptr;
};

} // namespace qevo
