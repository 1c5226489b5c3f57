// Distribution of deferred contexts over main scenes by cost.
#include "renderer/scene/frame/QeRnSubmission.h"

#include "renderer/scene/frame/QeRnFrame.h"
#include "renderer/scene/pipeline/QeRnSceneObjects.h"

#include <gtest/gtest.h>

#include <vector>

using namespace qevo;

// Runs a table of scene sets through the distribution and compares the context count each scene
// ends up with. The expected counts give every scene one context first and then hand out the
// spares: with 20 contexts and three scenes, the 17 spares go to the costliest, which ends at 18.
// Where the first scene has more than one context, its items per context are checked too.
TEST(QeRnDistributeContexts, SpareContextsGoOneByOneToTheCostliestScene)
{
    struct Case {
        const char* what;
        std::vector<uint32_t> items;
        float costFactor;
        uint32_t contexts;
        bool parallel;
        std::vector<uint32_t> expect;
    };
    const Case cases[] = {
        {"equal cost: the big first scene takes every spare", {4000, 100, 10}, 1.0f, 20, true, {18, 1, 1}},
        {"no cost yet: the first scene keeps 16 items a context", {100, 4000, 10}, 0.0f, 20, true, {6, 1, 1}},
        {"a costlier later scene outbids the first", {100, 4000, 10}, 1.0f, 20, true, {1, 18, 1}},
        {"serial submission: one each", {4000, 100, 10}, 1.0f, 20, false, {1, 1, 1}},
        {"fewer contexts than scenes: none", {4000, 100, 10}, 1.0f, 2, true, {0, 0, 0}},
        {"a first scene below 32 items gets no spare", {20, 10}, 1.0f, 20, true, {1, 1}},
    };
    for (const Case& c : cases) {
        // Sized up front and left that way, because the work entries below keep pointers into this
        // vector.
        std::vector<QeRnScene> scenes(c.items.size());
        std::vector<QeRnSceneWork> work(c.items.size());
        QeRnView view = {};
        for (size_t i = 0; i < c.items.size(); ++i) {
            scenes[i].costFactor = c.costFactor;
            work[i].scene = &scenes[i];
            work[i].view = &view;
            work[i].itemCount = c.items[i];
        }
        // With 16 as the minimum items per context, 100 items without a cost give 100 / 16 = 6
        // contexts, and 12 of the 20 stay unused.
        qeRnDistributeContexts(work.data(), uint32_t(work.size()), c.contexts, 16, c.parallel);
        std::vector<uint32_t> got;
        for (const QeRnSceneWork& w : work)
            got.push_back(w.contextCount);
        EXPECT_EQ(got, c.expect) << c.what;
        if (c.expect[0] > 1) {
            // The division drops the remainder: 4000 / 18 is 222.
            EXPECT_EQ(work[0].itemsPerContext, c.items[0] / c.expect[0]) << c.what;
        }
    }
}
