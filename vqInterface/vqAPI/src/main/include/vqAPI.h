/*
 * vqAPI: the C interface of the instrument client library.
 *
 * Usable from C and C++. Every function returns a VQResult_enum code unless
 * its declaration says otherwise; vqAPIGetError turns a code into its text.
 *
 * Calling order: vqAPIInit, vqAPIConnect or vqAPIConnectEx, any operations,
 * vqAPIDisconnect, vqAPIDestroy; after a lost connection (0x800C), vqAPIConnectEx
 * again. A connection must not be used from two
 * threads at once; the library starts no thread of its own.
 *
 * Records in events and sample structures are little-endian, laid out
 * without gaps exactly as they travel on the wire.
 *
 * Node paths: they begin with a slash and the id of the device that holds
 * the node, as the server lists it under /vq/devices ("/dev2001/demods/0/rate";
 * a device reached at a static address is "dev0"); the server's own nodes are
 * below "/vq". Case does not matter ("/DEV2001/DEMODS/0/RATE" is the same
 * node); paths the library hands back (event paths, listings) are upper case.
 * In subscribe, unsubscribe and the plain sets an asterisk stands for one or
 * more characters within one path element, and the pattern also reaches the
 * nodes below the paths it matches: "/dev2001/osc*" reaches every node of
 * every oscillator. Such a pattern reaches nothing below the device's /raw
 * branch unless it is itself below that branch.
 */
#ifndef VQAPI_H
#define VQAPI_H

#include <stdint.h>

#if defined(_WIN32)
#if defined(VQAPI_BUILDING)
#define VQAPI_EXPORT __declspec(dllexport)
#else
#define VQAPI_EXPORT __declspec(dllimport)
#endif
#elif defined(__GNUC__)
#define VQAPI_EXPORT __attribute__((visibility("default")))
#else
#define VQAPI_EXPORT
#endif

/* C++ sees the enumerations with their 32-bit type fixed, so that any value
 * a C caller passes is a valid value of the type; the layout is the same. */
#ifdef __cplusplus
#define VQAPI_ENUM_BASE : uint32_t
#else
#define VQAPI_ENUM_BASE
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Result codes ------------------------------------------------------ */

typedef enum VQResult_enum VQAPI_ENUM_BASE {
  VQ_RESULT_SUCCESS = 0x0000,
  VQ_RESULT_WARNING = 0x4000,
  VQ_RESULT_UNDERRUN = 0x4001,
  VQ_RESULT_OVERFLOW = 0x4002,
  VQ_RESULT_NOT_FOUND = 0x4003,
  VQ_RESULT_NO_ASYNC = 0x4004,
  VQ_RESULT_ERROR = 0x8000,
  VQ_RESULT_USB_FAILED = 0x8001,
  VQ_RESULT_ALLOCATION_FAILED = 0x8002,
  VQ_RESULT_MUTEX_INIT_FAILED = 0x8003,
  VQ_RESULT_MUTEX_DESTROY_FAILED = 0x8004,
  VQ_RESULT_MUTEX_LOCK_FAILED = 0x8005,
  VQ_RESULT_MUTEX_UNLOCK_FAILED = 0x8006,
  VQ_RESULT_THREAD_START_FAILED = 0x8007,
  VQ_RESULT_THREAD_JOIN_FAILED = 0x8008,
  VQ_RESULT_SOCKET_INIT_FAILED = 0x8009,
  VQ_RESULT_SOCKET_CONNECT_FAILED = 0x800A,
  VQ_RESULT_HOST_NOT_FOUND = 0x800B,
  VQ_RESULT_CONNECTION = 0x800C,
  VQ_RESULT_TIMEOUT = 0x800D,
  VQ_RESULT_COMMAND = 0x800E,
  VQ_RESULT_INTERNAL = 0x800F,
  VQ_RESULT_LENGTH = 0x8010,
  VQ_RESULT_FILE = 0x8011,
  VQ_RESULT_DUPLICATE = 0x8012,
  VQ_RESULT_READ_ONLY = 0x8013,
  VQ_RESULT_DEVICE_NOT_VISIBLE = 0x8014,
  VQ_RESULT_DEVICE_IN_USE = 0x8015,
  VQ_RESULT_DEVICE_INTERFACE = 0x8016,
  VQ_RESULT_DEVICE_CONNECTION_TIMEOUT = 0x8017,
  VQ_RESULT_DEVICE_DIFFERENT_INTERFACE = 0x8018,
  VQ_RESULT_DEVICE_FW = 0x8019,
  VQ_RESULT_TYPE_MISMATCH = 0x801A
} VQResult_enum;

/* ---- API levels -------------------------------------------------------- */

typedef enum VQAPIVersion_enum VQAPI_ENUM_BASE {
  VQ_API_VERSION_1 = 1,
  VQ_API_VERSION_4 = 4,
  VQ_API_VERSION_5 = 5
} VQAPIVersion_enum;

/* ---- Value types of events ---------------------------------------------- */

typedef enum VQValueType_enum VQAPI_ENUM_BASE {
  VQ_VALUE_TYPE_NONE = 0,
  VQ_VALUE_TYPE_DOUBLE_DATA = 1,
  VQ_VALUE_TYPE_INTEGER_DATA = 2,
  VQ_VALUE_TYPE_DEMOD_SAMPLE = 3,
  VQ_VALUE_TYPE_SCOPE_WAVE_V1 = 4,
  VQ_VALUE_TYPE_AUXIN_SAMPLE = 5,
  VQ_VALUE_TYPE_DIO_SAMPLE = 6,
  VQ_VALUE_TYPE_BYTE_ARRAY = 7,
  VQ_VALUE_TYPE_PWA_WAVE = 8,
  VQ_VALUE_TYPE_TREE_CHANGE = 16,
  VQ_VALUE_TYPE_DOUBLE_DATA_TS = 32,
  VQ_VALUE_TYPE_INTEGER_DATA_TS = 33,
  VQ_VALUE_TYPE_SCOPE_WAVE = 35,
  VQ_VALUE_TYPE_SCOPE_WAVE_EXT = 36,
  VQ_VALUE_TYPE_BYTE_ARRAY_TS = 38,
  VQ_VALUE_TYPE_TREE_CHANGE_TS = 48,
  VQ_VALUE_TYPE_ASYNC_REPLY = 50
} VQValueType_enum;

/* ---- Sample records ---------------------------------------------------- */

typedef struct VQDemodSample { /* 64 bytes */
  uint64_t timeStamp;
  double x;
  double y;
  double frequency;
  double phase;
  uint32_t bits;
  uint32_t trigger;
  double auxIn0;
  double auxIn1;
} VQDemodSample;

typedef struct VQAuxInSample { /* 24 bytes */
  uint64_t timeStamp;
  double ch0;
  double ch1;
} VQAuxInSample;

typedef struct VQDIOSample { /* 16 bytes */
  uint64_t timeStamp;
  uint32_t bits;
  uint32_t reserved;
} VQDIOSample;

typedef struct VQTimedDouble { /* 16 bytes */
  uint64_t timeStamp;
  double value;
} VQTimedDouble;

typedef struct VQTimedInteger { /* 16 bytes */
  uint64_t timeStamp;
  int64_t value;
} VQTimedInteger;

typedef struct VQByteBlock { /* 4 bytes, then the bytes */
  uint32_t length;
  uint8_t bytes[];
} VQByteBlock;

typedef struct VQTimedByteBlock { /* bytes start at offset 12 */
  uint64_t timeStamp;
  uint32_t length;
  uint8_t bytes[];
} VQTimedByteBlock;

typedef struct VQTreeChange { /* 36 bytes */
  uint32_t action;
  char name[32];
} VQTreeChange;

typedef struct VQTimedTreeChange { /* 48 bytes */
  uint64_t timeStamp;
  uint32_t action;
  char name[32];
  uint8_t reserved[4];
} VQTimedTreeChange;

typedef struct VQAsyncReply { /* 24 bytes */
  uint64_t timeStamp;
  uint64_t sampleTimeStamp;
  uint16_t command;
  uint16_t resultCode;
  uint32_t tag;
} VQAsyncReply;

typedef struct VQPwaBin { /* 32 bytes */
  double binPhase;
  double x;
  double y;
  uint32_t countBin;
  uint32_t reserved;
} VQPwaBin;

typedef struct VQPwaWaveRecord { /* 48 bytes, then binCount bins */
  uint64_t timeStamp;
  uint64_t sampleCount;
  uint32_t inputSelect;
  uint32_t oscSelect;
  uint32_t harmonic;
  uint32_t binCount;
  double frequency;
  uint8_t mode;
  uint8_t type;
  uint8_t overflow;
  uint8_t commensurable;
  uint32_t reserved;
  VQPwaBin bins[];
} VQPwaWaveRecord;

/* Scope record of API level 1; samples are always 16-bit. */
typedef struct VQScopeWaveV1 { /* 24 bytes, then the samples */
  double dt;
  uint32_t scopeChannel;
  uint32_t triggerChannel;
  uint32_t bwLimit; /* 0xFFFF: the block is not clean */
  uint32_t sampleCount;
  int16_t data[];
} VQScopeWaveV1;

/* Scope record of API level 4. */
typedef struct VQScopeWave { /* 88 bytes, then the samples */
  uint64_t timeStamp;
  uint64_t triggerTimeStamp;
  double dt;
  uint8_t channelEnable[4];
  uint8_t channelInput[4];
  uint8_t triggerEnable;
  uint8_t triggerInput;
  uint8_t reserved0[2];
  uint8_t channelBWLimit[4];
  uint8_t channelMath[4];
  float channelScaling[4];
  uint32_t sequenceNumber;
  uint32_t segmentNumber;
  uint32_t blockNumber;
  uint64_t totalSamples;
  uint8_t dataTransferMode;
  uint8_t blockMarker;
  uint8_t flags;        /* bit 0: the block is not clean */
  uint8_t sampleFormat; /* bits 0-1: 0 int16, 1 int32, 2 float */
  uint32_t sampleCount;
  union {
    int16_t dataInt16[1];
    int32_t dataInt32[1];
    float dataFloat[1];
  } data;
} VQScopeWave;

/* Scope record of API level 5. */
typedef struct VQScopeWaveEx { /* 376 bytes, then the samples */
  uint64_t timeStamp;
  uint64_t triggerTimeStamp;
  double dt;
  uint8_t channelEnable[4];
  uint8_t channelInput[4];
  uint8_t triggerEnable;
  uint8_t triggerInput;
  uint8_t reserved0[2];
  uint8_t channelBWLimit[4];
  uint8_t channelMath[4];
  float channelScaling[4];
  uint32_t sequenceNumber;
  uint32_t segmentNumber;
  uint32_t blockNumber;
  uint64_t totalSamples;
  uint8_t dataTransferMode;
  uint8_t blockMarker;
  uint8_t flags;
  uint8_t sampleFormat;
  uint32_t sampleCount;
  double channelOffset[4];
  uint8_t reserved1[256];
  union {
    int16_t dataInt16[1];
    int32_t dataInt32[1];
    float dataFloat[1];
  } data;
} VQScopeWaveEx;

/* Offsets of the samples behind the scope record heads. */
#define VQ_SCOPE_WAVE_V1_HEADER_SIZE 24
#define VQ_SCOPE_WAVE_HEADER_SIZE 88
#define VQ_SCOPE_WAVE_EX_HEADER_SIZE 376

/* ---- Polled event ------------------------------------------------------- */

#define VQ_EVENT_PATH_SIZE 256
#define VQ_EVENT_DATA_SIZE 0x400000

typedef struct VQEvent {
  uint32_t valueType;            /* a VQValueType_enum code; 0: nothing polled */
  uint32_t count;                /* records in the value data */
  char path[VQ_EVENT_PATH_SIZE]; /* terminated */
  union {                        /* points at the data area behind the head */
    void* untyped;
    double* doubleData;
    int64_t* integerData;
    VQTimedDouble* doubleDataTS;
    VQTimedInteger* integerDataTS;
    VQDemodSample* demodSample;
    VQAuxInSample* auxInSample;
    VQDIOSample* dioSample;
    VQByteBlock* byteArray;
    VQTimedByteBlock* byteArrayTS;
    VQTreeChange* treeChange;
    VQTimedTreeChange* treeChangeTS;
    VQAsyncReply* asyncReply;
    VQPwaWaveRecord* pwaWave;
    VQScopeWaveV1* scopeWaveV1;
    VQScopeWave* scopeWave;
    VQScopeWaveEx* scopeWaveEx;
  } value;
  /* VQ_EVENT_DATA_SIZE bytes of value data follow in the same block. */
} VQEvent;

/* ---- Connection ------------------------------------------------------- */

/* Opaque connection record; only the library looks inside. */
typedef struct VQConnectionProxy VQConnectionProxy;

VQAPI_EXPORT VQResult_enum vqAPIInit(VQConnectionProxy** conn);
VQAPI_EXPORT VQResult_enum vqAPIDestroy(VQConnectionProxy* conn);
VQAPI_EXPORT VQResult_enum vqAPIConnect(VQConnectionProxy* conn, const char* host, uint16_t port);
/* implementation: NULL, "vqAPI_AsyncSocket" (default) or "vqAPI_vqServer1". On a record whose
 * connection is live it answers 0x800C and leaves that connection as it is (vqAPIDisconnect
 * first). On one whose connection was lost (an operation answered 0x800C) it closes that one,
 * its subscriptions with it, and connects again. */
VQAPI_EXPORT VQResult_enum vqAPIConnectEx(VQConnectionProxy* conn, const char* host, uint16_t port,
                                          VQAPIVersion_enum level, const char* implementation);
VQAPI_EXPORT VQResult_enum vqAPIDisconnect(VQConnectionProxy* conn);
VQAPI_EXPORT VQResult_enum vqAPIGetConnectionAPILevel(VQConnectionProxy* conn, VQAPIVersion_enum* level);
VQAPI_EXPORT VQResult_enum vqAPIListImplementations(char* buffer, uint32_t bufferSize);

/* ---- Without a connection ----------------------------------------------- */

/* The fixed English text of a result, and its class in *base: 0 success,
 * 0x4000 warning, 0x8000 error. Either pointer may be NULL. The text is a
 * constant of the library: do not free or change it; it stays valid while
 * the library is loaded. An unknown code gives "Unknown Error Code". */
VQAPI_EXPORT VQResult_enum vqAPIGetError(VQResult_enum result, char** text, int* base);
VQAPI_EXPORT VQResult_enum vqAPIGetRevision(uint32_t* revision);
/* Device clock ticks to seconds, assuming a clock of 210 MHz. Devices with
 * another clock: divide the ticks by the value of the device's
 * /devN/clockbase node (ticks per second) instead. */
VQAPI_EXPORT double vqAPISecondsTimeStamp(uint64_t timeStamp);
/* One block: the event head and VQ_EVENT_DATA_SIZE bytes of value data. NULL
 * when the memory cannot be had. */
VQAPI_EXPORT VQEvent* vqAPIAllocateEventEx(void);
VQAPI_EXPORT void vqAPIDeallocateEventEx(VQEvent* event);
VQAPI_EXPORT VQResult_enum ReadMEMFile(const char* path, char* buffer, int bufferSize, int* bytesRead);

/* ---- Operations on a connection ----------------------------------------- */

VQAPI_EXPORT VQResult_enum vqAPIGetValueD(VQConnectionProxy* conn, const char* path, double* value);
VQAPI_EXPORT VQResult_enum vqAPIGetValueI(VQConnectionProxy* conn, const char* path, int64_t* value);
VQAPI_EXPORT VQResult_enum vqAPIGetDemodSample(VQConnectionProxy* conn, const char* path, VQDemodSample* sample);
VQAPI_EXPORT VQResult_enum vqAPIGetDIOSample(VQConnectionProxy* conn, const char* path, VQDIOSample* sample);
VQAPI_EXPORT VQResult_enum vqAPIGetAuxInSample(VQConnectionProxy* conn, const char* path, VQAuxInSample* sample);
/* On VQ_RESULT_LENGTH *length holds the size the value needs. */
VQAPI_EXPORT VQResult_enum vqAPIGetValueB(VQConnectionProxy* conn, const char* path, unsigned char* buffer,
                                          uint32_t* length, uint32_t bufferSize);

/* The double sets refuse NaN and infinities with VQ_RESULT_ERROR before anything is sent: a device would
   clamp an infinity to its limit without a word. */
VQAPI_EXPORT VQResult_enum vqAPISetValueD(VQConnectionProxy* conn, const char* path, double value);
VQAPI_EXPORT VQResult_enum vqAPISetValueI(VQConnectionProxy* conn, const char* path, int64_t value);
/* The byte sets refuse a value longer than 65536 bytes with VQ_RESULT_LENGTH before anything is sent
   (no client could read it back whole), and the server refuses with it a value longer than its node
   holds (a preset label: 24 bytes): for a set, VQ_RESULT_LENGTH says the value is too large. */
VQAPI_EXPORT VQResult_enum vqAPISetValueB(VQConnectionProxy* conn, const char* path, const unsigned char* bytes,
                                          uint32_t length);
/* The synchronous sets return once the device took the value; on success *value is the value the node
   then holds (a device may limit or round it), or the one asked for where the node cannot be read. */
VQAPI_EXPORT VQResult_enum vqAPISyncSetValueD(VQConnectionProxy* conn, const char* path, double* value);
VQAPI_EXPORT VQResult_enum vqAPISyncSetValueI(VQConnectionProxy* conn, const char* path, int64_t* value);
VQAPI_EXPORT VQResult_enum vqAPISyncSetValueB(VQConnectionProxy* conn, const char* path, const unsigned char* bytes,
                                              uint32_t* length, uint32_t bufferSize);
VQAPI_EXPORT VQResult_enum vqAPIAsyncSetDoubleData(VQConnectionProxy* conn, const char* path, double value);
VQAPI_EXPORT VQResult_enum vqAPIAsyncSetIntegerData(VQConnectionProxy* conn, const char* path, int64_t value);
VQAPI_EXPORT VQResult_enum vqAPIAsyncSetByteArray(VQConnectionProxy* conn, const char* path, const unsigned char* bytes,
                                                  uint32_t length);

/* A path (wildcards allowed) that names no node of the data server is refused: VQ_RESULT_NOT_FOUND, or
   VQ_RESULT_COMMAND where the server has not connected the device (as the server itself refuses it). A path
   that ends in a slash names no node. */
VQAPI_EXPORT VQResult_enum vqAPISubscribe(VQConnectionProxy* conn, const char* path);
VQAPI_EXPORT VQResult_enum vqAPIUnSubscribe(VQConnectionProxy* conn, const char* path);
VQAPI_EXPORT VQResult_enum vqAPIAsyncSubscribe(VQConnectionProxy* conn, const char* path, uint32_t tag);
VQAPI_EXPORT VQResult_enum vqAPIAsyncUnSubscribe(VQConnectionProxy* conn, const char* path, uint32_t tag);
VQAPI_EXPORT VQResult_enum vqAPIGetValueAsPollData(VQConnectionProxy* conn, const char* path);
VQAPI_EXPORT VQResult_enum vqAPIAsyncGetValueAsPollData(VQConnectionProxy* conn, const char* path, uint32_t tag);
/* Fills the event with the next streamed value; value type 0 when none came
 * within timeoutMs milliseconds.
 *
 * The event marks no lost sample: it holds the records as the server sent
 * them, without a loss flag or count (the MATLAB extension's and the Python
 * client's polls mark losses, this one does not). The records' time stamps
 * tell a loss: a stream's samples follow each other by clockbase / rate
 * ticks (the device's /devN/clockbase and the stream's rate node, such as
 * /devN/demods/M/rate), so a step of k such periods means k - 1 samples lost
 * there. A stall of the data server or a program that polls late delays the
 * records; what the server could not keep shows as such a step. No loss
 * where a stream begins anew: after its program unsubscribed and subscribed
 * again, after the stream was switched off and on or its rate changed (by
 * any client), and where a device came back (killed, or its connection
 * lost): its clock starts again, its stamps step back, and the time it was
 * away held no samples. A data server that stopped or was restarted answers
 * 0x800C; vqAPIConnectEx and the subscriptions again bring the stream back,
 * and the step from the last stamp before to the first after counts the
 * samples the outage lost. */
VQAPI_EXPORT VQResult_enum vqAPIPollDataEx(VQConnectionProxy* conn, VQEvent* event, uint32_t timeoutMs);

/* Flags of vqAPIListNodes, to be or-ed; 0 lists the direct children of the
 * path, by name. */
#define VQ_LIST_RECURSIVE 0x01     /* also the levels below the first */
#define VQ_LIST_ABSOLUTE 0x02      /* full paths instead of names relative to the path */
#define VQ_LIST_LEAVES_ONLY 0x04   /* nodes only, no branches */
#define VQ_LIST_SETTINGS_ONLY 0x08 /* nodes a client can set (implies VQ_LIST_LEAVES_ONLY) */

/* Writes the matching paths, one per line, upper case, terminated, into
 * buffer; VQ_RESULT_LENGTH when they do not fit in bufferSize bytes. */
VQAPI_EXPORT VQResult_enum vqAPIListNodes(VQConnectionProxy* conn, const char* path, char* buffer, int bufferSize,
                                          int flags);
VQAPI_EXPORT VQResult_enum vqAPIUpdateDevices(VQConnectionProxy* conn);
VQAPI_EXPORT VQResult_enum vqAPIConnectDevice(VQConnectionProxy* conn, const char* deviceSerial,
                                              const char* deviceInterface, const char* interfaceParams);
VQAPI_EXPORT VQResult_enum vqAPIDisconnectDevice(VQConnectionProxy* conn, const char* deviceSerial);
VQAPI_EXPORT VQResult_enum vqAPIEchoDevice(VQConnectionProxy* conn, const char* deviceSerial);
VQAPI_EXPORT VQResult_enum vqAPISync(VQConnectionProxy* conn);

#ifdef __cplusplus
}
#endif

#endif /* VQAPI_H */
