// Recording doubles of the sound managers later parts fill in: an event table that knows the
// events it is given, an event manager that records every post, and an object manager whose
// sounds play until the test stops them (and a mix-group manager that holds none of them).
// The constructor puts their makers in before the system's initialise; the destructor takes
// them out. One recorder at a time.
#pragma once
#include "architecture/high_level/sound/QeSoundManagers.h"
#include "architecture/high_level/sound/QeSoundSystem.h"

#include <vector>

namespace qetest {

struct QeSoundPost {
    uint16_t bankIndex, eventIndex;
    const qevo::QeSoundGameObject* gameObject; // null for a post without one
    float position[4];                         // the game object's when posted
};

// A sound the double object manager made.
struct QeFakeSound {
    qevo::QeSoundObjectDescriptionHandle description;
    const void* instanceKey;
    float position[4];
    float distanceScale;
    uint32_t buses;
    bool playing;
    bool inactive;
};

class QeSoundRecorder {
public:
    QeSoundRecorder();
    ~QeSoundRecorder();
    QeSoundRecorder(const QeSoundRecorder&) = delete;
    QeSoundRecorder& operator=(const QeSoundRecorder&) = delete;

    // An event the table finds by name id and confirms.
    void addEvent(uint32_t nameId, uint16_t bankIndex, uint16_t eventIndex, const char* name);
    // Events of this bank are no longer confirmed.
    void unloadBank(uint16_t bankIndex) { unloadedBank = bankIndex; }

    struct Event {
        uint32_t nameId;
        uint16_t bankIndex, eventIndex;
        const char* name;
    };
    std::vector<Event> events;
    std::vector<QeSoundPost> posts;
    std::vector<QeFakeSound*> sounds; // owned here; made by createTopLevel
    bool soundsStart = true;          // what start answers
    int unloadedBank = -1;
    int failPosts = 0;                // the next posts that fail (22), not recorded

    static QeSoundRecorder* current;
};

} // namespace qetest
