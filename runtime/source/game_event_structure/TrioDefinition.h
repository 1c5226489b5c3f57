// One trio definition: the cosmetic extras a player chooses (horn, boost effect, skid marks) and
// the asset group that holds their assets. Read from the game values' "trios" records.
#pragma once
#include <cstdint>

namespace game {

struct TrioDefinition {
    uint64_t boostEffectPack; // asset id of "boostEffectPackIaid"
    char effectSuffix[50];    // kept as written, "%" included
    int32_t horn;
    int32_t hornBankNumber;
    char skidmarkName[16];
    char assetGroup[32];
};

} // namespace game
