// Preloaded (LD_PRELOAD) into a test program, this library plays a file system that refuses
// renameat2's RENAME_NOREPLACE flag with EINVAL, as NFS, eCryptfs and others do, and, when
// MURMELO_TEST_REFUSE_LINK is set, hard links too (EPERM), as FAT does. Every other call goes to the
// C library. The counters show a test which ways its code took.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

static atomic_int refused_renames;
static atomic_int refused_links;
static atomic_int links_made;

int renameat2(int old_dir, const char* old_path, int new_dir, const char* new_path, unsigned int flags) {
  if (flags & RENAME_NOREPLACE) {
    atomic_fetch_add(&refused_renames, 1);
    errno = EINVAL;
    return -1;
  }
  int (*real)(int, const char*, int, const char*, unsigned int) = dlsym(RTLD_NEXT, "renameat2");
  return real(old_dir, old_path, new_dir, new_path, flags);
}

int link(const char* from, const char* to) {
  if (getenv("MURMELO_TEST_REFUSE_LINK") != NULL) {
    atomic_fetch_add(&refused_links, 1);
    errno = EPERM;
    return -1;
  }
  int (*real)(const char*, const char*) = dlsym(RTLD_NEXT, "link");
  const int result = real(from, to);
  if (result == 0) atomic_fetch_add(&links_made, 1);
  return result;
}

// Looked up by the tests; its presence also tells them they run under this library.
void murmelo_rename_refusal_counts(int* renames_refused, int* links_refused, int* links) {
  *renames_refused = atomic_load(&refused_renames);
  *links_refused = atomic_load(&refused_links);
  *links = atomic_load(&links_made);
}
