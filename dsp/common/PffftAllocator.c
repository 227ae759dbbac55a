/* PFFFT's allocations, made failure-safe from outside its source (see PffftAllocator.h).
 *
 * While a plan is being created, every block PFFFT takes is remembered; when an allocation
 * fails, those blocks are freed and a long jump leaves pffft_new_setup before it can use the
 * null pointer. pffft_new_setup is plain C that holds nothing else, so leaving it by a jump
 * is safe. One lock guards the state below: it is held around every PFFFT call that can
 * allocate or free, so the state always belongs to the thread holding the lock. */

#include "dsp/common/PffftAllocator.h"

#include <pthread.h>
#include <setjmp.h>
#include <stdlib.h>

/* pffft_new_setup takes two blocks (the setup and its twiddle table); room for a few more. */
enum { kMaxPlanBlocks = 8 };

static pthread_mutex_t allocationLock = PTHREAD_MUTEX_INITIALIZER;
static jmp_buf* planEscape; /* non-null while a plan is being created */
static void* planBlocks[kMaxPlanBlocks];
static int planBlockCount;

static void releasePlanBlocks(void)
{
    while (planBlockCount > 0) free(planBlocks[--planBlockCount]);
}

void* velmora_pffft_malloc(size_t bytes)
{
    void* block = malloc(bytes);
    if (planEscape == NULL) return block;
    if (block == NULL || planBlockCount == kMaxPlanBlocks) {
        free(block);
        releasePlanBlocks();
        longjmp(*planEscape, 1);
    }
    planBlocks[planBlockCount++] = block;
    return block;
}

void velmora_pffft_free(void* pointer)
{
    if (planEscape != NULL) {
        for (int i = 0; i < planBlockCount; ++i) {
            if (planBlocks[i] == pointer) {
                planBlocks[i] = planBlocks[--planBlockCount];
                break;
            }
        }
    }
    free(pointer);
}

PFFFT_Setup* velmora_pffft_new_setup(int size, pffft_transform_t transform)
{
    jmp_buf escape;
    PFFFT_Setup* volatile setup = NULL;
    pthread_mutex_lock(&allocationLock);
    planBlockCount = 0;
    planEscape = &escape;
    if (setjmp(escape) == 0) setup = pffft_new_setup(size, transform);
    planEscape = NULL;
    planBlockCount = 0; /* the plan, if any, now owns its blocks */
    pthread_mutex_unlock(&allocationLock);
    return setup;
}

void velmora_pffft_destroy_setup(PFFFT_Setup* setup)
{
    pthread_mutex_lock(&allocationLock);
    pffft_destroy_setup(setup);
    pthread_mutex_unlock(&allocationLock);
}

void* velmora_pffft_aligned_malloc(size_t bytes)
{
    pthread_mutex_lock(&allocationLock);
    void* block = pffft_aligned_malloc(bytes);
    pthread_mutex_unlock(&allocationLock);
    return block;
}

void velmora_pffft_aligned_free(void* pointer)
{
    pthread_mutex_lock(&allocationLock);
    pffft_aligned_free(pointer);
    pthread_mutex_unlock(&allocationLock);
}
