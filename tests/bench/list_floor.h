#pragma once

#ifdef __cplusplus
extern "C" {
#endif

/* The floor of listing a folder: the regular files whose names match a pattern without regard to
 * case, sorted without regard to case, in plain C. Returns how many, or -1 when the folder cannot
 * be read. */
long list_floor(const char *folder, const char *pattern);

#ifdef __cplusplus
}
#endif
