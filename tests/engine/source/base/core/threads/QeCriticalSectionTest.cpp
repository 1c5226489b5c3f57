/*
 * Checks that one thread can take the section twice and that it keeps several threads apart.
 */
#include "base/core/threads/QeCriticalSection.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace qevo;

TEST(QeCriticalSection, RecursiveAndMutuallyExclusive)
{
    QeCriticalSection section;
    section.lock();
    // Would block forever if the section were not recursive.
    section.lock();
    EXPECT_EQ(section.unlock(), QE_OK);
    EXPECT_EQ(section.unlock(), QE_OK);

    int counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 5000; ++i) {
                section.lock();
                // A plain int: lost updates would leave it below 4 * 5000.
                ++counter;
                section.unlock();
            }
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(counter, 20000);
}
