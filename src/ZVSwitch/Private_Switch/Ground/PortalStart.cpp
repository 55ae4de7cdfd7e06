#include "Private_Switch/Ground/PortalStart.h"

PortalStart::~PortalStart() {}
