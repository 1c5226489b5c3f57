// A player of the race: so far the kind and the kart statistics of the profile's choices.
#pragma once
#include "game_event_structure/KartHandlingModifiers.h"

namespace game {

class Player {
public:
    enum Kind { eTypeProfile = 0, eTypeAI = 1, eTypeRemote = 2, eTypeRemoteAI = 3 };

    explicit Player(Kind kind = eTypeProfile) : kind(kind) {}
    Kind getKind() const { return kind; }
    KartHandlingModifiers& getHandlingModifiers() { return handlingModifiers; }
    const KartHandlingModifiers& getHandlingModifiers() const { return handlingModifiers; }

private:
    Kind kind;
    KartHandlingModifiers handlingModifiers;
};

} // namespace game
