// Stand-ins for broken neighbours: built as an internal API library without
// GetErrorDescription, as one with every entry point whose Initialize
// refuses, and as a data layer with two exports only.
#include <cstdint>

#define PARTIAL_EXPORT extern "C" __attribute__((visibility("default")))

#ifdef PARTIAL_KOLAPI
#define PARTIAL_ENTRY(name) \
    PARTIAL_EXPORT std::int32_t name() { return 0; }
#ifdef REFUSING_KOLAPI
PARTIAL_EXPORT std::int32_t Initialize() { return 1; }
PARTIAL_ENTRY(GetErrorDescription)
#else
PARTIAL_ENTRY(Initialize)
#endif
PARTIAL_ENTRY(Finalize)
PARTIAL_ENTRY(ReleaseData)
PARTIAL_ENTRY(GetInitialData)
PARTIAL_ENTRY(CheckParams)
PARTIAL_ENTRY(InternalConnect)
PARTIAL_ENTRY(ListAvailableInstruments_Instrument9)
PARTIAL_ENTRY(ListCurrencies)
PARTIAL_ENTRY(ListAllProfiles)
PARTIAL_ENTRY(ListDefaultConversionRates)
PARTIAL_ENTRY(ListDefaultMRPs)
PARTIAL_ENTRY(ListAccountDetails3_AccountDetails3)
PARTIAL_ENTRY(ObtainProfile)
PARTIAL_ENTRY(ListOrders_Order7)
PARTIAL_ENTRY(StartQuotes)
PARTIAL_ENTRY(ModifyForwardInstrumentPortfolio)
PARTIAL_ENTRY(StartNotifications)
PARTIAL_ENTRY(ListQuoteHistory3)
PARTIAL_ENTRY(IssueOrder_Order7)
PARTIAL_ENTRY(ModifyOrder3)
PARTIAL_ENTRY(CancelOrder2)
PARTIAL_ENTRY(ClosePositionAtMarket)
PARTIAL_ENTRY(IssueRfq3)
PARTIAL_ENTRY(CancelRfq)
PARTIAL_ENTRY(ConfirmRfq)
PARTIAL_ENTRY(ObtainServerTime)
#else
PARTIAL_EXPORT bool ZdAPI_Initialize(void*) { return true; }
PARTIAL_EXPORT void ZdAPI_Finalize() {}
#endif
