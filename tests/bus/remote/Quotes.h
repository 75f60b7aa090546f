#pragma once
// A quote of an address, as the service sends them: its number is its
// sequence number and its traded volume, so a reader tells its order.
#include "da/message/CPriceUpd.h"
#include "sys/message/MessagePtr.h"

#include <string>

namespace wyv::test {

inline LMessagePtr<CWyvMessage> price(const std::string& at, uint32_t number)
{
    LMessagePtr<CPriceUpd> m(CPriceUpd::createFromAddressText(at.c_str(), number));
    auto p = m->addPriceGroup();
    p->setLastPrice(static_cast<int32_t>(1000 + number));
    p->setTotalTradedVolume(number);
    p->closeGroup();
    m->seal();
    return m.copyOut<CWyvMessage>();
}

} // namespace wyv::test
