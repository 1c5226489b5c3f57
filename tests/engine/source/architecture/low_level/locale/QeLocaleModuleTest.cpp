/*
 * Runs the locale module from start to shutdown against small language files written to a scratch
 * folder. The fixture gives the module a heap of its own and a file reader through a setup
 * structure, which configure() must receive before initialise(). The module then picks a language
 * from an override, the platform or the system locale, loads its table and answers lookups,
 * formatting and case folding. Live heap blocks are counted around many tests to show that the
 * module gives back what it took. Other tests cover damaged files, the console command, character
 * pairs and tables added at run time.
 */
#include "architecture/low_level/locale/QeLocaleModule.h"

#include "architecture/low_level/locale/QeLocale.h"
#include "architecture/low_level/locale/QeLocaleFormat.h"
#include "base/core/QeObjectTypeInfo.h"
#include "base/core/QePlatformServices.h"
#include "base/core/memory/QeMemoryHeap.h"
#include "base/core/streams/QeMemoryStream.h"
#include "support/QeFakeModuleSystem.h"
#include "support/QeTestPool.h"
#include "support/QeTestSupport.h"
#include "tasks/console/QeDebugConsole.h"
#include "tasks/modules/QeApplicationServices.h"
#include "tasks/modules/QeModuleCreator.h"

#include "LngTestImage.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace qevo;

namespace {

// Stands in for the storage manager: reads files under a folder into blocks from the pool.
struct FolderReader {
    std::string root;
    int reads = 0;
    // Static so that it fits a plain function pointer; the reader itself arrives as the context.
    // The block comes from the caller's pool and is handed over to the caller, so nothing is freed
    // here.
    static QEerrno read(const char* path, QeIAllocPool& pool, void** data, uint32_t* size, void* context)
    {
        FolderReader* self = static_cast<FolderReader*>(context);
        ++self->reads;
        std::ifstream in(self->root + "/" + path, std::ios::binary);
        // This code reaches the caller of loadLanguageFile() unchanged, which the tests for
        // missing files rely on.
        if (!in)
            return QE_ENOENT;
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The extra byte means that even an empty file asks for a block of some size. The reported
        // size leaves it out.
        void* block = pool.allocate(uint32_t(bytes.size() + 1), 4);
        if (block == nullptr)
            return QE_ENOMEM;
        std::memcpy(block, bytes.data(), bytes.size());
        *data = block;
        *size = uint32_t(bytes.size());
        return QE_OK;
    }
};

void writeFile(const std::string& path, const std::string& text)
{
    // The temporary stream closes at the end of the statement, so the file is complete on disk
    // before the module reads it.
    std::ofstream(path, std::ios::binary) << text;
}

// Writes localisation/language_<code>.lng under root.
void writeLanguage(const std::string& root, const char* code,
                   const std::vector<std::pair<std::string, std::string>>& pairs)
{
    const std::vector<uint8_t> bytes = qetest::TableImage::of(pairs, 5).bytes();
    writeFile(root + "/localisation/language_" + code + ".lng", std::string(bytes.begin(), bytes.end()));
}

class LocaleModuleTest : public ::testing::Test {
protected:
    // Leaves the setup ready but creates no module, so a test can still change the override or the
    // reader before configure().
    void SetUp() override
    {
        // Each test its own folder: CTest runs them side by side.
        root = qetest::scratchDir((std::string("locale_module_") +
                                   ::testing::UnitTest::GetInstance()->current_test_info()->name()).c_str());
        std::filesystem::create_directories(root + "/localisation");
        std::filesystem::create_directories(root + "/system");
        // The tables differ on purpose. German uses a comma for both marks, French separates with
        // a space, and French lacks "lng_metres". None has "lng_centimetres" or the position
        // words, so formatting those shows how gaps are handled.
        writeLanguage(root, "eng", {{"lng_digit_separator", ","}, {"lng_digit_decimal", "."},
                                    {"lng_metres", "metres"}, {"lng_hello", "Hello"}});
        writeLanguage(root, "ger", {{"lng_digit_separator", ","}, {"lng_digit_decimal", ","},
                                    {"lng_metres", "Meter"}, {"lng_hello", "Hallo"}});
        writeLanguage(root, "fre", {{"lng_digit_separator", " "}, {"lng_digit_decimal", ","}, {"lng_hello", "Bonjour"}});
        // 1E9E appears twice, but the F entry is skipped, so these four entries load as three.
        writeFile(root + "/system/ui_case_folding.txt",
                  "# test table\n0041; C; 0061; # A\n00C9; C; 00E9; # E acute\n1E9E; F; 0073 0073;\n1E9E; S; 00DF;\n");
        reader.root = root;
        setup = qeDefaultLocaleModuleSetup();
        // The setup holds bare pointers to the heap and the reader. Both are fixture members and
        // so outlive any module declared in a test body.
        setup.pool = &heap;
        setup.readFile = FolderReader::read;
        setup.readContext = &reader;
        qeLocaleSetPlatform(nullptr);
        // Detection reads the environment, so it is pinned to English here. LC_ALL and LC_MESSAGES
        // take precedence over LANG and would let the machine's own locale decide.
        setenv("LANG", "en_GB.UTF-8", 1);
        unsetenv("LC_ALL");
        unsetenv("LC_MESSAGES");
    }
    // Blocks still held in the module's heap; zero once a module is gone means that it leaked
    // nothing.
    uint32_t live()
    {
        QeAllocPoolStats s;
        heap.getStats(&s);
        return s.liveCount;
    }
    std::string format(const QeLocaleModule& m, float value, const char* pattern, int32_t kind, int32_t unit = 0)
    {
        char out[64];
        m.formatValue(value, pattern, out, sizeof(out), kind, unit);
        return out;
    }

    std::string root;
    FolderReader reader;
    std::vector<uint8_t> buffer = std::vector<uint8_t>((1 << 18) + 16);
    // Must be declared after the buffer, because members are initialised in the order of
    // declaration and the heap takes the buffer's address.
    QeMemoryHeap heap{buffer.data(), 1 << 18, QeHeapDesc(QeAllocDesc("locale module test"), 32)};
    QeLocaleModuleSetup setup;
};

} // namespace

TEST_F(LocaleModuleTest, WithoutAPoolInitialiseGives12)
{
    // With no configure() the module has no pool. Initialising fails, and the calls after it must
    // still answer with null or an error rather than crash.
    QeLocaleModule m;
    EXPECT_EQ(m.initialise(), QE_ENOMEM);
    EXPECT_EQ(m.lookup("lng_hello"), nullptr);
    EXPECT_EQ(m.loadLanguage("x", 1), QE_EFAULT);
    EXPECT_TRUE(m.getTypeInfo()->isA(&QeModule::typeInfo));
    EXPECT_STREQ(m.getTypeInfo()->getShortName(), "LocaleModule");
}

TEST_F(LocaleModuleTest, LanguageFromTheSystemLoadsItsFile)
{
    {
        // The inner scope destroys the module before the live blocks are counted.
        QeLocaleModule m;
        m.configure(setup);
        ASSERT_EQ(m.initialise(), QE_OK);
        EXPECT_EQ(m.language(), 0);
        EXPECT_STREQ(m.languageCode(), "eng");
        EXPECT_STREQ(m.lookup("lng_hello"), "Hello");
        EXPECT_EQ(m.lookup("lng_absent"), nullptr);
        EXPECT_EQ(m.caseFoldingCount(), 3u);
        EXPECT_EQ(m.foldCase(0x41), 0x61u);
        EXPECT_EQ(m.foldCase(0xC9), 0xE9u);
        EXPECT_EQ(m.foldCase(0x1E9E), 0xDFu);
        // A code without a folding entry comes back as it is.
        EXPECT_EQ(m.foldCase(0x42), 0x42u);
        EXPECT_EQ(format(m, 1234.5f, "%.2f", QE_FORMAT_DISTANCE, QE_DISTANCE_METRES), "1,234.50 metres");
        EXPECT_EQ(m.shutdown(), QE_OK);
        // The texts go at shutdown, not only when the module is destroyed.
        EXPECT_EQ(m.lookup("lng_hello"), nullptr);
    }
    EXPECT_EQ(live(), 0u);
}

TEST_F(LocaleModuleTest, OverrideAndPlatformLanguage)
{
    struct Case {
        const char* overrideCode;
        const char* platformLanguage;
        int32_t language;
        const char* code;
        const char* hello;
    };
    // The override wins over the platform and ignores case, and an empty one counts as not set.
    // With "xyz" the index is -1, yet the English file is loaded and "eng" reported.
    static const Case cases[] = {
        {"GER", nullptr, 4, "ger", "Hallo"},
        {"", "French", 2, "fre", "Bonjour"},
        {"ger", "French", 4, "ger", "Hallo"},
        {"xyz", nullptr, -1, "eng", "Hello"}, // an unknown code loads English
        {"eng", nullptr, 0, "eng", "Hello"},
        {"", "russian", 7, "rus", nullptr},   // no file: no texts
    };
    for (const Case& c : cases) {
        const char* platformLanguage = c.platformLanguage;
        // The context is the address of the local variable, and the callback reads the name
        // through it. Both live for one pass of the loop, so the platform is unset again before
        // they go.
        QeLocalePlatform platform{[](void* ctx) { return *static_cast<const char**>(ctx); },
                                  [](void*) -> const char* { return "gb"; }, &platformLanguage};
        qeLocaleSetPlatform(c.platformLanguage != nullptr ? &platform : nullptr);
        QeLocaleModule m;
        setup.overrideLanguage = c.overrideCode;
        m.configure(setup);
        // Initialising succeeds even for Russian, which has no file here: the language is chosen
        // but has no texts.
        ASSERT_EQ(m.initialise(), QE_OK);
        EXPECT_EQ(m.language(), c.language) << c.overrideCode;
        EXPECT_STREQ(m.languageCode(), c.code);
        if (c.hello == nullptr)
            EXPECT_EQ(m.lookup("lng_hello"), nullptr);
        else
            EXPECT_STREQ(m.lookup("lng_hello"), c.hello);
        m.shutdown();
        qeLocaleSetPlatform(nullptr);
    }
    EXPECT_EQ(live(), 0u);
}

// The game's hooks choose the language (limited to its edition) unless a setting overrides it;
// their -1 leaves the choice to detection.
TEST_F(LocaleModuleTest, PlatformHooksChooseTheLanguage)
{
    struct Hooks final : QePlatformServices {
        explicit Hooks(int32_t answer) : language(answer) {}
        uint32_t getOnlineProtocol() override { return 0; }
        bool isOnlineEnabled() override { return false; }
        uint32_t getOnlineQuery() override { return 0; }
        int32_t getLanguage() override { return language; }
        int32_t language;
    };
    struct Case {
        int32_t hooks;
        const char* overrideCode;
        int32_t language;
    };
    // The last row answers -1, so detection falls back to LANG and gives English, index 0.
    static const Case cases[] = {{4, "", 4}, {4, "fre", 2}, {-1, "", 0}};
    for (const Case& c : cases) {
        // Creating the object is all it takes for the module to find it. It is declared before the
        // module and so outlives it.
        Hooks hooks(c.hooks);
        QeLocaleModule m;
        setup.overrideLanguage = c.overrideCode;
        m.configure(setup);
        ASSERT_EQ(m.initialise(), QE_OK);
        EXPECT_EQ(m.language(), c.language) << c.hooks << " " << c.overrideCode;
        m.shutdown();
    }
    EXPECT_EQ(live(), 0u);
}

TEST_F(LocaleModuleTest, FormattingFollowsTheLanguage)
{
    QeLocaleModule m;
    setup.overrideLanguage = "ger";
    m.configure(setup);
    ASSERT_EQ(m.initialise(), QE_OK);
    EXPECT_EQ(format(m, 1234567.5f, "%.1f", QE_FORMAT_NUMBER), "1.234.567,5");
    // Half a metre is shown in centimetres, and the German table has no word for them, so the key
    // stands in its place.
    EXPECT_EQ(format(m, 0.5f, "%.0f", QE_FORMAT_DISTANCE), "50 lng_centimetres");
    EXPECT_EQ(format(m, 12.0f, "%.0f", QE_FORMAT_POSITION), "-");
    // The new marks apply at once, without another initialise(): the French table separates with a
    // space.
    ASSERT_EQ(m.changeLanguage("fre"), QE_OK);
    EXPECT_EQ(format(m, 1234567.5f, "%.1f", QE_FORMAT_NUMBER), "1 234 567,5");
}

TEST_F(LocaleModuleTest, BadOrMissingFilesKeepTheLoadedTexts)
{
    QeLocaleModule m;
    m.configure(setup);
    ASSERT_EQ(m.initialise(), QE_OK);
    ASSERT_STREQ(m.lookup("lng_hello"), "Hello");
    // The baseline for the failed loads below. Each of them must free what it took and leave the
    // current table alone.
    const uint32_t liveBefore = live();

    EXPECT_EQ(m.loadLanguageFile("localisation/language_pol.lng"), QE_ENOENT);
    EXPECT_STREQ(m.lookup("lng_hello"), "Hello");

    writeFile(root + "/localisation/language_bad.lng", "LNGT\0\0\0\0HSHX");
    EXPECT_EQ(m.loadLanguageFile("localisation/language_bad.lng"), QE_EFTYPE);
    EXPECT_STREQ(m.lookup("lng_hello"), "Hello");

    // A good table followed by a damaged one: the whole file is refused.
    std::ifstream in(root + "/localisation/language_ger.lng", std::ios::binary);
    std::string ger((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The second copy lacks its last three bytes, so the first table is sound and the damage shows
    // up only after it. Nothing from the sound one may be kept.
    const std::string twice = ger + ger.substr(0, ger.size() - 3);
    EXPECT_EQ(m.loadLanguage(twice.data(), uint32_t(twice.size())), QE_EFTYPE);
    EXPECT_STREQ(m.lookup("lng_hello"), "Hello");
    // Empty data counts as a damaged file, not as a language without texts.
    EXPECT_EQ(m.loadLanguage("", 0), QE_EFTYPE);
    EXPECT_EQ(live(), liveBefore);

    // Two good tables: both are asked, in order.
    const std::string both = std::string(ger) + ger;
    // A successful load replaces the English texts, so the same key now answers in German.
    ASSERT_EQ(m.loadLanguage(both.data(), uint32_t(both.size())), QE_OK);
    EXPECT_STREQ(m.lookup("lng_hello"), "Hallo");

    // A module without a reader still initialises; it is the loading of a file that fails.
    QeLocaleModuleSetup noReader = setup;
    noReader.readFile = nullptr;
    QeLocaleModule bare;
    bare.configure(noReader);
    ASSERT_EQ(bare.initialise(), QE_OK);
    EXPECT_EQ(bare.loadLanguageFile("localisation/language_eng.lng"), QE_EFAULT);
}

TEST_F(LocaleModuleTest, ChangeLanguageCommand)
{
    // The console is started before the module and shut down after it, so it is there for the
    // whole time that the module offers its command.
    ASSERT_EQ(QeDebugConsole::initialise(), QE_OK);
    {
        QeLocaleModule m;
        m.configure(setup);
        ASSERT_EQ(m.initialise(), QE_OK);
        EXPECT_EQ(QeDebugConsole::execute("changelanguage ger"), QE_OK);
        EXPECT_EQ(m.language(), 4);
        EXPECT_STREQ(m.lookup("lng_hello"), "Hallo");
        // The reader's error comes back through the console. The language index has already moved
        // to 8 by then while the texts are still German, so the two can disagree after a failed
        // change.
        EXPECT_EQ(QeDebugConsole::execute("changelanguage pol"), QE_ENOENT);
        EXPECT_EQ(m.language(), 8);
        EXPECT_STREQ(m.lookup("lng_hello"), "Hallo"); // the old texts stay
        m.shutdown();
    }
    QeDebugConsole::shutdown();
}

TEST_F(LocaleModuleTest, CharacterPairs)
{
    QeLocaleModule m;
    m.configure(setup);
    ASSERT_EQ(m.initialise(), QE_OK);
    ASSERT_EQ(m.addCharacterPair(u'a', 0x00E4), QE_OK);   // a -> a umlaut
    ASSERT_EQ(m.addCharacterPair(0x1F600, u'b'), QE_OK);  // a character beyond the BMP
    ASSERT_EQ(m.addCharacterPair(u'c', 0x1F600), QE_OK);
    EXPECT_EQ(m.addCharacterPair(0xD800, u'x'), QE_EINVAL); // a surrogate is no character

    char16_t out = 0;
    // A character beyond 16 bits takes two units. 0x1F600 - 0x10000 is 0xF600; its upper ten bits
    // 0x3D give 0xD83D and its lower ten 0x200 give 0xDE00.
    const char16_t text[] = {u'a', 0xD83D, 0xDE00, u'c', u'z', 0x00E4, 0};
    EXPECT_TRUE(m.mapCharacter(&text[0], &out));
    EXPECT_EQ(out, char16_t(0x00E4));
    EXPECT_TRUE(m.mapCharacter(&text[1], &out)); // the pair at the position
    EXPECT_EQ(out, u'b');
    // Still reported as mapped, although an underscore takes the place of a result that cannot fit
    // into one unit.
    EXPECT_TRUE(m.mapCharacter(&text[3], &out));
    EXPECT_EQ(out, u'_');                         // needs two units
    // False means that no pair was found; the character itself is still written to the output.
    EXPECT_FALSE(m.mapCharacter(&text[4], &out));
    EXPECT_EQ(out, u'z');
    // Works in the other direction, from the second character of a pair to the first. The 'a'
    // below is known only as a first one, so it is not found.
    EXPECT_TRUE(m.unmapCharacter(&text[5], &out));
    EXPECT_EQ(out, u'a');
    EXPECT_FALSE(m.unmapCharacter(&text[0], &out));
    EXPECT_EQ(out, u'a');
}

// The game's own language files, built from data/localisation by qe_lng_build.
TEST_F(LocaleModuleTest, ProjectLanguageFiles)
{
    struct Case {
        const char* code;
        const char* number;
        const char* distance;
        const char* position;
    };
    static const Case cases[] = {
        {"eng", "1,234,567.5", "1.5 km", "3rd"},
        {"fre", "1 234 567,5", "1,5 km", "3e"},
        {"ger", "1.234.567,5", "1,5 km", "3."},
        {"ita", "1.234.567,5", "1,5 km", "3\xC2\xB0"},
        {"spa", "1.234.567,5", "1,5 km", "3\xC2\xBA"},
        {"jap", "1,234,567.5", "1.5 km", "3\xE4\xBD\x8D"},
        {"rus", "1 234 567,5", "1,5 \xD0\xBA\xD0\xBC", "3-\xD0\xB9"},
        {"pol", "1 234 567,5", "1,5 km", "3."},
        {"bra", "1.234.567,5", "1,5 km", "3\xC2\xBA"},
    };
    // The setup points at this reader, so changing the folder here is enough to switch the module
    // to the built files.
    reader.root = qetest::binaryDir() + "/data";
    QeLocaleModule m;
    m.configure(setup);
    ASSERT_EQ(m.initialise(), QE_OK);
    for (const Case& c : cases) {
        // One module goes through all the languages in turn, so each change also has to clear away
        // the marks and words of the one before.
        ASSERT_EQ(m.changeLanguage(c.code), QE_OK) << c.code;
        EXPECT_EQ(format(m, 1234567.5f, "%.1f", QE_FORMAT_NUMBER), c.number) << c.code;
        EXPECT_EQ(format(m, 1500.0f, "%.1f", QE_FORMAT_DISTANCE), c.distance) << c.code;
        // Positions count from 0, so 2.0 asks for the third one.
        EXPECT_EQ(format(m, 2.0f, "%.0f", QE_FORMAT_POSITION), c.position) << c.code;
        for (int i = 1; i <= 12; ++i)
            EXPECT_NE(m.lookup(("lng_hud_pos" + std::to_string(i)).c_str()), nullptr) << c.code << " " << i;
    }
}

TEST_F(LocaleModuleTest, CreatedByClassName)
{
    QeModuleCreator* creator = QeModuleCreator::find("QeLocaleModule");
    ASSERT_NE(creator, nullptr);
    QeModule* module = creator->create(heap);
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(module->getTypeInfo(), &QeLocaleModule::typeInfo);
    // The creator placed the object in memory from the heap, so the destructor is called by hand
    // and the block then goes back to that heap. A plain delete would give it to the wrong
    // allocator.
    module->~QeModule();
    heap.deallocate(module);
    EXPECT_EQ(live(), 0u);
}

TEST_F(LocaleModuleTest, DefaultLanguageOneLoadsEnglish)
{
    unsetenv("LANG"); // no platform, no system locale: the default, index 1
    QeLocaleModule m;
    m.configure(setup);
    ASSERT_EQ(m.initialise(), QE_OK);
    // Index 1 shares the code "eng" with index 0, so the index is what tells the default from a
    // detected English.
    EXPECT_EQ(m.language(), 1);
    EXPECT_STREQ(m.languageCode(), "eng");
    EXPECT_STREQ(m.lookup("lng_hello"), "Hello");
}

TEST(QeLocaleModuleDependencies, NeedsTheApplication)
{
    qetest::QeTestPool pool;
    qetest::QeFakeModuleSystem system(&pool);
    QeLocaleModule module;
    // Resolving fails as long as no module is registered under the name "Application".
    EXPECT_EQ(module.resolveDependencies(system), QE_EINVAL);
    QeApplicationServices application;
    system.modules["Application"] = &application;
    EXPECT_EQ(module.resolveDependencies(system), QE_OK);
    // Its settings, pools and files come from the application: without its pools, none.
    EXPECT_EQ(module.initialise(), QE_ENOMEM);
}

TEST_F(LocaleModuleTest, AddedTablesAnswerAfterTheLanguageByPriority)
{
    QeLocaleModule m;
    QeMemoryReadStream none(nullptr, 0);
    // Refused because the module is not initialised, before the empty stream can matter.
    EXPECT_EQ(m.addStringTable(none, 0, 1), QE_EFAULT) << "before initialise";
    const uint32_t before = live();
    m.configure(setup);
    ASSERT_EQ(m.initialise(), QE_OK);
    struct Added {
        int32_t priority;
        const char* text;
    };
    // The table with the highest number goes in first, so plain insertion order would answer
    // "five". The two equal priorities show that the earlier one wins. Each table also carries
    // "lng_hello", to prove that it cannot hide the language's own text.
    for (const Added a : {Added{5, "five"}, Added{0, "zero"}, Added{0, "zero again"}}) {
        const std::vector<uint8_t> bytes =
            qetest::TableImage::of({{"lng_shared", a.text}, {"lng_hello", "shadowed"}}).bytes();
        // The bytes and the stream end with each pass of the loop, while the lookups come later,
        // so the module has to keep its own copy.
        QeMemoryReadStream stream(bytes.data(), uint32_t(bytes.size()));
        ASSERT_EQ(m.addStringTable(stream, a.priority, 1), QE_OK);
    }
    EXPECT_STREQ(m.lookup("lng_hello"), "Hello") << "the language's own tables first";
    EXPECT_STREQ(m.lookup("lng_shared"), "zero") << "lowest priority first, equal ones as added";
    // Just the first tag, with nothing of the table behind it.
    const uint8_t broken[] = {'L', 'N', 'G', 'T'};
    QeMemoryReadStream stream(broken, sizeof(broken));
    EXPECT_NE(m.addStringTable(stream, 0, 1), QE_OK);
    EXPECT_EQ(m.addedTableCount(), 3u) << "a broken table is dropped";
    // Removes the added tables and leaves the module running; the shutdown that follows frees the
    // language's own.
    m.dropAddedTables();
    EXPECT_EQ(m.lookup("lng_shared"), nullptr);
    m.shutdown();
    EXPECT_EQ(live(), before) << "every added table freed";
}
