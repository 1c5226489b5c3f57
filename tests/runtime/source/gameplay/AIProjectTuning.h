// The project's AI tuning (data/tuning/ai.tun) compiled and read into a game-value database, as
// the game loads it, for tests of the computer drivers' parts.
#pragma once
#include "compiler/TuningSource.h"
#include "game_values/GameValueDatabase.h"
#include "support/QeTestPool.h"
#include "support/QeTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace aitest {

struct ProjectAITuning {
    ProjectAITuning()
    {
        EXPECT_EQ(database.initialise(&pool, nullptr), qevo::QE_OK);
        const std::string text = qetest::readFile(qetest::sourcePath("data/tuning/ai.tun"));
        qetool::TuningSet set;
        std::string error;
        EXPECT_TRUE(qetool::readTuningSource("ai.tun", text.data(), text.size(), &set, &error)) << error;
        const std::vector<uint8_t> file = qetool::writeGameValueFile(1, set.values);
        EXPECT_EQ(database.readFile(file.data(), uint32_t(file.size())), qevo::QE_OK);
        database.setReady();
    }
    ~ProjectAITuning() { database.shutdown(); }
    ProjectAITuning(const ProjectAITuning&) = delete;
    ProjectAITuning& operator=(const ProjectAITuning&) = delete;

    qetest::QeTestPool pool;
    game::GameValueDatabase database;
};

} // namespace aitest
