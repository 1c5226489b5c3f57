// Number overrides laid over the loaded tuning, for a run that measures the game with one value
// changed ("-tune NAME=NUMBER"): a list "name=number;name=number" written into values the store
// already holds. The list comes from the command line; a malformed entry, an unknown name or a
// value that is not a number (a text, a list, a curve) is skipped with a trace line and changes
// nothing. Update thread, once the store is ready.
#pragma once
#include <cstdint>

namespace game {

class GameValueDatabase;

struct GameValueOverride {
    static constexpr uint32_t kNameBytes = 64;   // dotted name, its zero included
    static constexpr uint32_t kNumberBytes = 24; // the number's text, its zero included
    char name[kNameBytes];
    char number[kNumberBytes];
};

// Reads the entry at `text` up to the next ';' or the end into `out`; false for a malformed one
// (an empty or over-long name, a name outside letters, digits, '_' and '.', no '=',
// a number that is not a whole finite decimal). `*next` is set past the entry either way.
bool readGameValueOverride(const char* text, GameValueOverride* out, const char** next);

// Every entry of `list` written into `database`; how many were written.
uint32_t applyGameValueOverrides(GameValueDatabase& database, const char* list);

} // namespace game
