// Raw gateway messages as kvhub2 builds and reads them, and their definition
// tables.
//
//   offset size
//   0      1    0x99 signature
//   1      1    0
//   2      2    total length, header and checksum included (11 + body + 1), LE
//   4      1    flags: bit 0 compressed, bits 1-2 family (1 = application); written 0x02
//   5      2    message type id, LE
//   7      4    sequence number, LE
//   11     n    body: the fields of the message's own group
//   11+n   1    checksum: XOR of bytes 5 .. 10+n, 0 stored as 1
//
// A field is a u16 field id, a size prefix for variable-size data types only
// (0x80|n for n < 128, else two bytes big-endian with the top bit clear), then
// the value. A group value is its members' fields back to back; a repeated
// field's value is a run of elements, each encoded like one value.
//
// Example: a text field Address (id 1) "ASX" is 01 00 84 41 53 58 00.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/kvhub2/services/Services.h"
#include "app/kvhub2/feed/codec/WyvMessageTables.h"

namespace ulmar {

using TBytes = std::vector<std::uint8_t>;
// Message bytes shared by the readers of one message; never copied per field.
using TSharedBytes = std::shared_ptr<const TBytes>;

inline constexpr int WyvHeaderSize = 11;
inline constexpr int WyvMaxMessageSize = 65535;
inline constexpr int WyvMaxValueSize = 32767;

// Every format or value fault of a gateway message.
class EMessageParseError : public std::exception {
public:
    explicit EMessageParseError(std::string message) : FMessage(std::move(message)) { Rebuild(); }
    const std::string& Message() const { return FMessage; }
    const std::string& MessageName() const { return FMessageName; }
    void SetMessageName(const std::string& name)
    {
        FMessageName = name;
        Rebuild();
    }
    // The message, and the message name when one is set.
    const std::string& FullText() const { return FFull; }
    const char* what() const noexcept override { return FFull.c_str(); }

private:
    void Rebuild() { FFull = FMessageName.empty() ? FMessage : FMessage + " Message: \"" + FMessageName + "\" "; }
    std::string FMessage;
    std::string FMessageName;
    std::string FFull;
};

// XOR of bytes 5 up to the last body byte; 0 gives 1.
std::uint8_t WyvChecksum(const std::uint8_t* message, std::size_t totalSize);

struct TWyvMessageDefs_FieldRec {
    std::string Name;
    std::uint8_t DataType;
    std::string GroupName;
    int GroupIndex;
    int Size;
    int FieldId;
    std::uint8_t Multiplicity;
    std::uint8_t IsMessage;
};

struct TWyvMessageDefs_GroupRec {
    std::string Name;
    std::uint8_t IsMessage;
    std::vector<int> Members;
};

struct TWyvMessageDefs_MessageRec {
    std::string Name;
    std::string ParentName;
    int TypeId;
    int FieldIndex;
};

// The definition tables, loaded once per message parser; constant afterwards.
class TWyvMessageDefs : public TServicedObject {
public:
    explicit TWyvMessageDefs(TServices& services) : TServicedObject(services) {}
    void LoadTables();

    std::vector<TWyvMessageDefs_FieldRec> Fields;
    std::vector<TWyvMessageDefs_GroupRec> Groups;
    std::vector<TWyvMessageDefs_MessageRec> Messages;

    // First field record with the id.
    bool FindFieldById(int fieldId, int& index) const;
    // Exact, case-sensitive.
    bool FindMessageByName(const std::string& name, int& index) const;
    bool FindMessageByTypeId(int typeId, int& index) const;
    static std::string ParserFieldName(std::uint16_t parserFieldId);

private:
    std::unordered_map<int, int> FFieldById;
    std::unordered_map<int, int> FMessageByTypeId;
    std::map<std::string, int> FMessageByName;
};

// Verifies the order of the parser field name and data type tables; throws
// EAssertionFailed on a mismatch.
void CheckParserFieldNameLookupOrder();
void CheckDataTypeStrLookupOrder();

bool IntegerArrayContains(int value, const std::vector<int>& array);
bool SameTextCI(const std::string& a, const std::string& b);

class TMessageTypeParserGroupField;

struct TMessageTypeParserFieldRec {
    int FieldIndex = 0;
    std::unique_ptr<TMessageTypeParserGroupField> Group; // nested reader, created on first need
    std::uint16_t ParserFieldId = 0;                     // 0: not declared, value skipped
    bool Written = false;
};

// The reader/writer of one group of a message. The reader walks fields of the
// shared message bytes between a start and an inclusive end position; every
// step is checked against the end, and faults raise EMessageParseError. The
// writer appends fields of this group to an output buffer.
class TMessageTypeParserGroupField : public TServicedObject {
public:
    TMessageTypeParserGroupField(TServices& services, std::uint16_t parserFieldId, int fieldIndex,
                                 const TWyvMessageDefs& defs);

    // Declares a member by parser field id; returns its nested reader for a
    // group member, else nil. A missing member or a data type that differs is
    // logged and declares nothing.
    TMessageTypeParserGroupField* DeclareField(std::uint16_t parserFieldId, std::uint8_t dataType);

    void SetData(TSharedBytes bytes, int startPos, int endPos);
    void SetData(const TBytes* bytes, int startPos, int endPos);

    // Reads the next field header; false at the end of the group. The
    // position is left at the value start: the caller advances it.
    bool ReadField(std::uint8_t& dataType, std::uint16_t& parserFieldId, TMessageTypeParserGroupField*& nestedGroup,
                   int& valueStart, int& valueSize, int& fixedSize, bool& isRepeated);
    // Bounds of the next element of a repeated field up to endPos (inclusive);
    // false once the position has passed it.
    bool ReadElementBounds(std::uint16_t parserFieldId, int elementNr, int& valueStart, int& valueSize, int fixedSize,
                           int endPos);
    bool LookupParserFieldId(int fieldId, std::uint16_t& parserFieldId) const;
    std::string Describe() const;

    // Writer; every written field must be a single, non-group member.
    void StartWrite(TBytes* stream);
    void WriteField(std::uint16_t parserFieldId, const TBytes& bytes);
    void WriteTextField(std::uint16_t parserFieldId, const std::string& text);
    void FinishWrite();

    int Position() const { return FPosition; }
    void SetPosition(int position) { FPosition = position; }
    int EndPos() const { return FEndPos; }
    const TBytes& Data() const { return *FData; }
    std::uint16_t ParserFieldId() const { return FParserFieldId; }
    int FieldIndex() const { return FFieldIndex; }
    const std::vector<TMessageTypeParserFieldRec>& Members() const { return FMembers; }

private:
    void LoadMembers();
    int FindMemberByName(const std::string& name) const;
    int FindMemberByFieldId(int fieldId) const;
    TMessageTypeParserGroupField* NestedOf(int member, std::uint16_t parserFieldId);
    int ReadSize(int limit);
    void WriteBytes(int member, const std::string& name, const std::uint8_t* data, std::size_t size);

    const TWyvMessageDefs& FDefs;
    int FFieldIndex;
    int FGroupIndex;
    std::uint16_t FParserFieldId;
    std::vector<TMessageTypeParserFieldRec> FMembers;
    // What the reader needs of each member, sorted (stably) by field id, so
    // that reading a field touches no table record.
    struct TMemberKey {
        int FieldId;
        int Member;
        int Size;
        std::uint16_t ParserFieldId; // as declared
        std::uint8_t DataType;
        bool Repeated;
    };
    std::vector<TMemberKey> FMemberByFieldId;
    const TMemberKey* FindMemberKey(int fieldId) const;

    TSharedBytes FBytes;
    const TBytes* FData = nullptr;
    int FPosition = 0;
    int FEndPos = -1;

    TBytes* FOutput = nullptr;
};

} // namespace ulmar
