#include "Private_Switch/Ground/NetworkCallMediaInterface.h"

NetworkCallMediaInterface::~NetworkCallMediaInterface() {}
