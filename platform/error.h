// The exception base of every zub component. Each component raises its own class derived from
// EMMError (EMMWaveOutError, EMMCDDAError, ...), so callers can catch one component's failures
// or all of them. A failing platform call reads as "<Prefix>:\n\r<platform text>".
#pragma once

#include <stdexcept>
#include <string>

class EMMError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Declares a component's exception class: ZUB_DECLARE_ERROR(EMMWaveOutError);
#define ZUB_DECLARE_ERROR(Name)  \
  class Name : public EMMError { \
   public:                       \
    using EMMError::EMMError;    \
  }

// The text of a failing platform call: prefix, line feed, carriage return, the platform's text.
inline std::string PlatformCallError(const std::string& prefix, const std::string& text) {
  return prefix + "\n\r" + text;
}
