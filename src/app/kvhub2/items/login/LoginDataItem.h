// What the engine connection reads of its login item.
#pragma once

namespace ulmar {

class ILoginDataItem {
public:
    virtual ~ILoginDataItem() = default;
    virtual bool LoginCompleted() const = 0;
    virtual bool LoginCancelled() const = 0;
};

} // namespace ulmar
