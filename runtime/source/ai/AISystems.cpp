// Type records, pools and flags of the computer drivers' systems.
#include "ai/AISystems.h"

#include "ai/LineDriver.h"
#include "base/core/QeConfig.h"
#include "base/core/QeObjectTypeInfo.h"
#include "base/core/QeTrace.h"
#include "base/core/text/QeString.h"
#include "game_event_structure/Player.h"
#include "gameplay/GameModule.h"
#include "gameplay/players/PlayerSystems.h"
#include "platform/input/ScriptInput.h"
#include "input/system/QeInputBinding.h"
#include "kart/component/Kart.h"
#include "kart/driving/KartInput.h"
#include "kart/module/KartGameServices.h"
#include "main/RaceSwitches.h"
#include "tasks/modules/QeApplicationServices.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace game {

const qevo::QeObjectTypeInfo AIManagerSystem::typeInfo("AIManagerSystem", "AIManagerSystem", &GameSubsystem::typeInfo);
static const GameSubsystemPool s_aIManagerSystemPools[] = {{"UPDATE", "AI_SYSTEM"}};
const GameSubsystemPools AIManagerSystem::pools = {s_aIManagerSystemPools, 1};

const qevo::QeObjectTypeInfo* AIManagerSystem::getType() const
{
    return &typeInfo;
}

qevo::QEerrno AIManagerSystem::initialise()
{
    // A command-line race says who follows the line: "line" every kart, "script" and "player"
    // the computer drivers while slot 0 plays its script or its player drives.
    qevo::QeApplicationServices* application = owner != nullptr ? owner->getApplication() : nullptr;
    const qevo::QeConfig* config = application != nullptr ? application->getConfig() : nullptr;
    bool lineDrivesPlayers = false;
    if (isCommandLineRace(config)) {
        qevo::QeFixedString<16> drivers;
        config->getText("Race.drivers", drivers, "line");
        lineDriving = std::strcmp(drivers.c_str(), "line") == 0 || std::strcmp(drivers.c_str(), "script") == 0 ||
                      std::strcmp(drivers.c_str(), "player") == 0;
        lineDrivesPlayers = std::strcmp(drivers.c_str(), "line") == 0;
    }
    if (lineDrivesPlayers) {
        fedPads = application->getScriptedInput();
        if (fedPads != nullptr)
            fedPads->setPadFeed(0, &feedLinePad, this);
        else
            qevo::qeTraceChannel("RACE", "Slot 0 has no pad of the program's own: nobody drives it\n");
    }
    return takePools(pools, taken);
}

qevo::QEerrno AIManagerSystem::shutdown()
{
    if (fedPads != nullptr)
        fedPads->setPadFeed(0, nullptr, nullptr);
    fedPads = nullptr;
    return GameSubsystem::shutdown();
}

bool AIManagerSystem::drivesKart(const Kart& kart) const
{
    const Player* player = kart.getPlayer();
    return player != nullptr && player->getKind() == Player::eTypeAI;
}

namespace {

enum : uint16_t { kPadLeftShoulder = 0x0100, kPadRightShoulder = 0x0200, kPadB = 0x2000 };

// The default pad map leaves its stick and trigger bindings at the engine's curve tuning.
qevo::QeInputResponseCurve defaultCurve(int32_t type)
{
    qevo::QeInputResponseCurve curve;
    curve.type = type;
    curve.setUp();
    return curve;
}

uint8_t triggerFor(float value)
{
    static const qevo::QeInputResponseCurve curve = defaultCurve(qevo::QE_INPUT_CURVE_UNI_POSITIVE);
    return uint8_t(std::lround(std::clamp(curve.rawFor(value), 0.0f, 1.0f) * 255.0f));
}

// The stick reads (raw + 32768) / 65535; each steering action takes one half through its curve.
int16_t stickFor(float steer)
{
    static const qevo::QeInputResponseCurve right = defaultCurve(qevo::QE_INPUT_CURVE_BI_UPPER);
    static const qevo::QeInputResponseCurve left = defaultCurve(qevo::QE_INPUT_CURVE_BI_LOWER);
    const float reading = steer >= 0.0f ? right.rawFor(steer) : left.rawFor(-steer);
    return int16_t(std::clamp(std::lround(reading * 65535.0f - 32768.0f), -32768l, 32767l));
}

} // namespace

w32::XInputGamepad kartPadFromControls(const KartControls& controls)
{
    w32::XInputGamepad pad = {};
    pad.sThumbLX = stickFor(controls.steer);
    pad.bRightTrigger = triggerFor(controls.throttle);
    pad.bLeftTrigger = triggerFor(controls.brake);
    pad.wButtons = uint16_t((controls.fireForwards != 0 ? kPadRightShoulder : 0) |
                            (controls.fireBackwards != 0 ? kPadLeftShoulder : 0) | (controls.drop != 0 ? kPadB : 0));
    return pad;
}

void AIManagerSystem::feedLinePad(void* self, uint32_t, w32::XInputGamepad* pad)
{
    const AIManagerSystem& ai = *static_cast<const AIManagerSystem*>(self);
    PlayerSystem* players = ai.owner != nullptr ? ai.owner->getPlayerSystem() : nullptr;
    Player* player = players != nullptr ? players->getPlayer(0) : nullptr;
    const Kart* kart = player != nullptr ? player->getKart() : nullptr;
    if (kart == nullptr)
        return;
    KartControls controls;
    ai.getKartControls(*kart, &controls);
    // The kart's input turns a mirrored race's steering round; the driver's is the world's.
    if (kart->owner != nullptr && kart->owner->isMirrorMode())
        controls.steer = -controls.steer;
    *pad = kartPadFromControls(controls);
}

void AIManagerSystem::getKartControls(const Kart& kart, KartControls* out) const
{
    if (lineDriving)
        lineDriverControls(kart, LineDriverTuning(), out);
    else
        *out = KartControls();
}

const qevo::QeObjectTypeInfo AIWorldSystem::typeInfo("AIWorldSystem", "AIWorldSystem", &GameSubsystem::typeInfo);
static const GameSubsystemPool s_aIWorldSystemPools[] = {{"UPDATE", "AI_SYSTEM"}};
const GameSubsystemPools AIWorldSystem::pools = {s_aIWorldSystemPools, 1};

const qevo::QeObjectTypeInfo* AIWorldSystem::getType() const
{
    return &typeInfo;
}

qevo::QEerrno AIWorldSystem::initialise()
{
    return takePools(pools, taken);
}

} // namespace game
