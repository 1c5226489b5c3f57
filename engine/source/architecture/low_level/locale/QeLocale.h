// Language, country and country group of the player. The online platform is asked first (when
// a platform layer has registered itself), the system locale (LC_ALL, LC_MESSAGES, LANG) second,
// and the replaceable defaults last. Set the platform and defaults during start-up, before
// other threads ask.
#pragma once
#include <cstdint>

namespace qevo {

// Two upper-case letters, the first in the low byte; kQeCountryUnknown ("??") when not known.
typedef uint16_t QeCountryCode;
const QeCountryCode kQeCountryUnknown = uint16_t('?' | ('?' << 8));
constexpr QeCountryCode qeCountryCode(char first, char second)
{
    return QeCountryCode(uint8_t(first) | (uint8_t(second) << 8));
}

// Language indices 0 to 9 (1 is a second English that no lookup ever selects).
const int32_t kQeLanguageCount = 10;

// What the online platform says, while a platform layer is present. Either call may return
// null (not known); the texts need only live until the call returns to the locale code.
struct QeLocalePlatform {
    const char* (*gameLanguage)(void* context); // e.g. "english", "French"
    const char* (*ipCountry)(void* context);    // two letters of the player's address, any case
    void* context;
};
// Registers the platform layer (null: none). The structure is not copied and must outlive use.
void qeLocaleSetPlatform(const QeLocalePlatform* platform);

typedef int32_t (*QeLocaleDefaultLanguageFn)();
typedef QeCountryCode (*QeLocaleDefaultCountryFn)();
typedef int32_t (*QeLocaleDefaultRegionFn)();
// Replace the defaults (language 1, country "US", group 0); each returns the previous one.
// Null restores the built-in default.
QeLocaleDefaultLanguageFn qeLocaleSetDefaultLanguage(QeLocaleDefaultLanguageFn fn);
QeLocaleDefaultCountryFn qeLocaleSetDefaultCountry(QeLocaleDefaultCountryFn fn);
QeLocaleDefaultRegionFn qeLocaleSetDefaultRegion(QeLocaleDefaultRegionFn fn);

// The language index: the platform's game language by name (case ignored, first match), else
// the system locale's ISO 639-1 language, else the default.
int32_t qeLocaleGetLanguage();
// The country: the platform's (final when a platform is present: an unknown code gives the
// default), else the system locale's; "??" or a missing locale gives the default.
QeCountryCode qeLocaleGetCountry();
// The upper-cased code when its two letters are an assigned ISO 3166-1 code (the 2012 list of
// 249), else "??". Reads at most two characters; null or shorter texts give "??".
QeCountryCode qeLocaleIsValidCountryCode(const char* letters);
// Country group 0-10 of qeLocaleGetCountry; a country outside the groups gives the default.
int32_t qeLocaleGetRegion();
// Group of one country, -1 when it is in none.
int32_t qeLocaleRegionOfCountry(QeCountryCode country);
// The age-rating board of the player's country: the country groups are the boards (0 PEGI,
// 1 PEGI Portugal, 2 ESRB, 3 USK, 4 OFLC, 5 ACB, 6 DJCTQ, 7 CERO, 8 GRB, 9 FPB, 10 CSRR), -1 for
// a country in none; an unreadable or unknown country counts as the default country ("US").
int32_t qeLocaleGetRatingBoard();

// Three-letter code of a language index ("eng" for 0, 1 and any unknown index).
const char* qeLocaleLanguageCode(int32_t language);
// Index of a three-letter code, case ignored ("eng" gives 0); -1 when unlisted.
int32_t qeLocaleLanguageFromCode(const char* code);

// Metres per second to kilometres per hour (x 3600 x 0.001).
float qeSpeedToKmh(float metresPerSecond);

} // namespace qevo
