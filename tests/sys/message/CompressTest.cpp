/*
 * Takes sealed messages through compress() and decompress() and checks that the frame survives
 * byte for byte, that the packed body is an ordinary zlib stream which Python can read and write,
 * and that oversized or damaged input yields null. Frames come either from sealedSample(), which
 * builds a real message, or from packedFrame(), which packs a chosen body by hand to reach the
 * limits. In both, a five-byte header stays unpacked and its 16-bit length at offset 2 counts
 * header and body together. The last test reads the trace lines that packing and failing leave
 * behind.
 */
#include "tests/sys/message/FixtureCatalogue.h"

#include "sys/memory/MsgAllocator.h"
#include "sys/message/MessagePtr.h"
#include "tests/support/TestEnv.h"
#include "tests/support/TraceCapture.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

extern char** environ;

using namespace wyv;
using namespace wyv::fixture;

namespace {

using Bytes = std::vector<uint8_t>;

std::string tempPath(const std::string& name)
{
    // Created on the first call and kept for the process, so all the paths handed out lie in one
    // folder.
    static const std::string dir = wyv::test::freshFolder("compress");
    return dir + "/" + name;
}

void writeFile(const std::string& path, const uint8_t* data, size_t n)
{
    // The stream is a temporary and closes at the end of this statement, so the bytes are in the
    // file before another process opens it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data), std::streamsize(n));
}

Bytes readFile(const std::string& path)
{
    // A file that cannot be opened reads as an empty vector, not as an error; callers have to tell
    // the two apart.
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// One run of Python's zlib: inflates oursPacked into oursRaw and packs
// theirsRaw into theirsPacked.
void pythonZlib(const std::string& oursPacked, const std::string& oursRaw, const std::string& theirsRaw,
                const std::string& theirsPacked)
{
    // posix_spawn does not search PATH, so the variable must hold a path to the interpreter and
    // not just its name.
    const char* interpreter = std::getenv("WYV_PYTHON");
    ASSERT_NE(interpreter, nullptr);
    const char* script =
        "import sys, zlib\n"
        "a = sys.argv[1:]\n"
        "open(a[1], 'wb').write(zlib.decompress(open(a[0], 'rb').read()))\n"
        "open(a[3], 'wb').write(zlib.compress(open(a[2], 'rb').read()))\n";
    // With -c, Python puts "-c" itself in sys.argv[0], so the script's a[0] to a[3] are the four
    // file paths in this order. The null pointer ends the list.
    const char* argv[] = {interpreter,          "-c",   script, oursPacked.c_str(), oursRaw.c_str(), theirsRaw.c_str(),
                          theirsPacked.c_str(), nullptr};
    pid_t pid;
    ASSERT_EQ(posix_spawn(&pid, interpreter, nullptr, nullptr, const_cast<char**>(argv), environ), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

LMessagePtr<CWyvMessage> sealedSample()
{
    CWyvMessage* m = newMessage(QUERY_RESPONSE, 2000, "X.EQ.ASX", 5);
    // A long run of one letter packs well, which lets the round trip expect a shorter frame.
    const std::string text(900, 'q');
    m->putField(TEXT, text.c_str());
    const uint32_t price = 4711;
    m->putField(PRICE, &price);
    m->bytes()[1] = 0x5A; // the reserved byte travels unchanged
    m->seal();
    return LMessagePtr<CWyvMessage>(wrapMessage(m));
}

// A compressed frame around a zlib stream of the given body bytes.
LMessagePtr<CWyvMessage> packedFrame(const Bytes& body)
{
    // compressBound gives the worst case for the buffer; compress() then overwrites n with the
    // real size, and everything below uses that. The stream plus five header bytes must fit 16
    // bits, which holds for the uniform bodies used here.
    uLongf n = compressBound(body.size());
    Bytes stream(n);
    EXPECT_EQ(::compress(stream.data(), &n, body.data(), body.size()), Z_OK);
    CWyvMessage* m = allocateMessage(5, uint16_t(n), true);
    std::memcpy(m->bytes() + 5, stream.data(), n);
    m->setFlags(0x03);
    wire::store16(m->bytes() + 2, uint16_t(n + 5));
    return LMessagePtr<CWyvMessage>(wrapMessage(m));
}

} // namespace

TEST(Compress, RoundTripGivesBackTheSealedBytes)
{
    LMessagePtr<CWyvMessage> sealed = sealedSample();
    LMessagePtr<CWyvMessage> packed(sealed->compress());
    ASSERT_TRUE(packed);
    EXPECT_LT(packed->getLength(), sealed->getLength());
    EXPECT_EQ(hex(packed->bytes(), 2), "99 5A");
    // Bit 0x01 marks the packed body. Inflating clears it and leaves 0x02, so the flags go from
    // 0x03 back to 0x02.
    EXPECT_EQ(packed->getFlags(), 0x03);
    EXPECT_TRUE(isValidMessage(packed->bytes()));

    LMessagePtr<CWyvMessage> inflated(packed->decompress());
    ASSERT_TRUE(inflated);
    EXPECT_EQ(inflated->getFlags(), 0x02);
    ASSERT_EQ(inflated->getLength(), sealed->getLength());
    EXPECT_EQ(Bytes(inflated->bytes(), inflated->bytes() + inflated->getLength()),
              Bytes(sealed->bytes(), sealed->bytes() + sealed->getLength()));
    EXPECT_TRUE(isValidMessage(inflated->bytes()));
    EXPECT_EQ(wire::load32(inflated->field(PRICE)), 4711u);
}

TEST(Compress, BodiesInteroperateWithPythonZlib)
{
    LMessagePtr<CWyvMessage> sealed = sealedSample();
    // The body is everything behind the header up to the end of the sealed frame, so Python has to
    // reproduce the tail of the message too.
    const Bytes body(sealed->bytes() + 5, sealed->bytes() + sealed->getLength());

    LMessagePtr<CWyvMessage> packed(sealed->compress());
    ASSERT_TRUE(packed);
    writeFile(tempPath("ours.z"), packed->bytes() + 5, packed->getLength() - 5u);
    writeFile(tempPath("theirs.raw"), body.data(), body.size());
    pythonZlib(tempPath("ours.z"), tempPath("ours.raw"), tempPath("theirs.raw"), tempPath("theirs.z"));

    // Ours packed, Python inflated.
    EXPECT_EQ(readFile(tempPath("ours.raw")), body);

    // Python packed, ours inflates.
    const Bytes stream = readFile(tempPath("theirs.z"));
    // Catches a missing output file, which would otherwise go on as a frame without a body.
    ASSERT_FALSE(stream.empty());
    CWyvMessage* frame = allocateMessage(5, uint16_t(stream.size()), true);
    // The copied header brings the reserved byte along, but also the flags and length of the
    // unpacked message. Both are therefore set after the copy; set earlier, they would be
    // overwritten.
    std::memcpy(frame->bytes(), sealed->bytes(), 5);
    frame->setFlags(sealed->getFlags() | CWyvMessage::FLAG_COMPRESSED);
    std::memcpy(frame->bytes() + 5, stream.data(), stream.size());
    wire::store16(frame->bytes() + 2, uint16_t(stream.size() + 5));
    LMessagePtr<CWyvMessage> theirs(wrapMessage(frame));
    LMessagePtr<CWyvMessage> inflated(theirs->decompress());
    ASSERT_TRUE(inflated);
    EXPECT_EQ(Bytes(inflated->bytes() + 5, inflated->bytes() + inflated->getLength()), body);
}

TEST(Compress, LimitsYieldNull)
{
    // Exactly the largest body inflates; one byte more does not.
    LMessagePtr<CWyvMessage> largest(packedFrame(Bytes(64000, 0x11))->decompress());
    ASSERT_TRUE(largest);
    EXPECT_EQ(largest->getLength(), 64005);
    EXPECT_FALSE(packedFrame(Bytes(64001, 0x11))->decompress());

    // Bytes that are no zlib stream.
    Bytes garbage = {0x99, 0, 9, 0, 0x03, 1, 2, 3, 4};
    EXPECT_EQ(reinterpret_cast<CWyvMessage*>(garbage.data())->decompress(), nullptr);

    // A stream cut short fails, and the thread's inflate state, reused from
    // frame to frame, still reads the next good frame whole.
    LMessagePtr<CWyvMessage> whole(packedFrame(Bytes(3000, 0x42)));
    // The stream ends with the frame, and its last four bytes are zlib's Adler-32 checksum.
    // Cutting them leaves the packed data complete, so this fails only if decompress() insists on
    // reaching the proper end of the stream.
    Bytes cut(whole->bytes(), whole->bytes() + whole->getLength() - 4);
    // The length must follow the cut, or the frame would claim four bytes that the vector does not
    // hold.
    wire::store16(cut.data() + 2, uint16_t(cut.size()));
    EXPECT_EQ(reinterpret_cast<CWyvMessage*>(cut.data())->decompress(), nullptr);
    LMessagePtr<CWyvMessage> again(whole->decompress());
    ASSERT_TRUE(again);
    EXPECT_EQ(again->getLength(), 3005);

    // A frame whose packed form could not be described by the 16-bit length.
    void* big = msgAllocatorAllocate(0xFFFF);
    auto* huge = static_cast<CWyvMessage*>(big);
    // 11 header bytes, the room and 7 trailer bytes fill the allocation exactly: 11 + (65535 - 18)
    // + 7 = 65535. Sealing shrinks the length to 11 + 1 = 12, so it is then forced up to 65535,
    // which still lies within the allocated block.
    initBuffer(big, 11, 0xFFFF - 18, true);
    huge->seal();
    ASSERT_EQ(huge->getLength(), 12);
    wire::store16(huge->bytes() + 2, 0xFFFF);
    EXPECT_EQ(huge->compress(), nullptr);
    msgAllocatorFree(big);
}

TEST(Compress, PackingAndFailuresAreTracedInTheirArea)
{
    Bytes garbage = {0x99, 0, 9, 0, 0x03, 1, 2, 3, 4};
    const auto* notZlib = reinterpret_cast<const CWyvMessage*>(garbage.data());
    LMessagePtr<CWyvMessage> sealed = sealedSample();
    std::string packedLength;
    {
        // The inner block ends this capture before the second one starts with its narrower mask.
        wyv::test::CTraceCapture capture("compress-trace", LOG_DEBUG, 0xffffffffu);
        LMessagePtr<CWyvMessage> packed(sealed->compress());
        ASSERT_TRUE(packed);
        packedLength = std::to_string(packed->getLength());
        EXPECT_EQ(notZlib->decompress(), nullptr);
        const std::string content = capture.settle();
        EXPECT_NE(content.find("DBG: Compressed message from " + std::to_string(sealed->getLength()) + " to " +
                               packedLength + "\r\n"),
                  std::string::npos)
            << content;
        // A failed decompress() writes this line, with zlib's return code. The body starts with 1,
        // 2, and a zlib header must be a multiple of 31 when read as a 16-bit number: 1 * 256 + 2
        // = 258 leaves 10, hence Z_DATA_ERROR.
        EXPECT_NE(content.find("DBG: Unable to compress message, ret = " + std::to_string(Z_DATA_ERROR) + "\r\n"),
                  std::string::npos)
            << content;
    }
    // With area 0x800 masked out neither line is written.
    wyv::test::CTraceCapture capture("compress-quiet", LOG_DEBUG, 0xffffffffu & ~0x800u);
    LMessagePtr<CWyvMessage> packed(sealed->compress());
    EXPECT_EQ(notZlib->decompress(), nullptr);
    const std::string content = capture.settle();
    EXPECT_EQ(content.find("Compressed message from"), std::string::npos) << content;
    EXPECT_EQ(content.find("Unable to compress message"), std::string::npos) << content;
}
