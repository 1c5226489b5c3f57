// The storage set-up tests' fixture: a storage over a fresh scratch folder named after the test,
// with the default description pointed at it and one pool for storage and scratch.
#pragma once
#include "base/core/memory/QeMemorySystem.h"
#include "engine/systems/services/QeApplicationStorage.h"
#include "support/QeTestSupport.h"

#include <gtest/gtest.h>
#include <string>

namespace apptest {

class ApplicationStorageFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = qetest::scratchDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
        qevo::qeDefaultApplicationStorageDesc(&desc);
        desc.storagePool = &pool;
        desc.scratchPool = &pool;
        desc.rootFolder = dir.c_str();
    }
    qevo::QeMemorySystem pool{qevo::QeAllocDesc("IXO_STORAGE")};
    qevo::QeApplicationStorage storage{&pool};
    qevo::QeApplicationStorageDesc desc;
    std::string dir;
};

} // namespace apptest
