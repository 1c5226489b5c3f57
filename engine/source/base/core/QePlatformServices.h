// The platform hooks through which the engine asks the game for its edition, language and the
// online layer's values. The game defines the one instance as a static object; its constructor
// registers it for qeGetPlatformServices.
#pragma once
#include <cstdint>

namespace qevo {

class QeConfig;

class QePlatformServices {
public:
    QePlatformServices();
    virtual ~QePlatformServices();
    QePlatformServices(const QePlatformServices&) = delete;
    QePlatformServices& operator=(const QePlatformServices&) = delete;

    // Protocol number the online session layer writes into its handshake records.
    virtual uint32_t getOnlineProtocol() = 0;
    // Whether the online layer is enabled.
    virtual bool isOnlineEnabled() = 0;
    // A further query of the online layer.
    virtual uint32_t getOnlineQuery() = 0;
    // Receives the configuration store once, after the system files are read. Default: nothing.
    virtual void applySku(QeConfig& config);
    // The language index to use; the default -1 leaves the choice to the engine.
    virtual int32_t getLanguage();
};

// The last constructed (and still living) instance; null when none.
QePlatformServices* qeGetPlatformServices();

} // namespace qevo
