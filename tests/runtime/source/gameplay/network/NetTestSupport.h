// Test doubles of the network side that the message tests share: a lobby session whose host is
// chosen by the test, a transport that keeps what is sent, and a message written to bits.
#pragma once
#include "base/core/streams/QeBitStream.h"
#include "gameplay/network/LobbySession.h"
#include "gameplay/network/NetGameMessages.h"
#include "gameplay/network/NetMessageDispatcher.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace nettest {

struct Session : network::LobbySession {
    bool host = true;
    int32_t hostPeer = 5;
    bool isHost() const override { return host; }
    int32_t getHostPeer() const override { return hostPeer; }
};

struct Sent {
    int32_t peer;
    std::vector<uint8_t> bytes;
    uint32_t bits;
};

struct Recorder : network::NetMessageTransport {
    std::vector<Sent> sent;
    qevo::QEerrno sendBits(int32_t peer, const uint8_t* data, uint32_t bits) override
    {
        sent.push_back({peer, std::vector<uint8_t>(data, data + (bits + 7) / 8), bits});
        return qevo::QE_OK;
    }
};

struct Bits {
    uint8_t data[network::kNetMaxRecord] = {};
    uint32_t count = 0;
};

inline Bits write(const network::NetGameMessage& message)
{
    Bits bits;
    qevo::QeBitStream stream;
    stream.attach(bits.data, sizeof(bits.data), false);
    EXPECT_EQ(network::netWriteMessage(stream, message), qevo::QE_OK);
    bits.count = stream.getWritePosition();
    return bits;
}

} // namespace nettest
