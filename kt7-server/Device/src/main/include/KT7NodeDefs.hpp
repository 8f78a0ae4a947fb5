#pragma once
// The node definitions of a first-family instrument's tree, named after each
// node's place in it: NodeDefs::KT7::AuxIns is the AUXINS group (`node`, its
// root below the device root), AuxIns::Instance one aux input (`node`, the
// numbered branch) and AuxIns::Instance::Averaging its AVERAGING leaf. Each
// definition lives in the unit of the code that builds the node; the group
// roots with the node-group table (FeatureList.cpp).

#include "DeviceState.hpp"

namespace norvex {
namespace NodeDefs {
namespace KT7 {

// ---- the groups the feature list builds, in their sort order ----
struct System {
  static const NodeDef node;
};
struct Features {
  static const NodeDef node;
};
struct Status {
  static const NodeDef node;
};
struct Demods {
  static const NodeDef node;
  struct Instance {
    static const NodeDef node;
    static const NodeDef ADCSelect;
    static const NodeDef Order;
    static const NodeDef TimeConstant;
    static const NodeDef Rate;
    static const NodeDef Trigger;
    static const NodeDef OscSelect;
    static const NodeDef Harmonic;
    static const NodeDef PhaseShift;
    static const NodeDef Sinc;
    static const NodeDef Sample;
  };
};
struct Oscs {
  static const NodeDef node;
};
struct Mods {
  static const NodeDef node;
};
struct PLLs {
  static const NodeDef node;
};
struct PIDs {
  static const NodeDef node;
};
struct SigIns {
  static const NodeDef node;
};
struct SigOuts {
  static const NodeDef node;
};
struct Scopes {
  static const NodeDef node;
};
struct DIOs {
  static const NodeDef node;
  struct Instance {
    static const NodeDef node;
    static const NodeDef ExtClk;
    static const NodeDef Decimation;
    static const NodeDef Drive;
    static const NodeDef Output;
    static const NodeDef SyncSelect0;
    static const NodeDef SyncSelect1;
    static const NodeDef Input;
  };
};
struct AuxIns {
  static const NodeDef node;
  struct Instance {
    static const NodeDef node;
    static const NodeDef Averaging;
    static const NodeDef Sample;
  };
};
struct AuxOuts {
  static const NodeDef node;
  struct Instance {
    static const NodeDef node;
    static const NodeDef Value;
    static const NodeDef OutputSelect;
    static const NodeDef DemodSelect;
    static const NodeDef Scale;
    static const NodeDef Offset;
  };
};
struct CPUs {
  static const NodeDef node;
};
struct QCtrls {
  static const NodeDef node;
};

// ---- the nodes every instrument gets before its feature list ----
struct Stats {
  static const NodeDef node;
  static const NodeDef BytesSent;
  static const NodeDef BytesReceived;
  static const NodeDef MeanMsgCount;
  static const NodeDef MeanPollCount;
  struct Physical {
    static const NodeDef node;
    static const NodeDef V12;
    static const NodeDef V18;
    static const NodeDef V25;
    static const NodeDef V33;
    static const NodeDef V50;
    static const NodeDef Temp;
  };
};
extern const NodeDef ClockBase;
struct Raw {
  static const NodeDef node;
  struct Read {
    static const NodeDef node;
    static const NodeDef Address;
    static const NodeDef Request;
    static const NodeDef Data;
  };
  static const NodeDef Write;
};

}  // namespace KT7
}  // namespace NodeDefs
}  // namespace norvex
