// The gateway login of the shared connection's engine: subscribes the
// session's connection with the login's credentials and answers the
// gateway's requests through the host (its event sinks, then the dialogs).
// The first request is always put to the host, so a host is asked even when
// credentials were set beforehand.
#pragma once

#include "app/kvhub2/com/connection/AdaptConnectionUnit.h"
#include "app/kvhub2/model/ServiceMessages.h"

namespace kvcom {

class TKvGatewayLoginItem : public ulmar::TInterfacedDataItem, public ulmar::ILoginDataItem {
public:
    TKvGatewayLoginItem(ulmar::TServices& services, double time, ulmar::TDataDefinitionPtr definition, bool isPrivate,
                        IKvLoginEvents& events);
    bool LoginCompleted() const override { return FConnected; }
    bool LoginCancelled() const override { return FLoginCancelled; }
    void Start() override;
    void Close() override;
    void ProcessDataMessage(const ulmar::TDataMessage& m, double time) override;

    const std::string& Username() const;
    const std::string& Password() const;

private:
    void Abort(const std::string& text);
    void Retry();
    bool AskUsernamePassword();
    ulmar::TDataDefinition_WendrixExtConnection& Login();

    IKvLoginEvents& FEvents;
    ulmar::TFeedSvc* FFeed = nullptr;
    bool FConnected = false;
    bool FLoginCancelled = false;
};

} // namespace kvcom
