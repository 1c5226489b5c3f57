// Dynamic labels and overrides: the text their marshal gives while shown, kept when the block
// is missing, and the override's hash of it.
#include "QeUICoreRig.h"
#include "architecture/high_level/ui/QeUIBoundData.h"
#include "architecture/high_level/ui/QeUIDataBinding.h"
#include "architecture/high_level/ui/QeUIString.h"

#include <cstdio>
#include <cstring>

using namespace qevo;

namespace uicore {

namespace {

// Shows a bound uint32 in decimal, counting every question.
class CountingText final : public QeUIDataSource {
public:
    // The count rises before the binding is read, so a question that finds no block still counts.
    // Without a block `out` is left untouched, and that is what lets a test see whether the label
    // kept its earlier text.
    void getText(QeUIString& out, QeUIDataBinding& binding, uint32_t) override
    {
        ++asked;
        if (const void* at = binding.value(sizeof(uint32_t))) {
            uint32_t value;
            memcpy(&value, at, sizeof value);
            char text[16];
            snprintf(text, sizeof text, "v%u", value);
            out.assign(text);
        }
    }
    const char* typeName() const override { return "CountingText"; }
    uint32_t asked = 0;
};

class ui_labels : public UICore {
protected:
    template <class T>
    T* bound(const char* name, const char* block)
    {
        // The cast relies on the factory for `T::kTag` building a `T`.
        T* node = static_cast<T*>(make(T::kTag, name));
        QeUIDataBinding* binding = qeUIBoundDataRegistry().getBinding(block, nullptr);
        EXPECT_NE(binding, nullptr);
        binding->setMarshal(&marshal, nullptr);
        EXPECT_EQ(node->setBoundData(binding, 0), QE_OK);
        bindings.push_back(binding);
        return node;
    }
    void TearDown() override
    {
        // The bindings come from the registry while the marshal is a member of this fixture, so
        // its address is taken out of them before the fixture goes.
        for (QeUIDataBinding* binding : bindings)
            binding->setMarshal(nullptr, nullptr);
        UICore::TearDown();
    }
    CountingText marshal;
    std::vector<QeUIDataBinding*> bindings;
};

TEST_F(ui_labels, ALabelKeepsItsTextUntilItsBlockExistsAndAHiddenOneDoesNotAsk)
{
    auto* label = bound<QeUIDynamicLabel>("label", "label_value");
    label->update(1.0f / 60);
    EXPECT_EQ(label->getText().length(), 0u);
    EXPECT_EQ(marshal.asked, 1u);

    uint32_t value = 7;
    // The binding was handed out before this block was added, so the next update has to find the
    // block through the same binding.
    ASSERT_EQ(qeUIBoundDataRegistry().add("label_value", &value, sizeof value), QE_OK);
    label->update(1.0f / 60);
    EXPECT_STREQ(label->getText().c_str(), "v7");
    QeUIString shown;
    EXPECT_TRUE(label->getDisplayText(shown));
    EXPECT_STREQ(shown.c_str(), "v7");
    shown.release();

    qeUIBoundDataRegistry().remove("label_value");
    label->update(1.0f / 60);
    EXPECT_STREQ(label->getText().c_str(), "v7") << "a lost block keeps the last text";

    label->setFlag(QeUINodeBase::visible, false);
    // The count is taken after hiding, so an equal count after the update shows that a hidden
    // label puts no question to its marshal.
    const uint32_t asked = marshal.asked;
    label->update(1.0f / 60);
    EXPECT_EQ(marshal.asked, asked);
}

TEST_F(ui_labels, AnOverrideNamesTheHashOfItsTextAndOfNothingWhenItsBlockIsLost)
{
    auto* override = bound<QeUIDynamicOverride>("override", "override_value");
    uint32_t value = 12;
    ASSERT_EQ(qeUIBoundDataRegistry().add("override_value", &value, sizeof value), QE_OK);
    override->update(1.0f / 60);
    uint32_t hash = 0;
    EXPECT_TRUE(override->getBoundObject(&hash));
    // The hash starts at 5381 and does hash * 33 + character for the text "v12": 177691, then
    // 5863852, then 193507166.
    EXPECT_EQ(hash, ((5381u * 33 + 'v') * 33 + '1') * 33 + '2');
    qeUIBoundDataRegistry().remove("override_value");
    override->update(1.0f / 60);
    EXPECT_TRUE(override->getBoundObject(&hash));
    // 5381 is the start value with no character added, the hash of an empty text. Unlike the label
    // above, the override drops its last text when the block goes, yet still reports a bound
    // object.
    EXPECT_EQ(hash, 5381u);
}

} // namespace

} // namespace uicore
