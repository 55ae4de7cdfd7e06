#ifndef ZV_SWITCH_ZVSWITCHEXPORT_H
#define ZV_SWITCH_ZVSWITCHEXPORT_H

// The library is built with hidden visibility; only what carries this mark is
// offered to hosts.
#define ZVSWITCH_EXPORT __attribute__((visibility("default")))

#endif
