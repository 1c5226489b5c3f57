// The global creator list, newest first.
#include "tasks/modules/QeModuleCreator.h"

#include "base/core/memory/QeAllocPool.h"
#include "base/core/text/QeStringUtil.h"

namespace qevo {

// Keeps the registered module creators in one intrusive list, which find searches from the head by
// class name. The head is a constant null, set before any creator's constructor runs, so static
// creators can link themselves in from any source file.
static QeModuleCreator* g_creators = nullptr;

QeModuleCreator::QeModuleCreator(const char* className) : next(g_creators), name(className)
{
    g_creators = this;
}

QeModuleCreator::~QeModuleCreator()
{
    // Walks the links rather than the creators, so unlinking the head needs no separate case.
    for (QeModuleCreator** link = &g_creators; *link != nullptr; link = &(*link)->next) {
        if (*link == this) {
            *link = next;
            break;
        }
    }
}

QeModuleCreator* QeModuleCreator::find(const char* className)
{
    if (className == nullptr)
        return nullptr;
    for (QeModuleCreator* c = g_creators; c != nullptr; c = c->next) {
        if (qeStringCompare(c->name, className) == 0)
            return c;
    }
    return nullptr;
}

void* qeModuleAllocate(QeIAllocPool& pool, unsigned size, unsigned alignment)
{
    return pool.allocate(size, alignment);
}

void qeModuleFree(QeIAllocPool& pool, void* memory)
{
    pool.deallocate(memory);
}

} // namespace qevo
