// Console commands of the world control module. Argument texts point into the console's line
// buffer and are valid during the handler only: the loader copies what it keeps.
#include "engine/systems/world_control/QeWorldControlCommands.h"

#include "architecture/low_level/assets/QeBundleLoader.h"
#include "architecture/low_level/assets/QeBundleSet.h"
#include "architecture/low_level/storage/manager/QeBundlePathList.h"
#include "base/core/containers/QeArray.h"
#include "engine/systems/services/QeAssetGroupTable.h"
#include "engine/systems/world_control/QeWorldControlModule.h"
#include "engine/systems/world_control/QeWorldLoader.h"
#include "tasks/console/QeDebugConsole.h"

#include <cstdint>

namespace qevo {

namespace {

// Connects typed console commands to the world control module, its bundle sets, its loader and its
// asset groups. A table pairs command names with handlers, and registration passes the module as
// the context that every handler casts back. Most handlers finish at once and return the code of
// the call they make. Loading, starting and stopping a world take a console ticket instead, hand
// it to the loader as callback context, and a print callback later completes the command with that
// ticket.
QeWorldControlModule& moduleOf(void* context)
{
    return *static_cast<QeWorldControlModule*>(context);
}

// The console does not check counts; a command that needs n arguments refuses other counts.
bool wrongCount(const QeConsoleArgList& args, uint32_t expected)
{
    // True means the count is wrong and the message has been printed; the handler then returns
    // without reading its arguments.
    if (args.count == expected)
        return false;
    QeDebugConsole::printf("Epic Fail: Wrong number of arguments!");
    return true;
}

// The ticket number itself travels in the pointer value. Nothing is allocated, so nothing has to
// be freed, and the pointer must not be dereferenced; the callbacks cast it back to a number.
void* ticketContext(uint32_t ticket)
{
    return reinterpret_cast<void*>(uintptr_t(ticket));
}

QEerrno onLoadBundle(const QeConsoleArgList& args, void* context)
{
    if (wrongCount(args, 1))
        return QE_EDOOFUS;
    QeDebugConsole::printf("Loading bundle '%s' ...", args.args[0].text);
    return moduleOf(context).loadGlobalBundle(args.args[0].text);
}

QEerrno onUnloadBundle(const QeConsoleArgList& args, void* context)
{
    if (wrongCount(args, 1))
        return QE_EDOOFUS;
    QeDebugConsole::printf("Unloading bundle '%s' ...", args.args[0].text);
    return moduleOf(context).getGlobalSet()->releaseBundle(args.args[0].text);
}

QEerrno onIsBundleLoaded(const QeConsoleArgList& args, void* context)
{
    if (wrongCount(args, 1))
        return QE_EDOOFUS;
    QeBundleLoader* loader = moduleOf(context).getBundleLoader();
    // The loader is asked rather than one of the module's sets. Without a loader the answer is
    // "NOT loaded", and the command still returns QE_OK, because a negative answer is not an
    // error.
    const bool known = loader != nullptr && loader->isLoaded(args.args[0].text);
    QeDebugConsole::printf("Bundle '%s' is%s loaded", args.args[0].text, known ? "" : " NOT");
    return QE_OK;
}

// lineFormat is used as the format string and must hold exactly one %s for the path. A null set,
// as getStreamingSet may return, is printed like an empty one.
QEerrno printSet(QeWorldControlModule& module, QeBundleSet* set, const char* lineFormat, const char* emptyLine)
{
    if (set == nullptr || set->getHeldCount() == 0) {
        QeDebugConsole::printf("%s", emptyLine);
        return QE_OK;
    }
    QeBundlePathList paths(*module.getPool());
    const QEerrno err = set->collectPaths(paths);
    // Whatever was collected is printed even when collectPaths gave an error; the error is
    // returned afterwards.
    for (uint32_t i = 0; i < paths.size(); ++i)
        QeDebugConsole::printf(lineFormat, paths[i]);
    return err;
}

QEerrno onListBundles(const QeConsoleArgList&, void* context)
{
    QeWorldControlModule& module = moduleOf(context);
    QEerrno err = printSet(module, module.getGlobalSet(), "global bundle    '%s'", "0 global bundles");
    const QEerrno manual = printSet(module, module.getManualSet(), "manual bundle    '%s'", "0 manual bundles");
    const QEerrno streaming = printSet(module, module.getStreamingSet(), "streaming bundle '%s'", "0 streaming bundles");
    // The three lists have all been printed by now, so an error in one does not hide the others.
    // The global set's error goes first, then the manual one, then the streaming one.
    return err != QE_OK ? err : (manual != QE_OK ? manual : streaming);
}

QEerrno onSave(const QeConsoleArgList& args, void* context)
{
    if (wrongCount(args, 1))
        return QE_EDOOFUS;
    const QEerrno err = moduleOf(context).getLoader()->saveToFile(args.args[0].text);
    QeDebugConsole::printf(err == QE_OK ? "Save successful" : "Save failed");
    return err;
}

QEerrno onLoad(const QeConsoleArgList& args, void* context)
{
    if (wrongCount(args, 1))
        return QE_EDOOFUS;
    QeWorldControlModule& module = moduleOf(context);
    QeDebugConsole::printf("Starting load \"%s\" ...", args.args[0].text);
    // Exit is blocked before the loader begins. The module's update allows it again once the world
    // is idle and the global set holds nothing.
    module.blockExit();
    // The ticket has to exist before the loader call, as both callbacks carry it. The streaming
    // callback is the one that completes the command.
    void* ticket = ticketContext(QeDebugConsole::beginAsync());
    return module.getLoader()->restoreFromFile(args.args[0].text, QeWorldCallback{&qeWorldPrintManualLoaded, ticket},
                                               QeWorldCallback{&qeWorldPrintStreamingLoaded, ticket});
}

QEerrno onStart(const QeConsoleArgList& args, void* context)
{
    if (wrongCount(args, 1))
        return QE_EDOOFUS;
    QeWorldControlModule& module = moduleOf(context);
    module.blockExit();
    QeDebugConsole::printf("Starting world \"%s\" ...", args.args[0].text);
    void* ticket = ticketContext(QeDebugConsole::beginAsync());
    return module.getLoader()->start(args.args[0].text, QeWorldCallback{&qeWorldPrintManualLoaded, ticket},
                                     QeWorldCallback{&qeWorldPrintStreamingLoaded, ticket});
}

QEerrno onStop(const QeConsoleArgList&, void* context)
{
    QeDebugConsole::printf("Unloading world ...");
    void* ticket = ticketContext(QeDebugConsole::beginAsync());
    return moduleOf(context).getLoader()->stop(QeWorldCallback{&qeWorldPrintUnloaded, ticket});
}

// The null handle list means that nobody here waits for the bundles: the command returns the
// request's code, not the outcome of the loading.
QEerrno onLoadAssetGroup(const QeConsoleArgList& args, void* context)
{
    if (wrongCount(args, 1))
        return QE_EDOOFUS;
    QeDebugConsole::printf("Loading asset group \"%s\" ...", args.args[0].text);
    return moduleOf(context).loadAssetGroup(args.args[0].text, nullptr);
}

QEerrno onUnloadAssetGroup(const QeConsoleArgList& args, void* context)
{
    if (wrongCount(args, 1))
        return QE_EDOOFUS;
    QeDebugConsole::printf("Unloading asset group \"%s\" ...", args.args[0].text);
    return moduleOf(context).unloadAssetGroup(args.args[0].text, nullptr);
}

QEerrno printGroups(QeWorldControlModule& module, bool global)
{
    QeAssetGroupTable* groups = module.getAssetGroups();
    const char* line = global ? "global asset group '%s'" : "scene asset group  '%s'";
    const char* empty = global ? "0 global asset groups" : "0 scene asset groups";
    // A missing table counts as zero groups, so the early return below also keeps the null pointer
    // from being used.
    const uint32_t count = groups == nullptr ? 0 : (global ? groups->getGlobalEntryCount() : groups->getSceneEntryCount());
    if (count == 0) {
        QeDebugConsole::printf("%s", empty);
        return QE_OK;
    }
    QeArray<const char*> names(*module.getPool());
    const QEerrno err = global ? groups->listGlobalGroups(names) : groups->listSceneGroups(names);
    for (const char* name : names)
        QeDebugConsole::printf(line, name);
    return err;
}

QEerrno onListAssetGroups(const QeConsoleArgList&, void* context)
{
    const QEerrno global = printGroups(moduleOf(context), true);
    const QEerrno scene = printGroups(moduleOf(context), false);
    return global != QE_OK ? global : scene;
}

// One row of the command table. An alias is registered as a second command with the same help,
// argument pattern and handler.
struct CommandSpec {
    const char* name;
    const char* alias; // null: none
    const char* help;
    const char* arguments;
    QeConsoleCommandHandler handler;
};

const CommandSpec kCommands[] = {
    {"loadbundle", "bl", "Load a bundle", "%s<bundle name>", &onLoadBundle},
    {"unloadbundle", "bu", "Unload a bundle", "%s<bundle name>", &onUnloadBundle},
    {"isbundleloaded", "bc", "Check if a bundle is loaded", "%s<bundle name>", &onIsBundleLoaded},
    {"lb", nullptr, "List loaded bundles", "", &onListBundles},
    {"save", nullptr, "Save game to file", "%/s<filename>", &onSave},
    {"load", nullptr, "Load game from file", "%/s<filename>", &onLoad},
    {"start", nullptr, "Start game", "%s<filename>", &onStart},
    {"stop", nullptr, "Stop game", "", &onStop},
    {"loadassetgroup", nullptr, "Load an asset group", "%s<asset group name>", &onLoadAssetGroup},
    {"unloadassetgroup", nullptr, "Unload an asset group", "%s<asset group name>", &onUnloadAssetGroup},
    {"listassetgroups", nullptr, "List loaded asset groups", "", &onListAssetGroups},
};

} // namespace

QEerrno qeWorldControlRegisterCommands(QeWorldControlModule& module)
{
    QEerrno first = QE_OK;
    for (const CommandSpec& c : kCommands) {
        // The module's address is the context here and also the key by which shutdown unregisters
        // the commands, so both places must pass the same pointer.
        QEerrno err = QeDebugConsole::registerCommand(c.name, c.help, c.arguments, c.handler, &module);
        if (err == QE_OK && c.alias != nullptr)
            err = QeDebugConsole::registerCommand(c.alias, c.help, c.arguments, c.handler, &module);
        // A failed registration does not end the loop: the remaining commands are still tried, and
        // the first error is kept for the caller.
        if (first == QE_OK)
            first = err;
    }
    return first;
}

// Prints and leaves the ticket alone, because the streaming callback that shares it completes the
// command. Completing it here as well would finish the same command twice.
void qeWorldPrintManualLoaded(void*, QEerrno result)
{
    QeDebugConsole::printf(result == QE_OK ? "Manual loading successful." : "Manual loading failed.");
}

void qeWorldPrintStreamingLoaded(void* ticket, QEerrno result)
{
    QeDebugConsole::printf(result == QE_OK ? "Streaming loading successful." : "Streaming loading failed.");
    QeDebugConsole::completeCommand(uint32_t(uintptr_t(ticket)), result);
}

// Also called with a null context when the world is stopped for an exit; that reads as ticket 0,
// meaning no console command is waiting.
void qeWorldPrintUnloaded(void* ticket, QEerrno result)
{
    QeDebugConsole::printf(result == QE_OK ? "Unloading successful." : "Unloading failed.");
    QeDebugConsole::completeCommand(uint32_t(uintptr_t(ticket)), result);
}

} // namespace qevo
