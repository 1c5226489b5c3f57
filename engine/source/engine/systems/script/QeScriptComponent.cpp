// The script component: its namespace, its hooks and its saved values.
#include "engine/systems/script/QeScriptComponent.h"

#include "base/core/QeObjectTypeInfo.h"
#include "base/core/QeTrace.h"
#include "base/core/streams/QeLengthValueStream.h"
#include "base/core/text/QeStringUtil.h"
#include "base/core/values/QeTypedValue.h"
#include "base/core/values/QeValueType.h"
#include "engine/systems/script/QeScriptAsset.h"
#include "engine/systems/script/QeScriptClassBinder.h"
#include "engine/systems/script/QeScriptEnvironment.h"
#include "engine/systems/script/QeScriptStore.h"
#include "engine/systems/script/QeScriptSystemModule.h"
#include "engine/systems/world/builder/QeGameObjectAssetResolver.h"
#include "engine/systems/world/builder/QeGameObjectBuildContext.h"

extern "C" {
#include <lua.h>
}

#include <cstring>
#include <new>

namespace qevo {

// Ties a game object to a Lua namespace named after its instance. initialise loads the asset's
// text into that namespace, adds a "component" table and publishes the component there;
// activation, updates and deactivation then call functions of the namespace, and release unloads
// it. Work that can raise a Lua error goes through the owner's callProtected, with a small request
// struct carrying arguments in and the error code out. The saved and network state is read and
// written between the owner's lockState and unlockState. The loaded flag guards hooks, publishing
// and unloading.
const QeObjectTypeInfo QeScriptComponent::typeInfo("Script", "QeScriptComponent", &QeGameComponent::typeInfo);

namespace {

const char* const kComponentTable = "component";

// Protected: the namespace gets a new, empty table "component".
int makeComponentTable(lua_State* L)
{
    QeScriptComponent* component = static_cast<QeScriptComponent*>(lua_touserdata(L, 1));
    lua_getglobal(L, component->getInstanceName());
    if (!lua_istable(L, -1))
        return 0;
    lua_newtable(L);
    lua_setfield(L, -2, kComponentTable);
    return 0;
}

// A protected function receives a single pointer and returns a result count, so the arguments and
// the error code travel in this struct on the caller's stack.
struct Hook {
    QeScriptComponent* component;
    const char* function;
    double seconds; // update's argument; negative: the component is the argument
    QEerrno err;
};

// Protected: namespace.function(component) or namespace.function(seconds).
int callHookProtected(lua_State* L)
{
    Hook* hook = static_cast<Hook*>(lua_touserdata(L, 1));
    // callHook passes -1.0 to land here, while callUpdate raises negative times to 0.0 first, so
    // an update of -0.01 s still gets a number.
    if (hook->seconds < 0.0)
        qeScriptPushObject(L, QeScriptComponent::typeInfo.getShortName(), hook->component);
    else
        lua_pushnumber(L, lua_Number(hook->seconds));
    QeScriptEnvironment* environment = QeScriptEnvironment::fromState(L);
    hook->err = environment->callTableFunction(hook->component->getInstanceName(), hook->function, 1, 0);
    return 0;
}

struct Publish {
    QeScriptComponent* component;
    void* object;
    const char* className;
    QEerrno err;
};

// Protected: the object as a userdata of its class into the component table.
int publishProtected(lua_State* L)
{
    Publish* publish = static_cast<Publish*>(lua_touserdata(L, 1));
    qeScriptPushObject(L, publish->className, publish->object);
    // The userdata just pushed must be on top of the stack, because addToComponentTable takes it
    // from there.
    publish->err = publish->component->addToComponentTable(publish->className);
    return 0;
}

// The 64-bit id of an "assetguid" (or plain 64-bit) property.
QEerrno readAssetId(const QeTypedValue& value, uint64_t* out)
{
    if (value.type() != qeValueTypeAssetGuid() && value.type() != qeValueTypeUInt64()) {
        qeTrace("Script: \"scriptAsset\" is not an asset id\n");
        return qeSetErrno(QE_EINVAL);
    }
    memcpy(out, value.data(), sizeof(*out));
    return QE_OK;
}

} // namespace

QeScriptComponent::QeScriptComponent(QeScriptSystemModule& module) : owner(&module), asset(nullptr), loaded(false)
{
    instanceName[0] = 0;
}

QeScriptComponent::~QeScriptComponent()
{
    // Drops the asset reference but leaves the namespace loaded; release has to run before this to
    // unload it.
    dropAsset();
}

const QeObjectTypeInfo* QeScriptComponent::getTypeInfo() const
{
    return &typeInfo;
}

void* QeScriptComponent::queryInterface(const QeObjectTypeInfo* type)
{
    // The cast matters because the interface base may lie at another address than the object, and
    // a void pointer can't be adjusted later.
    return type == &QeINetSynchronisable::typeInfo ? static_cast<QeINetSynchronisable*>(this) : nullptr;
}

void QeScriptComponent::dropAsset()
{
    if (asset != nullptr)
        asset->release();
    asset = nullptr;
}

QEerrno QeScriptComponent::initialise(QeGameObjectBuildContext& context, QeGameObjectAssetResolver& resolver)
{
    QEerrno err = QeGameComponent::initialise(context, resolver);
    if (err != QE_OK)
        return err;
    const char* name = context.instanceName != nullptr ? context.instanceName : context.getInstanceName();
    // The name is the key for loading, hooks and unloading, so one that does not fit is refused
    // rather than cut short.
    if (!qeStringCopy(instanceName, name, sizeof(instanceName))) {
        qeTrace("Script: the instance name \"%s\" is too long for a namespace\n", name);
        return qeSetErrno(QE_ENAMETOOLONG);
    }
    const QeTypedValue* property = context.scopeChain.find("scriptAsset");
    uint64_t assetId = 0;
    if (property != nullptr && (err = readAssetId(*property, &assetId)) != QE_OK)
        return err;
    if (assetId != 0) {
        QeScriptAsset* found = qeSafeCast<QeScriptAsset>(resolver.resolve(assetId));
        if (found == nullptr) {
            qeTrace("Script: %s names no loaded script asset\n", instanceName);
            return qeSetErrno(QE_ENOENT);
        }
        // The new reference is taken before the old one is dropped, so finding the asset already
        // held can't free it in between.
        found->addRef();
        dropAsset();
        asset = found;
    }
    // Without an asset (no property, or id 0) a one-character chunk is loaded, so the namespace
    // still exists and components can be published into it.
    const char* chunk = asset != nullptr ? asset->getText() : "\n";
    const uint32_t length = asset != nullptr ? asset->getTextLength() : 1u;
    if (owner->loadNamespace(chunk, length, instanceName) != QE_OK) {
        // loaded is still false here, so release would not unload what the failed chunk left
        // behind; it is done now.
        owner->unloadNamespace(instanceName);
        dropAsset();
        return qeSetErrno(QE_EFAULT);
    }
    // Must be set before publish, which refuses with QE_EFAULT while it is false. If a later step
    // fails, the flag stays set and release unloads the namespace.
    loaded = true;
    if ((err = owner->callProtected(&makeComponentTable, this, "Script: no component table")) != QE_OK ||
        (err = publish(this, typeInfo.getShortName())) != QE_OK)
        return err;
    // A missing property is reported last, after the empty namespace has been fully set up.
    return property == nullptr ? QeGameObjectBuildContext::reportMissing(QE_ENOATTR, "scriptAsset", "assetguid") : QE_OK;
}

QEerrno QeScriptComponent::release(QeComponentFactoryList& factories)
{
    if (loaded) {
        // Cleared before the unload, so a failed unload is not tried again: that call returns
        // early, and a further one goes straight on to the asset and the base class.
        loaded = false;
        if (owner->unloadNamespace(instanceName) != QE_OK)
            return qeSetErrno(QE_EFAULT);
    }
    dropAsset();
    return QeGameComponent::release(factories);
}

QEerrno QeScriptComponent::callHook(const char* function)
{
    Hook hook = {this, function, -1.0, QE_OK};
    QEerrno err = owner->callProtected(&callHookProtected, &hook, "Script: a hook failed");
    // A failure of the protected call comes first; hook.err counts only when the function ran to
    // its end.
    return err != QE_OK ? err : hook.err;
}

QEerrno QeScriptComponent::callUpdate(double seconds)
{
    if (!loaded)
        return QE_OK;
    Hook hook = {this, "update", seconds < 0.0 ? 0.0 : seconds, QE_OK};
    QEerrno err = owner->callProtected(&callHookProtected, &hook, "Script: update failed");
    return err != QE_OK ? err : hook.err;
}

QEerrno QeScriptComponent::onActivate()
{
    // A failing script is traced by the environment; the object still becomes active.
    if (asset != nullptr && loaded)
        callHook("initialise");
    return owner->setComponentActive(*this, true);
}

QEerrno QeScriptComponent::onDeactivate()
{
    // The hook runs before the component is marked inactive.
    if (asset != nullptr && loaded)
        callHook("destroy");
    return owner->setComponentActive(*this, false);
}

// Expects the value on top of the Lua stack. With instance name "kart" and key "Sound" it ends up
// as kart.component.Sound.
QEerrno QeScriptComponent::addToComponentTable(const char* key)
{
    QeScriptEnvironment* environment = owner->getApplicationEnvironment();
    if (!loaded || environment == nullptr) {
        // The caller's value is popped on this path too, so the stack stays balanced when nothing
        // is stored.
        if (environment != nullptr && environment->getState() != nullptr)
            lua_pop(environment->getState(), 1);
        return qeSetErrno(QE_EFAULT);
    }
    const char* path[] = {instanceName, kComponentTable, nullptr};
    return environment->setPathField(path, key);
}

QEerrno QeScriptComponent::publish(void* object, const char* className)
{
    // Checked before entering Lua, so nothing is pushed for a component without a namespace.
    if (!loaded)
        return qeSetErrno(QE_EFAULT);
    Publish request = {this, object, className, QE_OK};
    QEerrno err = owner->callProtected(&publishProtected, &request, "Script: a component cannot join its script");
    return err != QE_OK ? err : request.err;
}

QEerrno QeScriptComponent::writeState(QeLengthValueSerialiser& visitor)
{
    lua_State* L = owner->lockState();
    QEerrno err = L != nullptr ? qeScriptWriteStore(L, instanceName, visitor) : QE_OK;
    // With no Lua state the end marker alone is written, which keeps an empty store in the stream
    // instead of nothing.
    if (L == nullptr) {
        uint32_t end = QE_SCRIPT_STORE_END;
        err = qeSerialiseWord(visitor, &end);
    }
    // unlockState follows lockState even when that gave null, so don't add a return between the
    // two.
    owner->unlockState();
    return err;
}

QEerrno QeScriptComponent::serialiseState(QeLengthValueSerialiser& visitor)
{
    lua_State* L = owner->lockState();
    // Reading needs the owner's pool as well as the state; writing does not.
    QEerrno err = L != nullptr && owner->getPool() != nullptr
                      ? qeScriptReadStore(L, instanceName, visitor, *owner->getPool())
                      : qeSetErrno(QE_EFAULT);
    owner->unlockState();
    return err;
}

QEerrno QeScriptComponent::writeState(QeBitStream& stream)
{
    lua_State* L = owner->lockState();
    // Unlike the saved form, a missing state is an error here and no end marker is written.
    QEerrno err = L != nullptr ? qeScriptWriteNetStore(L, instanceName, stream) : qeSetErrno(QE_EFAULT);
    owner->unlockState();
    return err;
}

QEerrno QeScriptComponent::readState(QeBitStream& stream)
{
    lua_State* L = owner->lockState();
    QEerrno err = L != nullptr && owner->getPool() != nullptr
                      ? qeScriptReadNetStore(L, instanceName, stream, *owner->getPool())
                      : qeSetErrno(QE_EFAULT);
    owner->unlockState();
    return err;
}

QeGameComponent* QeScriptComponentFactory::create()
{
    void* block = allocateBlock(sizeof(QeScriptComponent), alignof(QeScriptComponent));
    // Built in place inside the factory's block, which is why destroy runs the destructor by hand.
    return block != nullptr ? new (block) QeScriptComponent(*owner) : nullptr;
}

QEerrno QeScriptComponentFactory::destroy(QeGameComponent* component)
{
    // The cast is unchecked, so the component must come from create of this factory. It also gives
    // back the address that the block was allocated at.
    QeScriptComponent* script = static_cast<QeScriptComponent*>(component);
    script->~QeScriptComponent();
    return freeBlock(script);
}

} // namespace qevo
