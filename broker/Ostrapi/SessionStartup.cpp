// The dealing session's start-up on the worker: initial data, version check,
// login, reference data, accounts and orders into the data layer, the gates
// between them, and the result sets the host queries read.
#include <algorithm>

#include "broker/Ostrapi/KolapiCaller.h"
#include "broker/Ostrapi/OstrapiLog.h"
#include "broker/Ostrapi/PortfolioManager.h"
#include "broker/Ostrapi/SessionSupport.h"
#include "broker/Ostrapi/Worker.h"
#include "broker/Ostrapi/ZdApiProxy.h"
#include "broker/Zd/views/ViewRecords.h"

namespace ostrapi {

using namespace session;

std::u16string TOstrapiBaseWorkingThread::InstrumentName(std::int32_t id) const
{
    TZdAPIProxy* zd = FContext.Zd;
    if (zd == nullptr || zd->ZdAPI_PD_InstrumentById == nullptr)
        return {};
    const zd::ZdEInstrumentRecord* r = zd->ZdAPI_PD_InstrumentById(id);
    return r ? r->DisplaySymbol.Str() : std::u16string();
}

std::int32_t TOstrapiBaseWorkingThread::PriceMultiplier(std::int32_t id) const
{
    TZdAPIProxy* zd = FContext.Zd;
    if (zd == nullptr || zd->ZdAPI_PD_InstrumentById == nullptr)
        return 1;
    const zd::ZdEInstrumentRecord* r = zd->ZdAPI_PD_InstrumentById(id);
    return r ? static_cast<std::int32_t>(r->InstrumentValue5) : 1;
}

void TOstrapiBaseWorkingThread::WmKolapiGetInitialData(TKolapiResultHeader* h)
{
    HandleResult(h, "WmGetInitialData", "GetInitialData", 26, [&](const TKolapiResultHeader& r) {
        const auto* rec = static_cast<const std::uint8_t*>(r.Data);
        FFrontEndUrl = WideText(reinterpret_cast<const char16_t*>(rec + 4611), 256);
        FServerSignature = WideText(reinterpret_cast<const char16_t*>(rec + 6147), 256);
        LogCall("KolapiCheckParams", FContext.Kolapi->CheckParams(wmCheckParams, FWindow, 0, rec));
    });
}

void TOstrapiBaseWorkingThread::WmKolapiCheckParams(TKolapiResultHeader* h)
{
    HandleResult(h, "WmCheckParams", "CheckParams", 142, [&](const TKolapiResultHeader& r) {
        const auto* v = static_cast<const std::int32_t*>(r.Data);
        static const char* const kNames[] = {"InternalProcessVcsParams Result = vartIncorrectParams; ErrorCode = ",
                                             "InternalProcessVcsParams Result = vartUnsupportedVendor; ErrorCode = ",
                                             "InternalProcessVcsParams Result = vartUnsupportedVersion; ErrorCode = ",
                                             "InternalProcessVcsParams Result = vartNeedMandatory; ErrorCode = ",
                                             "CheckParamsResult Result = vartUpdateAvailable; ErrorCode = ",
                                             "CheckParamsResult Result = vartNoUpdate; ErrorCode = "};
        if (v[0] >= 0 && v[0] <= 5)
            Log(kNames[v[0]] + std::to_string(v[1]));
        if (v[0] == 4 || v[0] == 5) {
            LogCall("KolapiInternalConnect",
                    FContext.Kolapi->InternalConnect(wmInternalConnect, FWindow, 0, FFrontEndUrl.c_str(), u"OSTRAPI",
                                                     u"en_us", FOwnVersion.c_str(), u"", FLogin.c_str(),
                                                     FPassword.c_str(), false, true));
        } else {
            const std::string text = "Application version is not supported by system. Please contact support.";
            DoError(2, 1001, &text);
        }
    });
}

void TOstrapiBaseWorkingThread::WmKolapiInternalConnect(TKolapiResultHeader* h)
{
    DebugOutput("WmKolapiInternalConnect");
    std::string text;
    bool proceed = false;
    if (h == nullptr) {
        Log("InternalConnect returned NULL");
        return;
    }
    if (h->Kind != 0) {
        if (h->Kind == 2 && h->Detail == -38) {
            text = "Login expired";
        } else {
            text = FormatText("WmInternalConnect error. %s", TKolapiCaller::DescribeError(h->Kind, h->Detail));
            DoError(h->Kind, h->Detail);
        }
    } else if (h->RecordType != 27) {
        text = Format("InternalConnect FATAL error. Invalid DataType: %d", h->RecordType);
    } else {
        if (h->Data == nullptr)
            Log("InternalConnect returned NULL");
        else
            std::memcpy(&FUserId, h->Data, sizeof FUserId);
        FServerSignatureCopy = FServerSignature;
        proceed = true;
    }
    Log(text);
    ReleaseHeader(h);
    if (!proceed)
        return;
    Log("Server signature: " + Narrow(FServerSignatureCopy));
    std::int32_t callId = 0;
    LogCall("Loading instrument list",
            FContext.Kolapi->ListAvailableInstruments_Instrument9(wmInstrumentList, FWindow, 0, &callId));
    LogCall("List currencies", FContext.Kolapi->ListCurrencies(wmCurrencies, FWindow, 0, &callId));
}

void TOstrapiBaseWorkingThread::WmInstrumentListFinished(TKolapiResultHeader* h)
{
    HandleResult(
        h, "WmInstrumentListFinished", "WmInstrumentListFinished", -243,
        [&](const TKolapiResultHeader& r) {
            const auto* list = static_cast<const kolapi::TFlatList*>(r.Data);
            const std::int32_t n = CountOf(list);
            const auto* items = Items<kolapi::TFlatInstrument9>(list);
            Log("List instruments is completed:");
            for (std::int32_t i = 0; i < n; ++i)
                Log("InstrumentId=" + std::to_string(items[i].F1) + ": Symbol=" + Wide(items[i].F2, 256));
            std::vector<std::int32_t> inPortfolio, outside;
            if (n > 0) {
                THeapArray<zd::ZdIInstrument> converted(static_cast<std::size_t>(n));
                for (std::int32_t i = 0; i < n; ++i) {
                    KolapiInstrumentToZd(items[i], converted.Data[i]);
                    (converted.Data[i].PortfolioStatus != 0 ? inPortfolio : outside).push_back(+items[i].F1);
                }
                if (TZdAPIProxy* zd = FContext.Zd)
                    zd->ZdAPI_PD_FillInstruments(converted.Data, n);
            }
            if (inPortfolio.empty()) {
                Log("Subscribed instruments list is empty");
            } else {
                std::string ids;
                for (std::int32_t id : inPortfolio)
                    ids += std::to_string(id) + "  ";
                Log("Subscribed instruments list:");
                Log(ids);
            }
            if (TPortfolioManager* pm = FContext.Portfolio) {
                pm->SetSubscribed(inPortfolio);
                pm->SetUnsubscribed(outside);
                pm->SetActive(true);
            }
        },
        [&](bool answered) {
            if (!answered)
                return;
            FInstrumentsLoaded = true;
            ReferenceDataGate();
        });
}

void TOstrapiBaseWorkingThread::WmCurrenciesFinished(TKolapiResultHeader* h)
{
    HandleResult(
        h, "WmCurrenciesFinished", "WmCurrenciesFinished", -107,
        [&](const TKolapiResultHeader& r) {
            const auto* list = static_cast<const kolapi::TFlatList*>(r.Data);
            const std::int32_t n = CountOf(list);
            const auto* items = Items<kolapi::TFlatCurrency>(list);
            Log("List currencies is completed:");
            if (n <= 0)
                return;
            THeapArray<zd::ZdICurrency> converted(static_cast<std::size_t>(n));
            for (std::int32_t i = 0; i < n; ++i) {
                Log("instrument_id=" + std::to_string(items[i].F1) + ": symbol=" + Wide(items[i].F2, 8));
                KolapiCurrencyToZd(items[i], converted.Data[i]);
            }
            if (TZdAPIProxy* zd = FContext.Zd)
                zd->ZdAPI_PD_FillCurrencies(converted.Data, n);
        },
        [&](bool answered) {
            if (!answered)
                return;
            FCurrenciesLoaded = true;
            ReferenceDataGate();
        });
}

void TOstrapiBaseWorkingThread::ReferenceDataGate()
{
    if (!FInstrumentsLoaded || !FCurrenciesLoaded || FReferenceRequested)
        return;
    FReferenceRequested = true;
    std::int32_t callId = 0;
    LogCall("Load system-wide conversion rates",
            FContext.Kolapi->ListDefaultConversionRates(wmConversionRates, FWindow, 0, &callId));
    LogCall("Listing default MRPs", FContext.Kolapi->ListDefaultMRPs(wmDefaultMRPs, FWindow, 0, &callId));
    LogCall("Listing account details",
            FContext.Kolapi->ListAccountDetails3_AccountDetails3(wmAccounts, FWindow, 0, FUserId, &callId));
    LogCall("List profiles", FContext.Kolapi->ListAllProfiles(wmProfiles, FWindow, 0, &callId));
}

void TOstrapiBaseWorkingThread::WmListProfilesFinished(TKolapiResultHeader* h)
{
    HandleResult(
        h, "WmListProfilesFinished", "WmListProfilesFinished", -161,
        [&](const TKolapiResultHeader& r) {
            const auto* list = static_cast<const kolapi::TFlatList*>(r.Data);
            const std::int32_t n = CountOf(list);
            const auto* items = Items<kolapi::TFlatProfile>(list);
            Log("WmListProfilesFinished is completed:");
            if (n <= 0)
                return;
            std::int32_t properties = 0;
            for (std::int32_t i = 0; i < n; ++i)
                properties += CountOf(items[i].F8);
            THeapArray<zd::ZdIProfileRecord> profiles(static_cast<std::size_t>(n));
            THeapArray<zd::ZdEProfilePropertyRecord> props(static_cast<std::size_t>(properties));
            std::int32_t k = 0;
            for (std::int32_t i = 0; i < n; ++i) {
                const kolapi::TFlatProfile& p = items[i];
                Log(Joined({{"ProfileId=", std::to_string(p.F1)},
                            {"Version=", std::to_string(p.F2)},
                            {"Name=", Wide(p.F3, 256)},
                            {"TypeId=", std::to_string(p.F4)}}));
                KolapiProfileToZd(p, profiles.Data[i]);
                const auto* pp = Items<kolapi::TFlatAccountProp2>(p.F8);
                for (std::int32_t j = 0; j < CountOf(p.F8); ++j)
                    KolapiProfilePropertyToZd(pp[j], p.F1, props.Data[k++]);
            }
            if (TZdAPIProxy* zd = FContext.Zd)
                zd->ZdAPI_PD_FillProfilesAndProperties(profiles.Data, props.Data, n, properties);
        },
        [&](bool answered) {
            if (!answered)
                return;
            FProfilesLoaded = true;
            ResultSetGate();
        });
}

void TOstrapiBaseWorkingThread::WmListDefaultConversionRatesFinished(TKolapiResultHeader* h)
{
    HandleResult(
        h, "WmListDefaultConversionRatesFinished", "WmListDefaultConversionRatesFinished", -108,
        [&](const TKolapiResultHeader& r) {
            const auto* list = static_cast<const kolapi::TFlatList*>(r.Data);
            const std::int32_t n = CountOf(list);
            const auto* items = Items<kolapi::TFlatConversionRate>(list);
            Log("ListDefaultConversionRates is completed:");
            if (n <= 0)
                return;
            THeapArray<zd::ZdIConversionRate> rates(static_cast<std::size_t>(n));
            for (std::int32_t i = 0; i < n; ++i) {
                Log(Joined({{"SourceCurrencyId=", std::to_string(items[i].F1)},
                            {"TargetCurrencyId=", std::to_string(items[i].F2)},
                            {"Rate=", Num(items[i].F3)}}));
                static_assert(sizeof(zd::ZdIConversionRate) == sizeof(kolapi::TFlatConversionRate));
                std::memcpy(&rates.Data[i], &items[i], sizeof(zd::ZdIConversionRate));
            }
            if (TZdAPIProxy* zd = FContext.Zd)
                zd->ZdAPI_PD_FillConversionRates(rates.Data, n);
        },
        [&](bool answered) {
            if (!answered)
                return;
            FRatesLoaded = true;
            ResultSetGate();
        });
}

void TOstrapiBaseWorkingThread::WmListDefaultMRPsFinished(TKolapiResultHeader* h)
{
    HandleResult(
        h, "WmListDefaultMRPsFinished", "WmListDefaultMRPsFinished", -109,
        [&](const TKolapiResultHeader& r) {
            const auto* list = static_cast<const kolapi::TFlatList*>(r.Data);
            const auto* items = Items<kolapi::TFlatMrp>(list);
            Log("ListDefaultMRPs is completed:");
            for (std::int32_t i = 0; i < CountOf(list); ++i)
                Log(Joined({{"InstrumentId=", std::to_string(items[i].F1)}, {"Mrp=", Num(items[i].F2)}}));
        },
        [&](bool answered) {
            if (!answered)
                return;
            FMRPsLoaded = true;
            ResultSetGate();
        });
}

void TOstrapiBaseWorkingThread::LoadAccount(const kolapi::TFlatAccountDetails3& d)
{
    TZdAPIProxy* zd = FContext.Zd;
    if (zd == nullptr)
        return;
    zd::ZdIUserAccountRecord account{};
    KolapiAccountToZd(d.F1, account);
    zd->ZdAPI_PD_FillAccounts(&account, 1);

    if (d.F2 == nullptr) {
        Log("WM_OSTRAPI_INTERNAL_LISTACCOUNTDETAILSBYUSERID -ParserAndUpdateProperties- returned NULL");
    } else if (CountOf(d.F2) > 0) {
        const auto* items = Items<kolapi::TFlatAccountProp2>(d.F2);
        THeapArray<zd::ZdIAccountPropertyRecord> props(static_cast<std::size_t>(CountOf(d.F2)));
        for (std::int32_t i = 0; i < CountOf(d.F2); ++i)
            KolapiAccountPropertyToZd(items[i], props.Data[i]);
        zd->ZdAPI_PD_UpdateAccountProperties(d.F1.F1, props.Data, CountOf(d.F2));
    }

    if (d.F3 == nullptr) {
        Log("WM_OSTRAPI_INTERNAL_LISTACCOUNTDETAILSBYUSERID - ParserPosition returned NULL");
    } else {
        Log("Traffic WM_OSTRAPI_INTERNAL_LISTACCOUNTDETAILSBYUSERID - position parsing started");
        const auto* items = Items<kolapi::TFlatPosition4>(d.F3);
        for (std::int32_t i = 0; i < CountOf(d.F3); ++i) {
            zd::ZdIPositionRecord p{};
            KolapiPosition4ToZd(
                items[i], FContext.PositionKeys, [this](std::int32_t id) { return InstrumentName(id); }, p);
            zd->ZdAPI_PD_UpdatePosition(&p);
        }
    }

    if (d.F4 == nullptr) {
        Log("WM_OSTRAPI_INTERNAL_LISTACCOUNTDETAILSBYUSERID -ParserTicket- returned NULL");
    } else {
        const auto* items = Items<kolapi::TFlatTicket>(d.F4);
        for (std::int32_t i = 0; i < CountOf(d.F4); ++i) {
            const zd::ZdEInstrumentRecord* ins = zd->ZdAPI_PD_InstrumentById(items[i].F3);
            if (ins == nullptr || (ins->InstrumentType != 2 && ins->InstrumentType != 3))
                continue;
            const std::u16string name = ins->DisplaySymbol.Str();
            zd::ZdITicketRecord t{};
            KolapiTicketToZd(items[i], name, t);
            zd->ZdAPI_PD_UpdateTicket(&t);
        }
    }

    if (d.F5.F3 == nullptr) {
        Log("WM_OSTRAPI_INTERNAL_LISTACCOUNTDETAILSBYUSERID -ParserProfiles- returned NULL");
    } else if (CountOf(d.F5.F3) > 0) {
        zd::ZdIProfileListRecord profiles{};
        KolapiAccountProfileToZd(d.F5, profiles);
        const TFreeOnExit ids{profiles.ProfileIds};
        zd->ZdAPI_PD_FillAccountsProfiles(&profiles, 1);
    }
}

void TOstrapiBaseWorkingThread::WmListAccountsFinished(TKolapiResultHeader* h)
{
    HandleResult(
        h, "WmListAccountsFinished", "WmListAccountsFinished", -167,
        [&](const TKolapiResultHeader& r) {
            const auto* list = static_cast<const kolapi::TFlatList*>(r.Data);
            const auto* items = Items<kolapi::TFlatAccountDetails3>(list);
            Log("ListAccountDetails is completed:");
            FAccountCount = CountOf(list);
            for (std::int32_t i = 0; i < FAccountCount; ++i) {
                const kolapi::TFlatAccount2& a = items[i].F1;
                static const std::int32_t kStatuses[] = {1, 2, 10, 14, 17};
                static const std::int32_t kKinds[] = {3};
                std::int32_t callId = 0;
                LogCall("List orders", FContext.Kolapi->ListOrders_Order7(wmOrders, FWindow, 0, a.F1, 0, 0, kStatuses,
                                                                          5, kKinds, 1, 0, 0, 0, 0, &callId));
                Log(Joined({{"Account/ID:: ID=", std::to_string(a.F1)},
                            {"Owner=", std::to_string(a.F2)},
                            {"Trader=", std::to_string(a.F3)},
                            {"BaseInstrument=", std::to_string(a.F6)}}));
                const auto* positions = Items<kolapi::TFlatPosition4>(items[i].F3);
                for (std::int32_t j = 0; j < CountOf(items[i].F3); ++j)
                    Log(Joined({{"Positions/ID/Amount:: ID=", std::to_string(positions[j].F1)},
                                {"Account=", std::to_string(positions[j].F2)},
                                {"Instrument=", std::to_string(positions[j].F5)},
                                {"FirstCurrency=", Num(positions[j].F7)},
                                {"SecondCurrency=", Num(positions[j].F8)},
                                {"MarginReq=", Num(positions[j].F9)}}));
            }
            for (std::int32_t i = 0; i < FAccountCount; ++i)
                LoadAccount(items[i]);
        },
        [&](bool answered) {
            if (!answered)
                return;
            FAccountsLoaded = true;
            // A user without accounts has no order list to wait for.
            if (FAccountCount == 0)
                FOrdersLoaded = true;
            ResultSetGate();
        });
}

void TOstrapiBaseWorkingThread::WmListOrdersFinished(TKolapiResultHeader* h)
{
    HandleResult(
        h, "WmListOrdersFinished", "WmListOrdersFinished", -239,
        [&](const TKolapiResultHeader& r) {
            const auto* list = static_cast<const kolapi::TFlatList*>(r.Data);
            const std::int32_t n = CountOf(list);
            const auto* items = Items<kolapi::TFlatOrder7>(list);
            Log("WmListOrdersFinished is completed:");
            if (n <= 0)
                return;
            THeapArray<zd::ZdIOrder> orders(static_cast<std::size_t>(n));
            for (std::int32_t i = 0; i < n; ++i) {
                const kolapi::TFlatOrder7& o = items[i];
                Log(Joined({{"AccountId=", std::to_string(o.F4)},
                            {"OrderId=", std::to_string(o.F3)},
                            {"SymbolID=", std::to_string(o.F8)},
                            {"Operation=", std::to_string(o.F2)},
                            {"RqLotsQty=", std::to_string(o.F10)},
                            {"LotSize=", std::to_string(o.F12)},
                            {"StopPrice=", Num(o.F13)},
                            {"LimitPrice=", Num(o.F14)},
                            {"OrderType=", std::to_string(o.F6)},
                            {"IssueDate=", Num(UnixMsToDateTime(o.F16))},
                            {"Status=", std::to_string(o.F5)}}));
                KolapiOrder7ToZdIOrder(o, orders.Data[i]);
            }
            if (TZdAPIProxy* zd = FContext.Zd)
                zd->ZdAPI_PD_FillOrders(orders.Data, n);
        },
        [&](bool answered) {
            if (!answered)
                return;
            ++FOrderListsReceived;
            if (FAccountCount > 0 && FOrderListsReceived == FAccountCount)
                FOrdersLoaded = true;
            ResultSetGate();
        });
}

void TOstrapiBaseWorkingThread::ResultSetGate()
{
    if (!FRatesLoaded || !FMRPsLoaded || !FAccountsLoaded || !FProfilesLoaded || !FOrdersLoaded || FSetsBuilt)
        return;
    FSetsBuilt = true;
    TZdAPIProxy* zd = FContext.Zd;
    if (zd == nullptr)
        return;
    zd->ZdAPI_PD_RecalculateAll();
    {
        wyv::LockGuard g(FSetsLock);
        BuildSessionSets(*zd);
    }
    BuildInstrumentSet(1, 1, 1);
}

void TOstrapiBaseWorkingThread::BuildSessionSets(TZdAPIProxy& zd)
{
    for (std::int32_t* set : {&FUserSet, &FOrderSet, &FPositionSet})
        if (*set != -1) {
            zd.ZdAPI_FR_COMMON_DestroyFR(*set);
            *set = -1;
        }
    if (FUserIdCell == nullptr) {
        FUserIdCell = static_cast<std::int32_t*>(std::calloc(1, sizeof(std::int32_t)));
        if (FUserIdCell == nullptr)
            throw std::bad_alloc();
    }
    *FUserIdCell = FUserId;
    zd::TUserFRRules user{};
    user.UserIds = FUserIdCell;
    user.UserCount = 1;
    const zd::TNotifyParams userNotify{FWindow, wmUserFRFirst, wmUserFR};
    FUserSet = zd.ZdAPI_FR_UserFR_Create(&userNotify, &user);

    zd::TOrderFRRules order{};
    order.OrderId = -1;
    for (int i = 1; i <= 5; ++i)
        order.Types[i] = {1, 1};
    order.Types[9] = {1, 1};
    order.IncludeBuy = order.IncludeOthers = 1;
    order.UserId = FUserId;
    order.InstrumentId = -1;
    const zd::TNotifyParams orderNotify{FWindow, wmOrderFRFirst, wmOrderFR};
    FOrderSet = zd.ZdAPI_FR_ORDERFR_Create(&orderNotify, &order);

    zd::TCompositeFRRules position{};
    position.PositionId = -1;
    position.TicketId = -1;
    position.IncludeCash = 0;
    position.IncludeOtherPositions = 1;
    position.UserId = FUserId;
    position.IncludeSwap = position.IncludeOtherTickets = 1;
    position.OrderId = -1;
    const zd::TNotifyParams positionNotify{FWindow, wmPositionFRFirst, wmPositionFR};
    FPositionSet = zd.ZdAPI_FR_CompositePositionTicketFR_Create(&positionNotify, &position);
}

void TOstrapiBaseWorkingThread::ApplyInstrumentFRRules(std::uint8_t a, std::uint8_t b, std::uint8_t c)
{
    RunOnWorker([&] { BuildInstrumentSet(a, b, c); });
}

void TOstrapiBaseWorkingThread::BuildInstrumentSet(std::uint8_t a, std::uint8_t b, std::uint8_t c)
{
    TZdAPIProxy* zd = FContext.Zd;
    if (zd == nullptr)
        return;
    zd::TInstrumentFRRules rules{};
    rules.InstrumentId = -1;
    rules.IncludeType1 = a;
    rules.IncludeType2 = b;
    rules.IncludeType3 = c;
    rules.IncludeInPortfolio = rules.IncludeOutOfPortfolio = 1;
    const zd::TNotifyParams notify{Window(), wmInstrumentFRFirst, wmInstrumentFR};
    wyv::LockGuard g(FSetsLock);
    if (FInstrumentSet == -1)
        FInstrumentSet = zd->ZdAPI_FR_InstrumentFR_Create(&notify, &rules, 0);
    else
        zd->ZdAPI_FR_InstrumentFR_SetRules(FInstrumentSet, &rules);
}

void TOstrapiBaseWorkingThread::DestroyResultSets()
{
    TZdAPIProxy* zd = FContext.Zd;
    wyv::LockGuard g(FSetsLock);
    for (std::int32_t* set : {&FUserSet, &FOrderSet, &FPositionSet, &FInstrumentSet})
        if (*set != -1) {
            if (zd != nullptr)
                zd->ZdAPI_FR_COMMON_DestroyFR(*set);
            *set = -1;
        }
}

void TOstrapiBaseWorkingThread::WmFRNotification(std::int32_t handle, winmsg::UINT msg, const char* name)
{
    DebugOutput(name);
    std::int32_t own = -1;
    bool* ready = nullptr;
    const char* completed = nullptr;
    switch (msg) {
        case wmUserFR:
            DoNotify(5, 1, nullptr);
            own = UserSet(), ready = &FUserSetReady, completed = "UserFR is completed.";
            break;
        case wmOrderFR:
            DoNotify(6, 1, nullptr);
            own = OrderSet(), ready = &FOrderSetReady, completed = "OrderFR is completed.";
            break;
        case wmPositionFR:
            DoNotify(7, 1, nullptr);
            own = PositionSet(), ready = &FPositionSetReady, completed = "PositionFR is completed.";
            break;
        default: own = InstrumentSet(), ready = &FInstrumentSetReady, completed = "InstrumentFR is completed."; break;
    }
    if (*ready)
        return;
    if (handle == own && own != -1) {
        Log(completed);
        *ready = true;
        StreamGate();
    } else {
        Log(std::string(name) + " returned NULL");
    }
}

void TOstrapiBaseWorkingThread::StreamGate()
{
    if (!FUserSetReady || !FOrderSetReady || !FPositionSetReady || !FInstrumentSetReady || FStreamsStarted)
        return;
    FStreamsStarted = true;
    LogCall("Start notifications", FContext.Kolapi->StartNotifications(wmGeneralNotification, FWindow, 0));
    LogCall("Start quotes", FContext.Kolapi->StartQuotes(wmQuotes, FWindow, 0, 1000));
    DoSystemData(3);
}

} // namespace ostrapi
