// The tool's end of the tool link: listens on 127.0.0.1, takes the game's connection, answers its
// key challenge and exchanges wire records. Used by dnet_tool and, in-process, by the link tests.
// One thread uses one DnetToolLink.
#pragma once
#include <cstdint>

#include "engine/systems/debug/dnet/DnetAuth.h"
#include "engine/systems/debug/dnet/DnetRecord.h"

namespace qevo {

struct DnetToolRecord {
    DnetMessageTag tag;
    uint8_t payload[kDnetMaxRecordBytes];
    uint32_t length;
};

class DnetToolLink {
public:
    DnetToolLink() = default;
    ~DnetToolLink();
    DnetToolLink(const DnetToolLink&) = delete;
    DnetToolLink& operator=(const DnetToolLink&) = delete;

    // Listens on 127.0.0.1:port (0 picks a free port); false when it cannot.
    bool listen(uint16_t port);
    uint16_t getPort() const { return port; }
    // Takes the next connection of the game (closing a previous one); false after `timeoutMs`.
    bool accept(uint32_t timeoutMs);
    bool isConnected() const { return connection >= 0; }

    // Waits for "hub.auth" and answers it with the proof of `key`. False when no challenge came.
    bool answerChallenge(const uint8_t key[kDnetKeyBytes], uint32_t timeoutMs);
    // The nonce of the last challenge answered or seen.
    const uint8_t* lastNonce() const { return nonce; }

    bool sendRecord(const char* type, const char* correlation, const void* payload, uint32_t length);
    bool sendBytes(const void* bytes, uint32_t length); // raw, for malformed records
    // The next record within `timeoutMs`; false on time-out, close or a malformed record.
    bool receive(DnetToolRecord* record, uint32_t timeoutMs);
    // The next record of `type`, skipping others (keep-alives, notices of other services).
    bool receiveType(const char* type, DnetToolRecord* record, uint32_t timeoutMs);
    // True once the game closed its end (reading and dropping what still arrives) within `timeoutMs`.
    bool waitForClose(uint32_t timeoutMs);
    void closeConnection();
    // Half-closes: the game sees the end of the stream while this end can still read.
    void shutdownSend();

private:
    bool takeBufferedRecord(DnetToolRecord* record);
    void compactBuffer();

    int listener = -1;
    int connection = -1;
    uint16_t port = 0;
    uint8_t nonce[kDnetNonceBytes] = {};
    uint8_t buffer[2 * kDnetMaxRecordBytes];
    uint32_t start = 0; // the received bytes not yet taken are [start, fill)
    uint32_t fill = 0;
    bool malformed = false;
};

} // namespace qevo
