// The world control module's console commands (bundles, asset groups, world start and stop,
// save and load) and the report callbacks that console and scripts share.
#pragma once
#include "base/core/QeErrno.h"

namespace qevo {

class QeWorldControlModule;

// Registers the eleven commands and their aliases with the module as context; the first error.
QEerrno qeWorldControlRegisterCommands(QeWorldControlModule& module);

// Loader callbacks that print the outcome. The context is a console ticket (0 for none): the
// second start callback and the stop callback complete that console command with the code.
void qeWorldPrintManualLoaded(void* ticket, QEerrno result);
void qeWorldPrintStreamingLoaded(void* ticket, QEerrno result);
void qeWorldPrintUnloaded(void* ticket, QEerrno result);

} // namespace qevo
