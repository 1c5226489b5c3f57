// A module's console commands as one table, registered together: a command the console refuses
// takes the table's earlier commands of the same owner back out, so an owner has all or none.
#pragma once
#include "tasks/console/QeDebugConsole.h"

#include <cstdint>

namespace qevo {

struct QeConsoleCommandSpec {
    const char* name;
    const char* arguments; // "%d<name>..." as registerCommand takes it
    const char* help;
    QeConsoleCommandHandler handler;
};

// 0; the console's code for the first command it refused (every command of `context` dropped).
inline QEerrno qeRegisterConsoleCommands(const QeConsoleCommandSpec* commands, uint32_t count, void* context)
{
    for (uint32_t i = 0; i < count; ++i) {
        const QEerrno err = QeDebugConsole::registerCommand(commands[i].name, commands[i].help, commands[i].arguments,
                                                            commands[i].handler, context);
        if (err != QE_OK) {
            QeDebugConsole::unregisterCommands(context);
            return err;
        }
    }
    return QE_OK;
}

} // namespace qevo
