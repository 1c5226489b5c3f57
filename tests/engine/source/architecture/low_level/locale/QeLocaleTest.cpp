/*
 * Checks how the locale functions settle on a language, a country and a country's group. For the
 * language a registered platform is asked first, then the environment variables, then a
 * replaceable default; for the country a registered platform rules the environment out. The
 * fixture clears both sources before each of its tests, since they are process-wide and the
 * machine's own settings would change the answers. The last two tests need neither source and
 * check country codes, language codes and the speed conversion directly.
 */
#include "architecture/low_level/locale/QeLocale.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

using namespace qevo;

namespace {

// Stands in for the online platform: answers what the test sets.
struct FakePlatform {
    const char* language = nullptr;
    const char* country = nullptr;
    // The last value is the context both callbacks receive as c. It points at this very object, so
    // a copied FakePlatform would still answer from the original.
    QeLocalePlatform api{[](void* c) { return static_cast<FakePlatform*>(c)->language; },
                         [](void* c) { return static_cast<FakePlatform*>(c)->country; }, this};
};

// Sets the three locale variables for one test and restores them afterwards.
class LocaleEnv : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (int i = 0; i < 3; ++i) {
            const char* v = std::getenv(kNames[i]);
            // Copied into a string because the pointer from getenv may go stale once the variable
            // is changed below.
            saved[i] = v != nullptr ? std::string(v) : std::string();
            // Kept apart from the text so that TearDown can tell a variable that was unset from
            // one that was set but empty.
            hadValue[i] = v != nullptr;
            unsetenv(kNames[i]);
        }
        qeLocaleSetPlatform(nullptr);
    }
    void TearDown() override
    {
        // A test's FakePlatform is a local that is already gone here, so the pointer to it must be
        // dropped.
        qeLocaleSetPlatform(nullptr);
        for (int i = 0; i < 3; ++i) {
            if (hadValue[i])
                setenv(kNames[i], saved[i].c_str(), 1);
            else
                unsetenv(kNames[i]);
        }
    }
    // A null argument unsets the variable, while "" sets it to an empty value; the two are
    // different inputs for the lookup.
    static void setLocale(const char* lcAll, const char* lcMessages, const char* lang)
    {
        const char* values[3] = {lcAll, lcMessages, lang};
        for (int i = 0; i < 3; ++i) {
            if (values[i] != nullptr)
                setenv(kNames[i], values[i], 1);
            else
                unsetenv(kNames[i]);
        }
    }
    // The order must match the values array in setLocale, and it is also the order of precedence
    // the tests expect.
    static constexpr const char* kNames[3] = {"LC_ALL", "LC_MESSAGES", "LANG"};
    std::string saved[3];
    bool hadValue[3] = {};
};

std::string codeText(QeCountryCode c)
{
    // The first letter sits in the low byte: 0x4247 gives 0x47 'G', then 0x42 'B', so "GB".
    return std::string{char(c & 0xFF), char(c >> 8)};
}

} // namespace

TEST_F(LocaleEnv, LanguageFromThePlatformByName)
{
    FakePlatform platform;
    qeLocaleSetPlatform(&platform.api);
    setLocale(nullptr, nullptr, "de_DE.UTF-8"); // asked only when the platform has no match
    struct Case {
        const char* name;
        int32_t expect;
    };
    static const Case cases[] = {
        {"english", 0}, {"English", 0}, {"French", 2}, {"italian", 3}, {"GERMAN", 4}, {"spanish", 5},
        {"japanese", 6}, {"russian", 7}, {"polish", 8}, {"brazilian", 9},
        {"klingon", 4}, {nullptr, 4}, // no match: the system locale
    };
    for (const Case& c : cases) {
        // The platform was registered by address, so changing the field is enough to change the
        // next answer.
        platform.language = c.name;
        EXPECT_EQ(qeLocaleGetLanguage(), c.expect) << (c.name ? c.name : "(null)");
    }
    unsetenv("LANG");
    platform.language = "klingon";
    EXPECT_EQ(qeLocaleGetLanguage(), 1); // then the default
}

TEST_F(LocaleEnv, LanguageFromTheSystemLocale)
{
    struct Case {
        const char* lcAll;
        const char* lcMessages;
        const char* lang;
        int32_t expect;
    };
    // The first variable that is set and not empty decides: ru_RU in LC_ALL beats the other two,
    // but two empty values fall through to pl_PL. Only the language part counts, in either case,
    // so pt_PT gives 9 just like pt_BR. "ast" must not match on a prefix, and it ends at the
    // default 1 like "C" and "e".
    static const Case cases[] = {
        {nullptr, nullptr, "pt_BR.UTF-8", 9}, {nullptr, nullptr, "pt_PT", 9}, {nullptr, nullptr, "fr", 2},
        {nullptr, nullptr, "FR_ca", 2},       {nullptr, nullptr, "en_GB@euro", 0}, {nullptr, nullptr, "ja_JP.eucJP", 6},
        {"ru_RU.UTF-8", "de_DE", "it_IT", 7},  {nullptr, "de_DE", "it_IT", 4}, {"", "", "pl_PL", 8},
        {nullptr, nullptr, "C", 1},           {nullptr, nullptr, "POSIX", 1}, {nullptr, nullptr, "nl_NL", 1},
        {nullptr, nullptr, "ast_ES", 1},      {nullptr, nullptr, nullptr, 1}, {nullptr, nullptr, "e", 1},
    };
    for (const Case& c : cases) {
        setLocale(c.lcAll, c.lcMessages, c.lang);
        EXPECT_EQ(qeLocaleGetLanguage(), c.expect) << (c.lang ? c.lang : "(null)");
    }
}

TEST_F(LocaleEnv, CountryAndGroupWithThePlatform)
{
    FakePlatform platform;
    qeLocaleSetPlatform(&platform.api);
    setLocale(nullptr, nullptr, "ja_JP.UTF-8"); // never asked while a platform is present
    struct Case {
        const char* answer;
        const char* country;
        int32_t group;
    };
    // The group follows the country that was settled on, not the raw answer: "XX" is no assigned
    // code, becomes US and so lands in group 2. Only the first two letters are read, which turns
    // "frXYZ123456" into FR. Group 0 is what a valid country without a group gets from the
    // built-in default.
    static const Case cases[] = {
        {"gb", "GB", 0},  {"XX", "US", 2}, {"MX", "MX", 0}, {"pt", "PT", 1}, {"de", "DE", 3},
        {"NZ", "NZ", 4},  {"au", "AU", 5}, {"BR", "BR", 6}, {"jp", "JP", 7}, {"KR", "KR", 8},
        {"ZA", "ZA", 9},  {"tw", "TW", 10}, {"vi", "VI", 2}, {"SS", "SS", 0}, {"AN", "US", 2},
        {"g", "US", 2},   {"", "US", 2},  {nullptr, "US", 2}, {"frXYZ123456", "FR", 0},
    };
    for (const Case& c : cases) {
        platform.country = c.answer;
        EXPECT_EQ(codeText(qeLocaleGetCountry()), c.country) << (c.answer ? c.answer : "(null)");
        EXPECT_EQ(qeLocaleGetRegion(), c.group) << (c.answer ? c.answer : "(null)");
    }
}

TEST_F(LocaleEnv, CountryAndGroupFromTheSystemLocale)
{
    struct Case {
        const char* lang;
        const char* country;
        int32_t group;
    };
    // The country is the two letters after the underscore, in either case, with any ".charset" or
    // "@modifier" ignored. A missing, one-letter or unassigned country gives US.
    static const Case cases[] = {
        {"de_AT.UTF-8", "AT", 0}, {"en_us", "US", 2}, {"pt_BR", "BR", 6}, {"ko_KR.eucKR", "KR", 8},
        {"es_MX", "MX", 0},       {"fr", "US", 2},     {"C", "US", 2},    {"en_XX", "US", 2},
        {"en_U", "US", 2},        {"zh_TW@radical", "TW", 10}, {nullptr, "US", 2},
    };
    for (const Case& c : cases) {
        setLocale(nullptr, nullptr, c.lang);
        EXPECT_EQ(codeText(qeLocaleGetCountry()), c.country) << (c.lang ? c.lang : "(null)");
        EXPECT_EQ(qeLocaleGetRegion(), c.group) << (c.lang ? c.lang : "(null)");
    }
}

TEST_F(LocaleEnv, DefaultsAreReplaceable)
{
    // Each setter returns the function it replaces. The replacements outlive the test and TearDown
    // does not undo them, so they are put back below.
    const QeLocaleDefaultLanguageFn oldLanguage = qeLocaleSetDefaultLanguage([]() { return int32_t(5); });
    const QeLocaleDefaultCountryFn oldCountry = qeLocaleSetDefaultCountry([]() { return qeCountryCode('J', 'P'); });
    const QeLocaleDefaultRegionFn oldRegion = qeLocaleSetDefaultRegion([]() { return int32_t(7); });
    EXPECT_EQ(qeLocaleGetLanguage(), 5);
    EXPECT_EQ(codeText(qeLocaleGetCountry()), "JP");
    setLocale(nullptr, nullptr, "es_MX");
    EXPECT_EQ(qeLocaleGetRegion(), 7); // MX is in no group
    qeLocaleSetDefaultLanguage(oldLanguage);
    // Null brings back the built-in default, which the last check confirms with US.
    qeLocaleSetDefaultCountry(nullptr);
    qeLocaleSetDefaultRegion(oldRegion);
    (void)oldCountry;
    // With es_MX still set, the language would be 5 and the country MX, and the defaults would not
    // be reached.
    unsetenv("LANG");
    EXPECT_EQ(qeLocaleGetLanguage(), 1);
    EXPECT_EQ(codeText(qeLocaleGetCountry()), "US");
}

TEST(QeLocale, AssignedCountryCodes)
{
    int known = 0;
    for (char a = 'A'; a <= 'Z'; ++a) {
        for (char b = 'A'; b <= 'Z'; ++b) {
            const char upper[3] = {a, b, 0};
            const char lower[3] = {char(a + 32), char(b + 32), 0};
            const QeCountryCode code = qeLocaleIsValidCountryCode(upper);
            EXPECT_EQ(code, qeLocaleIsValidCountryCode(lower));
            if (code != kQeCountryUnknown) {
                EXPECT_EQ(code, qeCountryCode(a, b));
                ++known;
            }
        }
    }
    // The total over all 676 letter pairs catches a code added or lost by mistake; the lists below
    // pin single codes that are easily got wrong.
    EXPECT_EQ(known, 249);
    for (const char* c : {"BQ", "CW", "SS", "SX", "AX", "ME", "RS"})
        EXPECT_NE(qeLocaleIsValidCountryCode(c), kQeCountryUnknown) << c;
    for (const char* c : {"AN", "CS", "YU", "XK", "UK", "EU", "??", "1A"})
        EXPECT_EQ(qeLocaleIsValidCountryCode(c), kQeCountryUnknown) << c;
    EXPECT_EQ(qeLocaleIsValidCountryCode(nullptr), kQeCountryUnknown);
    EXPECT_EQ(qeLocaleIsValidCountryCode("G"), kQeCountryUnknown);
    EXPECT_EQ(qeCountryCode('G', 'B'), 0x4247);
}

TEST(QeLocale, LanguageCodesAndSpeed)
{
    static const char* const codes[] = {"eng", "eng", "fre", "ita", "ger", "spa", "jap", "rus", "pol", "bra"};
    for (int32_t i = 0; i < 10; ++i)
        EXPECT_STREQ(qeLocaleLanguageCode(i), codes[i]);
    EXPECT_STREQ(qeLocaleLanguageCode(-1), "eng");
    EXPECT_STREQ(qeLocaleLanguageCode(10), "eng");
    // Codes are matched in either case. Languages 0 and 1 share "eng", so the way back gives 0 and
    // language 1 does not survive a round trip.
    EXPECT_EQ(qeLocaleLanguageFromCode("GER"), 4);
    EXPECT_EQ(qeLocaleLanguageFromCode("eng"), 0);
    EXPECT_EQ(qeLocaleLanguageFromCode("Bra"), 9);
    EXPECT_EQ(qeLocaleLanguageFromCode("dut"), -1);
    EXPECT_EQ(qeLocaleLanguageFromCode(nullptr), -1);
    // Metres per second times 3600 / 1000: 10 gives 36. The expected value repeats the same float
    // steps so that it can be compared exactly.
    EXPECT_EQ(qeSpeedToKmh(10.0f), 10.0f * 3600.0f * 0.001f);
    EXPECT_NEAR(qeSpeedToKmh(25.0f), 90.0f, 1e-4f);
}
