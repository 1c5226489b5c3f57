// Chase camera tuning for the camera tests: the single game-value database read from tuning
// text, and parameter-set records written from a few fields over a plain default set. Construct
// the values before any camera that reads them and destroy them after it.
#pragma once
#include "compiler/TuningSource.h"
#include "game_values/GameValue.h"
#include "game_values/GameValueDatabase.h"
#include "game_values/GameValuePayload.h"
#include "gameplay/cameras/ChaseParams.h"
#include "support/QeTestPool.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace chasetest {

using Fields = std::map<std::string, std::string>;

// A "chaseparams2" record: the fields given, the others of a set 6 back on a boom pitched 12
// degrees down onto a point 1.3 above the kart, field of view 65, dampings 0.15 and 0.12.
inline std::string chaseRecord(const std::string& name, const Fields& fields = {})
{
    Fields all = {{"target_offset_x", "float 0"},   {"target_offset_y", "float 0.6"}, {"target_offset_z", "float 0"},
                  {"look_at_offset_x", "float 0"},  {"look_at_offset_y", "float 0.7"}, {"look_at_offset_z", "float 0"},
                  {"fov", "float 65"},              {"yaw_offset", "float 0"},     {"pitch_offset", "float -12"},
                  {"roll_offset", "float 0"},       {"boom_length", "float 6"},    {"enableRoll", "bool false"},
                  {"positionDamping", "float 0.15"}, {"rotationDamping", "float 0.12"}};
    for (const auto& field : fields)
        all[field.first] = field.second;
    std::string text = "  record " + name + "\n";
    for (const auto& field : all)
        text += "    " + field.first + " " + field.second + "\n";
    return text + "  end\n";
}

// The records in one collection of (prefix, type).
inline std::string collection(const char* prefix, const char* type, const std::vector<std::string>& records)
{
    std::string text = std::string("collection ") + prefix + " " + type + "\n";
    for (const std::string& record : records)
        text += record;
    return text + "end\n";
}

struct ChaseValues {
    explicit ChaseValues(const std::string& text)
    {
        EXPECT_EQ(database.initialise(&pool, nullptr), qevo::QE_OK);
        qetool::TuningSet set;
        std::string error;
        EXPECT_TRUE(qetool::readTuningSource("test", text.data(), text.size(), &set, &error)) << error;
        const std::vector<uint8_t> file = qetool::writeGameValueFile(1, set.values);
        EXPECT_EQ(database.readFile(file.data(), uint32_t(file.size())), qevo::QE_OK);
    }
    ~ChaseValues() { database.shutdown(); }

    qetest::QeTestPool pool;
    game::GameValueDatabase database;
};

// Float fields of a parameter set held outside any database, for scenes that need only fixed
// numbers; bind after setting, and keep it alive while the set is used.
struct DetachedSet {
    void set(game::ChaseParams::Field field, float value)
    {
        payloads[field].value = value;
        handles[field] = game::GameValue{1u + field, &payloads[field]};
    }
    void bind(game::ChaseParams* out) const
    {
        for (uint32_t field = 0; field < game::ChaseParams::eFieldCount; ++field)
            out->fields[field] = handles[field].payload != nullptr ? &handles[field] : nullptr;
    }

    game::GameValueFloat payloads[game::ChaseParams::eFieldCount];
    game::GameValue handles[game::ChaseParams::eFieldCount] = {};
};

} // namespace chasetest
