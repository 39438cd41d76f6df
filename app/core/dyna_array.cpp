/*
 * Frees the strings before the array, whose destructor releases only its block.
 */
#include "app/core/dyna_array.h"

void vkDeleteStringArray(VkDynaArray<char *> *array)
{
    if (array == nullptr) {
        return;
    }
    for (int i = 0; i < array->GetCount(); ++i) {
        vkFreeString((*array)[i]);
    }
    delete array;
}
