// The console's kart ribbons: "kartribatt <kart> <ribbon> <point>" spawns a ribbon of that
// template on the kart (KartVfx::spawnRibbon), hangs it at the named point, starts it and keeps
// the pair; "kartribdet <kart>" detaches, forgets and despawns every ribbon kept for that kart.
// A wrong argument count or a kart index without a kart does nothing. Update thread only.
#pragma once
#include "base/core/QeErrno.h"

#include <cstdint>

namespace qevo {
class QeWorldObjectRecord;
struct QeConsoleArgList;
} // namespace qevo

namespace game {

class KartModule;

class KartRibbonCommands {
public:
    static constexpr uint32_t kMaxRibbons = 32;

    explicit KartRibbonCommands(KartModule& karts) : karts(karts) {}
    ~KartRibbonCommands(); // takes the commands off the console

    void registerCommands(); // initialises the console when it is not yet
    // What the commands do. attach: 22 for a kart index without a kart, 28 when 32 are kept, the
    // spawn's failure as 5. detach: the number of ribbons removed.
    qevo::QEerrno attach(int32_t kartIndex, const char* ribbonName, const char* attachPointName);
    uint32_t detach(int32_t kartIndex);
    uint32_t getCount() const { return count; }

    static qevo::QEerrno attachCommand(const qevo::QeConsoleArgList& args, void* context);
    static qevo::QEerrno detachCommand(const qevo::QeConsoleArgList& args, void* context);

private:
    struct Pair {
        int32_t kartIndex;
        qevo::QeWorldObjectRecord* ribbon;
    };

    KartModule& karts;
    Pair pairs[kMaxRibbons] = {};
    uint32_t count = 0;
    bool registered = false;
};

} // namespace game
