// The "vehicle" library: each function takes the car component first.
#include "engine/systems/vehicle/QeVehicleScriptLib.h"

#include "base/core/QeObjectTypeInfo.h"
#include "engine/systems/script/QeScriptClassBinder.h"
#include "engine/systems/vehicle/QeCarPhysicsComponent.h"
#include "engine/systems/vehicle/QePhysicsVehicleModule.h"

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

namespace qevo {

namespace {

// Lua C functions through which scripts drive a car component and read its engine speeds. Each
// script function checks its userdata argument, unwraps the object pointer and forwards the call.
// The control setters go through drivableCar, so a closed control gate turns them into no-ops,
// while the speed getters ignore the gate. qeBindVehicleScriptLib puts the same functions into the
// global "vehicle" table and into the car class.
constexpr float kRadiansPerSecondToRpm = 9.549296f;

// The userdata holds a pointer to the object, hence the extra dereference. A value of another type
// raises a Lua error and does not return.
QeCarPhysicsComponent* checkCarAt(lua_State* L, int index)
{
    void** holder = static_cast<void**>(luaL_checkudata(L, index, QeCarPhysicsComponent::typeInfo.getShortName()));
    return static_cast<QeCarPhysicsComponent*>(*holder);
}

QeCarPhysicsComponent* checkCar(lua_State* L)
{
    return checkCarAt(L, 1);
}

// The car a setter may drive, or null (no car, or the gate is closed).
QeCar* drivableCar(lua_State* L)
{
    QeCarPhysicsComponent* component = checkCar(L);
    return component != nullptr && component->isControlGateOpen() ? component->getCar() : nullptr;
}

int setControlFrom(lua_State* L, uint32_t slot)
{
    // Read before the gate is tested, so a bad argument raises an error even when the setter would
    // do nothing.
    const float value = float(luaL_checknumber(L, 2));
    if (QeCar* car = drivableCar(L))
        car->setControl(slot, value);
    return 0;
}

int setThrottle(lua_State* L) { return setControlFrom(L, QE_CAR_CONTROL_THROTTLE); }
int setBrake(lua_State* L) { return setControlFrom(L, QE_CAR_CONTROL_BRAKE); }
int setSteering(lua_State* L) { return setControlFrom(L, QE_CAR_CONTROL_STEERING); }

int setHandbrake(lua_State* L)
{
    const double value = luaL_checknumber(L, 2);
    // The comparison is strict: 0.5 gives 0 and 0.6 gives 1.
    if (QeCar* car = drivableCar(L))
        car->setControlFlag(QE_CAR_CONTROL_HANDBRAKE, value > 0.5 ? 1 : 0);
    return 0;
}

int pushSpeed(lua_State* L, float (*speed)(const QeCar&))
{
    QeCarPhysicsComponent* component = checkCar(L);
    const QeCar* car = component != nullptr ? component->getCar() : nullptr;
    // The factor is 60 / (2 * pi), so 100 rad/s reads as about 954.9 rpm; without a car the script
    // gets 0.
    lua_pushnumber(L, car != nullptr ? double(speed(*car) * kRadiansPerSecondToRpm) : 0.0);
    return 1;
}

int getRPM(lua_State* L) { return pushSpeed(L, [](const QeCar& c) { return c.engineSpeed(); }); }
int getMinRPM(lua_State* L) { return pushSpeed(L, [](const QeCar& c) { return c.idleSpeed(); }); }
int getMaxRPM(lua_State* L) { return pushSpeed(L, [](const QeCar& c) { return c.maximumSpeed(); }); }

int resetCar(lua_State* L)
{
    if (QeCarPhysicsComponent* component = checkCar(L))
        component->resetCar();
    return 0;
}

int setMechEditorCar(lua_State* L)
{
    void** holder = static_cast<void**>(luaL_checkudata(L, 1, QePhysicsVehicleModule::typeInfo.getShortName()));
    // Only an explicit nil passes null on; an omitted argument is not nil to lua_isnil and raises
    // an error in checkCarAt.
    QeCarPhysicsComponent* car = lua_isnil(L, 2) ? nullptr : checkCarAt(L, 2);
    static_cast<QePhysicsVehicleModule*>(*holder)->setMechEditorCar(car);
    return 0;
}

const luaL_Reg kFunctions[] = {
    {"setThrottle", &setThrottle}, {"setBrake", &setBrake},   {"setSteering", &setSteering},
    {"setHandbrake", &setHandbrake}, {"getRPM", &getRPM},     {"getMinRPM", &getMinRPM},
    {"getMaxRPM", &getMaxRPM},       {"reset", &resetCar},
};

// Expects the target table on top of the stack and leaves it there: each pushed function moves the
// table to -2, and lua_setfield pops the function again.
void setFunctions(lua_State* L)
{
    for (const luaL_Reg& f : kFunctions) {
        lua_pushcfunction(L, f.func);
        lua_setfield(L, -2, f.name);
    }
}

} // namespace

int qeBindVehicleScriptLib(lua_State* L)
{
    void* module = lua_touserdata(L, 1);
    lua_getglobal(L, "vehicle");
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        lua_newtable(L);
        // lua_setglobal pops one reference, so this copy keeps the table on the stack for
        // setFunctions.
        lua_pushvalue(L, -1);
        lua_setglobal(L, "vehicle");
    }
    setFunctions(L);
    lua_pop(L, 1);
    QeScriptClassBinder cars(L, QeCarPhysicsComponent::typeInfo.getShortName());
    // car:setThrottle(1) passes the car as argument 1, so the functions serve as methods
    // unchanged.
    setFunctions(L);
    cars.close();
    QeScriptClassBinder modules(L, QePhysicsVehicleModule::typeInfo.getShortName());
    lua_pushcfunction(L, &setMechEditorCar);
    lua_setfield(L, -2, "setMechEditorCar");
    modules.close();
    if (module != nullptr) {
        qeScriptPushObject(L, QePhysicsVehicleModule::typeInfo.getShortName(), module);
        lua_setglobal(L, "PhysicsVehicle");
    }
    return 0;
}

} // namespace qevo
