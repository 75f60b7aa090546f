// The Rif object model: every value on the wire is a TRifTypeWrapper whose
// class (a RifClass, one static descriptor per class with its own name for
// the error texts) knows its type id, its parent and how to create it.
//
// Wire forms: a simple value is bare inside records and arrays and preceded
// by its type id at top level; strings, arrays and records always carry their
// type id, and integer 0 stands for an absent one. A record is
// id, version 1, then its fields in wire order; an array is id (minus the
// element id), count, then each element in its own field form.
//
// Ownership runs downwards: a record owns its fields, an array its elements.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "broker/Kolapi/rif/RifStream.h"

namespace kolapi {

class TRifTypeWrapper;

struct RifFieldDesc {
    std::uint8_t Number;   // 1-based, declaration order
    const RifClass* Class; // fixed class of the field
};

// One per class, abstract ones included (Create is null for those).
struct RifClass {
    const char* Name = nullptr;
    std::int32_t TypeId = 0;
    const RifClass* Parent = nullptr;
    TRifTypeWrapper* (*Create)() = nullptr;
    const RifClass* Element = nullptr;    // arrays: element class
    const RifFieldDesc* Fields = nullptr; // records: fields in wire order
    std::uint16_t FieldCount = 0;

    bool InheritsFrom(const RifClass& other) const
    {
        for (const RifClass* c = this; c; c = c->Parent)
            if (c == &other)
                return true;
        return false;
    }
};

// Abstract classes of the tree.
extern const RifClass RifClass_TRifTypeWrapper, RifClass_TRifCommonTypeWrapper, RifClass_TRifSimpleTypeWrapper,
    RifClass_TRifNullableTypeWrapper, RifClass_TRifUserTypeWrapper, RifClass_TRifUserError,
    RifClass_TRifCommonArrayTypeWrapper, RifClass_TRifSimpleArrayTypeWrapper, RifClass_TRifUserArrayTypeWrapper;
// Concrete built-in classes.
extern const RifClass RifClass_TRifBoolean, RifClass_TRifByte, RifClass_TRifChar, RifClass_TRifShort,
    RifClass_TRifInteger, RifClass_TRifLong, RifClass_TRifFloat, RifClass_TRifDouble, RifClass_TRifString,
    RifClass_TRifRuntimeError, RifClass_TRifBusinessError, RifClass_TRifBooleanArray, RifClass_TRifByteArray,
    RifClass_TRifCharArray, RifClass_TRifShortArray, RifClass_TRifIntegerArray, RifClass_TRifLongArray,
    RifClass_TRifFloatArray, RifClass_TRifDoubleArray, RifClass_TRifStringArray, RifClass_TRifObjectArray;

class TRifTypeWrapper {
public:
    explicit TRifTypeWrapper(const RifClass& cls) : FClass(&cls) {}
    virtual ~TRifTypeWrapper() = default;
    TRifTypeWrapper(const TRifTypeWrapper&) = delete;
    TRifTypeWrapper& operator=(const TRifTypeWrapper&) = delete;

    const RifClass& ClassType() const { return *FClass; }
    const char* ClassName() const { return FClass->Name; }
    std::int32_t GetTypeId() const { return FClass->TypeId; }
    bool Is(const RifClass& c) const { return FClass->InheritsFrom(c); }

    // Field/element form.
    virtual void Serialize(TStream& s) const = 0;
    void WriteTypeId(TStream& s) const { RifStreamWriter::WriteInteger(s, GetTypeId()); }
    // Top-level form.
    virtual void WriteFull(TStream& s) const = 0;
    // Reads the body; the type id has been consumed by whoever chose the class.
    virtual void Deserialize(TStream& s) = 0;

private:
    const RifClass* FClass;
};

// A simple value: never null; Serialize and Deserialize handle the bare value.
class TRifSimpleTypeWrapper : public TRifTypeWrapper {
public:
    using TRifTypeWrapper::TRifTypeWrapper;
    void WriteFull(TStream& s) const override
    {
        WriteTypeId(s);
        Serialize(s);
    }
};

// A nullable value writes its own type id in Serialize.
class TRifNullableTypeWrapper : public TRifTypeWrapper {
public:
    using TRifTypeWrapper::TRifTypeWrapper;
    void WriteFull(TStream& s) const override { Serialize(s); }
};

template <typename T, const RifClass& Cls>
class TRifSimpleValue final : public TRifSimpleTypeWrapper {
public:
    using ValueType = T;
    TRifSimpleValue() : TRifSimpleTypeWrapper(Cls) {}
    explicit TRifSimpleValue(T v) : TRifSimpleTypeWrapper(Cls), Value(v) {}
    static const RifClass& Class() { return Cls; }
    void SetValue(T v) { Value = v; }
    void Serialize(TStream& s) const override
    {
        if constexpr (std::is_same_v<T, bool>)
            RifStreamWriter::WriteBoolean(s, Value);
        else if constexpr (std::is_same_v<T, std::uint8_t>)
            RifStreamWriter::WriteByte(s, Value);
        else if constexpr (std::is_same_v<T, char16_t>)
            RifStreamWriter::WriteChar(s, Value);
        else if constexpr (std::is_same_v<T, std::int16_t>)
            RifStreamWriter::WriteShort(s, Value);
        else if constexpr (std::is_same_v<T, std::int32_t>)
            RifStreamWriter::WriteInteger(s, Value);
        else if constexpr (std::is_same_v<T, std::int64_t>)
            RifStreamWriter::WriteLong(s, Value);
        else if constexpr (std::is_same_v<T, float>)
            RifStreamWriter::WriteFloat(s, Value);
        else
            RifStreamWriter::WriteDouble(s, Value);
    }
    void Deserialize(TStream& s) override
    {
        if constexpr (std::is_same_v<T, bool>)
            Value = RifStreamReader::ReadBoolean(s);
        else if constexpr (std::is_same_v<T, std::uint8_t>)
            Value = RifStreamReader::ReadByte(s);
        else if constexpr (std::is_same_v<T, char16_t>)
            Value = RifStreamReader::ReadChar(s);
        else if constexpr (std::is_same_v<T, std::int16_t>)
            Value = RifStreamReader::ReadShort(s);
        else if constexpr (std::is_same_v<T, std::int32_t>)
            Value = RifStreamReader::ReadInteger(s);
        else if constexpr (std::is_same_v<T, std::int64_t>)
            Value = RifStreamReader::ReadLong(s);
        else if constexpr (std::is_same_v<T, float>)
            Value = RifStreamReader::ReadFloat(s);
        else
            Value = RifStreamReader::ReadDouble(s);
    }
    T Value{};
};

using TRifBoolean = TRifSimpleValue<bool, RifClass_TRifBoolean>;
using TRifByte = TRifSimpleValue<std::uint8_t, RifClass_TRifByte>;
using TRifChar = TRifSimpleValue<char16_t, RifClass_TRifChar>;
using TRifShort = TRifSimpleValue<std::int16_t, RifClass_TRifShort>;
using TRifInteger = TRifSimpleValue<std::int32_t, RifClass_TRifInteger>;
using TRifLong = TRifSimpleValue<std::int64_t, RifClass_TRifLong>;
using TRifFloat = TRifSimpleValue<float, RifClass_TRifFloat>;
using TRifDouble = TRifSimpleValue<double, RifClass_TRifDouble>;

class TRifString final : public TRifNullableTypeWrapper {
public:
    TRifString() : TRifNullableTypeWrapper(RifClass_TRifString) {}
    explicit TRifString(std::u16string v) : TRifNullableTypeWrapper(RifClass_TRifString), Value(std::move(v)) {}
    static const RifClass& Class() { return RifClass_TRifString; }
    void SetValue(std::u16string v) { Value = std::move(v); }
    void Serialize(TStream& s) const override;
    // Raises EReadError "String length is less then zero" for a negative count.
    void Deserialize(TStream& s) override;
    std::u16string Value;
};

// Base of every record. Fields are held by declaration number; the class's
// descriptor gives the wire order and the class of each.
class TRifUserTypeWrapper : public TRifNullableTypeWrapper {
public:
    explicit TRifUserTypeWrapper(const RifClass& cls);
    std::int32_t GetVersion() const { return 1; }
    void ClearFields();
    void InitFields();
    void Reset()
    {
        ClearFields();
        InitFields();
    }
    void Serialize(TStream& s) const override;
    void Deserialize(TStream& s) override;

    int FieldCount() const { return static_cast<int>(FFields.size()); }
    // Field n (1-based), none when absent.
    TRifTypeWrapper* Field(int n) const { return FFields[n - 1].get(); }
    // Replaces field n; the record takes ownership.
    void SetField(int n, TRifTypeWrapper* value) { FFields[n - 1].reset(value); }
    template <typename T>
    T* Get(int n) const
    {
        return static_cast<T*>(Field(n));
    }
    // Typed setters: they replace the field with a new value object.
    void SetInteger(int n, std::int32_t v) { SetField(n, new TRifInteger(v)); }
    void SetLong(int n, std::int64_t v) { SetField(n, new TRifLong(v)); }
    void SetDouble(int n, double v) { SetField(n, new TRifDouble(v)); }
    void SetBoolean(int n, bool v) { SetField(n, new TRifBoolean(v)); }
    void SetByte(int n, std::uint8_t v) { SetField(n, new TRifByte(v)); }
    void SetString(int n, std::u16string v) { SetField(n, new TRifString(std::move(v))); }

protected:
    std::vector<std::unique_ptr<TRifTypeWrapper>> FFields;
};

class TRifBusinessError final : public TRifUserTypeWrapper {
public:
    TRifBusinessError() : TRifUserTypeWrapper(RifClass_TRifBusinessError) {}
    explicit TRifBusinessError(std::int32_t code) : TRifBusinessError() { SetInteger(1, code); }
    static const RifClass& Class() { return RifClass_TRifBusinessError; }
    std::int32_t GetCode() const;
};

// Not a record: no version, two plain strings.
class TRifRuntimeError final : public TRifNullableTypeWrapper {
public:
    TRifRuntimeError() : TRifNullableTypeWrapper(RifClass_TRifRuntimeError) {}
    static const RifClass& Class() { return RifClass_TRifRuntimeError; }
    void Serialize(TStream& s) const override;
    void Deserialize(TStream& s) override;
    std::u16string Message;
    std::u16string Stack;
};

// An owned, ordered list of elements (an element may be absent).
class TRifCommonArrayTypeWrapper : public TRifNullableTypeWrapper {
public:
    using TRifNullableTypeWrapper::TRifNullableTypeWrapper;
    std::int32_t GetElementTypeId() const { return -GetTypeId(); }
    void Add(TRifTypeWrapper* item) { FItems.emplace_back(item); }
    int GetCount() const { return static_cast<int>(FItems.size()); }
    TRifTypeWrapper* GetItem(int i) const { return FItems[i].get(); }
    void Clear() { FItems.clear(); }
    void Reserve(int n) { FItems.reserve(n); }
    void Serialize(TStream& s) const override;
    void Deserialize(TStream& s) override;

protected:
    // Count is already known to be >= 0 when called.
    virtual void ReadElements(TStream& s, std::int32_t count) = 0;
    std::vector<std::unique_ptr<TRifTypeWrapper>> FItems;
};

class TRifSimpleArrayTypeWrapper : public TRifCommonArrayTypeWrapper {
public:
    using TRifCommonArrayTypeWrapper::TRifCommonArrayTypeWrapper;

protected:
    void ReadElements(TStream& s, std::int32_t count) override;
};

template <typename Elem, const RifClass& Cls>
class TRifSimpleArray final : public TRifSimpleArrayTypeWrapper {
public:
    TRifSimpleArray() : TRifSimpleArrayTypeWrapper(Cls) {}
    static const RifClass& Class() { return Cls; }
    Elem* Item(int i) const { return static_cast<Elem*>(GetItem(i)); }
    void AddValue(typename Elem::ValueType v) { Add(new Elem(v)); }
};

using TRifBooleanArray = TRifSimpleArray<TRifBoolean, RifClass_TRifBooleanArray>;
using TRifByteArray = TRifSimpleArray<TRifByte, RifClass_TRifByteArray>;
using TRifCharArray = TRifSimpleArray<TRifChar, RifClass_TRifCharArray>;
using TRifShortArray = TRifSimpleArray<TRifShort, RifClass_TRifShortArray>;
using TRifIntegerArray = TRifSimpleArray<TRifInteger, RifClass_TRifIntegerArray>;
using TRifLongArray = TRifSimpleArray<TRifLong, RifClass_TRifLongArray>;
using TRifFloatArray = TRifSimpleArray<TRifFloat, RifClass_TRifFloatArray>;
using TRifDoubleArray = TRifSimpleArray<TRifDouble, RifClass_TRifDoubleArray>;

// Arrays of one nullable element class: strings and records.
class TRifUserArrayTypeWrapper : public TRifCommonArrayTypeWrapper {
public:
    using TRifCommonArrayTypeWrapper::TRifCommonArrayTypeWrapper;

protected:
    void ReadElements(TStream& s, std::int32_t count) override;
};

class TRifStringArray final : public TRifUserArrayTypeWrapper {
public:
    TRifStringArray() : TRifUserArrayTypeWrapper(RifClass_TRifStringArray) {}
    static const RifClass& Class() { return RifClass_TRifStringArray; }
    TRifString* Item(int i) const { return static_cast<TRifString*>(GetItem(i)); }
};

// Elements of any class, each with its own type id; read unchecked.
class TRifObjectArray final : public TRifCommonArrayTypeWrapper {
public:
    TRifObjectArray() : TRifCommonArrayTypeWrapper(RifClass_TRifObjectArray) {}
    static const RifClass& Class() { return RifClass_TRifObjectArray; }
    // Top-level: each element as a full object (a simple value with its id).
    void Serialize(TStream& s) const override;

protected:
    void ReadElements(TStream& s, std::int32_t count) override;
};

// Deepest nesting of objects a body may hold; deeper raises
// ERifReadException "Rif objects nested too deeply".
constexpr int kRifMaxNesting = 64;

// The class registered for a type id, none for an id the registry does not
// hold. Fixed at build time.
const RifClass* FindRifClassByTypeId(std::int32_t typeId);
// The generated part: records (table 3) and their arrays (table 4).
const RifClass* FindRifUserClassByTypeId(std::int32_t typeId);

// Casts with a class check; none when o is none or of another class.
template <typename T>
T* RifCast(TRifTypeWrapper* o)
{
    return o && o->Is(T::Class()) ? static_cast<T*>(o) : nullptr;
}

} // namespace kolapi
