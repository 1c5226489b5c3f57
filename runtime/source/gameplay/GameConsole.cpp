/*
 * Lets a console command check its argument count before it reads any argument, printing the error
 * itself.
 */
#include "gameplay/GameConsole.h"

#include "tasks/console/QeDebugConsole.h"

namespace game {

bool gameConsoleArgumentsOk(const qevo::QeConsoleArgList& args, uint32_t expected)
{
    if (args.count == expected)
        return true;
    qevo::QeDebugConsole::printf("Epic Fail: Wrong number of arguments!");
    return false;
}

} // namespace game
