// The start-up fetch of the dealer's initial parameters (system settings GET,
// then the version-control POST), the update information file, and the
// version decision.
#pragma once

#include <cstdint>
#include <cstddef>
#include <functional>
#include <string>
#include <stdexcept>
#include <string>
#include <vector>

#include "broker/Kolapi/http/HttpClient.h"

namespace kolapi {

constexpr std::int32_t InitialParamsRecordType = 26;
constexpr std::int32_t VersionDecisionRecordType = 142;

#pragma pack(push, 1)
// 256 UTF-16 units (at most 255 and a NUL), kept as bytes: in these packed
// records most texts sit at odd offsets, where a char16_t cannot be addressed.
struct TFixedText256 {
    std::uint8_t Bytes[512];
};
// The first nine fields of the initial parameters (3075 bytes), which
// CheckParams takes.
struct TVersionInformation {
    TFixedText256 AutoupdateURL;
    std::uint8_t IsVendorSupportedByServer;
    std::uint8_t IsVersionSupportedByServer;
    TFixedText256 LatestCompatibleVersionNumber;
    TFixedText256 LatestCompatibleVersionInstallationURL;
    std::uint8_t Mandatory;
    TFixedText256 CurrentVersion;
    TFixedText256 LatestVersion;
    TFixedText256 LatestPackage;
};
// Record type 26 (10247 bytes).
struct TInitialParams {
    TVersionInformation Version;
    TFixedText256 SpeechRecoUrl;
    TFixedText256 ServerIdentity;
    TFixedText256 HelpBrxOnWebUrl;
    TFixedText256 frontend_url;
    TFixedText256 HelpRequestSupportUrl;
    TFixedText256 HelpProductFeedbackUrl;
    TFixedText256 SystemHost;
    std::int32_t SystemPort;
    TFixedText256 WebLinksServiceUrl;
    TFixedText256 SmtpServer;
    TFixedText256 SmtpLogin;
    TFixedText256 SmtpPassword;
    TFixedText256 SmtpPort;
    TFixedText256 AgreementUrl;
    TFixedText256 ClientStatementsUrl;
};
struct TVersionDecision {
    std::int32_t Result;
    std::int32_t Reason;
};
#pragma pack(pop)
static_assert(sizeof(TInitialParams) == 10247 && offsetof(TInitialParams, SystemPort) == 6659 &&
              offsetof(TInitialParams, ClientStatementsUrl) == 9735);
static_assert(sizeof(TVersionInformation) == 3075);

class EVcsInitializationError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

void SetFixedText(TFixedText256& dest, const std::u16string& text);
std::u16string GetFixedText(const TFixedText256& src);

// Key/value answer lines: the value of the first line whose text before its
// first "=" equals the key without regard to case; empty when none.
std::string AnswerValue(const std::vector<std::string>& lines, const std::string& key);
// Nonzero number or "True" (any case).
bool AnswerFlag(const std::string& value);
// Whether a settings key's value must not reach the log.
bool IsSecretSettingKey(const std::string& key);

struct TInitialDataInput {
    std::string AppName, AppVendor, AppVersion, SystemUrl;
    THttpClientSettings Http; // proxy and transport; cookies are off
};
struct TInitialDataOutput {
    std::string ServerIdentity, FrontEndUrl;
};
// Fills rec (zeroed by the caller) from the two answers and writes the update
// information file under applicationFolder ("Update/Update.Ini"). Raises on
// an empty URL (EVcsInitializationError "<name> is empty") or an HTTP failure;
// what was filled stays. log gets every line (secrets masked).
void FetchInitialParams(const TInitialDataInput& in, const std::string& applicationFolder, TInitialParams& rec,
                        TInitialDataOutput& out, const std::function<void(const std::string&)>& log);
void WriteUpdateInfoToIni(const std::string& applicationFolder, const TInitialParams& rec);

// The decision table on the flags and which texts are present.
TVersionDecision DecideVersion(const TVersionInformation& info);

} // namespace kolapi
