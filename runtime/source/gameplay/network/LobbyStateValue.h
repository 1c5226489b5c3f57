// One integer of the lobby state: kept on this machine and, while it takes part in an online
// session, written into the lobby blackboard ("lobbyBB") under its key, so every machine of the
// session sees the same choice.
#pragma once
#include <cstdint>

namespace network {

struct NetBlackboards;

class LobbyStateValue {
public:
    static constexpr uint32_t kKeyBytes = 16;

    void setKey(const char* key); // cut to 15 characters, zero-padded; null clears it
    const char* getKey() const { return key; }
    // The bound integer behind the value (null: none); read() re-reads it when there is one.
    void bind(const int32_t* value) { bound = value; }
    bool isBound() const { return bound != nullptr; }
    int32_t read();
    int32_t getCached() const { return cached; }
    // Stores the value here and, with a session, in the network system's lobby blackboard.
    void set(int32_t value);
    // The same, given the role and blackboards (null: none) instead of the network system's.
    void set(int32_t value, int32_t role, NetBlackboards* blackboards);

private:
    char key[kKeyBytes] = {};
    const int32_t* bound = nullptr; // not owned
    int32_t cached = 0;
};

} // namespace network
