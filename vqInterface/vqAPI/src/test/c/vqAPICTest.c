/*
 * The exported surface from C: this file is compiled as C99, includes only
 * the public header and links libvqAPI.so. It starts the real data server on
 * a free loopback port (discovery off), talks to it at API levels 1, 4 and 5
 * and stops it by its process id. Exit status 0 when every check passed.
 */
#include "vqAPI.h"

#include <arpa/inet.h>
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

#define CHECK(condition)                                                     \
  do {                                                                       \
    if (!(condition)) {                                                      \
      fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
      ++failures;                                                            \
    }                                                                        \
  } while (0)

#define CHECK_RESULT(call, expected)                                         \
  do {                                                                       \
    VQResult_enum got_ = (call);                                             \
    if (got_ != (expected)) {                                                \
      fprintf(stderr, "%s:%d: %s gave 0x%04X, expected 0x%04X\n", __FILE__, __LINE__, #call, \
              (unsigned)got_, (unsigned)(expected));                         \
      ++failures;                                                            \
    }                                                                        \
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

static void stopServer(pid_t pid) {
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

/* Starts the server; its pid, or -1. */
static pid_t startServer(uint16_t* port) {
  int attempt;
  for (attempt = 0; attempt < 3; ++attempt) {
    char portText[16];
    pid_t pid;
    int i;
    *port = freePort();
    snprintf(portText, sizeof portText, "%u", (unsigned)*port);
    pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
      char* argv[] = {(char*)VQ_DATASERVER_PATH, (char*)"--port", portText, (char*)"--interface-ip", (char*)"0",
                      (char*)"--interface-usb", (char*)"0", (char*)"--interface-pcie", (char*)"0",
                      (char*)"--wait-on-exit", (char*)"0", NULL};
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
    stopServer(pid);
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
  CHECK_RESULT(vqAPISync(conn), VQ_RESULT_SUCCESS);
  CHECK_RESULT(vqAPIConnectDevice(conn, "dev9999", "1GbE", NULL), VQ_RESULT_DEVICE_NOT_VISIBLE);
  CHECK_RESULT(vqAPISetValueI(writer, "/vq/config/port", (int64_t)port), VQ_RESULT_SUCCESS);

  CHECK_RESULT(vqAPIDisconnect(writer), VQ_RESULT_SUCCESS);
  CHECK_RESULT(vqAPIDestroy(writer), VQ_RESULT_SUCCESS);
  CHECK_RESULT(vqAPIDisconnect(conn), VQ_RESULT_SUCCESS);
  CHECK_RESULT(vqAPIGetValueD(conn, "/vq/clockbase", &clockBase), VQ_RESULT_CONNECTION);
  CHECK_RESULT(vqAPIDestroy(conn), VQ_RESULT_SUCCESS);
  vqAPIDeallocateEventEx(event);
}

int main(void) {
  uint16_t port = 0;
  pid_t server;
  const VQAPIVersion_enum levels[] = {VQ_API_VERSION_1, VQ_API_VERSION_4, VQ_API_VERSION_5};
  size_t i;

  checkWithoutConnection();
  server = startServer(&port);
  if (server < 0) {
    fprintf(stderr, "vqDataServer did not start\n");
    return 1;
  }
  for (i = 0; i < sizeof levels / sizeof levels[0]; ++i) checkLevel(port, levels[i]);
  stopServer(server);
  if (failures != 0) fprintf(stderr, "%d checks failed\n", failures);
  return failures == 0 ? 0 : 1;
}
