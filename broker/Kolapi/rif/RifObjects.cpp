/*
 * Defines the descriptors of the wire classes and the code that turns objects into bytes and back.
 * Reading goes through RifStreamReader::ReadObject, which takes a type id, finds its descriptor,
 * creates the object and lets Deserialize pull in the contents, which may lead back to ReadObject.
 * Writing walks the same tree through Serialize. Two thread-local variables steer reading: one
 * suppresses default fields, the other bounds the nesting. Readers return raw pointers that the
 * caller must take over.
 */
#include "broker/Kolapi/rif/RifObjects.h"

#include <string>

namespace kolapi {

namespace {
// Gives a descriptor a plain function that creates its class. The caller owns the new object.
template <typename T>
TRifTypeWrapper* Make()
{
    return new T();
}
} // namespace

// The descriptors with id 0 have no factory and serve as parents in class tests. On the wire 0
// means a null object, so no real class may use it.
const RifClass RifClass_TRifTypeWrapper{"TRifTypeWrapper", 0, nullptr, nullptr};
const RifClass RifClass_TRifCommonTypeWrapper{"TRifCommonTypeWrapper", 0, &RifClass_TRifTypeWrapper, nullptr};
const RifClass RifClass_TRifSimpleTypeWrapper{"TRifSimpleTypeWrapper", 0, &RifClass_TRifCommonTypeWrapper, nullptr};
const RifClass RifClass_TRifNullableTypeWrapper{"TRifNullableTypeWrapper", 0, &RifClass_TRifCommonTypeWrapper, nullptr};
const RifClass RifClass_TRifUserTypeWrapper{"TRifUserTypeWrapper", 0, &RifClass_TRifNullableTypeWrapper, nullptr};
const RifClass RifClass_TRifUserError{"TRifUserError", 0, &RifClass_TRifUserTypeWrapper, nullptr};
const RifClass RifClass_TRifCommonArrayTypeWrapper{"TRifCommonArrayTypeWrapper", 0, &RifClass_TRifNullableTypeWrapper,
                                                   nullptr};
const RifClass RifClass_TRifSimpleArrayTypeWrapper{"TRifSimpleArrayTypeWrapper", 0,
                                                   &RifClass_TRifCommonArrayTypeWrapper, nullptr};
const RifClass RifClass_TRifUserArrayTypeWrapper{"TRifUserArrayTypeWrapper", 0, &RifClass_TRifCommonArrayTypeWrapper,
                                                 nullptr};

const RifClass RifClass_TRifBoolean{"TRifBoolean", 1, &RifClass_TRifSimpleTypeWrapper, Make<TRifBoolean>};
const RifClass RifClass_TRifByte{"TRifByte", 2, &RifClass_TRifSimpleTypeWrapper, Make<TRifByte>};
const RifClass RifClass_TRifChar{"TRifChar", 3, &RifClass_TRifSimpleTypeWrapper, Make<TRifChar>};
const RifClass RifClass_TRifShort{"TRifShort", 4, &RifClass_TRifSimpleTypeWrapper, Make<TRifShort>};
const RifClass RifClass_TRifInteger{"TRifInteger", 5, &RifClass_TRifSimpleTypeWrapper, Make<TRifInteger>};
const RifClass RifClass_TRifLong{"TRifLong", 6, &RifClass_TRifSimpleTypeWrapper, Make<TRifLong>};
const RifClass RifClass_TRifFloat{"TRifFloat", 7, &RifClass_TRifSimpleTypeWrapper, Make<TRifFloat>};
const RifClass RifClass_TRifDouble{"TRifDouble", 8, &RifClass_TRifSimpleTypeWrapper, Make<TRifDouble>};
// The parent is the nullable class, not the simple one. ReadObjectOfClass therefore expects a type
// id before a string and accepts a null, while an integer field is a bare value.
const RifClass RifClass_TRifString{"TRifString", 9, &RifClass_TRifNullableTypeWrapper, Make<TRifString>};
const RifClass RifClass_TRifRuntimeError{"TRifRuntimeError", 13, &RifClass_TRifNullableTypeWrapper,
                                         Make<TRifRuntimeError>};
// Field numbers start at 1; number 1 lives in slot 0 of FFields.
static const RifFieldDesc BusinessErrorFields[] = {{1, &RifClass_TRifInteger}};
const RifClass RifClass_TRifBusinessError{
    "TRifBusinessError", 101, &RifClass_TRifUserError, Make<TRifBusinessError>, nullptr, BusinessErrorFields, 1};

// The element descriptor tells the reader how to decode the items, which carry no type id of their
// own. Each array's id is its element's id negated: integer is 5, its array -5.
#define KOLAPI_SIMPLE_ARRAY(Name, Id, Elem) \
    const RifClass RifClass_##Name{#Name, Id, &RifClass_TRifSimpleArrayTypeWrapper, Make<Name>, &Elem};
KOLAPI_SIMPLE_ARRAY(TRifBooleanArray, -1, RifClass_TRifBoolean)
KOLAPI_SIMPLE_ARRAY(TRifByteArray, -2, RifClass_TRifByte)
KOLAPI_SIMPLE_ARRAY(TRifCharArray, -3, RifClass_TRifChar)
KOLAPI_SIMPLE_ARRAY(TRifShortArray, -4, RifClass_TRifShort)
KOLAPI_SIMPLE_ARRAY(TRifIntegerArray, -5, RifClass_TRifInteger)
KOLAPI_SIMPLE_ARRAY(TRifLongArray, -6, RifClass_TRifLong)
KOLAPI_SIMPLE_ARRAY(TRifFloatArray, -7, RifClass_TRifFloat)
KOLAPI_SIMPLE_ARRAY(TRifDoubleArray, -8, RifClass_TRifDouble)
#undef KOLAPI_SIMPLE_ARRAY
const RifClass RifClass_TRifStringArray{"TRifStringArray", -9, &RifClass_TRifUserArrayTypeWrapper,
                                        Make<TRifStringArray>, &RifClass_TRifString};
// No element class is given because the items may be of different classes.
const RifClass RifClass_TRifObjectArray{"TRifObjectArray", -10, &RifClass_TRifCommonArrayTypeWrapper,
                                        Make<TRifObjectArray>};

void TRifString::Serialize(TStream& s) const
{
    WriteTypeId(s);
    // The length counts UTF-16 units, not characters: a character outside the basic plane is a
    // surrogate pair and counts as 2.
    RifStreamWriter::WriteInteger(s, static_cast<std::int32_t>(Value.size()));
    for (char16_t c : Value)
        RifStreamWriter::WriteChar(s, c);
}

void TRifString::Deserialize(TStream& s)
{
    Value.clear();
    const std::int32_t n = RifStreamReader::ReadInteger(s);
    if (n < 0)
        throw EReadError("String length is less then zero");
    // Units are appended as they arrive: a lying count runs into the
    // stream's range check, never into a huge reservation.
    for (std::int32_t i = 0; i < n; ++i)
        Value.push_back(RifStreamReader::ReadChar(s));
}

// Records.
namespace {
// Set while the reader creates an object it is about to deserialize: the
// record's first step would free its default fields at once, so they are
// not made (the object is never seen in that state).
thread_local bool gBareCreate = false;
} // namespace

TRifUserTypeWrapper::TRifUserTypeWrapper(const RifClass& cls) : TRifNullableTypeWrapper(cls)
{
    // One slot per described field. Slots are addressed by Number - 1, so the numbers in a
    // descriptor must lie between 1 and FieldCount.
    FFields.resize(cls.FieldCount);
    if (!gBareCreate)
        InitFields();
}

void TRifUserTypeWrapper::ClearFields()
{
    for (auto& f : FFields)
        f.reset();
}

void TRifUserTypeWrapper::InitFields()
{
    const RifClass& c = ClassType();
    // The table's order is the wire order, while Number picks the slot: an entry with number 3
    // fills slot 2 wherever it stands in the table.
    for (std::uint16_t i = 0; i < c.FieldCount; ++i) {
        const RifFieldDesc& d = c.Fields[i];
        FFields[d.Number - 1].reset(d.Class->Create());
    }
}

void TRifUserTypeWrapper::Serialize(TStream& s) const
{
    WriteTypeId(s);
    RifStreamWriter::WriteInteger(s, GetVersion());
    const RifClass& c = ClassType();
    // Must walk the table in the same order as Deserialize, since fields carry no number on the
    // wire. An absent field is written as null.
    for (std::uint16_t i = 0; i < c.FieldCount; ++i)
        RifStreamWriter::WriteObject(s, FFields[c.Fields[i].Number - 1].get());
}

void TRifUserTypeWrapper::Deserialize(TStream& s)
{
    // Old fields go first, so if a later read throws, the fields not yet reached are absent rather
    // than stale.
    ClearFields();
    RifStreamReader::ReadInteger(s); // the version is read and not compared
    const RifClass& c = ClassType();
    for (std::uint16_t i = 0; i < c.FieldCount; ++i) {
        const RifFieldDesc& d = c.Fields[i];
        FFields[d.Number - 1].reset(RifStreamReader::ReadObjectOfClass(s, *d.Class));
    }
}

std::int32_t TRifBusinessError::GetCode() const
{
    const auto* code = Get<TRifInteger>(1);
    // An absent code field also gives 0, so 0 does not prove that the server sent a code.
    return code ? code->Value : 0;
}

void TRifRuntimeError::Serialize(TStream& s) const
{
    WriteTypeId(s);
    // The temporary strings write their own type ids, which Deserialize needs because it reads
    // both texts as nullable objects.
    TRifString(Message).Serialize(s);
    TRifString(Stack).Serialize(s);
}

void TRifRuntimeError::Deserialize(TStream& s)
{
    Message.clear();
    Stack.clear();
    std::unique_ptr<TRifTypeWrapper> m(RifStreamReader::ReadObjectOfClass(s, RifClass_TRifString));
    // The cast relies on ReadObjectOfClass having refused any other class. A null text leaves
    // Message empty.
    if (m)
        Message = static_cast<TRifString*>(m.get())->Value;
    std::unique_ptr<TRifTypeWrapper> t(RifStreamReader::ReadObjectOfClass(s, RifClass_TRifString));
    if (t)
        Stack = static_cast<TRifString*>(t.get())->Value;
}

// Arrays.
void TRifCommonArrayTypeWrapper::Serialize(TStream& s) const
{
    WriteTypeId(s);
    RifStreamWriter::WriteInteger(s, GetCount());
    for (const auto& e : FItems)
        RifStreamWriter::WriteObject(s, e.get());
}

void TRifCommonArrayTypeWrapper::Deserialize(TStream& s)
{
    const std::int32_t count = RifStreamReader::ReadInteger(s);
    if (count < 0)
        throw ERifReadException("Array length is less then zero");
    // Each array family decodes its items in its own way, so only the count is handled here.
    ReadElements(s, count);
}

void TRifSimpleArrayTypeWrapper::ReadElements(TStream& s, std::int32_t count)
{
    // Simple items are bare values, so the class must come from the array itself. If it is not
    // registered, the first item raises the error, while an empty array still reads.
    const RifClass* elem = FindRifClassByTypeId(GetElementTypeId());
    for (std::int32_t i = 0; i < count; ++i) {
        TRifTypeWrapper* e = elem ? RifStreamReader::ReadObjectOfClass(s, *elem) : nullptr;
        if (!e)
            throw ERifReadException("Simple array element is null");
        Add(e);
    }
}

void TRifUserArrayTypeWrapper::ReadElements(TStream& s, std::int32_t count)
{
    const std::int32_t elementId = GetElementTypeId();
    const RifClass* elem = FindRifClassByTypeId(elementId);
    for (std::int32_t i = 0; i < count; ++i) {
        std::unique_ptr<TRifTypeWrapper> e(RifStreamReader::ReadObject(s));
        // Each item brings its own type id and is checked against the declared class; descendants
        // pass. A null item is allowed and keeps its place, so later indexes do not shift.
        if (e && !(elem && e->Is(*elem)))
            throw ERifReadException(
                "Array element type is incompatible: RequiredElementTypeId=" + std::to_string(elementId) +
                " ReceivedElementTypeId=" + std::to_string(e->GetTypeId()));
        // release hands the item over to the array; until then a throw above frees it.
        Add(e.release());
    }
}

void TRifObjectArray::Serialize(TStream& s) const
{
    WriteTypeId(s);
    RifStreamWriter::WriteInteger(s, GetCount());
    // The reader has no element class to go by, so each item is written in full form, the
    // counterpart of ReadObject in ReadElements.
    for (const auto& e : FItems)
        RifStreamWriter::WriteFullObject(s, e.get());
}

void TRifObjectArray::ReadElements(TStream& s, std::int32_t count)
{
    for (std::int32_t i = 0; i < count; ++i)
        Add(RifStreamReader::ReadObject(s));
}

// Object-level reading and writing.
namespace {
// Records nest through their arrays (an order holds its child orders); a
// body that nests deeper than any real answer is refused before it can
// exhaust the stack.
thread_local int gReadDepth = 0;
struct DepthGuard {
    DepthGuard()
    {
        if (++gReadDepth > kRifMaxNesting) {
            // The destructor does not run when the constructor throws, so the count is taken back
            // by hand. Otherwise each refused body would lower the limit for later reads on this
            // thread.
            --gReadDepth;
            throw ERifReadException("Rif objects nested too deeply");
        }
    }
    ~DepthGuard() { --gReadDepth; }
};
} // namespace

TRifTypeWrapper* RifStreamReader::ReadObject(TStream& s)
{
    const std::int32_t id = ReadInteger(s);
    if (id == 0)
        return nullptr;
    const RifClass* c = FindRifClassByTypeId(id);
    if (!c)
        return nullptr;
    // Taken only for an object that is really created, and held until its whole content has been
    // read, so the count equals the current nesting.
    DepthGuard guard;
    std::unique_ptr<TRifTypeWrapper> o;
    {
        // The flag covers Create alone and is cleared even if Create throws. It must be off before
        // Deserialize, because objects created there by other means need their default fields.
        struct Bare {
            Bare() { gBareCreate = true; }
            ~Bare() { gBareCreate = false; }
        } bare;
        o.reset(c->Create());
    }
    // If this throws, o frees the partly read object together with the children it already holds.
    o->Deserialize(s);
    return o.release();
}

TRifTypeWrapper* RifStreamReader::ReadObjectOfClass(TStream& s, const RifClass& required)
{
    std::unique_ptr<TRifTypeWrapper> o;
    // Simple classes have no type id on the wire. Asked for TRifInteger, this reads the value at
    // once; asked for TRifString, it goes through ReadObject and reads id 9, then the length and
    // units, or id 0 for null.
    if (required.InheritsFrom(RifClass_TRifSimpleTypeWrapper)) {
        o.reset(required.Create());
        o->Deserialize(s);
    } else if (required.InheritsFrom(RifClass_TRifNullableTypeWrapper)) {
        o.reset(ReadObject(s));
    } else {
        // A class in neither family gives null and consumes no bytes.
        return nullptr;
    }
    // The nullable branch takes whatever class the stream names, so the check belongs here: id 5
    // where a string is required raises an error. Callers cast on the strength of it.
    if (o && !o->Is(required))
        throw ERifReadException(std::string("Incompatible type in stream when reading ") + required.Name);
    return o.release();
}

// For slots whose class the reader already knows, as in records and typed arrays. Where no class
// is declared, WriteFullObject is used instead.
void RifStreamWriter::WriteObject(TStream& s, const TRifTypeWrapper* o)
{
    if (o)
        o->Serialize(s);
    else
        WriteNull(s);
}

void RifStreamWriter::WriteFullObject(TStream& s, const TRifTypeWrapper* o)
{
    if (o)
        o->WriteFull(s);
    else
        WriteNull(s);
}

// The registry: built-in values and errors, then built-in arrays, then the
// generated tables of records and record arrays; first match wins.
const RifClass* FindRifClassByTypeId(std::int32_t typeId)
{
    static const RifClass* const simple[] = {
        &RifClass_TRifByte,    &RifClass_TRifBoolean,      &RifClass_TRifChar,         &RifClass_TRifShort,
        &RifClass_TRifInteger, &RifClass_TRifLong,         &RifClass_TRifFloat,        &RifClass_TRifDouble,
        &RifClass_TRifString,  &RifClass_TRifRuntimeError, &RifClass_TRifBusinessError};
    static const RifClass* const arrays[] = {
        &RifClass_TRifByteArray,    &RifClass_TRifBooleanArray, &RifClass_TRifCharArray,  &RifClass_TRifShortArray,
        &RifClass_TRifIntegerArray, &RifClass_TRifLongArray,    &RifClass_TRifFloatArray, &RifClass_TRifDoubleArray,
        &RifClass_TRifStringArray,  &RifClass_TRifObjectArray};
    for (const RifClass* c : simple)
        if (c->TypeId == typeId)
            return c;
    for (const RifClass* c : arrays)
        if (c->TypeId == typeId)
            return c;
    // Ids in neither built-in table are left to the generated ones. Callers must be ready for
    // null: ReadObject then returns no object.
    return FindRifUserClassByTypeId(typeId);
}

} // namespace kolapi
