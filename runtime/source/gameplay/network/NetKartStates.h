// The kart-state broadcast: each locally driven kart whose send-rate handle is due is sent to
// every machine as message (2, 6), its position clamped to the wire's range and its rotation as
// a unit quaternion. The karts are reached through a small source interface, so the broadcast
// does not depend on the kart module.
#pragma once
#include <cstdint>

namespace network {

struct NetKartStateMessage;

// What the broadcast reads of kart `index` (0 to 11) and tells it afterwards.
class NetKartStateSource {
public:
    virtual ~NetKartStateSource() = default;
    // False for an index without a kart, a kart driven by another machine or one not due.
    virtual bool isDueLocalKart(uint32_t index) const = 0;
    // The body's world transform, row-major 4x4 with the translation in elements 12 to 14.
    virtual void getBodyTransform(uint32_t index, float out[16]) const = 0;
    virtual uint8_t getPendingInputFlags(uint32_t index) const = 0;
    virtual void getControlBytes(uint32_t index, uint8_t out[2]) const = 0;
    virtual float getSignedSpeed(uint32_t index) const = 0;
    virtual uint32_t getDrivingState(uint32_t index) const = 0;
    virtual uint32_t getNetworkIdentity(uint32_t index) const = 0;
    // After the send: the pending input flags are cleared, the handle goes back to its normal
    // level and the kart keeps the sent state as its last one.
    virtual void onSent(uint32_t index, const NetKartStateMessage& sent) = 0;
};

// The message of kart `index` at `raceTime` seconds (0 before the start).
void netBuildKartState(const NetKartStateSource& source, uint32_t index, float raceTime, NetKartStateMessage& out);
// The quaternion (x, y, z, w) of the rotation part of a row-major transform.
void netQuaternionFromTransform(const float m[16], float q[4]);
// Sends every due local kart; answers how many were sent. Nothing without a network system.
uint32_t netBroadcastKartStates(NetKartStateSource& source, float raceTime);

} // namespace network
