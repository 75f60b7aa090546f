#include "tools/kolsim/SimBook.h"

#include "broker/Kolapi/rif/RifStream.h"
#include "broker/Kolapi/rif/RifUserTypes.h"

using namespace kolapi;

namespace kolsim {

namespace {

std::string Answer(const TRifTypeWrapper& object)
{
    TRifMemoryStream s;
    RifStreamWriter::WriteByte(s, 0);
    RifStreamWriter::WriteInteger(s, 0);
    RifStreamWriter::WriteFullObject(s, &object);
    return std::string(reinterpret_cast<const char*>(s.Memory()), s.Size());
}

} // namespace

TRifInstrument9* DemoInstrument(std::int32_t id, const std::u16string& name, std::int32_t decimals, double multiplier)
{
    auto* i = new TRifInstrument9();
    i->SetInteger(1, id);
    i->SetString(2, name);
    i->SetInteger(3, 2);
    i->SetInteger(4, decimals);
    i->SetInteger(5, 1); // kind
    i->SetBoolean(12, false);
    i->SetDouble(21, multiplier);
    i->SetDouble(22, 1);
    return i;
}

TRifPosition4* DemoPosition(std::int32_t id, std::int32_t account, std::int32_t user, std::int32_t instrument,
                            double amount)
{
    auto* p = new TRifPosition4();
    p->SetInteger(1, id);
    p->SetInteger(2, account);
    p->SetInteger(3, user);
    p->SetInteger(4, user);
    p->SetInteger(5, instrument);
    p->SetBoolean(6, false);
    p->SetDouble(7, amount);
    p->SetDouble(8, -amount * 1.2345);
    p->SetLong(11, 1);
    return p;
}

TRifAccountDetails3* DemoAccount(std::int32_t id, std::int32_t user, std::initializer_list<TRifPosition4*> held)
{
    auto* account = new TRifAccount2();
    account->SetInteger(1, id);
    account->SetInteger(2, user);
    account->SetInteger(3, user);
    account->SetInteger(6, 2);
    account->SetDouble(9, 50000);
    auto* positions = new TRifPosition4Array();
    for (TRifPosition4* p : held)
        positions->Add(p);
    auto* details = new TRifAccountDetails3();
    details->SetField(1, account);
    details->SetField(2, new TRifAccountProp2Array());
    details->SetField(3, positions);
    details->SetField(4, new TRifTicketArray());
    return details;
}

std::map<std::int32_t, std::string> DemoBookAnswers(std::int32_t userId)
{
    constexpr std::int32_t account = 501;
    TRifInstrument9Array instruments;
    instruments.Add(DemoInstrument(6, u"EUR/USD", 4, 1));
    instruments.Add(DemoInstrument(7, u"XAU/USD", 2, 100));
    instruments.Add(DemoInstrument(44, u"GBP/USD", 4, 1));
    instruments.Add(DemoInstrument(300, u"USD/JPY", 2, 1));

    TRifAccountDetails3Array accounts;
    accounts.Add(DemoAccount(
        account, userId, {DemoPosition(1, account, userId, 6, 100000), DemoPosition(2, account, userId, 300, 5000)}));

    auto* order = new TRifOrder7();
    order->SetInteger(1, 3);
    order->SetString(2, u"B");
    order->SetInteger(3, 9001);
    order->SetInteger(4, account);
    order->SetInteger(5, 2);
    order->SetInteger(6, 3);
    order->SetInteger(8, 7);
    order->SetInteger(9, 3);
    order->SetInteger(10, 3);
    order->SetInteger(12, 1);
    order->SetDouble(14, 12.5);
    order->SetLong(16, 1700000000000);
    TRifOrder7Array orders;
    orders.Add(order);

    return {{153, Answer(instruments)}, {210, Answer(accounts)}, {196, Answer(orders)}};
}

} // namespace kolsim
