// Users and accounts, how accounts tie to their trader, owner, notional
// account and group, online status, margin levels and colours, account
// properties and profiles.
#include <cstdlib>
#include <vector>

#include "broker/Zd/common/Log.h"
#include "broker/Zd/processing/StoreInternal.h"
#include "broker/Zd/common/Text.h"

namespace zd {

namespace {

constexpr std::uint32_t kLevelColours[5] = {kWindowColour, 0x00A0FFFF, 0x0000FFFF, 0x00C0C0FF, 0x008080FF};

// User ids in the order they were first marked, with whether each is new.
struct TMarkedUsers {
    std::vector<std::pair<std::int32_t, bool>> Ids;
    void Mark(std::int32_t id, bool isNew = false)
    {
        for (auto& [known, fresh] : Ids) {
            if (known == id) {
                fresh = fresh || isNew;
                return;
            }
        }
        Ids.emplace_back(id, isNew);
    }
};

} // namespace

// ----------------------------------------------------------- conversions

std::u16string TProcessingData::LoginOf(std::int32_t userId) const
{
    const ZdEUserRecord* user = GetUser(userId);
    return user != nullptr ? user->Login.Str() : std::u16string();
}

std::u16string TProcessingData::LoginOrNotionalName(std::int32_t id) const
{
    if (const ZdEUserRecord* user = GetUser(id))
        return user->Login.Str();
    if (const ZdENARecord* na = GetNA(id))
        return na->NAName.Str();
    return std::u16string();
}

void TProcessingData::MakeUserRecord(const ZdIUserAccountRecord& s, ZdEUserRecord& u) const
{
    u.UserId = s.UserId;
    u.Online = s.Online;
    u.UserType = FieldCodeFromLetter(s.UserType.Str());
    TUserStorage::SetGroups(&u, s.GroupIds, s.GroupCount);
    u.Login.Assign(s.UserLogin.Str());
    u.FullName.Assign(s.FullName.Str());
    u.Colour = s.TraderId != s.OwnerId && s.TraderId == s.UserId ? kTraderColour : kWindowColour;
    u.UserFlagA = s.UserFlagA;
    u.UserFlagB = s.UserFlagB;
    u.UserFlagC = s.UserFlagC;
}

void TProcessingData::MakeAccountRecord(const ZdIUserAccountRecord& s, ZdEDealerAccountRecord& a) const
{
    UpdateAccountRecord(s, a);
    a.CreditLine = 0; // a new account takes its credit line only as a notional account's
    if (s.TraderId != s.OwnerId) {
        if (s.TraderId == s.UserId) {
            a.TraderName.Assign(s.UserLogin.Str());
            a.OwnerName.Assign(s.OtherLogin.Str());
        } else {
            a.OwnerName.Assign(s.UserLogin.Str());
            a.TraderName.Assign(s.OtherLogin.Str());
        }
        if (s.AccountType.Str() == u"N") {
            a.Kind = 3;
            a.NotionalOwnerId = s.OwnerId;
            a.NotionalOwnerName.Assign(s.OtherLogin.Str());
            a.CreditLine = s.CreditLine;
        } else {
            a.Kind = GetNA(s.OwnerId) != nullptr ? 2 : 1;
        }
    } else {
        a.Kind = 0;
    }
    a.Property398 = 1;
    a.AccountFlag = s.AccountFlag;
}

void TProcessingData::UpdateAccountRecord(const ZdIUserAccountRecord& s, ZdEDealerAccountRecord& a) const
{
    a.AccountId = s.AccId;
    a.OwnerId = s.OwnerId;
    a.TraderId = s.TraderId;
    a.Property1 = s.Property1;
    a.CurrencyId = s.CurrencyId;
    a.CreditLine = s.CreditLine;
}

// ---------------------------------------------------------------- links

void TProcessingData::LinkAccountToUser(std::int32_t userId, ZdEDealerAccountRecord* account)
{
    FUserStorage.LinkAccount(GetUser(userId), account);
}

void TProcessingData::UnlinkAccountFromOwner(std::int32_t ownerId, std::int32_t accountId)
{
    FUserStorage.UnlinkAccount(GetUser(ownerId), accountId);
    FNAStorage.UnlinkAccount(GetNA(ownerId), accountId);
}

void TProcessingData::LinkAccount(ZdEDealerAccountRecord* a)
{
    if (a == nullptr)
        return;
    auto markTrader = [&](ZdEUserRecord* trader) {
        if (trader == nullptr)
            return;
        a->TraderName.Assign(trader->Login.Str());
        FUserStorage.LinkAccount(trader, a);
        trader->TradesForOthers = 1;
        trader->Colour = kTraderColour;
    };
    if (a->TraderId != a->OwnerId) {
        ZdENARecord* traderNA = GetNA(a->TraderId);
        ZdENARecord* ownerNA = GetNA(a->OwnerId);
        if (traderNA == nullptr && ownerNA == nullptr) {
            a->Kind = 1;
            if (ZdEUserRecord* owner = GetUser(a->OwnerId)) {
                a->OwnerName.Assign(owner->Login.Str());
                FUserStorage.LinkAccount(owner, a);
            }
            markTrader(GetUser(a->TraderId));
        } else if (traderNA != nullptr) {
            a->Kind = 2;
            a->TraderName.Assign(traderNA->NAName.Str());
            FNAStorage.LinkAccount(traderNA, a);
            if (ZdEUserRecord* owner = GetUser(a->OwnerId)) {
                a->OwnerName.Assign(owner->Login.Str());
                FUserStorage.LinkAccount(owner, a);
            }
        } else {
            a->Kind = 3;
            a->OwnerName.Assign(ownerNA->NAName.Str());
            markTrader(GetUser(a->TraderId));
        }
    } else {
        a->Kind = 0;
        if (ZdEUserRecord* user = GetUser(a->OwnerId)) {
            a->OwnerName.Assign(user->Login.Str());
            a->TraderName.Assign(user->Login.Str());
            FUserStorage.LinkAccount(user, a);
        }
    }
    if (a->GroupId != 0)
        FGroupsStorage.LinkAccount(GetGroup(a->GroupId), a);
}

void TProcessingData::UnlinkAccount(std::int32_t accountId)
{
    ZdEDealerAccountRecord* a = GetAccount(accountId);
    if (a == nullptr)
        return;
    UnlinkAccountFromOwner(a->TraderId, accountId);
    UnlinkAccountFromOwner(a->OwnerId, accountId);
    if (a->OffsetFlag != 0)
        FAccountReference.Remove(accountId);
    a->TraderName.Clear();
}

// ---------------------------------------------------------------- fills

void TProcessingData::FillAccounts(const ZdIUserAccountRecord* records, std::int32_t count)
{
    WithoutChangeEvents(FAccountStorage, [&] {
        WithoutChangeEvents(FUserStorage, [&] {
            for (std::int32_t i = 0; records != nullptr && i < count; ++i) {
                const ZdIUserAccountRecord& r = records[i];
                if (ZdEDealerAccountRecord* account = GetAccount(r.AccId)) {
                    UnlinkAccount(r.AccId);
                    UpdateAccountRecord(r, *account);
                } else {
                    ZdEDealerAccountRecord fresh{};
                    MakeAccountRecord(r, fresh);
                    FAccountStorage.Add(fresh);
                }
                if (GetUser(r.UserId) == nullptr) {
                    ZdEUserRecord fresh{};
                    MakeUserRecord(r, fresh);
                    FUserStorage.Add(fresh);
                    if (fresh.Online != 0)
                        ++FOnlineUsersCount;
                }
            }
        });
    });
    Notify(nlUsers, 0, ckReloaded);
    FAccountsLoaded = true;
    RebuildReferences();
}

void TProcessingData::UpdateUser(const ZdIUserAccountRecord* records, std::int32_t count)
{
    if (records == nullptr || count <= 0)
        return;
    FUserStorage.BeginUpdate();
    FAccountStorage.BeginUpdate();
    TMarkedUsers marked;
    std::vector<std::int32_t> needMembership;
    for (std::int32_t i = 0; i < count; ++i) {
        const ZdIUserAccountRecord& r = records[i];
        ZdEDealerAccountRecord* account = GetAccount(r.AccId);
        if (account == nullptr) {
            ZdEDealerAccountRecord fresh{};
            MakeAccountRecord(r, fresh);
            account = FAccountStorage.Add(fresh);
            FNAStorage.LinkAccount(GetNA(account->TraderId), account);
            if (FAccountProfilesStorage.Find(account->AccountId) == nullptr)
                needMembership.push_back(std::int32_t{account->AccountId});
        } else if (account->TraderId == r.TraderId) {
            UpdateAccountRecord(r, *account);
            marked.Mark(account->TraderId);
            marked.Mark(account->OwnerId);
        } else {
            FUserStorage.UnlinkAccount(GetUser(account->TraderId), account->AccountId);
            marked.Mark(account->TraderId);
            FNAStorage.UnlinkAccount(GetNA(account->TraderId), account->AccountId);
            UpdateAccountRecord(r, *account);
            FNAStorage.LinkAccount(GetNA(account->TraderId), account);
            LinkAccountToUser(account->TraderId, account);
            marked.Mark(account->TraderId);
        }
        if (ZdEUserRecord* user = GetUser(r.UserId)) {
            if (user->Online != 0 && r.Online == 0)
                --FOnlineUsersCount;
            if (user->Online == 0 && r.Online != 0)
                ++FOnlineUsersCount;
            MakeUserRecord(r, *user);
        } else {
            ZdEUserRecord fresh{};
            MakeUserRecord(r, fresh);
            FUserStorage.Add(fresh);
            if (fresh.Online != 0)
                ++FOnlineUsersCount;
            marked.Mark(r.UserId, true);
        }
    }
    if (!needMembership.empty()) {
        std::vector<std::int32_t> common;
        common.reserve(static_cast<std::size_t>(FProfileReference.Count()));
        for (std::int32_t i = 0; i < FProfileReference.Count(); ++i)
            common.push_back(std::int32_t{FProfileReference.Entry(i).Id});
        for (std::int32_t accountId : needMembership) {
            FAccountProfilesStorage.SetProfiles(accountId, common.data(), static_cast<std::int32_t>(common.size()));
        }
    }
    for (std::int32_t i = 0; i < count; ++i) {
        ZdEDealerAccountRecord* account = GetAccount(records[i].AccId);
        if (account == nullptr)
            continue;
        LinkAccountToUser(account->OwnerId, account);
        LinkAccountToUser(account->TraderId, account);
        if (account->TraderId != account->OwnerId) {
            if (ZdEUserRecord* trader = GetUser(account->TraderId))
                trader->Colour = kTraderColour;
        }
        marked.Mark(account->OwnerId);
        marked.Mark(account->TraderId);
    }
    for (auto [id, isNew] : marked.Ids) {
        if (GetUser(id) == nullptr)
            continue;
        RecalculateUser(id, false);
        Notify(nlUsers, id, isNew ? ckAdded : ckChanged);
    }
    FAccountStorage.EndUpdate();
    FUserStorage.EndUpdate();
}

bool TProcessingData::UpdateUserOnLineStatus(std::int32_t userId, bool online)
{
    ZdEUserRecord* user = GetUser(userId);
    if (user == nullptr)
        return false;
    if (user->Online != 0 && !online) {
        --FOnlineUsersCount;
        Notify(nlUsers, userId, ckOffline);
    } else if (user->Online == 0 && online) {
        ++FOnlineUsersCount;
        Notify(nlUsers, userId, ckOnline);
    }
    user->Online = online ? 1 : 0;
    return true;
}

void TProcessingData::UpdateUserData(const ZdIUserDataRecord* r, bool recalculate, bool notify)
{
    if (r == nullptr)
        return;
    ZdEUserRecord* user = GetUser(r->UserId);
    if (user != nullptr && user->UserId != r->UserId) {
        LogMessage(
            Fmt("TProcessingData.UpdateUserData: Wrong PUR.UserId=%d, PUserData^.UserId=%d", user->UserId, r->UserId));
        return;
    }
    bool isNew = user == nullptr;
    ZdEUserRecord fresh{};
    if (isNew) {
        user = &fresh;
        if (r->Online != 0)
            ++FOnlineUsersCount;
    } else {
        if (user->Online != 0 && r->Online == 0)
            --FOnlineUsersCount;
        if (user->Online == 0 && r->Online != 0)
            ++FOnlineUsersCount;
    }
    user->UserId = r->UserId;
    user->Online = r->Online;
    user->UserType = FieldCodeFromLetter(r->UserType.Str());
    TUserStorage::SetGroups(user, r->GroupIds, r->GroupCount);
    user->UserFlagA = r->UserFlagA;
    user->UserFlagB = r->UserFlagB;
    user->UserFlagC = r->UserFlagC;
    user->Login.Assign(r->Login.Str());
    user->FullName.Assign(r->FullName.Str());
    if (isNew)
        user = FUserStorage.Add(fresh);
    FUserStorage.ClearAccounts(user);
    bool tradesForOthers = false;
    for (std::int32_t i = 0; r->AccountIds != nullptr && i < r->AccountCount; ++i) {
        ZdEDealerAccountRecord* account = GetAccount(r->AccountIds[i]);
        if (account == nullptr)
            continue;
        FUserStorage.LinkAccount(user, account);
        tradesForOthers = tradesForOthers || account->TraderId != account->OwnerId;
    }
    user->Colour = tradesForOthers ? kTraderColour : kWindowColour;
    if (r->Profiles.ProfileIds != nullptr && r->Profiles.Count > 0)
        ApplyUserProfiles(r->Profiles);
    if (isNew && notify)
        Notify(nlUsers, r->UserId, ckAdded);
    if (recalculate) {
        RecalculateUserAndData(r->UserId, false, false);
    } else if (notify) {
        Notify(nlUsers, r->UserId, ckChanged);
    }
}

void TProcessingData::FillUsersData(const ZdIUserDataRecord* records, std::int32_t count)
{
    if (records == nullptr || count < 1)
        return;
    FUserStorage.BeginUpdate();
    for (std::int32_t i = 0; i < count; ++i)
        UpdateUserData(&records[i], false, false);
    FUserStorage.EndUpdate();
    Notify(nlUsers, 0, ckReloaded);
}

void TProcessingData::UpdateAccountData(const ZdIAccountDataRecord* r, bool recalculate)
{
    if (r == nullptr)
        return;
    if (recalculate)
        FUsersToRefresh.Reset();
    ZdEDealerAccountRecord* account = GetAccount(r->AccountId);
    ZdEDealerAccountRecord fresh{};
    if (account != nullptr) {
        UnlinkAccount(r->AccountId);
        if (recalculate)
            AddUsersOfRecord(FUsersToRefresh, account->TraderId, account->OwnerId);
    } else {
        account = &fresh;
    }
    account->AccountId = r->AccountId;
    account->OwnerId = r->OwnerId;
    account->TraderId = r->TraderId;
    account->CurrencyId = r->CurrencyId;
    account->AccountFlag = r->AccountFlag;
    if (account == &fresh)
        account = FAccountStorage.Add(fresh);
    LinkAccount(account);
    if (recalculate)
        RecalculateUsersToRefresh(false, false, false);
}

void TProcessingData::FillAccountsData(const ZdIAccountDataRecord* records, std::int32_t count)
{
    if (records == nullptr || count < 1)
        return;
    for (std::int32_t i = 0; i < count; ++i)
        UpdateAccountData(&records[i], false);
    Notify(nlUsers, 0, ckReloaded);
}

// --------------------------------------------------------------- lookups

std::int32_t TProcessingData::GetFirstAccount(const ZdEUserRecord* user) const
{
    return user != nullptr && user->Accounts != nullptr ? user->Accounts->Id : 0;
}

bool TProcessingData::AccountOfUser(std::int32_t accountId, const ZdEUserRecord* user) const
{
    if (user == nullptr)
        return false;
    for (const TIntRMNode* n = user->Accounts; n != nullptr; n = n->Next) {
        if (n->Id == accountId)
            return true;
    }
    return false;
}

std::int32_t TProcessingData::UserIdByAccountId(std::int32_t accountId) const
{
    const ZdEDealerAccountRecord* a = GetAccount(accountId);
    return a != nullptr ? a->TraderId : 0;
}

std::int32_t TProcessingData::OwnerIdByAccountId(std::int32_t accountId) const
{
    const ZdEDealerAccountRecord* a = GetAccount(accountId);
    return a != nullptr ? a->OwnerId : 0;
}

bool TProcessingData::ContainsTrader(std::int32_t userId) const
{
    LogMessage("TProcessingData.ContainsTrader started");
    if (FAccountStorage.FindFirst([&](const ZdEDealerAccountRecord* a) { return a->TraderId == userId; }) != nullptr) {
        return true;
    }
    LogMessage("TProcessingData.ContainsTrader finished");
    return false;
}

bool TProcessingData::UserInGroups(std::int32_t userId, const std::vector<std::int32_t>& groups) const
{
    const ZdEUserRecord* user = userId >= 1 ? GetUser(userId) : nullptr;
    if (user == nullptr || groups.empty() || user->GroupIds == nullptr)
        return false;
    for (std::int32_t i = 0; i < user->GroupCount; ++i) {
        for (std::int32_t g : groups) {
            if (user->GroupIds[i] == g)
                return true;
        }
    }
    return false;
}

bool TProcessingData::AccountInGroups(std::int32_t accountId, const std::vector<std::int32_t>& groups) const
{
    const ZdEDealerAccountRecord* a = GetAccount(accountId);
    if (a == nullptr)
        return false;
    return UserInGroups(a->TraderId, groups) || UserInGroups(a->OwnerId, groups);
}

// ------------------------------------------------------------- colours

void TProcessingData::SetAccountColor(ZdEDealerAccountRecord* a)
{
    if (a == nullptr)
        return;
    std::uint8_t level = 0;
    if (a->CreditMode == 0) {
        if (a->Equity < 0.75 * a->MarginReq)
            level = 1;
        if (a->Equity < 0.5 * a->MarginReq)
            level = 2;
        if (a->Equity < 0.25 * a->MarginReq)
            level = 4;
    } else {
        if (a->AvEquity < -0.25 * a->VMCL)
            level = 1;
        if (a->AvEquity < -0.5 * a->VMCL)
            level = 2;
        if (a->AvEquity < -0.75 * a->VMCL)
            level = 3;
        if (a->Equity < -0.99 * a->VMCL)
            level = 4;
    }
    a->MarginLevel = level;
    a->MarginColour = kLevelColours[level];
}

void TProcessingData::SetUserColor(ZdEUserRecord* user)
{
    if (user == nullptr)
        return;
    std::uint8_t highest = 0;
    for (TIntRMNode* n = user->Accounts; n != nullptr; n = n->Next) {
        auto* a = static_cast<ZdEDealerAccountRecord*>(n->Record);
        SetAccountColor(a);
        for (TIntRMNode* p = a->Positions; p != nullptr; p = p->Next) {
            auto* pos = static_cast<ZdEPositionRecord*>(p->Record);
            if (pos->CashFlag == 0)
                pos->Colour = a->MarginColour;
        }
        if (a->MarginLevel > highest)
            highest = a->MarginLevel;
    }
    user->MarginLevel = highest >= 1 && highest <= 3 ? 1 : highest == 4 ? 4 : 0;
    if (user->TradesForOthers != 0) {
        user->Colour = kTraderColour;
    } else {
        user->Colour = user->MarginLevel == 1 ? 0x00A0FFFF : user->MarginLevel == 4 ? 0x008080FF : kWindowColour;
    }
}

// ------------------------------------------------------ account properties

void TProcessingData::RecomputeHasOffsetAccount(std::int32_t userId)
{
    ZdEUserRecord* trader = GetUser(userId);
    if (trader == nullptr)
        return;
    std::uint8_t any = 0;
    for (const TIntRMNode* n = trader->Accounts; n != nullptr; n = n->Next) {
        const auto* a = static_cast<const ZdEDealerAccountRecord*>(n->Record);
        if (a->TraderId == userId && a->OffsetFlag != 0)
            any = 1;
    }
    trader->HasOffsetAccount = any;
}

void TProcessingData::SetAccountOffsetFlag(ZdEDealerAccountRecord* a, bool offset)
{
    bool was = a->OffsetFlag != 0;
    a->OffsetFlag = offset ? 1 : 0;
    if (offset && !was) {
        FAccountReference.Add(a);
        if (a->GroupId != 0)
            FGroupsStorage.LinkAccount(GetGroup(a->GroupId), a);
    } else if (!offset && was) {
        FAccountReference.Remove(a->AccountId);
        if (a->GroupId != 0)
            FGroupsStorage.UnlinkAccount(GetGroup(a->GroupId), a->AccountId);
    }
    RecomputeHasOffsetAccount(a->TraderId);
}

void TProcessingData::StoreProperty(ZdEDealerAccountRecord* a, const ZdIAccountPropertyRecord& p)
{
    if (ZdEAccountPropertyRecord* stored = FAccountPropertiesStorage.Find(a->AccountId, p.Code, p.Key)) {
        stored->Value = p.Value;
        return;
    }
    ZdEAccountPropertyRecord* stored = FAccountPropertiesStorage.Add(MakeAccountPropertyRecord(p, a->AccountId));
    if (p.Code == 4003) {
        FAccountStorage.LinkCR(a, stored);
    } else if (p.Code == 5001) {
        FAccountStorage.LinkMrp(a, stored);
    } else {
        FAccountStorage.LinkUnmanagedProp(a, stored);
    }
}

void TProcessingData::UpdateAccountProperties(std::int32_t accountId, const ZdIAccountPropertyRecord* records,
                                              std::int32_t count, bool recalculate)
{
    ZdEDealerAccountRecord* a = GetAccount(accountId);
    if (a == nullptr) {
        LogMessage(Fmt("TProcessingData.FillAccountProperties called with unknown AccountId=%d", accountId));
        return;
    }
    if (recalculate) {
        FUsersToRefresh.Reset();
        AddUsersOfRecord(FUsersToRefresh, a->OwnerId, a->TraderId);
    }
    a->Property398 = 1;
    a->Property1 = 100000;
    auto dropAll = [&](auto* head) {
        for (auto* n = head; n != nullptr; n = n->Next) {
            TTripleKey key{n->Key1, n->Key2, n->Key3};
            FAccountPropertiesStorage.Delete(&key);
        }
    };
    dropAll(a->CustomRates);
    dropAll(a->MrpProperties);
    dropAll(a->OtherProperties);
    FAccountStorage.ClearCRs(a);
    FAccountStorage.ClearMrps(a);
    FAccountStorage.ClearUnmanagedProps(a);
    FAccountPropertiesStorage.BeginUpdate();
    if (records == nullptr || count == 0) {
        LogMessage(
            Fmt("TProcessingData.FillAccountProperties for AccountId=%d called with %s array, Count=%d. Default "
                "setttings will be set.",
                accountId, records != nullptr ? "assigned" : "not assigned", count));
    }
    bool hadIM = false, hadVM = false;
    for (std::int32_t i = 0; records != nullptr && i < count; ++i) {
        const ZdIAccountPropertyRecord& p = records[i];
        std::u16string text = p.Value.Str();
        switch (p.Code) {
            case 1: a->Property1 = StrToIntDef(text, 100000); break;
            case 396: a->CreditMode = text == u"standart" ? 1 : text == u"premier" ? 2 : 0; break;
            case 397: a->Property397 = IsTrueText(text) ? 1 : 0; break;
            case 398: a->Property398 = IsTrueText(text) ? 0 : 1; break;
            case 399: a->Property399 = IsTrueText(text) ? 1 : 0; break;
            case 525: SetAccountOffsetFlag(a, IsTrueText(text)); break;
            case 526: a->Property526.AssignCut(text); break;
            case 527:
                if (a->GroupId != 0)
                    FGroupsStorage.UnlinkAccount(GetGroup(a->GroupId), a->AccountId);
                a->GroupId = StrToIntDef(text, 0);
                if (a->GroupId != 0)
                    FGroupsStorage.LinkAccount(GetGroup(a->GroupId), a);
                break;
            case 4011:
                a->IMCreditLine = StrToFloatDot(text, 0);
                hadIM = true;
                break;
            case 4017:
                a->VMCreditLine = StrToFloatDot(text, 0);
                hadVM = true;
                break;
            default: StoreProperty(a, p);
        }
    }
    if (!hadIM)
        a->IMCreditLine = StrToFloatDot(u"0", 0);
    if (!hadVM)
        a->VMCreditLine = StrToFloatDot(u"0", 0);
    FAccountPropertiesStorage.EndUpdate();
    if (recalculate)
        RecalculateUsersToRefresh(false, false, true);
}

// ---------------------------------------------------------------- profiles

void TProcessingData::UpdateProfileReference(ZdEProfileRecord* profile, bool common)
{
    if (common) {
        FProfileReference.Add(profile);
    } else {
        FProfileReference.Remove(profile->ProfileId);
    }
}

void TProcessingData::RemoveProfileProperties(ZdEProfileRecord* profile)
{
    for (T4IntRMNode* n = profile->Properties; n != nullptr; n = n->Next) {
        FProfilePropertyStorage.DeleteAt(FProfilePropertyStorage.PageManager().IndexOfRecord(n->Record));
    }
    FProfileStorage.ClearProperties(profile);
}

void TProcessingData::ApplyProfileProperty(ZdEProfileRecord* profile, const ZdEProfilePropertyRecord& property)
{
    if (ZdEProfilePropertyRecord* stored = GetProfileProp(profile, property.Key)) {
        stored->Value = property.Value;
        return;
    }
    FProfileStorage.LinkProperty(profile, FProfilePropertyStorage.Add(property));
}

namespace {
void CopyProfile(const ZdIProfileRecord& s, ZdEProfileRecord& p)
{
    p.ProfileId = s.ProfileId;
    p.Name = s.Name;
    p.TypeCode = s.TypeCode;
    p.Text2 = s.Text2;
    p.Value136 = s.Value144;
    p.CommonMarker = s.CommonMarker;
}
} // namespace

void TProcessingData::FillProfilesAndProperties(const ZdIProfileRecord* profiles,
                                                const ZdEProfilePropertyRecord* properties, std::int32_t profileCount,
                                                std::int32_t propertyCount)
{
    FProfileStorage.BeginUpdate();
    for (std::int32_t i = 0; profiles != nullptr && i < profileCount; ++i) {
        const ZdIProfileRecord& r = profiles[i];
        if (!FProfileIdToVersionMap.SetVersion(r.ProfileId, Low32(r.Version))) {
            LogMessage(Fmt("Missing profile. Id: %d; Version: %d", r.ProfileId, Low32(r.Version)));
            continue;
        }
        ZdEProfileRecord* profile = FProfileStorage.Find(r.ProfileId);
        if (profile != nullptr) {
            // A profile filled again is replaced, its old properties with it.
            RemoveProfileProperties(profile);
            CopyProfile(r, *profile);
        } else {
            ZdEProfileRecord fresh{};
            CopyProfile(r, fresh);
            profile = FProfileStorage.Add(fresh);
        }
        UpdateProfileReference(profile, r.CommonMarker == -1);
    }
    FProfileStorage.EndUpdate();
    FProfilePropertyStorage.BeginUpdate();
    for (std::int32_t i = 0; properties != nullptr && i < propertyCount; ++i) {
        ZdEProfilePropertyRecord* stored = FProfilePropertyStorage.Add(properties[i]);
        FProfileStorage.LinkProperty(FProfileStorage.Find(stored->ProfileId), stored);
    }
    FProfilePropertyStorage.EndUpdate();
    RecalculateTickets(true, true);
    Notify(nlProfiles, 0, ckReloaded);
}

void TProcessingData::UpdateProfileAndProperty(const ZdIProfileRecord* r, const ZdEProfilePropertyRecord* properties,
                                               std::int32_t count)
{
    if (r == nullptr) {
        LogError("TProcessingData.UpdateProfileAndProperty: P not assigned. Exiting");
        return;
    }
    if (!FProfileIdToVersionMap.SetVersion(r->ProfileId, Low32(r->Version))) {
        LogMessage(Fmt("Missing profile. Id: %d; Version: %d", r->ProfileId, Low32(r->Version)));
        return;
    }
    ZdEProfileRecord* profile = FProfileStorage.Find(r->ProfileId);
    if (profile != nullptr) {
        RemoveProfileProperties(profile);
        CopyProfile(*r, *profile);
    } else {
        ZdEProfileRecord fresh{};
        CopyProfile(*r, fresh);
        profile = FProfileStorage.Add(fresh);
    }
    UpdateProfileReference(profile, profile->CommonMarker == -1 && profile->Value136 == 0);
    for (std::int32_t i = 0; properties != nullptr && i < count; ++i) {
        const ZdEProfilePropertyRecord& p = properties[i];
        ZdEProfileRecord* target = profile;
        if (p.ProfileId != profile->ProfileId) {
            LogMessage(
                Fmt("TProcessingData.UpdateProfileAndProperty: property.profile_id=%d and profile.profile_id=%d "
                    "dont match",
                    p.ProfileId, profile->ProfileId));
            target = FProfileStorage.Find(p.ProfileId);
            if (target == nullptr) {
                LogMessage(Fmt("TProcessingData.UpdateProfileAndProperty: can not find profile with profile_id=%d.",
                               p.ProfileId));
                continue;
            }
        }
        ApplyProfileProperty(target, p);
    }
    Notify(nlProfiles, profile->ProfileId, ckChanged);
    if (profile->TypeCode == 5001) {
        RecalculateTickets(false, true);
        RecalculateUsers();
    } else if (profile->TypeCode == 5051) {
        RecalculateTickets(true, false);
        RecalculatePositions(true);
        RecalculateUsers();
    }
}

ZdEProfileRecord* TProcessingData::GetProfile(std::int32_t ownerId, std::int32_t typeCode) const
{
    const ZdEProfileMembership* m =
        IsCode5051Or5063(typeCode) ? FUserProfilesStorage.Find(ownerId) : FAccountProfilesStorage.Find(ownerId);
    if (m == nullptr)
        return nullptr;
    for (std::int32_t i = 0; m->ProfileIds != nullptr && i < m->Count; ++i) {
        ZdEProfileRecord* profile = FProfileStorage.Find(m->ProfileIds[i]);
        if (profile != nullptr && profile->TypeCode == typeCode)
            return profile;
    }
    return nullptr;
}

ZdEProfilePropertyRecord* TProcessingData::GetProfileProp(const ZdEProfileRecord* profile, std::int32_t key) const
{
    if (profile == nullptr)
        return nullptr;
    for (T4IntRMNode* n = profile->Properties; n != nullptr; n = n->Next) {
        auto* p = static_cast<ZdEProfilePropertyRecord*>(n->Record);
        if (p->Key == key)
            return p;
    }
    return nullptr;
}

const ZdEProfilePropertyRecord* TProcessingData::ProfileProperty(std::int32_t ownerId, std::int32_t typeCode,
                                                                 std::int32_t key) const
{
    if (const ZdEProfilePropertyRecord* p = GetProfileProp(GetProfile(ownerId, typeCode), key))
        return p;
    return CommonProfileProperty(typeCode, key);
}

std::u16string TProcessingData::ProfileValue(std::int32_t ownerId, std::int32_t typeCode, std::int32_t key) const
{
    const ZdEProfilePropertyRecord* p = ProfileProperty(ownerId, typeCode, key);
    return p != nullptr ? p->Value.Str() : std::u16string();
}

std::int32_t TProcessingData::CommonProfileId(std::int32_t typeCode) const
{
    for (std::int32_t i = 0; i < FProfileReference.Count(); ++i) {
        const auto* common = static_cast<const ZdEProfileRecord*>(FProfileReference.Entry(i).Record);
        if (common->TypeCode == typeCode)
            return common->ProfileId;
    }
    return 0;
}

const ZdEProfilePropertyRecord* TProcessingData::CommonProfileProperty(std::int32_t typeCode, std::int32_t key) const
{
    for (std::int32_t i = 0; i < FProfileReference.Count(); ++i) {
        const auto* common = static_cast<const ZdEProfileRecord*>(FProfileReference.Entry(i).Record);
        if (common->TypeCode != typeCode)
            continue;
        if (const ZdEProfilePropertyRecord* p = GetProfileProp(common, key))
            return p;
        return GetProfileProp(common, -1);
    }
    return nullptr;
}

std::u16string TProcessingData::CommonProfileValue(std::int32_t typeCode, std::int32_t key) const
{
    const ZdEProfilePropertyRecord* p = CommonProfileProperty(typeCode, key);
    return p != nullptr ? p->Value.Str() : std::u16string();
}

std::u16string TProcessingData::GetAccountProfilePropertyValue(std::int32_t accountId, std::int32_t typeCode,
                                                               std::int32_t key) const
{
    return IsCode5051Or5063(typeCode) ? std::u16string() : ProfileValue(accountId, typeCode, key);
}

std::u16string TProcessingData::GetUserProfilePropertyValue(std::int32_t userId, std::int32_t typeCode,
                                                            std::int32_t key) const
{
    return IsCode5051Or5063(typeCode) ? ProfileValue(userId, typeCode, key) : std::u16string();
}

const ZdEProfilePropertyRecord* TProcessingData::UserProfileProperty(std::int32_t userId, std::int32_t typeCode,
                                                                     std::int32_t key) const
{
    return IsCode5051Or5063(typeCode) ? ProfileProperty(userId, typeCode, key) : nullptr;
}

void TProcessingData::FillAccountsProfiles(const ZdIProfileListRecord* records, std::int32_t count)
{
    FAccountProfilesStorage.BeginUpdate();
    FUsersToRefresh.Reset();
    for (std::int32_t i = 0; records != nullptr && i < count; ++i) {
        const ZdIProfileListRecord& r = records[i];
        if (!FAccountProfilesIdToVersionMap.SetVersion(r.OwnerId, Low32(r.Version))) {
            LogMessage(Fmt("Missing account profiles. AccountId: %d; Version: %d", r.OwnerId, Low32(r.Version)));
            continue;
        }
        FAccountProfilesStorage.SetProfiles(r.OwnerId, r.ProfileIds, r.Count);
        if (const ZdEDealerAccountRecord* a = GetAccount(r.OwnerId)) {
            AddUsersOfRecord(FUsersToRefresh, a->OwnerId, a->TraderId);
        }
    }
    FAccountProfilesStorage.EndUpdate();
    RecalculateUsersToRefresh(false, true, true);
}

bool TProcessingData::ApplyUserProfiles(const ZdIProfileListRecord& r)
{
    if (!FUserProfilesIdToVersionMap.SetVersion(r.OwnerId, Low32(r.Version))) {
        LogMessage(Fmt("Missing User profiles. UserId: %d; Version: %d", r.OwnerId, Low32(r.Version)));
        return false;
    }
    std::vector<std::int32_t> kept;
    for (std::int32_t i = 0; r.ProfileIds != nullptr && i < r.Count; ++i) {
        const ZdEProfileRecord* profile = FProfileStorage.Find(r.ProfileIds[i]);
        if (profile != nullptr && IsCode5051Or5063(profile->TypeCode))
            kept.push_back(r.ProfileIds[i]);
    }
    FUserProfilesStorage.SetProfiles(r.OwnerId, kept.data(), static_cast<std::int32_t>(kept.size()));
    return true;
}

void TProcessingData::FillUsersProfiles(const ZdIProfileListRecord* records, std::int32_t count)
{
    std::vector<std::int32_t> accepted;
    for (std::int32_t i = 0; records != nullptr && i < count; ++i) {
        if (ApplyUserProfiles(records[i]))
            accepted.push_back(std::int32_t{records[i].OwnerId});
    }
    for (std::int32_t id : accepted)
        RecalculateUserAndData(id, true, false);
}

} // namespace zd
