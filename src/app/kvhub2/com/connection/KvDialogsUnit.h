// The connection dialogs. Nothing is shown: each dialog takes its answer from
// the dialog layer's settings (default: cancel for credentials, no retry, no
// termination), is recorded and logged. No address is opened, no program started.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kvcom {

enum class TKvDialogKind {
    WendrixUsernamePassword,
    ProxyUsernamePassword,
    ConnectError,
    Message,
    UpgradeAvailable,
    ProxyAuthorizationError,
    Terminated
};

struct TKvDialogRecord {
    TKvDialogKind Kind;
    std::string Caption;
    std::string Text; // what the form shows (never a password)
    bool Ok = false;  // ended with OK (credentials, retry) or with Abort (upgrade)
};

struct TKvDialogAnswers {
    bool CredentialsOk = false; // OK needs a user name (the Wendrix form's OK stays disabled without one)
    std::string Username, Password;
    bool ProxyCredentialsOk = false;
    std::string ProxyUsername, ProxyPassword;
    bool Retry = false;
    bool AbortLogin = false;
};

class TKvDialogs {
public:
    TKvDialogAnswers Answers;

    // Filled with the current values; true when it ended with OK (then the values are the answer).
    bool WendrixUsernamePassword(std::string& username, std::string& password);
    bool ProxyUsernamePassword(std::string& username, std::string& password);
    void ConnectError(const std::string& description);
    void Message(std::int32_t contentType, const std::string& content, bool error);
    // The form's abort flag afterwards.
    bool UpgradeAvailable(const std::string& whatsNewUrl, const std::string& upgradeExeUrl, bool forced,
                          bool abortFlag);
    bool ProxyAuthorizationError(const std::string& server, std::int32_t port, const std::string& messageText);
    void Terminated(const std::string& reason);

    const std::vector<TKvDialogRecord>& Shown() const { return FShown; }
    void ClearShown() { FShown.clear(); }
    void SetLog(std::function<void(const std::string&)> log) { FLog = std::move(log); }

private:
    void Record(TKvDialogRecord record);
    std::vector<TKvDialogRecord> FShown;
    std::function<void(const std::string&)> FLog;
};

} // namespace kvcom
