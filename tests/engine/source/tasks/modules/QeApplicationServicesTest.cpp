/*
 * Tests the application services from three sides: finding them in a module system by name and
 * type record, what the record says and how pool and storage lookups answer without contexts, and
 * the event listener list. Only the lookup test needs a module system, a fake one whose name map
 * it refills for each case; the others work on a bare services object on the stack.
 */
#include "tasks/modules/QeApplicationServices.h"

#include "base/core/QeObjectTypeInfo.h"
#include "support/QeFakeModuleSystem.h"
#include "support/QeTestPool.h"
#include "tasks/modules/QeApplicationEventListener.h"

#include <gtest/gtest.h>

#include <vector>

using namespace qevo;

TEST(QeApplicationServices, FoundByNameOnlyWhenTheRecordMatches)
{
    qetest::QeTestPool pool;
    qetest::QeFakeModuleSystem system(&pool);
    QeApplicationServices services;
    QeModule plain;
    struct Case {
        const char* registeredAs;
        QeModule* module;
        QeApplicationServices* expect;
    };
    const Case cases[] = {
        {"Application", &services, &services},
        {"Application", &plain, nullptr},  // a module of another kind under the name
        {"Services", &services, nullptr},  // the right kind under another name
    };
    for (const Case& c : cases) {
        // Without the clear, the third row would still see the plain module under "Application"
        // from the second, and its null would prove nothing about the missing name.
        system.modules.clear();
        system.modules[c.registeredAs] = c.module;
        EXPECT_EQ(qeFindApplicationServices(&system), c.expect) << c.registeredAs;
    }
    EXPECT_EQ(qeFindApplicationServices(nullptr), nullptr);
}

TEST(QeApplicationServices, RecordIsTheApplicationModulesAndPoolsNeedContexts)
{
    QeApplicationServices services;
    EXPECT_STREQ(services.getTypeInfo()->getShortName(), "Application");
    EXPECT_TRUE(services.getTypeInfo()->isA(&QeModule::typeInfo));
    EXPECT_EQ(qeFindTypeInfo("QeApplicationModule"), &QeApplicationServices::typeInfo);
    EXPECT_EQ(services.getPool("APPLICATION", "IXO_APPLICATION"), nullptr); // no heap contexts
    EXPECT_EQ(services.getStorage(), nullptr);
}

namespace {
struct KindLog final : QeApplicationEventListener {
    void onApplicationEvent(uint32_t kind) override { kinds.push_back(kind); }
    std::vector<uint32_t> kinds;
};
} // namespace

TEST(QeApplicationServices, EventListenersHearEachKindInOrderUntilRemoved)
{
    QeApplicationServices services;
    KindLog first, second;
    EXPECT_EQ(services.addEventListener(&first), QE_OK);
    EXPECT_EQ(services.addEventListener(&second), QE_OK);
    // The refused second add must leave no trace, or the dispatches below would give first 8, 8,
    // 7, 7.
    EXPECT_EQ(services.addEventListener(&first), QE_EEXIST) << "listed once";
    EXPECT_EQ(services.addEventListener(nullptr), QE_EINVAL);
    services.dispatchEvent(QE_APP_EVENT_FOCUS_LOST);
    services.dispatchEvent(QE_APP_EVENT_FOCUS_GAINED);
    EXPECT_EQ(first.kinds, (std::vector<uint32_t>{8, 7}));
    EXPECT_EQ(second.kinds, (std::vector<uint32_t>{8, 7}));
    EXPECT_EQ(services.removeEventListener(&first), QE_OK);
    EXPECT_EQ(services.removeEventListener(&first), QE_ENOENT);
    EXPECT_FALSE(services.hasEventListener(&first));
    // Only second is still listed, so it goes from two kinds to three while first stays at two.
    services.dispatchEvent(QE_APP_EVENT_FOCUS_LOST);
    EXPECT_EQ(first.kinds.size(), 2u);
    EXPECT_EQ(second.kinds.size(), 3u);
}

TEST(QeApplicationServices, EventListenerListIsBounded)
{
    QeApplicationServices services;
    // One log more than the limit, each with its own address: adding a listed one again would give
    // QE_EEXIST, not the answer of a full list.
    KindLog logs[QeApplicationServices::MAX_EVENT_LISTENERS + 1];
    for (uint32_t i = 0; i < QeApplicationServices::MAX_EVENT_LISTENERS; ++i)
        EXPECT_EQ(services.addEventListener(&logs[i]), QE_OK);
    EXPECT_EQ(services.addEventListener(&logs[QeApplicationServices::MAX_EVENT_LISTENERS]), QE_ENOMEM);
}
