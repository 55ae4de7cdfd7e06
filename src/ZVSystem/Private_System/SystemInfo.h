#ifndef ZV_SYSTEM_SYSTEMINFO_H
#define ZV_SYSTEM_SYSTEMINFO_H

// Figures of the machine for sizing buffers and reporting a node's load. Any thread.

namespace P2P {
namespace System {

// System processor use in percent, averaged over the last five samples of the
// process: sleeps 200 ms, then samples. The first call of a process answers 0.
int getCpuUsage();
// Memory load in percent: 100 - available * 100 / total, truncated; 0 when unknown.
int getMemUsage();
// Installed memory in MB; 128 when it cannot be read. Read once per process.
unsigned int getPhysicalMemory();
// The first processor's MHz (500 when unknown) times the processor count; on a
// 64-bit x86 machine further times 8 / 5.
unsigned int getCPUFrequency();

}  // namespace System
}  // namespace P2P

#endif
