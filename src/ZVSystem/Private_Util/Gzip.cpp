#include "Private_Util/Gzip.h"

#include <ace/Log_Msg.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cwchar>
#include <string>

#include "Private_Util/Crc32.h"
#include "platform/FileIO.h"
#include "platform/Utf.h"

namespace {

const size_t kGzipHeaderLen = 10;
const size_t kGzipTrailerLen = 8;
const unsigned char kGzipHeader[kGzipHeaderLen] = {0x1F, 0x8B, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0B};
const int kRawDeflateBits = -15;

const unsigned char kFlagHeaderCrc = 0x02;
const unsigned char kFlagExtra = 0x04;
const unsigned char kFlagName = 0x08;
const unsigned char kFlagComment = 0x10;
const unsigned char kFlagReserved = 0xE0;

const size_t kInflateStep = 0x4000;
const size_t kFileMinFree = 0x80000;
const size_t kFileGrowth = 0x100000;
// gzread and gzwrite count in int.
const size_t kMaxGzChunk = 1u << 30;

std::string fsPath(const wchar_t* path) { return zv::platform::toUtf8(path, std::wcslen(path)); }

void putLE32(unsigned char* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

uint32_t getLE32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

// Makes at least want bytes free after wr_ptr. Grows by step, or by the
// block's own size once that is larger: ACE copies the whole block on every
// growth, and fixed steps made a large output cost quadratic time.
bool ensureSpace(ACE_Message_Block& out, size_t want, size_t step) {
  if (out.space() >= want) return true;
  const size_t used = static_cast<size_t>(out.wr_ptr() - out.base());
  size_t grown = out.size() + std::max(step, out.size());
  if (grown < used + want) grown = used + want;
  return out.size(grown) == 0;
}

// Offset of the first byte after the gzip header in [p, p+n), or 0 when the
// header breaks the format or does not fit.
size_t gzipHeaderEnd(const unsigned char* p, size_t n) {
  if (n < kGzipHeaderLen || p[0] != 0x1F || p[1] != 0x8B || p[2] != Z_DEFLATED) return 0;
  const unsigned char flags = p[3];
  if ((flags & kFlagReserved) != 0) return 0;
  size_t pos = kGzipHeaderLen;  // flags, then time, extra flags and system
  if ((flags & kFlagExtra) != 0) {
    if (n - pos < 2) return 0;
    const size_t extra = static_cast<size_t>(p[pos]) | static_cast<size_t>(p[pos + 1]) << 8;
    pos += 2;
    if (n - pos < extra) return 0;
    pos += extra;
  }
  for (unsigned char flag : {kFlagName, kFlagComment}) {
    if ((flags & flag) == 0) continue;
    while (pos < n && p[pos] != 0) ++pos;
    if (pos == n) return 0;
    ++pos;
  }
  if ((flags & kFlagHeaderCrc) != 0) {
    if (n - pos < 2) return 0;
    pos += 2;
  }
  return pos;
}

}  // namespace

int gzip(ACE_Message_Block* data, const wchar_t* path) {
  if (data == nullptr || path == nullptr || *path == L'\0') return -4;
  gzFile gz = gzopen(fsPath(path).c_str(), "wb");
  if (gz == nullptr) return -1;
  const char* p = data->rd_ptr();
  size_t left = data->length();
  bool ok = true;
  while (ok && left > 0) {
    const unsigned chunk = static_cast<unsigned>(std::min(left, kMaxGzChunk));
    ok = gzwrite(gz, p, chunk) == static_cast<int>(chunk);
    p += chunk;
    left -= chunk;
  }
  // Closing flushes the last compressed bytes, so it can fail too.
  if (gzclose(gz) != Z_OK) ok = false;
  return ok ? 0 : -1;
}

int gunzip(const wchar_t* path, ACE_Message_Block& out) {
  if (path == nullptr) return -4;
  // Opened by us, so a FIFO or a folder at path cannot block or confuse zlib.
  const int fd = zv::platform::openRegularFile(fsPath(path));
  gzFile gz = fd >= 0 ? gzdopen(fd, "rb") : nullptr;
  if (gz == nullptr) {
    if (fd >= 0) ::close(fd);
    ACE_ERROR((LM_ERROR, "failed to open gzip file:%W", path));
    return -1;
  }
  int rc = 0;
  for (;;) {
    if (!ensureSpace(out, kFileMinFree, kFileGrowth)) {
      rc = -1;
      break;
    }
    const unsigned want = static_cast<unsigned>(std::min(out.space(), kMaxGzChunk));
    const int got = gzread(gz, out.wr_ptr(), want);
    int err = Z_OK;
    gzerror(gz, &err);
    // zlib ends a stream cut short like a complete one and only tells by
    // Z_BUF_ERROR; taking it as the end would hand back a truncated file.
    if (got < 0 || (got == 0 && err == Z_BUF_ERROR)) {
      ACE_ERROR((LM_ERROR, "failed to read gzip file:%W", path));
      rc = -2;
      break;
    }
    if (got == 0) break;
    out.wr_ptr(static_cast<size_t>(got));
  }
  gzclose(gz);
  return rc;
}

int gzip(const char* data, int length, ACE_Message_Block& out) {
  if (length < 0 || (data == nullptr && length > 0)) return -4;
  z_stream strm{};
  if (deflateInit2(&strm, Z_DEFAULT_COMPRESSION, Z_DEFLATED, kRawDeflateBits, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    return -2;
  // deflateBound holds for any input, so one Z_FINISH call always completes,
  // incompressible data included.
  const size_t room = deflateBound(&strm, static_cast<uLong>(length));
  if (out.init(kGzipHeaderLen + room + kGzipTrailerLen) != 0) {
    deflateEnd(&strm);
    return -2;
  }
  unsigned char* base = reinterpret_cast<unsigned char*>(out.wr_ptr());
  std::copy(kGzipHeader, kGzipHeader + kGzipHeaderLen, base);
  strm.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
  strm.avail_in = static_cast<uInt>(length);
  strm.next_out = base + kGzipHeaderLen;
  strm.avail_out = static_cast<uInt>(room);
  const int z = deflate(&strm, Z_FINISH);
  const size_t packed = strm.total_out;
  deflateEnd(&strm);
  if (z != Z_STREAM_END) return -3;
  if (out.space() < kGzipHeaderLen + packed + kGzipTrailerLen) return -4;
  unsigned char* trailer = base + kGzipHeaderLen + packed;
  putLE32(trailer, crc32_(0, reinterpret_cast<const unsigned char*>(data), static_cast<unsigned>(length)));
  putLE32(trailer + 4, static_cast<uint32_t>(length));
  out.wr_ptr(kGzipHeaderLen + packed + kGzipTrailerLen);
  return 0;
}

int gunzip(const char* data, int length, ACE_Message_Block& out) {
  z_stream strm{};
  if (inflateInit2(&strm, kRawDeflateBits) != Z_OK) return -1;
  const unsigned char* in = reinterpret_cast<const unsigned char*>(data);
  const size_t n = (data == nullptr || length < 0) ? 0 : static_cast<size_t>(length);
  const size_t body = gzipHeaderEnd(in, n);
  if (body == 0) {
    inflateEnd(&strm);
    return -2;
  }
  if (body == n) {
    inflateEnd(&strm);
    return -4;
  }
  strm.next_in = const_cast<Bytef*>(in + body);
  strm.avail_in = static_cast<uInt>(n - body);
  uint32_t crc = 0;
  int rc = 0;
  for (;;) {
    if (!ensureSpace(out, kInflateStep, kInflateStep)) {
      rc = -1;
      break;
    }
    unsigned char* dst = reinterpret_cast<unsigned char*>(out.wr_ptr());
    strm.next_out = dst;
    strm.avail_out = static_cast<uInt>(kInflateStep);
    const int z = inflate(&strm, Z_NO_FLUSH);
    const size_t made = kInflateStep - strm.avail_out;
    crc = crc32_(crc, dst, static_cast<unsigned>(made));
    out.wr_ptr(made);
    if (z == Z_OK) continue;
    if (z == Z_STREAM_END) {
      if (strm.avail_in < 4) {
        rc = -4;
      } else {
        rc = getLE32(strm.next_in) == crc ? 0 : -3;
      }
      break;
    }
    // Z_BUF_ERROR: no progress, which with input left cannot happen here.
    rc = (z == Z_BUF_ERROR && strm.avail_in == 0) ? -4 : -3;
    break;
  }
  inflateEnd(&strm);
  return rc;
}
