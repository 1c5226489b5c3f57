// Language and country lookup. The system locale is the POSIX one that decides message
// language: the first non-empty of LC_ALL, LC_MESSAGES and LANG, in the form
// language[_COUNTRY][.encoding][@modifier]; "C" and "POSIX" name no language or country.
#include "architecture/low_level/locale/QeLocale.h"

#include "base/core/text/QeStringUtil.h"

#include <cstdlib>

namespace qevo {

namespace {

struct LanguageRow {
    const char* platformName;
    const char* systemName; // ISO 639-1
    const char* code;
};

// The row number is the language index that callers receive, so the order must not change.
// Searches take the first match: "english" and "eng" stop at row 0, and row 1 has no system name,
// which leaves it reachable only as the default.
const LanguageRow kLanguages[kQeLanguageCount] = {
    {"english", "en", "eng"}, {"english", nullptr, "eng"}, {"french", "fr", "fre"},
    {"italian", "it", "ita"}, {"german", "de", "ger"},     {"spanish", "es", "spa"},
    {"japanese", "ja", "jap"}, {"russian", "ru", "rus"},   {"polish", "pl", "pol"},
    {"brazilian", "pt", "bra"},
};

// ISO 3166-1 alpha-2 codes officially assigned in 2012 (249), two letters each.
const char kAssignedCountries[] =
    "ADAEAFAGAIALAMAOAQARASATAUAWAXAZ"
    "BABBBDBEBFBGBHBIBJBLBMBNBOBQBRBSBTBVBWBYBZ"
    "CACCCDCFCGCHCICKCLCMCNCOCRCUCVCWCXCYCZ"
    "DEDJDKDMDODZ"
    "ECEEEGEHERESET"
    "FIFJFKFMFOFR"
    "GAGBGDGEGFGGGHGIGLGMGNGPGQGRGSGTGUGWGY"
    "HKHMHNHRHTHU"
    "IDIEILIMINIOIQIRISIT"
    "JEJMJOJP"
    "KEKGKHKIKMKNKPKRKWKYKZ"
    "LALBLCLILKLRLSLTLULVLY"
    "MAMCMDMEMFMGMHMKMLMMMNMOMPMQMRMSMTMUMVMWMXMYMZ"
    "NANCNENFNGNINLNONPNRNUNZ"
    "OM"
    "PAPEPFPGPHPKPLPMPNPRPSPTPWPY"
    "QA"
    "RERORSRURW"
    "SASBSCSDSESGSHSISJSKSLSMSNSOSRSSSTSVSXSYSZ"
    "TCTDTFTGTHTJTKTLTMTNTOTRTTTVTWTZ"
    "UAUGUMUSUYUZ"
    "VAVCVEVGVIVNVU"
    "WFWS"
    "YEYT"
    "ZAZMZW";

// The position in this array is the group number that qeLocaleRegionOfCountry returns. Each string
// is a run of two-letter codes, and a country listed twice would belong to the earlier group.
const char* const kRegions[] = {
    "ATBEBGCHCYCZDKEEESFIFKFRGBGGGIGRHUIEILIMISITJELTLULVMTNLNOPLRERORUSESISKUAVA",
    "PT",
    "CAUMUSVI",
    "DE",
    "NZ",
    "AU",
    "BR",
    "JP",
    "KR",
    "ZA",
    "TW",
};

int32_t builtInLanguage() { return 1; }
// The first letter goes in the low byte: 'U' is 0x55 and 'S' is 0x53, giving 0x5355.
QeCountryCode builtInCountry() { return qeCountryCode('U', 'S'); }
int32_t builtInRegion() { return 0; }

const QeLocalePlatform* g_platform = nullptr;
// The three function pointers are called without a null test; the setters keep that valid by
// putting the built-in function back when given null.
QeLocaleDefaultLanguageFn g_defaultLanguage = builtInLanguage;
QeLocaleDefaultCountryFn g_defaultCountry = builtInCountry;
QeLocaleDefaultRegionFn g_defaultRegion = builtInRegion;

// Steps by whole pairs, so "DA" is not found across the border of "AD" and "AE". The list must
// have an even number of letters, or the step of two would jump over the terminator.
bool listHolds(const char* pairs, QeCountryCode code)
{
    for (const char* p = pairs; p[0] != 0; p += 2) {
        if (qeCountryCode(p[0], p[1]) == code)
            return true;
    }
    return false;
}

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The locale text that decides the message language; null when none is set.
const char* systemLocale()
{
    // Listed by priority. An empty variable counts as unset and the search moves on to the next
    // name.
    static const char* const names[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
    for (const char* name : names) {
        const char* value = std::getenv(name);
        if (value != nullptr && value[0] != 0)
            return value;
    }
    return nullptr;
}

bool isFieldEnd(char c) { return c == 0 || c == '_' || c == '.' || c == '@'; }

// The two-letter language of the system locale, lower case; false when there is none.
bool systemLanguage(char out[3])
{
    const char* locale = systemLocale();
    // The tests run left to right and stop at the first failure, so a short text is not read past
    // its terminator. "de_DE.UTF-8" gives "de"; "C" fails at its second character and "POSIX" at
    // its third, which ends no field.
    if (locale == nullptr || !isAsciiLetter(locale[0]) || !isAsciiLetter(locale[1]) || !isFieldEnd(locale[2]))
        return false;
    out[0] = qeCharToLower(locale[0]);
    out[1] = qeCharToLower(locale[1]);
    out[2] = 0;
    return true;
}

// The two letters after "_" in the system locale; false when there are none.
bool systemCountry(char out[3])
{
    const char* locale = systemLocale();
    if (locale == nullptr)
        return false;
    const char* p = locale;
    while (!isFieldEnd(*p))
        ++p;
    // "pt_BR.UTF-8" stops at "_" and gives "BR", while "C.UTF-8" stops at "." and has no country.
    // A second "_" after the two letters is refused, although isFieldEnd accepts it after a
    // language. The letters keep their case here; qeLocaleIsValidCountryCode raises them.
    if (*p != '_' || !isAsciiLetter(p[1]) || !isAsciiLetter(p[2]) || !isFieldEnd(p[3]) || p[3] == '_')
        return false;
    out[0] = p[1];
    out[1] = p[2];
    out[2] = 0;
    return true;
}

} // namespace

void qeLocaleSetPlatform(const QeLocalePlatform* platform)
{
    g_platform = platform;
}

QeLocaleDefaultLanguageFn qeLocaleSetDefaultLanguage(QeLocaleDefaultLanguageFn fn)
{
    QeLocaleDefaultLanguageFn old = g_defaultLanguage;
    g_defaultLanguage = fn != nullptr ? fn : builtInLanguage;
    return old;
}

QeLocaleDefaultCountryFn qeLocaleSetDefaultCountry(QeLocaleDefaultCountryFn fn)
{
    QeLocaleDefaultCountryFn old = g_defaultCountry;
    g_defaultCountry = fn != nullptr ? fn : builtInCountry;
    return old;
}

QeLocaleDefaultRegionFn qeLocaleSetDefaultRegion(QeLocaleDefaultRegionFn fn)
{
    QeLocaleDefaultRegionFn old = g_defaultRegion;
    g_defaultRegion = fn != nullptr ? fn : builtInRegion;
    return old;
}

int32_t qeLocaleGetLanguage()
{
    // A platform name that matches no row falls through to the system locale, unlike in
    // qeLocaleGetCountry, where the platform's answer is final.
    if (g_platform != nullptr && g_platform->gameLanguage != nullptr) {
        const char* name = g_platform->gameLanguage(g_platform->context);
        if (name != nullptr) {
            for (int32_t i = 0; i < kQeLanguageCount; ++i) {
                if (qeStringCompareNoCase(name, kLanguages[i].platformName) == 0)
                    return i;
            }
        }
    }
    char language[3];
    if (systemLanguage(language)) {
        for (int32_t i = 0; i < kQeLanguageCount; ++i) {
            // A case-sensitive compare is enough because systemLanguage lowers its letters. A
            // language outside the table, such as "nl", ends at the default.
            if (kLanguages[i].systemName != nullptr && qeStringCompare(language, kLanguages[i].systemName) == 0)
                return i;
        }
    }
    return g_defaultLanguage();
}

QeCountryCode qeLocaleIsValidCountryCode(const char* letters)
{
    if (letters == nullptr || letters[0] == 0 || letters[1] == 0)
        return kQeCountryUnknown;
    // Only the first two letters count, so "usa" is accepted as "US".
    const QeCountryCode code = qeCountryCode(qeCharToUpper(letters[0]), qeCharToUpper(letters[1]));
    return listHolds(kAssignedCountries, code) ? code : kQeCountryUnknown;
}

QeCountryCode qeLocaleGetCountry()
{
    QeCountryCode code = kQeCountryUnknown;
    if (g_platform != nullptr) {
        const char* answer = g_platform->ipCountry != nullptr ? g_platform->ipCountry(g_platform->context) : nullptr;
        if (answer != nullptr) {
            char taken[9]; // the platform's answer is cut to 8 characters
            qeStringCopy(taken, answer, sizeof(taken));
            code = qeLocaleIsValidCountryCode(taken);
        }
    } else {
        char letters[3];
        if (systemCountry(letters))
            code = qeLocaleIsValidCountryCode(letters);
    }
    // The default's answer is returned as it is, without a check against kAssignedCountries.
    return code == kQeCountryUnknown ? g_defaultCountry() : code;
}

int32_t qeLocaleRegionOfCountry(QeCountryCode country)
{
    for (int32_t group = 0; group < int32_t(sizeof(kRegions) / sizeof(kRegions[0])); ++group) {
        if (listHolds(kRegions[group], country))
            return group;
    }
    return -1;
}

int32_t qeLocaleGetRegion()
{
    const int32_t group = qeLocaleRegionOfCountry(qeLocaleGetCountry());
    // "DE" gives 3 from kRegions. "CN" is in no group, so g_defaultRegion decides. With the
    // built-in defaults an unknown country becomes "US" and yields group 2, not the default region
    // 0.
    return group == -1 ? g_defaultRegion() : group;
}

int32_t qeLocaleGetRatingBoard()
{
    // The -1 is passed on, so a replaced default region has no effect on the board.
    return qeLocaleRegionOfCountry(qeLocaleGetCountry());
}

const char* qeLocaleLanguageCode(int32_t language)
{
    if (language < 0 || language >= kQeLanguageCount)
        return "eng";
    return kLanguages[language].code;
}

int32_t qeLocaleLanguageFromCode(const char* code)
{
    if (code == nullptr)
        return -1;
    // The first match wins, so index 1 does not survive a round trip: its code "eng" comes back as
    // 0.
    for (int32_t i = 0; i < kQeLanguageCount; ++i) {
        if (qeStringCompareNoCase(code, kLanguages[i].code) == 0)
            return i;
    }
    return -1;
}

float qeSpeedToKmh(float metresPerSecond)
{
    // 10 m/s becomes 36000 metres per hour, then 36 km/h.
    return metresPerSecond * 3600.0f * 0.001f;
}

} // namespace qevo
