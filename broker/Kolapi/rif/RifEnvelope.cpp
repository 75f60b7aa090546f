/*
 * Writes a call's request, reads the answer into the response and tells which kind of failure came
 * back. TRifMethod owns the request, the response and the callback, while the callback only points
 * back to the method. Deserialize sorts the object after the status into Result, ErrorObject or
 * ExceptionText, and the error tests later judge by State, Status and the class of that object.
 */
#include "broker/Kolapi/rif/RifEnvelope.h"

#include <sstream>
#include <string>

#include "broker/Kolapi/rif/RifLog.h"

namespace kolapi {

// Only the descriptor's address is kept, so the descriptor must outlive the request. All
// parameters start absent, and their number stays fixed.
TRifRequest::TRifRequest(const RifMethodDesc& method) : FMethod(&method) { FParams.resize(method.ParamCount); }

void TRifRequest::ClearFields()
{
    for (auto& p : FParams)
        p.reset();
}

void TRifRequest::Serialize(TStream& s) const
{
    RifStreamWriter::WriteByte(s, Flags);
    RifStreamWriter::WriteInteger(s, GetMethodId());
    // From here the bytes follow the layout of TRifObjectArray::Serialize: type id, count, then
    // each element through WriteFullObject. A change to one needs the same change in the other.
    RifStreamWriter::WriteInteger(s, RifClass_TRifObjectArray.TypeId);
    RifStreamWriter::WriteInteger(s, GetParamCount());
    for (const auto& p : FParams)
        RifStreamWriter::WriteFullObject(s, p.get());
}

const RifClass* TRifRequest::ExpectedResultClass() const
{
    const RifClass* const* r = FMethod->Results;
    // With no second candidate the first is the answer, and it is null for a method that has no
    // result class.
    if (!r[1])
        return r[0];
    const auto* selector = FParams.empty() ? nullptr : RifCast<TRifInteger>(FParams[0].get());
    // With candidates of type ids 201 and 202, a selector of 202 gives the second. An absent
    // selector or an id that matches neither gives null.
    if (selector)
        for (int i = 0; i < 2; ++i)
            if (r[i]->TypeId == selector->Value)
                return r[i];
    return nullptr;
}

namespace {

void DescribeValue(std::ostringstream& out, const TRifTypeWrapper* v, int depth)
{
    if (!v) {
        out << "nil";
        return;
    }
    if (auto* i = RifCast<TRifInteger>(const_cast<TRifTypeWrapper*>(v))) {
        out << i->Value;
        return;
    }
    if (auto* l = RifCast<TRifLong>(const_cast<TRifTypeWrapper*>(v))) {
        out << l->Value;
        return;
    }
    if (auto* d = RifCast<TRifDouble>(const_cast<TRifTypeWrapper*>(v))) {
        out << d->Value;
        return;
    }
    if (auto* b = RifCast<TRifBoolean>(const_cast<TRifTypeWrapper*>(v))) {
        out << (b->Value ? "true" : "false");
        return;
    }
    if (auto* s = RifCast<TRifString>(const_cast<TRifTypeWrapper*>(v))) {
        out << '"' << RifUtf8(s->Value) << '"';
        return;
    }
    if (auto* a = dynamic_cast<const TRifCommonArrayTypeWrapper*>(v)) {
        out << v->ClassName() << '[' << a->GetCount() << ']';
        // Elements are listed only for an outermost array of simple values: integers 1, 2, 3 end
        // in [3]{1,2,3}. A string array shows just its count, since TRifString does not descend
        // from the simple class.
        if (depth == 0 && a->ClassType().Element &&
            a->ClassType().Element->InheritsFrom(RifClass_TRifSimpleTypeWrapper)) {
            out << '{';
            for (int i = 0; i < a->GetCount(); ++i) {
                if (i)
                    out << ',';
                DescribeValue(out, a->GetItem(i), depth + 1);
            }
            out << '}';
        }
        return;
    }
    out << v->ClassName();
}

} // namespace

std::string TRifRequest::Describe() const
{
    std::ostringstream out;
    out << FMethod->Name << '(';
    for (std::size_t i = 0; i < FParams.size(); ++i) {
        if (i)
            out << ", ";
        // Bit 0 stands for the first parameter, so a mask of 2 prints the second of three as ***.
        // The mask is tested before DescribeValue, so the secret never enters the text.
        if (FMethod->SecretMask & (1u << i))
            out << "***";
        else
            DescribeValue(out, FParams[i].get(), 0);
    }
    out << ')';
    return out.str();
}

// Expects a fresh response: a field that the taken branch does not set keeps its earlier value.
void TRifResponse::Deserialize(TRifMemoryStream& s)
{
    Flags = RifStreamReader::ReadByte(s);
    Status = RifStreamReader::ReadInteger(s);
    if (Status == 0) {
        Result.reset(RifStreamReader::ReadObject(s));
    } else if (Status == -1) {
        std::unique_ptr<TRifTypeWrapper> o(RifStreamReader::ReadObject(s));
        if (o && o->Is(RifClass_TRifBusinessError)) {
            ErrorObject = std::move(o);
        } else if (o && o->Is(RifClass_TRifRuntimeError)) {
            // e points into the object that o owns. Moving o into ErrorObject hands over the
            // pointer without moving the object itself.
            const auto* e = static_cast<const TRifRuntimeError*>(o.get());
            RifLog("RUNTIME EXCEPTION in RifResponse");
            RifLog("RUNTIME EXCEPTION message:" + RifUtf8(e->Message));
            RifLog("RUNTIME EXCEPTION stack:" + RifUtf8(e->Stack));
            ErrorObject = std::move(o);
        } else {
            throw ERifException("Incorrect response. No error object for exception.");
        }
    } else {
        // An object that is null or not a string leaves ExceptionText empty and raises nothing;
        // the status alone marks the failure for IsTransportError.
        std::unique_ptr<TRifTypeWrapper> o(RifStreamReader::ReadObject(s));
        if (auto* str = RifCast<TRifString>(o.get())) {
            ExceptionText = str->Value;
            RifLog("EXCEPTION RifResponse.DeSerialize: " + RifUtf8(ExceptionText));
        }
    }
    if (s.Position() > s.Size())
        throw ERifException("Incorrect response. Size of response stream is greater then stored object.");
    // Bytes after the object mean it was misread: an unregistered type id
    // leaves its body unread, so a corrupted answer would pass for an empty
    // one.
    if (s.Position() < s.Size())
        throw ERifException("Incorrect response. " + std::to_string(s.Size() - s.Position()) +
                            " bytes left after the stored object.");
}

void TMessageCallBack::Execute()
{
    // A window or message of -1 counts as not set, so nothing is sent and only a log line remains.
    if (TargetWindow == static_cast<winmsg::HWND>(-1) || TargetMessage == static_cast<winmsg::UINT>(-1)) {
        RifLog("TMessageCallBack.Failed ");
        return;
    }
    const winmsg::WPARAM state = Method ? static_cast<winmsg::WPARAM>(Method->State) : 0;
    winmsg::SendMessage(TargetWindow, TargetMessage, state, reinterpret_cast<winmsg::LPARAM>(Method));
}

// The response exists from the start, so the getters return its defaults, such as status 0, before
// any answer has arrived.
TRifMethod::TRifMethod(std::int32_t queueId, std::int32_t priority)
    : Response(std::make_unique<TRifResponse>()), QueueId(queueId), Priority(priority)
{
}

TRifMethod::~TRifMethod()
{
    // The callback holds a plain pointer to this method, so it goes before the request and
    // response it could reach through it.
    CallBack.reset();
    Request.reset();
    Response.reset();
}

void TRifMethod::SetMessageCallBack(winmsg::HWND notifyWindow, winmsg::HWND targetWindow, winmsg::UINT targetMessage)
{
    CallBack = std::make_unique<TMessageCallBack>(this, notifyWindow, targetWindow, targetMessage);
}

bool TRifMethod::IsTransportError() const
{
    // An unsent method already has a response with status 0; without this test it would read as a
    // success.
    if (State != stAnswered)
        return true;
    const std::int32_t status = GetStatus();
    // Any status but success and error object is a server exception, so an
    // unexpected status cannot pass for a success without a result.
    return status != 0 && status != -1;
}

bool TRifMethod::IsBusinessError() const
{
    const TRifTypeWrapper* e = GetErrorObject();
    // Business and runtime errors share status -1, so the class of the error object tells them
    // apart.
    return GetStatus() == -1 && e && e->Is(RifClass_TRifBusinessError);
}

bool TRifMethod::IsRuntimeError() const
{
    const TRifTypeWrapper* e = GetErrorObject();
    return GetStatus() == -1 && e && e->Is(RifClass_TRifRuntimeError);
}

} // namespace kolapi
