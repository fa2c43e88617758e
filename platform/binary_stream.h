// Little-endian binary streams for stored object properties (the equalizer's band list).
//
// BinaryWriter appends to a byte vector; BinaryReader reads a byte range and raises EStreamError
// "Stream read error" when a read would run past its end, so a truncated or damaged stream is
// reported, never read beyond.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/error.h"

ZUB_DECLARE_ERROR(EStreamError);

class BinaryWriter {
 public:
  explicit BinaryWriter(std::vector<uint8_t>& out) : out_(out) {}
  void WriteBytes(const void* data, size_t count);
  void WriteU8(uint8_t v) { WriteBytes(&v, 1); }
  void WriteI16(int16_t v);
  void WriteI32(int32_t v);
  void WriteU32(uint32_t v);
  void WriteFloat(float v);
  // A length byte followed by that many characters (at most 255).
  void WriteShortString(const std::string& s);

 private:
  std::vector<uint8_t>& out_;
};

class BinaryReader {
 public:
  BinaryReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  void ReadBytes(void* out, size_t count);
  uint8_t ReadU8();
  int16_t ReadI16();
  int32_t ReadI32();
  uint32_t ReadU32();
  float ReadFloat();
  std::string ReadString(size_t length);
  std::string ReadShortString();
  size_t Position() const { return pos_; }
  size_t Remaining() const { return size_ - pos_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};
