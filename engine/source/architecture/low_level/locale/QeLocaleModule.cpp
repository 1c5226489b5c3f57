// The locale module. Its tables, character pairs and case-folding entries live in the locale
// pool; a language load parses the whole file into new tables first and swaps them in only
// when every table was well formed, so lookups never see a half-read table.
#include "architecture/low_level/locale/QeLocaleModule.h"

#include "architecture/low_level/locale/QeCaseFolding.h"
#include "architecture/low_level/locale/QeLocale.h"
#include "architecture/low_level/locale/QeLocaleFormat.h"
#include "architecture/low_level/locale/QeStringTable.h"
#include "architecture/low_level/storage/manager/QeStorageReadWhole.h"
#include "base/core/QeConfig.h"
#include "base/core/QeObjectTypeInfo.h"
#include "base/core/QePlatformServices.h"
#include "base/core/QeTrace.h"
#include "base/core/containers/QeArray.h"
#include "base/core/memory/QeAllocPool.h"
#include "base/core/streams/QeMemoryStream.h"
#include "base/core/text/QeStringUtil.h"
#include "base/core/text/QeUtf8.h"
#include "tasks/console/QeDebugConsole.h"
#include "tasks/modules/QeApplicationServices.h"
#include "tasks/modules/QeModuleCreator.h"

#include <algorithm>
#include <new>

namespace qevo {

namespace {

// Both members have passed QeUtf8Char::set before a pair is stored, since addCharacterPair rejects
// the pair otherwise.
struct CharacterPair {
    QeUtf8Char first;
    QeUtf8Char second;
};

struct FoldEntry {
    QeUtf8Char code;
    QeUtf8Char folded;
};

// The list owns the table: it is destroyed and returned to the pool by dropAddedTables, or by
// addStringTable itself when the insertion fails.
struct AddedTable {
    QeStringTable* table; // from the pool
    int32_t priority;
    uint8_t flag;
};

// The same limit applies separately to the added tables, so up to 128 tables can be searched by
// one lookup.
const uint32_t kMaxTables = 64;          // string tables of one language file
const uint32_t kMaxCharacterPairs = 1024;
const uint32_t kMaxFoldEntries = 8192;   // the Unicode table has about 1,400 C and S entries

QeModuleCreatorOf<QeLocaleModule> s_creator("QeLocaleModule");

} // namespace

// Exists from initialise to shutdown; a null state is how the other methods recognise a module
// that is not initialised. The arrays hold table pointers without owning the tables, so these must
// be dropped before the state is destroyed.
struct QeLocaleModuleState {
    explicit QeLocaleModuleState(QeIAllocPool& pool) : tables(pool), added(pool), pairs(pool), folding(pool) {}
    QeArray<QeStringTable*> tables; // load order; each from the pool
    QeArray<AddedTable> added;      // ascending priority, stable
    QeArray<CharacterPair> pairs;
    QeArray<FoldEntry> folding;      // sorted by code point
};

const QeObjectTypeInfo QeLocaleModule::typeInfo("LocaleModule", "QeLocaleModule", &QeModule::typeInfo);

const QeObjectTypeInfo* QeLocaleModule::getTypeInfo() const
{
    return &typeInfo;
}

// Without a pool initialise fails with QE_ENOMEM, and without a reader it skips every file, so a
// caller normally fills in at least these two.
QeLocaleModuleSetup qeDefaultLocaleModuleSetup()
{
    return QeLocaleModuleSetup{nullptr, nullptr, "", nullptr, nullptr};
}

QeLocaleModule::QeLocaleModule()
    : application(nullptr), setup(qeDefaultLocaleModuleSetup()), configured(false), overrideCode{}, state(nullptr),
      currentLanguage(0)
{
}

// Covers a module that was not shut down explicitly; after an explicit shutdown the state is null
// and the second call does nothing.
QeLocaleModule::~QeLocaleModule()
{
    shutdown();
}

void QeLocaleModule::configure(const QeLocaleModuleSetup& newSetup)
{
    // Keeps initialise from replacing this setup with the application's.
    configured = true;
    // Copies the pointers, not what they point to: the override string must stay valid until
    // initialise has read it, and the read context for as long as files are loaded.
    setup = newSetup;
    if (setup.assetPool == nullptr)
        setup.assetPool = setup.pool;
}

// The console keeps its commands until it shuts down, possibly after the module is gone, so
// the command reaches the module through this pointer, which shutdown clears.
static QeLocaleModule* s_commandTarget = nullptr;

static QEerrno changeLanguageCommand(const QeConsoleArgList& args, void*)
{
    if (args.count < 1 || args.args[0].text == nullptr)
        return QE_EINVAL;
    // The console can still hold the command after the module has shut down; the call then fails
    // instead of reaching a destroyed module.
    if (s_commandTarget == nullptr)
        return qeSetErrno(QE_EFAULT);
    return s_commandTarget->changeLanguage(args.args[0].text);
}

QEerrno QeLocaleModule::resolveDependencies(QeModuleSystem& system)
{
    application = qeFindApplicationServices(&system);
    return application != nullptr ? QE_OK : qeSetErrno(QE_EINVAL);
}

// Adapts the storage manager to QeLocaleFileReader. The context must be a QeStorageManager, which
// setUpFromApplication stores beside this function.
static QEerrno readThroughStorage(const char* path, QeIAllocPool& pool, void** data, uint32_t* size, void* context)
{
    return qeStorageReadWhole(*static_cast<QeStorageManager*>(context), path, &pool, data, size);
}

void QeLocaleModule::setUpFromApplication()
{
    char poolName[64];
    QeConfig* config = application->getConfig();
    // Filled in before the settings are read, so the default pool name also stands when the
    // application has no config.
    qeStringCopy(poolName, "IXO_LOCALISATION", sizeof(poolName));
    overrideCode[0] = 0;
    if (config != nullptr) {
        QeErrnoScope scope; // absent settings keep their defaults
        config->getString("Localisation.pool", poolName, sizeof(poolName), "IXO_LOCALISATION");
        config->getString("Localisation.overridelanguage", overrideCode, sizeof(overrideCode), "");
    }
    // Starts again from the defaults, so the reader stays null when there is no storage manager.
    setup = qeDefaultLocaleModuleSetup();
    setup.pool = application->getPool("UPDATE", poolName);
    setup.assetPool = application->getPool("APPLICATION", "IXO_DST_ASSET_SYSTEM");
    if (setup.assetPool == nullptr)
        setup.assetPool = setup.pool;
    // Points into this object, so the string lives as long as the setup that refers to it.
    setup.overrideLanguage = overrideCode;
    if (QeStorageManager* manager = application->getStorageManager()) {
        setup.readFile = &readThroughStorage;
        setup.readContext = manager;
    }
}

// Can be called again while initialised: the state is reused, and the case folding and language
// file are read anew. Only a missing pool or a failed state allocation makes it fail.
QEerrno QeLocaleModule::initialise()
{
    // The state check matters on a repeated call: state and tables must go back to the pool they
    // came from, so setup.pool may not change while they exist.
    if (!configured && application != nullptr && state == nullptr)
        setUpFromApplication();
    if (setup.pool == nullptr)
        return qeSetErrno(QE_ENOMEM);
    if (state == nullptr) {
        void* memory = setup.pool->allocate(sizeof(QeLocaleModuleState), alignof(QeLocaleModuleState));
        if (memory == nullptr)
            return qeSetErrno(QE_ENOMEM);
        // Built in pool memory with placement new, so shutdown has to run the destructor by hand
        // before it frees the block.
        state = new (memory) QeLocaleModuleState(*setup.pool);
        state->tables.setCapacity(0, kMaxTables);
        state->pairs.setCapacity(0, kMaxCharacterPairs);
        state->folding.setCapacity(0, kMaxFoldEntries);
    }

    if (setup.readFile != nullptr) {
        void* data = nullptr;
        uint32_t size = 0;
        // The block comes from the asset pool and goes back to it. A failed read or parse is not
        // an error here: the table is then empty or keeps what it held, and foldCase returns code
        // points without an entry unchanged.
        if (setup.readFile("system/ui_case_folding.txt", *setup.assetPool, &data, &size, setup.readContext) == 0) {
            loadCaseFolding(static_cast<const char*>(data), size);
            setup.assetPool->deallocate(data);
        }
    }

    // The game may limit the languages to its edition; -1 leaves the choice to detection.
    QePlatformServices* services = qeGetPlatformServices();
    // Three sources in rising precedence: the system's language is used only when the platform
    // service gives a negative index, and a non-empty override code replaces either result.
    currentLanguage = services != nullptr ? services->getLanguage() : -1;
    if (currentLanguage < 0)
        currentLanguage = qeLocaleGetLanguage();
    if (setup.overrideLanguage != nullptr && setup.overrideLanguage[0] != 0)
        currentLanguage = qeLocaleLanguageFromCode(setup.overrideLanguage);
    qeTrace("QeLocaleModule: language %s\n", languageCode());
    // A failure is traced but not returned, so the module runs without texts; lookups then find
    // only added tables, and formatted values print the keys of missing words.
    const QEerrno loaded = loadLanguageIndex(currentLanguage);
    if (loaded != 0)
        qeTrace("QeLocaleModule: no texts for language \"%s\" (%d)\n", languageCode(), int(loaded));

    // With several modules, the one initialised last receives the console command.
    s_commandTarget = this;
    if (QeDebugConsole::isInitialised())
        QeDebugConsole::registerCommand("changelanguage", "Swaps languages", "%^s<language>", changeLanguageCommand, nullptr);
    return QE_OK;
}

QEerrno QeLocaleModule::shutdown()
{
    // Clears the pointer only if it is this module's, so shutting down one module leaves a later
    // one reachable from the console.
    if (s_commandTarget == this)
        s_commandTarget = nullptr;
    if (state == nullptr)
        return QE_OK;
    // The tables go first because their only pointers are in the state's arrays. The pool must
    // still be the one initialise allocated from.
    dropTables();
    dropAddedTables();
    QeIAllocPool& pool = *setup.pool;
    state->~QeLocaleModuleState();
    pool.deallocate(state);
    state = nullptr;
    return QE_OK;
}

// Needs a non-null state; both callers check it. Texts returned by earlier lookups in these tables
// point into freed memory afterwards.
void QeLocaleModule::dropTables()
{
    for (uint32_t i = 0; i < state->tables.size(); ++i) {
        QeStringTable* table = *state->tables.at(i);
        table->~QeStringTable();
        setup.pool->deallocate(table);
    }
    state->tables.clear();
}

const char* QeLocaleModule::languageCode() const
{
    return qeLocaleLanguageCode(currentLanguage);
}

// For the code "eng" the path becomes "localisation/language_eng.lng". A path that does not fit is
// refused rather than cut short, so no wrong file is opened.
QEerrno QeLocaleModule::loadLanguageIndex(int32_t language)
{
    char path[260];
    if (!qeStringCopy(path, "localisation/language_", sizeof(path)) ||
        !qeStringAppend(path, qeLocaleLanguageCode(language), sizeof(path)) ||
        !qeStringAppend(path, ".lng", sizeof(path)))
        return qeSetErrno(QE_ENAMETOOLONG);
    return loadLanguageFile(path);
}

QEerrno QeLocaleModule::changeLanguage(const char* code)
{
    // Set before the load and not restored if that fails: languageCode then names the new language
    // while lookups still use the old tables.
    currentLanguage = qeLocaleLanguageFromCode(code);
    return loadLanguageIndex(currentLanguage);
}

QEerrno QeLocaleModule::loadLanguageFile(const char* path)
{
    if (state == nullptr || setup.readFile == nullptr)
        return qeSetErrno(QE_EFAULT);
    void* data = nullptr;
    uint32_t size = 0;
    if (setup.readFile(path, *setup.pool, &data, &size, setup.readContext) != 0) {
        qeTrace("QeLocaleModule: cannot read %s\n", path);
        return qeSetErrno(QE_ENOENT);
    }
    const QEerrno err = loadLanguage(data, size);
    // The buffer can go at once, whether or not the load succeeded, because each table copies its
    // keys and texts into blocks of its own.
    setup.pool->deallocate(data);
    if (err != 0)
        qeTrace("QeLocaleModule: %s is not a language file (%d)\n", path, int(err));
    return err;
}

QEerrno QeLocaleModule::loadLanguage(const void* data, uint32_t size)
{
    if (state == nullptr)
        return qeSetErrno(QE_EFAULT);
    QeIAllocPool& pool = *setup.pool;
    // Collects the new tables apart from the live ones. Until the swap both sets are in the pool,
    // so it needs room for two languages at a time.
    QeArray<QeStringTable*> loaded(pool);
    loaded.setCapacity(0, kMaxTables);
    QeMemoryReadStream stream(data, size);
    QEerrno err = QE_OK;
    // A table has no length of its own here: each load leaves the stream just behind the table it
    // read, where the next begins. Stray bytes after the last table therefore count as a malformed
    // table and reject the whole file.
    while (err == 0 && stream.getRemaining() > 0) {
        void* memory = pool.allocate(sizeof(QeStringTable), alignof(QeStringTable));
        if (memory == nullptr) {
            err = qeSetErrno(QE_ENOMEM);
            break;
        }
        QeStringTable* table = new (memory) QeStringTable(pool);
        err = table->load(stream);
        if (err == 0)
            err = loaded.pushBack(table);
        // Frees only the table at hand, which is not in the list when its load or the pushBack
        // failed. If the third table of a file is bad, it is freed here and the first two below.
        if (err != 0) {
            table->~QeStringTable();
            pool.deallocate(table);
        }
    }
    if (err == 0 && loaded.size() == 0)
        err = qeSetErrno(QE_EFTYPE); // an empty file holds no table
    if (err != 0) {
        for (uint32_t i = 0; i < loaded.size(); ++i) {
            QeStringTable* table = *loaded.at(i);
            table->~QeStringTable();
            pool.deallocate(table);
        }
        return err;
    }
    // From here on nothing can fail, so the old tables may go. Ownership of the new ones passes to
    // the state, and the local array releases only its list of pointers.
    dropTables();
    for (uint32_t i = 0; i < loaded.size(); ++i)
        state->tables.pushBack(*loaded.at(i)); // cannot fail: same maximum, capacity kept
    return QE_OK;
}

// The first match wins, so an added table can supply missing keys but cannot override the language
// file. Among added tables the lowest priority number wins: with priorities 5 and 10 both holding
// a key, the text from 5 is returned. The pointer leads into the table and is valid until that
// table is dropped.
const char* QeLocaleModule::lookup(const char* key) const
{
    if (state == nullptr || key == nullptr)
        return nullptr;
    for (uint32_t i = 0; i < state->tables.size(); ++i) {
        if (const char* text = (*state->tables.at(i))->lookup(key))
            return text;
    }
    for (uint32_t i = 0; i < state->added.size(); ++i) {
        if (const char* text = state->added.at(i)->table->lookup(key))
            return text;
    }
    return nullptr;
}

QEerrno QeLocaleModule::addStringTable(QeStream& stream, int32_t priority, uint8_t flag)
{
    if (state == nullptr)
        return qeSetErrno(QE_EFAULT);
    // Checked by hand before anything is allocated or read, so a refused call leaves the stream
    // where it was.
    if (state->added.size() >= kMaxTables)
        return qeSetErrno(QE_ENOMEM);
    QeIAllocPool& pool = *setup.pool;
    void* memory = pool.allocate(sizeof(QeStringTable), alignof(QeStringTable));
    if (memory == nullptr)
        return qeSetErrno(QE_ENOMEM);
    QeStringTable* table = new (memory) QeStringTable(pool);
    QEerrno err = table->reload(stream);
    uint32_t at = state->added.size();
    // Walks back past greater priorities only, which keeps equal ones in the order added. With 1,
    // 5, 5, 9 in the list, a new 5 moves from index 4 to 3 and lands between the second 5 and the
    // 9.
    while (at > 0 && state->added.at(at - 1)->priority > priority)
        --at;
    if (err == QE_OK)
        err = state->added.insertAt(at, AddedTable{table, priority, flag});
    if (err != QE_OK) {
        table->~QeStringTable();
        pool.deallocate(table);
    }
    return err;
}

void QeLocaleModule::dropAddedTables()
{
    if (state == nullptr)
        return;
    for (uint32_t i = 0; i < state->added.size(); ++i) {
        QeStringTable* table = state->added.at(i)->table;
        table->~QeStringTable();
        setup.pool->deallocate(table);
    }
    state->added.clear();
}

uint32_t QeLocaleModule::addedTableCount() const
{
    return state != nullptr ? state->added.size() : 0;
}

QEerrno QeLocaleModule::addCharacterPair(uint32_t first, uint32_t second)
{
    if (state == nullptr)
        return qeSetErrno(QE_EFAULT);
    CharacterPair pair;
    // A pair is stored only when both code points can be held. Duplicates are accepted, and the
    // earlier pair then wins.
    if (!pair.first.set(first) || !pair.second.set(second))
        return qeSetErrno(QE_EINVAL);
    return state->pairs.pushBack(pair);
}

// The other character as one UTF-16 unit; "_" when it takes a surrogate pair.
static char16_t asUnit(const QeUtf8Char& c)
{
    // U+00E9 is returned as it is, while U+1F600 lies above 0xFFFF and becomes "_".
    return c.valid && c.codePoint <= 0xFFFF ? char16_t(c.codePoint) : u'_';
}

// Tries the pairs in the order added. *out is written in every case, also before initialise, so
// position must point to a readable unit.
bool QeLocaleModule::mapCharacter(const char16_t* position, char16_t* out) const
{
    if (state != nullptr) {
        for (uint32_t i = 0; i < state->pairs.size(); ++i) {
            const CharacterPair& pair = *state->pairs.at(i);
            if (pair.first.matchesUtf16(position)) {
                *out = asUnit(pair.second);
                return true;
            }
        }
    }
    *out = *position;
    return false;
}

// Not always the inverse of mapCharacter: with pairs (a, x) and (b, x), b maps to x, but x unmaps
// to a, the first pair that matches.
bool QeLocaleModule::unmapCharacter(const char16_t* position, char16_t* out) const
{
    if (state != nullptr) {
        for (uint32_t i = 0; i < state->pairs.size(); ++i) {
            const CharacterPair& pair = *state->pairs.at(i);
            if (pair.second.matchesUtf16(position)) {
                *out = asUnit(pair.first);
                return true;
            }
        }
    }
    *out = *position;
    return false;
}

static QEerrno addFoldEntry(uint32_t code, uint32_t folded, void* context)
{
    FoldEntry entry;
    // Returning QE_OK skips just this entry; an error code would report the whole parse as failed.
    if (!entry.code.set(code) || !entry.folded.set(folded))
        return QE_OK; // code points the engine cannot hold are left out
    return static_cast<QeArray<FoldEntry>*>(context)->pushBack(entry);
}

QEerrno QeLocaleModule::loadCaseFolding(const char* text, uint32_t size)
{
    if (state == nullptr)
        return qeSetErrno(QE_EFAULT);
    QeArray<FoldEntry>& folding = state->folding;
    // Cleared before parsing, so the old table is gone even when the new text proves malformed.
    folding.clear();
    const QEerrno err = qeCaseFoldingParse(text, size, addFoldEntry, &folding);
    if (err != 0) {
        qeTrace("QeLocaleModule: case folding not loaded (%d)\n", int(err));
        // Removes the entries added before the error, so a half-read table is not used.
        folding.clear();
        return err;
    }
    if (folding.size() > 0) {
        FoldEntry* first = folding.at(0);
        // foldCase searches by bisection and needs this order. The stable sort keeps duplicates in
        // file order, so the first entry for a code point is the one found.
        std::stable_sort(first, first + folding.size(),
                         [](const FoldEntry& a, const FoldEntry& b) { return a.code.codePoint < b.code.codePoint; });
    }
    return QE_OK;
}

uint32_t QeLocaleModule::foldCase(uint32_t codePoint) const
{
    if (state == nullptr || state->folding.size() == 0)
        return codePoint;
    const FoldEntry* first = state->folding.at(0);
    const FoldEntry* last = first + state->folding.size();
    // Finds the first entry not below the code point, which may belong to a larger one, hence the
    // equality test. With entries for 0x41 and 0x43 only, 0x42 lands on 0x43 and is returned
    // unchanged.
    const FoldEntry* it = std::lower_bound(first, last, codePoint,
                                           [](const FoldEntry& e, uint32_t cp) { return e.code.codePoint < cp; });
    return it != last && it->code.codePoint == codePoint ? it->folded.codePoint : codePoint;
}

uint32_t QeLocaleModule::caseFoldingCount() const
{
    return state != nullptr ? state->folding.size() : 0;
}

// The context must be the module that formatValue passes in; unit words and marks thus come from
// added tables too when the language file lacks them.
static const char* findInModule(const char* key, void* context)
{
    return static_cast<const QeLocaleModule*>(context)->lookup(key);
}

void QeLocaleModule::formatValue(float value, const char* pattern, char* out, uint32_t size, int32_t kind, int32_t unit) const
{
    // The const_cast only fits the module through the void pointer; findInModule turns it back
    // into a const pointer, so formatting does not change the module.
    const QeTextLookup lookup{findInModule, const_cast<QeLocaleModule*>(this)};
    qeLocaleFormatValue(lookup, value, pattern, out, size, kind, unit);
}

} // namespace qevo
