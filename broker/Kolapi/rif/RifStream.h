// The Rif byte level: big-endian primitives over an abstract byte stream,
// and the range-checked memory stream every received body is decoded from.
//
//   integer 1      00 00 00 01        long -2   FF FF FF FF FF FF FF FE
//   double 1.0     3F F0 00 00 00 00 00 00
//   string "AB"    00 00 00 09 | 00 00 00 02 | 00 41 00 42   (id, units, UTF-16BE)
//   null object    00 00 00 00
//
// Readers and writers hold no state. A reader asks the stream for exactly
// the bytes of its kind in one call and does not look at the count returned:
// a stream that cannot deliver must raise (TRifMemoryStream does).
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace kolapi {

// Root of the Rif errors; the message is all it carries.
class ERifException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
class ERifReadException : public ERifException {
public:
    using ERifException::ERifException;
};
// The stream read error (a negative string count); not a Rif error.
class EReadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The abstract byte stream: Read copies up to count bytes and answers how
// many; Write appends or raises.
class TStream {
public:
    virtual ~TStream() = default;
    virtual std::size_t Read(void* buffer, std::size_t count) = 0;
    virtual void Write(const void* buffer, std::size_t count) = 0;
};

// A growable buffer with size and position. Read raises
// ERifReadException "Read range checking failed" when fewer than count
// bytes remain, copying nothing and keeping the position.
class TRifMemoryStream : public TStream {
public:
    TRifMemoryStream() = default;
    TRifMemoryStream(const void* data, std::size_t size) { LoadFrom(data, size); }

    std::size_t Read(void* buffer, std::size_t count) override;
    void Write(const void* buffer, std::size_t count) override;

    // Replaces the contents with a copy of the bytes; position 0.
    void LoadFrom(const void* data, std::size_t size);
    void Clear()
    {
        FData.clear();
        FPosition = 0;
    }
    const std::uint8_t* Memory() const { return FData.data(); }
    std::uint64_t Size() const { return FData.size(); }
    std::uint64_t Position() const { return FPosition; }
    void SetPosition(std::uint64_t position) { FPosition = position; }
    const std::vector<std::uint8_t>& Bytes() const { return FData; }

private:
    std::vector<std::uint8_t> FData;
    std::uint64_t FPosition = 0;
};

class TRifTypeWrapper;
struct RifClass;

struct RifStreamReader {
    static std::uint8_t ReadByte(TStream& s);
    static bool ReadBoolean(TStream& s); // true only for the byte 1
    static std::int16_t ReadShort(TStream& s);
    static char16_t ReadChar(TStream& s);
    static std::int32_t ReadInteger(TStream& s);
    static std::int64_t ReadLong(TStream& s);
    static float ReadFloat(TStream& s);
    static double ReadDouble(TStream& s);

    // Object level (RifObjects.cpp). The object returned belongs to the caller.
    // ReadObject: a type id, then the body of the registered class; 0 and an
    // unknown id give none, leaving whatever follows unread.
    static TRifTypeWrapper* ReadObject(TStream& s);
    // A simple class reads its bare value; a nullable one goes through
    // ReadObject. An object of another class is read whole, then freed, and
    // "Incompatible type in stream when reading <class>" is raised.
    static TRifTypeWrapper* ReadObjectOfClass(TStream& s, const RifClass& required);
};

struct RifStreamWriter {
    static void WriteByte(TStream& s, std::uint8_t v);
    static void WriteBoolean(TStream& s, bool v);
    static void WriteShort(TStream& s, std::int16_t v);
    static void WriteChar(TStream& s, char16_t v);
    static void WriteInteger(TStream& s, std::int32_t v);
    static void WriteLong(TStream& s, std::int64_t v);
    static void WriteFloat(TStream& s, float v);
    static void WriteDouble(TStream& s, double v);
    static void WriteNull(TStream& s) { WriteInteger(s, 0); }

    // Object level (RifObjects.cpp): field and element form (Serialize) and
    // top-level form (WriteFull); none is written as integer 0.
    static void WriteObject(TStream& s, const TRifTypeWrapper* o);
    static void WriteFullObject(TStream& s, const TRifTypeWrapper* o);
};

} // namespace kolapi
