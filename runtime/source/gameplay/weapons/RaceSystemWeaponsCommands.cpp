// The weapons system's console commands for testers: debug-camera tracking of a weapon type, a
// launch of any weapon type for a kart and the clean-up of every live weapon. Wrong arguments
// print their reason and return 88.
#include "gameplay/weapons/RaceSystemWeapons.h"

#include "base/core/text/QeStringUtil.h"
#include "gameplay/weapons/WeaponCleanup.h"
#include "tasks/console/QeDebugConsole.h"

#include <cstdlib>
#include <cstring>

namespace game {

using namespace qevo;

namespace {

// Undoes the conversion to void* made when registerCommands passes `this`, so a handler using it
// must be registered with a RaceSystemWeapons pointer and nothing else.
RaceSystemWeapons& systemOf(void* context)
{
    return *static_cast<RaceSystemWeapons*>(context);
}

// The pool whose template name is `name` without regard to case; kWeaponTypeCount when none.
uint32_t poolNamed(const char* name)
{
    // The first match wins. Valid pools run from 0 to kWeaponTypeCount - 1, so the count itself
    // can serve as "not found", and a caller must test for it before using the result as an index.
    for (uint32_t pool = 0; pool < kWeaponTypeCount; ++pool)
        if (qeStringCompareNoCase(name, weaponTemplateName(pool)) == 0)
            return pool;
    return kWeaponTypeCount;
}

QEerrno onDebugCamera(const QeConsoleArgList& args, void* context)
{
    if (args.count != 2)
        return QE_EDOOFUS;
    const uint32_t pool = poolNamed(args.args[0].text);
    if (pool == kWeaponTypeCount) {
        QeDebugConsole::printf("Invalid weapon type \"%s\"", args.args[0].text);
        return QE_EDOOFUS;
    }
    const char* choice = args.args[1].text;
    bool on = false;
    // Unlike the weapon name, this word is matched with its case: "enable" passes and "Enable" is
    // refused. Refusal comes before the system is touched, so tracking stays as it was.
    if (std::strcmp(choice, "enable") == 0 || std::strcmp(choice, "1") == 0)
        on = true;
    else if (std::strcmp(choice, "disable") != 0 && std::strcmp(choice, "0") != 0)
        return QE_EDOOFUS;
    systemOf(context).setDebugCameraTracking(pool, on);
    QeDebugConsole::printf(on ? "Enabling tracking of weapon type \"%s\" by debug camera"
                              : "Disabling tracking of weapon type \"%s\" by debug camera",
                           weaponTemplateName(pool));
    return QE_OK;
}

QEerrno onCleanWeapons(const QeConsoleArgList&, void* context)
{
    if (WeaponCleanup* cleanup = systemOf(context).getCleanup())
        cleanup->killAll();
    return QE_OK;
}

QEerrno onDebugLaunch(const QeConsoleArgList& args, void* context)
{
    if (args.count != 2)
        return QE_EDOOFUS;
    char* end = nullptr;
    const unsigned long kart = std::strtoul(args.args[1].text, &end, 10);
    // `end` still at the start means no digits were read, as with "abc"; a character left at `end`
    // means trailing text, as with "3x". Both are refused, while "3" leaves `end` on the
    // terminator.
    if (end == args.args[1].text || *end != 0) {
        QeDebugConsole::printf("Invalid kart \"%s\"", args.args[1].text);
        return QE_EDOOFUS;
    }
    // The type name and kart number go on without a check against the pools or the karts here; a
    // null result is how this handler learns that the launch failed.
    if (systemOf(context).debugLaunch(args.args[0].text, uint32_t(kart)) == nullptr) {
        QeDebugConsole::printf("Nothing launched: weapon type \"%s\", kart %lu", args.args[0].text, kart);
        return QE_EDOOFUS;
    }
    return QE_OK;
}

} // namespace

void RaceSystemWeapons::registerCommands()
{
    if (!QeDebugConsole::isInitialised())
        return;
    // Must come before the registrations, since it drops the commands held under the same `this`
    // and would otherwise take the new ones away. It also lets the method be called again without
    // leaving earlier registrations behind.
    QeDebugConsole::unregisterCommands(this);
    QeDebugConsole::registerCommand("weapons_debug_camera", "Enable/disable tracking of weapons by debug camera",
                                    "%*s<Weapon Type> %s[0|1|enable|disable]<Enable>", &onDebugCamera, this);
    QeDebugConsole::registerCommand("weapons_debug_launch", "Launch a weapon for a kart",
                                    "%s<Weapon Type> %s<Kart>", &onDebugLaunch, this);
    QeDebugConsole::registerCommand("wep_clean", "clean up currently active weapons.", "", &onCleanWeapons, this);
}

} // namespace game
