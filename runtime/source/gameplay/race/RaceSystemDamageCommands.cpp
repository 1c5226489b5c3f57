// The damage system's console commands for testers: the collision-damage switch, a kart's repair
// and one hit on a kart. Failures print their reason and return 88.
#include "gameplay/race/RaceSystems.h"

#include "gameplay/GameModule.h"
#include "kart/component/Kart.h"
#include "kart/module/KartModule.h"
#include "osd/kart/KartDamage.h"
#include "tasks/console/QeDebugConsole.h"

namespace game {

using namespace qevo;

// Static, so one switch serves all instances. It starts off, and until it is turned on
// onKartCollision() ignores contacts even where listeners are installed.
bool RaceSystemDamage::collisionDamageOn = false;

namespace {

constexpr int32_t kMaxDamage = 100;

// The context is the system pointer that registerCommands() hands over with each command.
RaceSystemDamage& systemOf(void* context)
{
    return *static_cast<RaceSystemDamage*>(context);
}

// A negative index is refused before the conversion to unsigned, where -1 would become 4294967295.
// The upper end is left to getKart(), and null covers every failure.
Kart* kartAt(const RaceSystemDamage& system, int32_t index)
{
    KartModule* karts = system.getKartModule();
    return karts != nullptr && index >= 0 ? karts->getKart(uint32_t(index)) : nullptr;
}

// The shared switch flips first, then the listeners follow it. Turning on skips the install if it
// was already done, so contacts are not reported twice.
QEerrno onToggleCollisions(const QeConsoleArgList&, void* context)
{
    RaceSystemDamage& system = systemOf(context);
    RaceSystemDamage::collisionDamageOn = !RaceSystemDamage::collisionDamageOn;
    if (RaceSystemDamage::collisionDamageOn) {
        if (!system.areCollisionHandlersInstalled())
            system.enableCollisionDamage();
        QeDebugConsole::printf("Damage Collisions are now ENABLED.");
    } else {
        system.disableCollisionDamage();
        QeDebugConsole::printf("Damage Collisions are now DISABLED.");
    }
    return QE_OK;
}

QEerrno onRepair(const QeConsoleArgList& args, void* context)
{
    if (args.count != 1) {
        QeDebugConsole::printf("Wrong number of arguments!");
        return QE_EDOOFUS;
    }
    Kart* kart = kartAt(systemOf(context), args.args[0].i);
    if (kart == nullptr) {
        QeDebugConsole::printf("Invalid kart index!");
        return QE_EDOOFUS;
    }
    kart->damage.reset();
    QeDebugConsole::printf("Kart repaired : [kart:%d][health:%d]", args.args[0].i, int(kart->damage.getHealth()));
    return QE_OK;
}

QEerrno onDoDamage(const QeConsoleArgList& args, void* context)
{
    if (args.count != 2) {
        QeDebugConsole::printf("Wrong number of arguments!");
        return QE_EDOOFUS;
    }
    // Checked before the kart is looked up, so with two bad arguments the damage is the one
    // reported.
    const int32_t damage = args.args[1].i;
    // A negative damage is no hit either; refuse it with the bounds message.
    if (damage < 0 || damage > kMaxDamage) {
        QeDebugConsole::printf("Damage value out of bounds, must be 0-100!");
        return QE_EDOOFUS;
    }
    Kart* kart = kartAt(systemOf(context), args.args[0].i);
    if (kart == nullptr) {
        QeDebugConsole::printf("Invalid kart index!");
        return QE_EDOOFUS;
    }
    // The number only decides hit or no hit: 0 applies false, while 1 and 100 both apply the same
    // single hit.
    kart->damage.apply(damage != 0);
    QeDebugConsole::printf("Kart repaired : [kart:%d][damage:%s][health:%d]", args.args[0].i,
                           damage != 0 ? "true" : "false", int(kart->damage.getHealth()));
    return QE_OK;
}

} // namespace

// The bus and the console hold pointers to this object, so both registrations have to end before
// it goes.
RaceSystemDamage::~RaceSystemDamage()
{
    cancelSubscriptions();
    if (QeDebugConsole::isInitialised())
        QeDebugConsole::unregisterCommands(this);
}

// Drops this object's earlier commands first, so calling it again doesn't register them twice.
// Before the console is initialised it does nothing, and the caller has to call again later.
void RaceSystemDamage::registerCommands()
{
    if (!QeDebugConsole::isInitialised())
        return;
    QeDebugConsole::unregisterCommands(this);
    QeDebugConsole::registerCommand("dmgtogglecollisions", "Toggles damage on collisions", "", &onToggleCollisions,
                                    this);
    QeDebugConsole::registerCommand("dmgrepair", "Restore the health of a kart", "%d<player id>", &onRepair, this);
    QeDebugConsole::registerCommand("dmgdodamage", "Cause damage to a kart", "%d<player id> %d<damage>", &onDoDamage,
                                    this);
}

// A module set directly wins over the owner's. Null when neither exists; the loops over the karts
// then do nothing.
KartModule* RaceSystemDamage::getKartModule() const
{
    if (kartModule != nullptr || owner == nullptr)
        return kartModule;
    return owner->findSystem<KartModule>();
}

} // namespace game
