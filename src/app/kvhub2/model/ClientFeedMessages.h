// Definitions and data messages of the channels that serve engine clients
// directly: the back-office login, the customer-management messages and
// tokens, the fundamentals reports and the server watch lists, with the
// text form of a symbol-and-source list that the watch lists' cache files
// hold. Plain objects, one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/kvhub2/model/DataDefinitions.h"
#include "app/kvhub2/model/DataMessages.h"

namespace ulmar {

// ---- definitions ----

class TDataDefinition_Kemf1 : public TDataDefinition_RefSymboled {
public:
    TDataDefinition_Kemf1(std::string symbol = "", std::uint8_t source = 0, std::uint8_t channel = dcKemf1)
        : TDataDefinition_RefSymboled(channel, std::move(symbol), source)
    {
    }
    std::unique_ptr<TDataDefinition> Clone() const override { return std::make_unique<TDataDefinition_Kemf1>(*this); }
};

// The key-measures channel of the same symbol-and-source key.
using TDataDefinition_Kemf1KeyMeasures = TDataDefinition_Symboled<dcKemf1KeyMeasures>;

class TDataDefinition_SymbolAndSourceServerWatchItemDefinitionList : public TDataDefinition {
public:
    explicit TDataDefinition_SymbolAndSourceServerWatchItemDefinitionList(std::string listName = "")
        : TDataDefinition(dcSymbolAndSourceServerWatchItemDefinitionList, true), ListName(std::move(listName))
    {
    }
    std::unique_ptr<TDataDefinition> Clone() const override
    {
        return std::make_unique<TDataDefinition_SymbolAndSourceServerWatchItemDefinitionList>(*this);
    }
    std::string GetDescription() const override
    {
        return "SymbolAndSourceServerWatchItemDefinitionList: ListName: " + ListName;
    }
    int Compare(const TDataDefinition& other) const override;
    std::string ListName;
};

// The back-office login: the credentials of its login-token request. The
// description never shows the password.
class TDataDefinition_BackOfficeConnection : public TDataDefinition {
public:
    TDataDefinition_BackOfficeConnection(std::string userName = "", std::string password = "")
        : TDataDefinition(dcBackOfficeConnection, true), UserName(std::move(userName)), Password(std::move(password))
    {
    }
    std::unique_ptr<TDataDefinition> Clone() const override
    {
        return std::make_unique<TDataDefinition_BackOfficeConnection>(*this);
    }
    std::string GetDescription() const override { return DataChannelIdToName(DataChannel) + ": User: " + UserName; }
    int Compare(const TDataDefinition& other) const override;
    std::string UserName;
    std::string Password;
};

using TDataDefinition_CustomerManagementMessages = TDataDefinition_Keyless<dcCustomerManagementMessages>;

// A token for a target URL (query only).
class TDataDefinition_CustomerManagementGenerateToken : public TDataDefinition {
public:
    explicit TDataDefinition_CustomerManagementGenerateToken(std::string targetUrl = "")
        : TDataDefinition(dcCustomerManagementGenerateToken, true), TargetUrl(std::move(targetUrl))
    {
    }
    std::unique_ptr<TDataDefinition> Clone() const override
    {
        return std::make_unique<TDataDefinition_CustomerManagementGenerateToken>(*this);
    }
    int Compare(const TDataDefinition& other) const override;
    std::string TargetUrl;
};

// ---- messages ----

class TDataMessage_CheckStartTimeout : public TDataMessage {
public:
    explicit TDataMessage_CheckStartTimeout(double time) : TDataMessage(dmtCheckStartTimeout, time) {}
    TDataMessagePtr CreateCopy() const override { return std::make_unique<TDataMessage_CheckStartTimeout>(*this); }
};

// A fundamentals report as the feed parsed it; Copy is independent of the original.
struct TReportData {
    std::string ContentType;
    std::string Body;
    std::unique_ptr<TReportData> Copy() const { return std::make_unique<TReportData>(*this); }
};

class TDataMessage_Kemf1 : public TDataMessage {
public:
    explicit TDataMessage_Kemf1(double time) : TDataMessage(dmtKemf1, time) {}
    TDataMessage_Kemf1(const TDataMessage_Kemf1& o)
        : TDataMessage(o), ReportData(o.ReportData ? o.ReportData->Copy() : nullptr), AspectTemplate(o.AspectTemplate)
    {
    }
    TDataMessagePtr CreateCopy() const override { return std::make_unique<TDataMessage_Kemf1>(*this); }
    // The receiver may take it over (the message then frees nothing).
    mutable std::unique_ptr<TReportData> ReportData;
    std::uint8_t AspectTemplate = 0;
};

struct TSymbolAndSourceRec {
    std::string Symbol;
    std::uint8_t SymbolSourceId = 0;
    bool operator==(const TSymbolAndSourceRec&) const = default;
};
using TSymbolAndSourceRecs = std::vector<TSymbolAndSourceRec>;

// The text form: a first line "SymbolAndSourceList <count>", then a line
// "<SymbolSourceId>\t<symbol>" for each record, every line ending in "\n".
std::string SymbolAndSourceRecsToText(const TSymbolAndSourceRecs& recs);
// False for a text that is cut, has a bad line or count, or names a source
// past the table; records is then left empty.
bool TextToSymbolAndSourceRecs(const std::string& text, TSymbolAndSourceRecs& recs);

class TDataMessage_SymbolAndSourceWatchItemDefinitionList : public TDataMessage {
public:
    explicit TDataMessage_SymbolAndSourceWatchItemDefinitionList(double time)
        : TDataMessage(dmtSymbolAndSourceWatchItemDefinitionList, time)
    {
    }
    TDataMessagePtr CreateCopy() const override
    {
        return std::make_unique<TDataMessage_SymbolAndSourceWatchItemDefinitionList>(*this);
    }
    TSymbolAndSourceRecs Records;
};

class TDataMessage_BackOfficeConnection : public TDataMessage {
public:
    explicit TDataMessage_BackOfficeConnection(double time) : TDataMessage(dmtBackOfficeConnection, time) {}
    TDataMessagePtr CreateCopy() const override { return std::make_unique<TDataMessage_BackOfficeConnection>(*this); }
    bool Connected = false;
    std::uint8_t LoginState = 0; // 0 idle .. 5 refreshing
    double RetryTime = 0;
};

struct TCustomerManagementMessageRec {
    std::int32_t Id = 0;
    std::uint8_t Classification = 0; // 0 Renewal, 1 Platform, 2 Information, 3 Promotion
    std::string Text;
    std::string Url;
};

class TDataMessage_CustomerManagementMessages : public TDataMessage {
public:
    explicit TDataMessage_CustomerManagementMessages(double time) : TDataMessage(dmtCustomerManagementMessages, time) {}
    TDataMessagePtr CreateCopy() const override
    {
        return std::make_unique<TDataMessage_CustomerManagementMessages>(*this);
    }
    std::vector<TCustomerManagementMessageRec> Messages;
};

class TDataMessage_CustomerManagementGenerateToken : public TDataMessage {
public:
    explicit TDataMessage_CustomerManagementGenerateToken(double time)
        : TDataMessage(dmtCustomerManagementGenerateToken, time)
    {
    }
    TDataMessagePtr CreateCopy() const override
    {
        return std::make_unique<TDataMessage_CustomerManagementGenerateToken>(*this);
    }
    std::string Token;
};

} // namespace ulmar
