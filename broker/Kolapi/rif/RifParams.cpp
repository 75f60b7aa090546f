#include "broker/Kolapi/rif/RifParams.h"

#include <bit>
#include <memory>

#include "broker/Kolapi/rif/RifRequests.h"

namespace kolapi {

TRifIntegerArray* RifMakeIntegerArray(std::span<const std::int32_t> values)
{
    auto a = std::make_unique<TRifIntegerArray>();
    a->Reserve(static_cast<int>(values.size()));
    for (std::int32_t v : values)
        a->AddValue(v);
    return a.release();
}

TRifStringArray* RifMakeStringArray(std::span<const std::u16string> values)
{
    auto a = std::make_unique<TRifStringArray>();
    a->Reserve(static_cast<int>(values.size()));
    for (const auto& v : values)
        a->Add(new TRifString(v));
    return a.release();
}

namespace {
const RifCriterionRow kRows[] = {
#include "RifSearchCriteria.inc"
};
} // namespace

std::span<const RifCriterionRow> RifSearchCriterionRows() { return kRows; }

TRifSearchCriteria::Value& TRifSearchCriteria::Set(std::uint32_t bit)
{
    Mask |= bit;
    return Values[std::countr_zero(bit)];
}

void RifBuildCriteria(const TRifSearchCriteria& criteria, bool positionsTickets, TRifIntegerArray& codes,
                      TRifObjectArray& values)
{
    for (const RifCriterionRow& row : kRows) {
        if (!(criteria.Mask & row.Bit))
            continue;
        if (!(positionsTickets ? row.InPositionsTickets : row.InAccountIds))
            continue;
        const TRifSearchCriteria::Value& v = criteria.Values[std::countr_zero(row.Bit)];
        codes.AddValue(row.Code);
        switch (row.Kind) {
            case RifCriterionKind::Boolean: values.Add(new TRifBoolean(v.Boolean)); break;
            case RifCriterionKind::String: values.Add(new TRifString(v.String)); break;
            case RifCriterionKind::Integer: values.Add(new TRifInteger(v.Integer)); break;
            case RifCriterionKind::Long: values.Add(new TRifLong(v.Long)); break;
            case RifCriterionKind::IntegerArray: values.Add(RifMakeIntegerArray(v.List)); break;
        }
    }
}

namespace {

// The criteria as the request's two parameters from `index` on: the codes,
// then the values.
void SetCriteriaParams(TRifRequest& request, int index, const TRifSearchCriteria& criteria, bool positionsTickets)
{
    auto codes = std::make_unique<TRifIntegerArray>();
    auto values = std::make_unique<TRifObjectArray>();
    RifBuildCriteria(criteria, positionsTickets, *codes, *values);
    request.SetParam(index, codes.release());
    request.SetParam(index + 1, values.release());
}

} // namespace

void TRifSearchUserAccountIDsRequest::SetParams(std::int32_t a1, const TRifSearchCriteria& criteria)
{
    ClearFields();
    SetParam(0, new TRifInteger(a1));
    SetCriteriaParams(*this, 1, criteria, false);
}

void TRifSearchUserAccountsPositionsAndTickets2Request::SetParams(std::int32_t a1, std::int32_t a2,
                                                                  const TRifSearchCriteria& criteria)
{
    ClearFields();
    SetParam(0, new TRifInteger(a1));
    SetParam(1, new TRifInteger(a2));
    SetCriteriaParams(*this, 2, criteria, true);
}

} // namespace kolapi
