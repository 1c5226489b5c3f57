// The properties module and its two console commands.
#include "base/core/QePropertiesModule.h"

#include "architecture/high_level/debug/QeDebugConsole.h"
#include "base/core/QeConfig.h"
#include "base/core/QeObjectTypeInfo.h"
#include "base/core/QePropertyBlock.h"
#include "base/core/QePropertyRegistry.h"
#include "base/core/QeTypedValue.h"
#include "base/core/QeValueType.h"
#include "base/core/memory/QeAllocPool.h"
#include "engine/systems/application/QeApplicationModule.h"
#include "engine/systems/modules/QeModuleCreator.h"

#include <new>

namespace qevo {

// Runs the property registry as an engine module and lets the console read and write properties by
// name. resolveDependencies finds the application, from which initialise takes the memory pool and
// settings; it then builds the registry, the update block, the commands and live edit. Each frame,
// update commits the block and synchronise swaps it, then lets the registry collect. shutdown
// undoes the setup and also serves as the cleanup when initialise fails partway.
const QeObjectTypeInfo QePropertiesModule::typeInfo("Properties", "QePropertiesModule", &QeModule::typeInfo);

namespace {
QeModuleCreatorOf<QePropertiesModule> s_creator("QePropertiesModule");
}

const QeObjectTypeInfo* QePropertiesModule::getTypeInfo() const
{
    return &typeInfo;
}

QePropertiesModule::~QePropertiesModule()
{
    // Covers a module that was never shut down. After an earlier shutdown the registry pointer is
    // null, so the registry is not destroyed twice.
    shutdown();
}

QEerrno QePropertiesModule::resolveDependencies(QeModuleSystem& system)
{
    // Must run before initialise, which otherwise has no application to take a pool from and fails
    // with QE_EFAULT.
    application = qeFindApplicationModule(&system);
    return application != nullptr ? QE_OK : qeSetErrno(QE_EINVAL);
}

QEerrno QePropertiesModule::initialise()
{
    if (application != nullptr) {
        // A pool that is already set is kept.
        if (pool == nullptr)
            pool = application->getPool("UPDATE", "IXO_PROPERTIES");
        if (const QeConfig* config = application->getConfig()) {
            // The settings are read before the block and live edit are created, because both take
            // them as arguments.
            config->getSize("Properties.messageQueueSize", &queueSize, kDefaultQueueSize);
            config->getSize("LiveEdit.maxMsgTypes", &liveEditSettings.maxMsgTypes, 8);
            config->getSize("LiveEdit.sendBufferSize", &liveEditSettings.sendBufferSize, 0x40000);
            config->getSize("LiveEdit.recvBufferSize", &liveEditSettings.recvBufferSize, 0x20000);
        }
    }
    if (pool == nullptr)
        return qeSetErrno(QE_EFAULT);
    // A second call leaves the existing registry and block untouched.
    if (registry != nullptr)
        return QE_EALREADY;
    // The registry is built in raw pool memory, so shutdown has to call its destructor by hand and
    // return the memory to the same pool.
    void* memory = pool->allocate(sizeof(QePropertyRegistry), alignof(QePropertyRegistry));
    if (memory == nullptr)
        return qeSetErrno(QE_ENOMEM);
    registry = new (memory) QePropertyRegistry(*pool);
    updateBlock = QePropertyBlock::create(*pool, queueSize);
    // The registry already exists at this point, so shutdown is needed to release it.
    if (updateBlock == nullptr) {
        shutdown();
        return QE_ENOMEM;
    }
    // From here the registry owns the block, and updateBlock is only a borrowed pointer for commit
    // and swap.
    QEerrno err = registry->registerBlock(updateBlock, "update-thread");
    if (err != QE_OK) {
        updateBlock = nullptr; // the registry destroyed it
        shutdown();
        return err;
    }
    // Without a console (tools, tests) the commands are simply absent.
    QeDebugConsole::registerCommand("set_property", "Set a property", "%^s<property> %s<type> %^s<value>",
                                    &QePropertiesModule::onSetProperty, this);
    // Passing this as the context lets the static handlers reach the module, and shutdown removes
    // the commands by the same pointer.
    QeDebugConsole::registerCommand("get_property", "Get a property", "%^s<property> %s<type>",
                                    &QePropertiesModule::onGetProperty, this);
    return liveEdit.initialise(pool, registry, toolLink, liveEditSettings);
}

QEerrno QePropertiesModule::update(const QeFrameTiming&)
{
    // Live edit runs first, so anything it writes to the update block is part of this frame's
    // commit.
    liveEdit.update();
    if (updateBlock != nullptr)
        updateBlock->commit();
    return QE_OK;
}

QEerrno QePropertiesModule::synchronise()
{
    // The null tests let a frame pass harmlessly before initialise or after shutdown.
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
    // The commands go first because their handlers use the registry and pool. Live edit follows,
    // since it was given pointers to both.
    QeDebugConsole::unregisterCommands(this);
    liveEdit.shutdown();
    if (registry != nullptr) {
        registry->~QePropertyRegistry(); // destroys its blocks, the update block among them
        pool->deallocate(registry);
        registry = nullptr;
    } else {
        // Without a registry nothing else owns the block, so it is destroyed directly.
        QePropertyBlock::destroy(updateBlock);
    }
    updateBlock = nullptr;
    return QE_OK;
}

namespace {

// Destroys the value box on every return path, including failed conversions.
struct TypedScratch {
    QeValueBox* box = nullptr;
    ~TypedScratch() { QeValueBox::destroy(box); }
};

// Reads the second argument without checking the count, so callers must do that first. An unknown
// type is reported on the console and gives null.
const QeValueType* commandType(const QeConsoleArgList& args)
{
    const QeValueType* type = qeFindValueTypeByName(args.args[1].text);
    if (type == nullptr)
        QeDebugConsole::printf("Unrecognised type \"%s\"", args.args[1].text);
    return type;
}

} // namespace

// Converts the text to a value of the named type, then stores it through a writer handle. The
// arguments are the property name, the type and the value, in that order.
QEerrno QePropertiesModule::onSetProperty(const QeConsoleArgList& args, void* context)
{
    QePropertiesModule* module = static_cast<QePropertiesModule*>(context);
    if (args.count < 3 || module->registry == nullptr)
        return qeSetErrno(QE_EINVAL);
    const char* name = args.args[0].text;
    const QeValueType* type = commandType(args);
    if (type == nullptr)
        return qeSetErrno(QE_EINVAL);
    QePropertyHandle handle;
    module->registry->acquireByName(&handle, name, QE_PROPERTY_WRITER);
    if (!handle.isValid()) {
        QeDebugConsole::printf("Could not set property %s", name);
        return qeSetErrno(QE_EINVAL);
    }
    TypedScratch value;
    value.box = type->createValue(*module->pool);
    // A box that could not be created becomes QE_ENOMEM and takes the same failure branch as text
    // that does not convert.
    QEerrno err = value.box != nullptr ? value.box->fromText(args.args[2].text) : QE_ENOMEM;
    if (err != QE_OK) {
        QeDebugConsole::printf("Failed to convert \"%s\" to %s", args.args[2].text, type->getName());
    } else {
        err = module->registry->setValue(handle, *value.box);
        if (err != QE_OK)
            QeDebugConsole::printf("Could not set property %s", name);
    }
    // Reached on success and failure alike, so a valid handle is always given back.
    module->registry->release(&handle);
    return err;
}

// Reads through a reader handle, so a property that someone else is writing can still be read.
QEerrno QePropertiesModule::onGetProperty(const QeConsoleArgList& args, void* context)
{
    QePropertiesModule* module = static_cast<QePropertiesModule*>(context);
    if (args.count < 2 || module->registry == nullptr)
        return qeSetErrno(QE_EINVAL);
    const char* name = args.args[0].text;
    const QeValueType* type = commandType(args);
    if (type == nullptr)
        return qeSetErrno(QE_EINVAL);
    QePropertyHandle handle;
    module->registry->acquireByName(&handle, name, QE_PROPERTY_READER);
    if (!handle.isValid()) {
        QeDebugConsole::printf("Could not get property %s", name);
        return qeSetErrno(QE_EINVAL);
    }
    TypedScratch value;
    value.box = type->createValue(*module->pool);
    // The box is created with the type named in the command, and getValue fills it.
    QEerrno err = value.box != nullptr ? module->registry->getValue(handle, *value.box) : QE_ENOMEM;
    if (err != QE_OK) {
        QeDebugConsole::printf("Could not get property %s", name);
    } else {
        char text[513];
        value.box->toText(text, sizeof(text));
        // The value is passed as an argument, so a '%' in it is not read as a format.
        QeDebugConsole::printf("%s = %s", name, text);
    }
    module->registry->release(&handle);
    return err;
}

} // namespace qevo
