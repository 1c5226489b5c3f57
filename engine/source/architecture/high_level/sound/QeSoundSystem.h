// The sound system, what game objects need to start sound events: event handles by id, game
// objects that play events at their place, and the system that takes a frame's plays. It has no
// banks or voices: the plays of a frame are kept for it to read and dropped at the next update. Update thread only.
#pragma once
#include "base/core/QeErrno.h"

#include <cstdint>

namespace qevo {

// An event of the loaded banks; id 0 is no event (a sound the game has no entry for).
struct QeSoundEventDescriptionHandle {
    uint32_t id = 0;
    bool isValid() const { return id != 0; }
};

struct QeSoundPlay {
    uint32_t eventId;
    const void* gameObject;
    bool listenerRelative;
    float position[3]; // world place, or relative to the listener when listenerRelative
};

class QeSoundSystem {
public:
    static constexpr uint32_t MAX_PLAYS = 64;

    // The one system (set by the constructor, cleared by the destructor), or null.
    static QeSoundSystem* getInstance() { return instance; }
    QeSoundSystem();
    ~QeSoundSystem();
    QeSoundSystem(const QeSoundSystem&) = delete;
    QeSoundSystem& operator=(const QeSoundSystem&) = delete;

    // 55 when the frame already holds MAX_PLAYS plays (the play is dropped).
    QEerrno post(const QeSoundPlay& play);
    uint32_t getPlayCount() const { return playCount; }
    const QeSoundPlay* getPlay(uint32_t index) const { return index < playCount ? &plays[index] : nullptr; }
    // The frame's plays are done.
    void update() { playCount = 0; }

private:
    QeSoundPlay plays[MAX_PLAYS];
    uint32_t playCount = 0;
    static QeSoundSystem* instance;
};

// A sound source of a game object, at its object's place.
class QeSoundGameObject {
public:
    void setPosition(const float where[3]);
    // 22 for an invalid event; 0 without a sound system (there is nothing to hear).
    QEerrno playEvent(const QeSoundEventDescriptionHandle& event);
    // The same, placed relative to the listener.
    QEerrno playEvent(const QeSoundEventDescriptionHandle& event, const float listenerRelative[3]);

    float position[3] = {};

private:
    QEerrno play(const QeSoundEventDescriptionHandle& event, bool relative, const float where[3]);
};

} // namespace qevo
