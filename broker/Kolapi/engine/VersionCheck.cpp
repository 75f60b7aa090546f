#include "broker/Kolapi/engine/VersionCheck.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "broker/Kolapi/flat/KolapiUtils.h"
#include "platform/ini/IniFile.h"
#include "platform/widetext/Utf16.h"

namespace kolapi {

namespace {

std::string Lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

std::string Trim(const std::string& s)
{
    const auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos)
        return {};
    return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

void PutText(TFixedText256& dest, const std::string& value) { SetFixedText(dest, widetext::fromUtf8(value)); }

std::string GetText(const TFixedText256& src) { return widetext::toUtf8(GetFixedText(src)); }

std::vector<std::string> SplitLines(const std::vector<std::uint8_t>& body)
{
    std::vector<std::string> lines;
    std::string line;
    for (std::uint8_t c : body) {
        if (c == '\n') {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            lines.push_back(line);
            line.clear();
        } else {
            line += static_cast<char>(c);
        }
    }
    if (!line.empty())
        lines.push_back(line);
    return lines;
}

// GET or form POST; every answer line logged, secrets masked.
std::vector<std::string> HttpRequest(const std::string& name, const std::string& url, const THttpClientSettings& http,
                                     const std::vector<std::pair<std::string, std::string>>* form,
                                     const std::function<void(const std::string&)>& log)
{
    log("DoHttpRequesterGet(" + name + "): " + url);
    if (url.empty())
        throw EVcsInitializationError(name + " is empty");
    THttpClientSettings s = http;
    s.Cookies = false;
    s.FrontEndHeaders = false;
    THttpClient client(s, nullptr);
    std::vector<std::uint8_t> body;
    if (form)
        client.PostForm(url, *form, body);
    else
        client.Get(url, body);
    std::vector<std::string> lines = SplitLines(body);
    log("Response from " + url + ":");
    for (const std::string& l : lines) {
        const auto eq = l.find('=');
        if (eq != std::string::npos && IsSecretSettingKey(l.substr(0, eq)))
            log(l.substr(0, eq + 1) + "***");
        else
            log(l);
    }
    return lines;
}

} // namespace

void SetFixedText(TFixedText256& dest, const std::u16string& text)
{
    std::memset(dest.Bytes, 0, sizeof dest.Bytes);
    const std::size_t n = std::min<std::size_t>(text.size(), 255);
    std::memcpy(dest.Bytes, text.data(), n * sizeof(char16_t));
}

std::u16string GetFixedText(const TFixedText256& src)
{
    std::u16string out;
    for (std::size_t i = 0; i < 256; ++i) {
        char16_t c;
        std::memcpy(&c, src.Bytes + 2 * i, 2);
        if (!c)
            break;
        out += c;
    }
    return out;
}

std::string AnswerValue(const std::vector<std::string>& lines, const std::string& key)
{
    const std::string want = Lower(key);
    for (const std::string& l : lines) {
        const auto eq = l.find('=');
        if (eq != std::string::npos && Lower(l.substr(0, eq)) == want)
            return l.substr(eq + 1);
    }
    return {};
}

bool AnswerFlag(const std::string& value)
{
    const std::string v = Trim(value);
    if (Lower(v) == "true")
        return true;
    try {
        std::size_t used = 0;
        const long long n = std::stoll(v, &used);
        return used == v.size() && n != 0;
    } catch (...) {
        return false;
    }
}

bool IsSecretSettingKey(const std::string& key)
{
    const std::string k = Lower(Trim(key));
    for (const char* word : {"password", "passwd", "pwd", "secret", "token", "key"})
        if (k.find(word) != std::string::npos)
            return true;
    return false;
}

void WriteUpdateInfoToIni(const std::string& applicationFolder, const TInitialParams& rec)
{
    const std::filesystem::path folder = std::filesystem::path(applicationFolder) / "Update";
    std::filesystem::create_directories(folder);
    const std::string path = (folder / "Update.Ini").string();
    auto put = [&](const char* key, const std::string& value) {
        std::string error;
        if (wyv::platform::iniWriteString(path, "UpdateInfo", key, value, &error) != wyv::platform::IniStatus::Ok)
            throw std::runtime_error(error.empty() ? "cannot write " + path : error);
    };
    auto flag = [](std::uint8_t f) { return std::string(f ? "1" : "0"); };
    put("AutoupdateURL", GetText(rec.Version.AutoupdateURL));
    put("IsVendorSupportedByServer", flag(rec.Version.IsVendorSupportedByServer));
    put("IsVersionSupportedByServer", flag(rec.Version.IsVersionSupportedByServer));
    put("Mandatory", flag(rec.Version.Mandatory));
    put("LatestCompatibleVersionNumber", GetText(rec.Version.LatestCompatibleVersionNumber));
    put("LatestCompatibleVersionInstallationURL", GetText(rec.Version.LatestCompatibleVersionInstallationURL));
    put("CurrentVersion", GetText(rec.Version.CurrentVersion));
    put("LatestVersion", GetText(rec.Version.LatestVersion));
    put("LatestPackage", GetText(rec.Version.LatestPackage));
}

void FetchInitialParams(const TInitialDataInput& in, const std::string& applicationFolder, TInitialParams& rec,
                        TInitialDataOutput& out, const std::function<void(const std::string&)>& log)
{
    log("TKolapiConnectivityThread.RefreshInitialParams");
    const auto sys = HttpRequest("SystemUrl", in.SystemUrl, in.Http, nullptr, log);
    auto text = [&](TFixedText256& dest, const char* key) { PutText(dest, AnswerValue(sys, key)); };
    text(rec.SpeechRecoUrl, "SpeechRecoUrl");
    text(rec.ServerIdentity, "ServerIdentity");
    text(rec.HelpBrxOnWebUrl, "HelpBrxOnWebUrl");
    text(rec.frontend_url, "frontend_url");
    text(rec.HelpRequestSupportUrl, "HelpRequestSupportUrl");
    text(rec.HelpProductFeedbackUrl, "HelpProductFeedbackUrl");
    text(rec.WebLinksServiceUrl, "WebLinksServiceUrl");
    text(rec.SmtpServer, "SmtpServer");
    text(rec.SmtpLogin, "SmtpLogin");
    text(rec.SmtpPassword, "SmtpPassword");
    text(rec.SmtpPort, "SmtpPort");
    text(rec.AgreementUrl, "AgreementUrl");
    text(rec.ClientStatementsUrl, "ClientStatementsUrl");
    TUrlParts parts;
    SplitUrl(in.SystemUrl, parts);
    PutText(rec.SystemHost, parts.Host);
    std::int32_t port = 8080;
    try {
        std::size_t used = 0;
        const long p = std::stol(parts.Port, &used);
        if (used == parts.Port.size())
            port = static_cast<std::int32_t>(p);
    } catch (...) {
    }
    rec.SystemPort = port;
    out.ServerIdentity = AnswerValue(sys, "ServerIdentity");
    out.FrontEndUrl = AnswerValue(sys, "frontend_url");

    const std::vector<std::pair<std::string, std::string>> form = {{"ci_app_name", in.AppName},
                                                                   {"ci_vendor", Trim(in.AppVendor)},
                                                                   {"ci_version", Trim(in.AppVersion)},
                                                                   {"server_identity", Trim(out.ServerIdentity)}};
    const auto vcs = HttpRequest("VcsUrl", AnswerValue(sys, "VersionControlServiceUrl"), in.Http, &form, log);
    auto vtext = [&](TFixedText256& dest, const char* key) { PutText(dest, AnswerValue(vcs, key)); };
    vtext(rec.Version.AutoupdateURL, "AutoupdateURL");
    rec.Version.IsVendorSupportedByServer = AnswerFlag(AnswerValue(vcs, "IsVendorSupportedByServer"));
    rec.Version.IsVersionSupportedByServer = AnswerFlag(AnswerValue(vcs, "IsVersionSupportedByServer"));
    vtext(rec.Version.LatestCompatibleVersionNumber, "LatestCompatibleVersionNumber");
    vtext(rec.Version.LatestCompatibleVersionInstallationURL, "LatestCompatibleVersionInstallationURL");
    rec.Version.Mandatory = AnswerFlag(AnswerValue(vcs, "Mandatory"));
    vtext(rec.Version.CurrentVersion, "CurrentVersion");
    vtext(rec.Version.LatestVersion, "LatestVersion");
    vtext(rec.Version.LatestPackage, "LatestPackage");
    try {
        WriteUpdateInfoToIni(applicationFolder, rec);
    } catch (const std::exception& e) {
        log(std::string("Exception in WriteUpdateInfoToIni:") + e.what());
    }
}

TVersionDecision DecideVersion(const TVersionInformation& info)
{
    auto empty = [](const TFixedText256& t) { return t.Bytes[0] == 0 && t.Bytes[1] == 0; };
    if (empty(info.CurrentVersion))
        return {0, 1};
    if (!info.IsVendorSupportedByServer)
        return {1, 0};
    if (!info.IsVersionSupportedByServer) {
        if (empty(info.LatestCompatibleVersionNumber))
            return {0, 2};
        return empty(info.LatestCompatibleVersionInstallationURL) ? TVersionDecision{2, 3} : TVersionDecision{2, 0};
    }
    if (info.Mandatory) {
        if (empty(info.LatestVersion))
            return {0, 4};
        if (empty(info.LatestPackage))
            return {0, 5};
        return empty(info.AutoupdateURL) ? TVersionDecision{0, 6} : TVersionDecision{3, 0};
    }
    if (empty(info.LatestVersion))
        return {5, 0};
    if (empty(info.LatestPackage))
        return {0, 7};
    return empty(info.AutoupdateURL) ? TVersionDecision{0, 8} : TVersionDecision{4, 0};
}

} // namespace kolapi
