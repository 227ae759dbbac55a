#pragma once
/* Force-included into pffft.c alone (cmake/Pffft.cmake): PFFFT's malloc and free become the
 * checked ones of PffftAllocator.h. stdlib.h comes first so that its own declarations keep
 * their names. */

#include <stdlib.h>

#include "dsp/common/PffftAllocator.h"

#define malloc velmora_pffft_malloc
#define free velmora_pffft_free
