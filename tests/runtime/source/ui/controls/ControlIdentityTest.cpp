// Every class in the front end's catalogue makes controls that answer to its own code and name:
// the UI reads a control's properties only under its code and hands it back to the factory of
// that code.
#include "ui/controls/ControlTable.h"

#include "architecture/high_level/ui/QeUINodeBase.h"
#include "base/core/QeObjectTypeInfo.h"
#include "runtime/source/ui/controls/FrontEndRig.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using ControlIdentity = uitest::FrontEndRig;

TEST_F(ControlIdentity, EachClassMakesControlsThatAnswerToItsCodeAndName)
{
    uint32_t count = 0;
    const ui::ControlRow* rows = ui::frontEndControlRows(&count);
    ASSERT_GT(count, 0u);
    for (uint32_t i = 0; i < count; ++i) {
        const ui::ControlRow& row = rows[i];
        if (row.registrar == nullptr)
            continue;
        qevo::QeUINodeBase* node = create(row.code);
        ASSERT_NE(node, nullptr) << row.className;
        EXPECT_EQ(node->typeTag(), row.code) << row.className;
        ASSERT_NE(node->getTypeInfo(), nullptr) << row.className;
        EXPECT_STREQ(node->getTypeInfo()->getClassName(), node->className()) << row.className;
        destroy(node, row.code);
    }
}

} // namespace
