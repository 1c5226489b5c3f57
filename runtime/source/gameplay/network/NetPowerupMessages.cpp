// Power-up messages: field tables, checks, senders and handlers.
#include "gameplay/network/NetPowerupMessages.h"

#include "base/core/QeTrace.h"
#include "base/core/maths/QeTransform.h"
#include "base/core/maths/QeVector.h"
#include "gameplay/network/NetMessageDispatcher.h"
#include "kart/module/KartMessages.h"
#include "gameplay/powerups/PowerupType.h"

#include <cmath>
#include <cstddef>
#include <cstring>

namespace network {

namespace {

// Describes an unsigned integer from 0 to `max` inclusive. The maximum also sets how many bits the
// field takes, so changing one changes the message for both ends.
constexpr NetFieldDesc ranged(size_t offset, int32_t max)
{
    return {kNetUnsignedRanged, uint32_t(offset), 0, max, 0.0f, 0.0f, 0.0f, nullptr, 0};
}

constexpr NetFieldDesc quantized(size_t offset, float min, float max, float step)
{
    return {kNetQuantized, uint32_t(offset), 0, 0, min, max, step, nullptr, 0};
}

// For kinds that need no range. Nothing in the table bounds such a float, so
// powerupNetMessageValid has to test these values for NaN and infinity itself.
constexpr NetFieldDesc plain(NetFieldKind kind, size_t offset)
{
    return {uint8_t(kind), uint32_t(offset), 0, 0, 0.0f, 0.0f, 0.0f, nullptr, 0};
}

// Embeds another field table at `offset`; the offsets inside that table count from the embedded
// struct, not from the message. Only the pointer is kept, so `fields` must be a table of static
// lifetime.
constexpr NetFieldDesc nested(size_t offset, const NetFieldDesc* fields)
{
    return {kNetRecord, uint32_t(offset), 0, 0, 0.0f, 0.0f, 0.0f, fields, 0};
}

// Closes a table. The layouts carry no field count, so a table without this entry would be read
// past its end.
constexpr NetFieldDesc end()
{
    return {kNetEnd, 0, 0, 0, 0.0f, 0.0f, 0.0f, nullptr, 0};
}

// Wire ranges: each bounded field is written in the bits of its maximum, so a hostile sender can
// reach the maximum itself; the checks below refuse what the wire allows but the game does not.
constexpr int32_t kWirePlayer = 12;
constexpr int32_t kWireOwnerWide = 13; // 23, 31, 32 and the use payload
constexpr int32_t kWireOwnerNarrow = 12; // 27, 38, 39
constexpr int32_t kWireSerial = 65535;
constexpr int32_t kWireKind = 18;
constexpr int32_t kWirePool = 9;
constexpr int32_t kWireVariant = 9;
constexpr int32_t kWireMode = 4;
constexpr int32_t kWireValue = 7;

// These limits serve twice: as the quantised range in kNetTimedPositionFields and as the clamp the
// state senders apply first. Both uses have to keep the same value, or a sender could pass a
// coordinate that the wire range cannot hold.
constexpr float kMaxXZ = 5000.0f;
constexpr float kMaxY = 500.0f;

} // namespace

// Shared by four messages (used, both spawns, effect), so a change here alters the wire form of
// each. The ranges are wider than the rules of the game; validUse narrows them after decoding.
const NetFieldDesc kNetPowerupUseFields[] = {
    ranged(offsetof(NetPowerupUse, user), kWirePlayer),
    ranged(offsetof(NetPowerupUse, kind), kWireKind),
    ranged(offsetof(NetPowerupUse, displayKind), kWireKind),
    ranged(offsetof(NetPowerupUse, launchVariant), kWireVariant),
    ranged(offsetof(NetPowerupUse, sourceOwner), kWireOwnerWide),
    ranged(offsetof(NetPowerupUse, sourceSerial), kWireSerial),
    end(),
};

// Time runs in 0.001 steps and coordinates in 0.01 steps. The height range is a tenth of the
// horizontal one, 100,000 steps against 1,000,000, which makes it cheaper to send.
const NetFieldDesc kNetTimedPositionFields[] = {
    quantized(offsetof(NetTimedPosition, time), 0.0f, 16560.0f, 0.001f),
    quantized(offsetof(NetTimedPosition, position[0]), -kMaxXZ, kMaxXZ, 0.01f),
    quantized(offsetof(NetTimedPosition, position[1]), -kMaxY, kMaxY, 0.01f),
    quantized(offsetof(NetTimedPosition, position[2]), -kMaxXZ, kMaxXZ, 0.01f),
    plain(kNetFlag, offsetof(NetTimedPosition, flag)),
    end(),
};

// Every table starts with the id.
template <class T>
static constexpr NetFieldDesc idField()
{
    // The id sits inside the header, hence the nested member in offsetof; T must have a member
    // `header` with an `id`.
    return ranged(offsetof(T, header.id), 127);
}

static const NetFieldDesc kUsedFields[] = {
    idField<NetPowerupUsedMessage>(),
    nested(offsetof(NetPowerupUsedMessage, use), kNetPowerupUseFields),
    end(),
};

// No owner is carried. The receiver takes the peer that sent the message as the owner, and that
// peer together with the serial becomes the weapon's handle.
static const NetFieldDesc kSpawnedWithTransformFields[] = {
    idField<NetWeaponSpawnedWithTransformMessage>(),
    ranged(offsetof(NetWeaponSpawnedWithTransformMessage, serial), kWireSerial),
    ranged(offsetof(NetWeaponSpawnedWithTransformMessage, pool), kWirePool),
    nested(offsetof(NetWeaponSpawnedWithTransformMessage, use), kNetPowerupUseFields),
    nested(offsetof(NetWeaponSpawnedWithTransformMessage, transform), kNetPoseFields),
    end(),
};

static const NetFieldDesc kSpawnedFields[] = {
    idField<NetWeaponSpawnedMessage>(),
    ranged(offsetof(NetWeaponSpawnedMessage, serial), kWireSerial),
    ranged(offsetof(NetWeaponSpawnedMessage, pool), kWirePool),
    nested(offsetof(NetWeaponSpawnedMessage, use), kNetPowerupUseFields),
    end(),
};

// Here the owner is part of the message, so the handler finds the weapon by the handle it reads
// and not by who sent it. The same holds for the effect, target, launch state, value and vector
// messages.
static const NetFieldDesc kReleasedFields[] = {
    idField<NetWeaponReleasedMessage>(),
    ranged(offsetof(NetWeaponReleasedMessage, owner), kWireOwnerWide),
    ranged(offsetof(NetWeaponReleasedMessage, serial), kWireSerial),
    end(),
};

// Like the spawns, position and state messages carry only a serial; the owner half of the handle
// comes from the sending peer in onWeaponState.
static const NetFieldDesc kPositionFields[] = {
    idField<NetWeaponPositionMessage>(),
    ranged(offsetof(NetWeaponPositionMessage, serial), kWireSerial),
    nested(offsetof(NetWeaponPositionMessage, state), kNetTimedPositionFields),
    end(),
};

static const NetFieldDesc kStateWithVelocityFields[] = {
    idField<NetWeaponStateWithVelocityMessage>(),
    ranged(offsetof(NetWeaponStateWithVelocityMessage, serial), kWireSerial),
    nested(offsetof(NetWeaponStateWithVelocityMessage, state), kNetMotionStateFields),
    end(),
};

static const NetFieldDesc kStateFields[] = {
    idField<NetWeaponStateMessage>(),
    ranged(offsetof(NetWeaponStateMessage, serial), kWireSerial),
    nested(offsetof(NetWeaponStateMessage, state), kNetTimedPoseFields),
    ranged(offsetof(NetWeaponStateMessage, mode), kWireMode),
    end(),
};

// owner and serial are on the wire even when hasWeapon is 0. They then have only to be in range,
// and the handler ignores them.
static const NetFieldDesc kEffectFields[] = {
    idField<NetPowerupEffectMessage>(),
    ranged(offsetof(NetPowerupEffectMessage, owner), kWireOwnerNarrow),
    ranged(offsetof(NetPowerupEffectMessage, serial), kWireSerial),
    ranged(offsetof(NetPowerupEffectMessage, victim), kWirePlayer),
    plain(kNetFlag, offsetof(NetPowerupEffectMessage, hasWeapon)),
    nested(offsetof(NetPowerupEffectMessage, use), kNetPowerupUseFields),
    plain(kNetThreeFloats, offsetof(NetPowerupEffectMessage, impact)),
    plain(kNetUint32, offsetof(NetPowerupEffectMessage, victimState)),
    end(),
};

static const NetFieldDesc kDefendedFields[] = {
    idField<NetAttackDefendedMessage>(),
    ranged(offsetof(NetAttackDefendedMessage, attacker), kWirePlayer),
    ranged(offsetof(NetAttackDefendedMessage, defender), kWirePlayer),
    ranged(offsetof(NetAttackDefendedMessage, attackingKind), kWireKind),
    ranged(offsetof(NetAttackDefendedMessage, defendingKind), kWireKind),
    plain(kNetFloat, offsetof(NetAttackDefendedMessage, distance)),
    end(),
};

static const NetFieldDesc kTargetFields[] = {
    idField<NetWeaponTargetMessage>(),
    ranged(offsetof(NetWeaponTargetMessage, owner), kWireOwnerWide),
    ranged(offsetof(NetWeaponTargetMessage, serial), kWireSerial),
    ranged(offsetof(NetWeaponTargetMessage, target), kWirePlayer),
    plain(kNetFlag, offsetof(NetWeaponTargetMessage, flag)),
    end(),
};

// The three vectors go as plain floats and are not clamped to the world limits, unlike the
// positions in the state messages.
static const NetFieldDesc kLaunchStateFields[] = {
    idField<NetWeaponLaunchStateMessage>(),
    ranged(offsetof(NetWeaponLaunchStateMessage, owner), kWireOwnerWide),
    ranged(offsetof(NetWeaponLaunchStateMessage, serial), kWireSerial),
    plain(kNetThreeFloats, offsetof(NetWeaponLaunchStateMessage, position)),
    plain(kNetThreeFloats, offsetof(NetWeaponLaunchStateMessage, direction)),
    plain(kNetFlag, offsetof(NetWeaponLaunchStateMessage, first)),
    plain(kNetThreeFloats, offsetof(NetWeaponLaunchStateMessage, velocity)),
    end(),
};

// One record and one table serve the four teleport phases; the message id alone tells which phase
// is meant.
static const NetFieldDesc kTeleportFields[] = {
    idField<NetTeleportMessage>(),
    ranged(offsetof(NetTeleportMessage, player), kWirePlayer),
    end(),
};

static const NetFieldDesc kValueFields[] = {
    idField<NetWeaponValueMessage>(),
    ranged(offsetof(NetWeaponValueMessage, owner), kWireOwnerNarrow),
    ranged(offsetof(NetWeaponValueMessage, serial), kWireSerial),
    ranged(offsetof(NetWeaponValueMessage, value), kWireValue),
    end(),
};

static const NetFieldDesc kVectorFields[] = {
    idField<NetWeaponVectorMessage>(),
    ranged(offsetof(NetWeaponVectorMessage, owner), kWireOwnerNarrow),
    ranged(offsetof(NetWeaponVectorMessage, serial), kWireSerial),
    plain(kNetThreeFloats, offsetof(NetWeaponVectorMessage, vector)),
    end(),
};

// T must be the struct whose offsets `fields` was built from. The compiler does not check that the
// two belong together, and a mismatch would put fields at wrong offsets in a record of the wrong
// size.
template <class T>
static constexpr NetMessageLayout layout(PowerupMessage id, const NetFieldDesc* fields)
{
    return {uint32_t(id), kNetPowerupCategory, 0, sizeof(T), fields};
}

// A message needs a row here, a case in powerupNetMessageValid and a case in onMessage. Without
// the row it is not registered and initRecord has no layout for it; without the check it is
// refused.
static const NetMessageLayout kPowerupLayouts[] = {
    layout<NetPowerupUsedMessage>(PowerupMessage::PowerupUsed, kUsedFields),
    layout<NetWeaponSpawnedWithTransformMessage>(PowerupMessage::WeaponSpawnedWithTransform, kSpawnedWithTransformFields),
    layout<NetWeaponSpawnedMessage>(PowerupMessage::WeaponSpawned, kSpawnedFields),
    layout<NetWeaponReleasedMessage>(PowerupMessage::WeaponReleased, kReleasedFields),
    layout<NetWeaponPositionMessage>(PowerupMessage::WeaponPosition, kPositionFields),
    layout<NetWeaponStateWithVelocityMessage>(PowerupMessage::WeaponStateWithVelocity, kStateWithVelocityFields),
    layout<NetWeaponStateMessage>(PowerupMessage::WeaponState, kStateFields),
    layout<NetPowerupEffectMessage>(PowerupMessage::PowerupEffect, kEffectFields),
    layout<NetAttackDefendedMessage>(PowerupMessage::AttackDefended, kDefendedFields),
    layout<NetWeaponTargetMessage>(PowerupMessage::WeaponTarget, kTargetFields),
    layout<NetWeaponLaunchStateMessage>(PowerupMessage::WeaponLaunchState, kLaunchStateFields),
    layout<NetTeleportMessage>(PowerupMessage::TeleportPoweringUp, kTeleportFields),
    layout<NetTeleportMessage>(PowerupMessage::TeleportDematerialise, kTeleportFields),
    layout<NetTeleportMessage>(PowerupMessage::TeleportMaterialise, kTeleportFields),
    layout<NetTeleportMessage>(PowerupMessage::TeleportEnd, kTeleportFields),
    layout<NetWeaponValueMessage>(PowerupMessage::WeaponValue, kValueFields),
    layout<NetWeaponVectorMessage>(PowerupMessage::WeaponVector, kVectorFields),
};

// The count comes from the array itself, so a new row is picked up by registerMessages without
// another change.
const NetMessageLayout* netPowerupLayouts(uint32_t* count)
{
    *count = sizeof(kPowerupLayouts) / sizeof(kPowerupLayouts[0]);
    return kPowerupLayouts;
}

// ---- Checks ----

namespace {

// kNetNoPlayer is one past the last valid index and doubles as the value for "nobody". isPlayer
// excludes it, while isPlayerOrNone lets it through for fields that may be empty, such as a
// weapon's target.
bool isPlayer(uint32_t index) { return index < kNetNoPlayer; }
bool isPlayerOrNone(uint32_t index) { return index <= kNetNoPlayer; }
// The value for "no peer" needs its own test, since isPeerOrNone accepts it as in range. Use
// isPeer where a weapon must really have an owner.
bool isPeer(uint32_t owner) { return owner != kNetNoPeer && owner <= kNetMaxPeer; }
bool isPeerOrNone(uint32_t owner) { return owner <= kNetMaxPeer; }
bool isSerial(uint32_t serial) { return serial <= kNetMaxSerial; }
bool isKind(uint32_t kind) { return kind < kNetPowerupKinds; }
// A weapon is named by owner and serial together. A serial alone is not enough, because each
// peer's weapons are looked up under that peer, so (2, 40) and (3, 40) are different weapons.
bool isHandle(uint32_t owner, uint32_t serial) { return isPeer(owner) && isSerial(serial); }

bool finite3(const float v[4])
{
    // Reads three components only; the fourth is padding for vectors and is neither sent nor
    // checked.
    return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

bool finite4(const float v[4])
{
    return finite3(v) && std::isfinite(v[3]);
}

bool validUse(const NetPowerupUse& use)
{
    // User and source owner may be "none", but both kinds and the variant must be real values, as
    // there is no empty value for them. The source serial has to be in range even when there is no
    // source owner.
    return isPlayerOrNone(use.user) && isKind(use.kind) && isKind(use.displayKind) &&
           use.launchVariant < kNetLaunchVariants && isPeerOrNone(use.sourceOwner) && isSerial(use.sourceSerial);
}

bool validSpawn(uint32_t serial, uint32_t pool, const NetPowerupUse& use)
{
    return isSerial(serial) && pool < kNetWeaponPools && validUse(use);
}

// The quantised fields are clamped by the reader; the rotation is what the unpacking made of it.
bool validPose(const NetPose& pose)
{
    // Unpacking can still yield a rotation that is not finite, so its four components are tested
    // along with the position.
    return finite3(pose.position) && finite4(pose.rotation);
}

template <class T>
const T& as(const NetGameMessage& message)
{
    // Reinterprets the header as the whole record. This holds only when the message really is a T
    // with its header as the first member, so T has to be chosen by the message id, as the
    // switches below do.
    return reinterpret_cast<const T&>(message);
}

} // namespace

bool powerupNetMessageValid(const NetGameMessage& message)
{
    // The id selects the struct before anything else is read, so the caller must pass a full
    // record of the size that belongs to that id. Ids without a case fall out of the switch and
    // are refused.
    switch (PowerupMessage(message.id)) {
    case PowerupMessage::PowerupUsed:
        return validUse(as<NetPowerupUsedMessage>(message).use);
    case PowerupMessage::WeaponSpawnedWithTransform: {
        const auto& m = as<NetWeaponSpawnedWithTransformMessage>(message);
        return validSpawn(m.serial, m.pool, m.use) && validPose(m.transform);
    }
    case PowerupMessage::WeaponSpawned: {
        const auto& m = as<NetWeaponSpawnedMessage>(message);
        return validSpawn(m.serial, m.pool, m.use);
    }
    case PowerupMessage::WeaponReleased: {
        const auto& m = as<NetWeaponReleasedMessage>(message);
        return isHandle(m.owner, m.serial);
    }
    case PowerupMessage::WeaponPosition: {
        // The position is read from the quantised table, yet time and position are tested here
        // too, because a record applied locally has not been through the reader.
        const auto& m = as<NetWeaponPositionMessage>(message);
        return isSerial(m.serial) && std::isfinite(m.state.time) && finite3(m.state.position);
    }
    case PowerupMessage::WeaponStateWithVelocity: {
        const auto& m = as<NetWeaponStateWithVelocityMessage>(message);
        return isSerial(m.serial) && m.state.state < kNetWeaponModes && std::isfinite(m.state.time) &&
               finite3(m.state.position) && finite4(m.state.rotation) && finite3(m.state.velocity);
    }
    case PowerupMessage::WeaponState: {
        const auto& m = as<NetWeaponStateMessage>(message);
        return isSerial(m.serial) && m.mode < kNetWeaponModes && std::isfinite(m.state.time) &&
               finite3(m.state.position) && finite4(m.state.rotation);
    }
    case PowerupMessage::PowerupEffect: {
        const auto& m = as<NetPowerupEffectMessage>(message);
        // With a weapon the handle must name a real peer. Without one, "no peer" is accepted as
        // well, which is what sendPowerupEffect writes in that case.
        const bool weaponOk = m.hasWeapon != 0 ? isHandle(m.owner, m.serial) : isPeerOrNone(m.owner) && isSerial(m.serial);
        return weaponOk && isPlayer(m.victim) && validUse(m.use) && finite3(m.impact);
    }
    case PowerupMessage::AttackDefended: {
        const auto& m = as<NetAttackDefendedMessage>(message);
        // Both sides must be actual players; unlike a weapon's target, neither may be "none".
        return isPlayer(m.attacker) && isPlayer(m.defender) && isKind(m.attackingKind) && isKind(m.defendingKind) &&
               std::isfinite(m.distance);
    }
    case PowerupMessage::WeaponTarget: {
        const auto& m = as<NetWeaponTargetMessage>(message);
        return isHandle(m.owner, m.serial) && isPlayerOrNone(m.target);
    }
    case PowerupMessage::WeaponLaunchState: {
        const auto& m = as<NetWeaponLaunchStateMessage>(message);
        return isHandle(m.owner, m.serial) && finite3(m.position) && finite3(m.direction) && finite3(m.velocity);
    }
    case PowerupMessage::TeleportPoweringUp:
    case PowerupMessage::TeleportDematerialise:
    case PowerupMessage::TeleportMaterialise:
    case PowerupMessage::TeleportEnd:
        return isPlayer(as<NetTeleportMessage>(message).player);
    case PowerupMessage::WeaponValue: {
        const auto& m = as<NetWeaponValueMessage>(message);
        return isHandle(m.owner, m.serial) && m.value < kNetWeaponValues;
    }
    case PowerupMessage::WeaponVector: {
        const auto& m = as<NetWeaponVectorMessage>(message);
        return isHandle(m.owner, m.serial) && finite3(m.vector);
    }
    }
    return false;
}

qevo::QEerrno powerupDecodeNetMessage(const uint8_t* data, uint32_t bits, void* record, uint32_t recordSize,
                                      uint32_t* outId)
{
    // Limits decoding to this group's id range and runs powerupNetMessageValid on the result, so a
    // caller gets success only for a record that onMessage would accept as well.
    return netDecodeCheckedMessage(data, bits, kNetPowerupFirstId, kNetPowerupLastId, &powerupNetMessageValid, record,
                                   recordSize, outId);
}

// ---- Registration ----

static void handle(void* owner, const NetGameMessage& message, int32_t fromPeer)
{
    // The cast relies on registerMessages having given the registrar `this` as a
    // PowerupNetMessages pointer; any other pointer type there would break it.
    static_cast<PowerupNetMessages*>(owner)->onMessage(message, fromPeer);
}

qevo::QEerrno PowerupNetMessages::registerMessages(NetMessageDispatcher& target)
{
    // Drops an earlier registration first, so that calling this twice, or with another dispatcher,
    // does not leave the old one holding handlers for this object.
    unregisterMessages();
    uint32_t count = 0;
    const NetMessageLayout* layouts = netPowerupLayouts(&count);
    // Local delivery is the group's own (post): the dispatcher's skips clients, and a client
    // decides the touches of its own karts.
    NetMessageRegistrar group(target, this);
    for (uint32_t i = 0; i < count; ++i)
        group.add(layouts[i].id, &handle);
    const qevo::QEerrno err = group.finish();
    // The pointer is kept only on success. After a failure it stays null, so post sends nothing
    // and unregisterMessages has nothing to do.
    if (err == qevo::QE_OK)
        dispatcher = &target;
    return err;
}

void PowerupNetMessages::unregisterMessages()
{
    if (dispatcher == nullptr)
        return;
    // Handlers are removed by owner, which is the same `this` they were added with. The dispatcher
    // must still exist at this point, and clearing the pointer afterwards makes a second call
    // harmless.
    dispatcher->unregisterMessagesOf(this);
    dispatcher = nullptr;
}

// ---- Senders ----

void PowerupNetMessages::post(NetGameMessage& message, bool localDelivery)
{
    // With local delivery the message goes through the same handler as a received one, marked as
    // coming from the local peer. This happens before sending and does not depend on a dispatcher,
    // so such effects also work here when nothing is registered.
    if (localDelivery)
        onMessage(message, NetMessageDispatcher::kLocalPeer);
    if (dispatcher != nullptr)
        dispatcher->send(NetMessageRecipients(), message);
}

NetPowerupUse PowerupNetMessages::useFrom(const game::PowerupUseRequest* request)
{
    // The starting value is an empty use: no player, kind 0 and no source weapon. It is what goes
    // out when the request or the world is null.
    NetPowerupUse use = {kNetNoPlayer, 0, 0, 0, kNetNoPeer, 0};
    if (request != nullptr && world != nullptr)
        use = world->describeUse(*request);
    // What goes out must pass the receiver's checks.
    if (!isPlayerOrNone(use.user))
        use.user = kNetNoPlayer;
    // One bad field rebuilds the whole use. Valid user, kinds and variant are kept, invalid ones
    // become 0, and the source weapon is dropped in any case. With user 3, kind 5, source (2, 40)
    // and a displayKind out of range, the result is user 3, kind 5, displayKind 0 and no source.
    if (!validUse(use))
        use = {use.user, isKind(use.kind) ? use.kind : 0, isKind(use.displayKind) ? use.displayKind : 0,
               use.launchVariant < kNetLaunchVariants ? use.launchVariant : 0, kNetNoPeer, 0};
    return use;
}

static uint32_t indexOf(PowerupNetWorld* world, const game::Kart* kart)
{
    // A null world, a null kart or an index out of range all end as kNetNoPlayer, so callers have
    // a single value to test for.
    const uint32_t index = world != nullptr && kart != nullptr ? world->playerIndexOf(kart) : kNetNoPlayer;
    return index < kNetNoPlayer ? index : kNetNoPlayer;
}

template <class T>
static void initRecord(T* record, PowerupMessage id)
{
    // The layout pointer is dereferenced without a test, so `id` must have a row in
    // kPowerupLayouts.
    netInitMessage(record, *netMessageLayout(uint32_t(id)));
}

static void copyVector(float out[4], const qevo::QeVector4& v)
{
    out[0] = v.x;
    out[1] = v.y;
    out[2] = v.z;
    out[3] = 0.0f;
}

static float clampTo(float value, float limit)
{
    // Limits symmetrically about zero: with limit 500, 612 becomes 500 and -612 becomes -500,
    // while 20 stays 20.
    return value < -limit ? -limit : (value > limit ? limit : value);
}

void PowerupNetMessages::sendPowerupUsed(const game::PowerupUseRequest& request)
{
    // Sent without local delivery: this machine does not run onPowerupUsed for its own use, so the
    // caller has to have applied it already. The spawn, release and value senders work the same
    // way.
    NetPowerupUsedMessage m;
    initRecord(&m, PowerupMessage::PowerupUsed);
    m.use = useFrom(&request);
    post(m.header, false);
}

void PowerupNetMessages::sendWeaponSpawned(uint32_t pool, const game::PowerupUseRequest& request, uint32_t serial)
{
    // Pool and serial are checked before the record is built, and useFrom repairs the rest, so the
    // receiver's validSpawn accepts what leaves here.
    if (pool >= kNetWeaponPools || !isSerial(serial))
        return;
    NetWeaponSpawnedMessage m;
    initRecord(&m, PowerupMessage::WeaponSpawned);
    m.serial = serial;
    m.pool = pool;
    m.use = useFrom(&request);
    post(m.header, false);
}

void PowerupNetMessages::sendWeaponSpawnedWithTransform(uint32_t pool, const game::PowerupUseRequest& request,
                                                        const qevo::QeMatrix4& transform, uint32_t serial)
{
    if (pool >= kNetWeaponPools || !isSerial(serial))
        return;
    NetWeaponSpawnedWithTransformMessage m;
    initRecord(&m, PowerupMessage::WeaponSpawnedWithTransform);
    m.serial = serial;
    m.pool = pool;
    m.use = useFrom(&request);
    const qevo::QeQuaternion q = qevo::qeQuaternionFromAxes(transform.row[0], transform.row[1], transform.row[2]);
    // The quaternion is brought to unit length before packing: (0, 0, 2, 0) has length 2 and goes
    // out as (0, 0, 1, 0). If the axes give a zero quaternion there is nothing to divide by, and
    // the identity (0, 0, 0, 1) is sent instead.
    const float length = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    const float scale = length > 0.0f ? 1.0f / length : 0.0f;
    const float rotation[4] = {q.x * scale, q.y * scale, q.z * scale, length > 0.0f ? q.w * scale : 1.0f};
    std::memcpy(m.transform.rotation, rotation, sizeof(rotation));
    m.transform.position[0] = transform.row[3].x;
    m.transform.position[1] = transform.row[3].y;
    m.transform.position[2] = transform.row[3].z;
    post(m.header, false);
}

void PowerupNetMessages::sendWeaponReleased(uint32_t owner, uint32_t serial)
{
    if (!isHandle(owner, serial))
        return;
    NetWeaponReleasedMessage m;
    initRecord(&m, PowerupMessage::WeaponReleased);
    m.owner = owner;
    m.serial = serial;
    post(m.header, false);
}

void PowerupNetMessages::sendWeaponPosition(uint32_t serial, const qevo::QeVector4& position, float raceTime,
                                            bool flag, bool localDelivery)
{
    if (!isSerial(serial))
        return;
    NetWeaponPositionMessage m;
    initRecord(&m, PowerupMessage::WeaponPosition);
    m.serial = serial;
    m.state.time = raceTime;
    // Clamping here, and not only in the packing, means that local delivery applies the same
    // limits as the peers see. The local copy is still not rounded to the 0.01 step.
    m.state.position[0] = clampTo(position.x, kMaxXZ);
    m.state.position[1] = clampTo(position.y, kMaxY);
    m.state.position[2] = clampTo(position.z, kMaxXZ);
    m.state.flag = flag ? 1 : 0;
    post(m.header, localDelivery);
}

void PowerupNetMessages::sendWeaponState(uint32_t serial, const NetMotionState& state, bool localDelivery)
{
    if (!isSerial(serial))
        return;
    float position[3] = {clampTo(state.position[0], kMaxXZ), clampTo(state.position[1], kMaxY),
                         clampTo(state.position[2], kMaxXZ)};
    const float speedSquared =
        state.velocity[0] * state.velocity[0] + state.velocity[1] * state.velocity[1] + state.velocity[2] * state.velocity[2];
    // A mode out of range is lowered to the last valid one, because the receiver's check would
    // otherwise refuse the whole update.
    const uint32_t mode = state.state < kNetWeaponModes ? state.state : kNetWeaponModes - 1;
    // Chooses the shorter message for a weapon that is practically at rest. The threshold is on
    // the squared speed, so it lies at about 0.032: a speed of 0.03 gives 0.0009 and is sent
    // without velocity, 0.04 gives 0.0016 and is sent with it.
    if (speedSquared > 0.001f) {
        NetWeaponStateWithVelocityMessage m;
        initRecord(&m, PowerupMessage::WeaponStateWithVelocity);
        m.serial = serial;
        // Copies the whole state first, then replaces the position and mode with the limited
        // values. The order matters, as the assignment would overwrite them.
        m.state = state;
        std::memcpy(m.state.position, position, sizeof(position));
        m.state.state = mode;
        post(m.header, localDelivery);
        return;
    }
    NetWeaponStateMessage m;
    initRecord(&m, PowerupMessage::WeaponState);
    m.serial = serial;
    m.state.time = state.time;
    std::memcpy(m.state.position, position, sizeof(position));
    std::memcpy(m.state.rotation, state.rotation, sizeof(m.state.rotation));
    m.state.flag = state.flag;
    m.mode = mode;
    post(m.header, localDelivery);
}

void PowerupNetMessages::sendPowerupEffect(uint32_t owner, uint32_t serial, game::Kart& victim,
                                           const game::PowerupUseRequest* request, const qevo::QeVector4& impact)
{
    NetPowerupEffectMessage m;
    initRecord(&m, PowerupMessage::PowerupEffect);
    // An invalid handle is not an error here. The effect is sent as one without a weapon, with an
    // empty handle, and the receiver reports the hit without looking for a weapon.
    m.hasWeapon = isHandle(owner, serial) ? 1 : 0;
    m.owner = m.hasWeapon != 0 ? owner : kNetNoPeer;
    m.serial = m.hasWeapon != 0 ? serial : 0;
    m.victim = indexOf(world, &victim);
    // Without a victim index the message would be refused, so nothing is sent and the hit is not
    // applied here either.
    if (!isPlayer(m.victim))
        return;
    m.use = useFrom(request);
    copyVector(m.impact, impact);
    // The victim's state is taken on the sending machine and travels with the hit, so receivers
    // use this value and not their own view of the kart.
    m.victimState = world != nullptr ? world->victimStateOf(victim) : 0;
    post(m.header, true);
}

void PowerupNetMessages::sendAttackDefended(const game::Kart* attacker, const game::Kart* defender,
                                            uint32_t attackingKind, uint32_t defendingKind, float distance)
{
    NetAttackDefendedMessage m;
    initRecord(&m, PowerupMessage::AttackDefended);
    m.attacker = indexOf(world, attacker);
    m.defender = indexOf(world, defender);
    m.attackingKind = attackingKind;
    m.defendingKind = defendingKind;
    m.distance = distance;
    // Relies on the receiver's own check instead of repeating it: an unknown kart on either side,
    // a bad kind or a distance that is not finite drops the message, locally as well.
    if (!powerupNetMessageValid(m.header))
        return;
    post(m.header, true);
}

void PowerupNetMessages::sendWeaponTarget(uint32_t owner, uint32_t serial, const game::Kart* target, bool flag)
{
    NetWeaponTargetMessage m;
    initRecord(&m, PowerupMessage::WeaponTarget);
    m.owner = owner;
    m.serial = serial;
    // A null target becomes kNetNoPlayer, which the check allows; the receiver then passes a null
    // kart on to the weapon.
    m.target = indexOf(world, target);
    m.flag = flag ? 1 : 0;
    if (powerupNetMessageValid(m.header))
        post(m.header, true);
}

void PowerupNetMessages::sendWeaponLaunchState(uint32_t owner, uint32_t serial, const qevo::QeVector4& position,
                                               const qevo::QeVector4& direction, bool first,
                                               const qevo::QeVector4& velocity)
{
    NetWeaponLaunchStateMessage m;
    initRecord(&m, PowerupMessage::WeaponLaunchState);
    m.owner = owner;
    m.serial = serial;
    copyVector(m.position, position);
    copyVector(m.direction, direction);
    m.first = first ? 1 : 0;
    copyVector(m.velocity, velocity);
    if (powerupNetMessageValid(m.header))
        post(m.header, true);
}

void PowerupNetMessages::sendWeaponValue(uint32_t owner, uint32_t serial, uint32_t value)
{
    NetWeaponValueMessage m;
    initRecord(&m, PowerupMessage::WeaponValue);
    m.owner = owner;
    m.serial = serial;
    m.value = value;
    if (powerupNetMessageValid(m.header))
        post(m.header, false);
}

void PowerupNetMessages::sendWeaponVector(uint32_t owner, uint32_t serial, const qevo::QeVector4& vector)
{
    NetWeaponVectorMessage m;
    initRecord(&m, PowerupMessage::WeaponVector);
    m.owner = owner;
    m.serial = serial;
    copyVector(m.vector, vector);
    if (powerupNetMessageValid(m.header))
        post(m.header, true);
}

void PowerupNetMessages::sendTeleport(PowerupMessage phase, const game::Kart& kart)
{
    // A range test, so the four teleport phases must stay next to each other in the enum, with
    // TeleportPoweringUp first and TeleportEnd last.
    if (phase < PowerupMessage::TeleportPoweringUp || phase > PowerupMessage::TeleportEnd)
        return;
    NetTeleportMessage m;
    initRecord(&m, phase);
    m.player = indexOf(world, &kart);
    if (isPlayer(m.player))
        post(m.header, true);
}

// ---- Handlers ----

uint32_t PowerupNetMessages::senderPeer(int32_t fromPeer) const
{
    // Uses `world` without a test, so it may only run after onMessage has checked it. A remote
    // peer counts only from 1 to kNetMaxPeer; peer 0, other negative values and larger ones give
    // kNetNoPeer, which callers refuse.
    if (fromPeer == NetMessageDispatcher::kLocalPeer)
        return world->localPeer();
    return fromPeer > 0 && uint32_t(fromPeer) <= kNetMaxPeer ? uint32_t(fromPeer) : kNetNoPeer;
}

game::PowerupUseRequest* PowerupNetMessages::requestFrom(const NetPowerupUse& use)
{
    // Null when the use names no player, the kart is not found or the world makes no request. A
    // request that is returned belongs to the caller until it hands it back with releaseRequest.
    game::Kart* user = isPlayer(use.user) ? world->findKart(use.user) : nullptr;
    return user != nullptr ? world->makeRequest(use, *user) : nullptr;
}

void PowerupNetMessages::onMessage(const NetGameMessage& message, int32_t fromPeer)
{
    // Needed even for messages checked while decoding: those from post arrive here directly, and
    // sendPowerupEffect, for one, does not run the full check itself.
    if (!powerupNetMessageValid(message)) {
        qevo::qeTrace("power-up message %u from peer %d refused\n", unsigned(message.id), int(fromPeer));
        return;
    }
    if (world == nullptr)
        return;
    switch (PowerupMessage(message.id)) {
    case PowerupMessage::PowerupUsed:
        onPowerupUsed(as<NetPowerupUsedMessage>(message));
        break;
    case PowerupMessage::WeaponSpawnedWithTransform: {
        const auto& m = as<NetWeaponSpawnedWithTransformMessage>(message);
        onWeaponSpawned(m.pool, m.serial, m.use, &m.transform, fromPeer);
        break;
    }
    case PowerupMessage::WeaponSpawned: {
        const auto& m = as<NetWeaponSpawnedMessage>(message);
        onWeaponSpawned(m.pool, m.serial, m.use, nullptr, fromPeer);
        break;
    }
    case PowerupMessage::WeaponReleased: {
        const auto& m = as<NetWeaponReleasedMessage>(message);
        // The weapon may already be gone when the message arrives, so an unknown handle is ignored
        // without a trace.
        if (world->findWeaponKind(m.owner, m.serial) != kNetWeaponUnknown)
            world->releaseWeapon(m.owner, m.serial);
        break;
    }
    case PowerupMessage::WeaponPosition: {
        const auto& m = as<NetWeaponPositionMessage>(message);
        // This message carries no rotation, velocity or mode, so they stay zero in the state
        // handed to onWeaponState.
        NetMotionState state = {};
        state.time = m.state.time;
        std::memcpy(state.position, m.state.position, sizeof(state.position));
        state.flag = m.state.flag;
        onWeaponState(m.serial, state, fromPeer);
        break;
    }
    case PowerupMessage::WeaponStateWithVelocity: {
        const auto& m = as<NetWeaponStateWithVelocityMessage>(message);
        onWeaponState(m.serial, m.state, fromPeer);
        break;
    }
    case PowerupMessage::WeaponState: {
        const auto& m = as<NetWeaponStateMessage>(message);
        // The pose record has no mode, which travels beside it in the message and is filled in
        // after the conversion.
        NetMotionState state = netMotionFromPose(m.state);
        state.state = m.mode;
        onWeaponState(m.serial, state, fromPeer);
        break;
    }
    case PowerupMessage::PowerupEffect:
        onPowerupEffect(as<NetPowerupEffectMessage>(message));
        break;
    case PowerupMessage::AttackDefended:
        onAttackDefended(as<NetAttackDefendedMessage>(message));
        break;
    case PowerupMessage::WeaponTarget: {
        const auto& m = as<NetWeaponTargetMessage>(message);
        // The kind is checked as well as the handle, since the next call is meant for a rain cloud
        // only. The balloon, safety car and shockwave cases below guard their calls in the same
        // way.
        if (world->findWeaponKind(m.owner, m.serial) == kNetWeaponRainCloud)
            world->setRainCloudTarget(m.owner, m.serial, isPlayer(m.target) ? world->findKart(m.target) : nullptr,
                                      m.flag != 0);
        break;
    }
    case PowerupMessage::WeaponLaunchState: {
        const auto& m = as<NetWeaponLaunchStateMessage>(message);
        if (world->findWeaponKind(m.owner, m.serial) != kNetWeaponBalloon)
            break;
        const qevo::QeVector4 position = {m.position[0], m.position[1], m.position[2], 0.0f};
        const qevo::QeVector4 direction = {m.direction[0], m.direction[1], m.direction[2], 0.0f};
        const qevo::QeVector4 velocity = {m.velocity[0], m.velocity[1], m.velocity[2], 0.0f};
        world->applyBalloonLaunch(m.owner, m.serial, position, direction, m.first != 0, velocity);
        break;
    }
    case PowerupMessage::TeleportPoweringUp:
    case PowerupMessage::TeleportDematerialise:
    case PowerupMessage::TeleportMaterialise:
    case PowerupMessage::TeleportEnd:
        // The kart may be missing on this machine even though its index is in range; the phase is
        // then skipped.
        if (game::Kart* kart = world->findKart(as<NetTeleportMessage>(message).player))
            world->teleportPhase(PowerupMessage(message.id), *kart);
        break;
    case PowerupMessage::WeaponValue: {
        const auto& m = as<NetWeaponValueMessage>(message);
        if (world->findWeaponKind(m.owner, m.serial) == kNetWeaponSafetyCar)
            world->setSafetyCarValue(m.owner, m.serial, m.value);
        break;
    }
    case PowerupMessage::WeaponVector: {
        const auto& m = as<NetWeaponVectorMessage>(message);
        if (world->findWeaponKind(m.owner, m.serial) == kNetWeaponShockwave)
            world->setShockwaveVelocity(m.owner, m.serial, {m.vector[0], m.vector[1], m.vector[2], 0.0f});
        break;
    }
    }
}

void PowerupNetMessages::onPowerupUsed(const NetPowerupUsedMessage& m)
{
    // The request is made for either branch, so a use whose kart is unknown here is not announced
    // either.
    game::PowerupUseRequest* request = requestFrom(m.use);
    if (request == nullptr)
        return;
    // The kinds whose effect lives on every machine run here too; the others only announce.
    if (m.use.kind == kPowerupKindWetWeather || m.use.kind == kPowerupKindDrs || m.use.kind == kPowerupKindStatic) {
        world->useKindWithRequest(m.use.kind, *request);
    } else {
        game::PowerupUsedMessage used = {};
        used.kind = m.use.kind;
        used.kart = world->findKart(m.use.user);
        world->sendGameMessage(&used.header, "POWERUPUSED", sizeof(used));
    }
    // Both branches come through here, so the request is given back exactly once and must not be
    // kept by what was called above.
    world->releaseRequest(*request);
}

void PowerupNetMessages::onWeaponSpawned(uint32_t pool, uint32_t serial, const NetPowerupUse& use,
                                         const NetPose* transform, int32_t fromPeer)
{
    // The owner is the sending peer and not a field of the message, so a peer can only create
    // weapons under its own handle: serial 40 from peer 3 becomes (3, 40).
    const uint32_t owner = senderPeer(fromPeer);
    if (!isPeer(owner)) {
        qevo::qeTrace("power-up spawn from peer %d refused\n", int(fromPeer));
        return;
    }
    game::PowerupUseRequest* request = requestFrom(use);
    if (request == nullptr)
        return;
    if (transform != nullptr) {
        const qevo::QeQuaternion q = {transform->rotation[0], transform->rotation[1], transform->rotation[2],
                                      transform->rotation[3]};
        const qevo::QeVector4 position = {transform->position[0], transform->position[1], transform->position[2], 1.0f};
        qevo::QeMatrix4 matrix;
        qevo::QeTransform::fromPositionRotation(position, q).toMatrix(&matrix);
        // Sets the translation row again after the conversion, so that it holds the received
        // position with w = 1 whatever toMatrix left there.
        matrix.row[3] = position;
        world->spawnWeapon(pool, *request, owner, serial, &matrix);
    } else {
        world->spawnWeapon(pool, *request, owner, serial, nullptr);
    }
    world->releaseRequest(*request);
}

void PowerupNetMessages::onWeaponState(uint32_t serial, const NetMotionState& state, int32_t fromPeer)
{
    // As with spawns, the sender is the owner, so a peer moves only weapons it spawned itself.
    // States for a weapon that is not known here, such as one that has already ended, are dropped.
    const uint32_t owner = senderPeer(fromPeer);
    if (isPeer(owner) && world->findWeaponKind(owner, serial) != kNetWeaponUnknown)
        world->applyWeaponState(owner, serial, state);
}

void PowerupNetMessages::onPowerupEffect(const NetPowerupEffectMessage& m)
{
    game::Kart* victim = world->findKart(m.victim);
    if (victim == nullptr)
        return;
    // May be null without ending the handler: a hit still counts when its user is unknown, only
    // without an attacker or an award.
    game::PowerupUseRequest* request = requestFrom(m.use);
    if (m.hasWeapon != 0 && world->findWeaponKind(m.owner, m.serial) != kNetWeaponUnknown) {
        const qevo::QeVector4 impact = {m.impact[0], m.impact[1], m.impact[2], 0.0f};
        world->hitWithWeapon(m.owner, m.serial, *victim, request, impact, m.victimState);
    } else {
        // The weapon ended here first: the hit still counts.
        game::WeaponHitMessage hit = {};
        // One past the last valid kind, which marks the hit as having no known kind until a
        // request supplies one.
        hit.kind = kNetPowerupKinds;
        hit.victim = victim;
        hit.flags = m.victimState;
        if (request != nullptr) {
            float awardTime = 0.0f;
            hit.kind = m.use.kind;
            hit.attacker = world->findKart(m.use.user);
            // Counting happens here because no weapon is left to handle the request. In the other
            // branch the request goes to hitWithWeapon instead, so this function does not count
            // that hit itself.
            hit.values[0] = world->countHit(*request, &awardTime);
            hit.amounts[1] = awardTime;
        }
        world->sendGameMessage(&hit.header, "WEAPONHIT", sizeof(hit));
    }
    if (request != nullptr)
        world->releaseRequest(*request);
}

void PowerupNetMessages::onAttackDefended(const NetAttackDefendedMessage& m)
{
    // The kart indices of the network record are turned back into kart pointers, since the game
    // message is meant for this machine only.
    AttackDefendedMessage defended = {};
    defended.attacker = world->findKart(m.attacker);
    defended.defender = world->findKart(m.defender);
    defended.distance = m.distance;
    defended.attackingKind = m.attackingKind;
    defended.defendingKind = m.defendingKind;
    world->sendGameMessage(&defended.header, "ATTACKDEFENDED", sizeof(defended));
}

} // namespace network
