// The power-up message group of the online game (category 4, ids 20 to 28, 31, 32, 34 to 39):
// the machine that decides a use, spawn, hit or weapon state tells the others. Records carry
// player indices (0-11, 12 none) and weapon handles (owner peer 1-12, 0 none; serial 0-65534),
// never pointers. Every received record is checked after decoding and refused with a trace line
// when a field is out of its range or a float is not finite. A message of local delivery 1 is
// applied on the sending machine first, whatever its role, and without a session only there; one
// of local delivery 0 tells the others what the sender already did. The group reaches the
// power-up and weapon systems through PowerupNetWorld. Update thread.
#pragma once
#include "base/core/QeErrno.h"
#include "gameplay/base/GameMessageBus.h"
#include "gameplay/network/NetGameMessages.h"

#include <cstdint>

namespace qevo {
struct QeMatrix4;
struct QeVector4;
} // namespace qevo

namespace game {
class Kart;
struct PowerupUseRequest;
} // namespace game

namespace network {

class NetMessageDispatcher;

enum class PowerupMessage : uint32_t {
    PowerupUsed = 20,
    WeaponSpawnedWithTransform = 21,
    WeaponSpawned = 22,
    WeaponReleased = 23,
    WeaponPosition = 24,
    WeaponStateWithVelocity = 25,
    WeaponState = 26,
    PowerupEffect = 27,
    AttackDefended = 28,
    WeaponTarget = 31,
    WeaponLaunchState = 32,
    TeleportPoweringUp = 34,
    TeleportDematerialise = 35,
    TeleportMaterialise = 36,
    TeleportEnd = 37,
    WeaponValue = 38,
    WeaponVector = 39,
};

constexpr uint32_t kNetPowerupFirstId = 20;
constexpr uint32_t kNetPowerupLastId = 39;
constexpr uint32_t kNetPowerupCategory = 4;

constexpr uint32_t kNetNoPlayer = 12;      // a player index naming no kart
constexpr uint32_t kNetNoPeer = 0;         // an owner naming no machine
constexpr uint32_t kNetMaxPeer = 12;       // peer ids are 1 to 12
constexpr uint32_t kNetMaxSerial = 65534;  // serials wrap at 65535
constexpr uint32_t kNetPowerupKinds = 18;  // kinds 0 to 17; 18 on the wire means none
constexpr uint32_t kNetWeaponPools = 9;    // pools 0 to 8; 9 on the wire is a weapon without one
constexpr uint32_t kNetWeaponModes = 4;    // modes 0 to 3
constexpr uint32_t kNetWeaponValues = 7;   // safety-car values 0 to 6
constexpr uint32_t kNetLaunchVariants = 10; // 0 plain, 1-3 aimed, 4-8 a spread's shots

// The power-up kinds whose effect every machine runs when message 20 arrives.
enum NetPowerupKind : uint32_t {
    kPowerupKindWetWeather = 6,
    kPowerupKindDrs = 13,
    kPowerupKindStatic = 14,
};

// The weapon kinds some messages are meant for.
enum NetWeaponKind : uint32_t {
    kNetWeaponBalloon = 4,
    kNetWeaponSafetyCar = 5,
    kNetWeaponShockwave = 6,
    kNetWeaponRainCloud = 7,
    kNetWeaponUnknown = 10, // no weapon of that handle here
};

// The victim state bits of message 27.
enum NetVictimState : uint32_t {
    kNetVictimDrsActive = 0x1,
    kNetVictimCarried = 0x2,
    kNetVictimKartFlag = 0x4,
    kNetVictimTeleporting = 0x8,
    kNetVictimOneShotEffect = 0x10,
};

// One use as it travels: the request's user, kinds and launch variant, and the energy
// projectile it came from (owner 0: none).
struct NetPowerupUse {
    uint32_t user;          // 0-11, 12 none
    uint32_t kind;          // 0-17
    uint32_t displayKind;   // 0-17
    uint32_t launchVariant; // 0-9
    uint32_t sourceOwner;   // 1-12, 0 none
    uint32_t sourceSerial;  // 0-65534
};

// A weapon's timed position without a rotation.
struct NetTimedPosition {
    float time;
    float position[3];
    uint8_t flag;
};

extern const NetFieldDesc kNetPowerupUseFields[];
extern const NetFieldDesc kNetTimedPositionFields[];

struct NetPowerupUsedMessage {
    NetGameMessage header;
    NetPowerupUse use;
};

struct NetWeaponSpawnedWithTransformMessage {
    NetGameMessage header;
    uint32_t serial;
    uint32_t pool; // 0-8
    NetPowerupUse use;
    NetPose transform;
};

struct NetWeaponSpawnedMessage {
    NetGameMessage header;
    uint32_t serial;
    uint32_t pool;
    NetPowerupUse use;
};

struct NetWeaponReleasedMessage {
    NetGameMessage header;
    uint32_t owner;
    uint32_t serial;
};

struct NetWeaponPositionMessage {
    NetGameMessage header;
    uint32_t serial;
    NetTimedPosition state;
};

struct NetWeaponStateWithVelocityMessage {
    NetGameMessage header;
    uint32_t serial;
    NetMotionState state; // its state word is the mode, 0-3
};

struct NetWeaponStateMessage {
    NetGameMessage header;
    uint32_t serial;
    NetTimedPose state;
    uint32_t mode; // 0-3
};

struct NetPowerupEffectMessage {
    NetGameMessage header;
    uint32_t owner;  // the weapon's; 0 without a weapon
    uint32_t serial;
    uint32_t victim; // 0-11
    uint8_t hasWeapon;
    NetPowerupUse use;
    float impact[4];
    uint32_t victimState; // NetVictimState bits
};

struct NetAttackDefendedMessage {
    NetGameMessage header;
    uint32_t attacker; // 0-11
    uint32_t defender; // 0-11
    uint32_t attackingKind;
    uint32_t defendingKind;
    float distance;
};

struct NetWeaponTargetMessage {
    NetGameMessage header;
    uint32_t owner;
    uint32_t serial;
    uint32_t target; // 0-11, 12 none
    uint8_t flag;
};

struct NetWeaponLaunchStateMessage {
    NetGameMessage header;
    uint32_t owner;
    uint32_t serial;
    float position[4];
    float direction[4];
    uint8_t first;
    float velocity[4];
};

struct NetTeleportMessage { // 34 to 37
    NetGameMessage header;
    uint32_t player; // 0-11
};

struct NetWeaponValueMessage {
    NetGameMessage header;
    uint32_t owner;
    uint32_t serial;
    uint32_t value; // 0-6
};

struct NetWeaponVectorMessage {
    NetGameMessage header;
    uint32_t owner;
    uint32_t serial;
    float vector[4];
};

// The group's layouts, read through netMessageLayout with the rest.
const NetMessageLayout* netPowerupLayouts(uint32_t* count);

// True for a record of the group whose every field is in its range and every float finite.
bool powerupNetMessageValid(const NetGameMessage& message);
// Reads one message of the group from received bits into `record` (kNetMaxRecord bytes): 0, the
// reader's error, 79 for an id outside the group, or 5 for a record the checks refuse. The
// record changes only on success.
qevo::QEerrno powerupDecodeNetMessage(const uint8_t* data, uint32_t bits, void* record, uint32_t recordSize,
                                      uint32_t* outId);

// "ATTACKDEFENDED": a weapon was defended against.
struct AttackDefendedMessage {
    game::GameMessageHeader header;
    game::Kart* attacker;
    game::Kart* defender;
    float distance;
    uint32_t attackingKind;
    uint32_t defendingKind;
};

// What the handlers apply through: the power-up system, the weapons race system and the kart
// module. Requests come from the power-up pool; makeRequest's result holds one reference, which
// the handler gives back with releaseRequest.
class PowerupNetWorld {
public:
    virtual ~PowerupNetWorld() = default;
    // This machine's peer id (1-12), the owner of what it launches; a fixed one without a session.
    virtual uint32_t localPeer() const = 0;
    // The kart of a player index; null when none.
    virtual game::Kart* findKart(uint32_t playerIndex) = 0;
    // The player index of a kart, 12 for none or a kart without one.
    virtual uint32_t playerIndexOf(const game::Kart* kart) = 0;
    // The message 27 victim state bits of a kart.
    virtual uint32_t victimStateOf(const game::Kart& victim) = 0;
    // A use payload from a request: its user, kinds, launch variant and source weapon.
    virtual NetPowerupUse describeUse(const game::PowerupUseRequest& request) = 0;
    // A retained request for user `user` built from the payload (the source weapon found by its
    // handle when known); null when the pool is full.
    virtual game::PowerupUseRequest* makeRequest(const NetPowerupUse& use, game::Kart& user) = 0;
    virtual void releaseRequest(game::PowerupUseRequest& request) = 0;
    // Adds one hit to the request; its new hit count and its award time.
    virtual uint32_t countHit(game::PowerupUseRequest& request, float* awardTime) = 0;
    // A new object of `kind` used with the request (WetWeather, DRS, Static).
    virtual void useKindWithRequest(uint32_t kind, game::PowerupUseRequest& request) = 0;
    // Sends a game message at once ("POWERUPUSED", "WEAPONHIT", "ATTACKDEFENDED").
    virtual void sendGameMessage(game::GameMessageHeader* record, const char* name, uint32_t size) = 0;
    // Spawns a weapon of the pool with the request, owner and serial; at the transform when given.
    virtual void spawnWeapon(uint32_t pool, game::PowerupUseRequest& request, uint32_t owner, uint32_t serial,
                             const qevo::QeMatrix4* transform) = 0;
    // The weapon kind of a live weapon of that handle; kNetWeaponUnknown when none.
    virtual uint32_t findWeaponKind(uint32_t owner, uint32_t serial) = 0;
    // Clears the weapon's handle (so its end is not reported again) and kills it.
    virtual void releaseWeapon(uint32_t owner, uint32_t serial) = 0;
    // The weapon's network-state operation.
    virtual void applyWeaponState(uint32_t owner, uint32_t serial, const NetMotionState& state) = 0;
    // The weapon's onHit.
    virtual void hitWithWeapon(uint32_t owner, uint32_t serial, game::Kart& victim, game::PowerupUseRequest* request,
                               const qevo::QeVector4& impact, uint32_t victimState) = 0;
    virtual void setRainCloudTarget(uint32_t owner, uint32_t serial, game::Kart* target, bool flag) = 0;
    virtual void applyBalloonLaunch(uint32_t owner, uint32_t serial, const qevo::QeVector4& position,
                                    const qevo::QeVector4& direction, bool first, const qevo::QeVector4& velocity) = 0;
    virtual void setSafetyCarValue(uint32_t owner, uint32_t serial, uint32_t value) = 0;
    virtual void setShockwaveVelocity(uint32_t owner, uint32_t serial, const qevo::QeVector4& velocity) = 0;
    // The teleport kind's phase on a kart: 34 powering up, 35 dematerialise, 36 materialise, 37 end.
    virtual void teleportPhase(PowerupMessage phase, game::Kart& kart) = 0;
};

class PowerupNetMessages {
public:
    // Every id of the group but 29, 30 and 33; the first error (17 when an id is taken), with
    // nothing left registered.
    qevo::QEerrno registerMessages(NetMessageDispatcher& dispatcher);
    void unregisterMessages();
    bool isRegistered() const { return dispatcher != nullptr; }

    // Senders. Player indices come from the world; a use without a request names no user.
    void sendPowerupUsed(const game::PowerupUseRequest& request);
    void sendWeaponSpawned(uint32_t pool, const game::PowerupUseRequest& request, uint32_t serial);
    // The rotation is the unit quaternion of the matrix's upper 3x3, the position its fourth row.
    void sendWeaponSpawnedWithTransform(uint32_t pool, const game::PowerupUseRequest& request,
                                        const qevo::QeMatrix4& transform, uint32_t serial);
    void sendWeaponReleased(uint32_t owner, uint32_t serial);
    // 24 to 26, positions clamped to the wire's ranges; `localDelivery` as the weapon asks.
    void sendWeaponPosition(uint32_t serial, const qevo::QeVector4& position, float raceTime, bool flag,
                            bool localDelivery);
    void sendWeaponState(uint32_t serial, const NetMotionState& state, bool localDelivery);
    // Without a weapon (owner 0) has-weapon is false and the serial 0.
    void sendPowerupEffect(uint32_t owner, uint32_t serial, game::Kart& victim, const game::PowerupUseRequest* request,
                           const qevo::QeVector4& impact);
    void sendAttackDefended(const game::Kart* attacker, const game::Kart* defender, uint32_t attackingKind,
                            uint32_t defendingKind, float distance);
    void sendWeaponTarget(uint32_t owner, uint32_t serial, const game::Kart* target, bool flag);
    void sendWeaponLaunchState(uint32_t owner, uint32_t serial, const qevo::QeVector4& position,
                               const qevo::QeVector4& direction, bool first, const qevo::QeVector4& velocity);
    void sendWeaponValue(uint32_t owner, uint32_t serial, uint32_t value);
    void sendWeaponVector(uint32_t owner, uint32_t serial, const qevo::QeVector4& vector);
    void sendTeleport(PowerupMessage phase, const game::Kart& kart);

    // The handler of every id; `fromPeer` is NetMessageDispatcher::kLocalPeer when applied where
    // it was sent. Refused records are dropped with a trace line.
    void onMessage(const NetGameMessage& message, int32_t fromPeer);

    PowerupNetWorld* world = nullptr; // not owned; null drops everything

private:
    void post(NetGameMessage& message, bool localDelivery);
    uint32_t senderPeer(int32_t fromPeer) const;
    game::PowerupUseRequest* requestFrom(const NetPowerupUse& use);
    NetPowerupUse useFrom(const game::PowerupUseRequest* request);

    void onPowerupUsed(const NetPowerupUsedMessage& m);
    void onWeaponSpawned(uint32_t pool, uint32_t serial, const NetPowerupUse& use, const NetPose* transform,
                         int32_t fromPeer);
    void onWeaponState(uint32_t serial, const NetMotionState& state, int32_t fromPeer);
    void onPowerupEffect(const NetPowerupEffectMessage& m);
    void onAttackDefended(const NetAttackDefendedMessage& m);

    NetMessageDispatcher* dispatcher = nullptr; // registered with; not owned
};

} // namespace network
