// Writes PLL loop models and this toolkit's responses for scipy.signal.freqz
// to check. Usage: WritePllTable <file>

#include "OracleTable.hpp"
#include "PllModel.hpp"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

using namespace norvex::impl;
using norvex::test::writeRow;

struct Case {
  double kp, ki, kd;
  std::uint64_t order;
  double demodBw;
  std::uint64_t rateExponent;
};

const Case kCases[] = {
    {1, 0, 0, 1, 1000, 0},         {2147, 0.0028, 0, 1, 1514, 6}, {1736, 0.002, 0, 4, 1972, 5},
    {7830, 0.027, 0, 8, 12053, 3}, {500, 3, 20, 2, 20000, 2},     {50, 0, 5, 3, 300, 7},
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: WritePllTable <file>\n";
    return 2;
  }
  std::ofstream out(argv[1]);
  for (const Case& c : kCases) {
    const PllModel model(c.kp, c.ki, c.kd, c.order, c.demodBw, c.rateExponent);
    const std::vector<double> grid = logspace(0, std::log10(0.49 * model.rate_i), 40);
    out << "model\n";
    writeRow(out, "period", std::vector<double>{model.openLoop_i.samplePeriod()});
    writeRow(out, "grid", grid);
    for (const auto& element :
         {std::make_pair("open", model.openLoop_i), std::make_pair("closed", model.closedLoop_i),
          std::make_pair("nco", model.nco_i), std::make_pair("delay", model.delay_i),
          std::make_pair("section", model.demodSection_i), std::make_pair("controller", model.controller_i)}) {
      writeRow(out, std::string(element.first) + "_num", element.second.num());
      writeRow(out, std::string(element.first) + "_den", element.second.den());
      writeRow(out, std::string(element.first) + "_h", freqz(element.second, grid));
    }
    writeRow(out, "order", std::vector<double>{static_cast<double>(c.order)});
    std::vector<double> gain, phase;
    freqzChain({{model.nco_i, 1}, {model.delay_i, 1}, {model.demodSection_i, c.order}}, grid, gain, phase);
    writeRow(out, "plant_gain", gain);
    writeRow(out, "plant_phase", phase);
    out << "end\n";
  }
  out.close();
  return out ? 0 : 1;
}
