/*
 * A C program through libvqAPI against the real vqServerKT7, on both ways the
 * library reaches the older server: its first-generation backend
 * "vqAPI_vqServer1" and the session backend at API level 1 (which recognises
 * the older server by its banner). The server runs on a free loopback port
 * below 32768 and is stopped by its process id. Exit status 0 when every
 * check passed.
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

/* Starts the server as a child process on a probed free port, runs one sequence of client checks
   per library backend, then stops the child. A failed check is printed and counted here and the
   run goes on, so one run can report several problems; main turns the count into the exit status.
   Both checkPath runs connect to the port startServer stored, so a run that moves the server's
   port has to put it back before it ends. */
static int failures = 0;

#define CHECK(condition)                                                            \
  do {                                                                              \
    if (!(condition)) {                                                             \
      fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
      ++failures;                                                                   \
    }                                                                               \
  } while (0)

/* Stores the result first, so the call runs once although its value is compared and printed. The
   do/while wrapper makes it a single statement, which the unbraced if near the end of checkPath
   relies on. */
#define CHECK_RESULT(call, expected)                                                                         \
  do {                                                                                                       \
    VQResult_enum got_ = (call);                                                                             \
    if (got_ != (expected)) {                                                                                \
      fprintf(stderr, "%s:%d: %s gave 0x%04X, expected 0x%04X\n", __FILE__, __LINE__, #call, (unsigned)got_, \
              (unsigned)(expected));                                                                         \
      ++failures;                                                                                            \
    }                                                                                                        \
  } while (0)

/* Splits the time because nanosleep rejects a tv_nsec of a full second or more: 1500 ms becomes 1
   s and 500000000 ns. */
static void sleepMs(long ms) {
  struct timespec pause;
  pause.tv_sec = ms / 1000;
  pause.tv_nsec = (ms % 1000) * 1000000L;
  nanosleep(&pause, NULL);
}

/* 1 when a loopback listener could take the port now. */
static int portFree(uint16_t port) {
  struct sockaddr_in address;
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  int ok;
  if (fd < 0) return 0;
  memset(&address, 0, sizeof address);
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ok = bind(fd, (struct sockaddr*)&address, sizeof address) == 0;
  close(fd);
  return ok;
}

/* The port option is a signed 16-bit value: below 32768. */
static uint16_t freePort(void) {
  int attempt;
  for (attempt = 0; attempt < 200; ++attempt) {
    /* The remainder is 0 to 12767, so the port lies in 20000 to 32767, the largest signed 16-bit
       value. */
    uint16_t port = (uint16_t)(20000 + rand() % 12768);
    if (portFree(port)) return port;
  }
  return 0;
}

/* 1 once the server sends the first byte of its banner. */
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
    /* A successful connect is not enough, since the kernel completes it for a listening socket
       before the program accepts. Only a received byte shows that the server is serving; recv
       gives 0 if it closes the connection instead. */
    ok = poll(&ready, 1, 4000) == 1 && recv(fd, &byte, 1, 0) == 1;
  }
  close(fd);
  return ok;
}

static void stopProcess(pid_t pid) {
  int status = 0;
  int i;
  kill(pid, SIGTERM);
  for (i = 0; i < 300; ++i) { /* 15 s */
    /* waitpid gives 0 while the child still runs. The pid (now reaped) or -1 (no such child left
       to wait for) both end the wait. */
    if (waitpid(pid, &status, WNOHANG) != 0) return;
    sleepMs(50);
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
}

/* Returns the child's pid and leaves its port in *port, or returns -1. Another process can take
   the port between the probe and the server's own bind, so each of the three attempts picks a new
   one. */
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
      char* argv[] = {(char*)VQ_SERVERKT7_PATH, (char*)"--port", portText, NULL};
      if (freopen("/dev/null", "r", stdin) == NULL || freopen("/dev/null", "w", stdout) == NULL ||
          freopen("/dev/null", "w", stderr) == NULL) {
        /* _exit skips the exit handlers and stdio buffers that the child inherited from the test
           at the fork. */
        _exit(126);
      }
      setenv("VQ_NO_REALTIME", "1", 1);
      execv(VQ_SERVERKT7_PATH, argv);
      _exit(127);
    }
    for (i = 0; i < 100; ++i) {
      int status = 0;
      /* A child that has already ended, for example with 127 after a failed execv, ends this
         attempt at once instead of using up all 100 rounds. */
      if (waitpid(pid, &status, WNOHANG) != 0) break;
      if (answers(*port)) return pid;
      sleepMs(100);
    }
    stopProcess(pid);
  }
  return -1;
}

/* Returns 1 at the first event for the path and leaves it in event for the caller to inspect.
   Events for other paths are dropped, and empty polls count towards the 50 rounds. The comparison
   is case-sensitive, so callers pass the path in upper case, as events carry it. */
static int pollFor(VQConnectionProxy* conn, VQEvent* event, const char* path) {
  int i;
  for (i = 0; i < 50; ++i) {
    if (vqAPIPollDataEx(conn, event, 100) != VQ_RESULT_SUCCESS) return 0;
    if (event->valueType != VQ_VALUE_TYPE_NONE && strcmp(event->path, path) == 0) return 1;
  }
  return 0;
}

static VQConnectionProxy* open(uint16_t port, const char* implementation) {
  VQConnectionProxy* conn = NULL;
  CHECK_RESULT(vqAPIInit(&conn), VQ_RESULT_SUCCESS);
  CHECK_RESULT(vqAPIConnectEx(conn, "127.0.0.1", port, VQ_API_VERSION_1, implementation), VQ_RESULT_SUCCESS);
  return conn;
}

static void shut(VQConnectionProxy* conn) {
  CHECK_RESULT(vqAPIDisconnect(conn), VQ_RESULT_SUCCESS);
  CHECK_RESULT(vqAPIDestroy(conn), VQ_RESULT_SUCCESS);
}

/* Uses two connections: conn reads and subscribes while writer sets, so every value checked after
   a write has passed through the server. */
static void checkPath(uint16_t* port, const char* implementation) {
  VQConnectionProxy* conn = open(*port, implementation);
  VQConnectionProxy* writer = open(*port, implementation);
  VQEvent* event = vqAPIAllocateEventEx();
  char list[4096];
  int64_t integer = 0;
  double real = 0.0;
  int64_t moved;
  uint16_t wanted;

  fprintf(stderr, "backend %s\n", implementation != NULL ? implementation : "(default, level 1)");
  CHECK_RESULT(vqAPIGetValueI(conn, "/vq/about/revision", &integer), VQ_RESULT_SUCCESS);
  CHECK(integer == 28460);
  CHECK_RESULT(vqAPIGetValueD(conn, "/vq/clockbase", &real), VQ_RESULT_SUCCESS);
  CHECK(real == 10.0);

  memset(list, 0, sizeof list);
  CHECK_RESULT(vqAPIListNodes(conn, "/vq", list, sizeof list, 0), VQ_RESULT_SUCCESS);
  CHECK(strstr(list, "ABOUT") != NULL && strstr(list, "CLOCKBASE") != NULL && strstr(list, "PORT") == NULL);
  /* DEBUG must stay out of the listing, yet /vq/debug/level can still be subscribed and set below. */
  CHECK(strstr(list, "DEBUG") == NULL);
  memset(list, 0, sizeof list);
  CHECK_RESULT(vqAPIListNodes(conn, "/vq", list, sizeof list, 3), VQ_RESULT_SUCCESS); /* recursive, absolute */
  CHECK(strstr(list, "/VQ/ABOUT/REVISION") != NULL && strstr(list, "/VQ/CONFIG/PORT") != NULL);
  CHECK(strstr(list, "LEVEL") == NULL);
  memset(list, 0, sizeof list);
  CHECK_RESULT(vqAPIListNodes(conn, "/vq", list, sizeof list, 1 | 2 | 4), VQ_RESULT_SUCCESS); /* leaves only */
  /* The newline matters: "/VQ/ABOUT" alone is also the start of the leaf's path, so only a line
     ending there reveals a listed branch. */
  CHECK(strstr(list, "/VQ/ABOUT/REVISION") != NULL && strstr(list, "/VQ/ABOUT\n") == NULL);

  /* A change written by one client reaches another's subscription. */
  CHECK_RESULT(vqAPISubscribe(conn, "/vq/debug/level"), VQ_RESULT_SUCCESS);
  CHECK_RESULT(vqAPISetValueI(writer, "/vq/debug/level", 2), VQ_RESULT_SUCCESS);
  CHECK(pollFor(conn, event, "/VQ/DEBUG/LEVEL"));
  CHECK(event->valueType == VQ_VALUE_TYPE_INTEGER_DATA && event->count == 1 && event->value.integerData[0] == 2);
  CHECK_RESULT(vqAPISetValueI(writer, "/vq/debug/level", 3), VQ_RESULT_SUCCESS);
  /* pollFor stops at the first event for the path, so this also fails if the earlier 2 is
     delivered a second time. */
  CHECK(pollFor(conn, event, "/VQ/DEBUG/LEVEL") && event->value.integerData[0] == 3);
  CHECK_RESULT(vqAPIUnSubscribe(conn, "/vq/debug/level"), VQ_RESULT_SUCCESS);

  /* A synchronous set returns once the server answered; the port in force is
   * the clamped 65535, or the old port when that one cannot be bound now. */
  wanted = portFree(65535) ? 65535 : *port;
  /* 70000 tells clamping from truncation: cut to 16 bits it would be 4464, not 65535. The probe
     above has to come before the set, because a server already listening on 65535 would make it
     fail. */
  moved = 70000;
  CHECK_RESULT(vqAPISyncSetValueI(writer, "/vq/config/port", &moved), VQ_RESULT_SUCCESS);
  CHECK_RESULT(vqAPIGetValueI(conn, "/vq/config/port", &integer), VQ_RESULT_SUCCESS);
  CHECK(integer == wanted);
  /* Moves the server back, since the next checkPath run opens its connections on *port. */
  if (integer != *port) {
    int64_t back = *port;
    CHECK_RESULT(vqAPISyncSetValueI(writer, "/vq/config/port", &back), VQ_RESULT_SUCCESS);
    CHECK_RESULT(vqAPIGetValueI(conn, "/vq/config/port", &integer), VQ_RESULT_SUCCESS);
    CHECK(integer == *port);
  }
  if (implementation == NULL) CHECK_RESULT(vqAPISync(conn), VQ_RESULT_SUCCESS);

  vqAPIDeallocateEventEx(event);
  shut(writer);
  shut(conn);
}

int main(void) {
  uint16_t port = 0;
  pid_t server;
  /* Mixing in the process id gives runs started within the same second different port sequences. */
  srand((unsigned)time(NULL) ^ (unsigned)getpid());
  server = startServer(&port);
  if (server < 0) {
    fprintf(stderr, "vqServerKT7 did not start\n");
    return 1;
  }
  checkPath(&port, "vqAPI_vqServer1");
  checkPath(&port, NULL);
  stopProcess(server);
  if (failures != 0) fprintf(stderr, "%d checks failed\n", failures);
  return failures == 0 ? 0 : 1;
}
