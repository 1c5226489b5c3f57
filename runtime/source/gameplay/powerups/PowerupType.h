// A power-up a kart holds: its kind (0 to 17), the kind its HUD picture shows and the uses it has
// left. The holder fires it through `use`; a kind with several uses stays held until they run
// out. Built with the kart library, since every kart's holder keeps one. Update thread only.
#pragma once
#include "gameplay/base/GameMessageBus.h"

#include <cstdint>

namespace game {

class Kart;

enum PowerupKind : uint32_t {
    kPowerupEnergyProjectile = 2,
    kPowerupSafetyCar = 3,
    kPowerupKers = 5,
    kPowerupWetWeather = 6,
    kPowerupTeleport = 15,
    kPowerupBottleRocket = 17,
    kPowerupKindCount = 18,
};

// "POWERUPUSED": the kind fired, then the kart that fired it.
struct PowerupUsedMessage {
    GameMessageHeader header;
    uint32_t kind;
    Kart* kart;
};

// Sends "POWERUPUSED" for `kart` at once through its game services; nothing without them.
void powerupSendUsed(Kart& kart, uint32_t kind);

class PowerupType {
public:
    // The boost a KERS use asks for: a medium boost of the power-up source.
    static constexpr uint32_t kKersBoostCode = 0x1000002;

    PowerupType() = default;
    PowerupType(uint32_t kind, uint32_t uses) : kind(kind), displayKind(kind), usesLeft(uses), maxUses(uses) {}
    virtual ~PowerupType();

    // Fires one use for `kart`: the use request takes `fireRequest` (1 alternative, 2 forwards,
    // 3 backwards; 0 keeps the request's default), "POWERUPUSED" is sent, the uses left drop by
    // one and the kind's effect starts. False, with nothing done, when no use is left.
    virtual bool use(Kart& kart, uint32_t fireRequest);

    uint32_t kind = 0;
    uint32_t displayKind = 0;
    uint32_t usesLeft = 0;
    uint32_t maxUses = 0;         // the full count the kind was given with
    uint32_t lastFireRequest = 0; // the direction of the last use request
};

// The power-up system's type table: one type object per kind with one use, never fired through
// (the debug console hands these out as held power-ups); null for kinds from 18 on.
PowerupType* powerupTypeOfKind(uint32_t kind);

} // namespace game
