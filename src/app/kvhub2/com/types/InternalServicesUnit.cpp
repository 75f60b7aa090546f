/*
 * Keeps one settings object for the process and turns an exception caught in a COM method into
 * either a written report or an HRESULT with error information. KvCallException is the entry from
 * a catch block: it asks the settings object first, and only if that declines does it rethrow the
 * exception to pick a code and a message. The object is made by InitInternalServices or on first
 * use and lives until it is replaced or freed, so a reference to it must not be kept across those
 * calls. Application keys are decoded here too, with the pass phrase held at that moment.
 */
#include "app/kvhub2/com/types/InternalServicesUnit.h"

#include <dlfcn.h>

#include <cryptopp/aes.h>
#include <cryptopp/base64.h>
#include <cryptopp/filters.h>
#include <cryptopp/modes.h>
#include <cryptopp/secblock.h>
#include <cryptopp/sha.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>

#include "platform/com/AnsiText.h"
#include "platform/com/Bstr.h"
#include "platform/comclass/ErrorInfo.h"
#include "platform/stacktrace/StackTrace.h"

#ifndef KVHUB2_FILE_VERSION
#define KVHUB2_FILE_VERSION 2, 3, 0, 0
#endif

namespace kvcom {

namespace {

// Must run while an exception is being handled: a bare throw without one ends the process, which
// is why ReportCurrentException tests std::current_exception() first.
std::string currentExceptionMessage()
{
    try {
        throw;
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "Unknown exception";
    }
}

// Names through dladdr alone: the library may be unloaded later, so nothing
// is cached on its behalf.
std::string stackTrace()
{
    wyv::platform::StackFrame frames[32];
    std::size_t n = wyv::platform::captureStack(frames, 32, 2);
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        Dl_info info{};
        if (!dladdr(reinterpret_cast<void*>(frames[i].pc), &info)) {
            out += "?\n";
            continue;
        }
        std::string module = info.dli_fname ? info.dli_fname : "?";
        std::string symbol = info.dli_sname ? wyv::platform::demangle(info.dli_sname) : "?";
        // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so the whole name is
        // kept; /opt/x/libk.so becomes libk.so.
        out += module.substr(module.find_last_of('/') + 1) + " " + symbol + "\n";
    }
    return out;
}

// Freed by the library's unload step, not by the static destructors, whose
// order against that step is not fixed.
TInternalServices*& theServices()
{
    static TInternalServices* services = nullptr;
    return services;
}

// Takes ownership of next; nullptr just frees the present object.
void replaceServices(TInternalServices* next)
{
    delete theServices();
    theServices() = next;
}

} // namespace

std::string TFileVersion::Text() const
{
    return std::to_string(Major) + "." + std::to_string(Minor) + "." + std::to_string(Release) + "." +
           std::to_string(Build);
}

std::string GetModuleFileName()
{
    // The address of a function of this library makes dladdr name the library itself rather than
    // the host program.
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&GetModuleFileName), &info) || !info.dli_fname)
        return "";
    std::string path = info.dli_fname;
    if (path.size() >= 2000)
        return "";
    char resolved[4096];
    // When realpath cannot resolve the path, for example because the file has gone since loading,
    // the path as the loader gave it serves.
    return realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

TInternalServices::TInternalServices()
    : FModuleFilePath(GetModuleFileName()), FModuleFileVersion{KVHUB2_FILE_VERSION},
      FReportLog([](const std::string& text) { std::clog << text << std::flush; })
{
    // The folder keeps its trailing slash, so a file name can be appended directly: /opt/x/libk.so
    // gives /opt/x/.
    std::size_t slash = FModuleFilePath.find_last_of('/');
    FModuleFolderPath = slash == std::string::npos ? "" : FModuleFilePath.substr(0, slash + 1);
    if (const char* phrase = std::getenv("KVHUB_KEY_PASSPHRASE"))
        FKeyPassPhrase = phrase;
}

bool TInternalServices::HandleCallException() noexcept
{
    if (!InternalExceptionHandling)
        return false;
    ReportCurrentException();
    return true;
}

TCrashReport TInternalServices::CrashReport(const std::string& exceptionMessage) const
{
    TCrashReport report;
    // FApplicationName starts as "Not Specified", so the wording without a name appears only after
    // an empty name was set.
    report.Message = FApplicationName.empty() ? "A \"kvhub\" error occurred within this application."
                                              : "A \"kvhub\" error occurred within " + FApplicationName + ".";
    if (!exceptionMessage.empty())
        report.Message += "\n\n" + exceptionMessage;
    report.Headers = {{"kvhub version", FModuleFileVersion.Text()},
                      {"kvhub application name", FApplicationName},
                      {"kvhub application version", FApplicationVersion},
                      {"wendrix username", FWendrixUsername},
                      {"wendrix person", FWendrixPerson},
                      {"wendrix address", FWendrixAddress}};
    report.CloseCaption = "Close " + FApplicationName;
    report.BugReportFile = FBugReportFilePath;
    return report;
}

void TInternalServices::ReportCurrentException() noexcept
{
    try {
        TCrashReport report = CrashReport(std::current_exception() ? currentExceptionMessage() : "");
        std::string text = report.Message + "\n";
        for (const auto& [name, value] : report.Headers)
            text.append(name).append(": ").append(value).append("\n");
        // The stack has already unwound to the catch block, so the trace shows the path to the
        // handler, not to the throw.
        text += stackTrace() + "\n";
        if (!report.BugReportFile.empty()) {
            // A file that cannot be opened leaves the stream in a failed state; the write then
            // does nothing and the text falls through to the log.
            std::ofstream file(report.BugReportFile, std::ios::app);
            file << text;
            if (file)
                return;
        }
        if (FReportLog)
            FReportLog(text);
    } catch (...) {
        // A report that cannot be written must not end the call.
    }
}

// The pass phrase has to be set before the key, since SetKeyPassPhrase does not decode again. A
// key that gives no name also drops the former key and its name.
void TInternalServices::SetKey(const std::string& text)
{
    std::string name = DecodeApplicationKey(text, FKeyPassPhrase);
    if (name.empty()) {
        Key.clear();
        KeyApplicationName = "User";
    } else {
        Key = text;
        KeyApplicationName = name;
    }
}

std::string DecodeApplicationKey(const std::string& key, const std::string& passPhrase)
{
    if (key.empty())
        return "";
    std::string cipher;
    // NOLINTNEXTLINE(bugprone-unused-raii): the source pumps all its input through while it is made
    CryptoPP::StringSource(key, true, new CryptoPP::Base64Decoder(new CryptoPP::StringSink(cipher)));
    if (cipher.empty())
        return "";
    // The key: SHA-1 of the pass phrase and four zero bytes; the vector: a zero block encrypted under it.
    CryptoPP::SecByteBlock aesKey;
    // The digest writes 20 of the 24 bytes, so the block must start zeroed for the same pass
    // phrase to give the same key each time.
    aesKey.CleanNew(24);
    CryptoPP::SHA1().CalculateDigest(aesKey, reinterpret_cast<const CryptoPP::byte*>(passPhrase.data()),
                                     passPhrase.size());
    CryptoPP::SecByteBlock iv;
    iv.CleanNew(CryptoPP::AES::BLOCKSIZE);
    CryptoPP::AES::Encryption(aesKey, aesKey.size()).ProcessBlock(iv);
    // One-byte feedback needs no padding, so the plain text has exactly as many bytes as the
    // cipher.
    CryptoPP::CFB_Mode<CryptoPP::AES>::Decryption cfb(aesKey, aesKey.size(), iv, 1); // 8-bit feedback
    CryptoPP::SecByteBlock plain(cipher.size());
    cfb.ProcessData(plain, reinterpret_cast<const CryptoPP::byte*>(cipher.data()), cipher.size());
    CryptoPP::SecureWipeArray(reinterpret_cast<CryptoPP::byte*>(cipher.data()), cipher.size());
    std::string name;
    // The bytes are unsigned, so 0x80 and above pass the test. One control byte rejects the whole
    // name, not just the rest: 41 00 gives an empty name, not "A".
    for (CryptoPP::byte b : plain) {
        // The name goes into the identity sent to the gateway: control characters make it no name.
        if (b < 0x20 || b == 0x7F)
            return "";
        name.push_back(static_cast<char>(b));
    }
    return name;
}

TInternalServices& InternalServices()
{
    // After FreeInternalServices a call here starts over with a new object and default settings.
    if (!theServices())
        theServices() = new TInternalServices;
    return *theServices();
}

void InitInternalServices()
{
    // The new object is built before replaceServices runs, so a throwing constructor leaves the
    // pointer as it was.
    try {
        replaceServices(new TInternalServices);
    } catch (...) {
        // Loading goes on; the first use creates the object again.
    }
}

void FreeInternalServices() { replaceServices(nullptr); }

com::HRESULT KvCallException(const char16_t* progId, const com::IID& iid) noexcept
{
    // S_OK here does not mean that the work was done, so an out value has to be emptied before the
    // work starts if the caller is to tell.
    if (InternalServices().HandleCallException())
        return com::S_OK;
    com::HRESULT hr = com::E_UNEXPECTED;
    std::string message;
    try {
        throw;
    } catch (const EOleSysError& e) {
        // Failure HRESULTs are negative. A code of 0 or 1 would read as success to the caller, so
        // it becomes E_UNEXPECTED.
        hr = e.Code < 0 ? e.Code : com::E_UNEXPECTED;
        message = e.what();
    } catch (const EAbort& e) {
        hr = kAbortResult;
        message = e.what();
    } catch (const std::exception& e) {
        message = e.what();
    } catch (...) {
        message = "Unknown exception";
    }
    // Converting the message may itself throw, for instance for lack of memory; the bare code then
    // goes back.
    try {
        std::u16string text = com::ansiToWide(message);
        return com::ReportErrorWithSource(progId, text.c_str(), iid, hr);
    } catch (...) {
        return hr;
    }
}

} // namespace kvcom
