// The locale module started with the engine from a fixture folder: its settings, the language
// file and the case-folding table come through the application's storage, as the build makes
// them.
#include "architecture/low_level/locale/QeLocaleModule.h"

#include "QeApplicationTestSupport.h"
#include "engine/systems/application/QeApplication2.h"
#include "engine/systems/application/QeRenderTask.h"
#include "engine/systems/application/QeUpdateTask.h"
#include "support/QeTestSupport.h"
#include "tasks/modules/QeModuleSystem.h"

#include <gtest/gtest.h>

#include <string>

using namespace qevo;

namespace {

// A short module list with just the application and the locale module, whose files come through
// the application's storage. The name attribute is what findModule is given below; the type
// attribute names the class.
const char* const kLocaleModules = R"(<?xml version="1.0"?>
<moduleSystem>
  <contexts><context name="INGAME"/></contexts>
  <initialisation>
    <modules>
      <module name="Application" type="QeApplicationModule" contextMask="ALWAYS"/>
      <module name="LocaleModule" type="QeLocaleModule" contextMask="ALWAYS"/>
    </modules>
  </initialisation>
  <threads>
    <updateThread><update module="LocaleModule"/></updateThread>
    <mainThread><update module="Application"/></mainThread>
  </threads>
</moduleSystem>
)";

// The setting is in capitals, while the module reports the language as "ger", in small letters
// like the name of its file.
const char* const kGermanConfig = R"(<?xml version="1.0"?>
<config>
  <configset name="Localisation"><property name="overridelanguage" value="GER"/></configset>
</config>
)";

// The build's own language files and case-folding table, copied into the fixture's data/.
void copyBuiltFile(apptest::FixtureFolder& folder, const char* relative)
{
    // An empty result is treated as a missing file, so a build that did not make it is reported
    // here by name and not later as a failed lookup.
    const std::string bytes = qetest::readFile(qetest::binaryDir() + "/data/" + relative);
    ASSERT_FALSE(bytes.empty()) << relative;
    qetest::writeFile(folder.path() + "/data/" + relative, bytes); // binary: not through write()
}

} // namespace

TEST(LocaleStartUp, TheModuleReadsItsFilesThroughTheStorage)
{
    apptest::FixtureFolder folder("locale_startup");
    folder.write("data/system/modules.xml", kLocaleModules);
    folder.write("data/system/config_user.xml", kGermanConfig);
    // Only German and French are copied. The Italian file has to stay out, because the change to
    // "ita" below expects QE_ENOENT.
    for (const char* file : {"localisation/language_ger.lng", "localisation/language_fre.lng",
                             "system/ui_case_folding.txt"})
        copyBuiltFile(folder, file);
    // The fixture must be filled and entered before initialise, which starts the locale module and
    // has it read these files.
    folder.enter();
    QeUpdateTask updateTask;
    QeRenderTask renderTask;
    QeApplication2 app;
    ASSERT_EQ(app.initialise(&updateTask, &renderTask, 0, nullptr), QE_OK);
    QeModule* found = app.getModuleSystem()->findModule("LocaleModule");
    ASSERT_NE(found, nullptr);
    // The static_cast below checks nothing at run time, so the type is compared first, by the
    // address of its typeInfo.
    ASSERT_EQ(found->getTypeInfo(), &QeLocaleModule::typeInfo);
    QeLocaleModule* locale = static_cast<QeLocaleModule*>(found);

    EXPECT_STREQ(locale->languageCode(), "ger");
    ASSERT_NE(locale->lookup("lng_digit_decimal"), nullptr);
    // The decimal comma shows that the German texts were loaded; the French percent sign below,
    // with its leading space, shows that the change of language replaced them.
    EXPECT_STREQ(locale->lookup("lng_digit_decimal"), ",");
    EXPECT_EQ(locale->changeLanguage("fre"), QE_OK);
    EXPECT_STREQ(locale->languageCode(), "fre");
    ASSERT_NE(locale->lookup("lng_percent"), nullptr);
    EXPECT_STREQ(locale->lookup("lng_percent"), " %");
    // A language without its file keeps the texts it has.
    EXPECT_EQ(locale->changeLanguage("ita"), QE_ENOENT);
    EXPECT_STREQ(locale->lookup("lng_percent"), " %");

    struct Case {
        uint32_t code;
        uint32_t folded;
    };
    // Capitals from Latin-1, Cyrillic, ASCII and Greek fold to their small letters, here each 0x20
    // higher, as 0xC4 to 0xE4. A small letter and a digit must come back unchanged.
    const Case cases[] = {{0xC4, 0xE4}, {0x416, 0x436}, {'A', 'a'}, {0x391, 0x3B1}, {0xE4, 0xE4}, {'1', '1'}};
    for (const Case& c : cases)
        EXPECT_EQ(locale->foldCase(c.code), c.folded) << std::hex << c.code;
    EXPECT_EQ(app.cleanUp(), QE_OK);
}
