// The security's plain property getters against the data file they are made
// from: each row's property, read by name through IDispatch, gives the value
// delivered to the row's field in the row's form.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/kvhub2/com/market/KvSecurityUnit.h"
#include "app/kvhub2/model/DataMessages.h"
#include "KvInfoTables.h"
#include "platform/com/AnsiText.h"
#include "tests/app/kvhub2/com/support/MarketObjectFixture.h"

using namespace kvcom;

namespace kvtest {
void DeliverSecurityMessage(ulmar::TSecurity* item, const ulmar::TDataMessage_Security& m);
} // namespace kvtest

namespace {

struct TSecurityRow {
    std::string Property, Form, Field;
};

std::vector<TSecurityRow> securityRows()
{
    std::ifstream in(KV_SECURITY_PROPERTIES);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "property,form,field");
    std::vector<TSecurityRow> rows;
    while (std::getline(in, line)) {
        std::istringstream cells(line);
        TSecurityRow r;
        std::getline(cells, r.Property, ',');
        std::getline(cells, r.Form, ',');
        std::getline(cells, r.Field, ',');
        rows.push_back(r);
    }
    return rows;
}

// The engine field of the name, from the engine's field table.
int securityFieldId(const std::string& name)
{
    for (std::size_t i = 0; i < SecurityFieldKvInfosCount; ++i)
        if (name == SecurityFieldKvInfos[i].Name)
            return SecurityFieldKvInfos[i].Id;
    ADD_FAILURE() << "no security field " << name;
    return 0;
}

// Delivers a value to the row's field in the row's form, one of its own (n) so
// that a property reading another field of the form gives another value.
void deliverRow(ulmar::TSecurity* item, const TSecurityRow& row, int id, int n)
{
    ulmar::TDataMessage_Security m(ulmar::NowDateTime());
    const auto f = static_cast<ulmar::TSecurityFieldId>(id);
    if (row.Form == "text")
        m.Assign(f, std::string("v") + row.Property);
    else if (row.Form == "price" || row.Form == "double" || row.Form == "date")
        m.Assign(f, 1000.25 + n);
    else if (row.Form == "currency")
        m.Assign(f, ulmar::TCurrency{123457 + n});
    else if (row.Form == "int64" || row.Form == "int64_as_currency" || row.Form == "int32")
        m.Assign(f, std::int64_t{100 + n});
    else if (row.Form == "flag")
        m.Assign(f, n % 2 == 0);
    else
        ADD_FAILURE() << "form " << row.Form;
    kvtest::DeliverSecurityMessage(item, m);
}

// The property's answer is its field's value as the item holds it (the item
// derives some fields itself), in the form.
void expectRowValue(const TSecurityRow& row, const ulmar::TSecurityValue& held, const com::VARIANT& v)
{
    SCOPED_TRACE(row.Property);
    const double number = secitem::AsDouble(held);
    if (row.Form == "text") {
        ASSERT_EQ(v.vt, com::VT_BSTR);
        const auto* text = std::get_if<std::string>(&held);
        EXPECT_EQ(com::wideToAnsi(com::bstrView(v.bstrVal)), text ? *text : "");
    } else if (row.Form == "price" || row.Form == "currency" || row.Form == "int64_as_currency") {
        ASSERT_EQ(v.vt, com::VT_CY);
        const auto* cy = std::get_if<ulmar::TCurrency>(&held);
        EXPECT_EQ(v.cyVal.int64, cy && row.Form == "currency" ? cy->Scaled : std::llround(number * 10000));
    } else if (row.Form == "int64" || row.Form == "int32") {
        ASSERT_EQ(v.vt, row.Form == "int64" ? com::VT_I8 : com::VT_I4);
        EXPECT_EQ(row.Form == "int64" ? v.llVal : v.lVal, std::llround(number));
    } else if (row.Form == "double" || row.Form == "date") {
        ASSERT_EQ(v.vt, row.Form == "date" ? com::VT_DATE : com::VT_R8);
        EXPECT_EQ(row.Form == "date" ? v.date : v.dblVal, number);
    } else {
        ASSERT_EQ(v.vt, com::VT_BOOL);
        EXPECT_EQ(v.boolVal, number != 0 ? com::VARIANT_TRUE : com::VARIANT_FALSE);
    }
}

class KvSecurityGetters : public kvtest::TMarketObjectTest {};

TEST_F(KvSecurityGetters, EachPropertyOfTheDataFileReadsItsFieldInItsForm)
{
    kvtlb::IKvSecurity* security = nullptr;
    com::BSTR symbol = com::bstrFrom(u"BHP");
    ASSERT_EQ(Connection->SubscribeSecurity(symbol, kvtlb::kvSymbolSourceId_Asx, com::VARIANT{}, com::VARIANT_FALSE,
                                            &security),
              com::S_OK);
    com::SysFreeString(symbol);
    ulmar::TSecurity* item = static_cast<TKvSecurity*>(security)->Item();
    const std::vector<TSecurityRow> rows = securityRows();
    EXPECT_EQ(rows.size(), 63u);
    for (std::size_t n = 0; n < rows.size(); ++n) {
        const TSecurityRow& row = rows[n];
        const int field = securityFieldId(row.Field);
        deliverRow(item, row, field, static_cast<int>(n));
        std::u16string name = com::ansiToWide(row.Property);
        com::OLECHAR* names[] = {name.data()};
        com::DISPID id = 0;
        ASSERT_EQ(security->GetIDsOfNames(com::IID_NULL, names, 1, 0, &id), com::S_OK) << row.Property;
        com::DISPPARAMS none{};
        com::VARIANT v{};
        com::VariantInit(&v);
        ASSERT_EQ(security->Invoke(id, com::IID_NULL, 0, com::DISPATCH_PROPERTYGET, &none, &v, nullptr, nullptr),
                  com::S_OK)
            << row.Property;
        expectRowValue(row, secitem::Value(item, field), v);
        com::VariantClear(&v);
    }
    security->Release();
}

} // namespace
