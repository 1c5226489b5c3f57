// A game message bus for the race tests, and a recorder of the race messages it carries: each
// delivery's name and payload bytes, in order.
#pragma once
#include "gameplay/MessageSystem.h"
#include "support/QeTestPool.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace racetest {

// Keeps bus messages as copies that can be read after the delivery is over. Each listen call adds
// a Listener subscribed to one name, and every Listener appends to the same heard list, so the
// list shows the order across different names. count, names and payloadAt only read that list.
struct Heard {
    std::string name;
    std::vector<uint8_t> bytes; // the whole record, header included
};

class RaceTestBus {
public:
    RaceTestBus() { EXPECT_EQ(bus.initialiseWithPool(pool), qevo::QE_OK); }
    ~RaceTestBus()
    {
        // Subscriptions are cancelled while the bus is still running; shutdown comes after.
        for (auto& listener : listeners)
            listener->subscription.cancel();
        bus.shutdown();
    }
    // Records every delivery of `name` from now on.
    void listen(const char* name)
    {
        // Held by pointer so that a Listener keeps its address when the vector grows; its
        // subscription is bound to that address.
        listeners.push_back(std::make_unique<Listener>());
        Listener& listener = *listeners.back();
        listener.owner = this;
        listener.name = name;
        listener.subscription.bind<Listener, &Listener::onMessage>(&listener);
        ASSERT_EQ(bus.subscribe(name, &listener.subscription), qevo::QE_OK);
    }
    uint32_t count(const std::string& name) const
    {
        uint32_t n = 0;
        for (const Heard& h : heard)
            n += h.name == name ? 1 : 0;
        return n;
    }
    std::vector<std::string> names() const
    {
        std::vector<std::string> out;
        for (const Heard& h : heard)
            out.push_back(h.name);
        return out;
    }
    template <class T>
    T payloadAt(size_t index) const
    {
        T record{};
        // Copies the smaller of the two sizes, so a short record leaves the rest of T zeroed. An
        // index past the end throws from at().
        std::memcpy(&record, heard.at(index).bytes.data(), std::min(sizeof(T), heard.at(index).bytes.size()));
        return record;
    }

    qetest::QeTestPool pool;
    game::MessageSystem bus;
    std::vector<Heard> heard;

private:
    struct Listener {
        RaceTestBus* owner = nullptr;
        // Not copied: the text given to listen must outlive this object, as a literal does.
        const char* name = nullptr;
        game::MessageSubscription subscription;
        void onMessage(const game::GameMessageHeader* record)
        {
            const uint8_t* bytes = reinterpret_cast<const uint8_t*>(record);
            owner->heard.push_back({name, std::vector<uint8_t>(bytes, bytes + record->size)});
        }
    };
    std::vector<std::unique_ptr<Listener>> listeners;
};

} // namespace racetest
