#ifndef ZV_STREAM_ZVSTREAMEXPORT_H
#define ZV_STREAM_ZVSTREAMEXPORT_H

// The library is built with hidden visibility; only what carries this mark is
// offered to hosts.
#define ZVSTREAM_EXPORT __attribute__((visibility("default")))

#endif
