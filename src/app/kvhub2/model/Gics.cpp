/*
 * Translates the gateway's two-part classification codes into small consecutive ordinals and the
 * ordinals into display names. GicsOfCodes handles two special sector codes first and then
 * searches a row table. The ordinals it returns are indexes into the name arrays of the two
 * functions below, so the table and both arrays have to change together.
 */
#include "app/kvhub2/model/Gics.h"

namespace ulmar {

std::pair<std::uint8_t, std::uint8_t> GicsOfCodes(std::uint8_t sector, std::uint8_t group)
{
    struct Row {
        std::uint8_t code, sector, first; // industry groups first, first+1, ... for group codes 10, 20, ...
        std::uint8_t count;
    };
    // The industry group ordinals run on from row to row: each first equals the previous first
    // plus its count, as in 6 + 5 = 11 for codes 25 and 30. A larger count in one row shifts every
    // later row and its names.
    static const Row rows[] = {{10, 1, 1, 1},  {15, 2, 2, 1},  {20, 3, 3, 3},  {25, 4, 6, 5},  {30, 5, 11, 3},
                               {35, 6, 14, 2}, {40, 7, 16, 4}, {45, 8, 20, 3}, {50, 9, 23, 1}, {55, 10, 24, 1}};
    // Sector ordinal 11 has no row in the table; codes 99 and 0 both lead to it and differ in the
    // group, 25 for pending and 26 for not applicable.
    if (sector == 99)
        return {11, static_cast<std::uint8_t>(group == 99 ? 25 : 0)};
    if (sector == 0)
        return {11, static_cast<std::uint8_t>(group == 0 ? 26 : 0)};
    for (const Row& r : rows) {
        if (r.code != sector)
            continue;
        // Sector 25 with group 30 gives 6 + 3 - 1 = 8, Consumer Services. The lower bound matters:
        // group 0 passes the remainder test and would give 5, a group of the preceding sector.
        if (group % 10 == 0 && group >= 10 && group / 10 <= r.count)
            return {r.sector, static_cast<std::uint8_t>(r.first + group / 10 - 1)};
        // A known sector keeps its ordinal even when the group does not fit, such as group 60 in
        // sector 25, which has five groups.
        return {r.sector, 0};
    }
    return {0, 0};
}

std::string GicsSectorName(int code)
{
    static const char* const names[12] = {"Unknown",
                                          "Energy",
                                          "Materials",
                                          "Industrials",
                                          "Consumer Discretionary",
                                          "Consumer Staple",
                                          "Health Care",
                                          "Financials",
                                          "Information Technology",
                                          "Telecommunication Services",
                                          "Utilities",
                                          "Asx Internal"};
    // The bound repeats the array's length, so a new name needs both numbers raised.
    return code >= 0 && code < 12 ? names[code] : "";
}

std::string GicsIndustryGroupName(int code)
{
    static const char* const names[27] = {"Unknown",
                                          "Energy",
                                          "Materials",
                                          "Capital Goods",
                                          "Commercial & Professional Services",
                                          "Transportation",
                                          "Automobiles & Components",
                                          "Consumer Durables & Apparel",
                                          "Consumer Services",
                                          "Media",
                                          "Retailing",
                                          "Food & Staples Retailing",
                                          "Food, Beverage & Tobacco",
                                          "Household & Personal Products",
                                          "Health Care Equipment & Services",
                                          "Pharmaceuticals, Biotechnology & Life Sciences",
                                          "Banks",
                                          "Diversified Financials",
                                          "Insurance",
                                          "Real Estate",
                                          "Software & Services",
                                          "Technology Hardware & Equipment",
                                          "Semiconductors & Semiconductor Equipment",
                                          "Telecommunication Services",
                                          "Utilities",
                                          "Classification Pending",
                                          "Not Applicable"};
    return code >= 0 && code < 27 ? names[code] : "";
}

} // namespace ulmar
