#pragma once
// The system's own exception family. It is kept apart from std::exception and
// from the processor-fault classes; catch ladders catch it as CWyvException.
//
//   CWyvException
//   +- CWyvLogicError
//   |  +- CWyvDomainError
//   |     +- CWyvMessageError, CMessageFieldException,
//   |        CWyvBadObjectStateException, CWyvRemoteBrokerProxyError
//   +- CWyvRuntimeError
//      +- CWyvMessageLimitError
//         +- CWyvMessageHardLimitError

#include <cstdint>
#include <string>

namespace wyv {

class CWyvException {
public:
    // The cause is not owned: whoever made it keeps it alive while this is in flight.
    explicit CWyvException(std::string text, const CWyvException* cause = nullptr, int32_t value = 0);
    CWyvException(const CWyvException&) = default;
    CWyvException& operator=(const CWyvException&) = default;
    virtual ~CWyvException();

    const std::string& text() const { return m_text; }
    const CWyvException* cause() const { return m_cause; }
    int32_t value() const { return m_value; }

    // The text, then for each cause "\r\nCaused by:\r\n\t" and the cause's own full text.
    std::string fullText() const;

private:
    std::string m_text;
    const CWyvException* m_cause;
    int32_t m_value;
};

#define WYV_EXCEPTION_CLASS(Name, Base)                                                          \
    class Name : public Base {                                                                   \
    public:                                                                                      \
        explicit Name(std::string text, const CWyvException* cause = nullptr, int32_t value = 0) \
            : Base(std::move(text), cause, value)                                                \
        {                                                                                        \
        }                                                                                        \
        Name(const Name&) = default;                                                             \
        ~Name() override;                                                                        \
    };

// Classes whose constructor takes only text and cause pass value 0.
#define WYV_EXCEPTION_CLASS_NOVALUE(Name, Base)                                                                    \
    class Name : public Base {                                                                                     \
    public:                                                                                                        \
        explicit Name(std::string text, const CWyvException* cause = nullptr) : Base(std::move(text), cause, 0) {} \
        Name(const Name&) = default;                                                                               \
        ~Name() override;                                                                                          \
    };

WYV_EXCEPTION_CLASS(CWyvLogicError, CWyvException)
WYV_EXCEPTION_CLASS(CWyvDomainError, CWyvLogicError)
WYV_EXCEPTION_CLASS_NOVALUE(CWyvMessageError, CWyvDomainError)
WYV_EXCEPTION_CLASS_NOVALUE(CMessageFieldException, CWyvDomainError)
WYV_EXCEPTION_CLASS_NOVALUE(CWyvBadObjectStateException, CWyvDomainError)
WYV_EXCEPTION_CLASS_NOVALUE(CWyvRemoteBrokerProxyError, CWyvDomainError)
WYV_EXCEPTION_CLASS(CWyvRuntimeError, CWyvException)
WYV_EXCEPTION_CLASS_NOVALUE(CWyvMessageLimitError, CWyvRuntimeError)

class CWyvMessageHardLimitError : public CWyvMessageLimitError {
public:
    explicit CWyvMessageHardLimitError(std::string text, const CWyvException* cause = nullptr)
        : CWyvMessageLimitError(std::move(text), cause)
    {
    }
    CWyvMessageHardLimitError(const CWyvMessageHardLimitError&) = default;
    ~CWyvMessageHardLimitError() override;
};

#undef WYV_EXCEPTION_CLASS
#undef WYV_EXCEPTION_CLASS_NOVALUE

} // namespace wyv
