#include "app/kvhub2/com/connection/KvDialogsUnit.h"

namespace kvcom {

void TKvDialogs::Record(TKvDialogRecord record)
{
    if (FLog)
        FLog("Dialog \"" + record.Caption + "\"" + (record.Text.empty() ? "" : ": " + record.Text) + " -> " +
             (record.Ok ? "OK" : "Cancel"));
    FShown.push_back(std::move(record));
}

bool TKvDialogs::WendrixUsernamePassword(std::string& username, std::string& password)
{
    const bool ok = Answers.CredentialsOk && !Answers.Username.empty();
    Record({TKvDialogKind::WendrixUsernamePassword, "Enter Ulmar Username & Password", "Username " + username, ok});
    if (ok) {
        username = Answers.Username;
        password = Answers.Password;
    }
    return ok;
}

bool TKvDialogs::ProxyUsernamePassword(std::string& username, std::string& password)
{
    const bool ok = Answers.ProxyCredentialsOk;
    Record({TKvDialogKind::ProxyUsernamePassword, "Enter Proxy Username & Password", "Username " + username, ok});
    if (ok) {
        username = Answers.ProxyUsername;
        password = Answers.ProxyPassword;
    }
    return ok;
}

void TKvDialogs::ConnectError(const std::string& description)
{
    Record({TKvDialogKind::ConnectError, "Ulmar Connection Error", description, true});
}

void TKvDialogs::Message(std::int32_t contentType, const std::string& content, bool error)
{
    Record({TKvDialogKind::Message, error ? "Ulmar Error Message" : "Ulmar Message",
            (contentType == 2 ? "html: " : "") + content, true});
}

bool TKvDialogs::UpgradeAvailable(const std::string& whatsNewUrl, const std::string& upgradeExeUrl, bool forced,
                                  bool abortFlag)
{
    // Continue Login is disabled while forced or already aborting: only Abort Login remains.
    const bool abort = forced || abortFlag || Answers.AbortLogin;
    Record({TKvDialogKind::UpgradeAvailable, forced || abortFlag ? "Ulmar Upgrade Required" : "Ulmar Upgrade Available",
            "What's New " + whatsNewUrl + ", Download Installation " + upgradeExeUrl, abort});
    return abort;
}

bool TKvDialogs::ProxyAuthorizationError(const std::string& server, std::int32_t port, const std::string& messageText)
{
    Record({TKvDialogKind::ProxyAuthorizationError, "Ulmar Connection Proxy Authorization Error",
            server + ":" + std::to_string(port) + " " + messageText, Answers.Retry});
    return Answers.Retry;
}

void TKvDialogs::Terminated(const std::string& reason)
{
    Record({TKvDialogKind::Terminated, "Ulmar Disconnected", reason, true});
}

} // namespace kvcom
