#include "app/kvhub2/feed/codec/WyvMessaging.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace ulmar {

namespace {
constexpr const char* WyvMessagingUnit = "WyvMessaging";
}

std::uint8_t WyvChecksum(const std::uint8_t* message, std::size_t totalSize)
{
    if (totalSize < 7)
        return 1;
    // Eight bytes at a time, then folded: the XOR of every byte either way.
    const std::uint8_t* p = message + 5;
    std::size_t n = totalSize - 6;
    std::uint64_t wide = 0;
    for (; n >= 8; n -= 8, p += 8) {
        std::uint64_t w;
        std::memcpy(&w, p, 8);
        wide ^= w;
    }
    std::uint8_t x = 0;
    for (int shift = 0; shift < 64; shift += 8)
        x ^= static_cast<std::uint8_t>(wide >> shift);
    for (; n > 0; --n)
        x ^= *p++;
    return x == 0 ? 1 : x;
}

bool SameTextCI(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

bool IntegerArrayContains(int value, const std::vector<int>& array)
{
    return std::find(array.begin(), array.end(), value) != array.end();
}

void CheckParserFieldNameLookupOrder()
{
    for (int i = 0; i < ParserFieldNameCount; ++i)
        if (ParserFieldNameLookup[i].Id != i)
            throw EAssertionFailed("Bad ParserFieldNameLookup order. Id: " + std::to_string(i));
}

void CheckDataTypeStrLookupOrder()
{
    for (int i = 0; i < WyvDataTypeCount; ++i)
        if (DataTypeStrLookup[i].Id != i)
            throw EAssertionFailed("Bad DataTypeStrLookupArray order. Id: " + std::to_string(i));
}

// ---- TWyvMessageDefs ----

void TWyvMessageDefs::LoadTables()
{
    Fields.clear();
    Groups.clear();
    Messages.clear();
    Fields.reserve(WyvFieldCount);
    for (const auto& f : WyvStaticFields)
        Fields.push_back(
            {f.Name, f.DataType, f.GroupName, f.GroupIndex, f.Size, f.FieldId, f.Multiplicity, f.IsMessage});
    Groups.reserve(WyvGroupCount);
    for (const auto& g : WyvStaticGroups)
        Groups.push_back(
            {g.Name, g.IsMessage,
             std::vector<int>(WyvStaticMembers + g.MemberStart, WyvStaticMembers + g.MemberStart + g.MemberCount)});
    Messages.reserve(WyvMessageCount);
    for (const auto& m : WyvStaticMessages)
        Messages.push_back({m.Name, m.ParentName, m.TypeId, m.FieldIndex});

    FFieldById.clear();
    for (int i = 0; i < static_cast<int>(Fields.size()); ++i)
        if (Fields[i].FieldId >= 0)
            FFieldById.emplace(Fields[i].FieldId, i); // the first one stays
    FMessageByTypeId.clear();
    FMessageByName.clear();
    for (int i = 0; i < static_cast<int>(Messages.size()); ++i) {
        FMessageByTypeId.emplace(Messages[i].TypeId, i);
        FMessageByName.emplace(Messages[i].Name, i);
    }
}

bool TWyvMessageDefs::FindFieldById(int fieldId, int& index) const
{
    auto it = FFieldById.find(fieldId);
    if (it == FFieldById.end())
        return false;
    index = it->second;
    return true;
}

bool TWyvMessageDefs::FindMessageByName(const std::string& name, int& index) const
{
    auto it = FMessageByName.find(name);
    if (it == FMessageByName.end())
        return false;
    index = it->second;
    return true;
}

bool TWyvMessageDefs::FindMessageByTypeId(int typeId, int& index) const
{
    auto it = FMessageByTypeId.find(typeId);
    if (it == FMessageByTypeId.end())
        return false;
    index = it->second;
    return true;
}

std::string TWyvMessageDefs::ParserFieldName(std::uint16_t parserFieldId)
{
    if (parserFieldId >= ParserFieldNameCount)
        return "Unknown ParserFieldId " + std::to_string(parserFieldId);
    return ParserFieldNameLookup[parserFieldId].Name;
}

// ---- TMessageTypeParserGroupField ----

TMessageTypeParserGroupField::TMessageTypeParserGroupField(TServices& services, std::uint16_t parserFieldId,
                                                           int fieldIndex, const TWyvMessageDefs& defs)
    : TServicedObject(services), FDefs(defs), FFieldIndex(fieldIndex),
      FGroupIndex(defs.Fields.at(fieldIndex).GroupIndex), FParserFieldId(parserFieldId)
{
    LoadMembers();
}

void TMessageTypeParserGroupField::LoadMembers()
{
    const auto& members = FDefs.Groups.at(FGroupIndex).Members;
    FMembers.clear();
    FMembers.resize(members.size());
    FMemberByFieldId.clear();
    for (std::size_t i = 0; i < members.size(); ++i) {
        FMembers[i].FieldIndex = members[i];
        const auto& field = FDefs.Fields[members[i]];
        FMemberByFieldId.push_back(
            {field.FieldId, static_cast<int>(i), field.Size, 0, field.DataType, field.Multiplicity == 1});
    }
    // Stable, so the first member with a shared field id is found first.
    std::stable_sort(FMemberByFieldId.begin(), FMemberByFieldId.end(),
                     [](const auto& a, const auto& b) { return a.FieldId < b.FieldId; });
}

int TMessageTypeParserGroupField::FindMemberByName(const std::string& name) const
{
    for (std::size_t i = 0; i < FMembers.size(); ++i)
        if (SameTextCI(FDefs.Fields[FMembers[i].FieldIndex].Name, name))
            return static_cast<int>(i);
    return -1;
}

const TMessageTypeParserGroupField::TMemberKey* TMessageTypeParserGroupField::FindMemberKey(int fieldId) const
{
    auto it = std::lower_bound(FMemberByFieldId.begin(), FMemberByFieldId.end(), fieldId,
                               [](const TMemberKey& e, int id) { return e.FieldId < id; });
    if (it == FMemberByFieldId.end() || it->FieldId != fieldId)
        return nullptr;
    return &*it;
}

int TMessageTypeParserGroupField::FindMemberByFieldId(int fieldId) const
{
    const TMemberKey* key = FindMemberKey(fieldId);
    return key ? key->Member : -1;
}

TMessageTypeParserGroupField* TMessageTypeParserGroupField::NestedOf(int member, std::uint16_t parserFieldId)
{
    auto& rec = FMembers[member];
    if (!rec.Group)
        rec.Group = std::make_unique<TMessageTypeParserGroupField>(Services(), parserFieldId, rec.FieldIndex, FDefs);
    return rec.Group.get();
}

TMessageTypeParserGroupField* TMessageTypeParserGroupField::DeclareField(std::uint16_t parserFieldId,
                                                                         std::uint8_t dataType)
{
    const std::string name = TWyvMessageDefs::ParserFieldName(parserFieldId);
    int member = FindMemberByName(name);
    if (member >= 0 && FDefs.Fields[FMembers[member].FieldIndex].DataType != dataType) {
        Services().Log(lmtError,
                       "WyvMsg: DataType in field declaration does not match definition.  FieldName: \"" + name + "\"");
        member = -1;
    }
    if (member < 0) {
        Services().Log(lmtError, "WyvMsg: Definition for FieldName \"" + name + " not found.  Not Declared");
        return nullptr;
    }
    FMembers[member].ParserFieldId = parserFieldId;
    for (auto& key : FMemberByFieldId)
        if (key.Member == member)
            key.ParserFieldId = parserFieldId;
    if (dataType == wyvdtGroup)
        return NestedOf(member, parserFieldId);
    return nullptr;
}

void TMessageTypeParserGroupField::SetData(TSharedBytes bytes, int startPos, int endPos)
{
    FBytes = std::move(bytes);
    FData = FBytes.get();
    FPosition = startPos;
    FEndPos = endPos;
}

void TMessageTypeParserGroupField::SetData(const TBytes* bytes, int startPos, int endPos)
{
    FBytes.reset();
    FData = bytes;
    FPosition = startPos;
    FEndPos = endPos;
}

std::string TMessageTypeParserGroupField::Describe() const
{
    const auto& field = FDefs.Fields[FFieldIndex];
    return "Group Field: \"" + field.Name + "\" Group: \"" + FDefs.Groups[FGroupIndex].Name +
           "\" Group ParserFieldId: " + std::to_string(FParserFieldId) + " CurrentPos: " + std::to_string(FPosition) +
           " Group EndPos: " + std::to_string(FEndPos);
}

// Reads a size prefix at the position; every byte of it must lie at or
// before limit.
int TMessageTypeParserGroupField::ReadSize(int limit)
{
    if (FPosition > limit)
        throw EMessageParseError("FieldSize crosses Group Boundary. " + Describe());
    const std::uint8_t first = (*FData)[FPosition];
    if (first & 0x80) {
        ++FPosition;
        return first & 0x7F;
    }
    if (FPosition + 1 > limit)
        throw EMessageParseError("FieldSize crosses Group Boundary. " + Describe());
    const int size = first * 256 + (*FData)[FPosition + 1];
    FPosition += 2;
    return size;
}

bool TMessageTypeParserGroupField::ReadField(std::uint8_t& dataType, std::uint16_t& parserFieldId,
                                             TMessageTypeParserGroupField*& nestedGroup, int& valueStart,
                                             int& valueSize, int& fixedSize, bool& isRepeated)
{
    if (FPosition > FEndPos)
        return false;
    if (FPosition + 1 > FEndPos)
        throw EMessageParseError("FieldId crosses Group Boundary. " + Describe());
    const int fieldId = (*FData)[FPosition] | ((*FData)[FPosition + 1] << 8);
    FPosition += 2;

    int fieldIndex = -1;
    int member = -1;
    if (const TMemberKey* key = FindMemberKey(fieldId)) {
        member = key->Member;
        parserFieldId = key->ParserFieldId;
        dataType = key->DataType;
        isRepeated = key->Repeated;
        fixedSize = key->Size;
    } else {
        if (!FDefs.FindFieldById(fieldId, fieldIndex))
            throw EMessageParseError("Could not find FieldId in Message.  FieldId: " + std::to_string(fieldId) + " " +
                                     Describe());
        const auto& field = FDefs.Fields[fieldIndex];
        parserFieldId = 0;
        dataType = field.DataType;
        isRepeated = field.Multiplicity == 1;
        fixedSize = field.Size;
    }
    try {
        valueSize = fixedSize >= 0 ? fixedSize : ReadSize(FEndPos);
        valueStart = FPosition;
        if (valueStart + valueSize - 1 > FEndPos)
            throw EMessageParseError("Value crosses Field/Element Boundary.  Field/Element EndPos: " +
                                     std::to_string(FEndPos) + " " + Describe());
    } catch (const EMessageParseError& e) {
        const int index = member >= 0 ? FMembers[member].FieldIndex : fieldIndex;
        throw EMessageParseError(e.FullText() + " FieldName: " + FDefs.Fields[index].Name +
                                 " FieldId: " + std::to_string(fieldId));
    }
    nestedGroup = (parserFieldId != 0 && dataType == wyvdtGroup) ? NestedOf(member, parserFieldId) : nullptr;
    return true;
}

bool TMessageTypeParserGroupField::ReadElementBounds(std::uint16_t parserFieldId, int elementNr, int& valueStart,
                                                     int& valueSize, int fixedSize, int endPos)
{
    if (FPosition > endPos)
        return false;
    try {
        valueSize = fixedSize >= 0 ? fixedSize : ReadSize(endPos);
        valueStart = FPosition;
        if (valueStart + valueSize - 1 > endPos)
            throw EMessageParseError("Value crosses Field/Element Boundary.  Field/Element EndPos: " +
                                     std::to_string(endPos) + " " + Describe());
    } catch (const EMessageParseError& e) {
        throw EMessageParseError(e.FullText() + " Field ParserFieldId: " + std::to_string(parserFieldId) +
                                 " Field ElementNr: " + std::to_string(elementNr));
    }
    return true;
}

bool TMessageTypeParserGroupField::LookupParserFieldId(int fieldId, std::uint16_t& parserFieldId) const
{
    const int member = FindMemberByFieldId(fieldId);
    if (member < 0)
        return false;
    parserFieldId = FMembers[member].ParserFieldId;
    return true;
}

// ---- writer ----

void TMessageTypeParserGroupField::StartWrite(TBytes* stream)
{
    FOutput = stream;
    FOutput->clear();
    FPosition = 0;
    for (auto& m : FMembers)
        m.Written = false;
}

void TMessageTypeParserGroupField::WriteBytes(int member, const std::string& name, const std::uint8_t* data,
                                              std::size_t size)
{
    ULMAR_ASSERT(FOutput != nullptr, WyvMessagingUnit);
    const auto& field = FDefs.Fields[FMembers[member].FieldIndex];
    // Sizes are checked before anything is written, so a refused field leaves
    // the body as it was.
    try {
        if (field.Size >= 0) {
            if (static_cast<int>(size) != field.Size)
                throw EMessageParseError("WriteFieldSize: Mismatch Value Size.\" Expected Size: " +
                                         std::to_string(field.Size) + " Actual Size: " + std::to_string(size));
        } else if (size > static_cast<std::size_t>(WyvMaxValueSize)) {
            throw EMessageParseError("WriteSize: Size is to large: " + std::to_string(size));
        }
    } catch (const EMessageParseError& e) {
        throw EMessageParseError(e.FullText() + " Field: \"" + name + "\" " + Describe());
    }
    FOutput->push_back(static_cast<std::uint8_t>(field.FieldId & 0xFF));
    FOutput->push_back(static_cast<std::uint8_t>((field.FieldId >> 8) & 0xFF));
    if (field.Size < 0) {
        if (size < 128) {
            FOutput->push_back(static_cast<std::uint8_t>(0x80 | size));
        } else {
            FOutput->push_back(static_cast<std::uint8_t>((size >> 8) & 0x7F));
            FOutput->push_back(static_cast<std::uint8_t>(size & 0xFF));
        }
    }
    FOutput->insert(FOutput->end(), data, data + size);
    FPosition = static_cast<int>(FOutput->size());
}

void TMessageTypeParserGroupField::WriteField(std::uint16_t parserFieldId, const TBytes& bytes)
{
    const std::string name = TWyvMessageDefs::ParserFieldName(parserFieldId);
    const int member = FindMemberByName(name);
    if (member < 0)
        throw EMessageParseError("WriteField: Could not find Field \"" + name + "\" " + Describe());
    const auto& field = FDefs.Fields[FMembers[member].FieldIndex];
    if (field.DataType == wyvdtGroup)
        throw EMessageParseError("WriteField: Field \"" + name + "\" is a Group " + Describe());
    if (field.Multiplicity != 0)
        throw EMessageParseError("WriteField: Field \"" + name + "\" is not 1 multiplicity " + Describe());
    if (FMembers[member].Written)
        throw EMessageParseError("WriteGroup: Field \"" + name + "\" already written " + Describe());
    WriteBytes(member, name, bytes.data(), bytes.size());
}

void TMessageTypeParserGroupField::WriteTextField(std::uint16_t parserFieldId, const std::string& text)
{
    WriteField(parserFieldId, TBytes(text.begin(), text.end()));
}

void TMessageTypeParserGroupField::FinishWrite() { FOutput = nullptr; }

} // namespace ulmar
