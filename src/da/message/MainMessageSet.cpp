#include "da/message/MainMessageSet.h"

#include "da/message/SystemMessageSet.h"

namespace wyv {

CMainMessageSet::CMainMessageSet()
{
    // The main catalogue names the system family's base kinds as parents and
    // relations, and both families' lookups must find the system family
    // first: it is registered before anything of the main family.
    systemMessageSetInstance();
    registerMainFieldDictionary();
    registerMainMessageTypes();
}

void CMainMessageSet::setRegistryRoot(bool localMachine, const std::string& registryRoot)
{
    systemMessageSetInstance().configureDirectories(localMachine ? 1 : 0, registryRoot);
}

CMainMessageSet* mainMessageSetInstance()
{
    // A throwing construction leaves the static unset (and frees the object),
    // so the next call runs it again.
    static CMainMessageSet* const instance = new CMainMessageSet;
    return instance;
}

} // namespace wyv
