/*
 * Builds registry scripts as rows of C string pointers, once, when a script is first asked for.
 * The coclass table drives coclassScript, and two smaller functions make the AppID and type
 * library rows. All three write through one shared CScriptBuilder, whose take empties the row list
 * for the next script while the texts stay. The finished scripts sit in a map by number that lives
 * as long as the process, so the spans handed out remain valid.
 */
#include "app/WyvComApi/module/Registration.h"

#include <deque>
#include <map>
#include <string>
#include <vector>

namespace wyv::comapi {

namespace {

// The script number is the key under which registrationScript finds the result; name and clsid
// fill in its keys and values.
struct CCoclassRow {
    int script;
    const char* name;
    const char* clsid;
    const char* threadingModel; // null: the value is not written
};

// ProgIDs "WyvComApi.<name>" and "WyvComApi.<name>.1", description "<name> Class".
constexpr CCoclassRow COCLASSES[] = {
    {102, "WyvCom", "{ADB4FCAC-B6B8-40CF-9530-D62D910DE949}", "Apartment"},
    {103, "WyvUserSettings", "{0C45E069-DB7B-40DF-982F-1DA15A41E8C1}", "Apartment"},
    {104, "RawMessageI", "{DCBF0A77-E3F9-4D98-8B7A-2BCAAF6AC58E}", "Apartment"},
    {105, "MsgFieldDescriptor", "{782AAEA3-AD57-4E21-847D-8E279C5E6AE6}", "Free"},
    {106, "WyvOrder", "{D5239561-B38D-4540-A1B9-A0CFDF2DC389}", "Apartment"},
    {107, "OrderView", "{D994193E-D529-4D50-AE4D-12CAA31728DB}", "Apartment"},
    {108, "AuthorisationView", "{37122018-C06A-4BFA-8F60-D8ABD336C7BA}", "Apartment"},
    {109, "FixOnlineStatus", "{9049F17D-2877-42D2-99EE-4FD825F77589}", nullptr},
    {110, "Brokerage", "{E3880DDB-DC7B-4A29-AC3D-D74FC16D5DD2}", nullptr},
    {111, "Holdings", "{F1FD9E16-150A-425C-AEB4-BDFC1DC1D0D5}", "Apartment"},
};

// Rows point into texts kept for the life of the process.
class CScriptBuilder {
public:
    // Appending to a deque does not move its elements, so earlier c_str pointers hold. In a
    // vector, growth would move short strings and leave rows dangling.
    const char* keep(std::string text) { return m_texts.emplace_back(std::move(text)).c_str(); }
    void key(std::string path, unsigned flags = com::RegNone)
    {
        m_rows.push_back({keep(std::move(path)), nullptr, nullptr, flags});
    }
    void value(std::string path, std::string name, std::string text)
    {
        m_rows.push_back({keep(std::move(path)), keep(std::move(name)), keep(std::move(text))});
    }
    std::vector<com::RegScriptRow> take() { return std::move(m_rows); }

private:
    std::deque<std::string> m_texts;
    std::vector<com::RegScriptRow> m_rows;
};

CScriptBuilder& builder()
{
    // Never deleted: the rows in the map point into its texts, also while the process destroys its
    // statics.
    static CScriptBuilder* b = new CScriptBuilder;
    return *b;
}

std::vector<com::RegScriptRow> coclassScript(const CCoclassRow& c)
{
    CScriptBuilder& b = builder();
    const std::string name = c.name;
    // For WyvOrder this gives WyvComApi.WyvOrder.1 and WyvComApi.WyvOrder; CurVer under the second
    // names the first.
    const std::string progId = "WyvComApi." + name + ".1";
    const std::string independent = "WyvComApi." + name;
    const std::string description = name + " Class";
    const std::string clsidKey = std::string("CLSID\\") + c.clsid;
    b.key(progId);
    b.value(progId, "", description);
    b.key(progId + "\\CLSID");
    b.value(progId + "\\CLSID", "", c.clsid);
    b.key(independent);
    b.value(independent, "", description);
    b.key(independent + "\\CLSID");
    b.value(independent + "\\CLSID", "", c.clsid);
    b.key(independent + "\\CurVer");
    b.value(independent + "\\CurVer", "", progId);
    b.key(clsidKey, com::RegForceRemove);
    b.value(clsidKey, "", description);
    b.value(clsidKey, "AppID", "%APPID%");
    b.key(clsidKey + "\\ProgID");
    b.value(clsidKey + "\\ProgID", "", progId);
    b.key(clsidKey + "\\VersionIndependentProgID");
    b.value(clsidKey + "\\VersionIndependentProgID", "", independent);
    b.key(clsidKey + "\\Programmable");
    b.key(clsidKey + "\\InprocServer32");
    b.value(clsidKey + "\\InprocServer32", "", "%MODULE%");
    // FixOnlineStatus and Brokerage have no model; by COM's rules such a class belongs to the main
    // single-threaded apartment.
    if (c.threadingModel)
        b.value(clsidKey + "\\InprocServer32", "ThreadingModel", c.threadingModel);
    b.key(clsidKey + "\\TypeLib");
    b.value(clsidKey + "\\TypeLib", "", LIB_ID);
    return b.take();
}

std::vector<com::RegScriptRow> appIdScript()
{
    CScriptBuilder& b = builder();
    const std::string key = std::string("AppID\\") + APP_ID;
    // The AppID key stays when the library is unregistered.
    b.key(key, com::RegNoRemove);
    b.value(key, "", "WyvComApi");
    b.key("AppID\\WyvComApi.DLL");
    b.value("AppID\\WyvComApi.DLL", "AppID", "%APPID%");
    return b.take();
}

std::vector<com::RegScriptRow> typeLibScript()
{
    CScriptBuilder& b = builder();
    const std::string key = std::string("TypeLib\\") + LIB_ID;
    b.key(key);
    b.key(key + "\\1.0");
    b.value(key + "\\1.0", "", "WyvComApi 1.0 Type Library");
    // The 0 is the neutral locale under version 1.0, with the platform's key below it.
    b.key(key + "\\1.0\\0");
    b.key(key + "\\1.0\\0\\linux64");
    b.value(key + "\\1.0\\0\\linux64", "", "%MODULE%");
    return b.take();
}

const std::map<int, std::vector<com::RegScriptRow>>& scripts()
{
    // The local static lets the first call build the map, even when several threads arrive at
    // once. It must not change afterwards, since readers take no lock and hold spans into it.
    static const auto* all = [] {
        auto* m = new std::map<int, std::vector<com::RegScriptRow>>;
        (*m)[101] = appIdScript();
        for (const CCoclassRow& c : COCLASSES)
            (*m)[c.script] = coclassScript(c);
        (*m)[0] = typeLibScript();
        return m;
    }();
    return *all;
}

} // namespace

std::span<const com::RegScriptRow> registrationScript(int script)
{
    // 0 is the type library's entry, reached through typeLibraryScript. Here it gives an empty
    // span, as does an unknown number such as 112.
    if (script == 0)
        return {};
    auto it = scripts().find(script);
    return it == scripts().end() ? std::span<const com::RegScriptRow>()
                                 : std::span<const com::RegScriptRow>(it->second);
}

std::span<const com::RegScriptRow> typeLibraryScript() { return scripts().at(0); }

} // namespace wyv::comapi
