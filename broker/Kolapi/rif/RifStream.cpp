#include "broker/Kolapi/rif/RifStream.h"

#include <bit>
#include <cstring>

namespace kolapi {

std::size_t TRifMemoryStream::Read(void* buffer, std::size_t count)
{
    const std::uint64_t size = FData.size();
    const std::uint64_t available = size > FPosition ? size - FPosition : 0;
    if (available < count)
        throw ERifReadException("Read range checking failed");
    if (count != 0)
        std::memcpy(buffer, FData.data() + FPosition, count);
    FPosition += count;
    return count;
}

void TRifMemoryStream::Write(const void* buffer, std::size_t count)
{
    if (count == 0)
        return;
    const std::uint64_t end = FPosition + count;
    if (end > FData.size())
        FData.resize(end);
    std::memcpy(FData.data() + FPosition, buffer, count);
    FPosition = end;
}

void TRifMemoryStream::LoadFrom(const void* data, std::size_t size)
{
    const auto* p = static_cast<const std::uint8_t*>(data);
    FData.assign(p, p + size);
    FPosition = 0;
}

namespace {

template <typename U>
U ReadBig(TStream& s)
{
    std::uint8_t b[sizeof(U)];
    s.Read(b, sizeof(U));
    U v = 0;
    for (std::size_t i = 0; i < sizeof(U); ++i)
        v = static_cast<U>((v << 8) | b[i]);
    return v;
}

template <typename U>
void WriteBig(TStream& s, U v)
{
    std::uint8_t b[sizeof(U)];
    for (std::size_t i = 0; i < sizeof(U); ++i)
        b[i] = static_cast<std::uint8_t>(v >> (8 * (sizeof(U) - 1 - i)));
    s.Write(b, sizeof(U));
}

} // namespace

std::uint8_t RifStreamReader::ReadByte(TStream& s) { return ReadBig<std::uint8_t>(s); }
bool RifStreamReader::ReadBoolean(TStream& s) { return ReadBig<std::uint8_t>(s) == 1; }
std::int16_t RifStreamReader::ReadShort(TStream& s) { return static_cast<std::int16_t>(ReadBig<std::uint16_t>(s)); }
char16_t RifStreamReader::ReadChar(TStream& s) { return static_cast<char16_t>(ReadBig<std::uint16_t>(s)); }
std::int32_t RifStreamReader::ReadInteger(TStream& s) { return static_cast<std::int32_t>(ReadBig<std::uint32_t>(s)); }
std::int64_t RifStreamReader::ReadLong(TStream& s) { return static_cast<std::int64_t>(ReadBig<std::uint64_t>(s)); }
float RifStreamReader::ReadFloat(TStream& s) { return std::bit_cast<float>(ReadBig<std::uint32_t>(s)); }
double RifStreamReader::ReadDouble(TStream& s) { return std::bit_cast<double>(ReadBig<std::uint64_t>(s)); }

void RifStreamWriter::WriteByte(TStream& s, std::uint8_t v) { WriteBig<std::uint8_t>(s, v); }
void RifStreamWriter::WriteBoolean(TStream& s, bool v) { WriteBig<std::uint8_t>(s, v ? 1 : 0); }
void RifStreamWriter::WriteShort(TStream& s, std::int16_t v) { WriteBig(s, static_cast<std::uint16_t>(v)); }
void RifStreamWriter::WriteChar(TStream& s, char16_t v) { WriteBig(s, static_cast<std::uint16_t>(v)); }
void RifStreamWriter::WriteInteger(TStream& s, std::int32_t v) { WriteBig(s, static_cast<std::uint32_t>(v)); }
void RifStreamWriter::WriteLong(TStream& s, std::int64_t v) { WriteBig(s, static_cast<std::uint64_t>(v)); }
void RifStreamWriter::WriteFloat(TStream& s, float v) { WriteBig(s, std::bit_cast<std::uint32_t>(v)); }
void RifStreamWriter::WriteDouble(TStream& s, double v) { WriteBig(s, std::bit_cast<std::uint64_t>(v)); }

} // namespace kolapi
