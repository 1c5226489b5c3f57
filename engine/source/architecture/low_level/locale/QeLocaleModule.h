// The locale module ("LocaleModule"): the current language, its string tables and text
// lookups by key, the case-folding table, the character pairs of the text input, and value
// formatting for display. Used from the update thread; lookups may run on any thread while no
// language is being loaded.
#pragma once
#include "base/core/QeErrno.h"
#include "tasks/modules/QeModule.h"

#include <cstdint>

namespace qevo {

class QeApplicationServices;
class QeIAllocPool;
class QeObjectTypeInfo;
class QeStream;
class QeStringTable;
class QeUtf8Char;
struct QeLocaleModuleState;

// Reads a whole file into a block from `pool` (the storage manager's job): 0 with *data and
// *size set, or the reader's code; the caller frees the block through `pool`.
typedef QEerrno (*QeLocaleFileReader)(const char* path, QeIAllocPool& pool, void** data, uint32_t* size,
                                      void* context);

// What the module needs from the application, gathered once before initialise.
struct QeLocaleModuleSetup {
    QeIAllocPool* pool;           // tables and language files ("Localisation.pool", UPDATE context)
    QeIAllocPool* assetPool;      // the case-folding file ("IXO_DST_ASSET_SYSTEM"); null: pool
    const char* overrideLanguage; // "Localisation.overridelanguage": a language code, or empty
    QeLocaleFileReader readFile;  // null while there is no storage manager
    void* readContext;
};
QeLocaleModuleSetup qeDefaultLocaleModuleSetup();

class QeLocaleModule : public QeModule {
public:
    static const QeObjectTypeInfo typeInfo; // "LocaleModule", parent QeModule
    const QeObjectTypeInfo* getTypeInfo() const override;

    QeLocaleModule();
    ~QeLocaleModule() override;

    // Takes the setup; call before initialise. The pools must outlive the module. Without it,
    // initialise takes everything from "Application".
    void configure(const QeLocaleModuleSetup& setup);
    // Finds "Application"; 22 when it is missing.
    QEerrno resolveDependencies(QeModuleSystem& system) override;
    // Unless configured: the pool named by "Localisation.pool" (default "IXO_LOCALISATION") of the
    // UPDATE context, "IXO_DST_ASSET_SYSTEM" of APPLICATION for the case folding,
    // "Localisation.overridelanguage", and files read through the application's storage manager.
    // 12 without a pool. Loads the case folding (absent file: empty table), creates the table
    // list, picks the language (the override code when set, else the platform's or system's)
    // and loads its file, then registers the "changelanguage" console command when the
    // console runs. A language file that cannot be loaded leaves the module without texts.
    QEerrno initialise() override;
    QEerrno shutdown() override;

    // "localisation/language_<code>.lng" through the file reader: 2 when it cannot be read
    // (the loaded tables stay), 14 without a table list or reader. Otherwise see loadLanguage.
    QEerrno loadLanguageFile(const char* path);
    // Reads the string tables that follow each other in the buffer. When all are well formed
    // they replace the loaded tables; otherwise the loaded tables stay and the code of the
    // first bad table is returned (79 for a malformed one). 14 before initialise.
    QEerrno loadLanguage(const void* data, uint32_t size);
    // Current language index and its code ("eng" for 0, 1 and anything unknown).
    int32_t language() const { return currentLanguage; }
    void setLanguage(int32_t language) { currentLanguage = language; }
    const char* languageCode() const;
    // Sets the language from a code (unknown codes give -1, which loads "eng") and loads its file.
    QEerrno changeLanguage(const char* code);

    // The text of a key from the loaded tables in load order, then from the added tables by
    // priority; null when absent.
    const char* lookup(const char* key) const;

    // Tables added beside the language file's (content packs): one table read from the stream's
    // position, kept in ascending priority, equal priorities in the order added. 14 before
    // initialise, 12 when the pool refuses or 64 are added, else the table's load code (the
    // table is then dropped). The added tables stay across language loads until dropped.
    QEerrno addStringTable(QeStream& stream, int32_t priority, uint8_t flag);
    void dropAddedTables();
    uint32_t addedTableCount() const;

    // Character pairs for text entry: map turns a first character into its second, unmap the
    // reverse. True when a pair matched, *out then the other character as one UTF-16 unit ("_"
    // when it needs two); otherwise *out is the unit at the position.
    QEerrno addCharacterPair(uint32_t first, uint32_t second);
    bool mapCharacter(const char16_t* position, char16_t* out) const;
    bool unmapCharacter(const char16_t* position, char16_t* out) const;

    // Reads "system/ui_case_folding.txt"-format text into the case-folding table (replacing
    // it). On a malformed text the table is left empty and 79 returned.
    QEerrno loadCaseFolding(const char* text, uint32_t size);
    // The folded code point, or the code point itself when the table has no entry.
    uint32_t foldCase(uint32_t codePoint) const;
    uint32_t caseFoldingCount() const;

    // Writes value as text of the given kind (see QeLocaleFormat.h) with the language's marks
    // and words.
    void formatValue(float value, const char* pattern, char* out, uint32_t size, int32_t kind, int32_t unit) const;

private:
    QEerrno loadLanguageIndex(int32_t language);
    void dropTables();
    void setUpFromApplication();

    QeApplicationServices* application;
    QeLocaleModuleSetup setup;
    bool configured;
    char overrideCode[16]; // "Localisation.overridelanguage" when read from the settings
    QeLocaleModuleState* state; // tables, pairs, case folding; from setup.pool while initialised
    int32_t currentLanguage;
};

} // namespace qevo
