/*
 * Reads named memory budgets with named parts from an XML document, then charges graphics
 * resources to them by name. parse must come first, since it rebuilds the list that account fills;
 * account can then run repeatedly, because it clears the old totals and entries before counting. A
 * resource goes to at most one budget, chosen by findBudget, and within it to at most one part.
 * Names are matched as case-sensitive substrings and the first match wins, so the order in the
 * document matters.
 */
#include "renderer/scene/overlays/QeRnVramBudgets.h"

#include "base/core/QeTrace.h"
#include "base/core/streams/QeMemoryStream.h"
#include "base/core/values/QeTextValueReader.h"
#include "base/core/xml/QeXmlReader.h"

#include <cstring>
#include <strings.h>

namespace qevo {

const char kQeRnVramOthersPart[] = "Others";
const char kQeRnVramFallbackName[] = "miscellaneous";

namespace {
constexpr uint32_t kReaderWorkspace = 2048;
const char kRootName[] = "vram_budgets";
const char kUnknownName[] = "unknown";

// The attribute `name` of the entered token as text; 86 when absent.
QEerrno findText(QeXmlReader& reader, const char* name, const char** out)
{
    QeTextValueReader value;
    // The search restarts at the first attribute, so the order of name and budget in the element
    // does not matter.
    reader.firstAttribute();
    if (reader.findAttribute(name, &value) != QE_OK || value.value == nullptr)
        return QE_EILSEQ;
    *out = value.value;
    return QE_OK;
}

// A name of at most 31 characters into `out`; 1 when longer.
QEerrno copyName(const char* text, char* out)
{
    const size_t length = strlen(text);
    if (length >= QE_RN_VRAM_NAME_SIZE)
        return QE_EPERM;
    memcpy(out, text, length + 1);
    return QE_OK;
}

// Rounds up to a multiple of step, which must not be 0: 10 bytes with step 4 become 12, while 12
// stay 12.
uint64_t roundUp(uint64_t bytes, uint64_t step)
{
    return (bytes + step - 1) / step * step;
}
} // namespace

// One entry list per resource kind, all on the same pool, in the order vertex buffers, index
// buffers, textures that account uses as its index.
QeRnVramBudgetPart::QeRnVramBudgetPart(QeIAllocPool& pool)
    : name{}, totals{}, entries{QeArray<QeGfxResourceEntry>(pool), QeArray<QeGfxResourceEntry>(pool),
                                QeArray<QeGfxResourceEntry>(pool)}
{
}

QeRnVramBudget::QeRnVramBudget(QeIAllocPool& pool) : name{}, budget(0), totals{}, parts(pool) {}

// On success out points at the new last element of the array; take it as good only until the next
// budget is added.
QEerrno QeRnVramBudgets::addBudget(const char* name, uint64_t bytes, QeRnVramBudget** out)
{
    QeRnVramBudget budget(pool);
    copyName(name, budget.name);
    budget.budget = bytes;
    if (budgets.pushBack(std::move(budget)) != QE_OK)
        return qeSetErrno(QE_ENOMEM);
    *out = &budgets[budgets.size() - 1];
    return QE_OK;
}

QEerrno QeRnVramBudgets::addPart(QeRnVramBudget& budget, const char* name)
{
    QeRnVramBudgetPart part(pool);
    copyName(name, part.name);
    return budget.parts.pushBack(std::move(part)) != QE_OK ? qeSetErrno(QE_ENOMEM) : QE_OK;
}

QEerrno QeRnVramBudgets::parse(const void* data, uint32_t size)
{
    // The old budgets go before anything is read, so a document that fails to open or has the
    // wrong root leaves the list empty.
    budgets.clear();
    QeMemoryReadStream stream(data, size);
    QeXmlReader reader(&stream, &pool, kReaderWorkspace);
    QEerrno err = reader.open();
    if (err != QE_OK) {
        qeTrace("vram_budgets: not a document (%d)\n", int(err));
        return qeSetErrno(QE_EILSEQ);
    }
    QeXmlToken root;
    if (reader.nextTokenOfType(QE_XML_ELEMENT_START, &root) != QE_OK || strcasecmp(root.text, kRootName) != 0) {
        qeTrace("vram_budgets: the root element is not \"%s\"\n", kRootName);
        reader.close();
        return qeSetErrno(QE_EILSEQ);
    }
    QEerrno result = QE_OK;
    QeXmlToken element;
    // Only the root's name is checked: whatever element stands directly below it is read as a
    // budget, and an element inside that as a part.
    while (reader.nextTokenOfType(QE_XML_ELEMENT_START, &element) == QE_OK) {
        const char* nameText = nullptr;
        const char* budgetText = nullptr;
        char name[QE_RN_VRAM_NAME_SIZE];
        uint64_t bytes = 0;
        // The checks form a chain in which the first failure skips the rest. A missing attribute
        // gives QE_EILSEQ, a name that is too long or an unreadable number QE_EPERM.
        QEerrno bad = findText(reader, "name", &nameText);
        if (bad == QE_OK)
            bad = copyName(nameText, name);
        if (bad == QE_OK)
            bad = findText(reader, "budget", &budgetText);
        if (bad == QE_OK)
            bad = QeTextValueReader("budget", budgetText).readUInt64(&bytes) == QE_OK ? QE_OK : QE_EPERM;
        // A malformed budget ends the whole reading, but the budgets before it stay in the list
        // and the error is returned at the end.
        if (bad != QE_OK) {
            qeTrace("vram_budgets: budget %u is malformed (%d); reading ends\n", budgets.size() + 1, int(bad));
            result = bad;
            reader.leaveElement();
            break;
        }
        QeRnVramBudget* budget = nullptr;
        if (addBudget(name, bytes, &budget) != QE_OK) {
            result = QE_ENOMEM;
            reader.leaveElement();
            break;
        }
        QeXmlToken partElement;
        while (reader.nextTokenOfType(QE_XML_ELEMENT_START, &partElement) == QE_OK) {
            const char* partText = nullptr;
            char partName[QE_RN_VRAM_NAME_SIZE];
            QEerrno partBad = findText(reader, "name", &partText);
            if (partBad == QE_OK)
                partBad = copyName(partText, partName);
            if (partBad == QE_OK)
                partBad = addPart(*budget, partName);
            // The part is left before its error is looked at, so the reader is back at the
            // budget's level on both paths.
            reader.leaveElement();
            // Unlike a malformed budget, a malformed part ends only this budget's parts; the parts
            // already read stay and the next budget is still parsed.
            if (partBad != QE_OK) {
                qeTrace("vram_budgets: a part of \"%s\" is malformed (%d); its parts end\n", budget->name, int(partBad));
                result = partBad;
                break;
            }
        }
        // Added after the named parts because account treats the last part as the one for
        // resources that match no other.
        if (addPart(*budget, kQeRnVramOthersPart) != QE_OK)
            result = QE_ENOMEM;
        reader.leaveElement();
    }
    reader.leaveElement();
    // A document that breaks off after what was read keeps what was read.
    if (reader.close() != QE_OK && result == QE_OK)
        result = QE_EILSEQ;
    return result != QE_OK ? qeSetErrno(result) : QE_OK;
}

// Index buffers and textures are charged in whole steps, vertex buffers by their exact size, so
// totals can exceed the sum of the entries' own bytes.
uint64_t QeRnVramBudgets::chargedBytes(QeGfxResourceList list, uint32_t bytes)
{
    if (list == QE_GFX_RESOURCES_INDEX_BUFFERS)
        return roundUp(bytes, QE_RN_VRAM_INDEX_STEP);
    if (list == QE_GFX_RESOURCES_TEXTURES)
        return roundUp(bytes, QE_RN_VRAM_TEXTURE_STEP);
    return bytes;
}

int32_t QeRnVramBudgets::findBudget(const char* resourceName) const
{
    for (uint32_t i = 0; i < budgets.size(); ++i) {
        if (strstr(resourceName, budgets[i].name) != nullptr)
            return int32_t(i);
    }
    // The match is turned round here: the budget's name must occur in "miscellaneous", so a budget
    // called "misc" also serves as the fallback. Without one the result is -1.
    for (uint32_t i = 0; i < budgets.size(); ++i) {
        if (strstr(kQeRnVramFallbackName, budgets[i].name) != nullptr)
            return int32_t(i);
    }
    return -1;
}

QEerrno QeRnVramBudgets::account(const QeGfxResourceStatistics& statistics, QeRnAssetNames* names)
{
    for (uint32_t b = 0; b < budgets.size(); ++b) {
        QeRnVramBudget& budget = budgets[b];
        budget.totals = {};
        for (uint32_t p = 0; p < budget.parts.size(); ++p) {
            budget.parts[p].totals = {};
            for (QeArray<QeGfxResourceEntry>& list : budget.parts[p].entries)
                list.clear();
        }
    }
    static const QeGfxResourceList kLists[3] = {QE_GFX_RESOURCES_VERTEX_BUFFERS, QE_GFX_RESOURCES_INDEX_BUFFERS,
                                                QE_GFX_RESOURCES_TEXTURES};
    QEerrno result = QE_OK;
    // kind indexes kLists, budgetKinds, partKinds and the part's entries alike, so all four must
    // keep the same order.
    for (uint32_t kind = 0; kind < 3; ++kind) {
        const QeGfxResourceList list = kLists[kind];
        for (uint32_t i = 0; i < statistics.count(list); ++i) {
            const QeGfxResourceEntry& entry = statistics.entry(list, i);
            const char* name = names != nullptr ? names->assetName(qeGfxResourceAssetId(entry)) : nullptr;
            // A resource without a name still takes part in the matching as "unknown", which
            // normally leads to the fallback budget.
            if (name == nullptr)
                name = kUnknownName;
            const int32_t found = findBudget(name);
            // With neither a match nor a fallback budget the resource is counted nowhere.
            if (found < 0)
                continue;
            QeRnVramBudget& budget = budgets[uint32_t(found)];
            const uint64_t bytes = chargedBytes(list, entry.bytes);
            uint64_t* budgetKinds[3] = {&budget.totals.vertexBuffers, &budget.totals.indexBuffers, &budget.totals.textures};
            *budgetKinds[kind] += bytes;
            budget.totals.total += bytes;
            if (budget.parts.size() == 0)
                continue;
            uint32_t partIndex = budget.parts.size() - 1; // "Others"
            // The last part is left out of the search and stays the default. With parts "hair",
            // "face" and "Others", the name "x_face_d" picks index 1 and "x_body" keeps index 2.
            for (uint32_t p = 0; p + 1 < budget.parts.size(); ++p) {
                if (strstr(name, budget.parts[p].name) != nullptr) {
                    partIndex = p;
                    break;
                }
            }
            QeRnVramBudgetPart& part = budget.parts[partIndex];
            uint64_t* partKinds[3] = {&part.totals.vertexBuffers, &part.totals.indexBuffers, &part.totals.textures};
            *partKinds[kind] += bytes;
            part.totals.total += bytes;
            // When an entry cannot be stored its bytes are already in the totals; counting goes on
            // and the error is reported at the end.
            if (part.entries[kind].pushBack(entry) != QE_OK)
                result = QE_ENOMEM;
        }
    }
    return result != QE_OK ? qeSetErrno(result) : QE_OK;
}

} // namespace qevo
