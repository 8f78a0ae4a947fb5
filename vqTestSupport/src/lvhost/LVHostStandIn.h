/*
 * The test stand-in for LabVIEW's memory manager: a shared library of its own
 * that exports NumericArrayResize, so that a test process provides the symbol
 * to libvqLV.so the way the LabVIEW process does. Its blocks are a 32-bit
 * count and the elements (at byte 8 for the 8-byte codes 8 and 10, at byte 4
 * otherwise); new elements are filled with 0xA5 so that an element a
 * converter forgets stands out. It never sets the count. Not thread-safe.
 */
#ifndef VQ_LVHOST_STANDIN_H
#define VQ_LVHOST_STANDIN_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Calls counted and type codes logged since the last reset; no failure planned. */
void lvStandInReset(void);
uint64_t lvStandInResizeCalls(void);
/* Copies up to capacity of the logged type codes, oldest first; gives how many were logged. */
size_t lvStandInCallCodes(int32_t* codes, size_t capacity);
/* The n-th call after the last reset fails (n from 1); 0 plans no failure. */
void lvStandInFailCall(uint64_t n);
/* Releases a handle the stand-in allocated; null is ignored. */
void lvStandInDisposeHandle(void* handle);

#ifdef __cplusplus
}
#endif

#endif /* VQ_LVHOST_STANDIN_H */
