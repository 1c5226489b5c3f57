// Shared front-end services: short text properties, texts of missing keys, the exclusive input.
#include "ui/controls/FrontEndSupport.h"

#include "architecture/high_level/ui/QeUIDataBinding.h"
#include "architecture/high_level/ui/QeUIOwner.h"
#include "support/QeTestPool.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

class OneText final : public qevo::QeUIPropertySet {
public:
    bool getText(const char* key, char* out, uint32_t capacity) const override
    {
        if (std::strcmp(key, "label") != 0)
            return false;
        std::snprintf(out, capacity, "%s", "lng_a_localisation_key_of_forty_chars__");
        return true;
    }
    bool getNumber(const char*, double*) const override { return false; }
};

class Strings final : public qevo::QeUIOwner {
public:
    qevo::QeIAllocPool& getAllocator() override { return pool; }
    qevo::QeIAllocPool& getStringPool() override { return pool; }
    qevo::QeUISystem* getSystem() override { return nullptr; }
    const char* localise(const char* key) override { return std::strcmp(key, "lng_yes") == 0 ? "Yes" : nullptr; }
    qetest::QeTestPool pool;
};

TEST(FrontEndSupport, ShortTextsAreCutTo31Characters)
{
    OneText settings;
    char text[ui::kShortTextBytes] = "kept";
    EXPECT_EQ(ui::readShortText(settings, "missing", text), qevo::QE_ESRCH);
    EXPECT_STREQ(text, "kept");
    ASSERT_EQ(ui::readShortText(settings, "label", text), qevo::QE_OK);
    EXPECT_EQ(std::string(text), std::string("lng_a_localisation_key_of_forty_chars__").substr(0, 31));
}

TEST(FrontEndSupport, MissingKeysShowThemselves)
{
    Strings owner;
    char out[64];
    ui::localiseKey(owner, "lng_yes", out, sizeof(out));
    EXPECT_STREQ(out, "Yes");
    ui::localiseKey(owner, "lng_missing", out, sizeof(out));
    EXPECT_STREQ(out, "<lng_missing>");
    char small[6];
    ui::localiseKey(owner, "lng_missing", small, sizeof(small));
    EXPECT_STREQ(small, "<lng_");
}

TEST(FrontEndSupport, TheExclusiveInputIsTheLowestPlayerOfTheMask)
{
    const struct {
        uint32_t mask;
        bool set;
        uint32_t index;
    } cases[] = {{12, true, 2}, {1, true, 0}, {0x80000000u, true, 31}, {0, false, 9}};
    for (const auto& c : cases) {
        uint32_t index = 9;
        EXPECT_EQ(ui::exclusiveInputIndex(c.mask, &index), c.set) << c.mask;
        EXPECT_EQ(index, c.index) << c.mask;
    }
}

} // namespace
