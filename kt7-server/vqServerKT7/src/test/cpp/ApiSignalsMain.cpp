// Test helper: libvqAPI (level 1) against a running older server whose
// simulated instrument has the signal path. Each step prints one line the
// test checks; a failing step prints why and sets the exit status.
//
//   vqServerKT7_api_signals <port> <device path> <samples per wave>
//
// Steps: scope settings written, WAVE subscribed and polled (each wave whole,
// its header matching the settings, its samples the instrument's pattern);
// SIGINS/0/RANGE written 0.3 and read back; SIGOUTS/0/RANGE written 1.5;
// the amplifier nodes read and BIASOUT written.

#include "vqAPI.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Connects to a running server, takes one instrument through scope, range and amplifier steps, and
// prints the results for the calling test to compare. A failing library call in these steps is
// reported through failed(), which sets this shared status to 1, and later steps still run;
// scopeWaves also sets it when waves are absent or do not match. main returns it at the end, while
// 2, 3 and 4 stand for usage, initialisation and connection errors that end the program early.
int status = 0;

void failed(const std::string& what, VQResult_enum result) {
  std::printf("FAILED %s: 0x%04X\n", what.c_str(), unsigned(result));
  status = 1;
}

bool setI(VQConnectionProxy* conn, const std::string& path, std::int64_t value) {
  const VQResult_enum result = vqAPISyncSetValueI(conn, path.c_str(), &value);
  if (result != VQ_RESULT_SUCCESS) failed("set " + path, result);
  return result == VQ_RESULT_SUCCESS;
}

double getD(VQConnectionProxy* conn, const std::string& path) {
  // Starts as NAN so that a read which stores nothing is printed as nan and not as a plausible
  // number.
  double value = NAN;
  const VQResult_enum result = vqAPIGetValueD(conn, path.c_str(), &value);
  if (result != VQ_RESULT_SUCCESS) failed("get " + path, result);
  return value;
}

std::int64_t getI(VQConnectionProxy* conn, const std::string& path) {
  std::int64_t value = -1;
  const VQResult_enum result = vqAPIGetValueI(conn, path.c_str(), &value);
  if (result != VQ_RESULT_SUCCESS) failed("get " + path, result);
  return value;
}

double seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void scopeWaves(VQConnectionProxy* conn, VQEvent* event, const std::string& dev, std::uint32_t samples) {
  const std::string scope = dev + "/scopes/0/";
  // The settings are written synchronously before the subscription because each wave's header is
  // compared with them. The first failing set skips the remaining ones and the whole wave step.
  if (!setI(conn, scope + "time", 3) || !setI(conn, scope + "channel", 1) || !setI(conn, scope + "bwlimit", 1) ||
      !setI(conn, scope + "trigchannel", -2)) {
    return;
  }
  VQResult_enum result = vqAPISubscribe(conn, (scope + "wave").c_str());
  if (result != VQ_RESULT_SUCCESS) return failed("subscribe wave", result);
  int waves = 0;
  int matching = 0;
  const auto start = std::chrono::steady_clock::now();
  // Failed or unrelated polls are simply repeated until the 20 s run out. The count can pass 10,
  // because one event may carry several waves and all of them are examined.
  while (waves < 10 && seconds(start) < 20.0) {
    result = vqAPIPollDataEx(conn, event, 500);
    if (result != VQ_RESULT_SUCCESS || event->valueType != VQ_VALUE_TYPE_SCOPE_WAVE_V1) continue;
    const auto* at = reinterpret_cast<const std::uint8_t*>(event->value.untyped);
    for (std::uint32_t r = 0; r < event->count; ++r) {
      VQScopeWaveV1 head;
      // Waves lie back to back with varying lengths, so the header is copied out instead of being
      // read in place at a possibly unaligned address.
      std::memcpy(&head, at, sizeof head);
      const auto* data = reinterpret_cast<const std::int16_t*>(at + VQ_SCOPE_WAVE_V1_HEADER_SIZE);
      bool pattern = head.sampleCount == samples;
      for (std::uint32_t k = 1; pattern && k < head.sampleCount; ++k) {
        // Each sample must be 17 above the one before, modulo 65536, from any starting value. With
        // data[0] = 32760 the next sample wraps to -32759; the difference -65519 becomes 17 as an
        // unsigned 16-bit number.
        pattern = std::uint16_t(data[k] - data[0]) == std::uint16_t(17 * k);
      }
      // Channel -2, as written above, comes back in the unsigned header field as 0xFFFFFFFE. dt is
      // compared exactly, so it has to be the same double as 8 / 210e6.
      const bool settings = head.dt == 8 / 210e6 && head.scopeChannel == 1 && head.triggerChannel == 0xFFFFFFFEu &&
                            head.bwLimit == 1;
      ++waves;
      if (pattern && settings) ++matching;
      // Advances by this wave's own sample count, two bytes a sample: 1000 samples move at by the
      // header size plus 2000 bytes.
      at += VQ_SCOPE_WAVE_V1_HEADER_SIZE + 2 * std::size_t(head.sampleCount);
    }
  }
  vqAPIUnSubscribe(conn, (scope + "wave").c_str());
  std::printf("waves %d matching %d\n", waves, matching);
  // Zero waves would also satisfy matching == waves, so that case is tested separately.
  if (waves == 0 || matching != waves) status = 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: vqServerKT7_api_signals <port> <device path> <samples>\n");
    return 2;
  }
  const auto port = static_cast<uint16_t>(std::atoi(argv[1]));
  const std::string dev = argv[2];
  VQConnectionProxy* conn = nullptr;
  if (vqAPIInit(&conn) != VQ_RESULT_SUCCESS) return 3;
  VQResult_enum result = vqAPIConnectEx(conn, "127.0.0.1", port, VQ_API_VERSION_1, nullptr);
  if (result != VQ_RESULT_SUCCESS) {
    failed("connect", result);
    vqAPIDestroy(conn);
    return 4;
  }
  VQEvent* event = vqAPIAllocateEventEx();
  scopeWaves(conn, event, dev, std::uint32_t(std::atoi(argv[3])));

  double range = 0.3;
  result = vqAPISyncSetValueD(conn, (dev + "/sigins/0/range").c_str(), &range);
  if (result != VQ_RESULT_SUCCESS) failed("set range", result);
  // Prints what the server reports after the set, not the local variable, so the test sees the
  // range actually in force.
  std::printf("sigin range %.6g\n", getD(conn, dev + "/sigins/0/range"));
  range = 1.5;
  result = vqAPISyncSetValueD(conn, (dev + "/sigouts/0/range").c_str(), &range);
  if (result != VQ_RESULT_SUCCESS) failed("set output range", result);
  std::printf("sigout range %.6g\n", getD(conn, dev + "/sigouts/0/range"));

  std::printf("tamp gain %lld\n", static_cast<long long>(getI(conn, dev + "/qctrls/tamp0/0/currentgain")));
  std::printf("tamp bias %.10g\n", getD(conn, dev + "/qctrls/tamp0/biasout"));
  double bias = 0.0;
  result = vqAPISyncSetValueD(conn, (dev + "/qctrls/tamp0/biasout").c_str(), &bias);
  if (result != VQ_RESULT_SUCCESS) failed("set bias", result);
  std::printf("tamp bias written %.10g\n", getD(conn, dev + "/qctrls/tamp0/biasout"));
  std::printf("camp r %lld\n", static_cast<long long>(getI(conn, dev + "/qctrls/camp1/r")));

  vqAPIDeallocateEventEx(event);
  vqAPIDisconnect(conn);
  vqAPIDestroy(conn);
  return status;
}
