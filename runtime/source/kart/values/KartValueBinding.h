// How the kart binds and reads game values. A binding keeps the handle a lookup gave and reads
// its payload at each use, so an edit or a reread reaches the kart without a new lookup; an
// empty handle (null, or no payload, or a payload of another kind) reads as 0.
#pragma once
#include <cstdint>

namespace game {

struct GameValue;
class GameValueCollection;

// A number: a float payload, an integer one as a float, or the first item of a list (0 when
// the list is empty).
float kartValueFloat(const GameValue* value);
bool kartValueFlag(const GameValue* value); // a flag or bool payload
// A one-shot trigger: true when the flag or bool was set, which is then cleared.
bool kartTakeFlag(const GameValue* value);
// A curve sampled at x, clamped to [0, 1]; 0 when the value is no curve.
float kartValueGraph(const GameValue* value, float x);
// A float or unsigned list: its item count, and item i as a float (0 past the end or for
// another kind).
uint32_t kartValueListSize(const GameValue* value);
float kartValueListItem(const GameValue* value, uint32_t index);

// out[i] = the handle of names[i]; null where the lookup cannot be made.
void kartBindKeys(const char* const* names, uint32_t count, GameValue** out);
// The record of `collection` whose metadata name is `recordName`: out[i] = its field fields[i].
// Without that record every out[i] is null.
void kartBindRecord(GameValueCollection& collection, const char* recordName, const char* const* fields, uint32_t count,
                    GameValue** out);

} // namespace game
