/*
 * What the LabVIEW library takes from the LabVIEW process that loads it: the
 * memory manager's array resize, and nothing else.
 */
#ifndef VQLV_LVHOST_H
#define VQLV_LVHOST_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* LabVIEW's numeric type codes of array elements. */
enum {
  LV_TYPE_I16 = 2, /* 16-bit signed */
  LV_TYPE_U8 = 5,  /* 8-bit unsigned */
  LV_TYPE_U32 = 7, /* 32-bit unsigned; also used for every 4-byte element */
  LV_TYPE_U64 = 8, /* 64-bit unsigned */
  LV_TYPE_DBL = 10 /* double */
};

/* Brings the block behind *handleAddress to room for count elements of the
 * type (allocating it when the handle is null); 0 on success. The element
 * count at the start of the block is the caller's to set.
 *
 * Declared only: the dynamic linker binds it from the loading process. */
int32_t NumericArrayResize(int32_t typeCode, int32_t dimensions, void* handleAddress, size_t count);

#ifdef __cplusplus
}
#endif

#endif /* VQLV_LVHOST_H */
