// Text helpers game code shares: team display names and vectors written as comma lists in
// content and console text.
#pragma once
#include "base/core/maths/QeVector.h"

#include <cstdint>

namespace game {

// "%s%s" of the prefix text and the team name text of the two indexes (an index out of its table
// gives ""), written into one shared buffer of 255 characters that the next call overwrites.
// Update thread only.
const char* localisedTeamText(uint32_t nameIndex, uint32_t prefixIndex);
uint32_t localisedTeamNameCount();
uint32_t localisedTeamPrefixCount();

// Splits `text` at commas and reads up to three parts as floats into x, y and z, in order; a
// part that is not there leaves its component unchanged and parts after the third are ignored.
// A part longer than 63 characters is read from its first 63. Returns how many were read.
uint32_t vectorFromText(const char* text, qevo::QeVector4* out);

} // namespace game
