// Building and sending the kart states.
#include "gameplay/network/NetKartStates.h"

#include "gameplay/network/NetGameMessages.h"
#include "gameplay/network/NetMessageDispatcher.h"
#include "gameplay/network/NetworkSystems.h"

#include <cmath>

namespace network {

// Turns the karts driven here into state messages. For each due index the broadcast builds a
// message from the source, sends it to every machine and then reports it through onSent; the build
// has to come before onSent, which clears the pending input flags it reads. clampTo keeps a
// coordinate within a symmetric limit, so 5200 with limit 5000 gives 5000.
static float clampTo(float v, float limit)
{
    return v < -limit ? -limit : (v > limit ? limit : v);
}

void netQuaternionFromTransform(const float m[16], float q[4])
{
    // Row-major rotation r[i][j] = m[i * 4 + j]; the largest of the trace and the diagonal
    // picks the stable branch.
    const float r00 = m[0], r01 = m[1], r02 = m[2];
    const float r10 = m[4], r11 = m[5], r12 = m[6];
    const float r20 = m[8], r21 = m[9], r22 = m[10];
    const float trace = r00 + r11 + r22;
    // Each branch makes s four times the largest quaternion component. For a rotation that
    // component is at least 0.5, so s is at least 2 and the divisions stay stable. Identity: trace
    // 3, s = 4, q = (0, 0, 0, 1).
    if (trace > r00 && trace > r11 && trace > r22) {
        const float s = std::sqrt(trace + 1.0f) * 2.0f;
        q[3] = 0.25f * s;
        q[0] = (r12 - r21) / s;
        q[1] = (r20 - r02) / s;
        q[2] = (r01 - r10) / s;
    } else if (r00 > r11 && r00 > r22) {
        const float s = std::sqrt(1.0f + r00 - r11 - r22) * 2.0f;
        q[3] = (r12 - r21) / s;
        q[0] = 0.25f * s;
        q[1] = (r01 + r10) / s;
        q[2] = (r20 + r02) / s;
    } else if (r11 > r22) {
        const float s = std::sqrt(1.0f + r11 - r00 - r22) * 2.0f;
        q[3] = (r20 - r02) / s;
        q[0] = (r01 + r10) / s;
        q[1] = 0.25f * s;
        q[2] = (r12 + r21) / s;
    } else {
        // Ties can land here too. A quarter turn about z (r01 = 1, r10 = -1, r22 = 1) has trace 1,
        // equal to r22, so s = 2.83 and z and w both become 0.71.
        const float s = std::sqrt(1.0f + r22 - r00 - r11) * 2.0f;
        q[3] = (r01 - r10) / s;
        q[0] = (r20 + r02) / s;
        q[1] = (r12 + r21) / s;
        q[2] = 0.25f * s;
    }
}

void netBuildKartState(const NetKartStateSource& source, uint32_t index, float raceTime, NetKartStateMessage& out)
{
    netInitMessage(&out, *netMessageLayout(uint32_t(KartMessage::State)));
    float m[16];
    source.getBodyTransform(index, m);
    out.kartIndex = index;
    out.state.time = raceTime > 0.0f ? raceTime : 0.0f;
    out.state.position[0] = clampTo(m[12], 5000.0f);
    out.state.position[1] = clampTo(m[13], 500.0f);
    out.state.position[2] = clampTo(m[14], 5000.0f);
    netQuaternionFromTransform(m, out.state.rotation);
    out.state.flag = 0;
    uint8_t control[2];
    source.getControlBytes(index, control);
    out.control.flags[0] = source.getPendingInputFlags(index);
    out.control.flags[1] = control[0];
    out.control.flags[2] = control[1];
    // Carries only the direction: 1 for backwards, 0 for standing still or forwards.
    out.control.flags[3] = source.getSignedSpeed(index) < 0.0f ? 1 : 0;
    out.control.state = source.getDrivingState(index);
    out.identity = source.getNetworkIdentity(index);
}

uint32_t netBroadcastKartStates(NetKartStateSource& source, float raceTime)
{
    // Leaves before any onSent, so the source keeps its pending flags while there is no network
    // system.
    if (NetworkSystemModule::getInstance() == nullptr)
        return 0;
    uint32_t sent = 0;
    for (uint32_t index = 0; index < 12; ++index) {
        if (!source.isDueLocalKart(index))
            continue;
        NetKartStateMessage message;
        netBuildKartState(source, index, raceTime, message);
        sendNetworkGameMessage(NetMessageRecipients(), message.header);
        source.onSent(index, message);
        ++sent;
    }
    return sent;
}

} // namespace network
