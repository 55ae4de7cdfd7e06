#include "Private_Stream/ASFPacket.h"

#include <ace/Log_Msg.h>

namespace P2P {
namespace P2PStream {

namespace {

const ACE_Time_Value kReadTimeout(180, 0);

int bits(Stream& s, int n, int& out) {
  out = s.readBits(n);
  return out;
}

}  // namespace

int ASFCorrection::read(Stream& s) {
  if (bits(s, 1, m_present) == -1 || bits(s, 2, m_lenType) == -1 || bits(s, 1, m_opaque) == -1 ||
      bits(s, 4, m_dataLen) == -1)
    return -1;
  m_flags = static_cast<unsigned char>((m_present << 7) | (m_lenType << 5) | (m_opaque << 4) | m_dataLen);
  if (m_dataLen != 0 && m_dataLen != 2) ACE_ERROR((LM_ERROR, "datalen error:%d\n", m_dataLen));
  if (s.read(m_data, m_dataLen, kReadTimeout) == -1) return -1;
  return m_present;
}

int ASFPayLoadData::readLenType(Stream& s, int type, uint32_t& value) {
  value = 0;
  int width = 0;
  switch (type) {
    case 0:
      return 0;
    case 1: {
      unsigned char v = 0;
      if (s.readChar(v) == -1) return -1;
      value = v;
      width = 1;
      break;
    }
    case 2: {
      unsigned short v = 0;
      if (s.readShort(v) == -1) return -1;
      value = v;
      width = 2;
      break;
    }
    case 3:
      if (s.readUInt32(value) == -1) return -1;
      width = 4;
      break;
    default:
      return -1;
  }
  m_consumed += width;
  return width;
}

int ASFPayLoadData::writeLenType(Stream& s, int type, uint32_t value) {
  int width = 0;
  switch (type) {
    case 0:
      return 0;
    case 1:
      if (s.writeChar(static_cast<char>(value)) == -1) return -1;
      width = 1;
      break;
    case 2:
      if (s.writeShort(static_cast<short>(value)) == -1) return -1;
      width = 2;
      break;
    case 3:
      if (s.writeUInt32(value) == -1) return -1;
      width = 4;
      break;
    default:
      return -1;
  }
  m_consumed += width;
  return width;
}

int ASFPayload::read(Stream& s) { return parse(s, false, 0); }

int ASFPayload::writesendtime(Stream& s, unsigned int time) { return parse(s, true, time); }

int ASFPayload::parse(Stream& s, bool rewrite, unsigned int time) {
  m_consumed = 0;
  if (bits(s, 1, m_errorCorrectionPresent) == -1 || bits(s, 2, m_packetLenType) == -1 ||
      bits(s, 2, m_paddingLenType) == -1 || bits(s, 2, m_sequenceType) == -1 || bits(s, 1, m_multiplePayloads) == -1)
    return -1;
  if (bits(s, 2, m_streamNumberLenType) == -1 || bits(s, 2, m_mediaObjectLenType) == -1 ||
      bits(s, 2, m_offsetLenType) == -1 || bits(s, 2, m_replicatedLenType) == -1)
    return -1;
  m_consumed = 2;
  if (readLenType(s, m_packetLenType, m_packetLength) == -1 || readLenType(s, m_sequenceType, m_sequence) == -1 ||
      readLenType(s, m_paddingLenType, m_paddingLength) == -1)
    return -1;
  if (rewrite) {
    if (s.writeUInt32(time) == -1) return -1;
    m_sendTime = time;
  } else if (s.readUInt32(m_sendTime) == -1) {
    return -1;
  }
  if (s.readShort(m_duration) == -1) return -1;
  m_consumed += 6;
  return m_duration;
}

ASFSinglePayloadData::ASFSinglePayloadData(int mediaObjectLenType, int offsetLenType, int replicatedLenType)
    : m_mediaObjectLenType(mediaObjectLenType), m_offsetLenType(offsetLenType), m_replicatedLenType(replicatedLenType) {}

int ASFSinglePayloadData::read(Stream& s) { return parse(s, nullptr); }

int ASFSinglePayloadData::writepresenttime(Stream& s, int* times, int count, int*) {
  if (!times || count < 1) return -1;
  return parse(s, times);
}

int ASFSinglePayloadData::parse(Stream& s, int* times) {
  m_consumed = 0;
  if (bits(s, 1, m_keyFrame) == -1 || bits(s, 7, m_streamNumber) == -1) return -1;
  m_consumed = 1;
  if (readLenType(s, m_mediaObjectLenType, m_mediaObjectNumber) == -1 ||
      readLenType(s, m_offsetLenType, m_offset) == -1 || readLenType(s, m_replicatedLenType, m_replicatedLen) == -1)
    return -1;
  m_presentationTime = 0;
  if (m_replicatedLen == 1) {
    unsigned char delta = 0;
    if (s.readChar(delta) == -1) return -1;
    m_presentationTime = delta;
    m_consumed += 1;
  } else if (m_replicatedLen > 1) {
    if (m_replicatedLen < 8) return -1;  // too short to hold the size and the time
    uint32_t rest = m_replicatedLen - 8;
    if (rest > 10000) {
      ACE_ERROR((LM_ERROR, "m_NumberOfPayloads out of range:%d\n", static_cast<int>(rest)));
      return -1;
    }
    if (s.skip(4) == -1) return -1;
    if (times) {
      if (s.writeUInt32(static_cast<uint32_t>(times[0])) == -1) return -1;
      m_presentationTime = static_cast<uint32_t>(times[0]);
    } else if (s.readUInt32(m_presentationTime) == -1) {
      return -1;
    }
    if (s.skip(static_cast<int>(rest)) == -1) return -1;
    m_consumed += static_cast<int>(m_replicatedLen);
  }
  return 1;
}

ASFMultiplePayloadsData::ASFMultiplePayloadsData(int mediaObjectLenType, int offsetLenType, int replicatedLenType)
    : m_mediaObjectLenType(mediaObjectLenType), m_offsetLenType(offsetLenType), m_replicatedLenType(replicatedLenType) {}

int ASFMultiplePayloadsData::read(Stream& s) { return parse(s, nullptr, 0, nullptr); }

int ASFMultiplePayloadsData::writepresenttime(Stream& s, int* times, int count, int* replicatedLengths) {
  if (!times || !replicatedLengths) return -1;
  return parse(s, times, count, replicatedLengths);
}

int ASFMultiplePayloadsData::parse(Stream& s, int* times, int count, int* replicatedLengths) {
  m_consumed = 0;
  m_keyFrame = 0;
  if (bits(s, 2, m_payloadLenType) == -1 || bits(s, 6, m_numberOfPayloads) == -1) return -1;
  m_consumed = 1;
  if (m_numberOfPayloads > kMaxPayloads) {
    ACE_ERROR((LM_ERROR, "m_NumberOfPayloads out of range:%d\n", m_numberOfPayloads));
    return -1;
  }
  if (times && m_numberOfPayloads > count) return -1;
  bool keyStart = false;
  for (int i = 0; i < m_numberOfPayloads; ++i) {
    int key = 0;
    int streamNumber = 0;
    if (bits(s, 1, key) == -1 || bits(s, 7, streamNumber) == -1) return -1;
    m_consumed += 1;
    uint32_t mediaObject = 0;
    uint32_t replicated = 0;
    if (readLenType(s, m_mediaObjectLenType, mediaObject) == -1) return -1;
    if (times && replicatedLengths[i] == 1) {
      if (writeLenType(s, m_offsetLenType, static_cast<uint32_t>(times[i])) == -1) return -1;
      m_offset[i] = static_cast<uint32_t>(times[i]);
    } else if (readLenType(s, m_offsetLenType, m_offset[i]) == -1) {
      return -1;
    }
    if (readLenType(s, m_replicatedLenType, replicated) == -1) return -1;
    m_replicatedLen[i] = replicated;
    m_compressed[i] = replicated == 1;
    m_presentationTime[i] = 0;
    if (replicated == 1) {
      unsigned char delta = 0;
      if (s.readChar(delta) == -1) return -1;
      m_presentationTime[i] = delta;
      m_consumed += 1;
    } else if (replicated > 1) {
      if (replicated < 8) return -1;  // too short to hold the size and the time
      uint32_t rest = replicated - 8;
      if (rest > 10000) {
        ACE_ERROR((LM_ERROR, "payloadlength out of range:%d\n", static_cast<int>(rest)));
        return -1;
      }
      if (s.skip(4) == -1) return -1;
      if (times) {
        if (s.writeUInt32(static_cast<uint32_t>(times[i])) == -1) return -1;
        m_presentationTime[i] = static_cast<uint32_t>(times[i]);
      } else if (s.readUInt32(m_presentationTime[i]) == -1) {
        return -1;
      }
      if (s.skip(static_cast<int>(rest)) == -1) return -1;
      m_consumed += static_cast<int>(replicated);
    }
    uint32_t length = 0;
    if (readLenType(s, m_payloadLenType, length) == -1) return -1;
    if (static_cast<int32_t>(length) < 0) return -1;
    if (length > 10000) {
      ACE_ERROR((LM_ERROR, "payloadlength out of range:%d\n", static_cast<int>(length)));
      return -1;
    }
    if (s.skip(static_cast<int>(length)) == -1) return -1;
    m_consumed += static_cast<int>(length);
    if (key && streamNumber == 2 && m_offset[i] == 0) keyStart = true;
    m_lastKeyFrame = key;
    m_lastStreamNumber = streamNumber;
  }
  // A packet that starts a video key frame carries exactly that payload and one other.
  m_keyFrame = m_numberOfPayloads == 2 && keyStart ? 1 : 0;
  return 1;
}

int ASFDataPacket::read(Stream& s) {
  if (m_correction.read(s) == -1) return -1;
  if (m_payload.read(s) == -1) return -1;
  m_consumed = m_correction.consumed() + m_payload.m_consumed;
  if (m_consumed > m_packetSize) return -1;
  return s.skip(m_packetSize - m_consumed) == -1 ? -1 : 1;
}

int ASFSingleDataPacket::read(Stream& s) {
  if (m_correction.read(s) == -1) {
    ACE_ERROR((LM_ERROR, "read asf correction return error\n"));
    return -1;
  }
  if (m_payload.read(s) == -1) {
    ACE_ERROR((LM_ERROR, "read asf asfpayload return error\n"));
    return -1;
  }
  m_sendTime = m_payload.m_sendTime;
  m_keyFrame = 0;
  m_consumed = m_correction.consumed() + m_payload.m_consumed;
  if (m_payload.m_multiplePayloads) {
    ASFMultiplePayloadsData data(m_payload.m_mediaObjectLenType, m_payload.m_offsetLenType,
                                 m_payload.m_replicatedLenType);
    if (data.read(s) == -1) return -1;
    m_numberOfPayloads = data.m_numberOfPayloads;
    for (int i = 0; i < m_numberOfPayloads; ++i) {
      m_replicatedLen[i] = static_cast<int>(data.m_replicatedLen[i]);
      m_presentationTime[i] = data.m_compressed[i]
                                  ? static_cast<int>(data.m_offset[i] + static_cast<uint32_t>(i) * data.m_presentationTime[i])
                                  : static_cast<int>(data.m_presentationTime[i]);
    }
    m_lastPresentationTime = m_numberOfPayloads ? m_presentationTime[m_numberOfPayloads - 1] : 0;
    m_lastKeyFrame = data.m_lastKeyFrame;
    m_keyFrame = data.m_keyFrame;
    m_consumed += data.m_consumed;
  } else {
    ASFSinglePayloadData data(m_payload.m_mediaObjectLenType, m_payload.m_offsetLenType,
                              m_payload.m_replicatedLenType);
    if (data.read(s) == -1) return -1;
    m_numberOfPayloads = 0;
    m_lastPresentationTime = static_cast<int>(data.m_replicatedLen == 1 ? data.m_offset : data.m_presentationTime);
    m_lastKeyFrame = data.m_keyFrame;
    m_consumed += data.m_consumed;
  }
  return 1;
}

int ASFSingleDataPacket::ModifyToVod(Stream& s, int sendTime, int* times, int count, int* replicatedLengths) {
  if (m_correction.read(s) == -1) return -1;
  if (m_payload.writesendtime(s, static_cast<unsigned int>(sendTime)) == -1) return -1;
  if (m_payload.m_multiplePayloads) {
    ASFMultiplePayloadsData data(m_payload.m_mediaObjectLenType, m_payload.m_offsetLenType,
                                 m_payload.m_replicatedLenType);
    return data.writepresenttime(s, times, count, replicatedLengths);
  }
  ASFSinglePayloadData data(m_payload.m_mediaObjectLenType, m_payload.m_offsetLenType, m_payload.m_replicatedLenType);
  return data.writepresenttime(s, times, count, replicatedLengths);
}

}  // namespace P2PStream
}  // namespace P2P
