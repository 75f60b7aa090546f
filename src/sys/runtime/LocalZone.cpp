#include "sys/runtime/LocalZone.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace wyv {

namespace {

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
int64_t daysFromCivil(int64_t y, int m, int d)
{
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

bool isLeap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int daysInMonth(int64_t y, int m)
{
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && isLeap(y) ? 29 : days[m - 1];
}

class CRuleParser {
public:
    explicit CRuleParser(std::string_view s) : m_s(s) {}
    bool atEnd() const { return m_i >= m_s.size(); }
    bool peek(char c) const { return !atEnd() && m_s[m_i] == c; }
    bool take(char c)
    {
        if (!peek(c))
            return false;
        ++m_i;
        return true;
    }
    bool name(std::string& out)
    {
        size_t start = m_i;
        if (take('<')) {
            while (!atEnd() && m_s[m_i] != '>')
                ++m_i;
            if (!take('>') || m_i - start < 5)
                return false;
            out.assign(m_s.substr(start + 1, m_i - start - 2));
            return true;
        }
        while (!atEnd() && ((m_s[m_i] >= 'A' && m_s[m_i] <= 'Z') || (m_s[m_i] >= 'a' && m_s[m_i] <= 'z')))
            ++m_i;
        if (m_i - start < 3)
            return false;
        out.assign(m_s.substr(start, m_i - start));
        return true;
    }
    bool number(int& out, int maxValue)
    {
        size_t start = m_i;
        long v = 0;
        while (!atEnd() && m_s[m_i] >= '0' && m_s[m_i] <= '9') {
            v = v * 10 + (m_s[m_i] - '0');
            if (v > maxValue)
                return false;
            ++m_i;
        }
        out = static_cast<int>(v);
        return m_i > start;
    }
    // [+-]hh[:mm[:ss]] in seconds.
    bool hms(int32_t& out, int maxHours)
    {
        int sign = 1;
        if (take('-'))
            sign = -1;
        else
            take('+');
        int h = 0, m = 0, s = 0;
        if (!number(h, maxHours))
            return false;
        if (take(':') && (!number(m, 59) || (take(':') && !number(s, 59))))
            return false;
        out = sign * (h * 3600 + m * 60 + s);
        return true;
    }
    bool startsOffset() const
    {
        return !atEnd() && (m_s[m_i] == '+' || m_s[m_i] == '-' || (m_s[m_i] >= '0' && m_s[m_i] <= '9'));
    }

private:
    std::string_view m_s;
    size_t m_i = 0;
};

uint32_t be32(const unsigned char* p)
{
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

std::string zoneFilePath(const std::string& name)
{
    if (!name.empty() && name[0] == '/')
        return name;
    const char* dir = std::getenv("TZDIR");
    return std::string(dir && *dir ? dir : "/usr/share/zoneinfo") + "/" + name;
}

std::string offsetText(int32_t seconds)
{
    char buf[32];
    int32_t a = seconds < 0 ? -seconds : seconds;
    std::snprintf(buf, sizeof buf, "fixed %c%02d:%02d", seconds < 0 ? '-' : '+', a / 3600, a / 60 % 60);
    return buf;
}

} // namespace

const CLocalZone& CLocalZone::captured()
{
    static std::once_flag once;
    static CLocalZone* zone = nullptr;
    std::call_once(once, [] { zone = new CLocalZone(fromEnvironment(std::getenv("TZ"))); });
    return *zone;
}

CLocalZone CLocalZone::fromEnvironment(const char* tzValue)
{
    std::string file = "/etc/localtime";
    if (tzValue) {
        std::string v = tzValue;
        if (v.empty())
            return fixed(0); // the C library reads an empty TZ as UTC
        if (v[0] == ':') {
            file = zoneFilePath(v.substr(1));
        } else {
            if (auto rule = fromRule(v))
                return *rule;
            file = zoneFilePath(v);
        }
    }
    if (auto z = fromZoneFile(file))
        return *z;
    // Whatever the C library makes of it, as long as TZ is still the original.
    time_t now = std::time(nullptr);
    struct tm local {};
    if (::localtime_r(&now, &local))
        return fixed(static_cast<int32_t>(local.tm_gmtoff));
    return fixed(0);
}

CLocalZone CLocalZone::fixed(int32_t utcOffsetSeconds)
{
    CLocalZone z;
    z.m_stdOffset = utcOffsetSeconds;
    z.m_dstOffset = utcOffsetSeconds;
    z.m_stdName = utcOffsetSeconds == 0 ? "UTC" : "";
    z.m_description = utcOffsetSeconds == 0 ? "UTC" : offsetText(utcOffsetSeconds);
    return z;
}

std::optional<CLocalZone> CLocalZone::fromRule(std::string_view rule)
{
    CRuleParser p(rule);
    CLocalZone z;
    z.m_description.assign(rule);
    int32_t west = 0;
    if (!p.name(z.m_stdName) || !p.hms(west, 24))
        return std::nullopt;
    z.m_stdOffset = -west;
    if (p.atEnd())
        return z;
    if (!p.name(z.m_dstName))
        return std::nullopt;
    z.m_hasDst = true;
    z.m_dstOffset = z.m_stdOffset + 3600;
    if (p.startsOffset()) {
        if (!p.hms(west, 24))
            return std::nullopt;
        z.m_dstOffset = -west;
    }
    auto change = [&p](Change& c) {
        int v = 0;
        if (p.take('J')) {
            if (!p.number(v, 365) || v < 1)
                return false;
            c.kind = Change::JulianNoLeap;
            c.day = v;
        } else if (p.take('M')) {
            c.kind = Change::MonthWeekDay;
            if (!p.number(c.month, 12) || c.month < 1 || !p.take('.') || !p.number(c.week, 5) || c.week < 1 ||
                !p.take('.') || !p.number(c.day, 6))
                return false;
        } else {
            if (!p.number(v, 365))
                return false;
            c.kind = Change::ZeroBasedDay;
            c.day = v;
        }
        c.time = 7200;
        return !p.take('/') || p.hms(c.time, 167);
    };
    if (p.atEnd()) {
        // No rules given: the C library's default, the US rules.
        z.m_start = Change{Change::MonthWeekDay, 0, 2, 3, 7200};
        z.m_end = Change{Change::MonthWeekDay, 0, 1, 11, 7200};
        return z;
    }
    if (!p.take(',') || !change(z.m_start) || !p.take(',') || !change(z.m_end) || !p.atEnd())
        return std::nullopt;
    return z;
}

std::optional<CLocalZone> CLocalZone::fromZoneFile(const std::string& path)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return std::nullopt;
    std::vector<unsigned char> data;
    unsigned char buf[8192];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0 && data.size() < (4u << 20))
        data.insert(data.end(), buf, buf + n);
    std::fclose(f);

    // Header: "TZif", version, 15 reserved bytes, six 32-bit counts.
    constexpr size_t kHeader = 44;
    auto blockSize = [&](size_t at, size_t timeSize, size_t& out) {
        if (data.size() < at + kHeader || std::string_view(reinterpret_cast<const char*>(&data[at]), 4) != "TZif")
            return false;
        const unsigned char* c = &data[at + 20];
        uint64_t isut = be32(c), isstd = be32(c + 4), leap = be32(c + 8), times = be32(c + 12), types = be32(c + 16),
                 chars = be32(c + 20);
        out = static_cast<size_t>(times * timeSize + times + types * 6 + chars + leap * (timeSize + 4) + isstd + isut);
        return at + kHeader + out <= data.size();
    };
    size_t v1 = 0, v2 = 0;
    if (!blockSize(0, 4, v1) || data[4] < '2')
        return std::nullopt;
    size_t second = kHeader + v1;
    if (!blockSize(second, 8, v2))
        return std::nullopt;
    size_t footer = second + kHeader + v2;
    if (footer >= data.size() || data[footer] != '\n')
        return std::nullopt;
    size_t end = footer + 1;
    while (end < data.size() && data[end] != '\n')
        ++end;
    if (end >= data.size() || end == footer + 1)
        return std::nullopt;
    return fromRule(std::string_view(reinterpret_cast<const char*>(&data[footer + 1]), end - footer - 1));
}

int64_t CLocalZone::changeInstant(int year, const Change& c, int32_t offsetBefore)
{
    int64_t day = 0;
    switch (c.kind) {
        case Change::JulianNoLeap:
            day = daysFromCivil(year, 1, 1) + c.day - 1 + (isLeap(year) && c.day >= 60 ? 1 : 0);
            break;
        case Change::ZeroBasedDay: day = daysFromCivil(year, 1, 1) + c.day; break;
        case Change::MonthWeekDay: {
            int64_t first = daysFromCivil(year, c.month, 1);
            int weekday = static_cast<int>(((first % 7) + 7 + 4) % 7); // 1970-01-01 was a Thursday
            int dom = 1 + (c.day - weekday + 7) % 7 + (c.week - 1) * 7;
            while (dom > daysInMonth(year, c.month))
                dom -= 7;
            day = first + dom - 1;
            break;
        }
    }
    return day * 86400 + c.time - offsetBefore;
}

bool CLocalZone::isDst(time_t utc) const
{
    if (!m_hasDst)
        return false;
    time_t shifted = utc + m_stdOffset;
    struct tm t {};
    ::gmtime_r(&shifted, &t);
    int year = t.tm_year + 1900;
    int64_t start = changeInstant(year, m_start, m_stdOffset);
    int64_t end = changeInstant(year, m_end, m_dstOffset);
    if (start < end)
        return utc >= start && utc < end;
    return !(utc >= end && utc < start); // southern hemisphere: summer spans the new year
}

int32_t CLocalZone::utcOffsetAt(time_t utc) const { return isDst(utc) ? m_dstOffset : m_stdOffset; }

struct tm CLocalZone::toLocal(time_t utc) const
{
    bool dst = isDst(utc);
    int32_t offset = dst ? m_dstOffset : m_stdOffset;
    time_t shifted = utc + offset;
    struct tm t {};
    ::gmtime_r(&shifted, &t);
    t.tm_isdst = dst ? 1 : 0;
    t.tm_gmtoff = offset;
    t.tm_zone = dst ? m_dstName.c_str() : m_stdName.c_str();
    return t;
}

} // namespace wyv
