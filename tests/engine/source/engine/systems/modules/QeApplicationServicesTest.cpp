/*
 * Checks that qeFindApplicationServices needs two matches at once: a module registered under
 * "Application" and a type record that belongs to QeApplicationServices. The fake module system
 * holds a map from name to module, refilled for each case so that a lookup sees a single entry.
 * The second test looks at the record itself, then at what a bare object returns for a pool and
 * for its storage.
 */
#include "engine/systems/modules/QeApplicationServices.h"

#include "base/core/QeObjectTypeInfo.h"
#include "support/QeFakeModuleSystem.h"
#include "support/QeTestPool.h"

#include <gtest/gtest.h>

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
    // The registry knows the record as "QeApplicationModule", which is neither the C++ class name
    // nor the short name "Application".
    EXPECT_EQ(qeFindTypeInfo("QeApplicationModule"), &QeApplicationServices::typeInfo);
    EXPECT_EQ(services.getPool("APPLICATION", "IXO_APPLICATION"), nullptr); // no heap contexts
    EXPECT_EQ(services.getStorage(), nullptr);
}
