// The catalogue of input hints the help bar shows ("help_text"): one entry per hint with its name,
// an icon per input kind and a text key, in the order the layouts define them. A screen's hint
// definitions join once per definition set, however often the screen is loaded, and leave with
// the last list that holds them. Update thread.
#pragma once
#include <cstdint>

namespace ui {

enum HelpInputKind : int32_t { kHelpKeyboard = 0, kHelpPad = 1, kHelpWheel = 2, kHelpInputKinds = 3 };

struct HelpEntry {
    static constexpr uint32_t kNameBytes = 16; // 15 characters and the terminator
    int32_t inputKind = kHelpKeyboard;
    char name[kNameBytes] = {};
    char icons[kHelpInputKinds][kNameBytes] = {};
    char text[kNameBytes] = {};
    bool shown = false;
    uint32_t set = 0; // the definition set it came from
};

class HelpTexts {
public:
    static constexpr uint32_t kMaxEntries = 64; // definitions past it are dropped
    static constexpr uint32_t kMaxSets = 16;

    // A definition set as a list reads it: its entries in order. The set is known by its
    // contents; a set already held gains a holder and adds nothing. False when the set table is full.
    bool addSet(const HelpEntry* entries, uint32_t count, uint32_t* outSet);
    // A holder lets go; the set's entries leave with the last holder.
    void releaseSet(uint32_t set);

    void clearShown();
    // The entry of that name is shown or hidden; false when none has the name.
    bool setShown(const char* name, bool shown);
    void setInputKind(int32_t kind);

    uint32_t size() const { return count; }
    uint32_t shownCount() const;
    // The r-th shown entry in catalogue order; null past the last.
    const HelpEntry* shownAt(uint32_t row) const;
    const HelpEntry& operator[](uint32_t index) const { return entries[index]; } // index < size()

private:
    struct SetRecord {
        uint32_t key;
        uint32_t holders;
    };
    HelpEntry entries[kMaxEntries];
    uint32_t count = 0;
    SetRecord sets[kMaxSets] = {};
    uint32_t setCount = 0;
};

// The hint names of a screen's "defaults": the first 63 characters split at every "|", each
// piece cut to 15 characters; empty pieces are skipped.
void forEachDefaultHint(const char* defaults, void (*hint)(void* context, const char* name), void* context);

} // namespace ui
