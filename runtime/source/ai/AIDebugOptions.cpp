/*
 * Holds and changes the computer drivers' debug switches. A load first resets the whole object and
 * then reads the configuration over the defaults, so nothing set earlier survives it. The setters
 * find a switch by its text name; per-driver names go through one lookup that hands back a pointer
 * to the flag, shared by the single-driver and all-drivers setters. An unknown name changes
 * nothing and gives false.
 */
#include "ai/AIDebugOptions.h"

#include "base/core/QeConfig.h"

#include <algorithm>
#include <cstring>

namespace game {

namespace {

bool named(const char* name, const char* option)
{
    // The option names passed in here are shorter than 16 characters, so their terminating zero is
    // compared too and the match is exact: "mainSplineX" and "mainspline" both fail.
    return name != nullptr && std::strncmp(name, option, AIDebugOptions::kNameLength) == 0;
}

// The named per-driver flag; null for a name not in the table.
bool* driverFlag(AIDebugOptions::Driver& driver, const char* name)
{
    if (named(name, "shortcut"))
        return &driver.shortcut;
    if (named(name, "pitlane"))
        return &driver.pitlane;
    if (named(name, "follow"))
        return &driver.follow;
    if (named(name, "mainSpline"))
        return &driver.mainSpline;
    return nullptr;
}

} // namespace

void AIDebugOptions::load(const qevo::QeConfig* config)
{
    *this = AIDebugOptions();
    if (config == nullptr)
        return;
    config->getBool("AI.tuneMode", &tuning, false);
    config->getBool("AI.testDDS", &testDDS, false);
    config->getBool("AI.testPickups", &testPickups, false);
    config->getBool("AI.autoDrive", &autoDrive, false);
    config->getBool("AI.testWet", &testWet, false);
    // Presence is tested first because 0 is a valid override: only a key that exists sets the
    // flag. A configured 150 is then held to 100.
    if (config->has("AI.overrideDDS")) {
        config->getFloat("AI.overrideDDS", &overrideDDS, 0.0f);
        overrideDDS = std::clamp(overrideDDS, 0.0f, 100.0f);
        overrideDDSSet = true;
    }
    if (config->has("AI.playerAbility")) {
        config->getFloat("AI.playerAbility", &playerAbility, 0.0f);
        playerAbility = std::clamp(playerAbility, 0.0f, 200.0f);
        playerAbilitySet = true;
    }
    bool shortcuts = false, pitlanes = false, mainSpline = false;
    float speedLimit = 0.0f;
    config->getBool("AI.testshortcuts", &shortcuts, false);
    config->getBool("AI.testpitlanes", &pitlanes, false);
    config->getBool("AI.testMainSpline", &mainSpline, false);
    config->getFloat("AI.speedLimit", &speedLimit, 0.0f);
    for (Driver& driver : drivers) {
        driver.shortcut = shortcuts;
        driver.pitlane = pitlanes;
        driver.mainSpline = mainSpline;
        driver.speedLimit = speedLimit;
    }
}

void AIDebugOptions::reset()
{
    *this = AIDebugOptions();
    overrideDDS = 0.5f;
}

bool AIDebugOptions::setGlobalOption(const char* name, int32_t on)
{
    if (named(name, "tuning")) {
        tuning = on == 1;
        return true;
    }
    if (named(name, "wet")) {
        testWet = true;
        return true;
    }
    return false;
}

bool AIDebugOptions::setDriverOption(uint32_t index, const char* name, int32_t on)
{
    if (index >= kDrivers)
        return false;
    bool* flag = driverFlag(drivers[index], name);
    if (flag == nullptr)
        return false;
    *flag = on == 1;
    return true;
}

bool AIDebugOptions::setAllDriversOption(const char* name, int32_t on)
{
    // Driver 0 stands for all of them: a name is known for every driver or for none, so one test
    // up front rules out a partial change.
    if (driverFlag(drivers[0], name) == nullptr)
        return false;
    for (uint32_t i = 0; i < kDrivers; ++i)
        setDriverOption(i, name, on);
    return true;
}

} // namespace game
