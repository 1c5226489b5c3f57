// The script library "vehicle" of the vehicle simulation: driver controls and engine speeds of a
// car component, as functions of the global "vehicle" (vehicle.setThrottle(car, 1)) and as
// methods of the "CarPhysics" class (car:setThrottle(1)); and the class of the vehicle module
// with "setMechEditorCar". Setters and "reset" do nothing while another machine drives the car.
#pragma once

struct lua_State;

namespace qevo {

// A lua_CFunction for a protected call whose light userdata is the QePhysicsVehicleModule.
int qeBindVehicleScriptLib(lua_State* state);

} // namespace qevo
