// The project's tuning set compiled from data/tuning/ into a game-value database for the kart
// tests, optionally with values left out or replaced; the kart's process-wide handles are
// forgotten around each use, since they die with the database.
#pragma once
#include "compiler/TuningSource.h"
#include "game_values/GameValueDatabase.h"
#include "kart/values/KartGlobalValues.h"
#include "kart/values/KartTuningValues.h"
#include "runtime/source/game_values/GameValueTestFile.h"
#include "support/QeTestPool.h"
#include "support/QeTestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace karttest {

class KartTuningSet : public ::testing::Test {
protected:
    // Loads the set; names in `drop` are left out, names in `replace` get the given text, and
    // the names in `addFloats` join as float values.
    void load(const std::set<std::string>& drop = {}, const std::map<std::string, std::string>& replace = {},
              const std::map<std::string, std::string>& addFloats = {})
    {
        qetool::TuningSet set;
        std::string error;
        for (const std::string& file : gvtest::projectTuningSources()) {
            const std::string text = qetest::readFile(file);
            ASSERT_TRUE(qetool::readTuningSource(file.c_str(), text.data(), text.size(), &set, &error)) << error;
        }
        std::vector<qetool::TuningValue> values;
        for (qetool::TuningValue v : set.values) {
            if (drop.count(v.name) != 0)
                continue;
            auto r = replace.find(v.name);
            if (r != replace.end())
                v.text = r->second;
            values.push_back(v);
        }
        uint8_t floatKind = 0;
        for (const qetool::TuningValue& v : set.values)
            if (v.name == "kart.damage.damage_per_state")
                floatKind = v.kind;
        for (const auto& added : addFloats)
            values.push_back({added.first, floatKind, added.second, "test"});
        ASSERT_EQ(database.initialise(&pool, nullptr), qevo::QE_OK);
        const std::vector<uint8_t> file = qetool::writeGameValueFile(1, values);
        ASSERT_EQ(database.readFile(file.data(), uint32_t(file.size())), qevo::QE_OK);
    }
    void SetUp() override
    {
        game::kartGlobalValues().unbind();
        game::kartTuningValues().clear();
    }
    void TearDown() override
    {
        game::kartGlobalValues().unbind();
        game::kartTuningValues().clear();
        database.shutdown();
    }

    qetest::QeTestPool pool;
    game::GameValueDatabase database;
};

} // namespace karttest
