// The screens' data sources as layouts name them: one call registers them all, each under its
// own name.
#include "ui/controls/ScreenMarshals.h"

#include "architecture/high_level/ui/QeUIDataBinding.h"
#include "architecture/high_level/ui/QeUIMarshals.h"
#include "architecture/high_level/ui/QeUISystem.h"
#include "base/core/memory/QePoolNew.h"
#include "runtime/source/ui/controls/FrontEndRig.h"

#include <gtest/gtest.h>

using namespace qevo;

namespace {

class ScreenMarshalRegistration : public uitest::FrontEndRig {
protected:
    ScreenMarshalRegistration() : FrontEndRig(false) {}
};

} // namespace

// Layouts name the screens' data sources by their marshal names: each registered factory makes
// a provider of its own name.
TEST_F(ScreenMarshalRegistration, EveryScreenMarshalIsRegisteredUnderItsName)
{
    QeUIMarshalFactory* made[ui::kScreenMarshalCount] = {};
    ui::registerScreenMarshals(module, made);
    QeUIMarshalRegistry& marshals = *module.getUISystem()->getMarshals();
    for (uint32_t i = 0; i < ui::kScreenMarshalCount; ++i) {
        const char* name = ui::screenMarshalName(i);
        ASSERT_NE(made[i], nullptr) << name;
        EXPECT_EQ(marshals.find(name), made[i]) << name;
        QeUIDataSource* provider = made[i]->createInstance();
        ASSERT_NE(provider, nullptr) << name;
        EXPECT_STREQ(provider->typeName(), name);
        made[i]->destroyInstance(provider);
    }
    EXPECT_EQ(ui::screenMarshalName(ui::kScreenMarshalCount), nullptr);
    for (QeUIMarshalFactory* factory : made) {
        EXPECT_EQ(marshals.remove(factory), QE_OK);
        qeDeleteFromPool(module.getPool(), factory);
    }
}
