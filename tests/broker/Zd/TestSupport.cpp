/*
 * Fills import records with fixed defaults and runs the library for a test with one window
 * attached to all notification lists. SetUp creates the window before it initializes the library,
 * because the window's handle goes into the start parameters, and TearDown goes the other way
 * round. Notices collect in the fixture's FSeen and log lines in one list for the whole process;
 * tests read them through Take, Only and Logged. FillWorld clears both at its end, so a test that
 * starts from it sees just what its own calls caused.
 */
#include "tests/broker/Zd/TestSupport.h"

namespace zdtest {

std::vector<std::string>& LogLines()
{
    // CaptureLog is a plain function with no context argument, so its lines go to this list and
    // not to the fixture. The list outlives a test, which is why SetUp has to clear it.
    static std::vector<std::string> lines;
    return lines;
}

std::int32_t CaptureLog(const char* line)
{
    std::string text = line;
    // "<date> <time> <text>\r\n"
    auto second = text.find(' ', text.find(' ') + 1);
    // A line with fewer than two blanks stays whole: the search then gives npos, and npos + 1
    // wraps to 0.
    text = text.substr(second + 1);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    LogLines().push_back(text);
    return 0;
}

bool Logged(const std::string& text)
{
    // The whole line has to match; a part of it does not count.
    for (const auto& line : LogLines()) {
        if (line == text)
            return true;
    }
    return false;
}

ZdIInstrument Instrument(std::uint32_t id, const char* symbol, std::uint32_t type, std::int32_t decimals,
                         std::uint32_t secondCurrency, std::int32_t version)
{
    ZdIInstrument r{};
    r.InstrumentId = id;
    r.Symbol.Assign(W(symbol));
    r.InstrumentType = type;
    r.FirstCurrencyId = -1;
    r.SecondCurrencyId = secondCurrency;
    r.Decimals = decimals;
    r.ContractSize = 1;
    r.PortfolioStatus = 1;
    r.Version = version;
    return r;
}

ZdIUserAccountRecord UserAccount(std::int32_t user, std::int32_t account, std::int32_t owner, std::int32_t trader,
                                 const char* login, std::int32_t currency)
{
    ZdIUserAccountRecord r{};
    r.UserId = user;
    r.AccId = account;
    r.OwnerId = owner;
    r.TraderId = trader;
    r.CurrencyId = currency;
    r.UserType.Assign(u"D");
    r.UserLogin.Assign(W(login));
    r.FullName.Assign(W(login) + u" full");
    r.Property1 = 100000;
    return r;
}

ZdIPositionRecord Position(std::int32_t id, std::int32_t account, std::int32_t user, std::int32_t instrument,
                           double amount, double valueTerm, std::int32_t version)
{
    ZdIPositionRecord r{};
    r.PositionId = id;
    r.AccountId = account;
    r.UserId = user;
    r.OwnerId = user;
    r.InstrumentId = instrument;
    r.Amount = amount;
    r.ValueTerm = valueTerm;
    r.Version = version;
    return r;
}

ZdITicketRecord Ticket(std::int32_t id, std::int32_t account, std::int32_t instrument, std::int64_t amount,
                       double openPrice, std::int64_t version)
{
    ZdITicketRecord r{};
    r.TicketId = id;
    r.AccountId = account;
    r.InstrumentId = instrument;
    r.Amount = amount;
    r.OpenPrice = openPrice;
    r.Version = version;
    return r;
}

ZdIOrder Order(std::uint32_t id, std::uint32_t account, std::uint32_t instrument, std::uint32_t type,
               std::uint32_t status, std::int32_t version, std::uint8_t side)
{
    ZdIOrder r{};
    r.OrderId = id;
    r.AccountId = account;
    r.InstrumentId = instrument;
    r.OrderType = type;
    r.Status = status;
    r.Version = version;
    r.Side = side;
    // The two quantities differ, so a result shows which of them it was worked out from: 2 x 1000
    // is 2000, 3 x 1000 is 3000.
    r.LotsQty = 2;
    r.RqLotsQty = 3;
    r.LotSize = 1000;
    r.Price = 1.5f;
    return r;
}

ZdIConversionRate Rate(std::uint32_t from, std::uint32_t to, double rate) { return ZdIConversionRate{from, to, rate}; }

ZdIProfileRecord Profile(std::int32_t id, std::int32_t type, std::int32_t version)
{
    ZdIProfileRecord r{};
    r.ProfileId = id;
    r.Version = version;
    r.TypeCode = type;
    return r;
}

ZdEProfilePropertyRecord ProfileProperty(std::int32_t profile, std::int32_t key, std::u16string_view value)
{
    ZdEProfilePropertyRecord r{};
    r.Key = key;
    r.ProfileId = profile;
    r.Value.Assign(value);
    return r;
}

void TZdStoreTest::SetUp()
{
    LogLines().clear();
    FWindow = winmsg::CreateWindow([this](winmsg::HWND, winmsg::UINT m, winmsg::WPARAM w, winmsg::LPARAM l) {
        std::int32_t id = static_cast<std::int32_t>(w);
        // For this message the first parameter is the address of a notice record. The instrument
        // id is read while the message is being handled, since the address cut to 32 bits would be
        // useless later.
        if (m == 811)
            id = static_cast<std::int32_t>(reinterpret_cast<const ZdOffsetPositionNotice*>(w)->InstrumentId);
        FSeen.push_back(TNotice{m, id, static_cast<std::int32_t>(l)});
        return winmsg::LRESULT{1};
    });
    // Only a zero is replaced, so a derived fixture can choose another currency in its
    // constructor.
    if (FParams.Properties.ApplicationCurrencyId == 0)
        FParams.Properties.ApplicationCurrencyId = 30001;
    FParams.NotifyWindow = FWindow;
    FParams.NotifyMessage = kHostMessage;
    FParams.LogProc = CaptureLog;
    // A fatal failure here makes the test framework skip the test body, but TearDown still runs.
    ASSERT_TRUE(ZdAPI_Initialize(&FParams));
    for (int list = 0; list < nlCount; ++list)
        Store().AttachWindow(static_cast<TNotifyList>(list), FWindow);
}

void TZdStoreTest::Restart()
{
    // Finalizing before the clearing drops whatever the shutdown sent or logged; what the new
    // start sends is kept.
    ZdAPI_Finalize();
    FSeen.clear();
    LogLines().clear();
    ASSERT_TRUE(ZdAPI_Initialize(&FParams));
    for (int list = 0; list < nlCount; ++list)
        Store().AttachWindow(static_cast<TNotifyList>(list), FWindow);
}

void TZdStoreTest::TearDown()
{
    ZdAPI_Finalize();
    winmsg::DestroyWindow(FWindow);
}

TNotices TZdStoreTest::Take()
{
    TNotices seen;
    seen.swap(FSeen);
    return seen;
}

// Goes through Take and so empties the record: notices of other messages are dropped, and a second
// call for another message finds none of the earlier ones.
TNotices TZdStoreTest::Only(std::uint32_t message)
{
    TNotices kept;
    for (const TNotice& n : Take()) {
        if (n.Message == message)
            kept.push_back(n);
    }
    return kept;
}

void TZdStoreTest::FillWorld()
{
    ZdICurrency currencies[2]{};
    currencies[0].CurrencyId = 30001;
    currencies[0].CurrencySymbol.Assign(u"USD");
    currencies[1].CurrencyId = 30002;
    currencies[1].CurrencySymbol.Assign(u"EUR");
    ZdAPI_PD_FillCurrencies(currencies, 2);
    // At a rate of 2, an amount of 10 in 30002 is worth 20 in 30001.
    ZdIConversionRate rates[2] = {Rate(30002, 30001, 2.0), Rate(30001, 30001, 1.0)};
    ZdAPI_PD_FillConversionRates(rates, 2);
    ZdIInstrument instrument = Instrument(10, "EUR/USD");
    ZdAPI_PD_FillInstruments(&instrument, 1);
    ZdIUserAccountRecord account = UserAccount(1, 100, 1, 1, "alice");
    ZdAPI_PD_FillAccounts(&account, 1);
    ZdAPI_PD_UpdateInstrumentPrice(10, 1.2000, 1.2002, 45000.0);
    Forget();
}

} // namespace zdtest
