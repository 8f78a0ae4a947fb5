/*
 * The C client's side of the clients' table of mistakes: each mistake made
 * against the data server at 127.0.0.1:<port> (the simulated device dev0
 * connected), one line per row: its name, a tab, the result code in decimal,
 * a tab and the code's text. The table's runner compares the lines with what
 * Python and the MATLAB extension give for the same mistakes.
 * Exit status 0 once every row has run.
 */
#include "vqAPI.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>

static VQConnectionProxy* conn = NULL;

static void row(const char* name, VQResult_enum result) {
  char* text = NULL;
  if (vqAPIGetError(result, &text, NULL) != VQ_RESULT_SUCCESS || text == NULL) text = (char*)"";
  printf("%s\t%u\t%s\n", name, (unsigned)result, text);
}

int main(int argc, char** argv) {
  const char* tc = "/dev0/demods/0/timeconstant";
  const char* label = "/dev0/system/preset/records/0/label";
  static unsigned char big[100000];
  double value = 0;
  int64_t whole = 1;
  if (argc != 2) {
    fprintf(stderr, "usage: vqAPIMistakes <port>\n");
    return 2;
  }
  if (vqAPIInit(&conn) != VQ_RESULT_SUCCESS ||
      vqAPIConnectEx(conn, "127.0.0.1", (uint16_t)atoi(argv[1]), VQ_API_VERSION_5, NULL) != VQ_RESULT_SUCCESS) {
    fprintf(stderr, "no connection to the data server\n");
    return 1;
  }
  row("a node that does not exist", vqAPIGetValueD(conn, "/dev0/no/such/node", &value));
  row("a set of a read-only node", vqAPISyncSetValueI(conn, "/vq/about/revision", &whole));
  row("NaN for a double", vqAPISetValueD(conn, tc, NAN));
  row("inf for a double", vqAPISetValueD(conn, tc, INFINITY));
  value = -INFINITY;
  row("-inf set synchronously", vqAPISyncSetValueD(conn, tc, &value));
  row("a subscription of nothing", vqAPISubscribe(conn, "/dev0/no/such/stream"));
  row("a wildcard subscription of nothing", vqAPISubscribe(conn, "/dev0/demods/*/smaple"));
  row("a subscription of a device not connected", vqAPISubscribe(conn, "/dev9/demods/0/sample"));
  row("a subscription with a slash at the end", vqAPISubscribe(conn, "/dev0/auxins/0/sample/"));
  row("a byte value longer than any", vqAPISetValueB(conn, label, big, 100000));
  row("a label longer than the node holds", vqAPISetValueB(conn, label, big, 200));
  row("a device the server does not see", vqAPIConnectDevice(conn, "dev9", "1GbE", NULL));
  vqAPIDisconnect(conn);
  vqAPIDestroy(conn);
  return 0;
}
