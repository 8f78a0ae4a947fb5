// Test helper: libvqAPI (session backend, level 1) against a running older
// server with devices: vqAPISync passes each device's RAW echo, then a STATS
// node of the named device is read. Each further triple sets a node of the
// device synchronously and expects the value read back.
//
//   vqServerKT7_api_sync <port> <device path, for example /dev4321>
//                        [<node below the device> <value> <expected> ...]
// Exit status 0 when all worked; the failing step is printed otherwise.

#include "vqAPI.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Sets synchronously and reads back the value in effect: 0 when it is the
// expected one.
int setAndGet(VQConnectionProxy* conn, const std::string& path, double value, double expected) {
  double written = value;
  VQResult_enum result = vqAPISyncSetValueD(conn, path.c_str(), &written);
  if (result != VQ_RESULT_SUCCESS) {
    std::fprintf(stderr, "set %s %g: 0x%04X\n", path.c_str(), value, unsigned(result));
    return 7;
  }
  double read = -1.0;
  result = vqAPIGetValueD(conn, path.c_str(), &read);
  if (result != VQ_RESULT_SUCCESS || std::fabs(read - expected) > 1e-9 * std::fabs(expected)) {
    std::fprintf(stderr, "get %s: 0x%04X, %.17g, expected %.17g\n", path.c_str(), unsigned(result), read, expected);
    return 8;
  }
  std::printf("%s %g -> %.17g\n", path.c_str(), value, read);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || (argc - 3) % 3 != 0) {
    std::fprintf(stderr, "usage: vqServerKT7_api_sync <port> <device path> [<node> <value> <expected> ...]\n");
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
        for (int i = 3; i + 2 < argc && status == 0; i += 3) {
          status = setAndGet(conn, std::string(argv[2]) + "/" + argv[i], std::atof(argv[i + 1]),
                             std::atof(argv[i + 2]));
        }
      }
    }
    vqAPIDisconnect(conn);
  }
  vqAPIDestroy(conn);
  return status;
}
