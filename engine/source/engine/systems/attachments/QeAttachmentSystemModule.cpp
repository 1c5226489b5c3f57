// The attachment module and its console commands.
#include "engine/systems/attachments/QeAttachmentSystemModule.h"

#include "engine/systems/debug/QeDebugOSDModule.h"
#include "engine/systems/debug/QeDebugOSDText.h"
#include "base/core/QeObjectTypeInfo.h"
#include "base/core/containers/QeArray.h"
#include "base/core/memory/QePoolNew.h"
#include "base/core/text/QeStringUtil.h"
#include "engine/systems/attachments/QeAttachmentComponent.h"
#include "engine/systems/attachments/QeAttachmentPoint.h"
#include "engine/systems/attachments/QeAttachmentPointParams.h"
#include "engine/systems/attachments/QeAttachmentSystem.h"
#include "engine/systems/attachments/QeIAttachmentBoneSource.h"
#include "engine/systems/world/builder/QeGameObjectBuilderModule.h"
#include "engine/systems/world/builder/QeGameObjectDefinitions.h"
#include "engine/systems/world/objects/QeWorldObjectComponent.h"
#include "engine/systems/world/objects/QeWorldObjectList.h"
#include "engine/systems/world/objects/QeWorldObjectModule.h"
#include "engine/systems/world/rendering/QeHierarchicalModelComponent.h"
#include "tasks/console/QeDebugConsole.h"
#include "tasks/modules/QeApplicationServices.h"
#include "tasks/modules/QeModuleCreator.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace qevo {

// Ties the attachment system into the module life cycle and lets a person drive it from the
// console. Dependencies are resolved first, then initialisation builds the system from a pool,
// points the shared component factory at its registry and registers the commands, and each update
// runs the system before any debug print. The command handlers are static and get the module back
// through their context pointer. Those that name objects collect a fresh object list, resolve the
// text against it and pass root components or records on. Shutdown undoes the links before the
// system is freed.
const QeObjectTypeInfo QeAttachmentSystemModule::typeInfo("AttachSystem", "QeAttachmentSystemModule", &QeModule::typeInfo);

namespace {

QeModuleCreatorOf<QeAttachmentSystemModule> s_creator("QeAttachmentSystemModule");
// One factory for the whole program, not one per module instance. Its registry pointer refers to a
// member of the attachment system, so it is valid only while that system lives: initialise sets it
// and shutdown clears it.
QeAttachmentComponentFactory s_componentFactory;

// The text of argument i; "" when it was not given.
const char* argText(const QeConsoleArgList& args, uint32_t i)
{
    // Handlers can test the first character or compare the text without a null check, since a
    // missing argument and a null text both come back as an empty string.
    return i < args.count && args.args[i].text != nullptr ? args.args[i].text : "";
}

// An object reference: a number (not 0, or written with a leading "0") is an index into the
// list, anything else an instance name. 1 when nothing matches.
QEerrno resolveObject(const QeArray<QeWorldObjectRecord*>& list, const char* text, QeWorldObjectRecord** out)
{
    // strtol stops at the first character that is not a digit, so "12abc" is taken as index 12 and
    // a name that starts with a digit other than 0 cannot be reached by name. "crate" gives 0
    // without a leading "0" and goes on to the name search.
    const long number = strtol(text, nullptr, 10);
    if (number != 0 || text[0] == '0') {
        // The negative test comes first because the cast to unsigned would turn -1 into a huge
        // value. Once both tests pass, the number is below the list size and the narrowing cast
        // below loses nothing.
        if (number < 0 || uint64_t(number) >= list.size())
            return qeSetErrno(QE_EPERM);
        *out = list[uint32_t(number)];
        return QE_OK;
    }
    // The first match in list order wins when several objects share a name; the others can be
    // reached by index only. Empty text matches nothing, so a missing argument ends in the error
    // below, even if an object has an empty name.
    for (uint32_t i = 0; i < list.size(); ++i) {
        if (text[0] != '\0' && qeStringCompare(list[i]->getName(), text) == 0) {
            *out = list[i];
            return QE_OK;
        }
    }
    return qeSetErrno(QE_EPERM);
}

// The attachment system works on root components while the commands resolve records; this bridges
// the two. Callers must handle null, which a null record gives.
QeWorldObjectComponent* rootOf(QeWorldObjectRecord* record)
{
    return record != nullptr ? qeSafeCast<QeWorldObjectComponent>(record->root) : nullptr;
}

// The first component of the object that answers `type`, as that interface; null when none.
void* findInterface(QeWorldObjectComponent* root, const QeObjectTypeInfo* type)
{
    // The result is an untyped pointer to the interface asked for, so the caller must cast it to
    // exactly the type whose type info it passed. A null root skips the loop, and null child slots
    // are passed over.
    for (uint32_t i = 0; root != nullptr && i < root->count; ++i) {
        void* found = root->children[i] != nullptr ? root->children[i]->queryInterface(type) : nullptr;
        if (found != nullptr)
            return found;
    }
    return nullptr;
}

} // namespace

// Covers a module destroyed without a shutdown call; after an earlier shutdown this does nothing,
// because the system pointer is already null.
QeAttachmentSystemModule::~QeAttachmentSystemModule() { shutdown(); }

const QeObjectTypeInfo* QeAttachmentSystemModule::getTypeInfo() const { return &typeInfo; }

QEerrno QeAttachmentSystemModule::resolveDependencies(QeModuleSystem& modules)
{
    // All lookups run before the test, so one missing module does not leave the later pointers
    // unset. The debug OSD is left out of the test because it is optional.
    application = qeFindApplicationServices(&modules);
    worldObjects =
        static_cast<QeWorldObjectModule*>(qeFindModuleOfType(&modules, "WorldObjects", QeWorldObjectModule::typeInfo));
    builder = static_cast<QeGameObjectBuilderModule*>(
        qeFindModuleOfType(&modules, "GameObjectBuilder", QeGameObjectBuilderModule::typeInfo));
    osd = static_cast<QeDebugOSDModule*>(qeFindModuleOfType(&modules, "DebugOSD", QeDebugOSDModule::typeInfo));
    return application != nullptr && worldObjects != nullptr && builder != nullptr ? QE_OK : qeSetErrno(QE_EINVAL);
}

QEerrno QeAttachmentSystemModule::initialise()
{
    // A second call must not build another system or register the commands twice.
    if (system != nullptr)
        return QE_OK;
    // A pool given through setPool is kept. The pointer also survives shutdown, so a later
    // initialise uses the same pool again.
    if (pool == nullptr && application != nullptr)
        pool = application->getPool("APPLICATION", "IXO_APPLICATION");
    if (pool == nullptr || worldObjects == nullptr)
        return qeSetErrno(QE_EFAULT);
    system = qeNewFromPool<QeAttachmentSystem>(pool, *pool);
    if (system == nullptr)
        return qeSetErrno(QE_EFAULT);
    // The registry is set before the factory is handed to the definitions, so the factory is never
    // listed there without one. The system itself does not depend on the builder: with no
    // definitions, only this registration is skipped.
    s_componentFactory.registry = &system->registry;
    QeGameObjectDefinitions* definitions = builder != nullptr ? builder->getDefinitions() : nullptr;
    if (definitions != nullptr)
        definitions->factories.add(s_componentFactory, *pool);
    // Registered last, when the system exists. The module passed as context is what the handlers
    // cast back, and it is also the key by which shutdown removes all four commands.
    QeDebugConsole::registerCommand("attach", "attach Node0 with Node1 using 3rd parameter (origin if empty)",
                                    "%^s<parentId> %^s<childId> %^s<attachmentPointStr>", attachCommand, this);
    QeDebugConsole::registerCommand("detach", "detach Object from the attachment System", "%^s<nodeId>",
                                    detachCommand, this);
    QeDebugConsole::registerCommand("createAP",
                                    "Create Attachment Point.for a specific model with the specific parameters",
                                    "%^s<modelId> %^s<attachmentName> %^s<params>", createPointCommand, this);
    QeDebugConsole::registerCommand("toggleasdebug", "Shows/shows debug data related to the Attachment System.", "",
                                    toggleDebugCommand, this);
    return QE_OK;
}

QEerrno QeAttachmentSystemModule::update(const QeFrameTiming&)
{
    // Runs before the debug print, so the tables show this update's state rather than the previous
    // one.
    if (system != nullptr)
        system->update();
    if (debug && system != nullptr) {
        QeDebugTextScreen* screen = qeDebugOSDTextScreen();
        if (screen != nullptr)
            system->printTree(*screen);
    }
    return QE_OK;
}

QEerrno QeAttachmentSystemModule::shutdown()
{
    if (system == nullptr)
        return QE_OK;
    // The commands go first, while the system still exists, so none stays registered with a
    // context that is being torn down.
    QeDebugConsole::unregisterCommands(this);
    // The factory is shared, so it is cleared only if it still points at this system's registry;
    // another module instance may have set its own since. The address must be compared before the
    // system is freed.
    if (s_componentFactory.registry == &system->registry)
        s_componentFactory.registry = nullptr;
    qeDeleteFromPoolAndNull(pool, system);
    return QE_OK;
}

QEerrno QeAttachmentSystemModule::attachCommand(const QeConsoleArgList& args, void* context)
{
    QeAttachmentSystemModule* module = static_cast<QeAttachmentSystemModule*>(context);
    if (module->worldObjects == nullptr || module->pool == nullptr)
        return qeSetErrno(QE_EFAULT);
    // Collected anew for each command, so an index refers to the list as it is now and may mean
    // another object after the world changes.
    QeArray<QeWorldObjectRecord*> list(*module->pool);
    QEerrno err = module->worldObjects->collectObjects(list);
    if (err != QE_OK)
        return err;
    QeWorldObjectRecord* parent = nullptr;
    QeWorldObjectRecord* child = nullptr;
    if ((err = resolveObject(list, argText(args, 0), &parent)) != QE_OK ||
        (err = resolveObject(list, argText(args, 1), &child)) != QE_OK)
        return err;
    if (parent == child)
        return qeSetErrno(QE_EPERM);
    if (module->system == nullptr)
        return qeSetErrno(QE_EFAULT);
    const char* pointName = argText(args, 2);
    // A null point means the parent's origin, which is what an empty third argument asks for.
    QeAttachmentPoint* point = pointName[0] != '\0' ? module->system->findPoint(parent, pointName) : nullptr;
    QeWorldObjectComponent* parentRoot = rootOf(parent);
    QeWorldObjectComponent* childRoot = rootOf(child);
    if (parentRoot == nullptr || childRoot == nullptr)
        return qeSetErrno(QE_EPERM);
    return module->system->attach(parentRoot, childRoot, point);
}

QEerrno QeAttachmentSystemModule::detachCommand(const QeConsoleArgList& args, void* context)
{
    QeAttachmentSystemModule* module = static_cast<QeAttachmentSystemModule*>(context);
    const char* text = argText(args, 0);
    // Tested before any lookup, so clearing needs no object list. An object whose name is "all"
    // can therefore be detached by its index only.
    if (strcmp(text, "all") == 0) {
        if (module->system == nullptr)
            return qeSetErrno(QE_EFAULT);
        module->system->clear();
        return QE_OK;
    }
    if (module->worldObjects == nullptr || module->pool == nullptr)
        return qeSetErrno(QE_EFAULT);
    QeArray<QeWorldObjectRecord*> list(*module->pool);
    QEerrno err = module->worldObjects->collectObjects(list);
    QeWorldObjectRecord* record = nullptr;
    // A failed collection short-circuits the lookup, and err then holds the error of whichever
    // step failed.
    if (err != QE_OK || (err = resolveObject(list, text, &record)) != QE_OK)
        return err;
    if (module->system == nullptr)
        return qeSetErrno(QE_EFAULT);
    return module->system->detachObject(record);
}

QEerrno QeAttachmentSystemModule::createPointCommand(const QeConsoleArgList& args, void* context)
{
    QeAttachmentSystemModule* module = static_cast<QeAttachmentSystemModule*>(context);
    if (module->worldObjects == nullptr || module->pool == nullptr)
        return qeSetErrno(QE_EFAULT);
    QeArray<QeWorldObjectRecord*> list(*module->pool);
    QEerrno err = module->worldObjects->collectObjects(list);
    QeWorldObjectRecord* record = nullptr;
    if (err != QE_OK || (err = resolveObject(list, argText(args, 0), &record)) != QE_OK)
        return err;
    QeWorldObjectComponent* root = rootOf(record);
    QeAttachmentComponent* component =
        root != nullptr ? static_cast<QeAttachmentComponent*>(root->findComponent(&QeAttachmentComponent::typeInfo))
                        : nullptr;
    if (component == nullptr)
        return qeSetErrno(QE_EPERM);
    char name[16];
    // Names are cut to 15 characters plus the terminator. The duplicate check and the add
    // functions below all use the cut name, so two long names with the same first 15 characters
    // count as the same point.
    snprintf(name, sizeof(name), "%s", argText(args, 1));
    if (component->findPoint(name) != nullptr)
        return qeSetErrno(QE_EPERM);
    // The console splits the line at spaces; the parameters are every argument after the name.
    char params[QE_ATTACHMENT_PARAMS_MAX + 1] = "";
    uint32_t used = 0;
    // For the arguments "door hinge a b" this writes "a", then " b", giving "a b" with used at 3.
    // snprintf returns the length it wanted to write, so a cut argument takes used to the maximum
    // or beyond and ends the loop. That condition also keeps sizeof(params) - used from wrapping
    // below zero.
    for (uint32_t i = 2; i < args.count && used < QE_ATTACHMENT_PARAMS_MAX; ++i) {
        const int n = snprintf(params + used, sizeof(params) - used, i > 2 ? " %s" : "%s", argText(args, i));
        used = n > 0 ? used + uint32_t(n) : used;
    }
    // The bone source is an interface that a component may implement, so it is searched for by
    // query, while the model is looked up by its component type. Either may be null, and the
    // parser is told which of them exist.
    QeIAttachmentBoneSource* bones =
        static_cast<QeIAttachmentBoneSource*>(findInterface(root, &QeIAttachmentBoneSource::typeInfo));
    QeHierarchicalModelComponent* model = static_cast<QeHierarchicalModelComponent*>(
        root->findComponent(&QeHierarchicalModelComponent::typeInfo));
    QeAttachmentPointSpec spec;
    qeAttachmentParsePointParams(params, bones != nullptr, model != nullptr, &spec);
    // Parameters that yield no point add nothing, yet the command still reports success.
    if (!spec.found)
        return QE_OK;
    switch (spec.kind) {
    case QE_ATTACHMENT_POINT_BONE:
        return component->addBonePoint(name, bones, spec.targetName);
    case QE_ATTACHMENT_POINT_NODE:
        return component->addNodePoint(name, model, spec.targetName);
    default:
        // Every kind other than bone and node becomes a fixed offset, which needs only the parsed
        // matrix and no target name.
        return component->addOffsetPoint(name, spec.matrix);
    }
}

QEerrno QeAttachmentSystemModule::toggleDebugCommand(const QeConsoleArgList&, void* context)
{
    QeAttachmentSystemModule* module = static_cast<QeAttachmentSystemModule*>(context);
    module->debug = !module->debug;
    return QE_OK;
}

} // namespace qevo
