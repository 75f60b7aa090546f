// The frame of every server call.
//
// Request body:  00 | method id | FF FF FF F6 | parameter count | parameters
//                (each parameter as a full object; an absent one as 00 00 00 00)
// Response body: flag byte | status | one object
//                status 0: the result; -1: a business or runtime error;
//                any other: an exception object (a string carries its text).
//
// A method is used by one thread at a time: built on the business thread,
// sent and answered on one HTTP worker, completed on the communicator's
// window thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "broker/Kolapi/rif/RifObjects.h"
#include "platform/winmsg/WinMsg.h"

namespace kolapi {

// One server method: its id, class name, parameter classes in wire order,
// the result class(es) the caller reads and whether the call creates
// something on the server (such a call is never attempted twice).
struct RifMethodDesc {
    std::int32_t Id;
    const char* Name;
    const char* ClassName;
    bool Issuing;
    std::uint8_t ParamCount;
    const RifClass* const* Params;
    // None, one, or two candidates; with two, the call's first parameter
    // (the selector, a type id) names the one expected.
    const RifClass* Results[2];
    // Bit i set: parameter i+1 carries a password and is masked in dumps.
    std::uint32_t SecretMask;
};

// One SetParams argument in its plain form, for callers that build a request
// from a method id (the order of the method's table; records already built).
using RifArg = std::variant<std::int32_t, std::int64_t, double, bool, std::u16string, std::vector<std::int32_t>,
                            std::vector<std::u16string>, std::unique_ptr<TRifTypeWrapper>>;

class TRifRequest {
public:
    explicit TRifRequest(const RifMethodDesc& method);
    virtual ~TRifRequest() = default;
    TRifRequest(const TRifRequest&) = delete;
    TRifRequest& operator=(const TRifRequest&) = delete;

    const RifMethodDesc& Method() const { return *FMethod; }
    const char* ClassName() const { return FMethod->ClassName; }
    std::int32_t GetParamCount() const { return FMethod->ParamCount; }
    std::int32_t GetMethodId() const { return FMethod->Id; }
    bool IsIssuingCall() const { return FMethod->Issuing; }
    // Frees every parameter object and leaves it absent.
    void ClearFields();
    void Serialize(TStream& s) const;
    // SetParams with the arguments taken from the list (moved out of it);
    // raises std::bad_variant_access or std::out_of_range on a mismatch.
    // The criteria searches take their criteria only through SetParams.
    virtual void SetParamsFrom(std::vector<RifArg>& args) { (void)args; }

    // Parameter i (0-based, wire order); none when absent.
    TRifTypeWrapper* Param(int i) const { return FParams[i].get(); }
    // Replaces parameter i; the request takes ownership.
    void SetParam(int i, TRifTypeWrapper* value) { FParams[i].reset(value); }
    // The class the caller reads the result as, none for a call read only
    // for errors; with two candidates the selector decides.
    const RifClass* ExpectedResultClass() const;
    // One line for the log: the method and its parameters, passwords masked.
    std::string Describe() const;

    std::uint8_t Flags = 0;

private:
    const RifMethodDesc* FMethod;
    std::vector<std::unique_ptr<TRifTypeWrapper>> FParams;
};

class TRifResponse {
public:
    // Reads the body from the stream's position. Raises ERifException on a
    // status -1 without an error object, on a stream that ran past its end
    // and on bytes left after the object; range errors come from the stream.
    // What was read before an error stays in the response.
    void Deserialize(TRifMemoryStream& s);

    std::int32_t Status = 0;
    std::unique_ptr<TRifTypeWrapper> ErrorObject;
    std::u16string ExceptionText;
    std::unique_ptr<TRifTypeWrapper> Result;
    std::uint8_t Flags = 0;
};

class TRifMethod;

class TMethodCallBack {
public:
    TMethodCallBack(TRifMethod* method, winmsg::HWND notifyWindow) : NotifyWindow(notifyWindow), Method(method) {}
    virtual ~TMethodCallBack() = default;
    virtual void Execute() = 0;
    winmsg::HWND NotifyWindow;
    TRifMethod* Method; // not owned
};

// Sends TargetMessage to TargetWindow with wParam = the method's state and
// lParam = the method; the receiver reads the result during the send.
class TMessageCallBack final : public TMethodCallBack {
public:
    TMessageCallBack(TRifMethod* method, winmsg::HWND notifyWindow, winmsg::HWND targetWindow,
                     winmsg::UINT targetMessage)
        : TMethodCallBack(method, notifyWindow), TargetWindow(targetWindow), TargetMessage(targetMessage)
    {
    }
    void Execute() override;
    winmsg::HWND TargetWindow;
    winmsg::UINT TargetMessage;
};

class TRifMethod {
public:
    enum : std::int32_t { stCreated = 1, stHeld = 2, stQueued = 3, stSending = 4, stFailed = 5, stAnswered = 6 };
    static constexpr std::int32_t NoResponseStatus = 100;

    TRifMethod(std::int32_t queueId, std::int32_t priority);
    ~TRifMethod();
    TRifMethod(const TRifMethod&) = delete;
    TRifMethod& operator=(const TRifMethod&) = delete;

    void SetRequest(TRifRequest* request) { Request.reset(request); }
    void SetMessageCallBack(winmsg::HWND notifyWindow, winmsg::HWND targetWindow, winmsg::UINT targetMessage);

    std::int32_t GetStatus() const { return Response ? Response->Status : NoResponseStatus; }
    TRifTypeWrapper* GetResult() const { return Response ? Response->Result.get() : nullptr; }
    TRifTypeWrapper* GetErrorObject() const { return Response ? Response->ErrorObject.get() : nullptr; }
    std::u16string GetExceptionMessage() const { return Response ? Response->ExceptionText : std::u16string(); }
    // Not answered, or answered with a server exception (any status other
    // than 0 and -1 counts as one: it must never read as success).
    bool IsTransportError() const;
    bool IsBusinessError() const;
    bool IsRuntimeError() const;
    bool HasError() const { return IsTransportError() || IsBusinessError() || IsRuntimeError(); }
    bool IsIssuingCall() const { return Request && Request->IsIssuingCall(); }
    std::int32_t GetQueueId() const { return QueueId; }
    // Whether this call must not overtake the other (RifCorrelations.cpp).
    bool Correlates(const TRifMethod* other) const;

    std::int32_t Id = -1;
    std::int32_t State = stCreated;
    std::int32_t SendFailed = -1;
    std::unique_ptr<TRifRequest> Request;
    std::unique_ptr<TRifResponse> Response;
    std::unique_ptr<TMethodCallBack> CallBack;
    std::int32_t QueueId;
    std::int32_t Priority;
};

} // namespace kolapi
