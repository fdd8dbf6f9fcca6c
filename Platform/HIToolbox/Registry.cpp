/* The live registry of HIToolbox objects: every window, control, menu,
 * event, handler, target, nib reference and dialog is entered when made and
 * removed when disposed, so that a stale reference is recognised without
 * being dereferenced. */
#include "HIToolbox/HIToolboxPrivate.h"

#include <unordered_map>

/* The registry: object address -> kind. */
static std::unordered_map<const void*, HIKind>& liveObjects()
{
    static std::unordered_map<const void*, HIKind> objects;
    return objects;
}

/* Enters object under kind; a NULL object is ignored. */
void hiRegister(const void* object, HIKind kind)
{
    if (object == nullptr)
        return;
    liveObjects()[object] = kind;
}

/* Removes object; unknown objects are ignored. */
void hiUnregister(const void* object)
{
    if (object == nullptr)
        return;
    liveObjects().erase(object);
}

/* True when object is registered and alive as kind. */
bool hiIsLive(const void* object, HIKind kind)
{
    if (object == nullptr)
        return false;
    auto found = liveObjects().find(object);
    return found != liveObjects().end() && found->second == kind;
}
