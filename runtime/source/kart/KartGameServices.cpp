// The defaults: a game without the service.
#include "kart/KartGameServices.h"

namespace game {

// Supplies the answers a kart gets when the game overrides nothing: lookups give null, numbers
// give 0 and notifications vanish. Two answers differ, since power-ups count as in play and
// registering a component factory returns an error.
KartGameServices::~KartGameServices() = default;

KartModule* KartGameServices::getKartModule()
{
    return nullptr;
}

qevo::QePhysicsWorld* KartGameServices::getPhysicsWorld()
{
    return nullptr;
}

Player* KartGameServices::getPlayerSlot(uint32_t)
{
    return nullptr;
}

void KartGameServices::registerObject(const uint8_t*, Kart*) {}

void KartGameServices::unregisterObject(const uint8_t*) {}

void KartGameServices::sendMessage(void*, const char*, uint32_t) {}

uint32_t KartGameServices::getRaceMode()
{
    return 0;
}

bool KartGameServices::arePowerupsInPlay()
{
    return true;
}

uint32_t KartGameServices::getViewCount()
{
    return 0;
}

bool KartGameServices::getViewCamera(uint32_t, KartViewCamera*)
{
    // The camera record is left unwritten, so callers must test the result before reading it.
    return false;
}

qevo::QEerrno KartGameServices::registerComponentFactory(qevo::QeComponentFactory&, qevo::QeIAllocPool&)
{
    return qevo::QE_EINVAL;
}

uint32_t KartGameServices::getFrameCounter()
{
    return 0;
}

} // namespace game
