// Shared pieces of the plug-in host tests: paths of the test and example plug-ins, a probe that
// reads a test plug-in's call log, and a small chain (pattern source → slot) to pull buffers.
#pragma once

#include <dlfcn.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "audio/dsp_component.h"
#include "dsp/dsp_plugin.h"
#include "platform/wave_format.h"
#include "platform/wave_hdr.h"

inline std::string TestPlugin(const std::string& name) {
  return std::string(ZUB_TEST_PLUGIN_DIR) + "/" + name + ".so";
}
inline std::string ExamplePlugin(const std::string& name) {
  return std::string(ZUB_BIN_DIR) + "/" + name + ".so";
}

// Keeps a test plug-in loaded for the length of a test (so its log survives the host's own loads
// and unloads) and reads its call log.
class PluginProbe {
 public:
  explicit PluginProbe(const std::string& name)
      : handle_(dlopen(TestPlugin(name).c_str(), RTLD_NOW | RTLD_LOCAL)) {
    Clear();
  }
  ~PluginProbe() {
    if (handle_ != nullptr) dlclose(handle_);
  }
  PluginProbe(const PluginProbe&) = delete;
  PluginProbe& operator=(const PluginProbe&) = delete;

  std::string Log() const {
    auto read =
        handle_ ? reinterpret_cast<const char* (*)()>(dlsym(handle_, "TestPluginLog")) : nullptr;
    return read != nullptr ? read() : "<no plug-in>";
  }
  void Clear() {
    auto clear =
        handle_ ? reinterpret_cast<void (*)()>(dlsym(handle_, "TestPluginClearLog")) : nullptr;
    if (clear != nullptr) clear();
  }

 private:
  void* handle_;
};

// The head of a test chain: delivers `samples` (cut to the request) on every pull.
class PatternSource : public TMMDSPComponent {
 public:
  bool HasInput() const override { return false; }
  void BufferLoad(PWaveHdr header, bool& moreBuffers) override {
    const uint32_t bytes =
        std::min<uint32_t>(header->dwBufferLength, static_cast<uint32_t>(samples.size() * 2));
    std::memcpy(header->lpData, samples.data(), bytes);
    header->dwBytesRecorded = bytes;
    moreBuffers = true;
  }
  std::vector<int16_t> samples;
};

// source → slots[0] → slots[1] ..., 16-bit PCM of the given rate and channels.
struct SlotChain {
  SlotChain(int slotCount, int rate, int channels, int32_t bufferBytes)
      : format(MakePCMFormat(16, channels, rate)), buffer(AllocWaveHdr(bufferBytes)) {
    for (int i = 0; i < slotCount; ++i) {
      slots.push_back(std::make_unique<TMMDSPPlugin>());
      slots.back()->SetInput(i == 0 ? static_cast<TMMDSPComponent*>(&source)
                                    : slots[static_cast<size_t>(i) - 1].get());
      slots.back()->SetBufferSize(bufferBytes);
    }
    source.SetWaveFormat(&format);
    source.samples.assign(static_cast<size_t>(bufferBytes) / 2, 0);
  }
  ~SlotChain() {
    for (auto it = slots.rbegin(); it != slots.rend(); ++it)
      it->reset();
  }
  TMMDSPPlugin& Slot(size_t i = 0) { return *slots[i]; }
  void OpenAndStart() {
    for (auto& s : slots)
      s->ChainOpen();
    for (auto& s : slots)
      s->ChainStart();
  }
  // Pulls one buffer through the last slot; answers its byte count.
  uint32_t Pull() {
    bool more = true;
    buffer->dwBytesRecorded = 0;
    slots.back()->BufferLoad(buffer.get(), more);
    return buffer->dwBytesRecorded;
  }
  const int16_t* Output() const { return reinterpret_cast<const int16_t*>(buffer->lpData); }
  // Fills the source with a ramp that starts at `first`.
  void SetRamp(int16_t first) {
    for (size_t i = 0; i < source.samples.size(); ++i) {
      source.samples[i] = static_cast<int16_t>(first + static_cast<int>(i % 1000));
    }
  }

  TWaveFormatEx format;
  PatternSource source;
  std::vector<std::unique_ptr<TMMDSPPlugin>> slots;
  WaveHdrPtr buffer;
};

template <typename Call>
std::string PlugInErrorOf(Call call) {
  try {
    call();
  } catch (const EMMPlugInError& e) {
    return e.what();
  }
  return "<no error>";
}
