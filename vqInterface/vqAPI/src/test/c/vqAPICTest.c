/*
 * The exported surface from C: this file is compiled as C99, includes only
 * the public header and links libvqAPI.so. It starts the simulated network
 * device on a loopback address and the real data server on a free loopback
 * port (discovery limited to that one loopback address), talks to the server
 * at API levels 1, 4 and 5 and stops both programs by their process ids.
 * Exit status 0 when every check passed.
 */
#include "vqAPI.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <math.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static int failures = 0;

#define CHECK(condition)                                                            \
  do {                                                                              \
    if (!(condition)) {                                                             \
      fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
      ++failures;                                                                   \
    }                                                                               \
  } while (0)

#define CHECK_RESULT(call, expected)                                                                         \
  do {                                                                                                       \
    VQResult_enum got_ = (call);                                                                             \
    if (got_ != (expected)) {                                                                                \
      fprintf(stderr, "%s:%d: %s gave 0x%04X, expected 0x%04X\n", __FILE__, __LINE__, #call, (unsigned)got_, \
              (unsigned)(expected));                                                                         \
      ++failures;                                                                                            \
    }                                                                                                        \
  } while (0)

static void sleepMs(long ms) {
  struct timespec pause;
  pause.tv_sec = ms / 1000;
  pause.tv_nsec = (ms % 1000) * 1000000L;
  nanosleep(&pause, NULL);
}

static uint16_t freePort(void) {
  struct sockaddr_in address;
  socklen_t size = sizeof address;
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  uint16_t port = 0;
  memset(&address, 0, sizeof address);
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd >= 0 && bind(fd, (struct sockaddr*)&address, sizeof address) == 0 &&
      getsockname(fd, (struct sockaddr*)&address, &size) == 0) {
    port = ntohs(address.sin_port);
  }
  if (fd >= 0) close(fd);
  return port;
}

/* 1 once the server sends the first bytes of its banner. */
static int answers(uint16_t port) {
  struct sockaddr_in address;
  struct pollfd ready;
  char byte;
  int ok = 0;
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return 0;
  memset(&address, 0, sizeof address);
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, (struct sockaddr*)&address, sizeof address) == 0) {
    ready.fd = fd;
    ready.events = POLLIN;
    ready.revents = 0;
    ok = poll(&ready, 1, 1000) == 1 && recv(fd, &byte, 1, 0) == 1;
  }
  close(fd);
  return ok;
}

static void stopProcess(pid_t pid) {
  int status = 0;
  int i;
  kill(pid, SIGTERM);
  for (i = 0; i < 200; ++i) { /* 10 s */
    if (waitpid(pid, &status, WNOHANG) != 0) return;
    sleepMs(50);
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
}

/* Starts the simulated device on a loopback address of its own; its pid, or -1. */
static pid_t startDevice(char* address, size_t size, int* output) {
  int attempt;
  srand((unsigned)time(NULL) ^ (unsigned)getpid());
  for (attempt = 0; attempt < 8; ++attempt) {
    int pipeFds[2];
    char line[64];
    size_t used = 0;
    pid_t pid;
    int i;
    snprintf(address, size, "127.0.%d.%d", 2 + rand() % 249, 2 + rand() % 249);
    if (pipe(pipeFds) != 0) return -1;
    pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
      char* argv[] = {(char*)VQ_SIMDEVICE_PATH,
                      (char*)"--address",
                      address,
                      (char*)"--tcp-port",
                      (char*)"8010",
                      (char*)"--stdin",
                      (char*)"0",
                      (char*)"--demod-rate",
                      (char*)"2000",
                      (char*)"--clock",
                      (char*)"1.8e9",
                      NULL};
      dup2(pipeFds[1], STDOUT_FILENO);
      close(pipeFds[0]);
      close(pipeFds[1]);
      if (freopen("/dev/null", "r", stdin) == NULL || freopen("/dev/null", "w", stderr) == NULL) _exit(126);
      execv(VQ_SIMDEVICE_PATH, argv);
      _exit(127);
    }
    close(pipeFds[1]);
    /* "READY <tcp port> <discovery port>" once it listens. */
    for (i = 0; i < 100 && used + 1 < sizeof line; ++i) {
      struct pollfd ready;
      ready.fd = pipeFds[0];
      ready.events = POLLIN;
      ready.revents = 0;
      if (poll(&ready, 1, 100) != 1) continue;
      if (read(pipeFds[0], &line[used], 1) != 1) break;
      if (line[used] == '\n') break;
      ++used;
    }
    line[used] = '\0';
    if (strncmp(line, "READY", 5) == 0) {
      *output = pipeFds[0]; /* kept open while the device runs */
      return pid;
    }
    close(pipeFds[0]);
    stopProcess(pid);
  }
  return -1;
}

/* Starts the server, on *port when fixed, else on a free port it stores
 * there; its pid, or -1. */
static pid_t startServer(uint16_t* port, char* deviceAddress, int fixed) {
  int attempt;
  for (attempt = 0; attempt < 3; ++attempt) {
    char portText[16];
    pid_t pid;
    int i;
    if (!fixed) *port = freePort();
    snprintf(portText, sizeof portText, "%u", (unsigned)*port);
    pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
      /* IP discovery only for the device's loopback address: no datagram is sent. */
      char* argv[] = {(char*)VQ_DATASERVER_PATH,
                      (char*)"--port",
                      portText,
                      (char*)"--interface-ip",
                      (char*)"1",
                      (char*)"--device-ip",
                      deviceAddress,
                      (char*)"--interface-usb",
                      (char*)"0",
                      (char*)"--interface-pcie",
                      (char*)"0",
                      (char*)"--wait-on-exit",
                      (char*)"0",
                      NULL};
      if (freopen("/dev/null", "r", stdin) == NULL || freopen("/dev/null", "w", stdout) == NULL ||
          freopen("/dev/null", "w", stderr) == NULL) {
        _exit(126);
      }
      setenv("VQ_NO_REALTIME", "1", 1);
      execv(VQ_DATASERVER_PATH, argv);
      _exit(127);
    }
    for (i = 0; i < 300; ++i) { /* 30 s */
      int status = 0;
      if (waitpid(pid, &status, WNOHANG) != 0) break;
      if (answers(*port)) return pid;
      sleepMs(100);
    }
    stopProcess(pid);
  }
  return -1;
}

static void checkWithoutConnection(void) {
  char names[64];
  char* text = NULL;
  int base = -1;
  uint32_t revision = 0;
  VQEvent* event;
  VQConnectionProxy* conn = NULL;

  CHECK_RESULT(vqAPIListImplementations(names, sizeof names), VQ_RESULT_SUCCESS);
  CHECK(strcmp(names, "vqAPI_vqServer1\nvqAPI_AsyncSocket") == 0);
  CHECK_RESULT(vqAPIGetError(VQ_RESULT_READ_ONLY, &text, &base), VQ_RESULT_SUCCESS);
  CHECK(text != NULL && strcmp(text, "Attempt to set a read-only node") == 0 && base == 0x8000);
  CHECK_RESULT(vqAPIGetRevision(&revision), VQ_RESULT_SUCCESS);
  CHECK(revision == 28929);
  CHECK(vqAPISecondsTimeStamp(210000000u) == 1.0);

  event = vqAPIAllocateEventEx();
  CHECK(event != NULL);
  vqAPIDeallocateEventEx(event);

  CHECK_RESULT(vqAPIInit(&conn), VQ_RESULT_SUCCESS);
  CHECK_RESULT(vqAPISync(conn), VQ_RESULT_CONNECTION);
  CHECK_RESULT(vqAPIDestroy(conn), VQ_RESULT_SUCCESS);
}

/* Polls until an event of the path arrives; 1 when one did within the bound. */
static int pollFor(VQConnectionProxy* conn, VQEvent* event, const char* path) {
  int i;
  for (i = 0; i < 50; ++i) {
    if (vqAPIPollDataEx(conn, event, 100) != VQ_RESULT_SUCCESS) return 0;
    if (event->valueType != VQ_VALUE_TYPE_NONE && strcmp(event->path, path) == 0) return 1;
  }
  return 0;
}

/* The text of a byte-array node; empty when it cannot be read. */
static void textOf(VQConnectionProxy* conn, const char* path, char* text, uint32_t size) {
  uint32_t length = 0;
  text[0] = '\0';
  if (vqAPIGetValueB(conn, path, (unsigned char*)text, &length, size) == VQ_RESULT_SUCCESS) text[length] = '\0';
}

/* Connects the simulated device (serial 0 at a static address) once the server sees it. */
static void connectDevice(uint16_t port) {
  VQConnectionProxy* conn = NULL;
  char text[4096];
  char* comma;
  int i;
  CHECK_RESULT(vqAPIInit(&conn), VQ_RESULT_SUCCESS);
  CHECK_RESULT(vqAPIConnectEx(conn, "127.0.0.1", port, VQ_API_VERSION_5, NULL), VQ_RESULT_SUCCESS);
  for (i = 0; i < 150; ++i) { /* 15 s */
    textOf(conn, "/vq/devices/visible", text, sizeof text);
    if (strstr(text, "DEV0") != NULL) break;
    sleepMs(100);
  }
  textOf(conn, "/vq/devices/dev0/interfaces", text, sizeof text);
  CHECK(text[0] != '\0');
  comma = strchr(text, ',');
  if (comma != NULL) *comma = '\0';
  CHECK_RESULT(vqAPIConnectDevice(conn, "dev0", text, NULL), VQ_RESULT_SUCCESS);
  CHECK_RESULT(vqAPIConnectDevice(conn, "dev9999", text, NULL), VQ_RESULT_DEVICE_NOT_VISIBLE);
  CHECK_RESULT(vqAPIDestroy(conn), VQ_RESULT_SUCCESS);
}

/* Polls the next demodulator event; 1 when one came within the bound. */
static int pollSamples(VQConnectionProxy* conn, VQEvent* event) {
  int i;
  for (i = 0; i < 50; ++i) {
    if (vqAPIPollDataEx(conn, event, 100) != VQ_RESULT_SUCCESS) return 0;
    if (event->valueType == VQ_VALUE_TYPE_DEMOD_SAMPLE) return 1;
  }
  return 0;
}

/* Demodulator samples arrive complete and in time-stamp order; a sync drops
 * what piled up before it. */
static void checkDemodulator(VQConnectionProxy* conn, VQEvent* event) {
  uint64_t lastTime = 0;
  uint32_t lastNumber = 0;
  uint64_t beforeSync;
  size_t samples = 0;
  int events;
  uint32_t i;
  CHECK_RESULT(vqAPISubscribe(conn, "/dev0/demods/0/sample"), VQ_RESULT_SUCCESS);
  for (events = 0; events < 20 && pollSamples(conn, event); ++events) {
    CHECK(strcmp(event->path, "/DEV0/DEMODS/0/SAMPLE") == 0);
    for (i = 0; i < event->count; ++i) {
      const VQDemodSample* sample = &event->value.demodSample[i];
      if (samples > 0) {
        CHECK(sample->timeStamp > lastTime);
        CHECK(sample->bits == lastNumber + 1); /* the device numbers its records */
      }
      lastTime = sample->timeStamp;
      lastNumber = sample->bits;
      ++samples;
    }
  }
  CHECK(samples > 20);
  beforeSync = lastTime;
  sleepMs(300);
  CHECK_RESULT(vqAPISync(conn), VQ_RESULT_SUCCESS);
  CHECK(pollSamples(conn, event));
  CHECK(event->value.demodSample[0].timeStamp > beforeSync + (uint64_t)(0.2 * 1.8e9));
  CHECK_RESULT(vqAPIUnSubscribe(conn, "/dev0/demods/0/sample"), VQ_RESULT_SUCCESS);
}

static void checkLevel(uint16_t port, VQAPIVersion_enum level) {
  VQConnectionProxy* conn = NULL;
  VQConnectionProxy* writer = NULL;
  VQAPIVersion_enum reported = VQ_API_VERSION_1;
  VQEvent* event = vqAPIAllocateEventEx();
  double clockBase = 0.0;
  int64_t revision = 0;
  char list[1024];
  int64_t value = 10000 + (int64_t)level;
  int seen = 0;
  int attempt;

  CHECK(event != NULL);
  CHECK_RESULT(vqAPIInit(&conn), VQ_RESULT_SUCCESS);
  CHECK_RESULT(vqAPIInit(&writer), VQ_RESULT_SUCCESS);
  CHECK_RESULT(vqAPIConnectEx(conn, "127.0.0.1", port, level, NULL), VQ_RESULT_SUCCESS);
  CHECK_RESULT(vqAPIConnectEx(writer, "127.0.0.1", port, level, "vqAPI_AsyncSocket"), VQ_RESULT_SUCCESS);
  CHECK_RESULT(vqAPIGetConnectionAPILevel(conn, &reported), VQ_RESULT_SUCCESS);
  CHECK(reported == level);

  CHECK_RESULT(vqAPIGetValueD(conn, "/vq/clockbase", &clockBase), VQ_RESULT_SUCCESS);
  CHECK(clockBase > 0.0);
  CHECK_RESULT(vqAPIGetValueI(conn, "/vq/about/revision", &revision), VQ_RESULT_SUCCESS);
  CHECK(revision == 28929);
  CHECK_RESULT(vqAPISetValueD(conn, "/vq/about/revision", 1.0), VQ_RESULT_READ_ONLY);
  /* NaN and infinities are refused before anything is sent, by every double set. */
  clockBase = NAN;
  CHECK_RESULT(vqAPISetValueD(writer, "/vq/config/port", NAN), VQ_RESULT_ERROR);
  CHECK_RESULT(vqAPISyncSetValueD(writer, "/vq/config/port", &clockBase), VQ_RESULT_ERROR);
  CHECK_RESULT(vqAPIAsyncSetDoubleData(writer, "/vq/config/port", -INFINITY), VQ_RESULT_ERROR);
  CHECK_RESULT(vqAPIGetValueD(conn, "/vq/clockbase", &clockBase), VQ_RESULT_SUCCESS);
  CHECK_RESULT(vqAPIListNodes(conn, "/vq", list, (int)sizeof list, 0), VQ_RESULT_SUCCESS);
  CHECK(strstr(list, "CONFIG") != NULL && strstr(list, "CLOCKBASE") != NULL);

  /* A subscription takes effect with the server's next read: repeat the
   * change until its event is seen, within a bound. */
  CHECK_RESULT(vqAPISubscribe(conn, "/vq/config/port"), VQ_RESULT_SUCCESS);
  for (attempt = 0; attempt < 10 && !seen; ++attempt) {
    CHECK_RESULT(vqAPISetValueI(writer, "/vq/config/port", value), VQ_RESULT_SUCCESS);
    seen = pollFor(conn, event, "/VQ/CONFIG/PORT");
  }
  CHECK(seen);
  if (seen) {
    if (level == VQ_API_VERSION_1) {
      CHECK(event->valueType == VQ_VALUE_TYPE_INTEGER_DATA);
      CHECK(event->value.integerData[event->count - 1] == value);
    } else {
      CHECK(event->valueType == VQ_VALUE_TYPE_INTEGER_DATA_TS);
      CHECK(event->value.integerDataTS[event->count - 1].value == value);
    }
  }
  CHECK_RESULT(vqAPIUnSubscribe(conn, "/vq/config/port"), VQ_RESULT_SUCCESS);
  checkDemodulator(conn, event);
  CHECK_RESULT(vqAPISetValueI(writer, "/vq/config/port", (int64_t)port), VQ_RESULT_SUCCESS);

  CHECK_RESULT(vqAPIDisconnect(writer), VQ_RESULT_SUCCESS);
  CHECK_RESULT(vqAPIDestroy(writer), VQ_RESULT_SUCCESS);
  CHECK_RESULT(vqAPIDisconnect(conn), VQ_RESULT_SUCCESS);
  CHECK_RESULT(vqAPIGetValueD(conn, "/vq/clockbase", &clockBase), VQ_RESULT_CONNECTION);
  CHECK_RESULT(vqAPIDestroy(conn), VQ_RESULT_SUCCESS);
  vqAPIDeallocateEventEx(event);
}

/* Polls demodulator events until `events` came; the numbering of the
 * records (the device counts them in bits) must go on by one, after `*last`
 * where it is not 0. Returns the samples seen; *last and *lastTime hold the
 * newest. */
static size_t followNumbering(VQConnectionProxy* conn, VQEvent* event, int events, uint32_t* last, uint64_t* lastTime) {
  size_t samples = 0;
  uint32_t i;
  while (events-- > 0 && pollSamples(conn, event)) {
    for (i = 0; i < event->count; ++i) {
      const VQDemodSample* sample = &event->value.demodSample[i];
      if (*last != 0 && sample->bits != *last + 1) {
        fprintf(stderr, "record %u after %u\n", (unsigned)sample->bits, (unsigned)*last);
        ++failures;
      }
      *last = sample->bits;
      *lastTime = sample->timeStamp;
      ++samples;
    }
  }
  return samples;
}

/* A number node read as bytes is that call's mistake: the Parts' code for a
 * wrong type, the connection and the subscription going on without a gap.
 * Then the server is killed and started again on its port: the dropped
 * connection connects again by vqAPIConnectEx alone, and the subscription
 * made anew goes on with the device's records, the ones lost meanwhile
 * counted by their time stamps. */
static pid_t checkMistakeAndReturn(uint16_t port, pid_t server, char* deviceAddress) {
  VQConnectionProxy* conn = NULL;
  VQEvent* event = vqAPIAllocateEventEx();
  unsigned char bytes[256];
  uint32_t length = 0;
  uint32_t last = 0;
  uint32_t before;
  uint64_t lastTime = 0;
  uint64_t beforeTime;
  uint64_t period;
  double rate = 0.0;
  VQResult_enum got = VQ_RESULT_SUCCESS;
  int i;

  CHECK(event != NULL);
  CHECK_RESULT(vqAPIInit(&conn), VQ_RESULT_SUCCESS);
  CHECK_RESULT(vqAPIConnectEx(conn, "127.0.0.1", port, VQ_API_VERSION_5, NULL), VQ_RESULT_SUCCESS);
  CHECK_RESULT(vqAPISubscribe(conn, "/dev0/demods/0/sample"), VQ_RESULT_SUCCESS);
  CHECK(followNumbering(conn, event, 5, &last, &lastTime) > 2);
  CHECK_RESULT(vqAPIGetValueB(conn, "/dev0/demods/0/rate", bytes, &length, sizeof bytes), VQ_RESULT_TYPE_MISMATCH);
  CHECK_RESULT(vqAPIGetValueD(conn, "/dev0/features/devtype", &rate), VQ_RESULT_TYPE_MISMATCH);
  CHECK_RESULT(vqAPIGetValueD(conn, "/dev0/demods/0/rate", &rate), VQ_RESULT_SUCCESS);
  CHECK(followNumbering(conn, event, 10, &last, &lastTime) > 5);
  before = last;
  beforeTime = lastTime;

  stopProcess(server);
  server = startServer(&port, deviceAddress, 1);
  CHECK(server > 0);
  for (i = 0; i < 100; ++i) { /* the drop is seen: 10 s */
    got = vqAPIPollDataEx(conn, event, 100);
    if (got != VQ_RESULT_SUCCESS) break;
  }
  CHECK_RESULT(got, VQ_RESULT_CONNECTION);
  for (i = 0; i < 100; ++i) { /* 10 s */
    got = vqAPIConnectEx(conn, "127.0.0.1", port, VQ_API_VERSION_5, NULL);
    if (got == VQ_RESULT_SUCCESS) break;
    sleepMs(100);
  }
  CHECK_RESULT(got, VQ_RESULT_SUCCESS);
  connectDevice(port);
  CHECK_RESULT(vqAPISubscribe(conn, "/dev0/demods/0/sample"), VQ_RESULT_SUCCESS);
  CHECK(pollSamples(conn, event) && event->count >= 2);
  if (event->valueType == VQ_VALUE_TYPE_DEMOD_SAMPLE && event->count >= 2) {
    const VQDemodSample* first = &event->value.demodSample[0];
    period = event->value.demodSample[1].timeStamp - first->timeStamp;
    CHECK(first->bits > before + 1);
    CHECK(first->timeStamp - beforeTime == (uint64_t)(first->bits - before) * period);
  }
  CHECK_RESULT(vqAPIDisconnect(conn), VQ_RESULT_SUCCESS);
  CHECK_RESULT(vqAPIDestroy(conn), VQ_RESULT_SUCCESS);
  vqAPIDeallocateEventEx(event);
  return server;
}

int main(void) {
  uint16_t port = 0;
  pid_t server;
  pid_t device;
  char deviceAddress[32];
  int deviceOutput = -1;
  const VQAPIVersion_enum levels[] = {VQ_API_VERSION_1, VQ_API_VERSION_4, VQ_API_VERSION_5};
  size_t i;

  checkWithoutConnection();
  device = startDevice(deviceAddress, sizeof deviceAddress, &deviceOutput);
  if (device < 0) {
    fprintf(stderr, "vqSimDevice did not start\n");
    return 1;
  }
  server = startServer(&port, deviceAddress, 0);
  if (server < 0) {
    fprintf(stderr, "vqDataServer did not start\n");
    stopProcess(device);
    return 1;
  }
  connectDevice(port);
  for (i = 0; i < sizeof levels / sizeof levels[0]; ++i) checkLevel(port, levels[i]);
  server = checkMistakeAndReturn(port, server, deviceAddress);
  if (server > 0) stopProcess(server);
  stopProcess(device);
  close(deviceOutput);
  if (failures != 0) fprintf(stderr, "%d checks failed\n", failures);
  return failures == 0 ? 0 : 1;
}
