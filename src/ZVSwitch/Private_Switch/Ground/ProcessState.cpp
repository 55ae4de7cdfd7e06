#include "Private_Switch/Ground/ProcessState.h"

ProcessState::ProcessState() : value1_(0), value2_(1) {}

ProcessState::~ProcessState() {}
