/*
 * A first program against the C API: connect to the data server, list a
 * device's demodulator nodes, get a setting, set it and read it back, then
 * subscribe to the demodulator samples and poll them for two seconds.
 *
 *   vqAPIExample [host [port [device]]]     defaults: 127.0.0.1 8004 dev0
 *
 * Build: cc vqAPIExample.c $(pkg-config --cflags --libs vqAPI)
 * Exit status 0 when every step worked, 1 when one failed, 2 for a mistake in
 * the arguments.
 */
#define _POSIX_C_SOURCE 200809L

#include <vqAPI.h>

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <time.h>

/* Prints the failed call with the library's text for the result; 1 on failure. */
static int failed(const char* what, VQResult_enum result) {
  char* text = NULL;
  if (result == VQ_RESULT_SUCCESS) return 0;
  vqAPIGetError(result, &text, NULL); /* the text belongs to the library */
  fprintf(stderr, "%s failed: %s (0x%04X)\n", what, text, (unsigned)result);
  return 1;
}

static void sleepMs(long ms) {
  struct timespec pause;
  pause.tv_sec = ms / 1000;
  pause.tv_nsec = (ms % 1000) * 1000000L;
  nanosleep(&pause, NULL);
}

static double secondsSince(const struct timespec* start) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (double)(now.tv_sec - start->tv_sec) + (double)(now.tv_nsec - start->tv_nsec) / 1e9;
}

/* Whether a list node (/vq/devices/connected or /vq/devices/visible) names
 * the device. */
static int listed(VQConnectionProxy* conn, const char* node, const char* device) {
  unsigned char list[4096];
  uint32_t length = 0;
  if (vqAPIGetValueB(conn, node, list, &length, sizeof list - 1) == VQ_RESULT_SUCCESS) {
    /* A comma-separated list of upper-case device ids. */
    char* entry;
    char* rest = (char*)list;
    list[length] = '\0';
    while ((entry = strtok_r(rest, ",", &rest)) != NULL) {
      if (strcasecmp(entry, device) == 0) return 1;
    }
  }
  return 0;
}

/* 1 once the server lists the device among its connected ones. */
static int waitForDevice(VQConnectionProxy* conn, const char* device, double seconds) {
  struct timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  do {
    if (listed(conn, "/vq/devices/connected", device)) return 1;
    sleepMs(100);
  } while (secondsSince(&start) < seconds);
  return 0;
}

static int listDemodulator(VQConnectionProxy* conn, const char* device) {
  char path[64];
  char listing[16384];
  snprintf(path, sizeof path, "/%s/demods/0", device);
  if (failed("vqAPIListNodes",
             vqAPIListNodes(conn, path, listing, sizeof listing, VQ_LIST_RECURSIVE | VQ_LIST_ABSOLUTE)))
    return 1;
  printf("Nodes of %s:\n%s\n", path, listing);
  return 0;
}

static int setAndReadBack(VQConnectionProxy* conn, const char* device) {
  char path[64];
  double before = 0.0;
  double after = 0.0;
  double wanted;
  snprintf(path, sizeof path, "/%s/demods/0/timeconstant", device);
  if (failed("vqAPIGetValueD", vqAPIGetValueD(conn, path, &before))) return 1;
  wanted = before == 0.01 ? 0.02 : 0.01;
  if (failed("vqAPISetValueD", vqAPISetValueD(conn, path, wanted))) return 1;
  if (failed("vqAPIGetValueD", vqAPIGetValueD(conn, path, &after))) return 1;
  printf("%s: %g, set to %g, read back %g\n", path, before, wanted, after);
  /* The device keeps single precision. */
  if (fabs(after - wanted) > 1e-6 * wanted) {
    fprintf(stderr, "The value read back differs from the value set.\n");
    return 1;
  }
  return 0;
}

static int pollSamples(VQConnectionProxy* conn, const char* device) {
  char path[64];
  char clockPath[64];
  double clockbase = 0.0;
  uint64_t first = 0;
  uint64_t last = 0;
  unsigned long samples = 0;
  int ordered = 1;
  struct timespec start;
  VQEvent* event = vqAPIAllocateEventEx();
  if (event == NULL) return failed("vqAPIAllocateEventEx", VQ_RESULT_ALLOCATION_FAILED);

  /* Time stamps count ticks of the device's clock. */
  snprintf(clockPath, sizeof clockPath, "/%s/clockbase", device);
  snprintf(path, sizeof path, "/%s/demods/0/sample", device);
  if (failed("vqAPIGetValueD", vqAPIGetValueD(conn, clockPath, &clockbase)) ||
      failed("vqAPISubscribe", vqAPISubscribe(conn, path))) {
    vqAPIDeallocateEventEx(event);
    return 1;
  }
  clock_gettime(CLOCK_MONOTONIC, &start);
  while (secondsSince(&start) < 2.0) {
    uint32_t i;
    if (failed("vqAPIPollDataEx", vqAPIPollDataEx(conn, event, 100))) break;
    if (event->valueType != VQ_VALUE_TYPE_DEMOD_SAMPLE) continue;
    for (i = 0; i < event->count; ++i) {
      const uint64_t stamp = event->value.demodSample[i].timeStamp;
      if (samples == 0)
        first = stamp;
      else if (stamp <= last)
        ordered = 0;
      last = stamp;
      ++samples;
    }
  }
  vqAPIUnSubscribe(conn, path);
  vqAPIDeallocateEventEx(event);

  printf("%lu samples of %s", samples, path);
  if (samples > 1 && clockbase > 0) printf(" spanning %.3f s of device time", (double)(last - first) / clockbase);
  printf(", time stamps %s\n", ordered ? "increasing" : "OUT OF ORDER");
  return samples == 0 || !ordered;
}

static int usage(FILE* out) {
  fprintf(out,
          "usage: vqAPIExample [host [port [device]]]     defaults: 127.0.0.1 8004 dev0\n"
          "  host    the data server's IP address\n"
          "  port    its client port, 1 to 65535\n"
          "  device  the device to use, as the server names it (dev0)\n");
  return out == stdout ? 0 : 2;
}

/* The port as given, or 0 when the text is no port number. */
static uint16_t portNumber(const char* text) {
  char* end = NULL;
  long value;
  if (text[0] < '0' || text[0] > '9') return 0;
  value = strtol(text, &end, 10);
  if (*end != '\0' || value < 1 || value > 65535) return 0;
  return (uint16_t)value;
}

int main(int argc, char** argv) {
  const char* host = argc > 1 ? argv[1] : "127.0.0.1";
  const char* portText = argc > 2 ? argv[2] : "8004";
  const char* device = argc > 3 ? argv[3] : "dev0";
  uint16_t port;
  VQConnectionProxy* conn = NULL;
  int errors = 0;

  if (argc > 1 && (strcmp(argv[1], "-h") == 0 || strcmp(argv[1], "--help") == 0)) return usage(stdout);
  if (argc > 4) {
    fprintf(stderr, "vqAPIExample: too many arguments\n");
    return usage(stderr);
  }
  port = portNumber(portText);
  if (port == 0) {
    fprintf(stderr, "vqAPIExample: '%s' is not a port number (1 to 65535)\n", portText);
    return usage(stderr);
  }

  if (failed("vqAPIInit", vqAPIInit(&conn))) return 1;
  if (failed("vqAPIConnectEx", vqAPIConnectEx(conn, host, port, VQ_API_VERSION_5, NULL))) {
    fprintf(stderr, "No data server answered on %s port %u.\n", host, (unsigned)port);
    vqAPIDestroy(conn);
    return 1;
  }
  printf("Connected to the data server on %s port %u.\n", host, (unsigned)port);
  if (!waitForDevice(conn, device, 15.0)) {
    if (listed(conn, "/vq/devices/visible", device)) {
      /* The server found it but connects at start only the device it is told. */
      fprintf(stderr,
              "Device %s is seen by the data server but not connected: start the server with --device-serial %s "
              "(its service: DAEMON_ARGS in /etc/default/vqdataserver), or connect it with "
              "vqAPIConnectDevice.\n",
              device, device);
    } else {
      fprintf(stderr, "Device %s is not connected to the server.\n", device);
    }
    errors = 1;
  } else {
    errors += listDemodulator(conn, device);
    errors += setAndReadBack(conn, device);
    errors += pollSamples(conn, device);
  }
  vqAPIDisconnect(conn);
  vqAPIDestroy(conn);
  return errors == 0 ? 0 : 1;
}
