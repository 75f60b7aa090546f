#include "broker/Zd/containers/TypedReferencesAndFilters.h"

namespace zd {

std::int32_t TFilter::IndexOf(const std::vector<std::int32_t>& ids, std::int32_t id)
{
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (ids[i] == id)
            return static_cast<std::int32_t>(i);
    }
    return -1;
}

void TFilter::Assign(const TFilter* other) { TFilter::operator=(other != nullptr ? *other : TFilter{}); }

// A counterparty filter takes all of another's sets; any other filter gives
// only the instrument and group sets, and this one's own sets are emptied.
void TCPFilter::Assign(const TFilter* other)
{
    const auto* cp = dynamic_cast<const TCPFilter*>(other);
    *this = cp != nullptr ? *cp : TCPFilter{};
    if (cp == nullptr)
        TFilter::Assign(other);
}

namespace {
template <typename Add>
void AddIds(const std::int32_t* ids, std::int32_t count, Add add)
{
    if (ids == nullptr)
        return;
    for (std::int32_t i = 0; i < count; ++i)
        add(ids[i]);
}
} // namespace

void FilterFromRules(const TFilterBlock* block, TFilter* filter)
{
    if (block == nullptr || filter == nullptr)
        return;
    filter->ClearInstruments();
    filter->ClearGroups();
    AddIds(block->InstrumentIds, block->InstrumentCount, [&](std::int32_t id) { filter->AddInstrument(id); });
    AddIds(block->GroupIds, block->GroupCount, [&](std::int32_t id) { filter->AddGroup(id); });
    filter->UseInstruments = block->UseInstruments != 0;
    filter->UseGroups = block->UseGroups != 0;
}

void CPFilterFromRules(const TCPFilterBlock* block, TCPFilter* filter)
{
    if (block == nullptr || filter == nullptr)
        return;
    FilterFromRules(&block->Filter, filter);
    filter->ClearCounterparties();
    filter->ClearAccounts();
    AddIds(block->CounterpartyIds, block->CounterpartyCount, [&](std::int32_t id) { filter->AddCounterparty(id); });
    AddIds(block->AccountIds, block->AccountCount, [&](std::int32_t id) { filter->AddAccount(id); });
    filter->UseCounterparties = block->UseCounterparties != 0;
    filter->UseAccounts = block->UseAccounts != 0;
}

} // namespace zd
