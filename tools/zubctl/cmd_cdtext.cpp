// zubctl cdtext [--device N]: the disc's CD-Text, one line for the disc and one per track:
// "disc\t<performer>\t<title>", then "<number>\t<performer>\t<title>" (empty where the disc
// names nothing).
#include <iostream>
#include <string>

#include "tools/zubctl/cd_access.h"

namespace {

// The library's calls on one handle, closed when done.
class CdTextSession {
 public:
  explicit CdTextSession(CddaLibraryPtr library) : library_(std::move(library)) {
    int32_t status = 0;
    uint8_t option = 0;
    handle_ = library_->Init(&status, &option);
    if (handle_ <= 0) Fail(status);
  }
  ~CdTextSession() {
    if (info_.Id != 0) library_->FreeCDText(handle_, &info_);
    if (handle_ > 0) library_->Done(&handle_);
  }
  CdTextSession(const CdTextSession&) = delete;
  CdTextSession& operator=(const CdTextSession&) = delete;

  int32_t Devices() const { return library_->GetNumDevices(handle_); }

  // Reads the text of `device`; false when the disc carries none.
  bool Read(int32_t device) {
    Check(library_->SetDeviceID(handle_, device));
    Check(library_->OpenDevice(handle_, ZUBDAE_MODE_CONTROL));
    const int32_t rc = library_->ReadCDText(handle_, &info_);
    if (rc == ZUBDAE_E_NO_CDTEXT) return false;
    Check(rc);
    return true;
  }

  const CDTextInfo& Info() const { return info_; }

  std::string Text(int32_t track, int32_t field) const {
    char buffer[4096] = {};
    Check(library_->GetCDText(handle_, &info_, track, field, buffer, sizeof buffer));
    return buffer;
  }

 private:
  void Check(int32_t rc) const {
    if (rc != 0) Fail(rc);
  }
  [[noreturn]] void Fail(int32_t rc) const {
    char text[ZUBDAE_NAME_SIZE] = {};
    library_->GetErrorText(rc, text, sizeof text);
    throw EMMCDDAError(text);
  }

  CddaLibraryPtr library_;
  int32_t handle_ = 0;
  CDTextInfo info_{};
};

int RunCdText(std::vector<std::string> args, const ZubctlOptions& options) {
  long device = -1;
  if (!TakeIntOption(args, "--device", device) || !NoArgumentsLeft("cdtext", args)) return 2;
  CddaLibraryPtr library = LoadDiscLibrary(options);
  if (!library->GetCDText) throw EMMCDDAError(std::string(kCddaLibraryFile) + " reads no CD-Text");
  CdTextSession session(library);
  const long count = session.Devices();
  if (device < 0) device = options.disc.empty() ? 0 : count - 1;
  if (device >= count)
    throw EMMCDDAError("no device " + std::to_string(device) + " (zubctl devices lists them)");
  if (!session.Read(static_cast<int32_t>(device))) {
    std::cerr << "zubctl cdtext: the disc carries no CD-Text\n";
    return 1;
  }
  const auto line = [&](const std::string& name, int32_t track) {
    // The disc's texts are outside input: no control codes reach the terminal, one line each.
    std::cout << name << "\t" << TerminalLine(session.Text(track, ZUBDAE_CDTEXT_PERFORMER)) << "\t"
              << TerminalLine(session.Text(track, ZUBDAE_CDTEXT_TITLE)) << "\n";
  };
  line("disc", 0);
  for (int32_t t = session.Info().FirstTrack; t <= session.Info().LastTrack; ++t)
    line(std::to_string(t), t);
  return 0;
}

const ZubctlCommand kCdText{"cdtext", "print the disc's CD-Text titles and performers",
                            [](const std::vector<std::string>& args, const ZubctlOptions& options) {
                              return RunCdText(args, options);
                            }};

}  // namespace
