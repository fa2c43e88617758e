/*
 * Keeps one process-wide handler behind a mutex; showing a message uses a copy of it.
 */
#include "platform/message_box.h"

#include <iostream>
#include <mutex>

namespace {

struct MessageBoxBinding {
  std::mutex mutex;
  MessageBoxHandler handler;
};

MessageBoxBinding& Binding() {
  static MessageBoxBinding binding;
  return binding;
}

}  // namespace

void ShowMessageBox(const std::string& caption, const std::string& text) {
  MessageBoxHandler handler;
  {
    // The lock ends before the call, so a handler may itself show a message or replace the handler
    // without deadlock.
    std::lock_guard lock(Binding().mutex);
    handler = Binding().handler;
  }
  if (handler) {
    handler(caption, text);
  } else {
    std::cerr << caption << ": " << text << "\n";
  }
}

MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler) {
  std::lock_guard lock(Binding().mutex);
  // The parameter now holds the previous handler, empty if none was set.
  std::swap(Binding().handler, handler);
  return handler;
}
