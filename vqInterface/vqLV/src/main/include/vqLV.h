/*
 * vqLV: the LabVIEW library. It carries the whole C API of vqAPI.h and adds
 * the functions below, which LabVIEW programs call to set up a connection with
 * its event buffer, poll, and copy every item of a polled event into LabVIEW
 * clusters of arrays.
 *
 * Arrays are LabVIEW handles (a pointer to a pointer to a block holding a
 * 32-bit element count and the elements). The converters size them through
 * LabVIEW's NumericArrayResize, which the library imports from the process
 * that loads it; an array that already has the right count is not resized.
 *
 * Result codes: 0 on success, the C API's codes, and the codes of this layer
 * below. Bad input gets its code before any array is touched.
 */
#ifndef VQLV_H
#define VQLV_H

#include "vqAPI.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
  VQLV_RESULT_NULL_EVENT = 1,      /* the event pointer is null */
  VQLV_RESULT_NO_DEMOD_INDEX = 10, /* the event path holds no "S/" */
  VQLV_RESULT_PWA_FLAG = 11,       /* the PWA walk was called with a non-zero flag */
  VQLV_RESULT_PWA_NO_WAVE = 12     /* the PWA walk has no wave at its cursor */
};

/* ---- Array blocks and their handles ------------------------------------ */
/* The elements follow the count at the alignment of their type: byte 8 for
 * 8-byte elements on 64-bit platforms, byte 4 otherwise. */

typedef struct LVArrayU8 {
  int32_t count;
  uint8_t elements[];
} LVArrayU8;
typedef struct LVArrayI16 {
  int32_t count;
  int16_t elements[];
} LVArrayI16;
typedef struct LVArrayI32 {
  int32_t count;
  int32_t elements[];
} LVArrayI32;
typedef struct LVArrayU32 {
  int32_t count;
  uint32_t elements[];
} LVArrayU32;
typedef struct LVArraySGL {
  int32_t count;
  float elements[];
} LVArraySGL;
typedef struct LVArrayU64 {
  int32_t count;
  uint64_t elements[];
} LVArrayU64;
typedef struct LVArrayDBL {
  int32_t count;
  double elements[];
} LVArrayDBL;

typedef LVArrayU8** LVArrayU8Hdl;
typedef LVArrayI16** LVArrayI16Hdl;
typedef LVArrayI32** LVArrayI32Hdl;
typedef LVArrayU32** LVArrayU32Hdl;
typedef LVArraySGL** LVArraySGLHdl;
typedef LVArrayU64** LVArrayU64Hdl;
typedef LVArrayDBL** LVArrayDBLHdl;

/* ---- Clusters, elements in LabVIEW's order ------------------------------ */

typedef struct VQLVByteArrayCluster {
  uint64_t timeStamp;
  LVArrayU8Hdl bytes;
} VQLVByteArrayCluster;

typedef struct VQLVScopeCluster {
  uint64_t timeStamp;
  uint64_t triggerTimeStamp;
  double dt;
  LVArrayU8Hdl channelEnable; /* 4 */
  LVArrayU8Hdl channelInput;  /* 4 */
  int64_t triggerEnable;
  int64_t triggerInput;
  LVArrayU8Hdl channelBWLimit;  /* 4 */
  LVArrayU8Hdl channelMath;     /* 4 */
  LVArraySGLHdl channelScaling; /* 4 */
  uint32_t sequenceNumber;
  uint32_t segmentNumber;
  uint32_t blockNumber;
  uint8_t dataTransferMode;
  uint8_t blockMarker;
  uint8_t flags;
  uint8_t sampleFormat;
  uint32_t sampleCount;
  LVArrayDBLHdl extendedHeader; /* 4 */
  LVArrayI16Hdl samplesInt16;
  LVArrayI32Hdl samplesInt32;
  LVArraySGLHdl samplesFloat;
} VQLVScopeCluster;

typedef struct VQLVPwaCluster {
  uint64_t timeStamp;
  uint64_t sampleCount;
  uint32_t inputSelect;
  uint32_t oscSelect;
  uint32_t harmonic;
  uint32_t binCount;
  double frequency;
  uint8_t mode; /* the four flag bytes in record order */
  uint8_t type;
  uint8_t overflow;
  uint8_t commensurable;
  LVArrayDBLHdl binPhase;
  LVArrayDBLHdl x;
  LVArrayDBLHdl y;
  LVArrayU32Hdl countBin;
} VQLVPwaCluster;

typedef struct VQLVDIOCluster {
  LVArrayU64Hdl timeStamp;
  LVArrayU32Hdl bits;
} VQLVDIOCluster;

typedef struct VQLVDoubleTSCluster {
  LVArrayU64Hdl timeStamp;
  LVArrayDBLHdl value;
} VQLVDoubleTSCluster;

/* Phase before frequency, as LabVIEW programs expect them. */
typedef struct VQLVDemodClusterEx {
  LVArrayU64Hdl timeStamp;
  LVArrayDBLHdl x;
  LVArrayDBLHdl y;
  LVArrayDBLHdl phase;
  LVArrayDBLHdl frequency;
  LVArrayU32Hdl bits;
  LVArrayDBLHdl auxIn0;
  LVArrayDBLHdl auxIn1;
  LVArrayU32Hdl trigger;
} VQLVDemodClusterEx;

typedef struct VQLVDemodCluster {
  int32_t demodIndex;
  LVArrayU64Hdl timeStamp;
  LVArrayDBLHdl x;
  LVArrayDBLHdl y;
  LVArrayDBLHdl phase;
  LVArrayDBLHdl frequency;
  LVArrayU32Hdl bits;
  LVArrayDBLHdl auxIn0;
  LVArrayDBLHdl auxIn1;
} VQLVDemodCluster;

typedef struct VQLVAuxInCluster {
  LVArrayU64Hdl timeStamp;
  LVArrayDBLHdl ch0;
  LVArrayDBLHdl ch1;
} VQLVAuxInCluster;

typedef struct VQLVTreeChangeCluster {
  uint64_t timeStamp;
  uint32_t action;
} VQLVTreeChangeCluster;

/* ---- Connection and event buffer ------------------------------------------ */

/* vqAPIInit, then one event buffer of the event head and 4 MiB of data. On a
 * failed allocation the connection is released, *conn set null and
 * VQ_RESULT_ALLOCATION_FAILED returned. */
VQAPI_EXPORT int32_t vqLvInit(VQConnectionProxy** conn, VQEvent** eventBuffer);
/* Frees the buffer of vqLvInit and sets the pointer null; the connection is
 * released with vqAPIDestroy. */
VQAPI_EXPORT int32_t vqLvDestroy(VQEvent** eventBuffer);

/* Polls one event into the buffer and gives its first value as plain numbers:
 * value types 1 and 32 set doubleValue and intValue (truncated toward zero),
 * 2 and 33 intValue (its low 32 bits) and doubleValue; 32, 33 and 38 also the
 * time stamp. The path is copied, terminated, into a 256-character buffer.
 * On a failed poll *count is 0 and the poll's code is returned. */
VQAPI_EXPORT int32_t vqAPILVPollData(VQConnectionProxy* conn, VQEvent* event, uint32_t timeoutMs, char* path,
                                     uint32_t* valueType, uint32_t* count, uint32_t* headerSize, int32_t* intValue,
                                     double* doubleValue, uint64_t* timeStamp);
/* The text of a code into a 256-character buffer, terminated; level 0 for
 * success, 1 for warnings, 2 for errors and unknown codes. */
VQAPI_EXPORT int32_t vqAPILVGetError(int32_t result, char* text, int32_t* level);

/* ---- Converters ------------------------------------------------------------ */

/* Value types 7 and 38; the first item. */
VQAPI_EXPORT int32_t vqByteArrayToLV(const VQEvent* event, VQLVByteArrayCluster* cluster);
/* Value types 4, 35 and 36; the first wave. */
VQAPI_EXPORT int32_t vqScopeWaveToLV(const VQEvent* event, VQLVScopeCluster* cluster);
/* Value type 8; the first wave. */
VQAPI_EXPORT int32_t vqPWAWaveToLVSingle(const VQEvent* event, VQLVPwaCluster* cluster);
/* Value type 8, one wave per call: start with a null cursor; each call
 * converts the wave at the cursor and moves it to the next wave. A cursor at
 * no wave of the event (at or past the end of its last one) gives
 * VQLV_RESULT_PWA_NO_WAVE and stays as it was. */
VQAPI_EXPORT int32_t vqPWAWaveToLV___(const VQEvent* event, VQLVPwaCluster* cluster, int32_t flag, const void** cursor);
/* Value type 6. */
VQAPI_EXPORT int32_t vqDIOSampleToLV(const VQEvent* event, VQLVDIOCluster* cluster);
/* Value type 32. */
VQAPI_EXPORT int32_t vqDoubleDataTSToLV(const VQEvent* event, VQLVDoubleTSCluster* cluster);
/* Value type 3. */
VQAPI_EXPORT int32_t vqDemodSampleToLVEx(const VQEvent* event, VQLVDemodClusterEx* cluster);
/* Value type 3; the index is the number after the first "S/" of the path. */
VQAPI_EXPORT int32_t vqDemodSampleToLV(const VQEvent* event, VQLVDemodCluster* cluster);
/* Value type 5. */
VQAPI_EXPORT int32_t vqAUXInSampleToLV(const VQEvent* event, VQLVAuxInCluster* cluster);
/* Value types 16 and 48; the first item. The name goes, terminated, into a
 * 32-character buffer. */
VQAPI_EXPORT int32_t vqTreeChangeToLV(const VQEvent* event, VQLVTreeChangeCluster* cluster, char* name);

#ifdef __cplusplus
}
#endif

#endif /* VQLV_H */
