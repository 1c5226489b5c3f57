// Registration of the one platform-hooks object.
#include "base/core/QePlatformServices.h"

#include <atomic>

namespace qevo {

static std::atomic<QePlatformServices*> s_services{nullptr};

QePlatformServices::QePlatformServices()
{
    s_services.store(this);
}

QePlatformServices::~QePlatformServices()
{
    // Never leave the pointer dangling after the static destructor ran.
    QePlatformServices* self = this;
    s_services.compare_exchange_strong(self, nullptr);
}

void QePlatformServices::applySku(QeConfig&) {}

int32_t QePlatformServices::getLanguage()
{
    return -1;
}

QePlatformServices* qeGetPlatformServices()
{
    return s_services.load();
}

} // namespace qevo
