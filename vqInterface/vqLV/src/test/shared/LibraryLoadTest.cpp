// libvqLV.so opened by a process that links no library of ours, as LabVIEW
// opens it: NumericArrayResize must come from the process, every other symbol
// from the library's own dependencies, and only the C functions are exported.

#include "LVHostStandIn.h"
#include "vqLV.h"

#include <dlfcn.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

const char* const kLabVIEWExports[] = {
    "vqLvInit",          "vqLvDestroy",        "vqAPILVPollData",     "vqAPILVGetError",
    "vqByteArrayToLV",   "vqScopeWaveToLV",    "vqPWAWaveToLVSingle", "vqPWAWaveToLV___",
    "vqDIOSampleToLV",   "vqDoubleDataTSToLV", "vqDemodSampleToLVEx", "vqDemodSampleToLV",
    "vqAUXInSampleToLV", "vqTreeChangeToLV",
};

// Gives the standard output of a shell command. A failed popen yields an empty string and the exit
// status is dropped, so callers have to check that they got something.
std::string output(const std::string& command) {
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  std::string text;
  if (!pipe) return text;
  char buffer[4096];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0) text.append(buffer, got);
  return text;
}

struct Symbol {
  char kind;
  std::string name;  // without its version
};

// The dynamic symbols nm lists with the given option.
std::vector<Symbol> dynamicSymbols(const char* library, const char* option) {
  std::vector<Symbol> symbols;
  std::istringstream lines(output(std::string(VQ_NM) + " -D " + option + " '" + library + "'"));
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::vector<std::string> parts;
    for (std::string part; fields >> part;) parts.push_back(part);
    // nm prints an address for a defined symbol but none for an undefined one: three fields
    // against two. Kind and name are therefore taken from the end of the line.
    if (parts.size() < 2) continue;
    const std::string& kind = parts[parts.size() - 2];
    std::string name = parts.back();
    name = name.substr(0, name.find('@'));
    symbols.push_back({kind.size() == 1 ? kind[0] : '?', name});
  }
  return symbols;
}

// The set merges a name listed under several versions; the kind is ignored, so exported data
// counts like functions.
std::set<std::string> exportedNames(const char* library) {
  std::set<std::string> names;
  for (const Symbol& symbol : dynamicSymbols(library, "--defined-only")) names.insert(symbol.name);
  return names;
}

bool sanitizerRuntime(const std::string& name) {
#ifdef VQ_SANITIZED_BUILD
  for (const char* prefix : {"__asan", "__ubsan", "__sanitizer", "__lsan"}) {
    // Searching backwards from position 0 can only match at the start, which makes this a prefix
    // test.
    if (name.rfind(prefix, 0) == 0) return true;
  }
#else
  (void)name;
#endif
  return false;
}

template <typename Function>
Function symbol(void* library, const char* name) {
  // Null when the name is missing. dlsym knows no types, so the signature given by the caller must
  // match the real one.
  return reinterpret_cast<Function>(::dlsym(library, name));
}

TEST(LibraryLoad, TheHostFunctionComesFromTheLoadingProcessOnly) {
  // A process without the function: immediate binding refuses the library.
  ASSERT_EQ(::dlopen(VQ_LV_STANDIN, RTLD_NOW | RTLD_NOLOAD), nullptr) << "this test must run in a fresh process";
  // RTLD_NOW resolves function references during dlopen, so the missing one fails here and not at
  // its first call.
  void* refused = ::dlopen(VQ_LV_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_EQ(refused, nullptr);
  // dlerror reports the latest failure and clears it, so it is read before the next loader call.
  EXPECT_THAT(::dlerror(), ::testing::HasSubstr("NumericArrayResize"));

  // The process provides it, as LabVIEW does: the library loads and binds to it.
  void* host = ::dlopen(VQ_LV_STANDIN, RTLD_NOW | RTLD_GLOBAL);
  ASSERT_NE(host, nullptr) << ::dlerror();
  void* library = ::dlopen(VQ_LV_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << ::dlerror();
  for (const char* name : kLabVIEWExports) EXPECT_NE(::dlsym(library, name), nullptr) << name;

  auto init = symbol<int32_t (*)(VQConnectionProxy**, VQEvent**)>(library, "vqLvInit");
  auto destroyBuffer = symbol<int32_t (*)(VQEvent**)>(library, "vqLvDestroy");
  auto destroy = symbol<VQResult_enum (*)(VQConnectionProxy*)>(library, "vqAPIDestroy");
  auto convert = symbol<int32_t (*)(const VQEvent*, VQLVDIOCluster*)>(library, "vqDIOSampleToLV");
  auto calls = symbol<uint64_t (*)()>(host, "lvStandInResizeCalls");
  auto dispose = symbol<void (*)(void*)>(host, "lvStandInDisposeHandle");
  ASSERT_TRUE(init && destroyBuffer && destroy && convert && calls && dispose);

  VQConnectionProxy* conn = nullptr;
  VQEvent* event = nullptr;
  ASSERT_EQ(init(&conn, &event), 0);
  event->valueType = VQ_VALUE_TYPE_DIO_SAMPLE;
  event->count = 2;
  const VQDIOSample samples[2] = {{10, 0xA, 0}, {20, 0xB, 0}};
  std::memcpy(event->value.untyped, samples, sizeof samples);
  VQLVDIOCluster cluster{};
  // The counter runs on for the whole process, so only the difference counts: one resize each for
  // timeStamp and bits makes 2.
  const std::uint64_t before = calls();
  ASSERT_EQ(convert(event, &cluster), 0);
  EXPECT_EQ(calls() - before, 2u) << "the library's resizes went to the process's function";
  ASSERT_NE(cluster.bits, nullptr);
  EXPECT_EQ((*cluster.bits)->count, 2);
  EXPECT_EQ((*cluster.bits)->elements[1], 0xBu);
  EXPECT_EQ((*cluster.timeStamp)->elements[1], 20u);
  dispose(cluster.timeStamp);
  dispose(cluster.bits);
  EXPECT_EQ(destroyBuffer(&event), 0);
  EXPECT_EQ(destroy(conn), VQ_RESULT_SUCCESS);
  ::dlclose(library);
}

TEST(LibrarySymbols, ExportsTheCApiAndTheFourteenFunctionsOnly) {
  std::set<std::string> expected = exportedNames(VQ_API_LIBRARY);
  ASSERT_GT(expected.size(), 40u) << "nm gave no symbols of libvqAPI.so";
  expected.insert(std::begin(kLabVIEWExports), std::end(kLabVIEWExports));
  // Equality of the sets fails on a missing name as well as on an extra one.
  EXPECT_EQ(exportedNames(VQ_LV_LIBRARY), expected);
}

TEST(LibrarySymbols, NumericArrayResizeIsTheOnlySymbolExpectedFromTheHost) {
  void* host = ::dlopen(VQ_LV_STANDIN, RTLD_NOW | RTLD_GLOBAL);
  ASSERT_NE(host, nullptr) << ::dlerror();
  void* library = ::dlopen(VQ_LV_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << ::dlerror();

  bool imported = false;
  std::vector<std::string> fromHost;
  for (const Symbol& s : dynamicSymbols(VQ_LV_LIBRARY, "--undefined-only")) {
    if (s.name == "NumericArrayResize") {
      imported = true;
      // A weak undefined symbol would let the library load with a null address and put the failure
      // off until the call.
      EXPECT_EQ(s.kind, 'U') << "must be a plain undefined symbol, not a weak one";
      continue;
    }
    // Weak references may stay unresolved without stopping the load, so only kind U is checked.
    if (s.kind != 'U' || sanitizerRuntime(s.name)) continue;
    // dlsym on the library's handle searches the library and its own
    // dependencies only, not what the process loaded besides.
    if (::dlsym(library, s.name.c_str()) == nullptr) fromHost.push_back(s.name);
  }
  EXPECT_TRUE(imported);
  EXPECT_THAT(fromHost, ::testing::IsEmpty()) << "symbols no dependency of the library defines";
  EXPECT_EQ(::dlsym(library, "NumericArrayResize"), nullptr) << "a dependency of the library defines it";
  EXPECT_NE(::dlsym(RTLD_DEFAULT, "NumericArrayResize"), nullptr);

  // No library of ours in the needed list: nothing but the host may provide it.
  std::istringstream dynamic(output(std::string(VQ_READELF) + " -d '" + VQ_LV_LIBRARY + "'"));
  int needed = 0;
  for (std::string line; std::getline(dynamic, line);) {
    if (line.find("(NEEDED)") == std::string::npos) continue;
    ++needed;
    EXPECT_EQ(line.find("vq"), std::string::npos) << line;
  }
  // Without this check, empty readelf output would pass, as the loop would have nothing to test.
  EXPECT_GT(needed, 0);
  ::dlclose(library);
}

}  // namespace
