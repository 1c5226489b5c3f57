// The kart collision-group set-up. setGroupMask writes one whole row (only that group's view of
// the pairs), setGroupPair both bits; the order of the steps matters, as a later row write undoes
// pair bits an earlier step set.
#include "kart/physics/KartCollisionGroups.h"

#include "physics/world/world/QePhysicsWorld.h"

#include <cstdint>

namespace game {

namespace {

const uint8_t s_clearedGroups[] = {1, 6, 19, 3, 8, 9, 4, 5, 11, 20, 21, 10, 12, 13, 14};
const uint8_t s_zeroMaskGroups[] = {1, 2, 6, 7, 19, 3, 4, 5, 11, 21, 8, 9, 12, 13, 13, 14};
const uint8_t s_pairs[][2] = {
    {1, 0},   {1, 18},  {1, 4},   {1, 21},  {2, 0},  {2, 18},  {2, 4},  {6, 6},   {7, 0},   {7, 18},
    {7, 21},  {19, 1},  {19, 2},  {19, 7},  {19, 4}, {19, 10}, {3, 0},  {3, 18},  {4, 4},   {4, 1},
    {4, 2},   {4, 6},   {4, 19},  {12, 1},  {12, 2}, {12, 7},  {5, 0},  {5, 18},  {5, 21},  {11, 0},
    {11, 18}, {13, 13}, {14, 14}, {14, 0},  {8, 0},  {8, 18},  {8, 21}, {9, 0},   {9, 18},
};
constexpr uint8_t kGroupCount = 64;

} // namespace

void kartSetUpCollisionGroups(qevo::QePhysicsWorld& world)
{
    world.setGroupMask(0, 0);
    world.setGroupPair(0, 0, false);
    for (uint8_t group : s_clearedGroups) {
        for (uint8_t other = 0; other < kGroupCount; ++other)
            world.setGroupPair(group, other, false);
    }
    for (uint8_t group : s_zeroMaskGroups)
        world.setGroupMask(group, 0);
    for (const uint8_t* pair : s_pairs)
        world.setGroupPair(pair[0], pair[1], true);
    world.setGroupMask(20, 0);
    world.setGroupPair(20, 20, true);
}

} // namespace game
