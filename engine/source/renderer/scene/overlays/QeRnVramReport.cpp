// The VRAM report: the overlay's accounting as CSV, kilobytes grouped by thousands.
#include "renderer/scene/overlays/QeRnVramOverlay.h"

#include "base/core/text/QeStringUtil.h"
#include "renderer/device/gfx/QeGfxDX11.h"
#include "renderer/device/gfx/QeGfxDescriptions.h"
#include "renderer/device/gfx/QeGfxResourceStatistics.h"

#include <cerrno>
#include <cstring>
#include <ctime>

namespace qevo {

namespace {
// Enough for the longest result: a 64-bit byte count divided by 1024 has at most 16 digits, which
// with 5 commas, a sign and the terminator makes 23 characters.
constexpr uint32_t kNumber = 32;
const char kReportTitle[] = "ZUD 2.0 VRAM Memory Infos\n";

// Kilobytes of `bytes` as text; the report's fields are all of this form.
struct Kb {
    // Each object owns its buffer, so several can be used in one fprintf call. As temporaries they
    // live until the end of that statement, so the text pointer must not be kept beyond it.
    explicit Kb(int64_t bytes) { QeRnVramOverlay::formatKilobytes(text, sizeof(text), bytes); }
    char text[kNumber];
};

// Writes one row of the detailed section, with the size as charged and not the raw byte count. The
// size is quoted because its grouping commas would otherwise split the field. 1D and cube rows
// leave the height field empty, which keeps mip count, format and name in the columns of a 2D row;
// a 3D row has a depth field, so those three move one column right. Other kinds write no row.
void writeTexture(FILE* file, const QeGfxResourceEntry& entry, const char* name)
{
    const Kb size(QeRnVramBudgets::chargedBytes(QE_GFX_RESOURCES_TEXTURES, entry.bytes));
    switch (entry.kind) {
    case QE_GFX_RESOURCE_1D: {
        const QeGfxTexture1DDesc* d = static_cast<const QeGfxTexture1DDesc*>(entry.desc);
        fprintf(file, ",,\"Size:%sKb\",Width:%d,,Mipcount:%d,Format:%s, %s\n", size.text, int(d->width),
                int(d->mipCount), qeRnTextureFormatName(d->format), name);
        break;
    }
    case QE_GFX_RESOURCE_2D: {
        const QeGfxTexture2DDesc* d = static_cast<const QeGfxTexture2DDesc*>(entry.desc);
        fprintf(file, ",,\"Size:%sKb\",Width:%d,Height:%d,Mipcount:%d,Format:%s,%s\n", size.text, int(d->width),
                int(d->height), int(d->mipCount), qeRnTextureFormatName(d->format), name);
        break;
    }
    case QE_GFX_RESOURCE_3D: {
        const QeGfxTexture3DDesc* d = static_cast<const QeGfxTexture3DDesc*>(entry.desc);
        fprintf(file, ",,\"Size:%sKb\",Width:%d,Height:%d,Depth:%d,Mipcount:%d,Format:%s,%s\n", size.text,
                int(d->width), int(d->height), int(d->depth), int(d->mipCount), qeRnTextureFormatName(d->format), name);
        break;
    }
    case QE_GFX_RESOURCE_CUBE: {
        const QeGfxTextureCubeDesc* d = static_cast<const QeGfxTextureCubeDesc*>(entry.desc);
        fprintf(file, ",,\"Size:%sKb\",Width:%d,,Mipcount:%d,Format:%s,%s\n", size.text, int(d->size), int(d->mipCount),
                qeRnTextureFormatName(d->format), name);
        break;
    }
    default:
        break;
    }
}
} // namespace

// Builds the digits backwards, lowest first, and then copies them out reversed. For 1572864 bytes,
// 1536 kilobytes are stored as "635,1" and come out as "1,536". The division truncates towards
// zero and the sign is taken after it, so -1536 bytes give "-1" and -500 give "0". It also makes
// the negation below safe, as the quotient cannot be the lowest 64-bit value.
void QeRnVramOverlay::formatKilobytes(char* out, uint32_t size, int64_t bytes)
{
    const int64_t kilobytes = bytes / 1024;
    uint64_t magnitude = kilobytes < 0 ? uint64_t(-kilobytes) : uint64_t(kilobytes);
    char digits[kNumber];
    uint32_t n = 0;
    uint32_t inGroup = 0;
    // The body runs at least once so that zero still yields a digit. The bound leaves room for a
    // comma, a digit and the minus sign.
    do {
        if (inGroup == 3) {
            digits[n++] = ',';
            inGroup = 0;
        }
        digits[n++] = char('0' + magnitude % 10);
        magnitude /= 10;
        ++inGroup;
    } while (magnitude != 0 && n + 2 < sizeof(digits));
    if (kilobytes < 0)
        digits[n++] = '-';
    uint32_t written = 0;
    // A short buffer loses the low end of the number: with size 4, "1,536" becomes "1,5". The text
    // is terminated unless size is 0.
    while (n > 0 && written + 1 < size)
        out[written++] = digits[--n];
    if (size != 0)
        out[written] = '\0';
}

QEerrno QeRnVramOverlay::writeReportTo(FILE* file, const QeGfxResourceStatistics& statistics, const char* name)
{
    // Signed 64-bit arithmetic lets the available and free figures go negative when more is used
    // than the budget holds. The default of 256 megabytes prints as 262,144Kb.
    const int64_t vram = int64_t(budgetMegabytes) * 1048576;
    const int64_t targets = int64_t(statistics.renderTargetBytes);
    const int64_t shaders = int64_t(statistics.vertexShaderBytes + statistics.pixelShaderBytes);
    // Counts shaders and takes reportTextureBytes, whereas the overlay's header leaves shaders out
    // and takes textureBytes, so the two totals can differ.
    const int64_t used = targets + shaders + int64_t(statistics.vertexBufferBytes + statistics.indexBufferBytes) +
                         int64_t(statistics.reportTextureBytes);
    fputs(kReportTitle, file);
    fprintf(file, "Track Name,%s\n", name);
    fprintf(file, "Total VRAM,\"%sKb\"\n", Kb(vram).text);
    fprintf(file, "RT Memory,\"%sKb\"\n", Kb(targets).text);
    fprintf(file, "Total Shader Memory,\"%sKb\", Vertex, %sKb, Index, %sKb\n", Kb(shaders).text,
            Kb(int64_t(statistics.vertexShaderBytes)).text, Kb(int64_t(statistics.pixelShaderBytes)).text);
    fprintf(file, "Available to budget,\"%sKb\"\n", Kb(vram - targets - shaders).text);
    fprintf(file, "VB Memory,\"%sKb\"\n", Kb(int64_t(statistics.vertexBufferBytes)).text);
    fprintf(file, "IB Memory,\"%sKb\"\n", Kb(int64_t(statistics.indexBufferBytes)).text);
    fprintf(file, "Texture Memory,\"%sKb\"\n", Kb(int64_t(statistics.reportTextureBytes)).text);
    fprintf(file, "Total Used VRAM,\"%sKb\"\n", Kb(used).text);
    fprintf(file, "Free VRAM,\"%sKb\"\n", Kb(vram - used).text);

    // Charged again at each report, so the tables below match the statistics passed in and not an
    // earlier frame. The overlay's budget page shows these figures from then on.
    account(statistics);
    fputs("\n\nSystem Overview\n", file);
    fputs("Subsystem Name,Part Name,Budget,Total,Diff,Texture,VB,IB\n", file);
    for (uint32_t b = 0; b < budgets.count(); ++b) {
        const QeRnVramBudget& budget = budgets.at(b);
        const QeRnVramTotals& t = budget.totals;
        fprintf(file, "%s,,\"%sKb\",\"%sKb\",\"%sKb\",\"%sKb\",\"%sKb\",\"%sKb\"\n", budget.name,
                Kb(int64_t(budget.budget)).text, Kb(int64_t(t.total)).text,
                Kb(int64_t(budget.budget) - int64_t(t.total)).text, Kb(int64_t(t.textures)).text,
                Kb(int64_t(t.vertexBuffers)).text, Kb(int64_t(t.indexBuffers)).text);
        // A single part is the "Others" part, which takes everything charged to the budget, so its
        // row would only repeat the one above.
        if (budget.parts.size() <= 1)
            continue;
        for (uint32_t p = 0; p < budget.parts.size(); ++p) {
            const QeRnVramBudgetPart& part = budget.parts[p];
            // The empty fields stand under Budget and Diff, which a part does not have, and keep
            // the other figures under their headings.
            fprintf(file, ",%s,,\"%sKb\",,\"%sKb\",\"%sKb\",\"%sKb\"\n", part.name, Kb(int64_t(part.totals.total)).text,
                    Kb(int64_t(part.totals.textures)).text, Kb(int64_t(part.totals.vertexBuffers)).text,
                    Kb(int64_t(part.totals.indexBuffers)).text);
        }
    }

    fputs("\nDetailed Overview\n", file);
    // Unlike the table above, this section lists the parts of every budget, single ones included,
    // since the resources are written under them.
    for (uint32_t b = 0; b < budgets.count(); ++b) {
        const QeRnVramBudget& budget = budgets.at(b);
        fprintf(file, "%s,\"%sKb\"\n", budget.name, Kb(int64_t(budget.totals.total)).text);
        for (uint32_t p = 0; p < budget.parts.size(); ++p) {
            const QeRnVramBudgetPart& part = budget.parts[p];
            fprintf(file, ",%s,\"%sKb\",VBCount:%d,IBCount:%d,TextureCount:%d\n", part.name,
                    Kb(int64_t(part.totals.total)).text, int(part.entries[0].size()), int(part.entries[1].size()),
                    int(part.entries[2].size()));
            fprintf(file, ",Textures,\"Size:%sKb\"\n", Kb(int64_t(part.totals.textures)).text);
            for (uint32_t i = 0; i < part.entries[2].size(); ++i)
                writeTexture(file, part.entries[2][i], nameOf(qeGfxResourceAssetId(part.entries[2][i])));
            static const char* const kBufferTitles[2] = {",Vertex Buffers,\"Size:%sKb\"\n",
                                                         ",Index Buffers,\"Size:%sKb\"\n"};
            const uint64_t bufferTotals[2] = {part.totals.vertexBuffers, part.totals.indexBuffers};
            // Titles, totals, lists and the part's entries share the index k: 0 for vertex
            // buffers, 1 for index buffers. Textures are entry list 2 and have been written before
            // this loop.
            static const QeGfxResourceList kBufferLists[2] = {QE_GFX_RESOURCES_VERTEX_BUFFERS,
                                                              QE_GFX_RESOURCES_INDEX_BUFFERS};
            for (uint32_t k = 0; k < 2; ++k) {
                fprintf(file, kBufferTitles[k], Kb(int64_t(bufferTotals[k])).text);
                for (uint32_t i = 0; i < part.entries[k].size(); ++i) {
                    const QeGfxResourceEntry& entry = part.entries[k][i];
                    // The run of commas puts the name in the eighth column, where 1D, 2D and cube
                    // texture rows have theirs.
                    fprintf(file, ",,\"Size:%sKb\",,,,,%s\n",
                            Kb(int64_t(QeRnVramBudgets::chargedBytes(kBufferLists[k], entry.bytes))).text,
                            nameOf(qeGfxResourceAssetId(entry)));
                }
            }
        }
    }
    // The stream's error flag stays set once a write has failed, so one test here covers all the
    // writes above. Data still buffered can fail later, which writeReport learns from fclose.
    return ferror(file) != 0 ? qeSetErrno(QE_EIO) : QE_OK;
}

QEerrno QeRnVramOverlay::writeReport(QeGfxDX11& device, const char* name)
{
    const QeGfxResourceStatistics* statistics = device.getResourceStatistics();
    if (statistics == nullptr)
        return QE_OK;
    char stamp[32];
    const time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    strftime(stamp, sizeof(stamp), "%Y-%m-%d_%H-%M-%S", &local);
    const size_t folderLength = strlen(reportFolder);
    // An empty folder must not get a slash, or the report would go to the root directory instead
    // of the working folder.
    const bool slash = folderLength != 0 && reportFolder[folderLength - 1] != '/';
    char path[512];
    const int written = qeStringFormat(path, sizeof(path), "%s%s%s_%s_%s.csv", reportFolder, slash ? "/" : "",
                                       programName, name != nullptr ? name : "", stamp);
    // A path that did not fit is refused, because a cut one could name a different file.
    if (written < 0 || uint32_t(written) >= sizeof(path))
        return qeSetErrno(QE_ENAMETOOLONG);
    FILE* file = fopen(path, "w");
    if (file == nullptr)
        return qeSetErrno(QE_ENOENT);
    const QEerrno err = writeReportTo(file, *statistics, name != nullptr ? name : "");
    // Closed before the result is looked at, so the file is released even after a failed write.
    // Closing flushes the last buffered data, so its failure counts as a write error, but an
    // earlier error takes precedence.
    const bool closed = fclose(file) == 0;
    return err != QE_OK ? err : (closed ? QE_OK : qeSetErrno(QE_EIO));
}

} // namespace qevo
