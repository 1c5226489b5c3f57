// The properties module and its two console commands.
#include "engine/systems/debug/QePropertiesModule.h"

#include "base/core/QeConfig.h"
#include "base/core/QeObjectTypeInfo.h"
#include "base/core/memory/QeAllocPool.h"
#include "base/core/values/QePropertyBlock.h"
#include "base/core/values/QePropertyRegistry.h"
#include "base/core/values/QeTypedValue.h"
#include "base/core/values/QeValueType.h"
#include "tasks/console/QeDebugConsole.h"
#include "tasks/modules/QeApplicationServices.h"
#include "tasks/modules/QeModuleCreator.h"

#include <new>

namespace qevo {

// Ties the property registry to a module's life. initialise builds the registry, gives it the
// update block, registers two console commands and starts live edit. update then commits the block
// and synchronise swaps it before the registry collects. The commands share openProperty, which
// checks the type and acquires a handle that they must release. Commands and live edit both hold
// pointers to this module or its registry, so shutdown removes them before the registry is
// destroyed.
const QeObjectTypeInfo QePropertiesModule::typeInfo("Properties", "QePropertiesModule", &QeModule::typeInfo);

namespace {
QeModuleCreatorOf<QePropertiesModule> s_creator("QePropertiesModule");
}

const QeObjectTypeInfo* QePropertiesModule::getTypeInfo() const
{
    return &typeInfo;
}

// Runs shutdown so that a module nobody shut down still gives its registry back to the pool. After
// an earlier shutdown the registry and block pointers are already null, so nothing is destroyed
// twice.
QePropertiesModule::~QePropertiesModule()
{
    shutdown();
}

// Only stores the application. The pool and the configured sizes are taken from it later, in
// initialise, so this has to run first unless the pool comes through setPool.
QEerrno QePropertiesModule::resolveDependencies(QeModuleSystem& system)
{
    application = qeFindApplicationServices(&system);
    return application != nullptr ? QE_OK : qeSetErrno(QE_EINVAL);
}

QEerrno QePropertiesModule::initialise()
{
    if (application != nullptr) {
        // A pool already given through setPool wins over the application's. The pool stays set
        // after shutdown, so a later initialise uses the same one.
        if (pool == nullptr)
            pool = application->getPool("UPDATE", "IXO_PROPERTIES");
        // Without a configuration, the queue size and live-edit settings keep their defaults or
        // whatever the setters stored.
        if (const QeConfig* config = application->getConfig()) {
            config->getSize("Properties.messageQueueSize", &queueSize, kDefaultQueueSize);
            config->getSize("LiveEdit.maxMsgTypes", &liveEditSettings.maxMsgTypes, 8);
            config->getSize("LiveEdit.sendBufferSize", &liveEditSettings.sendBufferSize, 0x40000);
            config->getSize("LiveEdit.recvBufferSize", &liveEditSettings.recvBufferSize, 0x20000);
        }
    }
    if (pool == nullptr)
        return qeSetErrno(QE_EFAULT);
    // A repeated call stops here, before anything is built, so the registry and block in use stay
    // as they are.
    if (registry != nullptr)
        return QE_EALREADY;
    // Raw pool memory plus placement new, which is why shutdown calls the destructor by hand and
    // then deallocates. A plain delete would not return the memory to the pool.
    void* memory = pool->allocate(sizeof(QePropertyRegistry), alignof(QePropertyRegistry));
    if (memory == nullptr)
        return qeSetErrno(QE_ENOMEM);
    registry = new (memory) QePropertyRegistry(*pool);
    updateBlock = QePropertyBlock::create(*pool, queueSize);
    if (updateBlock == nullptr) {
        // The registry already exists at this point, so shutdown takes it down. That leaves the
        // pointer null and lets a later initialise start afresh instead of returning QE_EALREADY.
        shutdown();
        return QE_ENOMEM;
    }
    QEerrno err = registry->registerBlock(updateBlock, "update-thread");
    if (err != QE_OK) {
        updateBlock = nullptr; // the registry destroyed it
        shutdown();
        return err;
    }
    // Without a console (tools, tests) the commands are simply absent.
    QeDebugConsole::registerCommand("set_property", "Set a property", "%^s<property> %s<type> %^s<value>",
                                    &QePropertiesModule::onSetProperty, this);
    QeDebugConsole::registerCommand("get_property", "Get a property", "%^s<property> %s<type>",
                                    &QePropertiesModule::onGetProperty, this);
    // toolLink may still be null here, as the link can arrive after start-up. setToolLink then
    // hands it to live edit directly.
    return liveEdit.initialise(pool, registry, toolLink, liveEditSettings);
}

QEerrno QePropertiesModule::update(const QeFrameTiming&)
{
    liveEdit.update();
    // There is no block before initialise succeeds or after shutdown, and a frame may still call
    // in then.
    if (updateBlock != nullptr)
        updateBlock->commit();
    return QE_OK;
}

QEerrno QePropertiesModule::synchronise()
{
    if (updateBlock != nullptr)
        updateBlock->swap();
    if (registry != nullptr) {
        registry->collectRecords();
        registry->collectWatchers();
    }
    return QE_OK;
}

QEerrno QePropertiesModule::shutdown()
{
    // `this` was the context given when the commands were registered, so it picks out this
    // module's commands. They go first because their handlers use the registry.
    QeDebugConsole::unregisterCommands(this);
    liveEdit.shutdown();
    if (registry != nullptr) {
        registry->~QePropertyRegistry(); // destroys its blocks, the update block among them
        pool->deallocate(registry);
        registry = nullptr;
    } else {
        QePropertyBlock::destroy(updateBlock);
    }
    updateBlock = nullptr;
    return QE_OK;
}

namespace {

// Owns the value box of one command, so that it is freed however the handler ends. The box stays
// null when no value could be made.
struct TypedScratch {
    QeValueBox* box = nullptr;
    ~TypedScratch() { QeValueBox::destroy(box); }
};

// Acquires the property the command names for `mode`, with the type it names; prints why not.
QEerrno openProperty(QePropertyRegistry& registry, const QeConsoleArgList& args, QePropertyMode mode,
                     QePropertyHandle* handle, const QeValueType** type)
{
    // Reads arguments 0 and 1 unchecked, so both handlers test args.count before calling.
    const char* name = args.args[0].text;
    *type = qeFindValueTypeByName(args.args[1].text);
    if (*type == nullptr) {
        QeDebugConsole::printf("Unrecognised type \"%s\"", args.args[1].text);
        return qeSetErrno(QE_EINVAL);
    }
    // A text value's bytes are a header aimed at its box's storage: written, the property would
    // keep a freed pointer; read, the box would free whatever the property's bytes point at.
    if ((*type)->isText()) {
        QeDebugConsole::printf("Text type \"%s\" cannot be used for a property", args.args[1].text);
        return qeSetErrno(QE_EINVAL);
    }
    // Acquiring comes last: the type errors above return with no handle held, and callers need to
    // release only after QE_OK.
    registry.acquireByName(handle, name, mode);
    if (!handle->isValid()) {
        QeDebugConsole::printf("Could not %s property %s", mode == QE_PROPERTY_WRITER ? "set" : "get", name);
        return qeSetErrno(QE_EINVAL);
    }
    return QE_OK;
}

} // namespace

QEerrno QePropertiesModule::onSetProperty(const QeConsoleArgList& args, void* context)
{
    QePropertiesModule* module = static_cast<QePropertiesModule*>(context);
    // Name, type and value make three arguments. The registry is tested as well, since the handler
    // works through it.
    if (args.count < 3 || module->registry == nullptr)
        return qeSetErrno(QE_EINVAL);
    QePropertyHandle handle;
    const QeValueType* type = nullptr;
    QEerrno err = openProperty(*module->registry, args, QE_PROPERTY_WRITER, &handle, &type);
    if (err != QE_OK)
        return err;
    TypedScratch value;
    // The handle is held from here on, so a failed conversion does not return early. It falls
    // through to the release below, and err still carries the conversion's failure.
    err = QeValueBox::createFromText(type, *module->pool, args.args[2].text, &value.box);
    if (err != QE_OK) {
        QeDebugConsole::printf("Failed to convert \"%s\" to %s", args.args[2].text, type->getName());
    } else {
        err = module->registry->setValue(handle, *value.box);
        if (err != QE_OK)
            QeDebugConsole::printf("Could not set property %s", args.args[0].text);
    }
    module->registry->release(&handle);
    return err;
}

// Reads through a reader handle, so a property that someone else is writing can still be read.
QEerrno QePropertiesModule::onGetProperty(const QeConsoleArgList& args, void* context)
{
    QePropertiesModule* module = static_cast<QePropertiesModule*>(context);
    if (args.count < 2 || module->registry == nullptr)
        return qeSetErrno(QE_EINVAL);
    QePropertyHandle handle;
    const QeValueType* type = nullptr;
    QEerrno err = openProperty(*module->registry, args, QE_PROPERTY_READER, &handle, &type);
    if (err != QE_OK)
        return err;
    TypedScratch value;
    value.box = type->createValue(*module->pool);
    // When no box could be made, getValue is skipped, because its argument would dereference null.
    // The error is then printed and the handle released as for a failed read.
    err = value.box != nullptr ? module->registry->getValue(handle, *value.box) : QE_ENOMEM;
    if (err != QE_OK) {
        QeDebugConsole::printf("Could not get property %s", args.args[0].text);
    } else {
        char text[513];
        value.box->toText(text, sizeof(text));
        QeDebugConsole::printf("%s = %s", args.args[0].text, text);
    }
    module->registry->release(&handle);
    return err;
}

} // namespace qevo
