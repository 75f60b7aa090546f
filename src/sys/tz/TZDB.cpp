/*
 * Builds time zones from an XML file, one zone at a time and when asked for, and keeps them in
 * m_zones. A lookup that misses goes to loadLocked, which takes the first entry with a matching
 * tzid, gathers its standard and daylight parts as CComponent records and has CZoneBuilder expand
 * their dates and rules into a transition table. m_lock guards m_zones and m_configDirectory and
 * is held through the whole parse. A rule without an end is expanded up to a horizon counted from
 * m_clock, so how far it reaches depends on when its zone was loaded.
 */
#include "sys/tz/TZDB.h"

#include "sys/runtime/ConfigUtil.h"
#include "sys/trace/TraceStream.h"
#include "sys/tz/Calendar.h"
#include "sys/xml/XmlFileParser.h"

#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/dom/DOMElement.hpp>
#include <xercesc/dom/DOMNodeList.hpp>
#include <xercesc/util/XMLString.hpp>

#include <charconv>
#include <ctime>
#include <optional>
#include <unistd.h>
#include <vector>

namespace wyv {

using namespace xercesc;

struct CTZDB::Tags {
    CXmlString timezone{"timezone"}, tzid{"tzid"}, standard{"standard"}, daylight{"daylight"}, dtstart{"dtstart"},
        offsetFrom{"tzoffsetfrom"}, offsetTo{"tzoffsetto"}, rdate{"rdate"}, rrule{"rrule"}, tzname{"tzname"};
};

namespace {

constexpr uint32_t kArea = 0x1000;

// Date and time fields as the file writes them. seconds() applies no zone offset, so the
// transition keys count the written fields as if they were UTC.
struct CDateTime {
    int year, month, day, hour, minute, second;
    int64_t seconds() const { return makeUtcTime(year, month, day, hour, minute, second); }
};

// One standard or daylight part as read. The optionals stay empty for a missing or unreadable
// field, which is how CZoneBuilder::add recognises an incomplete part; rules are kept as text and
// parsed there.
struct CComponent {
    std::optional<CDateTime> start;
    std::optional<int16_t> offsetFrom, offsetTo;
    std::vector<CDateTime> onsets;
    std::vector<std::string> rules;
    std::string name;
};

// The defaults mean "not given": month 0 or weekday -1 makes addRuleTransitions refuse the rule,
// and ordinal 0 matches no day in any year.
struct CRule {
    bool yearly = false;
    int month = 0;
    int weekday = -1;
    int ordinal = 0;
    std::optional<CDateTime> until;
};

void reportBadValue(const std::string& zone, const char* what, const std::string& text)
{
    traceStream().setArea(kArea).setLevel(LOG_ERROR)
        << "Invalid " << what << " in timezone '" << zone << "': \"" << text << "\"" << CTraceStream::endLine;
}

template <typename T>
bool parseNumber(std::string_view text, T& value)
{
    // std::from_chars accepts a minus sign but no plus sign.
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be a number. With trailing characters, as in "12x", value has already
    // been set to 12 when this returns false, so a caller that goes on must not rely on it.
    return ec == std::errc() && end == text.data() + text.size() && !text.empty();
}

// YYYYMMDDTHHMMSS; the ninth character is not read, anything past the
// fifteenth is ignored.
std::optional<CDateTime> parseDateTime(std::string_view text)
{
    if (text.size() < 15)
        return std::nullopt;
    auto field = [&](size_t at, size_t width, int& out) { return parseNumber(text.substr(at, width), out); };
    CDateTime t{};
    if (!field(0, 4, t.year) || !field(4, 2, t.month) || !field(6, 2, t.day) || !field(9, 2, t.hour) ||
        !field(11, 2, t.minute) || !field(13, 2, t.second))
        return std::nullopt;
    // parseNumber also takes signs, so a field such as "+5" or "-1" would pass above; here each
    // position must hold a digit.
    for (size_t i : {0, 1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 12, 13, 14})
        if (text[i] < '0' || text[i] > '9')
            return std::nullopt;
    if (t.month < 1 || t.month > 12 || t.day < 1 || t.day > 31)
        return std::nullopt;
    return t;
}

// The index returned uses the numbering of weekdayOf, 0 for Sunday, so the order of the table
// matters.
int weekdayCode(std::string_view code)
{
    static const char* const codes[] = {"SU", "MO", "TU", "WE", "TH", "FR", "SA"};
    for (int i = 0; i < 7; ++i)
        if (code == codes[i])
            return i;
    return -1;
}

// Reads "FREQ=YEARLY;BYMONTH=3;BYDAY=2SU" as yearly, month 3, weekday 0, ordinal 2. Items without
// '=' and keys not handled below are skipped silently.
CRule parseRule(std::string_view text, const std::string& zone)
{
    CRule rule;
    while (!text.empty()) {
        size_t semi = text.find(';');
        std::string_view item = text.substr(0, semi);
        text = semi == std::string_view::npos ? std::string_view() : text.substr(semi + 1);
        size_t eq = item.find('=');
        if (eq == std::string_view::npos)
            continue;
        std::string_view key = item.substr(0, eq), value = item.substr(eq + 1);
        if (key == "FREQ") {
            rule.yearly = value == "YEARLY";
        } else if (key == "BYMONTH") {
            // A failed parse may have left a partial number behind, so the month goes back to "not
            // given".
            if (!parseNumber(value, rule.month))
                rule.month = 0;
        } else if (key == "BYDAY") {
            // Only the first day of a list counts: "1SU,2MO" is read as "1SU".
            value = value.substr(0, value.find(','));
            // Splits the value into a signed number and a day code: "-1SU" gives digits = 2,
            // number "-1" and code "SU". A lone sign is not taken as a number and leaves the
            // ordinal as it was.
            size_t digits = (!value.empty() && (value[0] == '+' || value[0] == '-')) ? 1 : 0;
            while (digits < value.size() && value[digits] >= '0' && value[digits] <= '9')
                ++digits;
            std::string_view number = value.substr(0, digits);
            if (number.size() > 1 || (number.size() == 1 && number[0] >= '0' && number[0] <= '9')) {
                // A month has at most five of a weekday: anything else is refused.
                if (!parseNumber(number, rule.ordinal) || rule.ordinal < -5 || rule.ordinal > 5) {
                    reportBadValue(zone, "BYDAY", std::string(value));
                    // With ordinal 0 the rule finds no day in any year and so adds no transitions.
                    rule.ordinal = 0;
                }
            }
            rule.weekday = weekdayCode(value.substr(digits, 2));
        } else if (key == "UNTIL") {
            // An unreadable end is reported and leaves until empty, so the rule then runs to the
            // builder's default end.
            rule.until = parseDateTime(value);
            if (!rule.until)
                reportBadValue(zone, "UNTIL", std::string(value));
        }
    }
    return rule;
}

// The text of an element's first child, when that child is text.
std::optional<std::string> elementValue(const DOMElement& element)
{
    const DOMNode* first = element.getFirstChild();
    if (!first || (first->getNodeType() != DOMNode::TEXT_NODE && first->getNodeType() != DOMNode::CDATA_SECTION_NODE))
        return std::nullopt;
    return narrowText(first->getNodeValue());
}

// Visits child elements in document order until fn returns false; text and comment nodes between
// them are passed over.
template <typename Fn>
void forEachChildElement(const DOMElement& parent, Fn fn)
{
    for (const DOMNode* n = parent.getFirstChild(); n; n = n->getNextSibling())
        if (n->getNodeType() == DOMNode::ELEMENT_NODE)
            if (!fn(*static_cast<const DOMElement*>(n)))
                return;
}

bool is(const DOMElement& e, const XMLCh* tag) { return XMLString::equals(e.getTagName(), tag); }

// Uses gmtime_r so that the year agrees with the UTC reading in makeUtcTime.
int yearOf(int64_t seconds)
{
    time_t t = static_cast<time_t>(seconds);
    struct tm parts {};
    gmtime_r(&t, &parts);
    return parts.tm_year + 1900;
}

// Collects the transitions of one zone: add is called for each component, then take once, as it
// moves the table out. m_zone is a reference, so the name must outlive the builder.
class CZoneBuilder {
public:
    CZoneBuilder(const std::string& zone, int64_t defaultEnd) : m_zone(zone), m_defaultEnd(defaultEnd) {}

    void add(const CComponent& c)
    {
        if (!c.start || !c.offsetFrom || !c.offsetTo) {
            traceStream().setArea(kArea).setLevel(LOG_ERROR)
                << "Incomplete timezone component in '" << m_zone << "' ignored" << CTraceStream::endLine;
            return;
        }
        // A component with neither rdate nor rrule takes effect once, at its start. Otherwise the
        // start is no transition by itself and only serves the rules, as lower bound and time of
        // day.
        if (c.onsets.empty() && c.rules.empty())
            addTransition(c.start->seconds(), c);
        for (const CDateTime& onset : c.onsets)
            addTransition(onset.seconds(), c);
        for (const std::string& rule : c.rules)
            addRuleTransitions(parseRule(rule, m_zone), c);
    }

    CTimezone::Transitions take() { return std::move(m_table); }

private:
    // A second transition at the same instant replaces the first, so components added later win.
    void addTransition(int64_t at, const CComponent& c) { m_table[at] = {*c.offsetFrom, *c.offsetTo}; }

    void addRuleTransitions(const CRule& rule, const CComponent& c)
    {
        if (rule.month == 0 || rule.weekday < 0) {
            traceStream().setArea(kArea).setLevel(LOG_ERROR)
                << "Month and day must be specified in timezone 'RRULE' definition" << CTraceStream::endLine;
            return;
        }
        const CDateTime& s = *c.start;
        auto occurrence = [&](int year) {
            return nthWeekdayTime(year, rule.month, rule.weekday, rule.ordinal, s.hour, s.minute, s.second);
        };
        const int64_t start = s.seconds();
        const int64_t end = rule.until ? rule.until->seconds() : m_defaultEnd;
        // Bounds the loop even when the rule matches no day in any year.
        const int lastYear = rule.until ? rule.until->year : yearOf(m_defaultEnd);
        int year = s.year;
        // Skips the start year when its occurrence lies before the start. For the second Sunday of
        // March, a start on 2007-03-11 is itself the occurrence and keeps 2007, while a start on
        // 2007-04-01 moves on to 2008.
        if (std::optional<int64_t> first = occurrence(year); !first || *first < start)
            ++year;
        for (; year <= lastYear; ++year) {
            std::optional<int64_t> at = occurrence(year);
            if (!at)
                continue; // the rule's day does not exist this year
            // Occurrences grow with the year, so the first one at or past the end finishes the
            // rule; the end itself is excluded.
            if (*at >= end)
                break;
            addTransition(*at, c);
            // Without FREQ=YEARLY the rule yields a single transition, its first one.
            if (!rule.yearly)
                break;
        }
    }

    const std::string& m_zone;
    int64_t m_defaultEnd;
    CTimezone::Transitions m_table;
};

} // namespace

// Leaves m_configDirectory unset, which makes databasePath ask ConfigUtil for the file.
CTZDB::CTZDB()
    : m_tags(std::make_unique<Tags>()), m_clock([] { return static_cast<int64_t>(::time(nullptr)); }),
      m_utc(new CTimezone("UTC"))
{
}

CTZDB::CTZDB(std::string configDirectory, Clock clock)
    : m_tags(std::make_unique<Tags>()), m_configDirectory(std::move(configDirectory)), m_clock(std::move(clock)),
      m_utc(new CTimezone("UTC"))
{
}

// Defined here because Tags is complete only in this source file, and destroying m_tags needs the
// full type.
CTZDB::~CTZDB() = default;

// Takes effect at the next load; zones already in m_zones stay as they are.
void CTZDB::setConfigDirectory(std::string directory)
{
    LockGuard guard(m_lock);
    m_configDirectory = std::move(directory);
}

// One UTC zone shared by all callers and created on the first call; it is a different object from
// the m_utc of a database.
LSmartPointer<CTimezone> CTZDB::getTimezone()
{
    static const LSmartPointer<CTimezone> utc(new CTimezone("UTC"));
    return utc;
}

// The caller holds m_lock, as m_configDirectory is read here. The path returned need not exist.
std::string CTZDB::databasePath() const
{
    if (!m_configDirectory) {
        // Asked at every load: the folders are known only once start-up has
        // read them, and the process's database may be made before that.
        std::string path = ConfigUtil::configFile(kFileName, false);
        return path.empty() ? kFileName : path;
    }
    // With a folder set, a file in the working directory still takes precedence over the one in
    // that folder.
    if (::access(kFileName, F_OK) == 0 || m_configDirectory->empty())
        return kFileName;
    return *m_configDirectory + "/" + kFileName;
}

std::string CTZDB::databaseFile() const
{
    LockGuard guard(m_lock);
    const std::string path = databasePath();
    return ::access(path.c_str(), F_OK) == 0 ? path : std::string();
}

// "UTC" needs neither the lock nor the file. For other names the result is an empty pointer when
// the zone cannot be loaded; failures are not remembered, so each further lookup of an unknown
// name parses the file again.
LSmartPointer<CTimezone> CTZDB::findTimezone(const std::string& name)
{
    if (name == "UTC")
        return m_utc;
    // Held from the search to the insertion, so two threads asking for the same new zone do not
    // both load it.
    LockGuard guard(m_lock);
    auto it = m_zones.find(name);
    if (it == m_zones.end() && loadLocked(name))
        it = m_zones.find(name);
    return it == m_zones.end() ? LSmartPointer<CTimezone>() : it->second;
}

// Reads the file even when the zone is already held, and on success replaces the entry in m_zones.
bool CTZDB::loadTimezone(const std::string& name)
{
    LockGuard guard(m_lock);
    return loadLocked(name);
}

// The caller must hold m_lock. On any failure m_zones is left unchanged.
bool CTZDB::loadLocked(const std::string& name)
{
    const std::string path = databasePath();
    CXmlFileParser parser;
    switch (parser.parseFile(path)) {
        case CXmlFileParser::Result::Missing:
            traceStream().setArea(kArea).setLevel(LOG_ERROR)
                << "Cannot find timezone DB: " << kFileName << CTraceStream::endLine;
            return false;
        case CXmlFileParser::Result::Failed:
            traceStream().setArea(kArea).setLevel(LOG_INFO) << "Error in parsing XML" << CTraceStream::endLine;
            return false;
        case CXmlFileParser::Result::Parsed: break;
    }
    traceStream().setArea(kArea).setLevel(LOG_DEBUG)
        << "Loading Timezone: " << name << " From file: " << path << CTraceStream::endLine;

    const Tags& tags = *m_tags;
    DOMNodeList* zones = parser.document()->getElementsByTagName(tags.timezone);
    for (XMLSize_t i = 0; i < zones->getLength(); ++i) {
        const auto& zone = *static_cast<const DOMElement*>(zones->item(i));
        std::vector<CComponent> components;
        bool matching = false;
        // The walk stops at a tzid that does not match. Components placed before the tzid have
        // been gathered by then, which is why they are only used once matching is known.
        forEachChildElement(zone, [&](const DOMElement& child) {
            if (is(child, tags.tzid)) {
                std::optional<std::string> id = elementValue(child);
                matching = id && *id == name;
                return matching; // another zone's (or a nameless) entry is abandoned here
            }
            if (!is(child, tags.standard) && !is(child, tags.daylight))
                return true;
            // The reference stays valid during the inner walk, since components grows only in this
            // outer one.
            CComponent& c = components.emplace_back();
            forEachChildElement(child, [&](const DOMElement& field) {
                std::optional<std::string> value = elementValue(field);
                // An empty element counts as if it were absent.
                if (!value)
                    return true;
                if (is(field, tags.dtstart) || is(field, tags.rdate)) {
                    std::optional<CDateTime> t = parseDateTime(*value);
                    // A bad dtstart leaves start unset, so the whole component is dropped later in
                    // CZoneBuilder::add; a bad rdate loses only that one date.
                    if (!t)
                        reportBadValue(name, "date-time", *value);
                    else if (is(field, tags.dtstart))
                        c.start = t;
                    else
                        c.onsets.push_back(*t);
                } else if (is(field, tags.offsetFrom) || is(field, tags.offsetTo)) {
                    // The offset keeps the digits as written: "-0500" becomes -500 and "+0130"
                    // becomes 130. Values beyond 16 bits are refused.
                    int16_t offset = 0;
                    if (!parseNumber(std::string_view(*value), offset))
                        reportBadValue(name, "offset", *value);
                    else
                        (is(field, tags.offsetFrom) ? c.offsetFrom : c.offsetTo) = offset;
                } else if (is(field, tags.rrule)) {
                    c.rules.push_back(*value);
                } else if (is(field, tags.tzname)) {
                    c.name = *value;
                }
                return true;
            });
            return true;
        });
        // Also skips an entry that has no tzid at all.
        if (!matching)
            continue;
        CZoneBuilder builder(name, m_clock() + kDefaultRuleSpan);
        for (const CComponent& c : components)
            builder.add(c);
        // A matching entry is stored even when none of its components was usable; its table is
        // then empty and the load still succeeds.
        m_zones[name] = LSmartPointer<CTimezone>(new CTimezone(name, builder.take()));
        return true;
    }
    return false;
}

} // namespace wyv
