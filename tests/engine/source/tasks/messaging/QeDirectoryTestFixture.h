// Fixture for tests whose queues meet through the inter-thread directory: the directory is set
// up over the fixture's own heaps before each test and shut down after it.
#pragma once
#include "support/QeTestHeap.h"
#include "tasks/messaging/QeInterThreadDirectory.h"

#include <gtest/gtest.h>

class QeDirectoryTest : public ::testing::Test {
protected:
    void SetUp() override { qevo::QeInterThreadDirectory::initialise(&generic, &storage); }
    void TearDown() override { qevo::QeInterThreadDirectory::shutdown(); }

    qetest::QeTestHeap generic{"IXO_INTERTHREAD_DIRECTORY_GENERIC", 1u << 20};
    qetest::QeTestHeap storage{"IXO_INTERTHREAD_DIRECTORY_STORAGE", 1u << 20};
};
