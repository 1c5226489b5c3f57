// The game's platform hooks: fixed online answers, the edition from "SKU.Name" and the
// language limited to the edition.
#include "main/GamePlatformServices.h"

#include "architecture/low_level/locale/QeLocale.h"
#include "base/core/QeConfig.h"
#include "support/QeTestPool.h"

#include <gtest/gtest.h>

using namespace game;

// Checks the game's platform services object from construction to the language it reports. The
// edition comes either from a config through applySku or directly from setSku, and getLanguage
// then combines it with the detected locale. The pure rule behind that limit is tested apart,
// through the static limitLanguage. The locale platform is shared by the whole process, so the
// test that replaces it also clears it.
TEST(GamePlatformServices, OnlineAnswersAndRegistration)
{
    GamePlatformServices services;
    // Constructing the object is enough to register it; no separate call is made.
    EXPECT_EQ(qevo::qeGetPlatformServices(), &services);
    EXPECT_EQ(services.getOnlineProtocol(), 0x3100u);
    EXPECT_TRUE(services.isOnlineEnabled());
    EXPECT_EQ(services.getOnlineQuery(), 0u);
}

TEST(GamePlatformServices, EditionFromTheSetting)
{
    struct Case {
        const char* text; // null: the key is absent
        uint32_t sku;
    };
    // Letter case is ignored, as "europe" and "JAPAN" match, but the rest must be exact: "Europe "
    // with its trailing space gives SKU_NONE.
    const Case cases[] = {
        {"USA", SKU_USA}, {"europe", SKU_EUROPE}, {"JAPAN", SKU_JAPAN}, {"World", SKU_WORLD}, {"dev", SKU_DEV},
        {"", SKU_NONE},   {"Moon", SKU_NONE},     {nullptr, SKU_NONE},  {"Europe ", SKU_NONE},
        {"EuropeEuropeEuropeEurope", SKU_NONE}, // longer than the 16-character buffer
    };
    for (const Case& c : cases) {
        qetest::QeTestPool pool;
        qevo::QeConfig config;
        ASSERT_EQ(config.init(pool), qevo::QE_OK);
        if (c.text != nullptr) {
            ASSERT_EQ(config.set("SKU.Name", c.text), qevo::QE_OK);
        }
        GamePlatformServices services;
        services.applySku(config);
        EXPECT_EQ(services.getSku(), c.sku) << (c.text ? c.text : "(absent)");
    }
}

TEST(GamePlatformServices, AnUnknownEditionKeepsTheEarlierOne)
{
    qetest::QeTestPool pool;
    qevo::QeConfig config;
    ASSERT_EQ(config.init(pool), qevo::QE_OK);
    ASSERT_EQ(config.set("SKU.Name", "Moon"), qevo::QE_OK);
    GamePlatformServices services;
    // Set before applySku, so a failed lookup that reset the edition would show up as SKU_NONE.
    services.setSku(SKU_JAPAN);
    services.applySku(config);
    EXPECT_EQ(services.getSku(), uint32_t(SKU_JAPAN));
}

TEST(GamePlatformServices, LanguageLimitedByEdition)
{
    struct Case {
        uint32_t sku;
        int32_t detected;
        int32_t expect;
    };
    // A language the edition lacks becomes 0: Japan keeps 6 but turns 4 into 0, while Europe turns
    // 6 into 0. A negative detection also gives 0.
    const Case cases[] = {
        {SKU_JAPAN, 4, 0},  {SKU_JAPAN, 6, 6},  {SKU_NONE, 7, 7},   {SKU_NONE, 1, 0},  {SKU_DEV, 8, 8},
        {SKU_USA, 9, 9},    {SKU_USA, 3, 0},    {SKU_EUROPE, 8, 8}, {SKU_EUROPE, 6, 0}, {SKU_WORLD, 7, 0},
        {SKU_WORLD, 9, 9},  {SKU_EUROPE, 1, 0}, {SKU_WORLD, -1, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GamePlatformServices::limitLanguage(c.sku, c.detected), c.expect) << c.sku << " " << c.detected;
}

TEST(GamePlatformServices, LanguageStartsFromDetection)
{
    static const qevo::QeLocalePlatform platform = {[](void*) -> const char* { return "german"; }, nullptr, nullptr};
    qevo::qeLocaleSetPlatform(&platform);
    GamePlatformServices services;
    EXPECT_EQ(services.getLanguage(), 4);
    // The same object drops from 4 to 0, so the limit follows an edition set after the language
    // was first read.
    services.setSku(SKU_JAPAN);
    EXPECT_EQ(services.getLanguage(), 0);
    qevo::qeLocaleSetPlatform(nullptr);
}
