// Test helper: libvqAPI (session backend, level 1) against a running older
// server with devices: vqAPISync passes each device's RAW echo, then a STATS
// node of the named device is read.
//
//   vqServerKT7_api_sync <port> <device path, for example /dev4321>
// Exit status 0 when both worked; the failing step is printed otherwise.

#include "vqAPI.h"

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: vqServerKT7_api_sync <port> <device path>\n");
    return 2;
  }
  const auto port = static_cast<uint16_t>(std::atoi(argv[1]));
  VQConnectionProxy* conn = nullptr;
  if (vqAPIInit(&conn) != VQ_RESULT_SUCCESS) return 3;
  int status = 0;
  VQResult_enum result = vqAPIConnectEx(conn, "127.0.0.1", port, VQ_API_VERSION_1, nullptr);
  if (result != VQ_RESULT_SUCCESS) {
    std::fprintf(stderr, "connect: 0x%04X\n", unsigned(result));
    status = 4;
  } else {
    result = vqAPISync(conn);
    if (result != VQ_RESULT_SUCCESS) {
      std::fprintf(stderr, "sync: 0x%04X\n", unsigned(result));
      status = 5;
    } else {
      double value = -1.0;
      const std::string path = std::string(argv[2]) + "/stats/meanpollcnt";
      result = vqAPIGetValueD(conn, path.c_str(), &value);
      if (result != VQ_RESULT_SUCCESS || value <= 0.0) {
        std::fprintf(stderr, "read %s: 0x%04X, %g\n", path.c_str(), unsigned(result), value);
        status = 6;
      } else {
        std::printf("synced; %s = %g\n", path.c_str(), value);
      }
    }
    vqAPIDisconnect(conn);
  }
  vqAPIDestroy(conn);
  return status;
}
