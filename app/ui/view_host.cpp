/*
 * Holds the process's single registered host pointer in an atomic, without owning it.
 */
#include "app/ui/view_host.h"

#include <atomic>

namespace
{

std::atomic<VxTolvaViewHost *> view_host{nullptr};

} // namespace

void vkSetViewHost(VxTolvaViewHost *host)
{
    view_host.store(host);
}

VxTolvaViewHost *vkGetViewHost()
{
    return view_host.load();
}
