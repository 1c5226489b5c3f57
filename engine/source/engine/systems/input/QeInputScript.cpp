/*
 * Connects Lua scripts to the input module through plain functions that cast the bound object and
 * forward the call. bindClasses builds the three classes inside one protected call and publishes
 * the module last. "ActionID" values are blocks from the module's pool; creation goes through the
 * shared context, whose pool becomes null at shutdown, while release uses the pool stored in the
 * block itself. The context therefore has to outlive the script state.
 */
#include "engine/systems/input/QeInputScript.h"

#include "base/core/QeObjectTypeInfo.h"
#include "base/core/memory/QeAllocPool.h"
#include "engine/systems/script/QeScriptClassBinder.h"
#include "engine/systems/script/QeScriptSystemModule.h"
#include "engine/systems/input/QeInputComponent.h"
#include "engine/systems/input/QeInputSystemModule.h"
#include "input/system/QeInputSystem.h"

extern "C" {
#include <lua.h>
}

#include <cstddef>
#include <new>

namespace qevo {

const QeObjectTypeInfo QeActionIdFactory::typeInfo("ActionIDFactory", "QeActionIdFactory");

namespace {

const char* const kGlobal = "__input";
const char* const kActionClass = "ActionID";
const char* const kComponentClass = "Input";

// Carries both pointers through the single userdata argument of the protected call.
struct BindRequest {
    QeInputSystemModule* module;
    QeInputScriptContext* context;
};

QeInputActionIdWrapper actionOf(void* value)
{
    return *static_cast<const QeInputActionIdWrapper*>(value);
}

// Takes a player key of the input system, whereas assignInput below takes a slot number. Without
// an input system the value is 0.
float moduleGetActionValue(void* object, int32_t playerKey, void* action)
{
    QeInputSystem* input = static_cast<QeInputSystemModule*>(object)->getInputSystem();
    return input != nullptr ? input->getActionValue(uint32_t(playerKey), actionOf(action)) : 0.0f;
}

// Changes the value in place, so every script variable that refers to this ActionID sees the new
// action. The module object is not needed.
void moduleSetActionString(void*, void* action, const char* name)
{
    *static_cast<QeInputActionIdWrapper*>(action) = QeInputActionIdWrapper(name);
}

// Device 0 here means that no device is asked for: the slot keeps its source and only the preset
// is applied. Any other number is bound as the device index.
QEerrno moduleAssignInput(void* object, int32_t slot, const char* instanceName, const char* presetName, int32_t device)
{
    return static_cast<QeInputSystemModule*>(object)->assignByInstanceName(uint32_t(slot), instanceName, presetName,
                                                                           uint32_t(device));
}

QEerrno moduleUnAssignInput(void* object, int32_t slot, const char* instanceName)
{
    return static_cast<QeInputSystemModule*>(object)->unassignByInstanceName(uint32_t(slot), instanceName);
}

float componentGetActionValue(void* object, void* action)
{
    return static_cast<QeInputComponent*>(object)->getActionValue(actionOf(action));
}

bool componentGetActionPressed(void* object, void* action)
{
    return static_cast<QeInputComponent*>(object)->isActionPressed(actionOf(action));
}

// A value records the pool it came from: the script state may collect it after the module has
// gone (states close after the modules that bound to them).
struct ActionIdBlock {
    QeIAllocPool* pool;
    // Scripts hold the address of this member and not that of the block.
    QeInputActionIdWrapper id;
};

void* createActionId(void* context)
{
    QeIAllocPool* pool = static_cast<QeInputScriptContext*>(context)->pool;
    if (pool == nullptr)
        return nullptr; // the module has shut down
    void* memory = pool->allocate(sizeof(ActionIdBlock), alignof(ActionIdBlock));
    if (memory == nullptr)
        return nullptr;
    // Both members are filled before the address leaves, because release depends on the stored
    // pool.
    ActionIdBlock* block = new (memory) ActionIdBlock{pool, QeInputActionIdWrapper()};
    return &block->id;
}

void releaseActionId(void*, void* value)
{
    // Steps back from the id to the start of the block, which is the address the pool handed out.
    // If the id sits at offset 8, the block starts 8 bytes before the value.
    ActionIdBlock* block = reinterpret_cast<ActionIdBlock*>(static_cast<char*>(value) - offsetof(ActionIdBlock, id));
    block->pool->deallocate(block);
}

// Protected: the light userdata is the request.
int bindClasses(lua_State* L)
{
    const BindRequest* request = static_cast<const BindRequest*>(lua_touserdata(L, 1));
    // The methods of the two classes below name this class as the type of their action argument.
    QeScriptClassBinder(L, kActionClass)
        .addValueClass(request->context, &createActionId, &releaseActionId)
        .close();
    // Taken from the type record and used again for the push below, so the class and the published
    // object cannot get different names.
    const char* moduleClass = QeInputSystemModule::typeInfo.getShortName();
    QeScriptClassBinder(L, moduleClass)
        .addMethod("getActionValue", &moduleGetActionValue, kActionClass)
        .addMethod("setActionString", &moduleSetActionString, kActionClass)
        .addCodeMethod("assignInput", &moduleAssignInput)
        .addCodeMethod("unAssignInput", &moduleUnAssignInput)
        .close();
    QeScriptClassBinder(L, kComponentClass)
        .addMethod("getActionValue", &componentGetActionValue, kActionClass)
        .addMethod("getActionPressed", &componentGetActionPressed, kActionClass)
        .close();
    qeScriptPushObject(L, moduleClass, request->module);
    // Sets the global only once all classes are closed, and pops the object, so nothing is left to
    // return.
    lua_setglobal(L, kGlobal);
    return 0;
}

} // namespace

QEerrno qeInputScriptBind(QeScriptSystemModule& scripts, QeInputSystemModule* module, QeInputScriptContext* context)
{
    // May live on the stack because bindClasses reads it during the call; only the context pointer
    // is kept by the class.
    BindRequest request{module, context};
    return scripts.callProtected(&bindClasses, &request, "InputSystem: the script classes cannot be bound");
}

void qeInputScriptUnbind(QeScriptSystemModule& scripts)
{
    scripts.clearGlobal(kGlobal);
}

void qeInputScriptPushComponent(lua_State* state, QeInputComponent* component)
{
    qeScriptPushObject(state, kComponentClass, component);
}

} // namespace qevo
