#include "ticker/QuoteMessages.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "ticker/RecordLayout.h"

namespace wyv::ticker::quote {

namespace {

constexpr size_t kHelloSize = 200;
constexpr size_t kOsUserSize = 48;

class CFrame {
public:
    CFrame(uint16_t type, int16_t session, size_t length, uint16_t word = 0) : m_bytes(2 + length, 0)
    {
        storeU16(m_bytes.data(), uint16_t(length));
        storeU16(m_bytes.data() + 2, type);
        storeU16(m_bytes.data() + 4, uint16_t(session));
        storeU16(m_bytes.data() + 6, uint16_t(length));
        storeU16(m_bytes.data() + 8, word);
    }
    // At offset `at` of the message (not counting the prefix).
    void put(size_t at, const void* data, size_t n) { std::memcpy(m_bytes.data() + 2 + at, data, n); }
    void putU16(size_t at, uint16_t v) { storeU16(m_bytes.data() + 2 + at, v); }
    void putU32(size_t at, uint32_t v) { storeU32(m_bytes.data() + 2 + at, v); }
    std::vector<uint8_t> take() { return std::move(m_bytes); }

private:
    std::vector<uint8_t> m_bytes;
};

// u16 0xFFFF, the user name, its NUL and one zero byte, from `at`.
void putUserTail(CFrame& f, size_t at, const std::string& user)
{
    f.putU16(at, 0xFFFF);
    f.put(at + 2, user.c_str(), user.size() + 1);
}

} // namespace

std::string processUserName()
{
    std::string name;
    passwd pw{};
    passwd* found = nullptr;
    char buffer[1024];
    if (::getpwuid_r(::getuid(), &pw, buffer, sizeof buffer, &found) == 0 && found)
        name = found->pw_name;
    else if (const char* user = std::getenv("USER"))
        name = user;
    return name.substr(0, kOsUserSize - 1);
}

Identity identityBlock(const std::string& osUser)
{
    Identity id{};
    storeU16(id.data() + 12, 0x4344);
    storeU32(id.data() + 16, 1);
    std::memcpy(id.data() + 20, osUser.c_str(), std::min(osUser.size(), kOsUserSize - 1));
    return id;
}

std::vector<uint8_t> helloFrame(const std::string& user, const Identity& id)
{
    CFrame f(kHello, 0, kHelloSize);
    f.put(8, user.c_str(), std::min<size_t>(user.size(), 19));
    f.put(28, id.data(), id.size());
    return f.take();
}

std::vector<uint8_t> plainLoginFrame(const std::string& user, const Identity& id)
{
    CFrame f(kPlainLogin, 0, user.size() + 92);
    f.putU32(8, kLoginTag);
    f.put(12, id.data(), id.size());
    putUserTail(f, 88, user);
    return f.take();
}

std::vector<uint8_t> challengeLoginFrame(const std::string& user, CLoginWords answer, const Identity& id)
{
    CFrame f(kChallengeLogin, 0, user.size() + 100);
    f.putU32(8, kLoginTag);
    f.putU32(12, answer.first);
    f.putU32(16, answer.second);
    f.put(20, id.data(), id.size());
    putUserTail(f, 96, user);
    return f.take();
}

std::vector<uint8_t> keepAliveFrame(uint16_t type, int16_t session, const Identity& id)
{
    CFrame f(type, session, kHeaderSize + kIdentitySize);
    f.put(8, id.data(), id.size());
    return f.take();
}

std::vector<uint8_t> dataFrame(int16_t session, const uint8_t* data, size_t n)
{
    CFrame f(kData, session, n + 9, uint16_t(n));
    f.put(8, data, n);
    return f.take();
}

} // namespace wyv::ticker::quote
