/*
 * Holds the device-independent parts of the wave-out interfaces: default header preparation, the
 * shared result texts and the default driver. Preparing a header here only changes its flag, so a
 * device that needs more must override both calls. ErrorText forwards to the common table, which
 * an overriding driver can still call for the shared codes.
 */
#include "platform/wave_out_device.h"

int WaveOutDevice::PrepareHeader(WaveHdr* header) {
  if (!header) return kWaveOutInvalidHandle;
  header->dwFlags |= WHDR_PREPARED;
  return kWaveOutOk;
}

int WaveOutDevice::UnprepareHeader(WaveHdr* header) {
  if (!header) return kWaveOutInvalidHandle;
  // Clears this one bit and keeps the others: flags 3 (done and prepared) become 1.
  header->dwFlags &= ~WHDR_PREPARED;
  return kWaveOutOk;
}

bool WaveOutDriver::ErrorText(int result, std::string& text) {
  return CommonWaveOutErrorText(result, text);
}

bool CommonWaveOutErrorText(int result, std::string& text) {
  switch (result) {
    case kWaveOutOk:
      text = "The specified command was carried out.";
      return true;
    case kWaveOutError:
      text = "Undefined external error.";
      return true;
    case kWaveOutBadDeviceId:
      text = "A device ID has been used that is out of range for your system.";
      return true;
    case kWaveOutNotEnabled:
      text = "The driver was not enabled.";
      return true;
    case kWaveOutInvalidHandle:
      text = "The specified device handle is invalid.";
      return true;
    case kWaveOutNoDriver:
      text = "There is no driver installed on your system.";
      return true;
    case kWaveOutNoMem:
      text = "Not enough memory available for this task.";
      return true;
    case kWaveOutNotSupported:
      text = "This function is not supported.";
      return true;
    case kWaveOutBadFormat:
      text = "The specified format is not supported or cannot be translated.";
      return true;
    case kWaveOutStillPlaying:
      text = "Cannot perform this operation while media data is still playing.";
      return true;
    case kWaveOutUnprepared:
      text = "The wave header was not prepared.";
      return true;
    default:
      // `text` is left untouched here, so callers must test the result before using it. Codes from
      // kWaveOutDriverError upwards end here too.
      return false;
  }
}

std::shared_ptr<WaveOutDriver> DefaultWaveOutDriver() {
  return MakePulseWaveOutDriver();
}
