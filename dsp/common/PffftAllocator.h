#pragma once
/* Every heap allocation of PFFFT goes through the functions below. cmake/Pffft.cmake compiles
 * pffft.c with its malloc and free renamed to velmora_pffft_malloc and velmora_pffft_free
 * (PffftAllocationRoute.h), without touching PFFFT's source.
 *
 * Why: pffft_new_setup does not check its mallocs, so running out of memory inside it writes
 * through a null pointer. velmora_pffft_new_setup turns such a failure into a null plan and
 * releases what that plan had already taken. The allocation entry points share one lock, so
 * instances may be built on several threads at once. Instantiation and cleanup only: they lock
 * and allocate, never call them from the audio thread. */

#include <stddef.h>

#include "pffft.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A real or complex plan of `size` points, or null when memory runs out or PFFFT cannot
 * factor the size. Release it with velmora_pffft_destroy_setup. */
PFFFT_Setup* velmora_pffft_new_setup(int size, pffft_transform_t transform);
void velmora_pffft_destroy_setup(PFFFT_Setup* setup);

/* pffft_aligned_malloc and pffft_aligned_free under the same lock; null when memory runs out. */
void* velmora_pffft_aligned_malloc(size_t bytes);
void velmora_pffft_aligned_free(void* pointer);

/* The malloc and free that pffft.c calls; only PFFFT's own code uses them. */
void* velmora_pffft_malloc(size_t bytes);
void velmora_pffft_free(void* pointer);

#ifdef __cplusplus
}
#endif
