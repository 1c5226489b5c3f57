// The modules the UI module links, for tests: a properties module with its registry, a locale,
// and plain modules under the names it only needs to find.
#pragma once
#include "architecture/low_level/locale/QeLocaleModule.h"
#include "engine/systems/debug/QePropertiesModule.h"
#include "support/QeFakeModuleSystem.h"
#include "support/QeTestPool.h"

#include <gtest/gtest.h>

namespace qetest {

struct QeUIModuleLinks {
    // Adds them to `system`; the properties module gets its registry unless `withRegistry` is false.
    void addTo(QeFakeModuleSystem& system, bool withRegistry = true)
    {
        if (withRegistry) {
            properties.setPool(&pool);
            EXPECT_EQ(properties.initialise(), qevo::QE_OK);
        }
        system.modules["Properties"] = &properties;
        system.modules["LocaleModule"] = &locale;
        for (const char* name : {"WorldControl", "CoreRenderer", "ViewportManager"})
            system.modules[name] = &plain;
    }
    ~QeUIModuleLinks() { properties.shutdown(); }

    QeTestPool pool;
    qevo::QePropertiesModule properties;
    qevo::QeLocaleModule locale;
    qevo::QeModule plain;
};

} // namespace qetest
