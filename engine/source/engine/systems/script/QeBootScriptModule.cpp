// Boot-script module: type record and the script text.
#include "engine/systems/script/QeBootScriptModule.h"

#include "base/core/QeObjectTypeInfo.h"
#include "base/core/QeStringUtil.h"
#include "base/core/memory/QeAllocPool.h"

#include <cstring>

namespace qevo {

const QeObjectTypeInfo QeBootScriptModule::typeInfo("BootScript", "QeBootScriptModule", &QeModule::typeInfo);

const QeObjectTypeInfo* QeBootScriptModule::getTypeInfo() const
{
    return &typeInfo;
}

QeBootScriptModule::~QeBootScriptModule()
{
    if (pool != nullptr)
        pool->deallocate(script);
}

QEerrno QeBootScriptModule::setScript(const char* text)
{
    uint32_t length = qeStringLength(text);
    char* copy = pool != nullptr ? static_cast<char*>(pool->allocate(length + 1, 1)) : nullptr;
    if (copy == nullptr)
        return qeSetErrno(QE_ENOMEM);
    if (length != 0)
        memcpy(copy, text, length);
    copy[length] = '\0';
    if (script != nullptr)
        pool->deallocate(script);
    script = copy;
    scriptLength = length;
    return QE_OK;
}

} // namespace qevo
