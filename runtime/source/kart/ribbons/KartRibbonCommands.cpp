// The kart ribbon console commands.
#include "kart/ribbons/KartRibbonCommands.h"

#include "kart/component/Kart.h"
#include "kart/module/KartModule.h"
#include "kart/ribbons/RibbonComponent.h"
#include "tasks/console/QeDebugConsole.h"

namespace game {

using namespace qevo;

namespace {
// Lets the console hang ribbons on karts and take them off again. The console gets two static
// handlers with this object as their context; they check the argument count and pass on to attach
// or detach. Both work on one gapless table of kart index and ribbon pairs, through which detach
// finds what attach spawned.
constexpr uint32_t kAttachArguments = 3;
constexpr uint32_t kDetachArguments = 1;
} // namespace

KartRibbonCommands::~KartRibbonCommands()
{
    if (registered && QeDebugConsole::isInitialised())
        QeDebugConsole::unregisterCommands(this);
}

void KartRibbonCommands::registerCommands()
{
    if (registered)
        return;
    if (!QeDebugConsole::isInitialised())
        QeDebugConsole::initialise();
    QeDebugConsole::registerCommand("kartribatt", "attaches a ribbon to a kart",
                                    "%d<whichKart> %s<ribbonname> %s<attachmentpointname>", &attachCommand, this);
    QeDebugConsole::registerCommand("kartribdet", "detaches a ribbon to a kart", "%d<whichKart>", &detachCommand, this);
    registered = true;
}

QEerrno KartRibbonCommands::attach(int32_t kartIndex, const char* ribbonName, const char* attachPointName)
{
    // The sign is tested before the cast, which would turn -1 into 4294967295.
    Kart* kart = kartIndex >= 0 ? karts.getKart(uint32_t(kartIndex)) : nullptr;
    if (kart == nullptr)
        return qeSetErrno(QE_EINVAL);
    // Tested before the spawn, so no ribbon is made that the table could not remember.
    if (count >= kMaxRibbons)
        return qeSetErrno(QE_ENOSPC);
    QeWorldObjectRecord* ribbon = kart->vfx.spawnRibbon(ribbonName, attachPointName);
    if (ribbon == nullptr)
        return qeSetErrno(QE_EIO);
    if (RibbonComponent* component = ribbonComponentOf(ribbon))
        component->start();
    pairs[count++] = Pair{kartIndex, ribbon};
    return QE_OK;
}

uint32_t KartRibbonCommands::detach(int32_t kartIndex)
{
    Kart* kart = kartIndex >= 0 ? karts.getKart(uint32_t(kartIndex)) : nullptr;
    uint32_t removed = 0;
    // Without a kart the loop does not run: the pairs stay and 0 is returned.
    for (uint32_t i = 0; kart != nullptr && i < count;) {
        if (pairs[i].kartIndex != kartIndex) {
            ++i;
            continue;
        }
        kart->vfx.despawnRibbon(pairs[i].ribbon);
        // The last pair fills the gap and i stays put, so the moved pair is tested too. With pairs
        // for karts 1, 2, 1, detach(1) removes slot 0 twice, leaves kart 2 there and returns 2.
        pairs[i] = pairs[--count];
        ++removed;
    }
    return removed;
}

QEerrno KartRibbonCommands::attachCommand(const QeConsoleArgList& args, void* context)
{
    if (args.count != kAttachArguments)
        return QE_OK;
    // The argument order follows the format string given at registration. The result of attach is
    // dropped, so the console sees QE_OK either way.
    static_cast<KartRibbonCommands*>(context)->attach(args.args[0].i, args.args[1].text, args.args[2].text);
    return QE_OK;
}

QEerrno KartRibbonCommands::detachCommand(const QeConsoleArgList& args, void* context)
{
    if (args.count != kDetachArguments)
        return QE_OK;
    static_cast<KartRibbonCommands*>(context)->detach(args.args[0].i);
    return QE_OK;
}

} // namespace game
