#ifndef ZV_SWITCH_SEEDINTERFACEIMP_H
#define ZV_SWITCH_SEEDINTERFACEIMP_H

#include "Private_Switch/Ground/SeedInterface.h"

namespace P2P {
namespace Switch {

// The switch's seeding side for the server roles. The connector creates it
// (one reference), holds it and releases it. No state; server roles' threads.
class SeedInterfaceImp : public SeedInterface {
 public:
  bool hasSourcePoint(const char* id) override;
  // Whole sources the seeding side holds; 0 without a seeding side.
  int getIntegratedSrcSize() override;
  // The seeding side's start of id (kind 0) as a negated code, 0 when taken;
  // -4003 without a seeding side.
  int startSeed(const char* id) override;
};

}  // namespace Switch
}  // namespace P2P

#endif
