/*
 * Turns numbers and strings into bytes and back, low byte first whatever the machine's own order.
 * The writer appends to out_; the reader moves pos_ through data_ and throws EStreamError when
 * fewer bytes remain than asked for, leaving pos_ where it was for that read.
 */
#include "platform/binary_stream.h"

#include <cstring>

void BinaryWriter::WriteBytes(const void* data, size_t count) {
  const auto* p = static_cast<const uint8_t*>(data);
  out_.insert(out_.end(), p, p + count);
}

void BinaryWriter::WriteI16(int16_t v) {
  // Unsigned before shifting: -2 becomes 0xFFFE and is written as FE FF.
  const auto u = static_cast<uint16_t>(v);
  const uint8_t b[2] = {static_cast<uint8_t>(u), static_cast<uint8_t>(u >> 8)};
  WriteBytes(b, 2);
}

void BinaryWriter::WriteU32(uint32_t v) {
  const uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                        static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)};
  WriteBytes(b, 4);
}

void BinaryWriter::WriteI32(int32_t v) {
  WriteU32(static_cast<uint32_t>(v));
}

void BinaryWriter::WriteFloat(float v) {
  uint32_t bits;
  std::memcpy(&bits, &v, 4);
  WriteU32(bits);
}

void BinaryWriter::WriteShortString(const std::string& s) {
  // The length has one byte, so a longer string is cut: 300 characters are stored as the first
  // 255.
  const size_t n = s.size() > 255 ? 255 : s.size();
  WriteU8(static_cast<uint8_t>(n));
  WriteBytes(s.data(), n);
}

void BinaryReader::ReadBytes(void* out, size_t count) {
  // Compared with what remains rather than as pos_ + count, which could wrap for a huge count.
  if (count > size_ - pos_) throw EStreamError("Stream read error");
  if (count > 0) std::memcpy(out, data_ + pos_, count);
  pos_ += count;
}

uint8_t BinaryReader::ReadU8() {
  uint8_t v;
  ReadBytes(&v, 1);
  return v;
}

int16_t BinaryReader::ReadI16() {
  uint8_t b[2];
  ReadBytes(b, 2);
  return static_cast<int16_t>(static_cast<uint16_t>(b[0] | (b[1] << 8)));
}

uint32_t BinaryReader::ReadU32() {
  uint8_t b[4];
  ReadBytes(b, 4);
  // Each byte is widened first; as a plain int, a top byte of 0x80 or more would be shifted into
  // the sign bit.
  return uint32_t{b[0]} | (uint32_t{b[1]} << 8) | (uint32_t{b[2]} << 16) | (uint32_t{b[3]} << 24);
}

int32_t BinaryReader::ReadI32() {
  return static_cast<int32_t>(ReadU32());
}

float BinaryReader::ReadFloat() {
  const uint32_t bits = ReadU32();
  float v;
  std::memcpy(&v, &bits, 4);
  return v;
}

std::string BinaryReader::ReadString(size_t length) {
  // Checked before the string is built, so a bad length throws instead of reading past the data.
  if (length > size_ - pos_) throw EStreamError("Stream read error");
  std::string s(reinterpret_cast<const char*>(data_ + pos_), length);
  pos_ += length;
  return s;
}

std::string BinaryReader::ReadShortString() {
  return ReadString(ReadU8());
}
