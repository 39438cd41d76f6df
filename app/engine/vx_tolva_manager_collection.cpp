// The manager's package information collection.
#include "app/engine/vx_tolva_manager.h"

void VxTolvaManager::CollectPackageInfoInternal(bool)
{
    ClearIconQueue();
    PostReply(kVxTolvaManager_CollectionError, 0);
}
