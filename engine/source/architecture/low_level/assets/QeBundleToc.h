// A bundle's table of contents (the "_toc" section file) and its loaded form. File layout, all
// little-endian: tag "_toc", record count n, then n records of 40 + 8 * d bytes:
//   section id, asset id (low word, high word), alignment, offset, size, type id, dependency
//   count d, d asset ids, staging size, staging offset.
// The file comes from outside: every count, offset and size is checked against the block and
// against the bundle's section files before anything is stored.
#pragma once
#include "architecture/low_level/assets/QeAssetFactory.h"
#include "base/core/containers/QeArray.h"

#include <cstdint>

namespace qevo {

static constexpr uint32_t QE_TOC_HEADER_BYTES = 8;
static constexpr uint32_t QE_TOC_RECORD_BYTES = 40; // without its dependency ids
static constexpr uint32_t QE_TOC_MAX_ALIGNMENT = 65536;

// A section file of the bundle as the parser needs it.
struct QeTocSectionFile {
    uint32_t sectionId;
    uint32_t fileSize;   // bytes
    uint32_t assetCount; // set by the parser: records with data in this section
};

// One record in loaded form.
struct QeTocEntry {
    uint32_t sectionId;
    uint64_t assetId;
    uint32_t typeId;
    uint32_t offset;     // of the permanent data in the section file
    uint32_t size;       // 0: no permanent data
    uint32_t tempSize;   // 0: no staging data
    uint32_t tempOffset; // in the "temp" section file
    void* destination;   // the permanent block once allocated
    QeAssetPlacement placement;
    uint32_t alignment;
    uint32_t firstDependency; // into QeBundleToc::dependencies
    uint32_t dependencyCount; // still to be created; shrinks as they are
};

class QeBundleToc {
public:
    explicit QeBundleToc(QeIAllocPool& pool) : entries(pool), dependencies(pool) {}

    // Parses the whole file. sections: the bundle's section files (their assetCount is counted
    // here); tempId names the staging section. 0; 79 no "_toc" tag; 22 a count, size, offset or
    // alignment that does not fit the block or the section files, or a record naming a section
    // without a file; 12 no memory. On failure the table is left empty.
    QEerrno parse(const void* data, uint32_t size, QeTocSectionFile* sections, uint32_t sectionCount, uint32_t tempId);
    void clear();

    uint32_t size() const { return entries.size(); }
    QeTocEntry& operator[](uint32_t i) { return entries[i]; }
    const uint64_t* dependenciesOf(const QeTocEntry& e) const { return dependencies.at(e.firstDependency); }
    // Drops id from the entry's remaining dependencies; true when it was there.
    bool removeDependency(QeTocEntry& entry, uint64_t id);

private:
    QeArray<QeTocEntry> entries;
    QeArray<uint64_t> dependencies; // every entry's dependency ids, entry by entry
};

} // namespace qevo
