// A proxy manager that records every command it is posted (its payload as filled by the caller)
// and publishes itself while it lives, for the tests of render interfaces and their users.
#pragma once
#include "renderer/scene/interfaces/QeRenderInterface.h"

#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <vector>

namespace qetest {

class QeRecordingProxyManager : public qevo::QeRnProxyObjectManager {
public:
    struct Record {
        uint32_t command;
        qevo::QeRnProxyObject* proxy;
        std::vector<uint8_t> payload;

        float floatAt(uint32_t index) const
        {
            float value;
            memcpy(&value, payload.data() + 4 * index, sizeof(value));
            return value;
        }
    };

    QeRecordingProxyManager() { qevo::qeRnSetProxyObjectManager(this); }
    ~QeRecordingProxyManager() override { qevo::qeRnSetProxyObjectManager(nullptr); }

    qevo::QeRnProxyObject* createProxy(const qevo::QeObjectTypeInfo* kind) override
    {
        proxies.push_back(std::make_unique<qevo::QeRnProxyObject>(qevo::QeRnProxyObject{nullptr, kind}));
        return proxies.back().get();
    }
    // A deque keeps earlier payloads in place while later records are added.
    void* postCommand(uint32_t command, qevo::QeRnProxyObject* proxy, uint32_t payloadBytes) override
    {
        records.push_back(Record{command, proxy, std::vector<uint8_t>(payloadBytes, 0xCD)});
        return records.back().payload.data();
    }

    std::vector<uint32_t> commands() const
    {
        std::vector<uint32_t> out;
        for (const Record& r : records)
            out.push_back(r.command);
        return out;
    }

    std::vector<std::unique_ptr<qevo::QeRnProxyObject>> proxies;
    std::deque<Record> records;
};

} // namespace qetest
