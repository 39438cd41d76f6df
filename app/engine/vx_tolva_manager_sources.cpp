// The manager's source lists and repository choice.
#include "app/engine/vx_tolva_manager.h"

void VxTolvaManager::CreateOrUpdateSourcesList() {}

void VxTolvaManager::RepositoryChangedInternal()
{
    mSourcesRegistered = 0;
    CollectPackageInfoInternal(false);
}
