// The data files the build generates code from hold a fixed number of rows
// where that number is part of the contract (196 exports, 163 server methods,
// 1,079 field registrations, 56 coclasses, ...). A row lost from a file
// otherwise shows only as a missing accessor or a default text far from it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Which rows of a file count: "" every row; "column=value" the rows of a CSV
// file whose column holds the value; "word|word" the declarations (lines at
// the left margin) of a text file that begin with one of the words.
struct Expected {
    std::string File; // from the source root
    std::string Which;
    int Rows;
};

std::vector<std::string> CsvFields(const std::string& line)
{
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '"' && quoted && i + 1 < line.size() && line[i + 1] == '"')
            fields.back() += line[++i];
        else if (c == '"')
            quoted = !quoted;
        else if (c == ',' && !quoted)
            fields.emplace_back();
        else
            fields.back() += c;
    }
    return fields;
}

bool FirstWordIn(const std::string& line, const std::string& words)
{
    const std::string first = line.substr(0, line.find(' '));
    std::istringstream list(words);
    for (std::string w; std::getline(list, w, '|');)
        if (w == first)
            return true;
    return false;
}

// Data rows of the file: a CSV file's lines after its header; another file's
// lines that are neither blank nor '#' comments.
int CountRows(const std::string& path, const std::string& which)
{
    std::ifstream in(path);
    if (!in)
        return -1;
    const bool csv = path.size() > 4 && path.compare(path.size() - 4, 4, ".csv") == 0;
    std::string line;
    int column = -1;
    std::string value;
    if (csv) {
        std::getline(in, line);
        if (const auto eq = which.find('='); eq != std::string::npos) {
            const auto header = CsvFields(line);
            for (std::size_t i = 0; i < header.size(); ++i)
                if (header[i] == which.substr(0, eq))
                    column = static_cast<int>(i);
            if (column < 0)
                return -2;
            value = which.substr(eq + 1);
        }
    }
    int rows = 0;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.find_first_not_of(" \t") == std::string::npos || (!csv && line[0] == '#'))
            continue;
        if (csv && column >= 0) {
            const auto fields = CsvFields(line);
            rows += static_cast<std::size_t>(column) < fields.size() && fields[column] == value;
        } else if (!csv && !which.empty()) {
            rows += line[0] != ' ' && FirstWordIn(line, which);
        } else {
            ++rows;
        }
    }
    return rows;
}

TEST(DataFiles, HoldTheirFixedNumberOfRows)
{
    const std::string codec = "src/app/kvhub2/feed/codec/data/";
    const std::string engine = "src/app/kvhub2/engine/data/";
    const std::string model = "src/app/kvhub2/model/data/";
    const std::string typelib = "src/app/kvhub2/com/typelib/data/";
    std::vector<Expected> expected = {
        {"broker/Kolapi/data/BusinessCalls.txt", "", 166},
        // 196 exports, of which 166 queue a business call.
        {"broker/Kolapi/data/DirectExports.txt", "", 30},
        {"broker/Kolapi/data/RifMethods.txt", "", 163},
        // The registry's 103 records and the four it does not hold.
        {"broker/Kolapi/data/RifTypes.txt", "", 107},
        {"broker/Kolapi/data/ServerErrors.txt", "", 77},
        {"broker/Kolapi/data/NotificationClasses.txt", "", 27},
        {"broker/Ostrapi/data/WorkerMessages.txt", "", 29},
        {"broker/Ostrapi/data/KolapiCalls.txt", "", 27},
        {"broker/Zd/data/PageSizes.txt", "", 25},
        {"src/da/message/data/system_types.csv", "", 118},
        {"src/da/message/data/system_fields.csv", "", 140},
        {"src/da/message/data/main_types.csv", "", 237},
        {"src/da/message/data/main_fields.csv", "", 1079},
        // One factory per response type.
        {"src/da/message/data/response_factories.csv", "", 81},
        // The record's own fields; its nested records' follow them.
        {"src/dom/orders/data/order_store_fields.csv", "parent=", 53},
        // Each field a row, the four dividend months included.
        {"src/dom/market/manager/data/property_fields.csv", "", 31},
        // The base class and the 24 codes with a class of their own.
        {"src/sys/error/data/se_exceptions.csv", "", 25},
        {"src/app/WyvComApi/data/WyvComApi.typelib", "coclass", 10},
        {"src/app/WyvComApi/data/order_status_names.csv", "", 31},
        {engine + "order_request_fields.csv", "", 67},
        {engine + "order_request_field_status_reasons.csv", "", 66},
        // Data type ids 0 to 88.
        {codec + "wyv_datatypes.csv", "", 89},
        {codec + "wyv_fields.csv", "", 1046},
        {codec + "wyv_groups.csv", "", 53},
        {codec + "wyv_messages.csv", "", 253},
        {codec + "wyv_parser_fields.csv", "", 279},
        {codec + "parser_registrations.csv", "", 43},
        // The producer table and the names of the physical subscription types.
        {codec + "physical_subscription_types.csv", "", 29},
        {model + "data_channels.csv", "", 48},
        {model + "gateway_services.csv", "", 27},
        {model + "gateway_service_statuses.csv", "", 26},
        {model + "symbol_sources.csv", "", 33},
        {model + "order_view_fields.csv", "", 48},
        {model + "order_statuses.csv", "", 34},
        {model + "FieldKvInfos.csv", "", 338},
        {typelib + "kvhub2.typelib", "coclass", 56},
        {typelib + "kvhub2.typelib", "enum", 55},
        {typelib + "kvhub2.typelib", "coclass|enum|interface|dispinterface", 200},
    };
    const std::pair<const char*, int> kvInfos[] = {
        {"LogGroupKvInfos", 4},
        {"DataStatusKvInfos", 5},
        {"HistoryIntervalUnitKvInfos", 6},
        {"DocMediaTypeKvInfos", 4},
        {"NewsItemSensitivityKvInfos", 3},
        {"ConnectStateKvInfos", 5},
        {"BasicListChangeTypeKvInfos", 6},
        {"ExecTypeKvInfos", 21},
        {"SideKvInfos", 17},
        {"TimeInForceKvInfos", 9},
        {"OrderTypeKvInfos", 21},
        {"OrderStatusKvInfos", 34},
        {"OrderCapacityKvInfos", 8},
        {"ExecRestatementReasonKvInfos", 11},
        {"CommsMethodKvInfos", 4},
        {"WendrixOrderRequestTypeKvInfos", 4},
        {"OrderViewRequestTypeKvInfos", 5},
        {"MarketIdKvInfos", 3},
        {"WendrixServiceKvInfos", 27},
        {"SymbolSourceIdKvInfos", 33},
        {"NewsSourceIdKvInfos", 10},
        {"OrderRequestFieldStatusKvInfos", 5},
        {"OrderRequestFieldStatusReasonKvInfos", 66},
        {"TradeAttributesKvInfos", 15},
        {"ConditionCodeKvInfos", 50},
        {"TradeRecordTypeKvInfos", 6},
        {"BuyOrSellKvInfos", 2},
        {"BuyOrSellOrNoneKvInfos", 3},
        {"CallOrPutKvInfos", 2},
        {"SecurityTypeKvInfos", 77},
        {"DivTypeKvInfos", 2},
        {"SecurityMarketStatusKvInfos", 22},
        {"ExerciseTypeKvInfos", 3},
        {"SecurityCalcBaseKvInfos", 5},
        {"MonthKvInfos", 12},
        {"SecurityRecommendTradeActionKvInfos", 6},
        {"ServiceMarketStatusKvInfos", 26},
        {"WendrixMarketStatusKvInfos", 22},
        {"WendrixMarketOnlineStatusKvInfos", 5},
        {"BrokerageAccountAggregationTypeKvInfos", 5},
        {"MarketSegmentKvInfos", 14},
        {"MarketMoversSymbolSortTypeKvInfos", 4},
        {"OrderAlgoKvInfos", 4},
        {"OrderTriggerTypeKvInfos", 4},
        {"OrderPriceUnitKvInfos", 6},
        {"TimezoneConversionKvInfos", 3},
        {"SecurityFieldKvInfos", 78},
        {"OrderViewData_TFieldIdKvInfos", 48},
        {"OrderRequestFieldIdKvInfos", 67},
        {"HoldingFieldIdKvInfos", 26},
        {"DataArrayElemFieldKvInfos", 37},
    };
    const std::string kvInfosFile = model + "KvInfos.csv";
    for (const auto& [table, rows] : kvInfos)
        expected.push_back({kvInfosFile, std::string("table=") + table, rows});

    const char* root = std::getenv("WYV_SOURCE_DIR");
    ASSERT_NE(root, nullptr);
    for (const Expected& e : expected)
        EXPECT_EQ(CountRows(std::string(root) + "/" + e.File, e.Which), e.Rows) << e.File << " " << e.Which;
}

} // namespace
