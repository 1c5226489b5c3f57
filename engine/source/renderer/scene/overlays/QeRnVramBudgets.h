// The VRAM budgets table: budgets of the game's subsystems, each with named parts, read from
// "vram_budgets.xml" (text or binary form), and the accounting that charges every live vertex
// buffer, index buffer and texture to the first budget whose name occurs in its asset name
// (else to the budget named within "miscellaneous") and to that budget's first matching part
// (else its "Others" part). Index buffers are charged in 4096-byte steps, textures in 8192.
#pragma once
#include "base/core/QeErrno.h"
#include "base/core/containers/QeArray.h"
#include "renderer/device/gfx/QeGfxResourceStatistics.h"

#include <cstdint>

namespace qevo {

class QeIAllocPool;

constexpr uint32_t QE_RN_VRAM_NAME_SIZE = 32; // 31 characters and the terminator
constexpr uint32_t QE_RN_VRAM_INDEX_STEP = 4096;
constexpr uint32_t QE_RN_VRAM_TEXTURE_STEP = 8192;
extern const char kQeRnVramOthersPart[];   // "Others"
extern const char kQeRnVramFallbackName[]; // "miscellaneous"

// Asset names by id; "unknown" for an id nobody knows.
class QeRnAssetNames {
public:
    virtual ~QeRnAssetNames() = default;
    virtual const char* assetName(uint64_t assetId) = 0;
};

// Kind totals of a budget or part, in bytes.
struct QeRnVramTotals {
    uint64_t total, vertexBuffers, indexBuffers, textures;
};

struct QeRnVramBudgetPart {
    explicit QeRnVramBudgetPart(QeIAllocPool& pool);
    char name[QE_RN_VRAM_NAME_SIZE];
    QeRnVramTotals totals;
    // The entries charged to the part: vertex buffers, index buffers, textures.
    QeArray<QeGfxResourceEntry> entries[3];
};

struct QeRnVramBudget {
    explicit QeRnVramBudget(QeIAllocPool& pool);
    char name[QE_RN_VRAM_NAME_SIZE];
    uint64_t budget; // bytes
    QeRnVramTotals totals;
    QeArray<QeRnVramBudgetPart> parts; // "Others" last
};

class QeRnVramBudgets {
public:
    explicit QeRnVramBudgets(QeIAllocPool& pool) : pool(pool), budgets(pool) {}

    // Reads a budgets document; the table is emptied first. Root element other than
    // "vram_budgets" (any case) or a malformed document: 86. A budget without "name" or
    // "budget": 86; a name over 31 characters or a budget that is no number: 1; either ends the
    // reading with the budgets read so far kept. A part without "name" (86) or with a longer one
    // (1) ends that budget's parts; the budget is kept and reading goes on. The last error is
    // returned. A budget text starting with "-" reads as 0. 12 when memory runs out.
    QEerrno parse(const void* data, uint32_t size);
    void clear() { budgets.clear(); }

    // Charges every vertex buffer, index buffer and texture of `statistics` (names from `names`,
    // "unknown" without) after zeroing every total and list; 12 when a list cannot grow.
    QEerrno account(const QeGfxResourceStatistics& statistics, QeRnAssetNames* names);
    // The step-rounded bytes a resource of the list is charged.
    static uint64_t chargedBytes(QeGfxResourceList list, uint32_t bytes);

    uint32_t count() const { return budgets.size(); }
    const QeRnVramBudget& at(uint32_t index) const { return budgets[index]; }
    // The budget a resource name is charged to (first match, else the fallback); -1 for none.
    int32_t findBudget(const char* resourceName) const;

private:
    QEerrno addBudget(const char* name, uint64_t bytes, QeRnVramBudget** out);
    QEerrno addPart(QeRnVramBudget& budget, const char* name);

    QeIAllocPool& pool;
    QeArray<QeRnVramBudget> budgets;
};

} // namespace qevo
