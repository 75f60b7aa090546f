// The host's filter setters: each change goes into the tables the decoder reads
// and, as a control command, to the source so that it can stop sending.
//   0xFF 0xFA 0x00 id v   market          0xFF 0xFA 0x01 g v   market group
//   0xFF 0xFA 0x02 id v   message type    0xFF 0xFA 0x03 id v  security type
//   0xFF 0xFA 0x04 id v   field below 256 0xFF 0xFA 0x05 id-90 v  news
//   0xFF 0xFA 0x09 lo hi v  field 256..1023

#include "ticker/MvApi.h"

namespace wyv::ticker {

namespace {

enum Command : uint8_t {
    kMarket = 0x00,
    kMarketGroup = 0x01,
    kMessageType = 0x02,
    kSecurityType = 0x03,
    kField = 0x04,
    kNews = 0x05,
    kWideField = 0x09,
};

// The market groups that follow four market ids; -1 for the others.
int marketGroupOf(int id)
{
    switch (id) {
        case 200: return 1;
        case 201: return 0;
        case 212: return 2;
        case 213: return 4;
        default: return -1;
    }
}

// Calls each(id) for one id in [low, high], or for all of them with -1.
template <typename Each>
void forIds(int id, int low, int high, Each&& each)
{
    if (id == -1) {
        for (int i = low; i <= high; ++i)
            each(i);
    } else if (id >= low && id <= high) {
        each(id);
    }
}

} // namespace

void CMvApi::sendFlagCommand(uint8_t command, uint8_t id, bool on)
{
    const uint8_t bytes[] = {0xFF, 0xFA, command, id, uint8_t(on ? 1 : 0)};
    sendToSource(bytes, sizeof bytes);
}

void CMvApi::setMarketFlag(int id, int on)
{
    guarded([&] {
        if (m_mode == kModeNone)
            return;
        forIds(id, 0, 255, [&](int i) {
            m_filters.market[size_t(i)] = on ? 1 : 0;
            sendFlagCommand(kMarket, uint8_t(i), on);
            if (int group = marketGroupOf(i); group >= 0)
                sendFlagCommand(kMarketGroup, uint8_t(group), on);
        });
    });
}

void CMvApi::setNewsFlag(int id, int on)
{
    guarded([&] {
        if (id == 0)
            return;
        forIds(id, 90, 199, [&](int i) {
            m_filters.news[size_t(i)] = on ? 1 : 0;
            sendFlagCommand(kNews, uint8_t(i - 90), on);
        });
    });
}

void CMvApi::setTypeFlag(uint8_t command, std::array<uint8_t, CFilterTables::kTypeEntries>& table, int id, int on)
{
    guarded([&] {
        if (m_mode == kModeNone)
            return;
        forIds(id, 0, int(table.size()) - 1, [&](int i) {
            table[size_t(i)] = on ? 1 : 0;
            sendFlagCommand(command, uint8_t(i), on);
        });
    });
}

void CMvApi::setMessageFlag(int id, int on) { setTypeFlag(kMessageType, m_filters.message, id, on); }
void CMvApi::setSecurityFlag(int id, int on) { setTypeFlag(kSecurityType, m_filters.security, id, on); }

void CMvApi::setFieldFlag(int id, int on)
{
    guarded([&] {
        if (m_mode == kModeNone)
            return;
        forIds(id, 0, int(CFilterTables::kFieldEntries) - 1, [&](int i) {
            m_filters.field[size_t(i)] = on ? 1 : 0;
            if (i < 256) {
                sendFlagCommand(kField, uint8_t(i), on);
            } else {
                const uint8_t bytes[] = {
                    0xFF, 0xFA, kWideField, uint8_t(i & 0xFF), uint8_t(i >> 8), uint8_t(on ? 1 : 0)};
                sendToSource(bytes, sizeof bytes);
            }
        });
    });
}

} // namespace wyv::ticker
